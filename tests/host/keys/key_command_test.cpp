// veqseal key as an administrator runs it: a SoftHSM2 token and an MWKey device issued from
// blank to seal data, then read back as the seal system reads them.
#include "platform/text/text.h"
#include "tests/host/keys/key_readers.h"
#include "tests/support/command_runner.h"
#include "tests/support/test_key_pair.h"
#include "tests/support/test_platform.h"

#include <fstream>
#include <gtest/gtest.h>
#include <openssl/pkcs12.h>
#include <regex>

namespace veq::test {
namespace {

using namespace platform::pkcs11;

// Built once per process by a function-local static, so every test and every call to Issue imports
// the same pair. That is what lets later checks compare read-back bytes with certificate_der
// exactly. The CN of this subject is what the list and import outputs print as the certificate's
// name.
const TestKeyPair& Sealer() {
  static const TestKeyPair pair =
      MakeTestKeyPair({{"C", "CN"}, {"O", "诺瓦尔科技"}, {"OU", "电子签章部"}, {"CN", "张三"}});
  return pair;
}

// The value after "NAME: " on a line of its own.
std::string Line(const std::string& out, const std::string& name) {
  // The value is group 2, which stops before the next newline. The result is empty when no line
  // matches. std::regex's default grammar lets ^ match only at the start of the whole output, so a
  // newline is also accepted before the name. An indented line never matches. The name is pasted
  // into the pattern unescaped. Example: in "key: mwkey:0\nkey id: ABC\n", name "key" gives
  // "mwkey:0", because "key id" has " id" where ": " is required.
  std::smatch match;
  if (!std::regex_search(out, match, std::regex("(^|\n)" + name + ": ([^\n]*)")))
    return {};
  return match[2];
}

// Each test gets a fresh TestPlatform, so keys and tokens issued by one test are never seen by
// another. The byte sizes later checked by show are the lengths of these contents: 18, 19, 12 and
// 17.
class KeyCommandTest : public ::testing::Test {
protected:
  void SetUp() override {
    Write("sealer.pem", Sealer().certificate_pem);
    Write("sealer.key", Sealer().private_key_pem);
    // The readers later log in with "123456". The command therefore has to take the PIN without
    // the trailing newline written here.
    Write("pin", "123456\n");
    Write("so-pin", "87654321\n");
    Write("seal1.png", "first seal picture");
    Write("seal2.png", "second seal picture");
    Write("sign.ink", "VEQInk 1 2 3");
    Write("wm.png", "watermark picture");
  }

  void Write(const std::string& name, const std::string& bytes) {
    // Binary mode writes the bytes unchanged, so the file sizes are exactly the string lengths
    // that the outputs are compared with.
    std::ofstream(tp_.path(name), std::ios::binary) << bytes;
  }

  CommandResult Run(std::vector<std::string> args) {
    // Every call becomes a "veqseal key" action. The child process gets this test's home and a
    // SOFTHSM2_CONF pointing at this fixture's own token folder.
    args.insert(args.begin(), "key");
    return RunVeqseal(tp_.home(), args, {}, {"SOFTHSM2_CONF=" + softhsm_conf_});
  }

  // init, import-cert, put-seal and show of one kind; the key's name and id.
  std::pair<std::string, std::string> Issue(const std::string& kind) {
    // The steps must run in this order: init prints the name that every later step addresses. The
    // helper uses EXPECT rather than ASSERT, because ASSERT_* only compiles in functions returning
    // void. After a failure the later steps still run, possibly with an empty name.
    CommandResult init = Run({"init", "--kind", kind, "--label", "Seal " + kind, "--pin-file",
                              tp_.path("pin"), "--so-pin-file", tp_.path("so-pin")});
    EXPECT_EQ(init.exit_code, 0) << init.err;
    const std::string name = Line(init.out, "key"), key_id = Line(init.out, "key id");
    // rfind at position 0 is a starts-with test, so the name must begin with "mwkey:" or
    // "pkcs11:". The key id is 16 characters long.
    EXPECT_EQ(name.rfind(kind + ":", 0), 0u) << init.out;
    EXPECT_EQ(key_id.size(), 16u) << init.out;

    CommandResult imported = Run({"import-cert", name, "--pin-file", tp_.path("pin"), "--cert",
                                  tp_.path("sealer.pem"), "--private-key", tp_.path("sealer.key")});
    EXPECT_EQ(imported.exit_code, 0) << imported.err;
    EXPECT_EQ(imported.out, "certificate: 张三, with its private key\n");

    // valid-from is given as a bare date and valid-to as a date with a time. show prints both as
    // midnight, so a bare date is read as 00:00:00.
    CommandResult sealed =
        Run({"put-seal", name, "--pin-file", tp_.path("pin"), "--users", "张三,李四",
             "--valid-from", "2026-01-01", "--valid-to", "2027-01-01T00:00:00", "--seal",
             tp_.path("seal1.png"), "--seal2", tp_.path("seal2.png"), "--signature",
             tp_.path("sign.ink"), "--watermark", tp_.path("wm.png")});
    EXPECT_EQ(sealed.exit_code, 0) << sealed.err;

    CommandResult shown = Run({"show", name, "--pin-file", tp_.path("pin")});
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    // Line only finds the unindented "key id" line. The indented line, marked as this key's, must
    // carry the same id.
    EXPECT_EQ(Line(shown.out, "key id"), key_id);
    EXPECT_NE(shown.out.find("  key id: " + key_id + " (this key)\n"), std::string::npos);
    EXPECT_NE(shown.out.find("  users: 张三,李四\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("  valid from: 2026-01-01 00:00:00 (1767196800)\n"), std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find("  valid to: 2027-01-01 00:00:00 (1798732800)\n"), std::string::npos);
    // The numbers are file indexes: 1 first seal, 2 signature, 3 watermark, 4 second seal. Each
    // size is the length of the matching SetUp content, for example "second seal picture" = 19
    // bytes.
    EXPECT_NE(shown.out.find("  1 first seal image: 18 bytes\n"), std::string::npos);
    EXPECT_NE(shown.out.find("  4 second seal image: 19 bytes\n"), std::string::npos);
    EXPECT_NE(shown.out.find("  2 handwritten signature: 12 bytes\n"), std::string::npos);
    EXPECT_NE(shown.out.find("  3 watermark image: 17 bytes\n"), std::string::npos);
    // No third seal file was passed, so none may be listed.
    EXPECT_EQ(shown.out.find("third seal"), std::string::npos);
    return {name, key_id};
  }

  void ExpectDescriptor(const std::string& key_id, const std::string& text) {
    // The decrypted descriptor is eight fields, each followed by this separator. In order they
    // are: a fixed system string, the key id, "1", the users, valid-from and valid-to in seconds,
    // "0" and "0". The text fields go through Utf8ToAnsi, so the stored bytes are in the ANSI code
    // page, not UTF-8.
    const std::string sep = "\r\n--END--\r\n";
    EXPECT_EQ(Decrypt(key_id, text), text::Utf8ToAnsi("Norvale电子签章系统 - Kelvadorin - 2004") +
                                         sep + key_id + sep + "1" + sep +
                                         text::Utf8ToAnsi("张三,李四") + sep + "1767196800" + sep +
                                         "1798732800" + sep + "0" + sep + "0" + sep);
  }

  // tp_ is declared before softhsm_conf_, so it is constructed first and its path() can be used in
  // the initializer below. Swapping the two members would call path() on an unconstructed object.
  TestPlatform tp_;
  std::string softhsm_conf_ = WriteSoftHsmConfig(tp_.path("softhsm"));
};

TEST_F(KeyCommandTest, AnMwkeyDeviceIsIssuedAndReadsBackThroughTheDeviceCalls) {
  const auto [name, key_id] = Issue("mwkey");
  // With no device given, init takes device 0.
  EXPECT_EQ(name, "mwkey:0");

  CommandResult listed = Run({"list"});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(listed.out.find("mwkey:0\n  kind: MWKey, device 0\n  key id: " + key_id +
                            "\n  label: Seal mwkey\n  state: ready\n  certificates: 张三\n"),
            std::string::npos)
      << listed.out;

  // Run set VEQ_HOME only for the child. The device library loaded in this process needs the same
  // home to find the device the command issued.
  ScopedEnvironment home("VEQ_HOME", tp_.home());
  XcReader reader;
  ASSERT_EQ(reader.Open(0, "123456"), XC_OK);
  EXPECT_EQ(reader.KeyId(), key_id);
  ExpectDescriptor(key_id, reader.StoredFile(0).value_or(""));
  EXPECT_EQ(Decrypt(key_id, reader.StoredFile(4).value_or("")), "second seal picture");
  EXPECT_EQ(Decrypt(key_id, reader.StoredFile(2).value_or("")), "VEQInk 1 2 3");
  // The certificate from container 0 must be the imported one. A signature from that container
  // verifying with the certificate shows the matching private key was stored too.
  EXPECT_EQ(reader.Certificate(0, 2), Sealer().certificate_der);
  const std::string digest_info = Sha256DigestInfo("seal");
  EXPECT_TRUE(
      VerifiesWithCertificate(Sealer().certificate_der, digest_info, reader.Sign(0, digest_info)));
}

TEST_F(KeyCommandTest, ASoftHsmTokenIsIssuedAndReadsBackThroughPkcs11) {
  const auto [name, key_id] = Issue("pkcs11");
  // The slot number is the text after "pkcs11:". std::stoul throws if it is not numeric, which
  // ends the test with an error.
  const unsigned long slot = std::stoul(name.substr(std::string("pkcs11:").size()));

  CommandResult listed = Run({"list"});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(listed.out.find(name + "\n  kind: PKCS#11, slot " + std::to_string(slot) +
                            "\n  key id: " + key_id +
                            "\n  label: Seal pkcs11\n  state: ready\n  certificates: 张三\n"),
            std::string::npos)
      << listed.out;

  // The reader runs in this process, so it needs the fixture's SoftHSM2 configuration in its own
  // environment as well.
  ScopedEnvironment conf("SOFTHSM2_CONF", softhsm_conf_);
  Pkcs11Reader reader;
  ASSERT_EQ(reader.Open(slot, "123456"), CKR_OK);
  // Data objects are found by label, which is the file index plus 10. The descriptor, index 0, has
  // label "10"; the watermark, index 3, has "13".
  auto descriptor = reader.FindData("10");
  ASSERT_EQ(descriptor.size(), 1u);
  ExpectDescriptor(key_id, reader.Attribute(descriptor[0], CKA_VALUE));
  auto watermark = reader.FindData("13");
  ASSERT_EQ(watermark.size(), 1u);
  EXPECT_EQ(Decrypt(key_id, reader.Attribute(watermark[0], CKA_VALUE)), "watermark picture");
  auto certs = reader.FindClass(CKO_CERTIFICATE);
  ASSERT_EQ(certs.size(), 1u);
  EXPECT_EQ(reader.Attribute(certs[0], CKA_VALUE), Sealer().certificate_der);
  auto private_keys = reader.FindClass(CKO_PRIVATE_KEY);
  ASSERT_EQ(private_keys.size(), 1u);
  // Equal CKA_ID values are what pair the private key with its certificate.
  EXPECT_EQ(reader.Attribute(private_keys[0], CKA_ID), reader.Attribute(certs[0], CKA_ID));
}

TEST_F(KeyCommandTest, KeyFilesAreWrittenAndRemovedByIndex) {
  // --device picks device 3 instead of the first free one. --pin gives the PIN inline instead of
  // through a file.
  Run({"init", "--kind", "mwkey", "--device", "3", "--label", "k", "--pin", "1234"});
  Write("finger.txt", "fingerprint text");
  CommandResult put = Run({"put-file", "mwkey:3", "--pin", "1234", "10", tp_.path("finger.txt")});
  EXPECT_EQ(put.exit_code, 0) << put.err;
  // 16 bytes is the length of "fingerprint text".
  EXPECT_EQ(put.out, "key file 10: 16 bytes written\n");
  CommandResult shown = Run({"show", "mwkey:3", "--pin", "1234"});
  // Without put-seal the key has no descriptor. show still lists a file written on its own.
  EXPECT_NE(shown.out.find("descriptor: none (no seal data)\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("  10 fingerprint data: 16 bytes\n"), std::string::npos);

  EXPECT_EQ(Run({"delete-file", "mwkey:3", "--pin", "1234", "10"}).exit_code, 0);
  CommandResult again = Run({"delete-file", "mwkey:3", "--pin", "1234", "10"});
  // Deleting a file that is absent exits with 1 and reports on stdout. This keeps it apart from
  // the exit code 2 used for refused input.
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.out, "key file 10: not on the key\n");
}

TEST_F(KeyCommandTest, APkcs12FileBringsTheCertificateAndKey) {
  // The PKCS#12 file an administrator gets from a certification authority.
  {
    // d2i_X509 and d2i_AutoPrivateKey advance the pointer past what they parse. p is therefore set
    // again before the key is read.
    const unsigned char* p =
        reinterpret_cast<const unsigned char*>(Sealer().certificate_der.data());
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(Sealer().certificate_der.size()));
    p = reinterpret_cast<const unsigned char*>(Sealer().private_key_pkcs8_der.data());
    EVP_PKEY* key =
        d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(Sealer().private_key_pkcs8_der.size()));
    // Password "secret", friendly name "sealer". The zero arguments select OpenSSL's default
    // algorithms, iteration counts and key type.
    PKCS12* p12 = PKCS12_create("secret", "sealer", key, cert, nullptr, 0, 0, 0, 0, 0);
    ASSERT_NE(p12, nullptr);
    unsigned char* der = nullptr;
    // With der null, i2d_PKCS12 allocates the output buffer itself. It is released with
    // OPENSSL_free after being copied into the file.
    int n = i2d_PKCS12(p12, &der);
    Write("sealer.p12", std::string(reinterpret_cast<char*>(der), static_cast<std::size_t>(n)));
    OPENSSL_free(der);
    PKCS12_free(p12);
    EVP_PKEY_free(key);
    X509_free(cert);
  }
  Write("p12-password", "secret\n");
  Write("wrong-password", "guess\n");
  Run({"init", "--kind", "mwkey", "--label", "k", "--pin", "1234"});
  CommandResult wrong =
      Run({"import-cert", "mwkey:0", "--pin", "1234", "--pfx", tp_.path("sealer.p12"),
           "--pfx-password-file", tp_.path("wrong-password")});
  // A wrong PFX password exits with 2. The right one gives the same output as importing PEM files.
  EXPECT_EQ(wrong.exit_code, 2);
  EXPECT_NE(wrong.err.find("wrong password"), std::string::npos) << wrong.err;
  CommandResult right =
      Run({"import-cert", "mwkey:0", "--pin", "1234", "--pfx", tp_.path("sealer.p12"),
           "--pfx-password-file", tp_.path("p12-password")});
  EXPECT_EQ(right.exit_code, 0) << right.err;
  EXPECT_EQ(right.out, "certificate: 张三, with its private key\n");
}

TEST_F(KeyCommandTest, MistakesAreRefusedWithAMessage) {
  // Device 0 must exist so that the PIN and argument checks are reached for mwkey:0.
  Run({"init", "--kind", "mwkey", "--label", "k", "--pin", "1234"});
  const struct {
    std::vector<std::string> args;
    int exit_code;
    const char* message;
  } cases[] = {
      {{"show", "mwkey:0", "--pin", "4321"}, 2, "wrong PIN (5 tries left)"},
      {{"show", "mwkey:7", "--pin", "1234"}, 2, "no such MWKey device"},
      {{"show", "usb:0", "--pin", "1234"}, 2, "names no key"},
      {{"show", "mwkey:0"}, 2, "missing --pin or --pin-file"},
      {{"show", "mwkey:0", "--pin", "1", "--pin-file", "x"}, 2, "not both"},
      {{"init", "--kind", "usb", "--label", "k", "--pin", "1234"}, 2, "mwkey or pkcs11"},
      {{"init", "--kind", "mwkey", "--slot", "1", "--label", "k", "--pin", "1234"},
       2,
       "--slot is for --kind pkcs11"},
      {{"init", "--kind", "mwkey", "--label", "k", "--pin", "123"}, 2, "4 to 16 bytes"},
      {{"init", "--kind", "pkcs11", "--label", "k", "--pin", "123456"}, 2, "--so-pin"},
      {{"put-seal", "mwkey:0", "--pin", "1234", "--users", "ALL", "--valid-from", "2026-01-01",
        "--valid-to", "soon"},
       2,
       "--valid-to must be"},
      {{"put-seal", "mwkey:0", "--pin", "1234", "--users", "ALL", "--valid-from", "2026-01-02",
        "--valid-to", "2026-01-01"},
       2,
       "end before it begins"},
      {{"put-file", "mwkey:0", "--pin", "1234", "x", "file"}, 2, "INDEX must be"},
      {{"import-cert", "mwkey:0", "--pin", "1234"}, 2, "either --pfx or --cert"},
      {{"frobnicate"}, 2, "unknown action"},
  };
  // Every case must exit with its code, and its message must appear somewhere in stderr. Only the
  // first argument is printed on failure to tell the cases apart.
  for (const auto& c : cases) {
    CommandResult result = Run(c.args);
    // One wrong PIN leaves 5 tries, as the first case shows.
    EXPECT_EQ(result.exit_code, c.exit_code) << c.args[0] << " " << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.args[0] << ": " << result.err;
  }
  // Each action's --help must exit 0 and print on stdout a line starting "usage: veqseal key
  // <action>".
  for (const char* action :
       {"list", "init", "import-cert", "put-seal", "show", "put-file", "delete-file"}) {
    CommandResult help = Run({action, "--help"});
    EXPECT_EQ(help.exit_code, 0) << action;
    EXPECT_EQ(help.out.rfind(std::string("usage: veqseal key ") + action, 0), 0u) << help.out;
  }
}

} // namespace
} // namespace veq::test
