/*
 * Issues MWKey devices through a device library loaded at run time. The constructor resolves the
 * library's functions into xc_. List and Summarise connect to each device to read its parameters
 * and certificates, Create personalises a device and reads back its key id, and Open checks the
 * PIN and returns a MwkeyKey that owns the connection until it is destroyed. Key file indexes are
 * shifted by kUserFileOffset on the device, and library codes become messages through
 * MwkeyErrorText.
 */
#include "host/keys/mwkey_issuing.h"

#include "platform/platform.h"
#include "platform/sys/sys.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace veq::keys {

namespace {

// Key file n is user file n + 10 on an MWKey.
constexpr int kUserFileOffset = 10;
constexpr int kPinParameter = 10;
constexpr int kLabelParameter = 1;
constexpr int kKeyIdParameter = 3;
constexpr int kStateParameter = 6;
constexpr int kContainerCountParameter = 7;
constexpr int kCertificateBuffer = 10240;

// The buffer has one spare byte beyond the 200 offered, so it stays zero-terminated; the library
// sets the length. A failed call gives an empty string.
std::string TextParameter(const MwkeyIssuing::Functions& xc, XC_HANDLE key, int id) {
  unsigned char buffer[201] = {};
  int length = 200;
  if (xc.get_param(key, id, buffer, &length, 0) != XC_OK)
    return {};
  return std::string(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(length));
}

// Reads a little-endian 32-bit word: bytes 03 00 00 00 give 3. ok is false when the call fails or
// returns fewer than 4 bytes, and the value then comes from the zeroed buffer.
std::uint32_t WordParameter(const MwkeyIssuing::Functions& xc, XC_HANDLE key, int id, bool* ok) {
  unsigned char buffer[200] = {};
  int length = 200;
  *ok = xc.get_param(key, id, buffer, &length, 0) == XC_OK && length >= 4;
  return buffer[0] | buffer[1] << 8 | buffer[2] << 16 | static_cast<std::uint32_t>(buffer[3]) << 24;
}

// Holds a copy of the function table and one open connection, which the destructor closes.
class MwkeyKey : public IssuedKey {
public:
  MwkeyKey(const MwkeyIssuing::Functions& xc, XC_HANDLE handle, std::string key_id)
      : xc_(xc), handle_(handle), key_id_(std::move(key_id)) {}
  ~MwkeyKey() override { xc_.disconnect(handle_); }

  const std::string& KeyId() const override { return key_id_; }

  // Container -1 lets the library choose the container, and the container it used is not kept. An
  // empty key string sends the certificate alone with a null key pointer.
  bool PutCertificate(const CertificateMaterial& material) override {
    const auto& cert = material.certificate_der;
    const auto& key = material.private_key_pkcs8_der;
    int used = -1;
    // The signature key slot (key spec 2) of the first container free for it.
    return Check(xc_.put_certificate(
        handle_, -1, 2, reinterpret_cast<const unsigned char*>(cert.data()),
        static_cast<int>(cert.size()),
        key.empty() ? nullptr : reinterpret_cast<const unsigned char*>(key.data()),
        static_cast<int>(key.size()), &used));
  }

  // Key file 2, for example, is user file 12 on the device.
  bool WriteFile(int index, const std::string& stored) override {
    return Check(xc_.write_file(handle_, index + kUserFileOffset,
                                reinterpret_cast<const unsigned char*>(stored.data()),
                                static_cast<int>(stored.size())));
  }

  // A missing file counts as success with *existed false; any other code goes through Check.
  bool DeleteFile(int index, bool* existed) override {
    int r = xc_.delete_file(handle_, index + kUserFileOffset);
    *existed = r == XC_OK;
    return r == XC_ERR_NOT_FOUND || Check(r);
  }

  // A missing file is success with *present false. Otherwise the first read passes a null buffer
  // to get the size, the second fills the buffer, and the string is trimmed to the size actually
  // read.
  bool ReadFile(int index, std::string* stored, bool* present) override {
    *present = false;
    XC_HANDLE file = 0;
    int r = xc_.open_file(handle_, index + kUserFileOffset, 0, 10, &file);
    if (r == XC_ERR_NOT_FOUND)
      return true;
    if (!Check(r))
      return false;
    int size = 0;
    if (!Check(xc_.read_file(file, nullptr, &size)))
      return false;
    std::string data(static_cast<std::size_t>(size), '\0');
    if (!Check(xc_.read_file(file, reinterpret_cast<unsigned char*>(data.data()), &size)))
      return false;
    data.resize(static_cast<std::size_t>(size));
    *stored = std::move(data);
    *present = true;
    return true;
  }

private:
  // Sets error_ only on failure, so error_ keeps the text of the last failed call.
  bool Check(int code) {
    if (code == XC_OK)
      return true;
    error_ = MwkeyErrorText(code);
    return false;
  }

  const MwkeyIssuing::Functions xc_; // valid while the issuing that opened the key lives
  XC_HANDLE handle_;
  std::string key_id_;
};

} // namespace

// An unlisted code falls through to the default, so 99 gives "MWKey error 99".
std::string MwkeyErrorText(int code) {
  switch (code) {
  case XC_ERR_ARGUMENT:
    return "the MWKey library refused the request (a PIN must have 4 to 16 bytes)";
  case XC_ERR_HANDLE:
    return "the MWKey connection is closed";
  case XC_ERR_NO_DEVICE:
    return "no such MWKey device";
  case XC_ERR_DAMAGED:
    return "the MWKey device cannot be read";
  case XC_ERR_WRONG_PIN:
    return "wrong PIN";
  case XC_ERR_LOCKED:
    return "the key is locked (too many wrong PINs)";
  case XC_ERR_PIN_REQUIRED:
    return "the key needs its PIN first";
  case XC_ERR_NOT_FOUND:
    return "not found on the key";
  case XC_ERR_FULL:
    return "the key is full";
  case XC_ERR_IO:
    return "the MWKey device cannot be written";
  case XC_ERR_EXISTS:
    return "that MWKey device exists already";
  case XC_ERR_CRYPTO:
    return "the certificate or private key cannot be used";
  default:
    return "MWKey error " + std::to_string(code);
  }
}

// The module loader comes from the platform. Each function is looked up by its exported name and
// cast to its member's pointer type. Only the first missing name is recorded in error_, and
// loaded_ is true only when all 13 names resolve.
MwkeyIssuing::MwkeyIssuing(const std::string& module_path) {
  modules_ = platform::Current().modules.get();
  if (!modules_) {
    error_ = "no module loader";
    return;
  }
  module_ = modules_->Load(module_path);
  if (!module_) {
    error_ = module_path + ": " + modules_->LastError();
    return;
  }
  bool all = true;
  auto resolve = [&](auto& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
        modules_->Symbol(module_, name));
    if (!function && all) {
      all = false;
      error_ = module_path + " has no " + name + " (not a device library we can issue with)";
    }
  };
  resolve(xc_.get_dev_state, "XC_GetDevState");
  resolve(xc_.connect, "XC_ConnectEkey");
  resolve(xc_.disconnect, "XC_DisconnectEkey");
  resolve(xc_.set_param, "XC_SetEkeyParam");
  resolve(xc_.get_param, "XC_GetEkeyParam");
  resolve(xc_.set_container, "XC_SetCurContainer");
  resolve(xc_.read_cert, "XC_ReadCert");
  resolve(xc_.open_file, "XC_CreateUserFile");
  resolve(xc_.read_file, "XC_ReadUserFile");
  resolve(xc_.create_device, "XC_Personalise_CreateDevice");
  resolve(xc_.put_certificate, "XC_Personalise_PutCertificate");
  resolve(xc_.write_file, "XC_Personalise_WriteUserFile");
  resolve(xc_.delete_file, "XC_Personalise_DeleteUserFile");
  loaded_ = all;
}

// MwkeyKey objects copy function pointers from this library, so they must be destroyed before this
// object.
MwkeyIssuing::~MwkeyIssuing() {
  if (module_)
    modules_->Free(module_);
}

// The device library lists device numbers as comma-separated text. A device that cannot be
// connected is skipped rather than failing the list, and a non-numeric entry becomes device 0
// through atoi.
bool MwkeyIssuing::List(std::vector<KeySummary>* keys) {
  if (!loaded_)
    return false;
  char devices[4096] = {};
  if (int r = xc_.get_dev_state(devices, sizeof devices)) {
    error_ = MwkeyErrorText(r);
    return false;
  }
  std::istringstream numbers(devices);
  for (std::string number; std::getline(numbers, number, ',');) {
    KeySummary summary;
    if (Summarise(std::atoi(number.c_str()), &summary))
      keys->push_back(std::move(summary));
  }
  return true;
}

bool MwkeyIssuing::Summarise(int device, KeySummary* summary) {
  XC_HANDLE key = 0;
  if (xc_.connect(device, &key) != XC_OK)
    return false;
  summary->name = KeyName{KeyKind::kMwkey, static_cast<unsigned long>(device)};
  summary->key_id = TextParameter(xc_, key, kKeyIdParameter);
  summary->label = TextParameter(xc_, key, kLabelParameter);
  bool ok = false;
  const std::uint32_t state = WordParameter(xc_, key, kStateParameter, &ok);
  const std::uint32_t tries = WordParameter(xc_, key, XC_PARAM_PIN_RETRIES, &ok);
  // Locked takes precedence over blank, and blank over ready; fewer tries than XC_PIN_TRIES adds a
  // suffix, as in "ready, 2 PIN tries left".
  if (ok && tries == 0)
    summary->state = "locked";
  else if (state & XC_STATE_BLANK)
    summary->state = "blank";
  else
    summary->state = "ready";
  if (ok && tries > 0 && tries < XC_PIN_TRIES)
    summary->state += ", " + std::to_string(tries) + " PIN tries left";
  const std::uint32_t count = WordParameter(xc_, key, kContainerCountParameter, &ok);
  // Each container is checked for a signature certificate (spec 2) and then spec 1, and each
  // certificate that can be read adds one entry.
  for (std::uint32_t index = 0; ok && index < count; ++index) {
    XC_HANDLE container = 0;
    if (xc_.set_container(key, static_cast<int>(index), &container) != XC_OK)
      continue;
    for (int spec : {2, 1}) {
      std::string cert(kCertificateBuffer, '\0');
      int length = kCertificateBuffer;
      if (xc_.read_cert(container, reinterpret_cast<unsigned char*>(cert.data()), &length, spec) !=
          XC_OK)
        continue;
      cert.resize(static_cast<std::size_t>(length));
      std::string name = CommonNameUtf8(cert);
      summary->certificates.push_back(name.empty() ? "(no common name)" : name);
    }
  }
  xc_.disconnect(key);
  return true;
}

// With no device number, -1 is passed; an empty SO PIN is passed as null. The new device is
// connected once more only to read its key id.
bool MwkeyIssuing::Create(std::optional<int> device, const std::string& label,
                          const std::string& pin, const std::string& so_pin, int* created,
                          std::string* key_id) {
  if (!loaded_)
    return false;
  if (int r = xc_.create_device(device.value_or(-1), label.c_str(), nullptr, pin.c_str(),
                                so_pin.empty() ? nullptr : so_pin.c_str(), 0, created)) {
    error_ = MwkeyErrorText(r);
    return false;
  }
  XC_HANDLE key = 0;
  if (int r = xc_.connect(*created, &key)) {
    error_ = MwkeyErrorText(r);
    return false;
  }
  *key_id = TextParameter(xc_, key, kKeyIdParameter);
  xc_.disconnect(key);
  return true;
}

// The PIN is given through a parameter write. A wrong PIN adds the remaining tries, as in "wrong
// PIN (2 tries left)", and the connection is closed on every failure; on success the MwkeyKey
// takes ownership of it.
std::unique_ptr<IssuedKey> MwkeyIssuing::Open(int device, const std::string& pin) {
  if (!loaded_)
    return nullptr;
  XC_HANDLE key = 0;
  if (int r = xc_.connect(device, &key)) {
    error_ = MwkeyErrorText(r);
    return nullptr;
  }
  if (int r = xc_.set_param(key, kPinParameter, reinterpret_cast<const unsigned char*>(pin.data()),
                            static_cast<int>(pin.size()), 0)) {
    error_ = MwkeyErrorText(r);
    if (r == XC_ERR_WRONG_PIN) {
      bool ok = false;
      std::uint32_t tries = WordParameter(xc_, key, XC_PARAM_PIN_RETRIES, &ok);
      if (ok)
        error_ +=
            tries ? " (" + std::to_string(tries) + " tries left)" : " (the key is now locked)";
    }
    xc_.disconnect(key);
    return nullptr;
  }
  return std::make_unique<MwkeyKey>(xc_, key, TextParameter(xc_, key, kKeyIdParameter));
}

} // namespace veq::keys
