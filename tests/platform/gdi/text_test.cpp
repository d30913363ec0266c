#include "platform/gdi/gdi.h"
#include "tests/platform/gdi/gdi_test_support.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace veq::test {
namespace {

// "未签章" in GBK, as the seal drawing hands it over.
const std::string kGbkText = "\xCE\xB4\xC7\xA9\xD5\xC2";
const std::u16string kWideText = u"\u672A\u7B7E\u7AE0";

HFONT SealFont(int height) {
  return CreateFont(height, 0, 0, 0, FW_LIGHT, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
}

class TextTest : public GdiTest {};

TEST_F(TextTest, PositiveHeightIsTheCellHeight) {
  struct Case {
    int height;
    bool exact; // a positive height gives the cell exactly; a negative one the em
  };
  for (Case c : {Case{14, true}, Case{16, true}, Case{40, true}, Case{-14, false}}) {
    Canvas canvas(10, 10);
    HFONT font = SealFont(c.height);
    HGDIOBJ old = SelectObject(canvas.dc(), font);
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32(canvas.dc(), "Ab", 2, &size));
    if (c.exact) {
      EXPECT_EQ(size.cy, c.height);
    } else {
      EXPECT_GT(size.cy, -c.height); // the cell holds the em and the space above and below
    }
    EXPECT_GT(size.cx, 0);
    SelectObject(canvas.dc(), old);
    DeleteObject(font);
  }
}

TEST_F(TextTest, InkStaysInsideTheTextCell) {
  Canvas canvas(200, 40);
  HFONT font = SealFont(14);
  HGDIOBJ old = SelectObject(canvas.dc(), font);
  SetBkMode(canvas.dc(), TRANSPARENT);
  SIZE size{};
  ASSERT_TRUE(GetTextExtentPoint32(canvas.dc(), kGbkText.data(), -1, &size));
  ASSERT_TRUE(TextOut(canvas.dc(), 5, 16, kGbkText.data(), static_cast<int>(kGbkText.size())));
  RECT ink = canvas.InkBounds();
  EXPECT_GE(ink.left, 5);
  EXPECT_GE(ink.top, 16);
  EXPECT_LE(ink.bottom, 16 + 14);
  EXPECT_LE(ink.right, 5 + size.cx + 1);
  // Three Han characters of a 14-pixel font: real glyphs, not one box or nothing.
  EXPECT_GT(ink.right - ink.left, 25) << Describe(ink);
  EXPECT_GT(ink.bottom - ink.top, 8) << Describe(ink);
  SelectObject(canvas.dc(), old);
  DeleteObject(font);
}

TEST_F(TextTest, AnsiTextIsGbk) {
  Canvas from_ansi(120, 20), from_wide(120, 20), question_marks(120, 20);
  for (Canvas* canvas : {&from_ansi, &from_wide, &question_marks})
    SetBkMode(canvas->dc(), TRANSPARENT);
  TextOut(from_ansi.dc(), 0, 0, kGbkText.data(), static_cast<int>(kGbkText.size()));
  gdi().TextOutW(from_wide.dc(), 0, 0, kWideText);
  TextOut(question_marks.dc(), 0, 0, "???", 3);
  platform::Image a, w, q;
  gdi().CopyBitmapPixels(from_ansi.bitmap(), &a);
  gdi().CopyBitmapPixels(from_wide.bitmap(), &w);
  gdi().CopyBitmapPixels(question_marks.bitmap(), &q);
  EXPECT_EQ(a.pixels, w.pixels);
  EXPECT_NE(a.pixels, q.pixels);
}

TEST_F(TextTest, ColourAndBackgroundMode) {
  struct Case {
    int mode;
    bool background_filled;
  };
  for (Case c : {Case{TRANSPARENT, false}, Case{OPAQUE, true}}) {
    Canvas canvas(100, 20);
    SetTextColor(canvas.dc(), RGB(255, 0, 0));
    SetBkColor(canvas.dc(), RGB(0, 0, 255));
    SetBkMode(canvas.dc(), c.mode);
    TextOut(canvas.dc(), 0, 0, "I", 1);
    int red = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 100; ++x) {
        COLORREF p = canvas.at(x, y);
        if (GetRValue(p) > 200 && GetGValue(p) < 50 && GetBValue(p) < 50)
          ++red;
      }
    EXPECT_GT(red, 5);
    // Row 0 is inside the cell above the glyph: blue only when the background is filled.
    EXPECT_EQ(canvas.at(0, 0) == RGB(0, 0, 255), c.background_filled);
    EXPECT_EQ(canvas.at(90, 10), RGB(255, 255, 255));
  }
}

TEST_F(TextTest, BoldIsWiderInk) {
  auto ink_count = [](LONG weight) {
    Canvas canvas(120, 30);
    HFONT font = CreateFont(20, 0, 0, 0, weight, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    HGDIOBJ old = SelectObject(canvas.dc(), font);
    SetBkMode(canvas.dc(), TRANSPARENT);
    TextOut(canvas.dc(), 0, 0, kGbkText.data(), -1);
    int dark = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 120; ++x)
        dark += GetGValue(canvas.at(x, y)) < 128;
    SelectObject(canvas.dc(), old);
    DeleteObject(font);
    return dark;
  };
  EXPECT_GT(ink_count(FW_BOLD), ink_count(FW_LIGHT));
}

// The face chosen for a font is kept in the home folder for the next process (a new drawing
// facility here), which draws the very same pixels from it; a kept choice whose file is gone
// is chosen again.
TEST_F(TextTest, AKeptFaceChoiceDrawsTheSamePixels) {
  auto draw = [this] {
    platform_.platform().gdi = platform::MakeDefaultGdi();
    Canvas canvas(120, 30);
    HFONT font = CreateFont(20, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    HGDIOBJ old = SelectObject(canvas.dc(), font);
    SetBkMode(canvas.dc(), TRANSPARENT);
    TextOut(canvas.dc(), 0, 0, kGbkText.data(), -1);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < canvas.height(); ++y)
      for (int x = 0; x < canvas.width(); ++x)
        pixels.push_back(canvas.at(x, y));
    SelectObject(canvas.dc(), old);
    DeleteObject(font);
    return pixels;
  };
  const std::string kept = platform_.path("font-matches");
  const std::vector<COLORREF> chosen = draw();
  std::ifstream in(kept, std::ios::binary);
  std::string stamp, entry;
  ASSERT_TRUE(std::getline(in, stamp) && std::getline(in, entry)) << "nothing kept in " << kept;
  EXPECT_EQ(entry.rfind("bold:\t", 0), 0u) << entry;
  EXPECT_EQ(draw(), chosen);

  std::ofstream(kept, std::ios::binary | std::ios::trunc)
      << stamp << "\nbold:\t" << platform_.path("gone.ttf") << "\t0\t200\t-\n";
  EXPECT_EQ(draw(), chosen);
}

} // namespace
} // namespace veq::test
