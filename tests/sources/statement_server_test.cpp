// A server seal's statement signed by the reference seal server, through the management
// client component, and its time stamp from the same server: only for a user who logs in,
// only with the key of the seal's own certificate.
#include "platform/cryptoapi/signed_statement.h"
#include "src/operations/statement_signing.h"
#include "src/sources/server_data.h"
#include "tests/sources/server_fixture.h"
#include "tests/support/seal_server_process.h"
#include "tests/support/test_key_pair.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <openssl/pkcs12.h>

namespace veq::test {
namespace {

// Opens in binary mode so no line endings are translated; the stream is a temporary, so the file
// is closed and complete before the next statement runs.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Turns the first PEM certificate in `pem` into DER bytes, or returns "" when no certificate can
// be read, because `length` then stays 0.
std::string PemToDer(const std::string& pem) {
  BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* certificate = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  unsigned char* der = nullptr;
  // Given a null output pointer, i2d_X509 allocates the buffer itself and stores it in `der`,
  // which OPENSSL_free releases below.
  const int length = certificate ? i2d_X509(certificate, &der) : 0;
  std::string bytes = length > 0 ? std::string(reinterpret_cast<char*>(der), length) : "";
  OPENSSL_free(der);
  X509_free(certificate);
  return bytes;
}

// Each test gets a fresh server data folder: initialised, holding user alice and one seal for her
// made from `pair_`, and a server started on it. The seal is added before Start, so the running
// server already holds it.
class StatementServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The components module must be registered before signing goes through the client components;
    // the fixture stops here if registration fails.
    ASSERT_EQ(RegisterSealServerComponents(), S_OK);
    // Must come before the first Admin call, which appends `--data data_` to every command.
    data_ = platform_.path("server");
    ASSERT_EQ(Admin({"init"}).exit_code, 0);
    WriteFile(platform_.path("alice.pw"), "alice-secret\n");
    ASSERT_EQ(Admin({"user", "add", "alice", "--ident", "A-1", "--password-file",
                     platform_.path("alice.pw")})
                  .exit_code,
              0);
    // The seal's certificate and key as a PKCS#12 file.
    pair_ = MakeTestKeyPair({{"CN", "alice"}});
    // d2i_X509 advances the pointer it is given, so a separate cursor is used and
    // `pair_.certificate_der` is left as it is.
    const unsigned char* cursor =
        reinterpret_cast<const unsigned char*>(pair_.certificate_der.data());
    X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(pair_.certificate_der.size()));
    BIO* key_in = BIO_new_mem_buf(pair_.private_key_pem.data(),
                                  static_cast<int>(pair_.private_key_pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_in, nullptr, nullptr, nullptr);
    // The password passed here matches the one written to pfx.pw below, which `seal add` is given;
    // the zeros leave algorithms and counts at the library's defaults.
    PKCS12* p12 = PKCS12_create("pfx-secret", "seal", key, certificate, nullptr, 0, 0, 0, 0, 0);
    unsigned char* der = nullptr;
    const int length = i2d_PKCS12(p12, &der);
    WriteFile(platform_.path("seal.pfx"), std::string(reinterpret_cast<char*>(der), length));
    OPENSSL_free(der);
    PKCS12_free(p12);
    EVP_PKEY_free(key);
    BIO_free(key_in);
    X509_free(certificate);
    WriteFile(platform_.path("pfx.pw"), "pfx-secret\n");
    WriteFile(platform_.path("seal.png"), "\x89PNG\r\n\x1a\nnot really a picture");
    ASSERT_EQ(Admin({"seal", "add", "alice", "--image", platform_.path("seal.png"), "--pfx",
                     platform_.path("seal.pfx"), "--pfx-password-file", platform_.path("pfx.pw")})
                  .exit_code,
              0);
    // Port 0 lets the system pick a free port, which server_.url() reports; on failure the
    // server's error is printed.
    ASSERT_TRUE(server_.Start({"--data", data_, "--listen", "127.0.0.1:0"})) << server_.error();
  }

  // Runs the seal server command on this fixture's data folder; `args` is taken by value so
  // `--data` can be appended.
  CommandResult Admin(std::vector<std::string> args) {
    args.push_back("--data");
    args.push_back(data_);
    return RunSealServer(args);
  }

  // The certificate at tsa/ca.pem in the server's data folder, as DER, to use as the trust anchor
  // for time stamps; "" when it cannot be read.
  std::string TsaAnchor() {
    std::ifstream in(data_ + "/tsa/ca.pem", std::ios::binary);
    return PemToDer(std::string(std::istreambuf_iterator<char>(in), {}));
  }

  TestPlatform platform_;
  std::string data_;
  TestKeyPair pair_;
  SealServerProcess server_;
};

// The signature is detached, so signing and checking must be given these same bytes.
const std::string kStatement = "VEQ-SEAL-STATEMENT 1\nend\n";

// The signature must verify against the statement, name the seal's certificate as signer and carry
// a signed time greater than 0.
TEST_F(StatementServerTest, TheServerSignsForItsUserWithTheSealKey) {
  const std::string signed_data = sources::CGetESealServerData().SignStatement(
      server_.url(), "alice", "alice-secret", pair_.certificate_der, kStatement);
  ASSERT_FALSE(signed_data.empty());
  const platform::DetachedSignatureCheck check =
      platform::CheckDetachedSignature(signed_data, kStatement);
  EXPECT_TRUE(check.valid) << check.error;
  EXPECT_EQ(check.signer_der, pair_.certificate_der);
  EXPECT_GT(check.signing_time, 0) << "a signing time is signed";

  // No signature for a wrong password or a certificate the user's seals do not hold.
  const TestKeyPair other = MakeTestKeyPair({{"CN", "mallory"}}, 2);
  // Each refused case changes one thing from the good call; `what` labels the failure message.
  const struct {
    const char* what;
    const char* password;
    std::string certificate;
  } refused[] = {{"wrong password", "guess", pair_.certificate_der},
                 {"another certificate", "alice-secret", other.certificate_der}};
  for (const auto& c : refused) {
    EXPECT_TRUE(sources::CGetESealServerData()
                    .SignStatement(server_.url(), "alice", c.password, c.certificate, kStatement)
                    .empty())
        << c.what;
  }
}

TEST_F(StatementServerTest, TheServerStampsTimes) {
  const std::string value = "the signature value";
  // The authority's address is the server's address followed by "/tsa"; an empty optional means no
  // token.
  const std::optional<std::string> token =
      operations::RequestTimeStamp(server_.url() + "/tsa", value);
  ASSERT_TRUE(token);
  const platform::TimeStampCheck good = platform::CheckTimeStampToken(*token, value, {TsaAnchor()});
  EXPECT_TRUE(good.valid) << good.error;
  EXPECT_GT(good.time, 0);
  EXPECT_EQ(good.tsa_subject, "O=veqseal-server, CN=veqseal-server time-stamp authority");
  // The token must fail for a different value, for no anchors at all and for an anchor that did
  // not issue it.
  EXPECT_FALSE(platform::CheckTimeStampToken(*token, "another value", {TsaAnchor()}).valid);
  EXPECT_FALSE(platform::CheckTimeStampToken(*token, value, {}).valid) << "no anchor";
  EXPECT_FALSE(platform::CheckTimeStampToken(*token, value, {pair_.certificate_der}).valid)
      << "another anchor";
  // An address that is not a time-stamp authority and an empty address both give no token.
  EXPECT_FALSE(operations::RequestTimeStamp(server_.url() + "/no-such-page", value));
  EXPECT_FALSE(operations::RequestTimeStamp("", value)) << "no authority set";
}

} // namespace
} // namespace veq::test
