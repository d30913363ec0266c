/*
 * Exercises the file-backed registry, which keeps each root hive in its own `.reg` file in the
 * test platform's registry folder, written in the regedit export format with UTF-8 text. Most
 * tests write through the fixture's registry, or the `platform::` helpers that use it, and read
 * back through a second registry from `MakeFileRegistry` on the same folder, so the data must
 * round-trip through the file. Further tests cover ASCII-only case folding, double-byte ANSI
 * names, QueryValue's size and error rules, deletion and handles to deleted keys, enumeration
 * order, several registries and processes sharing one folder, writes that fail half way, lazy
 * folder creation and the parsing of rooted key paths.
 */
#include "platform/platform.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_paths.h"
#include "platform/text/text.h"
#include "tests/support/test_platform.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace veq {
namespace {

using platform::Registry;

// Reads the whole file as bytes; a missing file yields an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the file's contents in binary mode, so CRLF line ends are written as given.
void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// GBK spellings of the names the system keeps its settings under.
std::string CompanyKey() {
  // The registry takes ANSI names, so the UTF-8 literal is converted; the export test shows the
  // same name back in UTF-8 inside the file.
  return text::Utf8ToAnsi("SOFTWARE\\Norvale科技发展有限公司");
}
std::string ProductKey() {
  return CompanyKey() + "\\VEQ ESeal for Word\\3.0";
}

class RegistryTest : public ::testing::Test {
protected:
  Registry& registry() { return *test_platform_.platform().registry; }
  // A fresh registry on the same folder with nothing in memory, so whatever it reads must have
  // come from the hive file.
  std::unique_ptr<Registry> SecondRegistry() {
    return platform::MakeFileRegistry(test_platform_.registry_folder());
  }
  // A hive's file; its folder is made here, as the registry makes it only on its first change.
  std::string HiveFile(const std::string& hive) {
    std::filesystem::create_directories(test_platform_.registry_folder());
    return test_platform_.registry_folder() + "/" + hive + ".reg";
  }

  test::TestPlatform test_platform_;
};

TEST_F(RegistryTest, ValuesSurviveTheFileAndReadBackFromANewRegistry) {
  struct Case {
    const char* name;
    DWORD type;
    std::string data; // as stored; REG_SZ without NUL
  };
  const Case cases[] = {
      {"Text", REG_SZ, "plain text"},
      {"Empty", REG_SZ, ""},
      {"Chinese", REG_SZ, text::Utf8ToAnsi("张三")},
      {"Quotes and backslashes", REG_SZ, "C:\\Program Files\\\"VEQ\"\\"},
      {"Line breaks", REG_SZ, "first\r\nsecond\tthird"},
      {"", REG_SZ, "the default value"},
      {"Number", REG_DWORD, std::string("\x78\x01\x00\x00", 4)},
      {"Top bit", REG_DWORD, std::string("\xFF\xFF\xFF\xFF", 4)},
      {"Binary", 3, std::string("\x00\x01\xFE", 3)},
  };
  HKEY key = nullptr;
  ASSERT_EQ(registry().CreateKey(HKEY_CURRENT_USER, ProductKey(), KEY_WRITE, &key), ERROR_SUCCESS);
  for (const auto& c : cases) {
    std::string bytes = c.data;
    // SetValue's size for REG_SZ includes the terminator, so the empty case stores a single NUL
    // byte.
    if (c.type == REG_SZ)
      bytes.push_back('\0');
    ASSERT_EQ(registry().SetValue(key, c.name, c.type, reinterpret_cast<const BYTE*>(bytes.data()),
                                  static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS)
        << c.name;
  }
  registry().CloseKey(key);

  auto reopened = SecondRegistry();
  ASSERT_EQ(reopened->OpenKey(HKEY_CURRENT_USER, ProductKey(), KEY_READ, &key), ERROR_SUCCESS);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BYTE buffer[256] = {};
    DWORD type = REG_NONE;
    DWORD size = sizeof buffer;
    ASSERT_EQ(reopened->QueryValue(key, c.name, &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    std::string expected = c.data;
    if (c.type == REG_SZ)
      expected.push_back('\0');
    // Compares `size` bytes rather than up to the first NUL, so both the binary value's zero byte
    // and the string's terminator are checked.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), expected);
  }
  reopened->CloseKey(key);
}

TEST_F(RegistryTest, FileIsTheExportFormatInUtf8) {
  ASSERT_EQ(platform::WriteStringValue(HKEY_CURRENT_USER, ProductKey(), "LastUser",
                                       text::Utf8ToAnsi("张三")),
            ERROR_SUCCESS);
  ASSERT_EQ(platform::WriteDwordValue(HKEY_CURRENT_USER, ProductKey(), "FormWidth", 376),
            ERROR_SUCCESS);
  ASSERT_EQ(platform::WriteStringValue(HKEY_CURRENT_USER, ProductKey(), "", "x\\\"y"),
            ERROR_SUCCESS);
  // Every ancestor key gets a section of its own even without values, each section ends with a
  // blank line, and all lines end in CRLF. Values keep the order they were written, the DWORD is
  // eight hex digits (376 is 00000178), the default value is written as `@`, and the backslash and
  // quote in x\"y each gain a backslash.
  EXPECT_EQ(ReadFile(HiveFile("HKEY_CURRENT_USER")),
            "Windows Registry Editor Version 5.00\r\n"
            "\r\n"
            "[HKEY_CURRENT_USER\\SOFTWARE]\r\n"
            "\r\n"
            "[HKEY_CURRENT_USER\\SOFTWARE\\Norvale科技发展有限公司]\r\n"
            "\r\n"
            "[HKEY_CURRENT_USER\\SOFTWARE\\Norvale科技发展有限公司\\VEQ ESeal for Word]\r\n"
            "\r\n"
            "[HKEY_CURRENT_USER\\SOFTWARE\\Norvale科技发展有限公司\\VEQ ESeal for Word\\3.0]\r\n"
            "\"LastUser\"=\"张三\"\r\n"
            "\"FormWidth\"=dword:00000178\r\n"
            "@=\"x\\\\\\\"y\"\r\n"
            "\r\n");
  // Each hive has a file of its own.
  EXPECT_FALSE(std::filesystem::exists(HiveFile("HKEY_LOCAL_MACHINE")));
}

TEST_F(RegistryTest, ReadsAHandWrittenExportFile) {
  // Starts with a UTF-8 byte order mark and holds a `;` comment line, a hex value continued past a
  // trailing backslash, a line that parses as nothing, and a section for another root; only the
  // last is kept out of this hive.
  WriteFile(HiveFile("HKEY_LOCAL_MACHINE"),
            "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
            "; a comment line\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvale科技发展有限公司]\r\n"
            "\"TimeStampURL\"=\"http://time.example/now\"\r\n"
            "\"Flags\"=hex:01,02,\\\r\n"
            "  03\r\n"
            "\"Count\"=dword:0000000a\r\n"
            "nonsense line\r\n"
            "[HKEY_CURRENT_USER\\Elsewhere]\r\n"
            "\"Ignored\"=\"belongs to another hive\"\r\n");
  EXPECT_EQ(platform::ReadStringValue(HKEY_LOCAL_MACHINE, CompanyKey(), "TimeStampURL"),
            "http://time.example/now");
  // Asked for as `count` but written as `Count`, showing value lookup ignores case.
  EXPECT_EQ(platform::ReadDwordValue(HKEY_LOCAL_MACHINE, CompanyKey(), "count"), 10u);
  HKEY key = nullptr;
  ASSERT_EQ(registry().OpenKey(HKEY_LOCAL_MACHINE, CompanyKey(), KEY_READ, &key), ERROR_SUCCESS);
  BYTE bytes[8] = {};
  DWORD size = sizeof bytes;
  DWORD type = 0;
  ASSERT_EQ(registry().QueryValue(key, "Flags", &type, bytes, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), "\x01\x02\x03");
  registry().CloseKey(key);
  // The section for HKEY_CURRENT_USER in this hive's file did not end up under HKEY_LOCAL_MACHINE.
  EXPECT_EQ(registry().OpenKey(HKEY_LOCAL_MACHINE, "Elsewhere", KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, NamesIgnoreAsciiCaseButKeepTheirSpelling) {
  HKEY key = nullptr;
  ASSERT_EQ(registry().CreateKey(HKEY_CURRENT_USER, "Software\\MixedCase", KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  registry().CloseKey(key);
  // The differently cased path opens the existing key instead of making a sibling; enumeration
  // then reports the spelling from the first creation and exactly one child.
  ASSERT_EQ(
      registry().CreateKey(HKEY_CURRENT_USER, "SOFTWARE\\MIXEDCASE\\Child", KEY_ALL_ACCESS, &key),
      ERROR_SUCCESS);
  registry().CloseKey(key);
  ASSERT_EQ(registry().OpenKey(HKEY_CURRENT_USER, "software", KEY_READ, &key), ERROR_SUCCESS);
  std::string name;
  ASSERT_EQ(registry().EnumKey(key, 0, &name), ERROR_SUCCESS);
  EXPECT_EQ(name, "MixedCase");
  EXPECT_EQ(registry().EnumKey(key, 1, &name), ERROR_NO_MORE_ITEMS);
  registry().CloseKey(key);

  ASSERT_EQ(platform::WriteDwordValue(HKEY_CURRENT_USER, "software", "Value", 1), ERROR_SUCCESS);
  // `VALUE` matches the `Value` written just before, so this write replaces it and the read gives
  // 2.
  ASSERT_EQ(platform::WriteDwordValue(HKEY_CURRENT_USER, "SOFTWARE", "VALUE", 2), ERROR_SUCCESS);
  EXPECT_EQ(platform::ReadDwordValue(HKEY_CURRENT_USER, "Software", "value"), 2u);
}

TEST_F(RegistryTest, DoubleByteCharactersAreNeverSplitOrCaseFolded) {
  // 0x81 0x5C has a backslash as its second byte; 0x81 0x61 and 0x81 0x41 differ only in
  // what would be the case of a letter.
  const std::string backslash_trail = "A\x81\x5C"
                                      "B";
  const std::string lower_trail = "\x81\x61";
  const std::string upper_trail = "\x81\x41";
  ASSERT_EQ(platform::WriteDwordValue(HKEY_CURRENT_USER, backslash_trail, "v", 1), ERROR_SUCCESS);
  ASSERT_EQ(platform::WriteDwordValue(HKEY_CURRENT_USER, lower_trail, "v", 2), ERROR_SUCCESS);
  ASSERT_EQ(platform::WriteDwordValue(HKEY_CURRENT_USER, upper_trail, "v", 3), ERROR_SUCCESS);

  auto reopened = SecondRegistry();
  platform::Platform& current = test_platform_.platform();
  // From here the helpers read through a registry that has just loaded the file, so the checks
  // cover parsing as well as writing.
  current.registry.swap(reopened); // read through a registry that loads the file afresh
  EXPECT_EQ(platform::ReadDwordValue(HKEY_CURRENT_USER, backslash_trail, "v"), 1u);
  EXPECT_EQ(platform::ReadDwordValue(HKEY_CURRENT_USER, lower_trail, "v"), 2u);
  EXPECT_EQ(platform::ReadDwordValue(HKEY_CURRENT_USER, upper_trail, "v"), 3u);
  HKEY key = nullptr;
  // No key named `A` exists, showing the 0x5C trail byte was kept inside the name and never split
  // the path.
  EXPECT_EQ(current.registry->OpenKey(HKEY_CURRENT_USER, "A", KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  // Swaps back so the fixture's platform owns its own registry again when it is torn down.
  current.registry.swap(reopened);
}

TEST_F(RegistryTest, QueryValueReportsSizesAndErrorsAsThePlatformDoes) {
  ASSERT_EQ(platform::WriteStringValue(HKEY_CURRENT_USER, "K", "Name", "abcd"), ERROR_SUCCESS);
  HKEY key = nullptr;
  ASSERT_EQ(registry().OpenKey(HKEY_CURRENT_USER, "K", KEY_READ, &key), ERROR_SUCCESS);
  DWORD type = 0;
  DWORD size = 0;
  // Without a buffer only the size (with the terminating NUL) comes back.
  EXPECT_EQ(registry().QueryValue(key, "Name", &type, nullptr, &size), ERROR_SUCCESS);
  // Four characters plus the NUL make 5.
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(type, REG_SZ);
  BYTE small[3] = {};
  size = sizeof small;
  // A buffer that is too small gives ERROR_MORE_DATA and sets `size` to the 5 bytes needed.
  EXPECT_EQ(registry().QueryValue(key, "Name", &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 5u);
  BYTE exact[5] = {};
  size = sizeof exact;
  // The type pointer may be null when only the data is wanted.
  EXPECT_EQ(registry().QueryValue(key, "Name", nullptr, exact, &size), ERROR_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(exact), "abcd");
  EXPECT_EQ(registry().QueryValue(key, "Missing", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // Passing a buffer with no size pointer is refused rather than guessed at.
  EXPECT_EQ(registry().QueryValue(key, "Name", &type, exact, nullptr), ERROR_INVALID_PARAMETER);
  // A key opened for reading cannot be written.
  DWORD one = 1;
  EXPECT_EQ(registry().SetValue(key, "Name", REG_DWORD, reinterpret_cast<BYTE*>(&one), 4),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(registry().CloseKey(key), ERROR_SUCCESS);
  // A second close of the same handle fails, so a handle cannot be used again once closed.
  EXPECT_EQ(registry().CloseKey(key), ERROR_INVALID_HANDLE);
  // Names that would break a line of the hive file are refused.
  HKEY writable = nullptr;
  EXPECT_EQ(registry().CreateKey(HKEY_CURRENT_USER, "K\\Two\nLines", KEY_WRITE, &writable),
            ERROR_INVALID_PARAMETER);
  ASSERT_EQ(registry().CreateKey(HKEY_CURRENT_USER, "K", KEY_WRITE, &writable), ERROR_SUCCESS);
  EXPECT_EQ(
      registry().SetValue(writable, "Two\nLines", REG_DWORD, reinterpret_cast<BYTE*>(&one), 4),
      ERROR_INVALID_PARAMETER);
  registry().CloseKey(writable);
  EXPECT_EQ(registry().OpenKey(HKEY_CURRENT_USER, "K\\Missing", KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  // A failed open sets the out handle to nullptr rather than leaving the old one.
  EXPECT_EQ(key, nullptr);
}

TEST_F(RegistryTest, HelpersFallBackWhenTheValueDoesNotFit) {
  ASSERT_EQ(platform::WriteStringValue(HKEY_CURRENT_USER, "K", "Long", std::string(300, 'x')),
            ERROR_SUCCESS);
  ASSERT_EQ(platform::WriteDwordValue(HKEY_CURRENT_USER, "K", "Number", 7), ERROR_SUCCESS);
  // With 256 as the limit a 300-character string does not fit and the helper gives nullopt;
  // without the limit the same value reads in full.
  EXPECT_EQ(platform::ReadStringValue(HKEY_CURRENT_USER, "K", "Long", 256), std::nullopt);
  EXPECT_EQ(platform::ReadStringValue(HKEY_CURRENT_USER, "K", "Long")->size(), 300u);
  // Values of the other type are not read as this one.
  EXPECT_EQ(platform::ReadStringValue(HKEY_CURRENT_USER, "K", "Number"), std::nullopt);
  EXPECT_EQ(platform::ReadDwordValue(HKEY_CURRENT_USER, "K", "Long"), std::nullopt);
  EXPECT_EQ(platform::ReadDwordValue(HKEY_CURRENT_USER, "Missing", "Number"), std::nullopt);
}

TEST_F(RegistryTest, DeletingKeysAndValues) {
  ASSERT_EQ(platform::WriteDwordValue(HKEY_CLASSES_ROOT, "A\\B\\C", "v", 1), ERROR_SUCCESS);
  ASSERT_EQ(platform::WriteDwordValue(HKEY_CLASSES_ROOT, "A", "v", 1), ERROR_SUCCESS);
  HKEY c = nullptr;
  ASSERT_EQ(registry().OpenKey(HKEY_CLASSES_ROOT, "A\\B\\C", KEY_ALL_ACCESS, &c), ERROR_SUCCESS);

  // DeleteKey refuses a key that still has a subkey; DeleteTree then takes `B` together with `C`.
  EXPECT_EQ(registry().DeleteKey(HKEY_CLASSES_ROOT, "A\\B"), ERROR_ACCESS_DENIED); // has C
  EXPECT_EQ(registry().DeleteKey(HKEY_CLASSES_ROOT, "A\\Missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(registry().DeleteTree(HKEY_CLASSES_ROOT, "A\\B"), ERROR_SUCCESS);
  // A handle to a key that went away says so.
  DWORD type = 0;
  // `c` was opened before the tree went, and now every call through it reports ERROR_KEY_DELETED.
  EXPECT_EQ(registry().QueryValue(c, "v", &type, nullptr, nullptr), ERROR_KEY_DELETED);
  registry().CloseKey(c);
  // Deleting a subtree leaves the parent's own values alone.
  EXPECT_EQ(platform::ReadDwordValue(HKEY_CLASSES_ROOT, "A", "v"), 1u);

  HKEY a = nullptr;
  ASSERT_EQ(registry().OpenKey(HKEY_CLASSES_ROOT, "A", KEY_ALL_ACCESS, &a), ERROR_SUCCESS);
  EXPECT_EQ(registry().DeleteValue(a, "v"), ERROR_SUCCESS);
  EXPECT_EQ(registry().DeleteValue(a, "v"), ERROR_FILE_NOT_FOUND);
  registry().CloseKey(a);
  // With `B` gone, `A` has no subkeys and no values left, so plain DeleteKey now succeeds.
  EXPECT_EQ(registry().DeleteKey(HKEY_CLASSES_ROOT, "A"), ERROR_SUCCESS);
  EXPECT_EQ(registry().OpenKey(HKEY_CLASSES_ROOT, "A", KEY_READ, &a), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, EnumeratesKeysInNameOrderAndValuesInCreationOrder) {
  for (const char* name : {"beta", "Alpha", "gamma"})
    ASSERT_EQ(platform::WriteDwordValue(HKEY_CURRENT_USER, std::string("E\\") + name, "v", 1),
              ERROR_SUCCESS);
  for (const char* name : {"z", "a", "m"})
    ASSERT_EQ(platform::WriteDwordValue(HKEY_CURRENT_USER, "E", name, 1), ERROR_SUCCESS);
  HKEY key = nullptr;
  ASSERT_EQ(registry().OpenKey(HKEY_CURRENT_USER, "E", KEY_READ, &key), ERROR_SUCCESS);
  std::vector<std::string> keys;
  std::string name;
  for (DWORD i = 0; registry().EnumKey(key, i, &name) == ERROR_SUCCESS; ++i)
    keys.push_back(name);
  // Subkeys come back sorted without regard to ASCII case, so `Alpha` precedes `beta`, while
  // values keep the order they were written in.
  EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  std::vector<std::string> values;
  DWORD type = 0;
  for (DWORD i = 0; registry().EnumValue(key, i, &name, &type) == ERROR_SUCCESS; ++i)
    values.push_back(name);
  EXPECT_EQ(values, (std::vector<std::string>{"z", "a", "m"}));
  registry().CloseKey(key);
}

TEST_F(RegistryTest, TwoRegistriesOnOneFolderKeepEachOthersWrites) {
  // Made before `First` is written, so its view of the folder starts out stale.
  auto other = SecondRegistry();
  ASSERT_EQ(platform::WriteDwordValue(HKEY_CURRENT_USER, "Shared", "First", 1), ERROR_SUCCESS);

  // The other registry loaded nothing yet and still must not drop "First" when it writes.
  HKEY key = nullptr;
  ASSERT_EQ(other->CreateKey(HKEY_CURRENT_USER, "Shared", KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  DWORD two = 2;
  ASSERT_EQ(other->SetValue(key, "Second", REG_DWORD, reinterpret_cast<BYTE*>(&two), 4),
            ERROR_SUCCESS);
  BYTE bytes[4];
  DWORD size = sizeof bytes;
  // Finding `First` after its own write shows the second registry took in the file's current
  // contents rather than writing back only what it knew.
  EXPECT_EQ(other->QueryValue(key, "First", nullptr, bytes, &size), ERROR_SUCCESS);
  other->CloseKey(key);

  EXPECT_EQ(platform::ReadDwordValue(HKEY_CURRENT_USER, "Shared", "First"), 1u);
  EXPECT_EQ(platform::ReadDwordValue(HKEY_CURRENT_USER, "Shared", "Second"), 2u);
  ASSERT_EQ(other->DeleteTree(HKEY_CURRENT_USER, "Shared"), ERROR_SUCCESS);
  // The other registry's DeleteTree is seen by the fixture's registry as well.
  EXPECT_EQ(platform::ReadDwordValue(HKEY_CURRENT_USER, "Shared", "First"), std::nullopt);
}

TEST_F(RegistryTest, ProcessesWritingAtOnceLoseNothing) {
  // Four processes write twenty values each into one key at once; all eighty must survive, so no
  // writer may overwrite another's changes.
  constexpr int kProcesses = 4;
  constexpr int kValuesEach = 20;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Each process has its own registry object, as separate programs would.
      auto registry = platform::MakeFileRegistry(test_platform_.registry_folder());
      int failures = 0;
      for (int v = 0; v < kValuesEach; ++v) {
        HKEY key = nullptr;
        failures += registry->CreateKey(HKEY_CURRENT_USER, "Race", KEY_WRITE, &key) != 0;
        // Each number is unique, e.g. process 2 and value 5 give 205, so any lost or crossed write
        // shows up.
        DWORD number = static_cast<DWORD>(p * 100 + v);
        std::string name = "p" + std::to_string(p) + "v" + std::to_string(v);
        failures +=
            registry->SetValue(key, name, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4) != 0;
        registry->CloseKey(key);
      }
      // `_exit` leaves the child without running the test framework's exit handling; the failure
      // count, at most 40, becomes the exit status.
      _exit(failures);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child that crashed or counted any failure fails the test here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int p = 0; p < kProcesses; ++p) {
    for (int v = 0; v < kValuesEach; ++v) {
      std::string name = "p" + std::to_string(p) + "v" + std::to_string(v);
      EXPECT_EQ(platform::ReadDwordValue(HKEY_CURRENT_USER, "Race", name),
                static_cast<DWORD>(p * 100 + v))
          << name;
    }
  }
}

TEST_F(RegistryTest, AnInterruptedWriteLeavesTheOldHive) {
  ASSERT_EQ(platform::WriteStringValue(HKEY_CURRENT_USER, "K", "Kept", "old"), ERROR_SUCCESS);
  const std::string before = ReadFile(HiveFile("HKEY_CURRENT_USER"));

  // A crash after the new file was begun leaves only a stray temporary file.
  WriteFile(HiveFile("HKEY_CURRENT_USER") + ".tmp-ABCDEF", "Windows Registry Editor Version");
  {
    auto fresh = SecondRegistry();
    HKEY key = nullptr;
    ASSERT_EQ(fresh->OpenKey(HKEY_CURRENT_USER, "K", KEY_READ, &key), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(fresh->QueryValue(key, "Kept", nullptr, nullptr, &size), ERROR_SUCCESS);
    fresh->CloseKey(key);
  }

  // A write that fails half way (the disk fills up) reports the failure and changes nothing.
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit tiny = saved;
  // Allows the file to grow only 8 bytes past the current hive, so writing the larger new hive
  // fails part way.
  tiny.rlim_cur = before.size() + 8;
  // Ignoring SIGXFSZ makes the oversized write fail with an error instead of killing the test
  // process.
  auto previous_handler = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &tiny);
  LONG status = platform::WriteStringValue(HKEY_CURRENT_USER, "K", "Added", std::string(64, 'n'));
  // The limit and the handler are restored before any check, so later writes are not cut short.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous_handler);

  EXPECT_EQ(status, ERROR_CANTWRITE);
  // The hive file is byte for byte what it was before the failed write.
  EXPECT_EQ(ReadFile(HiveFile("HKEY_CURRENT_USER")), before);
  // The registry's in-memory state is rolled back too: `Added` is missing and `Kept` still reads
  // `old`.
  EXPECT_EQ(platform::ReadStringValue(HKEY_CURRENT_USER, "K", "Added"), std::nullopt);
  EXPECT_EQ(platform::ReadStringValue(HKEY_CURRENT_USER, "K", "Kept"), "old");
  // Only our stray file is left behind; the failed write cleaned up after itself.
  int temporary_files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(test_platform_.registry_folder()))
    temporary_files += entry.path().filename().string().find(".tmp-") != std::string::npos;
  // Only the stray file written above remains, so the failed write removed its own temporary file.
  EXPECT_EQ(temporary_files, 1);
}

TEST_F(RegistryTest, ReadingLeavesAMissingFolderMissingAndTheFirstChangeMakesIt) {
  // Two levels below a folder that does not exist yet, so the first change has to create every
  // missing parent.
  const std::string folder = test_platform_.registry_folder() + "-new/registry";
  auto registry = platform::MakeFileRegistry(folder);
  HKEY key = nullptr;
  EXPECT_EQ(registry->OpenKey(HKEY_CURRENT_USER, "Software", KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  // A read that finds nothing creates no folder at all.
  EXPECT_FALSE(std::filesystem::exists(test_platform_.registry_folder() + "-new"));

  ASSERT_EQ(registry->CreateKey(HKEY_CURRENT_USER, "Software", KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  registry->CloseKey(key);
  // Creating a key with no values is a change of its own and writes the hive file.
  EXPECT_TRUE(std::filesystem::exists(folder + "/HKEY_CURRENT_USER.reg"));
  EXPECT_EQ(
      platform::MakeFileRegistry(folder)->OpenKey(HKEY_CURRENT_USER, "Software", KEY_READ, &key),
      ERROR_SUCCESS);
}

TEST(RegistryPathTest, ParsesRootedKeyPaths) {
  struct Case {
    std::string path;
    HKEY root;
    std::string sub_key;
  };
  // Root names are matched without regard to case in short and long form, a trailing backslash is
  // dropped, doubled backslashes fold into one, and a 0x5C trail byte stays inside its character.
  const Case cases[] = {
      {"HKCU\\Software\\A", HKEY_CURRENT_USER, "Software\\A"},
      {"hkey_local_machine\\SOFTWARE\\", HKEY_LOCAL_MACHINE, "SOFTWARE"},
      {"HKCR", HKEY_CLASSES_ROOT, ""},
      {"HKLM\\\\Doubled\\\\Slashes", HKEY_LOCAL_MACHINE, "Doubled\\Slashes"},
      {"HKCU\\\x81\x5C", HKEY_CURRENT_USER, "\x81\x5C"},
  };
  for (const auto& c : cases) {
    auto key = platform::ParseRootedKey(c.path);
    ASSERT_TRUE(key) << c.path;
    EXPECT_EQ(key->root, c.root) << c.path;
    EXPECT_EQ(key->sub_key, c.sub_key) << c.path;
  }
  // Refused: an empty path, a lone backslash, the HKU root, a root that is not first, and a root
  // name with letters after it.
  for (const char* bad : {"", "\\", "HKU\\x", "Software\\HKCU", "HKCUX\\a"})
    EXPECT_EQ(platform::ParseRootedKey(bad), std::nullopt) << bad;
  // RootKeyName gives the long form of a root's name.
  EXPECT_EQ(platform::RootKeyName(HKEY_LOCAL_MACHINE), "HKEY_LOCAL_MACHINE");
}

} // namespace
} // namespace veq
