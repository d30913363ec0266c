// What a seal's signed statement needs of the platform's cryptography: SHA-256, detached CMS
// signatures (SHA-256 with the signed attributes content type, message digest and signing
// time) made with a key at hand or on a token, their check, a certificate's chain to trusted
// anchors at a given moment, and RFC 3161 time-stamp queries and tokens. Everything is DER
// bytes in std::string; nothing here throws.
#pragma once

#include "platform/cryptoapi/cert_api.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veq::platform {

// SHA-256 fed in pieces; Finish gives the 32 raw bytes and starts over.
class Sha256 {
public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(std::string_view bytes);
  std::string Finish();

private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string Sha256Of(std::string_view bytes);
// Lower-case hex of raw bytes.
std::string HexOf(std::string_view bytes);

// A detached CMS SignedData over `content` by the private key kept with the certificate, the
// signer certificate included. Nothing when it has no key, or a key that fails.
std::optional<std::string> SignDetached(const CertContext& signer, const std::string& content,
                                        std::int64_t signing_time);
// The same, the signature coming from a key held elsewhere (a token, a server) that signs a
// DigestInfo with PKCS#1 v1.5.
std::optional<std::string> SignDetachedWith(const std::string& certificate_der,
                                            const std::string& content, std::int64_t signing_time,
                                            const SignDigestInfo& sign_digest_info);

struct DetachedSignatureCheck {
  // The message is a SignedData with one signer whose signature verifies over `content`.
  bool valid = false;
  std::string signer_der;          // the signer's certificate as the message carries it
  std::vector<std::string> others; // every other certificate of the message
  std::int64_t signing_time = 0;   // the signed signing time; 0 when absent
  std::string signature_value;     // the signer's signature bytes
  std::string error;               // why it is not valid, in English
};
DetachedSignatureCheck CheckDetachedSignature(const std::string& cms_der,
                                              const std::string& content);

// True when the certificate chains to one of `anchors` (each may be a root or the certificate
// itself) through `intermediates`, every link valid at `moment` (seconds since 1970 UTC).
bool VerifyCertificateChain(const std::string& certificate_der,
                            const std::vector<std::string>& anchors,
                            const std::vector<std::string>& intermediates, std::int64_t moment,
                            std::string* error);

// An RFC 3161 query for `data`: its SHA-256 imprint, a random nonce, the TSA certificate asked.
std::optional<std::string> MakeTimeStampQuery(const std::string& data);
// The token of a reply that granted `query`; nothing (error set) for a refusal, a reply to
// another query or bytes that are no reply.
std::optional<std::string> TimeStampTokenOfReply(const std::string& reply_der,
                                                 const std::string& query_der, std::string* error);

struct TimeStampCheck {
  bool valid = false;      // signature, imprint of `data` and chain to an anchor all hold
  std::int64_t time = 0;   // the token's time, when it could be read
  std::string tsa_subject; // the time-stamp authority's subject, X.500 string
  std::string error;
};
// Checks a token over `data` against the anchors, the TSA certificate judged at the token's
// own time.
TimeStampCheck CheckTimeStampToken(const std::string& token_der, const std::string& data,
                                   const std::vector<std::string>& anchors);

} // namespace veq::platform
