/*
 * Wraps OpenSSL and Argon2 for the seal server: Base64, SHA-256 hex digests, constant-time
 * comparison, random bytes, Argon2id password hashes at a fixed cost, and seal keys. ReadPkcs12
 * takes a certificate and its private key out of a PKCS#12 file and checks that they pair. It
 * keeps the certificate as DER and the key as AES-256 encrypted PKCS#8 PEM under the server's key
 * secret. SignWithSealKey and SignStatementWithSealKey later reopen that pair through OpenSealKey
 * and return DER PKCS#7 or detached CMS signatures. OpenSSL objects are held by unique_ptr
 * aliases, and failures return false with a message that includes the first queued OpenSSL error.
 */
#include "seal-server/seal_crypto.h"

#include <argon2.h>
#include <memory>
#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <vector>

namespace veqserver {
namespace {

// Argon2id cost: 2 passes over 19 MiB, one lane (a common recommendation for interactive
// logins).
constexpr uint32_t kArgonPasses = 2;
// Argon2 takes its memory cost in KiB, so this is 19456 KiB.
constexpr uint32_t kArgonMemoryKiB = 19 * 1024;
constexpr uint32_t kArgonLanes = 1;
// Salt and hash lengths also size the encoded buffer through argon2_encodedlen, so changing them
// keeps that buffer in step.
constexpr size_t kArgonSaltBytes = 16;
constexpr size_t kArgonHashBytes = 32;

// Turns a C free function into a stateless deleter, so the aliases below release OpenSSL objects
// on every early return.
template <typename T, void (*Free)(T*)> struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, Deleter<PKCS12, PKCS12_free>>;
using Pkcs7Ptr = std::unique_ptr<PKCS7, Deleter<PKCS7, PKCS7_free>>;

// Pops and frees each certificate, then frees the stack itself; PKCS12_parse leaves the extra
// chain to the caller.
void FreeCertStack(STACK_OF(X509) * stack) {
  sk_X509_pop_free(stack, X509_free);
}

// ERR_get_error takes the earliest queued error, and the rest of the queue is cleared so a later
// call cannot report a stale one; with nothing queued, only `what` is returned.
std::string OpenSslError(const std::string& what) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0)
    return what;
  char text[256];
  ERR_error_string_n(code, text, sizeof(text));
  return what + ": " + text;
}

// BIO_get_mem_data points into the BIO's own buffer, so the bytes are copied out before the BIO is
// freed; an empty BIO gives an empty string.
std::string BioBytes(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

// Packs three bytes into 24 bits and emits four 6-bit characters; a tail of one or two bytes is
// zero-filled and padded, e.g. "M" (0x4D) gives n = 0x4D0000, indexes 19 and 16, so "TQ==".
std::string Base64Encode(const std::string& bytes) {
  std::string out;
  // Four characters per started group of three bytes, the exact output length.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < size rather than i < size - 2 so inputs shorter than three bytes cannot
  // underflow.
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t n = (static_cast<uint8_t>(bytes[i]) << 16) |
                       (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                       static_cast<uint8_t>(bytes[i + 2]);
    out += kBase64Alphabet[(n >> 18) & 63];
    out += kBase64Alphabet[(n >> 12) & 63];
    out += kBase64Alphabet[(n >> 6) & 63];
    out += kBase64Alphabet[n & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
    if (rest == 2)
      n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += kBase64Alphabet[(n >> 18) & 63];
    out += kBase64Alphabet[(n >> 12) & 63];
    // Two tail bytes fill 16 bits, enough for three characters; a single byte fills only two, so
    // it ends in "==".
    out += rest == 2 ? kBase64Alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Decodes by shifting 6 bits per character into a buffer and emitting a byte each time 8 or more
// are held. E.g. "TQ==": padding is stripped, 19 then 16 give 1232 with 12 bits, and 1232 >> 4
// emits 0x4D. Leftover bits under 8 are dropped.
bool Base64Decode(const std::string& text, std::string& bytes) {
  size_t length = text.size();
  // Strips at most two trailing '=', so any '=' left inside is rejected below as a bad character.
  while (length > 0 && text[length - 1] == '=' && text.size() - length < 2)
    --length;
  // One character carries only 6 bits, too few for a byte, so a remainder of one can never be
  // valid.
  if (length % 4 == 1)
    return false;
  // On the length failure above `bytes` is untouched; on a bad character below it keeps the bytes
  // decoded so far.
  bytes.clear();
  bytes.reserve(length * 3 / 4);
  uint32_t buffer = 0;
  int bits = 0;
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    int value;
    if (c >= 'A' && c <= 'Z')
      value = c - 'A';
    else if (c >= 'a' && c <= 'z')
      value = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      value = c - '0' + 52;
    else if (c == '+')
      value = 62;
    else if (c == '/')
      value = 63;
    else
      return false;
    // Bits older than the newest 14 shift out of the 32-bit buffer, which is harmless because only
    // the low bits are ever read.
    buffer = (buffer << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return true;
}

// Writes two lowercase hex characters per digest byte, so 64 characters for SHA-256.
std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// A length mismatch returns at once, so only the length can show in timing; CRYPTO_memcmp runs the
// same time whatever the contents.
bool SameBytes(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// An empty string signals RNG failure, so callers compare the returned size with `count`.
std::string RandomBytes(size_t count) {
  std::string bytes(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
    return {};
  return bytes;
}

// A fresh salt per call makes equal passwords hash differently. The encoded result carries the
// cost, salt and hash, so PasswordMatches needs nothing else.
bool HashPassword(const std::string& password, std::string& encoded, std::string& error) {
  const std::string salt = RandomBytes(kArgonSaltBytes);
  if (salt.size() != kArgonSaltBytes) {
    error = "no random bytes for the password salt";
    return false;
  }
  std::vector<char> out(argon2_encodedlen(kArgonPasses, kArgonMemoryKiB, kArgonLanes,
                                          kArgonSaltBytes, kArgonHashBytes, Argon2_id));
  const int rc = argon2id_hash_encoded(kArgonPasses, kArgonMemoryKiB, kArgonLanes, password.data(),
                                       password.size(), salt.data(), salt.size(), kArgonHashBytes,
                                       out.data(), out.size());
  if (rc != ARGON2_OK) {
    error = std::string("password hashing failed: ") + argon2_error_message(rc);
    return false;
  }
  // Copies up to the terminating NUL the library writes into the buffer.
  encoded = out.data();
  return true;
}

// Cost and salt are read from `encoded`; any error, including a malformed hash, counts as no
// match.
bool PasswordMatches(const std::string& encoded, const std::string& password) {
  return argon2id_verify(encoded.c_str(), password.data(), password.size()) == ARGON2_OK;
}

// The dummy hash is made once, on the first call, under C++ static-initialisation rules. Each call
// then runs a full verify against it and discards the result.
void SpendPasswordCheckTime(const std::string& password) {
  static const std::string dummy = [] {
    std::string encoded, error;
    HashPassword("no user has this password", encoded, error);
    return encoded;
  }();
  PasswordMatches(dummy, password);
}

// Keeps only the leaf certificate and its key; any extra chain certificates in the file are freed
// unused.
bool ReadPkcs12(const std::string& pfx, const std::string& password, const std::string& key_secret,
                SealCredentials& credentials, std::string& error) {
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(pfx.data());
  Pkcs12Ptr p12(d2i_PKCS12(nullptr, &cursor, static_cast<long>(pfx.size())));
  if (!p12) {
    error = OpenSslError("not a PKCS#12 file");
    return false;
  }
  EVP_PKEY* key_raw = nullptr;
  X509* cert_raw = nullptr;
  STACK_OF(X509)* chain = nullptr;
  if (PKCS12_parse(p12.get(), password.c_str(), &key_raw, &cert_raw, &chain) != 1) {
    error = OpenSslError("cannot open the PKCS#12 file (wrong password?)");
    return false;
  }
  KeyPtr key(key_raw);
  X509Ptr cert(cert_raw);
  FreeCertStack(chain);
  if (!key || !cert) {
    error = "the PKCS#12 file holds no certificate with its private key";
    return false;
  }
  // Confirms that the certificate's public key matches the private key, so a file with mismatched
  // entries cannot be stored.
  if (X509_check_private_key(cert.get(), key.get()) != 1) {
    error = OpenSslError("the PKCS#12 file's key does not belong to its certificate");
    return false;
  }
  unsigned char* der = nullptr;
  const int der_size = i2d_X509(cert.get(), &der);
  if (der_size <= 0) {
    error = OpenSslError("cannot write the certificate");
    return false;
  }
  credentials.certificate_der.assign(reinterpret_cast<char*>(der), static_cast<size_t>(der_size));
  // i2d_X509 allocated the buffer with OpenSSL's allocator, so it must be released with
  // OPENSSL_free.
  OPENSSL_free(der);

  BioPtr pem(BIO_new(BIO_s_mem()));
  // With no callback, OpenSSL uses the passed bytes as the passphrase for the AES-256-CBC
  // encryption of the PKCS#8 key.
  if (PEM_write_bio_PKCS8PrivateKey(pem.get(), key.get(), EVP_aes_256_cbc(), key_secret.data(),
                                    static_cast<int>(key_secret.size()), nullptr, nullptr) != 1) {
    error = OpenSslError("cannot protect the private key");
    return false;
  }
  credentials.encrypted_key = BioBytes(pem.get());
  return true;
}

// The text is built once and returned by reference, valid for the program's lifetime.
const std::string& SignedText() {
  // "Norvale科技发展有限公司 电子签章系统" in GBK.
  static const std::string text = "Norvale"
                                  "\xbf\xc6\xbc\xbc\xb7\xa2\xd5\xb9\xd3\xd0\xcf\xde\xb9\xab\xcb\xbe"
                                  " "
                                  "\xb5\xe7\xd7\xd3\xc7\xa9\xd5\xc2\xcf\xb5\xcd\xb3";
  return text;
}

namespace {

// The seal's certificate and its private key, the key decrypted with the server's secret.
bool OpenSealKey(const std::string& certificate_der, const std::string& encrypted_key,
                 const std::string& key_secret, X509Ptr& cert, KeyPtr& key, std::string& error) {
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(certificate_der.data());
  cert.reset(d2i_X509(nullptr, &cursor, static_cast<long>(certificate_der.size())));
  if (!cert) {
    error = OpenSslError("the seal's certificate cannot be read");
    return false;
  }
  // The same key secret that encrypted the key in ReadPkcs12 is passed as the passphrase.
  BioPtr pem(BIO_new_mem_buf(encrypted_key.data(), static_cast<int>(encrypted_key.size())));
  // A const_cast only for OpenSSL's old signature; the secret is read, not changed.
  key.reset(
      PEM_read_bio_PrivateKey(pem.get(), nullptr, nullptr, const_cast<char*>(key_secret.c_str())));
  if (!key) {
    error = OpenSslError("the seal's private key cannot be opened");
    return false;
  }
  return true;
}

} // namespace

// PKCS7_PARTIAL lets the signer be added before any content. PKCS7_final then reads SignedText and
// signs it. NOATTR leaves out authenticated attributes, NOCERTS leaves out the certificate, BINARY
// stops newline conversion, and without DETACHED the content is embedded.
bool SignWithSealKey(const std::string& certificate_der, const std::string& encrypted_key,
                     const std::string& key_secret, std::string& signed_data, std::string& error) {
  X509Ptr cert;
  KeyPtr key;
  if (!OpenSealKey(certificate_der, encrypted_key, key_secret, cert, key, error))
    return false;
  const int flags = PKCS7_NOATTR | PKCS7_NOCERTS | PKCS7_BINARY;
  Pkcs7Ptr p7(PKCS7_sign(nullptr, nullptr, nullptr, nullptr, flags | PKCS7_PARTIAL));
  if (!p7 || !PKCS7_sign_add_signer(p7.get(), cert.get(), key.get(), EVP_md5(), flags)) {
    error = OpenSslError("cannot start the signed message");
    return false;
  }
  const std::string& text = SignedText();
  BioPtr content(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (PKCS7_final(p7.get(), content.get(), flags) != 1) {
    error = OpenSslError("cannot sign");
    return false;
  }
  unsigned char* der = nullptr;
  const int der_size = i2d_PKCS7(p7.get(), &der);
  if (der_size <= 0) {
    error = OpenSslError("cannot write the signed message");
    return false;
  }
  signed_data.assign(reinterpret_cast<char*>(der), static_cast<size_t>(der_size));
  OPENSSL_free(der);
  return true;
}

// CMS_DETACHED leaves the statement out of the output, so a verifier needs it separately.
// CMS_NOSMIMECAP drops the capabilities attribute. CMS_PARTIAL allows adding the signer before
// CMS_final reads the content.
bool SignStatementWithSealKey(const std::string& certificate_der, const std::string& encrypted_key,
                              const std::string& key_secret, const std::string& statement,
                              std::string& signed_data, std::string& error) {
  X509Ptr cert;
  KeyPtr key;
  if (!OpenSealKey(certificate_der, encrypted_key, key_secret, cert, key, error))
    return false;
  BioPtr content(BIO_new_mem_buf(statement.data(), static_cast<int>(statement.size())));
  const unsigned int flags = CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP | CMS_PARTIAL;
  std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>> cms(
      CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
  // The checks short-circuit, so the signer is added only to a created structure and CMS_final
  // runs only after that.
  if (!cms || !CMS_add1_signer(cms.get(), cert.get(), key.get(), EVP_sha256(), flags) ||
      CMS_final(cms.get(), content.get(), nullptr, flags) != 1) {
    error = OpenSslError("cannot sign the statement");
    return false;
  }
  unsigned char* der = nullptr;
  const int der_size = i2d_CMS_ContentInfo(cms.get(), &der);
  if (der_size <= 0) {
    error = OpenSslError("cannot write the signed statement");
    return false;
  }
  signed_data.assign(reinterpret_cast<char*>(der), static_cast<size_t>(der_size));
  OPENSSL_free(der);
  return true;
}

} // namespace veqserver
