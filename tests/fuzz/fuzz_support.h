// What several fuzz targets share: one test Platform for the whole run (targets are called
// millions of times; the Platform is made once) and the seal picture fixtures as seed bytes.
#pragma once

#include "tests/support/test_platform.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace veq::fuzz {

inline test::TestPlatform& SharedPlatform() {
  static test::TestPlatform* platform = [] {
    auto* made = new test::TestPlatform(); // lives until exit
    // Its folder does not outlive the run, though: nothing is left behind in the temp folder.
    std::atexit([] { std::filesystem::remove_all(SharedPlatform().home()); });
    return made;
  }();
  return *platform;
}

inline std::string AsString(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

} // namespace veq::fuzz
