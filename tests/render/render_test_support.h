// What the drawing tests share: a canvas to paint on and look at, small pictures made in code
// and the seal texts the entity keeps them as.
#pragma once

#include "platform/gdi/gdi.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_keys.h"
#include "tests/platform/gdi/picture_fixtures.h"
#include "tests/support/canvas.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace veq::test {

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
