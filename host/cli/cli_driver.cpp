#include "host/cli/cli_driver.h"

#include "platform/ui/scripted_driver.h"
#include "platform/ui/terminal_driver.h"

#include <iostream>
#include <memory>

namespace veq::cli {

void InstallDriver(platform::Platform& platform, Args& args) {
  if (auto answers = args.Option("--answers")) {
    auto driver = std::make_unique<platform::ScriptedDriver>();
    driver->LoadScriptFile(*answers);
    platform.driver = std::move(driver);
  } else {
    platform.driver = std::make_unique<platform::TerminalDriver>(std::cin, std::cerr);
  }
}

} // namespace veq::cli
