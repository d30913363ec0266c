// Provisional: the seal settings dialog is not built yet, so sealing ends as cancelled. The
// dialog's own file replaces this one.
#include "src/dialogs/seal_settings.h"

namespace veq::dialogs {

SealSettingsResult RunSealSettingsDialog(HWND, const SealSettingsContext&, SealSettings&) {
  return SealSettingsResult::kCancel;
}

} // namespace veq::dialogs
