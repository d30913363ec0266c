// A Platform for tests: everything lives in a fresh temporary folder that goes away with the
// object, the clock stands still, the shell only records what it was asked to open, and the
// local time zone is fixed, so every test sees the same world.
//
// Files get a private temporary folder inside it, the registry keeps its hives there too, and
// modules and processes are the real ones.
//
// The clock starts at 1173103689 (2007-03-05 14:08:09 UTC); the time zone is China Standard
// Time (UTC+8, no daylight saving), so that instant reads 2007-03-05 22:08:09 locally. A zone
// away from UTC catches code that formats in UTC by mistake.
#pragma once

#include "platform/platform.h"
#include "platform/sys/sys.h"
#include "platform/ui/scripted_driver.h"

#include <memory>
#include <string>
#include <vector>

namespace veq::test {

// Records every target instead of starting a program.
class RecordingShell : public platform::Shell {
public:
  bool Open(const std::string& target) override {
    opened.push_back(target);
    return result;
  }
  std::vector<std::string> opened;
  bool result = true; // what Open answers
};

class TestPlatform {
public:
  // The POSIX form needs no time-zone database on the machine.
  static constexpr const char* kTimeZone = "CST-8";

  TestPlatform();
  ~TestPlatform();
  TestPlatform(const TestPlatform&) = delete;
  TestPlatform& operator=(const TestPlatform&) = delete;

  platform::Platform& platform() { return *platform_; }
  platform::FixedClock& clock() { return *clock_; }
  RecordingShell& shell() { return *shell_; }
  // The scripted user: every message box, menu, dialog, file choice and window drag the
  // test causes must be expected on it (Expect...), and it fails loudly on any other.
  platform::ScriptedDriver& driver() { return *driver_; }
  // The temporary folder that holds everything (the Platform's home).
  const std::string& home() const { return home_; }
  // A path inside home().
  std::string path(const std::string& name) const { return home_ + "/" + name; }
  // The folder that holds the registry hives.
  std::string registry_folder() const { return home_ + "/registry"; }

private:
  std::string home_;
  std::string previous_tz_;
  bool had_tz_ = false;
  std::unique_ptr<platform::Platform> platform_;
  platform::FixedClock* clock_ = nullptr;
  RecordingShell* shell_ = nullptr;
  platform::ScriptedDriver* driver_ = nullptr;
  std::unique_ptr<platform::ScopedPlatform> installed_;
};

} // namespace veq::test
