// veqseal key load / key certs, run as a person runs them, over a SoftHSM2 token and an MWKey
// device.
#include "platform/gdi/gdi.h"
#include "tests/crypto/key_fixtures.h"
#include "tests/support/command_runner.h"

#include <ctime>
#include <gtest/gtest.h>

namespace veq::test {
namespace {

// The user PIN for every token and device made in these tests; it is also written to the PIN file
// and passed with --pin, and the wrong-PIN case uses "123" instead.
const std::string kPin = "12345678";

// Builds a width by height image in which every pixel has one colour value, and returns its PNG
// encoding as a byte string. The tests compare files read back from a key against a fresh call
// with the same size, so they rely on the encoding coming out the same each time.
std::string Png(int width, int height) {
  platform::Image image;
  image.width = width;
  image.height = height;
  // The pixel count is width times height, so a 120x80 seal gives 9600 identical pixels.
  image.pixels.assign(static_cast<size_t>(width * height), 0xFF336699u);
  std::vector<std::uint8_t> png;
  platform::EncodeImagePng(image, &png);
  return std::string(png.begin(), png.end());
}

// Gives each test its own KeyWorld, a certificate, a fixed time base and an ink text, with helpers
// that fill a key with seal files and run "veqseal key".
class KeyLoadCommandTest : public ::testing::Test {
protected:
  KeyWorld world;
  // The load output's subject, organisation and department lines are checked against these C, O,
  // OU and CN parts.
  KeyCertificate certificate =
      MakeKeyCertificate({{"C", "CN"}, {"O", "Norvale科技"}, {"OU", "开发部"}, {"CN", "张三"}});
  // Read once, so the validity window in Fields and the --at times in the tests count from the
  // same second.
  const std::int64_t now = std::time(nullptr);
  const std::string ink = "VEQInk 1\r\nstrokes";

  // The descriptor fields: a marker, the key id, "1", the user list converted to ANSI, a window
  // from 3600 seconds ago to 365 * 86400 = 31,536,000 seconds ahead, "0" and an empty field. The
  // MWKey test shows the end is inclusive: --at at exactly that end loads, and one second later is
  // refused.
  std::vector<std::string> Fields(const std::string& key_id) {
    return {Marker(),
            key_id,
            "1",
            text::Utf8ToAnsi("张三,李四"),
            std::to_string(now - 3600),
            std::to_string(now + 365 * 86400),
            "0",
            ""};
  }

  // Index 0 takes the descriptor and indexes 1 to 4 take the seal, watermark and ink files; load
  // reports index 4's 60x40 PNG as slot 1 when the second seal is chosen, so index 4 holds the
  // second seal.
  void PutSealFiles(const std::function<void(int, const std::string&)>& put,
                    const std::string& key_id) {
    put(0, Descriptor(Fields(key_id)));
    put(1, Png(120, 80));
    put(4, Png(60, 40));
    put(2, ink);
    put(3, Png(30, 20));
  }

  // Prepends "key" and runs veqseal in the world's home, passing SOFTHSM2_CONF on so the child
  // process sees the same SoftHSM2 tokens as the fixture.
  CommandResult Key(std::vector<std::string> args) {
    args.insert(args.begin(), "key");
    return RunVeqseal(world.test_platform().home(), args, {},
                      {std::string("SOFTHSM2_CONF=") + std::getenv("SOFTHSM2_CONF")});
  }

  // Writes an answers script that, for the dialog numbered 211, selects item `choice` in control
  // 1501 and then presses 1. Answers(1) picks the second seal (slot 1 is then 60x40) and
  // Answers(0) the first (120x80). Each call overwrites the same answers.json.
  std::string Answers(int choice) {
    const std::string path = world.test_platform().path("answers.json");
    WriteBytesTo(path, "[{\"dialog\": 211, \"actions\": [{\"select\": [1501, " +
                           std::to_string(choice) + "]}, {\"press\": 1}]}]");
    return path;
  }

  // Walks the whole home tree and fails on any file whose name starts with "VEQ" and ends in
  // ".dat", so a load must leave no seal data files behind.
  void ExpectNoSealDataFiles() {
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(world.test_platform().home())) {
      const std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.rfind("VEQ", 0) == 0 && entry.path().extension() == ".dat") << entry.path();
    }
  }
};

TEST_F(KeyLoadCommandTest, LoadsTheSecondSealFromAToken) {
  // The init-captures copy slot and key_id, since a lambda cannot name structured bindings before
  // C++20.
  auto [slot, key_id] = world.MakeToken("SEAL TOKEN", kPin);
  world.TokenPutCertificate(slot, kPin, certificate, "cert", true);
  PutSealFiles(
      [&, slot = slot, key_id = key_id](int index, const std::string& plain) {
        world.TokenPutFile(slot, kPin, key_id, index, plain);
      },
      key_id);
  const std::string pin_file = world.test_platform().path("pin");
  // The PIN file ends with a line break, and the load must still succeed with it.
  WriteBytesTo(pin_file, kPin + "\n");
  const std::string out = world.test_platform().path("out");

  CommandResult run = Key({"load", "pkcs11:" + std::to_string(slot), "--pin-file", pin_file,
                           "--user", "张三", "--answers", Answers(1), "--out", out});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Only a prefix of the output is compared, because more lines follow the six slot lines. Slot 3
  // is the certificate's DER, and slots 5 and 6 are empty.
  const std::string expected_head =
      "slot 1: " + std::to_string(Png(60, 40).size()) +
      " bytes, PNG 60x40\nslot 2: " + std::to_string(ink.size()) +
      " bytes, ink\nslot 3: " + std::to_string(certificate.der.size()) +
      " bytes\nslot 4: " + std::to_string(Png(30, 20).size()) +
      " bytes, PNG 30x20\nslot 5: 0 bytes\nslot 6: 0 bytes\n";
  EXPECT_EQ(run.out.substr(0, expected_head.size()), expected_head) << run.out;
  EXPECT_NE(run.out.find("subject: C=CN, O=Norvale科技, OU=开发部, CN=张三\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("organisation: Norvale科技\ndepartment: 开发部\n"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(out + "/slot1"), Png(60, 40));
  EXPECT_EQ(ReadFileBytes(out + "/slot2"), ink);
  EXPECT_EQ(ReadFileBytes(out + "/slot3"), certificate.der);
  // An empty slot is not written to the output folder at all.
  EXPECT_FALSE(std::filesystem::exists(out + "/slot5"));
  // The test data is signed by the token's own key.
  const std::string cert_path = world.test_platform().path("signer.pem");
  WriteBytesTo(cert_path, certificate.pem);
  // -noverify skips checking the signer's chain, and -nointern makes openssl use only the
  // certificate in -certfile. Exit status 0 therefore means slot 7 is a DER signature made with
  // that certificate's key.
  const std::string command = "openssl smime -verify -noverify -nointern -inform DER -in '" + out +
                              "/slot7' -certfile '" + cert_path + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  ExpectNoSealDataFiles();

  // "key certs" lists the token's certificate by its common name alone.
  CommandResult certs = Key({"certs", "pkcs11:" + std::to_string(slot)});
  EXPECT_EQ(certs.exit_code, 0) << certs.err;
  EXPECT_EQ(certs.out, "张三\n");
}

// Each refusal must come with exit code 1, the exact message on standard error and nothing on
// standard output. A run with --at at the window's last second then succeeds.
TEST_F(KeyLoadCommandTest, MwkeyMessagesGoToStandardError) {
  const std::string key_id = "MWKEY-0000000007";
  world.MakeMwkeyDevice(0, key_id, kPin);
  world.MwkeyPutCertificate(0, kPin, certificate, true);
  PutSealFiles([&](int index,
                   const std::string& plain) { world.MwkeyPutFile(0, kPin, key_id, index, plain); },
               key_id);

  // Each case's args are appended to "load mwkey:0": a wrong PIN, a user not in the descriptor's
  // list, and a time one second past the end of the window.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--pin", "123", "--user", "张三"}, "MWKey：密码错误！\n"},
      {{"--pin", kPin, "--user", "王五"}, "王五 不能使用本电子钥匙签章！\n"},
      {{"--pin", kPin, "--user", "张三", "--at", std::to_string(now + 365 * 86400 + 1)},
       "该电子钥匙中的电子签章数据已超过使用期限，请和供应商联系！\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"load", "mwkey:0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CommandResult run = Key(args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out, "");
  }
  ExpectNoSealDataFiles();

  CommandResult run = Key({"load", "mwkey:0", "--pin", kPin, "--user", "张三", "--at",
                           std::to_string(now + 365 * 86400), "--answers", Answers(0)});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string first =
      "slot 1: " + std::to_string(Png(120, 80).size()) + " bytes, PNG 120x80\n";
  EXPECT_EQ(run.out.substr(0, first.size()), first) << run.out;
  ExpectNoSealDataFiles();
}

// With nothing present, "auto" fails with exit code 1 and the access message. The spec "usb:1" is
// refused with exit code 2, the code the other command tests give to usage mistakes.
TEST_F(KeyLoadCommandTest, NoKeyPresent) {
  CommandResult run = Key({"load", "auto", "--pin", kPin, "--user", "张三"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "访问电子钥匙错误。请确认是否插入了电子钥匙，是否输入了正确的密码！\n");
  EXPECT_EQ(Key({"load", "usb:1", "--pin", kPin, "--user", "x"}).exit_code, 2);
}

// Keys issued with the issuing commands (init, import-cert, put-seal) read back with
// key load, both kinds: the second seal chosen, the ink unchanged, the watermark, the
// certificate and a signature openssl accepts.
TEST_F(KeyLoadCommandTest, ReadsKeysIssuedByTheIssuingCommands) {
  const std::string home = world.test_platform().home();
  const std::string cert = world.test_platform().path("cert.pem");
  const std::string key_pem = world.test_platform().path("key.pem");
  WriteBytesTo(cert, certificate.pem);
  WriteBytesTo(key_pem, certificate.private_key_pem);
  const std::string seal1 = world.test_platform().path("seal1.png");
  const std::string seal2 = world.test_platform().path("seal2.png");
  const std::string watermark = world.test_platform().path("wm.png");
  const std::string signature = world.test_platform().path("sign.ink");
  WriteBytesTo(seal1, Png(120, 80));
  WriteBytesTo(seal2, Png(60, 40));
  WriteBytesTo(watermark, Png(30, 20));
  WriteBytesTo(signature, ink);
  // Each kind goes through init, import-cert, put-seal and load on its own, and SCOPED_TRACE names
  // the kind in any failure.
  for (const char* kind : {"mwkey", "pkcs11"}) {
    SCOPED_TRACE(kind);
    CommandResult init =
        Key({"init", "--kind", kind, "--label", "ISSUED", "--pin", kPin, "--so-pin", "87654321"});
    ASSERT_EQ(init.exit_code, 0) << init.err;
    const size_t at = init.out.find("key: ");
    ASSERT_NE(at, std::string::npos) << init.out;
    // Skips the five characters of "key: " and takes the rest of that line as the key name that
    // the later commands are given.
    const std::string name = init.out.substr(at + 5, init.out.find('\n', at) - at - 5);
    CommandResult imported =
        Key({"import-cert", name, "--pin", kPin, "--cert", cert, "--private-key", key_pem});
    ASSERT_EQ(imported.exit_code, 0) << imported.err;
    // --seal and --seal2 become the first and second seal, so Answers(1) below expects seal2's
    // 60x40 PNG in slot 1. The window opens 60 seconds in the past.
    CommandResult put =
        Key({"put-seal", name, "--pin", kPin, "--users", "张三,李四", "--valid-from",
             std::to_string(now - 60), "--valid-to", std::to_string(now + 365 * 86400), "--seal",
             seal1, "--seal2", seal2, "--signature", signature, "--watermark", watermark});
    ASSERT_EQ(put.exit_code, 0) << put.err;

    const std::string out = world.test_platform().path(std::string("out-") + kind);
    CommandResult run =
        Key({"load", name, "--pin", kPin, "--user", "张三", "--answers", Answers(1), "--out", out});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(ReadFileBytes(out + "/slot1"), Png(60, 40));
    EXPECT_EQ(ReadFileBytes(out + "/slot2"), ink);
    EXPECT_EQ(ReadFileBytes(out + "/slot3"), certificate.der);
    EXPECT_EQ(ReadFileBytes(out + "/slot4"), Png(30, 20));
    EXPECT_NE(run.out.find("organisation: Norvale科技\ndepartment: 开发部\n"), std::string::npos)
        << run.out;
    const std::string command = "openssl smime -verify -noverify -nointern -inform DER -in '" +
                                out + "/slot7' -certfile '" + cert + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    ExpectNoSealDataFiles();
  }
}

} // namespace
} // namespace veq::test
