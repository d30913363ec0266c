// Handwriting ink: the record and its text, hostile records, the fitting into a box, pen
// widths, the blend and the anti-aliased line.
#include "src/render/ink.h"
#include "tests/render/render_test_support.h"
#include "tests/support/test_platform.h"

#include <cstring>
#include <gtest/gtest.h>

namespace veq::render {
namespace {

using test::Canvas;

InkStroke Stroke(std::vector<InkPoint> points, std::vector<std::uint32_t> pressures = {}) {
  InkStroke stroke;
  stroke.pressures = pressures.empty() ? std::vector<std::uint32_t>(points.size(), 0) : pressures;
  stroke.points = std::move(points);
  return stroke;
}

InkSet Ink(std::vector<InkStroke> strokes) {
  InkSet ink;
  ink.strokes = std::move(strokes);
  return ink;
}

void PutU32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A record written by hand, so the layout is checked independently of the writer.
std::string HandRecord(std::uint32_t count, const std::vector<std::uint32_t>& stroke_words) {
  std::string out;
  PutU32(out, count);
  PutU32(out, 1000);
  PutU32(out, 1000);
  for (std::uint32_t word : stroke_words)
    PutU32(out, word);
  return out;
}

class InkTest : public ::testing::Test {
protected:
  test::TestPlatform platform_;
};

// --- The record -----------------------------------------------------------------------------

TEST(InkRecordTest, ReadsTheLayoutFieldByField) {
  // One stroke of two points: count, colour, width, scales, points, then pressures.
  const std::string record = HandRecord(
      1, {2, 0x00112233, 3, 500, 2000, 10, static_cast<std::uint32_t>(-20), 30, 40, 0, 700});
  std::optional<InkSet> ink = ReadInkRecord(record);
  ASSERT_TRUE(ink);
  ASSERT_EQ(ink->strokes.size(), 1u);
  const InkStroke& stroke = ink->strokes[0];
  EXPECT_EQ(stroke.colour, 0x00112233u);
  EXPECT_EQ(stroke.width, 3u);
  EXPECT_EQ(stroke.x_scale, 500u);
  EXPECT_EQ(stroke.y_scale, 2000u);
  EXPECT_EQ(stroke.points, (std::vector<InkPoint>{{10, -20}, {30, 40}}));
  EXPECT_EQ(stroke.pressures, (std::vector<std::uint32_t>{0, 700}));
}

TEST(InkRecordTest, WriterAndReaderAgreeAndKeepTheHeaderValues) {
  InkSet ink = Ink({Stroke({{0, 0}, {5, 6}, {-7, 8}}, {1, 2, 3}), Stroke({}), Stroke({{1, 1}})});
  ink.header1 = 7;
  ink.header2 = 123456;
  ink.strokes[0].colour = RGB(1, 2, 3);
  std::optional<std::string> record = WriteInkRecord(ink);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->size(), 12u + (20 + 36) + 20 + (20 + 12));
  EXPECT_EQ(ReadInkRecord(*record), ink);
  EXPECT_EQ(ReadInkRecord(HandRecord(0, {})), Ink({}));
}

TEST(InkRecordTest, StrokesThatNoReaderWouldTakeAreNotWritten) {
  InkStroke too_long = Stroke(std::vector<InkPoint>(kMaxStrokePoints + 1));
  EXPECT_FALSE(WriteInkRecord(Ink({too_long})));
  InkStroke mismatched = Stroke({{0, 0}, {1, 1}}, {5});
  EXPECT_FALSE(WriteInkRecord(Ink({mismatched})));
  EXPECT_TRUE(WriteInkRecord(Ink({Stroke(std::vector<InkPoint>(kMaxStrokePoints))})));
}

TEST(InkRecordTest, HostileRecordsAreRefusedWhole) {
  const std::string good = HandRecord(1, {1, 0, 2, 1000, 1000, 4, 5, 0});
  ASSERT_TRUE(ReadInkRecord(good));
  std::string max_points = HandRecord(1, {3000, 0, 2, 1000, 1000});
  max_points.append(3000 * 12, '\0');
  ASSERT_TRUE(ReadInkRecord(max_points));
  std::string over_max = HandRecord(1, {3001, 0, 2, 1000, 1000});
  over_max.append(3001 * 12, '\0');

  struct Case {
    const char* what;
    std::string record;
  };
  const Case cases[] = {
      {"empty", ""},
      {"header cut short", good.substr(0, 11)},
      {"stroke header cut short", good.substr(0, 12 + 19)},
      {"points cut short", good.substr(0, good.size() - 5)},
      {"pressures cut short", good.substr(0, good.size() - 1)},
      {"more strokes than the data holds", HandRecord(2, {1, 0, 2, 1000, 1000, 4, 5, 0})},
      {"a count that would need gigabytes", HandRecord(0xFFFFFFFFu, {})},
      {"a point count that would need gigabytes",
       HandRecord(1, {0xFFFFFFFFu, 0, 2, 1000, 1000, 1, 2, 3})},
      {"more than 3000 points", over_max},
      {"a second stroke damaged after a good one",
       HandRecord(2, {1, 0, 2, 1000, 1000, 4, 5, 0, 2, 0, 2, 1000, 1000, 1})},
  };
  for (const Case& c : cases)
    EXPECT_FALSE(ReadInkRecord(c.record)) << c.what;
}

TEST(InkRecordTest, BytesAfterTheLastStrokeAreIgnored) {
  std::string record = HandRecord(1, {1, 0, 2, 1000, 1000, 4, 5, 0});
  record += "tail";
  std::optional<InkSet> ink = ReadInkRecord(record);
  ASSERT_TRUE(ink);
  EXPECT_EQ(ink->strokes.size(), 1u);
}

// --- The ink text ---------------------------------------------------------------------------

TEST_F(InkTest, InkTextRoundTripsThroughTheCryptoLibrary) {
  const InkSet ink = Ink({Stroke({{0, 0}, {100, 50}}, {0, 512})});
  std::optional<std::string> text = MakeInkText(ink);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->substr(0, 11), "RWKInk Data");
  InkSet read = Ink({Stroke({{9, 9}})});
  ASSERT_TRUE(ParseInkText(read, *text));
  EXPECT_EQ(read, ink);
}

TEST_F(InkTest, TextsThatAreNotInkLeaveTheInkSetAsItWas) {
  const InkSet ink = Ink({Stroke({{0, 0}, {100, 50}})});
  const std::string text = MakeInkText(ink).value();
  const std::string body = text.substr(11);
  const std::string enciphered_garbage = "RWKInk Data" + test::Enciphered("not a record");
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"header only", "RWKInk Data"},
      {"the other header", "VEQInk Data" + body},
      {"short header", "RWKInk" + body},
      {"damaged cipher text", "RWKInk Data" + body.substr(0, body.size() / 2)},
      {"deciphers to no record", enciphered_garbage},
  };
  const InkSet before = Ink({Stroke({{1, 2}, {3, 4}})});
  for (const Case& c : cases) {
    InkSet target = before;
    EXPECT_FALSE(ParseInkText(target, c.text)) << c.what;
    EXPECT_EQ(target, before) << c.what;
  }
}

// --- Geometry -------------------------------------------------------------------------------

TEST(InkGeometryTest, BoundsCoverEveryScaledPoint) {
  InkStroke half = Stroke({{-10, 40}, {30, -8}});
  half.x_scale = 500;  // x halves: -5 .. 15
  half.y_scale = 1500; // y grows: 60 .. -12
  InkStroke plain = Stroke({{100, 0}});
  EXPECT_EQ(BoundsOf(Ink({half, plain})), (InkBounds{-5, -12, 105, 72}));
  EXPECT_EQ(BoundsOf(Ink({})), InkBounds{});
  EXPECT_EQ(BoundsOf(Ink({Stroke({})})), InkBounds{});
}

TEST(InkGeometryTest, ScalingTruncatesTowardZero) {
  InkStroke stroke = Stroke({});
  stroke.x_scale = 333;
  EXPECT_EQ(ScaledX(stroke, {10, 0}), 3);   // 3.33
  EXPECT_EQ(ScaledX(stroke, {-10, 0}), -3); // -3.33
  stroke.y_scale = 0xFFFFFFFFu;             // huge scales stay exact in 64 bits
  EXPECT_EQ(ScaledY(stroke, {0, 0x7FFFFFFF}), 0x7FFFFFFFLL * 0xFFFFFFFFLL / 1000);
}

TEST(InkGeometryTest, FittingFillsEightyPercentOfTheTighterSide) {
  struct Case {
    InkBounds bounds;
    int box_width, box_height;
    double scale, x_offset, y_offset;
  };
  const Case cases[] = {
      {{0, 0, 100, 50}, 200, 200, 1.6, 20, 60},  // wide ink: the width decides
      {{0, 0, 50, 100}, 200, 200, 1.6, 60, 20},  // tall ink: the height decides
      {{5, 5, 100, 100}, 200, 100, 0.8, 60, 10}, // equal: the height's branch
      {{0, 0, 100, 0}, 200, 200, 1, 0, 0},       // flat: left as it is
      {{0, 0, 0, 40}, 200, 200, 1, 0, 0},
  };
  for (const Case& c : cases) {
    const InkFit fit = FitInk(c.bounds, c.box_width, c.box_height);
    EXPECT_DOUBLE_EQ(fit.scale, c.scale) << c.bounds.width << "x" << c.bounds.height;
    EXPECT_DOUBLE_EQ(fit.x_offset, c.x_offset) << c.bounds.width << "x" << c.bounds.height;
    EXPECT_DOUBLE_EQ(fit.y_offset, c.y_offset) << c.bounds.width << "x" << c.bounds.height;
  }
}

TEST(InkGeometryTest, PenWidthFollowsPressureOrTheStroke) {
  InkStroke stroke = Stroke({});
  stroke.width = 4;
  struct Case {
    std::uint32_t pressure;
    double scale;
    int width;
  };
  const Case cases[] = {
      {0, 1.0, 4},                  // no pressure: the stroke's own width, unscaled
      {0, 3.0, 4},                  //
      {1023, 1.0, 5},               // 3069 / 512
      {100, 1.0, 1},                // 300 / 512 is 0, at least 1
      {1, 1.6, 1},                  // 1 * 1.6
      {512, 1.6, 4},                // 3 * 1.6 = 4.8
      {1023, 0.5, 2},               // 5 * 0.5
      {0xFFFFFFFFu, 1.0, 25165823}, // no overflow on the way
  };
  for (const Case& c : cases)
    EXPECT_EQ(SegmentWidth(stroke, c.pressure, c.scale), c.width)
        << "pressure " << c.pressure << " scale " << c.scale;
  stroke.width = 0xFFFFFFFFu; // stored as unsigned, drawn as a signed width
  EXPECT_EQ(SegmentWidth(stroke, 0, 1.0), -1);
}

TEST(InkGeometryTest, BlendMixesByAlphaAndPaintsFromTwoHundredThirtyOne) {
  struct Case {
    COLORREF under, colour;
    int alpha;
    COLORREF expected;
  };
  const Case cases[] = {
      {RGB(255, 255, 255), RGB(0, 0, 0), 20, RGB(234, 234, 234)}, // 255*235/256
      {RGB(255, 255, 255), RGB(0, 0, 0), 0, RGB(254, 254, 254)},  // /256 loses a little
      {RGB(100, 0, 200), RGB(0, 255, 0), 128, RGB(49, 127, 99)},
      {RGB(255, 255, 255), RGB(10, 20, 30), 230, RGB(33, 42, 51)},
      {RGB(255, 255, 255), RGB(10, 20, 30), 231, RGB(10, 20, 30)},
      {RGB(1, 2, 3), RGB(10, 20, 30), 255, RGB(10, 20, 30)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BlendInkPixel(c.under, c.colour, c.alpha), c.expected) << "alpha " << c.alpha;
}

// --- Drawing --------------------------------------------------------------------------------

TEST_F(InkTest, AOnePixelLineSetsItsCentreAndBlendsItsHalo) {
  Canvas canvas(40, 20);
  DrawInkLine(canvas.dc(), 10, 10, 20, 10, test::kBlack, 1);
  for (int x = 10; x < 20; ++x)
    EXPECT_EQ(canvas.at(x, 10), test::kBlack) << x;
  // The end point itself only gets the halo, as the walk stops one short of it.
  EXPECT_NE(canvas.at(20, 10), test::kBlack);
  EXPECT_NE(canvas.at(20, 10), test::kWhite);
  // The rows beside it are blended, the one behind (here below, as the line does not climb)
  // a little more than the one ahead; nothing lies beyond the one-pixel halo.
  const COLORREF behind = canvas.at(15, 11);
  const COLORREF ahead = canvas.at(15, 9);
  EXPECT_NE(behind, test::kWhite);
  EXPECT_NE(ahead, test::kWhite);
  EXPECT_LE(GetRValue(behind), GetRValue(ahead));
  EXPECT_EQ(test::Describe(canvas.Bounds(test::NotWhite)), test::Describe(RECT{9, 9, 21, 12}));
}

TEST_F(InkTest, WidthsAreClampedToOneToFivePasses) {
  struct Case {
    int width;
    int solid_rows; // rows of the centre pixels at the middle of a horizontal line
  };
  const Case cases[] = {{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 3}, {5, 5}, {9, 5}};
  for (const Case& c : cases) {
    Canvas canvas(60, 40);
    DrawInkLine(canvas.dc(), 10, 20, 50, 20, test::kBlack, c.width);
    int solid = 0;
    for (int y = 0; y < 40; ++y)
      solid += canvas.at(30, y) == test::kBlack ? 1 : 0;
    // The last pass's neighbour on the row ahead is blended at 255 - f, so at most one
    // extra row may come out solid.
    EXPECT_GE(solid, c.solid_rows) << "width " << c.width;
    EXPECT_LE(solid, c.solid_rows + 1) << "width " << c.width;
  }
}

TEST_F(InkTest, SteepAndBackwardLinesCoverTheirWholeLength) {
  struct Case {
    int x1, y1, x2, y2;
  };
  const Case cases[] = {{5, 5, 8, 35}, {8, 35, 5, 5}, {35, 30, 5, 10}, {5, 30, 35, 10}};
  for (const Case& c : cases) {
    Canvas canvas(40, 40);
    DrawInkLine(canvas.dc(), c.x1, c.y1, c.x2, c.y2, test::kBlack, 1);
    EXPECT_EQ(canvas.at(c.x1, c.y1), test::kBlack);
    const RECT dark = canvas.Bounds(test::Dark);
    EXPECT_LE(dark.left, std::min(c.x1, c.x2) + 1) << test::Describe(dark);
    EXPECT_GE(dark.right, std::max(c.x1, c.x2)) << test::Describe(dark);
    EXPECT_LE(dark.top, std::min(c.y1, c.y2) + 1) << test::Describe(dark);
    EXPECT_GE(dark.bottom, std::max(c.y1, c.y2)) << test::Describe(dark);
  }
}

TEST_F(InkTest, AZeroLengthLineDrawsNothing) {
  Canvas canvas(20, 20);
  DrawInkLine(canvas.dc(), 5, 5, 5, 5, test::kBlack, 3);
  EXPECT_EQ(test::Describe(canvas.Bounds(test::NotWhite)), test::Describe(RECT{0, 0, 0, 0}));
}

TEST_F(InkTest, AStrokeIsFittedIntoTheBox) {
  Canvas canvas(200, 200);
  DrawInk(Ink({Stroke({{0, 0}, {100, 50}})}), canvas.dc(), 200, 200);
  // Scale 1.6 with offsets 20 and 60: from (20, 60) to (180, 140), two pixels wide.
  EXPECT_EQ(canvas.at(20, 60), test::kBlack);
  EXPECT_EQ(canvas.at(100, 100), test::kBlack);
  EXPECT_EQ(canvas.at(179, 140), test::kBlack);
  const RECT dark = canvas.Bounds(test::Dark);
  EXPECT_EQ(dark.left, 20) << test::Describe(dark);
  EXPECT_EQ(dark.right, 180) << test::Describe(dark);
  EXPECT_GE(dark.top, 58) << test::Describe(dark);
  EXPECT_LE(dark.bottom, 142) << test::Describe(dark);
}

TEST_F(InkTest, FlatInkIsDrawnAtItsOwnCoordinatesLessTheMinimum) {
  Canvas canvas(200, 200);
  InkStroke stroke = Stroke({{50, 7}, {90, 7}});
  stroke.colour = RGB(0, 0, 255);
  DrawInk(Ink({stroke}), canvas.dc(), 200, 200);
  // Later halos blend the colour over itself, which the division by 256 darkens a shade.
  const RECT blue = canvas.Bounds(
      [](COLORREF c) { return GetBValue(c) > 240 && GetRValue(c) == 0 && GetGValue(c) == 0; });
  EXPECT_EQ(blue.left, 0) << test::Describe(blue);
  EXPECT_EQ(blue.right, 40) << test::Describe(blue);
  EXPECT_EQ(blue.top, 0) << test::Describe(blue);
}

TEST_F(InkTest, StrokesOfOnePointDrawNothing) {
  Canvas canvas(50, 50);
  DrawInk(Ink({Stroke({{10, 10}}), Stroke({})}), canvas.dc(), 50, 50);
  EXPECT_EQ(test::Describe(canvas.Bounds(test::NotWhite)), test::Describe(RECT{0, 0, 0, 0}));
}

TEST_F(InkTest, EnormousCoordinatesAreDrawnOnlyWhereTheyMeetTheBitmap) {
  // A flat stroke billions of pixels long keeps scale 1 and starts at the left edge: only the
  // part on the bitmap is walked.
  Canvas canvas(50, 20);
  DrawInk(Ink({Stroke({{-2000000000, 5}, {2000000000, 5}})}), canvas.dc(), 50, 20);
  for (int x = 0; x < 50; ++x)
    EXPECT_EQ(canvas.at(x, 0), test::kBlack) << x;
  EXPECT_EQ(test::Describe(canvas.Bounds(test::NotWhite)), test::Describe(RECT{0, 0, 50, 2}));

  Canvas direct(50, 20);
  DrawInkLine(direct.dc(), -2000000000, 10, 2000000000, 10, test::kBlack, 1);
  for (int x = 0; x < 50; ++x)
    EXPECT_EQ(direct.at(x, 10), test::kBlack) << x;
  // A steep, far-away line that crosses the bitmap: the same pixels as its visible part.
  // Half way down it has moved one column over, so the three passes cover 25 to 27.
  Canvas far(50, 50);
  DrawInkLine(far.dc(), 25, -1000000000, 26, 1000000000, test::kBlack, 3);
  for (int x : {25, 26, 27})
    EXPECT_EQ(far.at(x, 25), test::kBlack) << x;
  EXPECT_EQ(far.at(23, 25), test::kWhite);
}

TEST_F(InkTest, ALineCutByTheBitmapEdgesHasThePixelsOfTheWholeLine) {
  // Each line is drawn on a small bitmap that cuts it, and shifted onto a large one that holds
  // all of it: every pixel of the small one must match, halos and anti-aliasing included.
  struct Case {
    int x1, y1, x2, y2, width;
  };
  const Case cases[] = {{-100, -30, 140, 70, 1},  {140, 70, -100, -30, 3}, {-20, 90, 60, -80, 5},
                        {10, -150, 30, 190, 2},   {-90, 5, 130, 9, 4},     {45, 60, -70, -45, 1},
                        {-60, 100, 100, -100, 3}, {39, -7, 0, 46, 5}};
  constexpr int kShiftX = 150;
  constexpr int kShiftY = 200;
  for (const Case& c : cases) {
    Canvas cut(40, 40);
    Canvas whole(340, 440);
    DrawInkLine(cut.dc(), c.x1, c.y1, c.x2, c.y2, test::kBlack, c.width);
    DrawInkLine(whole.dc(), c.x1 + kShiftX, c.y1 + kShiftY, c.x2 + kShiftX, c.y2 + kShiftY,
                test::kBlack, c.width);
    int differing = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x)
        differing += cut.at(x, y) != whole.at(x + kShiftX, y + kShiftY) ? 1 : 0;
    EXPECT_EQ(differing, 0) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
  }
}

TEST_F(InkTest, InkThatWouldWalkTheBitmapManyTimesOverStopsAtItsBudget) {
  // A red stroke alone is drawn; behind thousands of zig-zags across the whole bitmap (far
  // more pixel steps than a signature ever takes) it is not reached.
  InkStroke red = Stroke({{0, 0}, {1000, 1000}});
  red.colour = test::kRed;
  std::vector<InkPoint> zig_zag;
  for (int i = 0; i < 5000; ++i)
    zig_zag.push_back({i % 2 ? 1000 : 0, (i * 7) % 1000});
  auto red_pixels = [&](const InkSet& ink) {
    Canvas canvas(50, 50);
    DrawInk(ink, canvas.dc(), 50, 50);
    return canvas.Count(test::Reddish, RECT{0, 0, 50, 50});
  };
  EXPECT_GT(red_pixels(Ink({red})), 20);
  EXPECT_EQ(red_pixels(Ink({Stroke(zig_zag), red})), 0);
}

} // namespace
} // namespace veq::render
