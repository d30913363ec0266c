/*
 * Implements a per-process running object table in which objects are registered under monikers and
 * found again by display name. Each moniker made here is a NameMoniker that is nothing but its
 * display name, so registration, lookup and moniker equality all come down to comparing display
 * names with ASCII letters folded. Table keeps its entries in registration order under a mutex,
 * holds a reference to each object until Revoke, and releases objects outside the lock. The free
 * functions reach the process table through the platform runtime, and the active-object calls
 * register and look up "!" followed by the class id's text.
 */
#include "platform/com/running_objects.h"

#include "platform/com/bstr.h"
#include "platform/com/com_runtime.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace veq::com {

namespace {

// Only A–Z are folded; every other character, accented letters included, must match exactly. For
// example u"C:\\Doc.txt" equals u"c:\\DOC.TXT", but "É" and "é" differ.
bool SameDisplayName(std::u16string_view a, std::u16string_view b) {
  auto fold = [](char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
  };
  // The sizes are compared first because this form of std::equal reads b only as far as a's
  // length.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [&](char16_t x, char16_t y) { return fold(x) == fold(y); });
}

// Uses CoTaskMemAlloc so that the caller frees the copy with CoTaskMemFree, as DisplayNameOf does.
// Text of 5 units takes 6 OLECHARs, the last being the terminating zero. Returns nullptr when the
// allocation fails.
LPOLESTR CopyToTaskMemory(std::u16string_view text) {
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (!copy)
    return nullptr;
  std::copy(text.begin(), text.end(), copy);
  copy[text.size()] = 0;
  return copy;
}

// A moniker that is its display name: a file path, an item, or "!{CLSID}" of an active object.
// Binding only finds objects that are registered as running.
class NameMoniker : public ComObject<IMoniker> {
public:
  explicit NameMoniker(std::u16string display_name) : display_name_(std::move(display_name)) {}

  // Binding never creates an object. It asks the table for an entry whose display name equals this
  // one, then queries that entry for the requested interface. The table comes from the bind
  // context when one is given, else from the process table. Any lookup failure is reported as
  // MK_E_UNAVAILABLE, and the left moniker is ignored.
  HRESULT BindToObject(IBindCtx* context, IMoniker*, REFIID iid, void** object) override {
    if (!object)
      return E_POINTER;
    *object = nullptr;
    ComPtr<IRunningObjectTable> table;
    HRESULT hr = context ? context->GetRunningObjectTable(table.Put())
                         : ::GetRunningObjectTable(0, table.Put());
    if (FAILED(hr))
      return hr;
    ComPtr<IUnknown> found;
    hr = table->GetObject(this, found.Put());
    if (FAILED(hr))
      return MK_E_UNAVAILABLE;
    return found->QueryInterface(iid, object);
  }

  // Compares display names, so a moniker of any kind equals this one when the names match. A
  // moniker whose name cannot be read compares as "".
  HRESULT IsEqual(IMoniker* other) override {
    if (!other)
      return S_FALSE;
    return SameDisplayName(display_name_, DisplayNameOf(other)) ? S_OK : S_FALSE;
  }

  HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override {
    if (!name)
      return E_POINTER;
    *name = CopyToTaskMemory(display_name_);
    return *name ? S_OK : E_OUTOFMEMORY;
  }

private:
  std::u16string display_name_;
};

class MonikerEnumerator : public ComObject<IEnumMoniker> {
public:
  explicit MonikerEnumerator(std::vector<ComPtr<IMoniker>> monikers, std::size_t next = 0)
      : monikers_(std::move(monikers)), next_(next) {}

  // Fills up to count slots from the current position, and each filled slot holds a reference the
  // caller must release. fetched may be null only when count is at most 1. With 3 monikers and
  // next_ at 2, Next(2, …) fills one slot, sets *fetched to 1 and returns S_FALSE.
  HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) override {
    if (!monikers)
      return E_POINTER;
    if (count > 1 && !fetched)
      return E_INVALIDARG;
    ULONG given = 0;
    while (given < count && next_ < monikers_.size())
      monikers_[next_++].CopyTo(&monikers[given++]);
    if (fetched)
      *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }
  // Stops at the end: with 3 monikers and next_ at 1, Skip(5) sets next_ to 3 and returns S_FALSE.
  HRESULT Skip(ULONG count) override {
    std::size_t left = monikers_.size() - next_;
    next_ += std::min<std::size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }
  // Copying the vector adds a reference to each moniker. The clone starts at the same position and
  // then advances on its own.
  HRESULT Clone(IEnumMoniker** copy) override {
    if (!copy)
      return E_POINTER;
    return MakeObject<MonikerEnumerator>(monikers_, next_).CopyTo(copy);
  }

private:
  std::vector<ComPtr<IMoniker>> monikers_;
  std::size_t next_;
};

// Duplicate display names are allowed, and lookups take the earliest match. Each successful
// Register takes the next cookie, counting up from 1.
class Table : public ComObject<IRunningObjectTable> {
public:
  ~Table() override {
    // Objects are released outside the lock: their destructors may revoke other entries.
    std::vector<Entry> entries;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      entries.swap(entries_);
    }
  }

  HRESULT Register(DWORD, IUnknown* object, IMoniker* name, DWORD* cookie) override {
    if (!object || !name || !cookie)
      return E_INVALIDARG;
    *cookie = 0;
    // The display name is read before the lock is taken. std::mutex is not recursive, so a moniker
    // that called back into the table during that call would otherwise deadlock. The stored name
    // is fixed at registration, and the flags are ignored.
    std::u16string display_name = DisplayNameOf(name);
    std::lock_guard<std::mutex> lock(mutex_);
    bool already = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
      return SameDisplayName(e.display_name, display_name);
    });
    DWORD assigned = next_cookie_++;
    entries_.push_back({assigned, ComPtr<IUnknown>(object), ComPtr<IMoniker>(name), display_name});
    *cookie = assigned;
    // The duplicate still gets its own entry and cookie, but GetObject keeps returning the first
    // registration until that one is revoked.
    return already ? MK_S_MONIKERALREADYREGISTERED : S_OK;
  }

  HRESULT Revoke(DWORD cookie) override {
    Entry removed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = std::find_if(entries_.begin(), entries_.end(),
                             [&](const Entry& e) { return e.cookie == cookie; });
      if (it == entries_.end())
        return E_INVALIDARG;
      // The entry is moved out so that its object and moniker are released when removed is
      // destroyed, after the lock is dropped. That release may run a destructor that calls Revoke.
      // An unknown cookie, or one already revoked, gives E_INVALIDARG.
      removed = std::move(*it);
      entries_.erase(it);
    }
    return S_OK;
  }

  HRESULT IsRunning(IMoniker* name) override {
    ComPtr<IUnknown> found;
    // A null name makes GetObject fail, so it reads as not running instead of as an error.
    return SUCCEEDED(GetObject(name, found.Put())) ? S_OK : S_FALSE;
  }

  HRESULT GetObject(IMoniker* name, IUnknown** object) override {
    if (!object)
      return E_POINTER;
    *object = nullptr;
    if (!name)
      return E_INVALIDARG;
    std::u16string display_name = DisplayNameOf(name);
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : entries_) {
      if (SameDisplayName(entry.display_name, display_name))
        return entry.object.CopyTo(object);
    }
    return MK_E_UNAVAILABLE;
  }

  HRESULT EnumRunning(IEnumMoniker** names) override {
    if (!names)
      return E_POINTER;
    // The names are copied under the lock, so registrations and revocations made afterwards do not
    // change what the enumerator yields.
    std::vector<ComPtr<IMoniker>> monikers;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const auto& entry : entries_)
        monikers.push_back(entry.name);
    }
    return MakeObject<MonikerEnumerator>(std::move(monikers)).CopyTo(names);
  }

private:
  struct Entry {
    DWORD cookie = 0;
    ComPtr<IUnknown> object;
    ComPtr<IMoniker> name;
    std::u16string display_name;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
  DWORD next_cookie_ = 1;
};

class BindContext : public ComObject<IBindCtx> {
public:
  HRESULT GetRunningObjectTable(IRunningObjectTable** table) override {
    return ::GetRunningObjectTable(0, table);
  }
};

// The same class id always gives the same string, so RegisterActiveObject and GetActiveObject meet
// on one entry.
std::u16string ActiveObjectName(REFCLSID clsid) {
  // Built by appending: g++ 12 at -O3 misreads `u"!" + string` as an overlapping copy.
  std::u16string name = u"!";
  name += GuidToWide(clsid);
  return name;
}

} // namespace

ComPtr<IRunningObjectTable> MakeRunningObjectTable() {
  return MakeObject<Table>();
}

// Returns "" for a null moniker, or when GetDisplayName fails or yields null. Otherwise the name
// is copied and its task memory freed.
std::u16string DisplayNameOf(IMoniker* moniker) {
  if (!moniker)
    return {};
  LPOLESTR name = nullptr;
  if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &name)) || !name)
    return {};
  std::u16string result(name);
  CoTaskMemFree(name);
  return result;
}

} // namespace veq::com

using veq::com::ComPtr;
using veq::com::MakeObject;

HRESULT GetRunningObjectTable(DWORD, IRunningObjectTable** table) {
  if (!table)
    return E_INVALIDARG;
  *table = nullptr;
  return veq::platform::Current().com->GetRunningObjectTable(table);
}

HRESULT CreateBindCtx(DWORD, IBindCtx** context) {
  if (!context)
    return E_INVALIDARG;
  return MakeObject<veq::com::BindContext>().CopyTo(context);
}

// The path is kept exactly as given, so two spellings of one file are different names unless they
// differ only in ASCII case.
HRESULT CreateFileMoniker(LPCOLESTR path, IMoniker** moniker) {
  if (!moniker)
    return E_INVALIDARG;
  *moniker = nullptr;
  if (!path)
    return MK_E_SYNTAX;
  return MakeObject<veq::com::NameMoniker>(std::u16string(path)).CopyTo(moniker);
}

HRESULT CreateItemMoniker(LPCOLESTR delimiter, LPCOLESTR item, IMoniker** moniker) {
  if (!moniker)
    return E_INVALIDARG;
  *moniker = nullptr;
  if (!item)
    return MK_E_SYNTAX;
  // A null delimiter adds nothing: (u"!", u"Doc1") gives "!Doc1", and (nullptr, u"Doc1") gives
  // "Doc1".
  std::u16string name = delimiter ? std::u16string(delimiter) : std::u16string();
  name += item;
  return MakeObject<veq::com::NameMoniker>(std::move(name)).CopyTo(moniker);
}

// The caller's flags are not passed on. Registering a second object for the same class succeeds
// with MK_S_MONIKERALREADYREGISTERED.
HRESULT RegisterActiveObject(IUnknown* object, REFCLSID clsid, DWORD, DWORD* cookie) {
  if (!object || !cookie)
    return E_INVALIDARG;
  ComPtr<IRunningObjectTable> table;
  HRESULT hr = GetRunningObjectTable(0, table.Put());
  if (FAILED(hr))
    return hr;
  auto name = MakeObject<veq::com::NameMoniker>(veq::com::ActiveObjectName(clsid));
  return table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, object, name.Get(), cookie);
}

HRESULT RevokeActiveObject(DWORD cookie, void*) {
  ComPtr<IRunningObjectTable> table;
  HRESULT hr = GetRunningObjectTable(0, table.Put());
  if (FAILED(hr))
    return hr;
  return table->Revoke(cookie);
}

HRESULT GetActiveObject(REFCLSID clsid, void*, IUnknown** object) {
  if (!object)
    return E_INVALIDARG;
  *object = nullptr;
  ComPtr<IRunningObjectTable> table;
  HRESULT hr = GetRunningObjectTable(0, table.Put());
  if (FAILED(hr))
    return hr;
  auto name = MakeObject<veq::com::NameMoniker>(veq::com::ActiveObjectName(clsid));
  hr = table->GetObject(name.Get(), object);
  // Every lookup failure becomes MK_E_UNAVAILABLE, the same result an unregistered class gives.
  return FAILED(hr) ? MK_E_UNAVAILABLE : hr;
}
