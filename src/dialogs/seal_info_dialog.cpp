/*
 * Turns a seal's entity into a view of display texts and shows it in a modal dialog.
 * BuildSealInfoView copies the signer fields, maps the seal's source number to a name, sorts the
 * binding scope into a kind and a list of bound items, and builds the record list, with the
 * current sealing's block placed above the lines of the stored history. RunSealInfoDialog builds
 * that view and hands it to SealInfoDialog, which only writes the view into its controls when it
 * initialises and writes nothing back.
 */
#include "src/dialogs/seal_info_dialog.h"

#include "platform/text/text.h"
#include "platform/ui/dialog.h"
#include "src/dialogs/bitmap_button.h"
#include "src/dialogs/picture_control.h"
#include "src/resources/bitmaps.h"
#include "src/resources/dialog_templates.h"
#include "src/resources/sheet_texts.h"
#include "src/resources/strings.h"

#include <utility>

namespace veq::dialogs {

namespace {

using namespace resources;

constexpr const char* kBannerFile = "\\图片\\IMAGE_SHOWTHISDLG.gif"; // UTF-8
constexpr int kBannerResource = 252;
// The formatted sealing time is cut to its first 31 characters before it is shown and before it
// starts the record's head line.
constexpr std::size_t kTimeTextLimit = 31;

std::string Ansi(const char* utf8) {
  return text::Utf8ToAnsi(utf8);
}

// The prefix is converted to ANSI first because the seal's texts are ANSI; rfind starting at
// position 0 can only match at the very start, so this is a prefix test.
bool StartsWith(const std::string& text, const char* utf8_prefix) {
  return text.rfind(Ansi(utf8_prefix), 0) == 0;
}

// The pieces between the "|"s; an empty piece after the last "|" is no line of its own.
std::vector<std::string> SplitLines(const std::string& joined) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // Example: "a|b" gives {"a","b"}, "a||b" gives {"a","","b"}, "a|" gives {"a"}, and an empty text
  // gives no pieces at all.
  while (start < joined.size()) {
    std::size_t bar = joined.find('|', start);
    if (bar == std::string::npos) {
      pieces.push_back(joined.substr(start));
      break;
    }
    pieces.push_back(joined.substr(start, bar - start));
    start = bar + 1;
  }
  return pieces;
}

// Keeps its own copy of the view, so the pointers in OnInitDialog's field table stay valid while
// the controls are filled.
class SealInfoDialog : public platform::Dialog {
public:
  explicit SealInfoDialog(SealInfoView view)
      : Dialog(*LoadDialogTemplate(IDD_SEAL_INFO)), view_(std::move(view)) {}

protected:
  BOOL OnInitDialog() override {
    banner_.Attach(Window(), IDC_BANNER);
    banner_.LoadBanner(Ansi(kBannerFile), kBannerResource);
    ok_.Attach(Window(), IDOK, IDB_OK, IDB_OK_HOT);
    // Each pair links a control to a text inside view_, so one loop fills all nine fields.
    const std::pair<int, const std::string*> fields[] = {
        {IDC_INFO_ORGANISATION, &view_.organisation},
        {IDC_INFO_DEPARTMENT, &view_.department},
        {IDC_INFO_NAME, &view_.name},
        {IDC_INFO_TITLE, &view_.title},
        {IDC_INFO_REASON, &view_.reason},
        {IDC_INFO_PLACE, &view_.place},
        {IDC_INFO_TIME, &view_.time},
        {IDC_INFO_SOURCE, &view_.source},
        {IDC_INFO_BINDING_KIND, &view_.binding_kind},
    };
    for (const auto& [id, value] : fields)
      SetDlgItemText(id, *value);
    for (const std::string& item : view_.bound_items)
      AddItem(IDC_INFO_BOUND_ITEMS, item);
    for (const std::string& line : view_.record_lines)
      AddItem(IDC_INFO_RECORD, line);
    return TRUE;
  }

  // The dialog shows; there is nothing to cancel.
  void OnCancel() override { EndDialog(IDOK); }

private:
  SealInfoView view_;
  PictureControl banner_;
  BitmapButton ok_;
};

} // namespace

// Without has_seal only binding_kind is set (to the not-bound text) and every other field stays
// empty.
SealInfoView BuildSealInfoView(const entity::SealEntity& seal, bool has_seal, bool resealed,
                               bool no_time) {
  SealInfoView view;
  view.binding_kind = Ansi(sheettext::kNotBound);
  if (!has_seal)
    return view;
  view.organisation = seal.UserOrg;
  view.department = seal.UserDept;
  view.name = seal.UserName;
  view.title = seal.UserTitle;
  view.reason = seal.SealReason;
  view.place = seal.SealPlace;
  // The range check guards the index into kSourceNames; a negative or too large source number
  // leaves the source empty.
  if (seal.m_lSealFunction >= 0 &&
      seal.m_lSealFunction < static_cast<std::int32_t>(sheettext::kSourceNames.size()))
    view.source = Ansi(sheettext::kSourceNames[seal.m_lSealFunction]);

  // Collects the binding's record line: the label for the binding kind followed by every kept
  // bound item, joined with no separator.
  std::string binding_line;
  const std::string& scope = seal.BindScope;
  if (!scope.empty()) {
    // Only the start of the whole scope decides the kind: whole file first, then a section, header
    // or footer prefix means sections, and anything else means controls.
    if (StartsWith(scope, sheettext::kWholeFile)) {
      view.binding_kind = Ansi(sheettext::kBoundWholeFile);
      binding_line = Ansi(sheettext::kRecordBoundWholeFile);
    } else {
      const bool sections = StartsWith(scope, sheettext::kSectionPrefix) ||
                            StartsWith(scope, sheettext::kHeaderPrefix) ||
                            StartsWith(scope, sheettext::kFooterPrefix);
      view.binding_kind = Ansi(sections ? sheettext::kBoundSections : sheettext::kBoundControls);
      binding_line =
          Ansi(sections ? sheettext::kRecordBoundSections : sheettext::kRecordBoundControls);
      for (const std::string& item : SplitLines(scope)) {
        // Empty pieces and pieces starting with the first-section or no-field prefix appear
        // neither in the bound list nor in the binding line.
        if (item.empty() || StartsWith(item, sheettext::kFirstSectionPrefix) ||
            StartsWith(item, sheettext::kNoFieldPrefix))
          continue;
        view.bound_items.push_back(item);
        binding_line += item;
      }
    }
  }

  view.record_lines = SplitLines(seal.SealHistory);

  // An unsealed or invalid seal stops here, so its record list shows only the stored history and
  // no time or current block.
  if (seal.SealTime <= 0 || no_time)
    return view;
  view.time = text::FormatSealTime(seal.SealTime).substr(0, kTimeTextLimit);
  // resealed takes precedence; otherwise an empty history means an original sealing and any
  // history means a resealing after an invalid seal.
  const int status = resealed                   ? IDS_STATE_RESEALED
                     : seal.SealHistory.empty() ? IDS_STATE_ORIGINAL
                                                : IDS_STATE_RESEALED_AFTER_INVALID;
  const std::string head = view.time + Ansi(sheettext::kRecordHeadSeparator) + LoadString(status) +
                           Ansi(sheettext::kRecordHeadEnd);
  // Top first: the head line of the current sealing, the sealer, then source and binding.
  const std::vector<std::string> block = {
      head,
      Ansi(sheettext::kRecordOrganisation) + seal.UserOrg,
      Ansi(sheettext::kRecordDepartment) + seal.UserDept,
      Ansi(sheettext::kRecordName) + seal.UserName,
      Ansi(sheettext::kRecordTitle) + seal.UserTitle,
      Ansi(sheettext::kRecordReason) + seal.SealReason,
      Ansi(sheettext::kRecordPlace) + seal.SealPlace,
      Ansi(sheettext::kRecordSource) + view.source,
      binding_line,
  };
  // Inserting at the front puts the current block above the history. With history "h1|h2" the list
  // becomes the 9 block lines, then h1, then h2.
  view.record_lines.insert(view.record_lines.begin(), block.begin(), block.end());
  return view;
}

void RunSealInfoDialog(HWND owner, const entity::SealEntity& seal, bool has_seal, bool resealed,
                       bool no_time) {
  SealInfoDialog dialog(BuildSealInfoView(seal, has_seal, resealed, no_time));
  dialog.DoModal(owner);
}

} // namespace veq::dialogs
