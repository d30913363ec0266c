// Base64 as every carrier of bytes in the system writes and reads it: round trips, and the
// texts that are not canonical refused rather than read two ways.
#include "platform/text/base64.h"

#include <gtest/gtest.h>

namespace veq::platform {
namespace {

TEST(Base64Test, RoundTripsEveryTailLength) {
  const struct {
    std::string bytes;
    const char* text;
  } kCases[] = {
      {"", ""},
      {"a", "YQ=="},
      {"ab", "YWI="},
      {"abc", "YWJj"},
      {"abcd", "YWJjZA=="},
      {std::string("\0\xff\x10", 3), "AP8Q"},
      {std::string("\xfb\xff", 2), "+/8="},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.text);
    EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
  }
}

TEST(Base64Test, LongTextsRoundTripAndAnyBadCharacterIsFound) {
  std::string bytes;
  for (int i = 0; i < 3 * 256 + 2; ++i)
    bytes += static_cast<char>(i * 7 % 256);
  const std::string text = Base64Encode(bytes);
  EXPECT_EQ(Base64Decode(text), bytes);
  for (std::size_t at : {std::size_t{0}, std::size_t{5}, text.size() / 2, text.size() - 5}) {
    std::string broken = text;
    broken[at] = '.';
    EXPECT_FALSE(Base64Decode(broken)) << at;
  }
}

TEST(Base64Test, RefusesTextsThatAreNotCanonical) {
  for (const char* text : {
           "YQ=",      // not a whole group
           "YQ",       // no padding
           "YR==",     // a padded bit set: would read as "a" too
           "YWJ=",     // the same in a two-byte tail
           "Y===",     // too much padding
           "YQ==YQ==", // padding before the end
           "YW=j",     // padding inside a group
           "YW J",     // a character outside the alphabet
           "YWJj\n",   // line breaks are not written
       }) {
    EXPECT_FALSE(Base64Decode(text)) << text;
  }
}

} // namespace
} // namespace veq::platform
