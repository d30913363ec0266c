// Runs the built veqseal-server: administration commands to completion, and `serve` as a
// background process on a free loopback port that is stopped with SIGTERM.
#pragma once

#include "tests/support/command_runner.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace veq::test {

// The path of the built server (from VEQ_BUILD_DIR, which CTest sets).
std::string SealServerPath();

// "veqseal-server ARGS..."; `environment` adds or overrides variables ("TZ=UTC0").
CommandResult RunSealServer(const std::vector<std::string>& args,
                            const std::vector<std::string>& environment = {});

class SealServerProcess {
public:
  SealServerProcess() = default;
  ~SealServerProcess(); // stops the server if it still runs
  SealServerProcess(const SealServerProcess&) = delete;
  SealServerProcess& operator=(const SealServerProcess&) = delete;

  // Starts "veqseal-server serve ARGS..." and waits for its first line; false (with the
  // server's messages in error()) when it did not print "listening on URL".
  bool Start(const std::vector<std::string>& args,
             const std::vector<std::string>& environment = {});
  // Sends `signal` (SIGTERM unless told), then the exit code (-1 when it did not exit normally).
  int Stop(int signal = 15);

  const std::string& url() const { return url_; } // "http://127.0.0.1:PORT"
  const std::string& first_line() const { return first_line_; }
  std::string error() const;

private:
  pid_t pid_ = -1;
  std::string url_;
  std::string first_line_;
  std::string err_path_;
};

// Runs a program to its end with the given argument vector, as user `uid` (and its group) when
// uid is not -1. The exit code, or -1.
int RunProgram(const std::vector<std::string>& argv, int uid = -1, int gid = -1,
               const std::string& output_path = "/dev/null");

} // namespace veq::test
