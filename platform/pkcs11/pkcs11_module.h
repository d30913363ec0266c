// A PKCS#11 module loaded by path through the Platform's module loader, whose functions are
// then called by name (as a token's maker documents them), never through a vendor header.
// Any conforming module works: SoftHSM2 in tests and the demo, OpenSC's for a real card.
#pragma once

#include "platform/pkcs11/pkcs11.h"
#include "platform/wintypes.h"

#include <string>

namespace veq::platform {

class Modules;

// Where SoftHSM2's module lies when it is installed (the first of the usual places that
// exists), else its usual Debian path; the default of the system's module setting.
std::string DefaultPkcs11ModulePath();

class Pkcs11Module {
public:
  // Loads the module at `path` through Current().modules; IsLoaded() tells whether it worked.
  explicit Pkcs11Module(const std::string& path);
  ~Pkcs11Module();
  Pkcs11Module(const Pkcs11Module&) = delete;
  Pkcs11Module& operator=(const Pkcs11Module&) = delete;

  bool IsLoaded() const { return module_ != nullptr; }
  const std::string& path() const { return path_; }
  // Why loading or the last lookup failed.
  const std::string& LastError() const { return last_error_; }

  // The exported function `name` as the given function type (e.g. pkcs11::C_Login_t);
  // nullptr when the module lacks it.
  template <typename Function> Function Get(const char* name) {
    return reinterpret_cast<Function>(Symbol(name));
  }
  void* Symbol(const char* name);

private:
  Modules* modules_ = nullptr;
  HMODULE module_ = nullptr;
  std::string path_;
  std::string last_error_;
};

} // namespace veq::platform
