#include "host/cli/cli_platform.h"

namespace veq::cli {

CommandPlatform::CommandPlatform(std::unique_ptr<platform::Platform> platform)
    : platform_(std::move(platform)), installed_(platform_.get()) {}

// The members go in reverse order: the Platform is uninstalled before it is destroyed.
CommandPlatform::~CommandPlatform() = default;

std::unique_ptr<CommandPlatform> InstallCommandPlatform(const platform::PlatformOptions& options) {
  return std::make_unique<CommandPlatform>(platform::MakeDefaultPlatform(options));
}

} // namespace veq::cli
