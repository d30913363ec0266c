// Detached signatures over a statement, made with a key at hand and with a key held elsewhere,
// their check, and the chain and validity rules a seal's certificate is judged by.
#include "platform/cryptoapi/signed_statement.h"
#include "tests/platform/cryptoapi/test_certificates.h"

#include <gtest/gtest.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

namespace veq {
namespace {

using test::MakeTestCertificate;
using test::TestCertificate;

// 1800000000 lies inside the default test period (1000000000 to 4000000000) and inside the leaf's
// period (1700000000 to 1900000000) in the chain test.
constexpr std::int64_t kSigningTime = 1800000000;
const std::string kStatement = "VEQ-SEAL-STATEMENT 1\ndigest-text 00\nend\n";

// Builds the context a store would give for a certificate with its key: the DER, the PEM key and
// has_private_key set. Tests change single fields of it to make failing cases.
platform::CertContext WithKey(const TestCertificate& certificate) {
  platform::CertContext context;
  context.der = certificate.der;
  context.has_private_key = true;
  context.private_key = certificate.key_pem;
  return context;
}

// A certificate for key 0 issued by `issuer` (whose key is key 1), valid over the period; with
// no issuer a certificate authority of key 1 signed by itself.
std::string IssueCertificate(const std::string& issuer_der, const std::string& common_name,
                             std::int64_t not_before, std::int64_t not_after) {
  // An empty issuer gives no parsed issuer, which selects the self-issued certificate authority.
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(issuer_der.data());
  X509* issuer = issuer_der.empty()
                     ? nullptr
                     : d2i_X509(nullptr, &cursor, static_cast<long>(issuer_der.size()));
  X509* certificate = X509_new();
  // The value 2 means X.509 version 3, which is needed for the extension added below.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 7);
  ASN1_TIME_set(X509_getm_notBefore(certificate), static_cast<time_t>(not_before));
  ASN1_TIME_set(X509_getm_notAfter(certificate), static_cast<time_t>(not_after));
  X509_NAME* name = X509_NAME_new();
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  X509_set_subject_name(certificate, name);
  X509_NAME_free(name);
  // The issuer name is the issuer's subject, or the certificate's own subject when it is
  // self-issued.
  X509_set_issuer_name(certificate, X509_get_subject_name(issuer ? issuer : certificate));
  // The public key is key 0 for a leaf and key 1 for the root. Every certificate is signed with
  // key 1 at the signing step below, so a leaf verifies under the root's key and the root verifies
  // under its own.
  X509_set_pubkey(certificate, test::SharedTestKey(issuer ? 0 : 1));
  if (!issuer) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    // A critical basic-constraints extension with CA:TRUE lets the root act as an issuer when
    // chains are checked.
    X509_EXTENSION* extension =
        X509V3_EXT_conf_nid(nullptr, &context, NID_basic_constraints, "critical,CA:TRUE");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
  }
  X509_sign(certificate, test::SharedTestKey(1), EVP_sha256());
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate, &der);
  std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  X509_free(certificate);
  // X509_free does nothing with a null pointer, so the self-issued case, which has no parsed
  // issuer, needs no separate branch.
  X509_free(issuer);
  return bytes;
}

// PKCS#1 v1.5 over a DigestInfo with the shared key 0, as a token does it.
std::optional<std::string> TokenSigns(const std::string& digest_info) {
  // Makes a raw RSA signature with PKCS#1 padding over the DigestInfo as given, with key 0. The
  // first sign call, with no output, learns the maximum length. The second fills the buffer and
  // the result is cut to the length actually written. Any failure leaves the string empty, which
  // is returned as nullopt.
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(test::SharedTestKey(0), nullptr);
  size_t length = 0;
  std::string signature;
  if (context && EVP_PKEY_sign_init(context) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1 &&
      EVP_PKEY_sign(context, nullptr, &length,
                    reinterpret_cast<const unsigned char*>(digest_info.data()),
                    digest_info.size()) == 1) {
    signature.resize(length);
    if (EVP_PKEY_sign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                      reinterpret_cast<const unsigned char*>(digest_info.data()),
                      digest_info.size()) != 1)
      signature.clear();
    signature.resize(length);
  }
  EVP_PKEY_CTX_free(context);
  if (signature.empty())
    return std::nullopt;
  return signature;
}

// Checks against known digests. The hash of "abc" fed as "a" and then "bc" must equal the known
// value for the whole text. After Finish the hash starts over, so a second Finish gives the digest
// of the empty string.
TEST(SignedStatementTest, Sha256OfKnownTextsAndInPieces) {
  EXPECT_EQ(platform::HexOf(platform::Sha256Of("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  platform::Sha256 hash;
  hash.Update("a");
  hash.Update("bc");
  EXPECT_EQ(platform::HexOf(hash.Finish()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(platform::HexOf(hash.Finish()), platform::HexOf(platform::Sha256Of("")))
      << "Finish starts over";
}

// Both ways of signing make a message that verifies over the statement only, names the signer
// and carries the signing time it was given.
TEST(SignedStatementTest, KeyAtHandAndKeyElsewhereSignAlike) {
  // Alice is made with key 0, the same key TokenSigns uses, so both ways sign with the matching
  // key.
  const TestCertificate signer = MakeTestCertificate("Alice");
  const struct {
    const char* how;
    std::optional<std::string> message;
  } cases[] = {
      {"key at hand", platform::SignDetached(WithKey(signer), kStatement, kSigningTime)},
      {"key elsewhere",
       platform::SignDetachedWith(signer.der, kStatement, kSigningTime, TokenSigns)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    ASSERT_TRUE(c.message);
    const platform::DetachedSignatureCheck good =
        platform::CheckDetachedSignature(*c.message, kStatement);
    EXPECT_TRUE(good.valid) << good.error;
    EXPECT_EQ(good.signer_der, signer.der);
    EXPECT_EQ(good.signing_time, kSigningTime);
    // A 2048-bit RSA key gives 2048 / 8 = 256 bytes.
    EXPECT_EQ(good.signature_value.size(), 256u) << "an RSA-2048 signature";
    const platform::DetachedSignatureCheck changed =
        platform::CheckDetachedSignature(*c.message, kStatement + "part x y\n");
    EXPECT_FALSE(changed.valid);
    EXPECT_EQ(changed.signer_der, signer.der) << "the signer is still named";
  }
}

TEST(SignedStatementTest, NoUsableKeyMakesNoSignature) {
  const TestCertificate signer = MakeTestCertificate("Alice");
  // The PEM key is still present, but with the flag cleared signing must refuse.
  platform::CertContext without_key = WithKey(signer);
  without_key.has_private_key = false;
  EXPECT_FALSE(platform::SignDetached(without_key, kStatement, kSigningTime));
  // The key of another certificate does not belong to this one.
  platform::CertContext wrong_key = WithKey(signer);
  // Key 1's PEM does not match the certificate, which holds key 0.
  wrong_key.private_key = test::KeyPem(test::SharedTestKey(1));
  EXPECT_FALSE(platform::SignDetached(wrong_key, kStatement, kSigningTime));
  EXPECT_FALSE(platform::SignDetachedWith(signer.der, kStatement, kSigningTime,
                                          [](const std::string&) { return std::nullopt; }));
  // A key elsewhere that signs with another key is caught by the check.
  const TestCertificate other = MakeTestCertificate("Bob", 1);
  std::optional<std::string> mismatched =
      platform::SignDetachedWith(other.der, kStatement, kSigningTime, TokenSigns);
  ASSERT_TRUE(mismatched);
  EXPECT_FALSE(platform::CheckDetachedSignature(*mismatched, kStatement).valid);
  EXPECT_FALSE(platform::CheckDetachedSignature("not a message", kStatement).valid);
}

// The chain rules: an anchor may be a root that issued the certificate or the certificate
// itself; every link must be valid at the moment asked.
TEST(SignedStatementTest, ChainToAnAnchorAtTheMoment) {
  // The root is self-issued with key 1 and valid from 1000000000 to 4000000000. The leaf uses key
  // 0, is issued by the root, and is valid from 1700000000 to 1900000000. Stranger also holds key
  // 1 but has a different subject, and it must still not be accepted as the leaf's anchor.
  // 1600000000 falls before the leaf's period and 1950000000 after it.
  const TestCertificate root{IssueCertificate({}, "Seal Root", 1000000000, 4000000000), {}};
  const std::string leaf = IssueCertificate(root.der, "Alice", 1700000000, 1900000000);
  const TestCertificate self = MakeTestCertificate("Self");
  const TestCertificate stranger = MakeTestCertificate("Stranger", 1, 3);
  const struct {
    const char* what;
    std::string certificate;
    std::vector<std::string> anchors;
    std::int64_t moment;
    bool trusted;
  } cases[] = {
      {"issued by an anchor", leaf, {root.der}, 1800000000, true},
      {"before its period", leaf, {root.der}, 1600000000, false},
      {"after its period", leaf, {root.der}, 1950000000, false},
      {"no anchor", leaf, {}, 1800000000, false},
      {"another anchor", leaf, {stranger.der}, 1800000000, false},
      {"itself the anchor", self.der, {self.der}, 1800000000, true},
      {"self-signed, not trusted", self.der, {root.der}, 1800000000, false},
  };
  for (const auto& c : cases) {
    std::string error;
    // The fourth argument is left empty in every case.
    EXPECT_EQ(platform::VerifyCertificateChain(c.certificate, c.anchors, {}, c.moment, &error),
              c.trusted)
        << c.what << ": " << error;
    if (!c.trusted) {
      // Each refusal must come with a reason in error.
      EXPECT_FALSE(error.empty()) << c.what;
    }
  }
}

TEST(SignedStatementTest, TimeStampQueriesAndRepliesThatAreNot) {
  const std::optional<std::string> query = platform::MakeTimeStampQuery("signature value");
  ASSERT_TRUE(query);
  EXPECT_NE(platform::MakeTimeStampQuery("signature value"), query) << "a fresh nonce each time";
  std::string error;
  // A reply that is not a time-stamp reply yields no token and sets an error. A token that is not
  // a token fails the check with an error, here with no anchors given.
  EXPECT_FALSE(platform::TimeStampTokenOfReply("no reply", *query, &error));
  EXPECT_FALSE(error.empty());
  const platform::TimeStampCheck check =
      platform::CheckTimeStampToken("no token", "signature value", {});
  EXPECT_FALSE(check.valid);
  EXPECT_FALSE(check.error.empty());
}

} // namespace
} // namespace veq
