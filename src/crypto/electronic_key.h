// One opened USB electronic key, through either provider: the MWKey device library (kind 1,
// its XC_* functions called by name) or a PKCS#11 token, "ePassKey" (kind 4). It opens the key
// with the user's password, lists and selects the certificates on it, reads the numbered key
// files (decrypted under the key's own file key), signs with the selected certificate and
// checks the seal data descriptor. Texts and paths are ANSI (GBK); operations answer 1/0 (or
// an empty text) and keep their message in error().
#pragma once

#include "platform/cryptoapi/cert_api.h"
#include "platform/wintypes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace veq::crypto {

class CryptoLibrary;
class KeyProvider;

// Provider kinds as Open takes them.
inline constexpr int kKeyAutomatic = 0;
inline constexpr int kKeyMwkey = 1;
inline constexpr int kKeyEpass = 4;

// The key that encrypts every file on a key: the key id followed by the system key, so files
// copied to a key with another id cannot be read there.
std::string KeyFileKey(const std::string& key_id);

// What a provider works on: the fields of the opened key.
struct KeyState {
  DWORD handle = 0;       // MWKey connection or PKCS#11 session; 0 = closed
  std::string key_id;     // MWKey parameter 3; the token's 16-byte serial number
  std::string key_label;  // MWKey parameter 1; the token's 32-byte label
  std::string state_text; // "EPS_BLANK | EPS_OPEN | EPS_MWEKEY" as the flags say (MWKey)
  DWORD state_flags = 0;  // MWKey parameter 6
  DWORD capacity = 0;     // MWKey parameter 2; the token's total private memory
  DWORD container_count = 0;
  platform::CertContextPtr certificate; // selected by FindCert
  int seal_data_flag = 0;               // set by ValidateSealData
  std::string error;
  int provider_kind = 0; // 1 MWKey, 4 ePassKey, 0 none yet
  // Opened with the pseudo-password: certificates only, no PIN, so no private key either.
  bool pseudo_opened = false;
};

// What a seal data descriptor (key file 0) says, as far as it was read.
struct SealDescriptorReading {
  int seal_data_flag = 0; // 1 when the flag field is missing or not "0"
  std::string valid_from, valid_to, reserved;
};

// Checks a seal data descriptor text for the key `key_id`, the user and the moment `at`
// (seconds since 1970): 1, or 0 with the key's message in `error`. `reading` receives the
// fields as far as the check got; those it does not reach keep their values.
int CheckSealDescriptor(const std::string& descriptor, const std::string& key_id,
                        const std::string& user_name, std::int64_t at,
                        SealDescriptorReading* reading, std::string* error);

class ElectronicKey {
public:
  explicit ElectronicKey(CryptoLibrary& crypto);
  virtual ~ElectronicKey();
  ElectronicKey(const ElectronicKey&) = delete;
  ElectronicKey& operator=(const ElectronicKey&) = delete;

  // provider_kind 0: MWKey, then ePassKey; 1 MWKey only; 4 ePassKey only. `device` is the
  // MWKey device number (callers pass 0).
  int Open(const std::string& password, int device, int provider_kind);
  void Close();
  // Common names of the key's certificates, each followed by "\r\n".
  std::string ListCertNames();
  // Selects the first certificate with this common name; its subject, or empty.
  std::string FindCert(const std::string& common_name);
  int FileSize(int file_index, DWORD& size);
  // Writes key file `file_index`, decrypted, to `path`.
  int ReadFileToPath(const std::string& path, int file_index);
  // Key file `file_index`, decrypted; empty on failure.
  std::string ReadFileText(int file_index);
  // Signs with the selected certificate: a PKCS#7 signed message made by the key's own
  // private key where the key holds one and was opened with the PIN, else the pass record.
  int Sign(const std::string& text, const std::string& path, int embed, int include_certificate);
  // The PKCS#1 v1.5 signature over a DigestInfo by the selected certificate's private key;
  // nothing when the key was opened without its PIN or holds no key that may sign.
  std::optional<std::string> SignDigestInfo(const std::string& digest_info);
  // Moment in seconds since 1970; 0 or less: now.
  int CheckValidity(std::int64_t moment);
  int WriteCertFile(const std::string& path);
  // Checks the seal data descriptor (key file 0) for this user at the moment (0 or less: now).
  int ValidateSealData(const std::string& user_name, std::int64_t moment);

  // The PKCS#11 slot that counts as the token's first slot (a machine with several tokens
  // names the one it means); none: the first slot with a token, as the module lists them.
  void set_pkcs11_slot(std::optional<unsigned long> slot) { pkcs11_slot_ = slot; }

  const KeyState& state() const { return state_; }
  DWORD handle() const { return state_.handle; }
  const std::string& key_id() const { return state_.key_id; }
  const std::string& key_label() const { return state_.key_label; }
  const std::string& state_text() const { return state_.state_text; }
  DWORD state_flags() const { return state_.state_flags; }
  DWORD capacity() const { return state_.capacity; }
  DWORD container_count() const { return state_.container_count; }
  const platform::CertContextPtr& certificate() const { return state_.certificate; }
  int seal_data_flag() const { return state_.seal_data_flag; }
  const std::string& error() const { return state_.error; }
  int provider_kind() const { return state_.provider_kind; }
  // The descriptor's validity and reserved fields as ValidateSealData last read them.
  const std::string& valid_from() const { return valid_from_; }
  const std::string& valid_to() const { return valid_to_; }

private:
  // The provider of the kind (made on first use); nullptr for kind 0.
  KeyProvider* Provider(int kind);
  // The provider of the current kind with an open handle, else nullptr (message set).
  KeyProvider* OpenProvider();

  CryptoLibrary& crypto_;
  KeyState state_;
  std::optional<unsigned long> pkcs11_slot_;
  std::unique_ptr<KeyProvider> mwkey_;
  std::unique_ptr<KeyProvider> epass_;
  std::string valid_from_;
  std::string valid_to_;
  std::string reserved_;
};

} // namespace veq::crypto
