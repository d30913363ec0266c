// The dialogs a person can open to look at (`veqseal dialog ID`), each as sealing opens it.
//
// Adding a dialog:
//   1. its template: an IDD_ id in src/resources/dialog_templates.h, its controls and one row
//      of the table in dialog_templates.cpp (texts in UTF-8, layout in dialog units);
//   2. its class in src/dialogs, derived from platform::Dialog (a page from PropertyPage),
//      taking over its bitmap buttons and banner in OnInitDialog;
//   3. a row in the table of dialog_viewer.cpp that opens it as sealing would;
//   4. tests that answer it through the ScriptedDriver.
#pragma once

#include "platform/wintypes.h"

#include <vector>

namespace veq::dialogs {

// The ids that can be opened, ascending.
std::vector<int> ViewableDialogIds();
// Opens dialog `id` modally over `owner` and returns once it has closed; false for an id the
// table lacks.
bool OpenDialogForViewing(int id, HWND owner);

} // namespace veq::dialogs
