// A canvas the drawing tests paint on and look at: a memory DC with a bitmap of one colour.
#pragma once

#include "platform/gdi/gdi.h"

#include <algorithm>
#include <functional>
#include <string>

namespace veq::test {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);

// Needs an installed Platform with the drawing facility.
class Canvas {
public:
  Canvas(int width, int height, COLORREF fill = kWhite) : width_(width), height_(height) {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(dc_, width, height);
    old_ = SelectObject(dc_, bitmap_);
    HBRUSH brush = CreateSolidBrush(fill);
    RECT all{0, 0, width, height};
    FillRect(dc_, &all, brush);
    DeleteObject(brush);
  }
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  int width() const { return width_; }
  int height() const { return height_; }
  COLORREF at(int x, int y) const { return GetPixel(dc_, x, y); }

  // The smallest rectangle (right and bottom exclusive) of pixels inside `area` for which
  // `match` holds; all 0 when none does.
  RECT Bounds(const std::function<bool(COLORREF)>& match, RECT area) const {
    area.left = std::max<LONG>(area.left, 0);
    area.top = std::max<LONG>(area.top, 0);
    area.right = std::min<LONG>(area.right, width_);
    area.bottom = std::min<LONG>(area.bottom, height_);
    RECT box{area.right, area.bottom, area.left, area.top};
    bool any = false;
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x)
        if (match(at(x, y))) {
          any = true;
          box.left = std::min<LONG>(box.left, x);
          box.top = std::min<LONG>(box.top, y);
          box.right = std::max<LONG>(box.right, x + 1);
          box.bottom = std::max<LONG>(box.bottom, y + 1);
        }
    return any ? box : RECT{0, 0, 0, 0};
  }
  RECT Bounds(const std::function<bool(COLORREF)>& match) const {
    return Bounds(match, RECT{0, 0, width_, height_});
  }
  // The bounds of every pixel that is not white.
  RECT InkBounds() const {
    return Bounds([](COLORREF c) { return c != kWhite; });
  }
  int Count(const std::function<bool(COLORREF)>& match, RECT area) const {
    int count = 0;
    for (int y = std::max<LONG>(area.top, 0); y < std::min<LONG>(area.bottom, height_); ++y)
      for (int x = std::max<LONG>(area.left, 0); x < std::min<LONG>(area.right, width_); ++x)
        count += match(at(x, y)) ? 1 : 0;
    return count;
  }
  // How many pixels are exactly `color`.
  int Count(COLORREF color) const {
    return Count([color](COLORREF c) { return c == color; }, RECT{0, 0, width_, height_});
  }

private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

// "(left, top)-(right, bottom)", for failure messages.
inline std::string Describe(const RECT& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ")-(" +
         std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

} // namespace veq::test
