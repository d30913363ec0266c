/*
 * Holds every dialog layout as constant tables written in UTF-8 and turns one into a platform
 * dialog template on request. Each Control row gives a control's id, class, text, style and
 * rectangle in dialog units. Each Template row ties a dialog id, caption, style and size to a span
 * over one of those control arrays, and kTemplates gathers all the rows. LoadDialogTemplate scans
 * kTemplates for the id and converts the caption and every control text to ANSI as it builds the
 * result, so nothing is cached and each call converts again. DialogTemplateIds and SampleSealNames
 * read the same constants and keep no state between calls.
 */
#include "src/resources/dialog_templates.h"

#include "platform/text/text.h"
#include "platform/ui/control_types.h"
#include "platform/ui/controls.h"

#include <algorithm>
#include <span>

namespace veq::resources {

namespace {

using platform::WC_PICTURE;
using platform::WC_PREVIEW;

// One control as the table writes it: texts in UTF-8, positions in dialog units.
struct Control {
  // The dialog's control id, or IDC_STATIC (-1) for labels and group boxes the code never
  // addresses, so several rows of one dialog may share it.
  int id;
  // Window class name: a standard one, a platform class such as WC_PICTURE or WC_PREVIEW, or
  // kFingerprintReaderClass for the fingerprint dialog.
  const char* class_name;
  // Initial text in UTF-8. It is an empty string for pictures, edits, lists and combo boxes, and
  // it still goes through the ANSI conversion.
  const char* text;
  // Control-specific style bits, usually one of the k* combinations below; LoadDialogTemplate
  // passes them through unchanged.
  DWORD style;
  // Position and size in dialog units. For combo boxes cy includes the dropped-down list, which is
  // why they have 60 to 90 against an edit's 13.
  int x, y, cx, cy;
  // Rows that end with true create the control hidden, while a row of eight values leaves this
  // false. Three rows set it: the user identifier label and edit in seal settings, and the
  // certificate button of the local seal dialog.
  bool hidden = false;
};

// One dialog: its id from DialogId, its caption, window style, size in dialog units and a view of
// its control array.
struct Template {
  int id;
  const char* caption; // nullptr: no caption
  DWORD style;
  int cx, cy;
  // A span over a constexpr array, so the rows live for the whole program; an empty span, as for
  // IDD_WAIT, gives a template with no items.
  std::span<const Control> controls;
};

// kCaptioned gives a titled, centred modal frame with a system menu. kBordered gives a centred
// popup with a thin border and no title bar; the about and progress windows use it, and their
// caption is nullptr.
constexpr DWORD kCaptioned = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
constexpr DWORD kBordered = WS_POPUP | WS_BORDER | DS_CENTER;
// BS_OWNERDRAW leaves the painting to the button's owner; the row's text is still handed to the
// control.
constexpr DWORD kBitmapButton = BS_OWNERDRAW | WS_TABSTOP;
// ES_PASSWORD shows a mask instead of the typed characters, and ES_AUTOHSCROLL lets the text
// scroll past the box's width.
constexpr DWORD kMaskedEdit = ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
// CBS_DROPDOWN accepts typed values as well as picks from the list, for servers and user names;
// CBS_DROPDOWNLIST below allows only picks from the list.
constexpr DWORD kEditableCombo = CBS_DROPDOWN | WS_TABSTOP;
constexpr DWORD kListCombo = CBS_DROPDOWNLIST | WS_TABSTOP;
// Check boxes and push buttons that join Tab navigation; auto check boxes toggle their own state
// on a click.
constexpr DWORD kCheckBox = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD kPushButton = BS_PUSHBUTTON | WS_TABSTOP;

// 201: nothing but the banner; a click anywhere closes it.
constexpr Control kAbout[] = {
    {IDC_BANNER, WC_PICTURE, "", SS_NOTIFY, 0, 0, 360, 193},
};

// 206: a text over a bar, shown while a document is analysed.
constexpr Control kProgress[] = {
    {IDC_PROGRESS_TEXT, WC_STATIC, "进度 ...", SS_LEFT, 8, 6, 184, 10},
    {IDC_PROGRESS_BAR, PROGRESS_CLASS, "", WS_BORDER, 8, 20, 184, 12},
};

// 208: who seals, from which source, verified how; the banner across the top.
constexpr Control kSealSettings[] = {
    {IDC_BANNER, WC_PICTURE, "", SS_NOTIFY, 0, 0, 260, 40},
    {IDC_STATIC, WC_STATIC, "签章来源:", SS_LEFT, 12, 52, 56, 10},
    {IDC_SEAL_SOURCE, WC_COMBOBOX, "", kListCombo, 72, 50, 176, 60},
    {IDC_STATIC, WC_STATIC, "签章服务器:", SS_LEFT, 12, 70, 56, 10},
    {IDC_SEAL_SERVER, WC_COMBOBOX, "", kEditableCombo, 72, 68, 176, 80},
    {IDC_STATIC, WC_STATIC, "用户姓名:", SS_LEFT, 12, 88, 56, 10},
    {IDC_USER_NAME, WC_COMBOBOX, "", kEditableCombo, 72, 86, 176, 80},
    {IDC_STATIC, WC_STATIC, "验证方式:", SS_LEFT, 12, 106, 56, 10},
    {IDC_VERIFY_MODE, WC_COMBOBOX, "", kListCombo, 72, 104, 176, 60},
    {IDC_STATIC, WC_STATIC, "用户标识符:", SS_LEFT, 12, 124, 56, 10, true},
    {IDC_USER_IDENT, WC_EDIT, "", ES_AUTOHSCROLL | WS_BORDER, 72, 122, 176, 13, true},
    {IDC_LOCK_INFO, WC_BUTTON, "锁定配置信息", kCheckBox, 12, 126, 110, 10},
    {IDC_LOCK_FILE, WC_BUTTON, "签章后锁定文件", kCheckBox, 130, 126, 118, 10},
    {IDC_VIEW_NO_CLIENT, WC_BUTTON, "未安装签章客户端允许查看签章", kCheckBox, 12, 140, 236, 10},
    {IDC_ADVANCED, WC_BUTTON, "高级选项", kBitmapButton, 8, 160, 56, 16},
    {IDC_SIGN_LATER, WC_BUTTON, "以后再签", kBitmapButton, 70, 160, 56, 16},
    {IDOK, WC_BUTTON, "确定", kBitmapButton, 136, 160, 56, 16},
    {IDCANCEL, WC_BUTTON, "取消", kBitmapButton, 198, 160, 56, 16},
};

// 209: the caller's prompt over one masked edit.
constexpr Control kPassword[] = {
    {IDC_PROMPT, WC_STATIC, "请您输入密码:", SS_LEFT, 12, 10, 176, 10},
    {IDC_PASSWORD, WC_EDIT, "", kMaskedEdit, 12, 24, 176, 13},
    {IDOK, WC_BUTTON, "确定", kBitmapButton, 42, 48, 50, 16},
    {IDCANCEL, WC_BUTTON, "取消", kBitmapButton, 108, 48, 50, 16},
};

// 210: the seal's files, the display check boxes and the live preview beside them.
constexpr Control kLocalSeal[] = {
    {IDC_BANNER, WC_PICTURE, "", SS_NOTIFY, 0, 0, 330, 40},
    {IDC_STATIC, WC_BUTTON, " 预览 ", BS_GROUPBOX, 8, 46, 150, 150},
    {IDC_SEAL_PREVIEW, WC_PREVIEW, "", WS_BORDER, 14, 58, 138, 132},
    {IDC_STATIC, WC_STATIC, "图章:", SS_LEFT, 166, 50, 30, 10},
    {IDC_SERVER_SEAL, WC_BUTTON, "在线制作", kPushButton, 198, 48, 60, 14},
    {IDC_SEAL_FILE, WC_BUTTON, "选择文件", kPushButton, 262, 48, 60, 14},
    {IDC_STATIC, WC_STATIC, "签名:", SS_LEFT, 166, 68, 30, 10},
    {IDC_SERVER_SIGNATURE, WC_BUTTON, "在线签名", kPushButton, 198, 66, 60, 14},
    {IDC_INK_FILE, WC_BUTTON, "墨迹文件", kPushButton, 262, 66, 60, 14},
    {IDC_CERT_FILE, WC_BUTTON, "证书(公钥文件)", kPushButton, 166, 84, 156, 14, true},
    {IDC_WATERMARK1, WC_BUTTON, "第一个水印", kPushButton, 166, 102, 50, 14},
    {IDC_WATERMARK2, WC_BUTTON, "第二个水印", kPushButton, 219, 102, 50, 14},
    {IDC_WATERMARK3, WC_BUTTON, "第三个水印", kPushButton, 272, 102, 50, 14},
    {IDC_SHOW_SEAL, WC_BUTTON, "显示印章", kCheckBox, 166, 122, 76, 10},
    {IDC_SHOW_WATERMARK, WC_BUTTON, "显示水印", kCheckBox, 246, 122, 76, 10},
    {IDC_SHOW_SIGNATURE, WC_BUTTON, "显示签名", kCheckBox, 166, 134, 76, 10},
    {IDC_SHOW_ORGANISATION, WC_BUTTON, "显示用户单位", kCheckBox, 246, 134, 76, 10},
    {IDC_SHOW_DEPARTMENT, WC_BUTTON, "显示用户部门", kCheckBox, 166, 146, 76, 10},
    {IDC_SHOW_NAME, WC_BUTTON, "显示用户姓名", kCheckBox, 246, 146, 76, 10},
    {IDC_SHOW_TITLE, WC_BUTTON, "显示用户职务", kCheckBox, 166, 158, 76, 10},
    {IDC_SHOW_REASON, WC_BUTTON, "显示签章说明", kCheckBox, 246, 158, 76, 10},
    {IDC_SHOW_PLACE, WC_BUTTON, "显示签章地点", kCheckBox, 166, 170, 76, 10},
    {IDC_SHOW_TIME, WC_BUTTON, "显示签章时间", kCheckBox, 246, 170, 76, 10},
    {IDOK, WC_BUTTON, "确定", kBitmapButton, 200, 182, 56, 16},
    {IDCANCEL, WC_BUTTON, "取消", kBitmapButton, 266, 182, 56, 16},
};

// 211: the seals a user may use, in a drop-down list.
constexpr Control kSealChoice[] = {
    {IDC_STATIC, WC_STATIC, "您有加盖下列印章的权限，请您选择一个印章：", SS_LEFT, 12, 10, 196, 10},
    {IDC_SEAL_LIST, WC_COMBOBOX, "", CBS_DROPDOWNLIST | WS_TABSTOP, 12, 26, 196, 80},
    {IDOK, WC_BUTTON, "确定", kBitmapButton, 52, 52, 50, 16},
    {IDCANCEL, WC_BUTTON, "取消", kBitmapButton, 118, 52, 50, 16},
};

// 218: a private key file and its password.
constexpr Control kKeyFile[] = {
    {IDC_STATIC, WC_STATIC, "密钥文件:", SS_LEFT, 12, 12, 40, 10},
    {IDC_KEY_FILE_PATH, WC_EDIT, "", ES_READONLY | ES_AUTOHSCROLL | WS_BORDER, 54, 10, 110, 13},
    {IDC_KEY_FILE_BROWSE, WC_BUTTON, "浏览...", kPushButton, 168, 10, 32, 13},
    {IDC_STATIC, WC_STATIC, "密码:", SS_LEFT, 12, 32, 40, 10},
    {IDC_KEY_PASSWORD, WC_EDIT, "", kMaskedEdit, 54, 30, 146, 13},
    {IDOK, WC_BUTTON, "确定", kBitmapButton, 46, 54, 50, 16},
    {IDCANCEL, WC_BUTTON, "取消", kBitmapButton, 116, 54, 50, 16},
};

// 202 to 205, the seal property sheet's pages: each has the banner across the top and a hint
// with its picture at the bottom.
constexpr DWORD kPage = WS_CHILD;
// Page edit styles: kEdit is for fields the user fills in, and kReadOnlyEdit shows values the user
// cannot change, such as the copies already printed and every seal information field.
constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
constexpr DWORD kReadOnlyEdit = ES_READONLY | ES_AUTOHSCROLL | WS_BORDER;
// All four page rows in kTemplates use this size, so the pages share 250 x 182 units. Each page's
// banner is 250 wide, and its hint picture and text end at y 174, inside the 182.
constexpr int kPageWidth = 250;
constexpr int kPageHeight = 182;

// User information page: three plain edits and two editable combo boxes. Labels sit at x 12 and
// fields at x 64, with rows 20 units apart from y 50.
constexpr Control kUserInfoPage[] = {
    {IDC_BANNER, WC_PICTURE, "", SS_NOTIFY, 0, 0, 250, 40},
    {IDC_STATIC, WC_STATIC, "用户单位:", SS_LEFT, 12, 52, 48, 10},
    {IDC_SHEET_ORGANISATION, WC_EDIT, "", kEdit, 64, 50, 174, 13},
    {IDC_STATIC, WC_STATIC, "用户部门:", SS_LEFT, 12, 72, 48, 10},
    {IDC_SHEET_DEPARTMENT, WC_EDIT, "", kEdit, 64, 70, 174, 13},
    {IDC_STATIC, WC_STATIC, "用户职务:", SS_LEFT, 12, 92, 48, 10},
    {IDC_SHEET_TITLE, WC_EDIT, "", kEdit, 64, 90, 174, 13},
    {IDC_STATIC, WC_STATIC, "签章说明:", SS_LEFT, 12, 112, 48, 10},
    {IDC_SHEET_REASON, WC_COMBOBOX, "", CBS_DROPDOWN | WS_TABSTOP, 64, 110, 174, 90},
    {IDC_STATIC, WC_STATIC, "签章地点:", SS_LEFT, 12, 132, 48, 10},
    {IDC_SHEET_PLACE, WC_COMBOBOX, "", CBS_DROPDOWN | WS_TABSTOP, 64, 130, 174, 90},
    {IDC_HINT_PICTURE, WC_PICTURE, "", 0, 8, 162, 12, 12},
    {IDC_STATIC, WC_STATIC, "提示：请您填写获取签章的信息。签章说明和签章地点可不填。", SS_LEFT, 24,
     164, 222, 10},
};

// Display page: ten check boxes stacked 11 units apart from y 46 to y 145, beside a 134 x 112
// preview control.
constexpr Control kDisplayPage[] = {
    {IDC_BANNER, WC_PICTURE, "", SS_NOTIFY, 0, 0, 250, 40},
    {IDC_SHEET_SHOW_SEAL, WC_BUTTON, "显示印章", kCheckBox, 10, 46, 96, 10},
    {IDC_SHEET_SHOW_WATERMARK, WC_BUTTON, "显示水印", kCheckBox, 10, 57, 96, 10},
    {IDC_SHEET_SHOW_SIGN, WC_BUTTON, "显示签名", kCheckBox, 10, 68, 96, 10},
    {IDC_SHEET_SHOW_ORG, WC_BUTTON, "显示用户单位", kCheckBox, 10, 79, 96, 10},
    {IDC_SHEET_SHOW_DEPT, WC_BUTTON, "显示用户部门", kCheckBox, 10, 90, 96, 10},
    {IDC_SHEET_SHOW_NAME, WC_BUTTON, "显示用户姓名", kCheckBox, 10, 101, 96, 10},
    {IDC_SHEET_SHOW_TITLE, WC_BUTTON, "显示用户职务", kCheckBox, 10, 112, 96, 10},
    {IDC_SHEET_SHOW_REASON, WC_BUTTON, "显示签章说明", kCheckBox, 10, 123, 96, 10},
    {IDC_SHEET_SHOW_PLACE, WC_BUTTON, "显示签章地点", kCheckBox, 10, 134, 96, 10},
    {IDC_SHEET_SHOW_TIME, WC_BUTTON, "显示签章时间", kCheckBox, 10, 145, 96, 10},
    {IDC_SHEET_PREVIEW, platform::WC_PREVIEW, "", WS_BORDER, 110, 44, 134, 112},
    {IDC_HINT_PICTURE, WC_PICTURE, "", 0, 8, 162, 12, 12},
    {IDC_STATIC, WC_STATIC, "提示：请您配置签章框中显示的内容。", SS_LEFT, 24, 164, 222, 10},
};

// Binding page: three auto radio buttons in a group box, the first carrying WS_GROUP and
// WS_TABSTOP, over a multi-select list box whose LBS_NOTIFY reports clicks to the parent.
constexpr Control kBindingPage[] = {
    {IDC_BANNER, WC_PICTURE, "", SS_NOTIFY, 0, 0, 250, 40},
    {IDC_STATIC, WC_BUTTON, " 绑定区域 ", BS_GROUPBOX, 8, 44, 234, 28},
    {IDC_SHEET_BIND_ALL, WC_BUTTON, "整个文件", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 18, 56,
     64, 10},
    {IDC_SHEET_BIND_SECTIONS, WC_BUTTON, "文件章节", BS_AUTORADIOBUTTON, 92, 56, 64, 10},
    {IDC_SHEET_BIND_CONTROLS, WC_BUTTON, "文本控件", BS_AUTORADIOBUTTON, 166, 56, 64, 10},
    {IDC_SHEET_BIND_LIST, WC_LISTBOX, "", LBS_MULTIPLESEL | LBS_NOTIFY | WS_BORDER | WS_TABSTOP, 8,
     78, 234, 78},
    {IDC_HINT_PICTURE, WC_PICTURE, "", 0, 8, 162, 12, 12},
    {IDC_STATIC, WC_STATIC, "提示：请您配置签章和文件绑定的部分。", SS_LEFT, 24, 164, 222, 10},
};

// Print control page: two masked passwords, each with a masked confirmation edit, then an editable
// copies field and a read-only count of copies already printed.
constexpr Control kPrintControlPage[] = {
    {IDC_BANNER, WC_PICTURE, "", SS_NOTIFY, 0, 0, 250, 40},
    {IDC_STATIC, WC_STATIC, "打印控制密码:", SS_LEFT, 12, 50, 60, 10},
    {IDC_SHEET_PRINT_CTRL_PASSWORD, WC_EDIT, "", kMaskedEdit, 78, 48, 160, 13},
    {IDC_STATIC, WC_STATIC, "确认密码:", SS_LEFT, 12, 66, 60, 10},
    {IDC_SHEET_PRINT_CTRL_CONFIRM, WC_EDIT, "", kMaskedEdit, 78, 64, 160, 13},
    {IDC_STATIC, WC_BUTTON, " 文件打印控制 ", BS_GROUPBOX, 8, 82, 234, 76},
    {IDC_STATIC, WC_STATIC, "打印密码:", SS_LEFT, 16, 96, 56, 10},
    {IDC_SHEET_PRINT_PASSWORD, WC_EDIT, "", kMaskedEdit, 78, 94, 156, 13},
    {IDC_STATIC, WC_STATIC, "确认密码:", SS_LEFT, 16, 111, 56, 10},
    {IDC_SHEET_PRINT_PASSWORD_CONFIRM, WC_EDIT, "", kMaskedEdit, 78, 109, 156, 13},
    {IDC_STATIC, WC_STATIC, "打印份数:", SS_LEFT, 16, 126, 56, 10},
    {IDC_SHEET_PRINT_NUM, WC_EDIT, "", kEdit, 78, 124, 40, 13},
    {IDC_STATIC, WC_STATIC, "份(值为0表示不限制打印份数)", SS_LEFT, 122, 126, 116, 10},
    {IDC_STATIC, WC_STATIC, "已打印:", SS_LEFT, 16, 141, 56, 10},
    {IDC_SHEET_PRINT_CUR_NUM, WC_EDIT, "", kReadOnlyEdit, 78, 139, 40, 13},
    {IDC_HINT_PICTURE, WC_PICTURE, "", 0, 8, 162, 12, 12},
    {IDC_STATIC, WC_STATIC, "提示：请您配置文件打印密码和打印份数。密码可设为空。", SS_LEFT, 24,
     164, 222, 10},
};

// 213: one seal's sealer, source, binding and record, read-only.
constexpr Control kSealInfo[] = {
    {IDC_BANNER, WC_PICTURE, "", SS_NOTIFY, 0, 0, 300, 40},
    {IDC_STATIC, WC_STATIC, "签章人单位:", SS_LEFT, 8, 48, 46, 10},
    {IDC_INFO_ORGANISATION, WC_EDIT, "", kReadOnlyEdit, 56, 46, 236, 12},
    {IDC_STATIC, WC_STATIC, "签章人部门:", SS_LEFT, 8, 63, 46, 10},
    {IDC_INFO_DEPARTMENT, WC_EDIT, "", kReadOnlyEdit, 56, 61, 236, 12},
    {IDC_STATIC, WC_STATIC, "签章人姓名:", SS_LEFT, 8, 78, 46, 10},
    {IDC_INFO_NAME, WC_EDIT, "", kReadOnlyEdit, 56, 76, 90, 12},
    {IDC_STATIC, WC_STATIC, "签章人职务:", SS_LEFT, 154, 78, 46, 10},
    {IDC_INFO_TITLE, WC_EDIT, "", kReadOnlyEdit, 202, 76, 90, 12},
    {IDC_STATIC, WC_STATIC, "签章说明:", SS_LEFT, 8, 93, 46, 10},
    {IDC_INFO_REASON, WC_EDIT, "", kReadOnlyEdit, 56, 91, 236, 12},
    {IDC_STATIC, WC_STATIC, "签章地点:", SS_LEFT, 8, 108, 46, 10},
    {IDC_INFO_PLACE, WC_EDIT, "", kReadOnlyEdit, 56, 106, 90, 12},
    {IDC_STATIC, WC_STATIC, "签章时间:", SS_LEFT, 154, 108, 46, 10},
    {IDC_INFO_TIME, WC_EDIT, "", kReadOnlyEdit, 202, 106, 90, 12},
    {IDC_STATIC, WC_STATIC, "签章来源:", SS_LEFT, 8, 123, 46, 10},
    {IDC_INFO_SOURCE, WC_EDIT, "", kReadOnlyEdit, 56, 121, 90, 12},
    {IDC_INFO_BINDING_KIND, WC_STATIC, "没有绑定任何区域", SS_LEFT, 8, 139, 284, 10},
    {IDC_INFO_BOUND_ITEMS, WC_LISTBOX, "", WS_BORDER, 8, 150, 284, 34},
    {IDC_STATIC, WC_STATIC, "签章记录:", SS_LEFT, 8, 189, 46, 10},
    {IDC_INFO_RECORD, WC_LISTBOX, "", WS_BORDER, 8, 200, 284, 66},
    {IDOK, WC_BUTTON, "确定", kBitmapButton, 125, 272, 50, 16},
};

// 220: the reader control fills the dialog; its buttons are hidden by the dialog.
constexpr Control kFingerprint[] = {
    {IDC_FINGERPRINT_READER, kFingerprintReaderClass, "", WS_BORDER, 10, 10, 200, 110},
    {IDOK, WC_BUTTON, "确定", kBitmapButton, 44, 128, 50, 16},
    {IDCANCEL, WC_BUTTON, "取消", kBitmapButton, 126, 128, 50, 16},
};

// Every dialog the program can load, one row each with a distinct id. The rows are not in id
// order, which is why DialogTemplateIds sorts. The four page rows use kPage, so they have only
// WS_CHILD, yet they still carry a caption.
constexpr Template kTemplates[] = {
    {IDD_ABOUT, nullptr, kBordered, 360, 193, kAbout},
    {IDD_PROGRESS, nullptr, kBordered, 200, 40, kProgress},
    {IDD_SEAL_SETTINGS, "签章设置", kCaptioned, 260, 184, kSealSettings},
    {IDD_PASSWORD, "输入密码", kCaptioned, 200, 72, kPassword},
    {IDD_USER_INFO_PAGE, "用户信息", kPage, kPageWidth, kPageHeight, kUserInfoPage},
    {IDD_DISPLAY_PAGE, "显示设置", kPage, kPageWidth, kPageHeight, kDisplayPage},
    {IDD_BINDING_PAGE, "绑定设置", kPage, kPageWidth, kPageHeight, kBindingPage},
    {IDD_PRINT_CONTROL_PAGE, "打印控制", kPage, kPageWidth, kPageHeight, kPrintControlPage},
    {IDD_LOCAL_SEAL, "请选择图章", kCaptioned, 330, 206, kLocalSeal},
    {IDD_SEAL_CHOICE, "请选择一个印章", kCaptioned, 220, 76, kSealChoice},
    {IDD_SEAL_INFO, "签章信息", kCaptioned, 300, 294, kSealInfo},
    // 217: a borderless popup without caption or controls; it sizes itself to the screen.
    {IDD_WAIT, nullptr, WS_POPUP, 32, 32, {}},
    {IDD_KEY_FILE, "输入密码", kCaptioned, 212, 78, kKeyFile},
    {IDD_FINGERPRINT, "指纹验证", kCaptioned, 220, 150, kFingerprint},
};

} // namespace

// Linear search of kTemplates. The first row whose id matches is converted, and an id that no row
// has yields std::nullopt.
std::optional<platform::DialogTemplate> LoadDialogTemplate(int id) {
  for (const Template& entry : kTemplates) {
    if (entry.id != id)
      continue;
    platform::DialogTemplate loaded;
    loaded.id = entry.id;
    // A null caption becomes an empty string. Any other caption goes through Utf8ToAnsi on each
    // call, as do the control texts below.
    loaded.caption = entry.caption ? text::Utf8ToAnsi(entry.caption) : std::string();
    loaded.style = entry.style;
    loaded.cx = entry.cx;
    loaded.cy = entry.cy;
    // Items are appended in the row order of the control array, so the template lists controls
    // exactly as the table does. The class name is passed as the table holds it, and hidden keeps
    // the row's flag.
    for (const Control& control : entry.controls)
      loaded.items.push_back(platform::DialogItemTemplate{
          control.id, control.class_name, text::Utf8ToAnsi(control.text), control.style, control.x,
          control.y, control.cx, control.cy, control.hidden});
    return loaded;
  }
  return std::nullopt;
}

// Collects each row's id and sorts them in ascending order. For example, the table's first five
// rows, 201, 206, 208, 209 and 202, come out as 201, 202, 206, 208, 209.
std::vector<int> DialogTemplateIds() {
  std::vector<int> ids;
  for (const Template& entry : kTemplates)
    ids.push_back(entry.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Builds the three fixed seal names in list order, converting each from UTF-8 to ANSI on every
// call.
std::vector<std::string> SampleSealNames() {
  std::vector<std::string> names;
  for (const char* name : {"公章", "合同专用章", "财务专用章"})
    names.push_back(text::Utf8ToAnsi(name));
  return names;
}

} // namespace veq::resources
