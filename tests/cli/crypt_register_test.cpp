// The crypt, access-text, register and create-control commands, run as a person runs them.
#include "tests/support/command_runner.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>
#include <string>

namespace veq {
namespace {

class CommandTest : public ::testing::Test {
protected:
  // `input` becomes the child's standard input, so commands that read from stdin can be fed bytes.
  test::CommandResult Run(const std::vector<std::string>& args, const std::string& input = {}) {
    return test::RunVeqseal(test_.home(), args, input);
  }
  test::TestPlatform test_;
};

// The bytes cover every value from 0 to 255, then two NULs and a UTF-8 Chinese pair. The (pointer,
// 8) constructor is needed because the literal starts with NUL: 2 NUL bytes plus 2 three-byte
// characters make 8. Without the length, the string would stop at the first NUL and be empty.
TEST_F(CommandTest, EncryptThenDecryptGivesBackAnyBytes) {
  std::string bytes;
  for (int i = 0; i < 256; ++i)
    bytes.push_back(static_cast<char>(i));
  bytes += std::string("\0\0签章", 8);
  auto encrypted = Run({"crypt", "encrypt"}, bytes);
  ASSERT_EQ(encrypted.exit_code, 0) << encrypted.err;
  // The encrypted output holds no NUL byte, so it can travel as text.
  EXPECT_EQ(encrypted.out.find('\0'), std::string::npos);
  auto decrypted = Run({"crypt", "decrypt"}, encrypted.out);
  ASSERT_EQ(decrypted.exit_code, 0) << decrypted.err;
  EXPECT_EQ(decrypted.out, bytes);

  // Another key cannot read it: a clear message and a failing exit.
  auto wrong = Run({"crypt", "decrypt", "--key", "another key"}, encrypted.out);
  // With a wrong key the command must fail, say why on stderr, and print nothing on stdout.
  EXPECT_NE(wrong.exit_code, 0);
  EXPECT_NE(wrong.err.find("cannot be decrypted"), std::string::npos) << wrong.err;
  EXPECT_TRUE(wrong.out.empty());
}

TEST_F(CommandTest, HashFollowsTheContentAndAccessTextHasFortyCharacters) {
  const std::string file = test_.path("content.bin");
  // Each call truncates the file and rewrites it, so every hash sees only the latest content.
  auto write = [&](const std::string& bytes) {
    FILE* f = std::fopen(file.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  write("the same content");
  auto first = Run({"crypt", "hash", file});
  auto again = Run({"crypt", "hash", file});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out, again.out);
  // Changing only the case of the final letter must change the hash.
  write("the same contenT");
  auto changed = Run({"crypt", "hash", file});
  EXPECT_NE(changed.out, first.out);
  EXPECT_LE(first.out.size(), 48u); // at most 47 characters and the line end

  auto access = Run({"access-text", "VEQ-Batch-2004"});
  ASSERT_EQ(access.exit_code, 0) << access.err;
  // The access text is fixed for a given input: exactly 40 characters and a newline.
  EXPECT_EQ(access.out, "40rvdV7rnBAKWYIuxvj2dv7L4QHBAgEj+yFj548K\n");
}

TEST_F(CommandTest, RegisterCreateAndUnregister) {
  // Before registration, create-control exits 2 and its message points the user to "veqseal
  // register".
  auto before = Run({"create-control"});
  EXPECT_EQ(before.exit_code, 2);
  EXPECT_NE(before.err.find("veqseal register"), std::string::npos) << before.err;

  auto registered = Run({"register"});
  ASSERT_EQ(registered.exit_code, 0) << registered.err;
  // The /s query lists the class key with its subkeys; the output must show the number checked
  // below and the Apartment threading value.
  auto query = Run({"reg", "query", "HKCR\\CLSID\\{3D5EF625-4272-46FF-9CCF-9CF563A5FA0F}", "/s"});
  EXPECT_NE(query.out.find("131473"), std::string::npos) << query.out;
  EXPECT_NE(query.out.find("Apartment"), std::string::npos);

  auto created = Run({"create-control"});
  ASSERT_EQ(created.exit_code, 0) << created.err;
  EXPECT_NE(created.out.find("VEQESealEntityBeging - Kelvadorin -2004\r\n--END--\r\n1\r\n"),
            std::string::npos);
  EXPECT_NE(created.out.find("9948 x 9948 HIMETRIC (376 x 376 pixels)"), std::string::npos)
      << created.out;

  auto unregistered = Run({"unregister"});
  ASSERT_EQ(unregistered.exit_code, 0) << unregistered.err;
  // After unregistering, both the class id key and the ProgID key are gone, so each query exits 1.
  auto gone = Run({"reg", "query", "HKCR\\CLSID\\{3D5EF625-4272-46FF-9CCF-9CF563A5FA0F}"});
  EXPECT_EQ(gone.exit_code, 1);
  auto progid = Run({"reg", "query", "HKCR\\VAVIDeredivAdur.VEQESforWord.1"});
  EXPECT_EQ(progid.exit_code, 1);
}

} // namespace
} // namespace veq
