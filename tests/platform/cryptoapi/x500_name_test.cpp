// The subject text is stored in signed pass records and compared byte for byte, so its exact
// form matters: attribute names, order, separators, quoting and the ANSI code page.
#include "platform/cryptoapi/cert_api.h"
#include "platform/text/text.h"
#include "tests/platform/cryptoapi/test_certificates.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace veq::platform {
namespace {

using test::NameAttribute;

// One row of the table: `what` is printed on failure, `subject` is handed to MakeTestCertificate
// in the order given, and `expected_utf8` is the subject text written in UTF-8, which the test
// converts to the ANSI code page before comparing.
struct SubjectCase {
  const char* what;
  std::vector<NameAttribute> subject;
  const char* expected_utf8;
};

// Writes each UTF-16 code unit high byte first, so a BMPString value can be given as raw bytes; a
// unit 0x1234 becomes the bytes 0x12 then 0x34, and the two units of a surrogate pair are written
// one after the other.
std::string Utf16Be(const std::u16string& text) {
  std::string bytes;
  for (char16_t c : text) {
    bytes += static_cast<char>(c >> 8);
    bytes += static_cast<char>(c & 0xFF);
  }
  return bytes;
}

// The vector is a function-local static, built once on first use and shared by ValuesIn for every
// instantiated test.
const std::vector<SubjectCase>& SubjectCases() {
  static const std::vector<SubjectCase> cases = {
      {"encoded order, comma and blank between",
       {{"C", "CN"}, {"O", "Norvale"}, {"OU", "Seal Office"}, {"CN", "Alice Zhang"}},
       "C=CN, O=Norvale, OU=Seal Office, CN=Alice Zhang"},
      {"short names of the platform",
       {{"L", "Beijing"},
        {"ST", "Beijing Shi"},
        {"street", "1 Main Road"},
        {"title", "Clerk"},
        {"GN", "Alice"},
        {"SN", "Zhang"},
        {"initials", "AZ"},
        {"serialNumber", "42"},
        {"emailAddress", "alice@example.com"},
        {"DC", "example"}},
       "L=Beijing, S=Beijing Shi, STREET=1 Main Road, T=Clerk, G=Alice, SN=Zhang, I=AZ, "
       "SERIALNUMBER=42, E=alice@example.com, DC=example"},
      {"unknown attribute by its number", {{"1.2.3.4", "x"}, {"CN", "A"}}, "OID.1.2.3.4=x, CN=A"},
      {"multi-valued RDN", {{"CN", "A"}, {"title", "B", MBSTRING_UTF8, true}}, "CN=A + T=B"},
      {"comma quoted", {{"CN", "Zhang, San"}}, "CN=\"Zhang, San\""},
      {"inner quote doubled", {{"CN", "say \"hi\""}}, "CN=\"say \"\"hi\"\"\""},
      {"leading blank quoted", {{"CN", " lead"}}, "CN=\" lead\""},
      {"trailing blank quoted", {{"CN", "trail "}}, "CN=\"trail \""},
      {"empty value quoted", {{"1.2.3.4", ""}, {"CN", "A"}}, "OID.1.2.3.4=\"\", CN=A"},
      {"inner blanks not quoted", {{"CN", "a  b"}}, "CN=a  b"},
      {"each special character quoted",
       {{"O", "a+b"}, {"O", "a=b"}, {"O", "a<b"}, {"O", "a>b"}, {"O", "a#b"}, {"O", "a;b"}},
       "O=\"a+b\", O=\"a=b\", O=\"a<b\", O=\"a>b\", O=\"a#b\", O=\"a;b\""},
      {"Chinese UTF8String",
       {{"C", "CN"}, {"O", "诺瓦尔科技"}, {"OU", "电子签章部"}, {"CN", "张三"}},
       "C=CN, O=诺瓦尔科技, OU=电子签章部, CN=张三"},
      {"Chinese BMPString", {{"CN", Utf16Be(u"李四"), V_ASN1_BMPSTRING}}, "CN=李四"},
      {"character GBK lacks", {{"CN", "a\xF0\x9F\x98\x80z"}}, "CN=a?z"},
  };
  return cases;
}

// platform_ exists for the whole test body, which reaches the certificate functions through
// Current(); NotACertificateGivesEmpty builds the same object locally instead.
class SubjectStringTest : public ::testing::TestWithParam<SubjectCase> {
protected:
  test::CertTestPlatform platform_;
};

// Both paths must give the same bytes: X500SubjectOf on the DER and the subject field of a context
// made from that DER.
TEST_P(SubjectStringTest, MatchesPlatformForm) {
  const SubjectCase& c = GetParam();
  test::TestCertificate certificate = test::MakeTestCertificate(c.subject);
  // The expected text is converted with the same code page the code under test uses, so the byte
  // comparison holds on any ANSI code page the platform is set to.
  std::string expected = text::Utf8ToAnsi(c.expected_utf8);
  EXPECT_EQ(X500SubjectOf(certificate.der), expected) << c.what;
  CertContextPtr context =
      Current().certs->CreateCertificateContext(kCertMessageEncoding, certificate.der);
  // ASSERT ends the test here when creation fails, so the dereference below never sees a null
  // context.
  ASSERT_TRUE(context);
  EXPECT_EQ(context->subject, expected);
}

// Instantiates one test per table entry, in table order.
INSTANTIATE_TEST_SUITE_P(Subjects, SubjectStringTest, ::testing::ValuesIn(SubjectCases()));

// Malformed input and empty input both yield an empty string rather than an error.
TEST(SubjectString, NotACertificateGivesEmpty) {
  test::CertTestPlatform platform;
  EXPECT_EQ(X500SubjectOf("not a certificate"), "");
  EXPECT_EQ(X500SubjectOf(""), "");
}

} // namespace
} // namespace veq::platform
