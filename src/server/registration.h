// Registration of the component server: the class, its ProgIDs, the type library, the
// component categories and the default settings of both hives.
#pragma once

#include "platform/wintypes.h"

#include <string>

namespace veq::server {

// The registration script (ANSI, .rgs style) with %MODULE% left for the registrar.
std::string RegistrationScript();

// What DllRegisterServer and DllUnregisterServer do, for the module at `module_path`.
HRESULT RegisterServer(const std::string& module_path);
HRESULT UnregisterServer(const std::string& module_path);

} // namespace veq::server
