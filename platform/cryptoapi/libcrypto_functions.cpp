#include "platform/cryptoapi/libcrypto_functions.h"

#include "platform/sys/required_library.h"

#include <openssl/opensslv.h>

namespace veq::platform {

namespace {

#define VEQ_TEXT_OF(x) #x
#define VEQ_NUMBER_TEXT(x) VEQ_TEXT_OF(x)
// The library of the major version the headers are: OpenSSL keeps its interface within one.
constexpr const char* kLibCrypto = "libcrypto.so." VEQ_NUMBER_TEXT(OPENSSL_VERSION_MAJOR);
#undef VEQ_NUMBER_TEXT
#undef VEQ_TEXT_OF

LibCryptoFunctions Load() {
  // Never closed: OpenSSL keeps state to the end of the process (and marks itself so).
  void* library = OpenRequiredLibrary(kLibCrypto);
  LibCryptoFunctions functions;
#define VEQ_LIBCRYPTO_BIND(name) BindRequired(library, &functions.name, #name);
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
