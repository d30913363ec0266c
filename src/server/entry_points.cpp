// The component server's four entry points.
#include "platform/wintypes.h"

#define VEQ_EXPORT extern "C" __attribute__((visibility("default")))

VEQ_EXPORT HRESULT DllCanUnloadNow() { return S_OK; }

VEQ_EXPORT HRESULT DllGetClassObject(REFCLSID, REFIID, void** object) {
  if (object) *object = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}

VEQ_EXPORT HRESULT DllRegisterServer() { return E_NOTIMPL; }

VEQ_EXPORT HRESULT DllUnregisterServer() { return E_NOTIMPL; }
