// Property sheets: pages made when first shown, activation and leaving that a page can
// refuse, OK over every page that was made, and the Driver answering page by page.
#include "platform/text/text.h"
#include "platform/ui/dialog_painter.h"
#include "platform/ui/property_sheet.h"
#include "tests/platform/ui/ui_fixture.h"

namespace veq::platform {
namespace {

using SD = ScriptedDriver;

// Each page's template holds an edit with id id*10 and a multi-select list with id id*10+1. Page
// 202 thus has controls 2020 and 2021, and scripts address them by those numbers.
class TestPage : public PropertyPage {
public:
  TestPage(int id, const char* caption_utf8)
      : PropertyPage(
            DialogTemplate{id,
                           text::Utf8ToAnsi(caption_utf8),
                           WS_CHILD,
                           200,
                           120,
                           {{id * 10, WC_EDIT, "", 0, 10, 10, 100, 12},
                            {id * 10 + 1, WC_LISTBOX, "", LBS_MULTIPLESEL, 10, 30, 100, 50}}}) {}

  bool refuse_activation = false;
  bool refuse_leaving = false;
  std::vector<std::string>* journal = nullptr;
  // Set only by OnOK, from the edit's text. It stays empty for any page that never got that far.
  std::string applied;

protected:
  BOOL OnInitDialog() override {
    Note("init");
    // Two items, so MultiSelect(..., {0, 1}) on the list stays within range.
    AddItem(TemplateId() * 10 + 1, "a");
    AddItem(TemplateId() * 10 + 1, "b");
    return TRUE;
  }
  // Returning FALSE refuses activation and leaves the sheet on its current page.
  BOOL OnSetActive() override {
    Note(refuse_activation ? "refuses activation" : "active");
    return !refuse_activation;
  }
  // Returning FALSE keeps this page current. This is what holds back both a page change and the OK
  // press in the tests below.
  BOOL OnKillActive() override {
    Note(refuse_leaving ? "refuses leaving" : "left");
    return !refuse_leaving;
  }
  void OnOK() override {
    applied = GetDlgItemText(TemplateId() * 10);
    Note("applied");
  }
  void OnCancel() override { Note("reset"); }

private:
  // Writes "<template id> <what>", and nothing at all while journal is null.
  void Note(const std::string& what) {
    if (journal)
      journal->push_back(std::to_string(TemplateId()) + " " + what);
  }
};

// Pages are added in the order user, view, print, so their indices for SetActivePage are 0, 1 and
// 2. journal is declared after the pages and the sheet, but the constructor body runs after every
// member is built, so its address already refers to a constructed vector.
class SheetTest : public UiTest {
protected:
  SheetTest() : user(202, "用户信息"), view(203, "显示设置"), print(205, "打印控制") {
    for (TestPage* page : {&user, &view, &print}) {
      page->journal = &journal;
      sheet.AddPage(page);
    }
  }
  TestPage user, view, print;
  PropertySheet sheet{text::Utf8ToAnsi("高级选项")};
  std::vector<std::string> journal;
};

// The driver is asked page by page under each page's template id. Page 203 is never shown, so it
// is never made and never applied. OK first leaves the current page, then applies the made pages
// in their added order.
TEST_F(SheetTest, AnswersPageByPageAndAppliesEveryPageMadeOnOK) {
  driver()
      .ExpectDialog(202, {SD::SetText(2020, "user"), SD::Page(205)})
      .ExpectDialog(205,
                    {SD::SetText(2050, "print"), SD::MultiSelect(2051, {0, 1}), SD::Press(IDOK)});
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_EQ(journal,
            (std::vector<std::string>{"202 init", "202 active", "202 left", "205 init",
                                      "205 active", "205 left", "202 applied", "205 applied"}));
  EXPECT_EQ(user.applied, "user");
  EXPECT_EQ(print.applied, "print");
  EXPECT_EQ(view.applied, ""); // never made, never applied

  const SeenRequest& first = driver().Log()[0];
  EXPECT_EQ(first.dialog_id, 202);
  EXPECT_EQ(first.caption, "用户信息");
}

// 205 is made but refuses, so the next request is for 202 again, which does not log "active" a
// second time. Cancel then resets both made pages, including 205, which never became active.
TEST_F(SheetTest, ARefusedActivationKeepsTheCurrentPage) {
  print.refuse_activation = true;
  driver().ExpectDialog(202, {SD::Page(205)}).ExpectDialog(202, {SD::Press(IDCANCEL)});
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_EQ(journal,
            (std::vector<std::string>{"202 init", "202 active", "202 left", "205 init",
                                      "205 refuses activation", "202 reset", "205 reset"}));
}

// 202 refuses to be left, so both the page change and the OK press keep the sheet on 202, and it
// asks again each time. Only Cancel ends it, with nothing applied.
TEST_F(SheetTest, APageThatRefusesToBeLeftHoldsTheSheetAndItsOK) {
  user.refuse_leaving = true;
  driver()
      .ExpectDialog(202, {SD::Page(203)})
      .ExpectDialog(202, {SD::Press(IDOK)})
      .ExpectDialog(202, {SD::Press(IDCANCEL)});
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_EQ(user.applied, "");
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "202 refuses leaving"), 2);
}

// Page index 2 is made first but refuses, so the sheet falls back to the first page that accepts,
// and the request comes for 202.
TEST_F(SheetTest, StartsAtTheChosenPageOrTheFirstThatAccepts) {
  sheet.SetActivePage(2);
  print.refuse_activation = true;
  driver().ExpectDialog(202, {SD::Press(IDCANCEL)});
  sheet.DoModal();
  EXPECT_EQ(journal[0], "205 init");
  EXPECT_EQ(journal[1], "205 refuses activation");
}

// The request lists all three pages with UTF-8 captions and carries the active page's template id.
// It holds that page's two controls followed by the sheet's OK and Cancel buttons.
TEST_F(SheetTest, TheRequestNamesThePagesAndCarriesTheSheetsButtons) {
  struct Capture : ScriptedDriver {
    DialogRequest request;
    std::vector<std::uint8_t> png;
    std::vector<DialogAction> AnswerDialog(const DialogRequest& seen) override {
      request = seen;
      PaintWindowPng(seen.window, &png);
      return {SD::Press(IDCANCEL)};
    }
  };
  auto capture = std::make_unique<Capture>();
  Capture& seen = *capture;
  test_.platform().driver = std::move(capture);
  sheet.SetActivePage(1);
  sheet.DoModal();
  ASSERT_EQ(seen.request.pages.size(), 3u);
  EXPECT_EQ(seen.request.pages[2].template_id, 205);
  EXPECT_EQ(seen.request.pages[2].caption, "打印控制");
  EXPECT_EQ(seen.request.template_id, 203);
  std::vector<int> ids;
  for (const DialogControl& control : seen.request.controls)
    ids.push_back(control.id);
  EXPECT_EQ(ids, (std::vector<int>{2030, 2031, IDOK, IDCANCEL}));
  EXPECT_FALSE(seen.png.empty());
}

// "multiselect" takes a control id and an array of indices, and "page" takes a template id. A bare
// number in place of the indices, or a string for the page, throws std::runtime_error.
TEST(ScriptedDriverDialogActions, ReadsMultiSelectAndPageFromJson) {
  auto script = ScriptedDriver::ParseScript(
      R"([{"dialog": 204, "actions": [{"multiselect": [1529, [0, 2]]}, {"page": 205}]}])");
  ASSERT_EQ(script.size(), 1u);
  ASSERT_EQ(script[0].actions.size(), 2u);
  EXPECT_EQ(script[0].actions[0].kind, DialogAction::Kind::kMultiSelect);
  EXPECT_EQ(script[0].actions[0].control_id, 1529);
  EXPECT_EQ(script[0].actions[0].values, (std::vector<int>{0, 2}));
  EXPECT_EQ(script[0].actions[1].kind, DialogAction::Kind::kPage);
  EXPECT_EQ(script[0].actions[1].value, 205);
  for (const char* wrong : {R"([{"dialog": 1, "actions": [{"multiselect": [1529, 0]}]}])",
                            R"([{"dialog": 1, "actions": [{"page": "x"}]}])"})
    EXPECT_THROW(ScriptedDriver::ParseScript(wrong), std::runtime_error) << wrong;
}

} // namespace
} // namespace veq::platform
