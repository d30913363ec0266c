// Signed messages: the shape of what we sign (MD5, no attributes, content and certificate as
// asked), the size-then-content calling pattern, verification with the message's own or a
// supplied certificate, and that the openssl tool and we understand each other.
#include "platform/cryptoapi/cert_api.h"
#include "tests/platform/cryptoapi/test_certificates.h"
#include "tests/support/test_platform.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

// Passed to posix_spawnp so that the openssl tool inherits this process's environment, including
// the PATH it is looked up in.
extern char** environ;

namespace veq::platform {
namespace {

// Reads the whole file as raw bytes. A file that cannot be read gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The temporary stream writes the bytes in binary mode and closes at the end of the statement, so
// the file is complete before any tool reads it.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs the openssl tool with an argument vector; its exit status.
int RunOpenssl(std::vector<std::string> args) {
  // argv[0] must name the program. The char pointers point into args, which is not resized after
  // this loop, so they stay valid until the spawn.
  args.insert(args.begin(), "openssl");
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The tool's standard error goes to /dev/null. Only the exit status decides the outcome.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // -1 covers both a failed spawn and a child that did not exit normally. Neither case can be
  // mistaken for a real exit code in the range 0 to 255.
  if (spawned != 0)
    return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Fixture for the signing tests. The Signer certificate (key 0, serial 7) is stored with its key
// in MY, so signer_ is a stored context that can sign. keyless_ is the same certificate with no
// key. other_ is made with key 1, so Signer's signatures do not verify against it. at(0) throws if
// the add left the store empty.
class SignedMessageTest : public ::testing::Test {
protected:
  SignedMessageTest() {
    test::TestCertificate made = test::MakeTestCertificate("Signer", 0, 7);
    der_ = made.der;
    key_pem_ = made.key_pem;
    HCERTSTORE store = api().OpenSystemStore("MY");
    api().AddCertificate(store, made.der, made.key_pem);
    signer_ = api().EnumCertificates(store).at(0);
    api().CloseStore(store, 0);
    keyless_ = api().CreateCertificateContext(kCertMessageEncoding, made.der);
    other_ = api().CreateCertificateContext(kCertMessageEncoding,
                                            test::MakeTestCertificate("Other", 1, 8).der);
  }

  CertApi& api() { return *Current().certs; }

  // Signs through the two calls every caller makes: the size, then the bytes.
  std::string Sign(const std::string& content, bool detached, bool include_certificate,
                   CertContextPtr signer = nullptr) {
    SignMessagePara para;
    para.signer = signer ? signer : signer_;
    if (include_certificate)
      para.certificates.push_back(para.signer);
    // A null buffer asks only for the size. The second call writes the bytes and updates size, and
    // the result is cut to that size. Two spare bytes are allocated but are not offered in size.
    // An empty result stands for a failed size query.
    DWORD size = 0;
    if (!api().SignMessage(para, detached, content, nullptr, &size))
      return {};
    std::vector<BYTE> blob(size + 2);
    EXPECT_TRUE(api().SignMessage(para, detached, content, blob.data(), &size));
    return std::string(reinterpret_cast<char*>(blob.data()), size);
  }

  // Verifies through the two calls; nullopt when either fails.
  std::optional<std::string> Verify(const std::string& blob, CertContextPtr supplied,
                                    bool use_callback) {
    VerifyMessagePara para;
    if (use_callback)
      para.get_signer_certificate = [supplied] { return supplied; };
    DWORD size = 0;
    // Signer index 0. No context for the signer is asked back.
    if (!api().VerifyMessageSignature(para, 0, blob, nullptr, &size, nullptr))
      return std::nullopt;
    std::vector<BYTE> content(size + 2);
    if (!api().VerifyMessageSignature(para, 0, blob, content.data(), &size, nullptr))
      return std::nullopt;
    return std::string(reinterpret_cast<char*>(content.data()), size);
  }

  test::CertTestPlatform platform_;
  std::string der_;
  std::string key_pem_;
  CertContextPtr signer_;
  CertContextPtr keyless_;
  CertContextPtr other_;
  // The high bytes make sure the content goes through the sign and verify path unchanged, byte for
  // byte.
  const std::string text_ = "Norvale signed text \xB5\xE7\xD7\xD3";
};

struct ShapeCase {
  bool detached;
  bool include_certificate;
};

class SignedMessageShapeTest : public SignedMessageTest,
                               public ::testing::WithParamInterface<ShapeCase> {};

// The blob must parse as one DER PKCS#7 message. It must be of the signed type, be detached
// exactly when asked, and carry either one certificate or none. It must hold a single signer info
// that uses MD5 and has no authenticated or unauthenticated attributes.
TEST_P(SignedMessageShapeTest, HasTheAskedShape) {
  const ShapeCase c = GetParam();
  std::string blob = Sign(text_, c.detached, c.include_certificate);
  ASSERT_FALSE(blob.empty());
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(blob.data());
  // d2i_PKCS7 moves the cursor past the bytes it parsed. Comparing the cursor with the end of the
  // blob shows that no bytes follow the message.
  PKCS7* message = d2i_PKCS7(nullptr, &cursor, static_cast<long>(blob.size()));
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(cursor, reinterpret_cast<const unsigned char*>(blob.data()) + blob.size())
      << "nothing before or after the message";
  ASSERT_TRUE(PKCS7_type_is_signed(message));
  EXPECT_EQ(PKCS7_get_detached(message) != 0, c.detached);
  STACK_OF(X509)* certificates = message->d.sign->cert;
  EXPECT_EQ(certificates ? sk_X509_num(certificates) : 0, c.include_certificate ? 1 : 0);
  STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(message);
  ASSERT_EQ(sk_PKCS7_SIGNER_INFO_num(infos), 1);
  PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(infos, 0);
  EXPECT_EQ(OBJ_obj2nid(info->digest_alg->algorithm), NID_md5);
  EXPECT_EQ(info->auth_attr ? sk_X509_ATTRIBUTE_num(info->auth_attr) : 0, 0);
  EXPECT_EQ(info->unauth_attr ? sk_X509_ATTRIBUTE_num(info->unauth_attr) : 0, 0);
  PKCS7_free(message);

  // Signing again gives the same bytes: nothing in the message depends on the moment.
  EXPECT_EQ(Sign(text_, c.detached, c.include_certificate), blob);

  if (c.detached) {
    // Verify passes only the blob. A detached message has no content inside it, so there is
    // nothing to check it against, and the verify must fail.
    EXPECT_FALSE(Verify(blob, signer_, true)) << "only embedded content is verified here";
  } else {
    // keyless_ is enough here, because verifying needs only the certificate's public key.
    EXPECT_EQ(Verify(blob, keyless_, true), text_);
    if (c.include_certificate)
      EXPECT_EQ(Verify(blob, nullptr, false), text_);
    else
      EXPECT_FALSE(Verify(blob, nullptr, false)) << "no certificate to check with";
  }
}

// The four combinations of detached and include_certificate.
INSTANTIATE_TEST_SUITE_P(Shapes, SignedMessageShapeTest,
                         ::testing::Values(ShapeCase{false, false}, ShapeCase{false, true},
                                           ShapeCase{true, false}, ShapeCase{true, true}));

// A signer with no private key, or no signer at all, must fail already at the size query, before
// any buffer is given.
TEST_F(SignedMessageTest, KeylessCertificateFailsTheSizeQuery) {
  SignMessagePara para;
  para.signer = keyless_;
  DWORD size = 0;
  EXPECT_FALSE(api().SignMessage(para, false, text_, nullptr, &size));
  para.signer = nullptr;
  EXPECT_FALSE(api().SignMessage(para, false, text_, nullptr, &size));
}

// A buffer one byte too small makes the call fail, and size is set to the full need so the caller
// can retry. For example, if needed were 600, a 599-byte buffer returns false and leaves size at
// 600.
TEST_F(SignedMessageTest, SmallBufferFailsAndTellsTheNeed) {
  SignMessagePara para;
  para.signer = signer_;
  DWORD needed = 0;
  ASSERT_TRUE(api().SignMessage(para, false, text_, nullptr, &needed));
  std::vector<BYTE> small(needed - 1);
  DWORD size = static_cast<DWORD>(small.size());
  EXPECT_FALSE(api().SignMessage(para, false, text_, small.data(), &size));
  EXPECT_EQ(size, needed);
}

TEST_F(SignedMessageTest, RejectsWhatTheSignerDidNotSign) {
  std::string blob = Sign(text_, false, true);
  // A changed content byte (the text sits in the message as it is).
  std::string changed = blob;
  // The embedded text can be found in the blob. Changing its 's' to 'S' alters only content, so
  // the check must fail both with the certificate supplied by the caller and with the one embedded
  // in the message.
  size_t at = changed.find("signed text");
  ASSERT_NE(at, std::string::npos);
  changed[at] = 'S';
  EXPECT_FALSE(Verify(changed, signer_, true));
  EXPECT_FALSE(Verify(changed, nullptr, false));
  // A changed signature byte (the signature is the message's last bytes).
  std::string bad_signature = blob;
  // Flipping the lowest bit of one byte is enough to break the signature.
  bad_signature[bad_signature.size() - 5] ^= 0x01;
  EXPECT_FALSE(Verify(bad_signature, signer_, true));
  // Another certificate, no certificate, not a message.
  EXPECT_FALSE(Verify(blob, other_, true));
  // A callback that returns no certificate leaves nothing to check with.
  EXPECT_FALSE(Verify(blob, nullptr, true));
  EXPECT_FALSE(Verify("not a message", signer_, true));
  EXPECT_FALSE(Verify("", signer_, true));
}

// The last argument receives the certificate that checked the signature, here the one embedded in
// the message. Asking for signer index 1 fails because the message has only signer 0.
TEST_F(SignedMessageTest, ReportsTheSignerThatChecked) {
  std::string blob = Sign(text_, false, true);
  VerifyMessagePara para;
  DWORD size = 0;
  CertContextPtr used;
  ASSERT_TRUE(api().VerifyMessageSignature(para, 0, blob, nullptr, &size, &used));
  ASSERT_TRUE(used);
  EXPECT_EQ(used->der, der_);
  EXPECT_FALSE(api().VerifyMessageSignature(para, 1, blob, nullptr, &size, &used))
      << "there is one signer";
}

// The tool wants the certificate in PEM form for -certfile. -noverify skips the chain check, since
// the self-signed Signer is not trusted there. The content the tool writes out must equal text_
// byte for byte.
TEST_F(SignedMessageTest, OpensslToolVerifiesOurMessage) {
  const std::string folder = platform_.home();
  WriteFile(folder + "/signer.cer", der_);
  ASSERT_EQ(RunOpenssl({"x509", "-inform", "DER", "-in", folder + "/signer.cer", "-out",
                        folder + "/signer.pem"}),
            0);
  WriteFile(folder + "/message.p7", Sign(text_, false, false));
  ASSERT_EQ(
      RunOpenssl({"smime", "-verify", "-inform", "DER", "-in", folder + "/message.p7", "-noverify",
                  "-certfile", folder + "/signer.pem", "-out", folder + "/content.txt"}),
      0);
  EXPECT_EQ(ReadFile(folder + "/content.txt"), text_);
}

TEST_F(SignedMessageTest, WeVerifyTheOpensslToolsMessage) {
  const std::string folder = platform_.home();
  WriteFile(folder + "/signer.cer", der_);
  WriteFile(folder + "/signer.key", key_pem_);
  WriteFile(folder + "/content.txt", text_);
  ASSERT_EQ(RunOpenssl({"x509", "-inform", "DER", "-in", folder + "/signer.cer", "-out",
                        folder + "/signer.pem"}),
            0);
  // The options ask the tool for the same shape the shape tests require of us: MD5, no
  // certificates, no attributes, and embedded content. -binary keeps line ends and high bytes
  // unchanged. The message carries no certificate, so the verify must get it from the callback.
  ASSERT_EQ(RunOpenssl({"smime", "-sign", "-md", "md5", "-nocerts", "-noattr", "-nodetach",
                        "-binary", "-outform", "DER", "-in", folder + "/content.txt", "-signer",
                        folder + "/signer.pem", "-inkey", folder + "/signer.key", "-out",
                        folder + "/message.p7"}),
            0);
  std::string blob = ReadFile(folder + "/message.p7");
  EXPECT_EQ(Verify(blob, keyless_, true), text_);
  EXPECT_FALSE(Verify(blob, other_, true));
}

// DecodeCertificateFile must accept DER as it is and PEM, and return DER for both. The PKCS#12
// bundle must open only with the password it was exported under.
TEST_F(SignedMessageTest, ImportFilesInTheirUsualForms) {
  const std::string folder = platform_.home();
  WriteFile(folder + "/signer.cer", der_);
  WriteFile(folder + "/signer.key", key_pem_);
  ASSERT_EQ(RunOpenssl({"x509", "-inform", "DER", "-in", folder + "/signer.cer", "-out",
                        folder + "/signer.pem"}),
            0);
  // The export reads the PEM certificate and the PEM key, and protects the bundle with the
  // password "secret".
  ASSERT_EQ(RunOpenssl({"pkcs12", "-export", "-in", folder + "/signer.pem", "-inkey",
                        folder + "/signer.key", "-passout", "pass:secret", "-out",
                        folder + "/signer.p12"}),
            0);
  EXPECT_EQ(api().DecodeCertificateFile(der_), der_);
  EXPECT_EQ(api().DecodeCertificateFile(ReadFile(folder + "/signer.pem")), der_);
  EXPECT_FALSE(api().DecodeCertificateFile("garbage"));
  EXPECT_TRUE(api().DecodePrivateKeyFile(key_pem_));
  EXPECT_FALSE(api().DecodePrivateKeyFile("garbage"));

  std::string bundle = ReadFile(folder + "/signer.p12");
  std::optional<CertificateWithKey> imported = api().DecodePkcs12File(bundle, "secret");
  ASSERT_TRUE(imported);
  EXPECT_EQ(imported->der, der_);
  EXPECT_FALSE(imported->private_key.empty());
  EXPECT_FALSE(api().DecodePkcs12File(bundle, "wrong"));
  // What was imported signs.
  HCERTSTORE store = api().OpenSystemStore("Imported");
  ASSERT_TRUE(api().AddCertificate(store, imported->der, imported->private_key));
  CertContextPtr stored = api().EnumCertificates(store).at(0);
  api().CloseStore(store, 0);
  EXPECT_EQ(Verify(Sign(text_, false, false, stored), keyless_, true), text_);
}

} // namespace
} // namespace veq::platform
