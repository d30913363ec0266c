// The PNG, JPEG and GIF decoders live in their own module: a process that reads no such picture
// never loads it or libpng, and the first such picture loads it. PNGs are written without it.
#include "platform/gdi/codec_module.h"
#include "platform/gdi/gdi.h"
#include "platform/platform.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace veq {
namespace {

bool Loaded(const std::string& library) {
  void* handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!handle)
    return false;
  dlclose(handle);
  return true;
}

TEST(CodecModuleTest, LoadedAtTheFirstPictureReadOnly) {
  const std::string module =
      platform::PlatformLibraryDirectory() + "/" + platform::codec::kCodecModule;
  EXPECT_FALSE(Loaded(module));
  EXPECT_FALSE(Loaded("libpng16.so.16"));

  // Writing a PNG needs neither: our own writer writes it.
  platform::Image image;
  image.width = 2;
  image.height = 1;
  image.pixels = {0xFF102030u, 0xFF405060u};
  std::vector<std::uint8_t> png;
  ASSERT_TRUE(platform::EncodeImagePng(image, &png));
  EXPECT_FALSE(Loaded(module));

  platform::Image decoded;
  int dpi_x = 0, dpi_y = 0;
  ASSERT_TRUE(platform::DecodeImage(png, &decoded, &dpi_x, &dpi_y));
  EXPECT_TRUE(Loaded(module));
  EXPECT_EQ(decoded.width, 2);
  EXPECT_EQ(decoded.height, 1);
  EXPECT_EQ(decoded.pixels, image.pixels);
}

// What our writer writes, libpng reads back pixel for pixel, through the chunks a PNG needs.
TEST(PngWriterTest, LibpngReadsEveryPixelBack) {
  struct Case {
    const char* name;
    int width, height;
    std::uint32_t (*pixel)(int x, int y);
  };
  const Case cases[] = {
      {"Transparent", 1, 1, [](int, int) { return 0x00000000u; }},
      {"SealRing", 376, 376,
       [](int x, int y) {
         const int dx = x - 188, dy = y - 188, r2 = dx * dx + dy * dy;
         return r2 > 150 * 150 && r2 < 170 * 170 ? 0xFFE02020u : 0xFFFFFFFFu;
       }},
      {"EveryAlpha", 37, 13,
       [](int x, int y) {
         const auto seed = static_cast<std::uint32_t>(x * 7919 + y * 104729);
         return (seed * 2654435761u) ^ (seed << 13);
       }},
  };
  for (const Case& c : cases) {
    platform::Image image;
    image.width = c.width;
    image.height = c.height;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x)
        image.pixels.push_back(c.pixel(x, y));
    }
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(platform::EncodeImagePng(image, &png)) << c.name;
    const std::string text(png.begin(), png.end());
    EXPECT_EQ(text.substr(0, 8), "\x89PNG\r\n\x1A\n") << c.name;
    EXPECT_EQ(text.substr(12, 4), "IHDR") << c.name;
    EXPECT_NE(text.find("sRGB"), std::string::npos) << c.name;
    EXPECT_EQ(text.substr(text.size() - 8, 4), "IEND") << c.name;
    platform::Image decoded;
    int dpi_x = 0, dpi_y = 0;
    ASSERT_TRUE(platform::DecodeImage(png, &decoded, &dpi_x, &dpi_y)) << c.name;
    EXPECT_EQ(decoded.width, c.width) << c.name;
    EXPECT_EQ(decoded.height, c.height) << c.name;
    EXPECT_EQ(decoded.pixels, image.pixels) << c.name;

    // Opaque: the same colours, every alpha full, no alpha bytes written (colour type 2).
    std::vector<std::uint8_t> opaque;
    ASSERT_TRUE(platform::codec::EncodeOpaquePng(image, &opaque)) << c.name;
    EXPECT_EQ(opaque[25], 2) << c.name;
    ASSERT_TRUE(platform::DecodeImage(opaque, &decoded, &dpi_x, &dpi_y)) << c.name;
    for (std::uint32_t& pixel : image.pixels)
      pixel |= 0xFF000000u;
    EXPECT_EQ(decoded.pixels, image.pixels) << c.name;
  }
  std::vector<std::uint8_t> png;
  EXPECT_FALSE(platform::EncodeImagePng(platform::Image{}, &png));
}

} // namespace
} // namespace veq
