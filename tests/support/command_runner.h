// Runs the built veqseal command as a person would, with its home and temporary folder in a
// test's own folder, and collects what it printed and its exit code.
#pragma once

#include <string>
#include <vector>

namespace veq::test {

struct CommandResult {
  int exit_code = -1; // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// "veqseal ARGS..." with VEQ_HOME and TMPDIR set to `home`; `input` goes to its standard input.
// `environment` adds or overrides variables ("TZ=UTC0").
CommandResult RunVeqseal(const std::string& home, const std::vector<std::string>& args,
                         const std::string& input = {},
                         const std::vector<std::string>& environment = {});

// The whole content of a file ("" when it cannot be read).
std::string ReadFileBytes(const std::string& path);

// The path of the built command (from VEQ_BUILD_DIR, which CTest sets).
std::string VeqsealPath();

} // namespace veq::test
