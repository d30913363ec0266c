// Registration records that servers write into HKEY_CLASSES_ROOT besides their own script:
// component categories and type libraries. Texts are ANSI (GBK).
#pragma once

#include "platform/com/guid.h"

#include <string>
#include <vector>

namespace veq::com {

// HKCR\Component Categories\{catid}, value named by the locale in hex ("409" for 1033) =
// description.
HRESULT RegisterCategoryDescription(REFCATID catid, LCID locale, const std::string& description);
// Removes the category's key.
HRESULT UnRegisterCategory(REFCATID catid);
// HKCR\CLSID\{clsid}\Implemented Categories\{catid} for each category.
HRESULT RegisterClassImplCategories(REFCLSID clsid, const std::vector<CATID>& catids);
// Removes those keys, and "Implemented Categories" itself once it is empty.
HRESULT UnRegisterClassImplCategories(REFCLSID clsid, const std::vector<CATID>& catids);

// A dual interface the type library describes: HKCR\Interface\{iid} = name, with the
// standard marshaller as ProxyStubClsid/ProxyStubClsid32 and TypeLib = {libid}, Version.
struct TypeLibInterface {
  IID iid;
  std::string name;
};

// HKCR\TypeLib\{libid}\<version> = name; \0\win32 = path; \FLAGS = "0"; \HELPDIR = help
// folder; plus the interfaces' keys.
HRESULT RegisterTypeLibKeys(REFGUID libid, const std::string& version, const std::string& name,
                            const std::string& path, const std::string& help_dir,
                            const std::vector<TypeLibInterface>& interfaces = {});
// Removes that version (and the library's key once no version is left) and the interfaces'
// keys.
HRESULT UnRegisterTypeLib(REFGUID libid, const std::string& version,
                          const std::vector<TypeLibInterface>& interfaces = {});

} // namespace veq::com
