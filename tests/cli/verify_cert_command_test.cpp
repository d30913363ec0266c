// veqseal verify-cert run as a person runs it: a seal holding a certificate and a signature
// made with its key, checked against its own certificate and against a chosen one, with the
// answers the seal shows and the exit status that follows them.
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_cert_store.h"
#include "src/crypto/system_keys.h"
#include "src/entity/entity_text.h"
#include "tests/crypto/cert_fixtures.h"
#include "tests/platform/gdi/picture_fixtures.h"
#include "tests/support/command_runner.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace veq {
namespace {

using test::CertFixtures;

// A 2 x 2 red 24-bit bitmap: the seal's picture. A seal without one offers no checks in its
// menu.
std::string TinyBitmap() {
  auto bytes = test::pictures::MakeBmp(2, 2, 24, [](int, int) { return 0xFF0000u; });
  return std::string(bytes.begin(), bytes.end());
}

class VerifyCertCommandTest : public ::testing::Test {
protected:
  VerifyCertCommandTest() { platform_.AddToStore("MY", "alice", true); }

  test::CommandResult Run(const std::vector<std::string>& args) {
    return test::RunVeqseal(platform_.home(), args);
  }

  std::string Encrypt(const std::string& bytes) {
    return crypto_.EncryptToText(crypto::SystemKey(), bytes).value_or("");
  }

  // The seal's signed data: the system's name signed with alice's key.
  std::string Signature() {
    crypto::SystemCertStore store(signer_, crypto_);
    store.Open("MY");
    store.SelectCert("Alice");
    const std::string path = platform_.path("signed.dat");
    EXPECT_EQ(store.Sign(text::Utf8ToAnsi("Norvale科技发展有限公司 电子签章系统"), path, 1, 0), 1);
    return test::ReadBytes(path);
  }

  // A sealed-looking entity: its picture, alice's certificate and the signature.
  entity::SealEntity SignedEntity() {
    entity::SealEntity seal;
    seal.UserName = "Alice";
    seal.SealImageName = "1700000000.DAT";
    seal.SealImage = Encrypt(TinyBitmap());
    seal.CertName = "1700000000.CER";
    seal.CertData = Encrypt(CertFixtures::Bytes("alice.cer"));
    seal.SignDataName = "1700000000.DAV";
    seal.SignData = Encrypt(Signature());
    return seal;
  }

  // A new document with one seal whose entity is `seal`, put in with 'veqseal entity --put'.
  std::string DocumentWith(const entity::SealEntity& seal, const std::string& name) {
    const std::string path = platform_.path(name);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"new", path}, std::vector<std::string>{"insert", path}}) {
      const test::CommandResult made = Run(args);
      EXPECT_EQ(made.exit_code, 0) << args[0] << ": " << made.err;
    }
    const std::string entity_path = platform_.path(name + ".entity");
    test::WriteBytes(entity_path, entity::WriteEntityText(seal));
    const test::CommandResult put = Run({"entity", path, "--gbk", "--put", entity_path});
    EXPECT_EQ(put.exit_code, 0) << put.err;
    return path;
  }

  test::CertTestPlatform platform_;
  crypto::CryptoLibrary crypto_;
  crypto::ExpectedSigner signer_;
};

TEST_F(VerifyCertCommandTest, PrintsTheSealsAnswerAndExitsByIt) {
  const entity::SealEntity signed_seal = SignedEntity();
  entity::SealEntity tampered = signed_seal;
  std::string signature = Signature();
  signature.back() = static_cast<char>(signature.back() ^ 0x01);
  tampered.SignData = Encrypt(signature);
  entity::SealEntity without_certificate = signed_seal;
  without_certificate.CertData.clear();

  const std::string good = DocumentWith(signed_seal, "good.docx");
  const std::string bad = DocumentWith(tampered, "tampered.docx");
  const std::string uncertified = DocumentWith(without_certificate, "uncertified.docx");

  struct Case {
    const char* what;
    std::string document;
    std::vector<std::string> options;
    int exit_code;
    std::string printed; // the whole output, or its start when `more` is set
    bool more = false;   // the verifier's own error follows
  } cases[] = {
      {"own certificate", good, {}, 0, "经证书校验，本签章是可靠的！\n"},
      {"changed signature", bad, {}, 1, "经证书校验，本签章不可靠！\n\n", true},
      {"no certificate", uncertified, {}, 1, "本签章没有绑定证书，无法校验!\n"},
      {"chosen: the signer's",
       good,
       {"--cert", CertFixtures::Path("alice.cer")},
       0,
       "经指定证书校验，本签章是可靠的！\n"},
      {"chosen: the signer's, PEM",
       good,
       {"--cert", CertFixtures::Path("alice.pem")},
       0,
       "经指定证书校验，本签章是可靠的！\n"},
      {"chosen: another",
       good,
       {"--cert", CertFixtures::Path("twin.cer")},
       1,
       "经指定证书校验，本签章不可靠！\n\n解密数据失败\n"},
      {"chosen: changed signature",
       bad,
       {"--cert", CertFixtures::Path("alice.cer")},
       1,
       "经指定证书校验，本签章不可靠！\n\n",
       true},
      // The chosen file is used even when the seal keeps no certificate of its own.
      {"chosen: seal without one",
       uncertified,
       {"--cert", CertFixtures::Path("alice.cer")},
       0,
       "经指定证书校验，本签章是可靠的！\n"},
  };
  for (const Case& c : cases) {
    const std::string before = test::ReadBytes(c.document);
    std::vector<std::string> args = {"verify-cert", c.document};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const test::CommandResult result = Run(args);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.what << ": " << result.err;
    if (c.more) {
      EXPECT_EQ(result.out.rfind(c.printed, 0), 0u) << c.what << ": " << result.out;
      EXPECT_GT(result.out.size(), c.printed.size() + 1) << c.what << ": no error follows";
    } else {
      EXPECT_EQ(result.out, c.printed) << c.what;
    }
    // A check only reads.
    EXPECT_EQ(test::ReadBytes(c.document), before) << c.what;
  }
}

TEST_F(VerifyCertCommandTest, RefusesWhatCannotBeChecked) {
  const std::string sealed = DocumentWith(SignedEntity(), "sealed.docx");
  // A new seal has no picture: its menu offers no checks.
  const std::string plain = platform_.path("plain.docx");
  ASSERT_EQ(Run({"new", plain}).exit_code, 0);
  ASSERT_EQ(Run({"insert", plain}).exit_code, 0);
  const std::string empty = platform_.path("empty.docx");
  ASSERT_EQ(Run({"new", empty}).exit_code, 0);

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string error; // part of the one-line error
  } cases[] = {
      {"missing certificate file",
       {"verify-cert", sealed, "--cert", platform_.path("nowhere.cer")},
       "no such certificate file"},
      {"a file that is no certificate",
       {"verify-cert", sealed, "--cert", CertFixtures::Path("content.txt")},
       "is not a certificate"},
      {"a key instead of a certificate",
       {"verify-cert", sealed, "--cert", CertFixtures::Path("alice.key")},
       "is not a certificate"},
      {"no such seal", {"verify-cert", sealed, "--seal", "2"}, "holds 1 seal"},
      {"document without seals", {"verify-cert", empty}, "holds no seal"},
      {"seal without pictures",
       {"verify-cert", plain, "--cert", CertFixtures::Path("alice.cer")},
       "does not offer the check"},
      {"unreadable document", {"verify-cert", platform_.path("nowhere.docx")}, "nowhere.docx"},
  };
  for (const Case& c : cases) {
    const test::CommandResult result = Run(c.args);
    EXPECT_EQ(result.exit_code, 2) << c.what << ": " << result.out;
    EXPECT_NE(result.err.find(c.error), std::string::npos) << c.what << ": " << result.err;
    EXPECT_TRUE(result.out.empty()) << c.what << ": " << result.out;
  }
}

} // namespace
} // namespace veq
