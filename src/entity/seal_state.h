// The state of a seal as its entity tells it, for the drawing, the tooltip and the seal
// information.
#pragma once

#include "src/entity/seal_entity.h"

#include <string>

namespace veq::entity {

enum class SealState {
  Invalid,              // the bound part changed after sealing
  NotSealed,            // never sealed
  Resealed,             // valid, replaced a seal that was still valid
  ResealedAfterInvalid, // valid, sealed again after an earlier seal became invalid
  Original,             // valid, the first seal
};

// The first condition that holds decides: Invalid equal to 1, then no sealing time, then
// Resealed equal to 1, then a history present. Other values of the two flags count as 0, as
// the binding check reads them.
SealState GetSealState(const SealEntity& entity);

// The string table id of a valid state's label; 0 for the invalid and not sealed states,
// which have no table entry.
int SealStateLabelId(SealState state);

// The state's label as shown (ANSI): the table entry of a valid state, "签章失效" for an
// invalid seal, "没有签章" for an unsealed one.
std::string SealStateLabel(SealState state);

} // namespace veq::entity
