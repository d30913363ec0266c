// Provisional: the seal information dialog is not built yet, so the command shows nothing.
// The dialog's own file replaces this one.
#include "src/dialogs/seal_info_dialog.h"

namespace veq::dialogs {

void RunSealInfoDialog(HWND, const entity::SealSnapshot&, bool, bool, bool) {}

} // namespace veq::dialogs
