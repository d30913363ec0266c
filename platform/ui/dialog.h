// Dialogs made from templates, in the shape of the platform's dialog classes: a template
// (id, caption, size and controls in dialog units) becomes a window with its controls; the
// dialog procedure's flow arrives as virtual functions (OnInitDialog, OnCommand, OnNotify,
// OnPaint, OnDrawItem, OnOK, OnCancel); DoModal runs until EndDialog.
//
// There is no screen and no mouse: each time the dialog waits for the user, DoModal asks the
// installed Driver once (DialogRequest: the dialog's controls as the user sees them) and
// applies the answer's actions through the controls, which notify the dialog as a click or a
// keystroke would (platform/ui/controls.h). A dialog still open when the Driver has nothing
// more to say ends with the Driver's UnexpectedRequest, and its window goes.
//
// Texts are ANSI (GBK), as the system holds them.
#pragma once

#include "platform/ui/control_types.h"
#include "platform/ui/driver.h"
#include "platform/ui/window_manager.h"

#include <string>
#include <vector>

namespace veq::platform {

// One control of a template. Positions are in dialog units.
struct DialogItemTemplate {
  int id = 0;
  std::string class_name; // WC_BUTTON, WC_EDIT ... or WC_PICTURE, WC_PREVIEW
  std::string text;       // ANSI
  DWORD style = 0;        // the class's styles and WS_ ones; WS_CHILD is added
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
  bool hidden = false; // created without WS_VISIBLE
};

struct DialogTemplate {
  int id = 0;
  std::string caption; // ANSI; empty for a dialog without a caption
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  int cx = 0; // dialog units
  int cy = 0;
  std::vector<DialogItemTemplate> items;
};

// Dialog units to pixels: the dialog font's average character is 6 x 12 pixels, which is 4 x 8
// dialog units.
RECT MapDialogRect(const RECT& units);

class Dialog {
public:
  explicit Dialog(DialogTemplate dialog_template);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Shows the dialog modally (its owner disabled meanwhile) and returns what EndDialog was
  // given; -1 when the window could not be made. Exceptions of the Driver pass through, after
  // the window is destroyed.
  INT_PTR DoModal(HWND owner = nullptr);
  // Makes the dialog modeless, shown at once: a top-level window owned by `owner`, or with
  // `as_child` a child window of `owner` (a property sheet's page). False when it failed.
  bool Create(HWND owner, bool as_child = false);
  // Destroys the window, if any.
  void DestroyWindow();
  // Ends a modal dialog with `result` once the current message is handled.
  void EndDialog(INT_PTR result);
  bool Ended() const { return ended_; }

  HWND Window() const { return hwnd_; }
  int TemplateId() const { return template_.id; }
  const DialogTemplate& Template() const { return template_; }

  // Controls by id.
  HWND GetDlgItem(int id) const;
  LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  void SetDlgItemText(int id, const std::string& ansi) const;
  std::string GetDlgItemText(int id) const;
  void EnableItem(int id, bool enable) const;
  bool IsItemEnabled(int id) const;
  void ShowItem(int id, bool show) const;
  bool IsItemVisible(int id) const;
  void CheckDlgButton(int id, int check) const;
  int IsDlgButtonChecked(int id) const;
  // Checks `id` and unchecks the other buttons from first to last.
  void CheckRadioButton(int first, int last, int id) const;
  // Lists and combo boxes (by their class): items, the current item and, for multi-select
  // lists, every selected item.
  int AddItem(int id, const std::string& ansi) const;
  int InsertItem(int id, int index, const std::string& ansi) const; // -1: at the end
  void ResetItems(int id) const;
  int ItemCount(int id) const;
  std::string ItemText(int id, int index) const;
  int CurrentItem(int id) const;
  void SetCurrentItem(int id, int index) const;
  std::vector<int> SelectedItems(int id) const;
  void SetItemSelected(int id, int index, bool selected) const;

  // The dialog as the Driver sees it; a property sheet shows its active page.
  virtual DialogRequest DescribeForDriver() const;

protected:
  // Called once the controls exist; returning TRUE lets the platform give the focus.
  virtual BOOL OnInitDialog() { return TRUE; }
  // WM_COMMAND. By default IDOK and IDCANCEL go to OnOK and OnCancel. TRUE when handled.
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  // WM_NOTIFY; *result is what the notification answers.
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual void OnPaint() {}
  // An owner-drawn control (a bitmap button, a preview) to draw into item.hDC; TRUE when drawn.
  virtual BOOL OnDrawItem(int id, const DRAWITEMSTRUCT& item);
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  virtual void OnDestroy() {}
  // Every message of the dialog window; the default dispatches to the functions above and
  // leaves the rest to DefWindowProc.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // Carries out one of the user's actions; a property sheet adds page switching.
  virtual void ApplyAction(const DialogAction& action);
  // The control an action names: in this dialog; a sheet also looks in its active page.
  virtual HWND FindActionTarget(int id) const;

  DialogTemplate& MutableTemplate() { return template_; }
  WindowManager& Windows() const;

private:
  bool CreateWindowFromTemplate(HWND owner, bool as_child);

  DialogTemplate template_;
  HWND hwnd_ = nullptr;
  bool ended_ = false;
  INT_PTR result_ = 0;
};

// The controls of a dialog window (its children, in the order they were made), as the user
// sees them.
std::vector<DialogControl> DescribeControls(HWND dialog);

} // namespace veq::platform
