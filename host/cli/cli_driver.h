// Who plays the user for a command: a person at the terminal, or the answers file given with
// --answers.
#pragma once

#include "host/cli/command.h"
#include "platform/platform.h"

namespace veq::cli {

// Takes "--answers FILE" from the arguments when present and installs the matching driver.
void InstallDriver(platform::Platform& platform, Args& args);

} // namespace veq::cli
