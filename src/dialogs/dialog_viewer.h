// The dialogs a person can open to look at (`veqseal dialog ID`), each as sealing opens it.
// Adding one is a row in the table of dialog_viewer.cpp.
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
