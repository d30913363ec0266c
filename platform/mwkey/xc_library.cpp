// The exports of the MWKey device library (libxcsp_eclib.so): the vendor's calls the seal system
// makes and our personalisation calls. Handles are numbers into one table of the library;
// every call reads the device afresh, so a key pulled (its file removed) fails at once.
#include "platform/mwkey/device.h"
#include "platform/mwkey/mwkey_admin.h"

#include <cstring>
#include <map>
#include <mutex>
#include <openssl/crypto.h>
#include <string>
#include <unistd.h>

namespace veq::mwkey {

namespace {

// Capacity given to a device created with capacity 0: 262144 bytes.
constexpr int kDefaultCapacity = 256 * 1024;
// PIN lengths are counted in bytes and both bounds are inclusive; a PIN outside them fails with
// XC_ERR_ARGUMENT before any device is read, so it never costs a retry.
constexpr std::size_t kShortestPin = 4;
constexpr std::size_t kLongestPin = 16;
// The first number CreateDevice tries when it picks a free device itself.
constexpr int kFirstDevice = 0;

enum class Kind { kKey, kContainer, kFile };

// One handle's state. Callers get copies from the table, so changing a copy changes nothing; only
// SetPin marks a connection open.
struct Entry {
  Kind kind = Kind::kKey;
  int device = 0;       // kKey
  bool pin_ok = false;  // kKey: the right PIN was presented
  std::string data_key; // kKey: unwrapped by the PIN
  XC_HANDLE key = 0;    // kContainer, kFile: the connection they belong to
  int number = 0;       // kContainer: index; kFile: user file number
};

// The library's handle table. A vendor library keeps its connections to itself the same way.
class Handles {
public:
  // Handles count up from 1. When the counter wraps to 0 it is skipped, because 0 means no handle.
  XC_HANDLE Add(Entry entry) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (++next_ == 0)
      ++next_;
    entries_[next_] = std::move(entry);
    return next_;
  }
  // A copy of the entry of the given kind; false when there is none.
  bool Get(XC_HANDLE handle, Kind kind, Entry* out) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = entries_.find(handle);
    if (it == entries_.end() || it->second.kind != kind)
      return false;
    *out = it->second;
    return true;
  }
  // The connection behind a key, container or file handle.
  bool Connection(XC_HANDLE handle, Kind kind, Entry* key, Entry* item) {
    if (!Get(handle, kind, item))
      return false;
    if (kind == Kind::kKey) {
      *key = *item;
      return true;
    }
    return Get(item->key, Kind::kKey, key);
  }
  // A handle that is no longer in the table is ignored.
  void SetPin(XC_HANDLE handle, const std::string& data_key) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = entries_.find(handle);
    if (it != entries_.end()) {
      it->second.pin_ok = true;
      it->second.data_key = data_key;
    }
  }
  // Only connection handles are accepted, so XC_DisconnectEkey on a container or file handle
  // returns XC_ERR_HANDLE. The data key is wiped before the entry goes. Connections keep key 0 and
  // no handle is 0, so the sweep below erases only this connection's containers and files.
  bool Remove(XC_HANDLE handle) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = entries_.find(handle);
    if (it == entries_.end() || it->second.kind != Kind::kKey)
      return false;
    OPENSSL_cleanse(it->second.data_key.data(), it->second.data_key.size());
    entries_.erase(it);
    // Its containers and files go with it.
    for (auto i = entries_.begin(); i != entries_.end();)
      i = i->second.key == handle ? entries_.erase(i) : std::next(i);
    return true;
  }

private:
  std::mutex mutex_;
  std::map<XC_HANDLE, Entry> entries_;
  XC_HANDLE next_ = 0;
};

// One table per process, built on first use.
Handles& Table() {
  static Handles table;
  return table;
}

bool PinLengthOk(const std::string& pin) {
  return pin.size() >= kShortestPin && pin.size() <= kLongestPin;
}

// Null becomes "", so callers treat a null key_id or so_pin like an empty one.
std::string Text(const char* text) {
  return text ? text : "";
}

// Copies bytes out under the in/out length convention: a null buffer asks the size; a short one
// fails with the size needed.
int CopyOut(const std::string& bytes, unsigned char* data, int* length) {
  if (!length)
    return XC_ERR_ARGUMENT;
  const int needed = static_cast<int>(bytes.size());
  if (!data) {
    *length = needed;
    return XC_OK;
  }
  // Example: a 300-byte certificate and *length 256 give *length 300 and XC_ERR_BUFFER, and
  // nothing is copied.
  if (*length < needed) {
    *length = needed;
    return XC_ERR_BUFFER;
  }
  std::memcpy(data, bytes.data(), bytes.size());
  *length = needed;
  return XC_OK;
}

// Little-endian: 262144 (0x40000) goes out as the bytes 00 00 04 00.
int CopyWord(std::uint32_t value, unsigned char* data, int* length) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i)
    bytes[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
  return CopyOut(bytes, data, length);
}

// Reads the connection's device under a shared lock.
int ReadShared(int device, Device* out) {
  // Probing for a key that is not plugged leaves nothing behind (no lock file).
  if (access(DevicePath(device).c_str(), F_OK) != 0)
    return XC_ERR_NO_DEVICE;
  // A shared lock lets many readers in at once and keeps out a writer holding the exclusive lock,
  // so a read never sees a change half made.
  DeviceLock lock(device, false);
  if (!lock.held())
    return XC_ERR_IO;
  return ReadDevice(device, out);
}

// The whole check runs under the exclusive lock because it may rewrite the retry counter. The
// counter is tested before the PIN, so at 0 even the right PIN gets XC_ERR_LOCKED. Example: with 1
// try left, a wrong PIN writes 0, and every later call is locked.
int PresentPin(XC_HANDLE handle, const Entry& key, const std::string& pin) {
  if (!PinLengthOk(pin))
    return XC_ERR_ARGUMENT;
  DeviceLock lock(key.device, true);
  if (!lock.held())
    return XC_ERR_IO;
  Device device;
  if (int r = ReadDevice(key.device, &device))
    return r;
  if (device.user.retries <= 0)
    return XC_ERR_LOCKED;
  auto data_key = CheckPin(device.user, pin);
  if (!data_key) {
    --device.user.retries;
    if (int r = WriteDevice(key.device, device, false))
      return r;
    return XC_ERR_WRONG_PIN;
  }
  // A right PIN rewrites the device only when the counter is not already full, so a normal login
  // leaves the file alone.
  if (device.user.retries != XC_PIN_TRIES) {
    device.user.retries = XC_PIN_TRIES;
    if (int r = WriteDevice(key.device, device, false))
      return r;
  }
  // The connection keeps the unwrapped data key for signing and personalisation; the local copy is
  // wiped.
  Table().SetPin(handle, *data_key);
  OPENSSL_cleanse(data_key->data(), data_key->size());
  return XC_OK;
}

// The data key when `so_pin` is the officer's; counts a wrong one down like the user's.
int CheckOfficer(int device_number, Device* device, const std::string& so_pin,
                 std::string* data_key) {
  if (!device->officer.present())
    return XC_ERR_PIN_REQUIRED;
  if (device->officer.retries <= 0)
    return XC_ERR_LOCKED;
  auto key = CheckPin(device->officer, so_pin);
  if (!key) {
    --device->officer.retries;
    int r = WriteDevice(device_number, *device, false);
    return r ? r : XC_ERR_WRONG_PIN;
  }
  device->officer.retries = XC_PIN_TRIES;
  *data_key = *key;
  OPENSSL_cleanse(key->data(), key->size());
  return XC_OK;
}

// Runs `change` on the device of a connection that presented the PIN, under the exclusive lock,
// and writes the result.
template <typename Change> int ChangeDevice(XC_HANDLE handle, Change change) {
  Entry key;
  if (!Table().Get(handle, Kind::kKey, &key))
    return XC_ERR_HANDLE;
  if (!key.pin_ok)
    return XC_ERR_PIN_REQUIRED;
  DeviceLock lock(key.device, true);
  if (!lock.held())
    return XC_ERR_IO;
  Device device;
  if (int r = ReadDevice(key.device, &device))
    return r;
  if (int r = change(key, device))
    return r;
  if (device.UsedBytes() > device.capacity)
    return XC_ERR_FULL;
  return WriteDevice(key.device, device, false);
}

} // namespace

} // namespace veq::mwkey

using namespace veq::mwkey;

extern "C" {

// `length` counts the NUL. Example: devices 0, 2 and 13 with length 6: "0" needs 2, "0,2" needs 4,
// and "0,2,13" would need 7, so "0,2" is returned. The loop stops at the first number that does
// not fit.
int XC_GetDevState(char* devices, int length) {
  if (!devices || length <= 0)
    return XC_ERR_ARGUMENT;
  std::string text;
  for (int device : PresentDevices()) {
    std::string item = (text.empty() ? "" : ",") + std::to_string(device);
    if (static_cast<int>(text.size() + item.size()) + 1 > length)
      break;
    text += item;
  }
  std::memcpy(devices, text.c_str(), text.size() + 1);
  return XC_OK;
}

// The device is read only to prove it is present and readable; a damaged file gives XC_ERR_DAMAGED
// and no handle. A new connection starts without a PIN.
int XC_ConnectEkey(int device, XC_HANDLE* key) {
  if (!key || device < 0)
    return XC_ERR_ARGUMENT;
  *key = 0;
  Device record;
  if (int r = ReadShared(device, &record))
    return r;
  Entry entry;
  entry.kind = Kind::kKey;
  entry.device = device;
  *key = Table().Add(std::move(entry));
  return XC_OK;
}

int XC_DisconnectEkey(XC_HANDLE key) {
  return Table().Remove(key) ? XC_OK : XC_ERR_HANDLE;
}

// A length of 0 with null data is allowed; for id 10 that is an empty PIN, which fails the length
// check without touching the counter. Id 13 is accepted and does nothing; flags are ignored.
int XC_SetEkeyParam(XC_HANDLE key, int id, const unsigned char* data, int length, int /*flags*/) {
  Entry entry;
  if (!Table().Get(key, Kind::kKey, &entry))
    return XC_ERR_HANDLE;
  if (length < 0 || (length > 0 && !data))
    return XC_ERR_ARGUMENT;
  switch (id) {
  case 10:
    return PresentPin(
        key, entry,
        std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)));
  case 13:
    return XC_OK;
  default:
    return XC_ERR_ARGUMENT;
  }
}

int XC_GetEkeyParam(XC_HANDLE key, int id, unsigned char* data, int* length, int /*flags*/) {
  Entry entry;
  if (!Table().Get(key, Kind::kKey, &entry))
    return XC_ERR_HANDLE;
  Device device;
  if (int r = ReadShared(entry.device, &device))
    return r;
  // The capacity is taken before CopyOut overwrites *length. Example: label "abc" with *length 4
  // copies 3 bytes, puts a NUL at data[3] and reports 3. With *length 3, no NUL is written.
  auto text = [&](const std::string& value) {
    // Texts end with a NUL when the caller's buffer has room for one more byte.
    int capacity = length ? *length : 0;
    int r = CopyOut(value, data, length);
    if (r == XC_OK && data && static_cast<int>(value.size()) < capacity)
      data[value.size()] = 0;
    return r;
  };
  switch (id) {
  case 1:
    return text(device.label);
  case 2:
    return CopyWord(static_cast<std::uint32_t>(device.capacity), data, length);
  case 3:
    return text(device.key_id);
  case 6:
    // A blank device on an open connection reports 0x7.
    return CopyWord((device.IsBlank() ? XC_STATE_BLANK : 0) | (entry.pin_ok ? XC_STATE_OPEN : 0) |
                        XC_STATE_MWEKEY,
                    data, length);
  case 7:
    // One past the highest index, so containers 0 and 3 report 4.
    return CopyWord(static_cast<std::uint32_t>(device.ContainerCount()), data, length);
  case XC_PARAM_PIN_RETRIES:
    return CopyWord(static_cast<std::uint32_t>(device.user.retries), data, length);
  case XC_PARAM_USED_BYTES:
    // UsedBytes is 64-bit; only its low 32 bits are returned.
    return CopyWord(static_cast<std::uint32_t>(device.UsedBytes()), data, length);
  default:
    return XC_ERR_ARGUMENT;
  }
}

// No PIN is needed. The index must exist now, and each later call checks it again against a fresh
// read, because the device can change in between.
int XC_SetCurContainer(XC_HANDLE key, int index, XC_HANDLE* container) {
  if (!container || index < 0)
    return XC_ERR_ARGUMENT;
  *container = 0;
  Entry entry;
  if (!Table().Get(key, Kind::kKey, &entry))
    return XC_ERR_HANDLE;
  Device device;
  if (int r = ReadShared(entry.device, &device))
    return r;
  if (device.containers.count(index) == 0)
    return XC_ERR_NOT_FOUND;
  Entry item;
  item.kind = Kind::kContainer;
  item.key = key;
  item.number = index;
  *container = Table().Add(std::move(item));
  return XC_OK;
}

// Certificates are readable without the PIN. A container that has lost this key_spec gives
// XC_ERR_NOT_FOUND.
int XC_ReadCert(XC_HANDLE container, unsigned char* data, int* length, int key_spec) {
  Entry key, item;
  if (!Table().Connection(container, Kind::kContainer, &key, &item))
    return XC_ERR_HANDLE;
  Device device;
  if (int r = ReadShared(key.device, &device))
    return r;
  auto c = device.containers.find(item.number);
  if (c == device.containers.end() || c->second.count(key_spec) == 0)
    return XC_ERR_NOT_FOUND;
  return CopyOut(c->second.at(key_spec).certificate, data, length);
}

// a and b are ignored. Only an existing user file gets a handle; a missing one gives
// XC_ERR_NOT_FOUND.
int XC_CreateUserFile(XC_HANDLE key, int file_number, int /*a*/, int /*b*/, XC_HANDLE* file) {
  if (!file)
    return XC_ERR_ARGUMENT;
  *file = 0;
  Entry entry;
  if (!Table().Get(key, Kind::kKey, &entry))
    return XC_ERR_HANDLE;
  if (!entry.pin_ok)
    return XC_ERR_PIN_REQUIRED;
  Device device;
  if (int r = ReadShared(entry.device, &device))
    return r;
  if (device.user_files.count(file_number) == 0)
    return XC_ERR_NOT_FOUND;
  Entry item;
  item.kind = Kind::kFile;
  item.key = key;
  item.number = file_number;
  *file = Table().Add(std::move(item));
  return XC_OK;
}

int XC_ReadUserFile(XC_HANDLE file, unsigned char* data, int* length) {
  Entry key, item;
  if (!Table().Connection(file, Kind::kFile, &key, &item))
    return XC_ERR_HANDLE;
  // The PIN flag is read from the connection as it is now, not as it was when the file handle was
  // made.
  if (!key.pin_ok)
    return XC_ERR_PIN_REQUIRED;
  Device device;
  if (int r = ReadShared(key.device, &device))
    return r;
  auto f = device.user_files.find(item.number);
  if (f == device.user_files.end())
    return XC_ERR_NOT_FOUND;
  return CopyOut(f->second, data, length);
}

int XC_SignHash(XC_HANDLE container, int key_spec, const unsigned char* digest_info, int length,
                unsigned char* signature, int* signature_length) {
  if (!digest_info || length <= 0 || !signature_length)
    return XC_ERR_ARGUMENT;
  Entry key, item;
  if (!Table().Connection(container, Kind::kContainer, &key, &item))
    return XC_ERR_HANDLE;
  if (!key.pin_ok)
    return XC_ERR_PIN_REQUIRED;
  Device device;
  if (int r = ReadShared(key.device, &device))
    return r;
  auto c = device.containers.find(item.number);
  if (c == device.containers.end() || c->second.count(key_spec) == 0 ||
      c->second.at(key_spec).wrapped_private_key.empty())
    return XC_ERR_NOT_FOUND;
  // The context binds the wrapped key to key_id, container and key_spec, so a wrapped key moved to
  // another slot or device fails to unseal and gives XC_ERR_CRYPTO.
  auto private_key = Unseal(key.data_key, c->second.at(key_spec).wrapped_private_key,
                            PrivateKeyContext(device.key_id, item.number, key_spec));
  if (!private_key)
    return XC_ERR_CRYPTO;
  int result = XC_OK;
  // A size query with a null signature still needs the key to unseal, because the size comes from
  // the key. A buffer that is too short still gets a signature made; CopyOut then reports the size
  // needed.
  if (!signature) {
    *signature_length = SignatureSize(*private_key);
    result = *signature_length > 0 ? XC_OK : XC_ERR_CRYPTO;
  } else {
    std::string made =
        SignDigestInfo(*private_key, std::string(reinterpret_cast<const char*>(digest_info),
                                                 static_cast<std::size_t>(length)));
    result = made.empty() ? XC_ERR_CRYPTO : CopyOut(made, signature, signature_length);
  }
  // The unsealed private key is wiped on every path that reaches here.
  OPENSSL_cleanse(private_key->data(), private_key->size());
  return result;
}

int XC_Personalise_CreateDevice(int device, const char* label, const char* key_id, const char* pin,
                                const char* so_pin, int capacity, int* created) {
  const std::string user_pin = Text(pin), officer_pin = Text(so_pin);
  // All arguments are checked before any randomness or file work. The officer PIN is optional, but
  // when given it must pass the same length rule.
  if (!PinLengthOk(user_pin) || (!officer_pin.empty() && !PinLengthOk(officer_pin)) || capacity < 0)
    return XC_ERR_ARGUMENT;
  Device record;
  record.label = Text(label);
  record.key_id = Text(key_id);
  if (record.key_id.empty()) {
    static const char kHex[] = "0123456789ABCDEF";
    // Eight random bytes become 16 uppercase hex characters; the byte 0xA7 gives "A7".
    for (unsigned char c : RandomBytes(8)) {
      record.key_id += kHex[c >> 4];
      record.key_id += kHex[c & 15];
    }
  }
  record.capacity = capacity ? capacity : kDefaultCapacity;
  // One data key is wrapped under both PINs, so either PIN unwraps the same key.
  std::string data_key = RandomBytes(32);
  record.user = MakePinRecord(user_pin, data_key, XC_PIN_TRIES);
  if (!officer_pin.empty())
    record.officer = MakePinRecord(officer_pin, data_key, XC_PIN_TRIES);
  OPENSSL_cleanse(data_key.data(), data_key.size());
  int number = device;
  // PresentDevices rises, so one pass finds the lowest free number. Example: with 0, 1 and 3
  // present, number goes 0, 1, 2, and 3 does not match 2, so 2 is taken.
  if (number < 0) {
    number = kFirstDevice;
    for (int present : PresentDevices())
      if (present == number)
        ++number;
  }
  DeviceLock lock(number, true);
  if (!lock.held())
    return XC_ERR_IO;
  // The number is chosen before the lock is held; must_be_new asks WriteDevice to refuse a number
  // taken in between.
  if (int r = WriteDevice(number, record, true))
    return r;
  if (created)
    *created = number;
  return XC_OK;
}

int XC_Personalise_DeleteDevice(int device, const char* so_pin) {
  if (device < 0)
    return XC_ERR_ARGUMENT;
  DeviceLock lock(device, true);
  if (!lock.held())
    return XC_ERR_IO;
  Device record;
  if (int r = ReadDevice(device, &record))
    return r;
  // A device without a security officer is removed with no PIN at all. A wrong officer PIN counts
  // down and is written before the error returns.
  if (record.officer.present()) {
    std::string data_key;
    if (int r = CheckOfficer(device, &record, Text(so_pin), &data_key))
      return r;
    OPENSSL_cleanse(data_key.data(), data_key.size());
  }
  return std::remove(DevicePath(device).c_str()) == 0 ? XC_OK : XC_ERR_IO;
}

int XC_Personalise_PutCertificate(XC_HANDLE key, int index, int key_spec,
                                  const unsigned char* certificate, int certificate_length,
                                  const unsigned char* private_key, int private_key_length,
                                  int* used_index) {
  // The inputs and CheckCertificateAndKey run before any handle or lock is used, so parsing does
  // not happen under the device lock.
  if (!certificate || certificate_length <= 0 || (key_spec != 1 && key_spec != 2) || index < -1 ||
      (private_key && private_key_length <= 0))
    return XC_ERR_ARGUMENT;
  const std::string cert(reinterpret_cast<const char*>(certificate),
                         static_cast<std::size_t>(certificate_length));
  std::string pkcs8 = private_key ? std::string(reinterpret_cast<const char*>(private_key),
                                                static_cast<std::size_t>(private_key_length))
                                  : std::string();
  int result = CheckCertificateAndKey(cert, pkcs8);
  if (result == XC_OK)
    result = ChangeDevice(key, [&](const Entry& connection, Device& device) {
      int chosen = index;
      // Example: container 0 holds spec 1 and container 1 holds spec 2; putting spec 1 picks 1.
      // count() comes first so that operator[] does not insert empty containers while searching.
      if (chosen < 0) {
        chosen = 0;
        while (device.containers.count(chosen) && device.containers[chosen].count(key_spec))
          ++chosen;
      }
      // A replacement without a private key leaves the wrapped key empty, so the old private key
      // is dropped.
      CertificateEntry entry{cert, {}};
      if (!pkcs8.empty())
        entry.wrapped_private_key =
            Seal(connection.data_key, pkcs8, PrivateKeyContext(device.key_id, chosen, key_spec));
      device.containers[chosen][key_spec] = entry;
      // *used_index is set before the capacity check and write, so it can be filled even when the
      // call returns XC_ERR_FULL.
      if (used_index)
        *used_index = chosen;
      return XC_OK;
    });
  OPENSSL_cleanse(pkcs8.data(), pkcs8.size());
  return result;
}

int XC_Personalise_WriteUserFile(XC_HANDLE key, int file_number, const unsigned char* data,
                                 int length) {
  if (length < 0 || (length > 0 && !data) || file_number < 0)
    return XC_ERR_ARGUMENT;
  // A length of 0 stores an empty file. A replaced file is measured at its new size in the
  // capacity check.
  return ChangeDevice(key, [&](const Entry&, Device& device) {
    device.user_files[file_number] =
        std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    return XC_OK;
  });
}

int XC_Personalise_DeleteUserFile(XC_HANDLE key, int file_number) {
  return ChangeDevice(key, [&](const Entry&, Device& device) {
    // A missing file returns XC_ERR_NOT_FOUND from the change, so nothing is written.
    return device.user_files.erase(file_number) ? XC_OK : XC_ERR_NOT_FOUND;
  });
}

int XC_Personalise_UnlockPin(int device, const char* so_pin, const char* new_pin) {
  const std::string pin = Text(new_pin);
  if (device < 0 || !PinLengthOk(pin))
    return XC_ERR_ARGUMENT;
  DeviceLock lock(device, true);
  if (!lock.held())
    return XC_ERR_IO;
  Device record;
  if (int r = ReadDevice(device, &record))
    return r;
  std::string data_key;
  if (int r = CheckOfficer(device, &record, Text(so_pin), &data_key))
    return r;
  // The new user record wraps the same data key, so the private keys already on the device still
  // unseal. The same write also stores the officer counter that CheckOfficer refilled.
  record.user = MakePinRecord(pin, data_key, XC_PIN_TRIES);
  OPENSSL_cleanse(data_key.data(), data_key.size());
  return WriteDevice(device, record, false);
}

} // extern "C"
