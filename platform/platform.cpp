/*
 * Holds the single process-wide Platform pointer and the helpers around it: Install and
 * ScopedPlatform set it, and Current reads it and aborts when it is unset. The path helpers work
 * out the home folder from the environment and the platform library's folder from the dynamic
 * loader.
 */
#include "platform/platform.h"

#include "platform/com/com_runtime.h"
#include "platform/cryptoapi/cert_api.h"
#include "platform/gdi/gdi.h"
#include "platform/inet/internet.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "platform/ui/driver.h"
#include "platform/ui/window_manager.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace veq::platform {

namespace {
Platform* g_installed = nullptr;
} // namespace

Platform::Platform() = default;

Platform::~Platform() {
  // Facilities that hold windows or objects go first, the ones they use last.
  driver.reset();
  windows.reset();
  com.reset();
  inet.reset();
  certs.reset();
  gdi.reset();
  registry.reset();
  shell.reset();
  processes.reset();
  modules.reset();
  files.reset();
  clock.reset();
  text.reset();
}

std::string ResolveHome(const std::string& configured) {
  if (!configured.empty())
    return configured;
  // A variable set to an empty string is passed over like an unset one, falling through to the
  // next choice.
  if (const char* home = std::getenv("VEQ_HOME"); home && *home)
    return home;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
    return std::string(data) + "/veqseal";
  if (const char* user_home = std::getenv("HOME"); user_home && *user_home)
    return std::string(user_home) + "/.local/share/veqseal";
  // No usable variable at all: a folder under the current working directory.
  return "./veqseal-home";
}

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || !info.dli_fname)
    return {};
  return info.dli_fname;
}

std::string PlatformLibraryDirectory() {
  // This function's own address lies inside the platform library, so dladdr names that library's
  // file; for example, /opt/x/libplatform.so gives /opt/x.
  std::string path = ModulePathOf(reinterpret_cast<const void*>(&PlatformLibraryDirectory));
  auto slash = path.rfind('/');
  // A path with no slash, or an empty one when dladdr fails, gives the current directory.
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

Platform& Current() {
  if (!g_installed) {
    std::fputs("veqseal: no Platform installed (programming error)\n", stderr);
    std::abort();
  }
  return *g_installed;
}

bool IsInstalled() {
  return g_installed != nullptr;
}

void Install(Platform* platform) {
  g_installed = platform;
}

// The pointer saved here is put back by the destructor, so nested scopes must end in the reverse
// order of their creation.
ScopedPlatform::ScopedPlatform(Platform* platform) : previous_(g_installed) {
  g_installed = platform;
}

ScopedPlatform::~ScopedPlatform() {
  g_installed = previous_;
}

} // namespace veq::platform
