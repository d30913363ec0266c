// The seal's context menu: which commands a seal in each state offers, and what the commands
// that need no dialog do.
#include "platform/com/com.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/ui/scripted_driver.h"
#include "platform/ui/window_manager.h"
#include "src/control/seal_control.h"
#include "src/resources/menus.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>

namespace veq {
namespace {

using namespace resources;

// Answers menus as scripted and keeps the last menu it was shown.
class MenuWatchingDriver : public platform::ScriptedDriver {
public:
  UINT ChooseMenuCommand(const platform::MenuRequest& request) override {
    last_menu = request;
    return ScriptedDriver::ChooseMenuCommand(request);
  }
  platform::MenuRequest last_menu;
};

class ContextMenuTest : public ::testing::Test {
protected:
  ContextMenuTest() {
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

  void RightClick(UINT answer) {
    driver_->ExpectMenu(answer);
    platform::Current().windows->SendMessage(control_->Window(), WM_RBUTTONDOWN, 0,
                                             MAKELPARAM(5, 6));
  }

  bool Enabled(UINT command) const {
    const platform::MenuItem* item = platform::FindMenuItem(driver_->last_menu.items, command);
    return item && item->enabled;
  }

  test::TestPlatform test_;
  MenuWatchingDriver* driver_ = nullptr;
  HWND document_ = nullptr;
  com::ComPtr<control::SealControl> control_;
};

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
    EXPECT_FALSE(control_->Flags().menu_open);
  }
  // The menu opens at the control's corner plus the click position.
  EXPECT_EQ(driver_->last_menu.at.x, 105);
  EXPECT_EQ(driver_->last_menu.at.y, 106);
  EXPECT_TRUE(driver_->AllAnswered());
}

TEST_F(ContextMenuTest, NoMenuDuringASealing) {
  control_->SetFlag(&control::ControlFlags::busy, true);
  platform::Current().windows->SendMessage(control_->Window(), WM_RBUTTONDOWN, 0, 0);
  EXPECT_TRUE(driver_->Log().empty());
  EXPECT_FALSE(control_->Flags().menu_open);
}

TEST_F(ContextMenuTest, MoveFirstCorrectsTheDragSettingThenEntersMoveMode) {
  const std::string desktop = "Control Panel\\Desktop";
  platform::WriteStringValue(HKEY_CURRENT_USER, desktop, "DragFullWindows", "1");
  driver_->ExpectMenu(ID_SEAL_MOVE).ExpectMessageBox("系统已自动修正");
  platform::Current().windows->SendMessage(control_->Window(), WM_RBUTTONDOWN, 0, 0);
  EXPECT_TRUE(driver_->AllAnswered());
  EXPECT_EQ(platform::ReadStringValue(HKEY_CURRENT_USER, desktop, "DragFullWindows"), "0");
  EXPECT_FALSE(control_->Flags().move_mode);
}

TEST_F(ContextMenuTest, SecondMoveEntersMoveModeAndTheNextClickDragsOnce) {
  RightClick(ID_SEAL_MOVE); // no setting at all: move mode at once
  EXPECT_TRUE(control_->Flags().move_mode);
  driver_->ExpectDrag(3, 4);
  platform::Current().windows->SendMessage(control_->Window(), WM_LBUTTONDOWN, 0, 0);
  platform::Current().windows->PumpMessages();
  EXPECT_FALSE(control_->Flags().move_mode);
  EXPECT_TRUE(driver_->AllAnswered());
}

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

} // namespace
} // namespace veq
