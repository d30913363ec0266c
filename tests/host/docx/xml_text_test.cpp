// UTF-8 from the XML library as the wide texts the model holds.
#include "host/docx/xml_tree.h"

#include <gtest/gtest.h>
#include <string>

namespace veq::host::docx {
namespace {

TEST(Utf8ToU16Test, AsciiRunsOfAnyLengthConvertAroundOtherCharacters) {
  for (std::size_t run = 0; run < 40; ++run) {
    SCOPED_TRACE(run);
    const std::string ascii_a(run, 'a'), ascii_b(run, 'b');
    const std::u16string wide_a(run, u'a'), wide_b(run, u'b');
    EXPECT_EQ(Utf8ToU16(ascii_a + "\xE5\xBC\xA0" + ascii_b), wide_a + u"\u5F20" + wide_b);
    EXPECT_EQ(Utf8ToU16(ascii_a + "\xC3\xA9" + ascii_b + "\xF0\x9F\x98\x80"),
              wide_a + u"\u00E9" + wide_b + u"\U0001F600");
    // Each byte of a sequence cut off by the end of the text is a replacement character.
    EXPECT_EQ(Utf8ToU16(ascii_a + "\xE5\xBC"), wide_a + u"\uFFFD\uFFFD");
  }
}

} // namespace
} // namespace veq::host::docx
