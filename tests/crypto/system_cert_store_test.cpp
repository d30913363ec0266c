// The certificate store as the seal control uses it: listing and choosing certificates by
// common name, the validity check, signing into a file, and verifying signed messages and
// pass records against the expected signer.
#include "platform/text/text.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/signing.h"
#include "src/crypto/system_cert_store.h"
#include "src/crypto/system_keys.h"
#include "tests/crypto/cert_fixtures.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace veq::crypto {
namespace {

using test::CertFixtures;
using text::Utf8ToAnsi;

class SystemCertStoreTest : public ::testing::Test {
protected:
  // Store order matters: listing follows it, and selection takes the first match. So "Alice" picks
  // alice over twin.
  SystemCertStoreTest() {
    // Store order: alice (with key), nocn, comma, chinese (with key), twin (same common name
    // as alice, no key).
    platform_.AddToStore("MY", "alice", true);
    platform_.AddToStore("MY", "nocn", true);
    platform_.AddToStore("MY", "comma", false);
    platform_.AddToStore("MY", "chinese", true);
    platform_.AddToStore("MY", "twin", false);
    // A store where alice has no key: she can only write pass records.
    platform_.AddToStore("KEYLESS", "alice", false);
    // Both the validity cases and the pass-record checks compare against this context's bounds,
    // subject and DER bytes.
    alice_ = platform_.Context("alice");
    // The signing tests need Alice's certificate to be valid on the test clock.
    platform_.clock().Set(alice_->not_before + 60);
  }

  // Paths inside the test platform's folder.
  std::string Temp(const std::string& name) { return platform_.path(name); }

  // Alice signs the text in store `store_name` into a file; the file's bytes.
  std::string SignedBy(const std::string& store_name, const std::string& text, int embed,
                       int include_certificate) {
    // Each call uses a fresh store but the shared signer_, so Open writes the store name into
    // signer_.
    SystemCertStore store(signer_, crypto_);
    EXPECT_EQ(store.Open(store_name), 1);
    EXPECT_EQ(store.SelectCert("Alice"), 1);
    const std::string path = Temp("signed.dat");
    // embed 1 puts the text inside the message. embed 0 gives the detached form that
    // DetachedSignatureDoesNotVerify refuses.
    EXPECT_EQ(store.Sign(text, path, embed, include_certificate), 1) << store.error();
    EXPECT_EQ(store.error(), "");
    return test::ReadBytes(path);
  }

  // Verifies bytes handed over as the encrypted text the seal keeps.
  int VerifyBytes(const std::string& bytes, const std::string& spec, int mode,
                  std::string* error = nullptr, std::string* content = nullptr) {
    // Bytes are encrypted under SystemKey into the text form a slot holds. Verify's last argument
    // 0 then passes that text directly instead of a file path.
    std::optional<std::string> text = crypto_.EncryptToText(SystemKey(), bytes);
    EXPECT_TRUE(text) << crypto_.LastError();
    SystemCertStore store(signer_, crypto_);
    // Mode 2 reads spec as a certificate file, mode 1 as a common name in the store, and mode 0
    // expects no certificate and relies on one carried by the message.
    int result = store.Verify(spec, text.value_or(""), mode, 0);
    if (error)
      *error = store.error();
    if (content)
      *content = store.content();
    return result;
  }

  test::CertTestPlatform platform_;
  CryptoLibrary crypto_;
  // Shared by every store in a test. Open and LoadSignerCertificate record into it what they
  // opened or found.
  ExpectedSigner signer_;
  platform::CertContextPtr alice_;
  const std::string text_ = Utf8ToAnsi("Norvale科技发展有限公司 电子签章系统");
};

TEST(ExtractFieldTest, CutsBetweenPrefixAndTerminator) {
  struct Case {
    const char* text;
    const char* prefix;
    const char* terminator;
    const char* expected;
  } cases[] = {
      {"C=CN, O=Norvale, CN=Alice", "CN=", ",", "Alice"},
      {"CN=Alice, O=Norvale", "CN=", ",", "Alice"},
      {"C=CN, O=Norvale", "CN=", ",", ""},
      {"CN=\"Zhang, San\", C=CN", "CN=", ",", "\"Zhang"},
      {"CN=,O=x", "CN=", ",", ",O=x"}, // terminator at the start: the rest
      {"a|b|c", "|", "|", "b"},
      {"", "CN=", ",", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExtractField(c.text, c.prefix, c.terminator), c.expected) << c.text;
}

TEST_F(SystemCertStoreTest, ListsCommonNamesInStoreOrder) {
  SystemCertStore store(signer_, crypto_);
  // An unopened store lists nothing.
  EXPECT_EQ(store.ListCertNames(), "") << "nothing before Open";
  ASSERT_EQ(store.Open("MY"), 1);
  EXPECT_EQ(signer_.store_name, "MY");
  // No common name: not listed. A comma cuts the name (the value is quoted, so the quote
  // stays). Chinese names come as GBK.
  EXPECT_EQ(store.ListCertNames(), "Alice\r\n\"Zhang\r\n" + Utf8ToAnsi("张三") + "\r\nAlice\r\n");
}

TEST_F(SystemCertStoreTest, SelectsTheFirstCertificateWithTheName) {
  struct Case {
    std::string name;
    int expected;
    std::string certificate; // fixture name when selected
    std::string error_utf8;
  };
  // Selection compares the listed, cut-down name exactly and case-sensitively. So "\"Zhang"
  // matches while "Zhang, San" and "alice" do not. An empty name has its own error.
  const std::vector<Case> cases = {
      {"Alice", 1, "alice", ""},
      {"\"Zhang", 1, "comma", ""},
      {Utf8ToAnsi("张三"), 1, "chinese", ""},
      {"Zhang, San", 0, "", "指定的证书不存在！"},
      {"No Name Org", 0, "", "指定的证书不存在！"},
      {"alice", 0, "", "指定的证书不存在！"},
      {"", 0, "", "必须指定证书名称！"},
  };
  for (const Case& c : cases) {
    SystemCertStore store(signer_, crypto_);
    ASSERT_EQ(store.Open("MY"), 1);
    EXPECT_EQ(store.SelectCert(c.name), c.expected) << c.name;
    EXPECT_EQ(store.error(), Utf8ToAnsi(c.error_utf8)) << c.name;
    if (c.expected == 1) {
      ASSERT_TRUE(store.certificate());
      EXPECT_EQ(store.certificate()->der, CertFixtures::Bytes(c.certificate + ".cer"));
    }
  }
  EXPECT_EQ(platform_.Context("chinese")->subject,
            Utf8ToAnsi("C=CN, O=诺瓦尔科技, OU=电子签章部, CN=张三"));
}

// SelectCert needs an open store. A failed Open still records the store name in signer_. Close
// drops the selected certificate, so SelectCert needs a new Open.
TEST_F(SystemCertStoreTest, StoreMustBeOpen) {
  SystemCertStore store(signer_, crypto_);
  EXPECT_EQ(store.SelectCert("Alice"), 0);
  EXPECT_EQ(store.error(), Utf8ToAnsi("请先打开证书库！"));
  EXPECT_EQ(store.Open("no/such"), 0);
  EXPECT_EQ(store.error(), Utf8ToAnsi("打开证书库错误！"));
  EXPECT_EQ(signer_.store_name, "no/such");
  ASSERT_EQ(store.Open("MY"), 1);
  ASSERT_EQ(store.SelectCert("Alice"), 1);
  store.Close();
  EXPECT_FALSE(store.certificate());
  EXPECT_EQ(store.SelectCert("Alice"), 0);
  EXPECT_EQ(store.error(), Utf8ToAnsi("请先打开证书库！"));
}

TEST_F(SystemCertStoreTest, ChecksValidityAtTheMoment) {
  SystemCertStore store(signer_, crypto_);
  // Before any certificate is selected, CheckValidity returns 0 with its own error.
  EXPECT_EQ(store.CheckValidity(0), 0);
  EXPECT_EQ(store.error(), Utf8ToAnsi("没有指定证书！"));
  ASSERT_EQ(store.Open("MY"), 1);
  ASSERT_EQ(store.SelectCert("Alice"), 1);
  const std::int64_t begin = alice_->not_before;
  const std::int64_t end = alice_->not_after;
  struct Case {
    std::int64_t moment;
    std::int64_t clock;
    int expected;
  } cases[] = {
      {begin - 1, 0, 0},
      {begin, 0, 1},
      // An hour either side of an end counts as that moment, whatever the local zone.
      {begin + 3600, 0, 1},
      {end - 3600, 0, 1},
      {end, 0, 1},
      {end + 1, 0, 0},
      // No moment: the clock's now.
      {0, begin - 10, 0},
      {0, begin + 10, 1},
      {-5, end + 10, 0},
  };
  for (const Case& c : cases) {
    if (c.clock)
      platform_.clock().Set(c.clock);
    EXPECT_EQ(store.CheckValidity(c.moment), c.expected) << c.moment << " at " << c.clock;
    if (c.expected == 0) {
      EXPECT_EQ(store.error(), Utf8ToAnsi("证书还未生效或已过期！"));
    }
  }
}

TEST_F(SystemCertStoreTest, SignRefusesMissingArguments) {
  struct Case {
    std::string text;
    std::string path;
    bool select;
    const char* error_utf8;
  };
  // The checks run in this order: empty text, then empty path, then no selected certificate.
  const std::vector<Case> cases = {
      {"", "out.dat", true, "需要加密签名的字串不能为空值！"},
      {"text", "", true, "必须指定保存的文件及路径！"},
      {"text", "out.dat", false, "没有找到指定的证书"},
  };
  for (const Case& c : cases) {
    SystemCertStore store(signer_, crypto_);
    ASSERT_EQ(store.Open("MY"), 1);
    if (c.select) {
      ASSERT_EQ(store.SelectCert("Alice"), 1);
    }
    const std::string path = c.path.empty() ? "" : Temp(c.path);
    EXPECT_EQ(store.Sign(c.text, path, 1, 0), 0);
    EXPECT_EQ(store.error(), Utf8ToAnsi(c.error_utf8));
  }
}

TEST_F(SystemCertStoreTest, SignedMessageVerifiesByEachSource) {
  const std::string alice_file = CertFixtures::Path("alice.cer");
  const std::string without_certificate = SignedBy("MY", text_, 1, 0);
  const std::string with_certificate = SignedBy("MY", text_, 1, 1);
  struct Case {
    const char* what;
    const std::string* signed_bytes;
    std::string spec;
    int mode;
    int expected;
  } cases[] = {
      {"certificate file", &without_certificate, alice_file, 2, 1},
      {"store, by common name", &without_certificate, "Alice", 1, 1},
      {"the message's own certificate", &with_certificate, "", 0, 1},
      {"message without certificate, none expected", &without_certificate, "", 0, 0},
      {"another certificate, same subject", &without_certificate, CertFixtures::Path("twin.cer"), 2,
       0},
      {"missing certificate file", &without_certificate, Temp("missing.cer"), 2, 0},
      {"unknown common name", &without_certificate, "Bob", 1, 0},
  };
  for (const Case& c : cases) {
    std::string error, content;
    EXPECT_EQ(VerifyBytes(*c.signed_bytes, c.spec, c.mode, &error, &content), c.expected) << c.what;
    // Content is filled only on success. Every failure reports the same decrypt-failure error.
    EXPECT_EQ(content, c.expected ? text_ : "") << c.what;
    EXPECT_EQ(error, c.expected ? "" : Utf8ToAnsi("解密数据失败")) << c.what;
  }
}

TEST_F(SystemCertStoreTest, DetachedSignatureDoesNotVerify) {
  std::string error;
  EXPECT_EQ(VerifyBytes(SignedBy("MY", text_, 0, 1), "", 0, &error), 0);
  EXPECT_EQ(error, Utf8ToAnsi("解密数据失败"));
}

TEST_F(SystemCertStoreTest, OneChangedByteIsNotVerified) {
  std::string bytes = SignedBy("MY", text_, 1, 0);
  // Flipping one bit ten bytes from the end must break verification.
  bytes[bytes.size() - 10] ^= 0x20;
  std::string error;
  EXPECT_EQ(VerifyBytes(bytes, CertFixtures::Path("alice.cer"), 2, &error), 0);
  EXPECT_EQ(error, Utf8ToAnsi("解密数据失败"));
}

TEST_F(SystemCertStoreTest, VerifiesTheOpensslToolsMessage) {
  // signed.p7 and content.txt are fixture files. The message was produced outside this code.
  const std::string expected = CertFixtures::Bytes("content.txt");
  std::string content;
  EXPECT_EQ(VerifyBytes(CertFixtures::Bytes("signed.p7"), CertFixtures::Path("alice.cer"), 2,
                        nullptr, &content),
            1);
  EXPECT_EQ(content, expected);
  // The same message read from its file.
  SystemCertStore store(signer_, crypto_);
  // The last argument 1 makes Verify read the second argument as a file path.
  EXPECT_EQ(store.Verify(CertFixtures::Path("alice.cer"), CertFixtures::Path("signed.p7"), 2, 1),
            1);
  EXPECT_EQ(store.content(), expected);
}

TEST_F(SystemCertStoreTest, UnreadableInputFileFails) {
  SystemCertStore store(signer_, crypto_);
  ASSERT_EQ(store.Verify(CertFixtures::Path("alice.cer"), CertFixtures::Path("signed.p7"), 2, 1),
            1);
  ASSERT_NE(store.content(), "");
  // A failed read clears the content left by the earlier success.
  EXPECT_EQ(store.Verify(CertFixtures::Path("alice.cer"), Temp("missing.dat"), 2, 1), 0);
  EXPECT_EQ(store.error(), Utf8ToAnsi("打开文件错误"));
  EXPECT_EQ(store.content(), "");
}

TEST_F(SystemCertStoreTest, KeylessCertificateWritesPassRecord) {
  const std::string record = SignedBy("KEYLESS", text_, 1, 0);
  const std::string separator = "\r\n--END--\r\n";
  // A store whose certificate has no private key writes a pass record instead of a signature. It
  // holds a marker, a PASS line, the subject, the DER length and the DER bytes, each joined by the
  // separator. The signed text itself does not appear.
  const std::string expected = Utf8ToAnsi("Norvale电子签章系统 - Kelvadorin - 2004") + separator +
                               "RWK said PASS!" + separator +
                               "C=CN, O=Norvale, OU=Seal Office, CN=Alice" + separator +
                               std::to_string(alice_->der.size()) + separator + alice_->der;
  EXPECT_EQ(record, expected);
}

TEST_F(SystemCertStoreTest, PassRecordCountsOnlyForTheExpectedCertificate) {
  const std::string record = SignedBy("KEYLESS", text_, 1, 0);
  const std::string separator = "\r\n--END--\r\n";
  std::string wrong_length = record;
  const std::string length_field = separator + std::to_string(alice_->der.size()) + separator;
  wrong_length.replace(wrong_length.find(length_field), length_field.size(),
                       separator + std::to_string(alice_->der.size() + 1) + separator);
  std::string wrong_marker = record;
  wrong_marker[0] = 'X';
  const std::string twin_der = CertFixtures::Bytes("twin.cer");
  // Equal length keeps the record's layout, so writing twin's bytes over the tail changes only the
  // certificate bytes.
  ASSERT_EQ(twin_der.size(), alice_->der.size()) << "the twin must differ in bytes only";
  std::string twin_bytes = record;
  twin_bytes.replace(twin_bytes.size() - twin_der.size(), twin_der.size(), twin_der);

  const std::string alice_file = CertFixtures::Path("alice.cer");
  struct Case {
    const char* what;
    std::string data;
    std::string spec;
    int mode;
    int expected;
  } cases[] = {
      {"certificate file", record, alice_file, 2, 1},
      {"store, by common name", record, "Alice", 1, 1},
      {"nothing expected", record, "", 0, 0},
      {"other certificate, same subject and length", record, CertFixtures::Path("twin.cer"), 2, 0},
      {"carries other certificate bytes", twin_bytes, alice_file, 2, 0},
      {"length field differs", wrong_length, alice_file, 2, 0},
      {"marker differs", wrong_marker, alice_file, 2, 0},
      {"a byte after the certificate", record + "x", alice_file, 2, 0},
      {"certificate cut short", record.substr(0, record.size() - 1), alice_file, 2, 0},
      {"expected certificate missing", record, Temp("missing.cer"), 2, 0},
      {"empty data", "", alice_file, 2, 0},
  };
  for (const Case& c : cases) {
    std::string error, content;
    EXPECT_EQ(VerifyBytes(c.data, c.spec, c.mode, &error, &content), c.expected) << c.what;
    EXPECT_EQ(content, "") << c.what;
    EXPECT_EQ(error, c.expected ? "" : Utf8ToAnsi("解密数据失败")) << c.what;
  }
}

TEST_F(SystemCertStoreTest, PassRecordWithNothingExpectedFailsEvenAfterALoad) {
  const std::string record = SignedBy("KEYLESS", text_, 1, 0);
  // This load records alice's subject in the shared signer_. The following mode 0 call must still
  // fail, so a signer recorded earlier does not stand in for an expected certificate.
  ASSERT_EQ(VerifyBytes(record, CertFixtures::Path("alice.cer"), 2), 1);
  EXPECT_EQ(signer_.signer_subject, alice_->subject);
  EXPECT_EQ(VerifyBytes(record, "", 0), 0);
}

TEST_F(SystemCertStoreTest, LoadSignerCertificateRecordsWhatItFound) {
  signer_.store_name = "MY";
  signer_.source_mode = 1;
  signer_.certificate_spec = Utf8ToAnsi("张三");
  // Reads store_name, source_mode and certificate_spec, and on success records the subject, DER
  // length and DER bytes in the signer.
  platform::CertContextPtr found = LoadSignerCertificate(signer_);
  ASSERT_TRUE(found);
  EXPECT_EQ(signer_.signer_subject, found->subject);
  EXPECT_EQ(signer_.signer_length, static_cast<int>(found->der.size()));

  signer_.source_mode = 2;
  signer_.certificate_spec = Temp("missing.cer");
  EXPECT_FALSE(LoadSignerCertificate(signer_));
  // A failed load leaves the values recorded by the previous one.
  EXPECT_EQ(signer_.signer_subject, found->subject) << "kept from the earlier load";

  signer_.certificate_spec = CertFixtures::Path("alice.cer");
  ASSERT_TRUE(LoadSignerCertificate(signer_));
  EXPECT_EQ(signer_.signer_subject, alice_->subject);
  EXPECT_EQ(signer_.signer_der, alice_->der);
}

TEST_F(SystemCertStoreTest, WritesTheCertificateFile) {
  // The error starts as "old" so the final check proves that success clears it.
  std::string error = "old";
  EXPECT_EQ(WriteCertificateFile(nullptr, Temp("c.cer"), error), 0);
  EXPECT_EQ(error, Utf8ToAnsi("请先指定证书Context！"));
  // A folder that does not exist makes the write fail with the write-file error.
  EXPECT_EQ(WriteCertificateFile(alice_.get(), Temp("no/such/folder/c.cer"), error), 0);
  EXPECT_EQ(error, Utf8ToAnsi("写文件错误！"));
  EXPECT_EQ(WriteCertificateFile(alice_.get(), Temp("c.cer"), error), 1);
  EXPECT_EQ(error, "");
  EXPECT_EQ(test::ReadBytes(Temp("c.cer")), alice_->der);
}

} // namespace
} // namespace veq::crypto
