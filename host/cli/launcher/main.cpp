// veqseal: the launcher of the command. It answers the overview and the commands' help texts
// itself and loads the command library (found through this program's run path) for everything
// else, so asking for help loads nothing but the C library. No iostream here: its start-up
// alone costs a third of a bare program's.
#include "host/cli/launcher/command_table.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>

namespace {

constexpr const char* kCommandLibrary = "libveqcli.so";
constexpr int kExitError = 2;

bool Same(const char* a, const char* b) {
  return a && std::strcmp(a, b) == 0;
}

bool IsHelpOption(const char* argument) {
  return Same(argument, "--help") || Same(argument, "-h");
}

const veq::launcher::CommandHelp* FindCommand(const char* name) {
  for (int i = 0; i < veq::launcher::kCommandCount; ++i)
    if (Same(name, veq::launcher::kCommandHelp[i].name))
      return &veq::launcher::kCommandHelp[i];
  return nullptr;
}

int RunCommandLibrary(int argc, char** argv) {
  void* library = dlopen(kCommandLibrary, RTLD_LAZY | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "veqseal: cannot load the command library: %s\n", dlerror());
    return kExitError;
  }
  using Run = int (*)(int, char**);
  auto run = reinterpret_cast<Run>(dlsym(library, "VeqsealRun"));
  if (!run) {
    std::fprintf(stderr, "veqseal: %s has no VeqsealRun\n", kCommandLibrary);
    return kExitError;
  }
  // The library stays loaded until exit: its objects' destructors run at exit as before.
  return run(argc, argv);
}

} // namespace

int main(int argc, char** argv) {
  // The same reading of the command line as the library's: "help NAME" is "NAME --help".
  const char* name = argc > 1 ? argv[1] : nullptr;
  const char* next = argc > 2 ? argv[2] : nullptr;
  if (argc == 3 && Same(name, "help")) {
    name = argv[2];
    next = "--help";
  }
  if (!name || Same(name, "help") || IsHelpOption(name)) {
    std::fputs(veq::launcher::kOverview, stdout);
    return name ? 0 : kExitError;
  }
  if (IsHelpOption(next)) {
    if (const veq::launcher::CommandHelp* command = FindCommand(name)) {
      std::fputs(command->help, stdout);
      return 0;
    }
  }
  return RunCommandLibrary(argc, argv);
}
