// Key names, the descriptor's text and the issuer's dates.
#include "host/keys/key_name.h"
#include "host/keys/seal_descriptor.h"
#include "platform/text/text.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>

namespace veq::test {
namespace {

using keys::KeyKind;
using keys::KeyName;

// Only lowercase mwkey and pkcs11 directly followed by decimal digits parse; pkcs11 takes
// 4294967295 while mwkey refuses it, and 12345678901 overflows both.
TEST(KeyNameTest, ReadsOnlyTheTwoKindsWithADecimalNumber) {
  const struct {
    const char* text;
    std::optional<KeyName> name;
  } cases[] = {
      {"mwkey:0", KeyName{KeyKind::kMwkey, 0}},
      {"mwkey:12", KeyName{KeyKind::kMwkey, 12}},
      {"pkcs11:1143903884", KeyName{KeyKind::kPkcs11, 1143903884}},
      {"pkcs11:4294967295", KeyName{KeyKind::kPkcs11, 4294967295UL}},
      {"mwkey:4294967295", std::nullopt}, // beyond the device library's numbers
      {"mwkey:", std::nullopt},
      {"mwkey:-1", std::nullopt},
      {"mwkey:1x", std::nullopt},
      {"MWKEY:1", std::nullopt},
      {"pkcs11: 1", std::nullopt},
      {"auto", std::nullopt},
      {"pkcs11:12345678901", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keys::ParseKeyName(c.text), c.name) << c.text;
    // Each name that parses must format back to exactly the text it came from, so parsing and
    // formatting agree.
    if (c.name) {
      EXPECT_EQ(keys::FormatKeyName(*c.name), c.text);
    }
  }
}

// The formatted text is eight fields, each followed by the CRLF --END-- CRLF separator, the last
// one included; DescriptorFields splits it back and finds the users at index 3.
TEST(SealDescriptorTest, FieldsFollowTheMarkerEachWithItsSeparator) {
  TestPlatform tp;
  keys::SealDescriptor d;
  d.key_id = "KEYID";
  d.users = text::Utf8ToAnsi("张三,李四");
  d.valid_from = 1;
  d.valid_to = 2000000000;
  d.flag = "1";
  const std::string text = keys::FormatDescriptor(d);
  const std::string sep = "\r\n--END--\r\n";
  EXPECT_EQ(text, text::Utf8ToAnsi("Norvale电子签章系统 - Kelvadorin - 2004") + sep + "KEYID" +
                      sep + "1" + sep + "\xd5\xc5\xc8\xfd,\xc0\xee\xcb\xc4" + sep + "1" + sep +
                      "2000000000" + sep + "1" + sep + "0" + sep);
  const auto fields = keys::DescriptorFields(text);
  ASSERT_EQ(fields.size(), 8u);
  EXPECT_EQ(fields[3], d.users);
  // A piece after the last separator is not a field.
  EXPECT_EQ(keys::DescriptorFields(text + "tail").size(), 8u);
  EXPECT_TRUE(keys::DescriptorFields("no separator").empty());
  // Two separators in a row give two empty fields: an empty field still counts, while text with no
  // separator holds no field at all.
  EXPECT_EQ(keys::DescriptorFields(sep + sep), (std::vector<std::string>{"", ""}));
}

// A date alone is local midnight and a date with a T time is local time, here UTC+8: 2026-01-01
// gives 1767196800, and 08:00:00 that day is 28800 seconds later, 1767225600. Plain non-negative
// digits are seconds; impossible or unpadded dates, hour 24, a space before the time, a sign,
// empty text and words are refused.
TEST(SealDescriptorTest, DatesAreLocalTimeOrSeconds) {
  TestPlatform tp; // China Standard Time, UTC+8
  const struct {
    const char* text;
    std::optional<std::int64_t> seconds;
  } cases[] = {
      {"2026-01-01", 1767196800},
      {"2026-01-01T08:00:00", 1767225600},
      {"2027-12-31T23:59:59", 1830268799},
      {"0", 0},
      {"1798732800", 1798732800},
      {"2026-02-30", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-1-1", std::nullopt},
      {"2026-01-01T24:00:00", std::nullopt},
      {"2026-01-01 08:00:00", std::nullopt},
      {"-5", std::nullopt},
      {"", std::nullopt},
      {"tomorrow", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(keys::ParseMoment(c.text), c.seconds) << c.text;
}

} // namespace
} // namespace veq::test
