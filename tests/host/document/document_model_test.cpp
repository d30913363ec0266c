// The model's own rules: story texts without their last mark, and objects by section.
#include "host/document/document.h"
#include "host/document/range_text.h"

#include <gtest/gtest.h>

namespace veq::host::document {
namespace {

// Only a final \r is dropped. A lone "\r" gives an empty story, empty text stays empty, and text
// ending in \a keeps every mark.
TEST(RangeTextBuilderTest, StoriesDropOnlyTheirLastParagraphMark) {
  struct Case {
    std::u16string built;
    std::u16string story;
  };
  for (const Case& c : {Case{u"A1\r", u"A1"}, Case{u"a\rb\r", u"a\rb"}, Case{u"\r", u""},
                        Case{u"", u""}, Case{u"x\r\a\r\a", u"x\r\a\r\a"}}) {
    RangeTextBuilder builder;
    builder.Text(c.built);
    EXPECT_EQ(builder.TakeStoryText(), c.story);
  }
}

TEST(RangeTextBuilderTest, CellsAndRowsEndWithTheCellMark) {
  RangeTextBuilder builder;
  builder.Text(u"a");
  builder.ParagraphEnd();
  builder.CellEnd();
  builder.RowEnd();
  builder.InlineObject();
  builder.NoteReference();
  builder.CommentReference();
  builder.SectionBreak();
  // ParagraphEnd gives \r, CellEnd gives \a and RowEnd gives \r\a. They are followed by inline
  // object \x01, note reference \x02, comment reference \x05 and section break \f.
  EXPECT_EQ(builder.Take(), u"a\r\a\r\a\x01\x02\x05\f");
}

TEST(DocumentTest, ObjectsAreFoundByTheSectionThatHoldsThem) {
  Document doc;
  doc.sections.resize(2);
  doc.fields.resize(3);
  doc.fields[0].place.section = 1;
  doc.fields[2].place.section = 1;
  doc.shapes.resize(1);
  doc.shapes[0].place.section = 0;
  doc.comments.resize(1); // in no section
  // Field 1 keeps its default place, so it is not in section 1. The comment's default place puts
  // it in no section, so section 0 finds no comments.
  EXPECT_EQ(doc.FieldsIn(1), (std::vector<int>{0, 2}));
  EXPECT_EQ(doc.ShapesIn(0), std::vector<int>{0});
  EXPECT_TRUE(doc.CommentsIn(0).empty());
  EXPECT_TRUE(doc.FormFieldsIn(0).empty());
}

} // namespace
} // namespace veq::host::document
