// A round official seal drawn from its texts, as organisations' seals look: a red ring, the
// organisation's name set along the upper arc with each character turned to face outward, a
// five-pointed star in the middle and an optional line below it, on white.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veq::components {

inline constexpr int kOfficialSealPixels = 376;
inline constexpr std::uint32_t kSealRed = 0x001E1EDC; // COLORREF 0x00BBGGRR: RGB(220, 30, 30)

// The seal as PNG bytes, kOfficialSealPixels square. False when nothing could be drawn (no
// drawing facility installed).
bool DrawOfficialSeal(const std::u16string& organisation, const std::u16string& bottom_line,
                      std::vector<std::uint8_t>* png);

} // namespace veq::components
