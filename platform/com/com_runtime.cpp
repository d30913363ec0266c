/*
 * Implements the component runtime reached through veq::platform::Current().com, and the Co* and
 * ProgID functions that forward to it. DefaultComRuntime keeps, under one mutex, the per-thread
 * initialise counts, the class factories registered by the host and the server libraries it has
 * loaded. An object is created through CreateInstance, then GetClassObject, which uses a host
 * factory if there is one; otherwise it reads the registry's InprocServer32 path and calls the
 * loaded library's DllGetClassObject. Registry lookups read default string values under
 * HKEY_CLASSES_ROOT, and names are converted through the code page only when they hold non-ASCII
 * characters.
 */
#include "platform/com/com_runtime.h"

#include "platform/platform.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"

#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace veq::com {

namespace {

// Registry key names built from ProgIDs: ASCII as is, anything else through the code page.
std::string KeyText(std::u16string_view wide) {
  // Every character is copied as is while all of them are below 0x80; the first one at or above
  // 0x80 hands the whole string to the code-page conversion.
  std::string ascii;
  for (char16_t c : wide) {
    if (c >= 0x80)
      return veq::text::WideToAnsi(wide);
    ascii.push_back(static_cast<char>(c));
  }
  return ascii;
}

// This mirrors KeyText: ASCII bytes widen one for one, and any byte at or above 0x80 sends the
// whole text through AnsiToWide.
std::u16string WideText(std::string_view ansi) {
  std::u16string wide;
  for (char c : ansi) {
    if (static_cast<unsigned char>(c) >= 0x80)
      return veq::text::AnsiToWide(ansi);
    wide.push_back(static_cast<char16_t>(c));
  }
  return wide;
}

// The default (unnamed) REG_SZ value of HKCR\<sub_key>, without its NUL.
std::optional<std::string> ReadClassesValue(const std::string& sub_key) {
  auto& platform = veq::platform::Current();
  if (!platform.registry)
    return std::nullopt;
  auto& registry = *platform.registry;
  HKEY key = nullptr;
  if (registry.OpenKey(HKEY_CLASSES_ROOT, sub_key, KEY_READ, &key) != ERROR_SUCCESS)
    return std::nullopt;
  std::optional<std::string> result;
  DWORD type = 0, size = 0;
  // The first query passes a null buffer to learn only the type and size; any type other than
  // REG_SZ gives nullopt.
  if (registry.QueryValue(key, "", &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
    std::string bytes(size, '\0');
    if (registry.QueryValue(key, "", &type, reinterpret_cast<BYTE*>(bytes.data()), &size) ==
        ERROR_SUCCESS) {
      // The text is trimmed to the size reported by the second query, and NULs stored with the
      // value are dropped, so a value stored with its terminator comes back without it.
      bytes.resize(size);
      while (!bytes.empty() && bytes.back() == '\0')
        bytes.pop_back();
      result = std::move(bytes);
    }
  }
  // Once opened, the key is closed on every path, including a failed or non-string query.
  registry.CloseKey(key);
  return result;
}

class DefaultComRuntime : public veq::platform::ComRuntime {
public:
  DefaultComRuntime() : running_objects_(MakeRunningObjectTable()) {}

  ~DefaultComRuntime() override {
    // Objects first (they may live in the libraries), then the libraries that allow it.
    // A library that still has objects alive stays loaded: unloading it would leave those
    // objects without their code.
    running_objects_.Reset();
    // The factories are swapped out under the lock and released outside it, because a release that
    // called back into a locking method would block on the non-recursive mutex.
    std::vector<ClassEntry> classes;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      classes.swap(classes_);
    }
    classes.clear();
    FreeUnusedLibraries();
  }

  HRESULT Initialize(DWORD) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first call on a thread creates a zero count through operator[]. Only that call returns
    // S_OK; the second and later calls on the same thread return S_FALSE.
    int& count = init_counts_[std::this_thread::get_id()];
    return count++ == 0 ? S_OK : S_FALSE;
  }

  void Uninitialize() override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = init_counts_.find(std::this_thread::get_id());
    if (it == init_counts_.end())
      return;
    // The entry is erased when it reaches zero, so a thread whose calls are balanced reads 0
    // again, and unmatched calls do nothing.
    if (--it->second <= 0)
      init_counts_.erase(it);
  }

  int InitializeCount() override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = init_counts_.find(std::this_thread::get_id());
    return it == init_counts_.end() ? 0 : it->second;
  }

  HRESULT RegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD,
                              DWORD* cookie) override {
    if (!factory || !cookie)
      return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(mutex_);
    *cookie = next_cookie_++;
    classes_.push_back({*cookie, clsid, context, ComPtr<IUnknown>(factory)});
    return S_OK;
  }

  HRESULT RevokeClassObject(DWORD cookie) override {
    // This is declared before the lock so that it is destroyed after it: the factory's last
    // release runs with the mutex already unlocked.
    ComPtr<IUnknown> released;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = classes_.begin(); it != classes_.end(); ++it) {
      if (it->cookie != cookie)
        continue;
      released = std::move(it->factory);
      classes_.erase(it);
      return S_OK;
    }
    return E_INVALIDARG;
  }

  HRESULT GetClassObject(REFCLSID clsid, DWORD context, REFIID iid, void** object) override {
    if (!object)
      return E_INVALIDARG;
    *object = nullptr;
    // The check is per thread, so a thread that never initialised fails even when other threads
    // have.
    if (InitializeCount() == 0)
      return CO_E_NOTINITIALIZED;
    // Host factories are used for any context and before the registry is read.
    if (ComPtr<IUnknown> factory = HostFactory(clsid))
      return factory->QueryInterface(iid, object);
    // Only in-process contexts fall back to a library, so a request for CLSCTX_LOCAL_SERVER alone
    // fails here.
    if (!(context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)))
      return REGDB_E_CLASSNOTREG;

    auto path = ReadClassesValue("CLSID\\" + GuidToString(clsid) + "\\InprocServer32");
    if (!path || path->empty())
      return REGDB_E_CLASSNOTREG;
    HMODULE module = LoadLibrary(*path);
    if (!module)
      return CO_E_DLLNOTFOUND;
    auto get_class_object = reinterpret_cast<DllGetClassObjectFunction>(
        veq::platform::Current().modules->Symbol(module, "DllGetClassObject"));
    if (!get_class_object)
      return CO_E_ERRORINDLL;
    return get_class_object(clsid, iid, object);
  }

  HRESULT CreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         void** object) override {
    if (!object)
      return E_INVALIDARG;
    *object = nullptr;
    ComPtr<IClassFactory> factory;
    // IClassFactory is asked for, so a class object without that interface fails here with its
    // QueryInterface result.
    HRESULT hr = GetClassObject(clsid, context, IID_IClassFactory, factory.PutVoid());
    if (FAILED(hr))
      return hr;
    return factory->CreateInstance(outer, iid, object);
  }

  void FreeUnusedLibraries() override {
    std::vector<Library> candidates;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The loop works on a copy, so DllCanUnloadNow and the unload run without the lock; each
      // library leaves the list before its module is freed.
      candidates = libraries_;
    }
    for (const auto& library : candidates) {
      auto can_unload = reinterpret_cast<DllCanUnloadNowFunction>(
          library.modules->Symbol(library.module, "DllCanUnloadNow"));
      // A library that exports no DllCanUnloadNow stays loaded.
      if (!can_unload || can_unload() != S_OK)
        continue;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase_if(libraries_, [&](const Library& l) { return l.module == library.module; });
      }
      // The module is freed through the loader recorded when it was opened, not through the loader
      // currently installed.
      library.modules->Free(library.module);
    }
  }

  std::size_t LoadedLibraryCount() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return libraries_.size();
  }

  HRESULT GetRunningObjectTable(IRunningObjectTable** table) override {
    if (!table)
      return E_INVALIDARG;
    return running_objects_.CopyTo(table);
  }

private:
  struct ClassEntry {
    DWORD cookie;
    CLSID clsid;
    DWORD context;
    ComPtr<IUnknown> factory;
  };
  // Each library remembers the loader that opened it, so the runtime can close it while the
  // Platform is being taken down (when it may no longer be installed).
  struct Library {
    std::string path;
    HMODULE module;
    veq::platform::Modules* modules;
  };

  ComPtr<IUnknown> HostFactory(REFCLSID clsid) {
    std::lock_guard<std::mutex> lock(mutex_);
    // When a CLSID is registered more than once, the earliest registration that has not been
    // revoked is found.
    for (const auto& entry : classes_)
      if (entry.clsid == clsid)
        return entry.factory;
    return nullptr;
  }

  // Each library is loaded once and kept until it says it can go.
  HMODULE LoadLibrary(const std::string& path) {
    {
      // The lock is released while the module loads, so two threads may load the same path; the
      // check after loading keeps one entry per module handle.
      std::lock_guard<std::mutex> lock(mutex_);
      for (const auto& library : libraries_)
        if (library.path == path)
          return library.module;
    }
    auto& platform = veq::platform::Current();
    if (!platform.modules)
      return nullptr;
    HMODULE module = platform.modules->Load(path);
    if (!module)
      return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& library : libraries_) {
      if (library.module == module) {
        // Loaded meanwhile (or under another spelling of the path): keep one handle.
        platform.modules->Free(module);
        return module;
      }
    }
    // The loader pointer is kept so that FreeUnusedLibraries and the destructor can free the
    // module later.
    libraries_.push_back({path, module, platform.modules.get()});
    return module;
  }

  std::mutex mutex_;
  std::map<std::thread::id, int> init_counts_;
  std::vector<ClassEntry> classes_;
  std::vector<Library> libraries_;
  DWORD next_cookie_ = 1;
  ComPtr<IRunningObjectTable> running_objects_;
};

} // namespace

HRESULT CreateInstanceByProgId(std::u16string_view prog_id, DWORD context, REFIID iid,
                               void** object) {
  if (!object)
    return E_INVALIDARG;
  *object = nullptr;
  std::u16string text(prog_id);
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(text.c_str(), &clsid);
  if (FAILED(hr))
    return hr;
  return CoCreateInstance(clsid, nullptr, context, iid, object);
}

HRESULT FunctionClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  if (!object)
    return E_POINTER;
  *object = nullptr;
  if (outer)
    return CLASS_E_NOAGGREGATION;
  // make_ receives the requested interface id and writes the object pointer itself.
  return make_(iid, object);
}

HRESULT FunctionClassFactory::LockServer(BOOL lock) {
  // Locks are counted up and down with no lower bound, and Locks() reports the balance.
  locks_ += lock ? 1 : -1;
  return S_OK;
}

} // namespace veq::com

namespace veq::platform {
std::unique_ptr<ComRuntime> MakeComRuntime() {
  return std::make_unique<veq::com::DefaultComRuntime>();
}
} // namespace veq::platform

namespace {
veq::platform::ComRuntime& Runtime() {
  // Every Co* function below goes through the runtime installed in the current Platform.
  return *veq::platform::Current().com;
}
} // namespace

HRESULT CoInitialize(void*) {
  // The flags only reach Initialize, which in the default runtime counts calls and ignores them.
  return Runtime().Initialize(COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(void*, DWORD flags) {
  return Runtime().Initialize(flags);
}

void CoUninitialize() {
  Runtime().Uninitialize();
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags,
                              DWORD* cookie) {
  return Runtime().RegisterClassObject(clsid, factory, context, flags, cookie);
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  return Runtime().RevokeClassObject(cookie);
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID iid, void** object) {
  return Runtime().GetClassObject(clsid, context, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         void** object) {
  return Runtime().CreateInstance(clsid, outer, context, iid, object);
}

void CoFreeUnusedLibraries() {
  Runtime().FreeUnusedLibraries();
}

HRESULT CLSIDFromProgID(LPCOLESTR prog_id, CLSID* clsid) {
  if (!prog_id || !clsid)
    return E_INVALIDARG;
  std::string name = veq::com::KeyText(prog_id);
  // A ProgID names one key under HKCR; a path separator would let the text walk elsewhere.
  for (int depth = 0; depth < 4; ++depth) {
    // This runs on every hop, so a CurVer value that contains a backslash is refused as well.
    if (name.empty() || name.find('\\') != std::string::npos)
      return CO_E_CLASSSTRING;
    if (auto text = veq::com::ReadClassesValue(name + "\\CLSID")) {
      auto guid = veq::com::GuidFromString(*text);
      // A CLSID value that does not parse fails at once instead of following CurVer.
      if (!guid)
        return CO_E_CLASSSTRING;
      *clsid = *guid;
      return S_OK;
    }
    // A version-independent ProgID points at the current versioned one.
    auto current = veq::com::ReadClassesValue(name + "\\CurVer");
    // A missing CurVer, or one that names its own key, ends the search.
    if (!current || *current == name)
      break;
    name = *current;
  }
  return CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* prog_id) {
  if (!prog_id)
    return E_INVALIDARG;
  *prog_id = nullptr;
  auto text = veq::com::ReadClassesValue("CLSID\\" + veq::com::GuidToString(clsid) + "\\ProgID");
  if (!text || text->empty())
    return REGDB_E_CLASSNOTREG;
  std::u16string wide = veq::com::WideText(*text);
  // One extra character holds the terminator; the caller owns the result and frees it with
  // CoTaskMemFree.
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
  if (!copy)
    return E_OUTOFMEMORY;
  std::copy(wide.begin(), wide.end(), copy);
  copy[wide.size()] = 0;
  *prog_id = copy;
  return S_OK;
}
