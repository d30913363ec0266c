// Who plays the user: answers message boxes, dialogs, menus, file choices and window drags,
// and watches the progress window. The window manager and the dialogs turn each moment where
// a person would act into one request to the installed Driver (Platform::driver); tests
// script the answers (ScriptedDriver), a person answers on a terminal (TerminalDriver).
//
// Texts in requests are UTF-8 so they read well in logs and scripts; the raw ANSI (GBK) bytes
// the system passed are kept beside them.
#pragma once

#include "platform/ui/control_types.h"
#include "platform/ui/ui_types.h"
#include "platform/wintypes.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace veq::platform {

enum class RequestKind { kMessageBox, kMenu, kOpenFile, kDrag, kDialog };

// "message box", "menu", "open-file dialog", "window drag", "dialog".
const char* RequestKindName(RequestKind kind);

struct MessageBoxRequest {
  HWND owner = nullptr;
  std::string text;    // UTF-8
  std::string caption; // UTF-8
  std::string text_ansi;
  std::string caption_ansi;
  UINT buttons = MB_OK; // the MB_TYPEMASK part: MB_OK, MB_OKCANCEL, MB_YESNO...
  UINT icon = 0;        // the MB_ICONMASK part: MB_ICONINFORMATION...
};

// The results a message box of the given buttons can give (IDOK, IDYES...), in button order.
std::vector<int> MessageBoxChoices(UINT buttons);
// "OK", "Cancel", "Yes", "No"... for IDOK, IDCANCEL, IDYES, IDNO...
const char* MessageBoxResultName(int result);

struct MenuItem {
  UINT id = 0;      // the command id; 0 for separators and submenus
  std::string text; // UTF-8, with the '&' mnemonic markers as written
  bool separator = false;
  bool enabled = true; // false when grayed or disabled
  bool checked = false;
  std::vector<MenuItem> submenu; // not empty for a submenu entry
};

struct MenuRequest {
  HWND owner = nullptr;
  POINT at{0, 0}; // screen position
  std::vector<MenuItem> items;
};

// The item with this command id, searched through submenus; nullptr when absent.
const MenuItem* FindMenuItem(const std::vector<MenuItem>& items, UINT id);

struct OpenFileRequest {
  HWND owner = nullptr;
  std::string filter;       // UTF-8, "描述|*.EXT|...||" as the system writes it
  std::string default_name; // UTF-8
  DWORD flags = 0;          // OFN_...
};

struct DragRequest {
  HWND window = nullptr;
  RECT window_rect{0, 0, 0, 0}; // screen coordinates when the drag starts
  std::string title;            // UTF-8
};

// Where the user dropped a dragged window, relative to where it was.
struct DragAnswer {
  int dx = 0;
  int dy = 0;
};

// One control of a dialog as the user sees it.
struct DialogControl {
  int id = 0;
  std::string class_name; // "Button", "Edit", "ComboBox", "ListBox", "Static"...
  std::string text;       // UTF-8; a masked edit shows "***" for any text it holds
  bool enabled = true;
  bool visible = true;
  int check = 0;                  // check boxes and radio buttons: 0 or 1
  std::vector<std::string> items; // lists and combo boxes, UTF-8
  int selected = -1;              // lists and combo boxes: the (first) selected item
  std::vector<int> selection;     // multi-select lists: every selected item
  // What a person would call it: "push button", "check box", "radio button", "group box",
  // "edit", "masked edit", "read-only edit", "combo box", "drop-down list", "list box",
  // "multi-select list box", "text", "picture", "progress bar", "bitmap button", "preview".
  std::string kind;
};

// One page of a property sheet, as its tab shows it.
struct DialogPage {
  int template_id = 0;
  std::string caption; // UTF-8
};

// A modal dialog (or a property sheet page) waiting for the user. The dialog applies the
// answer's actions in order; if it is still open after the last one, it asks again with its
// new state, so a script answers the same dialog once per turn. A property sheet asks with
// its active page's template and controls, followed by the sheet's own buttons.
struct DialogRequest {
  int template_id = 0;
  std::string caption; // UTF-8
  std::vector<DialogControl> controls;
  std::vector<DialogPage> pages; // property sheets: every page, in tab order
  HWND window = nullptr;         // the dialog (the sheet) window, for whoever wants to draw it
};

// What a person does in a dialog. Each runs through the notifications a click or a keystroke
// sends: kPress clicks (BN_CLICKED, STN_CLICKED...), kCheck clicks a check box or radio button
// into the given state, kSelect picks one item (CBN_SELCHANGE, LBN_SELCHANGE), kMultiSelect
// makes exactly `values` the selected items of a multi-select list, kSetText types into an
// edit or editable combo box (EN_CHANGE, CBN_EDITCHANGE), kPage switches a property sheet to
// the page of template `value`.
struct DialogAction {
  enum class Kind { kSetText, kCheck, kSelect, kPress, kMultiSelect, kPage };
  Kind kind = Kind::kPress;
  int control_id = 0;
  std::string text;        // kSetText: UTF-8
  int value = 0;           // kCheck: 0/1; kSelect: the item index; kPage: the page's template
  std::vector<int> values; // kMultiSelect: the item indexes
};

// A one-line description of a request, for errors and logs:
// message box "Norvale电子签章系统 - 询问": "重新签章吗？"
std::string DescribeRequest(const MessageBoxRequest& request);
std::string DescribeRequest(const MenuRequest& request);
std::string DescribeRequest(const OpenFileRequest& request);
std::string DescribeRequest(const DragRequest& request);
std::string DescribeRequest(const DialogRequest& request);

// A request nobody expected or could answer (a script ran out or did not match, a terminal
// without an answer). It names the request, so the failing test or run says what was asked.
class UnexpectedRequest : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class Driver;

// The installed Platform's Driver; throws UnexpectedRequest naming `description` when there is
// none to answer.
Driver& RequireDriver(const std::string& description);

class Driver {
public:
  virtual ~Driver() = default;

  // Returns the button pressed: one of MessageBoxChoices(request.buttons).
  virtual int AnswerMessageBox(const MessageBoxRequest& request) = 0;
  // Returns the chosen command id (an enabled item's), or 0 when the menu is dismissed.
  virtual UINT ChooseMenuCommand(const MenuRequest& request) = 0;
  // Returns the chosen path (native, UTF-8), or nothing when the dialog is cancelled.
  virtual std::optional<std::string> ChooseOpenFile(const OpenFileRequest& request) = 0;
  // Returns how far the user dragged the window, or nothing when the drag was abandoned.
  virtual std::optional<DragAnswer> DragWindow(const DragRequest& request) = 0;
  // Returns what the user does in the dialog this turn.
  virtual std::vector<DialogAction> AnswerDialog(const DialogRequest& request) = 0;
  // The dialog closes with `result` (IDOK, IDCANCEL...); `request` is its state at the end.
  // Nothing to answer; by default nothing is done.
  virtual void DialogEnded(const DialogRequest& request, INT_PTR result);

  // The progress window: shown with its text, moved along 0..100, hidden. Nothing to answer.
  virtual void ShowProgress(const std::string& text_utf8) = 0;
  virtual void SetProgress(int position) = 0;
  virtual void HideProgress() = 0;
};

} // namespace veq::platform
