// Replays a fuzz target's seeds and its kept corpus, so a regression of any input that ever
// found a fault shows in the normal test run. With --write-seeds DIR it writes the seeds as
// files instead, for a fuzzing run to start from.
#include "tests/fuzz/fuzz_target.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

void Run(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

} // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const std::vector<std::string> seeds = veq::fuzz::Seeds();
  if (argc == 3 && std::string(argv[1]) == "--write-seeds") {
    fs::create_directories(argv[2]);
    for (std::size_t i = 0; i < seeds.size(); ++i)
      std::ofstream(fs::path(argv[2]) / ("seed-" + std::to_string(i)), std::ios::binary)
          << seeds[i];
    std::printf("wrote %zu seeds to %s\n", seeds.size(), argv[2]);
    return 0;
  }
  for (const std::string& seed : seeds)
    Run(seed);
  std::size_t kept = 0;
  const fs::path corpus = argc == 2 ? fs::path(argv[1]) : fs::path(VEQ_FUZZ_CORPUS);
  if (fs::is_directory(corpus)) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(corpus))
      if (entry.is_regular_file())
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      std::ifstream in(file, std::ios::binary);
      Run(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
      ++kept;
    }
  }
  std::printf("replayed %zu seeds and %zu kept inputs\n", seeds.size(), kept);
  return 0;
}
