/*
 * Lists the base names of running programs by scanning the all-digit entries of /proc, then
 * appends the names the host has registered for itself. A process whose name cannot be read adds
 * nothing.
 */
#include "platform/sys/sys.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <fstream>
#include <unistd.h>

namespace veq::platform {

namespace {

// Only a non-empty, all-digit name is a process folder, so "self" and "12a" are skipped.
bool IsNumber(const char* name) {
  if (!*name)
    return false;
  for (; *name; ++name) {
    if (!std::isdigit(static_cast<unsigned char>(*name)))
      return false;
  }
  return true;
}

// The base name of a process's program: from its executable link when we may read it, else
// from the kernel's (shortened) command name.
std::string BaseNameOf(const std::string& process_folder) {
  char target[4096];
  // One byte of the buffer is held back. The returned length alone sizes the string, because
  // readlink adds no terminator.
  ssize_t length = readlink((process_folder + "/exe").c_str(), target, sizeof target - 1);
  if (length > 0) {
    std::string path(target, static_cast<size_t>(length));
    const std::string deleted = " (deleted)";
    // The link of a program whose file was removed ends in " (deleted)". Dropping that suffix
    // turns "/usr/bin/foo (deleted)" into "foo".
    if (path.size() > deleted.size() && path.ends_with(deleted))
      path.resize(path.size() - deleted.size());
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }
  std::ifstream comm(process_folder + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

class ProcScanner : public Processes {
public:
  std::vector<std::string> ModuleBaseNames() override {
    std::vector<std::string> names;
    if (DIR* proc = opendir("/proc")) {
      while (dirent* entry = readdir(proc)) {
        if (!IsNumber(entry->d_name))
          continue;
        std::string name = BaseNameOf(std::string("/proc/") + entry->d_name);
        if (!name.empty())
          names.push_back(std::move(name));
      }
      closedir(proc);
    }
    // Own names come after the scanned ones and may repeat a scanned name.
    names.insert(names.end(), own_names_.begin(), own_names_.end());
    return names;
  }

  void AddOwnName(const std::string& name) override {
    // Each own name is kept only once; the comparison is exact, including case.
    if (std::find(own_names_.begin(), own_names_.end(), name) == own_names_.end())
      own_names_.push_back(name);
  }

private:
  std::vector<std::string> own_names_;
};

} // namespace

std::unique_ptr<Processes> MakeDefaultProcesses() {
  return std::make_unique<ProcScanner>();
}

} // namespace veq::platform
