/*
 * Reads the product's machine settings from its key under HKEY_LOCAL_MACHINE. Each setting falls
 * back to a built-in default when the product is not installed, the platform has no registry, or
 * the value is absent. The MWKey name then goes through the platform's module lookup, while the
 * PKCS#11 path is used as stored.
 */
#include "src/crypto/key_settings.h"

#include "platform/pkcs11/pkcs11_module.h"
#include "platform/platform.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"

#include <optional>

namespace veq::crypto {

namespace {

// "科技发展有限公司" in GBK.
constexpr char kCompanySuffixGbk[] =
    "\xbf\xc6\xbc\xbc\xb7\xa2\xd5\xb9\xd3\xd0\xcf\xde\xb9\xab\xcb\xbe";

// An empty stored value counts as unset, so clearing a value brings back the default instead of
// giving an empty module name.
std::string Setting(const char* name, const std::string& fallback) {
  if (!platform::IsInstalled() || !platform::Current().registry)
    return fallback;
  std::optional<std::string> value =
      platform::ReadStringValue(HKEY_LOCAL_MACHINE, ProductSettingsPath(), name);
  if (!value || value->empty())
    return fallback;
  return *value;
}

} // namespace

std::string ProductSettingsPath() {
  return std::string("SOFTWARE\\Norvale") + kCompanySuffixGbk + "\\VEQ ESeal for Word\\3.0";
}

std::string MwkeyModuleName() {
  return Setting("MWKeyModule", "xcsp_eclib.dll");
}

std::string MwkeyModulePath() {
  return platform::ModuleFilePath(MwkeyModuleName());
}

std::string Pkcs11ModulePath() {
  return Setting("PKCS11Module", platform::DefaultPkcs11ModulePath());
}

} // namespace veq::crypto
