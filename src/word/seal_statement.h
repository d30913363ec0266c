// The seal statement: what a seal's signer signs. It ties the signature to the exact digest
// text of the sealing (so to the document as it was bound), to the seal's own data and
// signer, and lists a hash per part of the document, so a later check can say which part
// changed. It is made in the same pass as the document digest, stored whole in SpareText3,
// signed (detached CMS) into SpareText1 and time-stamped into SpareText2.
//
// Canonical form, version 1: ASCII lines, each ended by one LF, in exactly this order:
//
//   VEQ-SEAL-STATEMENT 1
//   digest-text <hex>             SHA-256 of the digest file's bytes, begin and end lines included
//   data SealImage <hex>|-        SHA-256 of each data field's stored text ("-": empty),
//   data SignImage ...              for SealImage, SignImage, CertData, Watermark1,
//   ...                             Watermark2, Watermark3, SignData in that order
//   signer SealServer <text>      the signer fields SealServer, UserIdent, UserOrg, UserDept,
//   ...                             UserName, UserTitle, SealReason, SealPlace in that order
//   bind-scope <text>
//   seal-time <decimal>
//   part <hex> <text>             one per part of the digest text, in the order first written
//   end
//
// <hex> is lower-case hex of 32 bytes. <text> is the field's bytes (GBK) with every byte
// outside '!'..'~' and every '%' and '-' written as "%XX" (upper-case hex); an empty text is
// "-". Part names are "section N", "header of section 1" ("header K of section 1" for the
// K-th), "footer of section 1", "form field NAME", "shapes" (every shape and control line)
// and "seal data" (the seal's placement and fields as the digest reads them).
#pragma once

#include "src/entity/seal_entity.h"
#include "src/word/digest_writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veq::word {

inline constexpr int kSealStatementVersion = 1;

enum class PartKind { kSection, kHeader, kFooter, kFormField, kShapes, kSeal };

// The name of a part: `number` is the section's, `index` the header's or footer's place in its
// section, `name` the form field's (ANSI).
std::string PartName(PartKind kind, int number = 0, int index = 0, const std::string& name = {});

struct SealStatement {
  int version = kSealStatementVersion;
  std::string digest_text_hash;                            // raw 32 bytes
  std::vector<std::pair<std::string, std::string>> data;   // field name, raw hash or ""
  std::vector<std::pair<std::string, std::string>> signer; // field name, value (ANSI)
  std::string bind_scope;
  std::int32_t seal_time = 0;
  std::vector<DigestRecord::Part> parts;

  bool operator==(const SealStatement&) const = default;
};

// The statement of a seal whose digest pass left `record`.
SealStatement MakeSealStatement(const entity::SealEntity& seal, const DigestRecord& record);
// The canonical bytes.
std::string WriteSealStatement(const SealStatement& statement);
// Reads canonical bytes back; nothing unless the text is exactly a statement of a version we
// know (written by WriteSealStatement).
std::optional<SealStatement> ReadSealStatement(std::string_view text);

// What differs between the statement that was signed and the one made now: the names of the
// parts whose hash changed, that were added or that went away, in the signed order (new ones
// after), and "seal data" when a data field, a signer field, the scope or the time differs.
std::vector<std::string> ChangedParts(const SealStatement& signed_statement,
                                      const SealStatement& now);

} // namespace veq::word
