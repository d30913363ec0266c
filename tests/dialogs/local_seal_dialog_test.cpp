// The local seal dialog's seal server buttons and its live preview, answered through the
// Driver: a seal drawn by the seal server component, handwriting captured by it, and the
// preview showing the chosen seal and ink as the seal would.
#include "platform/cryptoapi/cert_api.h"
#include "platform/gdi/gdi.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "platform/ui/dialog_painter.h"
#include "platform/ui/window_manager.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_keys.h"
#include "src/dialogs/local_seal_dialog.h"
#include "src/render/ink.h"
#include "src/resources/dialog_templates.h"
#include "tests/sources/server_fixture.h"
#include "tests/support/test_key_pair.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>

namespace veq::dialogs {
namespace {

using SD = platform::ScriptedDriver;

constexpr int kDrawSealDialog = 9101;          // the seal server component's own dialogs
constexpr int kCaptureSignatureDialog = 9102;  //
constexpr int kComponentText = 1001;           // their edit
constexpr COLORREF kInkGreen = RGB(0, 160, 0); // a colour nothing else in the dialog has
// The same green as kInkGreen: with red and blue both zero, RGB(0, 160, 0) and the 0xRRGGBB pixel
// order give the same value 0x00A000.
constexpr std::uint32_t kInkGreenPixel = 0x00A000;

// Keeps every dialog request and a picture of the local seal dialog's preview as it was when
// the dialog asked, then lets the script answer.
class WatchingDriver : public SD {
public:
  // Every request, local seal dialog or component dialog, in arrival order; seen[0] is the first
  // 210 turn.
  std::vector<platform::DialogRequest> seen;
  // One picture per turn of IDD_LOCAL_SEAL, taken before that turn's actions run, so previews[i]
  // shows what the earlier turns left. A failed paint still pushes an empty image, keeping indexes
  // in step with the turns.
  std::vector<platform::Image> previews;
  std::vector<platform::DialogAction>
  AnswerDialog(const platform::DialogRequest& request) override {
    seen.push_back(request);
    if (request.template_id == resources::IDD_LOCAL_SEAL) {
      std::vector<std::uint8_t> png;
      platform::Image preview;
      // The preview is found in the live window, not in the request snapshot, because only a
      // window can be painted.
      HWND control =
          platform::Current().windows->GetDlgItem(request.window, resources::IDC_SEAL_PREVIEW);
      if (control && platform::PaintWindowPng(control, &png))
        platform::DecodeImage(png, &preview, nullptr, nullptr);
      previews.push_back(std::move(preview));
    }
    return SD::AnswerDialog(request);
  }
};

// Adds one for each pixel the predicate accepts; the top byte is masked off first, so only the
// colour decides.
int Count(const platform::Image& image, bool (*wanted)(std::uint32_t)) {
  int count = 0;
  for (std::uint32_t pixel : image.pixels)
    count += wanted(pixel & 0xFFFFFF);
  return count;
}
// The ink's lines are smoothed: their pixels are shades of its green.
bool IsInkGreen(std::uint32_t pixel) {
  // Example: 0x00A000 gives r 0, g 160, b 0 and passes; a smoothed pixel such as 0x80D080 fails on
  // r, so pale edges near white are not counted.
  const std::uint32_t r = pixel >> 16 & 255, g = pixel >> 8 & 255, b = pixel & 255;
  return g > 110 && r < 60 && b < 60;
}
bool IsSealRed(std::uint32_t pixel) {
  // A pixel like 0xDC1E1E (r 220, g 30, b 30) passes; black text, grey and the ink green all fail
  // on r.
  const std::uint32_t r = pixel >> 16 & 255, g = pixel >> 8 & 255, b = pixel & 255;
  return r > 150 && g < 110 && b < 110;
}

// Same lookup as in the other dialog tests: first match by id, and a throw when the id is absent.
const platform::DialogControl& Control(const platform::DialogRequest& request, int id) {
  for (const platform::DialogControl& control : request.controls)
    if (control.id == id)
      return control;
  throw std::runtime_error("no control " + std::to_string(id));
}

// Strokes as a tablet gives them to the capture dialog.
constexpr const char* kStrokes =
    R"({"strokes": [{"points": [[0, 0], [60, 40], [120, 0], [180, 40]], "colour": "#00A000"}]})";

class LocalSealDialogTest : public ::testing::Test {
protected:
  // The certificate and private key go into the test platform's MY store before any dialog runs,
  // so a signing step can find a key for the user named in settings. entity_show 0x3FF sets all
  // ten bits from 1 to 512, the ten boxes of the property sheet's display page.
  LocalSealDialogTest() {
    auto watching = std::make_unique<WatchingDriver>();
    driver = watching.get();
    test.platform().driver = std::move(watching);
    // Alice signs: her certificate and key are in "MY".
    const test::TestKeyPair alice = test::MakeTestKeyPair({{"CN", "Alice"}});
    platform::CertApi& certs = *platform::Current().certs;
    HCERTSTORE my = certs.OpenSystemStore("MY");
    EXPECT_TRUE(certs.AddCertificate(my, alice.certificate_der, alice.private_key_pem));
    certs.CloseStore(my, 0);
    settings.seal_function = 2;
    settings.user_name = "Alice";
    settings.entity_show = 0x3FF;
    settings.user_org = text::Utf8ToAnsi("甲单位");
  }

  void SetUp() override { ASSERT_EQ(test::RegisterSealServerComponents(), S_OK); }

  // Returns the full path inside the test's directory, which the open-file expectations then hand
  // to the dialog.
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = test.path(name);
    EXPECT_TRUE(platform::Current().files->WriteAll(path, bytes));
    return path;
  }

  // An ink file of one green zigzag, as a pen tablet's software saves it.
  std::string WriteInkFile(const std::string& name) {
    render::InkStroke stroke;
    stroke.colour = kInkGreen;
    stroke.points = {{0, 0}, {40, 60}, {80, 0}, {120, 60}, {160, 0}};
    // One zero pressure per point, so the pressure list is as long as the point list.
    stroke.pressures.assign(stroke.points.size(), 0);
    render::InkSet ink;
    ink.strokes.push_back(stroke);
    const std::optional<std::string> text = render::MakeInkText(ink);
    EXPECT_TRUE(text);
    // The first three characters of MakeInkText's text give way to VEQ; if MakeInkText fails,
    // value_or yields RWK, whose substr(3) is empty, so the file holds only VEQ and the EXPECT
    // above reports the failure.
    return WriteFile(name, "VEQ" + text.value_or("RWK").substr(3));
  }

  // Seal images are kept encrypted with the system key; a failed decryption gives a marker that no
  // expectation equals, so it shows in the failure message.
  std::string Decrypted(const std::string& text) {
    return crypto.DecryptText(crypto::SystemKey(), text).value_or("<not decrypted>");
  }

  // The dialog gets no parent; after it returns, every queued turn must have been used and no
  // unplanned dialog seen, while its own result is left to the caller.
  bool Run() {
    const bool ok = RunLocalSealDialog(nullptr, crypto, settings);
    EXPECT_TRUE(driver->AllAnswered()) << driver->DescribeRemaining();
    EXPECT_TRUE(driver->Unexpected().empty());
    return ok;
  }

  test::TestPlatform test;
  WatchingDriver* driver = nullptr;
  crypto::CryptoLibrary crypto;
  SealSettings settings;
};

TEST_F(LocalSealDialogTest, TheSealServerDrawsTheSealAndCapturesTheSignature) {
  // Pressing 1507 and then 1510 opens the drawing dialog and then the capture dialog, in that
  // order, each answered before IDOK closes 210.
  driver->ExpectDialog(210, {SD::Press(1507), SD::Press(1510), SD::Press(IDOK)})
      .ExpectDialog(kDrawSealDialog,
                    {SD::SetText(kComponentText, "Norvale科技发展有限公司"), SD::Press(IDOK)})
      .ExpectDialog(kCaptureSignatureDialog,
                    {SD::SetText(kComponentText, kStrokes), SD::Press(IDOK)});
  ASSERT_TRUE(Run());
  // With the components registered in SetUp, both buttons were enabled in the first snapshot.
  EXPECT_TRUE(Control(driver->seen[0], 1507).enabled);
  EXPECT_TRUE(Control(driver->seen[0], 1510).enabled);

  // The drawn seal is the seal image: the component's picture, kept as its encrypted text.
  const std::string picture = Decrypted(settings.seal_image);
  // The text typed into the drawing component comes back as a PNG picture, checked by its four
  // signature bytes.
  EXPECT_EQ(picture.substr(0, 4), "\x89PNG");
  // The captured handwriting is the signature, as ink.
  EXPECT_EQ(settings.sign_image.substr(0, 3), "RWK");
  render::InkSet ink;
  ASSERT_TRUE(render::ParseInkText(ink, settings.sign_image));
  ASSERT_EQ(ink.strokes.size(), 1u);
  EXPECT_EQ(ink.strokes[0].points.size(), 4u);
  // Capturing also fills sign_data; only that it is not empty is checked.
  EXPECT_FALSE(settings.sign_data.empty());
}

TEST_F(LocalSealDialogTest, TheLaterOfADrawnSealAndASealFileIsTheSeal) {
  const std::string file = WriteFile("seal.bmp", "BM the seal file");
  struct Case {
    const char* name;
    std::vector<platform::DialogAction> actions;
    bool file_wins;
  };
  const Case cases[] = {
      {"drawn, then a file", {SD::Press(1507), SD::Press(1502), SD::Press(IDOK)}, true},
      {"a file, then drawn", {SD::Press(1502), SD::Press(1507), SD::Press(IDOK)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver->ExpectDialog(210, c.actions);
    // Follow-up expectations are queued in the order of the presses, so each press's own dialog,
    // drawing or file, is the next scripted turn.
    for (const platform::DialogAction& action : c.actions) {
      if (action.control_id == 1507)
        driver->ExpectDialog(kDrawSealDialog,
                             {SD::SetText(kComponentText, "合同专用章"), SD::Press(IDOK)});
      else if (action.control_id == 1502)
        driver->ExpectOpenFile(file);
    }
    ASSERT_TRUE(Run());
    // The later press sets the seal: a file is kept as its raw bytes, a drawing as PNG.
    if (c.file_wins)
      EXPECT_EQ(Decrypted(settings.seal_image), "BM the seal file");
    else
      EXPECT_EQ(Decrypted(settings.seal_image).substr(0, 4), "\x89PNG");
  }

  // Closing the drawing without a seal keeps the file.
  driver->ExpectDialog(210, {SD::Press(1502), SD::Press(1507), SD::Press(IDOK)})
      .ExpectOpenFile(file)
      .ExpectDialog(kDrawSealDialog, {SD::Press(IDCANCEL)});
  // Cancelling the drawing after a file was chosen sets nothing, so the file stays the seal.
  ASSERT_TRUE(Run());
  EXPECT_EQ(Decrypted(settings.seal_image), "BM the seal file");
}

TEST_F(LocalSealDialogTest, CapturedHandwritingReplacesTheInkFileAndNoneKeepsIt) {
  const std::string ink_file = WriteInkFile("sign.ink");
  // The expected signature: the file's text with its VEQ tag swapped back to RWK.
  const std::string from_file = "RWK" + platform::Current().files->ReadAll(ink_file)->substr(3);

  // Nothing captured: the ink file stays the signature.
  driver->ExpectDialog(210, {SD::Press(1508), SD::Press(1510), SD::Press(IDOK)})
      .ExpectOpenFile(ink_file)
      .ExpectDialog(kCaptureSignatureDialog, {SD::SetText(kComponentText, ""), SD::Press(IDOK)});
  // An empty capture changes nothing, so the signature is still the file's.
  ASSERT_TRUE(Run());
  EXPECT_EQ(settings.sign_image, from_file);

  driver->ExpectDialog(210, {SD::Press(1508), SD::Press(1510), SD::Press(IDOK)})
      .ExpectOpenFile(ink_file)
      .ExpectDialog(kCaptureSignatureDialog,
                    {SD::SetText(kComponentText, kStrokes), SD::Press(IDOK)});
  // The same steps with strokes captured: the capture, pressed last, replaces the file.
  ASSERT_TRUE(Run());
  render::InkSet ink;
  ASSERT_TRUE(render::ParseInkText(ink, settings.sign_image));
  ASSERT_EQ(ink.strokes.size(), 1u);
  EXPECT_EQ(ink.strokes[0].points.size(), 4u) << "the captured strokes, not the file's five";
}

TEST_F(LocalSealDialogTest, WithoutTheComponentBothButtonsSaySoAndChangeNothing) {
  const std::string ink_file = WriteInkFile("sign.ink");
  const std::string seal = WriteFile("seal.bmp", "BM the seal file");
  // Unregistered after the files are written: the file buttons still work, while each component
  // button shows the same failure message once and leaves seal and signature as the files set
  // them.
  ASSERT_EQ(test::UnregisterSealServerComponents(), S_OK);
  driver
      ->ExpectDialog(210, {SD::Press(1502), SD::Press(1508), SD::Press(1507), SD::Press(1510),
                           SD::Press(IDOK)})
      .ExpectOpenFile(seal)
      .ExpectOpenFile(ink_file)
      .ExpectMessageBox("初始化NorvaleCachetDll失败!")
      .ExpectMessageBox("初始化NorvaleCachetDll失败!");
  ASSERT_TRUE(Run());
  EXPECT_EQ(Decrypted(settings.seal_image), "BM the seal file");
  EXPECT_EQ(settings.sign_image, "RWK" + platform::Current().files->ReadAll(ink_file)->substr(3));
}

TEST_F(LocalSealDialogTest, ThePreviewShowsTheInkWhileTheSignatureIsShown) {
  const std::string ink_file = WriteInkFile("sign.ink");
  driver->ExpectDialog(210, {SD::Press(1508)})
      .ExpectOpenFile(ink_file)
      .ExpectDialog(210, {SD::Check(1566, false)})
      .ExpectDialog(210, {SD::Check(1566, true), SD::Press(1510)})
      .ExpectDialog(kCaptureSignatureDialog,
                    {SD::SetText(kComponentText, kStrokes), SD::Press(IDOK)})
      .ExpectDialog(210, {SD::Press(IDCANCEL)});
  EXPECT_FALSE(Run());
  // Four 210 turns give four pictures: before any ink, after the file, after 1566 was unchecked,
  // and after it was checked again and strokes were captured.
  ASSERT_EQ(driver->previews.size(), 4u);
  const auto& previews = driver->previews;
  EXPECT_EQ(Count(previews[0], IsInkGreen), 0) << "no ink chosen yet";
  EXPECT_GT(Count(previews[1], IsInkGreen), 100) << "the ink file's zigzag";
  EXPECT_EQ(Count(previews[2], IsInkGreen), 0) << "the signature not shown";
  EXPECT_GT(Count(previews[3], IsInkGreen), 100) << "the captured strokes";
  // Fitted into the preview: the ink reaches across most of it, whatever its own size.
  const platform::Image& shown = previews[1];
  // left starts at the width and right at -1, so a picture with no green gives a negative span and
  // fails the check below.
  int left = shown.width, right = -1;
  for (int y = 0; y < shown.height; ++y)
    for (int x = 0; x < shown.width; ++x)
      if (IsInkGreen(shown.at(x, y) & 0xFFFFFF)) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  // Example: for a preview 200 pixels wide the green must span more than 100 pixels and end before
  // column 200.
  EXPECT_GT(right - left, shown.width / 2);
  EXPECT_LT(right, shown.width);
}

TEST_F(LocalSealDialogTest, ThePreviewShowsTheDrawnSealWhileTheSealIsShown) {
  driver->ExpectDialog(210, {SD::Press(1507)})
      .ExpectDialog(kDrawSealDialog,
                    {SD::SetText(kComponentText, "Norvale科技发展有限公司"), SD::Press(IDOK)})
      .ExpectDialog(210, {SD::Check(1564, false)})
      .ExpectDialog(210, {SD::Press(IDCANCEL)});
  EXPECT_FALSE(Run());
  // Three 210 turns: before the drawing, after it, and after 1564 was unchecked.
  ASSERT_EQ(driver->previews.size(), 3u);
  EXPECT_EQ(Count(driver->previews[0], IsSealRed), 0);
  EXPECT_GT(Count(driver->previews[1], IsSealRed), 500);
  EXPECT_EQ(Count(driver->previews[2], IsSealRed), 0);
  // The text lines stay readable under the seal: dark pixels in the first line's row.
  const platform::Image& shown = driver->previews[1];
  // Counts pixels in rows 2 to 15 whose packed value is below 0x404040: 0x202020 counts, while
  // 0x808080 and the seal red 0xDC1E1E do not.
  int dark = 0;
  for (int y = 2; y < 16; ++y)
    for (int x = 0; x < shown.width; ++x)
      dark += (shown.at(x, y) & 0xFFFFFF) < 0x404040;
  EXPECT_GT(dark, 20);
}

} // namespace
} // namespace veq::dialogs
