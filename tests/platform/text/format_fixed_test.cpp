/*
 * Checks text::FormatFixed, which writes a double with a fixed number of decimals. A parameterized
 * table covers exact ties, which must round away from zero, along with signs, carries, negative
 * zero, infinity and a negative decimal count. A separate sweep confirms that for values that are
 * not ties the result matches printf's "%.*f" byte for byte.
 */
#include "platform/text/text.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace veq {
namespace {

struct FixedCase {
  const char* label;
  double value;
  int decimals;
  const char* expected;
};

// Each case gives the value, the number of decimals and the exact expected text. For example,
// 0.125 is exact in binary, so it is a true tie and gives "0.13", while 2.675 is stored slightly
// below its tie and gives "2.67".
const FixedCase kFixedCases[] = {
    // Exact ties: away from zero, where the C library here would round to even.
    {"tie rounds up where even would go down", 0.125, 2, "0.13"},
    {"negative tie rounds away from zero", -3.125, 2, "-3.13"},
    {"tie with odd digit before it", 0.375, 2, "0.38"},
    {"tie to whole number", 2.5, 0, "3"},
    {"negative tie to whole number", -0.5, 0, "-1"},
    {"tie carries into a new digit", 9.5, 0, "10"},
    {"negative tie carries into a new digit", -999.5, 0, "-1000"},
    {"tie with one decimal", 9.75, 1, "9.8"},
    {"tie far to the right", std::ldexp(1.0, -20), 19, "0.0000009536743164063"},
    {"tie of a shape position in points", 72.625, 2, "72.63"},
    // Not ties: whatever printf writes.
    {"close to a tie but below it", 2.675, 2, "2.67"},
    {"close to a tie but above it", 0.135, 2, "0.14"},
    {"below a half", 0.124, 2, "0.12"},
    {"above a half", -0.126, 2, "-0.13"},
    {"whole number with six decimals", 1.0, 6, "1.000000"},
    {"zero", 0.0, 6, "0.000000"},
    {"negative zero keeps its sign", -0.0, 2, "-0.00"},
    {"float widened to double", static_cast<double>(123.456f), 2, "123.46"},
    {"float widened keeps its binary digits", static_cast<double>(0.1f), 6, "0.100000"},
    {"large value", 1e20, 2, "100000000000000000000.00"},
    {"smallest double", std::numeric_limits<double>::denorm_min(), 2, "0.00"},
    {"decimals below zero count as none", 7.25, -3, "7"},
    {"infinity", std::numeric_limits<double>::infinity(), 2, "inf"},
};

class FormatFixedTest : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FormatFixedTest, WritesFixedDecimalsWithTiesAwayFromZero) {
  const FixedCase& c = GetParam();
  EXPECT_EQ(text::FormatFixed(c.value, c.decimals), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, FormatFixedTest, ::testing::ValuesIn(kFixedCases),
                         [](const auto& info) {
                           std::string name;
                           for (const char* p = info.param.label; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// Away from ties the helper must be printf itself, or digests of ordinary values would move.
TEST(FormatFixedAgreesWithPrintf, OnValuesThatAreNotTies) {
  // Sevenths never land exactly halfway between two results.
  for (int step = -3000; step <= 3000; ++step) {
    // Steps from -3000 to 3000 over 7 cover values from about -428.57 to 428.57, each compared
    // with snprintf at 0, 2 and 6 decimals.
    const double value = step / 7.0;
    for (int decimals : {0, 2, 6}) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "%.*f", decimals, value);
      ASSERT_EQ(text::FormatFixed(value, decimals), expected) << value << " " << decimals;
    }
  }
}

} // namespace
} // namespace veq
