/*
 * Judges a seal's signed statement and folds that judgement, with the binding check's results,
 * into one verdict. CheckSealSignature runs Judge under a catch so that an exception becomes an
 * invalid report. Judge first compares the stored statement with the current one. Then, only when
 * SpareText1 holds a signature, it verifies the signature, matches its signer to the decrypted
 * seal certificate, checks any time-stamp token, compares the statements and finally tests the
 * certificate chain. JudgeSeal and the two name functions turn these results into a verdict and
 * fixed strings.
 */
#include "src/operations/signature_check.h"

#include "platform/cryptoapi/cert_api.h"
#include "platform/cryptoapi/signed_statement.h"
#include "platform/platform.h"
#include "platform/text/base64.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_keys.h"
#include "src/word/seal_statement.h"

#include <exception>

namespace veq::operations {

namespace {

// The DER of every certificate in the user's "ROOT" store.
std::vector<std::string> TrustAnchors() {
  std::vector<std::string> anchors;
  platform::CertApi& certs = *platform::Current().certs;
  // Returns an empty list when the store cannot be opened; null entries are skipped, and the store
  // is closed once the certificates are copied.
  HCERTSTORE store = certs.OpenSystemStore("ROOT");
  if (!store)
    return anchors;
  for (const platform::CertContextPtr& certificate : certs.EnumCertificates(store)) {
    if (certificate)
      anchors.push_back(certificate->der);
  }
  certs.CloseStore(store, 0);
  return anchors;
}

void Invalid(SignatureReport& report, std::string problem) {
  report.signature = SignatureState::kInvalid;
  // Only the first problem is kept, so a later failure in Judge never overwrites the earliest
  // reason.
  if (report.problem.empty())
    report.problem = std::move(problem);
}

void Judge(const entity::SealEntity& seal, const std::optional<std::string>& now,
           SignatureReport& report) {
  // The comparison runs before the signature test, so even an unsigned seal reports which parts
  // changed; a statement that fails to read on either side leaves changed_parts empty.
  const std::optional<word::SealStatement> stored = word::ReadSealStatement(seal.SpareText3);
  std::optional<word::SealStatement> current;
  if (now)
    current = word::ReadSealStatement(*now);
  if (stored && current)
    report.changed_parts = word::ChangedParts(*stored, *current);
  if (seal.SpareText1.empty())
    return; // unsigned

  // Assumed valid from here; each failed check below downgrades it through Invalid.
  report.signature = SignatureState::kValid;
  const std::optional<std::string> signed_data = platform::Base64Decode(seal.SpareText1);
  if (!stored || !signed_data) {
    Invalid(report, "the seal's signature or statement is damaged");
    return;
  }
  const platform::DetachedSignatureCheck check =
      platform::CheckDetachedSignature(*signed_data, seal.SpareText3);
  // The signer is named even when the signature then fails to verify, so the report still says who
  // claimed to sign.
  if (!check.signer_der.empty())
    report.signer = platform::X500SubjectOf(check.signer_der);
  if (!check.valid) {
    Invalid(report, "the signature does not verify: " + check.error);
    return;
  }
  crypto::CryptoLibrary library;
  const std::optional<std::string> certificate =
      library.DecryptText(crypto::SystemKey(), seal.CertData);
  // No return here: after a signer mismatch, the time stamp and statement checks still fill in the
  // rest of the report.
  if (!certificate || *certificate != check.signer_der)
    Invalid(report, "the signature was not made with the seal's certificate");

  const std::vector<std::string> anchors = TrustAnchors();
  // The chain is judged at SealTime unless a verified token supplies a trusted time; a token that
  // fails leaves SealTime in place.
  std::int64_t moment = seal.SealTime;
  if (!seal.SpareText2.empty()) {
    report.time_stamped = true;
    const std::optional<std::string> token = platform::Base64Decode(seal.SpareText2);
    const platform::TimeStampCheck stamp =
        token ? platform::CheckTimeStampToken(*token, check.signature_value, anchors)
              : platform::TimeStampCheck{false, 0, {}, "the token is not Base64"};
    report.time_stamp_authority = stamp.tsa_subject;
    if (stamp.valid) {
      report.time_stamp_valid = true;
      report.trusted_time = stamp.time;
      moment = stamp.time;
    } else {
      Invalid(report, "the time stamp does not verify: " + stamp.error);
    }
  }
  // With no current statement, because the document could not be read, this test is skipped and
  // only the signature itself counts.
  if (current && *current != *stored)
    Invalid(report, "the document is not what was signed");

  // A signature that holds but whose signer this machine does not trust is not a forgery: it
  // says who signed, and whether to trust them is the "ROOT" store's business.
  std::string chain_error;
  // The chain is tested last and only demotes a signature still kValid, so an invalid one never
  // becomes merely untrusted; problem is empty here because Invalid was never called.
  if (!platform::VerifyCertificateChain(check.signer_der, anchors, check.others, moment,
                                        &chain_error) &&
      report.signature == SignatureState::kValid) {
    report.signature = SignatureState::kUntrusted;
    report.problem = "the seal's certificate is not trusted at the signing time: " + chain_error;
  }
}

} // namespace

SignatureReport CheckSealSignature(const entity::SealEntity& seal,
                                   const std::optional<std::string>& now) {
  SignatureReport report;
  try {
    Judge(seal, now, report);
  } catch (const std::exception&) {
    // Any standard exception from parsing or the crypto layer yields an invalid report, and a
    // problem Judge already recorded is kept.
    Invalid(report, "the signature could not be checked");
  }
  return report;
}

SealVerdict JudgeSeal(bool sealed, bool binding_invalid, bool digest_matches,
                      const SignatureReport& report) {
  // Order matters: an unsealed document or a failed binding outranks anything the signature says.
  if (!sealed)
    return SealVerdict::kNotSealed;
  if (binding_invalid)
    return SealVerdict::kInvalid;
  switch (report.signature) {
  case SignatureState::kNone:
    return SealVerdict::kUnsigned;
  case SignatureState::kValid:
    return SealVerdict::kValid;
  case SignatureState::kUntrusted:
    return SealVerdict::kUntrusted;
  case SignatureState::kInvalid:
    break;
  }
  // The binding's own comparison passed, so the digest was made to fit: a forgery. A digest
  // that differs left the seal valid only because it locked the document.
  return digest_matches ? SealVerdict::kForged : SealVerdict::kChanged;
}

const char* VerdictName(SealVerdict verdict) {
  switch (verdict) {
  case SealVerdict::kNotSealed:
    return "not sealed";
  case SealVerdict::kValid:
    return "valid";
  case SealVerdict::kUnsigned:
    return "unsigned";
  case SealVerdict::kInvalid:
    return "invalid";
  case SealVerdict::kForged:
    return "forged";
  case SealVerdict::kChanged:
    return "changed";
  case SealVerdict::kUntrusted:
    return "untrusted";
  }
  // Reached only for a value outside the enumeration.
  return "";
}

const char* SignatureStateName(SignatureState state) {
  switch (state) {
  case SignatureState::kNone:
    return "none";
  case SignatureState::kValid:
    return "valid";
  case SignatureState::kInvalid:
    return "invalid";
  case SignatureState::kUntrusted:
    return "untrusted";
  }
  return "";
}

} // namespace veq::operations
