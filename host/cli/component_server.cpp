/*
 * Loads an in-process server library from the Platform's library folder once, at construction, and
 * runs its exported registration entry points on request; the destructor frees it. A load failure
 * is kept as text instead of thrown, so Register and Unregister still return an HRESULT, and
 * Describe later reports either the loader's error or the code with a readable meaning.
 * EnsureInstallFolder separately names an installation folder in the product's registry key when
 * none is named yet.
 */
#include "host/cli/component_server.h"

#include "platform/platform.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "src/control/control_settings.h"

#include <cstdio>
#include <stdexcept>

namespace veq::cli {

std::string EnsureInstallFolder() {
  const std::string key = control::ProductKeyPath();
  // A present but empty InstallPath counts as unnamed and is overwritten; a non-empty one returns
  // empty without touching the disk.
  if (!platform::ReadStringValue(HKEY_LOCAL_MACHINE, key, "InstallPath").value_or("").empty())
    return {};
  const std::string folder = platform::Current().home + "/install";
  // The folder is created before the registry names it, and the path is stored in the ANSI code
  // page; either failure throws.
  if (!platform::Current().files->CreateDirectories(folder) ||
      platform::WriteStringValue(HKEY_LOCAL_MACHINE, key, "InstallPath",
                                 text::Utf8ToAnsi(folder)) != ERROR_SUCCESS)
    throw std::runtime_error("cannot name the installation folder " + folder);
  return folder;
}

std::string HResultText(HRESULT hr) {
  char code[16];
  // The cast to unsigned prints eight uppercase hex digits, so a failure code shows its high bit
  // as a digit, not a minus sign; codes outside the table get only this text.
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  const char* meaning = "";
  switch (static_cast<std::uint32_t>(hr)) {
  case 0x80040154u:
    meaning = " (class not registered)";
    break;
  case 0x800401F3u:
    meaning = " (unknown ProgID)";
    break;
  case 0x800401F8u:
    meaning = " (library not found)";
    break;
  case 0x800401F9u:
    meaning = " (library lacks its entry points)";
    break;
  case 0x80004002u:
    meaning = " (interface not supported)";
    break;
  case 0x80040151u:
    meaning = " (cannot write the registry)";
    break;
  default:
    break;
  }
  return std::string(code) + meaning;
}

ComponentServer::ComponentServer(const std::string& file_name)
    : path_(platform::Current().library_dir + "/" + file_name) {
  module_ = platform::Current().modules->Load(path_);
  if (!module_)
    load_error_ = platform::Current().modules->LastError();
}

ComponentServer::~ComponentServer() {
  if (module_)
    platform::Current().modules->Free(module_);
}

HRESULT ComponentServer::Call(const char* entry_point) {
  if (!module_)
    return CO_E_DLLNOTFOUND;
  // The entry point is looked up by name and called with no arguments; an unloaded library and a
  // missing symbol each become an HRESULT, not an exception.
  auto function =
      reinterpret_cast<HRESULT (*)()>(platform::Current().modules->Symbol(module_, entry_point));
  if (!function)
    return CO_E_ERRORINDLL;
  return function();
}

HRESULT ComponentServer::Register() {
  return Call("DllRegisterServer");
}

HRESULT ComponentServer::Unregister() {
  return Call("DllUnregisterServer");
}

std::string ComponentServer::Describe(const std::string& what, HRESULT hr) const {
  // When the library never loaded, the HRESULT is passed over and the loader's own error is shown
  // instead.
  std::string reason = module_ ? HResultText(hr) : "cannot load it: " + load_error_;
  return what + ": " + path_ + ": " + reason;
}

} // namespace veq::cli
