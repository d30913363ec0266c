// The command library's entry points: the veqseal launcher loads the library and calls
// VeqsealRun for every command it cannot answer itself; the build's table generator reads the
// commands' names and texts through VeqsealCommandAt and VeqsealOverview. Only these are
// exported.
#pragma once

#include "host/cli/command.h"

#include <string>

#define VEQ_CLI_EXPORT __attribute__((visibility("default")))

extern "C" {

// Runs the command line (argv[0] is the program) and returns the process's exit code.
VEQ_CLI_EXPORT int VeqsealRun(int argc, char** argv);
// The index-th command of the overview, or nullptr past the last one.
VEQ_CLI_EXPORT const veq::cli::Command* VeqsealCommandAt(int index);
// The text of "veqseal --help".
VEQ_CLI_EXPORT const char* VeqsealOverview();

} // extern "C"
