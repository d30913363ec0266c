/*
 * Entry points the seal control uses to work with the word processor document: gathering the
 * section and control lists for a binding scope, computing a seal's digest and statement, storing
 * the sealing digest and statement in the seal's entity, protecting the document and moving the
 * seal's shape. Each call builds its own WordConnection from the container title and drops it on
 * return.
 */
#include "src/word/document_operations.h"

#include "src/control/seal_control.h"
#include "src/entity/seal_record.h"
#include "src/word/seal_statement.h"
#include "src/word/word_calls.h"
#include "src/word/word_connection.h"

namespace veq::word {

namespace {

// Window pixels to points at the screen's 96 dots per inch.
constexpr float kPointsPerPixel = 0.75f;

// Example: {"a", "b"} gives "a|b|"; ReadBindingScope drops the empty item after the last bar.
std::string JoinItems(const std::vector<std::string>& items) {
  std::string joined;
  for (const std::string& item : items)
    joined += item + "|";
  return joined;
}

} // namespace

DocumentLists GatherDocumentLists(control::SealControl& control) {
  DocumentLists lists;
  WordConnection connection(control.ContainerTitle());
  if (!connection.Connect())
    return lists;
  // Records that the document was already locked before sealing.
  if (connection.ProtectionType() >= 0 && connection.MustReprotect())
    control.SetFlag(&control::ControlFlags::document_already_locked, true);
  connection.Enumerate();
  lists.sections = JoinItems(connection.SectionItems());
  lists.controls = JoinItems(connection.ControlNames());
  return lists;
}

std::optional<DigestAndStatement> ComputeSealStatement(const std::string& container_title,
                                                       const SealDataCopy& copy,
                                                       const DigestOptions& options) {
  DigestRecord record;
  // The caller's options are copied so that the record can point at this local DigestRecord, which
  // the statement is built from.
  DigestOptions with_record = options;
  with_record.record = &record;
  std::optional<std::string> digest = ComputeSealDigest(container_title, copy, with_record);
  if (!digest)
    return std::nullopt;
  return DigestAndStatement{*digest, WriteSealStatement(MakeSealStatement(copy.entity, record))};
}

SealDataCopy CopyControlSealData(control::SealControl& control) {
  // CopySealData may change hand_off, and the new value is stored back on the control.
  bool hand_off = control.Flags().hand_off;
  SealDataCopy copy = CopySealData(control.Entity(), control.ContainerTitle(), hand_off);
  control.SetFlag(&control::ControlFlags::hand_off, hand_off);
  return copy;
}

std::optional<std::string> ComputeSealDigest(const control::SealControl& control,
                                             const SealDataCopy& copy,
                                             const DigestOptions& options) {
  return ComputeSealDigest(control.ContainerTitle(), copy, options);
}

std::optional<std::string> ComputeSealDigest(const std::string& container_title,
                                             const SealDataCopy& copy,
                                             const DigestOptions& options) {
  WordConnection connection(container_title);
  connection.Connect();
  connection.Enumerate();
  connection.SetProgressWeights(options.digests_in_run);
  if (!options.keep_text_at.empty())
    connection.KeepDigestTextAt(options.keep_text_at);
  std::optional<std::string> digest;
  try {
    // The scope comes from the seal's stored BindScope text, so that text decides what gets
    // hashed.
    digest = connection.ComputeDigest(copy, ReadBindingScope(copy.entity.BindScope));
    if (options.record)
      *options.record = connection.LastDigestRecord();
  } catch (const WordCallError&) {
    digest.reset();
  }
  // Locking runs whether or not the digest was computed.
  if (options.lock_what_was_protected)
    connection.LockWhatWasProtected();
  return digest;
}

bool TakeSealingDigest(control::SealControl& control) {
  const SealDataCopy copy = CopyControlSealData(control);
  DigestOptions options;
  options.lock_what_was_protected = true;
  DigestRecord record;
  options.record = &record;
  std::optional<std::string> digest = ComputeSealDigest(control, copy, options);
  if (!digest)
    return false;
  entity::SealEntity settled = control.Entity();
  // The replaced seal is settled first. The digest and the statement, in SpareText3, then go on
  // top, with the other two spare texts cleared. The statement is built from the copied entity,
  // not from the settled one.
  entity::SettleReplacedSeal(settled, control.Flags().resealing);
  settled.DocDigest = *digest;
  settled.SpareText1.clear();
  settled.SpareText2.clear();
  settled.SpareText3 = WriteSealStatement(MakeSealStatement(copy.entity, record));
  control.SetEntity(std::move(settled));
  // Resealing is cleared only after a digest has been stored.
  control.SetFlag(&control::ControlFlags::resealing, false);
  return true;
}

void LockDocument(control::SealControl& control) {
  WordConnection connection(control.ContainerTitle());
  if (!connection.Connect())
    return;
  // The word processor's version is stored on the control before the document is protected.
  control.SetWordVersion(connection.GetWordVersion());
  connection.ProtectOnRelease(kFormsOnlyProtection);
}

void MoveSealShape(control::SealControl& control, int dx, int dy) {
  WordConnection connection(control.ContainerTitle());
  if (!connection.Connect())
    return;
  // Pixels become points, so a dx of 8 moves the shape 6 points.
  connection.MoveSealShape(static_cast<IVEQESforWord*>(&control),
                           static_cast<float>(dx) * kPointsPerPixel,
                           static_cast<float>(dy) * kPointsPerPixel);
}

} // namespace veq::word
