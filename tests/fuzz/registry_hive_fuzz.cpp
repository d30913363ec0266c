// Registry hive files: loaded as a hive, every key and value walked and read, then one write
// (which re-reads the file and writes it whole).
#include "platform/registry/registry.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_target.h"

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// Reads every value of a key, then recurses into each subkey. One budget is shared by the whole
// walk and is decremented before every enumeration step, so values and keys across all levels
// together stop at 20000 steps, however wide the hive is.
void Walk(veq::platform::Registry& registry, HKEY key, int depth, int* budget) {
  std::string name;
  for (DWORD i = 0; --*budget > 0 && registry.EnumValue(key, i, &name, nullptr) == ERROR_SUCCESS;
       ++i) {
    // Values are read into a fixed 256-byte buffer, and the result is ignored: only the read
    // itself is exercised.
    BYTE buffer[256];
    DWORD size = sizeof buffer;
    registry.QueryValue(key, name, nullptr, buffer, &size);
  }
  for (DWORD i = 0; --*budget > 0 && registry.EnumKey(key, i, &name) == ERROR_SUCCESS; ++i) {
    HKEY child = nullptr;
    // Keys nested deeper than 600 levels are counted against the budget but not opened, which
    // bounds the recursion depth.
    if (depth < 600 && registry.OpenKey(key, name, KEY_READ, &child) == ERROR_SUCCESS) {
      Walk(registry, child, depth + 1, budget);
      registry.CloseKey(child);
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& platform = veq::fuzz::SharedPlatform();
  const std::string folder = platform.path("fuzz-registry");
  // Each input replaces the HKEY_CURRENT_USER file in the folder the file registry loads from.
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/HKEY_CURRENT_USER.reg", std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // A fresh registry is made for each input, so it loads the file just written.
  auto registry = veq::platform::MakeFileRegistry(folder);
  int budget = 20000;
  Walk(*registry, HKEY_CURRENT_USER, 0, &budget);
  HKEY key = nullptr;
  if (registry->CreateKey(HKEY_CURRENT_USER, "Fuzz", KEY_WRITE, &key) == ERROR_SUCCESS)
    registry->CloseKey(key);
  return 0;
}

namespace veq::fuzz {

std::vector<std::string> Seeds() {
  SharedPlatform();
  // The seed covers a string, the default value, a dword, hex bytes, a hex(1) value and a hex line
  // continued with a backslash, across two nested keys.
  return {"Windows Registry Editor Version 5.00\r\n\r\n"
          "[HKEY_CURRENT_USER\\SOFTWARE\\A]\r\n\"Text\"=\"value\"\r\n@=\"default\"\r\n"
          "\"Number\"=dword:00000178\r\n\"Bin\"=hex:00,01,fe\r\n"
          "\"Multi\"=hex(1):41,00,0d,00,0a,00,42,00,00,00\r\n\r\n"
          "[HKEY_CURRENT_USER\\SOFTWARE\\A\\B]\r\n\"Long\"=hex:00,01,\\\r\n  02,03\r\n"};
}

} // namespace veq::fuzz
