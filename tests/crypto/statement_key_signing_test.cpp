// A key seal's statement signed on a SoftHSM2 token with the PIN the sealer typed: the token's
// private key makes the signature, a wrong PIN or a token without the key makes none.
#include "platform/cryptoapi/signed_statement.h"
#include "platform/text/text.h"
#include "src/operations/statement_signing.h"
#include "tests/crypto/key_fixtures.h"

#include <gtest/gtest.h>

namespace veq::test {
namespace {

// The token is created with this PIN. The sign calls below pass it, or a wrong or empty one.
const std::string kPin = "12345678";
// CheckDetachedSignature is given this same text, so the signature is detached and covers exactly
// these bytes.
const std::string kStatement = "VEQ-SEAL-STATEMENT 1\nend\n";

TEST(StatementKeySigningTest, TheTokenSignsWithThePinTheSealerTyped) {
  KeyWorld world;
  const KeyCertificate certificate = MakeKeyCertificate({{"O", "Norvale"}, {"CN", "张三"}});
  auto [slot, token_id] = world.MakeToken("SEAL TOKEN", kPin);
  world.TokenPutCertificate(slot, kPin, certificate, "id1", true);

  entity::SealEntity seal;
  seal.m_lSealFunction = 1; // an electronic key
  seal.UserName = text::Utf8ToAnsi("张三");
  const operations::StatementSigningSeams seams = operations::DefaultStatementSigningSeams();
  // Returns the signed data, or nothing when the signature cannot be made.
  const std::optional<std::string> signed_data =
      seams.sign(seal, certificate.der, kStatement, kPin);
  ASSERT_TRUE(signed_data);
  const platform::DetachedSignatureCheck check =
      platform::CheckDetachedSignature(*signed_data, kStatement);
  EXPECT_TRUE(check.valid) << check.error;
  // The signer must be the token's certificate, not merely some signer that validates.
  EXPECT_EQ(check.signer_der, certificate.der);

  // A wrong PIN, an empty PIN and a certificate the token does not hold each produce no signature.
  EXPECT_FALSE(seams.sign(seal, certificate.der, kStatement, "87654321")) << "a wrong PIN";
  EXPECT_FALSE(seams.sign(seal, certificate.der, kStatement, "")) << "no PIN typed";
  const KeyCertificate other = MakeKeyCertificate({{"CN", "李四"}}, 2);
  EXPECT_FALSE(seams.sign(seal, other.der, kStatement, kPin))
      << "the token holds another certificate than the seal's";
}

TEST(StatementKeySigningTest, ATokenWithoutThePrivateKeyLeavesTheSealUnsigned) {
  KeyWorld world;
  const KeyCertificate certificate = MakeKeyCertificate({{"CN", "张三"}});
  auto [slot, token_id] = world.MakeToken("NO KEY", kPin);
  // false stores the certificate without its private key. The sign then fails even with the right
  // PIN and the matching certificate.
  world.TokenPutCertificate(slot, kPin, certificate, "id1", false);
  entity::SealEntity seal;
  seal.m_lSealFunction = 1;
  seal.UserName = text::Utf8ToAnsi("张三");
  EXPECT_FALSE(
      operations::DefaultStatementSigningSeams().sign(seal, certificate.der, kStatement, kPin));
}

} // namespace
} // namespace veq::test
