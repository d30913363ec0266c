#include "platform/cryptoapi/libcrypto_functions.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <openssl/opensslv.h>

namespace veq::platform {

namespace {

#define VEQ_TEXT_OF(x) #x
#define VEQ_NUMBER_TEXT(x) VEQ_TEXT_OF(x)
// The library of the major version the headers are: OpenSSL keeps its interface within one.
constexpr const char* kLibCrypto = "libcrypto.so." VEQ_NUMBER_TEXT(OPENSSL_VERSION_MAJOR);
#undef VEQ_NUMBER_TEXT
#undef VEQ_TEXT_OF

[[noreturn]] void Missing(const char* what) {
  const char* reason = dlerror();
  std::fprintf(stderr, "veqseal: cannot load %s: %s\n", what, reason ? reason : "not found");
  std::abort();
}

template <typename Function> void Bind(void* library, Function* function, const char* name) {
  *function = reinterpret_cast<Function>(dlsym(library, name));
  if (!*function)
    Missing(name);
}

LibCryptoFunctions Load() {
  // Never closed: OpenSSL keeps state to the end of the process (and marks itself so).
  void* library = dlopen(kLibCrypto, RTLD_NOW | RTLD_LOCAL);
  if (!library)
    Missing(kLibCrypto);
  LibCryptoFunctions functions;
#define VEQ_LIBCRYPTO_BIND(name) Bind(library, &functions.name, #name);
  VEQ_LIBCRYPTO_FUNCTIONS(VEQ_LIBCRYPTO_BIND)
#undef VEQ_LIBCRYPTO_BIND
  return functions;
}

} // namespace

const LibCryptoFunctions& LibCrypto() {
  // The dynamic loader's answers, kept as its own tables would keep them had the library been
  // linked: filled once (thread-safe), never changed after.
  static const LibCryptoFunctions functions = Load();
  return functions;
}

} // namespace veq::platform
