/*
 * Builds a test Platform whose home is a fresh temporary folder. Most facilities are the defaults,
 * but the clock, the shell and the driver are a fixed clock, a recording shell and a scripted
 * driver. The object keeps raw pointers to those three for the test. It installs the Platform
 * through a ScopedPlatform that lasts as long as the object. It also sets TZ to kTimeZone and puts
 * back the earlier value when it is destroyed.
 */
#include "tests/support/test_platform.h"

#include "platform/com/com_runtime.h"
#include "platform/cryptoapi/cert_api.h"
#include "platform/gdi/gdi.h"
#include "platform/inet/internet.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/ui/window_manager.h"

#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <stdlib.h>
#include <vector>

namespace veq::test {

namespace {

std::string MakeUniqueFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/veqtest-XXXXXX";
  // mkdtemp needs a writable buffer that ends in NUL, so the pattern is copied into one.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data()))
    throw std::runtime_error("cannot create " + pattern);
  return buffer.data();
}

} // namespace

TestPlatform::TestPlatform() : home_(MakeUniqueFolder()) {
  // The earlier TZ is saved, or noted as absent, so the destructor can restore or unset it.
  if (const char* tz = std::getenv("TZ")) {
    had_tz_ = true;
    previous_tz_ = tz;
  }
  setenv("TZ", kTimeZone, 1);
  // tzset makes the C time functions use the new TZ from now on.
  tzset();

  platform_ = std::make_unique<platform::Platform>();
  platform_->home = home_;
  platform_->library_dir = platform::PlatformLibraryDirectory();
  platform_->text = platform::MakeDefaultText();
  auto clock = std::make_unique<platform::FixedClock>();
  // The raw pointer is taken before ownership moves into the platform. It stays valid as long as
  // platform_ lives.
  clock_ = clock.get();
  platform_->clock = std::move(clock);
  auto shell = std::make_unique<RecordingShell>();
  shell_ = shell.get();
  platform_->shell = std::move(shell);
  // Files go under home_/tmp and the registry under home_/registry, so removing home_ clears both.
  platform_->files = platform::MakeDefaultFileSystem(home_ + "/tmp");
  platform_->modules = platform::MakeDefaultModules();
  platform_->processes = platform::MakeDefaultProcesses();
  platform_->registry = platform::MakeFileRegistry(home_ + "/registry");
  platform_->certs = platform::MakeDefaultCertApi();
  platform_->com = platform::MakeComRuntime();
  platform_->windows = platform::MakeDefaultWindowManager();
  platform_->gdi = platform::MakeDefaultGdi();
  platform_->inet = platform::MakeCurlInternet();
  auto driver = std::make_unique<platform::ScriptedDriver>();
  driver_ = driver.get();
  platform_->driver = std::move(driver);
  // Facilities of other areas are added here as they arrive.

  installed_ = std::make_unique<platform::ScopedPlatform>(platform_.get());
}

TestPlatform::~TestPlatform() {
  // The platform is uninstalled before it is destroyed, and only then is its folder removed.
  installed_.reset();
  platform_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(home_, ignored);
  // TZ is restored last, followed by tzset, so code run during teardown still sees the test time
  // zone.
  if (had_tz_) {
    setenv("TZ", previous_tz_.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

} // namespace veq::test
