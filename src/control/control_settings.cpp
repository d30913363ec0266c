/*
 * Reads the control's form size from the per-user product key and converts sizes between pixels
 * and HIMETRIC, rounding to the nearest unit.
 */
#include "src/control/control_settings.h"

#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "src/resources/texts.h"

namespace veq::control {

std::string CompanyKeyPath() {
  return resources::Text(resources::texts::kCompanyKey);
}

std::string ProductKeyPath() {
  return CompanyKeyPath() + "\\VEQ ESeal for Word\\3.0";
}

int ReadFormPixels(const std::string& value_name) {
  auto value = platform::ReadDwordValue(HKEY_CURRENT_USER, ProductKeyPath(), value_name);
  if (!value)
    return kDefaultFormPixels;
  // The stored number is unsigned; a huge one must not wrap into the accepted range.
  if (*value < 10 || *value > 450)
    return kDefaultFormPixels;
  return static_cast<int>(*value);
}

LONG PixelsToHimetric(int pixels, int dpi) {
  if (dpi <= 0)
    dpi = 96;
  // The product is widened to 64 bits first, so it cannot overflow an int; at 96 dpi, 225 pixels
  // give (571500 + 48) / 96 = 5953, and HimetricToPixels turns 5953 back into (571488 + 1270) /
  // 2540 = 225.
  return static_cast<LONG>((static_cast<long long>(pixels) * 2540 + dpi / 2) / dpi);
}

int HimetricToPixels(LONG himetric, int dpi) {
  if (dpi <= 0)
    dpi = 96;
  return static_cast<int>((static_cast<long long>(himetric) * dpi + 1270) / 2540);
}

} // namespace veq::control
