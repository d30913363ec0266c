// One MWKey device as it is kept in its file, the folder of the devices, and the crypto the
// device does for itself (PIN hash, the wrapped data key, private keys, signatures). Internal to
// the device library; the exports are in xc_library.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veq::mwkey {

// The PIN check of one role (user or security officer): PBKDF2-HMAC-SHA256 over the PIN and a
// random salt gives 64 bytes; the first half is kept as the verifier, the second half wraps the
// device's data key. The PIN itself is never stored.
struct PinRecord {
  int iterations = 0;
  std::string salt;
  std::string verifier;
  std::string wrapped_data_key;
  int retries = 0;
  bool present() const { return iterations > 0; }
};

struct CertificateEntry {
  std::string certificate;         // DER
  std::string wrapped_private_key; // PKCS#8 DER under the data key; empty = no private key
};

struct Device {
  std::string label;
  std::string key_id;
  int capacity = 0;
  PinRecord user;
  PinRecord officer;
  // container index -> key spec -> entry
  std::map<int, std::map<int, CertificateEntry>> containers;
  std::map<int, std::string> user_files;

  // Bytes of the capacity in use: certificates and user files.
  std::int64_t UsedBytes() const;
  bool IsBlank() const { return containers.empty() && user_files.empty(); }
  // Containers are numbered from 0; the count is one past the highest index in use.
  int ContainerCount() const { return containers.empty() ? 0 : containers.rbegin()->first + 1; }
};

std::string SerializeDevice(const Device& device);
std::optional<Device> ParseDevice(const std::string& text);

// The devices' folder: $VEQ_HOME/mwkey, else $XDG_DATA_HOME/veqseal/mwkey, else
// $HOME/.local/share/veqseal/mwkey.
std::string DevicesFolder();
std::string DevicePath(int device);
// The numbers of the devices present, rising.
std::vector<int> PresentDevices();

// An flock on the device's lock file, held for the object's life.
class DeviceLock {
public:
  DeviceLock(int device, bool exclusive);
  ~DeviceLock();
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  bool held() const { return fd_ >= 0; }

private:
  int fd_ = -1;
};

// Reads a device (the caller holds its lock). Error: XC_ERR_NO_DEVICE or XC_ERR_DAMAGED.
int ReadDevice(int device, Device* out);
// Writes a device beside its file, flushes it and renames it over (the caller holds the lock).
int WriteDevice(int device, const Device& record, bool must_be_new);

// PIN records.
PinRecord MakePinRecord(const std::string& pin, const std::string& data_key, int tries);
// The data key when `pin` is right; nullopt when it is wrong.
std::optional<std::string> CheckPin(const PinRecord& record, const std::string& pin);

std::string RandomBytes(std::size_t count);
// AES-256-GCM: nonce | ciphertext | tag, bound to `context`.
std::string Seal(const std::string& key, const std::string& plain, const std::string& context);
std::optional<std::string> Unseal(const std::string& key, const std::string& sealed,
                                  const std::string& context);

// The context that binds a wrapped private key to its place on its device.
std::string PrivateKeyContext(const std::string& key_id, int container, int key_spec);

// XC_OK when `certificate` is DER X.509 and `private_key` (if not empty) is PKCS#8 DER of its key.
int CheckCertificateAndKey(const std::string& certificate, const std::string& private_key);
// RSA PKCS#1 v1.5 over DigestInfo bytes. Empty on failure.
std::string SignDigestInfo(const std::string& private_key, const std::string& digest_info);
// The signature size of a private key; 0 when it cannot be read.
int SignatureSize(const std::string& private_key);

} // namespace veq::mwkey
