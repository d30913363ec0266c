/*
 * Pictures are built as bytes by the fixtures, loaded through `OleLoadPicture`, then checked for
 * type, pixel size, HIMETRIC extent and the pixels that `Render` or `RenderWhole` leaves on a
 * `Canvas`. `GdiTest` supplies a Platform with its drawing facility before each test. Two
 * parameterised suites run every readable format and a list of damaged files, the latter expecting
 * `CTL_E_INVALIDPICTURE` and no picture. Further tests cover source coordinate conventions,
 * transparency, metafile records and scaling, animated GIF frames, the GIF decoder's pixel budget,
 * and loading every prefix of each format.
 */
#include "platform/gdi/codecs.h"
#include "platform/gdi/gdi.h"
#include "tests/platform/gdi/gdi_test_support.h"
#include "tests/platform/gdi/picture_fixtures.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace veq::test {
namespace {

using pictures::Bytes;

// On the 12-wide fixtures, columns 0..5 are red and 6..11 are blue.
std::uint32_t LeftRedRightBlue(int x, int) {
  return x < 6 ? 0xFF0000u : 0x0000FFu;
}
// On the 8-high fixtures, rows 0..3 are red and 4..7 are blue.
std::uint32_t TopRedBottomBlue(int, int y) {
  return y < 4 ? 0xFF0000u : 0x0000FFu;
}

// Each of the three low colour bytes of the COLORREF must differ by at most `tolerance`; the top
// byte is not compared.
bool Near(COLORREF actual, COLORREF expected, int tolerance) {
  for (int shift : {0, 8, 16}) {
    int a = static_cast<int>((actual >> shift) & 0xFF),
        e = static_cast<int>((expected >> shift) & 0xFF);
    if (std::abs(a - e) > tolerance)
      return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Every format decodes with its size, its HIMETRIC extent and its pixels the right way round

struct FormatCase {
  std::string name;
  std::function<Bytes()> make;
  int width, height;
  LONG himetric_width, himetric_height;
  SHORT type;
  // -1 marks the 1 bpp case, which is checked exactly for black and white instead of red and blue.
  int tolerance; // lossy formats come back close, not exact
};

// At 48 dpi the extent doubles: 12 * 2540 / 48 = 635 and 8 * 2540 / 48 = 423.3 -> 423. At 192 dpi,
// 158.75 -> 159 and 105.8 -> 106.
std::vector<FormatCase> FormatCases() {
  using namespace pictures;
  // 12 x 8 pixels: 12 * 2540 / 96 = 317.5 -> 318, 8 * 2540 / 96 = 211.7 -> 212.
  return {
      {"bmp_1bpp",
       [] { return MakeBmp(12, 8, 1, [](int x, int) { return x < 6 ? 0u : 0xFFFFFFu; }); }, 12, 8,
       318, 212, PICTYPE_BITMAP, -1},
      {"bmp_4bpp", [] { return MakeBmp(12, 8, 4, LeftRedRightBlue); }, 12, 8, 318, 212,
       PICTYPE_BITMAP, 0},
      {"bmp_8bpp", [] { return MakeBmp(12, 8, 8, LeftRedRightBlue); }, 12, 8, 318, 212,
       PICTYPE_BITMAP, 0},
      {"bmp_24bpp", [] { return MakeBmp(12, 8, 24, LeftRedRightBlue); }, 12, 8, 318, 212,
       PICTYPE_BITMAP, 0},
      {"bmp_32bpp", [] { return MakeBmp(12, 8, 32, LeftRedRightBlue); }, 12, 8, 318, 212,
       PICTYPE_BITMAP, 0},
      // 7559 pixels per metre is 192 dpi: half the extent.
      {"bmp_192dpi", [] { return MakeBmp(12, 8, 24, LeftRedRightBlue, 7559); }, 12, 8, 159, 106,
       PICTYPE_BITMAP, 0},
      {"png", [] { return MakePng(12, 8, LeftRedRightBlue); }, 12, 8, 318, 212, PICTYPE_BITMAP, 0},
      {"png_192dpi", [] { return MakePng(12, 8, LeftRedRightBlue, 192); }, 12, 8, 159, 106,
       PICTYPE_BITMAP, 0},
      {"jpeg", [] { return MakeJpeg(12, 8, LeftRedRightBlue); }, 12, 8, 318, 212, PICTYPE_BITMAP,
       40},
      {"jpeg_48dpi", [] { return MakeJpeg(12, 8, LeftRedRightBlue, 48); }, 12, 8, 635, 423,
       PICTYPE_BITMAP, 40},
      {"gif",
       [] {
         // A single frame, with delay 0 and no transparent colour.
         return MakeGif(12, 8, {{LeftRedRightBlue, 0, -1}});
       },
       12, 8, 318, 212, PICTYPE_BITMAP, 0},
      {"ico_bitmap", [] { return MakeIco(12, 8, LeftRedRightBlue, false); }, 12, 8, 318, 212,
       PICTYPE_ICON, 0},
      {"ico_png", [] { return MakeIco(12, 8, LeftRedRightBlue, true); }, 12, 8, 318, 212,
       PICTYPE_ICON, 0},
  };
}

// This combines the drawing fixture with the per-format parameters.
class FormatTest : public GdiTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatTest, DecodesWithSizeExtentAndPixels) {
  const FormatCase& c = GetParam();
  std::shared_ptr<platform::Picture> picture;
  // `make` builds fresh bytes for each run, so no case shares data with another.
  ASSERT_EQ(OleLoadPicture(c.make(), &picture), S_OK);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->get_Type(), c.type);
  EXPECT_EQ(picture->PixelWidth(), c.width);
  EXPECT_EQ(picture->PixelHeight(), c.height);
  OLE_XSIZE_HIMETRIC hw = 0;
  OLE_YSIZE_HIMETRIC hh = 0;
  EXPECT_EQ(picture->get_Width(&hw), S_OK);
  EXPECT_EQ(picture->get_Height(&hh), S_OK);
  EXPECT_EQ(hw, c.himetric_width);
  EXPECT_EQ(hh, c.himetric_height);

  // Rendered at its own size, upright: red on the left, blue on the right.
  Canvas canvas(c.width, c.height);
  // The source rectangle is in HIMETRIC. Starting at y = hh with height -hh reads the picture top
  // down, so it lands upright.
  EXPECT_EQ(picture->Render(canvas.dc(), 0, 0, c.width, c.height, 0, hh, hw, -hh, nullptr), S_OK);
  // The 1 bpp pattern is black on the left and white on the right.
  if (c.tolerance < 0) { // the black and white one
    EXPECT_EQ(canvas.at(1, 1), RGB(0, 0, 0));
    EXPECT_EQ(canvas.at(10, 6), RGB(255, 255, 255));
    return;
  }
  EXPECT_TRUE(Near(canvas.at(1, 1), RGB(255, 0, 0), c.tolerance)) << std::hex << canvas.at(1, 1);
  // A point in a lower row confirms that rows were not reversed on the red side as well.
  EXPECT_TRUE(Near(canvas.at(1, 6), RGB(255, 0, 0), c.tolerance)) << std::hex << canvas.at(1, 6);
  EXPECT_TRUE(Near(canvas.at(10, 1), RGB(0, 0, 255), c.tolerance)) << std::hex << canvas.at(10, 1);
}

// gtest accepts only letters, digits and underscores in these names, and they must be unique.
INSTANTIATE_TEST_SUITE_P(Formats, FormatTest, ::testing::ValuesIn(FormatCases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(GdiTest, RenderFollowsThePictureCoordinateConventions) {
  std::shared_ptr<platform::Picture> picture;
  ASSERT_EQ(OleLoadPicture(pictures::MakeBmp(12, 8, 24, TopRedBottomBlue), &picture), S_OK);
  OLE_XSIZE_HIMETRIC hw;
  OLE_YSIZE_HIMETRIC hh;
  picture->get_Width(&hw);
  picture->get_Height(&hh);

  struct Case {
    std::string name;
    LONG y_src, cy_src;
    COLORREF top, bottom;
  };
  // Flipping the sign of the source height and moving its start between the top and bottom edges
  // turns the picture upside down. The red top (rows 0..3) shows where it lands.
  const Case cases[] = {
      {"y up from the top edge: upright", hh, -hh, RGB(255, 0, 0), RGB(0, 0, 255)},
      {"y up from the bottom edge: upside down", 0, hh, RGB(0, 0, 255), RGB(255, 0, 0)},
  };
  for (const Case& c : cases) {
    // The picture is drawn at double size, so rows 1 and 14 fall well inside the top and bottom
    // halves.
    Canvas canvas(24, 16);
    picture->Render(canvas.dc(), 0, 0, 24, 16, 0, c.y_src, hw, c.cy_src, nullptr);
    EXPECT_EQ(canvas.at(12, 1), c.top) << c.name;
    EXPECT_EQ(canvas.at(12, 14), c.bottom) << c.name;
  }
  // Stretched into a part of a larger DC: only that part changes.
  Canvas canvas(40, 40);
  EXPECT_EQ(picture->RenderWhole(canvas.dc(), 10, 5, 20, 30), S_OK);
  // Ink bounds are right- and bottom-exclusive: (10, 5) plus 20 x 30 gives (30, 35).
  EXPECT_EQ(Describe(canvas.InkBounds()), Describe(RECT{10, 5, 30, 35}));
  // Rendering onto a null DC must fail rather than draw.
  EXPECT_NE(picture->Render(nullptr, 0, 0, 1, 1, 0, hh, hw, -hh, nullptr), S_OK);
}

TEST_F(GdiTest, SolidPictureSqueezedIntoASealBoxCoversExactlyItsPlace) {
  // The seal drawing's path: a 200 x 100 black picture rendered 150 wide into a white image
  // and combined by AND at (0, 25) of a 150 x 150 box.
  std::shared_ptr<platform::Picture> picture;
  ASSERT_EQ(OleLoadPicture(pictures::MakeBmp(200, 100, 24, [](int, int) { return 0u; }), &picture),
            S_OK);
  OLE_XSIZE_HIMETRIC hw;
  OLE_YSIZE_HIMETRIC hh;
  picture->get_Width(&hw);
  picture->get_Height(&hh);
  // The extent converted back at 96 dpi must give the original 200 x 100 pixels.
  int w = platform::HimetricToPixels(hw, 96), h = platform::HimetricToPixels(hh, 96);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 100);
  Canvas scratch(150, 150), box(150, 150);
  // The picture fills only rows 0..99 of the scratch image, and the rest stays white. AND with
  // white leaves the box unchanged, so black covers exactly x 0..149, y 25..124, which is 15000
  // pixels; the part of the blit below the box is clipped.
  picture->Render(scratch.dc(), 0, 0, 150, 100, 0, hh, hw, -hh, nullptr);
  BitBlt(box.dc(), 0, 25, 150, 150, scratch.dc(), 0, 0, SRCAND);
  EXPECT_EQ(Describe(box.InkBounds()), Describe(RECT{0, 25, 150, 125}));
  EXPECT_EQ(box.Count(RGB(0, 0, 0)), 150 * 100);
}

TEST_F(GdiTest, TransparentPixelsLeaveTheDcAlone) {
  // A GIF whose colour 1 (white) is transparent, and a PNG with alpha.
  Bytes gif =
      pictures::MakeGif(4, 4, {{[](int x, int) { return x < 2 ? 0xFF0000u : 0xFFFFFFu; }, 0, 1}});
  platform::Image half = pictures::MakeImage(4, 4, [](int, int) { return 0x00FF00u; });
  for (int x = 2; x < 4; ++x)
    for (int y = 0; y < 4; ++y)
      half.pixels[static_cast<std::size_t>(y) * 4 + x] &= 0x00FFFFFFu;
  Bytes png;
  ASSERT_TRUE(platform::EncodeImagePng(half, &png));
  for (const Bytes& data : {gif, png}) {
    std::shared_ptr<platform::Picture> picture;
    ASSERT_EQ(OleLoadPicture(data, &picture), S_OK);
    Canvas canvas(4, 4);
    RECT all{0, 0, 4, 4};
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(canvas.dc(), &all, blue);
    DeleteObject(blue);
    picture->RenderWhole(canvas.dc(), 0, 0, 4, 4);
    // The opaque left half must cover the blue fill, and the transparent right half must leave it
    // showing.
    EXPECT_NE(canvas.at(0, 0), RGB(0, 0, 255));
    EXPECT_EQ(canvas.at(3, 3), RGB(0, 0, 255));
  }
}

TEST_F(GdiTest, MetafilesPlayAtAnySize) {
  std::shared_ptr<platform::Picture> picture;
  ASSERT_EQ(OleLoadPicture(pictures::MakeSampleWmf(), &picture), S_OK);
  EXPECT_EQ(picture->get_Type(), PICTYPE_METAFILE);
  OLE_XSIZE_HIMETRIC hw;
  OLE_YSIZE_HIMETRIC hh;
  picture->get_Width(&hw);
  picture->get_Height(&hh);
  // 1440 units at 1440 per inch is one inch, that is 2540 HIMETRIC, and 720 units gives 1270. At
  // 96 dpi one inch is 96 pixels.
  EXPECT_EQ(hw, 2540); // one inch
  EXPECT_EQ(hh, 1270);
  EXPECT_EQ(picture->PixelWidth(), 96);
  // A full-size and a reduced size; the rectangle must scale to half the width each time.
  for (auto [cx, cy] : {std::pair{96, 48}, {40, 20}}) {
    Canvas canvas(cx + 10, cy + 10);
    picture->RenderWhole(canvas.dc(), 5, 5, cx, cy);
    // The rectangle covers the left half of the frame.
    EXPECT_EQ(Describe(canvas.InkBounds()), Describe(RECT{5, 5, 5 + cx / 2, 5 + cy}))
        << cx << "x" << cy;
  }
}

TEST_F(GdiTest, MetafileShapesTextAndBitmapsArePlayed) {
  using pictures::Hi;
  using pictures::Lo;
  // A 100 x 100 unit frame at 100 units per inch, drawn 100 pixels square.
  Bytes dib = pictures::MakeDib(2, 2, 24, [](int, int) { return 0x00FF00u; });
  // The StretchDIB parameters run in this order: raster operation (low then high word), colour
  // usage 0, source height and width 2, source y and x 0, destination height and width 10, and
  // destination y and x 80. The DIB follows.
  std::vector<std::uint16_t> stretch = {Lo(SRCCOPY), Hi(SRCCOPY), 0, 2, 2, 0, 0, 10, 10, 80, 80};
  // The DIB is packed into little-endian words. A 2 x 2 24 bpp DIB is 40 + 2 * 8 = 56 bytes, which
  // is even, so no byte is dropped.
  for (std::size_t i = 0; i + 1 < dib.size(); i += 2)
    stretch.push_back(static_cast<std::uint16_t>(dib[i] | (dib[i + 1] << 8)));
  // A COLORREF keeps red in its low byte, so pen colour 0x0000FF is red. Brush style 1 is hollow,
  // which leaves the ellipse's inside white. MoveTo and LineTo take y before x; the polygon lists
  // 3 points as x, y pairs: (60, 20), (90, 20), (60, 50).
  Bytes wmf = pictures::MakeWmf(0, 0, 100, 100, 100,
                                {
                                    {0x02FA, {0, 1, 0, Lo(0x0000FF), Hi(0x0000FF)}}, // red pen -> 0
                                    {0x012D, {0}},
                                    {0x0214, {5, 0}},       // MoveTo(0, 5)
                                    {0x0213, {5, 50}},      // LineTo(50, 5)
                                    {0x02FC, {1, 0, 0, 0}}, // hollow brush -> 1
                                    {0x012D, {1}},
                                    {0x0418, {40, 40, 20, 20}}, // Ellipse(20, 20, 40, 40)
                                    {0x0324, {3, 60, 20, 90, 20, 60, 50}}, // Polygon
                                    {0x0F43, stretch}, // the bitmap at (80, 80) size 10 x 10
                                    {0x01F0, {0}},
                                });
  std::shared_ptr<platform::Picture> picture;
  ASSERT_EQ(OleLoadPicture(wmf, &picture), S_OK);
  Canvas canvas(100, 100);
  picture->RenderWhole(canvas.dc(), 0, 0, 100, 100);
  // The line runs along y = 5 from x 0 to 50. The ellipse's box is 20..40, so (20, 30) is on its
  // left edge and (30, 30) is inside it. The polygon's left edge is x = 60 from y 20 to 50. The
  // bitmap covers 80..89 in both directions.
  EXPECT_EQ(canvas.at(25, 5), RGB(255, 0, 0));  // the line
  EXPECT_EQ(canvas.at(20, 30), RGB(255, 0, 0)); // the ellipse's outline
  EXPECT_EQ(canvas.at(30, 30), RGB(255, 255, 255));
  EXPECT_EQ(canvas.at(60, 30), RGB(255, 0, 0)); // the polygon's edge
  EXPECT_EQ(canvas.at(85, 85), RGB(0, 255, 0)); // the bitmap
  EXPECT_EQ(canvas.at(95, 95), RGB(255, 255, 255));
}

TEST_F(GdiTest, AnimatedGifGivesEveryFrameWithItsDelay) {
  auto solid = [](std::uint32_t colour) { return [colour](int, int) { return colour; }; };
  Bytes gif =
      pictures::MakeGif(6, 4,
                        {{solid(0xFF0000), 10, -1},
                         // Transparent where white: the red frame shows through on the right.
                         {[](int x, int) { return x < 3 ? 0x0000FFu : 0xFFFFFFu; }, 20, 1},
                         {solid(0x00FF00), 3, -1}});
  std::vector<platform::PictureFrame> frames;
  // Each frame comes back already composited over the one before it, which is why frame 1's white
  // half shows frame 0's red.
  ASSERT_EQ(gdi().LoadPictureFrames(gif, &frames), S_OK);
  ASSERT_EQ(frames.size(), 3u);
  const int delays[] = {10, 20, 3};
  const COLORREF left[] = {RGB(255, 0, 0), RGB(0, 0, 255), RGB(0, 255, 0)};
  const COLORREF right[] = {RGB(255, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0)};
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].delay_centiseconds, delays[i]);
    Canvas canvas(6, 4);
    frames[i].picture->RenderWhole(canvas.dc(), 0, 0, 6, 4);
    EXPECT_EQ(canvas.at(0, 0), left[i]) << "frame " << i;
    EXPECT_EQ(canvas.at(5, 3), right[i]) << "frame " << i;
  }
  // The picture loader shows the first frame.
  std::shared_ptr<platform::Picture> still;
  // Loaded as a single picture, the first frame alone is shown: red on the right.
  ASSERT_EQ(OleLoadPicture(gif, &still), S_OK);
  Canvas canvas(6, 4);
  still->RenderWhole(canvas.dc(), 0, 0, 6, 4);
  EXPECT_EQ(canvas.at(5, 3), RGB(255, 0, 0));
  // Bytes that are not a GIF give no frames.
  EXPECT_NE(gdi().LoadPictureFrames(pictures::MakeBmp(2, 2, 24, solid(0)), &frames), S_OK);
}

// ---------------------------------------------------------------------------------------------
// Hostile input

// Overwrites bytes of a copy.
Bytes Patched(Bytes data, std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
  // Bytes that fall past the end are skipped, so the data never grows.
  for (std::uint8_t b : bytes) {
    if (offset < data.size())
      data[offset] = b;
    ++offset;
  }
  return data;
}

Bytes Cut(Bytes data, std::size_t keep) {
  // Keeping more than the data holds leaves it whole.
  data.resize(std::min(keep, data.size()));
  return data;
}

std::size_t FindMarker(const Bytes& data, std::uint8_t a, std::uint8_t b) {
  // This returns the first offset of the byte pair. It returns 0 both when the pair starts the
  // data and when it is absent.
  for (std::size_t i = 0; i + 1 < data.size(); ++i)
    if (data[i] == a && data[i + 1] == b)
      return i;
  return 0;
}

struct DamagedCase {
  std::string name;
  std::function<Bytes()> make;
};

std::vector<DamagedCase> DamagedCases() {
  using namespace pictures;
  // Each maker builds new bytes on every call, so `bmp()` used twice inside `Cut` yields the same
  // length it cuts.
  auto bmp = [] { return MakeBmp(12, 8, 24, LeftRedRightBlue); };
  auto png = [] { return MakePng(12, 8, LeftRedRightBlue); };
  auto jpeg = [] { return MakeJpeg(16, 16, LeftRedRightBlue); };
  auto gif = [] { return MakeGif(12, 8, {{LeftRedRightBlue, 0, -1}}); };
  auto ico = [] { return MakeIco(12, 8, LeftRedRightBlue, false); };
  auto wmf = [] { return MakeSampleWmf(); };
  return {
      {"empty", [] { return Bytes{}; }},
      {"unknown_signature", [] { return Bytes{'h', 'e', 'l', 'l', 'o', 0, 1, 2}; }},
      {"bmp_truncated_pixels", [=] { return Cut(bmp(), bmp().size() - 10); }},
      {"bmp_truncated_header", [=] { return Cut(bmp(), 20); }},
      // 30000 x 30000 pixels: 900 megapixels.
      {"bmp_oversized",
       [=] {
         // Offset 18 is the width field (the 14-byte file header plus the 4-byte header size),
         // followed by the height. 0x7530 little-endian is 30000.
         return Patched(bmp(), 18, {0x30, 0x75, 0, 0, 0x30, 0x75, 0, 0});
       }},
      {"bmp_zero_width",
       [=] {
         return Patched(bmp(), 18, {0, 0, 0, 0});
       }},
      {"bmp_bad_depth",
       [=] {
         // Offset 28 is bits per pixel; 7 is not a depth the format defines.
         return Patched(bmp(), 28, {7, 0});
       }},
      {"bmp_pixels_offset_past_end",
       [=] {
         // Offset 10 is the pixel data offset in the file header.
         return Patched(bmp(), 10, {0xFF, 0xFF, 0, 0});
       }},
      {"bmp_huge_palette",
       [] {
         // Offset 46 is the colour count in the info header (14 + 32).
         return Patched(MakeBmp(4, 4, 8, LeftRedRightBlue), 46, {0xFF, 0xFF, 0xFF, 0x7F});
       }},
      {"png_truncated", [=] { return Cut(png(), png().size() / 2); }},
      {"png_damaged_header",
       [=] {
         // Offset 16 is the first bytes of the IHDR width: an 8-byte signature, then a 4-byte
         // length and a 4-byte type.
         return Patched(png(), 16, {0xFF, 0xFF});
       }},
      {"jpeg_truncated", [=] { return Cut(jpeg(), jpeg().size() / 2); }},
      {"jpeg_header_only", [=] { return Cut(jpeg(), 20); }},
      // Start-of-frame claiming 65000 x 65000.
      {"jpeg_oversized",
       [=] {
         Bytes data = jpeg();
         std::size_t sof = FindMarker(data, 0xFF, 0xC0);
         // After the two marker bytes come the segment length (2) and the precision (1), so offset
         // 5 starts the big-endian height and width; 0xFDE8 is 65000.
         return Patched(data, sof + 5, {0xFD, 0xE8, 0xFD, 0xE8});
       }},
      // A few hundred bytes claiming 4000 x 4000: within the size limit, but no file this
      // small can hold that many pixels.
      {"jpeg_lying_about_its_size",
       [=] {
         Bytes data = jpeg();
         std::size_t sof = FindMarker(data, 0xFF, 0xC0);
         // 0x0FA0 is 4000, both for the height and for the width.
         return Patched(data, sof + 5, {0x0F, 0xA0, 0x0F, 0xA0});
       }},
      {"gif_truncated", [=] { return Cut(gif(), gif().size() / 2); }},
      {"gif_header_only", [=] { return Cut(gif(), 13); }},
      {"gif_oversized_screen",
       [=] {
         // The logical screen width and height follow the 6-byte signature.
         return Patched(gif(), 6, {0xFF, 0xFF, 0xFF, 0xFF});
       }},
      {"ico_truncated", [=] { return Cut(ico(), ico().size() - 40); }},
      {"ico_offset_past_end",
       [=] {
         // The image offset sits in the single directory entry, at 6 + 12.
         return Patched(ico(), 18, {0xFF, 0xFF, 0, 0});
       }},
      {"ico_no_images",
       [=] {
         // Offset 4 is the image count.
         return Patched(ico(), 4, {0, 0});
       }},
      {"wmf_truncated", [=] { return Cut(wmf(), wmf().size() - 8); }},
      {"wmf_zero_units_per_inch",
       [=] {
         // Offset 14 is units per inch, after the 4-byte key, the 2-byte handle and the 8-byte
         // box.
         return Patched(wmf(), 14, {0, 0});
       }},
      {"wmf_record_past_end",
       [=] {
         // Offset 40 is the first record's size: 22 bytes of placeable header plus 18 bytes of
         // standard header. A huge size runs past the end.
         return Patched(wmf(), 40, {0xFF, 0xFF, 0xFF, 0x0F});
       }},
  };
}

class DamagedTest : public GdiTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedTest, IsRefused) {
  std::shared_ptr<platform::Picture> picture;
  // Refusal means both this error code and an empty pointer.
  EXPECT_EQ(OleLoadPicture(GetParam().make(), &picture), CTL_E_INVALIDPICTURE);
  EXPECT_FALSE(picture);
}

INSTANTIATE_TEST_SUITE_P(Damaged, DamagedTest, ::testing::ValuesIn(DamagedCases()),
                         [](const auto& info) { return info.param.name; });

// A GIF of `count` one-pixel frames on a screen of `width` x `height`.
Bytes TinyFramesOnAScreen(int width, int height, int count) {
  // Two colours are enough for one-pixel frames of index 1.
  static const GifColorType kColours[2] = {{0, 0, 0}, {255, 255, 255}};
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, pictures::WriteToBytes, &error);
  ColorMapObject* map = GifMakeMapObject(2, kColours);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, width, height, 2, 0, map);
  for (int i = 0; i < count; ++i) {
    GifPixelType pixel = 1;
    // Each frame is one pixel at x = i % width on row 0, so it always stays on the screen.
    EGifPutImageDesc(gif, i % width, 0, 1, 1, false, nullptr);
    EGifPutLine(gif, &pixel, 1);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// Each frame is kept as a whole screen, so one-pixel frames on the largest screen cost a
// screenful of memory each: the decoder's budget counts what it keeps, not only what it reads.
TEST_F(GdiTest, ManySmallFramesOnAHugeScreenStayWithinThePixelBudget) {
  const Bytes gif = TinyFramesOnAScreen(4096, 4096, 8);
  std::vector<platform::codec::GifFrame> frames;
  ASSERT_TRUE(platform::codec::DecodeGif(gif, false, &frames));
  // However many frames the decoder keeps, their whole-screen pixels together must stay within
  // four times `kMaxPicturePixels`.
  EXPECT_LE(static_cast<long long>(frames.size()) * 4096 * 4096, 4 * platform::kMaxPicturePixels);
  // A small banner with the same frames keeps them all.
  ASSERT_TRUE(platform::codec::DecodeGif(TinyFramesOnAScreen(64, 16, 8), false, &frames));
  // On a 64 x 16 screen the 8 frames cost little, so none may be dropped.
  EXPECT_EQ(frames.size(), 8u);
}

TEST_F(GdiTest, EveryPrefixOfEveryFormatIsRefusedOrDecodedWithoutHarm) {
  using namespace pictures;
  // Each format appears here: a palette BMP, a PNG with a pHYs chunk, a JPEG, a GIF with a control
  // block, an icon and a metafile.
  const Bytes samples[] = {
      MakeBmp(5, 3, 4, LeftRedRightBlue),     MakePng(5, 3, LeftRedRightBlue, 120),
      MakeJpeg(5, 3, LeftRedRightBlue),       MakeGif(5, 3, {{LeftRedRightBlue, 5, 0}}),
      MakeIco(5, 3, LeftRedRightBlue, false), MakeSampleWmf(),
  };
  for (const Bytes& sample : samples) {
    // Lengths run from 0 up to one byte short of the whole file. The outcome of each load is not
    // checked; any loaded picture is still rendered, and the frame loader is tried as well.
    for (std::size_t length = 0; length < sample.size(); ++length) {
      std::shared_ptr<platform::Picture> picture;
      Bytes prefix(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(length));
      if (OleLoadPicture(prefix, &picture) == S_OK) {
        Canvas canvas(8, 8);
        picture->RenderWhole(canvas.dc(), 0, 0, 8, 8);
      }
      std::vector<platform::PictureFrame> frames;
      gdi().LoadPictureFrames(prefix, &frames);
    }
  }
}

} // namespace
} // namespace veq::test
