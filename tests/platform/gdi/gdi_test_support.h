// What the drawing tests share: a Platform with the drawing facility and a white canvas.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/platform.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>
#include <string>

namespace veq::test {

class GdiTest : public ::testing::Test {
protected:
  GdiTest() {
    if (!platform_.platform().gdi)
      platform_.platform().gdi = platform::MakeDefaultGdi();
  }
  platform::Gdi& gdi() { return *platform_.platform().gdi; }

  TestPlatform platform_;
};

// A memory DC with a white bitmap of the given size selected.
class Canvas {
public:
  Canvas(int width, int height) : width_(width), height_(height) {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(dc_, width, height);
    old_ = SelectObject(dc_, bitmap_);
    RECT all{0, 0, width, height};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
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

  // The smallest rectangle holding every pixel that is not white; empty when all is white.
  RECT InkBounds() const {
    RECT box{width_, height_, 0, 0};
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x)
        if (at(x, y) != RGB(255, 255, 255)) {
          box.left = std::min<LONG>(box.left, x);
          box.top = std::min<LONG>(box.top, y);
          box.right = std::max<LONG>(box.right, x + 1);
          box.bottom = std::max<LONG>(box.bottom, y + 1);
        }
    if (box.right == 0)
      return RECT{0, 0, 0, 0};
    return box;
  }
  int Count(COLORREF color) const {
    int count = 0;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x)
        count += at(x, y) == color;
    return count;
  }

private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

inline std::string Describe(const RECT& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ")-(" +
         std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

} // namespace veq::test
