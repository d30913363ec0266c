// What the drawing tests share: a canvas to paint on and look at, small pictures made in code
// and the seal texts the entity keeps them as.
#pragma once

#include "platform/gdi/gdi.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_keys.h"
#include "tests/platform/gdi/picture_fixtures.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace veq::test {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);

// A memory DC with a bitmap of the given size, filled with one colour.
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
  int Count(const std::function<bool(COLORREF)>& match, RECT area) const {
    int count = 0;
    for (int y = std::max<LONG>(area.top, 0); y < std::min<LONG>(area.bottom, height_); ++y)
      for (int x = std::max<LONG>(area.left, 0); x < std::min<LONG>(area.right, width_); ++x)
        count += match(at(x, y)) ? 1 : 0;
    return count;
  }

private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

inline bool NotWhite(COLORREF c) {
  return c != kWhite;
}
// Red as our drawing writes it, including the anti-aliased edges of red text.
inline bool Reddish(COLORREF c) {
  return GetRValue(c) > 150 && GetGValue(c) < 200 && GetGValue(c) == GetBValue(c) &&
         GetRValue(c) > GetGValue(c);
}
inline bool Dark(COLORREF c) {
  return GetRValue(c) < 128 && GetGValue(c) < 128 && GetBValue(c) < 128;
}

inline std::string Describe(const RECT& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ")-(" +
         std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

// A 24-bit BMP file of one colour, no resolution recorded (so it reads as 96 dpi).
inline std::string SolidBmp(int width, int height, COLORREF colour) {
  const std::uint32_t rgb = (static_cast<std::uint32_t>(GetRValue(colour)) << 16) |
                            (static_cast<std::uint32_t>(GetGValue(colour)) << 8) |
                            GetBValue(colour);
  auto bytes = pictures::MakeBmp(width, height, 24, [rgb](int, int) { return rgb; });
  return std::string(bytes.begin(), bytes.end());
}

// Bytes as the entity keeps them: the text the crypto library makes under the system key.
inline std::string Enciphered(const std::string& bytes) {
  crypto::CryptoLibrary library;
  EXPECT_TRUE(library.IsLoaded()) << library.LastError();
  auto text = library.EncryptToText(crypto::SystemKey(), bytes);
  EXPECT_TRUE(text.has_value());
  return text.value_or(std::string());
}

} // namespace veq::test
