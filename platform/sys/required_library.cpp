/*
 * Opens required libraries and resolves their symbols; on any failure it prints the loader's
 * message to standard error and aborts, so callers never get a null handle or address.
 */
#include "platform/sys/required_library.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace veq::platform {
namespace {

[[noreturn]] void Missing(const char* what) {
  const char* reason = dlerror();
  // When dlerror has no message, "not found" is printed in its place.
  std::fprintf(stderr, "veqseal: cannot load %s: %s\n", what, reason ? reason : "not found");
  std::abort();
}

} // namespace

void* OpenRequiredLibrary(const char* file_name) {
  void* library = dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
  if (!library)
    Missing(file_name);
  return library;
}

void* RequiredSymbol(void* library, const char* name) {
  void* address = dlsym(library, name);
  if (!address)
    Missing(name);
  return address;
}

} // namespace veq::platform
