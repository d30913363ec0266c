/*
 * Binds the four functions of the crypto module at run time and wraps them. Load keeps the
 * platform's module loader, loads the file and looks up all four symbols. If any is missing, it
 * names them in last_error_ and unloads the module, so IsLoaded stays false and every wrapper
 * returns its failure value. The raw calls pass buffers straight through and return kNotLoaded
 * when unbound. The string wrappers size their own buffers, refuse lengths that do not fit a LONG,
 * and accept a result only when the code is 0 and the reported length fits the buffer.
 */
#include "src/crypto/crypto_library.h"

#include "platform/platform.h"
#include "platform/sys/sys.h"
#include "src/crypto/system_keys.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace veq::crypto {

namespace {

// The largest length a LONG can carry; every size handed to the library is bounded by it.
constexpr std::size_t kLongest = static_cast<std::size_t>(std::numeric_limits<LONG>::max());

} // namespace

CryptoLibrary::CryptoLibrary() {
  // The platform turns the module name into its file before loading.
  Load(platform::ModuleFilePath(kModuleName));
}

CryptoLibrary::CryptoLibrary(const std::string& module_path) {
  Load(module_path);
}

CryptoLibrary::~CryptoLibrary() {
  // module_ is left set only when all four symbols were found, so the destructor frees only a
  // fully bound module.
  if (module_)
    modules_->Free(module_);
}

void CryptoLibrary::Load(const std::string& module_path) {
  // Kept so the destructor frees through the same loader that loaded the module.
  modules_ = platform::Current().modules.get();
  platform::Modules* modules = modules_;
  if (!modules) {
    last_error_ = "cannot load the crypto library " + module_path + ": no module loader";
    return;
  }
  module_ = modules->Load(module_path);
  if (!module_) {
    last_error_ = "cannot load the crypto library " + module_path + ": " + modules->LastError();
    return;
  }
  // The platform's build of the library is imported by ordinal: EncryptToText 7,
  // DecryptText 8, DecryptFile 10, HashFile 12. On this system the module exports names.
  void* encrypt = modules->Symbol(module_, "EncryptToText");
  void* decrypt = modules->Symbol(module_, "DecryptText");
  void* decrypt_file = modules->Symbol(module_, "DecryptFile");
  void* hash_file = modules->Symbol(module_, "HashFile");
  // All four are checked together so the message names every missing one: missing DecryptFile and
  // HashFile gives "lacks DecryptFile, HashFile".
  if (!encrypt || !decrypt || !decrypt_file || !hash_file) {
    std::string missing;
    for (auto [address, name] : {std::pair{encrypt, "EncryptToText"},
                                 {decrypt, "DecryptText"},
                                 {decrypt_file, "DecryptFile"},
                                 {hash_file, "HashFile"}}) {
      if (!address)
        missing += std::string(missing.empty() ? "" : ", ") + name;
    }
    last_error_ = "the crypto library " + module_path + " lacks " + missing;
    // The partly bound module is freed and module_ cleared; the function pointers are never
    // assigned, so IsLoaded stays false.
    modules->Free(module_);
    module_ = nullptr;
    return;
  }
  encrypt_ = reinterpret_cast<EncryptFn>(encrypt);
  decrypt_ = reinterpret_cast<DecryptFn>(decrypt);
  decrypt_file_ = reinterpret_cast<DecryptFileFn>(decrypt_file);
  hash_file_ = reinterpret_cast<HashFileFn>(hash_file);
}

SHORT CryptoLibrary::EncryptToTextRaw(const char* key, LONG key_len, const BYTE* input,
                                      LONG input_len, char* output, LONG* output_len) {
  if (!encrypt_)
    return kNotLoaded;
  return encrypt_(key, key_len, input, input_len, output, output_len);
}

SHORT CryptoLibrary::DecryptTextRaw(const char* key, LONG key_len, const char* input,
                                    LONG input_len, BYTE* output, LONG* output_len) {
  if (!decrypt_)
    return kNotLoaded;
  return decrypt_(key, key_len, input, input_len, output, output_len);
}

SHORT CryptoLibrary::DecryptFileRaw(const char* key, LONG key_len, const char* source_path,
                                    const char* dest_path) {
  if (!decrypt_file_)
    return kNotLoaded;
  return decrypt_file_(key, key_len, source_path, dest_path);
}

SHORT CryptoLibrary::HashFileRaw(const char* hash_key, const char* path, char* output) {
  if (!hash_file_)
    return kNotLoaded;
  return hash_file_(hash_key, path, output);
}

std::optional<std::string> CryptoLibrary::EncryptToText(const std::string& key,
                                                        const std::string& bytes) {
  if (!IsLoaded())
    return std::nullopt;
  // The input is capped at half a LONG because the buffer is twice its size, and 2 * size must
  // still fit.
  if (key.size() > kLongest || bytes.size() > kLongest / 2) {
    last_error_ = "EncryptToText: the input is too large";
    return std::nullopt;
  }
  // 100 bytes give the 516-char minimum and 1000 bytes give 2000; length goes in as the capacity
  // and comes back as the text length.
  const LONG capacity = std::max<LONG>(2 * static_cast<LONG>(bytes.size()), kMinimumTextBuffer);
  std::vector<char> buffer(static_cast<std::size_t>(capacity), '\0');
  LONG length = capacity;
  const SHORT result = encrypt_(key.data(), static_cast<LONG>(key.size()),
                                reinterpret_cast<const BYTE*>(bytes.data()),
                                static_cast<LONG>(bytes.size()), buffer.data(), &length);
  // Success needs result 0 and a length from 0 to capacity - 1: with capacity 516, a reported 516
  // fails.
  if (result != 0 || length < 0 || length >= capacity) {
    last_error_ = "EncryptToText failed with result " + std::to_string(result);
    return std::nullopt;
  }
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::optional<std::string> CryptoLibrary::DecryptText(const std::string& key,
                                                      const std::string& text) {
  if (!IsLoaded())
    return std::nullopt;
  // The text must stay below the LONG maximum because the capacity adds 1 to its length.
  if (key.size() > kLongest || text.size() >= kLongest) {
    last_error_ = "DecryptText: the text is too large";
    return std::nullopt;
  }
  // The output buffer holds text length + 1 bytes: a 40-char text gets 41.
  const LONG capacity = static_cast<LONG>(text.size()) + 1;
  std::vector<BYTE> buffer(static_cast<std::size_t>(capacity), 0);
  LONG length = capacity;
  const SHORT result = decrypt_(key.data(), static_cast<LONG>(key.size()), text.data(),
                                static_cast<LONG>(text.size()), buffer.data(), &length);
  if (result != 0 || length < 0 || length >= capacity) {
    last_error_ = "DecryptText failed with result " + std::to_string(result);
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(buffer.data()),
                     static_cast<std::size_t>(length));
}

bool CryptoLibrary::DecryptFile(const std::string& key, const std::string& source_path,
                                const std::string& dest_path) {
  if (!IsLoaded())
    return false;
  if (key.size() > kLongest)
    return false;
  // The converted paths are temporaries that live until the call ends, so their c_str() pointers
  // stay valid for it.
  const SHORT result = decrypt_file_(key.data(), static_cast<LONG>(key.size()),
                                     platform::NativePath(source_path).c_str(),
                                     platform::NativePath(dest_path).c_str());
  if (result != 0) {
    last_error_ = "DecryptFile failed with result " + std::to_string(result);
    return false;
  }
  return true;
}

std::string CryptoLibrary::HashFile(const std::string& path) {
  // Uses the system hash key from HashKey().
  return HashFile(HashKey(), path);
}

std::string CryptoLibrary::HashFile(const std::string& hash_key, const std::string& path) {
  if (!IsLoaded())
    return {};
  // The library answers for an unreadable file too (the digest of empty content), so the
  // text is taken whatever the result says.
  char buffer[kHashBufferSize] = {};
  hash_file_(hash_key.c_str(), platform::NativePath(path).c_str(), buffer);
  // Forces termination at the last byte, so the result is at most kHashBufferSize - 1 = 47 chars
  // even if the library filled the buffer.
  buffer[kHashBufferSize - 1] = '\0';
  return buffer;
}

} // namespace veq::crypto
