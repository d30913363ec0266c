// Which of a seal's pictures a paint must leave out because their text cannot be turned back
// into a picture: the seal paints without them and says nothing, so the host tells the person.
#pragma once

#include "src/entity/seal_entity.h"

#include <string>
#include <vector>

namespace veq::host::hosting {

// The entity field names ("SealImage", "SignImage", "Watermark1".."Watermark3") of pictures the
// seal shows that cannot be deciphered or read as a picture; empty when all can.
std::vector<std::string> UndecodablePictures(const entity::SealEntity& seal);

} // namespace veq::host::hosting
