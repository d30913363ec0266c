// The seal server component through the component runtime: the seal drawn from the person's
// text, handwriting captured as ink, and the message when the component is missing.
#include "platform/com/com.h"
#include "platform/components/seal_server_interfaces.h"
#include "platform/gdi/gdi.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_keys.h"
#include "src/render/ink.h"
#include "src/sources/server_components.h"
#include "tests/sources/server_fixture.h"

#include <cstdlib>
#include <fstream>

namespace veq::test {
namespace {

using platform::ScriptedDriver;

// Resource ids the scripted driver matches dialogs by: one for drawing a seal, one for capturing a
// signature.
constexpr int kDrawSealDialog = 9101;
constexpr int kCaptureSignatureDialog = 9102;

// SealOf undoes the answer's encoding into a picture, and IsRed and RedPixels check where red
// lands in it.
class ServerComponentsTest : public SealServerTest {
protected:
  // The seal picture an answer holds.
  static platform::Image SealOf(const std::string& answer) {
    // EXPECT is used instead of ASSERT because gtest's ASSERT_* macros work only in functions
    // returning void. A failed step leaves an empty image, which the callers' size checks catch.
    crypto::CryptoLibrary library;
    std::optional<std::string> png = library.DecryptText(crypto::SystemKey(), answer);
    EXPECT_TRUE(png) << "the answer is the picture's encrypted text";
    platform::Image image;
    int dpi_x = 0, dpi_y = 0;
    const std::string bytes = png.value_or("");
    EXPECT_TRUE(
        platform::DecodeImage({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                              &image, &dpi_x, &dpi_y));
    // Kept for a person to look at when asked to.
    if (const char* keep = std::getenv("VEQ_KEEP_SEAL_PNG"))
      std::ofstream(keep, std::ios::binary) << bytes;
    return image;
  }
  // Pixels are laid out as 0x..RRGGBB. For example, 0xFF0000 has r = 255 and g = b = 0, so it
  // counts as red, while white 0xFFFFFF fails on g.
  static bool IsRed(std::uint32_t pixel) {
    const int r = pixel >> 16 & 255, g = pixel >> 8 & 255, b = pixel & 255;
    return r > 150 && g < 110 && b < 110;
  }
  // Counts red pixels in the half-open rectangle from (left, top) to (right, bottom); the right
  // column and the bottom row are left out.
  static int RedPixels(const platform::Image& image, int left, int top, int right, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x)
        count += IsRed(image.at(x, y));
    return count;
  }
};

TEST_F(ServerComponentsTest, DrawSealAnswersARoundRedSealOfTheText) {
  // Control 1001 takes the name set along the arc and 1002 the line below the star, as the checks
  // below show; OK confirms the dialog.
  test_platform_.driver().ExpectDialog(
      kDrawSealDialog, {ScriptedDriver::SetText(1001, "Norvale科技发展有限公司"),
                        ScriptedDriver::SetText(1002, "合同专用章"), ScriptedDriver::Press(IDOK)});
  // A null parent is accepted, and a set optional means the component answered.
  const std::optional<std::string> answer = sources::DrawSeal(nullptr);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(test_platform_.driver().AllAnswered());
  EXPECT_EQ(test_platform_.driver().Log().at(0).caption, "自绘印章");
  const platform::Image seal = SealOf(*answer);
  // A 376 by 376 picture puts the centre at 188. The ring probes sit 12 pixels in from each edge
  // (363 = 375 - 12).
  ASSERT_EQ(seal.width, 376);
  ASSERT_EQ(seal.height, 376);
  // The ring: red on all four sides, white outside it in the corners.
  EXPECT_TRUE(IsRed(seal.at(188, 12)));
  EXPECT_TRUE(IsRed(seal.at(188, 363)));
  EXPECT_TRUE(IsRed(seal.at(12, 188)));
  EXPECT_TRUE(IsRed(seal.at(363, 188)));
  // The mask drops the top byte, so only the colour is compared.
  EXPECT_EQ(seal.at(2, 2) & 0xFFFFFF, 0xFFFFFFu);
  // The star: its centre and its upper point are red, the notch between two points is not.
  EXPECT_TRUE(IsRed(seal.at(188, 188)));
  EXPECT_TRUE(IsRed(seal.at(188, 134)));
  EXPECT_FALSE(IsRed(seal.at(188, 250 - 20)));
  // The name along the upper arc: red inside the ring on the upper left, top and upper right.
  EXPECT_GT(RedPixels(seal, 150, 25, 226, 80), 300);
  EXPECT_GT(RedPixels(seal, 40, 60, 110, 130), 300);
  EXPECT_GT(RedPixels(seal, 266, 60, 336, 130), 300);
  // The line below the star.
  EXPECT_GT(RedPixels(seal, 110, 265, 266, 310), 300);
}

TEST_F(ServerComponentsTest, DrawSealCancelledOrRefusedAnswersNothing) {
  // Cancel answers an empty string, not an empty optional; value_or("?") would show "?" for an
  // empty optional.
  test_platform_.driver().ExpectDialog(kDrawSealDialog, {ScriptedDriver::Press(IDCANCEL)});
  EXPECT_EQ(sources::DrawSeal(nullptr).value_or("?"), "");
  // With only the lower line filled in, the seal is refused the same way.
  test_platform_.driver().ExpectDialog(
      kDrawSealDialog, {ScriptedDriver::SetText(1002, "only below"), ScriptedDriver::Press(IDOK)});
  EXPECT_EQ(sources::DrawSeal(nullptr).value_or("?"), "");
  // Another access code than the system's: the component asks nobody.
  com::ScopedComInit init;
  com::ComPtr<IESealServerDll> component;
  // Calling the component directly lets the test pass its own access code.
  ASSERT_EQ(com::CreateInstanceByProgId(components::kServerDllProgId, CLSCTX_INPROC_SERVER,
                                        components::IID_IESealServerDll, component.PutVoid()),
            S_OK);
  const com::Bstr code(u"1234567"), title(u"自绘印章");
  com::Bstr answer;
  // A wrong access code still returns S_OK but gives an empty answer, and no dialog opens: both
  // scripted dialogs were used up above and nothing unexpected appeared.
  EXPECT_EQ(component->DrawSeal(code.Get(), title.Get(), answer.Put()), S_OK);
  EXPECT_TRUE(answer.Empty());
  EXPECT_TRUE(test_platform_.driver().AllAnswered());
  EXPECT_TRUE(test_platform_.driver().Unexpected().empty());
}

TEST_F(ServerComponentsTest, CaptureSignatureAnswersInkOfTheStrokes) {
  // The second stroke has no pressures or colour, so the capture accepts strokes without them.
  const std::string strokes =
      R"({"strokes": [{"points": [[10, 10], [40, 30], [80, 12]], "pressures": [10, 20, 30],
          "colour": "#0000FF"}, {"points": [[5, 50], [90, 52]]}]})";
  test_platform_.driver().ExpectDialog(
      kCaptureSignatureDialog,
      {ScriptedDriver::SetText(1001, strokes), ScriptedDriver::Press(IDOK)});
  const std::optional<std::string> answer = sources::CaptureSignature(nullptr);
  ASSERT_TRUE(answer);
  EXPECT_EQ(test_platform_.driver().Log().at(0).caption, "采集签名");
  render::InkSet ink;
  ASSERT_TRUE(render::ParseInkText(ink, *answer));
  ASSERT_EQ(ink.strokes.size(), 2u);
  EXPECT_EQ(ink.strokes[0].points.size(), 3u);
  EXPECT_EQ(ink.strokes[0].pressures, (std::vector<std::uint32_t>{10, 20, 30}));
  // The colour text #0000FF becomes RGB(0, 0, 255).
  EXPECT_EQ(ink.strokes[0].colour, RGB(0, 0, 255));
  EXPECT_EQ(ink.strokes[1].points[1], (render::InkPoint{90, 52}));

  // The old text is replaced whole by the answer.
  std::string handwriting = "old";
  sources::TakeCapturedSignature(*answer, handwriting);
  EXPECT_EQ(handwriting, *answer); // the ink text starts with "RWK" already

  // A file of strokes, or an ink file, named instead.
  const std::string path = test_platform_.path("strokes.json");
  ASSERT_TRUE(platform::Current().files->WriteAll(path, strokes));
  const std::string ink_path = test_platform_.path("sign.ink");
  ASSERT_TRUE(platform::Current().files->WriteAll(ink_path, *answer));
  // Control 1001 may name a JSON file of strokes or an ink file instead. Both give the same ink
  // set as strokes typed in directly.
  for (const std::string& named : {path, ink_path}) {
    test_platform_.driver().ExpectDialog(
        kCaptureSignatureDialog,
        {ScriptedDriver::SetText(1001, named), ScriptedDriver::Press(IDOK)});
    render::InkSet again;
    ASSERT_TRUE(render::ParseInkText(again, sources::CaptureSignature(nullptr).value_or("")));
    EXPECT_EQ(again, ink);
  }
}

TEST_F(ServerComponentsTest, CaptureSignatureWithoutStrokesAnswersNothing) {
  // Empty text, no strokes, broken JSON and a missing file all give an empty answer. It still
  // counts as answered (a set optional), unlike a missing component.
  for (const char* given : {"", "{\"strokes\": []}", "{not json", "/no/such/file"}) {
    SCOPED_TRACE(given);
    test_platform_.driver().ExpectDialog(
        kCaptureSignatureDialog,
        {ScriptedDriver::SetText(1001, given), ScriptedDriver::Press(IDOK)});
    const std::optional<std::string> answer = sources::CaptureSignature(nullptr);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "");
    std::string handwriting = "kept";
    // An empty answer leaves the existing handwriting as it was.
    sources::TakeCapturedSignature(*answer, handwriting);
    EXPECT_EQ(handwriting, "kept");
  }
}

TEST_F(ServerComponentsTest, TakeCapturedSignatureReplacesTheFirstThreeCharacters) {
  std::string handwriting = "old";
  // The first three characters of the answer are replaced by RWK before it is stored.
  sources::TakeCapturedSignature("XYZInk Data...", handwriting);
  EXPECT_EQ(handwriting, "RWKInk Data...");
  // A three-character answer, like the empty one above, leaves the stored handwriting untouched.
  sources::TakeCapturedSignature("abc", handwriting);
  EXPECT_EQ(handwriting, "RWKInk Data...");
}

TEST_F(ServerComponentsTest, MissingComponentIsShownAsAnError) {
  // With the components unregistered, each call shows one error message box and answers an empty
  // optional.
  ASSERT_EQ(UnregisterSealServerComponents(), S_OK);
  test_platform_.driver().ExpectMessageBox("初始化NorvaleCachetDll失败!");
  test_platform_.driver().ExpectMessageBox("初始化NorvaleCachetDll失败!");
  EXPECT_FALSE(sources::DrawSeal(nullptr));
  EXPECT_FALSE(sources::CaptureSignature(nullptr));
  // There are exactly two boxes, one per call; the caption and the error icon are checked on the
  // first.
  ASSERT_EQ(test_platform_.driver().Log().size(), 2u);
  EXPECT_EQ(test_platform_.driver().Log()[0].caption, "Norvale电子签章系统 - 错误");
  EXPECT_EQ(test_platform_.driver().Log()[0].icon, MB_ICONERROR);
}

} // namespace
} // namespace veq::test
