#include "src/resources/dialog_templates.h"

#include "platform/text/text.h"
#include "platform/ui/control_types.h"
#include "platform/ui/controls.h"

#include <algorithm>
#include <span>

namespace veq::resources {

namespace {

using platform::WC_PICTURE;

// One control as the table writes it: texts in UTF-8, positions in dialog units.
struct Control {
  int id;
  const char* class_name;
  const char* text;
  DWORD style;
  int x, y, cx, cy;
  bool hidden = false;
};

struct Template {
  int id;
  const char* caption; // nullptr: no caption
  DWORD style;
  int cx, cy;
  std::span<const Control> controls;
};

constexpr DWORD kCaptioned = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
constexpr DWORD kBordered = WS_POPUP | WS_BORDER | DS_CENTER;
constexpr DWORD kBitmapButton = BS_OWNERDRAW | WS_TABSTOP;
constexpr DWORD kMaskedEdit = ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;

// 201: nothing but the banner; a click anywhere closes it.
constexpr Control kAbout[] = {
    {IDC_BANNER, WC_PICTURE, "", SS_NOTIFY, 0, 0, 360, 193},
};

// 206: a text over a bar, shown while a document is analysed.
constexpr Control kProgress[] = {
    {IDC_PROGRESS_TEXT, WC_STATIC, "进度 ...", SS_LEFT, 8, 6, 184, 10},
    {IDC_PROGRESS_BAR, PROGRESS_CLASS, "", WS_BORDER, 8, 20, 184, 12},
};

// 209: the caller's prompt over one masked edit.
constexpr Control kPassword[] = {
    {IDC_PROMPT, WC_STATIC, "请您输入密码:", SS_LEFT, 12, 10, 176, 10},
    {IDC_PASSWORD, WC_EDIT, "", kMaskedEdit, 12, 24, 176, 13},
    {IDOK, WC_BUTTON, "确定", kBitmapButton, 42, 48, 50, 16},
    {IDCANCEL, WC_BUTTON, "取消", kBitmapButton, 108, 48, 50, 16},
};

// 211: the seals a user may use, in a drop-down list.
constexpr Control kSealChoice[] = {
    {IDC_STATIC, WC_STATIC, "您有加盖下列印章的权限，请您选择一个印章：", SS_LEFT, 12, 10, 196, 10},
    {IDC_SEAL_LIST, WC_COMBOBOX, "", CBS_DROPDOWNLIST | WS_TABSTOP, 12, 26, 196, 80},
    {IDOK, WC_BUTTON, "确定", kBitmapButton, 52, 52, 50, 16},
    {IDCANCEL, WC_BUTTON, "取消", kBitmapButton, 118, 52, 50, 16},
};

// 220: the reader control fills the dialog; its buttons are hidden by the dialog.
constexpr Control kFingerprint[] = {
    {IDC_FINGERPRINT_READER, kFingerprintReaderClass, "", WS_BORDER, 10, 10, 200, 110},
    {IDOK, WC_BUTTON, "确定", kBitmapButton, 44, 128, 50, 16},
    {IDCANCEL, WC_BUTTON, "取消", kBitmapButton, 126, 128, 50, 16},
};

constexpr Template kTemplates[] = {
    {IDD_ABOUT, nullptr, kBordered, 360, 193, kAbout},
    {IDD_PROGRESS, nullptr, kBordered, 200, 40, kProgress},
    {IDD_PASSWORD, "输入密码", kCaptioned, 200, 72, kPassword},
    {IDD_SEAL_CHOICE, "请选择一个印章", kCaptioned, 220, 76, kSealChoice},
    // 217: a borderless popup without caption or controls; it sizes itself to the screen.
    {IDD_WAIT, nullptr, WS_POPUP, 32, 32, {}},
    {IDD_FINGERPRINT, "指纹验证", kCaptioned, 220, 150, kFingerprint},
};

} // namespace

std::optional<platform::DialogTemplate> LoadDialogTemplate(int id) {
  for (const Template& entry : kTemplates) {
    if (entry.id != id)
      continue;
    platform::DialogTemplate loaded;
    loaded.id = entry.id;
    loaded.caption = entry.caption ? text::Utf8ToAnsi(entry.caption) : std::string();
    loaded.style = entry.style;
    loaded.cx = entry.cx;
    loaded.cy = entry.cy;
    for (const Control& control : entry.controls)
      loaded.items.push_back(platform::DialogItemTemplate{
          control.id, control.class_name, text::Utf8ToAnsi(control.text), control.style, control.x,
          control.y, control.cx, control.cy, control.hidden});
    return loaded;
  }
  return std::nullopt;
}

std::vector<int> DialogTemplateIds() {
  std::vector<int> ids;
  for (const Template& entry : kTemplates)
    ids.push_back(entry.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::vector<std::string> SampleSealNames() {
  std::vector<std::string> names;
  for (const char* name : {"公章", "合同专用章", "财务专用章"})
    names.push_back(text::Utf8ToAnsi(name));
  return names;
}

} // namespace veq::resources
