#include "platform/gdi/raster.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace veq::platform::raster {

namespace {

constexpr double kEpsilon = 1e-9;

// On/off run lengths of the broken pen styles, in pixels along the path.
bool PatternOn(int style, long index) {
  switch (style) {
  case PS_DOT:
    return index % 2 == 0;
  case PS_DASH:
    return index % 24 < 18;
  default:
    return true;
  }
}

// Thin patterned pens exist only at width 1; wider ones draw solid, as on the platform.
bool IsPatterned(const PenStyle& pen) {
  return pen.width <= 1 && (pen.style == PS_DOT || pen.style == PS_DASH);
}

void Plot(const Surface& s, int x, int y, std::uint32_t pixel) {
  if (s.Contains(x, y))
    s.Row(y)[x] = pixel;
}

void FillSpan(const Surface& s, int y, long long x0, long long x1, std::uint32_t pixel) {
  if (y < 0 || y >= s.height)
    return;
  x0 = std::max<long long>(x0, 0);
  x1 = std::min<long long>(x1, s.width - 1);
  if (x0 > x1)
    return;
  FillPixels(s.Row(y) + x0, static_cast<std::size_t>(x1 - x0 + 1), pixel);
}

int PenWidth(const PenStyle& pen) {
  return std::max(1, pen.width);
}

struct Span {
  long long lo = 1;
  long long hi = 0; // empty when lo > hi
};

// The pixels of row `dy` (relative to the centre) inside an ellipse of radii (a, b) centred
// at cx. `strict` leaves out pixels exactly on the boundary.
Span EllipseSpan(double cx, double a, double b, double dy, bool strict) {
  Span span;
  if (a < 0 || b < 0)
    return span;
  double half;
  if (b < kEpsilon) {
    if (std::abs(dy) > kEpsilon || strict)
      return span;
    half = a;
  } else {
    double t = dy / b;
    double rest = 1.0 - t * t;
    if (rest < -kEpsilon || (strict && rest <= kEpsilon))
      return span;
    half = a * std::sqrt(std::max(0.0, rest));
  }
  if (strict) {
    span.lo = static_cast<long long>(std::floor(cx - half + kEpsilon)) + 1;
    span.hi = static_cast<long long>(std::ceil(cx + half - kEpsilon)) - 1;
  } else {
    span.lo = static_cast<long long>(std::ceil(cx - half - kEpsilon));
    span.hi = static_cast<long long>(std::floor(cx + half + kEpsilon));
  }
  return span;
}

void Normalize(int& left, int& top, int& right, int& bottom) {
  if (left > right)
    std::swap(left, right);
  if (top > bottom)
    std::swap(top, bottom);
}

// Distance squared from (px, py) to the segment (x0, y0)-(x1, y1).
double SegmentDistance2(double px, double py, double x0, double y0, double x1, double y1) {
  double dx = x1 - x0;
  double dy = y1 - y0;
  double length2 = dx * dx + dy * dy;
  double t = length2 > 0 ? ((px - x0) * dx + (py - y0) * dy) / length2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  double ex = x0 + t * dx - px;
  double ey = y0 + t * dy - py;
  return ex * ex + ey * ey;
}

// A segment of a wide pen: every pixel whose centre lies within half the width of it. Even
// widths sit half a pixel up and left, so that a pen of width w covers exactly w rows of a
// horizontal line.
void WideSegment(const Surface& s, int x0, int y0, int x1, int y1, int width, std::uint32_t pixel) {
  double shift = (width % 2 == 0) ? -0.5 : 0.0;
  double ax = x0 + shift, ay = y0 + shift, bx = x1 + shift, by = y1 + shift;
  double radius = width / 2.0;
  double radius2 = radius * radius - kEpsilon;
  long long top = static_cast<long long>(std::floor(std::min(ay, by) - radius));
  long long bottom = static_cast<long long>(std::ceil(std::max(ay, by) + radius));
  long long left = static_cast<long long>(std::floor(std::min(ax, bx) - radius));
  long long right = static_cast<long long>(std::ceil(std::max(ax, bx) + radius));
  top = std::max<long long>(top, 0);
  bottom = std::min<long long>(bottom, s.height - 1);
  left = std::max<long long>(left, 0);
  right = std::min<long long>(right, s.width - 1);
  if (left > right)
    return;
  // The pen's shape is convex, so its pixels in a row are one run around the point of the
  // segment nearest to the row; the run's ends are found by halving, with the same test each
  // pixel would get.
  for (long long y = top; y <= bottom; ++y) {
    const double py = static_cast<double>(y);
    auto inside = [&](long long x) {
      return SegmentDistance2(static_cast<double>(x), py, ax, ay, bx, by) < radius2;
    };
    double nearest_x = (ax + bx) / 2;
    if (ay != by)
      nearest_x = ax + std::clamp((py - ay) / (by - ay), 0.0, 1.0) * (bx - ax);
    nearest_x = std::clamp(nearest_x, static_cast<double>(left), static_cast<double>(right));
    long long seed = static_cast<long long>(std::floor(nearest_x));
    if (!inside(seed)) {
      if (seed + 1 > right || !inside(seed + 1))
        continue;
      ++seed;
    }
    // The first pixel inside: `out` is outside (or before the row), `in` inside.
    long long out = left - 1, in = seed;
    while (in - out > 1) {
      const long long middle = out + (in - out) / 2;
      (inside(middle) ? in : out) = middle;
    }
    const long long first = in;
    in = seed, out = right + 1;
    while (out - in > 1) {
      const long long middle = in + (out - in) / 2;
      (inside(middle) ? in : out) = middle;
    }
    FillPixels(s.Row(static_cast<int>(y)) + first, static_cast<std::size_t>(in - first + 1), pixel);
  }
}

// The pixels of a one-pixel line from (x0, y0) towards (x1, y1), end excluded, in order.
template <typename Visit> void WalkThinLine(int x0, int y0, int x1, int y1, Visit visit) {
  long long dx = std::llabs(static_cast<long long>(x1) - x0);
  long long dy = -std::llabs(static_cast<long long>(y1) - y0);
  int sx = x0 < x1 ? 1 : -1;
  int sy = y0 < y1 ? 1 : -1;
  long long error = dx + dy;
  long long x = x0, y = y0;
  while (x != x1 || y != y1) {
    visit(x, y);
    long long twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x += sx;
    }
    if (twice <= dx) {
      error += dx;
      y += sy;
    }
  }
}

} // namespace

void FillPixels(std::uint32_t* first, std::size_t count, std::uint32_t pixel) {
#if defined(__x86_64__) && defined(__GNUC__)
  // A string store writes whole cache lines without reading them first, as memset does; a
  // plain loop reads every line it writes, which doubles the memory traffic of a large fill.
  // It pays off past a few hundred bytes.
  if (count >= 256) {
    asm volatile("rep stosl" : "+D"(first), "+c"(count) : "a"(pixel) : "memory");
    return;
  }
#endif
  std::fill(first, first + count, pixel);
}

void FillRect(const Surface& s, int left, int top, int right, int bottom, std::uint32_t pixel) {
  Normalize(left, top, right, bottom);
  if (left <= 0 && right >= s.width) {
    // Whole rows lie one after the other: one fill.
    const int first = std::max(top, 0);
    const int last = std::min(bottom, s.height);
    if (first < last && s.width > 0)
      FillPixels(s.Row(first), static_cast<std::size_t>(last - first) * s.width, pixel);
    return;
  }
  for (int y = std::max(top, 0); y < std::min(bottom, s.height); ++y)
    FillSpan(s, y, left, static_cast<long long>(right) - 1, pixel);
}

void DrawLine(const Surface& s, int x0, int y0, int x1, int y1, const PenStyle& pen) {
  if (pen.style == PS_NULL)
    return;
  int width = PenWidth(pen);
  if (width > 1) {
    WideSegment(s, x0, y0, x1, y1, width, pen.pixel);
    return;
  }
  // A line much longer than the surface is cut to the part near it first, so hostile
  // coordinates cannot make us walk billions of pixels.
  long long span = std::max(std::llabs(static_cast<long long>(x1) - x0),
                            std::llabs(static_cast<long long>(y1) - y0));
  if (span > 4LL * (s.width + s.height) + 16) {
    double t0 = 0.0, t1 = 1.0;
    double fx = x0, fy = y0, dx = static_cast<double>(x1) - x0, dy = static_cast<double>(y1) - y0;
    auto clip = [&](double p, double q) {
      if (p == 0)
        return q >= 0;
      double r = q / p;
      if (p < 0) {
        if (r > t1)
          return false;
        t0 = std::max(t0, r);
      } else {
        if (r < t0)
          return false;
        t1 = std::min(t1, r);
      }
      return true;
    };
    if (!clip(-dx, fx + 1) || !clip(dx, s.width - fx) || !clip(-dy, fy + 1) ||
        !clip(dy, s.height - fy))
      return;
    int cx0 = static_cast<int>(std::lround(fx + t0 * dx));
    int cy0 = static_cast<int>(std::lround(fy + t0 * dy));
    int cx1 = static_cast<int>(std::lround(fx + t1 * dx));
    int cy1 = static_cast<int>(std::lround(fy + t1 * dy));
    x0 = cx0, y0 = cy0, x1 = cx1, y1 = cy1;
  }
  long index = 0;
  bool patterned = IsPatterned(pen);
  WalkThinLine(x0, y0, x1, y1, [&](long long x, long long y) {
    if (!patterned || PatternOn(pen.style, index))
      if (x >= 0 && y >= 0 && x < s.width && y < s.height)
        s.Row(static_cast<int>(y))[x] = pen.pixel;
    ++index;
  });
}

void DrawRectangle(const Surface& s, int left, int top, int right, int bottom, const PenStyle& pen,
                   const std::uint32_t* fill) {
  Normalize(left, top, right, bottom);
  if (right - left < 1 || bottom - top < 1)
    return;
  if (pen.style == PS_NULL) {
    // Without a pen the platform fills one pixel less on the right and bottom.
    if (fill)
      FillRect(s, left, top, right - 1, bottom - 1, *fill);
    return;
  }
  if (fill)
    FillRect(s, left + 1, top + 1, right - 1, bottom - 1, *fill);
  int x1 = right - 1, y1 = bottom - 1;
  if (IsPatterned(pen)) {
    // Walk the outline clockwise so the dots run evenly round it.
    long index = 0;
    auto visit = [&](int x, int y) {
      if (PatternOn(pen.style, index++))
        Plot(s, x, y, pen.pixel);
    };
    if (x1 == left || y1 == top) {
      for (int y = top; y <= y1; ++y)
        for (int x = left; x <= x1; ++x)
          visit(x, y);
      return;
    }
    for (int x = left; x < x1; ++x)
      visit(x, top);
    for (int y = top; y < y1; ++y)
      visit(x1, y);
    for (int x = x1; x > left; --x)
      visit(x, y1);
    for (int y = y1; y > top; --y)
      visit(left, y);
    return;
  }
  int width = PenWidth(pen);
  int lo = -(width / 2);
  int hi = (width - 1) / 2;
  FillRect(s, left + lo, top + lo, x1 + hi + 1, top + hi + 1, pen.pixel);
  FillRect(s, left + lo, y1 + lo, x1 + hi + 1, y1 + hi + 1, pen.pixel);
  FillRect(s, left + lo, top + lo, left + hi + 1, y1 + hi + 1, pen.pixel);
  FillRect(s, x1 + lo, top + lo, x1 + hi + 1, y1 + hi + 1, pen.pixel);
}

void DrawEllipse(const Surface& s, int left, int top, int right, int bottom, const PenStyle& pen,
                 const std::uint32_t* fill) {
  Normalize(left, top, right, bottom);
  if (right - left < 1 || bottom - top < 1)
    return;
  // The ellipse inscribed in the pixels left..right-1, top..bottom-1.
  double cx = (static_cast<double>(left) + right - 1) / 2.0;
  double cy = (static_cast<double>(top) + bottom - 1) / 2.0;
  double a = (static_cast<double>(right) - left - 1) / 2.0;
  double b = (static_cast<double>(bottom) - top - 1) / 2.0;
  bool has_pen = pen.style != PS_NULL;
  double half_pen = has_pen ? PenWidth(pen) / 2.0 : 0.0;
  long long first_row = static_cast<long long>(std::floor(cy - b - half_pen));
  long long last_row = static_cast<long long>(std::ceil(cy + b + half_pen));
  first_row = std::max<long long>(first_row, 0);
  last_row = std::min<long long>(last_row, s.height - 1);

  if (fill) {
    for (long long y = first_row; y <= last_row; ++y) {
      Span span = EllipseSpan(cx, a, b, static_cast<double>(y) - cy, false);
      FillSpan(s, static_cast<int>(y), span.lo, span.hi, *fill);
    }
  }
  if (!has_pen)
    return;

  double outer_a = a + half_pen, outer_b = b + half_pen;
  double inner_a = a - half_pen, inner_b = b - half_pen;
  bool patterned = IsPatterned(pen);
  struct Dot {
    double angle;
    int x, y;
  };
  std::vector<Dot> dots;
  for (long long y = first_row; y <= last_row; ++y) {
    double dy = static_cast<double>(y) - cy;
    Span outer = EllipseSpan(cx, outer_a, outer_b, dy, false);
    if (outer.lo > outer.hi)
      continue;
    Span inner =
        (inner_a > 0 && inner_b > 0) ? EllipseSpan(cx, inner_a, inner_b, dy, true) : Span{};
    auto emit = [&](long long x0, long long x1) {
      if (!patterned) {
        FillSpan(s, static_cast<int>(y), x0, x1, pen.pixel);
        return;
      }
      for (long long x = std::max<long long>(x0, 0); x <= std::min<long long>(x1, s.width - 1);
           ++x) {
        double angle = std::atan2(dy / std::max(outer_b, 0.5),
                                  (static_cast<double>(x) - cx) / std::max(outer_a, 0.5));
        dots.push_back({angle, static_cast<int>(x), static_cast<int>(y)});
      }
    };
    if (inner.lo > inner.hi) {
      emit(outer.lo, outer.hi);
    } else {
      emit(outer.lo, std::min(outer.hi, inner.lo - 1));
      emit(std::max(outer.lo, inner.hi + 1), outer.hi);
    }
  }
  if (patterned) {
    // The outline's pixels in order round the ellipse, then every other one.
    std::sort(dots.begin(), dots.end(), [](const Dot& l, const Dot& r) {
      if (l.angle != r.angle)
        return l.angle < r.angle;
      return l.y != r.y ? l.y < r.y : l.x < r.x;
    });
    for (std::size_t i = 0; i < dots.size(); ++i)
      if (PatternOn(pen.style, static_cast<long>(i)))
        s.Row(dots[i].y)[dots[i].x] = pen.pixel;
  }
}

void DrawPolygon(const Surface& s, const std::vector<POINT>& points, const PenStyle& pen,
                 const std::uint32_t* fill) {
  if (points.size() < 2)
    return;
  if (fill && points.size() >= 3) {
    long long top = points[0].y, bottom = points[0].y;
    for (const POINT& p : points) {
      top = std::min<long long>(top, p.y);
      bottom = std::max<long long>(bottom, p.y);
    }
    top = std::max<long long>(top, 0);
    bottom = std::min<long long>(bottom, s.height - 1);
    std::vector<double> crossings;
    for (long long y = top; y <= bottom; ++y) {
      crossings.clear();
      for (std::size_t i = 0; i < points.size(); ++i) {
        const POINT& p = points[i];
        const POINT& q = points[(i + 1) % points.size()];
        if ((p.y <= y) == (q.y <= y))
          continue;
        double t = (static_cast<double>(y) - p.y) / (static_cast<double>(q.y) - p.y);
        crossings.push_back(p.x + t * (static_cast<double>(q.x) - p.x));
      }
      std::sort(crossings.begin(), crossings.end());
      for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
        long long x0 = static_cast<long long>(std::ceil(crossings[i] - kEpsilon));
        long long x1 = static_cast<long long>(std::ceil(crossings[i + 1] - kEpsilon)) - 1;
        FillSpan(s, static_cast<int>(y), x0, x1, *fill);
      }
    }
  }
  if (pen.style == PS_NULL)
    return;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const POINT& p = points[i];
    const POINT& q = points[(i + 1) % points.size()];
    DrawLine(s, p.x, p.y, q.x, q.y, pen);
  }
}

namespace {

// Which source column or row each destination column or row reads, for the part of the
// destination that lies inside both surfaces. Negative extents mirror, as on the platform.
struct AxisMap {
  std::vector<std::pair<int, int>> entries; // (destination, source)
};

bool MapAxis(long long dest, long long extent, int dest_size, long long src, long long src_extent,
             int src_size, AxisMap* map) {
  if (extent == 0 || src_extent == 0)
    return false;
  bool mirror = false;
  if (extent < 0) {
    dest += extent;
    extent = -extent;
    mirror = !mirror;
  }
  if (src_extent < 0) {
    src += src_extent;
    src_extent = -src_extent;
    mirror = !mirror;
  }
  long long first = std::max<long long>(0, -dest);
  long long last = std::min<long long>(extent, static_cast<long long>(dest_size) - dest);
  for (long long i = first; i < last; ++i) {
    long long offset = ((2 * i + 1) * src_extent) / (2 * extent);
    if (mirror)
      offset = src_extent - 1 - offset;
    long long source = src + offset;
    if (source < 0 || source >= src_size)
      continue;
    map->entries.emplace_back(static_cast<int>(dest + i), static_cast<int>(source));
  }
  return true;
}

bool NeedsSource(DWORD rop) {
  return rop != PATCOPY && rop != BLACKNESS && rop != WHITENESS && rop != DSTINVERT;
}

// A blit at the source's own size, upright, reads source pixel i for destination pixel i: it
// needs no map, only the offsets [first, last) that lie inside both surfaces along each axis.
struct DirectRun {
  int first = 0;
  int last = 0;
};

bool IsDirect(int cx, int cy, int src_cx, int src_cy) {
  return cx > 0 && cy > 0 && cx == src_cx && cy == src_cy;
}

DirectRun DirectAxis(int dest, int extent, int dest_size, int src, int src_size) {
  const long long first =
      std::max({0LL, -static_cast<long long>(dest), -static_cast<long long>(src)});
  const long long last =
      std::min({static_cast<long long>(extent), static_cast<long long>(dest_size) - dest,
                static_cast<long long>(src_size) - src});
  if (last <= first)
    return DirectRun{};
  return DirectRun{static_cast<int>(first), static_cast<int>(last)};
}

// Calls row(out, in, count) once per row of a direct blit, with both rows at the first pixel.
template <typename Row>
void ForEachDirectRow(const Surface& dest, int x, int y, int cx, int cy, const Surface& src,
                      int src_x, int src_y, Row row) {
  const DirectRun columns = DirectAxis(x, cx, dest.width, src_x, src.width);
  const DirectRun rows = DirectAxis(y, cy, dest.height, src_y, src.height);
  const int count = columns.last - columns.first;
  if (count <= 0)
    return;
  for (int i = rows.first; i < rows.last; ++i)
    row(dest.Row(y + i) + x + columns.first, src.Row(src_y + i) + src_x + columns.first, count);
}

// The 1:1 blits with a source, as plain loops over rows.
void DirectBlit(const Surface& dest, int x, int y, int cx, int cy, const Surface& src, int src_x,
                int src_y, DWORD rop) {
  auto each = [&](auto op) {
    ForEachDirectRow(dest, x, y, cx, cy, src, src_x, src_y,
                     [op](std::uint32_t* out, const std::uint32_t* in, int count) {
                       for (int i = 0; i < count; ++i)
                         out[i] = op(out[i], in[i] & 0xFFFFFF);
                     });
  };
  switch (rop) {
  case SRCCOPY:
    each([](std::uint32_t, std::uint32_t s) { return s; });
    break;
  case SRCAND:
    each([](std::uint32_t d, std::uint32_t s) { return d & s; });
    break;
  case SRCPAINT:
    each([](std::uint32_t d, std::uint32_t s) { return d | s; });
    break;
  case SRCINVERT:
    each([](std::uint32_t d, std::uint32_t s) { return d ^ s; });
    break;
  default: // NOTSRCCOPY
    each([](std::uint32_t, std::uint32_t s) { return ~s & 0xFFFFFF; });
    break;
  }
}

} // namespace

bool Blit(const Surface& dest, int x, int y, int cx, int cy, const Surface& src, int src_x,
          int src_y, int src_cx, int src_cy, DWORD rop, std::uint32_t brush_pixel) {
  switch (rop) {
  case SRCCOPY:
  case SRCPAINT:
  case SRCAND:
  case SRCINVERT:
  case NOTSRCCOPY:
  case DSTINVERT:
  case PATCOPY:
  case BLACKNESS:
  case WHITENESS:
    break;
  default:
    return false;
  }
  bool uses_source = NeedsSource(rop);
  if (!uses_source) {
    AxisMap columns, rows;
    if (!MapAxis(x, cx, dest.width, 0, cx, dest.width, &columns) ||
        !MapAxis(y, cy, dest.height, 0, cy, dest.height, &rows))
      return false;
    for (const auto& [dy, unused_row] : rows.entries) {
      std::uint32_t* row = dest.Row(dy);
      for (const auto& [dx, unused_col] : columns.entries) {
        std::uint32_t& d = row[dx];
        switch (rop) {
        case PATCOPY:
          d = brush_pixel;
          break;
        case BLACKNESS:
          d = 0;
          break;
        case WHITENESS:
          d = 0xFFFFFF;
          break;
        default:
          d = ~d & 0xFFFFFF;
          break;
        }
      }
    }
    return true;
  }
  if (!src.pixels)
    return false;
  if (src.pixels != dest.pixels && IsDirect(cx, cy, src_cx, src_cy)) {
    DirectBlit(dest, x, y, cx, cy, src, src_x, src_y, rop);
    return true;
  }
  AxisMap columns, rows;
  if (!MapAxis(x, cx, dest.width, src_x, src_cx, src.width, &columns) ||
      !MapAxis(y, cy, dest.height, src_y, src_cy, src.height, &rows))
    return false;
  // A blit within one surface reads a copy, so rows already written are not read again.
  std::vector<std::uint32_t> copy;
  Surface source = src;
  if (src.pixels == dest.pixels) {
    copy.assign(src.pixels, src.pixels + static_cast<std::size_t>(src.width) * src.height);
    source.pixels = copy.data();
  }
  for (const auto& [dy, sy] : rows.entries) {
    std::uint32_t* out = dest.Row(dy);
    const std::uint32_t* in = source.Row(sy);
    switch (rop) {
    case SRCCOPY:
      for (const auto& [dx, sx] : columns.entries)
        out[dx] = in[sx] & 0xFFFFFF;
      break;
    case SRCAND:
      for (const auto& [dx, sx] : columns.entries)
        out[dx] &= in[sx] & 0xFFFFFF;
      break;
    case SRCPAINT:
      for (const auto& [dx, sx] : columns.entries)
        out[dx] |= in[sx] & 0xFFFFFF;
      break;
    case SRCINVERT:
      for (const auto& [dx, sx] : columns.entries)
        out[dx] ^= in[sx] & 0xFFFFFF;
      break;
    default: // NOTSRCCOPY
      for (const auto& [dx, sx] : columns.entries)
        out[dx] = ~in[sx] & 0xFFFFFF;
      break;
    }
  }
  return true;
}

bool TransparentBlit(const Surface& dest, int x, int y, int cx, int cy, const Surface& src,
                     int src_x, int src_y, int src_cx, int src_cy, std::uint32_t key_pixel) {
  if (!src.pixels || cx <= 0 || cy <= 0 || src_cx <= 0 || src_cy <= 0)
    return false;
  key_pixel &= 0xFFFFFF;
  if (IsDirect(cx, cy, src_cx, src_cy)) {
    ForEachDirectRow(dest, x, y, cx, cy, src, src_x, src_y,
                     [key_pixel](std::uint32_t* out, const std::uint32_t* in, int count) {
                       for (int i = 0; i < count; ++i) {
                         const std::uint32_t pixel = in[i] & 0xFFFFFF;
                         if (pixel != key_pixel)
                           out[i] = pixel;
                       }
                     });
    return true;
  }
  AxisMap columns, rows;
  if (!MapAxis(x, cx, dest.width, src_x, src_cx, src.width, &columns) ||
      !MapAxis(y, cy, dest.height, src_y, src_cy, src.height, &rows))
    return false;
  for (const auto& [dy, sy] : rows.entries) {
    std::uint32_t* out = dest.Row(dy);
    const std::uint32_t* in = src.Row(sy);
    for (const auto& [dx, sx] : columns.entries) {
      std::uint32_t pixel = in[sx] & 0xFFFFFF;
      if (pixel != key_pixel)
        out[dx] = pixel;
    }
  }
  return true;
}

bool DrawImage(const Surface& dest, int x, int y, int cx, int cy, const Image& image, int src_x,
               int src_y, int src_cx, int src_cy) {
  if (image.width <= 0 || image.height <= 0)
    return false;
  AxisMap columns, rows;
  if (!MapAxis(x, cx, dest.width, src_x, src_cx, image.width, &columns) ||
      !MapAxis(y, cy, dest.height, src_y, src_cy, image.height, &rows))
    return false;
  for (const auto& [dy, sy] : rows.entries) {
    std::uint32_t* out = dest.Row(dy);
    const std::uint32_t* in =
        image.pixels.data() + static_cast<std::size_t>(sy) * static_cast<std::size_t>(image.width);
    for (const auto& [dx, sx] : columns.entries) {
      std::uint32_t pixel = in[sx];
      out[dx] = Blend(out[dx], pixel, pixel >> 24);
    }
  }
  return true;
}

} // namespace veq::platform::raster
