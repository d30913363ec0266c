/*
 * Turns a certificate and private key, given as a PKCS#12 file or as PEM/DER certificate plus PEM
 * key, into a DER certificate and a PKCS#8 DER private key, using OpenSSL. Both loaders parse
 * their input and then hand the objects to Fill, which checks that the key is RSA and matches the
 * certificate before encoding both. The read-back helpers (common name, subject, public key id,
 * RSA numbers) parse the stored DER again on every call and answer empty or false when it cannot
 * be read. OpenSSL objects are held in Owned pointers so every exit path frees them.
 */
#include "host/keys/certificate_material.h"

#include "platform/cryptoapi/libcrypto.h"

#include <memory>

namespace veq::keys {

namespace {

// One deleter for all the OpenSSL types used here, picked by overload; BIGNUM goes through
// BN_clear_free so private key numbers are wiped, not just released.
struct Free {
  void operator()(X509* p) const { X509_free(p); }
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(PKCS12* p) const { PKCS12_free(p); }
  void operator()(BIGNUM* p) const { BN_clear_free(p); }
};
template <typename T> using Owned = std::unique_ptr<T, Free>;

// Takes the earliest queued OpenSSL error and then empties the queue, so a later message never
// picks up a stale one; with an empty queue only `what` comes back, otherwise the library's text
// is appended in parentheses.
std::string OpenSslError(const std::string& what) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (!code)
    return what;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return what + " (" + text + ")";
}

// BIO_new_mem_buf reads the string's buffer without copying it, so the string must outlive the
// returned BIO, as it does in each caller here.
Owned<BIO> MemoryBio(const std::string& bytes) {
  return Owned<BIO>(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

// Tries PEM first and falls back to DER; the queue is cleared between the two attempts so a DER
// failure is not reported with the PEM parser's error.
Owned<X509> ReadCertificate(const std::string& bytes) {
  Owned<BIO> bio = MemoryBio(bytes);
  X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
  if (!cert) {
    ERR_clear_error();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    cert = d2i_X509(nullptr, &p, static_cast<long>(bytes.size()));
  }
  return Owned<X509>(cert);
}

// i2d_X509 allocates the buffer itself; an empty result means encoding failed, which Fill reports
// as an error.
std::string Der(X509* cert) {
  unsigned char* der = nullptr;
  int n = i2d_X509(cert, &der);
  if (n <= 0)
    return {};
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  return out;
}

// The DER buffer holds the private key, so it is cleansed before being freed; an empty result
// marks a failure at either step.
std::string Pkcs8(EVP_PKEY* key) {
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
  if (!info)
    return {};
  unsigned char* der = nullptr;
  int n = i2d_PKCS8_PRIV_KEY_INFO(info, &der);
  PKCS8_PRIV_KEY_INFO_free(info);
  if (n <= 0)
    return {};
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
  OPENSSL_cleanse(der, static_cast<std::size_t>(n));
  OPENSSL_free(der);
  return out;
}

// A null key means the certificate alone. The type check comes before the match check so a non-RSA
// key gets its own message. The first two checks fail before `out` is touched; an encoding failure
// returns after the fields have already been assigned.
bool Fill(X509* cert, EVP_PKEY* key, CertificateMaterial* out, std::string* error) {
  if (key && EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
    *error = "the private key is not an RSA key";
    return false;
  }
  // X509_check_private_key gives 1 only on a match; its queued error is dropped because the
  // message here says enough.
  if (key && X509_check_private_key(cert, key) != 1) {
    ERR_clear_error();
    *error = "the private key does not belong to the certificate";
    return false;
  }
  out->certificate_der = Der(cert);
  out->private_key_pkcs8_der = key ? Pkcs8(key) : std::string();
  // An empty key encoding counts as a failure only when a key was supplied.
  if (out->certificate_der.empty() || (key && out->private_key_pkcs8_der.empty())) {
    *error = OpenSslError("cannot encode the certificate or key");
    return false;
  }
  return true;
}

// Callers treat a null result as an unreadable certificate and return empty.
Owned<X509> CertificateOf(const std::string& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  return Owned<X509>(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

// Minimal big-endian magnitude with no leading zero bytes; for example, an exponent of 65537
// becomes the three bytes 01 00 01.
std::string Bytes(const BIGNUM* n) {
  std::string out(static_cast<std::size_t>(BN_num_bytes(n)), '\0');
  BN_bn2bin(n, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

} // namespace

// PKCS12_parse hands back a key and a certificate that the caller owns; extra CA certificates are
// not requested. A file with no key still succeeds, as a certificate alone, through Fill.
bool LoadPkcs12(const std::string& pfx_bytes, const std::string& password, CertificateMaterial* out,
                std::string* error) {
  Owned<BIO> bio = MemoryBio(pfx_bytes);
  Owned<PKCS12> p12(d2i_PKCS12_bio(bio.get(), nullptr));
  if (!p12) {
    *error = OpenSslError("not a PKCS#12 file");
    return false;
  }
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  if (PKCS12_parse(p12.get(), password.c_str(), &key, &cert, nullptr) != 1) {
    *error = OpenSslError("cannot open the PKCS#12 file (wrong password?)");
    return false;
  }
  // Wrapped before the certificate check so the key is freed on the no-certificate path as well.
  Owned<EVP_PKEY> owned_key(key);
  Owned<X509> owned_cert(cert);
  if (!cert) {
    *error = "the PKCS#12 file holds no certificate";
    return false;
  }
  return Fill(cert, key, out, error);
}

bool LoadCertificateAndKey(const std::string& certificate_bytes, const std::string& key_bytes,
                           CertificateMaterial* out, std::string* error) {
  // PEM or DER is detected in ReadCertificate; only its final failure reaches the error text.
  Owned<X509> cert = ReadCertificate(certificate_bytes);
  if (!cert) {
    *error = OpenSslError("cannot read the certificate");
    return false;
  }
  // No key bytes: the certificate alone, still encoded through Fill.
  if (key_bytes.empty())
    return Fill(cert.get(), nullptr, out, error);
  Owned<BIO> bio = MemoryBio(key_bytes);
  // No passphrase callback: an encrypted key is refused rather than prompted for.
  Owned<EVP_PKEY> key(PEM_read_bio_PrivateKey(
      bio.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr));
  if (!key) {
    *error = OpenSslError("cannot read the private key (PEM, unencrypted)");
    return false;
  }
  return Fill(cert.get(), key.get(), out, error);
}

// Takes the first common-name entry (a search from -1 starts at the beginning) and converts it to
// UTF-8 whatever its ASN.1 string type.
std::string CommonNameUtf8(const std::string& certificate_der) {
  Owned<X509> cert = CertificateOf(certificate_der);
  if (!cert)
    return {};
  X509_NAME* name = X509_get_subject_name(cert.get());
  int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
  if (index < 0)
    return {};
  unsigned char* utf8 = nullptr;
  int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
  // A negative length is a conversion failure; a zero-length name also yields an empty string, the
  // same as having none.
  if (n < 0)
    return {};
  std::string out(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(n));
  OPENSSL_free(utf8);
  return out;
}

std::string SubjectDer(const std::string& certificate_der) {
  Owned<X509> cert = CertificateOf(certificate_der);
  if (!cert)
    return {};
  unsigned char* der = nullptr;
  int n = i2d_X509_NAME(X509_get_subject_name(cert.get()), &der);
  if (n <= 0)
    return {};
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  return out;
}

// Hashes only the contents of the subjectPublicKey BIT STRING, not the whole SubjectPublicKeyInfo,
// and returns the 20 raw digest bytes, not hex.
std::string PublicKeyId(const std::string& certificate_der) {
  Owned<X509> cert = CertificateOf(certificate_der);
  if (!cert)
    return {};
  const ASN1_BIT_STRING* bits = X509_get0_pubkey_bitstr(cert.get());
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(ASN1_STRING_get0_data(bits), static_cast<std::size_t>(ASN1_STRING_length(bits)), digest);
  return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

// d2i_AutoPrivateKey detects the key format from the DER itself. A key that is not RSA returns
// false without touching `out`.
bool RsaNumbers(const std::string& private_key_pkcs8_der, RsaPrivateNumbers* out) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(private_key_pkcs8_der.data());
  Owned<EVP_PKEY> key(
      d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(private_key_pkcs8_der.size())));
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
    return false;
  struct Part {
    const char* name;
    std::string* target;
  } parts[] = {
      {OSSL_PKEY_PARAM_RSA_N, &out->modulus},
      {OSSL_PKEY_PARAM_RSA_E, &out->public_exponent},
      {OSSL_PKEY_PARAM_RSA_D, &out->private_exponent},
      {OSSL_PKEY_PARAM_RSA_FACTOR1, &out->prime1},
      {OSSL_PKEY_PARAM_RSA_FACTOR2, &out->prime2},
      {OSSL_PKEY_PARAM_RSA_EXPONENT1, &out->exponent1},
      {OSSL_PKEY_PARAM_RSA_EXPONENT2, &out->exponent2},
      {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, &out->coefficient},
  };
  // Stops at the first number that cannot be read, so on false `out` may hold some of the numbers;
  // each BIGNUM is wrapped so it is wiped once copied.
  for (const Part& part : parts) {
    BIGNUM* n = nullptr;
    if (EVP_PKEY_get_bn_param(key.get(), part.name, &n) != 1)
      return false;
    Owned<BIGNUM> owned(n);
    *part.target = Bytes(n);
  }
  return true;
}

} // namespace veq::keys
