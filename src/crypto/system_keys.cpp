#include "src/crypto/system_keys.h"

#include "platform/platform.h"
#include "platform/registry/registry.h"

#include <optional>

namespace veq::crypto {

namespace {

// "科技发展有限公司" in GBK.
constexpr char kCompanySuffixGbk[] =
    "\xbf\xc6\xbc\xbc\xb7\xa2\xd5\xb9\xd3\xd0\xcf\xde\xb9\xab\xcb\xbe";

// The machine setting when it is present and not empty, else the built-in value, so an
// installation works untouched and a site can still replace any key.
std::string Setting(const char* name, const char* built_in) {
  // Without an installed registry (early start, small tools) the built-in value holds.
  if (!platform::IsInstalled() || !platform::Current().registry)
    return built_in;
  std::optional<std::string> value =
      platform::ReadStringValue(HKEY_LOCAL_MACHINE, KeysSettingsPath(), name);
  if (!value || value->empty())
    return built_in;
  return *value;
}

} // namespace

std::string KeysSettingsPath() {
  return std::string("SOFTWARE\\Norvale") + kCompanySuffixGbk + "\\VEQ ESeal for Word\\3.0\\Keys";
}

std::string SystemKey() {
  return Setting("SystemKey", "kMv&pLa5829301746pLa*kMv");
}

std::string HashKey() {
  return Setting("HashKey", "QLNHarborFrost");
}

std::string ProtectionPassword() {
  return Setting("ProtectionPassword", "Q*Qmd&Rtt+=QR*R");
}

std::string PrintAccessCode() {
  return Setting("PrintAccessCode", "Q*Qmd&Rtt+=QR*R");
}

std::string PseudoPassword() {
  return Setting("PseudoPassword", "GSRBOCBMPISNYK");
}

std::string ServerAccessCode() {
  return Setting("ServerAccessCode", "8302617");
}

std::string LocalSourcePassword() {
  return Setting("LocalSourcePassword", "kqz");
}

// The text of the built-in batch access password "VEQ-Batch-2004" under the built-in system
// key. A site that changes either stores the new text (veqseal access-text makes it).
std::string BatchAccessText() {
  return Setting("BatchAccessText", "40rvdV7rnBAKWYIuxvj2dv7L4QHBAgEj+yFj548K");
}

} // namespace veq::crypto
