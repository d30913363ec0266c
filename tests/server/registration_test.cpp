// The component server as the runtime and a person see it: registration writes the class,
// ProgIDs, type library, categories and default settings; a control is then made through the
// registry and the library's class factory; unregistration takes the keys away again.
#include "platform/com/com.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "src/control/control_settings.h"
#include "src/control/identity.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>

namespace veq {
namespace {

using com::ComPtr;

// Each test loads the built library from the platform's library directory and frees it in the
// destructor; entry points are looked up in it by name.
class RegistrationTest : public ::testing::Test {
protected:
  RegistrationTest() {
    platform::Platform& p = test_.platform();
    if (!p.com)
      p.com = platform::MakeComRuntime();
    // The same path is also the value expected under InprocServer32 and is the start of the
    // ToolboxBitmap32 value.
    path_ = p.library_dir + "/libveqesforword.so";
    module_ = p.modules->Load(path_);
  }
  ~RegistrationTest() override {
    if (module_)
      test_.platform().modules->Free(module_);
  }

  // Looks up an exported entry that takes no arguments and returns an HRESULT; a missing symbol
  // yields E_FAIL, so no null function is called.
  HRESULT Call(const char* entry) {
    auto function =
        reinterpret_cast<HRESULT (*)()>(test_.platform().modules->Symbol(module_, entry));
    return function ? function() : E_FAIL;
  }

  // An empty value name reads the key's default value; the result is nullopt when the key or the
  // value is absent.
  static std::optional<std::string> Text(HKEY root, const std::string& key,
                                         const std::string& name = "") {
    return platform::ReadStringValue(root, key, name);
  }
  // Opens the key for reading and closes it at once; any open failure counts as the key being
  // absent.
  static bool KeyExists(HKEY root, const std::string& key) {
    HKEY handle = nullptr;
    if (platform::Current().registry->OpenKey(root, key, KEY_READ, &handle) != ERROR_SUCCESS)
      return false;
    platform::Current().registry->CloseKey(handle);
    return true;
  }

  test::TestPlatform test_;
  std::string path_;
  HMODULE module_ = nullptr;
};

// The class key under HKEY_CLASSES_ROOT that every class subkey checked below hangs from.
const std::string kClassKey = "CLSID\\{3D5EF625-4272-46FF-9CCF-9CF563A5FA0F}";

TEST_F(RegistrationTest, RegisterWritesTheClassProgIdsCategoriesAndDefaults) {
  ASSERT_TRUE(module_) << path_;
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);

  // Texts with non-ASCII characters are expected in the ANSI code page, converted with Utf8ToAnsi,
  // because that is how they are compared against the registry.
  const struct {
    std::string key;
    std::string name;
    std::string value;
  } texts[] = {
      {kClassKey, "", text::Utf8ToAnsi("Norvale电子签章系统(VEQESforWord)")},
      {kClassKey + "\\InprocServer32", "", path_},
      {kClassKey + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {kClassKey + "\\ProgID", "", "VAVIDeredivAdur.VEQESforWord.1"},
      {kClassKey + "\\VersionIndependentProgID", "", "VAVIDeredivAdur.VEQESforWord"},
      {kClassKey + "\\ToolboxBitmap32", "", path_ + ", 102"},
      {kClassKey + "\\MiscStatus", "", "0"},
      {kClassKey + "\\MiscStatus\\1", "", "131473"},
      {kClassKey + "\\TypeLib", "", "{42D43527-B567-46D6-BE10-216B017B7E07}"},
      {"VAVIDeredivAdur.VEQESforWord.1\\CLSID", "", "{3D5EF625-4272-46FF-9CCF-9CF563A5FA0F}"},
      {"VAVIDeredivAdur.VEQESforWord\\CurVer", "", "VAVIDeredivAdur.VEQESforWord.1"},
      {"Component Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}", "409",
       text::Utf8ToAnsi("Norvale电子签章系统(VEQESforWord)安全类")},
      {"Component Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}", "409",
       text::Utf8ToAnsi("Norvale电子签章系统(VEQESforWord)组件安全类")},
  };
  for (const auto& expected : texts) {
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, expected.key, expected.name), expected.value)
        << expected.key << " " << expected.name;
  }
  // These keys are checked for existence only; their values are not read.
  for (const char* marker : {"Programmable", "Control", "Insertable",
                             "Implemented Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}",
                             "Implemented Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}"}) {
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kClassKey + "\\" + marker)) << marker;
  }
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "TypeLib\\{42D43527-B567-46D6-BE10-216B017B7E07}"));

  const std::string product = control::ProductKeyPath();
  // Both hives must receive the same four DWORD defaults.
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    EXPECT_EQ(platform::ReadDwordValue(hive, product, "FormWidth"), 376u);
    EXPECT_EQ(platform::ReadDwordValue(hive, product, "FormHeight"), 376u);
    EXPECT_EQ(platform::ReadDwordValue(hive, product, "AutoSaveInfo"), 1u);
    EXPECT_EQ(platform::ReadDwordValue(hive, product, "VerifyOnOpen"), 1u);
  }
  // LastUser is written under the local-machine hive only, and the current-user hive must hold no
  // such value at all, not even an empty one.
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, product, "LastUser"), "test");
  EXPECT_EQ(Text(HKEY_CURRENT_USER, product, "LastUser"), std::nullopt);
}

TEST_F(RegistrationTest, ControlIsMadeThroughTheRegistryAndTheLibrary) {
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  // CreateInstanceByProgId resolves the ProgID to the class id and then to the InprocServer32 path
  // that registration wrote, so this exercises the registry entries end to end.
  com::ScopedComInit init;
  ComPtr<IDispatch> control;
  ASSERT_EQ(com::CreateInstanceByProgId(u"VAVIDeredivAdur.VEQESforWord", CLSCTX_INPROC_SERVER,
                                        IID_IDispatch, control.PutVoid()),
            S_OK);
  // The registered size of 376 pixels.
  auto ole = control.As<IOleObject>();
  ASSERT_TRUE(ole);
  SIZEL extent{};
  ole->GetExtent(DVASPECT_CONTENT, &extent);
  // 9948 is 376 × 2540 / 96 rounded down, the width in hundredths of a millimetre of 376 pixels at
  // 96 pixels per inch.
  EXPECT_EQ(extent.cx, 9948);

  // The library may not be unloaded while the control lives.
  auto can_unload =
      reinterpret_cast<HRESULT (*)()>(test_.platform().modules->Symbol(module_, "DllCanUnloadNow"));
  ASSERT_TRUE(can_unload);
  // Both ole and control hold references to the object, so both must be released before
  // DllCanUnloadNow answers S_OK.
  EXPECT_EQ(can_unload(), S_FALSE);
  ole = nullptr;
  control = nullptr;
  EXPECT_EQ(can_unload(), S_OK);
}

TEST_F(RegistrationTest, UnregisterRemovesTheClassAndProgIdKeys) {
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  ASSERT_EQ(Call("DllUnregisterServer"), S_OK);
  // Unregistration must remove the whole class key, both ProgID keys and the type library key.
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "VAVIDeredivAdur.VEQESforWord.1"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "VAVIDeredivAdur.VEQESforWord"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "TypeLib\\{42D43527-B567-46D6-BE10-216B017B7E07}"));
  com::ScopedComInit init;
  ComPtr<IUnknown> control;
  // With the ProgID gone, creation by that name must fail.
  EXPECT_TRUE(FAILED(com::CreateInstanceByProgId(
      u"VAVIDeredivAdur.VEQESforWord.1", CLSCTX_INPROC_SERVER, IID_IUnknown, control.PutVoid())));
}

} // namespace
} // namespace veq
