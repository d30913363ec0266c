/*
 * Opens a target by spawning an opener found through PATH and waiting for it to finish. The opener
 * is VEQ_OPENER when that is set and non-empty, and xdg-open otherwise.
 */
#include "platform/sys/sys.h"

#include <cerrno>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace veq::platform {

namespace {

class OpenerShell : public Shell {
public:
  bool Open(const std::string& target) override {
    if (target.empty())
      return false;
    const char* configured = std::getenv("VEQ_OPENER");
    std::string opener = configured && *configured ? configured : "xdg-open";
    // A target that looks like an option would be read as one by the opener.
    std::string argument = target[0] == '-' ? "./" + target : target;
    std::vector<char*> argv = {opener.data(), argument.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, opener.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
      return false;
    int status = 0;
    // A wait cut short by a signal is retried. Success means the opener exited normally with
    // status 0.
    while (waitpid(child, &status, 0) < 0) {
      if (errno != EINTR)
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
};

} // namespace

std::unique_ptr<Shell> MakeDefaultShell() {
  return std::make_unique<OpenerShell>();
}

} // namespace veq::platform
