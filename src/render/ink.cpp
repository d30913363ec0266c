#include "src/render/ink.h"

#include "platform/gdi/gdi.h"
#include "platform/platform.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_keys.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace veq::render {

namespace {

constexpr std::size_t kRecordHeaderBytes = 12;
constexpr std::size_t kStrokeHeaderBytes = 20;
constexpr std::size_t kBytesPerPoint = 12; // x, y and a pressure

// Little-endian reads that fail instead of running past the end of the record.
class RecordReader {
public:
  explicit RecordReader(std::string_view bytes) : bytes_(bytes) {}

  std::size_t remaining() const { return bytes_.size() - offset_; }
  bool U32(std::uint32_t* value) {
    if (remaining() < 4)
      return false;
    std::uint32_t result = 0;
    for (int i = 0; i < 4; ++i)
      result |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[offset_ + i]))
                << (8 * i);
    offset_ += 4;
    *value = result;
    return true;
  }
  bool I32(std::int32_t* value) {
    std::uint32_t raw = 0;
    if (!U32(&raw))
      return false;
    *value = static_cast<std::int32_t>(raw);
    return true;
  }

private:
  std::string_view bytes_;
  std::size_t offset_ = 0;
};

void PutU32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::optional<InkStroke> ReadStroke(RecordReader& reader) {
  std::uint32_t count = 0;
  InkStroke stroke;
  if (!reader.U32(&count) || !reader.U32(&stroke.colour) || !reader.U32(&stroke.width) ||
      !reader.U32(&stroke.x_scale) || !reader.U32(&stroke.y_scale))
    return std::nullopt;
  if (count > kMaxStrokePoints || count * kBytesPerPoint > reader.remaining())
    return std::nullopt;
  stroke.points.resize(count);
  stroke.pressures.resize(count);
  for (InkPoint& point : stroke.points)
    if (!reader.I32(&point.x) || !reader.I32(&point.y))
      return std::nullopt;
  for (std::uint32_t& pressure : stroke.pressures)
    if (!reader.U32(&pressure))
      return std::nullopt;
  return stroke;
}

// A double truncated toward zero into a range every later sum stays inside.
std::int64_t Truncate(double value) {
  constexpr double kLimit = 4.0e18;
  if (std::isnan(value))
    return 0;
  return static_cast<std::int64_t>(std::clamp(value, -kLimit, kLimit));
}

// A bitmap's pixel is 0x00RRGGBB, a colour 0x00BBGGRR.
std::uint32_t PixelOf(COLORREF colour) {
  return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

// BlendInkPixel over a bitmap's pixel, `pixel` being the colour as a pixel: each channel
// blends alone, so the three go at once in 16-bit lanes (no lane exceeds 255 * 255).
std::uint32_t BlendIntoPixel(std::uint32_t under, std::uint32_t pixel, int alpha) {
  if (alpha >= 231)
    return pixel;
  const std::uint64_t a = static_cast<std::uint64_t>(std::max(alpha, 0));
  auto lanes = [](std::uint32_t p) -> std::uint64_t {
    return (p & 0xFF) | (static_cast<std::uint64_t>(p & 0xFF00) << 8) |
           (static_cast<std::uint64_t>(p & 0xFF0000) << 16);
  };
  const std::uint64_t sum = lanes(pixel) * a + lanes(under) * (255 - a);
  const std::uint64_t high = (sum >> 8) & 0x000000FF00FF00FFULL;
  return static_cast<std::uint32_t>((high & 0xFF) | ((high >> 8) & 0xFF00) |
                                    ((high >> 16) & 0xFF0000));
}

// The pixels of the bitmap selected into a DC, read and written straight in its rows, with
// every access outside the bitmap dropped. A bitmap whose pixels the drawing facility does not
// show goes through SetPixel and GetPixel instead.
class PixelCanvas {
public:
  explicit PixelCanvas(HDC dc) : dc_(dc) {
    platform::Gdi& gdi = *platform::Current().gdi;
    BITMAP info{};
    HGDIOBJ bitmap = gdi.GetCurrentObject(dc, OBJ_BITMAP);
    if (bitmap && gdi.GetBitmapInfo(static_cast<HBITMAP>(bitmap), &info)) {
      width_ = info.bmWidth;
      height_ = info.bmHeight;
      if (info.bmBitsPixel == 32 && info.bmWidthBytes == info.bmWidth * 4)
        bits_ = static_cast<std::uint32_t*>(info.bmBits);
    }
  }

  std::int64_t width() const { return width_; }
  std::int64_t height() const { return height_; }
  // The first pixel of the rows, for a caller whose every pixel lies in [left, right] x
  // [top, bottom]: null unless the rows are shown and that box lies inside the bitmap.
  std::uint32_t* RowsHolding(std::int64_t left, std::int64_t top, std::int64_t right,
                             std::int64_t bottom) const {
    return Inside(left, top) && Inside(right, bottom) ? bits_ : nullptr;
  }

  void Set(std::int64_t x, std::int64_t y, COLORREF colour) {
    if (!Inside(x, y))
      return;
    if (bits_)
      *At(x, y) = PixelOf(colour & 0xFFFFFF);
    else
      SetPixel(dc_, static_cast<int>(x), static_cast<int>(y), colour & 0xFFFFFF);
  }
  void Blend(std::int64_t x, std::int64_t y, COLORREF colour, int alpha) {
    if (!Inside(x, y))
      return;
    if (bits_) {
      std::uint32_t* pixel = At(x, y);
      *pixel = PixelOf(alpha >= 231 ? colour & 0xFFFFFF
                                    : BlendInkPixel(ColourOf(*pixel), colour, alpha));
      return;
    }
    const int px = static_cast<int>(x);
    const int py = static_cast<int>(y);
    if (alpha >= 231) {
      SetPixel(dc_, px, py, colour & 0xFFFFFF);
      return;
    }
    const COLORREF under = GetPixel(dc_, px, py);
    if (under == CLR_INVALID)
      return;
    SetPixel(dc_, px, py, BlendInkPixel(under, colour, alpha));
  }

private:
  bool Inside(std::int64_t x, std::int64_t y) const {
    return x >= 0 && y >= 0 && x < width_ && y < height_;
  }
  std::uint32_t* At(std::int64_t x, std::int64_t y) const {
    return bits_ + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(x);
  }
  static COLORREF ColourOf(std::uint32_t pixel) { return PixelOf(pixel & 0xFFFFFF); }

  HDC dc_;
  std::uint32_t* bits_ = nullptr;
  std::int64_t width_ = 0;
  std::int64_t height_ = 0;
};

constexpr int kHaloAlpha = 20;

// How far from a line's centre its pixels reach: half the widest pen, the anti-aliasing pixel
// and the halo row.
constexpr std::int64_t kLineReach = 5;

// The steps [first, last] of a Bresenham walk whose minor coordinate stays within [low, high].
// The minor coordinate after `step` steps is minor1 + minor_step * (half + step * minor_delta)
// / major_delta, which only grows (or only shrinks) with the step.
void ClipMinorSteps(std::int64_t minor1, std::int64_t minor_step, std::int64_t major_delta,
                    std::int64_t minor_delta, std::int64_t low, std::int64_t high,
                    std::int64_t* first, std::int64_t* last) {
  // How many minor moves the walk may have made: at least `fewest`, at most `most`.
  const __int128 fewest =
      minor_step > 0 ? static_cast<__int128>(low) - minor1 : static_cast<__int128>(minor1) - high;
  const __int128 most =
      minor_step > 0 ? static_cast<__int128>(high) - minor1 : static_cast<__int128>(minor1) - low;
  const __int128 half = major_delta / 2;
  if (most < 0) {
    *last = *first - 1;
    return;
  }
  if (minor_delta == 0) {
    if (fewest > 0)
      *last = *first - 1;
    return;
  }
  if (fewest > 0) {
    const __int128 need = fewest * major_delta - half;
    const __int128 step = (need + minor_delta - 1) / minor_delta;
    if (step > *first)
      *first = step > *last ? *last + 1 : static_cast<std::int64_t>(step);
  }
  const __int128 limit = ((most + 1) * major_delta - half - 1) / minor_delta;
  if (limit < *last)
    *last = static_cast<std::int64_t>(limit);
}

// The anti-aliased line over 64-bit coordinates. The walk only visits the steps whose pixels
// can land on the bitmap, along both axes: hostile ink may ask for a line billions of pixels
// long or far beside the bitmap, and the pixels we skip would all have been dropped anyway.
// Each pass along the line takes its steps from `budget`; with none left nothing is drawn.
void DrawLine64(PixelCanvas& canvas, std::int64_t x1, std::int64_t y1, std::int64_t x2,
                std::int64_t y2, COLORREF colour, int width, std::int64_t* budget) {
  const std::int64_t dx = x2 > x1 ? x2 - x1 : x1 - x2;
  const std::int64_t dy = y2 > y1 ? y2 - y1 : y1 - y2;
  if (dx == 0 && dy == 0)
    return;
  const std::int64_t sx = x1 < x2 ? 1 : -1;
  const std::int64_t sy = y1 < y2 ? 1 : -1;
  width = std::clamp(width, 1, 5);

  // Everything below is written for x as the major axis; the other case swaps the axes.
  const bool x_major = dx > dy;
  const std::int64_t major1 = x_major ? x1 : y1;
  const std::int64_t minor1 = x_major ? y1 : x1;
  const std::int64_t major2 = x_major ? x2 : y2;
  const std::int64_t minor2 = x_major ? y2 : x2;
  const std::int64_t major_delta = x_major ? dx : dy;
  const std::int64_t minor_delta = x_major ? dy : dx;
  const std::int64_t major_step = x_major ? sx : sy;
  const std::int64_t minor_step = x_major ? sy : sx;
  const std::int64_t major_size = x_major ? canvas.width() : canvas.height();
  const std::int64_t minor_size = x_major ? canvas.height() : canvas.width();
  // A line whose every pixel lands on the bitmap is drawn straight into its rows, without a
  // test per pixel.
  std::uint32_t* const rows =
      canvas.RowsHolding(std::min(x1, x2) - kLineReach, std::min(y1, y2) - kLineReach,
                         std::max(x1, x2) + kLineReach, std::max(y1, y2) + kLineReach);
  const std::int64_t major_stride = x_major ? 1 : canvas.width();
  const std::int64_t minor_stride = x_major ? canvas.width() : 1;
  const std::uint32_t pixel = PixelOf(colour & 0xFFFFFF);
  auto blend = [&](std::int64_t major, std::int64_t minor, int alpha) {
    if (rows) {
      std::uint32_t* at = rows + major * major_stride + minor * minor_stride;
      *at = BlendIntoPixel(*at & 0xFFFFFF, pixel, alpha);
    } else if (x_major) {
      canvas.Blend(major, minor, colour, alpha);
    } else {
      canvas.Blend(minor, major, colour, alpha);
    }
  };
  auto set = [&](std::int64_t major, std::int64_t minor) {
    if (rows)
      rows[major * major_stride + minor * minor_stride] = pixel;
    else if (x_major)
      canvas.Set(major, minor, colour);
    else
      canvas.Set(minor, major, colour);
  };

  // Steps whose column (or its neighbours) can be on the bitmap.
  std::int64_t first_step = 0;
  std::int64_t last_step = major_delta - 1;
  if (major_step > 0) {
    first_step = std::max<std::int64_t>(first_step, -1 - major1);
    last_step = std::min<std::int64_t>(last_step, major_size - major1);
  } else {
    first_step = std::max<std::int64_t>(first_step, major1 - major_size);
    last_step = std::min<std::int64_t>(last_step, major1 + 1);
  }
  // A line on the bitmap has every step there already.
  if (!rows && first_step <= last_step) {
    ClipMinorSteps(minor1, minor_step, major_delta, minor_delta, -kLineReach,
                   minor_size + kLineReach, &first_step, &last_step);
  }

  const int first_offset = -(width / 2);
  const int last_offset = width - width / 2 - 1;
  for (int offset = first_offset; offset <= last_offset; ++offset) {
    *budget -= 1 + std::max<std::int64_t>(0, last_step - first_step + 1);
    if (*budget < 0)
      return;
    for (int row = -1; row <= 1; ++row)
      blend(major1 - 1, minor1 + offset + row, kHaloAlpha);
    for (int row = -1; row <= 1; ++row)
      blend(major2, minor2 + offset + row, kHaloAlpha);
    if (first_step > last_step)
      continue;

    // Where the error term and the minor coordinate stand after first_step steps: each step
    // adds minor_delta and moves at most once, since minor_delta <= major_delta.
    std::int64_t error = 0;
    std::int64_t minor = minor1;
    if (first_step == 0) {
      error = major_delta / 2;
    } else {
      const __int128 travelled =
          static_cast<__int128>(major_delta / 2) + static_cast<__int128>(first_step) * minor_delta;
      error = static_cast<std::int64_t>(travelled % major_delta);
      minor += minor_step * static_cast<std::int64_t>(travelled / major_delta);
    }
    std::int64_t major = major1 + major_step * first_step;
    for (std::int64_t step = first_step; step <= last_step; ++step) {
      const std::int64_t centre = minor + offset;
      set(major, centre);
      for (std::int64_t side : {major - 1, major + 1})
        for (int row = -1; row <= 1; ++row)
          blend(side, centre + row, kHaloAlpha);
      // 0 <= error < major_delta: 64 bits hold the product for any line a bitmap can show.
      const int fraction =
          major_delta < (std::int64_t{1} << 54)
              ? static_cast<int>(error * 255 / major_delta)
              : static_cast<int>((static_cast<__int128>(error) * 255) / major_delta);
      blend(major, centre - minor_step, 255 - fraction);
      blend(major, centre + minor_step, fraction);
      error += minor_delta;
      if (error >= major_delta) {
        error -= major_delta;
        minor += minor_step;
      }
      major += major_step;
    }
  }
}

} // namespace

std::optional<InkSet> ReadInkRecord(std::string_view bytes) {
  RecordReader reader(bytes);
  std::uint32_t count = 0;
  InkSet ink;
  if (!reader.U32(&count) || !reader.U32(&ink.header1) || !reader.U32(&ink.header2))
    return std::nullopt;
  // Every stroke needs at least its own header: a count beyond that is a lie about the data.
  if (count > reader.remaining() / kStrokeHeaderBytes)
    return std::nullopt;
  ink.strokes.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::optional<InkStroke> stroke = ReadStroke(reader);
    if (!stroke)
      return std::nullopt;
    ink.strokes.push_back(std::move(*stroke));
  }
  return ink;
}

std::optional<std::string> WriteInkRecord(const InkSet& ink) {
  std::string out;
  std::size_t size = kRecordHeaderBytes;
  for (const InkStroke& stroke : ink.strokes) {
    if (stroke.points.size() > kMaxStrokePoints || stroke.pressures.size() != stroke.points.size())
      return std::nullopt;
    size += kStrokeHeaderBytes + kBytesPerPoint * stroke.points.size();
  }
  if (ink.strokes.size() > std::numeric_limits<std::uint32_t>::max())
    return std::nullopt;
  out.reserve(size);
  PutU32(out, static_cast<std::uint32_t>(ink.strokes.size()));
  PutU32(out, ink.header1);
  PutU32(out, ink.header2);
  for (const InkStroke& stroke : ink.strokes) {
    PutU32(out, static_cast<std::uint32_t>(stroke.points.size()));
    PutU32(out, stroke.colour);
    PutU32(out, stroke.width);
    PutU32(out, stroke.x_scale);
    PutU32(out, stroke.y_scale);
    for (const InkPoint& point : stroke.points) {
      PutU32(out, static_cast<std::uint32_t>(point.x));
      PutU32(out, static_cast<std::uint32_t>(point.y));
    }
    for (std::uint32_t pressure : stroke.pressures)
      PutU32(out, pressure);
  }
  return out;
}

bool ParseInkText(InkSet& ink, std::string_view text) {
  if (text.substr(0, kInkTextHeader.size()) != kInkTextHeader)
    return false;
  crypto::CryptoLibrary library;
  if (!library.IsLoaded())
    return false;
  std::optional<std::string> record =
      library.DecryptText(crypto::SystemKey(), std::string(text.substr(kInkTextHeader.size())));
  if (!record)
    return false;
  std::optional<InkSet> read = ReadInkRecord(*record);
  if (!read)
    return false;
  ink = std::move(*read);
  return true;
}

std::optional<std::string> MakeInkText(const InkSet& ink) {
  std::optional<std::string> record = WriteInkRecord(ink);
  if (!record)
    return std::nullopt;
  crypto::CryptoLibrary library;
  if (!library.IsLoaded())
    return std::nullopt;
  std::optional<std::string> text = library.EncryptToText(crypto::SystemKey(), *record);
  if (!text)
    return std::nullopt;
  return std::string(kInkTextHeader) + *text;
}

std::int64_t ScaledX(const InkStroke& stroke, const InkPoint& point) {
  return static_cast<std::int64_t>(point.x) * stroke.x_scale / 1000;
}

std::int64_t ScaledY(const InkStroke& stroke, const InkPoint& point) {
  return static_cast<std::int64_t>(point.y) * stroke.y_scale / 1000;
}

InkBounds BoundsOf(const InkSet& ink) {
  bool any = false;
  std::int64_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  for (const InkStroke& stroke : ink.strokes) {
    for (const InkPoint& point : stroke.points) {
      const std::int64_t x = ScaledX(stroke, point);
      const std::int64_t y = ScaledY(stroke, point);
      if (!any) {
        min_x = max_x = x;
        min_y = max_y = y;
        any = true;
        continue;
      }
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x);
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y);
    }
  }
  if (!any)
    return InkBounds{};
  return InkBounds{min_x, min_y, max_x - min_x, max_y - min_y};
}

InkFit FitInk(const InkBounds& bounds, int box_width, int box_height) {
  InkFit fit;
  if (bounds.width <= 0 || bounds.height <= 0)
    return fit;
  const double w = static_cast<double>(bounds.width);
  const double h = static_cast<double>(bounds.height);
  const double sx = 0.8 * box_width / w;
  const double sy = 0.8 * box_height / h;
  if (sx < sy) {
    fit.scale = sx;
    fit.x_offset = 0.1 * box_width;
    fit.y_offset = (box_height - h * sx) * 0.5;
  } else {
    fit.scale = sy;
    fit.x_offset = (box_width - w * sy) * 0.5;
    fit.y_offset = 0.1 * box_height;
  }
  return fit;
}

int SegmentWidth(const InkStroke& stroke, std::uint32_t pressure, double scale) {
  if (pressure == 0)
    return static_cast<int>(static_cast<std::int32_t>(stroke.width));
  const std::int64_t base =
      std::max<std::int64_t>(1, (3 * static_cast<std::int64_t>(pressure)) / 512);
  const std::int64_t scaled = Truncate(static_cast<double>(base) * scale);
  // The line clamps to five pixels; keep the value inside int on the way there.
  return static_cast<int>(std::clamp<std::int64_t>(scaled, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

void DrawInk(const InkSet& ink, HDC dc, int box_width, int box_height) {
  DrawInkLines(FitInkLines(ink, box_width, box_height), dc);
}

std::vector<InkLine> FitInkLines(const InkSet& ink, int box_width, int box_height) {
  const InkBounds bounds = BoundsOf(ink);
  const InkFit fit = FitInk(bounds, box_width, box_height);
  const bool rescale = fit.scale > 0 && fit.scale != 1.0;
  std::vector<InkLine> lines;
  for (const InkStroke& stroke : ink.strokes) {
    if (stroke.points.size() < 2)
      continue;
    auto place = [&](const InkPoint& point, std::int64_t* x, std::int64_t* y) {
      *x = ScaledX(stroke, point) - bounds.left;
      *y = ScaledY(stroke, point) - bounds.top;
      if (rescale) {
        *x = Truncate(static_cast<double>(*x) * fit.scale + fit.x_offset);
        *y = Truncate(static_cast<double>(*y) * fit.scale + fit.y_offset);
      }
    };
    for (std::size_t i = 1; i < stroke.points.size(); ++i) {
      const std::uint32_t pressure = i < stroke.pressures.size() ? stroke.pressures[i] : 0;
      InkLine line;
      place(stroke.points[i - 1], &line.x1, &line.y1);
      place(stroke.points[i], &line.x2, &line.y2);
      // A line of no length draws nothing.
      if (line.x1 == line.x2 && line.y1 == line.y2)
        continue;
      line.colour = stroke.colour;
      line.width = SegmentWidth(stroke, pressure, fit.scale);
      lines.push_back(line);
    }
  }
  return lines;
}

void DrawInkLines(const std::vector<InkLine>& lines, HDC dc) {
  PixelCanvas canvas(dc);
  // A real signature walks a small part of the bitmap a few times over; ink that would walk
  // it more than this many times over is hostile, and what lies past the budget is not drawn.
  constexpr std::int64_t kBitmapPasses = 16;
  std::int64_t budget = kBitmapPasses * std::max<std::int64_t>(1, canvas.width()) *
                        std::max<std::int64_t>(1, canvas.height());
  for (const InkLine& line : lines) {
    DrawLine64(canvas, line.x1, line.y1, line.x2, line.y2, line.colour, line.width, &budget);
    if (budget < 0)
      return;
  }
}

void DrawInkLine(HDC dc, int x1, int y1, int x2, int y2, COLORREF colour, int width) {
  PixelCanvas canvas(dc);
  std::int64_t budget = std::numeric_limits<std::int64_t>::max();
  DrawLine64(canvas, x1, y1, x2, y2, colour, width, &budget);
}

COLORREF BlendInkPixel(COLORREF under, COLORREF colour, int alpha) {
  if (alpha >= 231)
    return colour & 0xFFFFFF;
  alpha = std::max(alpha, 0);
  auto channel = [&](int shift) -> COLORREF {
    const unsigned c = (colour >> shift) & 0xFF;
    const unsigned o = (under >> shift) & 0xFF;
    return static_cast<COLORREF>(
               (c * static_cast<unsigned>(alpha) + o * static_cast<unsigned>(255 - alpha)) / 256)
           << shift;
  };
  return channel(0) | channel(8) | channel(16);
}

} // namespace veq::render
