// veqseal: the launcher of the command. It answers the overview and the commands' help texts
// itself and loads the command library for everything else, so asking for help loads nothing
// but the C library. No iostream here: its start-up alone costs a third of a bare program's.
#include "host/cli/launcher/command_table.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {

// Beside this program's folder, where the build puts every library of the system.
constexpr const char* kCommandLibrary = "../lib/libveqcli.so";
#ifndef VEQ_STATIC_CXX_RUNTIME
constexpr const char* kCxxRuntime = "libstdc++.so.6";
#endif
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

// The command library's path, made from this program's own; false when it cannot be known.
// Made here rather than searched for by a run path: the sanitizers' dlopen searches from their
// own library, not from ours.
bool CommandLibraryPath(char* path, std::size_t size) {
  const ssize_t length = readlink("/proc/self/exe", path, size);
  if (length <= 0 || static_cast<std::size_t>(length) >= size)
    return false;
  path[length] = '\0';
  char* slash = std::strrchr(path, '/');
  if (!slash)
    return false;
  slash[1] = '\0';
  const std::size_t used = static_cast<std::size_t>(slash + 1 - path);
  return std::snprintf(slash + 1, size - used, "%s", kCommandLibrary) <
         static_cast<int>(size - used);
}

int RunCommandLibrary(int argc, char** argv) {
  char path[PATH_MAX];
  if (!CommandLibraryPath(path, sizeof path)) {
    std::fputs("veqseal: cannot find the program's own folder\n", stderr);
    return kExitError;
  }
  // The C++ runtime first, on its own: its thousands of references to its own symbols are then
  // bound while the only objects before it are this program and the C library, rather than
  // after a search through the command library and all it needs. Should it fail, the command
  // library's own load says why. (A build that links the runtime into our libraries has none to
  // load.)
#ifndef VEQ_STATIC_CXX_RUNTIME
  dlopen(kCxxRuntime, RTLD_LAZY | RTLD_GLOBAL);
#endif
  void* library = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "veqseal: cannot load the command library: %s\n", dlerror());
    return kExitError;
  }
  using Run = int (*)(int, char**);
  auto run = reinterpret_cast<Run>(dlsym(library, "VeqsealRun"));
  if (!run) {
    std::fprintf(stderr, "veqseal: %s has no VeqsealRun\n", path);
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
