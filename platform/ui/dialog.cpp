/*
 * Builds a dialog window from a DialogTemplate and runs it, either modeless through Create or
 * modal through DoModal. Creation maps dialog units to pixels, makes the WC_DIALOG window, makes
 * each item as a child control and then sends WM_INITDIALOG. DoModal repeatedly describes the
 * dialog to the driver and applies the actions it returns, through the controls' person-level
 * functions, until EndDialog is called or the window goes away. WindowProc routes messages to the
 * On* handlers, and the item helpers choose combo box or list box messages from the control's
 * class.
 */
#include "platform/ui/dialog.h"

#include "platform/platform.h"
#include "platform/text/text.h"
#include "platform/ui/controls.h"

#include <algorithm>

namespace veq::platform {

namespace {

// A cap in pixels for a combo box window, which is only the field and not its dropped-down list.
constexpr int kComboFieldHeight = 22;

// Compares case-insensitively, folding only A to Z, so "combobox" matches "ComboBox". The lengths
// are checked first because std::equal reads as many characters of name as class_name has.
bool IsClass(const std::string& class_name, const char* name) {
  return class_name.size() == std::string(name).size() &&
         std::equal(class_name.begin(), class_name.end(), name, [](char a, char b) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(a) == lower(b);
         });
}

// The buffer has one extra char for the terminating null, then is cut to the count GetWindowText
// returns; an empty window gives "".
std::string WindowText(WindowManager& windows, HWND hwnd) {
  std::string text(static_cast<std::size_t>(windows.GetWindowTextLength(hwnd)) + 1, '\0');
  text.resize(static_cast<std::size_t>(
      windows.GetWindowText(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

bool IsClass(WindowManager& windows, HWND hwnd, const char* name) {
  return IsClass(windows.GetClassName(hwnd), name);
}

} // namespace

// Fixed scaling: x becomes v*6/4 and y becomes v*12/8, with integer truncation. A 200 by 100 unit
// template becomes 300 by 150 pixels, and x = 7 becomes 42/4 = 10.
RECT MapDialogRect(const RECT& units) {
  auto x = [](LONG v) { return static_cast<LONG>(v * 6 / 4); };
  auto y = [](LONG v) { return static_cast<LONG>(v * 12 / 8); };
  return RECT{x(units.left), y(units.top), x(units.right), y(units.bottom)};
}

// Walks the children in window order (GW_CHILD, then GW_HWNDNEXT), skipping nested WC_DIALOG
// windows.
std::vector<DialogControl> DescribeControls(HWND dialog) {
  WindowManager& windows = *Current().windows;
  std::vector<DialogControl> controls;
  for (HWND child = windows.GetWindow(dialog, GW_CHILD); child;
       child = windows.GetWindow(child, GW_HWNDNEXT)) {
    if (IsClass(windows, child, WC_DIALOG))
      continue; // a page of a sheet speaks for itself
    controls.push_back(DescribeControl(child));
  }
  return controls;
}

Dialog::Dialog(DialogTemplate dialog_template) : template_(std::move(dialog_template)) {}

// Only touches the window if the platform is still installed and the handle is still live.
Dialog::~Dialog() {
  if (hwnd_ && IsInstalled() && Windows().IsWindow(hwnd_)) {
    // The derived parts are gone: the window must not call into them while it goes.
    Windows().SubclassWindow(hwnd_, {});
    Windows().DestroyWindow(hwnd_);
  }
}

WindowManager& Dialog::Windows() const {
  return *Current().windows;
}

// ended_, result_ and hwnd_ are reset so that a Dialog object can be created again after an
// earlier run.
bool Dialog::CreateWindowFromTemplate(HWND owner, bool as_child) {
  WindowManager& windows = Windows();
  RECT size = MapDialogRect(RECT{0, 0, template_.cx, template_.cy});
  DWORD style = template_.style | WS_VISIBLE;
  int x = 0, y = 0;
  if (as_child) {
    // As a child, the popup, caption and system-menu styles are dropped and the template id
    // becomes the child's id.
    style = (style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU)) | WS_CHILD;
  } else {
    // Centred on the screen, as DS_CENTER and most dialogs ask.
    x = std::max(0, (windows.GetSystemMetrics(SM_CXSCREEN) - size.right) / 2);
    // Clamped to 0 when the dialog is larger than the screen; with a 1024-pixel screen and a
    // 300-pixel dialog, x is 362.
    y = std::max(0, (windows.GetSystemMetrics(SM_CYSCREEN) - size.bottom) / 2);
  }
  ended_ = false;
  result_ = 0;
  hwnd_ = nullptr;
  // The handler runs for WM_CREATE already, before CreateWindowEx hands out the handle.
  HWND created = windows.CreateWindowEx(
      0, WC_DIALOG, template_.caption, style, x, y, size.right, size.bottom, owner,
      as_child ? reinterpret_cast<HMENU>(static_cast<std::intptr_t>(template_.id)) : nullptr,
      [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        // hwnd_ is taken from the first message, so that WindowProc and GetDlgItem already work
        // during WM_CREATE.
        if (!hwnd_)
          hwnd_ = hwnd;
        return WindowProc(message, wParam, lParam);
      });
  if (!created)
    return false;
  hwnd_ = created;
  for (const DialogItemTemplate& item : template_.items) {
    RECT at = MapDialogRect(RECT{item.x, item.y, item.x + item.cx, item.y + item.cy});
    // The template's own WS_VISIBLE bit is ignored; only item.hidden decides visibility.
    DWORD item_style = (item.style | WS_CHILD) & ~WS_VISIBLE;
    if (!item.hidden)
      item_style |= WS_VISIBLE;
    // A combo box 100 units tall maps to 150 pixels and is then capped at 22.
    int height = at.bottom - at.top;
    // A combo box's template height includes its dropped-down list; its window is the field.
    if (IsClass(item.class_name, WC_COMBOBOX))
      height = std::min(height, kComboFieldHeight);
    windows.CreateWindowEx(0, item.class_name, item.text, item_style, at.left, at.top,
                           at.right - at.left, height, hwnd_,
                           reinterpret_cast<HMENU>(static_cast<std::intptr_t>(item.id)), nullptr);
  }
  // Sent after every item exists so OnInitDialog can fill them. The result reports whether the
  // handler destroyed the window during initialisation.
  windows.SendMessage(hwnd_, WM_INITDIALOG, 0, 0);
  return windows.IsWindow(hwnd_) != FALSE;
}

bool Dialog::Create(HWND owner, bool as_child) {
  return CreateWindowFromTemplate(owner, as_child);
}

void Dialog::DestroyWindow() {
  if (hwnd_ && Windows().IsWindow(hwnd_))
    Windows().DestroyWindow(hwnd_);
  hwnd_ = nullptr;
}

// The owner is disabled only if it was enabled, and only then re-enabled.
INT_PTR Dialog::DoModal(HWND owner) {
  WindowManager& windows = Windows();
  bool owner_was_enabled = owner && windows.IsWindowEnabled(owner);
  // Cleanup's destructor runs on every exit, including the -1 return and exceptions thrown by the
  // driver or by actions. It destroys the window and restores the owner.
  struct Cleanup {
    Dialog* dialog;
    HWND owner;
    bool reenable;
    ~Cleanup() {
      dialog->DestroyWindow();
      if (reenable)
        dialog->Windows().EnableWindow(owner, TRUE);
    }
  } cleanup{this, owner, owner_was_enabled};
  if (owner_was_enabled)
    windows.EnableWindow(owner, FALSE);
  if (!CreateWindowFromTemplate(owner, false))
    return -1;
  windows.PumpMessages();
  // Each round gives the driver a fresh description of the dialog. Messages are pumped after each
  // action so its effects land before the next one.
  while (!ended_ && windows.IsWindow(hwnd_)) {
    DialogRequest request = DescribeForDriver();
    std::vector<DialogAction> actions =
        RequireDriver(DescribeRequest(request)).AnswerDialog(request);
    for (const DialogAction& action : actions) {
      // An action that arrives after the dialog has ended or been destroyed is an error, not
      // ignored.
      if (ended_ || !windows.IsWindow(hwnd_))
        throw UnexpectedRequest(DescribeRequest(request) +
                                ": an action came after the dialog had closed");
      ApplyAction(action);
      windows.PumpMessages();
    }
  }
  // DialogEnded is reported only while the window still exists; the cleanup destroys it
  // afterwards.
  if (windows.IsWindow(hwnd_) && Current().driver)
    Current().driver->DialogEnded(DescribeForDriver(), result_);
  // A window destroyed without EndDialog counts as IDCANCEL.
  return ended_ ? result_ : IDCANCEL;
}

// Only records the result; the loop in DoModal notices ended_, and the window stays until
// DestroyWindow or the cleanup.
void Dialog::EndDialog(INT_PTR result) {
  ended_ = true;
  result_ = result;
}

// The caption is converted from ANSI to UTF-8 for the driver; kSetText text goes the other way in
// ApplyAction.
DialogRequest Dialog::DescribeForDriver() const {
  DialogRequest request;
  request.template_id = template_.id;
  request.window = hwnd_;
  request.caption = text::AnsiToUtf8(WindowText(Windows(), hwnd_));
  request.controls = DescribeControls(hwnd_);
  return request;
}

HWND Dialog::FindActionTarget(int id) const {
  return GetDlgItem(id);
}

// A plain dialog has no pages, so kPage is rejected before any control lookup. The kPage case in
// the switch is then never reached.
void Dialog::ApplyAction(const DialogAction& action) {
  if (action.kind == DialogAction::Kind::kPage)
    throw UnexpectedRequest("dialog " + std::to_string(template_.id) +
                            " has no pages to switch to");
  HWND control = FindActionTarget(action.control_id);
  // An unknown control id throws, naming both the dialog and the id.
  if (!control)
    throw UnexpectedRequest("dialog " + std::to_string(template_.id) + " has no control " +
                            std::to_string(action.control_id));
  switch (action.kind) {
  case DialogAction::Kind::kPress:
    ClickControl(control);
    break;
  case DialogAction::Kind::kCheck:
    SetControlCheck(control, action.value);
    break;
  case DialogAction::Kind::kSelect:
    SelectControlItem(control, action.value);
    break;
  case DialogAction::Kind::kMultiSelect:
    SelectControlItems(control, action.values);
    break;
  case DialogAction::Kind::kSetText:
    TypeIntoControl(control, text::Utf8ToAnsi(action.text));
    break;
  case DialogAction::Kind::kPage:
    break;
  }
}

// Only BN_CLICKED from IDOK and IDCANCEL is handled here. Anything else returns FALSE.
BOOL Dialog::OnCommand(WPARAM wParam, LPARAM) {
  WORD id = LOWORD(wParam);
  WORD code = HIWORD(wParam);
  if (code != BN_CLICKED)
    return FALSE;
  if (id == IDOK) {
    OnOK();
    return TRUE;
  }
  if (id == IDCANCEL) {
    OnCancel();
    return TRUE;
  }
  return FALSE;
}

// By default it leaves the notify result at 0.
BOOL Dialog::OnNotify(WPARAM, LPARAM, LRESULT* result) {
  *result = 0;
  return FALSE;
}

BOOL Dialog::OnDrawItem(int, const DRAWITEMSTRUCT&) {
  return FALSE;
}

// The return value of each handler becomes the message result. Unlisted messages go to
// DefWindowProc.
LRESULT Dialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_INITDIALOG:
    return OnInitDialog();
  case WM_COMMAND:
    return OnCommand(wParam, lParam);
  case WM_NOTIFY: {
    LRESULT result = 0;
    OnNotify(wParam, lParam, &result);
    return result;
  }
  case WM_PAINT:
    OnPaint();
    return 0;
  case WM_DRAWITEM: {
    const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    // A null DRAWITEMSTRUCT pointer yields FALSE without calling OnDrawItem.
    return item ? OnDrawItem(static_cast<int>(item->CtlID), *item) : FALSE;
  }
  // Closing the window acts like the Cancel button.
  case WM_CLOSE:
    OnCancel();
    return 0;
  case WM_DESTROY:
    OnDestroy();
    return 0;
  default:
    return Windows().DefWindowProc(hwnd_, message, wParam, lParam);
  }
}

// Before creation or after DestroyWindow, hwnd_ is null. Then every item helper finds no control
// and returns its default.
HWND Dialog::GetDlgItem(int id) const {
  return hwnd_ ? Windows().GetDlgItem(hwnd_, id) : nullptr;
}

// A missing control yields 0.
LRESULT Dialog::SendDlgItemMessage(int id, UINT message, WPARAM wParam, LPARAM lParam) const {
  HWND control = GetDlgItem(id);
  return control ? Windows().SendMessage(control, message, wParam, lParam) : 0;
}

void Dialog::SetDlgItemText(int id, const std::string& ansi) const {
  if (HWND control = GetDlgItem(id))
    Windows().SetWindowText(control, ansi);
}

std::string Dialog::GetDlgItemText(int id) const {
  HWND control = GetDlgItem(id);
  return control ? WindowText(Windows(), control) : std::string();
}

void Dialog::EnableItem(int id, bool enable) const {
  if (HWND control = GetDlgItem(id))
    Windows().EnableWindow(control, enable ? TRUE : FALSE);
}

bool Dialog::IsItemEnabled(int id) const {
  HWND control = GetDlgItem(id);
  return control && Windows().IsWindowEnabled(control);
}

void Dialog::ShowItem(int id, bool show) const {
  if (HWND control = GetDlgItem(id))
    Windows().ShowWindow(control, show ? SW_SHOW : SW_HIDE);
}

bool Dialog::IsItemVisible(int id) const {
  HWND control = GetDlgItem(id);
  return control && Windows().IsWindowVisible(control);
}

void Dialog::CheckDlgButton(int id, int check) const {
  SendDlgItemMessage(id, BM_SETCHECK, static_cast<WPARAM>(check));
}

int Dialog::IsDlgButtonChecked(int id) const {
  return static_cast<int>(SendDlgItemMessage(id, BM_GETCHECK));
}

// Sets each id from first to last inclusive, so first=10, last=12, id=11 leaves only 11 checked.
// It uses BM_SETCHECK, so no WM_COMMAND goes to the parent.
void Dialog::CheckRadioButton(int first, int last, int id) const {
  for (int button = first; button <= last; ++button)
    CheckDlgButton(button, button == id ? 1 : 0);
}

namespace {

// Any control that is not a combo box is sent list box messages.
bool IsCombo(WindowManager& windows, HWND control) {
  return IsClass(windows, control, WC_COMBOBOX);
}

} // namespace

int Dialog::AddItem(int id, const std::string& ansi) const {
  return InsertItem(id, -1, ansi);
}

// A negative index appends with ADDSTRING; otherwise the string is inserted at index. The
// control's answer is returned, or -1 with no control.
int Dialog::InsertItem(int id, int index, const std::string& ansi) const {
  HWND control = GetDlgItem(id);
  if (!control)
    return -1;
  bool combo = IsCombo(Windows(), control);
  UINT message = index < 0 ? (combo ? CB_ADDSTRING : LB_ADDSTRING)
                           : (combo ? CB_INSERTSTRING : LB_INSERTSTRING);
  return static_cast<int>(Windows().SendMessage(control, message, static_cast<WPARAM>(index),
                                                reinterpret_cast<LPARAM>(ansi.c_str())));
}

void Dialog::ResetItems(int id) const {
  if (HWND control = GetDlgItem(id))
    Windows().SendMessage(control, IsCombo(Windows(), control) ? CB_RESETCONTENT : LB_RESETCONTENT,
                          0, 0);
}

int Dialog::ItemCount(int id) const {
  HWND control = GetDlgItem(id);
  if (!control)
    return 0;
  return static_cast<int>(Windows().SendMessage(
      control, IsCombo(Windows(), control) ? CB_GETCOUNT : LB_GETCOUNT, 0, 0));
}

// The length is asked for first; a negative answer gives "". The buffer has room for the null and
// is then cut to the length.
std::string Dialog::ItemText(int id, int index) const {
  HWND control = GetDlgItem(id);
  if (!control)
    return {};
  bool combo = IsCombo(Windows(), control);
  LRESULT length = Windows().SendMessage(control, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN,
                                         static_cast<WPARAM>(index), 0);
  if (length < 0)
    return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  Windows().SendMessage(control, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(index),
                        reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

int Dialog::CurrentItem(int id) const {
  HWND control = GetDlgItem(id);
  if (!control)
    return -1;
  return static_cast<int>(Windows().SendMessage(
      control, IsCombo(Windows(), control) ? CB_GETCURSEL : LB_GETCURSEL, 0, 0));
}

void Dialog::SetCurrentItem(int id, int index) const {
  HWND control = GetDlgItem(id);
  if (!control)
    return;
  Windows().SendMessage(control, IsCombo(Windows(), control) ? CB_SETCURSEL : LB_SETCURSEL,
                        static_cast<WPARAM>(index), 0);
}

// Asks LB_GETSEL once per item and keeps indexes whose answer is positive, so it only suits list
// boxes.
std::vector<int> Dialog::SelectedItems(int id) const {
  std::vector<int> selected;
  int count = ItemCount(id);
  for (int index = 0; index < count; ++index)
    if (SendDlgItemMessage(id, LB_GETSEL, static_cast<WPARAM>(index)) > 0)
      selected.push_back(index);
  return selected;
}

// LB_SETSEL takes the flag in wParam and the index in lParam.
void Dialog::SetItemSelected(int id, int index, bool selected) const {
  SendDlgItemMessage(id, LB_SETSEL, selected ? TRUE : FALSE, index);
}

} // namespace veq::platform
