// The dialog templates: captions and texts exactly as the system shows them, the control ids
// the dialogs address, and layouts that hold together.
#include "platform/text/text.h"
#include "platform/ui/controls.h"
#include "src/resources/dialog_templates.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>
#include <set>

namespace veq::resources {
namespace {

// Linear search that returns the first item whose id matches, or nullptr when none does; with a
// repeated id such as IDC_STATIC, only the first item is found.
const platform::DialogItemTemplate* Find(const platform::DialogTemplate& dialog, int id) {
  for (const platform::DialogItemTemplate& item : dialog.items)
    if (item.id == id)
      return &item;
  return nullptr;
}

TEST(DialogTemplates, CaptionsAndControlsAreTheSystemsOwn) {
  test::TestPlatform platform;
  struct Control {
    int id;
    const char* class_name;
    const char* text; // UTF-8
  };
  struct Case {
    int id;
    const char* caption;
    int cx, cy; // 0: our own size
    std::vector<Control> controls;
  };
  // A cx of 0 leaves the size unchecked, so only IDD_ABOUT pins its size, at 360 by 193. Expected
  // texts are UTF-8 literals, while the templates hold ANSI text that is converted before
  // comparing.
  const Case cases[] = {
      {IDD_ABOUT, "", 360, 193, {{IDC_BANNER, platform::WC_PICTURE, ""}}},
      {IDD_PROGRESS,
       "",
       0,
       0,
       {{IDC_PROGRESS_TEXT, "Static", "进度 ..."}, {IDC_PROGRESS_BAR, "msctls_progress32", ""}}},
      {IDD_PASSWORD,
       "输入密码",
       0,
       0,
       {{IDC_PROMPT, "Static", "请您输入密码:"},
        {IDC_PASSWORD, "Edit", ""},
        {IDOK, "Button", "确定"},
        {IDCANCEL, "Button", "取消"}}},
      {IDD_SEAL_CHOICE,
       "请选择一个印章",
       0,
       0,
       {{IDC_STATIC, "Static", "您有加盖下列印章的权限，请您选择一个印章："},
        {IDC_SEAL_LIST, "ComboBox", ""},
        {IDOK, "Button", "确定"},
        {IDCANCEL, "Button", "取消"}}},
      {IDD_WAIT, "", 0, 0, {}},
      {IDD_FINGERPRINT,
       "指纹验证",
       0,
       0,
       {{IDC_FINGERPRINT_READER, kFingerprintReaderClass, ""},
        {IDOK, "Button", "确定"},
        {IDCANCEL, "Button", "取消"}}},
  };
  for (const Case& c : cases) {
    std::optional<platform::DialogTemplate> dialog = LoadDialogTemplate(c.id);
    ASSERT_TRUE(dialog.has_value()) << c.id;
    EXPECT_EQ(dialog->id, c.id);
    EXPECT_EQ(text::AnsiToUtf8(dialog->caption), c.caption) << c.id;
    // WS_CAPTION spans two style bits, so the masked style is compared against the whole mask. A
    // dialog must have a title bar exactly when its expected caption is non-empty.
    EXPECT_EQ((dialog->style & WS_CAPTION) == WS_CAPTION, std::string(c.caption) != "") << c.id;
    if (c.cx) {
      EXPECT_EQ(dialog->cx, c.cx) << c.id;
      EXPECT_EQ(dialog->cy, c.cy) << c.id;
    }
    // Equal counts plus one lookup per expected id rule out extra controls; IDD_WAIT must have
    // none at all.
    ASSERT_EQ(dialog->items.size(), c.controls.size()) << c.id;
    for (const Control& control : c.controls) {
      const platform::DialogItemTemplate* item = Find(*dialog, control.id);
      ASSERT_NE(item, nullptr) << c.id << " " << control.id;
      EXPECT_EQ(item->class_name, control.class_name) << c.id << " " << control.id;
      EXPECT_EQ(text::AnsiToUtf8(item->text), control.text) << c.id << " " << control.id;
    }
  }
  // An id that names no template yields an empty optional, not an empty dialog.
  EXPECT_FALSE(LoadDialogTemplate(999).has_value());
}

TEST(DialogTemplates, EveryLayoutHoldsTogether) {
  test::TestPlatform platform;
  for (int id : DialogTemplateIds()) {
    // Dereferenced without a check: every id that DialogTemplateIds lists is expected to load.
    platform::DialogTemplate dialog = *LoadDialogTemplate(id);
    std::set<int> ids;
    for (const platform::DialogItemTemplate& item : dialog.items) {
      // Many labels share IDC_STATIC, so only the other ids must be unique; insert reports a
      // repeat by returning false in second.
      if (item.id != IDC_STATIC) {
        EXPECT_TRUE(ids.insert(item.id).second) << id << ": control " << item.id << " twice";
      }
      // Each control must lie wholly inside the dialog's size, in the template's own units, with
      // its left and top edges not negative.
      EXPECT_GE(item.x, 0) << id << " " << item.id;
      EXPECT_GE(item.y, 0) << id << " " << item.id;
      EXPECT_LE(item.x + item.cx, dialog.cx) << id << " " << item.id;
      // A combo box's height includes its dropped-down list, which may leave the dialog.
      int height = item.class_name == "ComboBox" ? 14 : item.cy;
      EXPECT_LE(item.y + height, dialog.cy) << id << " " << item.id;
    }
  }
  // The password edit masks what is typed.
  EXPECT_TRUE(Find(*LoadDialogTemplate(IDD_PASSWORD), IDC_PASSWORD)->style & ES_PASSWORD);
  // CBS_TYPEMASK isolates the combo box kind bits; a drop-down list lets the user pick a seal but
  // not type one.
  EXPECT_EQ(Find(*LoadDialogTemplate(IDD_SEAL_CHOICE), IDC_SEAL_LIST)->style & CBS_TYPEMASK,
            CBS_DROPDOWNLIST);
}

} // namespace
} // namespace veq::resources
