#include "platform/endecrypt/endecrypt.h"

#include "platform/text/base64.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/sha.h>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kTagSize = 16;
constexpr std::size_t kSivKeySize = 32; // two AES-128 keys: S2V (CMAC) and CTR
constexpr std::int64_t kMinimumEncryptBuffer = 516;

using SivKey = std::array<unsigned char, kSivKeySize>;

// Bytes that held keys or plain text are wiped before their memory is given back.
struct SecureBytes {
  std::vector<unsigned char> bytes;
  explicit SecureBytes(std::size_t size = 0) : bytes(size) {}
  ~SecureBytes() {
    if (!bytes.empty())
      OPENSSL_cleanse(bytes.data(), bytes.size());
  }
  SecureBytes(const SecureBytes&) = delete;
  SecureBytes& operator=(const SecureBytes&) = delete;
};

struct KeyHolder {
  SivKey key{};
  ~KeyHolder() { OPENSSL_cleanse(key.data(), key.size()); }
};

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct CipherDeleter {
  void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};
struct MacDeleter {
  void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};
struct MacCtxDeleter {
  void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Keys of any length (the usual 24 characters, or a key id in front of them) become one
// fixed-size cipher key.
bool DeriveKey(const char* key, std::int32_t key_len, SivKey& out) {
  return SHA256(reinterpret_cast<const unsigned char*>(key), static_cast<std::size_t>(key_len),
                out.data()) != nullptr;
}

// --- AES-SIV -----------------------------------------------------------------------------

// CMAC with the first half of the SIV key over one message.
bool Cmac(const SivKey& key, const unsigned char* data, std::size_t size,
          unsigned char out[kTagSize]) {
  std::unique_ptr<EVP_MAC, MacDeleter> mac(EVP_MAC_fetch(nullptr, "CMAC", nullptr));
  if (!mac)
    return false;
  std::unique_ptr<EVP_MAC_CTX, MacCtxDeleter> ctx(EVP_MAC_CTX_new(mac.get()));
  if (!ctx)
    return false;
  char cipher_name[] = "AES-128-CBC";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, cipher_name, 0),
                         OSSL_PARAM_construct_end()};
  std::size_t written = 0;
  return EVP_MAC_init(ctx.get(), key.data(), kSivKeySize / 2, params) == 1 &&
         EVP_MAC_update(ctx.get(), data, size) == 1 &&
         EVP_MAC_final(ctx.get(), out, &written, kTagSize) == 1 && written == kTagSize;
}

// The cipher's provider refuses an empty message, so the tag of empty content is computed
// here by the synthetic-IV construction itself: one CMAC of the zero block, doubled in
// GF(2^128), with the padding block 0x80 00.. added, and a second CMAC over that.
bool TagOfEmptyContent(const SivKey& key, unsigned char tag[kTagSize]) {
  unsigned char block[kTagSize] = {};
  unsigned char d[kTagSize];
  if (!Cmac(key, block, kTagSize, d))
    return false;
  const bool carry = (d[0] & 0x80) != 0;
  for (std::size_t i = 0; i < kTagSize; ++i) {
    block[i] = static_cast<unsigned char>(d[i] << 1);
    if (i + 1 < kTagSize)
      block[i] |= static_cast<unsigned char>(d[i + 1] >> 7);
  }
  if (carry)
    block[kTagSize - 1] ^= 0x87;
  block[0] ^= 0x80;
  return Cmac(key, block, kTagSize, tag);
}

std::unique_ptr<EVP_CIPHER, CipherDeleter> SivCipher() {
  // OpenSSL names AES-SIV after its AES half: "AES-128-SIV" takes the 32-byte key.
  return std::unique_ptr<EVP_CIPHER, CipherDeleter>(
      EVP_CIPHER_fetch(nullptr, "AES-128-SIV", nullptr));
}

// out receives tag || ciphertext (kTagSize + size bytes).
bool SivEncrypt(const SivKey& key, const unsigned char* plain, std::size_t size,
                unsigned char* out) {
  if (size == 0)
    return TagOfEmptyContent(key, out);
  auto cipher = SivCipher();
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
  if (!cipher || !ctx)
    return false;
  int written = 0;
  int final_written = 0;
  if (EVP_EncryptInit_ex2(ctx.get(), cipher.get(), key.data(), nullptr, nullptr) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out + kTagSize, &written, plain, static_cast<int>(size)) != 1 ||
      static_cast<std::size_t>(written) != size ||
      EVP_EncryptFinal_ex(ctx.get(), out + kTagSize + size, &final_written) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, kTagSize, out) != 1)
    return false;
  return true;
}

// sealed is tag || ciphertext; plain receives sealed_size - kTagSize bytes only when the tag
// is right.
bool SivDecrypt(const SivKey& key, const unsigned char* sealed, std::size_t sealed_size,
                unsigned char* plain) {
  if (sealed_size < kTagSize)
    return false;
  const std::size_t size = sealed_size - kTagSize;
  if (size == 0) {
    unsigned char expected[kTagSize];
    return TagOfEmptyContent(key, expected) && CRYPTO_memcmp(expected, sealed, kTagSize) == 0;
  }
  auto cipher = SivCipher();
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
  if (!cipher || !ctx)
    return false;
  unsigned char tag[kTagSize];
  std::memcpy(tag, sealed, kTagSize);
  int written = 0;
  int final_written = 0;
  return EVP_DecryptInit_ex2(ctx.get(), cipher.get(), key.data(), nullptr, nullptr) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, kTagSize, tag) == 1 &&
         EVP_DecryptUpdate(ctx.get(), plain, &written, sealed + kTagSize, static_cast<int>(size)) ==
             1 &&
         static_cast<std::size_t>(written) == size &&
         EVP_DecryptFinal_ex(ctx.get(), plain + size, &final_written) == 1;
}

// --- Base64 ------------------------------------------------------------------------------

std::int64_t EncodedLength(std::int64_t size) {
  return (size + 2) / 3 * 4;
}

// Writes EncodedLength(size) characters, no NUL.
void EncodeBase64(const unsigned char* data, std::size_t size, char* out) {
  const std::string text =
      veq::platform::Base64Encode(std::string_view(reinterpret_cast<const char*>(data), size));
  std::memcpy(out, text.data(), text.size());
}

// Strict decoding (see Base64Decode): one text has exactly one meaning, and any changed
// character changes the decoded bytes. An empty text is no sealed text.
std::optional<std::string> DecodeBase64(const char* text, std::size_t size) {
  if (size == 0)
    return std::nullopt;
  return veq::platform::Base64Decode(std::string_view(text, size));
}

// --- The operations ----------------------------------------------------------------------

std::int16_t Encrypt(const char* key, std::int32_t key_len, const unsigned char* input,
                     std::int32_t input_len, char* output, std::int32_t* output_len) {
  if (!key || key_len < 0 || !input || input_len < 0 || !output || !output_len || *output_len < 0)
    return VEQ_ENDECRYPT_BAD_ARGUMENT;
  const std::int64_t capacity =
      *output_len > 0 ? *output_len
                      : std::max<std::int64_t>(2 * std::int64_t{input_len}, kMinimumEncryptBuffer);
  const std::int64_t text_length = EncodedLength(std::int64_t{input_len} + kTagSize);
  if (text_length + 1 > capacity || text_length >= INT32_MAX)
    return VEQ_ENDECRYPT_BUFFER_TOO_SMALL;

  KeyHolder derived;
  if (!DeriveKey(key, key_len, derived.key))
    return VEQ_ENDECRYPT_INTERNAL_ERROR;
  std::vector<unsigned char> sealed(kTagSize + static_cast<std::size_t>(input_len));
  if (!SivEncrypt(derived.key, input, static_cast<std::size_t>(input_len), sealed.data()))
    return VEQ_ENDECRYPT_INTERNAL_ERROR;
  EncodeBase64(sealed.data(), sealed.size(), output);
  output[text_length] = '\0';
  *output_len = static_cast<std::int32_t>(text_length);
  return VEQ_ENDECRYPT_OK;
}

// Decrypts into `plain`; the caller copies it out only on success.
std::int16_t DecryptToBytes(const char* key, std::int32_t key_len, const char* text,
                            std::size_t text_size, SecureBytes& plain) {
  KeyHolder derived;
  if (!DeriveKey(key, key_len, derived.key))
    return VEQ_ENDECRYPT_INTERNAL_ERROR;
  auto sealed = DecodeBase64(text, text_size);
  if (!sealed || sealed->size() < kTagSize)
    return VEQ_ENDECRYPT_CANNOT_DECRYPT;
  plain.bytes.resize(sealed->size() - kTagSize);
  if (!SivDecrypt(derived.key, reinterpret_cast<const unsigned char*>(sealed->data()),
                  sealed->size(), plain.bytes.data())) {
    OPENSSL_cleanse(plain.bytes.data(), plain.bytes.size());
    return VEQ_ENDECRYPT_CANNOT_DECRYPT;
  }
  return VEQ_ENDECRYPT_OK;
}

std::int16_t Decrypt(const char* key, std::int32_t key_len, const char* input,
                     std::int32_t input_len, unsigned char* output, std::int32_t* output_len) {
  if (!key || key_len < 0 || !input || input_len < 0 || !output || !output_len || *output_len < 0)
    return VEQ_ENDECRYPT_BAD_ARGUMENT;
  const std::int64_t capacity = *output_len > 0 ? *output_len : input_len;
  SecureBytes plain;
  const std::int16_t result =
      DecryptToBytes(key, key_len, input, static_cast<std::size_t>(input_len), plain);
  if (result != VEQ_ENDECRYPT_OK)
    return result;
  const auto plain_size = static_cast<std::int64_t>(plain.bytes.size());
  if (plain_size + 1 > capacity)
    return VEQ_ENDECRYPT_BUFFER_TOO_SMALL;
  if (plain_size > 0)
    std::memcpy(output, plain.bytes.data(), plain.bytes.size());
  output[plain_size] = 0;
  *output_len = static_cast<std::int32_t>(plain_size);
  return VEQ_ENDECRYPT_OK;
}

std::optional<std::string> ReadWholeFile(const char* path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file)
    return std::nullopt;
  std::string content;
  char chunk[65536];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0)
    content.append(chunk, got);
  if (std::ferror(file.get()))
    return std::nullopt;
  return content;
}

// A new file beside the destination, flushed to disk and renamed over it.
bool WriteFileAtomically(const std::string& path, const unsigned char* data, std::size_t size) {
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0)
    return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<std::size_t>(n);
  }
  if (ok && fsync(fd) != 0)
    ok = false;
  if (close(fd) != 0)
    ok = false;
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0)
    ok = false;
  if (!ok)
    unlink(temp.c_str());
  return ok;
}

std::int16_t DecryptFileTo(const char* key, std::int32_t key_len, const char* source_path,
                           const char* dest_path) {
  if (!key || key_len < 0 || !source_path || !dest_path)
    return VEQ_ENDECRYPT_BAD_ARGUMENT;
  auto text = ReadWholeFile(source_path);
  if (!text)
    return VEQ_ENDECRYPT_FILE_ERROR;
  // A seal file that passed through a text editor may have gained a line end.
  while (!text->empty() && std::strchr(" \t\r\n", text->back()) != nullptr)
    text->pop_back();
  SecureBytes plain;
  const std::int16_t result = DecryptToBytes(key, key_len, text->data(), text->size(), plain);
  if (result != VEQ_ENDECRYPT_OK)
    return result;
  if (!WriteFileAtomically(dest_path, plain.bytes.data(), plain.bytes.size()))
    return VEQ_ENDECRYPT_FILE_ERROR;
  return VEQ_ENDECRYPT_OK;
}

// HMAC-SHA-256 of the whole file, read in chunks so large documents never sit in memory.
// A file that cannot be opened or read to its end hashes as empty content: the digest writer
// may have failed to create its file and still asks for the hash of that path, and it must get
// the same answer every time rather than one that depends on how far a read got.
std::int16_t Hash(const char* hash_key, const char* path, char* output) {
  if (!hash_key || !path || !output)
    return VEQ_ENDECRYPT_BAD_ARGUMENT;
  std::unique_ptr<EVP_MAC, MacDeleter> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  if (!mac)
    return VEQ_ENDECRYPT_INTERNAL_ERROR;
  char digest_name[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
                         OSSL_PARAM_construct_end()};
  const auto* key_bytes = reinterpret_cast<const unsigned char*>(hash_key);
  const std::size_t key_size = std::strlen(hash_key);
  auto start = [&]() -> std::unique_ptr<EVP_MAC_CTX, MacCtxDeleter> {
    std::unique_ptr<EVP_MAC_CTX, MacCtxDeleter> ctx(EVP_MAC_CTX_new(mac.get()));
    // HMAC takes an empty key, but OpenSSL wants a non-null pointer for it.
    static const unsigned char kNoKey[1] = {0};
    if (ctx && EVP_MAC_init(ctx.get(), key_size ? key_bytes : kNoKey, key_size, params) != 1)
      ctx.reset();
    return ctx;
  };
  auto ctx = start();
  if (!ctx)
    return VEQ_ENDECRYPT_INTERNAL_ERROR;

  std::int16_t result = VEQ_ENDECRYPT_OK;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) {
    result = VEQ_ENDECRYPT_FILE_ERROR;
  } else {
    std::vector<unsigned char> chunk(65536);
    std::size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file.get())) > 0) {
      if (EVP_MAC_update(ctx.get(), chunk.data(), got) != 1)
        return VEQ_ENDECRYPT_INTERNAL_ERROR;
    }
    if (std::ferror(file.get())) {
      result = VEQ_ENDECRYPT_FILE_ERROR;
      ctx = start();
      if (!ctx)
        return VEQ_ENDECRYPT_INTERNAL_ERROR;
    }
  }
  unsigned char digest[32];
  std::size_t digest_size = 0;
  if (EVP_MAC_final(ctx.get(), digest, &digest_size, sizeof digest) != 1 ||
      digest_size != sizeof digest)
    return VEQ_ENDECRYPT_INTERNAL_ERROR;
  std::memset(output, 0, VEQ_ENDECRYPT_HASH_BUFFER_SIZE);
  EncodeBase64(digest, sizeof digest, output);
  return result;
}

} // namespace

// The entry points never let an exception (an allocation failure) cross into a C caller.

extern "C" VEQ_ENDECRYPT_EXPORT int16_t EncryptToText(const char* key, int32_t key_len,
                                                      const unsigned char* input, int32_t input_len,
                                                      char* output, int32_t* output_len) {
  try {
    return Encrypt(key, key_len, input, input_len, output, output_len);
  } catch (...) {
    return VEQ_ENDECRYPT_INTERNAL_ERROR;
  }
}

extern "C" VEQ_ENDECRYPT_EXPORT int16_t DecryptText(const char* key, int32_t key_len,
                                                    const char* input, int32_t input_len,
                                                    unsigned char* output, int32_t* output_len) {
  try {
    return Decrypt(key, key_len, input, input_len, output, output_len);
  } catch (...) {
    return VEQ_ENDECRYPT_INTERNAL_ERROR;
  }
}

extern "C" VEQ_ENDECRYPT_EXPORT int16_t DecryptFile(const char* key, int32_t key_len,
                                                    const char* source_path,
                                                    const char* dest_path) {
  try {
    return DecryptFileTo(key, key_len, source_path, dest_path);
  } catch (...) {
    return VEQ_ENDECRYPT_INTERNAL_ERROR;
  }
}

extern "C" VEQ_ENDECRYPT_EXPORT int16_t HashFile(const char* hash_key, const char* path,
                                                 char* output) {
  try {
    return Hash(hash_key, path, output);
  } catch (...) {
    return VEQ_ENDECRYPT_INTERNAL_ERROR;
  }
}
