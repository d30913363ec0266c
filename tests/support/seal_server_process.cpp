/*
 * Forks and execs the built server and other programs with stdin taken from /dev/null and their
 * output sent to files or a pipe. RunSealServer waits for a one-off command and returns its exit
 * code with both outputs. SealServerProcess::Start leaves `serve` running, reads its stdout only
 * up to the first line, and takes the URL from that line. Stop signals and reaps the server, and
 * the destructor calls Stop and deletes the stderr file. RunProgram runs any program to its end,
 * optionally under another user, for PrivatePostgres.
 */
#include "tests/support/seal_server_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace veq::test {
namespace {

// Overrides come first, followed by the inherited variables they do not name. With overrides
// {"TZ=UTC0"} and an inherited environment of {"TZ=X", "HOME=/h"}, the result is {"TZ=UTC0",
// "HOME=/h"}.
std::vector<std::string> Environment(const std::vector<std::string>& overrides) {
  std::vector<std::string> env = overrides;
  for (char** item = environ; *item; ++item) {
    const std::string entry = *item;
    const std::string name = entry.substr(0, entry.find('='));
    bool overridden = false;
    for (const std::string& given : overrides)
      overridden = overridden || given.rfind(name + "=", 0) == 0;
    if (!overridden)
      env.push_back(entry);
  }
  return env;
}

// The pointers point into the strings' own buffers, so `strings` must stay alive and unchanged
// until the exec. The final nullptr ends the argv or envp array.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings)
    pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::string TempPath(const char* stem) {
  std::string path =
      std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/" + stem + "-XXXXXX";
  // The file is created here because the child opens it without O_CREAT. The descriptor is closed
  // at once, and only the name is kept.
  const int fd = mkstemp(path.data());
  if (fd >= 0)
    close(fd);
  return path;
}

int ExitCode(int status) {
  // A process killed by a signal, or stopped any other way than a normal exit, gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

std::string SealServerPath() {
  const char* build = std::getenv("VEQ_BUILD_DIR");
  return std::string(build ? build : ".") + "/bin/veqseal-server";
}

CommandResult RunSealServer(const std::vector<std::string>& args,
                            const std::vector<std::string>& environment) {
  std::vector<std::string> argv_strings = {SealServerPath()};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<std::string> env_strings = Environment(environment);
  auto argv = Pointers(argv_strings);
  auto env = Pointers(env_strings);
  const std::string out_path = TempPath("seal-server-out");
  const std::string err_path = TempPath("seal-server-err");
  CommandResult result;
  const pid_t child = fork();
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_TRUNC);
    const int err = open(err_path.c_str(), O_WRONLY | O_TRUNC);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // execve does no PATH search, so argv[0] must be a real path. If the exec fails, the child
    // ends with 127.
    execve(argv[0], argv.data(), env.data());
    _exit(127);
  }
  if (child > 0) {
    int status = 0;
    waitpid(child, &status, 0);
    result.exit_code = ExitCode(status);
  }
  // Both files are read only after waitpid, so all the output is in them. They are deleted
  // straight after.
  result.out = ReadFileBytes(out_path);
  result.err = ReadFileBytes(err_path);
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  return result;
}

SealServerProcess::~SealServerProcess() {
  Stop();
  if (!err_path_.empty())
    unlink(err_path_.c_str());
}

bool SealServerProcess::Start(const std::vector<std::string>& args,
                              const std::vector<std::string>& environment) {
  std::vector<std::string> argv_strings = {SealServerPath(), "serve"};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<std::string> env_strings = Environment(environment);
  auto argv = Pointers(argv_strings);
  auto env = Pointers(env_strings);
  if (!err_path_.empty())
    unlink(err_path_.c_str());
  err_path_ = TempPath("seal-server-err");
  int pipe_fds[2];
  // O_CLOEXEC closes both pipe ends on exec. The copy that dup2 makes on descriptor 1 does not
  // carry the flag, so the server keeps its stdout.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0)
    return false;
  pid_ = fork();
  if (pid_ == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int err = open(err_path_.c_str(), O_WRONLY | O_TRUNC);
    dup2(in, 0);
    dup2(pipe_fds[1], 1);
    dup2(err, 2);
    execve(argv[0], argv.data(), env.data());
    _exit(127);
  }
  // The parent closes its write end so that read() returns 0 once the server exits without
  // printing a line. Otherwise the loop would wait for the full minute.
  close(pipe_fds[1]);
  // The first line, or whatever came before the server ended; at most a minute.
  std::string line;
  pollfd waiting{pipe_fds[0], POLLIN, 0};
  // Each poll waits up to 60000 ms. The loop ends at the first newline, at EOF or an error, or
  // after a silent minute.
  while (line.find('\n') == std::string::npos && poll(&waiting, 1, 60000) > 0) {
    char buffer[256];
    const ssize_t n = read(pipe_fds[0], buffer, sizeof(buffer));
    if (n <= 0)
      break;
    line.append(buffer, static_cast<size_t>(n));
  }
  close(pipe_fds[0]);
  first_line_ = line.substr(0, line.find('\n'));
  const std::string prefix = "listening on ";
  if (first_line_.rfind(prefix, 0) != 0) {
    Stop();
    return false;
  }
  url_ = first_line_.substr(prefix.size());
  return true;
}

int SealServerProcess::Stop(int signal) {
  if (pid_ <= 0)
    return -1;
  // waitpid blocks until the child is gone. Resetting pid_ to -1 makes any later Stop, including
  // the one in the destructor, return -1 without signalling.
  kill(pid_, signal);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return ExitCode(status);
}

std::string SealServerProcess::error() const {
  return first_line_ + "\n" + ReadFileBytes(err_path_);
}

int RunProgram(const std::vector<std::string>& args, int uid, int gid,
               const std::string& output_path) {
  std::vector<std::string> argv_strings = args;
  auto argv = Pointers(argv_strings);
  const pid_t child = fork();
  if (child == 0) {
    // stdout and stderr share this one file, opened for appending, so repeated runs add to it
    // rather than replace it.
    const int out = open(output_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    if (uid != -1) {
      // The groups and the gid have to be changed while the process still runs as root, before
      // setuid gives that up. A failure ends the child with 126, so the caller can tell it apart
      // from an exec failure, which gives 127.
      if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(gid)) != 0 ||
          setuid(static_cast<uid_t>(uid)) != 0)
        _exit(126);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (child < 0)
    return -1;
  int status = 0;
  waitpid(child, &status, 0);
  return ExitCode(status);
}

} // namespace veq::test
