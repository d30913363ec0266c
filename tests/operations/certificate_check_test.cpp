// The certificate check of a seal: what the user is told for each outcome, the certificate
// file written from the seal (or reused), and the silent end when it cannot be written.
#include "platform/text/text.h"
#include "platform/ui/ui_types.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_cert_store.h"
#include "src/crypto/system_keys.h"
#include "src/operations/certificate_check.h"
#include "src/resources/strings.h"
#include "tests/crypto/cert_fixtures.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace veq::operations {
namespace {

using test::CertFixtures;
using text::Utf8ToAnsi;

// Each test starts from the same seal. Its certificate and signature are encrypted as text with
// the system key. The fake clock stands 60 seconds after the fixture certificate's not_before.
class SealCertCheckTest : public ::testing::Test {
protected:
  SealCertCheckTest() {
    // alice goes into two stores that differ only in the third argument: true for MY, false for
    // KEYLESS. SignedBy can then produce a signature from either store.
    platform_.AddToStore("MY", "alice", true);
    platform_.AddToStore("KEYLESS", "alice", false);
    platform_.clock().Set(platform_.Context("alice")->not_before + 60);
    seal_.cert_name = "1173103689.cer";
    seal_.cert_data = Encrypt(CertFixtures::Bytes("alice.cer"));
    seal_.sign_data = Encrypt(SignedBy("MY"));
  }

  // A failed encryption gives an empty text. That is the same as a seal with no certificate, which
  // SealWithoutCertificateCannotBeChecked expects to be reported as such.
  std::string Encrypt(const std::string& bytes) {
    return crypto_.EncryptToText(crypto::SystemKey(), bytes).value_or("");
  }

  // Signs one fixed text with the certificate selected as "Alice" in the named store and returns
  // the raw bytes. The output path is always signed.dat, so each call overwrites the last
  // signature.
  std::string SignedBy(const std::string& store_name) {
    crypto::SystemCertStore store(signer_, crypto_);
    store.Open(store_name);
    store.SelectCert("Alice");
    const std::string path = platform_.path("signed.dat");
    EXPECT_EQ(store.Sign(Utf8ToAnsi("Norvale科技发展有限公司 电子签章系统"), path, 1, 0), 1);
    return test::ReadBytes(path);
  }

  // The check is expected to write the seal's certificate here. The path is the temporary
  // directory string with cert_name appended directly, with no separator added.
  std::string SealCertificatePath() {
    return platform_.platform().files->TempDirectory() + seal_.cert_name;
  }

  // Mode 0 checks against the seal's own certificate. Mode 1 checks against the file at `chosen`,
  // which mode 0 leaves empty.
  CertificateCheckResult Check(int mode, const std::string& chosen = "") {
    return CheckSealCertificate(seal_, mode, chosen, signer_, crypto_);
  }

  test::CertTestPlatform platform_;
  crypto::CryptoLibrary crypto_;
  crypto::ExpectedSigner signer_;
  SealCertificateData seal_;
};

// The expected message is converted from UTF-8 to ANSI before comparing, because the result
// carries ANSI text.
void ExpectTold(const CertificateCheckResult& told, int result, const std::string& message_utf8,
                int caption_id, UINT icon) {
  EXPECT_EQ(told.result, result);
  EXPECT_TRUE(told.show_message);
  EXPECT_EQ(told.message, Utf8ToAnsi(message_utf8));
  EXPECT_EQ(told.caption_id, caption_id);
  EXPECT_EQ(told.icon, icon);
}

// With no certificate data the check stops at once with result 0 and an information box.
TEST_F(SealCertCheckTest, SealWithoutCertificateCannotBeChecked) {
  seal_.cert_data.clear();
  ExpectTold(Check(0), 0, "本签章没有绑定证书，无法校验!", resources::IDS_CAPTION_INFO,
             MB_ICONINFORMATION);
}

// The certificate file did not exist beforehand, so the check writes the seal's decrypted
// certificate to the temporary folder. The file is left there afterwards with the fixture bytes.
TEST_F(SealCertCheckTest, SealsOwnCertificateVerifiesAndStaysInTemp) {
  ExpectTold(Check(0), 1, "经证书校验，本签章是可靠的！", resources::IDS_CAPTION_INFO,
             MB_ICONINFORMATION);
  EXPECT_EQ(test::ReadBytes(SealCertificatePath()), CertFixtures::Bytes("alice.cer"));
}

// A signature made through the KEYLESS store entry is still accepted against the seal's
// certificate.
TEST_F(SealCertCheckTest, KeylessSealVerifiesAgainstItsOwnCertificate) {
  seal_.sign_data = Encrypt(SignedBy("KEYLESS"));
  ExpectTold(Check(0), 1, "经证书校验，本签章是可靠的！", resources::IDS_CAPTION_INFO,
             MB_ICONINFORMATION);
}

// A file already at the certificate path is read as it stands instead of being rewritten from the
// seal. Checking against twin.cer fails with the decryption detail on a warning, and the file's
// bytes stay twin.cer's.
TEST_F(SealCertCheckTest, ExistingCertificateFileIsUsedAsItIs) {
  test::WriteBytes(SealCertificatePath(), CertFixtures::Bytes("twin.cer"));
  ExpectTold(Check(0), 0, "经证书校验，本签章不可靠！\r\n\r\n解密数据失败",
             resources::IDS_CAPTION_ATTENTION, MB_ICONWARNING);
  EXPECT_EQ(test::ReadBytes(SealCertificatePath()), CertFixtures::Bytes("twin.cer"));
}

// Each case makes the certificate file impossible to obtain. Three cases keep the fixture's valid
// encrypted data, so only the name is at fault in them. Every case must end with result 0, no
// message shown and an empty text.
TEST_F(SealCertCheckTest, EndsSilentlyWhenTheCertificateFileCannotBeHad) {
  struct Case {
    const char* what;
    std::string cert_name;
    std::string cert_data;
  } cases[] = {
      {"certificate text does not decrypt", "a.cer", "not an encrypted text"},
      {"name climbs out of the temporary folder", "../escaped.cer", seal_.cert_data},
      {"name is a path", "sub/dir.cer", seal_.cert_data},
      {"no name", "", seal_.cert_data},
  };
  for (const Case& c : cases) {
    seal_.cert_name = c.cert_name;
    seal_.cert_data = c.cert_data;
    CertificateCheckResult told = Check(0);
    EXPECT_EQ(told.result, 0) << c.what;
    EXPECT_FALSE(told.show_message) << c.what;
    EXPECT_EQ(told.message, "") << c.what;
  }
  // The "../escaped.cer" case must not have created escaped.cer in the platform's test folder.
  EXPECT_FALSE(std::filesystem::exists(platform_.path("escaped.cer")));
}

// Choosing a file adds a different lead-in to both messages. Otherwise the outcomes mirror mode 0:
// alice.cer verifies and twin.cer fails with the decryption detail.
TEST_F(SealCertCheckTest, ChosenCertificateFile) {
  struct Case {
    std::string chosen;
    int result;
    const char* message_utf8;
    int caption_id;
    UINT icon;
  } cases[] = {
      {CertFixtures::Path("alice.cer"), 1, "经指定证书校验，本签章是可靠的！",
       resources::IDS_CAPTION_INFO, MB_ICONINFORMATION},
      {CertFixtures::Path("twin.cer"), 0, "经指定证书校验，本签章不可靠！\r\n\r\n解密数据失败",
       resources::IDS_CAPTION_ATTENTION, MB_ICONWARNING},
  };
  for (const Case& c : cases)
    ExpectTold(Check(1, c.chosen), c.result, c.message_utf8, c.caption_id, c.icon);
  // The chosen file is used even when the seal keeps no certificate of its own.
  seal_.cert_data.clear();
  EXPECT_EQ(Check(1, CertFixtures::Path("alice.cer")).result, 1);
}

} // namespace
} // namespace veq::operations
