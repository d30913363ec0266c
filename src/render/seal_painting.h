// The seal's picture: what the control shows when the host asks it to paint.
//
// Every paint composes the seal in a white off-screen image of exactly the bounds' size
// (text lines, watermarks, signature, seal image, invalid mark, or the red placeholder of an
// empty seal) and then puts that image onto the target, either darkening what lies beneath
// (AND) or leaving the seal's white out (transparent copy). The decoded pictures, each with
// its layer on white, and the parsed ink outlive a paint: they stay in the control's picture
// slots while the text they came from is unchanged, until the control releases them.
#pragma once

#include "platform/wintypes.h"

#include <memory>
#include <string>

namespace veq::platform {
class Picture;
}

namespace veq::control {
class SealControl;
}

namespace veq::render {

// The kinds of picture a seal holds, numbered as the picture slots are (kind - 1).
enum ImageKind : int {
  kSealImage = 1,
  kSignatureImage = 2,
  kWatermark1 = 3,
  kWatermark2 = 4,
  kWatermark3 = 5,
};

// Composes the seal in an off-screen image of the bounds' size and copies it onto `target`
// at the bounds, with the control's copy mode.
void PaintSeal(control::SealControl& control, HDC target, const RECT& bounds);

// The parts of a paint, each drawing into the off-screen DC whose image is width x height.
void DrawPlaceholder(control::SealControl& control, HDC dc, int width, int height);
void DrawTextLines(control::SealControl& control, HDC dc, int height);
void DrawImage(control::SealControl& control, HDC dc, int width, int height, ImageKind kind);
void DrawSignature(control::SealControl& control, HDC dc, int width, int height);
void DrawInvalidMark(HDC dc, int width, int height);

// Fills the kind's picture slot from its image text. Returns the crypto library's result
// (0 when the text was deciphered); the slot is empty when deciphering or loading failed.
int DecodePicture(control::SealControl& control, ImageKind kind);
// The picture in the kind's slot, or null (also for a slot that holds ink).
std::shared_ptr<platform::Picture> SlotPicture(control::SealControl& control, ImageKind kind);

// The time line of a sealing time: its local date and time as "2007年03月05日 14时08分09秒"
// (ANSI).
std::string SealTimeLine(std::int32_t seal_time);

// Where a picture of `size` pixels goes along one side of `box` pixels: squeezed to the box
// from 0 when larger, else centred at its own size.
struct Placement {
  int start = 0;
  int length = 0;
};
Placement PlaceAlong(int box, int size);

} // namespace veq::render
