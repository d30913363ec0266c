// The scripted user: matching requests against the script, failing loudly and clearly on
// anything else, and reading scripts from JSON.
#include "platform/ui/scripted_driver.h"
#include "tests/support/test_platform.h"

#include <fstream>
#include <gtest/gtest.h>

namespace veq::platform {
namespace {

// Builds a message box request with only its text, caption and buttons set.
MessageBoxRequest Box(std::string text, UINT buttons = MB_OK, std::string caption = "提示") {
  MessageBoxRequest request;
  request.text = std::move(text);
  request.caption = std::move(caption);
  request.buttons = buttons;
  return request;
}

// Builds a dialog request holding only the template id and caption.
DialogRequest Dialog(int id, std::string caption) {
  DialogRequest request;
  request.template_id = id;
  request.caption = std::move(caption);
  return request;
}

// The two items differ only in their second flag. Expecting 315 fails as grayed, so false in that
// flag is what grays an item.
MenuRequest Menu() {
  MenuRequest request;
  request.items.push_back(MenuItem{314, "签章(&S)", false, true, false, {}});
  request.items.push_back(MenuItem{315, "移动签章(&M)", false, false, false, {}});
  return request;
}

// Entries of every kind sit in one queue and are used strictly in order. ExpectMessageBox("")
// matches any text and, with no answer given, answers IDOK.
TEST(ScriptedDriver, AnswersMatchingRequestsInOrder) {
  ScriptedDriver driver;
  driver.ExpectMessageBox("重新签章吗", IDYES)
      .ExpectMenu(314)
      .ExpectOpenFile("/tmp/a.cer")
      .ExpectDrag(10, -4)
      .ExpectDialog(208, {ScriptedDriver::SetText(1524, "张三"), ScriptedDriver::Press(IDOK)})
      .ExpectMessageBox(""); // any text
  EXPECT_EQ(driver.Remaining(), 6u);

  // The expected text matches the asked one as a substring, so the trailing punctuation does not
  // matter.
  EXPECT_EQ(driver.AnswerMessageBox(Box("重新签章吗？", MB_YESNO)), IDYES);
  EXPECT_EQ(driver.ChooseMenuCommand(Menu()), 314u);
  EXPECT_EQ(driver.ChooseOpenFile(OpenFileRequest{}), "/tmp/a.cer");
  auto drag = driver.DragWindow(DragRequest{});
  ASSERT_TRUE(drag.has_value());
  EXPECT_EQ(drag->dx, 10);
  EXPECT_EQ(drag->dy, -4);
  auto actions = driver.AnswerDialog(Dialog(208, "签章设置"));
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].kind, DialogAction::Kind::kSetText);
  EXPECT_EQ(actions[0].control_id, 1524);
  EXPECT_EQ(actions[0].text, "张三");
  EXPECT_EQ(actions[1].kind, DialogAction::Kind::kPress);
  EXPECT_EQ(driver.AnswerMessageBox(Box("whatever")), IDOK);

  EXPECT_TRUE(driver.AllAnswered());
  EXPECT_TRUE(driver.Unexpected().empty());
  // MessageTexts keeps the full text of every message box answered, in order. Log keeps one entry
  // per request of any kind, with the dialog as the fifth.
  EXPECT_EQ(driver.MessageTexts(), (std::vector<std::string>{"重新签章吗？", "whatever"}));
  EXPECT_EQ(driver.Log().size(), 6u);
  EXPECT_EQ(driver.Log()[4].dialog_id, 208);
}

// Each case starts from a fresh driver, sets up a script and sends one request that does not fit.
// The thrown message must contain all its parts. The same message must be recorded in Unexpected,
// and the request still goes into the log.
TEST(ScriptedDriver, UnexpectedRequestsFailNamingTheRequestAndAreRecorded) {
  struct Case {
    const char* name;
    std::function<void(ScriptedDriver&)> script;
    std::function<void(ScriptedDriver&)> request;
    std::vector<std::string> message_parts;
  };
  // Failures name the request as seen and, where an entry was waiting, what that entry expected.
  // The cases cover a wrong kind, a different dialog id, an answer the box has no button for, and
  // a menu item that is grayed or absent.
  const std::vector<Case> cases = {
      {"empty script",
       [](ScriptedDriver&) {},
       [](ScriptedDriver& d) { d.AnswerMessageBox(Box("本签章没有证书!", MB_OK, "提示")); },
       {"unexpected message box \"提示\": \"本签章没有证书!\"", "no answer left"}},
      {"other text",
       [](ScriptedDriver& d) { d.ExpectMessageBox("重新签章吗", IDYES); },
       [](ScriptedDriver& d) { d.AnswerMessageBox(Box("您输入的密码不正确!")); },
       {"\"您输入的密码不正确!\"", "expects message box containing \"重新签章吗\" -> Yes"}},
      {"other kind",
       [](ScriptedDriver& d) { d.ExpectMenu(318); },
       [](ScriptedDriver& d) { d.AnswerMessageBox(Box("x")); },
       {"unexpected message box", "expects menu -> 318"}},
      {"other dialog",
       [](ScriptedDriver& d) { d.ExpectDialog(209, {}); },
       [](ScriptedDriver& d) { d.AnswerDialog(Dialog(208, "签章设置")); },
       {"unexpected dialog 208 \"签章设置\"", "expects dialog 209"}},
      {"button the box lacks",
       [](ScriptedDriver& d) { d.ExpectMessageBox("x", IDYES); },
       [](ScriptedDriver& d) { d.AnswerMessageBox(Box("x", MB_OK)); },
       {"Yes is not one of its buttons"}},
      {"grayed menu item",
       [](ScriptedDriver& d) { d.ExpectMenu(315); },
       [](ScriptedDriver& d) { d.ChooseMenuCommand(Menu()); },
       {"315 is grayed"}},
      {"missing menu item",
       [](ScriptedDriver& d) { d.ExpectMenu(999); },
       [](ScriptedDriver& d) { d.ChooseMenuCommand(Menu()); },
       {"999 is not in the menu"}},
      {"unscripted drag",
       [](ScriptedDriver&) {},
       [](ScriptedDriver& d) {
         DragRequest drag;
         drag.title = "seal";
         d.DragWindow(drag);
       },
       {"unexpected window drag of \"seal\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDriver driver;
    c.script(driver);
    std::string message;
    // If nothing throws, message stays empty, so the part checks and the Unexpected count both
    // fail for that case.
    try {
      c.request(driver);
    } catch (const UnexpectedRequest& error) {
      message = error.what();
    }
    for (const std::string& part : c.message_parts)
      EXPECT_NE(message.find(part), std::string::npos) << message;
    ASSERT_EQ(driver.Unexpected().size(), 1u);
    EXPECT_EQ(driver.Unexpected()[0], message);
    EXPECT_EQ(driver.Log().size(), 1u); // seen even though not answered
  }
}

// Each waiting entry is described on its own line in script order, with no trailing newline. A
// menu answer of 0 reads as dismissed.
TEST(ScriptedDriver, ReportsWhatIsStillWaiting) {
  ScriptedDriver driver;
  driver.ExpectMessageBox("a", IDNO).ExpectOpenFileCancel().ExpectDragCancel().ExpectMenu(0);
  EXPECT_FALSE(driver.AllAnswered());
  EXPECT_EQ(driver.DescribeRemaining(), "message box containing \"a\" -> No\n"
                                        "open-file dialog -> cancelled\n"
                                        "window drag -> cancelled\n"
                                        "menu -> dismissed");
}

// Show, set and hide are recorded in call order, with the text on the show and the position on the
// set.
TEST(ScriptedDriver, RecordsTheProgressWindow) {
  ScriptedDriver driver;
  driver.ShowProgress("正在分析文件，请您稍等 ... ");
  driver.SetProgress(50);
  driver.HideProgress();
  ASSERT_EQ(driver.Progress().size(), 3u);
  EXPECT_EQ(driver.Progress()[0].text, "正在分析文件，请您稍等 ... ");
  EXPECT_EQ(driver.Progress()[1].position, 50);
  EXPECT_EQ(driver.Progress()[2].kind, ProgressEvent::Kind::kHide);
}

// In JSON, "answer" takes a button name or a number and means OK when absent; 2 answers IDCANCEL.
// A menu of 0 dismisses, and null for "file" or "drag" cancels. "check" takes 1 or false as its
// state.
TEST(ScriptedDriverJson, ReadsEveryKindOfAnswer) {
  ScriptedDriver driver;
  driver.LoadScript(R"([
    {"messagebox": "重新签章吗", "answer": "yes"},
    {"messagebox": "没有证书"},
    {"messagebox": "", "answer": 2},
    {"menu": 318},
    {"menu": 0},
    {"file": "/tmp/x.cer"},
    {"file": null},
    {"drag": [10, -4]},
    {"drag": null},
    {"dialog": 208, "actions": [{"text": [1524, "张三"]}, {"check": [1557, 1]},
                                {"check": [1558, false]}, {"select": [1543, 2]},
                                {"press": 1}]}
  ])");
  ASSERT_EQ(driver.Remaining(), 10u);
  EXPECT_EQ(driver.AnswerMessageBox(Box("重新签章吗？", MB_YESNO)), IDYES);
  EXPECT_EQ(driver.AnswerMessageBox(Box("本签章没有证书!")), IDOK);
  EXPECT_EQ(driver.AnswerMessageBox(Box("?", MB_OKCANCEL)), IDCANCEL);
  MenuRequest menu;
  menu.items.push_back(MenuItem{0,
                                "验证(&V)",
                                false,
                                true,
                                false,
                                {MenuItem{318, "签章和文档绑定(&B)", false, true, false, {}}}});
  // 318 sits only in the submenu of item 0, so the choice is found through the nested items.
  EXPECT_EQ(driver.ChooseMenuCommand(menu), 318u);
  EXPECT_EQ(driver.ChooseMenuCommand(menu), 0u);
  EXPECT_EQ(driver.ChooseOpenFile({}), "/tmp/x.cer");
  EXPECT_EQ(driver.ChooseOpenFile({}), std::nullopt);
  EXPECT_EQ(driver.DragWindow({})->dy, -4);
  EXPECT_FALSE(driver.DragWindow({}).has_value());
  auto actions = driver.AnswerDialog(Dialog(208, "签章设置"));
  ASSERT_EQ(actions.size(), 5u);
  EXPECT_EQ(actions[0].text, "张三");
  EXPECT_EQ(actions[1].kind, DialogAction::Kind::kCheck);
  EXPECT_EQ(actions[1].value, 1);
  // The script's false comes out as value 0.
  EXPECT_EQ(actions[2].value, 0);
  EXPECT_EQ(actions[3].kind, DialogAction::Kind::kSelect);
  EXPECT_EQ(actions[3].control_id, 1543);
  EXPECT_EQ(actions[3].value, 2);
  EXPECT_EQ(actions[4].kind, DialogAction::Kind::kPress);
  EXPECT_EQ(actions[4].control_id, 1);
  EXPECT_TRUE(driver.AllAnswered());
}

TEST(ScriptedDriverJson, RefusesScriptsItCannotReadSayingWhere) {
  struct Case {
    const char* script;
    const char* message_part;
  };
  // Entries are numbered from 1 and quoted back as compact JSON, as in "entry 2 5" for a bare 5 in
  // second place. A menu id given as a string is refused rather than converted.
  const Case cases[] = {
      {"[{\"messagebox\": \"x\"", "not JSON"},
      {"{\"menu\": 1}", "must be a JSON array"},
      {"[{\"menu\": 1}, 5]", "entry 2 5: an entry must be an object"},
      {"[{\"messagebox\": \"x\", \"answer\": \"maybe\"}]", "unknown button \"maybe\""},
      {"[{\"beep\": 1}]", "entry 1 {\"beep\":1}: an entry needs one of"},
      {"[{\"drag\": [1]}]", "\"drag\" takes [dx, dy] or null"},
      {"[{\"dialog\": 208, \"actions\": [{\"poke\": 1}]}]", "unknown dialog action"},
      {"[{\"dialog\": 208, \"actions\": [{\"check\": 1557}]}]", "\"check\" takes [control id"},
      {"[{\"menu\": \"318\"}]", "entry 1"},
  };
  for (const Case& c : cases) {
    ScriptedDriver driver;
    try {
      driver.LoadScript(c.script);
      ADD_FAILURE() << "accepted " << c.script;
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos)
          << c.script << " -> " << error.what();
    }
    // A failed load adds nothing, not even a valid earlier entry, so Remaining stays 0.
    EXPECT_EQ(driver.Remaining(), 0u);
  }
}

TEST(ScriptedDriverJson, LoadsAnAnswersFile) {
  test::TestPlatform test;
  std::string path = test.path("answers.json");
  // The std::ofstream is a temporary, so it is closed and flushed at the end of this statement,
  // before LoadScriptFile reads the file.
  std::ofstream(path) << R"([{"menu": 315}, {"drag": [3, 4]}])";
  ScriptedDriver driver;
  driver.LoadScriptFile(path);
  EXPECT_EQ(driver.Remaining(), 2u);
  // A missing file throws std::runtime_error whose message includes the file name.
  try {
    driver.LoadScriptFile(test.path("missing.json"));
    ADD_FAILURE() << "read a missing file";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("missing.json"), std::string::npos);
  }
}

} // namespace
} // namespace veq::platform
