#include "platform/components/official_seal.h"

#include "platform/gdi/gdi.h"
#include "platform/platform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace veq::components {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kCentre = kOfficialSealPixels / 2;
constexpr int kRingRadius = 176; // the ring's centre line
constexpr int kRingWidth = 11;
constexpr int kStarRadius = 62;        // the star's points
constexpr double kLongestArc = 250.0;  // degrees the name may take at most
constexpr double kShortestArc = 160.0; // and at least, when it is short

LOGFONTA SealFont(int em_pixels, LONG escapement) {
  LOGFONTA font{};
  font.lfHeight = -em_pixels;
  font.lfWeight = FW_BOLD;
  font.lfEscapement = escapement;
  font.lfOrientation = escapement;
  return font;
}

// Draws one character centred at (x, y), turned clockwise by `degrees`.
void DrawTurnedCharacter(platform::Gdi& gdi, HDC dc, char16_t character, int em_pixels, double x,
                         double y, double degrees) {
  HFONT font = gdi.CreateFontIndirect(SealFont(em_pixels, -std::lround(degrees * 10)));
  HGDIOBJ old = gdi.SelectObject(dc, font);
  const std::u16string_view text(&character, 1);
  SIZE cell{0, 0};
  gdi.GetTextExtentPoint32W(dc, text, &cell);
  // The cell's top left sits half a cell back and up from the centre, turned with the glyph.
  const double t = degrees * kPi / 180.0;
  const double dx = -cell.cx / 2.0, dy = -cell.cy / 2.0;
  const double left = x + dx * std::cos(t) - dy * std::sin(t);
  const double top = y + dx * std::sin(t) + dy * std::cos(t);
  gdi.TextOutW(dc, static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)), text);
  gdi.SelectObject(dc, old);
  gdi.DeleteObject(font);
}

void DrawStar(platform::Gdi& gdi, HDC dc) {
  POINT points[10];
  const double inner = kStarRadius * std::sin(18 * kPi / 180) / std::sin(126 * kPi / 180);
  for (int i = 0; i < 10; ++i) {
    const double radius = i % 2 == 0 ? kStarRadius : inner;
    const double angle = (-90.0 + 36.0 * i) * kPi / 180.0;
    points[i] = {static_cast<LONG>(std::lround(kCentre + radius * std::cos(angle))),
                 static_cast<LONG>(std::lround(kCentre + radius * std::sin(angle)))};
  }
  gdi.Polygon(dc, points, 10);
}

// The advance of each character at `em` pixels.
std::vector<int> Advances(platform::Gdi& gdi, HDC dc, const std::u16string& name, int em) {
  HFONT font = gdi.CreateFontIndirect(SealFont(em, 0));
  HGDIOBJ old = gdi.SelectObject(dc, font);
  std::vector<int> advances;
  for (char16_t character : name) {
    SIZE size{0, 0};
    gdi.GetTextExtentPoint32W(dc, std::u16string_view(&character, 1), &size);
    advances.push_back(size.cx);
  }
  gdi.SelectObject(dc, old);
  gdi.DeleteObject(font);
  return advances;
}

// The name along the upper arc, left to right, clockwise, centred on the top. Each character
// takes arc in proportion to its width, so Latin letters sit as close as Chinese ones.
void DrawName(platform::Gdi& gdi, HDC dc, const std::u16string& name) {
  if (name.empty())
    return;
  const double outer = kRingRadius - kRingWidth / 2.0 - 8; // the characters' tops
  // Characters keep to about 50 pixels; a long name shrinks them to fit within the arc.
  int em = 50;
  std::vector<int> advances;
  double radius = 0, gap = 0, total = 0;
  for (;; em -= 2) {
    advances = Advances(gdi, dc, name, em);
    radius = outer - em / 2.0;
    gap = em * 0.12;
    total = 0;
    for (int advance : advances)
      total += advance + gap;
    if (total / radius * 180.0 / kPi <= kLongestArc || em <= 14)
      break;
  }
  // A short name is spread wider, as seal cutters space it, within a gap of most of a
  // character.
  const double count = static_cast<double>(name.size());
  const double widest_gap = em * 0.8;
  if (total / radius * 180.0 / kPi < kShortestArc && count > 1) {
    const double wanted = kShortestArc * kPi / 180.0 * radius;
    const double extra = std::min((wanted - total) / count, widest_gap - gap);
    total += extra * count;
    gap += extra;
  }
  const double span = std::min(total / radius * 180.0 / kPi, kLongestArc);
  const double degrees_per_pixel = span / total;
  double at = -span / 2;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const double width = (advances[i] + gap) * degrees_per_pixel;
    const double degrees = at + width / 2;
    const double t = degrees * kPi / 180.0;
    DrawTurnedCharacter(gdi, dc, name[i], em, kCentre + radius * std::sin(t),
                        kCentre - radius * std::cos(t), degrees);
    at += width;
  }
}

void DrawBottomLine(platform::Gdi& gdi, HDC dc, const std::u16string& line) {
  if (line.empty())
    return;
  int em = 34;
  const int widest = 2 * 118;
  HFONT font = nullptr;
  SIZE size{0, 0};
  for (;; em -= 2) {
    if (font)
      gdi.DeleteObject(font);
    font = gdi.CreateFontIndirect(SealFont(em, 0));
    HGDIOBJ old = gdi.SelectObject(dc, font);
    gdi.GetTextExtentPoint32W(dc, line, &size);
    gdi.SelectObject(dc, old);
    if (size.cx <= widest || em <= 12)
      break;
  }
  HGDIOBJ old = gdi.SelectObject(dc, font);
  gdi.TextOutW(dc, kCentre - size.cx / 2, kCentre + kStarRadius + 22, line);
  gdi.SelectObject(dc, old);
  gdi.DeleteObject(font);
}

} // namespace

bool DrawOfficialSeal(const std::u16string& organisation, const std::u16string& bottom_line,
                      std::vector<std::uint8_t>* png) {
  if (!platform::IsInstalled() || !platform::Current().gdi || !png)
    return false;
  platform::Gdi& gdi = *platform::Current().gdi;
  HDC dc = gdi.CreateCompatibleDC(nullptr);
  std::uint32_t* bits = nullptr;
  HBITMAP bitmap = gdi.CreateDIBSection32(kOfficialSealPixels, kOfficialSealPixels, &bits);
  if (!dc || !bitmap) {
    if (bitmap)
      gdi.DeleteObject(bitmap);
    if (dc)
      gdi.DeleteDC(dc);
    return false;
  }
  HGDIOBJ old_bitmap = gdi.SelectObject(dc, bitmap);
  const RECT all{0, 0, kOfficialSealPixels, kOfficialSealPixels};
  HBRUSH white = gdi.CreateSolidBrush(RGB(255, 255, 255));
  gdi.FillRect(dc, &all, white);
  gdi.DeleteObject(white);

  HPEN ring = gdi.CreatePen(PS_SOLID, kRingWidth, kSealRed);
  HGDIOBJ old_pen = gdi.SelectObject(dc, ring);
  HGDIOBJ old_brush = gdi.SelectObject(dc, gdi.GetStockObject(NULL_BRUSH));
  gdi.Ellipse(dc, kCentre - kRingRadius, kCentre - kRingRadius, kCentre + kRingRadius,
              kCentre + kRingRadius);

  HBRUSH red = gdi.CreateSolidBrush(kSealRed);
  HPEN thin = gdi.CreatePen(PS_SOLID, 1, kSealRed);
  gdi.SelectObject(dc, thin);
  gdi.SelectObject(dc, red);
  DrawStar(gdi, dc);

  gdi.SetBkMode(dc, TRANSPARENT);
  gdi.SetTextColor(dc, kSealRed);
  DrawName(gdi, dc, organisation);
  DrawBottomLine(gdi, dc, bottom_line);

  gdi.SelectObject(dc, old_brush);
  gdi.SelectObject(dc, old_pen);
  gdi.DeleteObject(red);
  gdi.DeleteObject(thin);
  gdi.DeleteObject(ring);
  gdi.SelectObject(dc, old_bitmap);
  png->clear();
  const bool encoded = gdi.EncodePng(bitmap, png);
  gdi.DeleteObject(bitmap);
  gdi.DeleteDC(dc);
  return encoded;
}

} // namespace veq::components
