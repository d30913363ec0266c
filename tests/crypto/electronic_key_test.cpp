// ElectronicKey over both providers: the MWKey device library and a real SoftHSM2 token.
#include "platform/text/text.h"
#include "src/crypto/electronic_key.h"
#include "src/crypto/system_keys.h"
#include "tests/crypto/key_fixtures.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace veq::test {
namespace {

using crypto::ElectronicKey;
using crypto::kKeyAutomatic;
using crypto::kKeyEpass;
using crypto::kKeyMwkey;
using text::AnsiToUtf8;
using text::Utf8ToAnsi;

// The user PIN given to every device and token; the refusal test uses "87654321", the other
// password MakeMwkeyDevice sets, as a wrong one.
const std::string kPin = "12345678";
// Sixteen characters, the same length as the token serial numbers the token tests get back as key
// ids.
const std::string kKeyId = "MWKEY-0000000042";

// A fresh KeyWorld per test rebuilds devices, tokens and environment variables and restores the
// variables afterwards.
class ElectronicKeyTest : public ::testing::Test {
protected:
  KeyWorld world;
  // Subject values are UTF-8, while ElectronicKey takes and returns ANSI text, so the tests
  // convert at each call.
  KeyCertificate certificate =
      MakeKeyCertificate({{"C", "CN"}, {"O", "Norvale科技"}, {"OU", "开发部"}, {"CN", "张三"}});

  // error() returns ANSI text; converting it lets messages compare against the UTF-8 literals in
  // these tests.
  std::string Error(const ElectronicKey& key) { return AnsiToUtf8(key.error()); }

  // openssl smime accepts `signed_path` as a signature by `certificate` over `content`.
  bool OpensslVerifies(const std::string& signed_path, const std::string& content) {
    const std::string cert_path = world.test_platform().path("signer.pem");
    const std::string out_path = world.test_platform().path("verified.txt");
    std::ofstream(cert_path) << certificate.pem;
    // -noverify skips chain checks on the self-signed certificate, -nointern makes openssl take
    // the signer only from the given certfile, and -inform DER reads the signed file as DER.
    const std::string command = "openssl smime -verify -noverify -nointern -inform DER -in '" +
                                signed_path + "' -certfile '" + cert_path + "' -out '" + out_path +
                                "' 2>/dev/null";
    // Any non-zero exit, including a missing openssl tool, counts as not verified.
    if (std::system(command.c_str()) != 0)
      return false;
    std::ifstream in(out_path, std::ios::binary);
    std::string verified((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Verification passes only if the extracted content matches byte for byte.
    return verified == content;
  }
};

// Passwords that are too short or too long share one message, while a wrong eight-character
// password gets the other.
TEST_F(ElectronicKeyTest, MwkeyOpenRefusalsCarryTheProvidersMessage) {
  world.MakeMwkeyDevice(0, kKeyId, kPin);
  struct Case {
    std::string password;
    const char* message;
  } cases[] = {
      {"123", "MWKey：密码错误！"},
      {"12345678901234567", "MWKey：密码错误！"},
      {"87654321", "MWKey：访问电子钥匙密码错误！"},
  };
  for (const Case& c : cases) {
    ElectronicKey key(world.crypto());
    EXPECT_EQ(key.Open(c.password, 0, kKeyMwkey), 0) << c.password;
    EXPECT_EQ(Error(key), c.message) << c.password;
    // A refused open must leave the handle at zero.
    EXPECT_EQ(key.handle(), 0u);
  }
}

TEST_F(ElectronicKeyTest, MwkeyWithoutADeviceIsNotFound) {
  ElectronicKey key(world.crypto());
  EXPECT_EQ(key.Open(kPin, 0, kKeyMwkey), 0);
  // With no device made, MWKey reports that it found no key.
  EXPECT_EQ(Error(key), "MWKey：没有找到电子钥匙！");
}

TEST_F(ElectronicKeyTest, AutomaticModeWithNoKeyGivesTheGeneralMessage) {
  ElectronicKey key(world.crypto());
  EXPECT_EQ(key.Open(kPin, 0, kKeyAutomatic), 0);
  EXPECT_EQ(Error(key), "访问电子钥匙错误。请确认是否插入了电子钥匙，是否输入了正确的密码！");
  // provider_kind stays 0 when neither provider opened.
  EXPECT_EQ(key.provider_kind(), 0);
}

// MWKey refuses the 17-character PIN, as in the refusal test, so automatic mode goes on to the
// token, where the same PIN is valid.
TEST_F(ElectronicKeyTest, AutomaticModeFallsToTheTokenAfterALongPinIsRefusedByMwkey) {
  const std::string long_pin = "12345678901234567";
  world.MakeMwkeyDevice(0, kKeyId, kPin);
  auto [slot, token_id] = world.MakeToken("TOKEN", long_pin);
  ElectronicKey key(world.crypto());
  ASSERT_EQ(key.Open(long_pin, 0, kKeyAutomatic), 1) << Error(key);
  EXPECT_EQ(key.provider_kind(), kKeyEpass);
  EXPECT_EQ(key.key_id(), token_id);
}

TEST_F(ElectronicKeyTest, MwkeyOpensWithThePinAndFindsItsCertificate) {
  world.MakeMwkeyDevice(0, kKeyId, kPin);
  // true also stores the private key, so the device has a container holding the certificate.
  world.MwkeyPutCertificate(0, kPin, certificate, true);
  ElectronicKey key(world.crypto());
  ASSERT_EQ(key.Open(kPin, 0, kKeyMwkey), 1) << Error(key);
  EXPECT_EQ(key.provider_kind(), kKeyMwkey);
  EXPECT_EQ(key.key_id(), kKeyId);
  // "TEST KEY" is the label MakeMwkeyDevice gives every device.
  EXPECT_EQ(key.key_label(), "TEST KEY");
  EXPECT_EQ(key.state_text(), "EPS_OPEN | EPS_MWEKEY");
  EXPECT_EQ(key.container_count(), 1u);
  // Names come back in ANSI, each one closed by CRLF.
  EXPECT_EQ(AnsiToUtf8(key.ListCertNames()), "张三\r\n");
  const std::string subject = AnsiToUtf8(key.FindCert(Utf8ToAnsi("张三")));
  EXPECT_NE(subject.find("CN=张三"), std::string::npos) << subject;
  // An unknown name gives an empty result and a message that names the person.
  EXPECT_EQ(key.FindCert(Utf8ToAnsi("李四")), "");
  EXPECT_EQ(Error(key), "MWKey：电子钥匙中没有李四的证书！");
}

TEST_F(ElectronicKeyTest, MwkeyWithoutContainersCannotFindACertificate) {
  world.MakeMwkeyDevice(0, kKeyId, kPin);
  ElectronicKey key(world.crypto());
  ASSERT_EQ(key.Open(kPin, 0, kKeyMwkey), 1);
  EXPECT_EQ(key.FindCert(Utf8ToAnsi("张三")), "");
  // With no certificate written, the device has no container to search, and that is the failure
  // reported.
  EXPECT_EQ(Error(key), "MWKey：获取电子钥匙容器错误！");
}

TEST_F(ElectronicKeyTest, MwkeyFilesDecryptUnderTheirOwnKeyIdOnly) {
  world.MakeMwkeyDevice(0, kKeyId, kPin);
  // File 1 is encrypted under this key's own id, and file 3 under another id, as if it had been
  // copied from another key.
  world.MwkeyPutFile(0, kPin, kKeyId, 1, "picture bytes");
  world.MwkeyPutFile(0, kPin, "ANOTHER-KEY-ID01", 3, "copied from elsewhere");
  ElectronicKey key(world.crypto());
  ASSERT_EQ(key.Open(kPin, 0, kKeyMwkey), 1);
  DWORD size = 0;
  EXPECT_EQ(key.FileSize(1, size), 1);
  // FileSize reports the stored, encrypted size, not the plain length.
  EXPECT_EQ(size, world.Encrypt(kKeyId, "picture bytes").size());
  EXPECT_EQ(key.ReadFileText(1), "picture bytes");
  const std::string path = world.test_platform().path("out.dat");
  EXPECT_EQ(key.ReadFileToPath(path, 1), 1);
  EXPECT_EQ(ReadBytes(path), "picture bytes");

  // A file under a foreign id fails at decryption, while a missing index fails at reading;
  // ReadFileToPath reports a missing file as an access failure.
  EXPECT_EQ(key.ReadFileText(3), "");
  EXPECT_EQ(Error(key), "MWKey：解密数据失败！");
  EXPECT_EQ(key.ReadFileText(5), "");
  EXPECT_EQ(Error(key), "MWKey：读取电子钥匙文件失败！");
  EXPECT_EQ(key.FileSize(5, size), 0);
  EXPECT_EQ(Error(key), "MWKey：读取电子钥匙文件失败！");
  EXPECT_EQ(key.ReadFileToPath(path, 5), 0);
  EXPECT_EQ(Error(key), "MWKey：访问电子钥匙文件失败！");
}

TEST_F(ElectronicKeyTest, ThePseudoPasswordListsCertificatesAndReadsNoFile) {
  world.MakeMwkeyDevice(0, kKeyId, kPin);
  world.MwkeyPutCertificate(0, kPin, certificate, true);
  world.MwkeyPutFile(0, kPin, kKeyId, 0, "descriptor");
  auto [slot, token_id] = world.MakeToken("TOKEN", kPin);
  world.TokenPutCertificate(slot, kPin, certificate, "id1", true);
  world.TokenPutFile(slot, kPin, token_id, 0, "descriptor");
  // Both providers get the same setup: a certificate with its private key and a file 0.
  for (int kind : {kKeyMwkey, kKeyEpass}) {
    ElectronicKey key(world.crypto());
    // The pseudo password opens the key without its PIN: listing still works, but file 0 reads as
    // empty.
    ASSERT_EQ(key.Open(crypto::PseudoPassword(), 0, kind), 1) << Error(key);
    EXPECT_EQ(AnsiToUtf8(key.ListCertNames()), "张三\r\n");
    EXPECT_EQ(key.ReadFileText(0), "") << kind;
    // A key opened without its PIN signs with the pass record only.
    ASSERT_NE(key.FindCert(Utf8ToAnsi("张三")), "");
    const std::string path = world.test_platform().path("signed.dat");
    ASSERT_EQ(key.Sign("text", path, 1, 0), 1);
    // The output is MakePassRecord of the found certificate, not a signature.
    EXPECT_EQ(ReadBytes(path), crypto::MakePassRecord(*key.certificate())) << kind;
  }
}

TEST_F(ElectronicKeyTest, AClosedKeyAsksToBeOpenedFirst) {
  world.MakeMwkeyDevice(0, kKeyId, kPin);
  ElectronicKey key(world.crypto());
  EXPECT_EQ(key.ListCertNames(), "");
  // Before any Open there is no provider, so no message is set, not even a provider-prefixed one.
  EXPECT_EQ(key.error(), "") << "no provider yet: no message";
  ASSERT_EQ(key.Open(kPin, 0, kKeyMwkey), 1);
  key.Close();
  EXPECT_EQ(key.ReadFileText(0), "");
  EXPECT_EQ(Error(key), "MWKey：请先打开电子钥匙！");
  // Close keeps the provider kind, which is why the message above still carries the MWKey prefix.
  EXPECT_EQ(key.provider_kind(), kKeyMwkey);
}

TEST_F(ElectronicKeyTest, TokenOpensWithThePinAndReadsItsFields) {
  auto [slot, token_id] = world.MakeToken("SEAL TOKEN", kPin);
  world.TokenPutCertificate(slot, kPin, certificate, "id1", false);
  ElectronicKey key(world.crypto());
  ASSERT_EQ(key.Open(kPin, 0, kKeyEpass), 1) << Error(key);
  EXPECT_EQ(key.key_id(), token_id);
  // SoftHSM2 serial numbers are 16 bytes, and KeyWorld takes them as the key id.
  EXPECT_EQ(key.key_id().size(), 16u);
  // Token labels are fixed 32-byte fields padded with spaces: 10 characters plus 22 spaces.
  EXPECT_EQ(key.key_label(), "SEAL TOKEN" + std::string(22, ' '));
  // The token reports eight containers with a single certificate stored, unlike the MWKey device's
  // one.
  EXPECT_EQ(key.container_count(), 8u);
  EXPECT_EQ(AnsiToUtf8(key.ListCertNames()), "张三\r\n");
  EXPECT_EQ(key.FindCert(Utf8ToAnsi("王五")), "");
  EXPECT_EQ(Error(key), "ePassKey：电子钥匙中没有王五的证书！");
}

TEST_F(ElectronicKeyTest, AWrongTokenPinIsRefusedAndCounted) {
  auto [slot, token_id] = world.MakeToken("TOKEN", kPin);
  ElectronicKey key(world.crypto());
  EXPECT_EQ(key.Open("00000000", 0, kKeyEpass), 0);
  EXPECT_EQ(Error(key), "ePassKey：访问电子钥匙密码错误！");
  EXPECT_EQ(key.handle(), 0u);
  // The token counts the failure: SoftHSM2 says so in the token flags.
  platform::Pkcs11Module module(platform::DefaultPkcs11ModulePath());
  p11::CK_TOKEN_INFO info{};
  ASSERT_EQ(module.Get<p11::C_GetTokenInfo_t>("C_GetTokenInfo")(slot, &info), p11::CKR_OK);
  // The CKF_USER_PIN_COUNT_LOW flag shows that the failed login reached the token.
  EXPECT_TRUE(info.flags & p11::CKF_USER_PIN_COUNT_LOW);
}

TEST_F(ElectronicKeyTest, TokenFilesReportMissingAndForeignFiles) {
  auto [slot, token_id] = world.MakeToken("TOKEN", kPin);
  world.TokenPutFile(slot, kPin, token_id, 1, "seal picture");
  world.TokenPutFile(slot, kPin, "ANOTHER-KEY-ID01", 3, "watermark");
  ElectronicKey key(world.crypto());
  ASSERT_EQ(key.Open(kPin, 0, kKeyEpass), 1) << Error(key);
  DWORD size = 0;
  EXPECT_EQ(key.FileSize(1, size), 1);
  EXPECT_EQ(size, world.Encrypt(token_id, "seal picture").size());
  EXPECT_EQ(key.ReadFileText(1), "seal picture");
  EXPECT_EQ(key.ReadFileText(3), "");
  EXPECT_EQ(Error(key), "ePassKey：解密数据失败！");
  // For the token a missing index gives "the file does not exist", unlike MWKey's read failure.
  EXPECT_EQ(key.FileSize(4, size), 0);
  EXPECT_EQ(Error(key), "ePassKey：指定的文件不存在！");
  const std::string path = world.test_platform().path("seal.dat");
  EXPECT_EQ(key.ReadFileToPath(path, 1), 1);
  EXPECT_EQ(ReadBytes(path), "seal picture");
}

TEST_F(ElectronicKeyTest, TheChosenSlotCountsAsTheFirst) {
  auto [first_slot, first_id] = world.MakeToken("FIRST", kPin);
  auto [second_slot, second_id] = world.MakeToken("SECOND", kPin);
  ElectronicKey key(world.crypto());
  // set_pkcs11_slot chooses the slot Open uses; here it is the second token, not the first one
  // found.
  key.set_pkcs11_slot(second_slot);
  ASSERT_EQ(key.Open(kPin, 0, kKeyEpass), 1) << Error(key);
  EXPECT_EQ(key.key_id(), second_id);
  // A slot number larger than both real ones, so no token can be there.
  key.set_pkcs11_slot(first_slot + second_slot + 1000);
  ElectronicKey absent(world.crypto());
  absent.set_pkcs11_slot(first_slot + second_slot + 1000);
  EXPECT_EQ(absent.Open(kPin, 0, kKeyEpass), 0);
  // Opening an empty slot fails when the connection is set up.
  EXPECT_EQ(Error(absent), "ePassKey：请求建立连接失败！");
}

// Both providers sign with the key's own private key where it has one, and fall back to the
// pass record where it has none.
TEST_F(ElectronicKeyTest, KeysSignWithTheirOwnPrivateKeys) {
  world.MakeMwkeyDevice(0, kKeyId, kPin);
  world.MwkeyPutCertificate(0, kPin, certificate, true);
  // Device 1 holds the certificate without a private key, for the fallback case.
  world.MakeMwkeyDevice(1, "MWKEY-NO-PRIVATE", kPin);
  world.MwkeyPutCertificate(1, kPin, certificate, false);
  auto [slot, token_id] = world.MakeToken("WITH KEY", kPin);
  world.TokenPutCertificate(slot, kPin, certificate, "id1", true);
  auto [bare_slot, bare_id] = world.MakeToken("NO KEY", kPin);
  world.TokenPutCertificate(bare_slot, kPin, certificate, "id2", false);

  struct Case {
    int kind;
    int device;
    // nullopt for the MWKey cases; set_pkcs11_slot takes the optional as given.
    std::optional<unsigned long> slot;
    bool real_signature;
  } cases[] = {
      {kKeyMwkey, 0, std::nullopt, true},
      {kKeyMwkey, 1, std::nullopt, false},
      {kKeyEpass, 0, slot, true},
      {kKeyEpass, 0, bare_slot, false},
  };
  // Signed as ANSI bytes, and OpensslVerifies compares against these same bytes.
  const std::string content = Utf8ToAnsi("Norvale科技发展有限公司 电子签章系统");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " device " << c.device);
    ElectronicKey key(world.crypto());
    key.set_pkcs11_slot(c.slot);
    ASSERT_EQ(key.Open(kPin, c.device, c.kind), 1) << Error(key);
    ASSERT_NE(key.FindCert(Utf8ToAnsi("张三")), "");
    const std::string path = world.test_platform().path("signed.dat");
    ASSERT_EQ(key.Sign(content, path, 1, 0), 1) << Error(key);
    // A successful sign leaves error empty, also when it falls back to the pass record.
    EXPECT_EQ(key.error(), "");
    if (c.real_signature) {
      EXPECT_TRUE(OpensslVerifies(path, content));
    } else {
      // Without a private key the file must equal the pass record byte for byte.
      EXPECT_EQ(ReadBytes(path), crypto::MakePassRecord(*key.certificate()));
    }
  }
}

} // namespace
} // namespace veq::test
