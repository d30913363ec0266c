// A Platform for the component runtime's tests: the real code page and runtime, a registry
// kept in memory, and modules loaded with dlopen. Keeping the registry in memory lets each
// test write exactly the class entries it needs and read back what registration wrote.
#pragma once

#include "platform/com/com.h"
#include "platform/platform.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace veq::test {

// Provides an in-memory registry and a dlopen-based module loader, and installs them with the
// default text conversion and component runtime as the current platform while a ComTestPlatform
// lives. MemoryRegistry keeps each key as a lowercased full path such as "hkcr\\clsid\\x" mapped
// to its values. It hands out numbered handles that remember the path they opened, and every value
// call resolves the handle back to that path. A key deleted under an open handle therefore makes
// later value calls on it return ERROR_INVALID_HANDLE. CountingModules counts successful loads and
// frees so tests can watch libraries open and close.
class MemoryRegistry : public platform::Registry {
public:
  // type holds the REG_ type code; data keeps the raw bytes, including the terminating NUL that
  // SetString writes.
  struct Value {
    DWORD type;
    std::string data;
  };

  // Each successful open returns a new handle, even for a path that is already open, so every
  // handle must be closed on its own; an unknown root or a missing key gives ERROR_FILE_NOT_FOUND.
  LONG OpenKey(HKEY root, const std::string& sub_key, REGSAM, HKEY* result) override {
    std::string path = PathOf(root, sub_key);
    if (path.empty() || !keys_.count(Fold(path)))
      return ERROR_FILE_NOT_FOUND;
    *result = NewHandle(path);
    return ERROR_SUCCESS;
  }
  // An unknown root yields an empty path and ERROR_INVALID_HANDLE.
  LONG CreateKey(HKEY root, const std::string& sub_key, REGSAM, HKEY* result) override {
    std::string path = PathOf(root, sub_key);
    if (path.empty())
      return ERROR_INVALID_HANDLE;
    // Parents come into being with the key, as the registry does.
    for (std::size_t pos = path.find('\\'); pos != std::string::npos;
         pos = path.find('\\', pos + 1))
      Ensure(path.substr(0, pos));
    Ensure(path);
    *result = NewHandle(path);
    return ERROR_SUCCESS;
  }
  // Only forgets the handle; the key stays, and a second close of the same handle gives
  // ERROR_INVALID_HANDLE.
  LONG CloseKey(HKEY key) override {
    return handles_.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  }
  // Follows the probe-then-read pattern: null data reports only the size, and a short buffer gets
  // ERROR_MORE_DATA plus the needed size. For example, "abc" stored by SetString needs 4 bytes.
  LONG QueryValue(HKEY key, const std::string& name, DWORD* type, BYTE* data,
                  DWORD* size) override {
    auto* values = ValuesOf(key);
    if (!values)
      return ERROR_INVALID_HANDLE;
    auto it = values->find(Fold(name));
    if (it == values->end())
      return ERROR_FILE_NOT_FOUND;
    if (type)
      *type = it->second.type;
    DWORD needed = static_cast<DWORD>(it->second.data.size());
    if (data) {
      if (!size || *size < needed) {
        if (size)
          *size = needed;
        return ERROR_MORE_DATA;
      }
      std::memcpy(data, it->second.data.data(), needed);
    }
    if (size)
      *size = needed;
    return ERROR_SUCCESS;
  }
  LONG SetValue(HKEY key, const std::string& name, DWORD type, const BYTE* data,
                DWORD size) override {
    auto* values = ValuesOf(key);
    if (!values)
      return ERROR_INVALID_HANDLE;
    (*values)[Fold(name)] = {type, std::string(reinterpret_cast<const char*>(data), size)};
    return ERROR_SUCCESS;
  }
  LONG DeleteValue(HKEY key, const std::string& name) override {
    auto* values = ValuesOf(key);
    if (!values)
      return ERROR_INVALID_HANDLE;
    return values->erase(Fold(name)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  }
  LONG DeleteKey(HKEY root, const std::string& sub_key) override {
    std::string path = Fold(PathOf(root, sub_key));
    if (!keys_.count(path))
      return ERROR_FILE_NOT_FOUND;
    // Keys with subkeys are refused; DeleteTree removes whole branches instead.
    if (!Children(path).empty())
      return ERROR_ACCESS_DENIED;
    keys_.erase(path);
    return ERROR_SUCCESS;
  }
  LONG DeleteTree(HKEY root, const std::string& sub_key) override {
    std::string path = Fold(PathOf(root, sub_key));
    if (!keys_.count(path))
      return ERROR_FILE_NOT_FOUND;
    // Matching on path + "\\" removes "hkcr\\a\\b" with "hkcr\\a" but leaves the sibling
    // "hkcr\\ab".
    std::erase_if(keys_, [&](const auto& entry) {
      return entry.first == path || entry.first.rfind(path + "\\", 0) == 0;
    });
    return ERROR_SUCCESS;
  }
  LONG EnumKey(HKEY key, DWORD index, std::string* name) override {
    auto it = handles_.find(key);
    if (it == handles_.end())
      return ERROR_INVALID_HANDLE;
    // Children are recomputed on each call in sorted lowercase order, so indices stay stable only
    // while keys are not added or removed.
    auto children = Children(Fold(it->second));
    if (index >= children.size())
      return ERROR_NO_MORE_ITEMS;
    *name = children[index];
    return ERROR_SUCCESS;
  }
  LONG EnumValue(HKEY key, DWORD index, std::string* name, DWORD* type) override {
    auto* values = ValuesOf(key);
    if (!values)
      return ERROR_INVALID_HANDLE;
    if (index >= values->size())
      return ERROR_NO_MORE_ITEMS;
    // Values come back in sorted order under their lowercased names, not as they were first
    // written.
    auto it = std::next(values->begin(), index);
    *name = it->first;
    if (type)
      *type = it->second.type;
    return ERROR_SUCCESS;
  }

  // Test conveniences: HKCR paths.
  void SetString(const std::string& sub_key, const std::string& name, const std::string& value) {
    HKEY key = nullptr;
    // The size includes the terminating NUL, as REG_SZ data carries; failures are not reported.
    CreateKey(HKEY_CLASSES_ROOT, sub_key, KEY_WRITE, &key);
    SetValue(key, name, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
             static_cast<DWORD>(value.size() + 1));
    CloseKey(key);
  }
  // The REG_SZ text, or "<none>" when the key or value is missing.
  std::string GetString(const std::string& sub_key, const std::string& name = "") {
    // Reads keys_ directly, so it needs no handle and leaves OpenHandles unchanged.
    auto key = keys_.find(Fold("HKCR\\" + sub_key));
    if (key == keys_.end())
      return "<none>";
    auto value = key->second.find(Fold(name));
    if (value == key->second.end())
      return "<none>";
    std::string text = value->second.data;
    while (!text.empty() && text.back() == '\0')
      text.pop_back();
    return text;
  }
  bool HasKey(const std::string& sub_key) const {
    return keys_.count(Fold("HKCR\\" + sub_key)) > 0;
  }
  // Lets a test check that every key it opened was also closed.
  std::size_t OpenHandles() const { return handles_.size(); }

private:
  using Values = std::map<std::string, Value>;

  static std::string Fold(std::string text) {
    // The cast to unsigned char keeps tolower defined for bytes above 127, such as ANSI multibyte
    // text.
    for (char& c : text)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }
  std::string PathOf(HKEY root, const std::string& sub_key) const {
    std::string base;
    if (root == HKEY_CLASSES_ROOT)
      base = "HKCR";
    else if (root == HKEY_CURRENT_USER)
      base = "HKCU";
    else if (root == HKEY_LOCAL_MACHINE)
      base = "HKLM";
    else if (auto it = handles_.find(root); it != handles_.end())
      base = it->second;
    else
      return {};
    return sub_key.empty() ? base : base + "\\" + sub_key;
  }
  void Ensure(const std::string& path) { keys_[Fold(path)]; }
  HKEY NewHandle(const std::string& path) {
    // Handles start at 0x1000 and only grow, so a closed handle is never reused and stays invalid.
    HKEY handle = reinterpret_cast<HKEY>(next_handle_++);
    handles_[handle] = path;
    return handle;
  }
  Values* ValuesOf(HKEY key) {
    auto it = handles_.find(key);
    if (it == handles_.end())
      return nullptr;
    auto found = keys_.find(Fold(it->second));
    return found == keys_.end() ? nullptr : &found->second;
  }
  std::vector<std::string> Children(const std::string& folded) const {
    std::vector<std::string> children;
    std::string prefix = folded + "\\";
    for (const auto& [path, values] : keys_) {
      // Only direct children count: "hkcr\\a\\b" is a child of "hkcr\\a", but "hkcr\\a\\b\\c" is
      // not.
      if (path.rfind(prefix, 0) == 0 && path.find('\\', prefix.size()) == std::string::npos)
        children.push_back(path.substr(prefix.size()));
    }
    return children;
  }

  std::map<std::string, Values> keys_;
  std::map<HKEY, std::string> handles_;
  std::uintptr_t next_handle_ = 0x1000;
};

// dlopen, counting what is open so tests can see libraries come and go.
class CountingModules : public platform::Modules {
public:
  HMODULE Load(const std::string& path) override {
    // RTLD_NOW resolves every symbol at load, so a library with an unresolved symbol fails here
    // rather than at first use.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle)
      ++open;
    return static_cast<HMODULE>(handle);
  }
  void* Symbol(HMODULE module, const std::string& name) override {
    return dlsym(module, name.c_str());
  }
  void Free(HMODULE module) override {
    // The count drops only when a non-null handle is actually closed.
    if (module && dlclose(module) == 0)
      --open;
  }
  std::string LastError() override {
    // dlerror also clears the pending error, so a second call returns "".
    const char* error = dlerror();
    return error ? error : "";
  }
  int open = 0;
};

class ComTestPlatform {
public:
  ComTestPlatform() {
    platform_.text = platform::MakeDefaultText();
    // The raw pointers are taken before ownership moves into platform_, so the accessors keep
    // working afterwards.
    auto registry = std::make_unique<MemoryRegistry>();
    registry_ = registry.get();
    platform_.registry = std::move(registry);
    auto modules = std::make_unique<CountingModules>();
    modules_ = modules.get();
    platform_.modules = std::move(modules);
    platform_.com = platform::MakeComRuntime();
  }

  MemoryRegistry& registry() { return *registry_; }
  CountingModules& modules() { return *modules_; }
  platform::ComRuntime& com() { return *platform_.com; }
  platform::Platform& platform() { return platform_; }

private:
  platform::Platform platform_;
  MemoryRegistry* registry_ = nullptr;
  CountingModules* modules_ = nullptr;
  // Declared last, it is destroyed first, so the platform is uninstalled before the registry and
  // modules it points to go away.
  platform::ScopedPlatform installed_{&platform_};
};

} // namespace veq::test
