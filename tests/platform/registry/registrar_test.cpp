/*
 * Runs the registrar's script language end to end: each test hands `RegistrarRegister` or
 * `RegistrarUnregister` a script converted from UTF-8 to the ANSI code page, then checks the
 * outcome through the test platform's registry. Reads convert names back the same way, so the
 * Chinese key names are compared in UTF-8. The shared script holds `NoRemove`, `ForceRemove`,
 * quoted names, string and DWORD values and a `%MODULE%` replacement. The tests cover a full
 * register, an unregister that spares shared keys, leftovers cleared on register, scripts that
 * fail parsing and leave nothing behind, and replacement text that stays plain text.
 */
#include "platform/platform.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>

namespace veq {
namespace {

using platform::RegistrarRegister;
using platform::RegistrarUnregister;

// A script shaped like a control's: the class and its ProgIDs in HKCR, default settings in
// both software hives, under keys that other products share.
const char kControlScriptUtf8[] = R"(
HKCR
{
  Sample.Control.1 = s 'Sample Control'
  {
    CLSID = s '{11111111-2222-3333-4444-555555555555}'
  }
  Sample.Control = s 'Sample Control'
  {
    CLSID = s '{11111111-2222-3333-4444-555555555555}'
    CurVer = s 'Sample.Control.1'
  }
  NoRemove CLSID
  {
    ForceRemove {11111111-2222-3333-4444-555555555555} = s '样例控件(Sample)'
    {
      ProgID = s 'Sample.Control.1'
      VersionIndependentProgID = s 'Sample.Control'
      ForceRemove 'Programmable'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
      ForceRemove 'Control'
      'MiscStatus' = s '0'
      {
        '1' = s '131473'
      }
      'TypeLib' = s '{AAAAAAAA-2222-3333-4444-555555555555}'
      'Version' = s '1.1'
    }
  }
}
HKCU
{
  NoRemove Software
  {
    NoRemove '样例公司'
    {
      'Sample Product'
      {
        '3.0'
        {
          val FormWidth = d '376'
          val Flags = d '0x20191'
        }
      }
    }
  }
}
HKEY_LOCAL_MACHINE
{
  NoRemove SOFTWARE
  {
    NoRemove '样例公司'
    {
      val Shared = s 'it''s shared'
    }
  }
}
)";

class RegistrarTest : public ::testing::Test {
protected:
  // The registrar takes ANSI text, so the script goes through the same conversion as the key names
  // the tests look up.
  std::string Script() { return text::Utf8ToAnsi(kControlScriptUtf8); }
  // Converts the key to ANSI, reads it, and turns the result back into UTF-8 so it compares
  // against the UTF-8 literals; a missing value, or one that is not a string, comes back as
  // nullopt unchanged.
  std::optional<std::string> Text(HKEY root, const std::string& utf8_key, const std::string& name) {
    auto value = platform::ReadStringValue(root, text::Utf8ToAnsi(utf8_key), name);
    if (value)
      return text::AnsiToUtf8(*value);
    return value;
  }
  // Any failure to open counts as absent; the handle is closed at once so no test leaks one.
  bool KeyExists(HKEY root, const std::string& utf8_key) {
    HKEY key = nullptr;
    auto& registry = *test_platform_.platform().registry;
    if (registry.OpenKey(root, text::Utf8ToAnsi(utf8_key), KEY_READ, &key) != ERROR_SUCCESS)
      return false;
    registry.CloseKey(key);
    return true;
  }

  test::TestPlatform test_platform_;
  // The path holds a space and an apostrophe, so the InprocServer32 case shows the substituted
  // text is stored verbatim and not requoted.
  const std::vector<platform::RegistrarReplacement> replacements_ = {
      {"MODULE", "/opt/veq/lib it's/libsample.so"}};
};

const std::string kClassKey = "CLSID\\{11111111-2222-3333-4444-555555555555}";
const std::string kSettingsKey = "Software\\样例公司\\Sample Product\\3.0";

TEST_F(RegistrarTest, RegistersEveryKeyAndValueOfTheScript) {
  ASSERT_EQ(RegistrarRegister(Script(), replacements_), S_OK);
  struct Case {
    HKEY root;
    std::string key;
    std::string name;
    std::string value;
  };
  // An empty name is the key's default value, set in the script by `= s` on the key's own line.
  // The `Shared` case shows a doubled quote, as in 'it''s shared', reads back as one.
  const Case cases[] = {
      {HKEY_CLASSES_ROOT, "Sample.Control.1", "", "Sample Control"},
      {HKEY_CLASSES_ROOT, "Sample.Control.1\\CLSID", "", "{11111111-2222-3333-4444-555555555555}"},
      {HKEY_CLASSES_ROOT, "Sample.Control\\CurVer", "", "Sample.Control.1"},
      {HKEY_CLASSES_ROOT, kClassKey, "", "样例控件(Sample)"},
      {HKEY_CLASSES_ROOT, kClassKey + "\\InprocServer32", "", "/opt/veq/lib it's/libsample.so"},
      {HKEY_CLASSES_ROOT, kClassKey + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {HKEY_CLASSES_ROOT, kClassKey + "\\MiscStatus", "", "0"},
      {HKEY_CLASSES_ROOT, kClassKey + "\\MiscStatus\\1", "", "131473"},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\样例公司", "Shared", "it's shared"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Text(c.root, c.key, c.name), c.value) << c.key << " " << c.name;
  }
  // `Programmable` and `Control` carry no value, so only their existence can be checked.
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kClassKey + "\\Programmable"));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kClassKey + "\\Control"));
  const std::string settings = text::Utf8ToAnsi(kSettingsKey);
  // `d '376'` is read as decimal and `d '0x20191'` as hex; both end up as DWORDs.
  EXPECT_EQ(platform::ReadDwordValue(HKEY_CURRENT_USER, settings, "FormWidth"), 376u);
  EXPECT_EQ(platform::ReadDwordValue(HKEY_CURRENT_USER, settings, "Flags"), 0x20191u);
}

TEST_F(RegistrarTest, UnregisteringRemovesWhatTheScriptMadeAndKeepsSharedKeys) {
  // Things other products own, in the keys the script shares.
  ASSERT_EQ(platform::WriteStringValue(HKEY_CLASSES_ROOT, "CLSID\\{Other}", "", "other"),
            ERROR_SUCCESS);
  ASSERT_EQ(platform::WriteStringValue(HKEY_LOCAL_MACHINE, text::Utf8ToAnsi("SOFTWARE\\样例公司"),
                                       "InstallPath", "/opt/veq"),
            ERROR_SUCCESS);
  ASSERT_EQ(RegistrarRegister(Script(), replacements_), S_OK);
  ASSERT_EQ(RegistrarUnregister(Script(), replacements_), S_OK);

  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Sample.Control.1"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Sample.Control"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey));
  // `Sample Product` has no `NoRemove`, so unregistering drops it with its subtree, while its
  // `NoRemove` parent stays.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\样例公司\\Sample Product"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\样例公司"));
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, "CLSID\\{Other}", ""), "other");
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, "SOFTWARE\\样例公司", "InstallPath"), "/opt/veq");
  // A value the script set is removed even though it lives in a `NoRemove` key that survives.
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, "SOFTWARE\\样例公司", "Shared"), std::nullopt);

  // Unregistering what is not there is not an error.
  EXPECT_EQ(RegistrarUnregister(Script(), replacements_), S_OK);
}

TEST_F(RegistrarTest, ForceRemoveClearsLeftoversAndDeleteRemovesOnRegister) {
  // `Stale` sits under the class key, which is `ForceRemove`, so registering clears the key's old
  // contents before writing it anew.
  ASSERT_EQ(platform::WriteStringValue(HKEY_CLASSES_ROOT, kClassKey + "\\Stale", "", "old"),
            ERROR_SUCCESS);
  ASSERT_EQ(platform::WriteStringValue(HKEY_CLASSES_ROOT, "Obsolete\\Sub", "", "old"),
            ERROR_SUCCESS);
  ASSERT_EQ(platform::WriteStringValue(HKEY_CLASSES_ROOT, "Kept", "Note", "mine"), ERROR_SUCCESS);
  // `Delete Obsolete` removes that key on register even though it has a child; `Kept` has no
  // modifier and so merges with what it already held.
  ASSERT_EQ(RegistrarRegister(Script() + "HKCR { Delete Obsolete Kept { val Added = d '1' } }",
                              replacements_),
            S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey + "\\Stale"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Obsolete"));
  // A key without ForceRemove keeps what it had and gains the script's values.
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, "Kept", "Note"), "mine");
  EXPECT_EQ(platform::ReadDwordValue(HKEY_CLASSES_ROOT, "Kept", "Added"), 1u);
}

TEST_F(RegistrarTest, ABrokenScriptChangesNothing) {
  // Each script is broken in exactly one way, noted beside it.
  const std::string broken[] = {
      "HKCR { A = s 'x' { B = s 'y' }",         // unclosed brace
      "HKCR { A = s 'unclosed }",               // unclosed quote
      "HKXX { A }",                             // unknown root
      "HKCR { A = q 'x' }",                     // unknown value type
      "HKCR { A { val N = d 'twelve' } }",      // not a number
      "HKCR { A { val N = d '0x100000000' } }", // too big for 32 bits
      "HKCR { A = s '%NOSUCH%' }",              // unknown replacement
      "HKCR { A { val = s 'x' } }",             // value without a name
  };
  for (const auto& script : broken) {
    // Every script starts with a valid `Early` key; finding no `Early` afterwards shows the whole
    // script is checked before anything is written, and DISP_E_EXCEPTION is returned for every
    // kind of parse failure.
    EXPECT_EQ(RegistrarRegister("HKCR { Early = s 'e' }\n" + script, replacements_),
              DISP_E_EXCEPTION)
        << script;
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Early")) << script;
  }
}

TEST_F(RegistrarTest, ReplacementsCannotChangeTheScript) {
  // A replacement holding quotes and braces is only ever text.
  const std::vector<platform::RegistrarReplacement> hostile = {
      {"MODULE", "x' } HKCU { Injected = s 'y"}};
  // `%%` in the script yields a single `%`, as the `P` value shows.
  ASSERT_EQ(RegistrarRegister("HKCR { A = s '%MODULE%' { val P = s '100%%' } }", hostile), S_OK);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, "A", ""), "x' } HKCU { Injected = s 'y");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, "A", "P"), "100%");
  // No `Injected` key means the replaced text is never parsed again as script.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Injected"));
}

} // namespace
} // namespace veq
