// The running object table and the monikers that name its entries: file monikers for open
// documents (the display name is the path), item monikers, and the "!{CLSID}" names under
// which active objects (the running word processor) are registered.
#pragma once

#include "platform/com/unknown.h"

#include <string>

struct IRunningObjectTable;

// Bind contexts only carry the running object table here.
struct IBindCtx : IUnknown {
  static constexpr const IID& kIid = IID_IBindCtx;
  using Base = IUnknown;
  virtual HRESULT GetRunningObjectTable(IRunningObjectTable** table) = 0;

protected:
  ~IBindCtx() = default;
};

struct IMoniker : IUnknown {
  static constexpr const IID& kIid = IID_IMoniker;
  using Base = IUnknown;
  // The object the moniker names, if it is running (MK_E_UNAVAILABLE otherwise).
  virtual HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** object) = 0;
  // S_OK when both name the same thing (display names equal, ignoring ASCII case), else
  // S_FALSE.
  virtual HRESULT IsEqual(IMoniker* other) = 0;
  // The display name in task memory; free it with CoTaskMemFree.
  virtual HRESULT GetDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR* name) = 0;

protected:
  ~IMoniker() = default;
};

struct IEnumMoniker : IUnknown {
  static constexpr const IID& kIid = IID_IEnumMoniker;
  using Base = IUnknown;
  // S_FALSE when fewer than `count` were left.
  virtual HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumMoniker** copy) = 0;

protected:
  ~IEnumMoniker() = default;
};

constexpr DWORD ROTFLAGS_REGISTRATIONKEEPSALIVE = 0x1;
constexpr DWORD ACTIVEOBJECT_STRONG = 0x0;
constexpr DWORD ACTIVEOBJECT_WEAK = 0x1;
constexpr HRESULT MK_S_MONIKERALREADYREGISTERED = 0x000401E7;
constexpr HRESULT MK_E_SYNTAX = MakeHResult(0x800401E4u);

// The table holds a reference to every registered object until Revoke, whatever the flags:
// an entry never names an object that is gone.
struct IRunningObjectTable : IUnknown {
  static constexpr const IID& kIid = IID_IRunningObjectTable;
  using Base = IUnknown;
  // A second registration under an equal name succeeds with MK_S_MONIKERALREADYREGISTERED;
  // lookups find the first.
  virtual HRESULT Register(DWORD flags, IUnknown* object, IMoniker* name, DWORD* cookie) = 0;
  virtual HRESULT Revoke(DWORD cookie) = 0;
  // S_OK when running, S_FALSE when not.
  virtual HRESULT IsRunning(IMoniker* name) = 0;
  // MK_E_UNAVAILABLE when nothing is registered under the name.
  virtual HRESULT GetObject(IMoniker* name, IUnknown** object) = 0;
  // The names registered now, in registration order.
  virtual HRESULT EnumRunning(IEnumMoniker** names) = 0;

protected:
  ~IRunningObjectTable() = default;
};

HRESULT GetRunningObjectTable(DWORD reserved, IRunningObjectTable** table);
HRESULT CreateBindCtx(DWORD reserved, IBindCtx** context);
// A moniker whose display name is the path as given.
HRESULT CreateFileMoniker(LPCOLESTR path, IMoniker** moniker);
// Display name: delimiter followed by the item ("!" + item in the usual case).
HRESULT CreateItemMoniker(LPCOLESTR delimiter, LPCOLESTR item, IMoniker** moniker);

// Registers an object as the running instance of a class (display name "!{CLSID}").
HRESULT RegisterActiveObject(IUnknown* object, REFCLSID clsid, DWORD flags, DWORD* cookie);
HRESULT RevokeActiveObject(DWORD cookie, void* reserved);
// MK_E_UNAVAILABLE when no instance of the class is registered.
HRESULT GetActiveObject(REFCLSID clsid, void* reserved, IUnknown** object);

namespace veq::com {

class RunningObjectTable;
// A fresh, empty table (the runtime keeps one per process).
ComPtr<IRunningObjectTable> MakeRunningObjectTable();
// The display name of a moniker as a string ("" when it has none).
std::u16string DisplayNameOf(IMoniker* moniker);

} // namespace veq::com
