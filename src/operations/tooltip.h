// The seal's tooltip: its state and signer, shown when the mouse rests on the control.
#pragma once

#include "platform/wintypes.h"
#include "src/entity/seal_entity.h"

#include <string>

namespace veq::operations {

struct TooltipContent {
  std::string text; // ANSI, at most 499 bytes
  COLORREF colour = 0;
};

TooltipContent BuildTooltip(const entity::SealEntity& entity);

} // namespace veq::operations
