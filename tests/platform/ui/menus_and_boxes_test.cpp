// Menus, message boxes and the open-file dialog: what the window manager builds and what it
// asks the user through the driver.
#include "platform/text/text.h"
#include "platform/ui/window_manager.h"
#include "tests/platform/ui/ui_fixture.h"

namespace veq::platform {
namespace {

// BuildMenu returns a bar whose only item, at position 0, is the popup. The popup holds five
// items: 314, a separator, 312, the submenu at position 3 (318, a separator, 319), then 315.
class MenuTest : public UiTest {
protected:
  // A context menu shaped like the seal's: items, separators and a submenu.
  HMENU BuildMenu() {
    HMENU popup = wm().CreatePopupMenu();
    HMENU verify = wm().CreatePopupMenu();
    wm().AppendMenu(popup, MF_STRING, 314, veq::text::Utf8ToAnsi("签章(&S)"));
    wm().AppendMenu(popup, MF_SEPARATOR, 0, "");
    wm().AppendMenu(popup, MF_STRING, 312, veq::text::Utf8ToAnsi("签章信息(&I)"));
    wm().AppendMenu(verify, MF_STRING, 318, veq::text::Utf8ToAnsi("签章和文档绑定(&B)"));
    wm().AppendMenu(verify, MF_SEPARATOR, 0, "");
    wm().AppendMenu(verify, MF_STRING, 319, "check");
    // With MF_POPUP, the submenu handle goes in the id slot.
    wm().AppendMenu(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(verify),
                    veq::text::Utf8ToAnsi("验证(&V)"));
    wm().AppendMenu(popup, MF_STRING, 315, veq::text::Utf8ToAnsi("移动签章(&M)"));
    HMENU bar = wm().CreateMenu();
    wm().AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), "");
    return bar;
  }
};

TEST_F(MenuTest, ItemsAreFoundByPositionAndByCommandThroughSubmenus) {
  HMENU bar = BuildMenu();
  HMENU popup = wm().GetSubMenu(bar, 0);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(wm().GetMenuItemCount(popup), 5);
  EXPECT_EQ(wm().GetMenuItemID(popup, 0), 314u);
  EXPECT_EQ(wm().GetMenuItemID(popup, 3), static_cast<UINT>(-1)); // the submenu
  EXPECT_EQ(wm().GetMenuState(popup, 1, MF_BYPOSITION), MF_SEPARATOR);
  EXPECT_EQ(wm().GetMenuString(popup, 318, MF_BYCOMMAND),
            veq::text::Utf8ToAnsi("签章和文档绑定(&B)"));

  struct Case {
    UINT item;
    UINT flags;
    UINT previous;
  };
  // Each case gives the state before the change. 315 is grayed twice, so the second call reports
  // MF_GRAYED. 318 is found by command inside the submenu. Position 0 is item 314, grayed and then
  // enabled again. An unknown command, or a position past the five items, returns -1.
  const Case cases[] = {
      {315, MF_BYCOMMAND | MF_GRAYED, MF_ENABLED},
      {315, MF_BYCOMMAND | MF_GRAYED, MF_GRAYED},
      {318, MF_BYCOMMAND | MF_GRAYED, MF_ENABLED}, // inside the submenu
      {0, MF_BYPOSITION | MF_GRAYED, MF_ENABLED},
      {0, MF_BYPOSITION | MF_ENABLED, MF_GRAYED},
      {999, MF_BYCOMMAND | MF_GRAYED, static_cast<UINT>(-1)},
      {9, MF_BYPOSITION | MF_GRAYED, static_cast<UINT>(-1)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wm().EnableMenuItem(popup, c.item, c.flags), c.previous) << c.item;
  EXPECT_EQ(wm().GetMenuState(popup, 315, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
  EXPECT_EQ(wm().GetMenuState(popup, 314, MF_BYCOMMAND) & MF_GRAYED, 0u);

  // Destroying the bar also destroys the popup under it, and a second destroy of the same handle
  // fails.
  EXPECT_TRUE(wm().DestroyMenu(bar));
  EXPECT_EQ(wm().GetMenuItemCount(popup), -1); // submenus go with their menu
  EXPECT_FALSE(wm().DestroyMenu(bar));
}

TEST_F(MenuTest, TrackPopupMenuReturnsTheCommandTheUserChose) {
  HMENU bar = BuildMenu();
  HMENU popup = wm().GetSubMenu(bar, 0);
  // MF_BYCOMMAND is 0 in Win32, so with no by-flag this grays item 315 by command.
  wm().EnableMenuItem(popup, 315, MF_GRAYED);
  HWND owner = Create("owner", WS_POPUP, {0, 0, 10, 10});
  const UINT flags = TPM_LEFTALIGN | TPM_RETURNCMD | TPM_NONOTIFY;

  // TPM_RETURNCMD makes TrackPopupMenu return the chosen command. An answer of 0 means the menu
  // was dismissed and returns 0.
  driver().ExpectMenu(318).ExpectMenu(0);
  EXPECT_EQ(wm().TrackPopupMenu(popup, flags, 10, 20, 0, owner, nullptr), 318);
  EXPECT_EQ(wm().TrackPopupMenu(popup, flags, 10, 20, 0, owner, nullptr), 0);
  EXPECT_TRUE(driver().AllAnswered());

  // The user sees the texts as UTF-8 and which items are grayed.
  const std::string& seen = driver().Log()[0].description;
  EXPECT_NE(seen.find("314 \"签章(&S)\""), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"验证(&V)\" [318 \"签章和文档绑定(&B)\", 319 \"check\"]"),
            std::string::npos)
      << seen;
  EXPECT_NE(seen.find("315 \"移动签章(&M)\" (grayed)"), std::string::npos) << seen;
  // The log text holds every item's text on its own line in menu order, with submenu items
  // included and separators left out.
  EXPECT_EQ(driver().Log()[0].text, "签章(&S)\n签章信息(&I)\n验证(&V)\n签章和文档绑定(&B)\ncheck\n"
                                    "移动签章(&M)");

  // A grayed item cannot be chosen.
  driver().ExpectMenu(315);
  EXPECT_THROW(wm().TrackPopupMenu(popup, flags, 0, 0, 0, owner, nullptr), UnexpectedRequest);
  // The refusal is recorded in Unexpected as well as thrown.
  ASSERT_EQ(driver().Unexpected().size(), 1u);
  EXPECT_NE(driver().Unexpected()[0].find("315 is grayed"), std::string::npos);
}

// Without TPM_RETURNCMD the call returns nonzero and the choice goes to the owner as WM_COMMAND.
// It only arrives once messages are pumped.
TEST_F(MenuTest, WithoutReturnCmdTheChoiceArrivesAsWmCommand) {
  HMENU popup = wm().GetSubMenu(BuildMenu(), 0);
  HWND owner = Create("owner", WS_POPUP, {0, 0, 10, 10});
  driver().ExpectMenu(312);
  EXPECT_TRUE(wm().TrackPopupMenu(popup, TPM_LEFTALIGN, 0, 0, 0, owner, nullptr));
  wm().PumpMessages();
  auto commands = Messages(WM_COMMAND);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(LOWORD(commands[0].wParam), 312);
}

TEST_F(UiTest, MessageBoxesAskTheDriverInUtf8AndReturnItsButton) {
  const std::string text = veq::text::Utf8ToAnsi("重新签章吗？");
  const std::string caption = veq::text::Utf8ToAnsi("Norvale电子签章系统 - 询问");
  // Expectations match by substring, so the shorter text matches the asked one with its trailing
  // punctuation. Answers are used in order: IDYES, then IDNO.
  driver().ExpectMessageBox("重新签章吗", IDYES).ExpectMessageBox("重新签章", IDNO);
  EXPECT_EQ(wm().MessageBox(nullptr, text, caption, MB_YESNO | MB_ICONQUESTION), IDYES);
  EXPECT_EQ(wm().MessageBox(nullptr, text, caption, MB_YESNO | MB_ICONQUESTION), IDNO);

  ASSERT_EQ(driver().Log().size(), 2u);
  // The driver sees the UTF-8 form of the ANSI text and caption, and the icon is kept apart from
  // the button flags.
  EXPECT_EQ(driver().Log()[0].text, "重新签章吗？");
  EXPECT_EQ(driver().Log()[0].caption, "Norvale电子签章系统 - 询问");
  EXPECT_EQ(driver().Log()[0].icon, MB_ICONQUESTION);
}

TEST_F(UiTest, AMessageBoxWithoutADriverNamesWhatWasAsked) {
  // With no driver installed, asking a message box throws, and the message names the caption and
  // then the text.
  test_.platform().driver.reset();
  try {
    wm().MessageBox(nullptr, "disk full", "error", MB_OK | MB_ICONERROR);
    FAIL() << "expected UnexpectedRequest";
  } catch (const UnexpectedRequest& error) {
    EXPECT_NE(std::string(error.what()).find("message box \"error\": \"disk full\""),
              std::string::npos)
        << error.what();
  }
}

TEST_F(UiTest, OpenFileDialogGivesAnAnsiPathOrNothing) {
  // The script gives a UTF-8 path, and the caller gets it back in ANSI. The filter reaches the
  // driver as UTF-8. The second call is answered by the cancel entry and gives no value.
  driver().ExpectOpenFile("/tmp/证书.cer").ExpectOpenFileCancel();
  auto chosen =
      wm().GetOpenFileName(nullptr, veq::text::Utf8ToAnsi("证书文件 (DER编码 X.509)|*.CER||"),
                           "USER.CER", OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, veq::text::Utf8ToAnsi("/tmp/证书.cer"));
  EXPECT_EQ(driver().Log()[0].text, "证书文件 (DER编码 X.509)|*.CER||");
  EXPECT_FALSE(wm().GetOpenFileName(nullptr, "", "", 0).has_value());
}

} // namespace
} // namespace veq::platform
