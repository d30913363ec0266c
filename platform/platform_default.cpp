// The Platform a real run uses: every facility's default implementation, rooted in the home
// folder.
#include "platform/com/com_runtime.h"
#include "platform/cryptoapi/cert_api.h"
#include "platform/gdi/gdi.h"
#include "platform/inet/internet.h"
#include "platform/platform.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "platform/ui/window_manager.h"

namespace veq::platform {

std::unique_ptr<Platform> MakeDefaultPlatform(const PlatformOptions& options) {
  auto platform = std::make_unique<Platform>();
  platform->home = ResolveHome(options.home);
  platform->library_dir = PlatformLibraryDirectory();

  // Core facilities.
  platform->text = MakeDefaultText();
  platform->clock = MakeSystemClock();
  platform->files = MakeDefaultFileSystem(options.temp_dir);
  platform->modules = MakeDefaultModules();
  platform->processes = MakeDefaultProcesses();
  platform->shell = MakeDefaultShell();
  platform->registry = MakeFileRegistry(platform->home + "/registry");

  platform->com = MakeComRuntime();
  platform->windows = MakeDefaultWindowManager();

  // Further facilities (drawing, certificates, HTTP) are added below by their owners. The
  // driver stays empty: the caller chooses who plays the user.
  platform->certs = MakeDefaultCertApi();
  platform->gdi = MakeDefaultGdi();
  platform->inet = MakeCurlInternet();

  return platform;
}

} // namespace veq::platform
