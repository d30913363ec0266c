// The bitmaps the drawing needs: the white background of every seal image, the sample
// pictures of the property sheet's preview, the wait window's picture and the faces of the
// dialogs' buttons. All are our own
// artwork, drawn by code when first asked for, and handed out as BMP file bytes as a
// resource section would hold them.
#pragma once

#include "platform/wintypes.h"

#include <cstdint>
#include <vector>

namespace veq::resources {

enum BitmapId : int {
  // The faces of the dialogs' bitmap buttons (75 x 23, no text: the button writes its own),
  // each with the face it shows while the mouse is over it.
  IDB_OK_HOT = 151,
  IDB_OK = 152,
  IDB_CANCEL_HOT = 153,
  IDB_CANCEL = 154,
  IDB_ADVANCED_HOT = 155,
  IDB_ADVANCED = 156,
  IDB_LATER = 165,
  IDB_LATER_HOT = 166,
  IDB_SAMPLE_WATERMARK = 411, // 133 x 133
  IDB_SAMPLE_SIGNATURE = 412, // 159 x 72
  IDB_SAMPLE_SEAL = 413,      // 133 x 133
  IDB_BACKGROUND = 414,       // 252 x 252, plain white, 4 bits per pixel
  IDB_WAIT = 415,             // 48 x 48
};

// The bitmap's BMP file bytes; empty for an id we do not have.
std::vector<std::uint8_t> LoadBitmapResource(int id);

// The bitmap loaded stretched to cx x cy (0 keeps the bitmap's own size), as LoadImage does;
// null for an unknown id. The caller deletes it with DeleteObject. Needs the installed
// Platform's drawing facility.
HBITMAP LoadBitmapStretched(int id, int cx, int cy);

} // namespace veq::resources
