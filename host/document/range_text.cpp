/*
 * Finishes a story's text by dropping one trailing paragraph mark.
 */
#include "host/document/range_text.h"

namespace veq::host::document {

std::u16string RangeTextBuilder::TakeStoryText() {
  // Only one mark is dropped, so text ending in "\r\r" keeps one, and empty text stays empty.
  if (!text_.empty() && text_.back() == range_char::kParagraphEnd)
    text_.pop_back();
  return std::move(text_);
}

} // namespace veq::host::document
