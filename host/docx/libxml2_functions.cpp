#include "host/docx/libxml2_functions.h"

#include "platform/sys/required_library.h"

#include <atomic>

namespace veq::host::docx {

namespace {

// libxml2 has kept one major version (and its interface) since 2.0.
static_assert(LIBXML_VERSION / 10000 == 2, "libxml2 of another major version");
constexpr const char* kLibxml2 = "libxml2.so.2";

std::atomic<bool> loaded{false};

Libxml2Functions Load() {
  // Never closed: the library keeps its global state to the end of the process.
  void* library = platform::OpenRequiredLibrary(kLibxml2);
  Libxml2Functions functions;
#define VEQ_LIBXML2_BIND(name) platform::BindRequired(library, &functions.name, #name);
  VEQ_LIBXML2_FUNCTIONS(VEQ_LIBXML2_BIND)
#undef VEQ_LIBXML2_BIND
  platform::BindRequired(library, &functions.free_function, "xmlFree");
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
