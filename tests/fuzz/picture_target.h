// The picture targets' common second half: the platform's picture loader over the same bytes
// and a draw of the loaded picture into a seal-sized bitmap, as the seal drawing does.
#pragma once

#include "platform/gdi/gdi.h"

#include <cstdint>
#include <memory>
#include <span>

namespace veq::fuzz {

inline void LoadAndDrawPicture(std::span<const std::uint8_t> bytes) {
  std::shared_ptr<platform::Picture> picture;
  if (FAILED(OleLoadPicture(bytes, &picture)) || !picture)
    return;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 64, 64);
  HGDIOBJ old = SelectObject(dc, bitmap);
  picture->RenderWhole(dc, 0, 0, 64, 64);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

} // namespace veq::fuzz
