// Property sheets: a dialog with pages, one shown at a time, and OK and Cancel for them all.
// Pages are dialogs made from their own templates; they learn of the sheet's moments through
// the platform's notifications (PSN_SETACTIVE, PSN_KILLACTIVE, PSN_APPLY, PSN_RESET), which
// arrive here as OnSetActive, OnKillActive, OnOK and OnCancel. A page is made when it is
// first shown.
//
// The Driver is asked page by page: the request carries the active page's template id and
// controls, then the sheet's OK (1) and Cancel (2), and the list of pages; the action kPage
// switches pages.
#pragma once

#include "platform/ui/dialog.h"

#include <vector>

namespace veq::platform {

class PropertyPage : public Dialog {
public:
  using Dialog::Dialog;
  // The tab's text: the page template's caption (ANSI).
  const std::string& Caption() const { return Template().caption; }

protected:
  // The page is about to be shown; FALSE keeps it closed.
  virtual BOOL OnSetActive() { return TRUE; }
  // The page is about to be left (for another page or for the sheet's OK); FALSE keeps it.
  virtual BOOL OnKillActive() { return TRUE; }
  // The sheet closes with OK (every page that was made hears it) or is cancelled.
  void OnOK() override {}
  void OnCancel() override {}
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class PropertySheet : public Dialog {
public:
  // The caption is ANSI.
  explicit PropertySheet(const std::string& caption);

  // Adds a page (not owned; it must outlive the sheet's DoModal).
  void AddPage(PropertyPage* page);
  // The page shown first (before DoModal) or now; false when the current page refuses to be
  // left or the new one refuses to be shown, and the current page stays.
  bool SetActivePage(int index);
  int GetActiveIndex() const { return active_; }
  PropertyPage* GetActivePage() const;
  int GetPageCount() const { return static_cast<int>(pages_.size()); }

  DialogRequest DescribeForDriver() const override;

protected:
  BOOL OnInitDialog() override;
  // Leaves the active page (which may refuse), then applies every page that was made.
  void OnOK() override;
  void OnCancel() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void ApplyAction(const DialogAction& action) override;
  HWND FindActionTarget(int id) const override;

private:
  LRESULT Notify(PropertyPage* page, UINT code);
  bool Activate(int index);
  void LayOut();
  void DrawTabs(HDC hdc);

  std::vector<PropertyPage*> pages_;
  int active_ = 0;
  int start_ = 0;
};

} // namespace veq::platform
