// The component server's four entry points and its class factory. The server keeps one count
// of live objects and locks: the platform's rule for unloading a library is a property of the
// library itself, so this is the one piece of state the module holds outside any object.
#include "platform/com/com.h"
#include "platform/platform.h"
#include "src/control/identity.h"
#include "src/control/seal_control.h"
#include "src/crypto/system_cert_store.h"
#include "src/server/registration.h"

#include <atomic>
#include <string>

#define VEQ_EXPORT extern "C" __attribute__((visibility("default")))

namespace veq::server {

namespace {

std::atomic<long>& ModuleLocks() {
  static std::atomic<long> locks{0};
  return locks;
}

std::atomic<long>& ModuleObjects() {
  static std::atomic<long> objects{0};
  return objects;
}

// A control served by this library: counted while alive.
class ServedControl final : public control::SealControl {
public:
  ServedControl() { ++ModuleObjects(); }

protected:
  ~ServedControl() override { --ModuleObjects(); }
};

// Counts the control objects alive and the factory's locks, for DllCanUnloadNow.
class ControlFactory final : public com::ComObject<IClassFactory> {
public:
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object)
      return E_POINTER;
    *object = nullptr;
    if (outer)
      return CLASS_E_NOAGGREGATION;
    if (!platform::IsInstalled())
      return E_UNEXPECTED;
    auto control = com::MakeObject<ServedControl>();
    return control->QueryInterface(iid, object);
  }
  HRESULT LockServer(BOOL lock) override {
    if (lock)
      ++ModuleLocks();
    else
      --ModuleLocks();
    return S_OK;
  }
};

std::string OwnModulePath() {
  return platform::ModulePathOf(reinterpret_cast<const void*>(&OwnModulePath));
}

} // namespace

} // namespace veq::server

VEQ_EXPORT HRESULT DllCanUnloadNow() {
  return veq::server::ModuleLocks() == 0 && veq::server::ModuleObjects() == 0 ? S_OK : S_FALSE;
}

VEQ_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (!object)
    return E_POINTER;
  *object = nullptr;
  if (clsid != veq::control::CLSID_VEQESforWord)
    return CLASS_E_CLASSNOTAVAILABLE;
  auto factory = veq::com::MakeObject<veq::server::ControlFactory>();
  return factory->QueryInterface(iid, object);
}

VEQ_EXPORT HRESULT DllRegisterServer() {
  if (!veq::platform::IsInstalled())
    return E_UNEXPECTED;
  return veq::server::RegisterServer(veq::server::OwnModulePath());
}

VEQ_EXPORT HRESULT DllUnregisterServer() {
  if (!veq::platform::IsInstalled())
    return E_UNEXPECTED;
  return veq::server::UnregisterServer(veq::server::OwnModulePath());
}
