// The seal information dialog: the seal's settings, signer, times and record list, shown
// modally from the seal's context menu.
#pragma once

#include "platform/wintypes.h"
#include "src/entity/seal_entity.h"

namespace veq::dialogs {

// Shows the snapshot; `has_seal`: the seal has content, `resealed`: Resealed is set,
// `no_time`: the seal is invalid, so its time is not shown as a sealing time.
void RunSealInfoDialog(HWND owner, const entity::SealSnapshot& snapshot, bool has_seal,
                       bool resealed, bool no_time);

} // namespace veq::dialogs
