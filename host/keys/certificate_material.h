// A certificate and its private key as an issuer brings them (a PKCS#12 file, or a certificate
// and a PEM key), in the forms a key stores them.
#pragma once

#include <string>

namespace veq::keys {

struct CertificateMaterial {
  std::string certificate_der;
  std::string private_key_pkcs8_der; // empty: the certificate alone
};

// Reads a PKCS#12 file. False with `error` set when it cannot be read or opened.
bool LoadPkcs12(const std::string& pfx_bytes, const std::string& password, CertificateMaterial* out,
                std::string* error);
// A certificate (PEM or DER) and an RSA private key (PEM, PKCS#1 or PKCS#8, unencrypted) that
// must belong to it; with no key bytes, the certificate alone.
bool LoadCertificateAndKey(const std::string& certificate_bytes, const std::string& key_bytes,
                           CertificateMaterial* out, std::string* error);

// The common name of a DER certificate's subject as UTF-8; empty when it has none.
std::string CommonNameUtf8(const std::string& certificate_der);
// The DER subject name of a certificate ("" when unreadable).
std::string SubjectDer(const std::string& certificate_der);
// SHA-1 of the certificate's public key bits: the id that ties a certificate to its key.
std::string PublicKeyId(const std::string& certificate_der);

// The RSA numbers of a private key, big-endian, as a token takes them.
struct RsaPrivateNumbers {
  std::string modulus, public_exponent, private_exponent, prime1, prime2, exponent1, exponent2,
      coefficient;
};
bool RsaNumbers(const std::string& private_key_pkcs8_der, RsaPrivateNumbers* out);

} // namespace veq::keys
