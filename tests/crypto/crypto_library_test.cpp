// CryptoLibrary: the system's wrappers around the crypto library module, loaded through the
// Platform's modules from its library folder.
#include "platform/platform.h"
#include "src/crypto/crypto_library.h"
#include "tests/support/test_platform.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using veq::crypto::CryptoLibrary;

// The key every round trip here uses; the tests rely only on it staying fixed and on a copy with
// one extra character failing to decrypt.
const std::string kSystemKey = "kMv&pLa5829301746pLa*kMv";

// Each test owns a TestPlatform, and the last test points its library_dir at other folders before
// it constructs a CryptoLibrary.
class CryptoLibraryTest : public ::testing::Test {
protected:
  // Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  veq::test::TestPlatform test_platform_;
};

TEST_F(CryptoLibraryTest, WrappersRoundTripBytesOfAnySize) {
  CryptoLibrary library;
  ASSERT_TRUE(library.IsLoaded()) << library.LastError();
  // The sizes run from empty to several thousand bytes, so the text form is checked for
  // zero-length, tiny and multi-block inputs alike.
  for (size_t size : {0, 1, 14, 250, 251, 4000}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    // Byte i is i*13 cut to a char, so the input holds zero and high bytes: i=20 gives 260, stored
    // as 4.
    for (size_t i = 0; i < size; ++i)
      bytes[i] = static_cast<char>(i * 13);
    auto text = library.EncryptToText(kSystemKey, bytes);
    ASSERT_TRUE(text);
    // The text form must hold no NUL byte, so it can pass through C-string calls such as the raw
    // buffer one.
    EXPECT_EQ(text->find('\0'), std::string::npos);
    EXPECT_EQ(library.DecryptText(kSystemKey, *text), bytes);
    // A key differing by one appended character must give nullopt, not wrong bytes.
    EXPECT_EQ(library.DecryptText(kSystemKey + "x", *text), std::nullopt);
  }
  // Pins the exact 40-character text for this 14-byte input, so the same key and input always give
  // the same text.
  EXPECT_EQ(library.EncryptToText(kSystemKey, "VEQ-Batch-2004"),
            "40rvdV7rnBAKWYIuxvj2dv7L4QHBAgEj+yFj548K");
  EXPECT_EQ(library.DecryptText(kSystemKey, "not a text"), std::nullopt);
  // A failed decrypt must leave a non-empty LastError behind.
  EXPECT_NE(library.LastError(), "");
}

TEST_F(CryptoLibraryTest, RawCallsServeTheAccessCheckShape) {
  // The batch access check encrypts into a zeroed 516-byte buffer and compares the bytes.
  CryptoLibrary library;
  // The raw call writes characters into the caller's buffer; starting from all zeros leaves the 40
  // characters NUL-terminated for EXPECT_STREQ.
  std::vector<char> buffer(516, '\0');
  LONG length = 0;
  const std::string password = "VEQ-Batch-2004";
  // Lengths are passed explicitly: 24 is the size of kSystemKey and 14 that of the password; a
  // zero return means success.
  EXPECT_EQ(library.EncryptToTextRaw(kSystemKey.c_str(), 24,
                                     reinterpret_cast<const BYTE*>(password.data()), 14,
                                     buffer.data(), &length),
            0);
  // length reports the characters written, matching the text the wrapper test pins.
  EXPECT_EQ(length, 40);
  EXPECT_STREQ(buffer.data(), "40rvdV7rnBAKWYIuxvj2dv7L4QHBAgEj+yFj548K");
}

TEST_F(CryptoLibraryTest, FilesAreNamedInAnsi) {
  CryptoLibrary library;
  // "印章" in GBK: the wrappers hand the library the native (UTF-8) name.
  const std::string folder_ansi = test_platform_.home() + "/\xd3\xa1\xd5\xc2";
  const std::string folder_native = test_platform_.home() + "/印章";
  fs::create_directory(folder_native);
  const std::string picture = "GIF89a picture bytes \x01\x02";
  {
    std::ofstream(folder_native + "/seal.ESZ", std::ios::binary)
        << *library.EncryptToText(kSystemKey, picture);
  }
  // Decrypting the file written from EncryptToText output must restore the picture bytes exactly.
  EXPECT_TRUE(library.DecryptFile(kSystemKey, folder_ansi + "/seal.ESZ", folder_ansi + "/s.dat"));
  EXPECT_EQ(ReadFile(folder_native + "/s.dat"), picture);
  // A wrong key must fail and must leave no output file behind.
  EXPECT_FALSE(library.DecryptFile("other", folder_ansi + "/seal.ESZ", folder_ansi + "/t.dat"));
  EXPECT_FALSE(fs::exists(folder_native + "/t.dat"));

  { std::ofstream(folder_native + "/digest.txt") << "what do ya want for nothing?"; }
  // HashFile with an explicit key returns the digest of the file's content in base64 text.
  EXPECT_EQ(library.HashFile("Jefe", folder_ansi + "/digest.txt"),
            "W9zBRr9gdU5qBCQmCJV1x1oAPwidJzmDnexYuWTsOEM=");
  // The digest key comes from the settings; its default gives the digest of empty content
  // for a file that cannot be read.
  EXPECT_EQ(library.HashFile(folder_ansi + "/missing.txt"),
            "jQs9M5KUt4gntwuxTkIVAytWJNMdpS08xYKhpoY1arM=");
}

TEST_F(CryptoLibraryTest, AMissingOrForeignModuleFailsEveryCallCleanly) {
  // An existing folder with no module in it, for the missing case.
  const std::string empty_folder = test_platform_.path("nolib");
  fs::create_directory(empty_folder);
  // A shared library that is not the crypto library: the platform library itself.
  const std::string foreign_folder = test_platform_.path("foreign");
  fs::create_directory(foreign_folder);
  // A real shared object under the crypto library's file name, so the load itself succeeds and
  // only the lookup of its operations fails.
  fs::create_symlink(veq::platform::PlatformLibraryDirectory() + "/libveqplatform.so",
                     foreign_folder + "/libveqendecrypt.so");

  struct Case {
    const char* name;
    std::string folder;
    std::string error_mentions;
  };
  const Case cases[] = {
      {"missing", empty_folder, empty_folder + "/libveqendecrypt.so"},
      {"lacks the operations", foreign_folder, "lacks EncryptToText, DecryptText"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_platform_.platform().library_dir = c.folder;
    CryptoLibrary library;
    EXPECT_FALSE(library.IsLoaded());
    // LastError must name either the missing file path or the exports the module lacks.
    EXPECT_NE(library.LastError().find(c.error_mentions), std::string::npos) << library.LastError();
    EXPECT_EQ(library.EncryptToText(kSystemKey, "x"), std::nullopt);
    EXPECT_EQ(library.DecryptText(kSystemKey, "IPvbpjwH8vfjzRpbI6vyRw=="), std::nullopt);
    EXPECT_FALSE(library.DecryptFile(kSystemKey, "a", "b"));
    EXPECT_EQ(library.HashFile("a"), "");
    // Buffers start zeroed so the final check can show that HashFileRaw wrote nothing into text.
    char text[516] = {};
    BYTE bytes[516] = {};
    LONG length = 0;
    // Each raw call must return non-zero when no usable module is loaded.
    EXPECT_NE(library.EncryptToTextRaw("k", 1, bytes, 1, text, &length), 0);
    EXPECT_NE(library.DecryptTextRaw("k", 1, text, 1, bytes, &length), 0);
    EXPECT_NE(library.DecryptFileRaw("k", 1, "a", "b"), 0);
    EXPECT_NE(library.HashFileRaw("k", "a", text), 0);
    EXPECT_STREQ(text, "");
  }
}

} // namespace
