/*
 * Defines the entity's 45-field table, which ties each field index and name to a member pointer of
 * SealEntity, and the helpers built on it. FieldAt looks an index up by position, and
 * ClearTextFields empties the text members in an index range. Two checks report whether images or
 * a digest are present. TakeSnapshot and ApplySnapshot copy one fixed subset of members in both
 * directions through a single template. IsPlainFileName rejects names that are empty, dot names,
 * or names containing path separators or NUL.
 */
#include "src/entity/seal_entity.h"

#include <cstdlib>

namespace veq::entity {

namespace {

// Sets only the number member pointer and leaves the text pointer null; Text below does the
// reverse.
constexpr EntityField Number(int index, std::string_view name, std::int32_t SealEntity::*member) {
  return EntityField{index, name, member, nullptr};
}

constexpr EntityField Text(int index, std::string_view name, std::string SealEntity::*member) {
  return EntityField{index, name, nullptr, member};
}

// Both directions of the snapshot copy walk this one list, so they cannot drift apart.
template <typename From, typename To> void CopySnapshotFields(const From& from, To& to) {
  // Copies 26 members. DocDigest, Invalid, InvalidSpare and Resealed (fields 8 to 11), and the
  // names, images, certificate, watermarks, sign data and extra (fields 31 to 45), are not part of
  // a snapshot.
  to.m_lSealFunction = from.m_lSealFunction;
  to.m_lOption = from.m_lOption;
  to.m_lEntityShow = from.m_lEntityShow;
  to.ViewNoClient = from.ViewNoClient;
  to.m_bLockInfo = from.m_bLockInfo;
  to.m_bLockFile = from.m_bLockFile;
  to.BindScope = from.BindScope;
  to.SealHistory = from.SealHistory;
  to.SealedScope = from.SealedScope;
  to.SpareText1 = from.SpareText1;
  to.SpareText2 = from.SpareText2;
  to.SpareText3 = from.SpareText3;
  to.SealRecord = from.SealRecord;
  to.PrintCtrlPassword = from.PrintCtrlPassword;
  to.PrintPassword = from.PrintPassword;
  to.PrintNum = from.PrintNum;
  to.PrintCurNum = from.PrintCurNum;
  to.SealServer = from.SealServer;
  to.UserIdent = from.UserIdent;
  to.UserOrg = from.UserOrg;
  to.UserDept = from.UserDept;
  to.UserName = from.UserName;
  to.UserTitle = from.UserTitle;
  to.SealReason = from.SealReason;
  to.SealPlace = from.SealPlace;
  to.SealTime = from.SealTime;
}

} // namespace

// Entry i holds index i + 1, which FieldAt depends on. The list order is also the order in which
// fields are written to text.
const std::array<EntityField, kEntityFieldCount> kEntityFields = {{
    Number(1, "m_lSealFunction", &SealEntity::m_lSealFunction),
    Number(2, "m_lOption", &SealEntity::m_lOption),
    Number(3, "m_lEntityShow", &SealEntity::m_lEntityShow),
    Number(4, "ViewNoClient", &SealEntity::ViewNoClient),
    Number(5, "m_bLockInfo", &SealEntity::m_bLockInfo),
    Number(6, "m_bLockFile", &SealEntity::m_bLockFile),
    Text(7, "BindScope", &SealEntity::BindScope),
    Text(8, "DocDigest", &SealEntity::DocDigest),
    Number(9, "Invalid", &SealEntity::Invalid),
    Number(10, "InvalidSpare", &SealEntity::InvalidSpare),
    Number(11, "Resealed", &SealEntity::Resealed),
    Text(12, "SealHistory", &SealEntity::SealHistory),
    Text(13, "SealedScope", &SealEntity::SealedScope),
    Text(14, "SpareText1", &SealEntity::SpareText1),
    Text(15, "SpareText2", &SealEntity::SpareText2),
    Text(16, "SpareText3", &SealEntity::SpareText3),
    Text(17, "SealRecord", &SealEntity::SealRecord),
    Text(18, "PrintCtrlPassword", &SealEntity::PrintCtrlPassword),
    Text(19, "PrintPassword", &SealEntity::PrintPassword),
    Number(20, "PrintNum", &SealEntity::PrintNum),
    Number(21, "PrintCurNum", &SealEntity::PrintCurNum),
    Text(22, "SealServer", &SealEntity::SealServer),
    Text(23, "UserIdent", &SealEntity::UserIdent),
    Text(24, "UserOrg", &SealEntity::UserOrg),
    Text(25, "UserDept", &SealEntity::UserDept),
    Text(26, "UserName", &SealEntity::UserName),
    Text(27, "UserTitle", &SealEntity::UserTitle),
    Text(28, "SealReason", &SealEntity::SealReason),
    Text(29, "SealPlace", &SealEntity::SealPlace),
    Number(30, "SealTime", &SealEntity::SealTime),
    Text(31, "SealImageName", &SealEntity::SealImageName),
    Text(32, "SealImage", &SealEntity::SealImage),
    Text(33, "SignImageName", &SealEntity::SignImageName),
    Text(34, "SignImage", &SealEntity::SignImage),
    Text(35, "CertName", &SealEntity::CertName),
    Text(36, "CertData", &SealEntity::CertData),
    Text(37, "Watermark1Name", &SealEntity::Watermark1Name),
    Text(38, "Watermark1", &SealEntity::Watermark1),
    Text(39, "Watermark2Name", &SealEntity::Watermark2Name),
    Text(40, "Watermark2", &SealEntity::Watermark2),
    Text(41, "Watermark3Name", &SealEntity::Watermark3Name),
    Text(42, "Watermark3", &SealEntity::Watermark3),
    Text(43, "SignDataName", &SealEntity::SignDataName),
    Text(44, "SignData", &SealEntity::SignData),
    Text(45, "SourceExtra", &SealEntity::SourceExtra),
}};

// Valid indices are 1 to 45; FieldAt(30) returns kEntityFields[29], SealTime. Index 0, the begin
// marker, has no entry and aborts.
const EntityField& FieldAt(int index) {
  if (index < 1 || index > kEntityFieldCount)
    std::abort(); // a caller's programming error
  return kEntityFields[static_cast<std::size_t>(index - 1)];
}

// The range is inclusive and number fields are skipped. ClearTextFields(entity, 31, 45) empties
// all fifteen texts from SealImageName to SourceExtra. When first is greater than last, nothing is
// cleared.
void ClearTextFields(SealEntity& entity, int first, int last) {
  for (const EntityField& field : kEntityFields) {
    if (field.index >= first && field.index <= last && !field.IsNumber())
      (entity.*field.text).clear();
  }
}

// Also true for an entity holding a digest but no images.
bool HasSealContent(const SealEntity& entity) {
  return HasSealImages(entity) || !entity.DocDigest.empty();
}

bool HasSealImages(const SealEntity& entity) {
  return !entity.SealImage.empty() || !entity.SignImage.empty();
}

SealSnapshot TakeSnapshot(const SealEntity& entity) {
  SealSnapshot snapshot;
  CopySnapshotFields(entity, snapshot);
  return snapshot;
}

void ApplySnapshot(const SealSnapshot& snapshot, SealEntity& entity) {
  CopySnapshotFields(snapshot, entity);
}

// "seal.bmp" passes, while "a\\b", "..", and a name with an embedded NUL fail. Only these
// separators and dot names are checked.
bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..")
    return false;
  return name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

} // namespace veq::entity
