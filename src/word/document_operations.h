// The document operations a seal runs through a WordConnection of its own: the lists the
// sealing dialog offers, the digest of the seal as it stands, the sealing digest with its
// history rules, locking, and moving the seal's shape after a drag.
#pragma once

#include "src/word/digest_writer.h"
#include "src/word/seal_data_copy.h"

#include <optional>
#include <string>

namespace veq::control {
class SealControl;
}

namespace veq::word {

// The sealing dialog's lists: item names each followed by "|" (ANSI).
struct DocumentLists {
  std::string sections; // "文件节 1|...|页眉 |页脚 |"
  std::string controls; // form fields and bindable form controls
};

// Reads the lists; sets the control's document-already-locked flag when the document was
// protected with our own password (the connection lifted the protection).
DocumentLists GatherDocumentLists(control::SealControl& control);

struct DigestOptions {
  // Number of digests in this run (the progress bar's share of each).
  int digests_in_run = 1;
  // The sealing digest: a protection the connection lifted comes back as the lock.
  bool lock_what_was_protected = false;
  // When not empty, the exact bytes hashed are copied to this native path.
  std::string keep_text_at;
  // When given, receives the hashes of the digest text and its parts.
  DigestRecord* record = nullptr;
};

// The digest of `copy` over its BindScope in the control's document, through a connection of
// its own. Without a reachable document it covers the seal's data only. Nothing when the word
// processor refused a read of the document, so no verdict can be given.
std::optional<std::string> ComputeSealDigest(const control::SealControl& control,
                                             const SealDataCopy& copy,
                                             const DigestOptions& options = {});

// The same for a seal known only by its data, in the document whose container title (ANSI)
// is given: what a seal would compute now, for callers outside the control.
std::optional<std::string> ComputeSealDigest(const std::string& container_title,
                                             const SealDataCopy& copy,
                                             const DigestOptions& options = {});

// The digest of `copy` and its seal statement as the document stands now; nothing when the
// word processor refused a read.
struct DigestAndStatement {
  std::string digest;
  std::string statement; // canonical bytes
};
std::optional<DigestAndStatement> ComputeSealStatement(const std::string& container_title,
                                                       const SealDataCopy& copy,
                                                       const DigestOptions& options = {});

// A fresh copy of the control's seal data (the placement asked of the companion now).
SealDataCopy CopyControlSealData(control::SealControl& control);

// The digest step of sealing and batch sealing: the digest over BindScope, the replaced
// seal settled in the history, the resealing flag cleared, DocDigest stored, and the seal
// statement of the same pass in SpareText3 with the signature and time stamp (SpareText1 and
// 2) of an earlier sealing cleared. False (and the entity untouched) when the document could
// not be read.
bool TakeSealingDigest(control::SealControl& control);

// Locks the document after sealing (forms-only protection with our password) and keeps the
// word processor's version in the control.
void LockDocument(control::SealControl& control);

// Moves the seal's own floating shape after its window was dragged by (dx, dy) pixels.
void MoveSealShape(control::SealControl& control, int dx, int dy);

} // namespace veq::word
