/*
 * Writes and removes component category and type library records under HKEY_CLASSES_ROOT through
 * the current platform's registry object. Helpers create a key and set a string value, create an
 * empty key, delete a key tree, and delete a key only when it has no subkeys. The public functions
 * build key paths from braced GUID strings and chain these helpers. Every step runs even after an
 * earlier one fails, and Combine keeps the first failure as the result.
 */
#include "platform/com/registration.h"

#include "platform/platform.h"
#include "platform/registry/registry.h"

#include <cstdio>

namespace veq::com {

namespace {

// Dereferences the current platform's registry on every call, so one must be installed before any
// registration runs.
veq::platform::Registry& Registry() {
  return *veq::platform::Current().registry;
}

// Creates HKCR\<sub_key> and sets one REG_SZ value ("" is the key's default value).
HRESULT WriteClassesValue(const std::string& sub_key, const std::string& name,
                          const std::string& value) {
  HKEY key = nullptr;
  if (Registry().CreateKey(HKEY_CLASSES_ROOT, sub_key, KEY_WRITE, &key) != ERROR_SUCCESS)
    return REGDB_E_WRITEREGDB;
  // The size counts the terminating NUL, so the stored REG_SZ data includes it.
  LONG status = Registry().SetValue(key, name, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                    static_cast<DWORD>(value.size() + 1));
  Registry().CloseKey(key);
  return status == ERROR_SUCCESS ? S_OK : REGDB_E_WRITEREGDB;
}

HRESULT CreateClassesKey(const std::string& sub_key) {
  HKEY key = nullptr;
  if (Registry().CreateKey(HKEY_CLASSES_ROOT, sub_key, KEY_WRITE, &key) != ERROR_SUCCESS)
    return REGDB_E_WRITEREGDB;
  Registry().CloseKey(key);
  return S_OK;
}

// Removing what is already gone counts as done.
HRESULT DeleteClassesTree(const std::string& sub_key) {
  LONG status = Registry().DeleteTree(HKEY_CLASSES_ROOT, sub_key);
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : REGDB_E_WRITEREGDB;
}

bool HasSubKeys(const std::string& sub_key) {
  HKEY key = nullptr;
  if (Registry().OpenKey(HKEY_CLASSES_ROOT, sub_key, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  std::string name;
  // Enumerating index 0 succeeds only when at least one subkey exists. A key that cannot be opened
  // counts as having none.
  bool any = Registry().EnumKey(key, 0, &name) == ERROR_SUCCESS;
  Registry().CloseKey(key);
  return any;
}

HRESULT DeleteIfEmpty(const std::string& sub_key) {
  if (HasSubKeys(sub_key))
    return S_OK;
  LONG status = Registry().DeleteKey(HKEY_CLASSES_ROOT, sub_key);
  // Not found counts as success, so removing a key that was never created does not fail the
  // unregistration.
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : REGDB_E_WRITEREGDB;
}

HRESULT Combine(HRESULT first, HRESULT next) {
  // A later result never replaces an earlier failure, e.g. Combine(E_FAIL, S_OK) stays E_FAIL.
  return FAILED(first) ? first : next;
}

} // namespace

HRESULT RegisterCategoryDescription(REFCATID catid, LCID locale, const std::string& description) {
  char locale_name[16];
  // The locale is written as lower-case hex without padding, e.g. 2052 gives "804".
  std::snprintf(locale_name, sizeof locale_name, "%x", static_cast<unsigned>(locale));
  return WriteClassesValue("Component Categories\\" + GuidToString(catid), locale_name,
                           description);
}

HRESULT UnRegisterCategory(REFCATID catid) {
  return DeleteClassesTree("Component Categories\\" + GuidToString(catid));
}

HRESULT RegisterClassImplCategories(REFCLSID clsid, const std::vector<CATID>& catids) {
  // An empty category list writes nothing and returns S_OK.
  std::string base = "CLSID\\" + GuidToString(clsid) + "\\Implemented Categories\\";
  HRESULT hr = S_OK;
  for (const CATID& catid : catids)
    hr = Combine(hr, CreateClassesKey(base + GuidToString(catid)));
  return hr;
}

HRESULT UnRegisterClassImplCategories(REFCLSID clsid, const std::vector<CATID>& catids) {
  // There is no trailing backslash here, because DeleteIfEmpty needs the Implemented Categories
  // key itself.
  std::string base = "CLSID\\" + GuidToString(clsid) + "\\Implemented Categories";
  HRESULT hr = S_OK;
  for (const CATID& catid : catids)
    hr = Combine(hr, DeleteClassesTree(base + "\\" + GuidToString(catid)));
  // The parent is checked even when the list is empty, so an already empty Implemented Categories
  // key is removed too.
  return Combine(hr, DeleteIfEmpty(base));
}

HRESULT RegisterTypeLibKeys(REFGUID libid, const std::string& version, const std::string& name,
                            const std::string& path, const std::string& help_dir,
                            const std::vector<TypeLibInterface>& interfaces) {
  std::string lib = "TypeLib\\" + GuidToString(libid);
  std::string base = lib + "\\" + version;
  HRESULT hr = WriteClassesValue(base, "", name);
  hr = Combine(hr, WriteClassesValue(base + "\\0\\win32", "", path));
  hr = Combine(hr, WriteClassesValue(base + "\\FLAGS", "", "0"));
  hr = Combine(hr, WriteClassesValue(base + "\\HELPDIR", "", help_dir));
  // Every listed interface gets this same CLSID under both proxy-stub keys.
  std::string marshaller = GuidToString(CLSID_PSOAInterface);
  for (const auto& entry : interfaces) {
    std::string key = "Interface\\" + GuidToString(entry.iid);
    hr = Combine(hr, WriteClassesValue(key, "", entry.name));
    hr = Combine(hr, WriteClassesValue(key + "\\ProxyStubClsid", "", marshaller));
    hr = Combine(hr, WriteClassesValue(key + "\\ProxyStubClsid32", "", marshaller));
    hr = Combine(hr, WriteClassesValue(key + "\\TypeLib", "", GuidToString(libid)));
    // This is the same TypeLib key as the line above, now given a named Version value beside its
    // default value.
    hr = Combine(hr, WriteClassesValue(key + "\\TypeLib", "Version", version));
  }
  return hr;
}

HRESULT UnRegisterTypeLib(REFGUID libid, const std::string& version,
                          const std::vector<TypeLibInterface>& interfaces) {
  std::string lib = "TypeLib\\" + GuidToString(libid);
  HRESULT hr = DeleteClassesTree(lib + "\\" + version);
  // This runs after the version's tree is deleted, so the library key goes only when no other
  // version remains under it.
  hr = Combine(hr, DeleteIfEmpty(lib));
  for (const auto& entry : interfaces)
    hr = Combine(hr, DeleteClassesTree("Interface\\" + GuidToString(entry.iid)));
  return hr;
}

} // namespace veq::com
