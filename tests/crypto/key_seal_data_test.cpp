// The seal data descriptor on a key and LoadSealDataFromKey, over SoftHSM2 tokens and an MWKey
// device.
#include "platform/text/text.h"
#include "src/crypto/electronic_key.h"
#include "src/crypto/key_seal_data.h"
#include "src/crypto/system_cert_store.h"
#include "src/crypto/system_keys.h"
#include "tests/crypto/key_fixtures.h"

#include <gtest/gtest.h>

namespace veq::test {
namespace {

using crypto::ElectronicKey;
using crypto::KeySealData;
using platform::ScriptedDriver;
using text::AnsiToUtf8;
using text::Utf8ToAnsi;

// Every token and device in this file is created with this PIN, and each Open or
// LoadSealDataFromKey call passes it back.
const std::string kPin = "12345678";
constexpr std::int64_t kNow = 1173103689; // the test clock
// The descriptor's period runs from 100 seconds before kNow to 100 seconds after it. So kNow - 100
// and kNow + 100 are the inclusive ends the walk probes, and kNow - 101 and kNow + 101 fall
// outside.
const std::string kStart = std::to_string(kNow - 100);
const std::string kEnd = std::to_string(kNow + 100);

// Each test builds its tokens in its own KeyWorld. The certificate's O and OU values come back
// later through organisation() and department(), and its common name is the user the loads are
// made for.
class KeySealDataTest : public ::testing::Test {
protected:
  KeyWorld world;
  KeyCertificate certificate =
      MakeKeyCertificate({{"C", "CN"}, {"O", "Norvale科技"}, {"OU", "开发部"}, {"CN", "张三"}});
  // Counts the tokens made so far, so each token gets its own label ("CASE 1", "CASE 2", ...) when
  // one test makes several.
  int tokens_made = 0;

  // The eight descriptor fields in order: marker, key id, "1", user list converted to ANSI, start,
  // end, flag "0" and "reserved". The DescriptorWalk cases overwrite one of them by its 1-based
  // position.
  std::vector<std::string> Fields(const std::string& key_id, const std::string& users = "ALL") {
    return {Marker(), key_id, "1", Utf8ToAnsi(users), kStart, kEnd, "0", "reserved"};
  }

  // A fresh token with the certificate (and its key) and the given plain key files.
  std::pair<unsigned long, std::string> Token(const std::map<int, std::string>& files,
                                              bool with_descriptor = true) {
    // The certificate goes on with its private key (the true argument). Without that key the
    // load's certificate lookup and the slot 7 signature would have nothing to work from.
    auto [slot, key_id] = world.MakeToken("CASE " + std::to_string(++tokens_made), kPin);
    world.TokenPutCertificate(slot, kPin, certificate, "cert", true);
    // The descriptor always sits in file index 0. The seal files then follow at the indexes given
    // in files.
    if (with_descriptor)
      world.TokenPutFile(slot, kPin, key_id, 0, Descriptor(Fields(key_id)));
    for (const auto& [index, content] : files)
      world.TokenPutFile(slot, kPin, key_id, index, content);
    return {slot, key_id};
  }

  // Slots hold text encrypted under SystemKey, and this turns one back into its bytes. A slot that
  // does not decrypt yields "<not a text>", so the comparison fails visibly instead of
  // dereferencing an empty optional.
  std::string Decrypted(const std::string& slot_text) {
    return world.crypto().DecryptText(crypto::SystemKey(), slot_text).value_or("<not a text>");
  }

  // None of the seven temporary files is left in the temporary folder.
  void ExpectNoTemporaryFiles() {
    // Checks each name from slot 1 to kSlotCount, so a load that leaves any slot's temporary file
    // behind fails the test.
    const std::string temp = world.test_platform().platform().files->TempDirectory();
    for (int slot = 1; slot <= KeySealData::kSlotCount; ++slot)
      EXPECT_FALSE(std::filesystem::exists(temp + KeySealData::TemporaryFileName(slot)))
          << KeySealData::TemporaryFileName(slot);
  }

  // Dialogs and message boxes must be scripted on this driver before the call that raises them.
  ScriptedDriver& driver() { return world.test_platform().driver(); }
};

// The descriptor walk: every field checked as it is read, then the missing ones, then the
// period, with both ends included.
TEST_F(KeySealDataTest, DescriptorWalk) {
  // A key id that differs from the token's own, so putting it in field 2 makes the descriptor
  // belong to another key.
  const std::string other_id = "ANOTHER-KEY-ID01";
  struct Case {
    const char* name;
    std::function<std::string(const std::string& key_id)> descriptor;
    const char* user;
    std::int64_t moment;
    const char* message; // empty: valid
    // Only compared when validation succeeds. It is the value seal_data_flag() reports afterwards.
    int flag = 0;
  };
  // Builds a descriptor from the defaults with one field replaced. For example, with(3, "0")
  // writes "0" into the third field, and with(7, "1") sets the flag.
  auto with = [this](int field, std::string value) {
    return [this, field, value](const std::string& key_id) {
      std::vector<std::string> fields = Fields(key_id);
      fields[static_cast<size_t>(field - 1)] = value;
      return Descriptor(fields);
    };
  };
  // Keeps every default field and changes only the user list.
  auto users = [this](const char* list) {
    return [this, list](const std::string& key_id) { return Descriptor(Fields(key_id, list)); };
  };
  // "part of a listed name" shows that a list holding only a longer name still admits the shorter
  // one. "lower-case all" shows that only the upper-case ALL admits everyone.
  const Case cases[] = {
      {"all users", users("ALL"), "张三", 0, ""},
      {"listed second", users("张三,李四"), "李四", 0, ""},
      {"part of a listed name", users("张三丰"), "张三", 0, ""},
      {"not listed", users("李四"), "张三", 0, "张三 不能使用本电子钥匙签章！"},
      {"lower-case all", users("all"), "张三", 0, "张三 不能使用本电子钥匙签章！"},
      {"other marker", with(1, "Kelvadorin"), "张三", 0, "该电子钥匙没有进行签章初始化！"},
      {"other key's data", with(2, other_id), "张三", 0, "该电子钥匙中的签章数据是非法数据！"},
      {"empty key id", with(2, ""), "张三", 0, "该电子钥匙中的签章数据是非法数据！"},
      {"no seal data", with(3, "0"), "张三", 0, "该电子钥匙中没有签章数据！"},
      {"three fields",
       [](const std::string& key_id) {
         // Only marker, key id and "1": the walk gets past those and then refuses for the missing
         // user list. Unlike "not listed", this expected message has no space after the name.
         return Descriptor({Marker(), key_id, "1"});
       },
       "张三", 0, "张三不能使用本电子钥匙签章！"},
      {"trailing piece ignored",
       [this](const std::string& key_id) {
         std::vector<std::string> fields = Fields(key_id);
         // Only the first seven fields go through Descriptor, and "reserved" is appended to its
         // output afterwards. Validation still succeeds, so nothing after the flag field is
         // checked.
         return Descriptor({fields.begin(), fields.begin() + 7}) + "reserved";
       },
       "张三", 0, ""},
      {"end of validity", users("ALL"), "张三", kNow + 100, ""},
      {"a second after the end", users("ALL"), "张三", kNow + 101,
       "该电子钥匙中的电子签章数据已超过使用期限，请和供应商联系！"},
      {"start of validity", users("ALL"), "张三", kNow - 100, ""},
      {"a second before the start", users("ALL"), "张三", kNow - 101,
       "该电子钥匙中的电子签章数据已超过使用期限，请和供应商联系！"},
      {"flag set", with(7, "1"), "张三", 0, "", 1},
      {"flag missing",
       [](const std::string& key_id) {
         // The flag field is absent, yet the expected flag is 1. A default descriptor, with "0" in
         // that field, reports 0.
         return Descriptor({Marker(), key_id, "1", "ALL", kStart, kEnd});
       },
       "张三", 0, "", 1},
  };
  // Each case gets a fresh token without a descriptor, then writes its own descriptor at index 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [slot, key_id] = Token({}, false);
    world.TokenPutFile(slot, kPin, key_id, 0, c.descriptor(key_id));
    ElectronicKey key(world.crypto());
    key.set_pkcs11_slot(slot);
    // ValidateSealData needs an opened key (see the next test), so Open must succeed first.
    ASSERT_EQ(key.Open(kPin, 0, crypto::kKeyEpass), 1) << AnsiToUtf8(key.error());
    const int valid = key.ValidateSealData(Utf8ToAnsi(c.user), c.moment);
    // Success returns 1 exactly when the case expects no message. The error text is checked in
    // both cases, so a valid descriptor must leave it empty.
    EXPECT_EQ(valid, c.message[0] ? 0 : 1);
    EXPECT_EQ(AnsiToUtf8(key.error()), c.message);
    if (valid) {
      EXPECT_EQ(key.seal_data_flag(), c.flag);
    }
  }
}

// Before Open the key refuses with the open-first message. After Open, a token with no file 0 gets
// the same not-initialised message as a descriptor with another marker.
TEST_F(KeySealDataTest, AKeyWithoutDescriptorOrNotOpenIsRefused) {
  auto [slot, key_id] = Token({}, false);
  ElectronicKey key(world.crypto());
  key.set_pkcs11_slot(slot);
  EXPECT_EQ(key.ValidateSealData("x", 0), 0);
  EXPECT_EQ(AnsiToUtf8(key.error()), "请先打开电子钥匙！");
  ASSERT_EQ(key.Open(kPin, 0, crypto::kKeyEpass), 1);
  EXPECT_EQ(key.ValidateSealData("x", 0), 0);
  EXPECT_EQ(AnsiToUtf8(key.error()), "该电子钥匙没有进行签章初始化！");
}

// Which seal files the key holds decides whether the user is asked, and which seal he gets.
TEST_F(KeySealDataTest, ChoosesAmongTheSealsOnTheKey) {
  struct Case {
    // File indexes written to the token. Each file holds "seal-" followed by its index, so the
    // delivered picture shows which file was taken.
    std::vector<int> files;
    int choose;            // -1: no dialog expected
    const char* delivered; // the seal picture delivered
  } cases[] = {
      {{1}, -1, "seal-1"},      {{5}, -1, "seal-5"},      {{1, 4}, 1, "seal-4"},
      {{1, 4, 5}, 2, "seal-5"}, {{1, 4, 5}, 0, "seal-1"}, {{4, 5}, 0, "seal-4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.files.size() << " seals, choice " << c.choose);
    std::map<int, std::string> files;
    for (int index : c.files)
      files[index] = "seal-" + std::to_string(index);
    auto [slot, key_id] = Token(files);
    // Dialog 211 is scripted only when the case expects the user to be asked.
    if (c.choose >= 0)
      driver().ExpectDialog(211,
                            {ScriptedDriver::Select(1501, c.choose), ScriptedDriver::Press(IDOK)});
    KeySealData data(world.crypto());
    // Points the load at this token's slot. The tests that skip set_key let the load find the key
    // by itself.
    data.set_key({crypto::kKeyEpass, 0, slot});
    // The three flags decide which parts are delivered. Here only the first is set, and slot 1
    // still gets the chosen seal.
    ASSERT_EQ(data.LoadSealDataFromKey(kPin, Utf8ToAnsi("张三"), 0, true, false, false), 1)
        << AnsiToUtf8(data.error());
    EXPECT_EQ(Decrypted(data.slot(1)), c.delivered);
    ExpectNoTemporaryFiles();
  }
}

TEST_F(KeySealDataTest, CancellingTheChoiceEndsSilently) {
  auto [slot, key_id] = Token({{1, "seal-1"}, {4, "seal-4"}});
  // Pressing Cancel ends the load with 0 and no message box. Slot 1 stays empty, and the temporary
  // files are still removed.
  driver().ExpectDialog(211, {ScriptedDriver::Press(IDCANCEL)});
  KeySealData data(world.crypto());
  data.set_key({crypto::kKeyEpass, 0, slot});
  EXPECT_EQ(data.LoadSealDataFromKey(kPin, Utf8ToAnsi("张三"), 0, true, true, true), 0);
  EXPECT_EQ(data.slot(1), "");
  ExpectNoTemporaryFiles();
}

TEST_F(KeySealDataTest, DeliversEverySlotFromTheToken) {
  // The ink file starts with "VEQInk" and comes back in slot 2 unencrypted. The picture in
  // ASignaturePictureAndNoWantedPartsStayAsAsked comes back encrypted.
  const std::string ink = "VEQInk 1\r\nstrokes as the key holds them";
  // File 1 goes to slot 1, file 2 to slot 2 and file 3 to slot 4. Slot 3 is filled from the
  // token's certificate and slot 7 with signed data.
  auto [slot, key_id] = Token({{1, "seal-1"}, {2, ink}, {3, "watermark"}});
  KeySealData data(world.crypto());
  data.set_key({crypto::kKeyEpass, 0, slot});
  ASSERT_EQ(data.LoadSealDataFromKey(kPin, Utf8ToAnsi("张三"), 0, true, true, true), 1)
      << AnsiToUtf8(data.error());
  EXPECT_EQ(Decrypted(data.slot(1)), "seal-1");
  EXPECT_EQ(data.slot(2), ink) << "ink stays the plain text from the key";
  EXPECT_EQ(Decrypted(data.slot(3)), certificate.der);
  EXPECT_EQ(Decrypted(data.slot(4)), "watermark");
  // Nothing on this token fills slots 5 and 6.
  EXPECT_EQ(data.slot(5), "");
  EXPECT_EQ(data.slot(6), "");
  // Both are read from the certificate's O and OU subject fields.
  EXPECT_EQ(AnsiToUtf8(data.organisation()), "Norvale科技");
  EXPECT_EQ(AnsiToUtf8(data.department()), "开发部");
  // The test data is signed by the token's own key.
  const std::string signed_path = world.test_platform().path("signed.p7");
  WriteBytesTo(signed_path, Decrypted(data.slot(7)));
  const std::string cert_path = world.test_platform().path("signer.pem");
  WriteBytesTo(cert_path, certificate.pem);
  // -noverify skips chain building, and -nointern makes OpenSSL take the signer only from
  // -certfile. Exit status 0 therefore means slot 7 is signed by this certificate's key.
  const std::string command = "openssl smime -verify -noverify -nointern -inform DER -in '" +
                              signed_path + "' -certfile '" + cert_path + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  // And the system's own certificate check takes it as signed data, not a pass record.
  const std::string cert_file = world.test_platform().path("signer.cer");
  WriteBytesTo(cert_file, certificate.der);
  crypto::ExpectedSigner signer;
  crypto::SystemCertStore store(signer, world.crypto());
  // Mode 2 takes the expected signer from a certificate file. The last argument 0 passes slot 7's
  // encrypted text directly rather than a file path.
  EXPECT_EQ(store.Verify(Utf8ToAnsi(cert_file), data.slot(7), 2, 0), 1) << store.error();
  // The signed content is the fixed text expected here, not anything the test put on the token.
  EXPECT_EQ(AnsiToUtf8(store.content()), "Norvale科技发展有限公司 电子签章系统");
  ExpectNoTemporaryFiles();
}

TEST_F(KeySealDataTest, ASignaturePictureAndNoWantedPartsStayAsAsked) {
  auto [slot, key_id] = Token({{1, "seal-1"}, {2, "GIF89a picture"}, {3, "watermark"}});
  KeySealData data(world.crypto());
  data.set_key({crypto::kKeyEpass, 0, slot});
  // With the first and third flags false, slots 1 and 4 stay empty although files 1 and 3 exist.
  // Slot 2 and the signed data in slot 7 are still produced.
  ASSERT_EQ(data.LoadSealDataFromKey(kPin, Utf8ToAnsi("张三"), 0, false, true, false), 1);
  EXPECT_EQ(data.slot(1), "");
  // A picture in file 2 comes back encrypted, unlike the ink text.
  EXPECT_EQ(Decrypted(data.slot(2)), "GIF89a picture");
  EXPECT_EQ(data.slot(4), "");
  EXPECT_NE(data.slot(7), "");
}

TEST_F(KeySealDataTest, FailuresShowTheKeysMessageAndLeaveNoFiles) {
  struct Case {
    const char* name;
    const char* user;
    std::int64_t moment;
    const char* message;
  } cases[] = {
      {"user not listed", "王五", 0, "王五 不能使用本电子钥匙签章！"},
      {"expired", "张三", kNow + 101, "该电子钥匙中的电子签章数据已超过使用期限，请和供应商联系！"},
      {"no certificate for the user", "张三丰", 0, "ePassKey：电子钥匙中没有张三丰的证书！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [slot, key_id] = Token({{1, "seal-1"}}, false);
    // Both names are listed, so the third case gets past the user check and fails only at the
    // certificate lookup.
    world.TokenPutFile(slot, kPin, key_id, 0, Descriptor(Fields(key_id, "张三,张三丰")));
    // Each failure shows a message box whose text equals data.error() afterwards.
    driver().ExpectMessageBox(c.message);
    KeySealData data(world.crypto());
    data.set_key({crypto::kKeyEpass, 0, slot});
    EXPECT_EQ(data.LoadSealDataFromKey(kPin, Utf8ToAnsi(c.user), c.moment, true, true, true), 0);
    EXPECT_EQ(AnsiToUtf8(data.error()), c.message);
    ExpectNoTemporaryFiles();
  }
}

TEST_F(KeySealDataTest, NoKeyAtAllInAutomaticMode) {
  // SoftHSM2's empty slot holds no initialised token and MWKey has no device.
  driver().ExpectMessageBox("访问电子钥匙错误。请确认是否插入了电子钥匙，是否输入了正确的密码！");
  KeySealData data(world.crypto());
  EXPECT_EQ(data.LoadSealDataFromKey(kPin, Utf8ToAnsi("张三"), 0, true, true, true), 0);
  ExpectNoTemporaryFiles();
}

// The MWKey way, end to end: a descriptor copied from another key, then the real thing.
TEST_F(KeySealDataTest, MwkeyDeliversItsSealDataAndRefusesForeignData) {
  const std::string key_id = "MWKEY-0000000042";
  world.MakeMwkeyDevice(0, key_id, kPin);
  world.MwkeyPutCertificate(0, kPin, certificate, true);
  // The device holds a descriptor naming another key id, so the first load refuses it as illegal
  // data.
  world.MwkeyPutFile(0, kPin, key_id, 0, Descriptor(Fields("ANOTHER-KEY-ID01")));
  world.MwkeyPutFile(0, kPin, key_id, 1, "seal-1");
  world.MwkeyPutFile(0, kPin, key_id, 4, "seal-4");
  world.MwkeyPutFile(0, kPin, key_id, 2, "RWKInk strokes");

  driver().ExpectMessageBox("该电子钥匙中的签章数据是非法数据！");
  {
    KeySealData data(world.crypto());
    EXPECT_EQ(data.LoadSealDataFromKey(kPin, Utf8ToAnsi("张三"), 0, true, true, true), 0);
    ExpectNoTemporaryFiles();
  }
  world.MwkeyPutFile(0, kPin, key_id, 0, Descriptor(Fields(key_id, "张三,李四")));
  // Files 1 and 4 are both on the device, so the dialog appears. Choice 1 is the second present
  // file, which is seal-4.
  driver().ExpectDialog(211, {ScriptedDriver::Select(1501, 1), ScriptedDriver::Press(IDOK)});
  KeySealData data(world.crypto());
  ASSERT_EQ(data.LoadSealDataFromKey(kPin, Utf8ToAnsi("张三"), 0, true, true, true), 1)
      << AnsiToUtf8(data.error());
  EXPECT_EQ(Decrypted(data.slot(1)), "seal-4");
  // This ink file also comes back unencrypted in slot 2.
  EXPECT_EQ(data.slot(2), "RWKInk strokes");
  EXPECT_EQ(Decrypted(data.slot(3)), certificate.der);
  // There is no file 3, so slot 4 stays empty.
  EXPECT_EQ(data.slot(4), "") << "no watermark file on the key";
  ExpectNoTemporaryFiles();
}

TEST_F(KeySealDataTest, LoadFileAsTextDeletesOnlyTemporaryFiles) {
  KeySealData data(world.crypto());
  const std::string kept = world.test_platform().path("kept.bin");
  WriteBytesTo(kept, "bytes");
  // A file outside the temporary folder is encrypted into the slot and left in place.
  EXPECT_EQ(data.LoadFileAsText(Utf8ToAnsi(kept), 4), 1);
  EXPECT_EQ(Decrypted(data.slot(4)), "bytes");
  EXPECT_TRUE(std::filesystem::exists(kept));
  // A file in the temporary folder is deleted once loaded.
  const std::string temp = world.test_platform().platform().files->TempDirectory() + "VEQWM1.dat";
  WriteBytesTo(temp, "temporary");
  EXPECT_EQ(data.LoadFileAsText(Utf8ToAnsi(temp), 4), 1);
  EXPECT_FALSE(std::filesystem::exists(temp));
  // Loading the deleted file fails with 0 and leaves slot 4 as the earlier load set it.
  EXPECT_EQ(data.LoadFileAsText(Utf8ToAnsi(temp), 4), 0);
  EXPECT_EQ(Decrypted(data.slot(4)), "temporary") << "a failed load leaves the slot";
}

} // namespace
} // namespace veq::test
