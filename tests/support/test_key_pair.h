// A self-signed RSA certificate and its private key made in memory, for tests that put a
// certificate on an electronic key. Header only: the test program links OpenSSL::Crypto.
#pragma once

#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace veq::test {

// The same certificate and key, each in DER and in PEM form. The key's DER form is an unencrypted
// PKCS#8 structure.
struct TestKeyPair {
  std::string certificate_der;
  std::string private_key_pkcs8_der;
  std::string certificate_pem;
  std::string private_key_pem;
};

// Subject entries are (field, UTF-8 value) pairs: {{"O", "Norvale"}, {"CN", "张三"}}. Valid
// from an hour ago for `days` days.
inline TestKeyPair MakeTestKeyPair(const std::vector<std::pair<std::string, std::string>>& subject,
                                   long serial = 1, int days = 365) {
  // Makes a fresh 2048-bit RSA key on each call, which takes noticeable time for a test.
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* cert = X509_new();
  if (!key || !cert)
    throw std::runtime_error("cannot make a test key");
  // Version numbers count from 0, so 2 makes an X.509 v3 certificate.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // notBefore is set an hour back, so a check made just after creation is inside the validity
  // window even when clocks differ a little.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  // With the default days = 365, notAfter is 86400 × 365 = 31,536,000 seconds from now, computed
  // in long.
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400L * days);
  X509_NAME* name = X509_get_subject_name(cert);
  // Each pair is appended in order (loc -1), and the value's length is taken from the terminating
  // NUL (len -1). The order given is the order in the name.
  for (const auto& [field, value] : subject)
    X509_NAME_add_entry_by_txt(name, field.c_str(), MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0);
  // The issuer is the subject itself, which makes the certificate self-signed.
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  if (X509_sign(cert, key, EVP_sha256()) <= 0)
    throw std::runtime_error("cannot sign a test certificate");

  TestKeyPair pair;
  unsigned char* der = nullptr;
  // With `der` null, i2d allocates the output buffer itself and returns its length. The buffer
  // must be released with OPENSSL_free.
  int n = i2d_X509(cert, &der);
  pair.certificate_der.assign(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  der = nullptr;
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
  n = i2d_PKCS8_PRIV_KEY_INFO(info, &der);
  pair.private_key_pkcs8_der.assign(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  PKCS8_PRIV_KEY_INFO_free(info);

  // BIO_get_mem_data returns a pointer into the BIO's own buffer, so the bytes are copied before
  // BIO_free.
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  pair.certificate_pem.assign(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  bio = BIO_new(BIO_s_mem());
  // The null cipher and password write the key unencrypted.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  length = BIO_get_mem_data(bio, &data);
  pair.private_key_pem.assign(data, static_cast<std::size_t>(length));
  BIO_free(bio);

  X509_free(cert);
  EVP_PKEY_free(key);
  return pair;
}

// The pair as a PKCS#12 file (.pfx) under `password`.
inline std::string MakeTestPfx(const TestKeyPair& pair, const std::string& password) {
  BIO* key_bio =
      BIO_new_mem_buf(pair.private_key_pem.data(), static_cast<int>(pair.private_key_pem.size()));
  // Rebuilds the key from its PEM and the certificate from its DER.
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  const auto* der = reinterpret_cast<const unsigned char*>(pair.certificate_der.data());
  X509* cert = d2i_X509(nullptr, &der, static_cast<long>(pair.certificate_der.size()));
  // The zeros choose PKCS12_create's default algorithms, iteration counts and key type. "key"
  // becomes the friendly name.
  PKCS12* p12 = key && cert
                    ? PKCS12_create(password.c_str(), "key", key, cert, nullptr, 0, 0, 0, 0, 0)
                    : nullptr;
  unsigned char* out = nullptr;
  // A length of 0 marks a failure at any step. That leaves `bytes` empty, and the throw below
  // happens only after everything is freed.
  const int length = p12 ? i2d_PKCS12(p12, &out) : 0;
  std::string bytes;
  if (length > 0)
    bytes.assign(reinterpret_cast<char*>(out), static_cast<std::size_t>(length));
  OPENSSL_free(out);
  PKCS12_free(p12);
  X509_free(cert);
  EVP_PKEY_free(key);
  BIO_free(key_bio);
  if (bytes.empty())
    throw std::runtime_error("cannot make a test PKCS#12 file");
  return bytes;
}

// The DER DigestInfo of SHA-256 over `text`, as a signer hands it to a key.
inline std::string Sha256DigestInfo(const std::string& text) {
  // SHA-256 always gives 32 bytes, and `length` is set to 32.
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  static const unsigned char kPrefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60,
                                          0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                          0x01, 0x05, 0x00, 0x04, 0x20};
  // The fixed prefix comes first and the raw digest bytes follow.
  return std::string(reinterpret_cast<const char*>(kPrefix), sizeof kPrefix) +
         std::string(reinterpret_cast<char*>(digest), length);
}

// Whether `signature` is an RSA PKCS#1 v1.5 signature of `digest_info` by the certificate's key.
inline bool VerifiesWithCertificate(const std::string& cert_der, const std::string& digest_info,
                                    const std::string& signature) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(cert_der.data());
  // d2i_X509 moves `p` past the bytes it parsed. Bytes that do not parse give false.
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(cert_der.size()));
  if (!cert)
    return false;
  // X509_get_pubkey hands back a new reference, released at the end together with the context and
  // the certificate.
  EVP_PKEY* key = X509_get_pubkey(cert);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  // No digest is set on the context, so EVP_PKEY_verify compares the PKCS#1 v1.5 padded content
  // with `digest_info` exactly as given. The && chain skips the later steps once one fails.
  bool ok =
      EVP_PKEY_verify_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
      EVP_PKEY_verify(ctx, reinterpret_cast<const unsigned char*>(signature.data()),
                      signature.size(), reinterpret_cast<const unsigned char*>(digest_info.data()),
                      digest_info.size()) == 1;
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(key);
  X509_free(cert);
  return ok;
}

} // namespace veq::test
