/*
 * Lets the server act as an RFC 3161 time-stamp authority. EnsureTsaCredentials creates, once per
 * data folder, a self-signed CA and a time-stamping certificate issued by it, and writes the CA
 * certificate, the authority's certificate and its private key as PEM files under "tsa".
 * TimeStampAuthority::Load reads those three files back, checks that the key matches the
 * certificate, and only then keeps them. Answer turns one DER-encoded query into a signed DER
 * reply, building a fresh OpenSSL response context for each query. The OpenSSL error queue is
 * cleared after the steps that can fail, so leftover errors do not reach unrelated later calls.
 */
#include "seal-server/time_stamping.h"

#include "seal-server/files.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ts.h>
#include <openssl/x509v3.h>

namespace veqserver {

namespace {

// The policy our tokens are issued under: an OID of the UUID arc, which needs no registration.
constexpr const char* kPolicyOid = "2.25.329800735698586629295641978511506172918";
// Twenty 365-day years: 20 × 31,536,000 = 630,720,000 seconds from creation until the certificates
// expire.
constexpr long kValidSeconds = 20L * 365 * 24 * 3600;

// Lets std::unique_ptr release each OpenSSL object with its matching free function.
template <typename T, void (*Free)(T*)> struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using ContextPtr = std::unique_ptr<TS_RESP_CTX, Deleter<TS_RESP_CTX, TS_RESP_CTX_free>>;
using ReplyPtr = std::unique_ptr<TS_RESP, Deleter<TS_RESP, TS_RESP_free>>;

// PEM text of the certificate, copied out of the memory BIO before the BIO (which owns `data`) is
// freed. Returns "" if nothing was written.
std::string Pem(X509* certificate) {
  BioPtr out(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(out.get(), certificate);
  char* data = nullptr;
  const long length = BIO_get_mem_data(out.get(), &data);
  return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

std::string KeyPem(EVP_PKEY* key) {
  BioPtr out(BIO_new(BIO_s_mem()));
  // No cipher and no passphrase are given, so Load can read the key back without a password
  // callback.
  PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long length = BIO_get_mem_data(out.get(), &data);
  return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

// The context names both issuer and subject, so "hash" can compute the subject key identifier and
// "keyid" can copy the issuer's. The extension is freed here because X509_add_ext stores its own
// copy.
bool AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  const bool ok = extension && X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return ok;
}

// 16 random bytes with the top bit cleared, so the DER integer is never negative and has at most
// 127 bits.
bool RandomSerial(ASN1_INTEGER* serial) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    return false;
  bytes[0] &= 0x7F;
  BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
  const bool ok = number && BN_to_ASN1_INTEGER(number, serial);
  BN_free(number);
  return ok;
}

// A certificate for `key` named `common_name`, signed by `issuer_key` (itself when no issuer).
X509Ptr MakeCertificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
                        bool authority) {
  // X509_set_version takes a zero-based value, so 2 makes a version 3 certificate, which
  // extensions require. notBefore is set one hour back from the current time.
  X509Ptr certificate(X509_new());
  if (!certificate || !X509_set_version(certificate.get(), 2) ||
      !RandomSerial(X509_get_serialNumber(certificate.get())) ||
      !X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) ||
      !X509_gmtime_adj(X509_getm_notAfter(certificate.get()), kValidSeconds) ||
      !X509_set_pubkey(certificate.get(), key))
    return nullptr;
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("veqseal-server"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // With no issuer the certificate names itself as issuer and is signed with its own key, so it is
  // self-signed.
  X509* signer = issuer ? issuer : certificate.get();
  if (!X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer)))
    return nullptr;
  // The CA may only sign certificates and CRLs. The authority's certificate carries a critical
  // extendedKeyUsage of timeStamping, which RFC 3161 requires of a TSA certificate. Its authority
  // key identifier comes from the CA's subject key identifier, which the CA branch adds.
  const bool extensions =
      authority
          ? AddExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
                AddExtension(certificate.get(), signer, NID_key_usage,
                             "critical,keyCertSign,cRLSign") &&
                AddExtension(certificate.get(), signer, NID_subject_key_identifier, "hash")
          : AddExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
                AddExtension(certificate.get(), signer, NID_key_usage,
                             "critical,digitalSignature,nonRepudiation") &&
                AddExtension(certificate.get(), signer, NID_ext_key_usage,
                             "critical,timeStamping") &&
                AddExtension(certificate.get(), signer, NID_subject_key_identifier, "hash") &&
                AddExtension(certificate.get(), signer, NID_authority_key_identifier, "keyid");
  if (!extensions || X509_sign(certificate.get(), issuer_key ? issuer_key : key, EVP_sha256()) <= 0)
    return nullptr;
  return certificate;
}

// Returns null when the file cannot be read or holds no PEM certificate.
X509Ptr ReadCertificate(const std::string& path) {
  std::string pem;
  if (!ReadWholeFile(path, pem))
    return nullptr;
  BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return X509Ptr(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
}

// OpenSSL calls this for each reply's serial number. Random 127-bit values need no counter shared
// between replies or server processes.
ASN1_INTEGER* NextSerial(TS_RESP_CTX*, void*) {
  ASN1_INTEGER* serial = ASN1_INTEGER_new();
  if (serial && !RandomSerial(serial)) {
    ASN1_INTEGER_free(serial);
    return nullptr;
  }
  return serial;
}

} // namespace

std::string TsaCaPath(const std::string& data_dir) {
  return data_dir + "/tsa/ca.pem";
}
std::string TsaCertificatePath(const std::string& data_dir) {
  return data_dir + "/tsa/tsa.pem";
}
std::string TsaKeyPath(const std::string& data_dir) {
  return data_dir + "/tsa/tsa-key.pem";
}

// Does nothing when a non-empty key file already exists; the certificate files are not checked
// here. Otherwise it makes two fresh 2048-bit RSA keys, a self-signed CA, and a certificate for
// the authority issued by that CA. Each step runs only if the one before it produced a result.
bool EnsureTsaCredentials(const std::string& data_dir, std::string& error) {
  std::string existing;
  if (ReadWholeFile(TsaKeyPath(data_dir), existing) && !existing.empty())
    return true;
  if (!MakeFolders(data_dir + "/tsa", error))
    return false;
  KeyPtr ca_key(EVP_RSA_gen(2048));
  KeyPtr tsa_key(EVP_RSA_gen(2048));
  X509Ptr ca =
      ca_key ? MakeCertificate(ca_key.get(), "veqseal-server time-stamp CA", nullptr, nullptr, true)
             : nullptr;
  X509Ptr tsa = ca && tsa_key
                    ? MakeCertificate(tsa_key.get(), "veqseal-server time-stamp authority",
                                      ca.get(), ca_key.get(), false)
                    : nullptr;
  ERR_clear_error();
  if (!tsa) {
    error = "cannot make the time-stamp authority's certificates";
    return false;
  }
  // The certificate authority's key is not kept: it has issued the one certificate it needs.
  return WriteFileAtomically(TsaCaPath(data_dir), Pem(ca.get()), error) &&
         WriteFileAtomically(TsaCertificatePath(data_dir), Pem(tsa.get()), error) &&
         WriteFileAtomically(TsaKeyPath(data_dir), KeyPem(tsa_key.get()), error);
}

// The OpenSSL objects a loaded authority keeps, defined here so the header needs no OpenSSL types.
struct TimeStampAuthority::Credentials {
  X509Ptr ca;
  X509Ptr certificate;
  KeyPtr key;
};

TimeStampAuthority::TimeStampAuthority() = default;
TimeStampAuthority::~TimeStampAuthority() = default;

// Everything is built in a local object and moved into credentials_ only after every check passes,
// so a failed Load leaves earlier credentials in place. X509_check_private_key confirms that the
// key belongs to the authority's certificate.
bool TimeStampAuthority::Load(const std::string& data_dir, std::string& error) {
  auto credentials = std::make_unique<Credentials>();
  credentials->ca = ReadCertificate(TsaCaPath(data_dir));
  credentials->certificate = ReadCertificate(TsaCertificatePath(data_dir));
  std::string pem;
  if (ReadWholeFile(TsaKeyPath(data_dir), pem)) {
    BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    credentials->key.reset(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr));
  }
  ERR_clear_error();
  if (!credentials->ca || !credentials->certificate || !credentials->key ||
      X509_check_private_key(credentials->certificate.get(), credentials->key.get()) != 1) {
    ERR_clear_error();
    error = "the time-stamp authority's credentials in " + data_dir +
            "/tsa are missing or broken (run init)";
    return false;
  }
  credentials_ = std::move(credentials);
  return true;
}

bool TimeStampAuthority::Loaded() const {
  return static_cast<bool>(credentials_);
}

// Returns "" when nothing is loaded or OpenSSL fails at any step; callers treat an empty string as
// no reply.
std::string TimeStampAuthority::Answer(const std::string& query_der) {
  if (!credentials_)
    return {};
  ContextPtr context(TS_RESP_CTX_new());
  ASN1_OBJECT* policy = OBJ_txt2obj(kPolicyOid, 1);
  STACK_OF(X509)* chain = sk_X509_new_null();
  // sk_X509_push takes no reference of its own, which is why the stack is later released with
  // sk_X509_free and not a freeing pop that would destroy the loaded CA certificate. Message
  // imprints made with SHA-256, SHA-384 or SHA-512 are accepted, tokens are signed with SHA-256,
  // and the stated accuracy is 1 second.
  bool ready = context && policy && chain && sk_X509_push(chain, credentials_->ca.get()) > 0 &&
               TS_RESP_CTX_set_signer_cert(context.get(), credentials_->certificate.get()) &&
               TS_RESP_CTX_set_signer_key(context.get(), credentials_->key.get()) &&
               TS_RESP_CTX_set_def_policy(context.get(), policy) &&
               TS_RESP_CTX_set_certs(context.get(), chain) &&
               TS_RESP_CTX_add_md(context.get(), EVP_sha256()) &&
               TS_RESP_CTX_add_md(context.get(), EVP_sha384()) &&
               TS_RESP_CTX_add_md(context.get(), EVP_sha512()) &&
               TS_RESP_CTX_set_signer_digest(context.get(), EVP_sha256()) &&
               TS_RESP_CTX_set_accuracy(context.get(), 1, 0, 0);
  // The policy object can be freed right away because the context keeps its own copy.
  ASN1_OBJECT_free(policy);
  sk_X509_free(chain); // the context keeps its own references
  if (!ready) {
    ERR_clear_error();
    return {};
  }
  TS_RESP_CTX_set_serial_cb(context.get(), NextSerial, nullptr);
  // The BIO reads query_der's bytes in place, so query_der has to outlive the call to
  // TS_RESP_create_response.
  BioPtr query(BIO_new_mem_buf(query_der.data(), static_cast<int>(query_der.size())));
  ReplyPtr reply(TS_RESP_create_response(context.get(), query.get()));
  ERR_clear_error();
  if (!reply)
    return {};
  unsigned char* der = nullptr;
  // i2d_TS_RESP allocates `der` itself; the bytes are copied into the string, and then `der` is
  // released with OPENSSL_free.
  const int length = i2d_TS_RESP(reply.get(), &der);
  std::string bytes = length > 0
                          ? std::string(reinterpret_cast<char*>(der), static_cast<size_t>(length))
                          : std::string();
  OPENSSL_free(der);
  return bytes;
}

} // namespace veqserver
