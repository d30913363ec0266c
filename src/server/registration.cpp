/*
 * Registers and unregisters the in-process control from one UTF-8 registration script, converted
 * to ANSI on each use, in which the registrar puts the module path in place of %MODULE%.
 * RegisterServer runs three steps in order: the script, then the type library keys, then each
 * component category, stopping at the first failure and leaving earlier steps in place.
 * UnregisterServer runs them in reverse, removing the categories and type library before the
 * script's keys. Only the registrar's result is returned from unregistration.
 */
#include "src/server/registration.h"

#include "platform/com/com.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "src/control/identity.h"

#include <vector>

namespace veq::server {

namespace {

// Written in UTF-8 here and turned into the ANSI code page for the registrar, as the keys and
// descriptions carry Chinese. The defaults of both hives ride in the same script so one
// registration leaves a working installation and unregistration takes them away again.
constexpr const char* kScriptUtf8 = R"(HKCR
{
  VAVIDeredivAdur.VEQESforWord.1 = s 'Norvale电子签章系统(VEQESforWord)'
  {
    CLSID = s '{3D5EF625-4272-46FF-9CCF-9CF563A5FA0F}'
  }
  VAVIDeredivAdur.VEQESforWord = s 'Norvale电子签章系统(VEQESforWord)'
  {
    CLSID = s '{3D5EF625-4272-46FF-9CCF-9CF563A5FA0F}'
    CurVer = s 'VAVIDeredivAdur.VEQESforWord.1'
  }
  NoRemove CLSID
  {
    ForceRemove {3D5EF625-4272-46FF-9CCF-9CF563A5FA0F} = s 'Norvale电子签章系统(VEQESforWord)'
    {
      ProgID = s 'VAVIDeredivAdur.VEQESforWord.1'
      VersionIndependentProgID = s 'VAVIDeredivAdur.VEQESforWord'
      ForceRemove 'Programmable'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
      ForceRemove 'Control'
      ForceRemove 'Insertable'
      ForceRemove 'ToolboxBitmap32' = s '%MODULE%, 102'
      'MiscStatus' = s '0'
      {
        '1' = s '131473'
      }
      'TypeLib' = s '{42D43527-B567-46D6-BE10-216B017B7E07}'
      'Version' = s '1.1'
    }
  }
}
HKCU
{
  NoRemove SOFTWARE
  {
    NoRemove 'Norvale科技发展有限公司'
    {
      NoRemove 'VEQ ESeal for Word'
      {
        NoRemove '3.0'
        {
          val AutoSaveInfo = d '1'
          val FormHeight = d '376'
          val FormWidth = d '376'
          val VerifyOnOpen = d '1'
        }
      }
    }
  }
}
HKLM
{
  NoRemove SOFTWARE
  {
    NoRemove 'Norvale科技发展有限公司'
    {
      NoRemove 'VEQ ESeal for Word'
      {
        NoRemove '3.0'
        {
          val AutoSaveInfo = d '1'
          val FormHeight = d '376'
          val FormWidth = d '376'
          val VerifyOnOpen = d '1'
          val LastUser = s 'test'
        }
      }
    }
  }
}
)";

// Category descriptions kept in UTF-8 like the script and turned into ANSI only when each is
// registered.
constexpr const char* kCategoryScriptingUtf8 = "Norvale电子签章系统(VEQESforWord)安全类";
constexpr const char* kCategoryInitialisingUtf8 = "Norvale电子签章系统(VEQESforWord)组件安全类";
// The single locale under which both category descriptions are written.
constexpr LCID kCategoryLocale = 1033;

// Shared by registration and unregistration so both address the same type library version; it
// matches the class's 'Version' value in the script.
constexpr const char* kTypeLibVersion = "1.1";

// The same list is passed to registration and unregistration, so the interface keys written are
// the ones later removed.
std::vector<com::TypeLibInterface> TypeLibInterfaces() {
  return {{control::IID_IVEQESforWord, "IVEQESforWord"},
          {control::DIID__IVEQESforWordEvents, "_IVEQESforWordEvents"}};
}

// The only replacement: every %MODULE% in the script, in InprocServer32 and ToolboxBitmap32,
// becomes the module path.
std::vector<platform::RegistrarReplacement> Replacements(const std::string& module_path) {
  return {{"MODULE", module_path}};
}

} // namespace

// Both RegisterServer and UnregisterServer take the script from here, so the registrar walks
// identical keys in both directions.
std::string RegistrationScript() {
  return text::Utf8ToAnsi(kScriptUtf8);
}

HRESULT RegisterServer(const std::string& module_path) {
  HRESULT hr = platform::RegistrarRegister(RegistrationScript(), Replacements(module_path));
  if (FAILED(hr))
    return hr;
  // Runs only after the script succeeded; the module path serves as the library file, and its
  // folder is passed as well.
  hr = com::RegisterTypeLibKeys(control::LIBID_VEQESforWordLib, kTypeLibVersion,
                                "VEQESforWord 1.1 Type Library", module_path,
                                platform::FolderOf(module_path), TypeLibInterfaces());
  if (FAILED(hr))
    return hr;
  // A category is claimed for the class only once its description is in place, so a
  // half-done registration never names a category nobody described.
  const struct {
    const GUID& category;
    const char* description_utf8;
  } categories[] = {{control::CATID_SafeForScripting, kCategoryScriptingUtf8},
                    {control::CATID_SafeForInitializing, kCategoryInitialisingUtf8}};
  // Each category gets its description and then its class claim before the next category starts.
  for (const auto& category : categories) {
    hr = com::RegisterCategoryDescription(category.category, kCategoryLocale,
                                          text::Utf8ToAnsi(category.description_utf8));
    if (FAILED(hr))
      return hr;
    hr = com::RegisterClassImplCategories(control::CLSID_VEQESforWord, {category.category});
    if (FAILED(hr))
      return hr;
  }
  return S_OK;
}

HRESULT UnregisterServer(const std::string& module_path) {
  // The results of this call and the next are ignored, so a missing category or type library key
  // does not stop the registrar from removing the script's keys.
  com::UnRegisterClassImplCategories(
      control::CLSID_VEQESforWord,
      {control::CATID_SafeForScripting, control::CATID_SafeForInitializing});
  com::UnRegisterTypeLib(control::LIBID_VEQESforWordLib, kTypeLibVersion, TypeLibInterfaces());
  return platform::RegistrarUnregister(RegistrationScript(), Replacements(module_path));
}

} // namespace veq::server
