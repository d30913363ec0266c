/*
 * Implements a tabbed dialog whose pages are child dialogs. Each page is created the first time it
 * is activated, placed below the tab strip, and shown only while it is active. Switching goes
 * through SetActivePage: the current page gets PSN_KILLACTIVE and may refuse, then Activate sends
 * PSN_SETACTIVE to the new page. PropertyPage::OnNotify turns those notifications into its virtual
 * hooks. For the driver, the sheet reports the active page's controls and then its own OK and
 * Cancel, and it looks up action targets in the page first.
 */
#include "platform/ui/property_sheet.h"

#include "platform/gdi/gdi.h"
#include "platform/text/text.h"

#include <algorithm>

namespace veq::platform {

namespace {

// The sheet's layout, in dialog units: the tabs above the pages, the buttons below.
constexpr int kMargin = 4;
constexpr int kTabHeight = 14;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;
// This is the height reserved below the pages for the OK and Cancel row.
constexpr int kButtonRow = 22;

constexpr COLORREF kTabFace = 0x00F0F0F0;
constexpr COLORREF kActiveTabFace = 0x00FFFFFF;
constexpr COLORREF kTabLine = 0x00A0A0A0;

} // namespace

BOOL PropertyPage::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  *result = 0;
  // A null header is reported as not handled, with result 0.
  if (!header)
    return FALSE;
  switch (header->code) {
  // A page refusing activation yields -1, which Activate reads as the refusal.
  case PSN_SETACTIVE:
    *result = OnSetActive() ? 0 : -1;
    return TRUE;
  // A nonzero result keeps the page active; SetActivePage and the sheet's OnOK stop on any nonzero
  // value.
  case PSN_KILLACTIVE:
    *result = OnKillActive() ? FALSE : TRUE;
    return TRUE;
  // These call the page's OnOK and OnCancel, which do nothing for a page by default, so a page
  // does not end itself.
  case PSN_APPLY:
    OnOK();
    return TRUE;
  case PSN_RESET:
    OnCancel();
    return TRUE;
  default:
    return FALSE;
  }
}

// The template starts with size 0 and no items; LayOut fills in both on each AddPage.
PropertySheet::PropertySheet(const std::string& caption)
    : Dialog(DialogTemplate{
          0, caption, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, {}}) {}

void PropertySheet::AddPage(PropertyPage* page) {
  pages_.push_back(page);
  LayOut();
}

// LayOut sizes the sheet to its largest page plus the margins, the tab strip and the button row,
// and it rebuilds the button items each time. Pages of 200x100 and 180x120 give cx 208 and cy
// 4+14+120+22=160, with buttons at y 142, OK at x 100 and Cancel at x 154.
void PropertySheet::LayOut() {
  int width = 0, height = 0;
  for (const PropertyPage* page : pages_) {
    width = std::max(width, page->Template().cx);
    height = std::max(height, page->Template().cy);
  }
  DialogTemplate& sheet = MutableTemplate();
  sheet.cx = width + 2 * kMargin;
  sheet.cy = kMargin + kTabHeight + height + kButtonRow;
  int button_y = sheet.cy - kButtonHeight - 4;
  sheet.items = {
      {IDOK, WC_BUTTON, text::Utf8ToAnsi("确定"), BS_DEFPUSHBUTTON | WS_TABSTOP,
       sheet.cx - 2 * kButtonWidth - 2 * kMargin, button_y, kButtonWidth, kButtonHeight},
      {IDCANCEL, WC_BUTTON, text::Utf8ToAnsi("取消"), BS_PUSHBUTTON | WS_TABSTOP,
       sheet.cx - kButtonWidth - kMargin, button_y, kButtonWidth, kButtonHeight},
  };
}

PropertyPage* PropertySheet::GetActivePage() const {
  // Before OnInitDialog, and after every page has refused, active_ is out of range, so this
  // returns null.
  return active_ >= 0 && active_ < GetPageCount() ? pages_[active_] : nullptr;
}

LRESULT PropertySheet::Notify(PropertyPage* page, UINT code) {
  // A page not yet created gets no notification and returns 0, which callers read as consent.
  if (!page || !page->Window())
    return 0;
  NMHDR header{Window(), 0, code};
  return Windows().SendMessage(page->Window(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
}

bool PropertySheet::Activate(int index) {
  PropertyPage* page = pages_[index];
  // The page is created on first use, moved below the tabs and hidden. MapDialogRect converts
  // dialog units to pixels, and only left and top are used here.
  if (!page->Window()) {
    if (!page->Create(Window(), true))
      return false;
    RECT at = MapDialogRect(RECT{kMargin, kMargin + kTabHeight, 0, 0});
    Windows().SetWindowPos(page->Window(), nullptr, at.left, at.top, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Windows().ShowWindow(page->Window(), SW_HIDE);
  }
  // A refusal leaves the page created but hidden.
  if (Notify(page, PSN_SETACTIVE) == -1)
    return false;
  // The old page is hidden only after the new page has accepted.
  if (PropertyPage* current = GetActivePage(); current && current != page && current->Window())
    Windows().ShowWindow(current->Window(), SW_HIDE);
  active_ = index;
  Windows().ShowWindow(page->Window(), SW_SHOW);
  // The sheet is invalidated so the tabs repaint with the new active tab.
  Windows().InvalidateRect(Window(), nullptr, TRUE);
  return true;
}

bool PropertySheet::SetActivePage(int index) {
  if (index < 0 || index >= GetPageCount())
    return false;
  // Before the window exists, the index is only recorded for OnInitDialog to use.
  if (!Window()) {
    start_ = index;
    return true;
  }
  // Choosing the page already shown sends nothing.
  if (index == active_ && GetActivePage() && GetActivePage()->Window())
    return true;
  // With no active page, Notify returns 0 and the switch goes ahead. If Activate then fails,
  // active_ keeps the old index.
  if (Notify(GetActivePage(), PSN_KILLACTIVE) != 0)
    return false;
  return Activate(index);
}

BOOL PropertySheet::OnInitDialog() {
  // active_ is reset to -1 so that Activate hides no earlier page and GetActivePage stays null
  // until a page accepts.
  active_ = -1;
  if (pages_.empty())
    return TRUE;
  // The page asked for first; when it refuses, the first page that accepts.
  if (Activate(start_))
    return TRUE;
  // If every page refuses, the sheet opens with no page shown and active_ stays -1.
  for (int index = 0; index < GetPageCount(); ++index)
    if (index != start_ && Activate(index))
      return TRUE;
  return TRUE;
}

void PropertySheet::OnOK() {
  // A refusal here keeps the sheet open and applies no page.
  if (Notify(GetActivePage(), PSN_KILLACTIVE) != 0)
    return;
  // Every page is notified, but Notify skips pages that were never created.
  for (PropertyPage* page : pages_)
    Notify(page, PSN_APPLY);
  EndDialog(IDOK);
}

void PropertySheet::OnCancel() {
  // Cancel cannot be refused; every created page hears PSN_RESET, then the sheet ends.
  for (PropertyPage* page : pages_)
    Notify(page, PSN_RESET);
  EndDialog(IDCANCEL);
}

DialogRequest PropertySheet::DescribeForDriver() const {
  // Pages are listed even if never created. With no active page, template_id stays 0, the caption
  // stays empty, and the controls are only the sheet's buttons.
  DialogRequest request;
  request.window = Window();
  for (const PropertyPage* page : pages_)
    request.pages.push_back(DialogPage{page->TemplateId(), text::AnsiToUtf8(page->Caption())});
  if (const PropertyPage* page = GetActivePage()) {
    request.template_id = page->TemplateId();
    request.caption = text::AnsiToUtf8(page->Caption());
    request.controls = DescribeControls(page->Window());
  }
  for (DialogControl& control : DescribeControls(Window()))
    request.controls.push_back(std::move(control));
  return request;
}

void PropertySheet::ApplyAction(const DialogAction& action) {
  // The first page whose template id equals value is chosen. The result of SetActivePage is
  // ignored, so a refused switch raises no error, while an unknown id throws.
  if (action.kind != DialogAction::Kind::kPage) {
    Dialog::ApplyAction(action);
    return;
  }
  for (int index = 0; index < GetPageCount(); ++index) {
    if (pages_[index]->TemplateId() == action.value) {
      SetActivePage(index);
      return;
    }
  }
  throw UnexpectedRequest("the property sheet has no page " + std::to_string(action.value));
}

HWND PropertySheet::FindActionTarget(int id) const {
  // A page control shadows a sheet control with the same id; for example, a page control with id 1
  // hides the sheet's OK.
  if (const PropertyPage* page = GetActivePage())
    if (HWND control = page->GetDlgItem(id))
      return control;
  return GetDlgItem(id);
}

LRESULT PropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Tabs are drawn only for WM_PRINTCLIENT; every other message goes to Dialog.
  if (message == WM_PRINTCLIENT) {
    DrawTabs(reinterpret_cast<HDC>(wParam));
    return 1;
  }
  return Dialog::WindowProc(message, wParam, lParam);
}

void PropertySheet::DrawTabs(HDC hdc) {
  RECT top = MapDialogRect(RECT{kMargin, kMargin, 0, kMargin + kTabHeight});
  int x = top.left;
  HPEN line = CreatePen(PS_SOLID, 1, kTabLine);
  HGDIOBJ old_pen = SelectObject(hdc, line);
  SetBkMode(hdc, TRANSPARENT);
  // The frame round the pages; the active tab is drawn open into it.
  int page_height = 0;
  for (const PropertyPage* page : pages_)
    page_height = std::max(page_height, page->Template().cy);
  // The frame is as wide as the sheet template minus the margins and as tall as the tallest page,
  // one pixel outside on each side.
  RECT frame = MapDialogRect(RECT{kMargin - 1, kMargin + kTabHeight, Template().cx - kMargin + 1,
                                  kMargin + kTabHeight + page_height + 1});
  HGDIOBJ old_brush = SelectObject(hdc, GetStockObject(NULL_BRUSH));
  Rectangle(hdc, frame.left, frame.top, frame.right, frame.bottom);
  SelectObject(hdc, old_brush);
  for (int index = 0; index < GetPageCount(); ++index) {
    const std::string& caption = pages_[index]->Caption();
    SIZE extent{0, 0};
    GetTextExtentPoint32(hdc, caption.c_str(), static_cast<int>(caption.size()), &extent);
    // Each tab is its text width plus 8 pixels of padding on each side.
    int width = extent.cx + 16;
    bool active = index == active_;
    HBRUSH face = CreateSolidBrush(active ? kActiveTabFace : kTabFace);
    HGDIOBJ previous_brush = SelectObject(hdc, face);
    // The active tab starts at the strip's top and reaches one pixel below it, over the frame's
    // top line, so it looks open. Inactive tabs start 2 pixels lower.
    Rectangle(hdc, x, top.top + (active ? 0 : 2), x + width, top.bottom + (active ? 1 : 0));
    SelectObject(hdc, previous_brush);
    DeleteObject(face);
    // The text is centred vertically, and inactive tabs shift it down 1 pixel to follow their
    // lower top edge.
    TextOut(hdc, x + 8, top.top + (top.bottom - top.top - extent.cy) / 2 + (active ? 0 : 1),
            caption.c_str(), static_cast<int>(caption.size()));
    x += width;
  }
  // The original pen is selected back before the created pen is deleted.
  SelectObject(hdc, old_pen);
  DeleteObject(line);
}

} // namespace veq::platform
