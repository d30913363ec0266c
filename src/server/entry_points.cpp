// The component server's four entry points. The library keeps one ComponentServer for as
// long as it is loaded: the platform's rule for unloading a library is a property of the
// library itself, so this is the one piece of state the module holds outside any object.
#include "platform/com/com.h"
#include "platform/platform.h"
#include "src/control/identity.h"
#include "src/server/component_server.h"
#include "src/server/registration.h"

#include <string>

#define VEQ_EXPORT extern "C" __attribute__((visibility("default")))

namespace veq::server {

namespace {

ComponentServer& TheServer() {
  static ComponentServer server;
  return server;
}

std::string OwnModulePath() {
  return platform::ModulePathOf(reinterpret_cast<const void*>(&OwnModulePath));
}

} // namespace

} // namespace veq::server

VEQ_EXPORT HRESULT DllCanUnloadNow() {
  return veq::server::TheServer().CanUnload() ? S_OK : S_FALSE;
}

VEQ_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (!object)
    return E_POINTER;
  *object = nullptr;
  if (clsid != veq::control::CLSID_VEQESforWord)
    return CLASS_E_CLASSNOTAVAILABLE;
  return veq::server::TheServer().MakeFactory()->QueryInterface(iid, object);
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
