#include "host/cli/cli_platform.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace veq::cli {

CommandPlatform::CommandPlatform(std::unique_ptr<platform::Platform> platform)
    : platform_(std::move(platform)), installed_(platform_.get()) {}

// The members go in reverse order: the Platform is uninstalled before it is destroyed.
CommandPlatform::~CommandPlatform() = default;

std::unique_ptr<CommandPlatform> InstallCommandPlatform(const platform::PlatformOptions& options) {
  // Everything kept lives in the home folder: a file in its place would fail every later step
  // with a system error number.
  const std::string home = platform::ResolveHome(options.home);
  std::error_code ec;
  if (std::filesystem::exists(home, ec) && !std::filesystem::is_directory(home, ec)) {
    throw std::runtime_error("the home folder " + home +
                             " is a file, not a folder; point VEQ_HOME at a folder");
  }
  return std::make_unique<CommandPlatform>(platform::MakeDefaultPlatform(options));
}

} // namespace veq::cli
