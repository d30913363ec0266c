// The Platform a command runs on: the default one, installed for as long as the returned
// object lives.
#pragma once

#include "platform/platform.h"

#include <memory>

namespace veq::cli {

class CommandPlatform {
public:
  explicit CommandPlatform(std::unique_ptr<platform::Platform> platform);
  ~CommandPlatform();
  CommandPlatform(const CommandPlatform&) = delete;
  CommandPlatform& operator=(const CommandPlatform&) = delete;

  platform::Platform& platform() { return *platform_; }

private:
  std::unique_ptr<platform::Platform> platform_;
  platform::ScopedPlatform installed_;
};

// Makes the default Platform (home from VEQ_HOME or the data folder) and installs it.
std::unique_ptr<CommandPlatform>
InstallCommandPlatform(const platform::PlatformOptions& options = {});

} // namespace veq::cli
