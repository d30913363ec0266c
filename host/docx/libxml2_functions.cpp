#include "host/docx/libxml2_functions.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace veq::host::docx {

namespace {

// libxml2 has kept one major version (and its interface) since 2.0.
static_assert(LIBXML_VERSION / 10000 == 2, "libxml2 of another major version");
constexpr const char* kLibxml2 = "libxml2.so.2";

std::atomic<bool> loaded{false};

[[noreturn]] void Missing(const char* what) {
  const char* reason = dlerror();
  std::fprintf(stderr, "veqseal: cannot load %s: %s\n", what, reason ? reason : "not found");
  std::abort();
}

template <typename Pointer> void Bind(void* library, Pointer* pointer, const char* name) {
  *pointer = reinterpret_cast<Pointer>(dlsym(library, name));
  if (!*pointer)
    Missing(name);
}

Libxml2Functions Load() {
  // Never closed: the library keeps its global state to the end of the process.
  void* library = dlopen(kLibxml2, RTLD_NOW | RTLD_LOCAL);
  if (!library)
    Missing(kLibxml2);
  Libxml2Functions functions;
#define VEQ_LIBXML2_BIND(name) Bind(library, &functions.name, #name);
  VEQ_LIBXML2_FUNCTIONS(VEQ_LIBXML2_BIND)
#undef VEQ_LIBXML2_BIND
  Bind(library, &functions.free_function, "xmlFree");
  loaded.store(true, std::memory_order_release);
  return functions;
}

} // namespace

const Libxml2Functions& Libxml2() {
  // Filled once (thread-safe), never changed after, as the dynamic loader's own tables.
  static const Libxml2Functions functions = Load();
  return functions;
}

bool Libxml2Loaded() {
  return loaded.load(std::memory_order_acquire);
}

} // namespace veq::host::docx
