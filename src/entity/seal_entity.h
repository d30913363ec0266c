// The seal entity: everything one seal keeps about itself. The control holds one SealEntity;
// its text form (entity_text.h) is the control's persisted "VEQSealEntity" property.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace veq::entity {

// All texts are ANSI (GBK) bytes; all numbers are 32-bit as they are in the stored text.
//
// The struct is plain and copyable on purpose: the undo copy that sealing keeps before an
// upload is simply a whole SealEntity (fields 1 to 45, and PrevSealTime with them, so that a
// restored seal writes its next history entry with the right time).
struct SealEntity {
  std::int32_t m_lSealFunction = 1; // 1: where the seal came from (0 server, 1 key, 2 local)
  std::int32_t m_lOption = 0;       // 2: verification method of the settings dialog
  std::int32_t m_lEntityShow = 1;   // 3: display flags, one bit per drawn part
  std::int32_t ViewNoClient = 1;    // 4: viewable without the seal software
  std::int32_t m_bLockInfo = 0;     // 5: the seal's settings are locked
  std::int32_t m_bLockFile = 1;     // 6: lock the document after sealing
  std::string BindScope = "All|";   // 7: binding scope, items each followed by "|"
  std::string DocDigest;            // 8: document digest of the last sealing
  std::int32_t Invalid = 0;         // 9: the bound part changed since sealing
  std::int32_t InvalidSpare = 0;    // 10: carried, reset together with Invalid
  std::int32_t Resealed = 0;        // 11: the seal replaced one that was still valid
  std::string SealHistory;          // 12: earlier states, newest first, "|" between
  std::string SealedScope;          // 13: BindScope as of the last sealing with seal data
  std::string SpareText1;           // 14
  std::string SpareText2;           // 15
  std::string SpareText3;           // 16
  std::string SealRecord;           // 17: sealing record of the first sealing
  std::string PrintCtrlPassword;    // 18
  std::string PrintPassword;        // 19
  std::int32_t PrintNum = 0;        // 20: copies allowed, 0 = no limit
  std::int32_t PrintCurNum = 0;     // 21: copies printed so far
  std::string SealServer;           // 22
  std::string UserIdent;            // 23
  std::string UserOrg;              // 24
  std::string UserDept;             // 25
  std::string UserName;             // 26
  std::string UserTitle;            // 27
  std::string SealReason;           // 28
  std::string SealPlace;            // 29
  std::int32_t SealTime = -1;       // 30: seconds since 1970 UTC; <= 0 means never sealed
  std::string SealImageName;        // 31: "<t>.DAT"
  std::string SealImage;            // 32: encrypted text
  std::string SignImageName;        // 33: "<t>.DAS"
  std::string SignImage;            // 34
  std::string CertName;             // 35: "<t>.CER"
  std::string CertData;             // 36
  std::string Watermark1Name;       // 37: "<t>.WM1"
  std::string Watermark1;           // 38
  std::string Watermark2Name;       // 39: "<t>.WM2"
  std::string Watermark2;           // 40
  std::string Watermark3Name;       // 41: "<t>.WM3"
  std::string Watermark3;           // 42
  std::string SignDataName;         // 43: "<t>.DAV"
  std::string SignData;             // 44
  std::string SourceExtra;          // 45: carried for the seal source, read by nobody

  // Not part of the text: the time of the sealing before the last one. Reading a text sets
  // it to SealTime.
  std::int32_t PrevSealTime = -1;

  bool operator==(const SealEntity&) const = default;
};

inline constexpr int kEntityFieldCount = 45;

// One numbered field of the entity. Exactly one of number and text is set. The table below is
// the only place that knows the order of the fields: the reader, the writer and anything that
// walks the fields by number use it.
struct EntityField {
  int index;
  std::string_view name;
  std::int32_t SealEntity::*number;
  std::string SealEntity::*text;

  constexpr bool IsNumber() const { return number != nullptr; }
};

// Entry i describes field i + 1.
extern const std::array<EntityField, kEntityFieldCount> kEntityFields;

// The field of the given index (1 to 45).
const EntityField& FieldAt(int index);

// Empties the text fields first..last (inclusive indexes); number fields in the range are
// left alone. Sealing clears the seal data (31 to 45) and batch sealing the signer data too.
void ClearTextFields(SealEntity& entity, int first, int last);

// The seal holds something that was sealed: an image, a signature or a digest.
bool HasSealContent(const SealEntity& entity);
// A file name the entity carries is used in the temporary folder only when it is a plain
// name: no folder part, no NUL, not "." or "..", not empty. The names come from documents.
bool IsPlainFileName(const std::string& name);

// The seal holds a seal image or a signature image.
bool HasSealImages(const SealEntity& entity);

// What sealing, batch sealing and the seal information show and fill from: fields 1 to 7,
// 12 to 29 and SealTime, named as in the entity.
struct SealSnapshot {
  std::int32_t m_lSealFunction = 1;
  std::int32_t m_lOption = 0;
  std::int32_t m_lEntityShow = 1;
  std::int32_t ViewNoClient = 1;
  std::int32_t m_bLockInfo = 0;
  std::int32_t m_bLockFile = 1;
  std::string BindScope = "All|";
  std::string SealHistory;
  std::string SealedScope;
  std::string SpareText1;
  std::string SpareText2;
  std::string SpareText3;
  std::string SealRecord;
  std::string PrintCtrlPassword;
  std::string PrintPassword;
  std::int32_t PrintNum = 0;
  std::int32_t PrintCurNum = 0;
  std::string SealServer;
  std::string UserIdent;
  std::string UserOrg;
  std::string UserDept;
  std::string UserName;
  std::string UserTitle;
  std::string SealReason;
  std::string SealPlace;
  std::int32_t SealTime = -1;

  bool operator==(const SealSnapshot&) const = default;
};

SealSnapshot TakeSnapshot(const SealEntity& entity);
// Copies the snapshot's fields into the entity; every other member stays as it is.
void ApplySnapshot(const SealSnapshot& snapshot, SealEntity& entity);

} // namespace veq::entity
