/*
 * Gives the standard control classes their message behaviour and drives those controls the way a
 * person would. MakeStandardControlHandler chooses a procedure by class name, compared with ASCII
 * case folded, and binds it to a state object that lives as long as the handler; messages a
 * procedure does not know fall through to DefWindowProc. DescribeControl reads a control back
 * through window queries and messages alone. The acting functions first require the control to
 * exist, be visible and be enabled, and otherwise throw UnexpectedRequest with a readable
 * description. They then change state through the same messages and tell the parent by WM_COMMAND.
 */
#include "platform/ui/controls.h"

#include "platform/platform.h"
#include "platform/text/text.h"
#include "platform/ui/ansi_text.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace veq::platform {

namespace {

// Helpers outside a handler reach the window manager through the installed platform; the
// procedures get theirs passed in.
WindowManager& Windows() {
  return *Current().windows;
}

// The style is read fresh on each call, so a change made through SetWindowLongPtr, such as
// EM_SETREADONLY, is seen at once.
DWORD StyleOf(HWND hwnd) {
  return static_cast<DWORD>(Windows().GetWindowLongPtr(hwnd, GWL_STYLE));
}

// Lengths are compared first, then bytes with only 'A'..'Z' folded, so "BUTTON" matches "Button"
// while bytes at or above 0x80 must be equal.
bool SameClass(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b))
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i]))
      return false;
  }
  return true;
}

// The parent learns of a person's act through WM_COMMAND, as on the platform.
void NotifyParent(WindowManager& windows, HWND control, WORD code) {
  HWND parent = windows.GetParent(control);
  if (!parent)
    return;
  // The id is cut to a WORD because it shares wParam with the notification code in the high word;
  // lParam carries the control's handle, and a control without a parent notifies no one.
  WORD id = static_cast<WORD>(windows.GetDlgCtrlID(control));
  windows.SendMessage(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

// Folds the same way as SameClass; used for exact-match item searches, so GBK bytes must match
// exactly.
bool EqualsIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// The items of a combo box or list box, with their selection.
struct ItemList {
  // Kept the same length and order as selected; every insert and delete changes both together.
  std::vector<std::string> items;
  std::vector<bool> selected; // list boxes
  // -1 when there is no current item, otherwise an index into items.
  int current = -1;

  // WPARAM is unsigned, so an index of -1 arrives huge and fails here, as does any index into an
  // empty list.
  bool Valid(WPARAM index) const { return static_cast<std::size_t>(index) < items.size(); }

  LRESULT Insert(WPARAM where, LPARAM text) {
    std::string item = text ? reinterpret_cast<const char*>(text) : "";
    // A negative or past-the-end position appends; a null text inserts an empty item.
    std::size_t at = static_cast<int>(where) < 0 || static_cast<std::size_t>(where) > items.size()
                         ? items.size()
                         : static_cast<std::size_t>(where);
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), item);
    selected.insert(selected.begin() + static_cast<std::ptrdiff_t>(at), false);
    // An insert at or before the current item moves it on: with current 2, an insert at 1 makes it
    // 3. The return value is the new item's index.
    if (current >= static_cast<int>(at))
      ++current;
    return static_cast<LRESULT>(at);
  }

  LRESULT Delete(WPARAM index) {
    if (!Valid(index))
      return -1;
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
    selected.erase(selected.begin() + static_cast<std::ptrdiff_t>(index));
    // Deleting the current item leaves no current item; later items shift down by one. The return
    // value is the count left, or -1 for a bad index.
    if (current == static_cast<int>(index))
      current = -1;
    else if (current > static_cast<int>(index))
      --current;
    return static_cast<LRESULT>(items.size());
  }

  void Reset() {
    items.clear();
    selected.clear();
    current = -1;
  }

  LRESULT Find(WPARAM start, LPARAM text) const {
    std::string wanted = text ? reinterpret_cast<const char*>(text) : "";
    std::size_t count = items.size();
    // The search starts after start and wraps around: with start 2 in 5 items it checks 3, 4, 0, 1
    // and 2; start -1 begins at 0. An empty list never enters the loop, so there is no modulo by
    // zero.
    std::size_t first = static_cast<int>(start) < 0 ? 0 : static_cast<std::size_t>(start) + 1;
    for (std::size_t n = 0; n < count; ++n) {
      std::size_t index = (first + n) % count;
      if (EqualsIgnoringAsciiCase(items[index], wanted))
        return static_cast<LRESULT>(index);
    }
    return -1;
  }

  // Copies the item and its NUL; callers size the buffer from the matching text-length message
  // plus one, as DescribeControl does. A null buffer only gets the length, which excludes the NUL.
  LRESULT CopyItem(WPARAM index, LPARAM buffer) const {
    if (!Valid(index))
      return -1;
    const std::string& item = items[index];
    if (buffer) {
      std::memcpy(reinterpret_cast<char*>(buffer), item.c_str(), item.size() + 1);
    }
    return static_cast<LRESULT>(item.size());
  }
};

// check is this button's own state, shared by every copy of its handler.
LRESULT ButtonProc(WindowManager& windows, int& check, HWND hwnd, UINT message, WPARAM wParam,
                   LPARAM lParam) {
  switch (message) {
  case BM_GETCHECK:
    return check;
  case BM_SETCHECK:
    // Repaints only when the state actually changes.
    if (check != static_cast<int>(wParam)) {
      check = static_cast<int>(wParam);
      windows.InvalidateRect(hwnd, nullptr, TRUE);
    }
    return 0;
  case BM_CLICK: {
    // A disabled button ignores the click and sends no notification.
    if (!windows.IsWindowEnabled(hwnd))
      return 0;
    // An auto check box flips through BM_SETCHECK, so the message passes through the handler;
    // plain check boxes, radio buttons and push buttons change nothing here and only notify.
    DWORD kind = StyleOf(hwnd) & BS_TYPEMASK;
    if (kind == BS_AUTOCHECKBOX) {
      windows.SendMessage(hwnd, BM_SETCHECK, check ? BST_UNCHECKED : BST_CHECKED, 0);
    } else if (kind == BS_AUTORADIOBUTTON) {
      // The other radio buttons of its group (from the WS_GROUP before it up to the next
      // WS_GROUP) go off.
      HWND parent = windows.GetParent(hwnd);
      // Siblings are collected in child order, the order in which groups are read.
      std::vector<HWND> siblings;
      for (HWND child = windows.GetWindow(parent, GW_CHILD); child;
           child = windows.GetWindow(child, GW_HWNDNEXT))
        siblings.push_back(child);
      auto self = std::find(siblings.begin(), siblings.end(), hwnd);
      auto first = self;
      // Walks back to the nearest sibling with WS_GROUP, counting the button itself, or to the
      // first child when there is none; last stops before the next WS_GROUP. With children
      // A(WS_GROUP) B C D(WS_GROUP), a click on C covers A to C.
      while (first != siblings.begin() && !(StyleOf(*first) & WS_GROUP))
        --first;
      auto last = self + 1;
      while (last != siblings.end() && !(StyleOf(*last) & WS_GROUP))
        ++last;
      // Only auto radio buttons in the range are turned off; other controls in the group are left
      // alone.
      for (auto it = first; it != last; ++it)
        if (*it != hwnd && windows.GetClassName(*it) == WC_BUTTON &&
            (StyleOf(*it) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
          windows.SendMessage(*it, BM_SETCHECK, BST_UNCHECKED, 0);
      // The clicked button is checked after the others are cleared, so the group ends with exactly
      // this one on.
      windows.SendMessage(hwnd, BM_SETCHECK, BST_CHECKED, 0);
    }
    // Every enabled click notifies, whatever the button's kind.
    NotifyParent(windows, hwnd, BN_CLICKED);
    return 0;
  }
  default:
    return windows.DefWindowProc(hwnd, message, wParam, lParam);
  }
}

struct EditState {
  std::size_t limit = 0; // 0: none
};

LRESULT EditProc(WindowManager& windows, EditState& state, HWND hwnd, UINT message, WPARAM wParam,
                 LPARAM lParam) {
  switch (message) {
  case EM_LIMITTEXT:
    state.limit = static_cast<std::size_t>(wParam);
    return 0;
  case EM_GETLIMITTEXT:
    // With no limit set this answers 0x7FFFFFFE; TypeIntoControl treats any positive answer as a
    // byte limit.
    return state.limit ? static_cast<LRESULT>(state.limit) : 0x7FFFFFFE;
  case EM_SETREADONLY: {
    // Only the style bit changes; ControlKind and TypeIntoControl read it back from the style.
    LONG_PTR style = windows.GetWindowLongPtr(hwnd, GWL_STYLE);
    windows.SetWindowLongPtr(hwnd, GWL_STYLE,
                             wParam ? (style | ES_READONLY) : (style & ~LONG_PTR{ES_READONLY}));
    return TRUE;
  }
  default:
    return windows.DefWindowProc(hwnd, message, wParam, lParam);
  }
}

struct ComboState {
  ItemList list;
  // Set by CB_LIMITTEXT and answered through EM_GETLIMITTEXT; 0 means none.
  std::size_t limit = 0;
};

LRESULT ComboProc(WindowManager& windows, ComboState& state, HWND hwnd, UINT message, WPARAM wParam,
                  LPARAM lParam) {
  ItemList& list = state.list;
  auto show_current = [&] {
    // The window text shows the current item, or empty when there is none.
    windows.SetWindowText(hwnd, list.current >= 0 ? list.items[list.current] : std::string());
  };
  switch (message) {
  case CB_ADDSTRING:
    return list.Insert(static_cast<WPARAM>(-1), lParam);
  case CB_INSERTSTRING:
    return list.Insert(wParam, lParam);
  case CB_DELETESTRING: {
    // Checked before Delete because Delete resets current to -1. Only a drop-down list clears its
    // text; an editable combo box keeps what was typed.
    bool was_current = list.current == static_cast<int>(wParam);
    LRESULT left = list.Delete(wParam);
    if (was_current && (StyleOf(hwnd) & CBS_TYPEMASK) == CBS_DROPDOWNLIST)
      show_current();
    return left;
  }
  case CB_GETCOUNT:
    return static_cast<LRESULT>(list.items.size());
  case CB_GETCURSEL:
    return list.current;
  case CB_SETCURSEL:
    // Any bad index, -1 included, clears the selection and answers CB_ERR, but only a drop-down
    // list loses its text; a valid index shows the item in every style.
    if (!list.Valid(wParam)) {
      list.current = -1;
      if ((StyleOf(hwnd) & CBS_TYPEMASK) == CBS_DROPDOWNLIST)
        show_current();
      return CB_ERR;
    }
    list.current = static_cast<int>(wParam);
    show_current();
    return list.current;
  case CB_GETLBTEXT:
    return list.CopyItem(wParam, lParam);
  case CB_GETLBTEXTLEN:
    // The length is in bytes and excludes the NUL.
    return list.Valid(wParam) ? static_cast<LRESULT>(list.items[wParam].size()) : CB_ERR;
  case CB_RESETCONTENT:
    list.Reset();
    if ((StyleOf(hwnd) & CBS_TYPEMASK) == CBS_DROPDOWNLIST)
      show_current();
    return 0;
  case CB_FINDSTRINGEXACT:
    return list.Find(wParam, lParam);
  case CB_LIMITTEXT:
    state.limit = static_cast<std::size_t>(wParam);
    return TRUE;
  case EM_GETLIMITTEXT: // not the platform's, but lets typing honour CB_LIMITTEXT
    return state.limit ? static_cast<LRESULT>(state.limit) : 0x7FFFFFFE;
  default:
    return windows.DefWindowProc(hwnd, message, wParam, lParam);
  }
}

LRESULT ListProc(WindowManager& windows, ItemList& list, HWND hwnd, UINT message, WPARAM wParam,
                 LPARAM lParam) {
  // Decided from the current style on every message, since some messages apply to only one kind of
  // list.
  bool multiple = (StyleOf(hwnd) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
  switch (message) {
  case LB_ADDSTRING:
    return list.Insert(static_cast<WPARAM>(-1), lParam);
  case LB_INSERTSTRING:
    return list.Insert(wParam, lParam);
  case LB_DELETESTRING:
    return list.Delete(wParam);
  case LB_RESETCONTENT:
    list.Reset();
    return 0;
  case LB_GETCOUNT:
    return static_cast<LRESULT>(list.items.size());
  case LB_GETTEXT:
    return list.CopyItem(wParam, lParam);
  case LB_GETTEXTLEN:
    return list.Valid(wParam) ? static_cast<LRESULT>(list.items[wParam].size()) : LB_ERR;
  case LB_FINDSTRINGEXACT:
    return list.Find(wParam, lParam);
  case LB_SETSEL: // multi-select lists only; index -1 is every item
    if (!multiple)
      return LB_ERR;
    // wParam is the flag and lParam the index; -1 sets every item without moving the current item
    // or repainting, while a single index also becomes the current item.
    if (static_cast<int>(lParam) == -1) {
      std::fill(list.selected.begin(), list.selected.end(), wParam != 0);
      return 0;
    }
    if (!list.Valid(static_cast<WPARAM>(lParam)))
      return LB_ERR;
    list.selected[static_cast<std::size_t>(lParam)] = wParam != 0;
    list.current = static_cast<int>(lParam);
    windows.InvalidateRect(hwnd, nullptr, TRUE);
    return 0;
  case LB_GETSEL:
    return list.Valid(wParam) ? (list.selected[wParam] ? 1 : 0) : LB_ERR;
  case LB_SETCURSEL: // single-select lists only
    if (multiple)
      return LB_ERR;
    // All flags are cleared first, so at most one item is selected; -1 clears and answers 0, and
    // any other bad index clears and answers LB_ERR.
    std::fill(list.selected.begin(), list.selected.end(), false);
    if (!list.Valid(wParam)) {
      list.current = -1;
      return static_cast<int>(wParam) == -1 ? 0 : LB_ERR;
    }
    list.current = static_cast<int>(wParam);
    list.selected[wParam] = true;
    windows.InvalidateRect(hwnd, nullptr, TRUE);
    return list.current;
  case LB_GETCURSEL:
    if (!multiple)
      return list.current;
    return list.current; // the item with the focus, as the platform answers for these lists
  case LB_GETSELCOUNT:
    if (!multiple)
      return LB_ERR;
    return static_cast<LRESULT>(std::count(list.selected.begin(), list.selected.end(), true));
  case LB_GETSELITEMS: {
    if (!multiple)
      return LB_ERR;
    // Writes at most wParam indexes, in ascending order, into the int array at lParam and returns
    // how many were written.
    auto* out = reinterpret_cast<int*>(lParam);
    int written = 0;
    for (std::size_t i = 0; i < list.items.size() && written < static_cast<int>(wParam); ++i)
      if (list.selected[i])
        out[written++] = static_cast<int>(i);
    return written;
  }
  default:
    return windows.DefWindowProc(hwnd, message, wParam, lParam);
  }
}

struct ProgressState {
  // Defaults to the range 0..100 with the position at 0.
  int low = 0;
  int high = 100;
  int position = 0;
};

LRESULT ProgressProc(WindowManager& windows, ProgressState& state, HWND hwnd, UINT message,
                     WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case PBM_SETRANGE: {
    // The previous range goes back with the low limit in the low word and the high limit in the
    // high word; the new limits come from lParam's words.
    LRESULT previous = MAKELPARAM(static_cast<WORD>(state.low), static_cast<WORD>(state.high));
    state.low = LOWORD(static_cast<std::uintptr_t>(lParam));
    state.high = HIWORD(static_cast<std::uintptr_t>(lParam));
    // std::clamp needs lo <= hi, so a high limit below the low one collapses the range to low:
    // with low 10 and high 5, any position becomes 10.
    state.position = std::clamp(state.position, state.low, std::max(state.low, state.high));
    return previous;
  }
  case PBM_SETPOS: {
    LRESULT previous = state.position;
    // Clamped like the range, then repainted without erasing; the answer is the previous position.
    state.position =
        std::clamp(static_cast<int>(wParam), state.low, std::max(state.low, state.high));
    windows.InvalidateRect(hwnd, nullptr, FALSE);
    return previous;
  }
  case PBM_GETPOS:
    return state.position;
  case PBM_GETRANGE:
    return wParam ? state.low : state.high;
  default:
    return windows.DefWindowProc(hwnd, message, wParam, lParam);
  }
}

std::string Describe(HWND control) {
  WindowManager& windows = Windows();
  // Reads like control 1001 (Button "OK"), with the title turned from ANSI into UTF-8.
  return "control " + std::to_string(windows.GetDlgCtrlID(control)) + " (" +
         windows.GetClassName(control) + " \"" + text::AnsiToUtf8([&] {
           // One extra byte for the NUL, then cut to the count GetWindowText returns.
           std::string title(static_cast<std::size_t>(windows.GetWindowTextLength(control)) + 1,
                             '\0');
           title.resize(static_cast<std::size_t>(
               windows.GetWindowText(control, title.data(), static_cast<int>(title.size()))));
           return title;
         }()) +
         "\")";
}

// A person can only reach a control that is there to see and enabled.
void RequireReachable(HWND control, const char* act) {
  WindowManager& windows = Windows();
  // Existence is checked first because Describe queries the window; visibility is checked before
  // enablement.
  if (!windows.IsWindow(control))
    throw UnexpectedRequest(std::string("cannot ") + act + ": no such control");
  if (!windows.IsWindowVisible(control))
    throw UnexpectedRequest(std::string("cannot ") + act + " " + Describe(control) +
                            ": it is hidden");
  if (!windows.IsWindowEnabled(control))
    throw UnexpectedRequest(std::string("cannot ") + act + " " + Describe(control) +
                            ": it is disabled");
}

bool IsCheckable(HWND control) {
  DWORD kind = StyleOf(control) & BS_TYPEMASK;
  // Check boxes and radio buttons, plain or auto; push buttons, group boxes and owner-drawn
  // buttons are not.
  return SameClass(Windows().GetClassName(control), WC_BUTTON) &&
         (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_RADIOBUTTON ||
          kind == BS_AUTORADIOBUTTON);
}

std::string ControlKind(HWND control, const std::string& class_name, DWORD style) {
  if (SameClass(class_name, WC_BUTTON)) {
    switch (style & BS_TYPEMASK) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
      return "check box";
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
      return "radio button";
    case BS_GROUPBOX:
      return "group box";
    case BS_OWNERDRAW:
      return "bitmap button";
    default:
      return "push button";
    }
  }
  if (SameClass(class_name, WC_EDIT)) {
    // A password style wins over read-only.
    if (style & ES_PASSWORD)
      return "masked edit";
    return (style & ES_READONLY) ? "read-only edit" : "edit";
  }
  if (SameClass(class_name, WC_COMBOBOX))
    return (style & CBS_TYPEMASK) == CBS_DROPDOWNLIST ? "drop-down list" : "combo box";
  if (SameClass(class_name, WC_LISTBOX))
    return (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) ? "multi-select list box" : "list box";
  if (SameClass(class_name, WC_STATIC))
    return (style & SS_TYPEMASK) == SS_BITMAP ? "picture" : "text";
  if (SameClass(class_name, PROGRESS_CLASS))
    return "progress bar";
  if (SameClass(class_name, WC_PICTURE))
    return "picture";
  if (SameClass(class_name, WC_PREVIEW))
    return "preview";
  (void)control;
  // Any class not named above is described by its class name.
  return class_name;
}

} // namespace

bool IsStandardControlClass(const std::string& class_name) {
  // The six classes MakeStandardControlHandler serves; no other name counts as standard.
  for (const char* known : {WC_BUTTON, WC_EDIT, WC_STATIC, WC_COMBOBOX, WC_LISTBOX, PROGRESS_CLASS})
    if (SameClass(class_name, known))
      return true;
  return false;
}

MessageHandler MakeStandardControlHandler(WindowManager& windows, const std::string& class_name) {
  // The handlers keep a raw pointer, so the window manager must outlive them.
  WindowManager* wm = &windows;
  if (SameClass(class_name, WC_BUTTON)) {
    // make_shared lets every copy of the returned function share a single state object, which dies
    // with the last copy.
    auto check = std::make_shared<int>(0);
    return [wm, check](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
      return ButtonProc(*wm, *check, hwnd, message, wParam, lParam);
    };
  }
  if (SameClass(class_name, WC_EDIT)) {
    auto state = std::make_shared<EditState>();
    return [wm, state](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
      return EditProc(*wm, *state, hwnd, message, wParam, lParam);
    };
  }
  if (SameClass(class_name, WC_COMBOBOX)) {
    auto state = std::make_shared<ComboState>();
    return [wm, state](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
      return ComboProc(*wm, *state, hwnd, message, wParam, lParam);
    };
  }
  if (SameClass(class_name, WC_LISTBOX)) {
    auto state = std::make_shared<ItemList>();
    return [wm, state](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
      return ListProc(*wm, *state, hwnd, message, wParam, lParam);
    };
  }
  if (SameClass(class_name, PROGRESS_CLASS)) {
    auto state = std::make_shared<ProgressState>();
    return [wm, state](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
      return ProgressProc(*wm, *state, hwnd, message, wParam, lParam);
    };
  }
  if (SameClass(class_name, WC_STATIC)) {
    // A static needs no state; everything goes to DefWindowProc.
    return [wm](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
      return wm->DefWindowProc(hwnd, message, wParam, lParam);
    };
  }
  // An unknown class gets an empty handler, which callers must test for.
  return {};
}

DialogControl DescribeControl(HWND control) {
  WindowManager& windows = Windows();
  DialogControl seen;
  seen.id = windows.GetDlgCtrlID(control);
  seen.class_name = windows.GetClassName(control);
  DWORD style = StyleOf(control);
  seen.kind = ControlKind(control, seen.class_name, style);
  std::string title(static_cast<std::size_t>(windows.GetWindowTextLength(control)) + 1, '\0');
  title.resize(static_cast<std::size_t>(
      windows.GetWindowText(control, title.data(), static_cast<int>(title.size()))));
  bool masked = SameClass(seen.class_name, WC_EDIT) && (style & ES_PASSWORD);
  // A password edit never reveals its text: "***" when it has any, empty otherwise.
  seen.text = masked ? (title.empty() ? "" : "***") : text::AnsiToUtf8(title);
  seen.enabled = windows.IsWindowEnabled(control) != FALSE;
  seen.visible = windows.IsWindowVisible(control) != FALSE;
  // check is filled only for checkable buttons and keeps its default otherwise.
  if (IsCheckable(control))
    seen.check = static_cast<int>(windows.SendMessage(control, BM_GETCHECK, 0, 0));
  bool combo = SameClass(seen.class_name, WC_COMBOBOX);
  bool list = SameClass(seen.class_name, WC_LISTBOX);
  if (combo || list) {
    UINT count_message = combo ? CB_GETCOUNT : LB_GETCOUNT;
    UINT length_message = combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN;
    UINT text_message = combo ? CB_GETLBTEXT : LB_GETTEXT;
    LRESULT count = windows.SendMessage(control, count_message, 0, 0);
    for (LRESULT index = 0; index < count; ++index) {
      LRESULT length = windows.SendMessage(control, length_message, static_cast<WPARAM>(index), 0);
      // A negative length, such as an error answer, is treated as 0; the extra byte holds the NUL.
      std::string item(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, '\0');
      windows.SendMessage(control, text_message, static_cast<WPARAM>(index),
                          reinterpret_cast<LPARAM>(item.data()));
      item.resize(static_cast<std::size_t>(std::max<LRESULT>(length, 0)));
      seen.items.push_back(text::AnsiToUtf8(item));
    }
    // A combo box gives its current item; a multi-select list fills selection and reports its
    // first entry, or -1; a single-select list asks LB_GETCURSEL.
    if (combo) {
      seen.selected = static_cast<int>(windows.SendMessage(control, CB_GETCURSEL, 0, 0));
    } else if (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) {
      for (LRESULT index = 0; index < count; ++index)
        if (windows.SendMessage(control, LB_GETSEL, static_cast<WPARAM>(index), 0) > 0)
          seen.selection.push_back(static_cast<int>(index));
      seen.selected = seen.selection.empty() ? -1 : seen.selection.front();
    } else {
      seen.selected = static_cast<int>(windows.SendMessage(control, LB_GETCURSEL, 0, 0));
    }
  }
  return seen;
}

void ClickControl(HWND control) {
  RequireReachable(control, "press");
  WindowManager& windows = Windows();
  std::string class_name = windows.GetClassName(control);
  DWORD style = StyleOf(control);
  if (SameClass(class_name, WC_BUTTON)) {
    // A group box cannot be pressed; other buttons go through BM_CLICK, so ButtonProc's rules on
    // state and notification apply.
    if ((style & BS_TYPEMASK) == BS_GROUPBOX)
      throw UnexpectedRequest("cannot press " + Describe(control) + ": it is a group box");
    windows.SendMessage(control, BM_CLICK, 0, 0);
    return;
  }
  if (SameClass(class_name, WC_STATIC) || SameClass(class_name, WC_PICTURE)) {
    // A static without SS_NOTIFY takes the press and does nothing.
    if (style & SS_NOTIFY)
      NotifyParent(windows, control, STN_CLICKED);
    return;
  }
  // The other standard classes cannot be pressed; any other class gets a button-down and a
  // button-up at (1, 1).
  if (IsStandardControlClass(class_name))
    throw UnexpectedRequest("cannot press " + Describe(control) + ": it is not a button");
  // Our own controls see the mouse itself.
  windows.SendMessage(control, WM_LBUTTONDOWN, 0, MakePointLParam(1, 1));
  // The button-down handler may destroy the window, so button-up is sent only if it still exists.
  if (windows.IsWindow(control))
    windows.SendMessage(control, WM_LBUTTONUP, 0, MakePointLParam(1, 1));
}

void SetControlCheck(HWND control, int check) {
  RequireReachable(control, "check");
  if (!IsCheckable(control))
    throw UnexpectedRequest("cannot check " + Describe(control) +
                            ": it is not a check box or radio button");
  WindowManager& windows = Windows();
  int now = static_cast<int>(windows.SendMessage(control, BM_GETCHECK, 0, 0));
  // Only zero against non-zero is compared, so asking for 2 on a checked box does nothing and
  // sends no notification.
  if ((now != 0) == (check != 0))
    return;
  DWORD kind = StyleOf(control) & BS_TYPEMASK;
  // A radio button can only be turned on; it goes off when another in its group is chosen.
  if ((kind == BS_AUTORADIOBUTTON || kind == BS_RADIOBUTTON) && !check)
    throw UnexpectedRequest("cannot uncheck " + Describe(control) +
                            ": a radio button goes off when another of its group is chosen");
  // Buttons that do not check themselves leave the change to their dialog on BN_CLICKED.
  windows.SendMessage(control, BM_CLICK, 0, 0);
}

void TypeIntoControl(HWND control, const std::string& ansi) {
  RequireReachable(control, "type into");
  WindowManager& windows = Windows();
  std::string class_name = windows.GetClassName(control);
  DWORD style = StyleOf(control);
  bool edit = SameClass(class_name, WC_EDIT);
  // An edit or an editable combo box; a drop-down list takes no typing.
  bool combo = SameClass(class_name, WC_COMBOBOX) && (style & CBS_TYPEMASK) == CBS_DROPDOWN;
  if (!edit && !combo)
    throw UnexpectedRequest("cannot type into " + Describe(control) + ": it takes no typing");
  if (edit && (style & ES_READONLY))
    throw UnexpectedRequest("cannot type into " + Describe(control) + ": it is read-only");
  std::string typed = ansi;
  // The whole text must be digits; an empty text passes.
  if (edit && (style & ES_NUMBER) && typed.find_first_not_of("0123456789") != std::string::npos)
    throw UnexpectedRequest("cannot type \"" + text::AnsiToUtf8(ansi) + "\" into " +
                            Describe(control) + ": it takes digits only");
  LRESULT limit = windows.SendMessage(control, EM_GETLIMITTEXT, 0, 0);
  // Trimmed on a character boundary: with limit 3, "a", a two-byte character and "b" keep 3 bytes,
  // the "b" dropped.
  if (limit > 0 && static_cast<std::size_t>(limit) < typed.size())
    typed.resize(AnsiPrefixLength(typed, static_cast<std::size_t>(limit)));
  // The typed text replaces the control's whole text rather than adding to it.
  windows.SetWindowText(control, typed);
  if (combo) {
    // The list follows what was typed only when it is one of its items.
    LRESULT found = windows.SendMessage(control, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                        reinterpret_cast<LPARAM>(typed.c_str()));
    // A typed text equal to an item, ignoring ASCII case, selects that item; otherwise the
    // selection is cleared and the typed text is set again.
    if (found >= 0) {
      windows.SendMessage(control, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
    } else {
      windows.SendMessage(control, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
      windows.SetWindowText(control, typed);
    }
  }
  // The change is announced after the text and any selection have settled.
  NotifyParent(windows, control, combo ? CBN_EDITCHANGE : EN_CHANGE);
}

void SelectControlItem(HWND control, int index) {
  RequireReachable(control, "select in");
  WindowManager& windows = Windows();
  std::string class_name = windows.GetClassName(control);
  bool combo = SameClass(class_name, WC_COMBOBOX);
  bool list = SameClass(class_name, WC_LISTBOX);
  if (!combo && !list)
    throw UnexpectedRequest("cannot select in " + Describe(control) + ": it has no items");
  LRESULT count = windows.SendMessage(control, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
  // Bounds are checked against the control's own count before anything changes.
  if (index < 0 || index >= count)
    throw UnexpectedRequest("cannot select item " + std::to_string(index) + " of " +
                            Describe(control) + ": it has " + std::to_string(count) + " item(s)");
  if (combo) {
    windows.SendMessage(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // A combo box always tells its parent of the new selection.
    NotifyParent(windows, control, CBN_SELCHANGE);
    return;
  }
  if (StyleOf(control) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) {
    // A multi-select list delegates, so its whole selection is replaced by this one item.
    SelectControlItems(control, {index});
    return;
  }
  windows.SendMessage(control, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  // A single-select list tells its parent only when it has LBS_NOTIFY.
  if (StyleOf(control) & LBS_NOTIFY)
    NotifyParent(windows, control, LBN_SELCHANGE);
}

void SelectControlItems(HWND control, const std::vector<int>& indexes) {
  RequireReachable(control, "select in");
  WindowManager& windows = Windows();
  if (!SameClass(windows.GetClassName(control), WC_LISTBOX) ||
      !(StyleOf(control) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)))
    throw UnexpectedRequest("cannot select several items in " + Describe(control) +
                            ": it is not a multi-select list box");
  LRESULT count = windows.SendMessage(control, LB_GETCOUNT, 0, 0);
  // Every index is checked before anything changes, so one bad index leaves the old selection
  // untouched.
  for (int index : indexes)
    if (index < 0 || index >= count)
      throw UnexpectedRequest("cannot select item " + std::to_string(index) + " of " +
                              Describe(control) + ": it has " + std::to_string(count) + " item(s)");
  // Clears every item and then sets each index; duplicates are harmless, an empty list of indexes
  // leaves nothing selected, and the last index set becomes the current item.
  windows.SendMessage(control, LB_SETSEL, FALSE, -1);
  for (int index : indexes)
    windows.SendMessage(control, LB_SETSEL, TRUE, index);
  if (StyleOf(control) & LBS_NOTIFY)
    NotifyParent(windows, control, LBN_SELCHANGE);
}

} // namespace veq::platform
