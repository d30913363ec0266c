/*
 * Each test draws with the GDI calls into a Canvas and checks exact pixels, so the platform's
 * geometry is pinned down: inclusive and exclusive edges, how wide pens are centred, dotted pens
 * and clipping. Shapes go through WithPen, which selects a pen and optional brush and restores the
 * old objects afterwards. The probes assume a fresh Canvas reads kWhite everywhere. Blit cases
 * combine two canvases through raster operations, stretching and a transparent key colour. Other
 * tests cover handle lifetimes, bad handles, bitmap size limits, DPI settings, resource bitmaps
 * and PNG round trips.
 */
#include "platform/gdi/gdi.h"
#include "tests/platform/gdi/gdi_test_support.h"
#include "tests/platform/gdi/picture_fixtures.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace veq::test {
namespace {

// The other colours used here, kRed, kWhite and kBlack, come from the included test headers.
constexpr COLORREF kBlue = RGB(0, 0, 255);

// ---------------------------------------------------------------------------------------------
// Shapes and lines

struct Probe {
  // A pixel position on the canvas and the colour it must read after drawing.
  int x, y;
  COLORREF expected;
};

struct ShapeCase {
  // Also becomes the generated test name; see the name generator below.
  std::string name;
  int width, height;
  std::function<void(HDC)> draw;
  std::vector<Probe> probes;
};

// Selects a pen (and optionally a brush) for one drawing, then puts the old ones back.
void WithPen(HDC dc, int style, int width, COLORREF color, HBRUSH brush,
             const std::function<void()>& draw) {
  // The pen belongs to this function and is deleted only after the old pen is back, so it is never
  // deleted while selected. Any brush belongs to the caller.
  HPEN pen = CreatePen(style, width, color);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  HGDIOBJ old_brush = brush ? SelectObject(dc, brush) : nullptr;
  draw();
  // A null brush leaves the DC's current brush selected, so there is nothing to restore.
  if (old_brush)
    SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(pen);
}

HBRUSH Hollow() {
  // A stock object: shapes get only their outline, and the caller must not delete it.
  return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

std::vector<ShapeCase> ShapeCases() {
  return {
      {"thin ellipse is inscribed, right and bottom exclusive",
       40,
       30,
       [](HDC dc) {
         // The box 10..30 × 10..20 is exclusive on the right and bottom, so the outline reaches
         // x=29 and y=19 but not 30 or 20, and the hollow centre (20,15) stays white.
         WithPen(dc, PS_SOLID, 1, kRed, Hollow(), [&] { Ellipse(dc, 10, 10, 30, 20); });
       },
       {{10, 14, kRed},
        {10, 15, kRed},
        {29, 14, kRed},
        {19, 10, kRed},
        {20, 19, kRed},
        {9, 15, kWhite},
        {30, 15, kWhite},
        {20, 9, kWhite},
        {20, 20, kWhite},
        {20, 15, kWhite}}},
      {"ellipse is filled with the selected brush",
       40,
       30,
       [](HDC dc) {
         HBRUSH blue = CreateSolidBrush(kBlue);
         WithPen(dc, PS_SOLID, 1, kRed, blue, [&] { Ellipse(dc, 10, 10, 30, 20); });
         DeleteObject(blue);
       },
       {{20, 15, kBlue}, {10, 15, kRed}, {5, 5, kWhite}}},
      {"invalid mark ring: 7-pixel pen centred on the circle through (20,10)-(80,70)",
       100,
       80,
       [](HDC dc) {
         // The circle's box 20..80 × 10..70 has its centre at (50,40). The 7-pixel pen spreads 3
         // pixels to each side of the outline, so the left edge at x=20 covers 17..23, the right
         // edge at x=79 covers 76..82, and the top edge at y=10 covers 7..13.
         WithPen(dc, PS_SOLID, 7, kRed, Hollow(), [&] { Ellipse(dc, 20, 10, 80, 70); });
       },
       {{16, 40, kWhite},
        {17, 40, kRed},
        {20, 40, kRed},
        {23, 40, kRed},
        {24, 40, kWhite},
        {75, 40, kWhite},
        {76, 40, kRed},
        {79, 40, kRed},
        {82, 40, kRed},
        {83, 40, kWhite},
        {50, 6, kWhite},
        {50, 7, kRed},
        {50, 13, kRed},
        {50, 14, kWhite},
        {50, 40, kWhite}}},
      {"invalid mark bar: 7 rows centred on y = 40",
       100,
       80,
       [](HDC dc) {
         // The 7 rows run from 37 to 43, and unlike a thin line the wide line includes both end
         // columns, 26 and 74.
         WithPen(dc, PS_SOLID, 7, kRed, nullptr, [&] {
           MoveToEx(dc, 26, 40, nullptr);
           LineTo(dc, 74, 40);
         });
       },
       {{50, 36, kWhite},
        {50, 37, kRed},
        {50, 43, kRed},
        {50, 44, kWhite},
        {26, 40, kRed},
        {74, 40, kRed},
        {20, 40, kWhite},
        {80, 40, kWhite}}},
      {"even pen width covers exactly that many rows",
       30,
       20,
       [](HDC dc) {
         // The even width is taken half a pixel up, so rows 9 and 10 are covered, not 10 and 11.
         WithPen(dc, PS_SOLID, 2, kRed, nullptr, [&] {
           MoveToEx(dc, 5, 10, nullptr);
           LineTo(dc, 25, 10);
         });
       },
       {{15, 8, kWhite}, {15, 9, kRed}, {15, 10, kRed}, {15, 11, kWhite}}},
      {"thin line leaves out its last pixel",
       20,
       10,
       [](HDC dc) {
         // Pixels 2 through 9 are set and the end point 10 is not.
         WithPen(dc, PS_SOLID, 1, kBlack, nullptr, [&] {
           MoveToEx(dc, 2, 2, nullptr);
           LineTo(dc, 10, 2);
         });
       },
       {{1, 2, kWhite}, {2, 2, kBlack}, {9, 2, kBlack}, {10, 2, kWhite}}},
      {"diagonal line",
       20,
       20,
       [](HDC dc) {
         // Covers (0,0) through (9,9), one pixel per step, without the end point.
         WithPen(dc, PS_SOLID, 1, kBlack, nullptr, [&] {
           MoveToEx(dc, 0, 0, nullptr);
           LineTo(dc, 10, 10);
         });
       },
       {{0, 0, kBlack}, {5, 5, kBlack}, {9, 9, kBlack}, {10, 10, kWhite}, {5, 4, kWhite}}},
      {"rectangle outline runs through left..right-1 and top..bottom-1",
       20,
       15,
       [](HDC dc) {
         HBRUSH blue = CreateSolidBrush(kBlue);
         // With a 1-pixel pen, the outline sits on columns 5 and 14 and rows 5 and 9; the blue
         // fill is inside.
         WithPen(dc, PS_SOLID, 1, kBlack, blue, [&] { Rectangle(dc, 5, 5, 15, 10); });
         DeleteObject(blue);
       },
       {{5, 5, kBlack},
        {14, 5, kBlack},
        {14, 9, kBlack},
        {5, 9, kBlack},
        {15, 5, kWhite},
        {5, 10, kWhite},
        {10, 7, kBlue},
        {4, 7, kWhite}}},
      {"rectangle with the default white brush covers what was beneath",
       20,
       15,
       [](HDC dc) {
         RECT all{0, 0, 20, 15};
         HBRUSH blue = CreateSolidBrush(kBlue);
         FillRect(dc, &all, blue);
         DeleteObject(blue);
         // With nullptr, WithPen keeps the DC's own brush, which paints the interior white over
         // the blue, while the pixels outside the shape stay blue.
         WithPen(dc, PS_SOLID, 1, kRed, nullptr, [&] { Rectangle(dc, 1, 1, 19, 14); });
       },
       {{0, 0, kBlue}, {1, 1, kRed}, {10, 7, kWhite}, {19, 7, kBlue}}},
      {"wide rectangle pen is centred on the outline",
       30,
       30,
       [](HDC dc) {
         // A 3-pixel pen centred on the outline: the left edge x=10 covers 9..11, and the right
         // edge x=19 covers 18..20, so 21 stays white.
         WithPen(dc, PS_SOLID, 3, kBlack, Hollow(), [&] { Rectangle(dc, 10, 10, 20, 20); });
       },
       {{8, 15, kWhite},
        {9, 15, kBlack},
        {11, 15, kBlack},
        {12, 15, kWhite},
        {20, 15, kBlack},
        {21, 15, kWhite}}},
      {"dotted rectangle alternates pixels",
       20,
       10,
       [](HDC dc) { WithPen(dc, PS_DOT, 1, kRed, Hollow(), [&] { Rectangle(dc, 1, 1, 19, 9); }); },
       {{1, 1, kRed}, {2, 1, kWhite}, {3, 1, kRed}, {4, 1, kWhite}}},
      {"polygon is filled and outlined",
       30,
       30,
       [](HDC dc) {
         HBRUSH blue = CreateSolidBrush(kBlue);
         POINT triangle[] = {{5, 5}, {25, 5}, {5, 25}};
         WithPen(dc, PS_SOLID, 1, kBlack, blue, [&] { Polygon(dc, triangle, 3); });
         // The brush is deleted only after WithPen has restored the old one.
         DeleteObject(blue);
       },
       {{5, 5, kBlack}, {8, 8, kBlue}, {24, 24, kWhite}, {5, 15, kBlack}}},
  };
}

// Combines the GdiTest fixture with a ShapeCase parameter.
class ShapeTest : public GdiTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(ShapeTest, PixelsFollowThePlatformGeometry) {
  const ShapeCase& c = GetParam();
  Canvas canvas(c.width, c.height);
  c.draw(canvas.dc());
  for (const Probe& p : c.probes)
    EXPECT_EQ(canvas.at(p.x, p.y), p.expected) << "at (" << p.x << ", " << p.y << ")";
}

INSTANTIATE_TEST_SUITE_P(Shapes, ShapeTest, ::testing::ValuesIn(ShapeCases()),
                         [](const auto& info) {
                           std::string name;
                           for (char ch : info.param.name)
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

TEST_F(GdiTest, DottedEllipseShowsAboutHalfOfTheSolidOutline) {
  Canvas solid(60, 60), dotted(60, 60);
  WithPen(solid.dc(), PS_SOLID, 1, kRed, Hollow(), [&] { Ellipse(solid.dc(), 0, 0, 60, 60); });
  WithPen(dotted.dc(), PS_DOT, 1, kRed, Hollow(), [&] { Ellipse(dotted.dc(), 0, 0, 60, 60); });
  int full = solid.Count(kRed), dots = dotted.Count(kRed);
  // The circle's circumference is about 188 pixels; the lower bound catches an outline that was
  // never drawn.
  EXPECT_GT(full, 150);
  // Allows ±2 pixels of slack for where the dot pattern starts and ends.
  EXPECT_NEAR(dots, full / 2, 2);
  // The dots lie on the outline.
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) {
      if (dotted.at(x, y) == kRed) {
        EXPECT_EQ(solid.at(x, y), kRed);
      }
    }
}

// Huge coordinates must neither overflow nor draw beyond the 10×10 bitmap, yet still paint the
// pixels inside it.
TEST_F(GdiTest, DrawingOutsideTheBitmapIsClipped) {
  Canvas canvas(10, 10);
  WithPen(canvas.dc(), PS_SOLID, 5, kBlack, nullptr, [&] {
    Ellipse(canvas.dc(), -100000, -100000, 100000, 100000);
    MoveToEx(canvas.dc(), -2000000000, 5, nullptr);
    LineTo(canvas.dc(), 2000000000, 5);
  });
  WithPen(canvas.dc(), PS_SOLID, 1, kBlack, nullptr, [&] {
    MoveToEx(canvas.dc(), -2000000000, 2, nullptr);
    LineTo(canvas.dc(), 2000000000, 2);
  });
  EXPECT_EQ(canvas.at(5, 5), kBlack);
  EXPECT_EQ(canvas.at(5, 2), kBlack);
  // Out-of-range pixel access reports CLR_INVALID in both directions, past the right edge and
  // before the left.
  EXPECT_EQ(SetPixel(canvas.dc(), 10, 0, kBlack), CLR_INVALID);
  EXPECT_EQ(GetPixel(canvas.dc(), -1, 0), CLR_INVALID);
}

// Wide lines are drawn a row run at a time; each run must hold exactly the pixels whose centre
// lies within half the pen's width of the segment (even widths half a pixel up and left).
TEST_F(GdiTest, WideLinesCoverThePixelsWithinHalfThePenOfTheSegment) {
  struct Case {
    int width;
    POINT from, to;
  };
  const Case cases[] = {
      {2, {5, 5}, {60, 5}},      {3, {5, 5}, {5, 60}},    {7, {3, 50}, {61, 12}},
      {8, {10, 10}, {50, 50}},   {35, {4, 32}, {60, 32}}, {21, {30, 30}, {30, 30}},
      {12, {-20, 70}, {90, -5}}, {6, {60, 2}, {2, 61}},   {40, {-10, 31}, {75, 29}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width) + " from (" + std::to_string(c.from.x) + ", " +
                 std::to_string(c.from.y) + ")");
    Canvas canvas(64, 64);
    WithPen(canvas.dc(), PS_SOLID, c.width, kBlack, nullptr, [&] {
      MoveToEx(canvas.dc(), c.from.x, c.from.y, nullptr);
      LineTo(canvas.dc(), c.to.x, c.to.y);
    });
    // Even widths move both ends half a pixel up and left. For example, width 2 on y=5 becomes
    // y=4.5, so rows 4 and 5 lie 0.5 away (inside) and rows 3 and 6 lie 1.5 away (outside).
    const double shift = c.width % 2 == 0 ? -0.5 : 0.0;
    const double ax = c.from.x + shift, ay = c.from.y + shift;
    const double bx = c.to.x + shift, by = c.to.y + shift;
    // The 1e-9 puts a pixel centre exactly at half the width outside the pen.
    const double radius2 = c.width * c.width / 4.0 - 1e-9;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const double dx = bx - ax, dy = by - ay, length2 = dx * dx + dy * dy;
        // Projects the pixel onto the segment; the clamp gives round ends, and a zero-length
        // segment, as in the width 21 case, becomes a disc around its point.
        double t = length2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / length2 : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        const double ex = ax + t * dx - x, ey = ay + t * dy - y;
        const COLORREF expected = ex * ex + ey * ey < radius2 ? kBlack : kWhite;
        ASSERT_EQ(canvas.at(x, y), expected) << "at (" << x << ", " << y << ")";
      }
  }
}

// ---------------------------------------------------------------------------------------------
// Blits

TEST_F(GdiTest, RasterOperationsCombineSourceAndDestination) {
  struct Case {
    DWORD rop;
    COLORREF dest, source, expected;
  };
  // Per channel: SRCAND gives 0xF0 & 0x3C = 0x30, SRCPAINT gives 0xF0 | 0x0F = 0xFF, SRCINVERT
  // gives 0xFF ^ 0x0F = 0xF0, and NOTSRCCOPY inverts the source whatever the destination holds.
  const Case cases[] = {
      {SRCCOPY, RGB(10, 20, 30), RGB(200, 100, 50), RGB(200, 100, 50)},
      {SRCAND, RGB(0xF0, 0x0F, 0xFF), RGB(0x3C, 0xFF, 0x00), RGB(0x30, 0x0F, 0x00)},
      {SRCAND, RGB(12, 34, 56), kWhite, RGB(12, 34, 56)},
      {SRCPAINT, RGB(0xF0, 0, 0), RGB(0x0F, 0, 0), RGB(0xFF, 0, 0)},
      {SRCINVERT, RGB(0xFF, 0, 0), RGB(0x0F, 0, 0), RGB(0xF0, 0, 0)},
      {NOTSRCCOPY, kBlack, RGB(0, 0xFF, 0), RGB(0xFF, 0, 0xFF)},
      {WHITENESS, kBlack, kBlack, kWhite},
      {BLACKNESS, kWhite, kWhite, kBlack},
  };
  for (const Case& c : cases) {
    // Fresh canvases for each case; one source pixel at (0,0) lands on the destination pixel
    // (1,1).
    Canvas dest(4, 4), source(4, 4);
    SetPixel(dest.dc(), 1, 1, c.dest);
    SetPixel(source.dc(), 0, 0, c.source);
    EXPECT_TRUE(BitBlt(dest.dc(), 1, 1, 1, 1, source.dc(), 0, 0, c.rop));
    EXPECT_EQ(dest.at(1, 1), c.expected) << std::hex << "rop " << c.rop;
  }
}

TEST_F(GdiTest, BitBltCopiesARegionAndClipsAtTheEdges) {
  Canvas dest(10, 10), source(10, 10);
  WithPen(source.dc(), PS_SOLID, 1, kBlack, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)),
          [&] { Rectangle(source.dc(), 0, 0, 10, 10); });
  // Placed at (6,-2), the 10×10 block keeps columns 6..9 and source rows 2..9, which land on rows
  // 0..7.
  EXPECT_TRUE(BitBlt(dest.dc(), 6, -2, 10, 10, source.dc(), 0, 0, SRCCOPY));
  RECT ink = dest.InkBounds();
  EXPECT_EQ(Describe(ink), Describe(RECT{6, 0, 10, 8}));
  // A source partly outside its bitmap copies only what exists.
  Canvas second(10, 10);
  // Only source columns 7..9 exist, so just the first three destination columns change.
  EXPECT_TRUE(BitBlt(second.dc(), 0, 0, 10, 10, source.dc(), 7, 0, SRCCOPY));
  EXPECT_EQ(Describe(second.InkBounds()), Describe(RECT{0, 0, 3, 10}));
}

TEST_F(GdiTest, StretchBltMapsTheSourceRectangleOntoTheDestination) {
  Canvas source(2, 2);
  SetPixel(source.dc(), 0, 0, kRed);
  SetPixel(source.dc(), 1, 1, kBlue);
  Canvas dest(8, 8);
  // Doubling twice turns each source pixel into a 4×4 block.
  EXPECT_TRUE(StretchBlt(dest.dc(), 0, 0, 8, 8, source.dc(), 0, 0, 2, 2, SRCCOPY));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      COLORREF expected = (x < 4 && y < 4) ? kRed : (x >= 4 && y >= 4) ? kBlue : kWhite;
      ASSERT_EQ(dest.at(x, y), expected) << x << "," << y;
    }
  // Squeezing 200 columns into 150 still reaches both edges and nothing beyond.
  Canvas wide(200, 100), box(150, 150);
  RECT all{0, 0, 200, 100};
  FillRect(wide.dc(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // SRCAND of black onto the white box gives black, so the count must equal exactly the 150×100
  // target.
  EXPECT_TRUE(StretchBlt(box.dc(), 0, 25, 150, 100, wide.dc(), 0, 0, 200, 100, SRCAND));
  EXPECT_EQ(Describe(box.InkBounds()), Describe(RECT{0, 25, 150, 125}));
  EXPECT_EQ(box.Count(kBlack), 150 * 100);
}

TEST_F(GdiTest, TransparentBltLeavesTheKeyColourOut) {
  Canvas source(4, 1), dest(8, 2);
  SetPixel(source.dc(), 0, 0, kRed);
  SetPixel(source.dc(), 2, 0, RGB(254, 255, 255)); // near-white is not the key
  RECT all{0, 0, 8, 2};
  HBRUSH blue = CreateSolidBrush(kBlue);
  FillRect(dest.dc(), &all, blue);
  DeleteObject(blue);
  // Stretched 4×1 onto 8×2, each source pixel covers a 2×2 block. Source pixels 1 and 3 stay
  // canvas white, which is the key, so the blue beneath them shows through.
  EXPECT_TRUE(TransparentBlt(dest.dc(), 0, 0, 8, 2, source.dc(), 0, 0, 4, 1, kWhite));
  const COLORREF row[] = {kRed,  kRed, kBlue, kBlue, RGB(254, 255, 255), RGB(254, 255, 255),
                          kBlue, kBlue};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(dest.at(x, y), row[x]) << x << "," << y;
}

// ---------------------------------------------------------------------------------------------
// Objects and device contexts

TEST_F(GdiTest, ObjectsDeletedWhileSelectedGoWhenTheirDcDoes) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 5, 5);
  HPEN pen = CreatePen(PS_SOLID, 1, kRed);
  SelectObject(dc, bitmap);
  SelectObject(dc, pen);
  // Deleted in the "wrong" order: the DC still draws, and nothing leaks once it goes.
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_TRUE(DeleteObject(pen));
  // The bitmap and pen, though deleted, still serve the DC they are selected into.
  EXPECT_EQ(SetPixel(dc, 1, 1, kBlue), kBlue);
  EXPECT_EQ(GetPixel(dc, 1, 1), kBlue);
  EXPECT_TRUE(DeleteDC(dc));
  // Once the DC is gone, the handles of both the bitmap and the DC itself are no longer valid.
  EXPECT_FALSE(DeleteObject(bitmap));
  EXPECT_FALSE(DeleteDC(dc));
}

TEST_F(GdiTest, HandlesThatAreNotObjectsAreRefused) {
  HDC dc = CreateCompatibleDC(nullptr);
  HDC bogus_dc = reinterpret_cast<HDC>(std::uintptr_t{0x1234});
  HGDIOBJ bogus = reinterpret_cast<HGDIOBJ>(std::uintptr_t{0x5678});
  EXPECT_EQ(SelectObject(dc, bogus), nullptr);
  EXPECT_EQ(SelectObject(bogus_dc, GetStockObject(BLACK_PEN)), nullptr);
  EXPECT_FALSE(Ellipse(bogus_dc, 0, 0, 5, 5));
  EXPECT_EQ(GetPixel(bogus_dc, 0, 0), CLR_INVALID);
  EXPECT_FALSE(BitBlt(dc, 0, 0, 1, 1, bogus_dc, 0, 0, SRCCOPY));
  EXPECT_FALSE(DeleteObject(bogus));
  // Deleting a stock object reports success but leaves it usable, as the next selection shows.
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH))); // stock objects stay
  EXPECT_NE(SelectObject(dc, GetStockObject(WHITE_BRUSH)), nullptr);
  // 1000 lies outside the range of stock object indices, so no object is returned.
  EXPECT_EQ(GetStockObject(1000), nullptr);
  DeleteDC(dc);
}

TEST_F(GdiTest, ABitmapLivesInOneDcAtATime) {
  HDC first = CreateCompatibleDC(nullptr), second = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(first, 3, 3);
  HGDIOBJ old = SelectObject(first, bitmap);
  EXPECT_NE(old, nullptr);
  // Selection fails while the bitmap is still held by the first DC, and succeeds once it has been
  // swapped back out.
  EXPECT_EQ(SelectObject(second, bitmap), nullptr);
  SelectObject(first, old);
  EXPECT_NE(SelectObject(second, bitmap), nullptr);
  DeleteDC(first);
  DeleteDC(second);
  EXPECT_TRUE(DeleteObject(bitmap));
}

TEST_F(GdiTest, AbsurdBitmapSizesAreRefused) {
  HDC dc = CreateCompatibleDC(nullptr);
  // Zero and negative sides fail, and so do sizes of 10^10 and 131,072,000 pixels.
  for (auto [w, h] : {std::pair{0, 10}, {10, -1}, {100000, 100000}, {65536, 2000}})
    EXPECT_EQ(CreateCompatibleBitmap(dc, w, h), nullptr) << w << "x" << h;
  DeleteDC(dc);
}

TEST_F(GdiTest, ResolutionComesFromThePlatformSetting) {
  HDC dc = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
  platform_.platform().screen_dpi_x = 120;
  platform_.platform().screen_dpi_y = 144;
  // The DPI setting is read at each GetDeviceCaps call, so a DC obtained earlier reports the new
  // values.
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 120);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 144);
  ReleaseDC(nullptr, dc);
}

TEST_F(GdiTest, ResourceBitmapsLoadStretchedToTheSizeWanted) {
  // A 2 x 1 BMP: red then blue.
  std::vector<std::uint8_t> bmp =
      pictures::MakeBmp(2, 1, 24, [](int x, int) { return x == 0 ? 0xFF0000u : 0x0000FFu; });
  // Each of the 2 source columns widens to 5 columns, so column 4 is still red and column 5 is the
  // first blue one.
  HBITMAP stretched = gdi().LoadBitmapFromBytes(bmp, 10, 4);
  ASSERT_NE(stretched, nullptr);
  BITMAP info{};
  ASSERT_TRUE(gdi().GetBitmapInfo(stretched, &info));
  EXPECT_EQ(info.bmWidth, 10);
  EXPECT_EQ(info.bmHeight, 4);
  platform::Image pixels;
  ASSERT_TRUE(gdi().CopyBitmapPixels(stretched, &pixels));
  EXPECT_EQ(pixels.at(0, 0), 0xFF0000u);
  EXPECT_EQ(pixels.at(4, 3), 0xFF0000u);
  EXPECT_EQ(pixels.at(5, 0), 0x0000FFu);
  DeleteObject(stretched);
  // Width and height 0 keep the bitmap's own size.
  HBITMAP natural = gdi().LoadBitmapFromBytes(bmp, 0, 0);
  ASSERT_TRUE(gdi().GetBitmapInfo(natural, &info));
  EXPECT_EQ(info.bmWidth, 2);
  EXPECT_EQ(info.bmHeight, 1);
  DeleteObject(natural);
  // A 30-byte prefix of the BMP must be refused, not read past its end.
  EXPECT_EQ(gdi().LoadBitmapFromBytes(std::span(bmp).first(30), 0, 0), nullptr);
}

// ---------------------------------------------------------------------------------------------
// PNG output

TEST_F(GdiTest, PngOutputDecodesBackToTheSamePixels) {
  Canvas canvas(31, 17);
  WithPen(canvas.dc(), PS_SOLID, 3, kRed, nullptr, [&] { Ellipse(canvas.dc(), 2, 2, 29, 15); });
  // A single odd colour in a corner catches a channel-order or row-order mixup.
  SetPixel(canvas.dc(), 0, 16, RGB(1, 2, 3));
  std::vector<std::uint8_t> png;
  ASSERT_TRUE(gdi().EncodePng(canvas.bitmap(), &png));
  platform::Image decoded, original;
  ASSERT_TRUE(platform::DecodeImage(png, &decoded, nullptr, nullptr));
  ASSERT_TRUE(gdi().CopyBitmapPixels(canvas.bitmap(), &original));
  ASSERT_EQ(decoded.width, 31);
  ASSERT_EQ(decoded.height, 17);
  for (std::size_t i = 0; i < original.pixels.size(); ++i)
    ASSERT_EQ(decoded.pixels[i], original.pixels[i] | 0xFF000000u) << i;
  // A null bitmap gives failure rather than an empty PNG.
  EXPECT_FALSE(gdi().EncodePng(nullptr, &png));
}

} // namespace
} // namespace veq::test
