// The Platform a benchmark runs on: the default one, with everything it keeps in a temporary
// folder that goes away with it.
#pragma once

#include "platform/platform.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <stdlib.h>
#include <string>

namespace veq::bench {

class BenchPlatform {
public:
  BenchPlatform() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veqbench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      throw std::runtime_error("cannot make a temporary folder");
    home_ = pattern;
    platform::PlatformOptions options;
    options.home = home_;
    options.temp_dir = home_ + "/tmp";
    platform_ = platform::MakeDefaultPlatform(options);
    installed_ = std::make_unique<platform::ScopedPlatform>(platform_.get());
  }
  ~BenchPlatform() {
    installed_.reset();
    platform_.reset();
    // VEQ_BENCH_KEEP=1 keeps the documents for profiling a command by hand.
    const char* keep = std::getenv("VEQ_BENCH_KEEP");
    if (keep && std::string(keep) == "1")
      return;
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }
  BenchPlatform(const BenchPlatform&) = delete;
  BenchPlatform& operator=(const BenchPlatform&) = delete;

  const std::string& home() const { return home_; }

private:
  std::string home_;
  std::unique_ptr<platform::Platform> platform_;
  std::unique_ptr<platform::ScopedPlatform> installed_;
};

} // namespace veq::bench
