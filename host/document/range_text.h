// How the text of a range is made: the one place that decides which character stands for
// which piece of a document.
//
// The document digest reads these texts, so the same document must give the same texts every
// time it is read, and again after it was saved and read back. Every story (the body of a
// section, a header, a footer, a note, a comment) is turned into text by a RangeTextBuilder
// fed in document order, and by nothing else.
//
// The characters, as the word processor's automation returns them:
//   paragraph end                  "\r"  (0x0D)
//   end of a table cell            "\r\a" (0x0D 0x07), after the cell's last paragraph text
//   end of a table row             "\r\a"
//   tab                            "\t"  (0x09)
//   line break, carriage return    "\v"  (0x0B)
//   page break                     "\f"  (0x0C)
//   column break                   0x0E
//   section break                  "\f"  in place of the paragraph end of the paragraph that
//                                  closes the section (the last section ends with "\r")
//   non-breaking hyphen            0x1E; optional hyphen 0x1F
//   inline shape or inline object  0x01 (pictures, embedded objects, controls in the text)
//   footnote / endnote reference   0x02 (an automatically numbered mark); a custom mark gives
//                                  its own text
//   comment reference              0x05
//   field                          its result only (the code is never part of the text); a
//                                  drop-down form field without result runs shows its
//                                  selected entry; a check box shows nothing
//   floating shapes, anchors, bookmarks, comment range marks: nothing
//   text in text boxes: nothing in the story that holds the box (it is the box's own text)
//   tracked deletions: their text stays, as the word processor returns it
//
// Headers, footers, notes and comments: their paragraphs joined by "\r", without the mark of
// the last paragraph (the word processor keeps that mark outside the range). A section's
// range keeps its last mark ("\r", or "\f" for a section break).
#pragma once

#include <string>
#include <string_view>

namespace veq::host::document {

namespace range_char {
inline constexpr char16_t kParagraphEnd = u'\r';
inline constexpr char16_t kCellMark = u'\a';
inline constexpr char16_t kTab = u'\t';
inline constexpr char16_t kLineBreak = u'\v';
inline constexpr char16_t kPageBreak = u'\f';
inline constexpr char16_t kColumnBreak = 0x0E;
inline constexpr char16_t kSectionBreak = u'\f';
inline constexpr char16_t kNonBreakingHyphen = 0x1E;
inline constexpr char16_t kOptionalHyphen = 0x1F;
inline constexpr char16_t kInlineObject = 0x01;
inline constexpr char16_t kNoteReference = 0x02;
inline constexpr char16_t kCommentReference = 0x05;
} // namespace range_char

class RangeTextBuilder {
public:
  void Text(std::u16string_view text) { text_ += text; }
  void Char(char16_t c) { text_ += c; }
  void Tab() { text_ += range_char::kTab; }
  void LineBreak() { text_ += range_char::kLineBreak; }
  void PageBreak() { text_ += range_char::kPageBreak; }
  void ColumnBreak() { text_ += range_char::kColumnBreak; }
  void InlineObject() { text_ += range_char::kInlineObject; }
  void NoteReference() { text_ += range_char::kNoteReference; }
  void CommentReference() { text_ += range_char::kCommentReference; }
  void ParagraphEnd() { text_ += range_char::kParagraphEnd; }
  // Closes the paragraph that ends a section.
  void SectionBreak() { text_ += range_char::kSectionBreak; }
  // After the last paragraph of a cell (its own "\r" already written), and after each row.
  void CellEnd() { text_ += range_char::kCellMark; }
  void RowEnd() {
    text_ += range_char::kParagraphEnd;
    text_ += range_char::kCellMark;
  }

  std::size_t size() const { return text_.size(); }
  const std::u16string& text() const { return text_; }
  std::u16string Take() { return std::move(text_); }
  // The text of a header, footer, note or comment: without its last paragraph mark.
  std::u16string TakeStoryText();

private:
  std::u16string text_;
};

} // namespace veq::host::document
