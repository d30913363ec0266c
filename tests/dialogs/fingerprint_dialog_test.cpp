// The fingerprint dialog with the real reader control in it, answered through the Driver: the
// person lays a finger on the reader (text into control 1610) and presses it.
#include "platform/com/com.h"
#include "platform/text/text.h"
#include "src/dialogs/dialog_viewer.h"
#include "src/dialogs/fingerprint_dialog.h"
#include "src/dialogs/seal_settings.h"
#include "src/dialogs/seal_settings_services.h"
#include "src/resources/strings.h"
#include "tests/support/components_module.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>

namespace veq::dialogs {
namespace {

using SD = platform::ScriptedDriver;
using text::Utf8ToAnsi;

// The reader control's id: each script here gives it a finger as text and then presses it.
constexpr int kReader = 1610;

// Keeps every dialog request and every close, then lets the script answer.
class WatchingDriver : public SD {
public:
  // Every request in the order it arrived; the looping test clears it each round, since one driver
  // serves the whole fixture.
  std::vector<platform::DialogRequest> seen;
  // Only results of template 220 are kept, in closing order; every close is still passed on to the
  // base driver.
  std::vector<INT_PTR> ended;
  std::vector<platform::DialogAction>
  AnswerDialog(const platform::DialogRequest& request) override {
    // Kept before the base answers, so a request is recorded whatever the script then does with
    // it.
    seen.push_back(request);
    return SD::AnswerDialog(request);
  }
  void DialogEnded(const platform::DialogRequest& request, INT_PTR result) override {
    if (request.template_id == 220)
      ended.push_back(result);
    SD::DialogEnded(request, result);
  }
};

// Looks a control up by id in a request snapshot, the first match winning; a missing id throws, so
// the test fails at the lookup instead of reading a dummy control.
const platform::DialogControl& Control(const platform::DialogRequest& request, int id) {
  for (const platform::DialogControl& control : request.controls)
    if (control.id == id)
      return control;
  throw std::runtime_error("no control " + std::to_string(id));
}

// Zhang San's and Li Si's fingers, as a server would keep them.
constexpr const char* kData = "张三\t张三的右手食指\n李四\t李四的拇指\n";

// One turn of dialog 220: the text is set before the press, so the press finds the finger already
// in the reader.
std::vector<platform::DialogAction> Finger(const char* finger) {
  return {SD::SetText(kReader, finger), SD::Press(kReader)};
}

class FingerprintDialogTest : public ::testing::Test {
protected:
  // Built in the constructor, before SetUp, so component registration and every test run with this
  // driver installed; driver is a non-owning pointer that stays valid while test owns the driver.
  FingerprintDialogTest() {
    auto watching = std::make_unique<WatchingDriver>();
    driver = watching.get();
    test.platform().driver = std::move(watching);
  }
  void SetUp() override { ASSERT_EQ(test::RegisterSealServerComponents(), S_OK); }

  // Both arguments go from UTF-8 to ANSI; data holds one user, a tab and a finger per line, as
  // kData shows, and no parent window is given.
  bool Verify(const char* user, const char* data) {
    return VerifyFingerprint(nullptr, Utf8ToAnsi(user), Utf8ToAnsi(data));
  }

  test::TestPlatform test;
  WatchingDriver* driver = nullptr;
};

TEST_F(FingerprintDialogTest, NoDataTheRightUserAndAnotherUser) {
  struct Case {
    const char* name;
    const char* data;
    std::vector<platform::DialogAction> actions; // empty: the dialog never asks
    bool verified;
  };
  const Case cases[] = {
      {"no data", "", {}, false},
      {"the right user", kData, Finger("张三的右手食指"), true},
      {"another user", kData, Finger("李四的拇指"), false},
  };
  // The empty case queues no dialog, so a dialog shown for missing data would land in Unexpected.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver->seen.clear();
    if (!c.actions.empty())
      driver->ExpectDialog(220, c.actions);
    EXPECT_EQ(Verify("张三", c.data), c.verified);
    // A known user's finger, right or wrong, ends the check in one turn; only an unknown finger
    // asks again.
    EXPECT_EQ(driver->seen.size(), c.actions.empty() ? 0u : 1u);
    EXPECT_TRUE(driver->AllAnswered());
    EXPECT_TRUE(driver->Unexpected().empty());
  }
}

TEST_F(FingerprintDialogTest, TheReaderFillsTheDialogAndItsButtonsAreHidden) {
  driver->ExpectDialog(220, Finger("张三的右手食指"));
  ASSERT_TRUE(Verify("张三", kData));
  ASSERT_EQ(driver->seen.size(), 1u);
  const platform::DialogRequest& shown = driver->seen[0];
  EXPECT_EQ(shown.caption, "指纹验证");
  EXPECT_EQ(Control(shown, kReader).text, "请将手指放在指纹仪上");
  EXPECT_TRUE(Control(shown, kReader).visible);
  // OK and cancel stay in the template but hidden, yet the dialog still closes with IDOK once the
  // finger matches.
  EXPECT_FALSE(Control(shown, IDOK).visible);
  EXPECT_FALSE(Control(shown, IDCANCEL).visible);
  EXPECT_EQ(driver->ended, (std::vector<INT_PTR>{IDOK}));
}

TEST_F(FingerprintDialogTest, AFingerTheReaderDoesNotKnowLeavesTheDialogWaiting) {
  // The unknown finger leaves dialog 220 open for a second turn, whose snapshot shows the retry
  // prompt in the reader.
  driver->ExpectDialog(220, Finger("王五的拇指")).ExpectDialog(220, Finger("张三的右手食指"));
  EXPECT_TRUE(Verify("张三", kData));
  ASSERT_EQ(driver->seen.size(), 2u);
  EXPECT_EQ(Control(driver->seen[1], kReader).text, "未能识别指纹，请重新按手指");
}

TEST_F(FingerprintDialogTest, TheCloseBoxEndsTheCheckUnverified) {
  // The hidden cancel can still be pressed; it closes 220 with IDCANCEL and the check fails.
  driver->ExpectDialog(220, Finger("王五的拇指")).ExpectDialog(220, {SD::Press(IDCANCEL)});
  EXPECT_FALSE(Verify("张三", kData));
  EXPECT_EQ(driver->ended, (std::vector<INT_PTR>{IDCANCEL}));
}

TEST_F(FingerprintDialogTest, WithoutTheReaderComponentTheCheckFailsAtOnce) {
  ASSERT_EQ(test::UnregisterSealServerComponents(), S_OK);
  // Without the reader component false comes back and no dialog is shown.
  EXPECT_FALSE(Verify("张三", kData));
  EXPECT_TRUE(driver->seen.empty());
}

TEST_F(FingerprintDialogTest, TheSettingsDialogsFingerprintModeUsesTheDialog) {
  SealSettingsServices services = DefaultSealSettingsServices();
  // The key reports one certificate name, CRLF-terminated: the user that kData knows.
  services.key_cert_names = [] { return Utf8ToAnsi("张三\r\n"); };
  services.fingerprint_data = [](int, const SealSettings&, const std::string&) {
    return Utf8ToAnsi(kData);
  };
  int seal_data_reads = 0;
  // Counted so the test can show the key's seal data is read once across both passes.
  services.key_seal_data = [&](HWND, const std::string&, SealSettings& settings) {
    ++seal_data_reads;
    settings.seal_image = "key image";
    return true;
  };
  SealSettings settings;
  settings.option = 1;
  settings.lock_file = 0;
  // Li Si's finger on Zhang San's sealing: not verified, the dialog stays; then his own.
  driver->ExpectDialog(208, {SD::Press(IDOK)})
      .ExpectDialog(209, {SD::SetText(1512, "secret"), SD::Press(IDOK)})
      .ExpectDialog(220, Finger("李四的拇指"))
      .ExpectMessageBox("用户身份验证没有通过！")
      .ExpectDialog(208, {SD::Press(IDOK)})
      .ExpectDialog(209, {SD::SetText(1512, "secret"), SD::Press(IDOK)})
      .ExpectDialog(220, Finger("张三的右手食指"));
  // After the wrong finger and its message box the run starts over from 208; the second pass, with
  // the right finger, ends in kOk.
  EXPECT_EQ(RunSealSettingsDialog(nullptr, SealSettingsContext{}, settings, services),
            SealSettingsResult::kOk);
  EXPECT_EQ(seal_data_reads, 1);
  EXPECT_EQ(settings.seal_image, "key image");
  EXPECT_TRUE(driver->AllAnswered()) << driver->DescribeRemaining();
}

TEST_F(FingerprintDialogTest, TheViewerOpensTheSampleUsersCheck) {
  // The sample user's name comes from the string resource, converted to UTF-8 like every other
  // scripted text.
  const std::string user = text::AnsiToUtf8(resources::LoadString(resources::IDS_SAMPLE_NAME));
  driver->ExpectDialog(220, {SD::SetText(kReader, user), SD::Press(kReader)});
  // Only template 220 is scripted, so the viewer shows the fingerprint dialog alone; the sample
  // name pressed on the reader closes it with IDOK.
  EXPECT_TRUE(OpenDialogForViewing(220, nullptr));
  EXPECT_EQ(driver->ended, (std::vector<INT_PTR>{IDOK}));
}

} // namespace
} // namespace veq::dialogs
