// The word processor's document protection password hash, as stored in the settings part's
// w:documentProtection, so a document we protect is protected for the word processor too and
// one it protected opens for us with the same password.
#pragma once

#include <cstdint>
#include <string>

namespace veq::host::docx {

// The 32-bit legacy key of a password (at most 15 characters are used; empty gives 0).
std::uint32_t LegacyPasswordKey(const std::u16string& password);

// The hash written in w:hash: SHA-1 over the salt and the legacy key as eight upper-case hex
// digits (the key's bytes reversed) in UTF-16LE, then `spin_count` rounds, each hashing the
// round number (32-bit little-endian) followed by the previous hash.
std::string LegacyProtectionHash(const std::u16string& password, const std::string& salt,
                                 std::uint32_t spin_count);

// Checks a password against what the settings part stores. `algorithm` is "SHA-1"/"SHA-512"
// and the like (or empty with `sid` 4 for SHA-1, 12/13/14 for SHA-256/384/512).
bool CheckProtectionPassword(const std::u16string& password, const std::string& algorithm, int sid,
                             const std::string& salt, const std::string& hash,
                             std::uint32_t spin_count);

} // namespace veq::host::docx
