// The copy of a seal's data that a digest covers: every entity field, plus where the seal
// sits in the document as the document companion tells it. The placement is asked anew for
// each copy, so a seal moved since sealing no longer matches its digest.
#pragma once

#include "src/entity/seal_entity.h"

#include <array>
#include <string>

namespace veq::word {

struct SealDataCopy {
  entity::SealEntity entity;
  // Left, top, width and height as the companion gives them; 0 without the companion.
  std::array<float, 4> placement{0.0f, 0.0f, 0.0f, 0.0f};
};

// Copies the entity and asks the document companion for the placement, telling it the
// container title (ANSI) first. `hand_off` is set while the companion is called and cleared
// again afterwards. A companion that cannot be made, or that fails, leaves the zeros.
SealDataCopy CopySealData(const entity::SealEntity& entity, const std::string& container_title,
                          bool& hand_off);

} // namespace veq::word
