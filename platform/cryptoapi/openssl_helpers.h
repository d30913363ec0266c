// Owning pointers and small conversions over OpenSSL for the certificate facility. Private
// to platform/cryptoapi.
#pragma once

#include "platform/cryptoapi/libcrypto.h"

#include <memory>
#include <optional>
#include <string>

namespace veq::platform {

struct OpenSslFree {
  void operator()(X509* p) const { X509_free(p); }
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(BIO* p) const { BIO_free_all(p); }
  void operator()(PKCS7* p) const { PKCS7_free(p); }
  void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
};
using X509Ptr = std::unique_ptr<X509, OpenSslFree>;
using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree>;
using BioPtr = std::unique_ptr<BIO, OpenSslFree>;
using Pkcs7Ptr = std::unique_ptr<PKCS7, OpenSslFree>;
using X509StackPtr = std::unique_ptr<STACK_OF(X509), OpenSslFree>;

// DER bytes to a certificate; the whole input must be the one certificate.
X509Ptr ParseCertificate(const std::string& der);
std::string CertificateDer(X509* certificate);
// A private key from PEM (any of the usual PEM forms) or DER.
KeyPtr ParsePrivateKey(const std::string& bytes);
// The key as unencrypted PKCS#8 PEM.
std::string PrivateKeyPem(EVP_PKEY* key);
// A read-only memory BIO over the bytes (which must outlive it).
BioPtr MemoryReader(const std::string& bytes);
std::string DrainMemory(BIO* bio);

// DER of DigestInfo { algorithm (with NULL parameters), digest }: what a signer's key signs.
std::optional<std::string> DigestInfoDer(const EVP_MD* md, const std::string& digest);

// The subject string of a name (see x500_name.cpp).
std::string X500NameString(const X509_NAME* name);

} // namespace veq::platform
