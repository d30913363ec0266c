// The password and seal choice dialogs, answered through the Driver as a person would.
#include "platform/text/text.h"
#include "platform/ui/terminal_driver.h"
#include "src/dialogs/password_dialog.h"
#include "src/dialogs/seal_choice_dialog.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>
#include <sstream>

namespace veq::dialogs {
namespace {

using SD = platform::ScriptedDriver;
using platform::DialogAction;

// Keeps every dialog request, then lets the script answer.
class WatchingDriver : public SD {
public:
  // Every request in the order the dialogs made it, copied before the script answers, so a test
  // can read the form as the dialog built it.
  std::vector<platform::DialogRequest> seen;
  // Records first and then defers to the scripted answer, so a dialog with no queued script still
  // throws UnexpectedRequest from the base driver.
  std::vector<DialogAction> AnswerDialog(const platform::DialogRequest& request) override {
    seen.push_back(request);
    return SD::AnswerDialog(request);
  }
};

class SmallDialogTest : public ::testing::Test {
protected:
  // The platform takes ownership of the driver and the fixture keeps only a raw pointer, which
  // stays usable until a test replaces the platform's driver.
  SmallDialogTest() {
    auto watching = std::make_unique<WatchingDriver>();
    driver = watching.get();
    test.platform().driver = std::move(watching);
  }
  // Linear search by control id; returns null when the request holds no control with that id.
  static const platform::DialogControl* Control(const platform::DialogRequest& request, int id) {
    for (const platform::DialogControl& control : request.controls)
      if (control.id == id)
        return &control;
    return nullptr;
  }
  test::TestPlatform test;
  WatchingDriver* driver = nullptr;
};

// The answer comes back as ANSI bytes and is compared after conversion to UTF-8, so the Chinese
// case also checks the code-page round trip. Cancel gives no answer even after typing, while OK
// with nothing typed gives an empty string rather than none.
TEST_F(SmallDialogTest, PasswordDialogHandsBackWhatWasTypedOnOKOnly) {
  struct Case {
    std::vector<DialogAction> actions;
    std::optional<std::string> expected; // UTF-8
  };
  const Case cases[] = {
      {{SD::SetText(1512, "846"), SD::Press(IDOK)}, "846"},
      {{SD::SetText(1512, "密码"), SD::Press(IDOK)}, "密码"},
      {{SD::Press(IDOK)}, ""}, // an empty answer is the caller's to refuse
      {{SD::SetText(1512, "846"), SD::Press(IDCANCEL)}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Each ExpectDialog queues one script for dialog 209, and the AllAnswered check after the loop
    // shows that every queued script was used.
    driver->ExpectDialog(209, c.actions);
    std::optional<std::string> answer = AskPassword(nullptr, "");
    ASSERT_EQ(answer.has_value(), c.expected.has_value());
    if (answer) {
      EXPECT_EQ(text::AnsiToUtf8(*answer), *c.expected);
    }
  }
  EXPECT_TRUE(driver->AllAnswered());
}

TEST_F(SmallDialogTest, PasswordDialogShowsItsPromptAndNeverThePassword) {
  // Neither button is pressed by the first script, so the same AskPassword call shows the dialog
  // again and uses the second script. The second request therefore shows the typed text masked
  // with one star per character: "846" appears as "***".
  driver->ExpectDialog(209, {SD::SetText(1512, "846")}).ExpectDialog(209, {SD::Press(IDOK)});
  // The prompt goes in as ANSI and appears in the request as UTF-8.
  AskPassword(nullptr, text::Utf8ToAnsi("请您输入打印控制密码:"));
  driver->ExpectDialog(209, {SD::Press(IDCANCEL)});
  AskPassword(nullptr, "");
  // Two requests come from the first call and one from the second, whose empty prompt gives the
  // default prompt checked below.
  ASSERT_EQ(driver->seen.size(), 3u);
  EXPECT_EQ(driver->seen[0].caption, "输入密码");
  EXPECT_EQ(Control(driver->seen[0], 1591)->text, "请您输入打印控制密码:");
  EXPECT_EQ(Control(driver->seen[0], 1512)->kind, "masked edit");
  EXPECT_EQ(Control(driver->seen[0], 1512)->text, "");
  EXPECT_EQ(Control(driver->seen[1], 1512)->text, "***");
  EXPECT_EQ(Control(driver->seen[2], 1591)->text, "请您输入密码:"); // the default prompt
  EXPECT_EQ(Control(driver->seen[2], IDOK)->kind, "bitmap button");
  EXPECT_EQ(Control(driver->seen[2], IDOK)->text, "确定");
}

TEST_F(SmallDialogTest, SealChoiceHandsBackTheChosenIndex) {
  const std::vector<std::string> three = {text::Utf8ToAnsi("公章"), text::Utf8ToAnsi("合同章"),
                                          text::Utf8ToAnsi("财务章")};
  struct Case {
    std::vector<std::string> names;
    std::vector<DialogAction> actions;
    std::optional<int> expected;
  };
  // With one name or three, OK without a selection gives index 0, because the list starts with its
  // first item selected. An empty list gives no index even on OK, and Cancel gives none even after
  // a selection.
  const Case cases[] = {
      {{three[0]}, {SD::Press(IDOK)}, 0}, // one name is preselected
      {three, {SD::Press(IDOK)}, 0},
      {three, {SD::Select(1501, 2), SD::Press(IDOK)}, 2},
      {three, {SD::Select(1501, 1), SD::Press(IDCANCEL)}, std::nullopt},
      {{}, {SD::Press(IDOK)}, std::nullopt}, // nothing to choose
  };
  for (const Case& c : cases) {
    driver->ExpectDialog(211, c.actions);
    EXPECT_EQ(ChooseSeal(nullptr, c.names), c.expected);
  }
  // seen[1] is the request of the second case, the three-name list before any selection; its items
  // come back as UTF-8.
  const platform::DialogRequest& request = driver->seen[1];
  EXPECT_EQ(request.caption, "请选择一个印章");
  const platform::DialogControl* list = Control(request, 1501);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->items, (std::vector<std::string>{"公章", "合同章", "财务章"}));
  EXPECT_EQ(list->selected, 0);
  // The prompt is the first control of the form.
  EXPECT_EQ(request.controls[0].text, "您有加盖下列印章的权限，请您选择一个印章：");
}

// No script is queued, so the driver throws, and the message names the dialog's id and caption so
// that a failing test shows which dialog went unanswered.
TEST_F(SmallDialogTest, AScriptWithoutAnAnswerFailsNamingTheDialog) {
  try {
    AskPassword(nullptr, "");
    FAIL() << "expected UnexpectedRequest";
  } catch (const platform::UnexpectedRequest& error) {
    EXPECT_NE(std::string(error.what()).find("dialog 209 \"输入密码\""), std::string::npos)
        << error.what();
  }
}

// TerminalDriver reads one command per line, "text <id> <value>" and then "press <id>", where 1 is
// the OK button's id in the printed form. It prints a header line and then one indented line per
// control with its id, kind and quoted text.
TEST_F(SmallDialogTest, APersonAtATerminalSeesTheFormAndAnswersIt) {
  std::istringstream in("text 1512 846\npress 1\n");
  std::ostringstream out;
  // The watching driver is replaced here, so `driver` is not used again in this test.
  test.platform().driver = std::make_unique<platform::TerminalDriver>(in, out);
  std::optional<std::string> answer = AskPassword(nullptr, "");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, "846");
  const std::string form = out.str();
  for (const char* line :
       {"[dialog 209] 输入密码\n", "  1591 text \"请您输入密码:\"\n", "  1512 masked edit \"\"\n",
        "  1 bitmap button \"确定\"\n", "  2 bitmap button \"取消\"\n"})
    EXPECT_NE(form.find(line), std::string::npos) << line << "\n" << form;
}

} // namespace
} // namespace veq::dialogs
