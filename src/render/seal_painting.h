// The seal's picture: what the control shows when the host asks it to paint.
#pragma once

#include "platform/wintypes.h"

namespace veq::control {
class SealControl;
}

namespace veq::render {

// Composes the seal in an off-screen image of the bounds' size and copies it onto `target`
// at the bounds, with the control's copy mode.
void PaintSeal(control::SealControl& control, HDC target, const RECT& bounds);

} // namespace veq::render
