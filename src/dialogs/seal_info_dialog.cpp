// Provisional: the seal information dialog is not built yet, so the command shows nothing.
// The dialog's own file replaces this one.
#include "src/dialogs/seal_info_dialog.h"

namespace veq::dialogs {

SealInfoView BuildSealInfoView(const entity::SealEntity&, bool, bool, bool) {
  return {};
}

void RunSealInfoDialog(HWND, const entity::SealEntity&, bool, bool, bool) {}

} // namespace veq::dialogs
