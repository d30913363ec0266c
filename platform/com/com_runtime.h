// The component runtime: CoInitialize counting per thread, class objects that a host serves
// itself, creating objects by CLSID (host classes first, else the registry's InprocServer32
// library through DllGetClassObject), ProgID lookups, and the process's running object table.
// It is reached through veq::platform::Current().com; the Win-named functions below forward
// to it.
#pragma once

#include "platform/com/dispatch.h"
#include "platform/com/running_objects.h"

#include <functional>
#include <memory>
#include <string>

struct IClassFactory : IUnknown {
  static constexpr const IID& kIid = IID_IClassFactory;
  using Base = IUnknown;
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

protected:
  ~IClassFactory() = default;
};

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_ALL = 0x17;
constexpr DWORD CLSCTX_SERVER = 0x15;

constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_MULTITHREADED = 0x0;

constexpr DWORD REGCLS_SINGLEUSE = 0;
constexpr DWORD REGCLS_MULTIPLEUSE = 1;

// The entry points an in-process server library exports (extern "C").
using DllGetClassObjectFunction = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);
using DllCanUnloadNowFunction = HRESULT (*)();
using DllRegisterServerFunction = HRESULT (*)();

namespace veq::platform {

class ComRuntime {
public:
  virtual ~ComRuntime() = default;

  // Counts per thread: S_OK for the first call on a thread, S_FALSE for each further one.
  virtual HRESULT Initialize(DWORD flags) = 0;
  // Undoes one Initialize of this thread; extra calls are ignored.
  virtual void Uninitialize() = 0;
  // How many Initialize calls of this thread are not yet undone.
  virtual int InitializeCount() = 0;

  // A class object the host serves itself (for instance "Word.Application"). It is found
  // before the registry, for any context. The runtime keeps a reference until revoked.
  virtual HRESULT RegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags,
                                      DWORD* cookie) = 0;
  virtual HRESULT RevokeClassObject(DWORD cookie) = 0;
  // CO_E_NOTINITIALIZED on a thread that did not initialise; REGDB_E_CLASSNOTREG when
  // neither the host nor the registry knows the class; CO_E_DLLNOTFOUND when the library
  // does not load; CO_E_ERRORINDLL when it lacks DllGetClassObject.
  virtual HRESULT GetClassObject(REFCLSID clsid, DWORD context, REFIID iid, void** object) = 0;
  virtual HRESULT CreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                                 void** object) = 0;
  // Frees the loaded libraries whose DllCanUnloadNow answers S_OK.
  virtual void FreeUnusedLibraries() = 0;
  // How many server libraries are loaded now.
  virtual std::size_t LoadedLibraryCount() = 0;

  virtual HRESULT GetRunningObjectTable(IRunningObjectTable** table) = 0;
};

std::unique_ptr<ComRuntime> MakeComRuntime();

} // namespace veq::platform

HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD flags);
void CoUninitialize();
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags,
                              DWORD* cookie);
HRESULT CoRevokeClassObject(DWORD cookie);
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* server_info, REFIID iid,
                         void** object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
void CoFreeUnusedLibraries();
// HKCR\<ProgID>\CLSID, following HKCR\<ProgID>\CurVer for a version-independent ProgID.
// CO_E_CLASSSTRING when the ProgID is unknown (or text that is no ProgID).
HRESULT CLSIDFromProgID(LPCOLESTR prog_id, CLSID* clsid);
// HKCR\CLSID\{clsid}\ProgID, in task memory. REGDB_E_CLASSNOTREG when absent.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* prog_id);

namespace veq::com {

// Creates an object by ProgID (CLSIDFromProgID then CoCreateInstance).
HRESULT CreateInstanceByProgId(std::u16string_view prog_id, DWORD context, REFIID iid,
                               void** object);

// A class factory that makes objects with a function; for hosts registering their classes
// and for server libraries. Aggregation is refused.
class FunctionClassFactory : public ComObject<IClassFactory> {
public:
  explicit FunctionClassFactory(std::function<HRESULT(REFIID, void**)> make)
      : make_(std::move(make)) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
  HRESULT LockServer(BOOL lock) override;
  LONG Locks() const { return locks_; }

private:
  std::function<HRESULT(REFIID, void**)> make_;
  LONG locks_ = 0;
};

// Initialises the runtime for the scope (CoInitialize / CoUninitialize).
class ScopedComInit {
public:
  ScopedComInit() : result_(CoInitialize(nullptr)) {}
  ~ScopedComInit() {
    if (SUCCEEDED(result_))
      CoUninitialize();
  }
  ScopedComInit(const ScopedComInit&) = delete;
  ScopedComInit& operator=(const ScopedComInit&) = delete;
  HRESULT Result() const { return result_; }

private:
  HRESULT result_;
};

} // namespace veq::com
