/*
 * Runs the seal property sheet, in which up to four pages edit one shared working copy of
 * SealSettings; the caller's settings are overwritten with that copy only when the sheet ends with
 * OK. Each page derives from SealPage, which loads the banner and hint pictures and holds the
 * shared record. Each page fills its controls from the record in OnInitDialog and writes them back
 * in OnOK. The display page redraws an owner-drawn preview from its check boxes, the binding page
 * rebuilds its list whenever the mode radio changes, and the print control page asks for a stored
 * password on entry and checks its fields before it can be left.
 */
#include "src/dialogs/seal_property_sheet.h"

#include "platform/gdi/gdi.h"
#include "platform/platform.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "platform/ui/property_sheet.h"
#include "src/dialogs/password_dialog.h"
#include "src/dialogs/picture_control.h"
#include "src/resources/bitmaps.h"
#include "src/resources/dialog_templates.h"
#include "src/resources/sheet_texts.h"
#include "src/resources/strings.h"
#include "src/word/binding_scope.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace veq::dialogs {

namespace {

using namespace resources;

constexpr const char* kPromptFile = "\\图片\\IMAGE_PROMPT.gif"; // UTF-8
constexpr int kPromptResource = 253;
constexpr int kReasonLimit = 256;
// The upper bound for the print count field, checked in PrintControlPage::OnKillActive.
constexpr int kMaxPrintNum = 1000;

std::string Ansi(const char* utf8) {
  return text::Utf8ToAnsi(utf8);
}

// The pieces of a "|"-joined text that a "|" follows.
std::vector<std::string> SplitAtBars(const std::string& joined) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // Only text followed by a bar becomes a piece: "a|b|" gives {"a","b"}, "a|b" gives {"a"}, and a
  // text without any bar gives nothing.
  for (std::size_t bar = joined.find('|'); bar != std::string::npos;
       bar = joined.find('|', start)) {
    pieces.push_back(joined.substr(start, bar - start));
    start = bar + 1;
  }
  return pieces;
}

// A page with the banner across its top and the hint picture beside its hint.
class SealPage : public platform::PropertyPage {
public:
  // banner_file is kept as a UTF-8 pointer and converted to ANSI only when the page initialises.
  SealPage(int template_id, const char* banner_file, int banner_resource, SealSettings& values)
      : PropertyPage(*LoadDialogTemplate(template_id)), values_(values), banner_file_(banner_file),
        banner_resource_(banner_resource) {}

protected:
  BOOL OnInitDialog() override {
    banner_.Attach(Window(), IDC_BANNER);
    banner_.LoadBanner(Ansi(banner_file_), banner_resource_);
    hint_.Attach(Window(), IDC_HINT_PICTURE);
    hint_.LoadBanner(Ansi(kPromptFile), kPromptResource);
    return TRUE;
  }

  // A message box over the page, as the page's checks show them.
  int Message(const std::string& text_ansi, int caption_id, UINT icon) const {
    // Every message from a page is a single-button box; only the icon and the caption change.
    return Windows().MessageBox(Window(), text_ansi, LoadString(caption_id), MB_OK | icon);
  }

  // The working record that all pages of one sheet share; it must outlive the pages.
  SealSettings& values_;

private:
  const char* banner_file_;
  int banner_resource_;
  PictureControl banner_;
  PictureControl hint_;
};

class UserInfoPage : public SealPage {
public:
  // reason_list is held by reference and must outlive the page.
  UserInfoPage(SealSettings& values, const std::string& reason_list)
      : SealPage(IDD_USER_INFO_PAGE, "\\图片\\IMAGE_USERINFOPAGE.gif", 260, values),
        reason_list_(reason_list) {}

protected:
  BOOL OnInitDialog() override {
    SealPage::OnInitDialog();
    SetDlgItemText(IDC_SHEET_ORGANISATION, values_.user_org);
    SetDlgItemText(IDC_SHEET_DEPARTMENT, values_.user_dept);
    SetDlgItemText(IDC_SHEET_TITLE, values_.user_title);
    // The server and the key deliver the sealer's organisation, department and title.
    bool from_source = values_.seal_function == 0 || values_.seal_function == 1;
    for (int id : {IDC_SHEET_ORGANISATION, IDC_SHEET_DEPARTMENT, IDC_SHEET_TITLE})
      EnableItem(id, !from_source);
    SendDlgItemMessage(IDC_SHEET_REASON, CB_LIMITTEXT, kReasonLimit);
    // Each reason is inserted at index 0, so "a|b|" lists b above a. Empty reasons and reasons
    // over the limit are skipped.
    for (const std::string& reason : SplitAtBars(reason_list_))
      if (!reason.empty() && reason.size() <= static_cast<std::size_t>(kReasonLimit))
        InsertItem(IDC_SHEET_REASON, 0, reason);
    for (const char* place : sheettext::kPlaces)
      AddItem(IDC_SHEET_PLACE, Ansi(place));
    // The text is set after the lists are filled, so the record's reason and place show even when
    // they are not list entries.
    SetDlgItemText(IDC_SHEET_REASON, values_.seal_reason);
    SetDlgItemText(IDC_SHEET_PLACE, values_.seal_place);
    return TRUE;
  }

  void OnOK() override {
    values_.user_org = GetDlgItemText(IDC_SHEET_ORGANISATION);
    values_.user_dept = GetDlgItemText(IDC_SHEET_DEPARTMENT);
    values_.user_title = GetDlgItemText(IDC_SHEET_TITLE);
    // The cut keeps the stored reason within kReasonLimit whatever the control returns.
    values_.seal_reason = GetDlgItemText(IDC_SHEET_REASON).substr(0, kReasonLimit);
    values_.seal_place = GetDlgItemText(IDC_SHEET_PLACE);
  }

private:
  const std::string& reason_list_;
};

// The display flags' check boxes, each with its bit.
constexpr std::array<std::pair<int, LONG>, 10> kShowBoxes = {{
    {IDC_SHEET_SHOW_SEAL, 1},
    {IDC_SHEET_SHOW_WATERMARK, 2},
    {IDC_SHEET_SHOW_SIGN, 4},
    {IDC_SHEET_SHOW_ORG, 8},
    {IDC_SHEET_SHOW_DEPT, 16},
    {IDC_SHEET_SHOW_NAME, 32},
    {IDC_SHEET_SHOW_TITLE, 64},
    {IDC_SHEET_SHOW_REASON, 128},
    {IDC_SHEET_SHOW_PLACE, 256},
    {IDC_SHEET_SHOW_TIME, 512},
}};

// Draws a sample bitmap centred in `area`, combined by AND with what is there.
void AndBitmapCentred(HDC hdc, const RECT& area, int bitmap_id) {
  // With no bitmap nothing is drawn. The size is read separately from the resource bytes.
  HBITMAP bitmap = LoadBitmapStretched(bitmap_id, 0, 0);
  if (!bitmap)
    return;
  std::vector<std::uint8_t> bytes = LoadBitmapResource(bitmap_id);
  // The BMP header holds the size: width at 18, height at 22 (bottom-up when positive).
  auto read32 = [&](std::size_t at) {
    return static_cast<std::int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                     bytes[at + 3] << 24);
  };
  // The size is read only when the data is longer than 26 bytes; otherwise it is 0 and BitBlt
  // copies nothing.
  int cx = bytes.size() > 26 ? read32(18) : 0;
  int cy = bytes.size() > 26 ? read32(22) : 0;
  // A negative height marks a top-down bitmap; only its magnitude matters for placement.
  if (cy < 0)
    cy = -cy;
  HDC source = CreateCompatibleDC(hdc);
  HGDIOBJ old = SelectObject(source, bitmap);
  // Example: a 100-pixel-wide bitmap in an area from 0 to 300 starts at x = 100. A bitmap wider
  // than the area gets a start left of the area and overhangs equally on both sides.
  int x = area.left + (area.right - area.left - cx) / 2;
  int y = area.top + (area.bottom - area.top - cy) / 2;
  // SRCAND combines with what is already drawn, so the later layers darken the earlier ones rather
  // than covering them.
  BitBlt(hdc, x, y, cx, cy, source, 0, 0, SRCAND);
  SelectObject(source, old);
  DeleteDC(source);
  DeleteObject(bitmap);
}

// The preview's sketch of a seal with sample content for the display flags `show`.
void DrawPreview(HDC hdc, const RECT& area, LONG show) {
  // 0x00FFFFFF is white as a COLORREF; the white ground lets the AND-drawn bitmaps keep their own
  // colours.
  HBRUSH background = CreateSolidBrush(0x00FFFFFF);
  FillRect(hdc, &area, background);
  DeleteObject(background);
  // A negative height asks GDI for a character height of 12 logical units.
  HFONT font = CreateFont(-12, 0, 0, 0, FW_LIGHT, 0, 0, 0, 0, 0, 0, 0, 0, "");
  HGDIOBJ old_font = SelectObject(hdc, font);
  SetBkMode(hdc, TRANSPARENT);
  // The drawing order is seal, text lines, signature, then watermark; bit 1 adds the seal and bits
  // 4 and 2 add the signature and watermark.
  if (show & 1)
    AndBitmapCentred(hdc, area, IDB_SAMPLE_SEAL);
  std::vector<std::string> lines;
  const std::pair<LONG, int> sample_lines[] = {
      {8, IDS_SAMPLE_ORGANISATION}, {16, IDS_SAMPLE_DEPARTMENT}, {32, IDS_SAMPLE_NAME},
      {64, IDS_SAMPLE_TITLE},       {128, IDS_SAMPLE_REASON},    {256, IDS_SAMPLE_PLACE},
  };
  for (const auto& [bit, string_id] : sample_lines)
    if (show & bit)
      lines.push_back(LoadString(string_id));
  // The time sample is the current clock time, formatted the way a sealing time is.
  if (show & 512)
    lines.push_back(text::FormatSealTime(platform::Current().clock->Now()));
  // Lines step down by 18 units from 2 below the top, so three lines start at top+2, top+20 and
  // top+38; the code does not stop at the area's bottom.
  int y = area.top + 2;
  for (const std::string& line : lines) {
    TextOut(hdc, area.left + 3, y, line.c_str(), static_cast<int>(line.size()));
    y += 18;
  }
  if (show & 4)
    AndBitmapCentred(hdc, area, IDB_SAMPLE_SIGNATURE);
  if (show & 2)
    AndBitmapCentred(hdc, area, IDB_SAMPLE_WATERMARK);
  SelectObject(hdc, old_font);
  DeleteObject(font);
}

class DisplayPage : public SealPage {
public:
  // show_ starts from the record's flags and is used to set the boxes at init.
  explicit DisplayPage(SealSettings& values)
      : SealPage(IDD_DISPLAY_PAGE, "\\图片\\IMAGE_SETVIEWPAGE.gif", 259, values),
        show_(values.entity_show) {}

protected:
  BOOL OnInitDialog() override {
    SealPage::OnInitDialog();
    for (const auto& [id, bit] : kShowBoxes)
      CheckDlgButton(id, (show_ & bit) ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
  }

  // A click on any display box refreshes show_ and invalidates the preview, which then repaints
  // through OnDrawItem.
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    if (HIWORD(wParam) == BN_CLICKED) {
      for (const auto& [id, bit] : kShowBoxes) {
        if (LOWORD(wParam) == id) {
          show_ = ReadBoxes();
          Windows().InvalidateRect(GetDlgItem(IDC_SHEET_PREVIEW), nullptr, TRUE);
          return TRUE;
        }
      }
    }
    return SealPage::OnCommand(wParam, lParam);
  }

  BOOL OnDrawItem(int id, const DRAWITEMSTRUCT& item) override {
    if (id != IDC_SHEET_PREVIEW)
      return SealPage::OnDrawItem(id, item);
    // The preview reads the boxes at paint time, so it always matches what is checked.
    DrawPreview(item.hDC, item.rcItem, ReadBoxes());
    return TRUE;
  }

  void OnOK() override { values_.entity_show = ReadBoxes(); }

private:
  LONG ReadBoxes() const {
    LONG show = 0;
    for (const auto& [id, bit] : kShowBoxes)
      if (IsDlgButtonChecked(id) == BST_CHECKED)
        show |= bit;
    return show;
  }

  LONG show_;
};

class BindingPage : public SealPage {
public:
  BindingPage(SealSettings& values, const SealSettingsContext& context)
      : SealPage(IDD_BINDING_PAGE, "\\图片\\IMAGE_SETPROTECTPAGE.gif", 258, values),
        context_(context) {}

protected:
  // An empty scope means mode 0; otherwise ReadBindingScope gives the mode, and the bound items
  // are kept only for modes other than 0.
  BOOL OnInitDialog() override {
    SealPage::OnInitDialog();
    const std::string& scope = values_.bind_scope;
    if (scope.empty()) {
      mode_ = 0;
    } else {
      word::BindingScope read = word::ReadBindingScope(scope);
      mode_ = static_cast<int>(read.kind);
      if (mode_ != 0)
        bound_ = read.items;
    }
    // RadioOf indexes a three-entry table, so mode_ must be 0, 1 or 2 here.
    CheckRadioButton(IDC_SHEET_BIND_ALL, IDC_SHEET_BIND_CONTROLS, RadioOf(mode_));
    FillList();
    return TRUE;
  }

  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    if (HIWORD(wParam) == BN_CLICKED) {
      const int clicked = LOWORD(wParam);
      // Only the three mode radios are handled; other clicks go to the base page.
      for (int mode = 0; mode < 3; ++mode) {
        if (clicked == RadioOf(mode)) {
          mode_ = mode;
          FillList();
          return TRUE;
        }
      }
    }
    return SealPage::OnCommand(wParam, lParam);
  }

  // Selected items are joined with a trailing bar, so selecting A and B gives "A|B|". Mode 0, or a
  // mode with nothing selected, stores "All|".
  void OnOK() override {
    std::string scope;
    if (mode_ != 0)
      for (int index : SelectedItems(IDC_SHEET_BIND_LIST))
        scope += ItemText(IDC_SHEET_BIND_LIST, index) + "|";
    values_.bind_scope = scope.empty() ? std::string("All|") : scope;
  }

private:
  // There is no range check: mode must be 0 to 2.
  static int RadioOf(int mode) {
    constexpr int radios[] = {IDC_SHEET_BIND_ALL, IDC_SHEET_BIND_SECTIONS, IDC_SHEET_BIND_CONTROLS};
    return radios[mode];
  }

  // The list for the mode, with the bound items selected.
  void FillList() {
    ResetItems(IDC_SHEET_BIND_LIST);
    if (mode_ == 0)
      return;
    // Mode 1 lists the document's sections and mode 2 its control names; a last item without a
    // following bar is not listed.
    const std::string& items = mode_ == 1 ? context_.section_items : context_.control_names;
    for (const std::string& item : SplitAtBars(items)) {
      if (item.empty())
        continue;
      int index = AddItem(IDC_SHEET_BIND_LIST, item);
      // An item is selected when it matches a bound item exactly. bound_ is set only at init, so
      // switching modes back and forth restores the original selection.
      for (const std::string& bound : bound_)
        if (bound == item)
          SetItemSelected(IDC_SHEET_BIND_LIST, index, true);
    }
  }

  const SealSettingsContext& context_;
  int mode_ = 0;
  std::vector<std::string> bound_;
};

class PrintControlPage : public SealPage {
public:
  // The password is copied at construction, so the entry check uses the value the sheet opened
  // with, not later edits on this page.
  explicit PrintControlPage(SealSettings& values)
      : SealPage(IDD_PRINT_CONTROL_PAGE, "\\图片\\IMAGE_PRINTCTRLPAGE.gif", 257, values),
        stored_ctrl_password_(values.print_ctrl_password) {}

protected:
  BOOL OnInitDialog() override {
    SealPage::OnInitDialog();
    SetDlgItemText(IDC_SHEET_PRINT_CTRL_PASSWORD, values_.print_ctrl_password);
    SetDlgItemText(IDC_SHEET_PRINT_CTRL_CONFIRM, values_.print_ctrl_password);
    SetDlgItemText(IDC_SHEET_PRINT_PASSWORD, values_.print_password);
    SetDlgItemText(IDC_SHEET_PRINT_PASSWORD_CONFIRM, values_.print_password);
    SetDlgItemText(IDC_SHEET_PRINT_NUM, std::to_string(values_.print_num));
    SetDlgItemText(IDC_SHEET_PRINT_CUR_NUM, std::to_string(values_.print_cur_num));
    return TRUE;
  }

  // Whoever does not know the stored print control password cannot open the page.
  BOOL OnSetActive() override {
    // With no stored password the page opens without asking.
    if (stored_ctrl_password_.empty())
      return TRUE;
    std::optional<std::string> answer =
        AskPassword(Window(), Ansi(sheettext::kAskPrintControlPassword));
    // A cancelled prompt returns FALSE, so the sheet does not switch to this page.
    if (!answer)
      return FALSE;
    if (*answer != stored_ctrl_password_) {
      Message(LoadString(IDS_WRONG_PRINT_CONTROL_PASSWORD), IDS_CAPTION_ERROR, MB_ICONERROR);
      return FALSE;
    }
    return TRUE;
  }

  // The checks run in order and stop at the first failure, whose message is shown while FALSE
  // keeps the page open. The current-count field is not checked here.
  BOOL OnKillActive() override {
    if (GetDlgItemText(IDC_SHEET_PRINT_CTRL_PASSWORD) !=
        GetDlgItemText(IDC_SHEET_PRINT_CTRL_CONFIRM)) {
      Message(LoadString(IDS_PRINT_CONTROL_PASSWORDS_DIFFER), IDS_CAPTION_ERROR, MB_ICONERROR);
      return FALSE;
    }
    if (GetDlgItemText(IDC_SHEET_PRINT_PASSWORD) !=
        GetDlgItemText(IDC_SHEET_PRINT_PASSWORD_CONFIRM)) {
      Message(LoadString(IDS_PRINT_PASSWORDS_DIFFER), IDS_CAPTION_ERROR, MB_ICONERROR);
      return FALSE;
    }
    std::optional<LONG> copies = ReadWholeNumber(GetDlgItemText(IDC_SHEET_PRINT_NUM));
    if (!copies) {
      Message(Ansi(sheettext::kEnterWholeNumber), IDS_CAPTION_ATTENTION, MB_ICONEXCLAMATION);
      return FALSE;
    }
    if (*copies < 0 || *copies > kMaxPrintNum) {
      char buffer[128];
      // The range message is a format that takes the two bounds as ints; it is filled first and
      // converted to ANSI afterwards.
      std::snprintf(buffer, sizeof buffer, sheettext::kEnterNumberInRange, 0, kMaxPrintNum);
      Message(Ansi(buffer), IDS_CAPTION_ATTENTION, MB_ICONEXCLAMATION);
      return FALSE;
    }
    return TRUE;
  }

  void OnOK() override {
    values_.print_ctrl_password = GetDlgItemText(IDC_SHEET_PRINT_CTRL_PASSWORD);
    values_.print_password = GetDlgItemText(IDC_SHEET_PRINT_PASSWORD);
    // The count has passed OnKillActive, so 0 is only a fallback. An unreadable current count
    // keeps the value the record already held.
    values_.print_num = ReadWholeNumber(GetDlgItemText(IDC_SHEET_PRINT_NUM)).value_or(0);
    values_.print_cur_num =
        ReadWholeNumber(GetDlgItemText(IDC_SHEET_PRINT_CUR_NUM)).value_or(values_.print_cur_num);
  }

private:
  // A field's whole number: optional blanks, an optional sign and decimal digits; nothing for
  // any other text.
  static std::optional<LONG> ReadWholeNumber(const std::string& field) {
    // Example: " -12 " is trimmed to "-12", one sign character is skipped, and the result is -12.
    // A lone "+" has no digits and gives nothing.
    std::size_t at = field.find_first_not_of(" \t");
    std::size_t end = field.find_last_not_of(" \t");
    if (at == std::string::npos)
      return std::nullopt;
    std::string number = field.substr(at, end - at + 1);
    std::size_t digits = (number[0] == '-' || number[0] == '+') ? 1 : 0;
    // Eleven characters allow a sign and ten digits, which stoll always parses; the int32 check
    // then rejects values such as 99999999999.
    if (digits == number.size() || number.size() > 11 ||
        number.find_first_not_of("0123456789", digits) != std::string::npos)
      return std::nullopt;
    long long value = std::stoll(number);
    if (value < INT32_MIN || value > INT32_MAX)
      return std::nullopt;
    return static_cast<LONG>(value);
  }

  std::string stored_ctrl_password_;
};

} // namespace

// A mask below 1 gives the first three pages. Pages are added in a fixed order whatever the mask,
// and the pages edit `working`, so a cancel leaves `settings` untouched.
bool RunSealPropertySheetAt(HWND owner, int page_mask, int first_page,
                            const SealSettingsContext& context, const std::string& reason_list,
                            SealSettings& settings) {
  if (page_mask < 1)
    page_mask = kUserInfoPage | kDisplayPage | kBindingPage;
  SealSettings working = settings;
  UserInfoPage user_page(working, reason_list);
  DisplayPage display_page(working);
  BindingPage binding_page(working, context);
  PrintControlPage print_page(working);
  platform::PropertySheet sheet(LoadString(IDS_ADVANCED_OPTIONS));
  const std::pair<int, platform::PropertyPage*> pages[] = {
      {kUserInfoPage, &user_page},
      {kDisplayPage, &display_page},
      {kBindingPage, &binding_page},
      {kPrintControlPage, &print_page},
  };
  for (const auto& [bit, page] : pages) {
    if (!(page_mask & bit))
      continue;
    sheet.AddPage(page);
    // GetPageCount() - 1 is the index of the page just added; if no page has template first_page,
    // the sheet opens at its default page.
    if (page->TemplateId() == first_page)
      sheet.SetActivePage(sheet.GetPageCount() - 1);
  }
  if (sheet.DoModal(owner) != IDOK)
    return false;
  settings = working;
  return true;
}

bool RunSealPropertySheet(HWND owner, int page_mask, const SealSettingsContext& context,
                          const std::string& reason_list, SealSettings& settings) {
  // Passes 0, which is outside the template range 202 to 205, so no page is made active
  // explicitly.
  return RunSealPropertySheetAt(owner, page_mask, 0, context, reason_list, settings);
}

} // namespace veq::dialogs
