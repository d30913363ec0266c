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

// Long texts are written through a buffer of a few hundred units: characters of every length,
// a surrogate pair among them, fall on each side of its edges and of the ASCII blocks.
TEST(Utf8ToU16Test, LongTextsConvertAcrossTheEdgesOfTheirBuffer) {
  const struct {
    const char* utf8;
    std::u16string_view wide;
  } characters[] = {{"\xC3\xA9", u"\u00E9"},
                    {"\xE5\xBC\xA0", u"\u5F20"},
                    {"\xF0\x9F\x98\x80", u"\U0001F600"},
                    {"\xFF", u"\uFFFD"}};
  for (const auto& c : characters) {
    for (std::size_t run = 470; run < 530; ++run) {
      SCOPED_TRACE(run);
      const std::string ascii_a(run, 'a'), ascii_b(2 * run + 7, 'b');
      const std::u16string wide_a(run, u'a'), wide_b(2 * run + 7, u'b');
      EXPECT_EQ(Utf8ToU16(ascii_a + c.utf8 + ascii_b + c.utf8 + ascii_a + c.utf8),
                wide_a + std::u16string(c.wide) + wide_b + std::u16string(c.wide) + wide_a +
                    std::u16string(c.wide));
    }
  }
}

// The way back, ASCII a block at a time: characters of every length on each side of a block's
// edge and of the buffer's, and a surrogate without its pair, which has no UTF-8 of its own.
TEST(U16ToUtf8Test, LongTextsConvertAcrossTheEdgesOfTheirBlocks) {
  const struct {
    std::u16string_view wide;
    const char* utf8;
  } characters[] = {
      {u"\u00E9", "\xC3\xA9"},     {u"\u5F20", "\xE5\xBC\xA0"}, {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\xDC00", "\xEF\xBF\xBD"}, {u"\xD800", "\xEF\xBF\xBD"}, {u"\x7F", "\x7F"}};
  for (const auto& c : characters) {
    for (std::size_t run : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 250u, 255u, 256u, 1019u, 1020u,
                            1021u, 1023u, 1024u, 1025u}) {
      SCOPED_TRACE(run);
      const std::u16string wide_a(run, u'a'), wide_b(run + 3, u'b');
      const std::string ascii_a(run, 'a'), ascii_b(run + 3, 'b');
      EXPECT_EQ(U16ToUtf8(wide_a + std::u16string(c.wide) + wide_b + std::u16string(c.wide)),
                ascii_a + c.utf8 + ascii_b + c.utf8);
    }
  }
}

} // namespace
} // namespace veq::host::docx
