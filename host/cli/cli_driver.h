// Who plays the user for a command: a person at the terminal, or the answers file given with
// --answers.
#pragma once

#include "host/cli/command.h"
#include "platform/platform.h"

namespace veq::cli {

// Takes "--answers FILE" from the arguments when present and installs the matching driver.
// The person at the terminal sees the progress bar only when standard error is a terminal
// and the command is not quiet: a log or a pipe gets no redrawn lines.
void InstallDriver(platform::Platform& platform, Args& args, bool quiet = false);

} // namespace veq::cli
