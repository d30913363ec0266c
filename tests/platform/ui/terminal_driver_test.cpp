// The person at a terminal: requests printed, answers read from a stream, and a clear failure
// when no answer comes.
#include "platform/ui/terminal_driver.h"

#include <gtest/gtest.h>
#include <sstream>

namespace veq::platform {
namespace {

// Only the buttons vary between cases; the caption and text are what the printed prompt and the
// failure message are checked against.
MessageBoxRequest Box(UINT buttons) {
  MessageBoxRequest request;
  request.text = "重新签章吗？";
  request.caption = "Norvale电子签章系统 - 询问";
  request.buttons = buttons;
  request.icon = MB_ICONQUESTION;
  return request;
}

TEST(TerminalDriver, MessageBoxAnswersByNumberNameOrLetter) {
  struct Case {
    UINT buttons;
    std::string input;
    int expected;
  };
  // An answer may be a 1-based button position, an English name or its first letter with case and
  // outer spaces ignored, or the Chinese label. MB_OKCANCEL has two buttons, so 3 is asked again;
  // the single MB_OK button takes an empty line.
  const Case cases[] = {
      {MB_YESNO, "1\n", IDYES},
      {MB_YESNO, "2\n", IDNO},
      {MB_YESNO, "y\n", IDYES},
      {MB_YESNO, " No \n", IDNO},
      {MB_YESNO, "否\n", IDNO},
      {MB_OKCANCEL, "cancel\n", IDCANCEL},
      {MB_OKCANCEL, "3\nok\n", IDOK}, // a wrong answer is asked again
      {MB_OK, "\n", IDOK},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream out;
    TerminalDriver driver(in, out);
    EXPECT_EQ(driver.AnswerMessageBox(Box(c.buttons)), c.expected) << c.input;
  }
}

TEST(TerminalDriver, PrintsTheMessageWithItsChoices) {
  std::istringstream in("1\n");
  std::ostringstream out;
  TerminalDriver(in, out).AnswerMessageBox(Box(MB_YESNO));
  // The expected text is a blank line, the caption with the icon shown as (question), the message,
  // the numbered choices in Chinese and English, then a prompt without a newline, printed once
  // because the first answer is accepted.
  EXPECT_EQ(out.str(),
            "\n[Norvale电子签章系统 - 询问] (question)\n重新签章吗？\n  1) 是 yes 2) 否 no\n> ");
}

TEST(TerminalDriver, FailsNamingTheRequestWhenNoAnswerComes) {
  std::istringstream in("");
  std::ostringstream out;
  TerminalDriver driver(in, out);
  // An empty stream has no answer, so the driver throws UnexpectedRequest, whose text quotes both
  // the caption and the message.
  try {
    driver.AnswerMessageBox(Box(MB_YESNO));
    FAIL() << "expected UnexpectedRequest";
  } catch (const UnexpectedRequest& error) {
    EXPECT_EQ(std::string(error.what()),
              "no answer could be read for the message box \"Norvale电子签章系统 - 询问\": "
              "\"重新签章吗？\"");
  }
  // Later requests of other kinds also throw once input is exhausted, even default-constructed
  // ones.
  EXPECT_THROW(driver.ChooseMenuCommand(MenuRequest{}), UnexpectedRequest);
  EXPECT_THROW(driver.ChooseOpenFile(OpenFileRequest{}), UnexpectedRequest);
}

TEST(TerminalDriver, MenusAcceptOnlyEnabledCommands) {
  MenuRequest menu;
  // MenuItem is built positionally: id, text, three flags, then the submenu items.
  menu.items.push_back(MenuItem{314, "签章(&S)", false, true, false, {}});
  menu.items.push_back(MenuItem{0, "", true, true, false, {}});
  // 318 sits inside an id-0 submenu yet is chosen by number at the top prompt.
  menu.items.push_back(MenuItem{0,
                                "验证(&V)",
                                false,
                                true,
                                false,
                                {MenuItem{318, "签章和文档绑定(&B)", false, true, false, {}}}});
  // The cleared second flag makes 315 listed and refused as grayed.
  menu.items.push_back(MenuItem{315, "移动签章(&M)", false, false, false, {}});
  struct Case {
    std::string input;
    UINT expected;
  };
  // 315 (grayed), 999 (unknown) and abc are each refused and asked again until 314 is given; an
  // empty line or 0 returns 0, no command.
  const Case cases[] = {
      {"314\n", 314}, {"318\n", 318}, {"315\n999\nabc\n314\n", 314}, {"\n", 0}, {"0\n", 0}};
  for (const Case& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream out;
    EXPECT_EQ(TerminalDriver(in, out).ChooseMenuCommand(menu), c.expected) << c.input;
    if (c.input.starts_with("315")) {
      EXPECT_NE(out.str().find("that item is grayed"), std::string::npos);
      EXPECT_NE(out.str().find("no such command"), std::string::npos);
    }
  }
  // This run only reads the listing: a submenu prints as a header ending in a colon, with its
  // commands indented two more spaces.
  std::istringstream in("\n");
  std::ostringstream out;
  TerminalDriver(in, out).ChooseMenuCommand(menu);
  EXPECT_NE(out.str().find("  验证(&V):\n    318  签章和文档绑定(&B)\n"), std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("315  移动签章(&M)  (grayed)"), std::string::npos);
}

TEST(TerminalDriver, FilesDragsAndDialogs) {
  // The calls below consume this script in order: a path, a cancelled open, a drag, an unparsable
  // drag cancelled by the empty line, then four dialog actions.
  std::istringstream in("/tmp/my cert.cer\n"
                        "\n"
                        "10 -4\n"
                        "ten\n"
                        "\n"
                        "text 1524 张 三\n"
                        "check 1557 1\n"
                        "select 1543 2\n"
                        "press 1\n");
  std::ostringstream out;
  TerminalDriver driver(in, out);
  // The whole line is the path, so a space inside it does not split it.
  EXPECT_EQ(driver.ChooseOpenFile({}), "/tmp/my cert.cer");
  EXPECT_EQ(driver.ChooseOpenFile({}), std::nullopt);
  auto drag = driver.DragWindow({});
  ASSERT_TRUE(drag.has_value());
  EXPECT_EQ(drag->dx, 10);
  EXPECT_EQ(drag->dy, -4);
  EXPECT_FALSE(driver.DragWindow({}).has_value()); // "ten" is asked again, then cancelled

  DialogRequest dialog;
  dialog.template_id = 208;
  dialog.caption = "签章设置";
  dialog.controls.push_back(DialogControl{
      1543, "ComboBox", "", true, true, 0, {"服务器", "电子钥匙", "本机"}, 0, {}, ""});
  // text keeps the rest of its line, spaces included; check and select carry a number; press
  // carries a control id. Ids 1524 and 1557 are accepted although the dialog lists only 1543.
  auto actions = driver.AnswerDialog(dialog);
  ASSERT_EQ(actions.size(), 4u);
  EXPECT_EQ(actions[0].kind, DialogAction::Kind::kSetText);
  EXPECT_EQ(actions[0].text, "张 三");
  EXPECT_EQ(actions[1].value, 1);
  EXPECT_EQ(actions[2].kind, DialogAction::Kind::kSelect);
  EXPECT_EQ(actions[3].kind, DialogAction::Kind::kPress);
  EXPECT_EQ(actions[3].control_id, 1);
  EXPECT_NE(out.str().find("[dialog 208] 签章设置\n  1543 ComboBox \"\" [0:服务器, 1:电子钥匙, "
                           "2:本机] selected 0\n"),
            std::string::npos)
      << out.str();
}

TEST(TerminalDriver, DrawsProgressAsABarOnOneLine) {
  std::istringstream in;
  std::ostringstream out;
  TerminalDriver driver(in, out);
  driver.SetProgress(30); // nothing shown yet
  driver.ShowProgress("正在分析文件");
  driver.SetProgress(50);
  driver.SetProgress(150);
  driver.HideProgress();
  driver.HideProgress();
  // Each redraw starts with \r to overwrite one line with a ten-slot bar: 50 fills 5 slots and 150
  // is clamped to 100. SetProgress before ShowProgress printed nothing, the first HideProgress
  // ends the line, and the second prints nothing.
  EXPECT_EQ(out.str(), "\r正在分析文件 [          ] 0%"
                       "\r正在分析文件 [#####     ] 50%"
                       "\r正在分析文件 [##########] 100%\n");
}

TEST(TerminalDriver, ShowsADialogAsAFormAndReadsEveryAction) {
  // Page 205 is accepted although the sheet lists only pages 202 and 204.
  std::istringstream in("multiselect 1529 0 2\npage 205\n");
  std::ostringstream out;
  TerminalDriver driver(in, out);
  DialogRequest sheet;
  sheet.template_id = 204;
  sheet.caption = "绑定设置";
  sheet.pages = {{202, "用户信息"}, {204, "绑定设置"}};
  // DialogControl is built positionally: id, class, text, two flags, a number, items, selected
  // index, selections, and a description printed in place of the class when non-empty.
  DialogControl list{1529,
                     "ListBox",
                     "",
                     true,
                     true,
                     0,
                     {"文件节 1", "文件节 2"},
                     0,
                     {0, 1},
                     "multi-select list box"};
  DialogControl secret{1512, "Edit", "***", true, true, 0, {}, -1, {}, "masked edit"};
  // Its second flag is false, so the form leaves this control out.
  DialogControl gone{1514, "Edit", "hidden", true, false, 0, {}, -1, {}, "edit"};
  sheet.controls = {list, secret, gone};
  auto actions = driver.AnswerDialog(sheet);
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].kind, DialogAction::Kind::kMultiSelect);
  EXPECT_EQ(actions[0].values, (std::vector<int>{0, 2}));
  EXPECT_EQ(actions[1].kind, DialogAction::Kind::kPage);
  EXPECT_EQ(actions[1].value, 205);
  const std::string form = out.str();
  // The current page, 204, is marked with an asterisk.
  EXPECT_NE(form.find("  pages:  202 用户信息  *204 绑定设置\n"), std::string::npos) << form;
  EXPECT_NE(form.find("  1529 multi-select list box \"\" [0:文件节 1, 1:文件节 2] selected 0 1\n"),
            std::string::npos)
      << form;
  // With no items and a selected index of -1, the line ends after the quoted text.
  EXPECT_NE(form.find("  1512 masked edit \"***\"\n"), std::string::npos) << form;
  EXPECT_EQ(form.find("hidden"), std::string::npos) << form;
}

} // namespace
} // namespace veq::platform
