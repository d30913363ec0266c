/*
 * Prints the version line and exits with kExitOk; any extra argument is a usage error through
 * ExpectEnd.
 */
#include "host/cli/command.h"

namespace veq::cli {

namespace {
int RunVersion(Context& context, Args& args) {
  args.ExpectEnd();
  context.out << "veqseal 3.0\n";
  return kExitOk;
}
} // namespace

const Command kVersionCommand{"version", "print the version", "usage: veqseal version\n",
                              RunVersion};

} // namespace veq::cli
