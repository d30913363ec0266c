/*
 * Wraps OpenSSL for a seal's signed statements: hashing with SHA-256, making and checking detached
 * signatures, checking certificate chains, and making and checking RFC 3161 time stamps.
 * SignDetached makes a CMS signature with a private key in hand through SignWithKey.
 * SignDetachedWith goes through SignOutside, which builds a PKCS#7 message from the public key and
 * has a caller's callback sign the DigestInfo of the signed attributes. CheckDetachedSignature
 * checks only the signature; the chain is left to VerifyCertificateChain, and time-stamp tokens
 * are checked against a store judged at their own time. Most public functions clear OpenSSL's
 * thread error queue before returning, so stale errors do not show up in later calls.
 */
#include "platform/cryptoapi/signed_statement.h"

#include "platform/cryptoapi/libcrypto.h"
#include "platform/cryptoapi/openssl_helpers.h"

#include <ctime>

namespace veq::platform {

namespace {

// Deleters for the OpenSSL types this file owns that OpenSslFree does not cover; Owned<T> picks
// the overload from the pointer type.
struct Free {
  void operator()(CMS_ContentInfo* p) const { CMS_ContentInfo_free(p); }
  void operator()(X509_STORE* p) const { X509_STORE_free(p); }
  void operator()(X509_STORE_CTX* p) const { X509_STORE_CTX_free(p); }
  void operator()(TS_REQ* p) const { TS_REQ_free(p); }
  void operator()(TS_RESP* p) const { TS_RESP_free(p); }
  void operator()(TS_TST_INFO* p) const { TS_TST_INFO_free(p); }
  void operator()(TS_VERIFY_CTX* p) const { TS_VERIFY_CTX_free(p); }
  void operator()(TS_MSG_IMPRINT* p) const { TS_MSG_IMPRINT_free(p); }
  void operator()(X509_ALGOR* p) const { X509_ALGOR_free(p); }
  // ASN1_INTEGER and ASN1_TIME are both strings underneath.
  void operator()(ASN1_STRING* p) const { ASN1_STRING_free(p); }
  void operator()(X509_SIG* p) const { X509_SIG_free(p); }
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
template <typename T> using Owned = std::unique_ptr<T, Free>;

// Encoders return a negative length on failure, so an empty result stands for failure and callers
// test for emptiness.
std::string Bytes(const unsigned char* data, int length) {
  return length > 0 ? std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length))
                    : std::string();
}

// The encoder allocates the buffer itself when handed a null output pointer; the bytes are copied
// out and the buffer freed. A failed encode gives an empty string.
template <typename T, typename Encode> std::string Der(T* object, Encode encode) {
  unsigned char* der = nullptr;
  const int length = encode(object, &der);
  std::string bytes = Bytes(der, length);
  OPENSSL_free(der);
  return bytes;
}

// Reads the newest queued error without taking it off, then clears the whole queue so the next
// OpenSSL call starts clean; text longer than the buffer is cut short.
std::string LastOpenSslError(const char* what) {
  const unsigned long code = ERR_peek_last_error();
  std::string text = what;
  if (code != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    text += std::string(": ") + buffer;
  }
  ERR_clear_error();
  return text;
}

// Parses the time into UTC calendar fields and converts them with timegm; a null or unreadable
// time gives 0, which callers treat as absent.
std::int64_t SecondsOf(const ASN1_TIME* time) {
  std::tm parts{};
  if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
    return 0;
  return static_cast<std::int64_t>(timegm(&parts));
}

// Anchors that fail to parse are skipped without notice; a store left with no anchors makes every
// verification against it fail.
Owned<X509_STORE> StoreOf(const std::vector<std::string>& anchors, std::int64_t moment) {
  Owned<X509_STORE> store(X509_STORE_new());
  if (!store)
    return nullptr;
  for (const std::string& der : anchors) {
    X509Ptr anchor = ParseCertificate(der);
    if (anchor)
      X509_STORE_add_cert(store.get(), anchor.get());
  }
  X509_VERIFY_PARAM* param = X509_STORE_get0_param(store.get());
  // An anchor may be the signer's own certificate (a site that trusts it directly).
  X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
  // Verification is judged at `moment` rather than at the current clock.
  X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(moment));
  return store;
}

// A certificate is released only after the stack has accepted it, so a failed push still frees it
// through X509Ptr; if the stack could not be made, null is returned.
X509StackPtr StackOf(const std::vector<std::string>& ders) {
  X509StackPtr stack(sk_X509_new_null());
  for (const std::string& der : ders) {
    X509Ptr certificate = ParseCertificate(der);
    if (certificate && stack && sk_X509_push(stack.get(), certificate.get()))
      certificate.release();
  }
  return stack;
}

// The key is matched against the certificate first, so a mismatched pair gives nothing rather than
// a signature that cannot verify. CMS_PARTIAL defers the work so the signer and the signing time
// can be added before CMS_final digests the content and signs.
std::optional<std::string> SignWithKey(const std::string& certificate_der,
                                       const std::string& private_key_pem,
                                       const std::string& content, std::int64_t signing_time) {
  X509Ptr certificate = ParseCertificate(certificate_der);
  KeyPtr key = ParsePrivateKey(private_key_pem);
  if (!certificate || !key || X509_check_private_key(certificate.get(), key.get()) != 1)
    return std::nullopt;
  constexpr unsigned int kFlags = CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP | CMS_PARTIAL;
  Owned<CMS_ContentInfo> cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, kFlags));
  if (!cms)
    return std::nullopt;
  CMS_SignerInfo* signer =
      CMS_add1_signer(cms.get(), certificate.get(), key.get(), EVP_sha256(), kFlags);
  // The add1 call copies the time, so `when` keeps ownership and frees it on every path.
  Owned<ASN1_TIME> when(ASN1_TIME_set(nullptr, static_cast<time_t>(signing_time)));
  if (!signer || !when ||
      CMS_signed_add1_attr_by_NID(signer, NID_pkcs9_signingTime, when->type, when.get(), -1) != 1)
    return std::nullopt;
  BioPtr data = MemoryReader(content);
  if (CMS_final(cms.get(), data.get(), nullptr, kFlags) != 1)
    return std::nullopt;
  return Der(cms.get(), i2d_CMS_ContentInfo);
}

// Builds the signed attributes in order: content type, signing time, then the message digest of
// the content. It then encodes them, hashes them, and wraps the hash in a DigestInfo for the
// callback. The callback's result becomes the signature value.
std::optional<std::string> SignOutside(const std::string& certificate_der,
                                       const std::string& content, std::int64_t signing_time,
                                       const SignDigestInfo& sign_digest_info) {
  X509Ptr certificate = ParseCertificate(certificate_der);
  EVP_PKEY* public_key = certificate ? X509_get0_pubkey(certificate.get()) : nullptr;
  if (!public_key || !sign_digest_info)
    return std::nullopt;
  const EVP_MD* md = EVP_sha256();
  Pkcs7Ptr message(PKCS7_new());
  if (!message || !PKCS7_set_type(message.get(), NID_pkcs7_signed) ||
      !PKCS7_content_new(message.get(), NID_pkcs7_data))
    return std::nullopt;
  // The public key fills in the algorithms as the private key would; the signature itself
  // comes from outside below.
  PKCS7_SIGNER_INFO* info = PKCS7_add_signature(message.get(), certificate.get(), public_key, md);
  if (!info || !PKCS7_add_certificate(message.get(), certificate.get()))
    return std::nullopt;
  // The SHA-256 of the content (32 bytes); empty when digesting fails, which stops the signature
  // below.
  const std::string content_digest = [&] {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(content.data(), content.size(), digest, &length, md, nullptr))
      return std::string();
    return Bytes(digest, static_cast<int>(length));
  }();
  Owned<ASN1_TIME> when(ASN1_TIME_set(nullptr, static_cast<time_t>(signing_time)));
  if (content_digest.empty() || !when ||
      !PKCS7_add_signed_attribute(info, NID_pkcs9_contentType, V_ASN1_OBJECT,
                                  OBJ_nid2obj(NID_pkcs7_data)) ||
      !PKCS7_add0_attrib_signing_time(info, when.get()))
    return std::nullopt;
  // The add0 call owns the time once it succeeds, so it is released only after success; on failure
  // `when` still frees it.
  when.release();
  if (!PKCS7_add1_attrib_digest(info, reinterpret_cast<const unsigned char*>(content_digest.data()),
                                static_cast<int>(content_digest.size())))
    return std::nullopt;
  // The signature covers the signed attributes in their DER SET form.
  unsigned char* attributes = nullptr;
  // Encoded as the signed-attributes item, so the bytes signed are exactly those a verifier
  // re-encodes; a failed encode gives an empty string and stops here.
  const int attributes_length =
      ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(PKCS7_get_signed_attributes(info)), &attributes,
                    ASN1_ITEM_rptr(PKCS7_ATTR_SIGN));
  const std::string attribute_bytes = Bytes(attributes, attributes_length);
  OPENSSL_free(attributes);
  if (attribute_bytes.empty())
    return std::nullopt;
  // The 32-byte hash of the attributes goes into a DigestInfo. The callback signs that, and the
  // result must be non-empty to be stored.
  std::optional<std::string> digest_info = DigestInfoDer(md, Sha256Of(attribute_bytes));
  if (!digest_info)
    return std::nullopt;
  std::optional<std::string> signature = sign_digest_info(*digest_info);
  if (!signature || signature->empty() ||
      !ASN1_STRING_set(info->enc_digest, signature->data(), static_cast<int>(signature->size())))
    return std::nullopt;
  // Marked detached only after signing, so the encoded message leaves the content out.
  PKCS7_set_detached(message.get(), 1);
  return Der(message.get(), i2d_PKCS7);
}

} // namespace

// Holds the digest context out of the header, so callers of Sha256 need no OpenSSL types.
struct Sha256::State {
  Owned<EVP_MD_CTX> context{EVP_MD_CTX_new()};
};

// Ready for Update right away; the init result is not checked.
Sha256::Sha256() : state_(std::make_unique<State>()) {
  EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr);
}

Sha256::~Sha256() = default;

void Sha256::Update(std::string_view bytes) {
  if (!bytes.empty())
    EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size());
}

// Re-initialising after the final step lets the object be reused. For example, Update("a"),
// Finish(), Update("b"), Finish() gives the hash of "b" alone.
std::string Sha256::Finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context.get(), digest, &length);
  EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr);
  return Bytes(digest, static_cast<int>(length));
}

std::string Sha256Of(std::string_view bytes) {
  Sha256 hash;
  hash.Update(bytes);
  return hash.Finish();
}

// Two digits per byte, high nibble first, so 0xA5 becomes "a5"; empty input gives an empty string.
std::string HexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0F]);
  }
  return hex;
}

// Refuses when the certificate carries no key, and clears the error queue so a failed signing
// leaves nothing behind.
std::optional<std::string> SignDetached(const CertContext& signer, const std::string& content,
                                        std::int64_t signing_time) {
  if (!signer.has_private_key || signer.private_key.empty())
    return std::nullopt;
  std::optional<std::string> signed_data =
      SignWithKey(signer.der, signer.private_key, content, signing_time);
  ERR_clear_error();
  return signed_data;
}

std::optional<std::string> SignDetachedWith(const std::string& certificate_der,
                                            const std::string& content, std::int64_t signing_time,
                                            const SignDigestInfo& sign_digest_info) {
  std::optional<std::string> signed_data =
      SignOutside(certificate_der, content, signing_time, sign_digest_info);
  ERR_clear_error();
  return signed_data;
}

// First parses the message and requires a SignedData with one signer. It then finds the signer's
// certificate, gathers the other certificates, and reads the signature and signing time. Last it
// verifies the signature over `content`; `valid` is set only when every step passes.
DetachedSignatureCheck CheckDetachedSignature(const std::string& cms_der,
                                              const std::string& content) {
  DetachedSignatureCheck check;
  BioPtr reader = MemoryReader(cms_der);
  Owned<CMS_ContentInfo> cms(d2i_CMS_bio(reader.get(), nullptr));
  if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
    check.error = LastOpenSslError("not a signed message");
    return check;
  }
  STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms.get());
  // A message with two signers is rejected even when both would verify.
  if (!infos || sk_CMS_SignerInfo_num(infos) != 1) {
    check.error = "the message must have exactly one signer";
    return check;
  }
  CMS_SignerInfo* info = sk_CMS_SignerInfo_value(infos, 0);
  X509* signer = nullptr;
  // Takes the certificate the SignerInfo already points to, if any; otherwise the carried
  // certificates are compared with the signer's identifier, and the last match wins.
  CMS_SignerInfo_get0_algs(info, nullptr, &signer, nullptr, nullptr);
  STACK_OF(X509)* carried = CMS_get1_certs(cms.get());
  if (!signer && carried) {
    for (int i = 0; i < sk_X509_num(carried); ++i) {
      if (CMS_SignerInfo_cert_cmp(info, sk_X509_value(carried, i)) == 0)
        signer = sk_X509_value(carried, i);
    }
  }
  if (carried) {
    for (int i = 0; i < sk_X509_num(carried); ++i) {
      if (sk_X509_value(carried, i) != signer)
        check.others.push_back(CertificateDer(sk_X509_value(carried, i)));
    }
  }
  // Copied before the stack is freed on the next line, since `signer` may point into it.
  if (signer)
    check.signer_der = CertificateDer(signer);
  sk_X509_pop_free(carried, X509_free);
  if (check.signer_der.empty()) {
    check.error = "the message carries no signer certificate";
    return check;
  }
  const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(info);
  if (value)
    check.signature_value = Bytes(ASN1_STRING_get0_data(value), ASN1_STRING_length(value));
  const int at = CMS_signed_get_attr_by_NID(info, NID_pkcs9_signingTime, -1);
  if (at >= 0) {
    ASN1_TYPE* type = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(info, at), 0);
    // Only the two ASN.1 time types are read; any other leaves signing_time at 0.
    if (type && (type->type == V_ASN1_UTCTIME || type->type == V_ASN1_GENERALIZEDTIME))
      check.signing_time = SecondsOf(type->value.utctime);
  }
  // The chain is the caller's business (at a moment of its choosing); here only the
  // signature over the content counts.
  BioPtr data = MemoryReader(content);
  // CMS_NO_SIGNER_CERT_VERIFY skips the chain, and CMS_BINARY matches the binary flag used when
  // signing, so the content's bytes are taken as they are.
  const unsigned int flags = CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY;
  if (CMS_verify(cms.get(), nullptr, nullptr, data.get(), nullptr, flags) != 1) {
    check.error = LastOpenSslError("the signature does not verify");
    return check;
  }
  check.valid = true;
  ERR_clear_error();
  return check;
}

bool VerifyCertificateChain(const std::string& certificate_der,
                            const std::vector<std::string>& anchors,
                            const std::vector<std::string>& intermediates, std::int64_t moment,
                            std::string* error) {
  X509Ptr certificate = ParseCertificate(certificate_der);
  Owned<X509_STORE> store = StoreOf(anchors, moment);
  X509StackPtr chain = StackOf(intermediates);
  Owned<X509_STORE_CTX> context(X509_STORE_CTX_new());
  // Any setup failure, including an unreadable certificate, a failed store or a failed context, is
  // reported as an unreadable certificate.
  if (!certificate || !store || !context ||
      X509_STORE_CTX_init(context.get(), store.get(), certificate.get(), chain.get()) != 1) {
    if (error)
      *error = "the certificate cannot be read";
    ERR_clear_error();
    return false;
  }
  const bool ok = X509_verify_cert(context.get()) == 1;
  if (!ok && error)
    *error = X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get()));
  ERR_clear_error();
  return ok;
}

// The query asks for a SHA-256 imprint of `data` with NULL parameters, carries version 1 and an
// 8-byte random nonce, and asks the authority to include its certificate.
std::optional<std::string> MakeTimeStampQuery(const std::string& data) {
  Owned<TS_REQ> request(TS_REQ_new());
  Owned<TS_MSG_IMPRINT> imprint(TS_MSG_IMPRINT_new());
  Owned<X509_ALGOR> algorithm(X509_ALGOR_new());
  Owned<ASN1_INTEGER> nonce(ASN1_INTEGER_new());
  unsigned char random[8];
  if (!request || !imprint || !algorithm || !nonce || RAND_bytes(random, sizeof random) != 1)
    return std::nullopt;
  // Clearing the top bit keeps the 64-bit big-endian value below 2^63, so 0xFF... becomes 0x7F....
  random[0] &= 0x7F; // a positive number
  const std::string hash = Sha256Of(data);
  BIGNUM* number = BN_bin2bn(random, sizeof random, nullptr);
  const bool ok =
      number && BN_to_ASN1_INTEGER(number, nonce.get()) &&
      X509_ALGOR_set0(algorithm.get(), OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr) &&
      TS_MSG_IMPRINT_set_algo(imprint.get(), algorithm.get()) &&
      TS_MSG_IMPRINT_set_msg(imprint.get(),
                             reinterpret_cast<unsigned char*>(const_cast<char*>(hash.data())),
                             static_cast<int>(hash.size())) &&
      TS_REQ_set_version(request.get(), 1) &&
      TS_REQ_set_msg_imprint(request.get(), imprint.get()) &&
      TS_REQ_set_nonce(request.get(), nonce.get()) && TS_REQ_set_cert_req(request.get(), 1);
  // The number was copied into `nonce` above and is not needed after the chain of calls.
  BN_free(number);
  ERR_clear_error();
  if (!ok)
    return std::nullopt;
  return Der(request.get(), i2d_TS_REQ);
}

// Status 0 (granted) and 1 (granted with changes) are accepted; anything else is a refusal. The
// nonce and the imprint must both match the query, so a reply to a different query, or one to a
// query without a nonce, is rejected.
std::optional<std::string> TimeStampTokenOfReply(const std::string& reply_der,
                                                 const std::string& query_der, std::string* error) {
  auto fail = [error](const std::string& why) -> std::optional<std::string> {
    if (error)
      *error = why;
    ERR_clear_error();
    return std::nullopt;
  };
  // Each d2i call moves the cursor forward, so it is reset before parsing the query.
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(reply_der.data());
  Owned<TS_RESP> reply(d2i_TS_RESP(nullptr, &cursor, static_cast<long>(reply_der.size())));
  cursor = reinterpret_cast<const unsigned char*>(query_der.data());
  Owned<TS_REQ> query(d2i_TS_REQ(nullptr, &cursor, static_cast<long>(query_der.size())));
  if (!reply || !query)
    return fail("the answer is no time-stamp reply");
  const long status =
      ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(TS_RESP_get_status_info(reply.get())));
  PKCS7* token = TS_RESP_get_token(reply.get());
  TS_TST_INFO* info = TS_RESP_get_tst_info(reply.get());
  if ((status != 0 && status != 1) || !token || !info)
    return fail("the time-stamp authority refused the query (status " + std::to_string(status) +
                ")");
  const ASN1_INTEGER* sent = TS_REQ_get_nonce(query.get());
  const ASN1_INTEGER* got = TS_TST_INFO_get_nonce(info);
  ASN1_OCTET_STRING* asked = TS_MSG_IMPRINT_get_msg(TS_REQ_get_msg_imprint(query.get()));
  ASN1_OCTET_STRING* stamped = TS_MSG_IMPRINT_get_msg(TS_TST_INFO_get_msg_imprint(info));
  if (!sent || !got || ASN1_INTEGER_cmp(sent, got) != 0 || !asked || !stamped ||
      ASN1_OCTET_STRING_cmp(asked, stamped) != 0)
    return fail("the reply answers another query");
  std::string token_der = Der(token, i2d_PKCS7);
  ERR_clear_error();
  return token_der;
}

// The time and the authority's subject are read before verifying, so the caller has them even when
// the token fails. The store is judged at the token's own time, not at the current clock.
TimeStampCheck CheckTimeStampToken(const std::string& token_der, const std::string& data,
                                   const std::vector<std::string>& anchors) {
  TimeStampCheck check;
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(token_der.data());
  Pkcs7Ptr token(d2i_PKCS7(nullptr, &cursor, static_cast<long>(token_der.size())));
  Owned<TS_TST_INFO> info(token ? PKCS7_to_TS_TST_INFO(token.get()) : nullptr);
  if (!info) {
    check.error = LastOpenSslError("not a time-stamp token");
    return check;
  }
  check.time = SecondsOf(TS_TST_INFO_get_time(info.get()));
  // The signer stack is freed without its certificates, which still belong to the token; a subject
  // is kept only when there is exactly one signer.
  if (STACK_OF(X509)* signers = PKCS7_get0_signers(token.get(), nullptr, 0)) {
    if (sk_X509_num(signers) == 1)
      check.tsa_subject = X500NameString(X509_get_subject_name(sk_X509_value(signers, 0)));
    sk_X509_free(signers);
  }
  // Clears errors from the signer lookup, so a later LastOpenSslError reports only the
  // verification's failure.
  ERR_clear_error();
  Owned<TS_VERIFY_CTX> context(TS_VERIFY_CTX_new());
  Owned<X509_STORE> store = StoreOf(anchors, check.time);
  BioPtr reader = MemoryReader(data);
  if (!context || !store || !reader) {
    check.error = "out of memory";
    return check;
  }
  // VERSION checks the token's version, DATA hashes `data` against the imprint, and SIGNATURE
  // checks the signature and the chain to the anchors.
  TS_VERIFY_CTX_set_flags(context.get(), TS_VFY_VERSION | TS_VFY_DATA | TS_VFY_SIGNATURE);
  // The context takes the store and the reader, so both are released from their owners here.
  TS_VERIFY_CTX_set_store(context.get(), store.release());
  TS_VERIFY_CTX_set_data(context.get(), reader.release());
  if (TS_RESP_verify_token(context.get(), token.get()) != 1) {
    check.error = LastOpenSslError("the time-stamp token does not verify");
    return check;
  }
  check.valid = true;
  ERR_clear_error();
  return check;
}

} // namespace veq::platform
