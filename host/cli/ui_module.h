// The contract between `veqseal ui` and its module, libveqcliui.so: the browser front-end and
// the web server it needs (cpp-httplib, TLS, brotli) are loaded only when that command runs.
#pragma once

#include "host/cli/command.h"

#include <string>

namespace veq::cli {

// How the module's command ended when it did not return an exit code.
struct UiOutcome {
  enum Failure { kNone, kUsage, kError } failure = kNone;
  std::string message; // the one-line error of a failure
};

// The module's entry point, looked up by this name: runs "veqseal ui" with `args` and returns
// its exit code; nothing is thrown out of it.
constexpr const char* kUiModule = "libveqcliui.so";
constexpr const char* kUiEntryPoint = "VeqsealRunUi";
using UiEntryPoint = int (*)(Context* context, Args* args, UiOutcome* outcome);

} // namespace veq::cli
