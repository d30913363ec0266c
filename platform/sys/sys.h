// Files, clock, modules, processes and the shell: the small system services the seal control
// and the host rely on.
#pragma once

#include "platform/wintypes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veq::platform {

class Clock {
public:
  virtual ~Clock() = default;
  // Seconds since 1970-01-01 UTC, as time() counts them.
  virtual std::int64_t Now() = 0;
  // A monotonic millisecond counter for timers (GetTickCount).
  virtual std::uint64_t TickCount() = 0;
};

// A clock that tests set and advance by hand.
class FixedClock : public Clock {
public:
  explicit FixedClock(std::int64_t now = 1173103689, std::uint64_t ticks = 0)
      : now_(now), ticks_(ticks) {}
  std::int64_t Now() override { return now_; }
  std::uint64_t TickCount() override { return ticks_; }
  void Set(std::int64_t now) { now_ = now; }
  void Advance(std::int64_t seconds) {
    now_ += seconds;
    ticks_ += static_cast<std::uint64_t>(seconds) * 1000;
  }
  void AdvanceTicks(std::uint64_t ms) { ticks_ += ms; }

private:
  std::int64_t now_;
  std::uint64_t ticks_;
};

std::unique_ptr<Clock> MakeSystemClock();

// Paths here are native (UTF-8 on this system); callers in src/ convert theirs with NativePath.
class FileSystem {
public:
  virtual ~FileSystem() = default;
  // The private per-user temporary directory, created with mode 0700 on first use, with a
  // trailing '/' (GetTempPath).
  virtual std::string TempDirectory() = 0;
  virtual bool Exists(const std::string& path) = 0;
  virtual std::optional<std::uint64_t> Size(const std::string& path) = 0;
  virtual std::optional<std::string> ReadAll(const std::string& path) = 0;
  // Creates or truncates and writes (CREATE_ALWAYS). Not atomic.
  virtual bool WriteAll(const std::string& path, const std::string& bytes) = 0;
  // Writes a new file beside the target, flushes it and renames it over the target, so the
  // target is always either the old or the new content.
  virtual bool WriteAtomically(const std::string& path, const std::string& bytes) = 0;
  virtual bool Append(const std::string& path, const std::string& bytes) = 0;
  virtual bool Remove(const std::string& path) = 0;
  virtual bool Copy(const std::string& from, const std::string& to) = 0;
  virtual bool CreateDirectories(const std::string& path) = 0;
};

std::unique_ptr<FileSystem> MakeDefaultFileSystem(const std::string& temp_dir = {});

// Paths as the system holds them (ANSI, GBK, '\\' or '/' between folders) and as the file system
// opens them (native: UTF-8 with '/' on this platform).
std::string NativePath(const std::string& ansi_path);
std::string AnsiPath(const std::string& native_path);
// The native path of the file `ansi_name` in the private temporary directory.
std::string TempFilePath(const std::string& ansi_name);
// The folder holding the file at `native_path`, without a trailing separator; empty when the
// path names no folder.
std::string FolderOf(const std::string& native_path);
// The native path of the file `native_name` inside the folder `native_folder`.
std::string PathInFolder(const std::string& native_folder, const std::string& native_name);

// Shared libraries (LoadLibrary / GetProcAddress / FreeLibrary over dlopen).
class Modules {
public:
  virtual ~Modules() = default;
  virtual HMODULE Load(const std::string& path) = 0; // nullptr when missing
  virtual void* Symbol(HMODULE module, const std::string& name) = 0;
  virtual void Free(HMODULE module) = 0;
  virtual std::string LastError() = 0;
};

std::unique_ptr<Modules> MakeDefaultModules();

// The file of a module named as the system names it ("VEQEnDecrypt.dll", "xcsp_eclib"): on this
// platform lib<stem in lower case>.so in the folder of the system's own modules
// (Platform::library_dir). A name holding a '/' is a path already and comes back unchanged.
std::string ModuleFilePath(const std::string& module_name);

// The running processes' module base names (EnumProcesses + GetModuleBaseName).
class Processes {
public:
  virtual ~Processes() = default;
  virtual std::vector<std::string> ModuleBaseNames() = 0;
  // Names a host adds for itself (the word-processor host counts as "WINWORD.EXE").
  virtual void AddOwnName(const std::string& name) = 0;
};

std::unique_ptr<Processes> MakeDefaultProcesses();

// The shell's "open": runs the configured opener with an argument vector, never a shell
// command string.
class Shell {
public:
  virtual ~Shell() = default;
  virtual bool Open(const std::string& target) = 0;
};

std::unique_ptr<Shell> MakeDefaultShell();

} // namespace veq::platform
