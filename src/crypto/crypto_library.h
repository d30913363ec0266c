// The system's access to the crypto library, the outside module that holds every symmetric
// encryption of the seal control (images, certificates and signed data kept as text, files on
// electronic keys, local seal files) and the document digest.
//
// Texts, keys and bytes are std::string bytes (keys and texts ANSI). The wrappers allocate the
// way the control always has (2 x input, at least 516 bytes, for a text; text length + 1 for
// decrypted bytes) and tell the library that capacity. A missing or incomplete library makes
// every call fail cleanly, and LastError() names the file.
#pragma once

#include "platform/wintypes.h"

#include <optional>
#include <string>

namespace veq::platform {
class Modules;
}

namespace veq::crypto {

class CryptoLibrary {
public:
  // The module's name; the platform's module functions turn it into its file.
  static constexpr const char* kModuleName = "VEQEnDecrypt.dll";
  // What the raw calls return when the library could not be loaded.
  static constexpr SHORT kNotLoaded = -1;
  // The smallest text buffer the callers allocate, and the digest buffer.
  static constexpr LONG kMinimumTextBuffer = 516;
  static constexpr int kHashBufferSize = 48;

  // Loads the module from veq::platform::Current().library_dir through the Platform's modules.
  CryptoLibrary();
  // Loads the module from an explicit path.
  explicit CryptoLibrary(const std::string& module_path);
  ~CryptoLibrary();
  CryptoLibrary(const CryptoLibrary&) = delete;
  CryptoLibrary& operator=(const CryptoLibrary&) = delete;

  bool IsLoaded() const { return encrypt_ != nullptr; }
  // Why the library is missing, or why the last wrapper call failed.
  const std::string& LastError() const { return last_error_; }

  // The four operations as the library offers them, for callers that keep the result code
  // and their own buffers (see the library's header for the buffer rules). Paths are native.
  SHORT EncryptToTextRaw(const char* key, LONG key_len, const BYTE* input, LONG input_len,
                         char* output, LONG* output_len);
  SHORT DecryptTextRaw(const char* key, LONG key_len, const char* input, LONG input_len,
                       BYTE* output, LONG* output_len);
  SHORT DecryptFileRaw(const char* key, LONG key_len, const char* source_path,
                       const char* dest_path);
  SHORT HashFileRaw(const char* hash_key, const char* path, char* output);

  // The printable text of `bytes` under `key`; nullopt when the library refuses.
  std::optional<std::string> EncryptToText(const std::string& key, const std::string& bytes);
  // The bytes a text was made of; nullopt for a wrong key or a damaged text.
  std::optional<std::string> DecryptText(const std::string& key, const std::string& text);
  // Decrypts an encrypted seal file into `dest_path`. Paths are ANSI.
  bool DecryptFile(const std::string& key, const std::string& source_path,
                   const std::string& dest_path);
  // The digest text of a file's content under HashKey(), or under `hash_key`. The path is
  // ANSI. Empty only when the library is missing.
  std::string HashFile(const std::string& path);
  std::string HashFile(const std::string& hash_key, const std::string& path);

private:
  void Load(const std::string& module_path);

  using EncryptFn = SHORT (*)(const char*, LONG, const BYTE*, LONG, char*, LONG*);
  using DecryptFn = SHORT (*)(const char*, LONG, const char*, LONG, BYTE*, LONG*);
  using DecryptFileFn = SHORT (*)(const char*, LONG, const char*, const char*);
  using HashFileFn = SHORT (*)(const char*, const char*, char*);

  platform::Modules* modules_ = nullptr; // the loader that holds module_
  HMODULE module_ = nullptr;
  EncryptFn encrypt_ = nullptr;
  DecryptFn decrypt_ = nullptr;
  DecryptFileFn decrypt_file_ = nullptr;
  HashFileFn hash_file_ = nullptr;
  std::string last_error_;
};

} // namespace veq::crypto
