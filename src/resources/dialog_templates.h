// The dialog templates: each dialog's id, caption, size and controls (ids, classes, texts and
// our own layout in dialog units). The texts are written once in UTF-8 in the table and
// served as ANSI (GBK). Adding a dialog is adding its controls and one row to the table in
// dialog_templates.cpp.
#pragma once

#include "platform/ui/dialog.h"

#include <optional>
#include <string>
#include <vector>

namespace veq::resources {

enum DialogId : int {
  IDD_ABOUT = 201,
  IDD_PROGRESS = 206,
  IDD_PASSWORD = 209,
  IDD_SEAL_CHOICE = 211,
  IDD_WAIT = 217,
  IDD_FINGERPRINT = 220,
};

// Control ids the dialogs share. A fixed text that nobody addresses has IDC_STATIC.
enum DialogControlId : int {
  IDC_STATIC = -1,
  IDC_SEAL_LIST = 1501,          // seal choice: the seals a user may use
  IDC_PASSWORD = 1512,           // password: the masked edit
  IDC_PROGRESS_BAR = 1560,       // progress window
  IDC_PROGRESS_TEXT = 1561,      // progress window: "进度 ..."
  IDC_PROMPT = 1591,             // password: the caller's prompt
  IDC_BANNER = 1605,             // the banner picture across the top (the whole about box)
  IDC_HINT_PICTURE = 1606,       // the small picture beside a page's hint
  IDC_FINGERPRINT_READER = 1610, // fingerprint: the reader control
};

// The class of the fingerprint reader control that the fingerprint dialog hosts.
inline constexpr const char* kFingerprintReaderClass = "VEQFingerprintReader";

// Dialog `id`'s template with its texts in ANSI; nothing for an id the table lacks.
std::optional<platform::DialogTemplate> LoadDialogTemplate(int id);
// The ids of every template, in ascending order.
std::vector<int> DialogTemplateIds();

// The seal names (ANSI) the seal choice dialog lists when it is opened only to be looked at.
std::vector<std::string> SampleSealNames();

} // namespace veq::resources
