// The seal settings dialog and the local seal dialog, answered through the Driver as a person
// would: sources, verification, the stored lists and the seal data the local files become.
#include "platform/cryptoapi/cert_api.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "src/control/control_settings.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_keys.h"
#include "src/dialogs/dialog_viewer.h"
#include "src/dialogs/local_seal_dialog.h"
#include "src/dialogs/seal_settings.h"
#include "src/dialogs/seal_settings_services.h"
#include "tests/support/test_key_pair.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>

namespace veq::dialogs {
namespace {

using SD = platform::ScriptedDriver;
using text::AnsiToUtf8;
using text::Utf8ToAnsi;

// Keeps every dialog request, then lets the script answer.
class WatchingDriver : public SD {
public:
  std::vector<platform::DialogRequest> seen;
  std::vector<platform::DialogAction>
  AnswerDialog(const platform::DialogRequest& request) override {
    seen.push_back(request);
    return SD::AnswerDialog(request);
  }
};

// The pair as a PKCS#12 file under `password`, and its certificate alone in a PKCS#7 file.
std::string MakePfx(const test::TestKeyPair& pair, const char* password) {
  // Length -1 makes OpenSSL measure the buffer up to its terminating zero byte, which std::string
  // data() always provides.
  BIO* key_bio = BIO_new_mem_buf(pair.private_key_pem.data(), -1);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  // d2i_X509 advances the pointer it is handed, so a separate copy is passed rather than the
  // string's own data pointer.
  const auto* der = reinterpret_cast<const unsigned char*>(pair.certificate_der.data());
  X509* cert = d2i_X509(nullptr, &der, static_cast<long>(pair.certificate_der.size()));
  // The zero arguments leave key and certificate algorithms, iteration counts and key type to
  // OpenSSL's defaults, and "key" becomes the friendly name; key and cert stay owned here and are
  // freed below.
  PKCS12* p12 = PKCS12_create(password, "key", key, cert, nullptr, 0, 0, 0, 0, 0);
  unsigned char* out = nullptr;
  // With a null output pointer i2d_PKCS12 allocates the buffer itself, which is copied into the
  // string and then released with OPENSSL_free.
  const int length = i2d_PKCS12(p12, &out);
  std::string bytes(reinterpret_cast<char*>(out), static_cast<std::size_t>(length));
  OPENSSL_free(out);
  PKCS12_free(p12);
  X509_free(cert);
  EVP_PKEY_free(key);
  BIO_free(key_bio);
  return bytes;
}

// Builds a signed-data PKCS#7 with empty data content and no signer, so the only thing it carries
// is the certificate.
std::string MakeP7b(const test::TestKeyPair& pair) {
  const auto* der = reinterpret_cast<const unsigned char*>(pair.certificate_der.data());
  X509* cert = d2i_X509(nullptr, &der, static_cast<long>(pair.certificate_der.size()));
  PKCS7* p7 = PKCS7_new();
  PKCS7_set_type(p7, NID_pkcs7_signed);
  PKCS7_content_new(p7, NID_pkcs7_data);
  PKCS7_add_certificate(p7, cert);
  unsigned char* out = nullptr;
  const int length = i2d_PKCS7(p7, &out);
  std::string bytes(reinterpret_cast<char*>(out), static_cast<std::size_t>(length));
  OPENSSL_free(out);
  PKCS7_free(p7);
  X509_free(cert);
  return bytes;
}

// Finds a control in a recorded request by id; an id that is absent throws with the id in the
// message, so a test fails loudly instead of reading through a bad reference.
const platform::DialogControl& Control(const platform::DialogRequest& request, int id) {
  for (const platform::DialogControl& control : request.controls)
    if (control.id == id)
      return control;
  throw std::runtime_error("no control " + std::to_string(id));
}

class SealSettingsDialogTest : public ::testing::Test {
protected:
  // The test platform owns the driver, and the raw pointer stays valid for the fixture's lifetime
  // so tests can script answers and read seen through it.
  SealSettingsDialogTest() {
    auto watching = std::make_unique<WatchingDriver>();
    driver = watching.get();
    test.platform().driver = std::move(watching);
    // Tests start from the default services and replace single callbacks, such as
    // server_seal_data, property_sheet or the fingerprint ones, where they need control.
    services = DefaultSealSettingsServices();
    services.key_cert_names = [] { return std::string(); }; // no key on this machine
  }

  // Alice's certificate and key in "MY".
  void InstallAlice() {
    // A fresh pair is created on each call and kept in alice so tests can compare cert_data with
    // its DER bytes.
    alice = test::MakeTestKeyPair({{"CN", "Alice"}});
    platform::CertApi& certs = *platform::Current().certs;
    HCERTSTORE my = certs.OpenSystemStore("MY");
    // An ASSERT inside a void helper only returns from the helper, so the calling test keeps
    // running even if the store refused the certificate.
    ASSERT_TRUE(certs.AddCertificate(my, alice.certificate_der, alice.private_key_pem));
    certs.CloseStore(my, 0);
  }

  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = test.path(name);
    EXPECT_TRUE(platform::Current().files->WriteAll(path, bytes));
    return path;
  }

  std::string Decrypted(const std::string& text) {
    // A failed decryption yields a fixed marker text, so an EXPECT shows a readable mismatch
    // instead of throwing on an empty optional.
    return crypto.DecryptText(crypto::SystemKey(), text).value_or("<not decrypted>");
  }

  static std::optional<std::string> Stored(const char* name) {
    // Reads from the product key under HKEY_CURRENT_USER; nullopt means the value was never
    // written.
    return platform::ReadStringValue(HKEY_CURRENT_USER, control::ProductKeyPath(), name);
  }

  // A settings record for this computer as the source, without the lock question.
  static SealSettings LocalSettings() {
    SealSettings settings;
    settings.seal_function = 2;
    // Leaving lock_file at 1 would put the lock question between OK in 208 and the local dialog,
    // as the first test scripts.
    settings.lock_file = 0;
    return settings;
  }

  test::TestPlatform test;
  WatchingDriver* driver = nullptr;
  SealSettingsServices services;
  crypto::CryptoLibrary crypto;
  test::TestKeyPair alice;
  // The context is shared by every run within one test, so flags such as user_name_fixed or
  // offer_sign_later carry into the runs after they are set.
  SealSettingsContext context;
};

TEST_F(SealSettingsDialogTest, LocalFilesBecomeTheSealDataTexts) {
  InstallAlice();
  const std::string seal = WriteFile("seal.bmp", "BM seal picture bytes");
  // The zero byte inside the file lets the sign_image check show that reading stops there.
  const std::string ink = WriteFile("sign.ink", std::string("VEQInk Data strokes") + '\0' + "x");
  const std::string cert = WriteFile("alice.cer", alice.certificate_der);
  const std::string mark = WriteFile("mark.gif", "GIF89a watermark");
  // AutoSaveInfo is 1 here, as in the server list test, before the stored values are checked at
  // the end.
  platform::WriteDwordValue(HKEY_CURRENT_USER, control::ProductKeyPath(), "AutoSaveInfo", 1);

  SealSettings settings = LocalSettings();
  settings.lock_file = 1;
  settings.seal_reason = Utf8ToAnsi("同意");
  // After OK in 208 and IDYES to the lock question, each press in 210 consumes the next file
  // choice in order: 1502 the seal picture, 1508 the ink file, 1503 the certificate, 1504 the
  // first watermark.
  driver->ExpectDialog(208, {SD::Press(IDOK)})
      .ExpectMessageBox("签章后文件将被锁定，不能修改文件内容，是否继续？", IDYES)
      .ExpectDialog(210, {SD::Press(1502), SD::Press(1508), SD::Press(1503), SD::Press(1504),
                          SD::Press(IDOK)})
      .ExpectOpenFile(seal)
      .ExpectOpenFile(ink)
      .ExpectOpenFile(cert)
      .ExpectOpenFile(mark);
  ASSERT_EQ(RunSealSettingsDialog(nullptr, context, settings, services), SealSettingsResult::kOk);
  // Every scripted dialog, message box and file choice was consumed, so nothing was left unasked.
  EXPECT_TRUE(driver->AllAnswered());

  // The user combo listed Alice from "MY" and she was taken as the first item.
  EXPECT_EQ(Control(driver->seen[0], 1524).items, std::vector<std::string>{"Alice"});
  EXPECT_EQ(settings.user_name, "Alice");
  EXPECT_EQ(settings.password, crypto::LocalSourcePassword());
  // The seal picture, certificate and first watermark come back as encrypted text under the system
  // key, while sign_image is compared in plain form.
  EXPECT_EQ(Decrypted(settings.seal_image), "BM seal picture bytes");
  // sign_image keeps the file's bytes unencrypted, except that the first three come back as RWK
  // where the file holds VEQ.
  EXPECT_EQ(settings.sign_image, "RWKInk Data strokes"); // up to the first zero byte
  EXPECT_EQ(Decrypted(settings.cert_data), alice.certificate_der);
  EXPECT_EQ(Decrypted(settings.watermark1), "GIF89a watermark");
  EXPECT_EQ(settings.watermark2, "");
  EXPECT_EQ(settings.watermark3, "");
  // sign_data is only checked to decrypt to something non-empty; the key for it is the one
  // installed in MY.
  EXPECT_FALSE(Decrypted(settings.sign_data).empty());
  EXPECT_EQ(settings.lock_file, 1);

  // Saved: the user and the reason; the default server never goes into the list.
  EXPECT_EQ(Stored("LastUser"), "Alice");
  // Each stored list entry ends with a bar, so one reason yields the reason followed by "|",
  // stored in ANSI form.
  EXPECT_EQ(Stored("ReasonList"), Utf8ToAnsi("同意|"));
  EXPECT_EQ(Stored("ServerList"), std::nullopt);
}

TEST_F(SealSettingsDialogTest, AnEncryptedSealFileIsUsedThroughATemporaryCopyThatGoes) {
  InstallAlice();
  const std::string picture = "BM the real seal picture";
  // The .esz file holds the picture as encrypted text under the same system key that Decrypted
  // uses.
  const std::string esz =
      WriteFile("seal.esz", *crypto.EncryptToText(crypto::SystemKey(), picture));
  SealSettings settings = LocalSettings();
  settings.user_name = "Alice";
  driver->ExpectDialog(208, {SD::Press(IDOK)})
      .ExpectDialog(210, {SD::Press(1502), SD::Press(IDOK)})
      .ExpectOpenFile(esz);
  ASSERT_EQ(RunSealSettingsDialog(nullptr, context, settings, services), SealSettingsResult::kOk);
  EXPECT_EQ(Decrypted(settings.seal_image), picture);
  EXPECT_EQ(settings.sign_image, "");
  // Only the name seal.dat in the temporary directory is checked; it must be gone by the time the
  // dialog returns.
  EXPECT_FALSE(
      platform::Current().files->Exists(platform::Current().files->TempDirectory() + "seal.dat"));
}

TEST_F(SealSettingsDialogTest, APfxBringsItsKeyIntoMYSoTheUserCanSign) {
  // This pair is never installed in MY, so the pfx is the only way a key for this user reaches the
  // store.
  const test::TestKeyPair bob = test::MakeTestKeyPair({{"CN", "Bob"}}, 7);
  const std::string pfx = WriteFile("bob.pfx", MakePfx(bob, "pfx-pw"));
  const std::string seal = WriteFile("seal.bmp", "BM seal");
  SealSettings settings = LocalSettings();
  settings.user_name = "Bob";

  // A wrong password: the certificate is refused and nothing can sign for Bob.
  driver->ExpectDialog(210, {SD::Press(1503), SD::Press(1502), SD::Press(IDOK)})
      .ExpectOpenFile(pfx)
      .ExpectDialog(218, {SD::SetText(1600, "wrong"), SD::Press(IDOK)})
      .ExpectMessageBox("无法读取证书文件")
      .ExpectOpenFile(seal)
      .ExpectMessageBox("无法用本机证书签名")
      .ExpectDialog(210, {SD::Press(IDCANCEL)});
  // First run: the wrong password makes the certificate unreadable, the seal file still loads, OK
  // then fails to sign, the dialog is asked again and cancel returns false.
  EXPECT_FALSE(RunLocalSealDialog(nullptr, crypto, settings));

  // Second run on the same settings: the right password brings the key in and no message box is
  // expected.
  driver->ExpectDialog(210, {SD::Press(1503), SD::Press(1502), SD::Press(IDOK)})
      .ExpectOpenFile(pfx)
      .ExpectDialog(218, {SD::SetText(1600, "pfx-pw"), SD::Press(IDOK)})
      .ExpectOpenFile(seal);
  ASSERT_TRUE(RunLocalSealDialog(nullptr, crypto, settings));
  EXPECT_EQ(Decrypted(settings.cert_data), bob.certificate_der);
  EXPECT_FALSE(settings.sign_data.empty());
  // seen is not cleared between the two runs, so index 1 is the password dialog 218 from the first
  // run, right after the first 210.
  EXPECT_EQ(Control(driver->seen[1], 1513).text, pfx); // the key file dialog shows the file
  EXPECT_TRUE(driver->AllAnswered());
}

TEST_F(SealSettingsDialogTest, AP7bGivesTheCertificateInside) {
  InstallAlice();
  const std::string p7b = WriteFile("alice.p7b", MakeP7b(alice));
  const std::string ink = WriteFile("a.ink", "VEQInk");
  SealSettings settings = LocalSettings();
  settings.user_name = "Alice";
  // The certificate comes from the p7b through 1503 and the signature from an ink file through
  // 1508; no seal picture is chosen.
  driver->ExpectDialog(210, {SD::Press(1503), SD::Press(1508), SD::Press(IDOK)})
      .ExpectOpenFile(p7b)
      .ExpectOpenFile(ink);
  // A signature without a seal picture is enough for OK to succeed.
  ASSERT_TRUE(RunLocalSealDialog(nullptr, crypto, settings));
  EXPECT_EQ(Decrypted(settings.cert_data), alice.certificate_der);
  EXPECT_EQ(settings.sign_image, "RWKInk");
  EXPECT_EQ(settings.seal_image, "");
}

TEST_F(SealSettingsDialogTest, SmallFilesStopAt40960Bytes) {
  InstallAlice();
  // 3 + 40,958 = 40,961 bytes, one over the 40,960 limit; the second file is 3 + 40,957 = 40,960,
  // exactly at it.
  const std::string too_large = WriteFile("big.ink", "VEQ" + std::string(40'958, 'a'));
  const std::string largest = WriteFile("max.ink", "VEQ" + std::string(40'957, 'a'));
  ASSERT_EQ(platform::Current().files->Size(too_large), 40'961u);
  SealSettings settings = LocalSettings();
  settings.user_name = "Alice";

  // Refused and cleared: OK then finds neither seal nor signature.
  driver->ExpectDialog(210, {SD::Press(1508), SD::Press(IDOK)})
      .ExpectOpenFile(too_large)
      .ExpectMessageBox("您选择的文件太大，请选择小于40K的文件。")
      .ExpectMessageBox("没有图章也没有签名不能签章")
      .ExpectDialog(210, {SD::Press(IDCANCEL)});
  // The refused file was cleared and settings held no seal, so OK reports that neither seal nor
  // signature exists, the dialog is asked again, and cancel returns false.
  EXPECT_FALSE(RunLocalSealDialog(nullptr, crypto, settings));

  driver->ExpectDialog(210, {SD::Press(1508), SD::Press(IDOK)}).ExpectOpenFile(largest);
  // Same settings object, second run: a file of exactly 40,960 bytes is accepted.
  ASSERT_TRUE(RunLocalSealDialog(nullptr, crypto, settings));
  EXPECT_EQ(settings.sign_image, "RWK" + std::string(40'957, 'a'));
  EXPECT_TRUE(driver->AllAnswered());
}

TEST_F(SealSettingsDialogTest, EachFileButtonChecksItsLimitAndThatTheFileIsThere) {
  struct Case {
    int button;
    std::string file;
    std::size_t size;    // 0: the file is missing
    const char* message; // nullptr: accepted
  };
  // Limits differ per button: 1502 accepts up to 10,240,000 bytes, while 1503 and 1506 refuse
  // 40,961 and 1505 accepts 40,960; missing files get their own message.
  const Case cases[] = {
      {1502, "max.bmp", 10'240'000, nullptr},
      {1502, "big.bmp", 10'240'001, "图章文件过大,请选择小于10M字节的文件！"},
      {1502, "gone.bmp", 0, "您选择的文件不存在！"},
      {1503, "max.cer", 40'960, "无法读取证书文件"}, // within the limit, but no certificate
      {1503, "big.cer", 40'961, "您选择的文件太大，请选择小于40K的文件。"},
      {1505, "max.gif", 40'960, nullptr},
      {1506, "big.gif", 40'961, "您选择的文件太大，请选择小于40K的文件。"},
      {1504, "gone.gif", 0, "您选择的文件不存在！"},
      {1508, "gone.ink", 0, "您选择的文件不存在！"},
  };
  SealSettings settings = LocalSettings();
  for (const Case& c : cases) {
    // A zero size writes nothing, so the path names a file that does not exist.
    const std::string path =
        c.size ? WriteFile(c.file, std::string(c.size, 'x')) : test.path(c.file);
    // Each case cancels right after the file choice, so every run returns false whatever the file
    // check decided.
    driver->ExpectDialog(210, {SD::Press(c.button), SD::Press(IDCANCEL)}).ExpectOpenFile(path);
    if (c.message)
      driver->ExpectMessageBox(c.message);
    EXPECT_FALSE(RunLocalSealDialog(nullptr, crypto, settings));
    // The file name labels which case left part of the script unanswered.
    EXPECT_TRUE(driver->AllAnswered()) << c.file;
  }
}

TEST_F(SealSettingsDialogTest, WithoutAKeyTheMessageShowsAndTheDialogStaysForAnotherSource) {
  // A new seal's source is the key: the message, then the dialog on an empty user list.
  SealSettings settings;
  settings.user_name.clear();
  driver->ExpectMessageBox("读取电子钥匙数据失败，请确认是否正确安装了电子钥匙！")
      .ExpectDialog(208, {SD::Press(IDCANCEL)});
  EXPECT_EQ(RunSealSettingsDialog(nullptr, context, settings, services),
            SealSettingsResult::kCancel);
  // One entry only: the key message appeared before the dialog was first shown.
  ASSERT_EQ(driver->seen.size(), 1u);
  EXPECT_TRUE(Control(driver->seen[0], 1524).items.empty());
  // A default-constructed record shows 1543 at index 1.
  EXPECT_EQ(Control(driver->seen[0], 1543).selected, 1);

  // The person's own change to the key behaves the same.
  settings = LocalSettings();
  // Starting from the local source, selecting index 1 of 1543 brings the message while the dialog
  // is open instead of before it.
  driver->ExpectDialog(208, {SD::Select(1543, 1)})
      .ExpectMessageBox("读取电子钥匙数据失败")
      .ExpectDialog(208, {SD::Press(IDCANCEL)});
  EXPECT_EQ(RunSealSettingsDialog(nullptr, context, settings, services),
            SealSettingsResult::kCancel);
  // After the failed switch, 1559 is disabled in the last recorded request.
  EXPECT_FALSE(Control(driver->seen.back(), 1559).enabled);
  EXPECT_TRUE(driver->AllAnswered());
}

TEST_F(SealSettingsDialogTest, SignatureAndIrisModesAreNeverVerified) {
  // The mode numbers index 1542, whose four items the viewer test lists; 2 and 3 are the last two.
  for (const auto& [mode, notice] :
       {std::pair{2, "本系统目前不支持签名验证！"}, std::pair{3, "本系统目前不支持虹膜验证！"}}) {
    SealSettings settings = LocalSettings();
    settings.user_name = "Alice";
    // Each mode is selected and OK pressed: the unsupported notice, then the failed verification
    // message, then the dialog is asked again and cancelled.
    driver->ExpectDialog(208, {SD::Select(1542, mode), SD::Press(IDOK)})
        .ExpectMessageBox(notice)
        .ExpectMessageBox("用户身份验证没有通过！")
        .ExpectDialog(208, {SD::Press(IDCANCEL)});
    EXPECT_EQ(RunSealSettingsDialog(nullptr, context, settings, services),
              SealSettingsResult::kCancel);
    // The controls are enabled again while the dialog stays.
    EXPECT_TRUE(Control(driver->seen.back(), IDOK).enabled);
  }
  EXPECT_TRUE(driver->AllAnswered());
}

TEST_F(SealSettingsDialogTest, EmptyServerOrUserStopsOKInThatOrder) {
  SealSettings settings;
  // seal_function 0 is the value the server tests use, where OK leads to password dialog 209.
  settings.seal_function = 0;
  settings.lock_file = 0;
  // The server check runs first: with 1559 empty the user field is never reached; the second
  // attempt fills 1559 and empties 1524, so only the user message follows.
  driver->ExpectDialog(208, {SD::SetText(1559, ""), SD::Press(IDOK)})
      .ExpectMessageBox("必须填写服务器地址。")
      .ExpectDialog(208, {SD::SetText(1559, "srv"), SD::SetText(1524, ""), SD::Press(IDOK)})
      .ExpectMessageBox("必须填写用户姓名。")
      .ExpectDialog(208, {SD::Press(IDCANCEL)});
  EXPECT_EQ(RunSealSettingsDialog(nullptr, context, settings, services),
            SealSettingsResult::kCancel);
  EXPECT_TRUE(driver->AllAnswered());
}

TEST_F(SealSettingsDialogTest, StoredServersGoOnTopAndOKSavesTheLists) {
  const std::string key = control::ProductKeyPath();
  platform::WriteStringValue(HKEY_CURRENT_USER, key, "ServerList", "A|B|");
  platform::WriteStringValue(HKEY_CURRENT_USER, key, "ReasonList", "R1|");
  platform::WriteDwordValue(HKEY_CURRENT_USER, key, "AutoSaveInfo", 1);
  std::string fetched_with;
  // The fetch records the password it receives and sets seal_image, so the test can trace both.
  services.server_seal_data = [&](HWND, const std::string& password, SealSettings& s) {
    fetched_with = password;
    s.seal_image = "image";
    return true;
  };
  SealSettings settings;
  settings.seal_function = 0;
  settings.lock_file = 0;
  settings.seal_reason = "R2";
  // User and a server not yet stored are typed before OK, and dialog 209 supplies the password.
  driver->ExpectDialog(208, {SD::SetText(1524, "bob"), SD::SetText(1559, "C"), SD::Press(IDOK)})
      .ExpectDialog(209, {SD::SetText(1512, "pw"), SD::Press(IDOK)});
  ASSERT_EQ(RunSealSettingsDialog(nullptr, context, settings, services), SealSettingsResult::kOk);

  const platform::DialogControl& servers = Control(driver->seen[0], 1559);
  // The stored list is shown newest first, "A|B|" becoming B then A, with the default server
  // appended last.
  EXPECT_EQ(servers.items, (std::vector<std::string>{"B", "A", "Norvale在线电子签章服务器(南京)"}));
  // The most recently stored server is preselected at index 0 and shown as the text.
  EXPECT_EQ(servers.selected, 0);
  EXPECT_EQ(servers.text, "B");
  EXPECT_EQ(Control(driver->seen[1], 1591).text, "请您输入访问服务器密码:");
  EXPECT_EQ(fetched_with, "pw");
  EXPECT_EQ(settings.seal_image, "image");
  // The new server is appended in stored order, giving "A|B|C|"; the reason R2 is appended the
  // same way after R1.
  EXPECT_EQ(Stored("ServerList"), "A|B|C|");
  EXPECT_EQ(Stored("LastUser"), "bob");
  EXPECT_EQ(Stored("ReasonList"), "R1|R2|");

  // A server already in the list, and the default one, leave it as it is.
  for (const char* server : {"A", "Norvale在线电子签章服务器(南京)"}) {
    settings.seal_server.clear();
    driver->ExpectDialog(208, {SD::SetText(1559, server), SD::Press(IDOK)})
        .ExpectDialog(209, {SD::SetText(1512, "pw"), SD::Press(IDOK)});
    // settings still holds "pw" from the run above, so the first pass clears it; the clear at the
    // end of the loop covers the next pass, and each pass expects dialog 209.
    if (std::string(server) == "A")
      settings.password.clear();
    ASSERT_EQ(RunSealSettingsDialog(nullptr, context, settings, services), SealSettingsResult::kOk);
    EXPECT_EQ(Stored("ServerList"), "A|B|C|");
    settings.password.clear();
  }
}

TEST_F(SealSettingsDialogTest, TheTestUserOnTheDefaultServerIsToldItsPassword) {
  // The fetch always fails, so OK never ends the dialog on its own.
  services.server_seal_data = [](HWND, const std::string&, SealSettings&) { return false; };
  SealSettings settings;
  settings.seal_function = 0;
  settings.lock_file = 0;
  settings.user_name = "test";
  // Nothing delivered: the dialog stays and the next attempt asks again.
  driver->ExpectDialog(208, {SD::Press(IDOK)})
      .ExpectDialog(209, {SD::SetText(1512, "846"), SD::Press(IDOK)})
      .ExpectDialog(208, {SD::Press(IDOK)})
      .ExpectDialog(209, {SD::Press(IDCANCEL)})
      .ExpectMessageBox("用户身份验证没有通过！")
      .ExpectDialog(208, {SD::Press(IDCANCEL)});
  EXPECT_EQ(RunSealSettingsDialog(nullptr, context, settings, services),
            SealSettingsResult::kCancel);
  // For this user the prompt names the default password in its text instead of the plain server
  // prompt.
  EXPECT_EQ(Control(driver->seen[1], 1591).text, "请您输入密码: \"test\"用户默认密码是\"846\"。");
  EXPECT_TRUE(driver->AllAnswered());
}

TEST_F(SealSettingsDialogTest, ALockedConfigurationDisablesTheSettingsForGood) {
  SealSettings settings = LocalSettings();
  settings.lock_info = 1;
  driver->ExpectDialog(208, {SD::Press(IDCANCEL)});
  // The result is ignored; only the enabled flags of the first request matter here.
  RunSealSettingsDialog(nullptr, context, settings, services);
  const platform::DialogRequest& shown = driver->seen[0];
  // Every listed control is disabled while OK stays enabled.
  for (int id : {1557, 1542, 1543, 1524, 1559, 1558, 1604, 1500})
    EXPECT_FALSE(Control(shown, id).enabled) << id;
  EXPECT_TRUE(Control(shown, IDOK).enabled);

  // Unlocked: the server combo only for the server source; a fixed user stays disabled.
  settings.lock_info = 0;
  // The context keeps this flag for the run below.
  context.user_name_fixed = true;
  // Checking and unchecking 1557 runs its handler twice and leaves it as it was.
  driver->ExpectDialog(208, {SD::Check(1557, true), SD::Check(1557, false), SD::Press(IDCANCEL)});
  RunSealSettingsDialog(nullptr, context, settings, services);
  const platform::DialogRequest& unlocked = driver->seen[1];
  EXPECT_TRUE(Control(unlocked, 1557).enabled);
  EXPECT_TRUE(Control(unlocked, 1543).enabled);
  // With the local source the 1559 combo stays disabled, and the fixed user name keeps 1524
  // disabled.
  EXPECT_FALSE(Control(unlocked, 1559).enabled);
  EXPECT_FALSE(Control(unlocked, 1524).enabled);
}

TEST_F(SealSettingsDialogTest, SignLaterClosesWithoutVerificationOrData) {
  SealSettings settings = LocalSettings();
  settings.user_name = "Alice";
  // 1604 is unchecked before 1601 closes the dialog, and view_no_client reads 0 afterwards.
  driver->ExpectDialog(208, {SD::Check(1604, false), SD::Press(1601)});
  EXPECT_EQ(RunSealSettingsDialog(nullptr, context, settings, services),
            SealSettingsResult::kSignLater);
  EXPECT_EQ(settings.view_no_client, 0);
  // No data was fetched, so seal_image stays empty.
  EXPECT_EQ(settings.seal_image, "");

  // With offer_sign_later false, 1601 is hidden in the shown request.
  context.offer_sign_later = false;
  driver->ExpectDialog(208, {SD::Press(IDCANCEL)});
  RunSealSettingsDialog(nullptr, context, settings, services);
  EXPECT_FALSE(Control(driver->seen.back(), 1601).visible);
}

TEST_F(SealSettingsDialogTest, AdvancedOptionsCopyTheSheetsValuesBackOnItsOKOnly) {
  platform::WriteStringValue(HKEY_CURRENT_USER, control::ProductKeyPath(), "ReasonList", "R1|");
  std::vector<std::string> reason_lists;
  bool sheet_ok = false;
  // The callback edits user_org on the record it is given and returns sheet_ok; a false return
  // leaves settings.user_org as before, a true one brings the edit back.
  services.property_sheet = [&](HWND, const SealSettingsContext&, const std::string& reasons,
                                SealSettings& s) {
    reason_lists.push_back(reasons);
    s.user_org = "edited";
    return sheet_ok;
  };
  SealSettings settings = LocalSettings();
  settings.user_org = "before";
  // 1500 opens the sheet and 1601 then closes the dialog; in this first run the sheet returns
  // false.
  driver->ExpectDialog(208, {SD::Press(1500), SD::Press(1601)});
  RunSealSettingsDialog(nullptr, context, settings, services);
  EXPECT_EQ(settings.user_org, "before");
  sheet_ok = true;
  driver->ExpectDialog(208, {SD::Press(1500), SD::Press(1601)});
  RunSealSettingsDialog(nullptr, context, settings, services);
  EXPECT_EQ(settings.user_org, "edited");
  // Both calls receive the stored ReasonList text unchanged.
  EXPECT_EQ(reason_lists, (std::vector<std::string>{"R1|", "R1|"}));
}

TEST_F(SealSettingsDialogTest, AdvancedOptionsOpenThePagesOfTheRecordsPageMask) {
  // A sealing's record offers every page; the print values come back with the others.
  SealSettings settings = LocalSettings();
  // page_mask defaults to 0xF, bits 0 to 3.
  EXPECT_EQ(settings.page_mask, 0xF);
  // Page 202 takes the organisation, then page 205 the print values: 1518 the count, 1520 and 1521
  // the same password twice.
  driver->ExpectDialog(208, {SD::Press(1500), SD::Press(1601)})
      .ExpectDialog(202, {SD::SetText(1527, "甲单位"), SD::Page(205)})
      .ExpectDialog(205, {SD::SetText(1518, "5"), SD::SetText(1520, "pc"), SD::SetText(1521, "pc"),
                          SD::Press(IDOK)});
  ASSERT_EQ(RunSealSettingsDialog(nullptr, context, settings, services),
            SealSettingsResult::kSignLater);
  ASSERT_EQ(driver->seen.size(), 3u);
  std::vector<int> pages;
  for (const platform::DialogPage& page : driver->seen[1].pages)
    pages.push_back(page.template_id);
  // Bit k of the mask selects template 202 + k, so 0xF gives 202 through 205.
  EXPECT_EQ(pages, (std::vector<int>{202, 203, 204, 205}));
  EXPECT_EQ(settings.user_org, Utf8ToAnsi("甲单位"));
  EXPECT_EQ(settings.print_num, 5);
  EXPECT_EQ(settings.print_ctrl_password, "pc");

  // The print control password now guards the print page.
  driver->seen.clear();
  // Switching to page 205 now asks dialog 209 for the print control password; a wrong one shows
  // the message and returns to 202, whose cancel ends the sheet before IDCANCEL in 208 ends the
  // run.
  driver->ExpectDialog(208, {SD::Press(1500), SD::Press(IDCANCEL)})
      .ExpectDialog(202, {SD::Page(205)})
      .ExpectDialog(209, {SD::SetText(1512, "wrong"), SD::Press(IDOK)})
      .ExpectMessageBox("您输入的打印控制密码不正确！")
      .ExpectDialog(202, {SD::Press(IDCANCEL)});
  EXPECT_EQ(RunSealSettingsDialog(nullptr, context, settings, services),
            SealSettingsResult::kCancel);
  EXPECT_TRUE(driver->AllAnswered());

  // A record that asks for fewer pages gets those; below 1, the first three.
  for (const auto& [mask, expected] : {std::pair{0, std::vector<int>{202, 203, 204}},
                                       std::pair{2 | 8, std::vector<int>{203, 205}}}) {
    settings = LocalSettings();
    settings.page_mask = mask;
    driver->seen.clear();
    driver->ExpectDialog(208, {SD::Press(1500), SD::Press(IDCANCEL)})
        .ExpectDialog(expected.front(), {SD::Press(IDCANCEL)});
    RunSealSettingsDialog(nullptr, context, settings, services);
    ASSERT_EQ(driver->seen.size(), 2u);
    pages.clear();
    for (const platform::DialogPage& page : driver->seen[1].pages)
      pages.push_back(page.template_id);
    EXPECT_EQ(pages, expected) << mask;
  }
  EXPECT_TRUE(driver->AllAnswered());
}

TEST_F(SealSettingsDialogTest, AFingerprintSealingRemembersTheUserAndItsPassword) {
  int fingerprint_checks = 0;
  // The fingerprint data is built from the password, so verification only succeeds when the
  // password is "secret" and the user is Alice.
  services.fingerprint_data = [](int, const SealSettings&, const std::string& password) {
    return "prints of " + password;
  };
  services.verify_fingerprint = [&](HWND, const std::string& user, const std::string& data) {
    ++fingerprint_checks;
    return user == "Alice" && data == "prints of secret";
  };
  services.key_seal_data = [](HWND, const std::string&, SealSettings& s) {
    s.seal_image = "key image";
    return true;
  };
  // The key reports one certificate name ending in CRLF, which becomes the user.
  services.key_cert_names = [] { return std::string("Alice\r\n"); };
  SealSettings settings;
  settings.option = 1;
  settings.lock_file = 0;
  driver->ExpectDialog(208, {SD::Press(IDOK)})
      .ExpectDialog(209, {SD::SetText(1512, "secret"), SD::Press(IDOK)});
  ASSERT_EQ(RunSealSettingsDialog(nullptr, context, settings, services), SealSettingsResult::kOk);
  // The password prompt names the key rather than the server.
  EXPECT_EQ(Control(driver->seen[1], 1591).text, "请您输入访问电子钥匙密码:");
  const std::optional<std::string> stored =
      platform::ReadStringValue(HKEY_CURRENT_USER, control::ProductKeyPath(), "FingerUser");
  ASSERT_TRUE(stored);
  // User and password are stored together, bar separated, as encrypted text under FingerUser.
  EXPECT_EQ(Decrypted(*stored), "Alice|secret");

  // The next time the stored password is used without asking.
  settings.password.clear();
  driver->ExpectDialog(208, {SD::Press(IDOK)});
  ASSERT_EQ(RunSealSettingsDialog(nullptr, context, settings, services), SealSettingsResult::kOk);
  EXPECT_EQ(fingerprint_checks, 2);
  EXPECT_TRUE(driver->AllAnswered());
}

TEST_F(SealSettingsDialogTest, TheViewerOpensBothDialogsAsANewSealWould) {
  InstallAlice();
  // Each dialog gets an empty action list, so nothing is pressed; it asks again, the script has no
  // further answer, and OpenDialogForViewing throws.
  driver->ExpectDialog(208, {}).ExpectDialog(210, {});
  for (int id : {208, 210}) {
    EXPECT_THROW(OpenDialogForViewing(id, nullptr), platform::UnexpectedRequest) << id;
  }
  // Each dialog asks once more after the script's empty answer before the script gives out:
  // what matters is how each first showed itself.
  auto first = [&](int id) {
    for (const platform::DialogRequest& request : driver->seen)
      if (request.template_id == id)
        return request;
    ADD_FAILURE() << "dialog " << id << " never asked";
    return platform::DialogRequest{};
  };
  const platform::DialogRequest settings_dialog = first(208);
  const platform::DialogRequest local_dialog = first(210);
  ASSERT_FALSE(settings_dialog.controls.empty());
  ASSERT_FALSE(local_dialog.controls.empty());
  // As for a new seal, the user combo lists the certificate installed in MY and shows it as its
  // text.
  EXPECT_EQ(Control(settings_dialog, 1524).items, std::vector<std::string>{"Alice"});
  EXPECT_EQ(Control(settings_dialog, 1524).text, "Alice");
  EXPECT_EQ(Control(settings_dialog, 1542).items,
            (std::vector<std::string>{"密码", "指纹", "签名", "虹膜"}));
  // The local dialog opens with 1564 checked and 1503 visible.
  EXPECT_EQ(Control(local_dialog, 1564).check, 1);
  EXPECT_TRUE(Control(local_dialog, 1503).visible);
}

} // namespace
} // namespace veq::dialogs
