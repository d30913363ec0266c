/*
 * Chooses who answers a command's questions and installs it into the given Platform, replacing any
 * driver already there. An answers file given with --answers wins, and reading it takes the option
 * out of the arguments. Otherwise stdin and stderr go to a terminal driver whose progress calls
 * become no-ops.
 */
#include "host/cli/cli_driver.h"

#include "platform/ui/scripted_driver.h"
#include "platform/ui/terminal_driver.h"

#include <iostream>
#include <memory>
#include <unistd.h>

namespace veq::cli {

namespace {

// The terminal driver with its progress bar left out.
class TerminalWithoutProgress : public platform::TerminalDriver {
public:
  using TerminalDriver::TerminalDriver;
  // Only the three progress calls are dropped; questions and messages still go through the
  // terminal driver.
  void ShowProgress(const std::string&) override {}
  void SetProgress(int) override {}
  void HideProgress() override {}
};

} // namespace

void InstallDriver(platform::Platform& platform, Args& args, bool quiet) {
  if (auto answers = args.Option("--answers")) {
    auto driver = std::make_unique<platform::ScriptedDriver>();
    driver->LoadScriptFile(*answers);
    platform.driver = std::move(driver);
  } else if (quiet || isatty(STDERR_FILENO) == 0) {
    platform.driver = std::make_unique<TerminalWithoutProgress>(std::cin, std::cerr);
  } else {
    platform.driver = std::make_unique<platform::TerminalDriver>(std::cin, std::cerr);
  }
}

} // namespace veq::cli
