// The seal's context menu: what a right click on the control offers and runs.
#pragma once

#include "platform/wintypes.h"

namespace veq::control {
class SealControl;
}

namespace veq::operations {

// Shows the menu at the click position (lParam of the mouse message) and runs the command
// chosen. Nothing while a sealing is in progress.
void ShowContextMenu(control::SealControl& control, LPARAM position);

} // namespace veq::operations
