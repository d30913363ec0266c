// Certificate stores, certificate contexts and signed messages: the small part of the
// platform's certificate services that the seal control uses. Named stores of the current
// user ("MY" and any other name) live as folders under the home folder; contexts carry the
// certificate's DER bytes and the facts the system reads from them; signed messages are
// PKCS#7 SignedData in DER.
#pragma once

#include "platform/wintypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

VEQ_DECLARE_HANDLE(HCERTSTORE);

namespace veq::platform {

constexpr DWORD X509_ASN_ENCODING = 0x00000001;
constexpr DWORD PKCS_7_ASN_ENCODING = 0x00010000;
// The encoding every caller of the seal control passes for certificates and messages.
constexpr DWORD kCertMessageEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
// String types of subject names; the system only uses the X.500 form.
constexpr DWORD CERT_X500_NAME_STR = 3;
constexpr DWORD CERT_CLOSE_STORE_FORCE_FLAG = 1;
constexpr DWORD CERT_CLOSE_STORE_CHECK_FLAG = 2;
// The hash algorithm of the seal's signatures.
inline constexpr const char* szOID_RSA_MD5 = "1.2.840.113549.2.5";

// One certificate as the platform hands it out. Immutable once made; shared freely.
struct CertContext {
  DWORD encoding = kCertMessageEncoding;
  std::string der;
  // The subject in the X.500 string form (CERT_X500_NAME_STR), ANSI (GBK).
  std::string subject;
  // The validity period, seconds since 1970 UTC.
  std::int64_t not_before = 0;
  std::int64_t not_after = 0;
  // A private key that belongs to this certificate is kept with it, so it can sign.
  bool has_private_key = false;
  // That key (PEM). Only the certificate facility reads it.
  std::string private_key;
};
using CertContextPtr = std::shared_ptr<const CertContext>;

// CertVerifyTimeValidity at a moment (seconds since 1970 UTC): -1 not yet valid, 1 expired,
// 0 valid. Both ends of the period count as valid.
LONG VerifyTimeValidity(std::int64_t moment, const CertContext& certificate);

// The subject of a DER certificate in the X.500 string form; empty when it cannot be read.
// Exposed on its own so the string rules can be checked without a store.
std::string X500SubjectOf(const std::string& der);

struct SignMessagePara {
  DWORD encoding = kCertMessageEncoding;
  CertContextPtr signer;
  std::string hash_algorithm_oid = szOID_RSA_MD5;
  // Certificates put into the message (the signer's, when the caller wants it there).
  std::vector<CertContextPtr> certificates;
  DWORD flags = 0;
  DWORD inner_content_type = 0; // 0: plain data
};

// Gives the certificate whose key must have made the signature; none fails the check.
using GetSignerCertificate = std::function<CertContextPtr()>;

struct VerifyMessagePara {
  DWORD size = 20;
  DWORD encoding = kCertMessageEncoding;
  // Empty: the signer certificate is taken from the message itself.
  GetSignerCertificate get_signer_certificate;
};

// A certificate and its key as read from an import file.
struct CertificateWithKey {
  std::string der;
  std::string private_key; // PEM; empty when the file holds none
};

class CertApi {
public:
  virtual ~CertApi() = default;

  // CertOpenSystemStore of the current user. A store that was never written opens empty.
  // nullptr for a name that cannot be a store name (empty, or holding a path separator).
  virtual HCERTSTORE OpenSystemStore(const std::string& name) = 0;
  virtual bool CloseStore(HCERTSTORE store, DWORD flags) = 0;
  // Every certificate of the store, in the order they were added.
  virtual std::vector<CertContextPtr> EnumCertificates(HCERTSTORE store) = 0;
  // Adds a certificate (DER) with an optional private key (PEM) that must belong to it. A
  // certificate already in the store is replaced in place (its key with it).
  virtual bool AddCertificate(HCERTSTORE store, const std::string& der,
                              const std::string& private_key_pem) = 0;
  // Removes the certificate with the same DER bytes, and its key.
  virtual bool DeleteCertificate(HCERTSTORE store, const CertContext& certificate) = 0;

  // CertCreateCertificateContext: a context of DER bytes (no key); nullptr when they are not
  // a certificate.
  virtual CertContextPtr CreateCertificateContext(DWORD encoding, const std::string& der) = 0;

  // CryptSignMessage. With signed_blob == nullptr only *size is set (the size query); a
  // signer without a usable private key fails there. With a buffer too small, *size is set
  // to the need and the call fails.
  virtual bool SignMessage(const SignMessagePara& para, bool detached_signature,
                           const std::string& content, BYTE* signed_blob, DWORD* size) = 0;

  // CryptVerifyMessageSignature of a message with embedded content. The signature is checked
  // with the signer certificate (no chain or trust check: the caller supplies the certificate
  // it trusts). With decoded == nullptr only *decoded_size is set; otherwise the content is
  // copied out. signer, when given, receives the certificate that checked the signature.
  virtual bool VerifyMessageSignature(const VerifyMessagePara& para, DWORD signer_index,
                                      const std::string& signed_blob, BYTE* decoded,
                                      DWORD* decoded_size, CertContextPtr* signer) = 0;

  // Import helpers for the management command: a certificate file in DER or PEM to DER; a
  // private key file (PEM or DER, any common form) to PEM; a PKCS#12 file with its password.
  virtual std::optional<std::string> DecodeCertificateFile(const std::string& bytes) = 0;
  virtual std::optional<std::string> DecodePrivateKeyFile(const std::string& bytes) = 0;
  virtual std::optional<CertificateWithKey> DecodePkcs12File(const std::string& bytes,
                                                             const std::string& password) = 0;
};

// Signs a DigestInfo (DER) with a private key held outside the process (on a token): the
// PKCS#1 v1.5 signature bytes, or nothing when the key cannot sign.
using SignDigestInfo = std::function<std::optional<std::string>(const std::string& digest_info)>;

// A PKCS#7 signed message of exactly the form SignMessage makes (the para's hash, no
// attributes, content embedded unless detached, the para's certificates), whose signature
// comes from `sign_digest_info` over the content's DigestInfo. The signer needs no key of its
// own. Nothing when the certificate cannot be read or the callback fails.
std::optional<std::string> MakeSignedMessageWith(const SignMessagePara& para, bool detached,
                                                 const std::string& content,
                                                 const SignDigestInfo& sign_digest_info);

// The stores live in stores_root/<NAME>/; an empty root means Current().home + "/certstores",
// read each time a store is opened.
std::unique_ptr<CertApi> MakeDefaultCertApi(const std::string& stores_root = {});

} // namespace veq::platform
