/*
 * Front end for issuing both kinds of key: the MWKey device library and the PKCS#11 module are
 * each loaded on first use and kept for the issuer's lifetime. Each key operation opens the key
 * with its PIN through Open, works on the returned IssuedKey within that call, and copies any
 * failure text into error_. Key file contents are encrypted or decrypted with a fresh
 * CryptoLibrary under FileKey(key id), so the key's id has to be read from the opened key before
 * anything is written or shown.
 */
#include "host/keys/key_issuer.h"

#include "host/keys/mwkey_issuing.h"
#include "host/keys/pkcs11_issuing.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/key_settings.h"
#include "src/crypto/system_keys.h"

namespace veq::keys {

// Delegates with the module paths taken from the system's crypto settings.
KeyIssuer::KeyIssuer() : KeyIssuer(crypto::MwkeyModulePath(), crypto::Pkcs11ModulePath()) {}

KeyIssuer::KeyIssuer(std::string mwkey_module_path, std::string pkcs11_module_path)
    : mwkey_path_(std::move(mwkey_module_path)), pkcs11_path_(std::move(pkcs11_module_path)) {}

KeyIssuer::~KeyIssuer() = default;

// Plain concatenation: key id "K1" gives "K1" followed by the system key.
std::string KeyIssuer::FileKey(const std::string& key_id) {
  return key_id + crypto::SystemKey();
}

// The MwkeyIssuing is built once; if its library failed to load, every later call returns null
// again with the same message and does not retry.
MwkeyIssuing* KeyIssuer::Mwkey() {
  if (!mwkey_)
    mwkey_ = std::make_unique<MwkeyIssuing>(mwkey_path_);
  if (!mwkey_->IsLoaded()) {
    error_ = "MWKey library: " + mwkey_->LastError();
    return nullptr;
  }
  return mwkey_.get();
}

// Same lazy construction for the PKCS#11 side.
Pkcs11Issuing* KeyIssuer::Pkcs11() {
  if (!pkcs11_)
    pkcs11_ = std::make_unique<Pkcs11Issuing>(pkcs11_path_);
  if (!pkcs11_->IsLoaded()) {
    error_ = "PKCS#11 module: " + pkcs11_->LastError();
    return nullptr;
  }
  return pkcs11_.get();
}

// Always returns true: a failure of either kind becomes a note instead. When a module cannot load,
// error_ already holds the prefixed message set by Mwkey() or Pkcs11(). Keys of both kinds are
// appended to the same vector.
bool KeyIssuer::List(std::vector<KeySummary>* keys, std::vector<std::string>* notes) {
  if (MwkeyIssuing* mwkey = Mwkey(); !mwkey || !mwkey->List(keys))
    notes->push_back(mwkey ? "MWKey: " + mwkey->LastError() : error_);
  if (Pkcs11Issuing* pkcs11 = Pkcs11(); !pkcs11 || !pkcs11->List(keys))
    notes->push_back(pkcs11 ? "PKCS#11: " + pkcs11->LastError() : error_);
  return true;
}

// Any kind other than MWKey goes to PKCS#11. The two back ends take the PINs in different orders:
// Create takes pin then so_pin, InitToken takes so_pin then pin.
bool KeyIssuer::Init(const InitRequest& request, KeyName* created, std::string* key_id) {
  if (request.label.empty()) {
    error_ = "a key needs a label";
    return false;
  }
  if (request.kind == KeyKind::kMwkey) {
    MwkeyIssuing* mwkey = Mwkey();
    if (!mwkey)
      return false;
    std::optional<int> device;
    if (request.number)
      device = static_cast<int>(*request.number);
    int number = -1;
    if (!mwkey->Create(device, request.label, request.pin, request.so_pin, &number, key_id)) {
      error_ = mwkey->LastError();
      return false;
    }
    *created = KeyName{KeyKind::kMwkey, static_cast<unsigned long>(number)};
    return true;
  }
  Pkcs11Issuing* pkcs11 = Pkcs11();
  if (!pkcs11)
    return false;
  unsigned long slot = 0;
  if (!pkcs11->InitToken(request.number, request.label, request.so_pin, request.pin, &slot,
                         key_id)) {
    error_ = pkcs11->LastError();
    return false;
  }
  *created = KeyName{KeyKind::kPkcs11, slot};
  return true;
}

// Returns null with error_ prefixed by the key name, for example "mwkey:3: wrong PIN"; when the
// module itself cannot load, error_ keeps the load message.
std::unique_ptr<IssuedKey> KeyIssuer::Open(const KeyName& key, const std::string& pin) {
  std::unique_ptr<IssuedKey> opened;
  if (key.kind == KeyKind::kMwkey) {
    if (MwkeyIssuing* mwkey = Mwkey()) {
      opened = mwkey->Open(static_cast<int>(key.number), pin);
      if (!opened)
        error_ = FormatKeyName(key) + ": " + mwkey->LastError();
    }
  } else if (Pkcs11Issuing* pkcs11 = Pkcs11()) {
    opened = pkcs11->Open(key.number, pin);
    if (!opened)
      error_ = FormatKeyName(key) + ": " + pkcs11->LastError();
  }
  return opened;
}

// A load failure and an encryption failure share one message, with the library's own text after
// it.
bool KeyIssuer::Encrypt(const std::string& key_id, const std::string& bytes, std::string* text) {
  crypto::CryptoLibrary library;
  auto encrypted = library.IsLoaded() ? library.EncryptToText(FileKey(key_id), bytes)
                                      : std::optional<std::string>();
  if (!encrypted) {
    error_ = "cannot encrypt the key file: " + library.LastError();
    return false;
  }
  *text = std::move(*encrypted);
  return true;
}

bool KeyIssuer::ImportCertificate(const KeyName& key, const std::string& pin,
                                  const CertificateMaterial& material) {
  auto opened = Open(key, pin);
  if (!opened)
    return false;
  if (!opened->PutCertificate(material)) {
    error_ = opened->LastError();
    return false;
  }
  return true;
}

bool KeyIssuer::WriteKeyFile(const KeyName& key, const std::string& pin, int index,
                             const std::string& bytes) {
  auto opened = Open(key, pin);
  std::string text;
  // Encryption needs the opened key's id, so the key has to be opened before the bytes can be
  // encrypted.
  if (!opened || !Encrypt(opened->KeyId(), bytes, &text))
    return false;
  if (!opened->WriteFile(index, text)) {
    error_ = opened->LastError();
    return false;
  }
  return true;
}

bool KeyIssuer::DeleteKeyFile(const KeyName& key, const std::string& pin, int index,
                              bool* existed) {
  auto opened = Open(key, pin);
  if (!opened)
    return false;
  if (!opened->DeleteFile(index, existed)) {
    error_ = opened->LastError();
    return false;
  }
  return true;
}

// Both checks run before the key is opened. Every file is encrypted before anything is written, so
// an encryption failure leaves the key unchanged. Only indexes listed by SealDataFiles() are
// written; a request entry at kDescriptorFile is replaced by the formatted descriptor.
bool KeyIssuer::PutSealData(const KeyName& key, const std::string& pin,
                            const SealDataRequest& request) {
  if (request.valid_to < request.valid_from) {
    error_ = "the seal data would end before it begins";
    return false;
  }
  if (request.users.empty()) {
    error_ = "the seal data needs its users (ALL or names)";
    return false;
  }
  auto opened = Open(key, pin);
  if (!opened)
    return false;
  SealDescriptor descriptor;
  descriptor.key_id = opened->KeyId();
  descriptor.users = request.users;
  descriptor.valid_from = request.valid_from;
  descriptor.valid_to = request.valid_to;
  descriptor.flag = request.flag;
  std::map<int, std::string> texts;
  std::map<int, std::string> plain = request.files;
  plain[kDescriptorFile] = FormatDescriptor(descriptor);
  for (const auto& [index, bytes] : plain)
    if (!Encrypt(opened->KeyId(), bytes, &texts[index]))
      return false;
  // The files first and the descriptor last: a key is not a sealing key until all is there.
  for (int index : SealDataFiles()) {
    // Seal data files missing from the request are deleted; a file that was not there does not
    // count as a failure.
    if (index == kDescriptorFile)
      continue;
    bool ok = true, existed = false;
    if (texts.count(index))
      ok = opened->WriteFile(index, texts[index]);
    else
      ok = opened->DeleteFile(index, &existed);
    if (!ok) {
      error_ = opened->LastError();
      return false;
    }
  }
  // Written last, after every other seal file has been written or removed.
  if (!opened->WriteFile(kDescriptorFile, texts[kDescriptorFile])) {
    error_ = opened->LastError();
    return false;
  }
  return true;
}

// Every seal data file present is listed. One that does not decrypt under this key's file key is
// reported with its stored size and readable false, and only a descriptor that decrypts fills the
// descriptor fields. key_id is set even when the crypto library fails to load.
bool KeyIssuer::Show(const KeyName& key, const std::string& pin, KeyContents* contents) {
  auto opened = Open(key, pin);
  if (!opened)
    return false;
  contents->key_id = opened->KeyId();
  crypto::CryptoLibrary library;
  if (!library.IsLoaded()) {
    error_ = library.LastError();
    return false;
  }
  for (int index : SealDataFiles()) {
    std::string stored;
    bool present = false;
    if (!opened->ReadFile(index, &stored, &present)) {
      error_ = opened->LastError();
      return false;
    }
    if (!present)
      continue;
    auto bytes = library.DecryptText(FileKey(contents->key_id), stored);
    contents->files.push_back(
        KeyFileInfo{index, bytes ? bytes->size() : stored.size(), bytes.has_value()});
    if (index == kDescriptorFile && bytes) {
      contents->has_descriptor = true;
      contents->descriptor_fields = DescriptorFields(*bytes);
    }
  }
  return true;
}

} // namespace veq::keys
