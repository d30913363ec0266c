// The veqseal-server command line: init, serve and the administration commands.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace veqserver {

// Exit codes of veqseal-server.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1; // the command could not do its work
inline constexpr int kExitUsage = 2;   // the command line is wrong

// `args` without the program name. Messages go to `out` and `err`; serve prints its listening
// line on standard output itself.
int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace veqserver
