// The pixel work behind the drawing facility: shapes, lines and blits over a 32-bit surface.
// Every routine clips to the surface, so coordinates from anywhere are safe.
#pragma once

#include "platform/gdi/gdi.h"

#include <cstdint>
#include <vector>

namespace veq::platform::raster {

struct Surface {
  std::uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;

  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  std::uint32_t* Row(int y) const {
    return pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
  }
};

// 0x00BBGGRR <-> 0x00RRGGBB.
inline std::uint32_t PixelFromColor(COLORREF color) {
  return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}
inline COLORREF ColorFromPixel(std::uint32_t pixel) {
  return ((pixel & 0xFF) << 16) | (pixel & 0xFF00) | ((pixel >> 16) & 0xFF);
}

struct PenStyle {
  int style = PS_SOLID; // PS_SOLID, PS_DOT, PS_DASH or PS_NULL
  int width = 1;
  std::uint32_t pixel = 0;
};

// Sets `count` pixels from `first` on: at the speed of a memset, whatever the pixel.
void FillPixels(std::uint32_t* first, std::size_t count, std::uint32_t pixel);

// Fills [left, right) x [top, bottom).
void FillRect(const Surface& s, int left, int top, int right, int bottom, std::uint32_t pixel);

// The shapes the platform draws, with its geometry: the outline of Rectangle(l, t, r, b) runs
// through the pixels l..r-1 and t..b-1; a pen wider than one pixel is centred on that outline.
// `fill` is null for a hollow brush.
void DrawRectangle(const Surface& s, int left, int top, int right, int bottom, const PenStyle& pen,
                   const std::uint32_t* fill);
void DrawEllipse(const Surface& s, int left, int top, int right, int bottom, const PenStyle& pen,
                 const std::uint32_t* fill);
// A line from (x0, y0) up to, but not including, (x1, y1) for a one-pixel pen; wider pens
// draw the whole segment with round ends.
void DrawLine(const Surface& s, int x0, int y0, int x1, int y1, const PenStyle& pen);
// Fills a polygon (alternate rule) and outlines it.
void DrawPolygon(const Surface& s, const std::vector<POINT>& points, const PenStyle& pen,
                 const std::uint32_t* fill);

// Blends a pixel of `color` with coverage 0..255 over what is there.
inline std::uint32_t Blend(std::uint32_t under, std::uint32_t color, unsigned coverage) {
  if (coverage >= 255)
    return color & 0xFFFFFF;
  if (coverage == 0)
    return under;
  unsigned inverse = 255 - coverage;
  unsigned r = (((color >> 16) & 0xFF) * coverage + ((under >> 16) & 0xFF) * inverse + 127) / 255;
  unsigned g = (((color >> 8) & 0xFF) * coverage + ((under >> 8) & 0xFF) * inverse + 127) / 255;
  unsigned b = ((color & 0xFF) * coverage + (under & 0xFF) * inverse + 127) / 255;
  return (r << 16) | (g << 8) | b;
}

// The blits. Source and destination may be the same surface only for SRCCOPY-free operations
// that read the destination (the platform does not promise overlap either).
bool Blit(const Surface& dest, int x, int y, int cx, int cy, const Surface& src, int src_x,
          int src_y, int src_cx, int src_cy, DWORD rop, std::uint32_t brush_pixel);
bool TransparentBlit(const Surface& dest, int x, int y, int cx, int cy, const Surface& src,
                     int src_x, int src_y, int src_cx, int src_cy, std::uint32_t key_pixel);
// Draws an image with alpha (0xAARRGGBB) stretched into the destination.
bool DrawImage(const Surface& dest, int x, int y, int cx, int cy, const Image& image, int src_x,
               int src_y, int src_cx, int src_cy);

} // namespace veq::platform::raster
