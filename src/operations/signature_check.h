// The check of a seal's signed statement, beside the binding check: the signature (SpareText1)
// over the stored statement (SpareText3) by the seal's own certificate, that certificate's
// chain to an anchor of the "ROOT" store and its validity at the time-stamped moment (at
// SealTime without a token), the time-stamp token (SpareText2) and its authority's chain, and
// whether the statement made from the document now is the one that was signed. It changes
// nothing: what the stored state means stays the binding check's business.
#pragma once

#include "src/entity/seal_entity.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veq::operations {

// kUntrusted: the signature holds over what the document is now, but its certificate does not
// chain to an anchor of the "ROOT" store.
enum class SignatureState { kNone, kValid, kInvalid, kUntrusted };

struct SignatureReport {
  SignatureState signature = SignatureState::kNone;
  std::string signer;        // the signing certificate's subject (ANSI); empty when unknown
  std::string problem;       // why the signature is invalid or untrusted, in English
  bool time_stamped = false; // SpareText2 holds a token
  bool time_stamp_valid = false;
  std::int64_t trusted_time = 0;    // the token's time when it verified
  std::string time_stamp_authority; // its subject (ANSI)
  // The parts that differ from the stored statement (also for an unsigned one, unproven then).
  std::vector<std::string> changed_parts;
};

// `now` is the statement made from the document now (nullopt: the document could not be read,
// so only the signature itself is judged).
SignatureReport CheckSealSignature(const entity::SealEntity& seal,
                                   const std::optional<std::string>& now);

// What a seal is, everything considered.
enum class SealVerdict {
  kNotSealed,
  kValid,     // bound part unchanged, signature valid
  kUnsigned,  // bound part unchanged, no signature (a seal made without a key, or an old one)
  kInvalid,   // the binding check found the bound part changed
  kForged,    // the binding check passes, the signature does not
  kChanged,   // the seal locked the document and stays valid, but what was signed changed
  kUntrusted, // bound part unchanged, signature holds, its signer is not trusted here
};

// `sealed` and `binding_invalid` as the binding check left the seal; `digest_matches` whether
// the digest computed now equals the stored one.
SealVerdict JudgeSeal(bool sealed, bool binding_invalid, bool digest_matches,
                      const SignatureReport& report);

// "valid", "unsigned", "invalid", "forged", "changed", "untrusted", "not sealed";
// "valid", "invalid", "untrusted", "none".
const char* VerdictName(SealVerdict verdict);
const char* SignatureStateName(SignatureState state);

} // namespace veq::operations
