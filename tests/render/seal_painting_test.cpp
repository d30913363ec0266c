// The seal's picture as the control paints it: the placeholder of an empty seal, the text
// lines, pictures and their placement, ink and picture signatures, the invalid mark, the two
// ways of putting the picture onto the target, and pictures decoded once.
#include "platform/com/com.h"
#include "platform/text/text.h"
#include "src/control/seal_control.h"
#include "src/entity/entity_text.h"
#include "src/render/ink.h"
#include "src/render/seal_painting.h"
#include "tests/render/render_test_support.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

namespace veq::render {
namespace {

using control::SealControl;
using test::Canvas;

// Seven text-line bits, one per line the seal can write. The cases below show that 32 hides the
// name line, 128 hides the reason line, and 512 on its own leaves only the time line.
constexpr std::int32_t kAllTextLines = 8 | 16 | 32 | 64 | 128 | 256 | 512;
// 2007-03-05 14:08:09 UTC.
constexpr std::int32_t kSealTime = 1173103689;

// Entity text fields hold ANSI bytes, so the UTF-8 literals here are converted first; painted
// lines and reference lines then compare the same bytes.
std::string Ansi(const char* utf8) {
  return text::Utf8ToAnsi(utf8);
}

class SealPaintingTest : public ::testing::Test {
protected:
  // Each test gets its own control. platform_ is declared before control_, so the test platform is
  // built before the control and outlives it.
  SealPaintingTest() : control_(com::MakeObject<SealControl>()) {}

  // The entity the next paint draws: tests fill it, the paint hands it to the control.
  entity::SealEntity& entity() { return entity_; }

  // Hands the current entity_ to the control on every paint, so a field changed between two paints
  // is drawn with its new value.
  void PaintInto(HDC dc, const RECT& bounds) {
    control_->SetEntity(entity_);
    PaintSeal(*control_, dc, bounds);
  }
  // Hands over entity_ the same way as PaintInto. DecodePicture returns the decipher result for
  // one picture kind, 0 on success, and fills or empties that kind's slot.
  int Decode(ImageKind kind) {
    control_->SetEntity(entity_);
    return DecodePicture(*control_, kind);
  }

  // Paints the control into a canvas of the box's size (AND onto white shows the image as
  // composed).
  std::unique_ptr<Canvas> Paint(int width, int height, COLORREF fill = test::kWhite) {
    auto canvas = std::make_unique<Canvas>(width, height, fill);
    PaintInto(canvas->dc(), RECT{0, 0, width, height});
    return canvas;
  }

  // The pixels the given lines make when written the way the seal writes its text.
  std::unique_ptr<Canvas> TextReference(int width, int height,
                                        const std::vector<std::string>& lines,
                                        COLORREF colour = test::kBlack, int x = 5, int y = 0) {
    auto canvas = std::make_unique<Canvas>(width, height);
    HFONT font = CreateFont(14, 0, 0, 0, 300, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    HGDIOBJ old = SelectObject(canvas->dc(), font);
    SetTextColor(canvas->dc(), colour);
    for (const std::string& line : lines) {
      // Lines running past the canvas bottom are clipped, so a case lists exactly the lines the
      // seal should draw, including one cut off at the bottom.
      TextOut(canvas->dc(), x, y, line.data(), static_cast<int>(line.size()));
      y += 16;
    }
    // The old font is selected back before the new one is deleted, because a font still selected
    // into a DC must not be deleted.
    SelectObject(canvas->dc(), old);
    DeleteObject(font);
    return canvas;
  }

  // Counts the pixels that differ inside area, with right and bottom exclusive; 0 means the two
  // pictures match exactly there.
  static int Differences(const Canvas& a, const Canvas& b, RECT area) {
    int differences = 0;
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x)
        differences += a.at(x, y) != b.at(x, y) ? 1 : 0;
    return differences;
  }

  test::TestPlatform platform_;
  com::ComPtr<SealControl> control_;
  entity::SealEntity entity_;
};

// --- The placeholder ------------------------------------------------------------------------

TEST_F(SealPaintingTest, AnEmptySealShowsTheDottedEllipseOrTheRectangleOfASignature) {
  struct Case {
    std::int32_t show;
    bool rectangle;
    const char* label;
  };
  // Of these values only 4 gives the rectangle and 未  签  名. The value 5 also has the 4 bit set,
  // yet it still gets the ellipse, as do 0 and 1023.
  const Case cases[] = {
      {1, false, "未  签  章"},    {0, false, "未  签  章"}, {5, false, "未  签  章"},
      {1023, false, "未  签  章"}, {4, true, "未  签  名"},
  };
  const int width = 200, height = 150;
  for (const Case& c : cases) {
    SCOPED_TRACE("m_lEntityShow " + std::to_string(c.show));
    entity().m_lEntityShow = c.show;
    entity().UserOrg = Ansi("单位"); // text lines belong to a real seal only
    auto canvas = Paint(width, height);

    // The label, in red, 23 pixels left of the centre and 45 above the bottom.
    const RECT text_area{width / 2 - 33, height - 55, width / 2 + 50, height - 20};
    // With a 200x150 box the label starts at (77, 105). The area checked, (67, 95)-(150, 130),
    // leaves a margin around it, so stray pixels near the label also count as differences.
    auto reference =
        TextReference(width, height, {Ansi(c.label)}, test::kRed, width / 2 - 23, height - 45);
    EXPECT_GT(canvas->Count(test::Reddish, text_area), 20);
    EXPECT_EQ(Differences(*canvas, *reference, text_area), 0);

    // The outline: a dotted red line, not a solid one.
    if (c.rectangle) {
      // Column 1 carries the rectangle's left side. More than a third of it red, but fewer than
      // height - 2 pixels, shows a dotted line rather than a solid or missing one.
      const int on_left = canvas->Count(test::Reddish, RECT{1, 1, 2, height - 1});
      EXPECT_GT(on_left, height / 3);
      EXPECT_LT(on_left, height - 2);
      // The outermost rows and columns stay blank, so the rectangle sits one pixel in from each
      // edge; its bottom side lies on row height - 2.
      EXPECT_EQ(canvas->Count(test::NotWhite, RECT{0, 0, 1, height}), 0);
      EXPECT_EQ(canvas->Count(test::NotWhite, RECT{0, 0, width, 1}), 0);
      EXPECT_GT(canvas->Count(test::Reddish, RECT{1, height - 2, width - 1, height - 1}), 0);
      EXPECT_EQ(canvas->Count(test::NotWhite, RECT{0, height - 1, width, height}), 0);
      EXPECT_EQ(canvas->Count(test::NotWhite, RECT{width - 1, 0, width, height}), 0);
    } else {
      // The ellipse spans the whole box: the red bounds reach 0 and the full width and height,
      // with right and bottom exclusive.
      const RECT outline = canvas->Bounds(test::Reddish);
      EXPECT_EQ(outline.left, 0) << test::Describe(outline);
      EXPECT_EQ(outline.top, 0) << test::Describe(outline);
      EXPECT_EQ(outline.right, width) << test::Describe(outline);
      EXPECT_EQ(outline.bottom, height) << test::Describe(outline);
      // The corners lie outside the ellipse.
      EXPECT_EQ(canvas->Count(test::NotWhite, RECT{0, 0, 20, 15}), 0);
      EXPECT_EQ(canvas->Count(test::NotWhite, RECT{width - 20, height - 15, width, height}), 0);
      const int top_row = canvas->Count(test::Reddish, RECT{0, 0, width, 3});
      EXPECT_GT(top_row, 0);
    }
    // No black text lines behind the placeholder.
    EXPECT_EQ(canvas->Count(test::Dark, RECT{0, 0, width, 20}), 0);
  }
}

TEST_F(SealPaintingTest, APlaceholderIsCopiedByItsViewSettingAlone) {
  struct Case {
    std::int32_t view_no_client;
    bool converted;
    bool by_and;
  };
  // Only ViewNoClient 1 gives AND; 0 and 2 copy transparently. The converted flag does not force
  // AND for a placeholder, unlike for a seal with a picture.
  const Case cases[] = {{1, false, true}, {0, false, false}, {0, true, false}, {2, false, false}};
  const COLORREF under = RGB(100, 200, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE("ViewNoClient " + std::to_string(c.view_no_client) +
                 (c.converted ? " converted" : ""));
    entity().ViewNoClient = c.view_no_client;
    // The flag is named by a pointer to its ControlFlags member. It stays as set until changed, so
    // every case sets it.
    control_->SetFlag(&control::ControlFlags::converted, c.converted);
    auto canvas = Paint(120, 120, under);
    // The dotted outline at the top: AND keeps only the red channel of what lies beneath.
    const COLORREF expected = c.by_and ? RGB(100, 0, 0) : test::kRed;
    // More than 5 pixels of the expected colour must appear in the top three rows, where the
    // ellipse's upper arc runs.
    EXPECT_GT(canvas->Count([&](COLORREF p) { return p == expected; }, RECT{0, 0, 120, 3}), 5);
    EXPECT_EQ(canvas->at(60, 40), under); // white inside the ellipse leaves it as it was
  }
}

// --- Text lines -----------------------------------------------------------------------------

TEST_F(SealPaintingTest, TextLinesSkipEmptyAndHiddenFieldsAndStopAtTheBottom) {
  const std::string org = Ansi("某某单位"), dept = Ansi("办公室"), name = Ansi("张三"),
                    title = Ansi("主任"), reason = Ansi("同意"), place = Ansi("北京");
  // kSealTime is 14:08:09 UTC. The expected 22:08:09 means the test platform's local time is eight
  // hours ahead of UTC.
  const std::string time = Ansi("2007年03月05日 22时08分09秒");
  struct Case {
    const char* what;
    int height;
    std::int32_t show;
    bool empty_department;
    std::int32_t seal_time;
    std::vector<std::string> lines;
  };
  // Lines start every 16 pixels, at 0, 16 and 32. A fourth line would start at 48, past a 40-pixel
  // box. With the department empty, the name moves up to 16 and the title takes the third place. A
  // time of 0 or below writes no time line.
  const std::vector<Case> cases = {
      {"every line",
       150,
       kAllTextLines,
       false,
       kSealTime,
       {org, dept, name, title, reason, place, time}},
      {"three fit in 40", 40, kAllTextLines, false, kSealTime, {org, dept, name}},
      {"an empty field takes no room", 40, kAllTextLines, true, kSealTime, {org, name, title}},
      {"a hidden field takes no room",
       150,
       kAllTextLines & ~32 & ~128,
       false,
       kSealTime,
       {org, dept, title, place, time}},
      {"no time before sealing",
       150,
       kAllTextLines,
       false,
       0,
       {org, dept, name, title, reason, place}},
      {"no time for a negative time",
       150,
       kAllTextLines,
       false,
       -5,
       {org, dept, name, title, reason, place}},
      {"only the time", 150, 512, false, kSealTime, {time}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole entity is reset for each case, so fields set in an earlier case do not carry over.
    entity() = entity::SealEntity{};
    entity().m_lEntityShow = c.show;
    entity().SealImage = "not a picture"; // a seal, though its picture will not draw
    entity().UserOrg = org;
    entity().UserDept = c.empty_department ? std::string() : dept;
    entity().UserName = name;
    entity().UserTitle = title;
    entity().SealReason = reason;
    entity().SealPlace = place;
    entity().SealTime = c.seal_time;
    auto canvas = Paint(200, c.height);
    // The whole box must match the reference, so a line drawn out of place, an extra line or a gap
    // each fail.
    auto reference = TextReference(200, c.height, c.lines);
    EXPECT_EQ(Differences(*canvas, *reference, RECT{0, 0, 200, c.height}), 0);
  }
}

TEST_F(SealPaintingTest, TheTimeLineIsLocalTime) {
  struct Case {
    const char* zone;
    const char* line;
  };
  const Case cases[] = {
      {"UTC0", "2007年03月05日 14时08分09秒"},
      {"CST-8", "2007年03月05日 22时08分09秒"},
      {"EST5", "2007年03月05日 09时08分09秒"},
  };
  for (const Case& c : cases) {
    // POSIX TZ offsets are inverted: CST-8 is eight hours ahead of UTC (14:08 becomes 22:08) and
    // EST5 is five behind (14:08 becomes 09:08). tzset makes the local-time conversion see the
    // change.
    setenv("TZ", c.zone, 1);
    tzset();
    // EXPECT rather than ASSERT, so a mismatch never skips the restore below.
    EXPECT_EQ(text::AnsiToUtf8(SealTimeLine(kSealTime)), c.line) << c.zone;
  }
  // Puts back the test platform's zone, so later tests keep the local time they expect.
  setenv("TZ", test::TestPlatform::kTimeZone, 1);
  tzset();
}

// --- Pictures -------------------------------------------------------------------------------

TEST_F(SealPaintingTest, PicturesAreCentredOrSqueezedSideBySide) {
  struct Case {
    int picture_width, picture_height, box_width, box_height;
    RECT covered;
  };
  // Each axis is handled on its own. An axis larger than the box is squeezed to it, a smaller one
  // keeps its size, and the result is centred. For example, 200x100 in 150x150 becomes 150x100 at
  // y = (150 - 100) / 2 = 25.
  const Case cases[] = {
      {200, 100, 150, 150, {0, 25, 150, 125}}, // too wide: squeezed, height kept
      {100, 60, 150, 150, {25, 45, 125, 105}}, // smaller: centred
      {60, 200, 150, 100, {45, 0, 105, 100}},  // too tall
      {300, 300, 100, 80, {0, 0, 100, 80}},    // too large both ways
      {151, 150, 150, 150, {0, 0, 150, 150}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.picture_width) + "x" + std::to_string(c.picture_height) + " in " +
                 std::to_string(c.box_width) + "x" + std::to_string(c.box_height));
    // Drops the pictures kept from the previous case, so each case decodes and composes its own
    // picture at its own box size.
    control_->ReleasePictures();
    entity().SealImage =
        test::Enciphered(test::SolidBmp(c.picture_width, c.picture_height, test::kBlack));
    auto canvas = Paint(c.box_width, c.box_height);
    const RECT dark = canvas->Bounds(test::NotWhite);
    EXPECT_EQ(test::Describe(dark), test::Describe(c.covered));
    // Every pixel inside those bounds is dark, so the solid picture is drawn whole, with no gaps.
    EXPECT_EQ(canvas->Count(test::NotWhite, dark),
              (dark.right - dark.left) * (dark.bottom - dark.top));
  }
}

TEST_F(SealPaintingTest, EachPictureKindIsDrawnOnlyWithItsFlag) {
  // Pictures of different sizes, so each leaves its own mark.
  entity().SealImage = test::Enciphered(test::SolidBmp(10, 10, test::kBlack));
  entity().SignImage = test::Enciphered(test::SolidBmp(60, 6, test::kBlack));
  entity().Watermark1 = test::Enciphered(test::SolidBmp(4, 80, test::kBlack));
  entity().Watermark2 = test::Enciphered(test::SolidBmp(90, 2, test::kBlack));
  entity().Watermark3 = test::Enciphered(test::SolidBmp(2, 94, test::kBlack));
  struct Case {
    std::int32_t show;
    bool seal, signature, watermarks;
  };
  // Bit 1 draws the seal image, 2 the three watermarks and 4 the signature; 8 alone draws none of
  // them.
  const Case cases[] = {{1, true, false, false},
                        {2, false, false, true},
                        {4, false, true, false},
                        {7, true, true, true},
                        {8, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("m_lEntityShow " + std::to_string(c.show));
    entity().m_lEntityShow = c.show;
    auto canvas = Paint(100, 100);
    // Centred in 100x100 (end exclusive): the seal covers 45-55 both ways, the signature x 20-80
    // and y 47-53, watermark 1 x 48-52 and y 10-90, watermark 2 x 5-95 and y 49-51, and watermark
    // 3 x 49-51 and y 3-97. So each probe lies only in pictures that share its flag.
    EXPECT_EQ(canvas->at(47, 53) == test::kBlack, c.seal);       // only the seal is here
    EXPECT_EQ(canvas->at(25, 47) == test::kBlack, c.signature);  // only the signature
    EXPECT_EQ(canvas->at(49, 12) == test::kBlack, c.watermarks); // watermark 1
    EXPECT_EQ(canvas->at(10, 49) == test::kBlack, c.watermarks); // watermark 2
    EXPECT_EQ(canvas->at(49, 96) == test::kBlack, c.watermarks); // watermark 3
  }
}

TEST_F(SealPaintingTest, PicturesAreDecodedOnceAndKeptWhileTheirTextIsUnchanged) {
  entity().SealImage = test::Enciphered(test::SolidBmp(20, 20, test::kBlack));
  EXPECT_EQ(Paint(40, 40)->at(20, 20), test::kBlack);
  // SlotPicture returns the picture the control keeps for a kind. Holding the pointer lets a later
  // paint be checked for reuse.
  const std::shared_ptr<platform::Picture> decoded = SlotPicture(*control_, kSealImage);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(Paint(40, 40)->at(20, 20), test::kBlack);
  // The same pointer after a second paint shows that the unchanged text was not decoded again.
  EXPECT_EQ(SlotPicture(*control_, kSealImage), decoded);

  // A changed text is read again: another picture, then a text that is none.
  entity().SealImage = test::Enciphered(test::SolidBmp(20, 20, RGB(0, 0, 255)));
  EXPECT_EQ(Paint(40, 40)->at(20, 20), RGB(0, 0, 255));
  // A different text replaces the kept picture. A text that does not decode leaves the slot empty
  // and the box white.
  EXPECT_NE(SlotPicture(*control_, kSealImage), decoded);
  entity().SealImage = "no longer a picture";
  EXPECT_EQ(Paint(40, 40)->at(20, 20), test::kWhite);
  EXPECT_FALSE(SlotPicture(*control_, kSealImage));

  entity().SealImage = test::Enciphered(test::SolidBmp(20, 20, test::kBlack));
  EXPECT_EQ(Paint(40, 40)->at(20, 20), test::kBlack);
  // ReleasePictures empties the slot even though the text stays the same.
  control_->ReleasePictures();
  EXPECT_FALSE(SlotPicture(*control_, kSealImage));
}

TEST_F(SealPaintingTest, DecodingReportsTheCryptoResultAndLeavesBadPicturesOut) {
  entity().SealImage = test::Enciphered(test::SolidBmp(3, 3, test::kBlack));
  EXPECT_EQ(Decode(kSealImage), 0);
  EXPECT_TRUE(SlotPicture(*control_, kSealImage));

  entity().Watermark1 = "damaged text";
  // A text that does not decipher gives a non-zero result and no picture.
  EXPECT_NE(Decode(kWatermark1), 0);
  EXPECT_FALSE(SlotPicture(*control_, kWatermark1));

  entity().Watermark2 = test::Enciphered("deciphers, but is no picture");
  // The result reports only the decipher step: a deciphered text that is no picture still returns
  // 0, yet the slot stays empty.
  EXPECT_EQ(Decode(kWatermark2), 0);
  EXPECT_FALSE(SlotPicture(*control_, kWatermark2));
}

TEST_F(SealPaintingTest, APictureThatCannotBeReadLeavesTheRestOfTheSeal) {
  // Seal image (1), watermarks (2) and text lines (8) are on. The damaged seal image is skipped,
  // while the 10x10 watermark at 25-35 and the org line in the top 16 rows still draw.
  entity().m_lEntityShow = 1 | 2 | 8;
  entity().UserOrg = Ansi("单位");
  entity().SealImage = "damaged";
  entity().Watermark1 = test::Enciphered(test::SolidBmp(10, 10, test::kBlack));
  auto canvas = Paint(60, 60);
  EXPECT_EQ(canvas->at(30, 30), test::kBlack);
  EXPECT_GT(canvas->Count(test::Dark, RECT{0, 0, 60, 16}), 0);
}

// --- Signatures -----------------------------------------------------------------------------

InkSet OneStroke() {
  // One straight stroke twice as wide as it is tall, from (0, 0) to (100, 50), with zero pressure
  // at both ends.
  InkSet ink;
  InkStroke stroke;
  stroke.points = {{0, 0}, {100, 50}};
  stroke.pressures = {0, 0};
  ink.strokes.push_back(stroke);
  return ink;
}

TEST_F(SealPaintingTest, InkSignaturesAreFittedIntoTheBox) {
  entity().m_lEntityShow = 4;
  entity().SignImage = MakeInkText(OneStroke()).value();
  auto canvas = Paint(200, 200);
  // Fitted into 200x200 the stroke scales by 1.6: its 100-pixel width becomes 160, from x 20 to
  // 179, and its 50-pixel height becomes 80, centred from y 60 to 140.
  EXPECT_EQ(canvas->at(20, 60), test::kBlack);
  EXPECT_EQ(canvas->at(179, 140), test::kBlack);
  const RECT dark = canvas->Bounds(test::Dark);
  EXPECT_EQ(dark.left, 20) << test::Describe(dark);
  EXPECT_EQ(dark.right, 180) << test::Describe(dark);
}

TEST_F(SealPaintingTest, SignaturesThatAreNotDrawn) {
  const std::string ink = MakeInkText(OneStroke()).value();
  const std::string picture = test::Enciphered(test::SolidBmp(10, 10, test::kBlack));
  struct Case {
    const char* what;
    std::string sign_image;
    std::int32_t show;
  };
  // Each case must leave the box blank and the signature slot empty. The cases are ink or a
  // picture with bit 4 off, texts starting VEQInk or RWKInk that hold no ink, and a real ink text
  // whose first three characters are replaced by VEQ.
  const Case cases[] = {
      {"ink, but the signature is hidden", ink, 1 | 8},
      {"VEQInk that holds no ink", "VEQInk Data damaged", 4},
      {"VEQInk is not read as ink", "VEQ" + ink.substr(3), 4},
      {"RWKInk that holds no ink", "RWKInk Data" + picture, 4},
      {"a picture, hidden", picture, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    control_->ReleasePictures();
    entity().m_lEntityShow = c.show;
    entity().SignImage = c.sign_image;
    auto canvas = Paint(100, 100);
    EXPECT_EQ(canvas->Count(test::NotWhite, RECT{0, 0, 100, 100}), 0);
    // Nothing is decoded into the signature slot for any case, not even the picture placed after
    // the RWKInk Data prefix.
    EXPECT_FALSE(SlotPicture(*control_, kSignatureImage));
  }
}

TEST_F(SealPaintingTest, ASealWithOnlyASignatureIsNoPlaceholder) {
  // Signature (4) and text lines (8) with a signature picture: no red placeholder is drawn, only
  // the picture at the centre and the org line.
  entity().m_lEntityShow = 4 | 8;
  entity().UserOrg = Ansi("单位");
  entity().SignImage = test::Enciphered(test::SolidBmp(10, 10, test::kBlack));
  auto canvas = Paint(100, 100);
  EXPECT_EQ(canvas->at(50, 50), test::kBlack);
  EXPECT_EQ(canvas->Count(test::Reddish, RECT{0, 0, 100, 100}), 0);
  EXPECT_GT(canvas->Count(test::Dark, RECT{0, 0, 100, 16}), 0);
}

// What a control keeps between paints (pictures composed at one size, parsed ink) gives the
// picture a new control paints, whatever was painted before it.
TEST_F(SealPaintingTest, AKeptSealPaintsAsANewControlDoes) {
  InkSet other_ink = OneStroke();
  other_ink.strokes[0].points = {{0, 50}, {100, 0}};
  const std::string ink = MakeInkText(OneStroke()).value();
  const std::string changed_ink = MakeInkText(other_ink).value();
  const std::string large = test::Enciphered(test::SolidBmp(90, 70, RGB(0, 0, 255)));
  struct Step {
    const char* what;
    int size;
    std::string seal_image;
    std::string sign_image;
  };
  // The steps run in order on the same control_, so each one inherits what the step before kept: a
  // picture composed at another size, parsed ink, a signature of the other kind, or a seal image
  // that goes away.
  const Step steps[] = {
      {"a picture and ink", 100, large, ink},
      {"smaller: the picture squeezed", 60, large, ink},
      {"back to the first size", 100, large, ink},
      {"other ink", 100, large, changed_ink},
      {"a picture signature where ink was", 100, large, large},
      {"no seal image", 80, "", changed_ink},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    entity().m_lEntityShow = 1 | 4;
    entity().SealImage = step.seal_image;
    entity().SignImage = step.sign_image;
    auto kept = Paint(step.size, step.size);

    // A new control given the same entity has kept nothing. Its paint is the picture the
    // long-lived control must match pixel for pixel.
    com::ComPtr<SealControl> fresh = com::MakeObject<SealControl>();
    fresh->SetEntity(entity());
    Canvas expected(step.size, step.size);
    PaintSeal(*fresh, expected.dc(), RECT{0, 0, step.size, step.size});
    EXPECT_EQ(Differences(*kept, expected, RECT{0, 0, step.size, step.size}), 0);
  }
}

// --- The invalid mark -----------------------------------------------------------------------

TEST_F(SealPaintingTest, TheInvalidMarkIsARedRingWithABar) {
  Canvas canvas(100, 80);
  // Draws straight onto the DC within 100x80, without any entity or control.
  DrawInvalidMark(canvas.dc(), 100, 80);
  // d = 60: the ring runs through (20, 10)-(80, 70) with a 7-pixel pen.
  for (POINT p :
       {POINT{20, 40}, POINT{50, 10}, POINT{50, 69}, POINT{79, 40}, POINT{17, 40}, POINT{23, 40}})
    EXPECT_EQ(canvas.at(p.x, p.y), test::kRed) << p.x << ", " << p.y;
  // The bar at y = 40 from x = 26 to 74, as thick as the ring.
  for (int x = 26; x <= 74; ++x)
    EXPECT_EQ(canvas.at(x, 40), test::kRed) << x;
  // Three pixels above and below the bar's line are still red, matching the 7-pixel pen of the
  // ring.
  EXPECT_EQ(canvas.at(50, 37), test::kRed);
  EXPECT_EQ(canvas.at(50, 43), test::kRed);
  // A ring, not a disc; nothing beyond the pen.
  EXPECT_EQ(canvas.at(50, 25), test::kWhite);
  EXPECT_EQ(canvas.at(50, 55), test::kWhite);
  EXPECT_EQ(canvas.at(12, 40), test::kWhite);
  EXPECT_EQ(canvas.at(50, 3), test::kWhite);
  // The red bounds stay within 5 pixels of the ring's path on every side.
  const RECT red = canvas.Bounds(test::Reddish);
  EXPECT_GE(red.left, 15) << test::Describe(red);
  EXPECT_LE(red.right, 85) << test::Describe(red);
  EXPECT_GE(red.top, 5) << test::Describe(red);
  EXPECT_LE(red.bottom, 75) << test::Describe(red);
}

TEST_F(SealPaintingTest, TheInvalidMarkIsDrawnOverTheSealOnlyWhenInvalid) {
  entity().SealImage = test::Enciphered(test::SolidBmp(100, 80, RGB(0, 0, 255)));
  // Any non-zero Invalid, negative included, draws the mark; 0 draws none.
  for (std::int32_t invalid : {0, 1, -1}) {
    entity().Invalid = invalid;
    // The 100x80 blue picture fills the whole box, so the centre (50, 40) shows red only where the
    // mark is drawn.
    auto canvas = Paint(100, 80);
    EXPECT_EQ(canvas->at(50, 40) == test::kRed, invalid != 0) << invalid;
    // Inside the ring the seal still shows.
    EXPECT_EQ(canvas->at(50, 25), RGB(0, 0, 255)) << invalid;
  }
}

// --- Onto the target --------------------------------------------------------------------------

TEST_F(SealPaintingTest, TheSealIsAndedOrCopiedTransparentlyAtTheBounds) {
  entity().SealImage = test::Enciphered(test::SolidBmp(20, 20, test::kRed));
  const COLORREF under = RGB(100, 200, 100);
  struct Case {
    std::int32_t view_no_client;
    bool converted;
    COLORREF seal, white;
  };
  // ViewNoClient 1 gives AND; 0 and 3 copy transparently. RGB(100, 200, 100) ANDed with pure red
  // keeps only the red channel, 100.
  const Case cases[] = {
      {1, false, RGB(100, 0, 0), under}, // AND: the seal darkens what is beneath
      {0, false, test::kRed, under},     // transparent: the seal's white leaves it alone
      {3, false, test::kRed, under},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("ViewNoClient " + std::to_string(c.view_no_client));
    entity().ViewNoClient = c.view_no_client;
    Canvas canvas(100, 100, under);
    // The 60x60 bounds at (20, 30) centre the 20x20 picture at (40, 50)-(60, 70). The rest of the
    // bounds is the seal's white, which neither mode lets through, and pixels outside the bounds
    // are untouched.
    PaintInto(canvas.dc(), RECT{20, 30, 80, 90});
    EXPECT_EQ(canvas.at(50, 60), c.seal);  // the picture's centre
    EXPECT_EQ(canvas.at(25, 35), c.white); // the seal's white part
    EXPECT_EQ(canvas.at(5, 5), under);     // outside the bounds
    const RECT seal = canvas.Bounds([&](COLORREF p) { return p == c.seal; });
    // The pixels of exactly the seal colour form the picture's square, so the picture is neither
    // shifted nor scaled.
    EXPECT_EQ(test::Describe(seal), test::Describe(RECT{40, 50, 60, 70}));
  }
}

TEST_F(SealPaintingTest, AConvertedSealHidesItsImageAndIsAlwaysAnded) {
  entity().SealImage = test::Enciphered(test::SolidBmp(20, 20, test::kBlack));
  // Seal image (1) and text lines (8) with ViewNoClient 0, but converted: the seal image stays out
  // and the text is ANDed regardless of the view setting.
  entity().m_lEntityShow = 1 | 8;
  entity().UserOrg = Ansi("单位");
  entity().ViewNoClient = 0;
  control_->SetFlag(&control::ControlFlags::converted, true);
  const COLORREF under = RGB(100, 200, 100);
  Canvas converted(60, 60, under);
  PaintInto(converted.dc(), RECT{0, 0, 60, 60});
  EXPECT_EQ(converted.at(30, 30), under);

  // The same text without the seal image, ANDed as a matter of course.
  control_->SetFlag(&control::ControlFlags::converted, false);
  // The expected result is text only (8), ANDed by view setting 1 and not converted; both canvases
  // must be identical.
  entity().ViewNoClient = 1;
  entity().m_lEntityShow = 8;
  Canvas anded(60, 60, under);
  PaintInto(anded.dc(), RECT{0, 0, 60, 60});
  EXPECT_GT(anded.Count(test::Dark, RECT{0, 0, 60, 16}), 0);
  EXPECT_EQ(Differences(converted, anded, RECT{0, 0, 60, 60}), 0);
}

// --- The paint entry ------------------------------------------------------------------------

TEST_F(SealPaintingTest, ThePaintEntryReadsTheEntityTextAndLeavesATrace) {
  entity::SealEntity stored;
  stored.m_lEntityShow = 4;
  // The entity is stored as ANSI entity text widened into a BSTR. The temporary Bstr lives until
  // the end of the full expression, so Get() stays valid during the call.
  control_->put_VEQSealEntity(com::Bstr(text::AnsiToWide(entity::WriteEntityText(stored))).Get());
  Canvas canvas(120, 100);
  // OnDraw parses the stored text into Entity() before painting. Show 4 with no signature picture
  // gives the rectangle placeholder, whose dotted left side is on column 1.
  control_->OnDraw(canvas.dc(), RECT{0, 0, 120, 100});
  EXPECT_EQ(control_->Entity().m_lEntityShow, 4);
  EXPECT_GT(canvas.Count(test::Reddish, RECT{1, 1, 2, 99}), 0); // the rectangle
  EXPECT_EQ(control_->Trace(), Ansi("绘制未签章!"));

  // entity_ only carries the enciphered text into stored; the control is driven by the stored
  // text, not by SetEntity.
  entity().SealImage = test::Enciphered(test::SolidBmp(5, 5, test::kBlack));
  stored.SealImage = entity().SealImage;
  stored.m_lEntityShow = 1;
  control_->put_VEQSealEntity(com::Bstr(text::AnsiToWide(entity::WriteEntityText(stored))).Get());
  control_->OnDraw(canvas.dc(), RECT{0, 0, 120, 100});
  EXPECT_EQ(control_->Trace(), Ansi("绘制签章失效标记!"));
}

// The paint entry reads the entity text again on every paint: a text changed between two
// paints must bring its own pictures, not the ones kept from the text before.
TEST_F(SealPaintingTest, AChangedEntityTextRepaintsWithItsNewPictures) {
  entity::SealEntity stored;
  stored.m_lEntityShow = 1 | 4;
  stored.ViewNoClient = 1;
  const struct {
    COLORREF seal;
    COLORREF signature;
  } texts[] = {{RGB(255, 0, 255), RGB(0, 255, 255)}, {RGB(255, 255, 0), RGB(255, 0, 255)}};
  // Paints 0 and 1 use the first pair of colours and paints 2 and 3 the second. Paint 2 is the
  // first with a changed text and must not reuse the pictures kept from paints 0 and 1.
  for (int paint = 0; paint < 4; ++paint) {
    const auto& colours = texts[paint / 2];
    stored.SealImage = test::Enciphered(test::SolidBmp(10, 10, colours.seal));
    stored.SignImage = test::Enciphered(test::SolidBmp(30, 30, colours.signature));
    control_->put_VEQSealEntity(com::Bstr(text::AnsiToWide(entity::WriteEntityText(stored))).Get());
    Canvas canvas(60, 60);
    control_->OnDraw(canvas.dc(), RECT{0, 0, 60, 60});
    // The seal lies over the middle of the signature: ANDed onto it.
    EXPECT_EQ(canvas.at(30, 30), colours.seal & colours.signature) << "paint " << paint;
    EXPECT_EQ(canvas.at(18, 18), colours.signature) << "paint " << paint;
  }
}

// The paint entry skips reading a text it has read already, but members set since then (or
// read from a template) are what the text reads as again, as before.
TEST_F(SealPaintingTest, ThePaintEntryReadsTheTextAgainOverMembersSetSinceItsLastRead) {
  entity::SealEntity stored;
  stored.m_lEntityShow = 4;
  stored.UserName = Ansi("张三");
  control_->put_VEQSealEntity(com::Bstr(text::AnsiToWide(entity::WriteEntityText(stored))).Get());
  Canvas canvas(80, 80);
  control_->OnDraw(canvas.dc(), RECT{0, 0, 80, 80});
  // A second draw of the same text takes the path that skips reading it again.
  control_->OnDraw(canvas.dc(), RECT{0, 0, 80, 80});
  EXPECT_EQ(control_->Entity().m_lEntityShow, 4);

  entity::SealEntity changed = stored;
  changed.m_lEntityShow = 1;
  // SetEntity changes only the members; the next draw reads the stored text again and brings show
  // back to 4.
  control_->SetEntity(changed);
  control_->OnDraw(canvas.dc(), RECT{0, 0, 80, 80});
  EXPECT_EQ(control_->Entity().m_lEntityShow, 4);

  changed.UserName = Ansi("李四");
  // A template read also sets the members (show 1 and the other name); the draw after it restores
  // both show and name from the stored text.
  ASSERT_TRUE(control_->ReadTemplateEntity(entity::WriteEntityText(changed)));
  EXPECT_EQ(control_->Entity().m_lEntityShow, 1);
  control_->OnDraw(canvas.dc(), RECT{0, 0, 80, 80});
  EXPECT_EQ(control_->Entity().m_lEntityShow, 4);
  EXPECT_EQ(control_->Entity().UserName, Ansi("张三"));
}

TEST_F(SealPaintingTest, NothingIsDrawnWhileASealingIsUnderWay) {
  // While busy, the draw paints nothing and leaves only OnDraw as its trace.
  control_->SetFlag(&control::ControlFlags::busy, true);
  Canvas canvas(80, 80);
  control_->OnDraw(canvas.dc(), RECT{0, 0, 80, 80});
  EXPECT_EQ(canvas.Count(test::NotWhite, RECT{0, 0, 80, 80}), 0);
  EXPECT_EQ(control_->Trace(), "OnDraw");
}

TEST_F(SealPaintingTest, EmptyBoundsDrawNothing) {
  Canvas canvas(20, 20);
  // Both zero width (left equals right) and inverted bounds must draw nothing at all.
  PaintInto(canvas.dc(), RECT{10, 10, 10, 30});
  PaintInto(canvas.dc(), RECT{10, 10, 5, 5});
  EXPECT_EQ(canvas.Count(test::NotWhite, RECT{0, 0, 20, 20}), 0);
}

} // namespace
} // namespace veq::render
