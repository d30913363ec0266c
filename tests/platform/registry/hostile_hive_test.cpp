// Hive files the registry did not write itself: keys nested far deeper than the platform
// allows, tens of thousands of keys in any order, values past the size a value may have, and a
// file too large to be a hive. Each loads what it can, answers every call, and never crashes.
#include "platform/platform.h"
#include "platform/registry/registry.h"
#include "tests/support/test_platform.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace veq {
namespace {

using platform::Registry;

class HostileHiveTest : public ::testing::Test {
protected:
  Registry& registry() { return *test_platform_.platform().registry; }
  // The hive's file; its folder is made here, as the registry makes it only on its first change.
  std::string HiveFile() {
    std::filesystem::create_directories(test_platform_.registry_folder());
    return test_platform_.registry_folder() + "/HKEY_CURRENT_USER.reg";
  }
  void WriteHive(const std::string& body) {
    std::ofstream(HiveFile(), std::ios::binary) << "Windows Registry Editor Version 5.00\r\n\r\n"
                                                << body;
  }
  // The number of sub-keys of `path`, or -1 when the key cannot be opened.
  int CountSubKeys(const std::string& path) {
    HKEY key = nullptr;
    if (registry().OpenKey(HKEY_CURRENT_USER, path, KEY_READ, &key) != ERROR_SUCCESS)
      return -1;
    int count = 0;
    std::string name;
    while (registry().EnumKey(key, static_cast<DWORD>(count), &name) == ERROR_SUCCESS)
      ++count;
    registry().CloseKey(key);
    return count;
  }
  std::string ReadText(const std::string& path, const std::string& name) {
    HKEY key = nullptr;
    if (registry().OpenKey(HKEY_CURRENT_USER, path, KEY_READ, &key) != ERROR_SUCCESS)
      return "<no key>";
    char buffer[64] = {};
    DWORD size = sizeof buffer;
    LONG status = registry().QueryValue(key, name, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    registry().CloseKey(key);
    return status == ERROR_SUCCESS ? std::string(buffer) : "<no value>";
  }

  test::TestPlatform test_platform_;
};

TEST_F(HostileHiveTest, KeysDeeperThanThePlatformAllowsArePassedOver) {
  std::string deep = "[HKEY_CURRENT_USER\\Deep";
  for (int level = 0; level < 100000; ++level)
    deep += "\\k";
  WriteHive(deep +
            "]\r\n\"Value\"=\"lost\"\r\n\r\n[HKEY_CURRENT_USER\\Kept]\r\n\"Value\"=\"kept\"\r\n");
  EXPECT_EQ(ReadText("Kept", "Value"), "kept");
  EXPECT_EQ(CountSubKeys("Deep"), -1);

  // A deep key within the limit still loads, and one made by hand stops at the limit.
  std::string path = "Nested";
  for (int level = 1; level < 512; ++level)
    path += "\\k";
  HKEY key = nullptr;
  EXPECT_EQ(registry().CreateKey(HKEY_CURRENT_USER, path, KEY_WRITE, &key), ERROR_SUCCESS);
  registry().CloseKey(key);
  EXPECT_EQ(registry().CreateKey(HKEY_CURRENT_USER, path + "\\one-too-many", KEY_WRITE, &key),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(platform::MakeFileRegistry(test_platform_.registry_folder())
                ->OpenKey(HKEY_CURRENT_USER, path, KEY_READ, &key),
            ERROR_SUCCESS);
}

TEST_F(HostileHiveTest, ManyKeysLoadInAnyOrderAndEnumerateSorted) {
  constexpr int kKeys = 40000;
  std::string body;
  // Written in descending order with values, the worst order for an ordered insert.
  for (int i = kKeys - 1; i >= 0; --i) {
    body += "[HKEY_CURRENT_USER\\Many\\K" + std::to_string(100000 + i) + "]\r\n";
    body += "\"V\"=\"" + std::to_string(i) + "\"\r\n";
  }
  WriteHive(body);
  EXPECT_EQ(CountSubKeys("Many"), kKeys);
  HKEY key = nullptr;
  ASSERT_EQ(registry().OpenKey(HKEY_CURRENT_USER, "Many", KEY_READ, &key), ERROR_SUCCESS);
  std::string first, last;
  registry().EnumKey(key, 0, &first);
  registry().EnumKey(key, kKeys - 1, &last);
  registry().CloseKey(key);
  EXPECT_EQ(first, "K100000");
  EXPECT_EQ(last, "K139999");
  EXPECT_EQ(ReadText("Many\\k120000", "v"), "20000");
}

TEST_F(HostileHiveTest, ValuesPastTheSizeLimitAreRefusedAndPassedOver) {
  std::string huge_hex = "\"Huge\"=hex:";
  for (int i = 0; i < (1 << 20) + 16; ++i)
    huge_hex += i ? ",00" : "00";
  WriteHive("[HKEY_CURRENT_USER\\Big]\r\n" + huge_hex + "\r\n\"Small\"=\"fine\"\r\n");
  EXPECT_EQ(ReadText("Big", "Small"), "fine");
  EXPECT_EQ(ReadText("Big", "Huge"), "<no value>");

  HKEY key = nullptr;
  ASSERT_EQ(registry().OpenKey(HKEY_CURRENT_USER, "Big", KEY_WRITE, &key), ERROR_SUCCESS);
  std::string too_big((1 << 20) + 1, 'x');
  EXPECT_EQ(registry().SetValue(key, "Huge", 3, reinterpret_cast<const BYTE*>(too_big.data()),
                                static_cast<DWORD>(too_big.size())),
            ERROR_INVALID_PARAMETER);
  registry().CloseKey(key);
}

TEST_F(HostileHiveTest, AFileTooLargeToBeAHiveReadsEmptyAndIsNeverOverwritten) {
  WriteHive("[HKEY_CURRENT_USER\\Kept]\r\n\"Value\"=\"kept\"\r\n");
  // A sparse file: large on paper, cheap on disk.
  ASSERT_EQ(truncate(HiveFile().c_str(), (64 << 20) + 1), 0);
  EXPECT_EQ(ReadText("Kept", "Value"), "<no key>");
  HKEY key = nullptr;
  EXPECT_NE(registry().CreateKey(HKEY_CURRENT_USER, "New", KEY_WRITE, &key), ERROR_SUCCESS);
  std::ifstream in(HiveFile(), std::ios::binary | std::ios::ate);
  EXPECT_EQ(static_cast<long long>(in.tellg()), (64LL << 20) + 1);
}

} // namespace
} // namespace veq
