/*
 * Loads shared libraries with dlopen, looks up their symbols and closes them, keeping the latest
 * failure's text for LastError. It also maps a module name in the system's style to a .so file in
 * the platform's library folder.
 */
#include "platform/platform.h"
#include "platform/sys/sys.h"

#include <algorithm>
#include <cctype>
#include <dlfcn.h>

namespace veq::platform {

namespace {

class DlModules : public Modules {
public:
  HMODULE Load(const std::string& path) override {
    // Symbols stay local so two modules exporting the same entry points do not meet.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
      Remember();
    return static_cast<HMODULE>(handle);
  }

  void* Symbol(HMODULE module, const std::string& name) override {
    if (!module) {
      last_error_ = "no module";
      return nullptr;
    }
    // This clears any earlier error, so the message Remember reads belongs to this lookup.
    dlerror();
    void* address = dlsym(module, name.c_str());
    if (!address)
      Remember();
    return address;
  }

  void Free(HMODULE module) override {
    if (module && dlclose(module) != 0)
      Remember();
  }

  // Only failures change this message; a later success leaves the old one in place.
  std::string LastError() override { return last_error_; }

private:
  void Remember() {
    const char* message = dlerror();
    last_error_ = message ? message : "unknown error";
  }

  std::string last_error_;
};

} // namespace

std::unique_ptr<Modules> MakeDefaultModules() {
  return std::make_unique<DlModules>();
}

std::string ModuleFilePath(const std::string& module_name) {
  // A name with a slash is used as it is, with no lowering and no suffix change.
  if (module_name.find('/') != std::string::npos)
    return module_name;
  std::string stem = module_name;
  const std::string windows_suffix = ".dll";
  // The suffix is matched without regard to case, and only when a stem is left. "VEQEnDecrypt.dll"
  // becomes library_dir + "/libveqendecrypt.so", and "xcsp_eclib" becomes "/libxcsp_eclib.so".
  if (stem.size() > windows_suffix.size()) {
    std::string tail = stem.substr(stem.size() - windows_suffix.size());
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (tail == windows_suffix)
      stem.resize(stem.size() - windows_suffix.size());
  }
  std::transform(stem.begin(), stem.end(), stem.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return Current().library_dir + "/lib" + stem + ".so";
}

} // namespace veq::platform
