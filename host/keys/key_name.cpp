/*
 * Parses and formats key names of the form "kind:number" for the two key kinds.
 */
#include "host/keys/key_name.h"

#include <cerrno>
#include <cstdlib>

namespace veq::keys {

std::optional<KeyName> ParseKeyName(const std::string& text) {
  for (KeyKind kind : {KeyKind::kMwkey, KeyKind::kPkcs11}) {
    const std::string prefix = std::string(KindName(kind)) + ":";
    if (text.rfind(prefix, 0) != 0)
      continue;
    const std::string digits = text.substr(prefix.size());
    // Ten digits at most; strtoul still reports values beyond unsigned long through errno.
    if (digits.empty() || digits.size() > 10 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    errno = 0;
    unsigned long number = std::strtoul(digits.c_str(), nullptr, 10);
    // Device numbers are what the device library's int can hold.
    if (errno != 0 || (kind == KeyKind::kMwkey && number > 0x7fffffffUL))
      return std::nullopt;
    return KeyName{kind, number};
  }
  return std::nullopt;
}

std::string FormatKeyName(const KeyName& name) {
  return std::string(KindName(name.kind)) + ":" + std::to_string(name.number);
}

const char* KindName(KeyKind kind) {
  return kind == KeyKind::kMwkey ? "mwkey" : "pkcs11";
}

} // namespace veq::keys
