// Golden pictures: a table of seals painted and reduced to a hash of every pixel, so a change
// in how the seal is composed that moves a single pixel fails here. The table covers every
// display flag, each picture format, ink, the invalid mark, the placeholder, a converted seal
// and both ways onto the target. Each seal is painted twice on the same control, so what a
// control keeps between paints must give the same picture as the first paint.
//
// When a change is meant to alter the picture, the failure message gives the new hash.
#include "platform/com/com.h"
#include "platform/gdi/gdi.h"
#include "platform/platform.h"
#include "platform/text/text.h"
#include "src/control/seal_control.h"
#include "src/render/ink.h"
#include "src/render/seal_painting.h"
#include "tests/render/render_test_support.h"
#include "tests/support/test_platform.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace veq::render {
namespace {

namespace pictures = test::pictures;
using control::SealControl;
using test::Canvas;

constexpr std::int32_t kAllFlags = 1023;
// 2007-03-05 14:08:09 UTC.
constexpr std::int32_t kSealTime = 1173103689;

std::string Ansi(const char* utf8) {
  return text::Utf8ToAnsi(utf8);
}

std::string Enciphered(const pictures::Bytes& bytes) {
  return test::Enciphered(std::string(bytes.begin(), bytes.end()));
}

// FNV-1a over the canvas's pixels, row by row.
std::uint64_t PixelHash(const Canvas& canvas) {
  platform::Image image;
  EXPECT_TRUE(platform::Current().gdi->CopyBitmapPixels(canvas.bitmap(), &image));
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (std::uint32_t pixel : image.pixels)
    for (int shift = 0; shift < 32; shift += 8) {
      hash ^= (pixel >> shift) & 0xFF;
      hash *= 0x100000001b3ULL;
    }
  return hash;
}

// A red seal of rings and spokes on white, in the palette the fixtures share.
std::uint32_t SealPattern(int x, int y, int size) {
  const double c = (size - 1) / 2.0;
  const double r = std::hypot(x - c, y - c);
  if ((r > size * 0.40 && r < size * 0.47) || (r < size * 0.15 && (x + y) % 5 < 2))
    return 0xFF0000;
  return 0xFFFFFF;
}

std::uint32_t StripePattern(int x, int y, int phase) {
  return (x + 2 * y + phase) % 9 < 2 ? 0x808080 : 0xFFFFFF;
}

pictures::Bytes SealBmp(int size, int bpp) {
  return pictures::MakeBmp(size, size, bpp,
                           [size](int x, int y) { return SealPattern(x, y, size); });
}

InkSet WaveInk(bool with_pressure) {
  InkSet ink;
  for (int s = 0; s < 3; ++s) {
    InkStroke stroke;
    stroke.colour = s == 1 ? RGB(200, 0, 0) : RGB(0, 0, 160);
    for (int i = 0; i < 120; ++i) {
      const double t = i / 120.0;
      stroke.points.push_back({static_cast<std::int32_t>(s * 2500 + t * 2400),
                               static_cast<std::int32_t>(1000 + 600 * std::sin(t * 9 + s))});
      stroke.pressures.push_back(with_pressure ? static_cast<std::uint32_t>(200 + 800 * t) : 0);
    }
    ink.strokes.push_back(std::move(stroke));
  }
  return ink;
}

// A seal with every part present: seven text lines, three watermarks, a picture signature
// and a seal image.
entity::SealEntity FullSeal(std::int32_t show) {
  entity::SealEntity e;
  e.m_lEntityShow = show;
  e.ViewNoClient = 1;
  e.UserOrg = Ansi("北京某某科技发展有限公司");
  e.UserDept = Ansi("办公室");
  e.UserName = Ansi("张三");
  e.UserTitle = Ansi("主任");
  e.SealReason = Ansi("同意发布");
  e.SealPlace = Ansi("北京");
  e.SealTime = kSealTime;
  e.SealImage = Enciphered(SealBmp(90, 24));
  e.Watermark1 = Enciphered(
      pictures::MakeBmp(130, 130, 24, [](int x, int y) { return StripePattern(x, y, 0); }));
  e.Watermark2 = Enciphered(pictures::MakePng(150, 60, [](int x, int y) {
    return StripePattern(x, y, 3) == 0x808080 ? 0x0000FF : 0xFFFFFF;
  }));
  e.Watermark3 = Enciphered(pictures::MakeBmp(40, 140, 8, [](int x, int y) {
    return StripePattern(x, y, 6) == 0x808080 ? 0x00FF00 : 0xFFFFFF;
  }));
  e.SignImage = Enciphered(pictures::MakeBmp(
      100, 30, 24, [](int x, int y) { return (x / 4 + y / 3) % 5 == 0 ? 0x000000 : 0xFFFFFF; }));
  return e;
}

// A seal of one picture, shown by itself.
entity::SealEntity PictureSeal(const pictures::Bytes& bytes) {
  entity::SealEntity e;
  e.m_lEntityShow = 1;
  e.ViewNoClient = 1;
  e.SealImage = Enciphered(bytes);
  return e;
}

struct GoldenCase {
  const char* name;
  std::function<entity::SealEntity()> seal;
  std::uint64_t hash;
  int width = 160;
  int height = 160;
  COLORREF under = test::kWhite;
  RECT bounds{0, 0, 160, 160};
  bool converted = false;
};

std::vector<GoldenCase> GoldenCases() {
  std::vector<GoldenCase> cases;
  // Room for every case, so the pointer `add` hands back stays good.
  cases.reserve(64);
  auto add = [&](const char* name, std::uint64_t hash, std::function<entity::SealEntity()> seal) {
    cases.push_back(GoldenCase{name, std::move(seal), hash});
    return &cases.back();
  };

  // Every display flag by itself over a seal that has every part, then all and none.
  const std::uint64_t flag_hashes[] = {
      0x3d0e2aeff5ce7851ULL, 0x86fdbeeaefac7876ULL, 0x74db20a812353be5ULL, 0x20361d87806b86feULL,
      0xe467a5b107ec70fbULL, 0x80a39eb45922b573ULL, 0x0b40aacacffa312aULL, 0x5298190124cc20c9ULL,
      0x94d42457dbd49189ULL, 0xeea58339adb4b209ULL};
  static const char* const kFlagNames[] = {
      "flag 1 seal",  "flag 2 watermarks", "flag 4 signature", "flag 8 org",     "flag 16 dept",
      "flag 32 name", "flag 64 title",     "flag 128 reason",  "flag 256 place", "flag 512 time"};
  for (int bit = 0; bit < 10; ++bit)
    add(kFlagNames[bit], flag_hashes[bit], [bit] { return FullSeal(1 << bit); });
  add("every flag", 0x189a7450b9bc539fULL, [] { return FullSeal(kAllFlags); });
  add("no flag", 0x1bcb7db4a8c2c325ULL, [] { return FullSeal(0); });

  // Each picture format as the seal image.
  const auto seal = [](int x, int y) { return SealPattern(x, y, 70); };
  add("bmp 1 bit", 0xcbfeddd2155fff35ULL, [] { return PictureSeal(SealBmp(70, 1)); });
  add("bmp 4 bits", 0x16c27ae06a78ef11ULL, [] { return PictureSeal(SealBmp(70, 4)); });
  add("bmp 8 bits", 0x16c27ae06a78ef11ULL, [] { return PictureSeal(SealBmp(70, 8)); });
  add("bmp 24 bits", 0x16c27ae06a78ef11ULL, [] { return PictureSeal(SealBmp(70, 24)); });
  add("bmp 32 bits", 0x16c27ae06a78ef11ULL, [] { return PictureSeal(SealBmp(70, 32)); });
  add("bmp at 192 dpi", 0x10369ebd12e1d947ULL, [] {
    return PictureSeal(pictures::MakeBmp(
        140, 140, 24, [](int x, int y) { return SealPattern(x, y, 140); }, 7559));
  });
  add("bmp larger than the box", 0x997c06d3ecb51c35ULL,
      [] { return PictureSeal(SealBmp(230, 24)); });
  add("bmp wider than the box", 0x720540deaee99575ULL, [] {
    return PictureSeal(
        pictures::MakeBmp(200, 50, 24, [](int x, int y) { return SealPattern(x % 50, y, 50); }));
  });
  add("png", 0x16c27ae06a78ef11ULL,
      [seal] { return PictureSeal(pictures::MakePng(70, 70, seal)); });
  add("jpeg", 0xbdbd2e33ced8b416ULL,
      [seal] { return PictureSeal(pictures::MakeJpeg(70, 70, seal)); });
  add("gif", 0x16c27ae06a78ef11ULL, [seal] {
    return PictureSeal(pictures::MakeGif(70, 70, {{seal, 0, -1}}));
  });
  add("gif with a transparent colour", 0x16c27ae06a78ef11ULL, [] {
    return PictureSeal(pictures::MakeGif(70, 70,
                                         {{[](int x, int y) {
                                             const std::uint32_t c = SealPattern(x, y, 70);
                                             return c == 0xFFFFFF ? 0x000000 : c;
                                           },
                                           0, 0}}));
  });
  add("ico", 0x3a67c20c18fa64b3ULL,
      [seal] { return PictureSeal(pictures::MakeIco(48, 48, seal, false)); });
  add("ico holding a png", 0x3a67c20c18fa64b3ULL,
      [seal] { return PictureSeal(pictures::MakeIco(48, 48, seal, true)); });
  add("wmf", 0x1f3b41a912c5eb25ULL, [] { return PictureSeal(pictures::MakeSampleWmf()); });

  // Signatures.
  add("ink signature with pressure", 0x6eeefc6d53cef3f3ULL, [] {
    entity::SealEntity e = FullSeal(4 | 8);
    e.SignImage = MakeInkText(WaveInk(true)).value();
    return e;
  });
  add("ink signature without pressure", 0x66f13e18a28f3060ULL, [] {
    entity::SealEntity e = FullSeal(kAllFlags);
    e.SignImage = MakeInkText(WaveInk(false)).value();
    return e;
  });

  // The invalid mark, over everything and by itself.
  add("invalid", 0xf769abbfbd03a336ULL, [] {
    entity::SealEntity e = FullSeal(kAllFlags);
    e.Invalid = 1;
    return e;
  });
  add("invalid ink", 0xf5bf193259ca4238ULL, [] {
    entity::SealEntity e = FullSeal(kAllFlags);
    e.SignImage = MakeInkText(WaveInk(true)).value();
    e.Invalid = 1;
    return e;
  });

  // The placeholder of an empty seal: the ellipse, the signature's rectangle, AND and
  // transparent.
  add("placeholder", 0x0dbb66b0775b8b3bULL, [] {
    entity::SealEntity e;
    e.m_lEntityShow = kAllFlags;
    e.ViewNoClient = 1;
    return e;
  });
  add("placeholder of a signature", 0x652900c87e011cf7ULL, [] {
    entity::SealEntity e;
    e.m_lEntityShow = 4;
    e.ViewNoClient = 0;
    return e;
  })->under = RGB(100, 200, 100);

  // Onto a coloured target: AND, transparent copy, at an offset, converted.
  GoldenCase* anded =
      add("anded at an offset", 0x59a841fa42fa7531ULL, [] { return FullSeal(kAllFlags); });
  anded->width = anded->height = 200;
  anded->under = RGB(100, 200, 100);
  anded->bounds = RECT{30, 10, 190, 170};
  GoldenCase* transparent = add("transparent at an offset", 0x97358b62ca8e07f2ULL, [] {
    entity::SealEntity e = FullSeal(kAllFlags);
    e.ViewNoClient = 0;
    e.Invalid = 1;
    return e;
  });
  transparent->width = transparent->height = 200;
  transparent->under = RGB(100, 200, 100);
  transparent->bounds = RECT{-20, 25, 140, 185};
  GoldenCase* converted = add("converted", 0xbdb0403910bc0875ULL, [] {
    entity::SealEntity e = FullSeal(kAllFlags);
    e.ViewNoClient = 0;
    return e;
  });
  converted->under = RGB(100, 200, 100);
  converted->converted = true;

  // Other sizes: a narrow box that drops text lines and squeezes pictures, and a large one.
  GoldenCase* narrow = add("narrow box", 0x1d5265e29e518144ULL, [] { return FullSeal(kAllFlags); });
  narrow->width = 90;
  narrow->height = 50;
  narrow->bounds = RECT{0, 0, 90, 50};
  GoldenCase* large = add("large box", 0x99ebd288eeb959b4ULL, [] {
    entity::SealEntity e = FullSeal(kAllFlags);
    e.SignImage = MakeInkText(WaveInk(true)).value();
    e.Invalid = 1;
    return e;
  });
  large->width = large->height = 376;
  large->bounds = RECT{0, 0, 376, 376};
  return cases;
}

class SealGoldenTest : public ::testing::Test {
protected:
  test::TestPlatform platform_;
};

TEST_F(SealGoldenTest, EverySealOfTheTablePaintsItsGoldenPicture) {
  for (const GoldenCase& c : GoldenCases()) {
    SCOPED_TRACE(c.name);
    com::ComPtr<SealControl> control = com::MakeObject<SealControl>();
    control->SetEntity(c.seal());
    control->SetFlag(&control::ControlFlags::converted, c.converted);
    for (const char* paint : {"first paint", "second paint"}) {
      Canvas canvas(c.width, c.height, c.under);
      PaintSeal(*control, canvas.dc(), c.bounds);
      const std::uint64_t hash = PixelHash(canvas);
      char shown[32];
      std::snprintf(shown, sizeof shown, "0x%016llx", static_cast<unsigned long long>(hash));
      EXPECT_EQ(hash, c.hash) << paint << " of \"" << c.name << "\" hashes to " << shown;
    }
  }
}

} // namespace
} // namespace veq::render
