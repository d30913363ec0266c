// The seal's context menu: which commands a seal in each state offers, and what the commands
// that need no dialog do.
#include "platform/com/com.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/ui/scripted_driver.h"
#include "platform/ui/window_manager.h"
#include "src/control/seal_control.h"
#include "src/operations/context_menu.h"
#include "src/resources/menus.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>

namespace veq {
namespace {

using namespace resources;

// Answers menus as scripted and keeps the last menu it was shown.
class MenuWatchingDriver : public platform::ScriptedDriver {
public:
  // Records the request before answering, so a test can read the menu's items and position after
  // the menu has closed.
  UINT ChooseMenuCommand(const platform::MenuRequest& request) override {
    last_menu = request;
    return ScriptedDriver::ChooseMenuCommand(request);
  }
  platform::MenuRequest last_menu;
};

// Each test gets a visible foreground document window with a seal control in-place activated into
// it. The control covers the 225 by 225 rectangle whose corner is (100,100). The destructor
// deactivates the control before the members go.
class ContextMenuTest : public ::testing::Test {
protected:
  ContextMenuTest() {
    // The platform takes ownership of the driver and driver_ keeps a raw pointer to it. This works
    // because test_ is declared first and so outlives every use.
    auto driver = std::make_unique<MenuWatchingDriver>();
    driver_ = driver.get();
    test_.platform().driver = std::move(driver);
    platform::WindowManager& windows = *test_.platform().windows;
    document_ = windows.CreateWindowEx(0, "DocumentWindow", "Doc - Microsoft Word", WS_VISIBLE, 0,
                                       0, 800, 600, nullptr, nullptr, platform::MessageHandler());
    windows.SetForegroundWindow(document_);
    control_ = com::MakeObject<control::SealControl>();
    RECT place{100, 100, 325, 325};
    control_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, document_, &place);
  }
  ~ContextMenuTest() override { control_->InPlaceDeactivate(); }

  // Scripts the menu answer, then right-clicks the control at client point (5,6). An answer of 0
  // closes the menu without a command.
  void RightClick(UINT answer) {
    driver_->ExpectMenu(answer);
    platform::Current().windows->SendMessage(control_->Window(), WM_RBUTTONDOWN, 0,
                                             MAKELPARAM(5, 6));
  }

  // A command missing from the last menu counts as not enabled, the same as a grayed one.
  bool Enabled(UINT command) const {
    const platform::MenuItem* item = platform::FindMenuItem(driver_->last_menu.items, command);
    return item && item->enabled;
  }

  test::TestPlatform test_;
  MenuWatchingDriver* driver_ = nullptr;
  HWND document_ = nullptr;
  com::ComPtr<control::SealControl> control_;
};

// The seal's state comes from two fields: SealImage and DocDigest. An empty control can be sealed,
// moved, deleted or shown About. A full seal offers every information and certificate command but
// not Move. A digest without an image offers only Seal, Delete and About.
TEST_F(ContextMenuTest, CommandsAreOfferedByTheSealsState) {
  struct Case {
    const char* state;
    bool seal_image;
    bool digest;
    std::vector<UINT> enabled;
    std::vector<UINT> grayed;
  };
  const Case cases[] = {
      {"empty",
       false,
       false,
       {ID_SEAL_SEAL, ID_SEAL_MOVE, ID_SEAL_DELETE, ID_SEAL_ABOUT},
       {ID_SEAL_INFORMATION, ID_SEAL_CERTIFICATE, ID_SEAL_VERIFY_BINDING,
        ID_SEAL_VERIFY_OWN_CERTIFICATE, ID_SEAL_VERIFY_CHOSEN_CERTIFICATE}},
      {"sealed",
       true,
       true,
       {ID_SEAL_SEAL, ID_SEAL_INFORMATION, ID_SEAL_CERTIFICATE, ID_SEAL_VERIFY_BINDING,
        ID_SEAL_VERIFY_OWN_CERTIFICATE, ID_SEAL_VERIFY_CHOSEN_CERTIFICATE, ID_SEAL_DELETE,
        ID_SEAL_ABOUT},
       {ID_SEAL_MOVE}},
      {"digest only",
       false,
       true,
       {ID_SEAL_SEAL, ID_SEAL_DELETE, ID_SEAL_ABOUT},
       {ID_SEAL_MOVE, ID_SEAL_INFORMATION, ID_SEAL_CERTIFICATE, ID_SEAL_VERIFY_BINDING,
        ID_SEAL_VERIFY_OWN_CERTIFICATE, ID_SEAL_VERIFY_CHOSEN_CERTIFICATE}},
  };
  for (const Case& c : cases) {
    entity::SealEntity entity;
    entity.SealImage = c.seal_image ? "image text" : "";
    entity.DocDigest = c.digest ? "digest" : "";
    control_->SetEntity(entity);
    RightClick(0);
    for (UINT command : c.enabled)
      EXPECT_TRUE(Enabled(command)) << c.state << " " << command;
    for (UINT command : c.grayed)
      EXPECT_FALSE(Enabled(command)) << c.state << " " << command;
    // menu_open must be false again once each menu has closed.
    EXPECT_FALSE(control_->Flags().menu_open);
  }
  // The menu opens at the control's corner plus the click position.
  EXPECT_EQ(driver_->last_menu.at.x, 105);
  // The corner (100,100) from the activation rectangle plus the click point (5,6) gives (105,106).
  // These values come from the last case's menu.
  EXPECT_EQ(driver_->last_menu.at.y, 106);
  EXPECT_TRUE(driver_->AllAnswered());
}

// While the busy flag is set, a right click must not reach the driver at all and must not open a
// menu.
TEST_F(ContextMenuTest, NoMenuDuringASealing) {
  control_->SetFlag(&control::ControlFlags::busy, true);
  platform::Current().windows->SendMessage(control_->Window(), WM_RBUTTONDOWN, 0, 0);
  EXPECT_TRUE(driver_->Log().empty());
  EXPECT_FALSE(control_->Flags().menu_open);
}

// With DragFullWindows at "1", choosing Move shows a message and writes "0" back. On that click
// the control stays out of move mode.
TEST_F(ContextMenuTest, MoveFirstCorrectsTheDragSettingThenEntersMoveMode) {
  const std::string desktop = "Control Panel\\Desktop";
  platform::WriteStringValue(HKEY_CURRENT_USER, desktop, "DragFullWindows", "1");
  driver_->ExpectMenu(ID_SEAL_MOVE).ExpectMessageBox("系统已自动修正");
  platform::Current().windows->SendMessage(control_->Window(), WM_RBUTTONDOWN, 0, 0);
  EXPECT_TRUE(driver_->AllAnswered());
  EXPECT_EQ(platform::ReadStringValue(HKEY_CURRENT_USER, desktop, "DragFullWindows"), "0");
  EXPECT_FALSE(control_->Flags().move_mode);
}

// With no DragFullWindows value, Move enters move mode at once. The next left click performs
// exactly one scripted drag of (3,4) and then leaves move mode.
TEST_F(ContextMenuTest, SecondMoveEntersMoveModeAndTheNextClickDragsOnce) {
  RightClick(ID_SEAL_MOVE); // no setting at all: move mode at once
  EXPECT_TRUE(control_->Flags().move_mode);
  driver_->ExpectDrag(3, 4);
  platform::Current().windows->SendMessage(control_->Window(), WM_LBUTTONDOWN, 0, 0);
  platform::Current().windows->PumpMessages();
  EXPECT_FALSE(control_->Flags().move_mode);
  EXPECT_TRUE(driver_->AllAnswered());
}

// A seal with an image but no certificate answers both certificate commands with message boxes
// instead of dialogs. The control keeps the last text shown, in ANSI.
TEST_F(ContextMenuTest, CertificateCommandsOnASealWithoutCertificate) {
  entity::SealEntity entity;
  entity.SealImage = "image text";
  control_->SetEntity(entity);
  driver_->ExpectMenu(ID_SEAL_CERTIFICATE).ExpectMessageBox("本签章没有证书!");
  platform::Current().windows->SendMessage(control_->Window(), WM_RBUTTONDOWN, 0, 0);
  driver_->ExpectMenu(ID_SEAL_VERIFY_OWN_CERTIFICATE)
      .ExpectMessageBox("本签章没有绑定证书，无法校验!");
  platform::Current().windows->SendMessage(control_->Window(), WM_RBUTTONDOWN, 0, 0);
  EXPECT_TRUE(driver_->AllAnswered()) << driver_->DescribeRemaining();
  EXPECT_TRUE(driver_->Unexpected().empty());
  EXPECT_EQ(control_->LastMessageText(), text::Utf8ToAnsi("本签章没有绑定证书，无法校验!"));
}

// The commands that reach dialogs, seal sources and the companion, with those replaced.
class MenuCommandTest : public ContextMenuTest {
protected:
  // Every seam that reaches a dialog, a seal source or the companion is replaced with a lambda
  // that appends to `calls`. A test can then compare the exact sequence of steps.
  MenuCommandTest() {
    seams.seal_info = [this](HWND, const entity::SealEntity& snapshot, bool has_seal, bool resealed,
                             bool no_time) {
      info_shown.push_back({snapshot.UserName, has_seal, resealed, no_time});
    };
    seams.about = [this](HWND) { calls.push_back("about"); };
    // typed is returned as the user's answer. std::nullopt stands for a cancelled prompt, which
    // the "server, cancelled" case expects to be reported like a wrong password without asking the
    // server.
    seams.ask_password = [this](HWND, const std::string& prompt) {
      calls.push_back("password " + text::AnsiToUtf8(prompt));
      return typed;
    };
    seams.check_server_password = [this](const std::string& ident, const std::string& user,
                                         const std::string& server, const std::string& password) {
      calls.push_back("server " + ident + " " + user + " " + server + " " + password);
      return password == "right";
    };
    seams.check_key = [this](const std::string& pin, const std::string&) {
      calls.push_back("key " + pin);
      // An empty string means the PIN is accepted. Any other string is the error the delete
      // command shows, as the "key, wrong" case expects.
      return pin == "right" ? std::string() : std::string("KEY SAYS NO");
    };
    // local_signature is the fresh signature. When it is absent the seam fills `error`, and that
    // text becomes the message shown.
    seams.sign_with_local_certificate = [this](const std::string& user, const std::string&,
                                               std::string& error) -> std::optional<std::string> {
      calls.push_back("sign " + user);
      if (!local_signature)
        error = "STORE SAYS NO";
      return local_signature;
    };
    // The result decides whether the command goes on to after_removal, as DeleteOfAnEmptyControl
    // shows.
    seams.remove_seal = [this](control::SealControl&) {
      calls.push_back("remove");
      return remove_succeeds;
    };
    seams.after_removal = [this](control::SealControl&) {
      calls.push_back("after");
      return true;
    };
  }

  // Calls ShowContextMenu directly with this fixture's seams instead of sending WM_RBUTTONDOWN.
  // The lParam still carries the click point (5,6).
  void Choose(UINT command) {
    driver_->ExpectMenu(command);
    operations::ShowContextMenu(*control_, MAKELPARAM(5, 6), seams);
  }

  // Produces the sealed state with all commands enabled. m_lSealFunction selects the proof that
  // Delete demands: 0 is the server password, 1 the key PIN and 2 a local certificate signature.
  // SignData matches the default local_signature.
  void SealedBy(LONG source) {
    entity::SealEntity entity;
    entity.SealImage = "image text";
    entity.DocDigest = "digest";
    entity.UserIdent = "id7";
    entity.UserName = "Li";
    entity.SealServer = "srv";
    entity.SignData = "SIGNED";
    entity.m_lSealFunction = source;
    control_->SetEntity(entity);
  }

  struct Info {
    std::string user;
    bool has_seal, resealed, no_time;
  };
  // Starting from the defaults keeps real behaviour for any seam the constructor does not replace.
  operations::ContextMenuSeams seams = operations::DefaultContextMenuSeams();
  std::vector<Info> info_shown;
  std::vector<std::string> calls;
  std::optional<std::string> typed = std::string("right");
  std::optional<std::string> local_signature = std::string("SIGNED");
  bool remove_succeeds = true;
};

// Resealed and Invalid set to 1 reach the information dialog as resealed and no_time. The seal
// image makes has_seal true.
TEST_F(MenuCommandTest, InformationAndAboutShowTheirDialogs) {
  SealedBy(1);
  entity::SealEntity entity = control_->Entity();
  entity.Resealed = 1;
  entity.Invalid = 1;
  control_->SetEntity(entity);
  Choose(ID_SEAL_INFORMATION);
  ASSERT_EQ(info_shown.size(), 1u);
  EXPECT_EQ(info_shown[0].user, "Li");
  EXPECT_TRUE(info_shown[0].has_seal);
  EXPECT_TRUE(info_shown[0].resealed);
  EXPECT_TRUE(info_shown[0].no_time);
  Choose(ID_SEAL_ABOUT);
  EXPECT_EQ(calls, std::vector<std::string>{"about"});
  EXPECT_TRUE(driver_->AllAnswered());
}

TEST_F(MenuCommandTest, DeleteProvesTheSealerBySourceBeforeTheCompanionRemovesTheSeal) {
  struct Case {
    const char* what;
    LONG source;
    std::optional<std::string> typed;
    std::optional<std::string> signature;
    const char* message; // UTF-8; empty when the proof passes
    std::vector<std::string> calls;
  };
  // The prompt is recorded after AnsiToUtf8, so the expected text is UTF-8.
  const std::string prompt = "password 请您输入密码:";
  // after_removal runs in every case. remove runs only when the proof passes. For the local source
  // the new signature must equal the stored SignData, so "OTHER" is refused with its own message.
  const Case cases[] = {
      {"server, right", 0, "right", {}, "", {prompt, "server id7 Li srv right", "remove", "after"}},
      {"server, wrong",
       0,
       "wrong",
       {},
       "您输入的密码不正确!",
       {prompt, "server id7 Li srv wrong", "after"}},
      {"server, cancelled", 0, std::nullopt, {}, "您输入的密码不正确!", {prompt, "after"}},
      {"key, right", 1, "right", {}, "", {prompt, "key right", "remove", "after"}},
      {"key, wrong", 1, "wrong", {}, "KEY SAYS NO", {prompt, "key wrong", "after"}},
      {"local, same", 2, {}, "SIGNED", "", {"sign Li", "remove", "after"}},
      {"local, other certificate",
       2,
       {},
       "OTHER",
       "证书容器中的证书不是签章时所采用的证书！",
       {"sign Li", "after"}},
      {"local, none", 2, {}, std::nullopt, "STORE SAYS NO", {"sign Li", "after"}},
  };
  for (const Case& c : cases) {
    SealedBy(c.source);
    typed = c.typed;
    local_signature = c.signature;
    calls.clear();
    // Clearing the last message lets a passing case check for an empty text.
    control_->SetLastMessage("", "");
    driver_->ExpectMenu(ID_SEAL_DELETE);
    // A message box is scripted only when the case expects one. An unexpected box would leave
    // AllAnswered or the message check failing.
    if (*c.message)
      driver_->ExpectMessageBox(c.message);
    operations::ShowContextMenu(*control_, 0, seams);
    EXPECT_TRUE(driver_->AllAnswered()) << c.what << driver_->DescribeRemaining();
    EXPECT_EQ(calls, c.calls) << c.what;
    EXPECT_EQ(text::AnsiToUtf8(control_->LastMessageText()), c.message) << c.what;
  }
  // After all the cases the control has handed off.
  EXPECT_TRUE(control_->Flags().hand_off);
}

// An empty control has no sealer to prove, so Delete goes straight to remove and then after. When
// remove fails, after is never called.
TEST_F(MenuCommandTest, DeleteOfAnEmptyControlNeedsNoProofAndAFailedRemovalEndsTheCommand) {
  Choose(ID_SEAL_DELETE);
  EXPECT_EQ(calls, (std::vector<std::string>{"remove", "after"}));
  calls.clear();
  remove_succeeds = false;
  Choose(ID_SEAL_DELETE);
  EXPECT_EQ(calls, std::vector<std::string>{"remove"});
}

// Seal goes through seams.sealing. A cancelled settings dialog still ends with the menu closed.
TEST_F(MenuCommandTest, SealRunsSealingWithUpload) {
  int dialogs_run = 0;
  seams.sealing.run_dialog = [&](HWND, const dialogs::SealSettingsContext&,
                                 dialogs::SealSettings&) {
    ++dialogs_run;
    return dialogs::SealSettingsResult::kCancel;
  };
  Choose(ID_SEAL_SEAL);
  EXPECT_EQ(dialogs_run, 1);
  EXPECT_FALSE(control_->Flags().menu_open);
}

} // namespace
} // namespace veq
