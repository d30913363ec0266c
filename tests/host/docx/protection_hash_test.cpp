// The protection hash against values computed apart from this code
// (tests/fixtures/docx/protection_vector.py, salt 00..0F, 100000 rounds).
#include "host/docx/protection_hash.h"
#include "platform/text/base64.h"

#include <gtest/gtest.h>

namespace veq::host::docx {
namespace {

struct Vector {
  std::u16string password;
  std::uint32_t key;
  const char* hash;
};

const Vector kVectors[] = {
    {u"Q*Qmd&Rtt+=QR*R", 0x156DEE4C, "+S6Pta69QW4GuSmxh0tYNog/kE0="},
    // The key's low byte is 0x01: its leading zero must be written.
    {u"secret", 0x014DDAA7, "j9KyD5+WWHMy1lxz7ai98KQ1xJY="},
    {u"a", 0x9D77CE88, "vAh2wYUBVQ5G7g9KDQq3p0za0rU="},
    {u"\u5BC6\u7801abc", 0x2683C68E, "QuQoXtcKOw3jW/TVZP+3mAtaDCE="},
    // Only the first 15 characters count.
    {u"longer than fifteen chars", 0x110D9A4B, "b/rn7y5U/eTu3AYkNFb2oGTXmGI="},
};

std::string Salt() {
  std::string salt;
  for (int i = 0; i < 16; ++i)
    salt += static_cast<char>(i);
  return salt;
}

TEST(ProtectionHashTest, MatchesIndependentlyComputedValues) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(std::string(v.hash));
    EXPECT_EQ(LegacyPasswordKey(v.password), v.key);
    EXPECT_EQ(platform::Base64Encode(LegacyProtectionHash(v.password, Salt(), 100000)), v.hash);
    EXPECT_TRUE(CheckProtectionPassword(v.password, "", 4, Salt(), *platform::Base64Decode(v.hash),
                                        100000));
    EXPECT_FALSE(CheckProtectionPassword(u"x" + v.password, "", 4, Salt(),
                                         *platform::Base64Decode(v.hash), 100000));
  }
  EXPECT_EQ(LegacyPasswordKey(u""), 0u);
}

TEST(ProtectionHashTest, NewerFormWithSha512IsAccepted) {
  // The newer attributes hash the password itself with a named algorithm; we only read that
  // form. SHA-512 of salt and "pw", 1000 rounds with the round number after the hash
  // (computed with python3 hashlib).
  const std::string salt = Salt();
  const std::string hash = *platform::Base64Decode(
      "89f9jhxfXHfdfhoew9EcEP/sYJc6J3XIr0VJiJHiJulSe2ob9Si9Qm6baKB3WU8b1E+OSOq62bxej3B5mq9cCQ==");
  EXPECT_TRUE(CheckProtectionPassword(u"pw", "SHA-512", 0, salt, hash, 1000));
  EXPECT_FALSE(CheckProtectionPassword(u"pW", "SHA-512", 0, salt, hash, 1000));
  EXPECT_FALSE(CheckProtectionPassword(u"pw", "SHA-512", 0, salt, "not a hash", 10));
  EXPECT_FALSE(CheckProtectionPassword(u"pw", "MD5", 0, salt, "x", 10));
}

} // namespace
} // namespace veq::host::docx
