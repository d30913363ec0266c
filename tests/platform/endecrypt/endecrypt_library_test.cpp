// The crypto library as its callers see it: loaded at run time, called through plain pointers
// and lengths. Buffers are allocated at exactly the size a caller gives, so AddressSanitizer
// reports any write past them.
#include "platform/endecrypt/endecrypt.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The main key in most cases; several calls pass its length as the literal 24, so a change to its
// length must change those too.
const std::string kSystemKey = "kMv&pLa5829301746pLa*kMv";
// HashFile takes its key as a NUL-terminated string with no length, so this key is passed through
// c_str().
const std::string kHashKey = "QLNHarborFrost";
// Every output buffer is filled with this byte first; any byte that differs afterwards shows the
// library wrote there.
constexpr unsigned char kSentinel = 0xA5;

using EncryptFn = int16_t (*)(const char*, int32_t, const unsigned char*, int32_t, char*, int32_t*);
using DecryptFn = int16_t (*)(const char*, int32_t, const char*, int32_t, unsigned char*, int32_t*);
using DecryptFileFn = int16_t (*)(const char*, int32_t, const char*, const char*);
using HashFileFn = int16_t (*)(const char*, const char*, char*);

// Loads the library once for the whole suite and resolves the four entry points into static
// function pointers; each test gets its own fresh temporary directory for file cases.
class EndecryptLibraryTest : public ::testing::Test {
protected:
  // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here rather than at
  // the first call; RTLD_LOCAL keeps the library's symbols out of the global namespace.
  static void SetUpTestSuite() {
    const std::string path = veq::platform::PlatformLibraryDirectory() + "/libveqendecrypt.so";
    module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
    encrypt_ = reinterpret_cast<EncryptFn>(dlsym(module_, "EncryptToText"));
    decrypt_ = reinterpret_cast<DecryptFn>(dlsym(module_, "DecryptText"));
    decrypt_file_ = reinterpret_cast<DecryptFileFn>(dlsym(module_, "DecryptFile"));
    hash_file_ = reinterpret_cast<HashFileFn>(dlsym(module_, "HashFile"));
  }
  // Closes the module only if it was loaded and resets the pointer, so a failed load leaves
  // nothing to close.
  static void TearDownTestSuite() {
    if (module_)
      dlclose(module_);
    module_ = nullptr;
  }

  // Checked again for every test, because an ASSERT in SetUpTestSuite returns only from that
  // function and the tests would otherwise call through null pointers. mkdtemp replaces the XXXXXX
  // in place, which is why the writable buffer of pattern is passed.
  void SetUp() override {
    ASSERT_TRUE(encrypt_ && decrypt_ && decrypt_file_ && hash_file_);
    std::string pattern = (fs::temp_directory_path() / "veq-endecrypt-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  // Removes the directory and everything the test wrote into it.
  void TearDown() override { fs::remove_all(dir_); }

  // EncryptToText the way the callers do: a buffer of max(2n, 516) bytes, capacity passed
  // as 0 ("the usual size").
  static std::string Encrypt(const std::string& key, const std::string& bytes) {
    // For example, a 14-byte input gets 516 bytes and a 1000-byte input gets 2000; the vector is
    // exactly this size, so AddressSanitizer catches any write past it.
    const size_t capacity = std::max<size_t>(2 * bytes.size(), 516);
    std::vector<char> out(capacity, static_cast<char>(kSentinel));
    // The length goes in as the capacity; 0 means "the usual size".
    int32_t length = 0;
    int16_t result = encrypt_(key.data(), static_cast<int32_t>(key.size()),
                              reinterpret_cast<const unsigned char*>(bytes.data()),
                              static_cast<int32_t>(bytes.size()), out.data(), &length);
    EXPECT_EQ(result, 0);
    if (result != 0)
      return {};
    EXPECT_GT(length, 0);
    // The text must be strictly shorter than the buffer so that its terminating NUL, checked next,
    // also fits.
    EXPECT_LT(static_cast<size_t>(length), capacity);
    EXPECT_EQ(out[length], '\0');
    return std::string(out.data(), length);
  }

  // One DecryptText call: its result code, the plain bytes on success, and whether any byte past
  // them and their NUL changed.
  struct Decrypted {
    int16_t result;
    std::string bytes;
    bool wrote_past_plain; // anything changed in the buffer beyond what the result explains
  };

  // DecryptText into a buffer as long as the text (capacity 0) or of the given capacity.
  static Decrypted Decrypt(const std::string& key, const std::string& text, int32_t capacity = 0) {
    // Uses the given capacity, or else the text's length with a floor of 1 so that an empty text
    // still gets a buffer. The default always fits, because a text of 4·ceil((16+n)/3) characters
    // is longer than n+1.
    const size_t size =
        capacity > 0 ? static_cast<size_t>(capacity) : std::max<size_t>(text.size(), 1);
    std::vector<unsigned char> out(size, kSentinel);
    // Capacity 0 is passed through unchanged, asking for the default size.
    int32_t length = capacity;
    int16_t result = decrypt_(key.data(), static_cast<int32_t>(key.size()), text.data(),
                              static_cast<int32_t>(text.size()), out.data(), &length);
    Decrypted d{result, {}, false};
    size_t used = 0;
    if (result == 0) {
      d.bytes.assign(reinterpret_cast<const char*>(out.data()), length);
      used = static_cast<size_t>(length) + 1; // the bytes and their NUL
    }
    // On failure, used stays 0, so the whole buffer must still hold the sentinel.
    d.wrote_past_plain =
        std::any_of(out.begin() + used, out.end(), [](unsigned char c) { return c != kSentinel; });
    return d;
  }

  std::string Path(const std::string& name) const { return (fs::path(dir_) / name).string(); }

  // The temporary stream is flushed and closed at the end of the statement, so a later read sees
  // the whole content.
  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Returns an empty string when the file cannot be opened.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static void* module_;
  static EncryptFn encrypt_;
  static DecryptFn decrypt_;
  static DecryptFileFn decrypt_file_;
  static HashFileFn hash_file_;
  std::string dir_;
};

// Out-of-class definitions of the static members, all null until SetUpTestSuite runs.
void* EndecryptLibraryTest::module_ = nullptr;
EncryptFn EndecryptLibraryTest::encrypt_ = nullptr;
DecryptFn EndecryptLibraryTest::decrypt_ = nullptr;
DecryptFileFn EndecryptLibraryTest::decrypt_file_ = nullptr;
HashFileFn EndecryptLibraryTest::hash_file_ = nullptr;

// Bytes of every value, NULs included, in a pattern that does not repeat quickly.
std::string PatternBytes(size_t size) {
  // Since 7 is odd, i·7 mod 256 takes all 256 values in the first 256 bytes; i/256 shifts later
  // blocks, e.g. i=1 gives 7 and i=256 gives (1792+1)&0xFF = 1.
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

// Accepts only the standard Base64 alphabet and the '=' pad; an empty string passes.
bool IsBase64Text(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
  });
}

TEST_F(EndecryptLibraryTest, TextsFitTheCallersBuffersAndComeBackExactly) {
  struct Case {
    size_t input_size;
    // The length is 4·ceil((16+n)/3): n=0 gives 24, n=14 gives 40, n=250 and n=251 both give 356,
    // and n=100000 gives 133356.
    size_t text_length; // Base64 of the 16-byte tag and the input
  };
  const Case cases[] = {
      {0, 24},    {1, 24},      {2, 24},          {3, 28}, {14, 40}, // the batch access text
      {250, 356}, // the largest input that gets the 516-byte minimum buffer
      {251, 356}, {1000, 1356}, {100000, 133356},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("input of " + std::to_string(c.input_size) + " bytes");
    const std::string plain = PatternBytes(c.input_size);
    const std::string text = Encrypt(kSystemKey, plain);
    EXPECT_EQ(text.size(), c.text_length);
    EXPECT_TRUE(IsBase64Text(text));

    // Capacity 0 makes Decrypt allocate exactly the text's length.
    Decrypted back = Decrypt(kSystemKey, text);
    EXPECT_EQ(back.result, 0);
    EXPECT_EQ(back.bytes, plain);
    EXPECT_FALSE(back.wrote_past_plain);
    // Callers that give one byte more than the text get the same.
    Decrypted roomier = Decrypt(kSystemKey, text, static_cast<int32_t>(text.size() + 1));
    EXPECT_EQ(roomier.result, 0);
    EXPECT_EQ(roomier.bytes, plain);
  }
}

TEST_F(EndecryptLibraryTest, KnownTextsPinTheFormat) {
  // Made by an independent AES-SIV implementation over SHA-256 of the key, so texts written by
  // an earlier build (stored in documents and registries) keep decrypting.
  struct Case {
    std::string key;
    std::string plain;
    std::string text;
  };
  // Each text has the length the formula predicts: 14 bytes give 40 characters, 0 bytes give 24,
  // and 9 bytes give 36.
  const Case cases[] = {
      {kSystemKey, "VEQ-Batch-2004", "40rvdV7rnBAKWYIuxvj2dv7L4QHBAgEj+yFj548K"},
      {kSystemKey, "", "IPvbpjwH8vfjzRpbI6vyRw=="},
      {"Jefe", std::string("\x00\x01\xff hello", 9), "rUmELGS22btGhI80m2Nf+WNXeQQuu0I2AQ=="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Encrypt(c.key, c.plain), c.text);
    // Decrypts with the default capacity, so the fixed texts must also fit a buffer as long as
    // themselves.
    EXPECT_EQ(Decrypt(c.key, c.text).bytes, c.plain);
  }
}

// Equal key and input give equal text, so the text carries no per-call randomness; changing either
// one changes it.
TEST_F(EndecryptLibraryTest, SameKeyAndInputGiveTheSameText) {
  const std::string plain = "张三|口令";
  EXPECT_EQ(Encrypt(kSystemKey, plain), Encrypt(kSystemKey, plain));
  EXPECT_NE(Encrypt(kSystemKey, plain), Encrypt(kSystemKey, plain + "x"));
  EXPECT_NE(Encrypt(kSystemKey, plain), Encrypt(kSystemKey + "x", plain));
}

// The key length is passed explicitly, so the empty key, a 5000-byte key and a key holding NUL
// bytes are all used in full.
TEST_F(EndecryptLibraryTest, KeysOfAnyLengthWork) {
  const std::string keys[] = {
      "",
      "k",
      "MWK-0001-2345" + kSystemKey, // an electronic key's id in front of the system key
      std::string(5000, 'q'),
      std::string("\x00\xff\x80key", 6),
  };
  const std::string plain = PatternBytes(300);
  for (const std::string& key : keys) {
    SCOPED_TRACE("key of " + std::to_string(key.size()) + " bytes");
    const std::string text = Encrypt(key, plain);
    EXPECT_EQ(Decrypt(key, text).bytes, plain);
    // A text made with any other key is refused under the system key.
    EXPECT_NE(Decrypt(kSystemKey, text).result, 0);
  }
}

TEST_F(EndecryptLibraryTest, AnotherKeyNeverDecrypts) {
  const std::string wrong_keys[] = {
      "kMv&pLa5829301746pLa*kMV", // one letter's case
      "kMv&pLa5829301746pLa*kM",  // one character short
      kSystemKey + " ",           // one character more
      "MWK-0001" + kSystemKey,    // a key-file key on a system text
      "",
  };
  // Covers empty input, one byte, the 14-byte batch size, and an input larger than the 516-byte
  // minimum.
  for (size_t size : {0, 1, 14, 600}) {
    const std::string text = Encrypt(kSystemKey, PatternBytes(size));
    for (const std::string& key : wrong_keys) {
      SCOPED_TRACE("input of " + std::to_string(size) + " bytes, key '" + key + "'");
      Decrypted d = Decrypt(key, text);
      EXPECT_NE(d.result, 0);
      // A refused text must leave every byte of the output buffer at the sentinel.
      EXPECT_FALSE(d.wrote_past_plain) << "a failed decryption wrote to the buffer";
    }
  }
}

TEST_F(EndecryptLibraryTest, EveryChangedCharacterIsDetected) {
  for (size_t size : {0, 14}) {
    const std::string text = Encrypt(kSystemKey, PatternBytes(size));
    // Tries each position with each of the 255 other byte values, padding characters included: (24
    // + 40) × 255 = 16320 decryptions in all. ASSERT stops at the first miss so a single failure
    // does not flood the log.
    for (size_t at = 0; at < text.size(); ++at) {
      for (int value = 0; value < 256; ++value) {
        if (static_cast<char>(value) == text[at])
          continue;
        std::string damaged = text;
        damaged[at] = static_cast<char>(value);
        Decrypted d = Decrypt(kSystemKey, damaged);
        ASSERT_NE(d.result, 0) << "character " << at << " changed to " << value;
        ASSERT_FALSE(d.wrote_past_plain);
      }
    }
  }
}

TEST_F(EndecryptLibraryTest, TruncatedOrForeignTextsAreRefused) {
  const std::string text = Encrypt(kSystemKey, "VEQ-Batch-2004");
  // Every proper prefix, the empty text included, must be refused.
  for (size_t length = 0; length < text.size(); ++length) {
    SCOPED_TRACE("first " + std::to_string(length) + " characters");
    EXPECT_NE(Decrypt(kSystemKey, text.substr(0, length)).result, 0);
  }
  // These must fail with CANNOT_DECRYPT specifically, not BAD_ARGUMENT; the last two are the known
  // 40-character text with one character swapped for '-' and for a NUL.
  const std::string foreign[] = {
      "====",
      "A===",
      "not Base64 at all!!!!!!!!!!!!!!!",
      text + "\n", // a line end is not part of the text
      text.substr(0, 20) + "\r\n" + text.substr(20),
      text + "AAAA", // extra bytes break the tag
      std::string(text.size(), 'A'),
      "40rvdV7rnBAKWYIuxvj2dv7L4QHBAgEj-yFj548K", // the URL-safe alphabet is not ours
      std::string("40rvdV7rnBAKWYIuxvj2dv7L4QHBAgEj\0yFj548K", 40),
  };
  for (const std::string& t : foreign) {
    SCOPED_TRACE(t);
    Decrypted d = Decrypt(kSystemKey, t);
    // The 40-character text with a NUL must count as text of its given length, not stop at the
    // NUL.
    EXPECT_EQ(d.result, VEQ_ENDECRYPT_CANNOT_DECRYPT);
    EXPECT_FALSE(d.wrote_past_plain);
  }
}

TEST_F(EndecryptLibraryTest, AGivenCapacityIsNeverExceeded) {
  const std::string plain = PatternBytes(100);
  // 100 bytes plus the 16-byte tag is 116 bytes, and 4·ceil(116/3) = 156 characters.
  const int32_t text_length = 156;
  // The text needs 157 bytes with its NUL, so 156 itself must already be refused.
  for (int32_t capacity : {text_length + 1, text_length, text_length - 1, 1}) {
    SCOPED_TRACE("encrypt into " + std::to_string(capacity) + " bytes");
    std::vector<char> out(capacity, static_cast<char>(kSentinel));
    int32_t length = capacity;
    // 24 is kSystemKey's length.
    int16_t result =
        encrypt_(kSystemKey.data(), 24, reinterpret_cast<const unsigned char*>(plain.data()), 100,
                 out.data(), &length);
    if (capacity > text_length) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(length, text_length);
      EXPECT_EQ(out[text_length], '\0');
    } else {
      EXPECT_EQ(result, VEQ_ENDECRYPT_BUFFER_TOO_SMALL);
      // A too-small buffer is refused before anything is written to it.
      EXPECT_TRUE(std::all_of(out.begin(), out.end(),
                              [](char c) { return c == static_cast<char>(kSentinel); }));
    }
  }
  const std::string text = Encrypt(kSystemKey, plain);
  // 100 plain bytes and a NUL need 101, so 100 and 1 must be refused.
  for (int32_t capacity : {101, 100, 1}) {
    SCOPED_TRACE("decrypt into " + std::to_string(capacity) + " bytes");
    Decrypted d = Decrypt(kSystemKey, text, capacity);
    EXPECT_EQ(d.result, capacity > 100 ? 0 : VEQ_ENDECRYPT_BUFFER_TOO_SMALL);
    EXPECT_FALSE(d.wrote_past_plain);
  }
}

TEST_F(EndecryptLibraryTest, BadArgumentsFailCleanly) {
  const unsigned char input[4] = {1, 2, 3, 4};
  char text[516];
  unsigned char plain[516];
  const char* key = kSystemKey.c_str();
  struct Case {
    const char* name;
    const char* key;
    int32_t key_len;
    bool input;
    int32_t input_len;
    bool output;
    bool length_pointer;
    int32_t capacity;
  };
  // Each case breaks exactly one argument and leaves the others valid.
  const Case cases[] = {
      {"null key", nullptr, 24, true, 4, true, true, 0},
      {"negative key length", key, -1, true, 4, true, true, 0},
      {"null input", key, 24, false, 4, true, true, 0},
      {"negative input length", key, 24, true, -4, true, true, 0},
      {"null output", key, 24, true, 4, false, true, 0},
      {"null output length", key, 24, true, 4, true, false, 0},
      {"negative capacity", key, 24, true, 4, true, true, -1},
  };
  const std::string good_text = Encrypt(kSystemKey, "abcd");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t length = c.capacity;
    EXPECT_EQ(encrypt_(c.key, c.key_len, c.input ? input : nullptr, c.input_len,
                       c.output ? text : nullptr, c.length_pointer ? &length : nullptr),
              VEQ_ENDECRYPT_BAD_ARGUMENT);
    length = c.capacity;
    // Decryption gets a real text, so the case's broken argument is its only fault; a negative
    // case length becomes -1 and any other length becomes the text's true size.
    EXPECT_EQ(decrypt_(c.key, c.key_len, c.input ? good_text.c_str() : nullptr,
                       c.input_len < 0 ? -1 : static_cast<int32_t>(good_text.size()),
                       c.output ? plain : nullptr, c.length_pointer ? &length : nullptr),
              VEQ_ENDECRYPT_BAD_ARGUMENT);
  }
  // The file functions refuse null names and keys and a negative key length.
  EXPECT_EQ(decrypt_file_(nullptr, 0, "a", "b"), VEQ_ENDECRYPT_BAD_ARGUMENT);
  EXPECT_EQ(decrypt_file_(key, 24, nullptr, "b"), VEQ_ENDECRYPT_BAD_ARGUMENT);
  EXPECT_EQ(decrypt_file_(key, 24, "a", nullptr), VEQ_ENDECRYPT_BAD_ARGUMENT);
  EXPECT_EQ(decrypt_file_(key, -3, "a", "b"), VEQ_ENDECRYPT_BAD_ARGUMENT);
  EXPECT_EQ(hash_file_(nullptr, "a", text), VEQ_ENDECRYPT_BAD_ARGUMENT);
  EXPECT_EQ(hash_file_(kHashKey.c_str(), nullptr, text), VEQ_ENDECRYPT_BAD_ARGUMENT);
  EXPECT_EQ(hash_file_(kHashKey.c_str(), "a", nullptr), VEQ_ENDECRYPT_BAD_ARGUMENT);
}

// --- HashFile ----------------------------------------------------------------------------

struct HashOutcome {
  int16_t result;
  std::string text;
};

TEST_F(EndecryptLibraryTest, HashFileIsTheHmacOfTheContent) {
  struct Case {
    const char* name;
    std::string key;
    std::string content;
    std::string text; // Base64 of HMAC-SHA-256, made independently
  };
  // The expected digests are 44 Base64 characters each: 32 bytes of HMAC-SHA-256 with one pad.
  const Case cases[] = {
      {"standard HMAC vector", "Jefe", "what do ya want for nothing?",
       "W9zBRr9gdU5qBCQmCJV1x1oAPwidJzmDnexYuWTsOEM="},
      {"empty file", kHashKey, "", "jQs9M5KUt4gntwuxTkIVAytWJNMdpS08xYKhpoY1arM="},
      {"several read chunks", kHashKey, PatternBytes(200000),
       "+JooXDIIUBEAN84aj3B00A5bl8SfAmiOroBekE1vDcE="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("digest.txt");
    WriteFile(path, c.content);
    // Starts from the sentinel so the check below can see whether the tail was zeroed.
    std::vector<char> out(VEQ_ENDECRYPT_HASH_BUFFER_SIZE, static_cast<char>(kSentinel));
    EXPECT_EQ(hash_file_(c.key.c_str(), path.c_str(), out.data()), 0);
    // Reads up to the first NUL, so the text must be terminated inside the buffer.
    EXPECT_EQ(std::string(out.data()), c.text);
    // The rest of the callers' buffer is left zero.
    EXPECT_TRUE(std::all_of(out.begin() + VEQ_ENDECRYPT_HASH_TEXT_LENGTH, out.end(),
                            [](char ch) { return ch == '\0'; }));
  }
}

TEST_F(EndecryptLibraryTest, HashFileFollowsTheContentOnly) {
  // Each call rewrites the named file, so reusing a.txt with new content or a new key gives a
  // fresh digest.
  auto hash = [&](const std::string& name, const std::string& content,
                  const std::string& key = kHashKey) {
    WriteFile(Path(name), content);
    char out[VEQ_ENDECRYPT_HASH_BUFFER_SIZE] = {};
    EXPECT_EQ(hash_file_(key.c_str(), Path(name).c_str(), out), 0);
    return std::string(out);
  };
  const std::string content = PatternBytes(70000);
  std::string changed = content;
  // Flips the lowest bit of the last byte, which only the final read chunk holds.
  changed[69999] ^= 1;
  // Same content under different file names must give the same digest.
  EXPECT_EQ(hash("a.txt", content), hash("b.txt", content));
  EXPECT_NE(hash("a.txt", content), hash("a.txt", changed));
  EXPECT_NE(hash("a.txt", content), hash("a.txt", content, "QLNHarborFrosT"));
}

TEST_F(EndecryptLibraryTest, AnUnreadableFileHashesAsEmptyContent) {
  WriteFile(Path("empty.txt"), "");
  char empty[VEQ_ENDECRYPT_HASH_BUFFER_SIZE] = {};
  // The digest of empty content, used as the reference below.
  ASSERT_EQ(hash_file_(kHashKey.c_str(), Path("empty.txt").c_str(), empty), 0);
  fs::create_directory(Path("folder"));
  for (const std::string& path : {Path("missing.txt"), Path("folder")}) {
    SCOPED_TRACE(path);
    char out[VEQ_ENDECRYPT_HASH_BUFFER_SIZE] = {};
    EXPECT_EQ(hash_file_(kHashKey.c_str(), path.c_str(), out), VEQ_ENDECRYPT_FILE_ERROR);
    // On FILE_ERROR the output still holds the empty-content digest, so callers always get a
    // defined text.
    EXPECT_STREQ(out, empty);
  }
}

// --- DecryptFile -------------------------------------------------------------------------

TEST_F(EndecryptLibraryTest, DecryptFileWritesThePlainSealFile) {
  // 5000 bytes encrypt to a 6688-character text.
  const std::string picture = PatternBytes(5000);
  const std::string text = Encrypt(kSystemKey, picture);
  // The file may end in CR LF, which DecryptFile accepts although DecryptText refuses a text with
  // a line end.
  for (const std::string& stored : {text, text + "\r\n"}) {
    WriteFile(Path("seal.ESZ"), stored);
    // Removes the earlier output so the read below can only see this call's file.
    fs::remove(Path("seal.dat"));
    EXPECT_EQ(
        decrypt_file_(kSystemKey.c_str(), 24, Path("seal.ESZ").c_str(), Path("seal.dat").c_str()),
        0);
    EXPECT_EQ(ReadFile(Path("seal.dat")), picture);
  }
}

TEST_F(EndecryptLibraryTest, DecryptFileFailureLeavesTheDestinationAlone) {
  WriteFile(Path("seal.ESZ"), Encrypt(kSystemKey, "picture"));
  WriteFile(Path("damaged.ESZ"), "not a seal file");
  struct Case {
    const char* name;
    std::string key;
    std::string source;
    std::string dest;
    int16_t result;
  };
  const Case cases[] = {
      {"another key", "other key", Path("seal.ESZ"), Path("old.dat"), VEQ_ENDECRYPT_CANNOT_DECRYPT},
      {"not a seal file", kSystemKey, Path("damaged.ESZ"), Path("old.dat"),
       VEQ_ENDECRYPT_CANNOT_DECRYPT},
      {"missing source", kSystemKey, Path("missing.ESZ"), Path("old.dat"),
       VEQ_ENDECRYPT_FILE_ERROR},
      {"destination folder missing", kSystemKey, Path("seal.ESZ"), Path("no/such/x.dat"),
       VEQ_ENDECRYPT_FILE_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rewritten before each case so every case starts from the same destination.
    WriteFile(Path("old.dat"), "old content");
    EXPECT_EQ(decrypt_file_(c.key.c_str(), static_cast<int32_t>(c.key.size()), c.source.c_str(),
                            c.dest.c_str()),
              c.result);
    EXPECT_EQ(ReadFile(Path("old.dat")), "old content");
    // No half-written file is left beside the destination.
    size_t files = std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
    // The three files are seal.ESZ, damaged.ESZ and old.dat; a fourth entry would be something
    // left behind by a failed call.
    EXPECT_EQ(files, 3u);
  }
}

} // namespace
