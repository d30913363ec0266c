// Certificates made in the test itself, so each test states exactly the subject and period it
// needs. RSA keys are slow to make, so one key pair serves every certificate of a program.
#pragma once

#include "platform/cryptoapi/cert_api.h"
#include "tests/support/test_platform.h"

#include <cstdint>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace veq::test {

// The test Platform with the certificate facility in place.
class CertTestPlatform : public TestPlatform {
public:
  CertTestPlatform() {
    if (!platform().certs)
      platform().certs = platform::MakeDefaultCertApi();
  }
};

// One attribute of a subject. set_with_previous puts it in the same RDN as the one before.
struct NameAttribute {
  std::string oid; // dotted or a short name OpenSSL knows ("CN", "O"...)
  std::string value;
  int string_type = MBSTRING_UTF8;
  bool set_with_previous = false;
};

struct TestCertificate {
  std::string der;
  std::string key_pem;
};

inline EVP_PKEY* SharedTestKey(int which = 0) {
  static EVP_PKEY* keys[2] = {nullptr, nullptr};
  if (!keys[which])
    keys[which] = EVP_RSA_gen(2048);
  return keys[which];
}

inline std::string KeyPem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(length));
  BIO_free(bio);
  return pem;
}

// A self-signed certificate valid from not_before to not_after (seconds since 1970 UTC).
inline TestCertificate MakeTestCertificate(const std::vector<NameAttribute>& subject,
                                           std::int64_t not_before = 1000000000,
                                           std::int64_t not_after = 4000000000, int key_index = 0,
                                           long serial = 1) {
  EVP_PKEY* key = SharedTestKey(key_index);
  X509* certificate = X509_new();
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
  ASN1_TIME_set(X509_getm_notBefore(certificate), static_cast<time_t>(not_before));
  ASN1_TIME_set(X509_getm_notAfter(certificate), static_cast<time_t>(not_after));
  X509_NAME* name = X509_NAME_new();
  for (const NameAttribute& attribute : subject) {
    ASN1_OBJECT* object = OBJ_txt2obj(attribute.oid.c_str(), 0);
    if (!object)
      throw std::runtime_error("unknown attribute " + attribute.oid);
    int ok = X509_NAME_add_entry_by_OBJ(
        name, object, attribute.string_type,
        reinterpret_cast<const unsigned char*>(attribute.value.data()),
        static_cast<int>(attribute.value.size()), -1, attribute.set_with_previous ? -1 : 0);
    ASN1_OBJECT_free(object);
    if (!ok)
      throw std::runtime_error("bad attribute value for " + attribute.oid);
  }
  X509_set_subject_name(certificate, name);
  X509_set_issuer_name(certificate, name);
  X509_NAME_free(name);
  X509_set_pubkey(certificate, key);
  X509_sign(certificate, key, EVP_sha256());
  unsigned char* der = nullptr;
  int length = i2d_X509(certificate, &der);
  TestCertificate made{std::string(reinterpret_cast<char*>(der), static_cast<size_t>(length)),
                       KeyPem(key)};
  OPENSSL_free(der);
  X509_free(certificate);
  return made;
}

inline TestCertificate MakeTestCertificate(const std::string& common_name, int key_index = 0,
                                           long serial = 1) {
  return MakeTestCertificate({{"C", "CN"}, {"O", "Norvale"}, {"CN", common_name}}, 1000000000,
                             4000000000, key_index, serial);
}

} // namespace veq::test
