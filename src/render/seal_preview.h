// A seal painted the way a document shows it, for people who want to look at one: the
// control is given an entity text and paints it through its own paint entry onto a white
// canvas or onto a picture, and the result comes back as a PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veq::render {

struct PreviewRequest {
  std::string entity_text; // the seal entity text as stored (ANSI)
  int width = 0;           // the seal's box in pixels
  int height = 0;
  bool converted = false; // paint as a control after ConvertMe
  // Picture file bytes to paint onto (the seal's box centred on it); empty: a white canvas
  // of the box's size.
  std::vector<std::uint8_t> onto;
};

// The PNG of the painted seal; false with a one-line reason in *error.
bool PaintPreview(const PreviewRequest& request, std::vector<std::uint8_t>* png,
                  std::string* error);

} // namespace veq::render
