/*
 * Derives a seal's display state from its flags, its sealing time and its history, and maps each
 * state to a label. Valid states take their label from the string table; invalid and unsealed
 * seals use fixed texts converted to GBK.
 */
#include "src/entity/seal_state.h"

#include "platform/text/text.h"
#include "src/resources/strings.h"
#include "src/resources/texts.h"

namespace veq::entity {

SealState GetSealState(const SealEntity& entity) {
  if (entity.Invalid == 1)
    return SealState::Invalid;
  // Invalid is tested first, so an invalid seal with no sealing time still reports Invalid.
  if (entity.SealTime <= 0)
    return SealState::NotSealed;
  if (entity.Resealed == 1)
    return SealState::Resealed;
  if (!entity.SealHistory.empty())
    return SealState::ResealedAfterInvalid;
  return SealState::Original;
}

int SealStateLabelId(SealState state) {
  switch (state) {
  case SealState::Resealed:
    return resources::IDS_STATE_RESEALED;
  case SealState::ResealedAfterInvalid:
    return resources::IDS_STATE_RESEALED_AFTER_INVALID;
  case SealState::Original:
    return resources::IDS_STATE_ORIGINAL;
  case SealState::Invalid:
  case SealState::NotSealed:
    break;
  }
  return 0;
}

std::string SealStateLabel(SealState state) {
  switch (state) {
  case SealState::Invalid:
    return text::Utf8ToAnsi(resources::texts::kStateInvalid);
  case SealState::NotSealed:
    return text::Utf8ToAnsi(resources::texts::kStateNotSealed);
  default:
    return resources::LoadString(SealStateLabelId(state));
  }
}

} // namespace veq::entity
