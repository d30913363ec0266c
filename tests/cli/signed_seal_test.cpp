// Signed seals as a person meets them: a seal sealed with a certificate whose key is at hand
// carries a signature over its statement, veqseal verify judges it (valid, invalid binding,
// forged, unsigned) and names the parts that changed, and openssl accepts the signature over
// the statement 'veqseal digest --statement' writes.
#include "host/docx/zip_archive.h"
#include "platform/cryptoapi/signed_statement.h"
#include "platform/text/text.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_keys.h"
#include "src/entity/entity_text.h"
#include "tests/host/docx/docx_fixture.h"
#include "tests/platform/gdi/picture_fixtures.h"
#include "tests/support/command_runner.h"
#include "tests/support/edit_document.h"
#include "tests/support/seal_server_process.h"
#include "tests/support/test_key_pair.h"
#include "tests/support/test_platform.h"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace veq {
namespace {

using host::docx::testing::DocxSpec;
using host::docx::testing::Paragraph;

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A paragraph that ends its section.
std::string SectionEnd(const std::string& text) {
  return "<w:p><w:pPr><w:sectPr/></w:pPr><w:r><w:t xml:space=\"preserve\">" + text +
         "</w:t></w:r></w:p>";
}

std::string FormTextField(const std::string& name, const std::string& value) {
  return "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"><w:ffData><w:name w:val=\"" + name +
         "\"/><w:enabled/><w:textInput/></w:ffData></w:fldChar></w:r>"
         "<w:r><w:instrText xml:space=\"preserve\"> FORMTEXT </w:instrText></w:r>"
         "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
         "<w:r><w:t xml:space=\"preserve\">" +
         value + "</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";
}

class SignedSealTest : public ::testing::Test {
protected:
  void SetUp() override {
    static const test::TestKeyPair pair =
        test::MakeTestKeyPair({{"O", "Norvale"}, {"CN", "Alice"}});
    pair_ = pair;
    cert_pem_ = platform_.path("alice.pem");
    key_pem_ = platform_.path("alice.key");
    WriteBytes(cert_pem_, pair_.certificate_pem);
    WriteBytes(key_pem_, pair_.private_key_pem);
  }

  test::CommandResult Run(const std::vector<std::string>& args) {
    return test::RunVeqseal(platform_.home(), args, {}, {"TZ=UTC0"});
  }
  std::string RunOk(const std::vector<std::string>& args) {
    const test::CommandResult result = Run(args);
    EXPECT_EQ(result.exit_code, 0) << args[0] << ": " << result.err << result.out;
    return result.out;
  }

  // The seal's certificate with its key in "MY" (so sealing can sign), and in "ROOT" (so the
  // signature is trusted) when asked.
  void InstallCertificate(bool trusted) {
    RunOk({"certs", "import", cert_pem_, "--key", key_pem_});
    if (trusted)
      RunOk({"certs", "import", cert_pem_, "--store", "ROOT"});
  }

  // Two sections, the second with a form field, and one seal in the first paragraph.
  std::string Contract() {
    DocxSpec spec;
    spec.body = Paragraph("The first section") + SectionEnd("End of the first") +
                Paragraph("The second section") + FormTextField("Buyer", "ACME");
    const std::string path = platform_.path("contract.docx");
    WriteBytes(path, host::docx::testing::BuildDocx(spec));
    RunOk({"insert", path});
    return path;
  }

  // Seals the document's seal from a template of this computer's source with the certificate.
  void SealIt(const std::string& path) {
    auto bitmap = test::pictures::MakeBmp(2, 2, 24, [](int, int) { return 0xFF0000u; });
    entity::SealEntity seal;
    seal.UserName = "Alice";
    seal.m_lSealFunction = 2;
    seal.m_bLockFile = 0;
    seal.SealImageName = "1700000000.DAT";
    seal.SealImage =
        crypto_.EncryptToText(crypto::SystemKey(), std::string(bitmap.begin(), bitmap.end()))
            .value_or("");
    seal.CertName = "1700000000.CER";
    seal.CertData = crypto_.EncryptToText(crypto::SystemKey(), pair_.certificate_der).value_or("");
    const std::string template_path = platform_.path("template.txt");
    WriteBytes(template_path, entity::WriteEntityText(seal));
    const std::string password = platform_.path("batch.pw");
    WriteBytes(password, "VEQ-Batch-2004\n");
    RunOk({"batch", "--template", template_path, "--password-file", password, path});
  }

  entity::SealEntity ReadEntity(const std::string& path) {
    entity::SealEntity seal;
    EXPECT_TRUE(entity::ParseEntityText(seal, RunOk({"entity", path, "--gbk"})));
    return seal;
  }

  void PutEntity(const std::string& path, const entity::SealEntity& seal) {
    const std::string entity_path = platform_.path("entity.txt");
    WriteBytes(entity_path, entity::WriteEntityText(seal));
    RunOk({"entity", path, "--gbk", "--put", entity_path});
  }

  std::string DigestNow(const std::string& path) {
    const std::string out = RunOk({"digest", path});
    std::smatch match;
    EXPECT_TRUE(std::regex_match(out, match, std::regex("seal 1: (\\S+) (.*)\n"))) << out;
    return match.size() > 1 ? match[1].str() : std::string();
  }
  test::TestPlatform platform_;
  crypto::CryptoLibrary crypto_;
  test::TestKeyPair pair_;
  std::string cert_pem_;
  std::string key_pem_;
};

TEST_F(SignedSealTest, ASealSignedWithATrustedCertificateIsValidAndOpensslAgrees) {
  InstallCertificate(true);
  const std::string path = Contract();
  SealIt(path);
  const entity::SealEntity sealed = ReadEntity(path);
  EXPECT_FALSE(sealed.SpareText1.empty()) << "signed";
  EXPECT_TRUE(sealed.SpareText2.empty()) << "no time-stamp authority is set";
  EXPECT_EQ(sealed.SpareText3.rfind("VEQ-SEAL-STATEMENT 1\n", 0), 0u) << sealed.SpareText3;

  const test::CommandResult verified = Run({"verify", path});
  EXPECT_EQ(verified.exit_code, 0) << verified.err << verified.out;
  EXPECT_NE(verified.out.find("  verdict: valid\n  signature: valid\n"), std::string::npos)
      << verified.out;
  EXPECT_NE(verified.out.find("signed by: O=Norvale, CN=Alice"), std::string::npos) << verified.out;
  EXPECT_NE(verified.out.find("trusted time: none"), std::string::npos) << verified.out;

  const std::string statement = platform_.path("statement");
  const std::string digest_text = platform_.path("digest.txt");
  RunOk({"digest", path, "--statement", statement, "--text", digest_text});
  EXPECT_EQ(test::ReadFileBytes(statement), sealed.SpareText3)
      << "the statement made now is the one signed";
  EXPECT_NE(sealed.SpareText3.find(
                "\ndigest-text " +
                platform::HexOf(platform::Sha256Of(test::ReadFileBytes(digest_text))) + "\n"),
            std::string::npos)
      << "the statement holds the hash of the exact digest text";
  const std::vector<std::string> cms_verify = {
      "/usr/bin/openssl", "cms",     "-verify", "-binary",
      "-inform",          "DER",     "-in",     statement + ".p7s",
      "-content",         statement, "-CAfile", cert_pem_,
      "-purpose",         "any",     "-out",    "/dev/null"};
  EXPECT_EQ(test::RunProgram(cms_verify), 0);
  WriteBytes(statement, test::ReadFileBytes(statement) + "part 00 forged\n");
  EXPECT_NE(test::RunProgram(cms_verify), 0) << "openssl refuses other bytes";
}

// The forgery a signature exists to catch: the bound text changed, the digest computed again
// and put into the seal. The binding check passes; the signature does not.
TEST_F(SignedSealTest, ARecomputedDigestIsReportedAsForged) {
  InstallCertificate(true);
  const std::string path = Contract();
  SealIt(path);
  test::EditBody(path, "The second section", "The second section, amended");
  entity::SealEntity forged = ReadEntity(path);
  forged.DocDigest = DigestNow(path);
  PutEntity(path, forged);

  const test::CommandResult verified = Run({"verify", path});
  EXPECT_EQ(verified.exit_code, 1) << verified.err;
  EXPECT_NE(verified.out.find("seal 1: 0 "), std::string::npos) << "the binding check passes";
  EXPECT_NE(verified.out.find("  verdict: forged\n"), std::string::npos) << verified.out;
  EXPECT_NE(verified.out.find("  signature: invalid (the document is not what was signed)"),
            std::string::npos)
      << verified.out;
  EXPECT_NE(verified.out.find("  changed: section 2\n"), std::string::npos) << verified.out;
  EXPECT_EQ(ReadEntity(path).Invalid, 0) << "the entity is not changed for it";

  const test::CommandResult json = Run({"verify", path, "--json"});
  EXPECT_EQ(json.exit_code, 1);
  EXPECT_TRUE(std::regex_search(json.out, std::regex("\"verdict\": \"forged\",\\s*"
                                                     "\"signature\": \"invalid\"")))
      << json.out;
}

// A change the binding check sees: the seal turns invalid and the report names the changed
// part and nothing else.
TEST_F(SignedSealTest, AChangeNamesOnlyThePartThatChanged) {
  const struct {
    const char* from;
    const char* to;
    const char* part;
  } cases[] = {
      {"The second section", "The second section, amended", "section 2"},
      {"The first section", "The first section, amended", "section 1"},
      // A form field's result is section text too.
      {"ACME", "EMCA", "section 2\",\\s*\"form field Buyer"},
  };
  InstallCertificate(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    const std::string path = Contract();
    SealIt(path);
    test::EditBody(path, c.from, c.to);
    const test::CommandResult verified = Run({"verify", path, "--json", "--no-save"});
    EXPECT_EQ(verified.exit_code, 1) << verified.err;
    EXPECT_TRUE(std::regex_search(verified.out, std::regex("\"verdict\": \"invalid\"")))
        << verified.out;
    EXPECT_TRUE(std::regex_search(
        verified.out,
        std::regex(std::string("\"changed_parts\": \\[\\s*\"") + c.part + "\"\\s*\\]")))
        << verified.out;
  }
}

TEST_F(SignedSealTest, WithoutAKeyTheSealIsUnsignedAndReportedAsBefore) {
  const std::string path = Contract();
  SealIt(path);
  const entity::SealEntity sealed = ReadEntity(path);
  EXPECT_TRUE(sealed.SpareText1.empty());
  EXPECT_TRUE(sealed.SpareText2.empty());
  EXPECT_FALSE(sealed.SpareText3.empty()) << "the statement is kept all the same";
  const test::CommandResult verified = Run({"verify", path});
  EXPECT_EQ(verified.exit_code, 0) << verified.err;
  EXPECT_EQ(verified.out, "seal 1: 0 original (原始签章)\n");
  const std::string json = RunOk({"verify", path, "--json"});
  EXPECT_TRUE(std::regex_search(json, std::regex("\"verdict\": \"unsigned\",\\s*"
                                                 "\"signature\": \"none\"")))
      << json;
}

// A signature whose certificate leads to no anchor in "ROOT" is not taken for valid, nor for a
// forgery: it holds over the document, and who signed it is shown for a person to judge.
TEST_F(SignedSealTest, AnUntrustedCertificateIsReportedAsUntrusted) {
  InstallCertificate(false);
  const std::string path = Contract();
  SealIt(path);
  const test::CommandResult verified = Run({"verify", path});
  EXPECT_EQ(verified.exit_code, 0) << verified.err;
  EXPECT_NE(verified.out.find("  verdict: untrusted\n"), std::string::npos) << verified.out;
  EXPECT_NE(verified.out.find("not trusted at the signing time"), std::string::npos)
      << verified.out;
}

// The reference server as the time-stamp authority: the token covers the signature value,
// verify shows the trusted time, and openssl accepts the token over the value.
TEST_F(SignedSealTest, TheReferenceServerStampsTheSignature) {
  const std::string data = platform_.path("server");
  ASSERT_EQ(test::RunSealServer({"init", "--data", data}).exit_code, 0);
  test::SealServerProcess server;
  ASSERT_TRUE(server.Start({"--data", data, "--listen", "127.0.0.1:0"})) << server.error();
  RunOk({"reg", "add", "HKLM\\SOFTWARE\\Norvale科技发展有限公司", "/v", "TSAURL", "/t", "REG_SZ",
         "/d", server.url() + "/tsa", "/f"});
  RunOk({"certs", "import", data + "/tsa/ca.pem", "--store", "ROOT"});
  InstallCertificate(true);
  const std::string path = Contract();
  SealIt(path);
  EXPECT_FALSE(ReadEntity(path).SpareText2.empty()) << "time-stamped";

  const test::CommandResult verified = Run({"verify", path});
  EXPECT_EQ(verified.exit_code, 0) << verified.err << verified.out;
  EXPECT_TRUE(std::regex_search(
      verified.out, std::regex("trusted time: .+ \\(O=veqseal-server, CN=veqseal-server "
                               "time-stamp authority\\)\n")))
      << verified.out;

  const std::string statement = platform_.path("statement");
  RunOk({"digest", path, "--statement", statement});
  EXPECT_EQ(
      test::RunProgram({"/usr/bin/openssl", "ts", "-verify", "-token_in", "-in", statement + ".tst",
                        "-data", statement + ".sig", "-CAfile", data + "/tsa/ca.pem"}),
      0);
  EXPECT_NE(
      test::RunProgram({"/usr/bin/openssl", "ts", "-verify", "-token_in", "-in", statement + ".tst",
                        "-data", statement, "-CAfile", data + "/tsa/ca.pem"}),
      0)
      << "the token covers the signature value, nothing else";

  // Without the authority's anchor the token proves nothing.
  RunOk({"certs", "remove", "veqseal-server time-stamp CA", "--store", "ROOT"});
  const test::CommandResult untrusted = Run({"verify", path});
  EXPECT_EQ(untrusted.exit_code, 1);
  EXPECT_NE(untrusted.out.find("the time stamp does not verify"), std::string::npos)
      << untrusted.out;
  server.Stop();
}

// A signature copied from another seal, or damaged, does not verify.
TEST_F(SignedSealTest, ADamagedSignatureIsInvalid) {
  InstallCertificate(true);
  const std::string path = Contract();
  SealIt(path);
  entity::SealEntity seal = ReadEntity(path);
  seal.SpareText1[40] = seal.SpareText1[40] == 'A' ? 'B' : 'A';
  PutEntity(path, seal);
  const test::CommandResult verified = Run({"verify", path});
  EXPECT_EQ(verified.exit_code, 1);
  EXPECT_NE(verified.out.find("  verdict: forged\n"), std::string::npos) << verified.out;
}

} // namespace
} // namespace veq
