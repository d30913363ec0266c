// One paint of a full seal: seal image, three watermarks, a 2000-point ink signature, seven
// text lines and the invalid mark, at the default size and at 3000 x 3000, so the cost per
// pixel shows. The first paint before timing decodes the pictures and reads the ink, as the
// control keeps them. Beside it, in the same run, the floor: a memset and a memcpy of the
// same bitmap. BM_OnDrawFullSeal paints through the control's paint entry, which first brings
// the entity members up to date with the entity text, as a window's paint does.
#include "bench/bench_platform.h"
#include "platform/com/com.h"
#include "platform/gdi/gdi.h"
#include "platform/platform.h"
#include "platform/text/text.h"
#include "src/control/seal_control.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_keys.h"
#include "src/render/ink.h"
#include "src/render/seal_painting.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace veq;

// A 24-bit BMP whose pixels come from `colour(x, y)` (0x00BBGGRR).
template <typename Colour> std::string MakeBmp(int width, int height, Colour colour) {
  std::string b;
  auto put16 = [&](unsigned v) {
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  auto put32 = [&](std::uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  const int row_bytes = (width * 3 + 3) / 4 * 4;
  const auto pixel_bytes = static_cast<std::uint32_t>(row_bytes * height);
  b += "BM";
  put32(54 + pixel_bytes);
  put32(0);
  put32(54);
  put32(40);
  put32(static_cast<std::uint32_t>(width));
  put32(static_cast<std::uint32_t>(height));
  put16(1);
  put16(24);
  for (int i = 0; i < 6; ++i)
    put32(i == 1 ? pixel_bytes : 0);
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) {
      const COLORREF c = colour(x, y);
      b.push_back(static_cast<char>(GetBValue(c)));
      b.push_back(static_cast<char>(GetGValue(c)));
      b.push_back(static_cast<char>(GetRValue(c)));
    }
    b.append(static_cast<std::size_t>(row_bytes - width * 3), '\0');
  }
  return b;
}

std::string Enciphered(const std::string& bytes) {
  crypto::CryptoLibrary library;
  auto text = library.EncryptToText(crypto::SystemKey(), bytes);
  if (!text)
    throw std::runtime_error("the crypto library is missing: " + library.LastError());
  return *text;
}

// A red seal: a ring with a star-like centre, white elsewhere.
std::string SealPicture() {
  return MakeBmp(300, 300, [](int x, int y) -> COLORREF {
    const double r = std::hypot(x - 150, y - 150);
    if ((r > 130 && r < 145) || (r < 40 && (x + y) % 7 < 4))
      return RGB(230, 20, 20);
    return RGB(255, 255, 255);
  });
}

std::string WatermarkPicture(int phase) {
  return MakeBmp(340, 340, [phase](int x, int y) -> COLORREF {
    return (x + y + phase) % 23 < 2 ? RGB(200, 200, 230) : RGB(255, 255, 255);
  });
}

// Four strokes of 500 points each, a handwriting-like wave with varying pressure.
render::InkSet Signature() {
  render::InkSet ink;
  for (int s = 0; s < 4; ++s) {
    render::InkStroke stroke;
    for (int i = 0; i < 500; ++i) {
      const double t = i / 500.0;
      stroke.points.push_back({static_cast<std::int32_t>(s * 2500 + t * 2400),
                               static_cast<std::int32_t>(1000 + 600 * std::sin(t * 18 + s))});
      stroke.pressures.push_back(static_cast<std::uint32_t>(300 + 700 * t));
    }
    stroke.colour = RGB(0, 0, 160);
    ink.strokes.push_back(std::move(stroke));
  }
  return ink;
}

class Fixture {
public:
  Fixture() {
    control_ = com::MakeObject<control::SealControl>();
    entity::SealEntity e;
    e.m_lEntityShow = 1023;
    e.ViewNoClient = 1;
    e.UserOrg = text::Utf8ToAnsi("北京某某科技发展有限公司");
    e.UserDept = text::Utf8ToAnsi("办公室");
    e.UserName = text::Utf8ToAnsi("张三");
    e.UserTitle = text::Utf8ToAnsi("主任");
    e.SealReason = text::Utf8ToAnsi("同意发布");
    e.SealPlace = text::Utf8ToAnsi("北京");
    e.SealTime = 1173103689;
    e.SealImage = Enciphered(SealPicture());
    e.Watermark1 = Enciphered(WatermarkPicture(0));
    e.Watermark2 = Enciphered(WatermarkPicture(7));
    e.Watermark3 = Enciphered(WatermarkPicture(14));
    e.SignImage = render::MakeInkText(Signature()).value();
    e.Invalid = 1;
    control_->SetEntity(std::move(e));
  }
  control::SealControl& control() { return *control_; }

private:
  // First, so it goes last: everything else runs on it.
  bench::BenchPlatform bench_;
  com::ComPtr<control::SealControl> control_;
};

void BM_PaintFullSeal(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  Fixture fixture;
  HDC target = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(target, side, side);
  HGDIOBJ previous = SelectObject(target, bitmap);
  const RECT bounds{0, 0, side, side};
  render::PaintSeal(fixture.control(), target, bounds); // decodes the pictures once
  for (auto _ : state) {
    render::PaintSeal(fixture.control(), target, bounds);
    benchmark::ClobberMemory();
  }
  state.counters["pixels"] = benchmark::Counter(static_cast<double>(side) * side,
                                                benchmark::Counter::kIsIterationInvariantRate);
  state.counters["per_pixel"] = benchmark::Counter(static_cast<double>(side) * side,
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
  SelectObject(target, previous);
  DeleteObject(bitmap);
  DeleteDC(target);
}
BENCHMARK(BM_PaintFullSeal)->Arg(376)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_OnDrawFullSeal(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  Fixture fixture;
  fixture.control().SyncEntity(false); // the entity text the paint entry reads
  HDC target = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(target, side, side);
  HGDIOBJ previous = SelectObject(target, bitmap);
  const RECT bounds{0, 0, side, side};
  fixture.control().OnDraw(target, bounds);
  for (auto _ : state) {
    fixture.control().OnDraw(target, bounds);
    benchmark::ClobberMemory();
  }
  SelectObject(target, previous);
  DeleteObject(bitmap);
  DeleteDC(target);
}
BENCHMARK(BM_OnDrawFullSeal)->Arg(376)->Unit(benchmark::kMillisecond);

// The pixels of a side x side bitmap of the drawing facility, and a second buffer as large.
class FloorBitmap {
public:
  explicit FloorBitmap(int side) : side_(side) {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(dc_, side, side);
    previous_ = SelectObject(dc_, bitmap_);
    BITMAP info{};
    platform::Current().gdi->GetBitmapInfo(bitmap_, &info);
    pixels_ = static_cast<std::uint32_t*>(info.bmBits);
    source_.assign(bytes() / 4, 0x00FF8040u);
  }
  ~FloorBitmap() {
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  std::uint32_t* pixels() { return pixels_; }
  const std::uint32_t* source() const { return source_.data(); }
  std::size_t bytes() const { return static_cast<std::size_t>(side_) * side_ * 4; }

private:
  int side_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  std::uint32_t* pixels_ = nullptr;
  std::vector<std::uint32_t> source_;
};

void BM_FloorMemset(benchmark::State& state) {
  bench::BenchPlatform platform;
  FloorBitmap bitmap(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::memset(bitmap.pixels(), 0xFF, bitmap.bytes());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FloorMemset)->Arg(376)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_FloorMemcpy(benchmark::State& state) {
  bench::BenchPlatform platform;
  FloorBitmap bitmap(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::memcpy(bitmap.pixels(), bitmap.source(), bitmap.bytes());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FloorMemcpy)->Arg(376)->Arg(3000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
