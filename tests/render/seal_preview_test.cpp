// The preview behind `veqseal render`: an entity text painted by the control onto white or
// onto a picture, and the requests it refuses.
#include "platform/gdi/gdi.h"
#include "src/entity/entity_text.h"
#include "src/render/seal_preview.h"
#include "tests/render/render_test_support.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>

namespace veq::render {
namespace {

class SealPreviewTest : public ::testing::Test {
protected:
  // Copies the characters byte for byte, so a BMP built as a string, or plain text, can be passed
  // where the request takes bytes.
  static std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }
  // The decoded PNG's pixel, 0x00RRGGBB.
  static std::uint32_t Pixel(const platform::Image& image, int x, int y) {
    // Masks off the top byte so that only the colour is compared.
    return image.at(x, y) & 0xFFFFFF;
  }

  test::TestPlatform platform_;
};

TEST_F(SealPreviewTest, TheSealIsCentredOnThePictureAndCombinedByItsViewSetting) {
  entity::SealEntity seal;
  seal.SealImage = test::Enciphered(test::SolidBmp(10, 10, test::kRed));
  const std::vector<std::uint8_t> picture = Bytes(test::SolidBmp(60, 40, RGB(100, 200, 100)));
  struct Case {
    std::int32_t view_no_client;
    bool converted;
    std::uint32_t centre; // 0x00RRGGBB
  };
  // 0x64C864 is RGB(100, 200, 100), the picture's colour. Pure red ANDed with it keeps only 0x64
  // in the red channel.
  const Case cases[] = {
      {1, false, 0x640000}, // AND: red over (100, 200, 100)
      {0, false, 0xFF0000}, // transparent: the seal's own red
      {0, true, 0x64C864},  // converted: no seal image, only white ANDed in
  };
  for (const Case& c : cases) {
    seal.ViewNoClient = c.view_no_client;
    PreviewRequest request;
    request.entity_text = entity::WriteEntityText(seal);
    request.width = 20;
    request.height = 20;
    request.converted = c.converted;
    request.onto = picture;
    std::vector<std::uint8_t> png;
    std::string error;
    // The PNG has the size of the onto picture, 60x40, not of the 20x20 box, which is centred
    // within it.
    ASSERT_TRUE(PaintPreview(request, &png, &error)) << error;
    platform::Image image;
    int dpi_x = 0, dpi_y = 0;
    ASSERT_TRUE(platform::DecodeImage(png, &image, &dpi_x, &dpi_y));
    EXPECT_EQ(image.width, 60);
    EXPECT_EQ(image.height, 40);
    // The box is (20, 10)-(40, 30); the seal image sits in its middle.
    EXPECT_EQ(Pixel(image, 30, 20), c.centre) << "ViewNoClient " << c.view_no_client;
    // (2, 2) lies outside the box and keeps the picture's colour in every mode.
    EXPECT_EQ(Pixel(image, 2, 2), 0x64C864u);
  }
}

TEST_F(SealPreviewTest, AnEmptySealOnWhiteShowsThePlaceholder) {
  PreviewRequest request;
  request.entity_text = entity::WriteEntityText(entity::SealEntity{});
  request.width = 100;
  request.height = 80;
  std::vector<std::uint8_t> png;
  std::string error;
  ASSERT_TRUE(PaintPreview(request, &png, &error)) << error;
  platform::Image image;
  int dpi_x = 0, dpi_y = 0;
  ASSERT_TRUE(platform::DecodeImage(png, &image, &dpi_x, &dpi_y));
  ASSERT_EQ(image.width, 100);
  ASSERT_EQ(image.height, 80);
  int red = 0;
  // Counts pure-red pixels. With no onto picture the placeholder is drawn on white, so more than
  // 50 shows its outline and label.
  for (std::uint32_t pixel : image.pixels)
    red += (pixel & 0xFFFFFF) == 0xFF0000 ? 1 : 0;
  EXPECT_GT(red, 50);
}

TEST_F(SealPreviewTest, RequestsThatCannotBePaintedAreRefusedWithAReason) {
  const std::string good = entity::WriteEntityText(entity::SealEntity{});
  struct Case {
    const char* what;
    std::string entity_text;
    int width, height;
    std::string onto;
  };
  // Each case breaks one thing: the text, the size (zero, negative or too large) or the onto
  // bytes. Each must fail and leave a non-empty error.
  const Case cases[] = {
      {"not an entity text", "BM not a seal", 10, 10, ""},
      {"an empty file", "", 10, 10, ""},
      {"no width", good, 0, 10, ""},
      {"negative height", good, 10, -1, ""},
      {"absurd size", good, 100000, 10, ""},
      {"a picture that is none", good, 10, 10, "not a picture"},
  };
  for (const Case& c : cases) {
    PreviewRequest request;
    request.entity_text = c.entity_text;
    request.width = c.width;
    request.height = c.height;
    request.onto = Bytes(c.onto);
    std::vector<std::uint8_t> png;
    std::string error;
    EXPECT_FALSE(PaintPreview(request, &png, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

} // namespace
} // namespace veq::render
