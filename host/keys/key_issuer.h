// The issuing side of electronic keys: what an administrator does to make a sealing key of
// either kind (list the keys present, make a blank key, put a certificate and its private key
// on it, write the seal data and other key files, look at what a key holds). The seal system
// only ever reads keys; this library writes them the way the system reads them: each key file
// is the EncryptToText text of its bytes under the key id followed by the system key.
//
// Texts handed in and out are as they stand on the key: users and descriptor fields ANSI (GBK),
// labels and common names UTF-8. Every operation answers true or false and keeps its message
// in LastError().
#pragma once

#include "host/keys/certificate_material.h"
#include "host/keys/issued_key.h"
#include "host/keys/key_name.h"
#include "host/keys/seal_descriptor.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veq::keys {

class MwkeyIssuing;
class Pkcs11Issuing;

struct InitRequest {
  KeyKind kind = KeyKind::kMwkey;
  std::optional<unsigned long> number; // device or slot; nullopt: the first free one
  std::string label;
  std::string pin;
  std::string so_pin;
};

// The seal data of a key: the descriptor's fields and the files of the seal set.
struct SealDataRequest {
  std::string users = "ALL"; // ANSI
  std::int64_t valid_from = 0;
  std::int64_t valid_to = 0;
  std::string flag = "0";
  std::map<int, std::string> files; // key file index -> bytes (seal images, signature, ...)
};

struct KeyFileInfo {
  int index = 0;
  std::size_t size = 0; // decrypted bytes
  bool readable = true; // false: not a text under this key's file key
};

struct KeyContents {
  std::string key_id;
  bool has_descriptor = false;
  std::vector<std::string> descriptor_fields; // ANSI, as they stand
  std::vector<KeyFileInfo> files;             // seal data files present
};

class KeyIssuer {
public:
  // Module locations from the system's settings (the MWKey module name, the PKCS#11 module).
  KeyIssuer();
  KeyIssuer(std::string mwkey_module_path, std::string pkcs11_module_path);
  ~KeyIssuer();
  KeyIssuer(const KeyIssuer&) = delete;
  KeyIssuer& operator=(const KeyIssuer&) = delete;

  const std::string& LastError() const { return error_; }

  // Every key present, both kinds. A kind whose module cannot be loaded is left out and named
  // in *notes.
  bool List(std::vector<KeySummary>* keys, std::vector<std::string>* notes);
  bool Init(const InitRequest& request, KeyName* created, std::string* key_id);
  bool ImportCertificate(const KeyName& key, const std::string& pin,
                         const CertificateMaterial& material);
  // Key file `index` from plain bytes, encrypted under the key's file key.
  bool WriteKeyFile(const KeyName& key, const std::string& pin, int index,
                    const std::string& bytes);
  // *existed tells whether the file was there.
  bool DeleteKeyFile(const KeyName& key, const std::string& pin, int index, bool* existed);
  // The descriptor for this key's id and the seal set's files; seal data files not in the
  // request are removed, so the key offers nothing left over from earlier seal data.
  bool PutSealData(const KeyName& key, const std::string& pin, const SealDataRequest& request);
  bool Show(const KeyName& key, const std::string& pin, KeyContents* contents);

  // The key's file key: its id followed by the system key.
  static std::string FileKey(const std::string& key_id);

private:
  MwkeyIssuing* Mwkey();
  Pkcs11Issuing* Pkcs11();
  std::unique_ptr<IssuedKey> Open(const KeyName& key, const std::string& pin);
  bool Encrypt(const std::string& key_id, const std::string& bytes, std::string* text);

  std::string mwkey_path_;
  std::string pkcs11_path_;
  std::unique_ptr<MwkeyIssuing> mwkey_;
  std::unique_ptr<Pkcs11Issuing> pkcs11_;
  std::string error_;
};

} // namespace veq::keys
