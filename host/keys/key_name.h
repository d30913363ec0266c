// How the issuing tool names a key: "mwkey:N" for MWKey device N, "pkcs11:SLOT" for the token
// in a PKCS#11 slot.
#pragma once

#include <optional>
#include <string>

namespace veq::keys {

enum class KeyKind { kMwkey, kPkcs11 };

struct KeyName {
  KeyKind kind = KeyKind::kMwkey;
  unsigned long number = 0; // device number or slot id

  bool operator==(const KeyName&) const = default;
};

// nullopt for anything but "mwkey:" or "pkcs11:" followed by a decimal number.
std::optional<KeyName> ParseKeyName(const std::string& text);
std::string FormatKeyName(const KeyName& name);
// "mwkey" or "pkcs11".
const char* KindName(KeyKind kind);

} // namespace veq::keys
