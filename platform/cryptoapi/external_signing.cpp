// Signed messages whose signature a token makes: OpenSSL builds the SignedData and its signer
// info, and the token's signature over the DigestInfo becomes the signer's encrypted digest.
#include "platform/cryptoapi/cert_api.h"
#include "platform/cryptoapi/libcrypto.h"
#include "platform/cryptoapi/openssl_helpers.h"

namespace veq::platform {

namespace {

// Deleter so the DigestInfo is freed on every return path.
struct SigFree {
  void operator()(X509_SIG* p) const { X509_SIG_free(p); }
};

} // namespace

// DER DigestInfo: the digest's OID with NULL parameters, then the digest bytes, the input a PKCS#1
// v1.5 signature encodes.
std::optional<std::string> DigestInfoDer(const EVP_MD* md, const std::string& digest) {
  std::unique_ptr<X509_SIG, SigFree> info(X509_SIG_new());
  if (!info)
    return std::nullopt;
  X509_ALGOR* algorithm = nullptr;
  ASN1_OCTET_STRING* value = nullptr;
  X509_SIG_getm(info.get(), &algorithm, &value);
  if (!X509_ALGOR_set0(algorithm, OBJ_nid2obj(EVP_MD_get_type(md)), V_ASN1_NULL, nullptr) ||
      !ASN1_OCTET_STRING_set(value, reinterpret_cast<const unsigned char*>(digest.data()),
                             static_cast<int>(digest.size())))
    return std::nullopt;
  unsigned char* der = nullptr;
  const int length = i2d_X509_SIG(info.get(), &der);
  if (length <= 0)
    return std::nullopt;
  std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  return bytes;
}

namespace {

// Builds the same form as MakeSignedMessage without a private key: the token callback supplies the
// signature.
std::optional<std::string> Build(const SignMessagePara& para, bool detached,
                                 const std::string& content,
                                 const SignDigestInfo& sign_digest_info) {
  if (!para.signer || !sign_digest_info || para.inner_content_type != 0)
    return std::nullopt;
  X509Ptr signer = ParseCertificate(para.signer->der);
  ASN1_OBJECT* oid = OBJ_txt2obj(para.hash_algorithm_oid.c_str(), 1);
  const EVP_MD* md = oid ? EVP_get_digestbyobj(oid) : nullptr;
  ASN1_OBJECT_free(oid);
  // The public key is borrowed from the certificate and freed with it.
  EVP_PKEY* public_key = signer ? X509_get0_pubkey(signer.get()) : nullptr;
  if (!signer || !md || !public_key)
    return std::nullopt;

  Pkcs7Ptr message(PKCS7_new());
  if (!message || !PKCS7_set_type(message.get(), NID_pkcs7_signed) ||
      !PKCS7_content_new(message.get(), NID_pkcs7_data))
    return std::nullopt;
  // The certificate's public key fills the signer info's algorithms as the private key would;
  // the signature itself is set below from the token's answer.
  PKCS7_SIGNER_INFO* info = PKCS7_add_signature(message.get(), signer.get(), public_key, md);
  if (!info)
    return std::nullopt;
  for (const CertContextPtr& extra : para.certificates) {
    X509Ptr certificate = extra ? ParseCertificate(extra->der) : nullptr;
    if (!certificate || !PKCS7_add_certificate(message.get(), certificate.get()))
      return std::nullopt;
  }

  // The digest is taken straight over the content, matching the form with no signed attributes.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  if (!EVP_Digest(content.data(), content.size(), digest, &digest_length, md, nullptr))
    return std::nullopt;
  std::optional<std::string> digest_info =
      DigestInfoDer(md, std::string(reinterpret_cast<char*>(digest), digest_length));
  if (!digest_info)
    return std::nullopt;
  std::optional<std::string> signature = sign_digest_info(*digest_info);
  // An empty signature counts as failure.
  if (!signature || signature->empty())
    return std::nullopt;
  // The signature is set by hand and PKCS7_final never runs, which is why the content is embedded
  // by hand below.
  if (!ASN1_STRING_set(info->enc_digest, signature->data(), static_cast<int>(signature->size())))
    return std::nullopt;

  if (detached) {
    PKCS7_set_detached(message.get(), 1);
  } else {
    // The content replaces the empty data octet string that PKCS7_content_new put in the inner
    // content, which is freed first.
    ASN1_OCTET_STRING* data = ASN1_OCTET_STRING_new();
    if (!data ||
        !ASN1_OCTET_STRING_set(data, reinterpret_cast<const unsigned char*>(content.data()),
                               static_cast<int>(content.size()))) {
      ASN1_OCTET_STRING_free(data);
      return std::nullopt;
    }
    PKCS7* inner = message->d.sign->contents;
    ASN1_OCTET_STRING_free(inner->d.data);
    inner->d.data = data;
  }

  unsigned char* der = nullptr;
  const int length = i2d_PKCS7(message.get(), &der);
  if (length <= 0)
    return std::nullopt;
  std::string blob(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  return blob;
}

} // namespace

std::optional<std::string> MakeSignedMessageWith(const SignMessagePara& para, bool detached,
                                                 const std::string& content,
                                                 const SignDigestInfo& sign_digest_info) {
  std::optional<std::string> blob = Build(para, detached, content, sign_digest_info);
  // Errors are cleared whatever the outcome, so none carry over to later OpenSSL calls on this
  // thread.
  ERR_clear_error();
  return blob;
}

} // namespace veq::platform
