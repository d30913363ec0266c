/*
 * Stores a software key device as a text file and guards the secrets in it. SerializeDevice and
 * ParseDevice convert a Device to and from that text: a magic line, then lines that each start
 * with a keyword and carry decimal or base64 fields, closed by "end". ReadDevice and WriteDevice
 * move that text to and from disk, and WriteDevice replaces the whole file at once. DeviceLock
 * takes a flock on a separate ".lock" file, so the key file itself can be swapped by rename while
 * it is held. Each PIN record runs PBKDF2-SHA256 to 64 bytes: the first half is the verifier and
 * the second half is an AES-256-GCM key that wraps the data key, through Seal and Unseal.
 */
#include "platform/mwkey/device.h"

#include "platform/mwkey/mwkey_admin.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veq::mwkey {

namespace {

// ParseDevice rejects any text whose first line is not exactly this string.
constexpr const char* kMagic = "MWKEY-DEVICE 1";
// Slow enough to make guessing a PIN from a copied device file costly.
constexpr int kPinIterations = 100000;
// A record asking for more is damaged: each PIN check would take minutes.
constexpr int kMaxPinIterations = 10 * kPinIterations;
// The PBKDF2 output is split in two 32-byte halves: the verifier kept in the record, and the key
// that seals the data key.
constexpr std::size_t kDerivedLength = 64;
// A sealed value is laid out as the 12-byte nonce, then the ciphertext, then the 16-byte GCM tag.
constexpr std::size_t kNonceLength = 12;
constexpr std::size_t kTagLength = 16;

// An empty value is written as "-" because the parser splits lines on whitespace: an empty field
// would vanish and shift every field after it. The buffer holds 4 characters per 3 input bytes
// plus the NUL that EVP_EncodeBlock writes, so 5 bytes become 8 characters.
std::string Base64(const std::string& bytes) {
  if (bytes.empty())
    return "-";
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Turns "-" back into an empty string. Text whose length is not a multiple of 4 is refused before
// decoding.
std::optional<std::string> FromBase64(const std::string& text) {
  if (text == "-")
    return std::string();
  if (text.empty() || text.size() % 4 != 0)
    return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0)
    return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  std::size_t pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : text.back() == '=';
  // Example: "QQ==" decodes to n = 3, pad is 2, so one byte is kept.
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

// Accepts only 1 to 10 characters that strtol reads whole, with a value from 0 to 2147483647. "-5"
// and "2147483648" are both refused.
std::optional<int> ToInt(const std::string& text) {
  if (text.empty() || text.size() > 10)
    return std::nullopt;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || value < 0 || value > 0x7fffffff)
    return std::nullopt;
  return static_cast<int>(value);
}

// Writes the fields in the same order that ParsePin reads them: iterations, salt, verifier,
// wrapped key, retries.
std::string PinLine(const char* name, const PinRecord& r) {
  return std::string(name) + " " + std::to_string(r.iterations) + " " + Base64(r.salt) + " " +
         Base64(r.verifier) + " " + Base64(r.wrapped_data_key) + " " + std::to_string(r.retries) +
         "\n";
}

// The iteration count must be 1..1,000,000 and the verifier exactly 32 bytes. The salt and the
// wrapped key may have any length, and retries may be any non-negative int.
bool ParsePin(std::istringstream& in, PinRecord* r) {
  std::string iterations, salt, verifier, wrapped, retries;
  if (!(in >> iterations >> salt >> verifier >> wrapped >> retries))
    return false;
  auto i = ToInt(iterations);
  auto s = FromBase64(salt);
  auto v = FromBase64(verifier);
  auto w = FromBase64(wrapped);
  auto t = ToInt(retries);
  if (!i || *i <= 0 || *i > kMaxPinIterations || !s || !v || v->size() != kDerivedLength / 2 ||
      !w || !t)
    return false;
  *r = PinRecord{*i, *s, *v, *w, *t};
  return true;
}

// Returns an empty string when PBKDF2 fails, so a caller can tell failure by the size not being
// 64.
std::string Derive(const std::string& pin, const std::string& salt, int iterations) {
  std::string out(kDerivedLength, '\0');
  if (PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(),
                        static_cast<int>(out.size()),
                        reinterpret_cast<unsigned char*>(out.data())) != 1)
    return {};
  return out;
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Reads DER and detects the key type. Returns null when the bytes do not parse.
PkeyPtr ReadPrivateKey(const std::string& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  return PkeyPtr(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size())));
}

// Empty variables count as unset. The order is VEQ_HOME as given, then XDG_DATA_HOME/veqseal, then
// HOME/.local/share/veqseal, and last a path relative to the working directory.
std::string HomeFolder() {
  const char* home = std::getenv("VEQ_HOME");
  if (home && *home)
    return home;
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data)
    return std::string(data) + "/veqseal";
  const char* user = std::getenv("HOME");
  return std::string(user && *user ? user : ".") + "/.local/share/veqseal";
}

} // namespace

// Counts only certificate bytes and user file bytes. Wrapped private keys and PIN records are not
// charged.
std::int64_t Device::UsedBytes() const {
  std::int64_t used = 0;
  for (const auto& [index, specs] : containers)
    for (const auto& [spec, entry] : specs)
      used += static_cast<std::int64_t>(entry.certificate.size());
  for (const auto& [number, data] : user_files)
    used += static_cast<std::int64_t>(data.size());
  return used;
}

// The officer line is written only when present() holds, and the end line always comes last;
// ParseDevice refuses text without it.
std::string SerializeDevice(const Device& d) {
  std::string out = std::string(kMagic) + "\n";
  out += "label " + Base64(d.label) + "\n";
  out += "key-id " + Base64(d.key_id) + "\n";
  out += "capacity " + std::to_string(d.capacity) + "\n";
  out += PinLine("pin", d.user);
  if (d.officer.present())
    out += PinLine("so-pin", d.officer);
  for (const auto& [index, specs] : d.containers)
    for (const auto& [spec, entry] : specs)
      out += "cert " + std::to_string(index) + " " + std::to_string(spec) + " " +
             Base64(entry.certificate) + " " + Base64(entry.wrapped_private_key) + "\n";
  for (const auto& [number, data] : d.user_files)
    out += "file " + std::to_string(number) + " " + Base64(data) + "\n";
  out += "end\n";
  return out;
}

std::optional<Device> ParseDevice(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kMagic)
    return std::nullopt;
  Device d;
  bool have_pin = false, ended = false;
  // Any unknown keyword, or an empty line, leaves ok false and rejects the whole device. A
  // repeated line overwrites the earlier value. Lines after "end" are never read.
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "end") {
      ended = true;
      break;
    }
    bool ok = false;
    if (word == "label" || word == "key-id") {
      std::string value;
      std::optional<std::string> bytes;
      if (in >> value && (bytes = FromBase64(value))) {
        (word == "label" ? d.label : d.key_id) = *bytes;
        ok = true;
      }
    } else if (word == "capacity") {
      std::string value;
      std::optional<int> n;
      if (in >> value && (n = ToInt(value))) {
        d.capacity = *n;
        ok = true;
      }
    } else if (word == "pin") {
      // Only a "pin" line that parses sets have_pin. An "so-pin" line alone does not make a device
      // valid.
      ok = have_pin = ParsePin(in, &d.user);
    } else if (word == "so-pin") {
      ok = ParsePin(in, &d.officer);
    } else if (word == "cert") {
      std::string index, spec, cert, key;
      if (in >> index >> spec >> cert >> key) {
        auto i = ToInt(index);
        auto s = ToInt(spec);
        auto c = FromBase64(cert);
        auto k = FromBase64(key);
        if (i && s && c && k) {
          d.containers[*i][*s] = CertificateEntry{*c, *k};
          ok = true;
        }
      }
    } else if (word == "file") {
      std::string number, data;
      if (in >> number >> data) {
        auto n = ToInt(number);
        auto bytes = FromBase64(data);
        if (n && bytes) {
          d.user_files[*n] = *bytes;
          ok = true;
        }
      }
    }
    if (!ok)
      return std::nullopt;
  }
  // A device without its end line was cut short; without a PIN it was never made by us.
  if (!ended || !have_pin)
    return std::nullopt;
  return d;
}

std::string DevicesFolder() {
  return HomeFolder() + "/mwkey";
}

// Example: device 3 maps to <home>/mwkey/device-3.key.
std::string DevicePath(int device) {
  return DevicesFolder() + "/device-" + std::to_string(device) + ".key";
}

std::vector<int> PresentDevices() {
  std::vector<int> devices;
  std::error_code error;
  // When the folder is missing, the error form of the iterator yields no entries, so the result is
  // an empty list rather than a thrown exception.
  for (const auto& entry : std::filesystem::directory_iterator(DevicesFolder(), error)) {
    const std::string name = entry.path().filename().string();
    const std::string prefix = "device-", suffix = ".key";
    // A bare "device-.key" is skipped by the length test, because its name is exactly prefix plus
    // suffix.
    if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    auto number = ToInt(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
    // "device-01.key" is not device 1: only the plain decimal form names a device.
    if (number && DevicePath(*number) == DevicesFolder() + "/" + name)
      devices.push_back(*number);
  }
  std::sort(devices.begin(), devices.end());
  return devices;
}

// Creates the folder and the lock file as needed, then blocks until the shared or exclusive lock
// is granted, retrying on EINTR. If open or flock fails, fd_ stays -1 and the object holds no
// lock.
DeviceLock::DeviceLock(int device, bool exclusive) {
  std::error_code ignored;
  std::filesystem::create_directories(DevicesFolder(), ignored);
  const std::string path = DevicesFolder() + "/device-" + std::to_string(device) + ".lock";
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0)
    return;
  int r;
  do {
    r = flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    close(fd_);
    fd_ = -1;
  }
}

DeviceLock::~DeviceLock() {
  if (fd_ >= 0)
    close(fd_); // closing releases the flock
}

// Returns XC_ERR_NO_DEVICE only when the file does not exist, and XC_ERR_IO for any other open or
// read failure. The file is read whole, in 64 KiB chunks, until read returns 0.
int ReadDevice(int device, Device* out) {
  const std::string path = DevicePath(device);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno == ENOENT ? XC_ERR_NO_DEVICE : XC_ERR_IO;
  std::string text;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  if (n < 0)
    return XC_ERR_IO;
  auto parsed = ParseDevice(text);
  if (!parsed)
    return XC_ERR_DAMAGED;
  *out = std::move(*parsed);
  return XC_OK;
}

int WriteDevice(int device, const Device& record, bool must_be_new) {
  const std::string path = DevicePath(device);
  std::error_code ignored;
  std::filesystem::create_directories(DevicesFolder(), ignored);
  // When must_be_new is set, an existing key file gives XC_ERR_EXISTS before anything is written.
  if (must_be_new && access(path.c_str(), F_OK) == 0)
    return XC_ERR_EXISTS;
  const std::string text = SerializeDevice(record);
  // The temporary file is made in the same folder, so the rename below replaces the key file in
  // one step. Readers see either the old text or the new text, never a mix.
  std::string temp = path + ".new-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0)
    return XC_ERR_IO;
  bool ok = fchmod(fd, 0600) == 0;
  std::size_t written = 0;
  // Short writes continue from where they stopped, and EINTR retries. A write of 0 bytes ends the
  // loop as a failure.
  while (ok && written < text.size()) {
    ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR)
      continue;
    ok = n > 0;
    if (ok)
      written += static_cast<std::size_t>(n);
  }
  // fsync runs before the rename, so the new name never points at data that is not yet on disk.
  ok = ok && fsync(fd) == 0;
  // close is evaluated first, so the descriptor is released even when an earlier step failed.
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return XC_ERR_IO;
  }
  // Syncing the folder makes the rename itself durable. A failure here is not reported, because
  // the new file is already in place.
  int folder = open(DevicesFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return XC_OK;
}

// Uses a fresh 16-byte salt for each record. The second half of the derived bytes seals the data
// key under the context "data key", and the derived bytes are wiped before returning.
PinRecord MakePinRecord(const std::string& pin, const std::string& data_key, int tries) {
  PinRecord r;
  r.iterations = kPinIterations;
  r.salt = RandomBytes(16);
  std::string derived = Derive(pin, r.salt, r.iterations);
  r.verifier = derived.substr(0, kDerivedLength / 2);
  r.wrapped_data_key = Seal(derived.substr(kDerivedLength / 2), data_key, "data key");
  r.retries = tries;
  OPENSSL_cleanse(derived.data(), derived.size());
  return r;
}

std::optional<std::string> CheckPin(const PinRecord& record, const std::string& pin) {
  std::string derived = Derive(pin, record.salt, record.iterations);
  // CRYPTO_memcmp compares in constant time. A wrong PIN fails here, before any decryption is
  // tried. This function does not change retries.
  if (derived.size() != kDerivedLength ||
      CRYPTO_memcmp(derived.data(), record.verifier.data(), kDerivedLength / 2) != 0)
    return std::nullopt;
  auto key = Unseal(derived.substr(kDerivedLength / 2), record.wrapped_data_key, "data key");
  OPENSSL_cleanse(derived.data(), derived.size());
  return key;
}

// Aborts the process when RAND_bytes fails, rather than return predictable bytes.
std::string RandomBytes(std::size_t count) {
  std::string out(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
    std::abort(); // no randomness: nothing secret can be made safely
  return out;
}

// Returns an empty string unless the key is 32 bytes and every step succeeds. The context is fed
// as GCM associated data: it is not stored, and Unseal must be given the same context. Example: a
// 32-byte plain text seals to 12 + 32 + 16 = 60 bytes.
std::string Seal(const std::string& key, const std::string& plain, const std::string& context) {
  std::string nonce = RandomBytes(kNonceLength);
  std::string out = nonce;
  out.resize(kNonceLength + plain.size() + kTagLength);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0, m = 0;
  bool ok =
      ctx && key.size() == 32 &&
      EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr,
                         reinterpret_cast<const unsigned char*>(key.data()),
                         reinterpret_cast<const unsigned char*>(nonce.data())) == 1 &&
      EVP_EncryptUpdate(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(context.data()),
                        static_cast<int>(context.size())) == 1 &&
      EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(&out[kNonceLength]), &n,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(&out[kNonceLength]) + n, &m) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagLength,
                          &out[kNonceLength + plain.size()]) == 1;
  EVP_CIPHER_CTX_free(ctx);
  return ok ? out : std::string();
}

std::optional<std::string> Unseal(const std::string& key, const std::string& sealed,
                                  const std::string& context) {
  // Anything shorter than 28 bytes cannot hold both a nonce and a tag.
  if (key.size() != 32 || sealed.size() < kNonceLength + kTagLength)
    return std::nullopt;
  const std::size_t length = sealed.size() - kNonceLength - kTagLength;
  std::string plain(length, '\0');
  std::string tag = sealed.substr(kNonceLength + length);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0, m = 0;
  bool ok =
      ctx &&
      EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr,
                         reinterpret_cast<const unsigned char*>(key.data()),
                         reinterpret_cast<const unsigned char*>(sealed.data())) == 1 &&
      EVP_DecryptUpdate(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(context.data()),
                        static_cast<int>(context.size())) == 1 &&
      EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &n,
                        reinterpret_cast<const unsigned char*>(sealed.data()) + kNonceLength,
                        static_cast<int>(length)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagLength, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + n, &m) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) {
    // The decrypted bytes are wiped when the tag does not match, so they are not left in freed
    // memory.
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

// When this string is used as a Seal context, a key sealed for one container, key spec and key id
// fails to unseal under any other.
std::string PrivateKeyContext(const std::string& key_id, int container, int key_spec) {
  return "private key " + std::to_string(container) + " " + std::to_string(key_spec) + " " + key_id;
}

// Always checks that the certificate parses. Only when a private key is given, that key must be
// RSA and must match the certificate's public key.
int CheckCertificateAndKey(const std::string& certificate, const std::string& private_key) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(certificate.data());
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(certificate.size()));
  if (!cert)
    return XC_ERR_CRYPTO;
  int result = XC_OK;
  if (!private_key.empty()) {
    PkeyPtr key = ReadPrivateKey(private_key);
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA ||
        X509_check_private_key(cert, key.get()) != 1)
      result = XC_ERR_CRYPTO;
  }
  X509_free(cert);
  return result;
}

// Applies PKCS#1 v1.5 padding to digest_info exactly as the caller passes it. The first sign call
// only measures the output size and the second writes the signature. Any failure returns an empty
// string.
std::string SignDigestInfo(const std::string& private_key, const std::string& digest_info) {
  PkeyPtr key = ReadPrivateKey(private_key);
  if (!key)
    return {};
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.get(), nullptr);
  std::size_t length = 0;
  std::string signature;
  if (ctx && EVP_PKEY_sign_init(ctx) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
      EVP_PKEY_sign(ctx, nullptr, &length,
                    reinterpret_cast<const unsigned char*>(digest_info.data()),
                    digest_info.size()) == 1) {
    signature.resize(length);
    if (EVP_PKEY_sign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                      reinterpret_cast<const unsigned char*>(digest_info.data()),
                      digest_info.size()) == 1)
      signature.resize(length);
    else
      signature.clear();
  }
  EVP_PKEY_CTX_free(ctx);
  return signature;
}

// Returns the signature length in bytes, or 0 when the key does not parse.
int SignatureSize(const std::string& private_key) {
  PkeyPtr key = ReadPrivateKey(private_key);
  return key ? EVP_PKEY_get_size(key.get()) : 0;
}

} // namespace veq::mwkey
