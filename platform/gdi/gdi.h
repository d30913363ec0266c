// Drawing: device contexts, bitmaps, pens, brushes, fonts and pictures.
#pragma once

namespace veq::platform {

class Gdi {
 public:
  virtual ~Gdi() = default;
};

}  // namespace veq::platform
