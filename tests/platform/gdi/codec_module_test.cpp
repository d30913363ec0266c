// The PNG, JPEG and GIF codecs live in their own module: a process that draws no such picture
// never loads it or libpng, and the first such picture loads it.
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

TEST(CodecModuleTest, LoadedAtTheFirstPictureOnly) {
  const std::string module =
      platform::PlatformLibraryDirectory() + "/" + platform::codec::kCodecModule;
  EXPECT_FALSE(Loaded(module));
  EXPECT_FALSE(Loaded("libpng16.so.16"));

  platform::Image image;
  image.width = 2;
  image.height = 1;
  image.pixels = {0xFF102030u, 0xFF405060u};
  std::vector<std::uint8_t> png;
  ASSERT_TRUE(platform::EncodeImagePng(image, &png));
  EXPECT_TRUE(Loaded(module));

  platform::Image decoded;
  int dpi_x = 0, dpi_y = 0;
  ASSERT_TRUE(platform::DecodeImage(png, &decoded, &dpi_x, &dpi_y));
  EXPECT_EQ(decoded.width, 2);
  EXPECT_EQ(decoded.height, 1);
  EXPECT_EQ(decoded.pixels, image.pixels);
}

} // namespace
} // namespace veq
