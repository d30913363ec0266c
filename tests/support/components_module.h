// The components' module (the seal server clients and the fingerprint reader) registered in
// the installed Platform's registry, as `veqseal register` does. A test program that uses it
// defines VEQ_COMPONENTS_MODULE as the built module's path.
#pragma once

#include "platform/com/com.h"
#include "platform/platform.h"
#include "platform/sys/sys.h"

namespace veq::test {

// Loads the module and runs its registration.
inline HRESULT RegisterSealServerComponents() {
  platform::Modules& modules = *platform::Current().modules;
  HMODULE module = modules.Load(VEQ_COMPONENTS_MODULE);
  if (!module)
    return CO_E_DLLNOTFOUND;
  auto reg = reinterpret_cast<HRESULT (*)()>(modules.Symbol(module, "DllRegisterServer"));
  HRESULT hr = reg ? reg() : CO_E_ERRORINDLL;
  modules.Free(module);
  return hr;
}

inline HRESULT UnregisterSealServerComponents() {
  platform::Modules& modules = *platform::Current().modules;
  HMODULE module = modules.Load(VEQ_COMPONENTS_MODULE);
  if (!module)
    return CO_E_DLLNOTFOUND;
  auto unreg = reinterpret_cast<HRESULT (*)()>(modules.Symbol(module, "DllUnregisterServer"));
  HRESULT hr = unreg ? unreg() : CO_E_ERRORINDLL;
  modules.Free(module);
  return hr;
}

} // namespace veq::test
