#include "src/render/seal_painting.h"

#include "src/control/seal_control.h"

namespace veq::render {

void PaintSeal(control::SealControl& control, HDC target, const RECT& bounds) {
  // The drawing itself arrives with the drawing layer.
  (void)control;
  (void)target;
  (void)bounds;
}

} // namespace veq::render
