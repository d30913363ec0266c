/*
 * Runs the built veqseal command as a child process started with posix_spawn. The child gets a
 * small, explicit environment and has its standard input, output and error redirected to files in
 * `home`. The caller waits for the child to finish, reads the output files back and then removes
 * all three files. The exit code stays -1 when the spawn fails or the child does not exit
 * normally.
 */
#include "tests/support/command_runner.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace veq::test {

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string VeqsealPath() {
  const char* build = std::getenv("VEQ_BUILD_DIR");
  return std::string(build ? build : ".") + "/bin/veqseal";
}

CommandResult RunVeqseal(const std::string& home, const std::vector<std::string>& args,
                         const std::string& input, const std::vector<std::string>& environment) {
  // argv[0] is the command's path. The char pointers point into `argv_strings`, which must live
  // until the spawn has copied them.
  std::vector<std::string> argv_strings = {VeqsealPath()};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_strings)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  // Only these variables, plus PATH and TZ when the test has them, reach the child; the rest of
  // the test's own environment is not passed on.
  std::vector<std::string> env_strings = {"VEQ_HOME=" + home, "TMPDIR=" + home,
                                          "ASAN_OPTIONS=detect_leaks=1"};
  if (const char* path = std::getenv("PATH"))
    env_strings.push_back(std::string("PATH=") + path);
  if (const char* tz = std::getenv("TZ"))
    env_strings.push_back(std::string("TZ=") + tz);
  // Later entries win: getenv takes the first match, so the overrides go in front.
  env_strings.insert(env_strings.begin(), environment.begin(), environment.end());
  std::vector<char*> env;
  for (auto& item : env_strings)
    env.push_back(item.data());
  env.push_back(nullptr);

  // Fixed names under `home`, so each run overwrites and then deletes the files of the one before
  // it.
  const std::string in_path = home + "/.command-in";
  const std::string out_path = home + "/.command-out";
  const std::string err_path = home + "/.command-err";
  {
    std::ofstream in(in_path, std::ios::binary);
    in << input;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These opens happen in the child before the command starts; O_TRUNC keeps stale output from an
  // earlier run out of `out` and `err`.
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  CommandResult result;
  pid_t child = 0;
  if (posix_spawn(&child, argv_strings[0].c_str(), &actions, nullptr, argv.data(), env.data()) ==
      0) {
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal gives -1, the same as a failed spawn.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // The files are read even when the spawn failed, so `out` and `err` may be empty.
  result.out = ReadFileBytes(out_path);
  result.err = ReadFileBytes(err_path);
  unlink(in_path.c_str());
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  return result;
}

} // namespace veq::test
