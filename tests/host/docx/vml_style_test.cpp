// The VML style parser the reader and the editors share: reading looks past blanks and takes
// the last of repeated names; editing keeps every other item as written and in its order.
#include "host/docx/vml_style.h"

#include <gtest/gtest.h>

namespace veq::host::docx {
namespace {

TEST(VmlStyle, FindsTrimmedValuesAndTheLastOfRepeatedNames) {
  const VmlStyle style("position: absolute ;width:10pt;bad item; width :20pt");
  EXPECT_EQ(style.Find("position"), "absolute");
  EXPECT_EQ(style.Find("width"), "20pt");
  EXPECT_FALSE(style.Find("bad item"));
  EXPECT_FALSE(style.Find("height"));
  EXPECT_FLOAT_EQ(style.Length("width"), 20.0f);
  EXPECT_FLOAT_EQ(style.Length("height"), 0.0f);
}

TEST(VmlStyle, SetReplacesInPlaceOrAppendsAndDropsItemsWithoutAColon) {
  VmlStyle style("position:absolute;margin-left:5pt;junk;z-index:3");
  style.Set("margin-left", "12.5pt");
  style.Set("margin-top", "30pt");
  EXPECT_EQ(style.Text(), "position:absolute;margin-left:12.5pt;z-index:3;margin-top:30pt");
  EXPECT_EQ(VmlStyle("").Text(), "");
}

TEST(VmlStyle, LengthsAndPoints) {
  const struct {
    const char* text;
    float points;
  } kLengths[] = {{"12pt", 12}, {"1in", 72},     {"2.54cm", 72}, {"25.4mm", 72},
                  {"2pc", 24},  {"12700emu", 1}, {"96px", 72},   {"96", 72}};
  for (const auto& length : kLengths)
    EXPECT_NEAR(VmlLength(length.text), length.points, 1e-3) << length.text;
  EXPECT_EQ(Points(30), "30pt");
  EXPECT_EQ(Points(12.5f), "12.5pt");
  EXPECT_EQ(Points(281.99f), "281.99pt");
  EXPECT_EQ(Points(0.004f), "0pt");
}

} // namespace
} // namespace veq::host::docx
