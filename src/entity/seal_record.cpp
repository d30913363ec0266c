/*
 * Builds the GBK sealing record and keeps the seal history as a "|"-separated list, newest entry
 * first. BuildSealRecord joins the labelled signer fields, then a source line and a binding line.
 * The history helpers put a time, a label and the entity's current SealRecord in front of the old
 * history. StampSealTime sets the PrevSealTime that dates the entry PrependPreviousSealEntry
 * writes, so a sealing stamps its time before SettleReplacedSeal runs.
 */
#include "src/entity/seal_record.h"

#include "platform/text/text.h"
#include "src/resources/strings.h"
#include "src/resources/texts.h"

#include <string_view>

namespace veq::entity {

namespace {

using text::Utf8ToAnsi;

// Items of a scope that stand for nothing bound.
bool IsPlaceholderItem(std::string_view item) {
  // The placeholder text is converted to GBK so that it compares against scope bytes in their
  // stored form.
  return item == Utf8ToAnsi(resources::texts::kPlaceholderSection) || item == "NoField";
}

bool IsSectionScope(std::string_view scope) {
  for (const char* prefix : {resources::texts::kSectionItemPrefix, resources::texts::kHeaderItem,
                             resources::texts::kFooterItem}) {
    if (scope.starts_with(Utf8ToAnsi(prefix)))
      return true;
  }
  return false;
}

std::string SourceLine(std::int32_t seal_function) {
  switch (seal_function) {
  case 0:
    return Utf8ToAnsi(resources::texts::kRecordSourceServer);
  case 1:
    return Utf8ToAnsi(resources::texts::kRecordSourceKey);
  case 2:
    return Utf8ToAnsi(resources::texts::kRecordSourceLocal);
  default:
    return {};
  }
}

// The first "|" that is a character of its own. In GBK the second byte of a double-byte
// character may have the value of "|", so the text is walked a character at a time.
std::size_t FindBar(std::string_view text) {
  // Example: with the bytes 0x81, '|', 'a', '|' the lead byte at 0 also covers index 1, so the
  // result is 3, not 1.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '|')
      return i;
    if (byte >= 0x81 && byte <= 0xFE)
      ++i; // a lead byte: its partner is never a separator
  }
  return std::string_view::npos;
}

// The bound items joined with ","; the empty piece after the last "|" (and any other empty
// piece) is no item and adds nothing.
std::string JoinScopeItems(std::string_view scope) {
  std::string joined;
  bool first = true;
  while (!scope.empty()) {
    std::size_t bar = FindBar(scope);
    std::string_view item = scope.substr(0, bar);
    // When no bar remains, the rest is the last item and the loop ends. For "A|B||" the pieces are
    // A, B and an empty one, which gives "A,B".
    scope = bar == std::string_view::npos ? std::string_view() : scope.substr(bar + 1);
    if (item.empty() || IsPlaceholderItem(item))
      continue;
    if (!first)
      joined += ',';
    joined += item;
    first = false;
  }
  return joined;
}

std::string BindingLine(std::string_view scope) {
  if (scope.empty())
    return {};
  if (scope.starts_with("All"))
    return Utf8ToAnsi(resources::texts::kRecordBindWhole);
  std::string line = IsSectionScope(scope) ? Utf8ToAnsi(resources::texts::kRecordBindSections)
                                           : Utf8ToAnsi(resources::texts::kRecordBindControls);
  // Only the start of the scope is tested, so the first item decides between the section wording
  // and the control wording for the whole list.
  return line + JoinScopeItems(scope);
}

} // namespace

std::string BuildSealRecord(const SealRecordInput& input) {
  std::string record = Utf8ToAnsi(resources::texts::kRecordOrganisation) + input.organisation;
  record += Utf8ToAnsi(resources::texts::kRecordDepartment) + input.department;
  record += Utf8ToAnsi(resources::texts::kRecordName) + input.name;
  record += Utf8ToAnsi(resources::texts::kRecordTitle) + input.title;
  record += Utf8ToAnsi(resources::texts::kRecordReason) + input.reason;
  record += Utf8ToAnsi(resources::texts::kRecordPlace) + input.place;
  record += SourceLine(input.seal_function);
  record += BindingLine(input.bind_scope);
  return record;
}

std::string BuildSealRecord(const SealEntity& entity) {
  return BuildSealRecord(SealRecordInput{entity.UserOrg, entity.UserDept, entity.UserName,
                                         entity.UserTitle, entity.SealReason, entity.SealPlace,
                                         entity.m_lSealFunction, entity.BindScope});
}

std::string PrependHistoryEntry(const std::string& history, std::int64_t time,
                                const std::string& label, const std::string& record) {
  std::string entry =
      time < 0 ? Utf8ToAnsi(resources::texts::kNoTimeRecorded) : text::FormatSealTime(time);
  entry += " - ";
  entry += label;
  entry += record;
  entry += '|';
  // The new entry ends with "|", so the old history follows as the next item, and an empty history
  // leaves a trailing bar.
  entry += history;
  return entry;
}

void PrependPreviousSealEntry(SealEntity& entity) {
  // The label describes the seal that is being recorded and is chosen before anything changes: a
  // missing history means that seal was the first one.
  int label = entity.SealHistory.empty() ? resources::IDS_STATE_ORIGINAL
              : entity.Invalid != 0      ? resources::IDS_STATE_RESEALED_AFTER_INVALID
                                         : resources::IDS_STATE_RESEALED;
  entity.SealHistory = PrependHistoryEntry(entity.SealHistory, entity.PrevSealTime,
                                           resources::LoadString(label), entity.SealRecord);
  // Moving PrevSealTime here means the next entry is dated with the time of the seal now in force.
  entity.PrevSealTime = entity.SealTime;
}

void PrependInvalidationEntry(SealEntity& entity, std::int64_t time) {
  entity.SealHistory = PrependHistoryEntry(
      entity.SealHistory, time, resources::LoadString(resources::IDS_STATE_BINDING_CHANGED),
      entity.SealRecord);
}

void StampSealTime(SealEntity& entity, std::int32_t time) {
  // Example: SealTime -1 with time 1000 gives PrevSealTime 1000. SealTime 500 with time 1000 gives
  // PrevSealTime 500. In both cases SealTime becomes 1000.
  entity.PrevSealTime = entity.SealTime < 0 ? time : entity.SealTime;
  entity.SealTime = time;
}

void SettleReplacedSeal(SealEntity& entity, bool resealing) {
  // Only a resealing over a seal whose Invalid is 0 is recorded. In every other case Resealed ends
  // as 0.
  if (resealing && entity.Invalid == 0) {
    PrependPreviousSealEntry(entity);
    entity.Resealed = 1;
  } else {
    entity.Resealed = 0;
  }
  // Both invalid flags are cleared in every branch, because the new digest belongs to the new
  // seal.
  entity.Invalid = 0;
  entity.InvalidSpare = 0;
}

} // namespace veq::entity
