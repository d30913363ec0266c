// A self-signed RSA certificate and its private key made in memory, for tests that put a
// certificate on an electronic key. Header only: the test program links OpenSSL::Crypto.
#pragma once

#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace veq::test {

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
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* cert = X509_new();
  if (!key || !cert)
    throw std::runtime_error("cannot make a test key");
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400L * days);
  X509_NAME* name = X509_get_subject_name(cert);
  for (const auto& [field, value] : subject)
    X509_NAME_add_entry_by_txt(name, field.c_str(), MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  if (X509_sign(cert, key, EVP_sha256()) <= 0)
    throw std::runtime_error("cannot sign a test certificate");

  TestKeyPair pair;
  unsigned char* der = nullptr;
  int n = i2d_X509(cert, &der);
  pair.certificate_der.assign(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  der = nullptr;
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
  n = i2d_PKCS8_PRIV_KEY_INFO(info, &der);
  pair.private_key_pkcs8_der.assign(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  PKCS8_PRIV_KEY_INFO_free(info);

  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  pair.certificate_pem.assign(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  length = BIO_get_mem_data(bio, &data);
  pair.private_key_pem.assign(data, static_cast<std::size_t>(length));
  BIO_free(bio);

  X509_free(cert);
  EVP_PKEY_free(key);
  return pair;
}

} // namespace veq::test
