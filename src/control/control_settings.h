// The settings the control reads for itself, and the unit conversions of its size.
#pragma once

#include "platform/wintypes.h"

#include <string>

namespace veq::control {

// "SOFTWARE\Norvale科技发展有限公司" and its product key, ANSI.
std::string CompanyKeyPath();
std::string ProductKeyPath();

// The default size in pixels when the settings give none that fits.
inline constexpr int kDefaultFormPixels = 225;

// "FormWidth" / "FormHeight" of the per-user product key: used only from 10 to 450 pixels,
// anything else (or nothing) gives 225.
int ReadFormPixels(const std::string& value_name);

// HIMETRIC = (pixels * 2540 + dpi / 2) / dpi, and back.
LONG PixelsToHimetric(int pixels, int dpi);
int HimetricToPixels(LONG himetric, int dpi);

} // namespace veq::control
