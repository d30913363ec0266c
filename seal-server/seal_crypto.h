// The cryptography of the seal server: Base64, digests, password hashes, the key that guards
// seal keys at rest, and the signed message each seal delivers.
#pragma once

#include <cstdint>
#include <string>

namespace veqserver {

std::string Base64Encode(const std::string& bytes);
// False on anything but plain Base64 (no line breaks); padding is optional.
bool Base64Decode(const std::string& text, std::string& bytes);

std::string Sha256Hex(const std::string& bytes);
// Compares without leaking through timing where the two differ.
bool SameBytes(const std::string& a, const std::string& b);
std::string RandomBytes(size_t count);

// Argon2id in its encoded form ("$argon2id$v=19$m=...").
bool HashPassword(const std::string& password, std::string& encoded, std::string& error);
bool PasswordMatches(const std::string& encoded, const std::string& password);
// Spends the time of a real check, so an unknown user answers as slowly as a known one.
void SpendPasswordCheckTime(const std::string& password);

// A seal's certificate and private key, read from a PKCS#12 file.
struct SealCredentials {
  std::string certificate_der;
  std::string encrypted_key; // PKCS#8 PEM, AES-256 under the server's key secret
};

bool ReadPkcs12(const std::string& pfx, const std::string& password, const std::string& key_secret,
                SealCredentials& credentials, std::string& error);

// The fixed text each seal signs, in GBK: "Norvale科技发展有限公司 电子签章系统".
const std::string& SignedText();

// PKCS#7 signed data (DER) over SignedText(): MD5, no signed attributes, the content inside,
// no certificates. False with `error` when the key cannot be opened or signing fails.
bool SignWithSealKey(const std::string& certificate_der, const std::string& encrypted_key,
                     const std::string& key_secret, std::string& signed_data, std::string& error);

// A detached CMS signature over `statement` (SHA-256; signed attributes content type, message
// digest and signing time; the certificate included) by the seal's key. False with `error`
// when the key cannot be opened or signing fails.
bool SignStatementWithSealKey(const std::string& certificate_der, const std::string& encrypted_key,
                              const std::string& key_secret, const std::string& statement,
                              std::string& signed_data, std::string& error);

} // namespace veqserver
