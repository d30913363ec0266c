// Issuing PKCS#11 tokens through the module (SoftHSM2, OpenSC, a vendor's): initialise a token
// with its security officer PIN, label and user PIN, import a certificate and its RSA private
// key, and write, read and remove the data objects that hold key files (label = index + 10).
//
// The module is initialised for the issuer's own use; when this object initialised it, it
// finalises it again when it goes, so a process that uses the module afterwards (the system
// reading the key) starts it afresh with the configuration in force.
#pragma once

#include "host/keys/issued_key.h"
#include "platform/pkcs11/pkcs11_module.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veq::keys {

class Pkcs11Issuing {
public:
  explicit Pkcs11Issuing(const std::string& module_path);
  ~Pkcs11Issuing();
  Pkcs11Issuing(const Pkcs11Issuing&) = delete;
  Pkcs11Issuing& operator=(const Pkcs11Issuing&) = delete;

  bool IsLoaded() const { return ready_; }
  const std::string& LastError() const { return error_; }

  // Every initialised token present.
  bool List(std::vector<KeySummary>* keys);
  // Initialises the token in `slot`, or in the first slot whose token is not initialised yet,
  // and sets its user PIN. *slot_out is the slot the token answers in afterwards (a module may
  // give an initialised token a slot of its own).
  bool InitToken(std::optional<unsigned long> slot, const std::string& label,
                 const std::string& so_pin, const std::string& pin, unsigned long* slot_out,
                 std::string* key_id);
  // A read-write session on the token in `slot`, logged in as the user.
  std::unique_ptr<IssuedKey> Open(unsigned long slot, const std::string& pin);

  // The module's functions, resolved by name.
  struct Functions;

private:
  bool Call(platform::pkcs11::CK_RV rv, const std::string& what);

  std::unique_ptr<platform::Pkcs11Module> module_;
  std::unique_ptr<Functions> p11_;
  bool ready_ = false;
  bool initialised_here_ = false;
  std::string error_;
};

// The token's label and serial number as the system reads them: the fixed-length fields of the
// token information, blanks included.
std::string TokenSerial(const platform::pkcs11::CK_TOKEN_INFO& info);
std::string TokenLabel(const platform::pkcs11::CK_TOKEN_INFO& info);

} // namespace veq::keys
