/*
 * Covers the text helpers: conversion between GBK ("ANSI"), UTF-16 and UTF-8, including unmappable
 * and malformed input; integer formatting and atoi-style parsing; and time formatting. GBK
 * characters with no mapping, and GBK bytes that form no character, each become one '?', while bad
 * UTF-8 becomes U+FFFD. The time tests depend on the process time zone; one of them changes TZ.
 */
#include "platform/text/text.h"
#include "tests/support/test_platform.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>

namespace veq {
namespace {

class TextTest : public ::testing::Test {
protected:
  test::TestPlatform test_platform_;
};

// Conversions in both directions: the ANSI bytes and the UTF-8 text that stand for each other.
struct ConversionCase {
  const char* label;
  std::string ansi;
  std::string utf8;
};

// The same table is checked in both directions, and also as a round trip through UTF-16.
const ConversionCase kConversions[] = {
    {"empty", "", ""},
    {"ascii", "Seal 42 ~!@#", "Seal 42 ~!@#"},
    {"control characters", std::string("a\tb\r\n\x01", 6), std::string("a\tb\r\n\x01", 6)},
    {"chinese", "\xD6\xD0\xCE\xC4\xD3\xA1\xD5\xC2", "中文印章"},
    {"mixed", "ID:\xB9\xAB\xD5\xC2#7", "ID:公章#7"},
    {"euro sign is one byte", "\x80", "€"},
    {"pinyin letter", "\xA8\xA6", "é"},
    {"full-width space", "\xA1\xA1", "\xE3\x80\x80"},
};

TEST_F(TextTest, ConvertsBetweenAnsiAndUnicode) {
  for (const auto& c : kConversions) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(text::AnsiToUtf8(c.ansi), c.utf8);
    EXPECT_EQ(text::Utf8ToAnsi(c.utf8), c.ansi);
    EXPECT_EQ(text::WideToAnsi(text::AnsiToWide(c.ansi)), c.ansi);
    EXPECT_EQ(text::WideToUtf8(text::Utf8ToWide(c.utf8)), c.utf8);
  }
}

TEST_F(TextTest, AsciiRunsOfAnyLengthConvertAroundOtherCharacters) {
  // ASCII runs of every length from 0 to 39 place the multibyte characters at each offset, so any
  // handling of ASCII runs is tested at every boundary.
  for (std::size_t run = 0; run < 40; ++run) {
    SCOPED_TRACE(run);
    const std::string ansi = std::string(run, 'a') + "\xD6\xD0" + std::string(run, 'b') + "\x80";
    EXPECT_EQ(text::WideToAnsi(text::AnsiToWide(ansi)), ansi);
    const std::u16string wide =
        std::u16string(run, u'x') + u"\U0001F600" + std::u16string(run, u'y');
    // The emoji is a surrogate pair of two UTF-16 units, yet it yields one '?', not two.
    EXPECT_EQ(text::WideToAnsi(wide), std::string(run, 'x') + "?" + std::string(run, 'y'));
  }
}

TEST_F(TextTest, KeepsEmbeddedNulBytes) {
  std::string ansi("a\0\xD6\xD0", 4);
  std::u16string wide = text::AnsiToWide(ansi);
  // The two-byte GBK pair becomes one UTF-16 unit, so three bytes give three units, and the NUL
  // stays in the middle.
  ASSERT_EQ(wide.size(), 3u);
  EXPECT_EQ(wide[1], u'\0');
  EXPECT_EQ(text::WideToAnsi(wide), ansi);
}

TEST_F(TextTest, CharactersGbkLacksBecomeOneQuestionMarkEach) {
  struct Case {
    const char* label;
    std::u16string wide;
    std::string ansi;
  };
  const Case cases[] = {
      {"hangul", u"a\uD55Cb", "a?b"},
      {"latin letter outside the pinyin set", u"\u00C0\u00F1", "??"},
      {"emoji is one character though two units", u"x\U0001F600y", "x?y"},
      {"two emoji", u"\U0001F600\U0001F601", "??"},
      {"lone high surrogate", std::u16string(u"a") + char16_t(0xD800) + u"b", "a?b"},
      {"lone low surrogate at end", std::u16string(u"a") + char16_t(0xDC00), "a?"},
      {"next to chinese", u"\u4E2D\uD55C", "\xD6\xD0?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(text::WideToAnsi(c.wide), c.ansi);
  }
}

TEST_F(TextTest, BytesThatAreNotGbkBecomeQuestionMarksAndDecodingGoesOn) {
  struct Case {
    const char* label;
    std::string ansi;
    std::u16string wide;
  };
  const Case cases[] = {
      {"byte that starts nothing",
       "a\xFF"
       "b",
       u"a?b"},
      {"lead byte at the end", "ab\xD6", u"ab?"},
      {"lead byte before a digit",
       "\x81"
       "0x",
       u"?0x"},
      {"lead byte before a control byte", "\xD6\x7F", u"?\x7F"},
      {"lone lead byte, then a pair", "\xD6 \xD6\xD0", u"? \u4E2D"},
      {"lead byte before a newline", "\xB9\n", u"?\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(text::AnsiToWide(c.ansi), c.wide);
  }
}

TEST_F(TextTest, EveryGbkCharacterSurvivesARoundTrip) {
  // Walk the whole double-byte range: whatever decodes must encode back to the same bytes.
  int characters = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      std::string ansi{static_cast<char>(lead), static_cast<char>(trail)};
      std::u16string wide = text::AnsiToWide(ansi);
      // Pairs that do not decode to exactly one unit are skipped; only real characters must
      // round-trip.
      if (wide.size() != 1)
        continue;
      ++characters;
      ASSERT_EQ(text::WideToAnsi(wide), ansi) << std::hex << lead << " " << trail;
    }
  }
  // GBK proper has more than twenty thousand double-byte characters.
  EXPECT_GT(characters, 20000);
}

TEST(Utf8Test, BadUtf8BytesBecomeReplacementCharacters) {
  struct Case {
    const char* label;
    std::string utf8;
    std::u16string wide;
  };
  // A stray or truncated byte gives one U+FFFD per byte, as the overlong, surrogate and
  // out-of-range cases show with two, three and four replacements.
  const Case cases[] = {
      {"stray continuation byte", "a\x80z", u"a\uFFFDz"},
      {"cut short at the end", "a\xE4\xB8", u"a\uFFFD\uFFFD"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"beyond the last code point", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"four-byte character", "\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(text::Utf8ToWide(c.utf8), c.wide);
  }
}

TEST(NumberTextTest, FormatIntWritesPlainDecimal) {
  EXPECT_EQ(text::FormatInt(0), "0");
  EXPECT_EQ(text::FormatInt(376), "376");
  EXPECT_EQ(text::FormatInt(-15), "-15");
  EXPECT_EQ(text::FormatInt(INT32_MIN), "-2147483648");
}

TEST(NumberTextTest, ParseIntFollowsAtoiRules) {
  struct Case {
    std::string text;
    std::int32_t value;
  };
  // Parsing skips leading whitespace, accepts one sign, stops at the first non-digit (an embedded
  // NUL included), returns 0 when no digit follows, and clamps overflow to INT32_MIN or INT32_MAX.
  const Case cases[] = {
      {"", 0},
      {"0", 0},
      {"376", 376},
      {"  \t\n42", 42},
      {"+7", 7},
      {"-12", -12},
      {"12abc", 12},
      {"12 34", 12},
      {"3.9", 3},
      {"abc", 0},
      {"-", 0},
      {"+-3", 0},
      {" - 3", 0},
      {"x12", 0},
      {"00012", 12},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", INT32_MAX},
      {"-99999999999999999999999", INT32_MIN},
      {"99999999999999999999999", INT32_MAX},
      {std::string("5\0"
                   "6",
                   3),
       5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::ParseInt(c.text), c.value) << "'" << c.text << "'";
  }
}

TEST_F(TextTest, SealTimeIsLocalTimeInChinese) {
  // 2007-03-05 14:08:09 local (UTC+8) is 06:08:09 UTC.
  const std::int64_t afternoon = 1173074889;
  EXPECT_EQ(text::AnsiToUtf8(text::FormatSealTime(afternoon)), "2007年03月05日 14时08分09秒");
  // The seal time is ANSI: the first Chinese character is GBK 0xC4 0xEA.
  EXPECT_EQ(text::FormatSealTime(afternoon).substr(4, 2), "\xC4\xEA");
  // Instant 0 comes out as 08:00, so this test runs with a local zone eight hours ahead of UTC.
  EXPECT_EQ(text::AnsiToUtf8(text::FormatSealTime(0)), "1970年01月01日 08时00分00秒");
}

TEST_F(TextTest, LocalTimeFollowsTheTimeZone) {
  const std::int64_t instant = 1173103689; // 2007-03-05 14:08:09 UTC
  struct Case {
    const char* zone;
    const char* expected;
  };
  const Case cases[] = {
      {"UTC0", "2007-03-05 14:08:09"},
      {"CST-8", "2007-03-05 22:08:09"},
      {"EST5", "2007-03-05 09:08:09"},
  };
  for (const auto& c : cases) {
    // tzset must follow setenv so that local time conversion picks up the new zone; in POSIX TZ
    // strings the sign is inverted, so "CST-8" is eight hours ahead of UTC and "EST5" five hours
    // behind.
    setenv("TZ", c.zone, 1);
    tzset();
    EXPECT_EQ(text::FormatLocalTime(instant, "%Y-%m-%d %H:%M:%S"), c.expected) << c.zone;
  }
}

TEST_F(TextTest, LocalTimePatternKeepsAnsiTextAndPercentSigns) {
  const std::int64_t instant = 1173074889;
  // "时间" in GBK around the directives, and a literal percent sign.
  EXPECT_EQ(text::FormatLocalTime(instant, "\xCA\xB1\xBC\xE4 %H:%M 100%%"),
            "\xCA\xB1\xBC\xE4 14:08 100%");
  // An empty pattern yields an empty string, and a pattern with no directives comes back as
  // written.
  EXPECT_EQ(text::FormatLocalTime(instant, ""), "");
  EXPECT_EQ(text::FormatLocalTime(instant, "plain"), "plain");
}

} // namespace
} // namespace veq
