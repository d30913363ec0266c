/*
 * Builds the program's BMP resources in memory from drawn artwork: button faces, sample seal,
 * signature and watermark, a wait clock and a blank background. Art is a white-filled 0x00RRGGBB
 * raster with hard-edged shapes, each tested at whole-pixel coordinates. ToBmp serialises an Art
 * as a bottom-up uncompressed BMP using the little-endian writers Put16 and Put32.
 * LoadBitmapResource maps an id to its artwork and bit depth. LoadBitmapStretched passes those
 * bytes to the platform's GDI at a requested size.
 */
#include "src/resources/bitmaps.h"

#include "platform/gdi/gdi.h"
#include "platform/platform.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace veq::resources {

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kSealRed = 0xDC1E1E;
constexpr std::uint32_t kInkBlue = 0x1E2878;
constexpr std::uint32_t kWatermarkGrey = 0xD2D2D2;
constexpr std::uint32_t kClockGrey = 0x505050;
constexpr double kPi = 3.14159265358979323846;

// A little painter over 0x00RRGGBB pixels, enough for our artwork.
class Art {
public:
  Art(int width, int height)
      : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height, kWhite) {}

  int width() const { return width_; }
  int height() const { return height_; }
  std::uint32_t at(int x, int y) const { return pixels_[Index(x, y)]; }

  void Plot(int x, int y, std::uint32_t colour) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_)
      pixels_[Index(x, y)] = colour;
  }

  // Everything between two radii round a centre.
  void Ring(double cx, double cy, double outer, double inner, std::uint32_t colour) {
    // Ring scans every pixel of the image, not just the ring's box, and paints those whose
    // distance from the centre lies in [inner, outer].
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        double d = std::hypot(x - cx, y - cy);
        if (d <= outer && d >= inner)
          Plot(x, y, colour);
      }
  }

  void Disc(double cx, double cy, double radius, std::uint32_t colour) {
    // An inner radius of -1 is below any distance, so the ring becomes a filled disc.
    Ring(cx, cy, radius, -1, colour);
  }

  // A polygon by the even-odd rule.
  void Polygon(const std::vector<std::pair<double, double>>& points, std::uint32_t colour) {
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        bool inside = false;
        // This is the same even-odd crossing test, sampled at each pixel's integer corner and with
        // no anti-aliasing.
        for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
          auto [xi, yi] = points[i];
          auto [xj, yj] = points[j];
          if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
            inside = !inside;
        }
        if (inside)
          Plot(x, y, colour);
      }
  }

  // A round-ended stroke, stamped along the way.
  void Stroke(double x0, double y0, double x1, double y1, double radius, std::uint32_t colour) {
    // Two stamps per pixel of length, plus one, keep the discs overlapping. A zero-length stroke
    // still stamps once at each end.
    int steps = static_cast<int>(std::hypot(x1 - x0, y1 - y0) * 2) + 1;
    for (int i = 0; i <= steps; ++i) {
      double t = static_cast<double>(i) / steps;
      double x = x0 + (x1 - x0) * t, y = y0 + (y1 - y0) * t;
      for (int py = static_cast<int>(y - radius); py <= static_cast<int>(y + radius) + 1; ++py)
        for (int px = static_cast<int>(x - radius); px <= static_cast<int>(x + radius) + 1; ++px)
          if (std::hypot(px - x, py - y) <= radius)
            Plot(px, py, colour);
    }
  }

private:
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(x);
  }

  int width_, height_;
  std::vector<std::uint32_t> pixels_;
};

// Little-endian, as BMP headers require: 0x0102 is written as 02 01.
void Put16(std::vector<std::uint8_t>& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// A bottom-up BMP file: 24 bits per pixel, or 4 bits with a palette of the colours used.
std::vector<std::uint8_t> ToBmp(const Art& art, int bits) {
  std::vector<std::uint32_t> palette;
  if (bits == 4) {
    // The palette lists the distinct colours in scan order, then is padded to 16 entries with
    // zeros. A 0x00RRGGBB value written little-endian lands in the file as the blue, green, red,
    // reserved bytes of a palette entry.
    for (int y = 0; y < art.height(); ++y)
      for (int x = 0; x < art.width(); ++x)
        if (std::find(palette.begin(), palette.end(), art.at(x, y)) == palette.end())
          palette.push_back(art.at(x, y));
    palette.resize(16, 0);
  }
  // Each row is padded to a multiple of 4 bytes. A 75-pixel 24-bit row is 1800 bits, which rounds
  // to 57 dwords, or 228 bytes (225 of pixels plus 3 of padding). A 252-pixel 4-bit row is 128
  // bytes.
  std::size_t stride = ((static_cast<std::size_t>(art.width()) * bits + 31) / 32) * 4;
  // 14 bytes of file header plus 40 of info header, then 4 bytes per palette entry; the pixels
  // start at this offset.
  std::uint32_t header_bytes = 14 + 40 + static_cast<std::uint32_t>(palette.size() * 4);
  std::uint32_t file_bytes = header_bytes + static_cast<std::uint32_t>(stride * art.height());
  std::vector<std::uint8_t> out;
  out.reserve(file_bytes);
  out.push_back('B');
  out.push_back('M');
  Put32(out, file_bytes);
  Put32(out, 0);
  Put32(out, header_bytes);
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(art.width()));
  // A positive height marks the rows as bottom-up, which is why the loop below writes the last row
  // first.
  Put32(out, static_cast<std::uint32_t>(art.height()));
  Put16(out, 1);
  Put16(out, static_cast<unsigned>(bits));
  Put32(out, 0); // no compression
  Put32(out, static_cast<std::uint32_t>(stride * art.height()));
  // 3780 pixels per metre is about 96 per inch.
  Put32(out, 3780); // 96 dpi
  Put32(out, 3780);
  // This is the colours-used count: 16 for the 4-bit picture and 0 for 24-bit ones, which carry no
  // palette.
  Put32(out, static_cast<std::uint32_t>(palette.size()));
  Put32(out, 0);
  for (std::uint32_t colour : palette)
    Put32(out, colour);
  for (int y = art.height() - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(stride, 0);
    for (int x = 0; x < art.width(); ++x) {
      std::uint32_t colour = art.at(x, y);
      // Each colour is looked up in the palette built above. An even x goes in the byte's high
      // nibble and an odd x in the low one, so x = 0 and 1 share byte 0.
      if (bits == 4) {
        auto index = static_cast<std::uint8_t>(std::find(palette.begin(), palette.end(), colour) -
                                               palette.begin());
        row[static_cast<std::size_t>(x) / 2] |=
            (x % 2) ? index : static_cast<std::uint8_t>(index << 4);
      } else {
        // Pixels are stored blue, green, red, the reverse of the 0x00RRGGBB order.
        std::size_t at = static_cast<std::size_t>(x) * 3;
        row[at] = static_cast<std::uint8_t>(colour);
        row[at + 1] = static_cast<std::uint8_t>(colour >> 8);
        row[at + 2] = static_cast<std::uint8_t>(colour >> 16);
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// A red seal: a double ring round a five-pointed star, with a bar where a name would go.
Art SampleSeal() {
  // A 133-pixel square centred at 66, with a thick outer ring (59 to 64) and a thin inner one (54
  // to 55.5). The star has radii 24 and 9.5, centred 6 pixels above the middle, and a bar runs at
  // y 98.
  Art art(133, 133);
  art.Ring(66, 66, 64, 59, kSealRed);
  art.Ring(66, 66, 55.5, 54, kSealRed);
  std::vector<std::pair<double, double>> star;
  for (int i = 0; i < 10; ++i) {
    double radius = i % 2 ? 9.5 : 24;
    double angle = -kPi / 2 + i * kPi / 5;
    star.emplace_back(66 + radius * std::cos(angle), 60 + radius * std::sin(angle));
  }
  art.Polygon(star, kSealRed);
  art.Stroke(38, 98, 94, 98, 2.5, kSealRed);
  return art;
}

// A handwritten-looking flourish in blue ink.
Art SampleSignature() {
  Art art(159, 72);
  double px = 14, py = 40;
  // 130 short strokes follow y = 38 + 20 sin(pi i/130) sin(i/9). The first factor tapers the swing
  // to nothing at both ends; the second gives loops about 57 pixels apart. Each stroke starts
  // where the last one ended, beginning at (14, 40).
  for (int i = 1; i <= 130; ++i) {
    double x = 14 + i;
    double envelope = std::sin(kPi * i / 130.0);
    double y = 38 + 20 * envelope * std::sin(i / 9.0);
    art.Stroke(px, py, x, y, 1.6, kInkBlue);
    px = x;
    py = y;
  }
  art.Stroke(30, 60, 128, 56, 1.2, kInkBlue);
  return art;
}

// Light concentric rings with a cross: faint enough to lie under text.
Art SampleWatermark() {
  Art art(133, 133);
  // Rings at radii 62, 51, 40, 29, 18 and 7, each 2 pixels thick; the loop stops once r reaches 6
  // or less.
  for (double r = 62; r > 6; r -= 11)
    art.Ring(66, 66, r, r - 2, kWatermarkGrey);
  art.Stroke(20, 66, 112, 66, 1, kWatermarkGrey);
  art.Stroke(66, 20, 66, 112, 1, kWatermarkGrey);
  return art;
}

// A clock face: please wait.
Art WaitClock() {
  Art art(48, 48);
  // The hands run from the centre to 12 o'clock and 3 o'clock. The red hub is drawn last so it
  // sits over where they meet.
  art.Ring(23.5, 23.5, 22, 19, kClockGrey);
  art.Stroke(23.5, 23.5, 23.5, 9, 1.5, kClockGrey);
  art.Stroke(23.5, 23.5, 34, 23.5, 1.5, kClockGrey);
  art.Disc(23.5, 23.5, 2.5, kSealRed);
  return art;
}

// A button face: a soft vertical gradient inside a rounded frame, with a small mark of the
// button's colour on the left. Hot faces are warmer and brighter.
Art ButtonFace(bool hot, std::uint32_t mark) {
  Art art(75, 23);
  auto mix = [](std::uint32_t a, std::uint32_t b, double t) {
    // Unlike Mix in the banners, the channel value is truncated rather than rounded.
    auto channel = [&](int shift) {
      double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
      return static_cast<std::uint32_t>(ca + (cb - ca) * t) << shift;
    };
    return channel(16) | channel(8) | channel(0);
  };
  std::uint32_t top = hot ? 0xFFF4DC : 0xFAFCFF;
  std::uint32_t bottom = hot ? 0xF5C878 : 0xC8D7EB;
  std::uint32_t frame = hot ? 0xC8821E : 0x6E8CB4;
  for (int y = 0; y < art.height(); ++y)
    for (int x = 0; x < art.width(); ++x)
      art.Plot(x, y, mix(top, bottom, static_cast<double>(y) / (art.height() - 1)));
  // The frame's straight edges stop 2 pixels short of each corner. The four diagonal pixels
  // plotted below turn each corner into a one-pixel bevel.
  for (int x = 2; x < art.width() - 2; ++x) {
    art.Plot(x, 0, frame);
    art.Plot(x, art.height() - 1, frame);
  }
  for (int y = 2; y < art.height() - 2; ++y) {
    art.Plot(0, y, frame);
    art.Plot(art.width() - 1, y, frame);
  }
  for (auto [x, y] : {std::pair{1, 1},
                      {art.width() - 2, 1},
                      {1, art.height() - 2},
                      {art.width() - 2, art.height() - 2}})
    art.Plot(x, y, frame);
  // The coloured mark sits in the left margin at mid-height, so each button differs only in its
  // mark and its hot colours.
  art.Disc(8, 11, 2.5, mark);
  return art;
}

} // namespace

std::vector<std::uint8_t> LoadBitmapResource(int id) {
  constexpr std::uint32_t kOkGreen = 0x2E9E3E;
  constexpr std::uint32_t kAdvancedBlue = 0x2860B4;
  constexpr std::uint32_t kLaterAmber = 0xD89A1E;
  // Each button has a normal and a hot id sharing one case, with the id itself choosing the hot
  // face. Unknown ids give empty bytes.
  switch (id) {
  case IDB_OK:
  case IDB_OK_HOT:
    return ToBmp(ButtonFace(id == IDB_OK_HOT, kOkGreen), 24);
  case IDB_CANCEL:
  case IDB_CANCEL_HOT:
    return ToBmp(ButtonFace(id == IDB_CANCEL_HOT, kSealRed), 24);
  case IDB_ADVANCED:
  case IDB_ADVANCED_HOT:
    return ToBmp(ButtonFace(id == IDB_ADVANCED_HOT, kAdvancedBlue), 24);
  case IDB_LATER:
  case IDB_LATER_HOT:
    return ToBmp(ButtonFace(id == IDB_LATER_HOT, kLaterAmber), 24);
  case IDB_SAMPLE_WATERMARK:
    return ToBmp(SampleWatermark(), 24);
  case IDB_SAMPLE_SIGNATURE:
    return ToBmp(SampleSignature(), 24);
  case IDB_SAMPLE_SEAL:
    return ToBmp(SampleSeal(), 24);
  case IDB_BACKGROUND:
    // The background is an untouched 252-pixel white Art, so its palette is white followed by 15
    // zero entries.
    return ToBmp(Art(252, 252), 4);
  case IDB_WAIT:
    return ToBmp(WaitClock(), 24);
  default:
    return {};
  }
}

HBITMAP LoadBitmapStretched(int id, int cx, int cy) {
  std::vector<std::uint8_t> bmp = LoadBitmapResource(id);
  // An unknown id returns null without asking the platform.
  if (bmp.empty())
    return nullptr;
  return platform::Current().gdi->LoadBitmapFromBytes(bmp, cx, cy);
}

} // namespace veq::resources
