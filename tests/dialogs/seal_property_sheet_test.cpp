// The seal property sheet ("高级选项"), answered page by page through the Driver.
#include "platform/gdi/gdi.h"
#include "platform/text/text.h"
#include "platform/ui/dialog_painter.h"
#include "platform/ui/scripted_driver.h"
#include "src/dialogs/seal_property_sheet.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>
#include <tuple>

namespace veq::dialogs {
namespace {

using SD = platform::ScriptedDriver;
using platform::DialogAction;

// Turns a UTF-8 literal into ANSI, the encoding SealSettings and the context hold.
std::string A(const char* utf8) {
  return text::Utf8ToAnsi(utf8);
}

// Keeps every dialog request, then lets the script answer.
class WatchingDriver : public SD {
public:
  std::vector<platform::DialogRequest> seen;
  std::vector<DialogAction> AnswerDialog(const platform::DialogRequest& request) override {
    seen.push_back(request);
    return SD::AnswerDialog(request);
  }
};

// The values the sheet edits.
auto Edited(const SealSettings& s) {
  // std::tie makes a tuple of references, so == on two results compares these eleven fields one by
  // one without SealSettings needing its own operator==.
  return std::tie(s.entity_show, s.bind_scope, s.user_org, s.user_dept, s.user_title, s.seal_reason,
                  s.seal_place, s.print_ctrl_password, s.print_password, s.print_num,
                  s.print_cur_num);
}

// Four page bits; a mask of 0 or any negative value gives the first three pages instead, as the
// first test shows.
constexpr int kAllPages = kUserInfoPage | kDisplayPage | kBindingPage | kPrintControlPage;

class SealPropertySheetTest : public ::testing::Test {
protected:
  // Sections and control names as |-terminated lists; the binding page lists them, and their
  // positions are the indexes that the selection tests use.
  SealPropertySheetTest() {
    auto watching = std::make_unique<WatchingDriver>();
    driver = watching.get();
    test.platform().driver = std::move(watching);
    context.section_items = A("文件节 1|文件节 2|页眉 |页脚 |");
    context.control_names = A("合同编号|签约日期|");
  }
  // A missing id records a failure and returns a shared empty control, so one absent control does
  // not stop the other checks.
  static const platform::DialogControl& Control(const platform::DialogRequest& request, int id) {
    for (const platform::DialogControl& control : request.controls)
      if (control.id == id)
        return control;
    ADD_FAILURE() << "no control " << id;
    static platform::DialogControl none;
    return none;
  }
  // Every queued turn must have been used and nothing unplanned seen; the sheet's own result is
  // returned for the test to judge.
  bool Run(int mask, const std::string& reasons = "") {
    bool ok = RunSealPropertySheet(nullptr, mask, context, reasons, settings);
    EXPECT_TRUE(driver->AllAnswered()) << driver->DescribeRemaining();
    EXPECT_TRUE(driver->Unexpected().empty());
    return ok;
  }
  test::TestPlatform test;
  WatchingDriver* driver = nullptr;
  SealSettingsContext context;
  SealSettings settings;
};

TEST_F(SealPropertySheetTest, TheMaskChoosesThePagesAndBelowOneGivesTheFirstThree) {
  struct Case {
    int mask;
    std::vector<int> pages;
  };
  // In every case the pages come in ascending template order between 202 and 205; a single bit
  // gives a single page.
  const Case cases[] = {
      {0, {202, 203, 204}},
      {-3, {202, 203, 204}},
      {kAllPages, {202, 203, 204, 205}},
      {kDisplayPage | kPrintControlPage, {203, 205}},
      {kBindingPage, {204}},
  };
  for (const Case& c : cases) {
    driver->seen.clear();
    // The sheet opens on its first page, so the cancel is scripted there; one request carries all
    // the pages.
    driver->ExpectDialog(c.pages.front(), {SD::Press(IDCANCEL)});
    EXPECT_FALSE(Run(c.mask));
    ASSERT_EQ(driver->seen.size(), 1u);
    std::vector<int> shown;
    for (const platform::DialogPage& page : driver->seen[0].pages)
      shown.push_back(page.template_id);
    EXPECT_EQ(shown, c.pages) << "mask " << c.mask;
  }
  // The loop's last case, the binding bit alone, leaves one page.
  const std::vector<platform::DialogPage>& pages = driver->seen[0].pages;
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].caption, "绑定设置");
}

TEST_F(SealPropertySheetTest, TheUserPageOffersTheStoredReasonsAndTheFixedPlaces) {
  settings.seal_function = 2;
  settings.user_org = A("甲单位");
  settings.seal_place = A("中国 南京");
  driver->ExpectDialog(202, {SD::Press(IDCANCEL)});
  // The last piece has no "|" after it and is not offered; a piece over 256 is not either.
  const std::string reasons = A("同意|") + std::string(257, 'x') + "|" + A("审核|草稿");
  EXPECT_FALSE(Run(0, reasons));
  const platform::DialogRequest& page = driver->seen.at(0);
  EXPECT_EQ(page.caption, "用户信息");
  // Of the four pieces, the 257-character one is too long and the last has no |, leaving two,
  // which are listed in the order shown here rather than the order of the text.
  EXPECT_EQ(Control(page, 1555).items, (std::vector<std::string>{"审核", "同意"}));
  const std::vector<std::string>& places = Control(page, 1556).items;
  // A fixed list of 34 places; the stored place is both in the list, at index 19, and the edit's
  // text.
  ASSERT_EQ(places.size(), 34u);
  EXPECT_EQ(places.front(), "中国 北京");
  EXPECT_EQ(places[19], "中国 南京");
  EXPECT_EQ(places.back(), "中国 台湾");
  EXPECT_EQ(Control(page, 1556).text, "中国 南京");
  EXPECT_EQ(Control(page, 1527).text, "甲单位");
  // With source 2 the organisation, department and title fields are editable.
  for (int id : {1527, 1530, 1525})
    EXPECT_TRUE(Control(page, id).enabled) << id;
  // The hint is found by its text, whichever control holds it.
  bool hint_found = false;
  for (const platform::DialogControl& control : page.controls)
    hint_found |= control.text == "提示：请您填写获取签章的信息。签章说明和签章地点可不填。";
  EXPECT_TRUE(hint_found);
}

TEST_F(SealPropertySheetTest, TheServerAndTheKeyFixTheSealersOrganisationDepartmentAndTitle) {
  // Sources 0 and 1 lock the three fields, while the reason box stays editable.
  for (LONG source : {0, 1}) {
    settings.seal_function = source;
    driver->seen.clear();
    driver->ExpectDialog(202, {SD::Press(IDCANCEL)});
    Run(0);
    for (int id : {1527, 1530, 1525})
      EXPECT_FALSE(Control(driver->seen.at(0), id).enabled) << id << " source " << source;
    EXPECT_TRUE(Control(driver->seen.at(0), 1555).enabled);
  }
}

TEST_F(SealPropertySheetTest, OkCopiesEveryPageBackAndCancelLeavesTheSettingsAsTheyWere) {
  settings.seal_function = 2;
  // 1 | 32 is 33. The later edits uncheck 1545 (bit 1) and check 1548 (bit 512) and 1553 (bit 2),
  // which gives 2 | 32 | 512, that is 546, on OK.
  settings.entity_show = 1 | 32;
  const SealSettings before = settings;
  const std::vector<DialogAction> edits = {
      SD::SetText(1527, "乙单位"), SD::SetText(1530, "办公室"),    SD::SetText(1525, "主任"),
      SD::SetText(1555, "同意"),   SD::SetText(1556, "中国 上海"), SD::Page(203)};
  driver->ExpectDialog(202, edits)
      .ExpectDialog(203, {SD::Check(1545, false), SD::Check(1548), SD::Check(1553), SD::Page(205)})
      .ExpectDialog(205, {SD::SetText(1518, "12"), SD::Press(IDCANCEL)});
  // Cancel on the last page throws away the edits made on all three pages.
  EXPECT_FALSE(Run(kAllPages));
  EXPECT_TRUE(Edited(settings) == Edited(before));

  driver->ExpectDialog(202, edits)
      .ExpectDialog(203, {SD::Check(1545, false), SD::Check(1548), SD::Check(1553), SD::Page(205)})
      .ExpectDialog(205, {SD::SetText(1518, "12"), SD::Press(IDOK)});
  // The same edits ended with IDOK: every visited page is copied back.
  EXPECT_TRUE(Run(kAllPages));
  EXPECT_EQ(settings.user_org, A("乙单位"));
  EXPECT_EQ(settings.user_dept, A("办公室"));
  EXPECT_EQ(settings.user_title, A("主任"));
  EXPECT_EQ(settings.seal_reason, A("同意"));
  EXPECT_EQ(settings.seal_place, A("中国 上海"));
  EXPECT_EQ(settings.entity_show, 2 | 32 | 512);
  EXPECT_EQ(settings.print_num, 12);
  EXPECT_EQ(settings.bind_scope, "All|"); // the binding page was never opened
}

TEST_F(SealPropertySheetTest, TheDisplayPageShowsTheFlagsAsItsTenBoxes) {
  // 1 | 4 | 128 | 512 is 645, so boxes 1545, 1544, 1550 and 1548 start checked and the other six
  // do not.
  settings.entity_show = 1 | 4 | 128 | 512;
  driver->ExpectDialog(202, {SD::Page(203)}).ExpectDialog(203, {SD::Press(IDOK)});
  EXPECT_TRUE(Run(0));
  const platform::DialogRequest& page = driver->seen.at(1);
  const std::pair<int, LONG> boxes[] = {{1545, 1},   {1553, 2},  {1544, 4},  {1549, 8},
                                        {1551, 16},  {1546, 32}, {1552, 64}, {1550, 128},
                                        {1547, 256}, {1548, 512}};
  for (const auto& [id, bit] : boxes)
    EXPECT_EQ(Control(page, id).check, (settings.entity_show & bit) ? 1 : 0) << id;
  EXPECT_EQ(Control(page, 1541).kind, "preview");
  // OK without touching a box leaves the flags as they were.
  EXPECT_EQ(settings.entity_show, 1 | 4 | 128 | 512);
}

// Counts the pixels of the sample pictures' colours in pictures of the sheet, one picture per
// turn.
class PaintingDriver : public SD {
public:
  // Pixel counts of three exact colours in one picture of the whole sheet window.
  struct Counts {
    int seal_red = 0, watermark_grey = 0, ink_blue = 0;
  };
  std::vector<Counts> turns;
  std::vector<DialogAction> AnswerDialog(const platform::DialogRequest& request) override {
    std::vector<std::uint8_t> png;
    Counts counts;
    platform::Image picture;
    if (platform::PaintWindowPng(request.window, &png) &&
        platform::DecodeImage(png, &picture, nullptr, nullptr)) {
      for (std::uint32_t pixel : picture.pixels) {
        // Exact matches only, so smoothed edges of the sample pictures do not count.
        counts.seal_red += (pixel & 0xFFFFFF) == 0xDC1E1E;
        counts.watermark_grey += (pixel & 0xFFFFFF) == 0xD2D2D2;
        counts.ink_blue += (pixel & 0xFFFFFF) == 0x1E2878;
      }
    }
    turns.push_back(counts);
    return SD::AnswerDialog(request);
  }
};

TEST_F(SealPropertySheetTest, ThePreviewDrawsTheSamplePicturesOfTheCheckedBoxes) {
  auto painting = std::make_unique<PaintingDriver>();
  PaintingDriver& paint = *painting;
  test.platform().driver = std::move(painting);
  settings.entity_show = 0;
  // Each picture is taken before its turn's actions: turn 0 with no box checked, turn 1 with only
  // 1545 (bit 1), turn 2 with only 1553 (bit 2), turn 3 with only 1544 (bit 4).
  paint.ExpectDialog(203, {SD::Check(1545)})
      .ExpectDialog(203, {SD::Check(1545, false), SD::Check(1553)})
      .ExpectDialog(203, {SD::Check(1553, false), SD::Check(1544)})
      .ExpectDialog(203, {SD::Press(IDCANCEL)});
  // RunSealPropertySheetAt opens directly on page 203; mask 0 still gives the first three pages.
  EXPECT_FALSE(RunSealPropertySheetAt(nullptr, 0, 203, context, "", settings));
  ASSERT_EQ(paint.turns.size(), 4u);
  // A few pixels of the sheet's own lines may share a colour; a picture gives hundreds.
  constexpr int kFew = 40;
  EXPECT_LT(paint.turns[0].seal_red, kFew);
  EXPECT_LT(paint.turns[0].watermark_grey, kFew);
  EXPECT_LT(paint.turns[0].ink_blue, kFew);
  // Bit 1 draws the red sample, bit 2 the grey one and bit 4 the blue one, each without the one
  // before.
  EXPECT_GT(paint.turns[1].seal_red, 100);
  EXPECT_LT(paint.turns[1].watermark_grey, kFew);
  EXPECT_GT(paint.turns[2].watermark_grey, 100);
  EXPECT_LT(paint.turns[2].seal_red, kFew);
  EXPECT_GT(paint.turns[3].ink_blue, 100);
  EXPECT_LT(paint.turns[3].seal_red, kFew);
}

TEST_F(SealPropertySheetTest, TheBindingPageRebuildsTheBindingTextOnOk) {
  struct Case {
    const char* stored; // UTF-8
    std::vector<DialogAction> actions;
    int radio;                    // checked at start
    std::vector<int> preselected; // at start
    const char* expected;         // UTF-8
  };
  // Worked cases: All| or an empty text starts on 1532 and gives All|; 1535 with nothing selected
  // also gives All|; selecting rows 0 and 2 of the section list gives those names, each ended by
  // |; a stored control name preselects its row 1 in the control list, and it survives a switch to
  // 1535 and back.
  const Case cases[] = {
      {"All|", {SD::Press(IDOK)}, 1532, {}, "All|"},
      {"", {SD::Press(IDOK)}, 1532, {}, "All|"},
      {"All|", {SD::Check(1535), SD::Press(IDOK)}, 1532, {}, "All|"},
      {"All|",
       {SD::Check(1535), SD::MultiSelect(1529, {0, 2}), SD::Press(IDOK)},
       1532,
       {},
       "文件节 1|页眉 |"},
      {"文件节 2|页脚 |", {SD::Press(IDOK)}, 1535, {1, 3}, "文件节 2|页脚 |"},
      {"页眉 |", {SD::MultiSelect(1529, {}), SD::Press(IDOK)}, 1535, {2}, "All|"},
      {"签约日期|", {SD::Press(IDOK)}, 1538, {1}, "签约日期|"},
      {"签约日期|", {SD::Check(1532), SD::Press(IDOK)}, 1538, {1}, "All|"},
      {"签约日期|", {SD::Check(1535), SD::Check(1538), SD::Press(IDOK)}, 1538, {1}, "签约日期|"},
      {"签约日期|",
       {SD::Check(1535), SD::MultiSelect(1529, {1}), SD::Press(IDOK)},
       1538,
       {1},
       "文件节 2|"},
  };
  for (const Case& c : cases) {
    settings.bind_scope = A(c.stored);
    driver->seen.clear();
    driver->ExpectDialog(204, c.actions);
    EXPECT_TRUE(Run(kBindingPage));
    EXPECT_EQ(text::AnsiToUtf8(settings.bind_scope), c.expected) << c.stored;
    // The first snapshot holds the starting state: which radio is checked and which rows the
    // stored text preselects.
    const platform::DialogRequest& start = driver->seen.at(0);
    for (int radio : {1532, 1535, 1538})
      EXPECT_EQ(Control(start, radio).check, radio == c.radio ? 1 : 0) << c.stored;
    EXPECT_EQ(Control(start, 1529).selection, c.preselected) << c.stored;
  }
}

TEST_F(SealPropertySheetTest, TheBindingListFollowsTheRadioButtons) {
  settings.bind_scope = "All|";
  // Each snapshot comes before its turn's check: seen[0] on 1532 shows an empty list, seen[1]
  // after 1538 the control names, seen[2] after 1535 the sections, seen[3] after 1532 an empty
  // list again.
  driver->ExpectDialog(204, {SD::Check(1538)})
      .ExpectDialog(204, {SD::Check(1535)})
      .ExpectDialog(204, {SD::Check(1532)})
      .ExpectDialog(204, {SD::Press(IDCANCEL)});
  EXPECT_FALSE(Run(kBindingPage));
  ASSERT_EQ(driver->seen.size(), 4u);
  EXPECT_TRUE(Control(driver->seen[0], 1529).items.empty());
  EXPECT_EQ(Control(driver->seen[1], 1529).items,
            (std::vector<std::string>{"合同编号", "签约日期"}));
  EXPECT_EQ(Control(driver->seen[2], 1529).items,
            (std::vector<std::string>{"文件节 1", "文件节 2", "页眉 ", "页脚 "}));
  EXPECT_TRUE(Control(driver->seen[3], 1529).items.empty());
}

TEST_F(SealPropertySheetTest, AWrongPrintControlPasswordKeepsThePrintPageClosed) {
  settings.print_ctrl_password = "846";
  settings.print_num = 3;
  // A wrong password gives an error box and leaves the sheet on 202; a cancelled prompt also
  // returns there.
  driver->ExpectDialog(202, {SD::Page(205)})
      .ExpectDialog(209, {SD::SetText(1512, "999"), SD::Press(IDOK)})
      .ExpectMessageBox("您输入的打印控制密码不正确！")
      .ExpectDialog(202, {SD::Page(205)})
      .ExpectDialog(209, {SD::Press(IDCANCEL)})
      // The other pages still work.
      .ExpectDialog(202, {SD::SetText(1555, "同意"), SD::Page(204)})
      .ExpectDialog(204, {SD::Press(IDOK)});
  EXPECT_TRUE(Run(kAllPages));
  EXPECT_EQ(settings.seal_reason, A("同意"));
  // The failed prompts change neither the password nor the copies.
  EXPECT_EQ(settings.print_ctrl_password, "846");
  EXPECT_EQ(settings.print_num, 3);
  // Log holds the message boxes among the dialogs, so entry 2 is the box after 202 and 209; seen
  // holds only dialogs, so its entry 1 is prompt 209.
  const std::vector<platform::SeenRequest>& log = driver->Log();
  const platform::SeenRequest& message = log.at(2);
  EXPECT_EQ(message.caption, "Norvale电子签章系统 - 错误");
  EXPECT_EQ(message.icon, MB_ICONERROR);
  EXPECT_EQ(Control(driver->seen.at(1), 1591).text, "请您输入打印控制密码:");
}

TEST_F(SealPropertySheetTest, TheRightPrintControlPasswordOpensThePrintPageWithTheStoredValues) {
  settings.print_ctrl_password = "846";
  settings.print_password = "pp";
  settings.print_num = 5;
  settings.print_cur_num = 2;
  driver->ExpectDialog(202, {SD::Page(205)})
      .ExpectDialog(209, {SD::SetText(1512, "846"), SD::Press(IDOK)})
      .ExpectDialog(205, {SD::Press(IDOK)});
  EXPECT_TRUE(Run(kAllPages));
  const platform::DialogRequest& page = driver->seen.at(2);
  // All four password fields show *** instead of the stored values, while copies and count show
  // the stored numbers.
  for (int id : {1520, 1521, 1517, 1519})
    EXPECT_EQ(Control(page, id).text, "***") << id;
  EXPECT_EQ(Control(page, 1518).text, "5");
  EXPECT_EQ(Control(page, 1522).text, "2");
  // The count cannot be edited.
  EXPECT_EQ(Control(page, 1522).kind, "read-only edit");
  EXPECT_EQ(settings.print_password, "pp");
  EXPECT_EQ(settings.print_num, 5);
  EXPECT_EQ(settings.print_cur_num, 2);
}

TEST_F(SealPropertySheetTest, LeavingThePrintPageChecksBothPasswordsThenTheCopies) {
  // The checks come in this order: print control passwords 1520 and 1521 must match, then print
  // passwords 1517 and 1519, then the copies in 1518 must be a whole number from 0 to 1000.
  // Changing page runs the same checks as OK. Example: 1001 and -1 fail the range, x fails as not
  // a number, and 1000 passes.
  driver->ExpectDialog(205, {SD::SetText(1520, "a"), SD::Press(IDOK)})
      .ExpectMessageBox("两次打印控制密码不一致！")
      .ExpectDialog(205, {SD::SetText(1521, "a"), SD::SetText(1517, "b"), SD::Page(202)})
      .ExpectMessageBox("两次打印密码不一致！")
      .ExpectDialog(205, {SD::SetText(1519, "b"), SD::SetText(1518, "1001"), SD::Press(IDOK)})
      .ExpectMessageBox("0 和 1000")
      .ExpectDialog(205, {SD::SetText(1518, "-1"), SD::Press(IDOK)})
      .ExpectMessageBox("0 和 1000")
      .ExpectDialog(205, {SD::SetText(1518, "x"), SD::Press(IDOK)})
      .ExpectMessageBox("整数")
      .ExpectDialog(205, {SD::SetText(1518, "1000"), SD::Press(IDOK)});
  // Opened directly on page 205 with every page bit set; no password prompt is scripted.
  EXPECT_TRUE(RunSealPropertySheetAt(nullptr, kAllPages, 205, context, "", settings));
  EXPECT_TRUE(driver->AllAnswered()) << driver->DescribeRemaining();
  EXPECT_EQ(settings.print_ctrl_password, "a");
  EXPECT_EQ(settings.print_password, "b");
  // The last value accepted, 1000, is the one stored.
  EXPECT_EQ(settings.print_num, 1000);
  // The first error box follows the first 205 turn, so it is Log entry 1.
  EXPECT_EQ(driver->Log().at(1).caption, "Norvale电子签章系统 - 错误");
  EXPECT_EQ(driver->Log().at(1).icon, MB_ICONERROR);
}

} // namespace
} // namespace veq::dialogs
