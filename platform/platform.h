// The process's Platform object: every facility the system needs from its surroundings
// (code pages, registry, files, clock, component runtime, windows, drawing, certificates,
// HTTP) is one small interface held here. The host or the command installs one Platform at
// start; each test installs its own (fixed clock, scripted user, registry in a temporary
// folder). Nothing else in the process is global.
#pragma once

#include <memory>
#include <string>

namespace veq::platform {

class Text;
class Clock;
class FileSystem;
class Modules;
class Processes;
class Shell;
class Registry;
class ComRuntime;
class WindowManager;
class Driver;
class Gdi;
class CertApi;
class Internet;

struct Platform {
  Platform();
  ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // The root folder of everything the system keeps: registry hives, certificate stores,
  // key devices, the install folder. From VEQ_HOME, else $XDG_DATA_HOME/veqseal.
  std::string home;
  // The folder that holds the system's own modules (the component library, the crypto
  // library): by default the folder of the platform library itself.
  std::string library_dir;
  // Logical screen resolution in dots per inch.
  int screen_dpi_x = 96;
  int screen_dpi_y = 96;

  std::unique_ptr<Text> text;
  std::unique_ptr<Clock> clock;
  std::unique_ptr<FileSystem> files;
  std::unique_ptr<Modules> modules;
  std::unique_ptr<Processes> processes;
  std::unique_ptr<Shell> shell;
  std::unique_ptr<Registry> registry;
  std::unique_ptr<ComRuntime> com;
  std::unique_ptr<WindowManager> windows;
  std::unique_ptr<Driver> driver;
  std::unique_ptr<Gdi> gdi;
  std::unique_ptr<CertApi> certs;
  std::unique_ptr<Internet> inet;
};

struct PlatformOptions {
  // Empty: VEQ_HOME, else $XDG_DATA_HOME/veqseal, else $HOME/.local/share/veqseal.
  std::string home;
  // Empty: a private folder under $TMPDIR (or /tmp) named for the user, mode 0700.
  std::string temp_dir;
};

// The home folder as the options and the environment give it.
std::string ResolveHome(const std::string& configured);
// The folder of the platform library (where the build puts every module of the system).
std::string PlatformLibraryDirectory();
// The path of the module (library or program) whose code holds `address`
// (GetModuleFileName of the module's own handle); empty when unknown.
std::string ModulePathOf(const void* address);

// Builds a Platform with every default implementation. The driver is left empty: the
// caller chooses who plays the user (a terminal, a script).
std::unique_ptr<Platform> MakeDefaultPlatform(const PlatformOptions& options = {});

// The installed Platform. Using the system without one installed is a programming error and
// aborts with a message.
Platform& Current();
bool IsInstalled();
void Install(Platform* platform);

// Installs a Platform for the lifetime of the scope and restores the previous one after.
class ScopedPlatform {
public:
  explicit ScopedPlatform(Platform* platform);
  ~ScopedPlatform();
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

private:
  Platform* previous_;
};

} // namespace veq::platform
