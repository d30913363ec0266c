/*
 * Checks the bitmaps built into the program: each known id decodes to its expected size, artwork
 * is mostly white with white corners, each button has a different hot face, and the background
 * loads stretched to any size. LoadBitmapResource returns BMP bytes, while LoadBitmapStretched
 * returns a GDI bitmap that the test deletes itself. Unknown ids give empty bytes or null.
 */
#include "platform/gdi/gdi.h"
#include "platform/platform.h"
#include "src/resources/bitmaps.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>

namespace veq::test {
namespace {

using resources::LoadBitmapResource;

class BitmapResourceTest : public ::testing::Test {
protected:
  BitmapResourceTest() {
    // LoadBitmapStretched and CopyBitmapPixels work through the current platform's GDI, so a
    // default one is supplied when the test platform has none.
    if (!platform_.platform().gdi)
      platform_.platform().gdi = platform::MakeDefaultGdi();
  }
  TestPlatform platform_;
};

int BitsPerPixel(const std::vector<std::uint8_t>& bmp) {
  // In a BMP with a BITMAPINFOHEADER, the bit count is the little-endian 16-bit value at byte 28,
  // after the 14-byte file header and the header's first 14 bytes. The vector must hold at least
  // 30 bytes.
  return bmp[28] | (bmp[29] << 8);
}

TEST_F(BitmapResourceTest, EachBitmapHasItsSize) {
  struct Case {
    int id, width, height;
    bool plain_white;
  };
  const Case cases[] = {
      {resources::IDB_SAMPLE_WATERMARK, 133, 133, false},
      {resources::IDB_SAMPLE_SIGNATURE, 159, 72, false},
      {resources::IDB_SAMPLE_SEAL, 133, 133, false},
      {resources::IDB_BACKGROUND, 252, 252, true},
      {resources::IDB_WAIT, 48, 48, false},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bmp = LoadBitmapResource(c.id);
    platform::Image image;
    ASSERT_TRUE(platform::DecodeImage(bmp, &image, nullptr, nullptr)) << c.id;
    EXPECT_EQ(image.width, c.width) << c.id;
    EXPECT_EQ(image.height, c.height) << c.id;
    int white = 0;
    for (std::uint32_t p : image.pixels)
      white += (p & 0xFFFFFF) == 0xFFFFFF;
    int total = static_cast<int>(image.pixels.size());
    if (c.plain_white) {
      EXPECT_EQ(white, total) << c.id;
    } else {
      // Artwork on white: mostly white, with something drawn, and white corners so that
      // combining by AND leaves what lies beneath.
      EXPECT_LT(white, total) << c.id;
      // More than a third of the pixels are white, but not all of them.
      EXPECT_GT(white, total / 3) << c.id;
      EXPECT_EQ(image.at(0, 0) & 0xFFFFFF, 0xFFFFFFu) << c.id;
    }
  }
  // The plain white background is stored at 4 bits per pixel.
  EXPECT_EQ(BitsPerPixel(LoadBitmapResource(resources::IDB_BACKGROUND)), 4);
}

TEST_F(BitmapResourceTest, EachButtonHasAFaceAndADifferentHotFace) {
  const std::pair<int, int> pairs[] = {{resources::IDB_OK, resources::IDB_OK_HOT},
                                       {resources::IDB_CANCEL, resources::IDB_CANCEL_HOT},
                                       {resources::IDB_ADVANCED, resources::IDB_ADVANCED_HOT},
                                       {resources::IDB_LATER, resources::IDB_LATER_HOT}};
  for (auto [normal, hot] : pairs) {
    platform::Image face, hot_face;
    ASSERT_TRUE(platform::DecodeImage(LoadBitmapResource(normal), &face, nullptr, nullptr));
    ASSERT_TRUE(platform::DecodeImage(LoadBitmapResource(hot), &hot_face, nullptr, nullptr));
    EXPECT_EQ(face.width, 75) << normal;
    EXPECT_EQ(face.height, 23) << normal;
    EXPECT_EQ(hot_face.width, 75) << hot;
    // Only the normal face's height is checked; the hot face must share its width but have other
    // pixels.
    EXPECT_NE(face.pixels, hot_face.pixels) << normal;
  }
}

TEST_F(BitmapResourceTest, SampleSealIsRed) {
  platform::Image seal;
  ASSERT_TRUE(platform::DecodeImage(LoadBitmapResource(resources::IDB_SAMPLE_SEAL), &seal, nullptr,
                                    nullptr));
  int red = 0;
  for (std::uint32_t p : seal.pixels)
    red += ((p >> 16) & 0xFF) > 180 && ((p >> 8) & 0xFF) < 60 && (p & 0xFF) < 60;
  EXPECT_GT(red, 1000);
}

TEST_F(BitmapResourceTest, BackgroundLoadsStretchedToTheSizeWanted) {
  HBITMAP bitmap = resources::LoadBitmapStretched(resources::IDB_BACKGROUND, 150, 90);
  ASSERT_NE(bitmap, nullptr);
  platform::Image image;
  ASSERT_TRUE(platform::Current().gdi->CopyBitmapPixels(bitmap, &image));
  EXPECT_EQ(image.width, 150);
  EXPECT_EQ(image.height, 90);
  // Stretching the plain white background must yield only white pixels, with no edge or blended
  // colour.
  for (std::uint32_t p : image.pixels)
    ASSERT_EQ(p, 0xFFFFFFu);
  platform::Current().gdi->DeleteObject(bitmap);
}

TEST_F(BitmapResourceTest, UnknownIdsHaveNoBitmap) {
  EXPECT_TRUE(LoadBitmapResource(0).empty());
  EXPECT_TRUE(LoadBitmapResource(416).empty());
  EXPECT_EQ(resources::LoadBitmapStretched(410, 10, 10), nullptr);
}

} // namespace
} // namespace veq::test
