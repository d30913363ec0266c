// Placeable Windows metafiles: parsed once, played into a DC at any size.
#pragma once

#include "platform/gdi/gdi.h"

#include <cstdint>
#include <span>
#include <vector>

namespace veq::platform {

struct MetafileRecord {
  std::uint16_t function = 0;
  std::vector<std::uint8_t> params;
};

struct Metafile {
  RECT bounds{}; // the picture's frame in logical units
  int units_per_inch = 0;
  std::vector<MetafileRecord> records;
};

// False for anything but a well-formed placeable metafile.
bool ParseMetafile(std::span<const std::uint8_t> data, Metafile* metafile);
// Plays the records so that the frame fills (x, y, cx, cy). The DC's objects and colours
// are as they were afterwards.
void PlayMetafile(Gdi& gdi, HDC hdc, const Metafile& metafile, int x, int y, int cx, int cy);

} // namespace veq::platform
