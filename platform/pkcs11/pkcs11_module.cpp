/*
 * Loads a PKCS#11 module through the installed Platform's module loader and looks up its functions
 * by name. Construction loads, destruction frees, and each failed load or lookup leaves its reason
 * in last_error_.
 */
#include "platform/pkcs11/pkcs11_module.h"

#include "platform/platform.h"
#include "platform/sys/sys.h"

#include <filesystem>

namespace veq::platform {

std::string DefaultPkcs11ModulePath() {
  static const char* const kSoftHsmPlaces[] = {
      "/usr/lib/softhsm/libsofthsm2.so",
      "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so",
      "/usr/lib/aarch64-linux-gnu/softhsm/libsofthsm2.so",
      "/usr/local/lib/softhsm/libsofthsm2.so",
  };
  std::error_code ignored;
  for (const char* place : kSoftHsmPlaces) {
    // The first listed path that exists wins; an error from exists() is ignored and counts as
    // absent.
    if (std::filesystem::exists(place, ignored))
      return place;
  }
  // Nothing found: the first path is returned, so a later load fails with a message that names it.
  return kSoftHsmPlaces[0];
}

Pkcs11Module::Pkcs11Module(const std::string& path) : path_(path) {
  modules_ = Current().modules.get();
  if (!modules_) {
    last_error_ = "no module loader";
    return;
  }
  module_ = modules_->Load(path);
  if (!module_)
    last_error_ = path + ": " + modules_->LastError();
}

Pkcs11Module::~Pkcs11Module() {
  if (module_ && modules_)
    modules_->Free(module_);
}

void* Pkcs11Module::Symbol(const char* name) {
  if (!module_)
    return nullptr;
  void* address = modules_->Symbol(module_, name);
  if (!address)
    last_error_ = std::string(name) + ": " + modules_->LastError();
  return address;
}

} // namespace veq::platform
