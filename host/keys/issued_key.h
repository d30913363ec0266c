// What the issuing tool does with either kind of key: the summary of a key present, and one
// key opened with its PIN for writing. Stored texts go in and out as they lie on the key.
#pragma once

#include "host/keys/certificate_material.h"
#include "host/keys/key_name.h"

#include <string>
#include <vector>

namespace veq::keys {

struct KeySummary {
  KeyName name;
  std::string key_id;
  std::string label;
  std::string state;                     // in words: "ready", "blank", "locked", ...
  std::vector<std::string> certificates; // common names, UTF-8
};

class IssuedKey {
public:
  virtual ~IssuedKey() = default;
  // The key id the system reads (MWKey parameter 3; a token's 16-character serial number).
  virtual const std::string& KeyId() const = 0;
  virtual bool PutCertificate(const CertificateMaterial& material) = 0;
  // Writes or replaces key file `index` with the stored text.
  virtual bool WriteFile(int index, const std::string& stored) = 0;
  // Removes key file `index`; *existed tells whether there was one.
  virtual bool DeleteFile(int index, bool* existed) = 0;
  // The stored text of key file `index`; *present false (and result true) when there is none.
  virtual bool ReadFile(int index, std::string* stored, bool* present) = 0;
  const std::string& LastError() const { return error_; }

protected:
  std::string error_;
};

} // namespace veq::keys
