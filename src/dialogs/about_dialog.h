// The about box (template 201): nothing but the banner "\图片\IMAGE_ABOUTDLG.gif"; a click
// anywhere closes it.
#pragma once

#include "platform/wintypes.h"

namespace veq::dialogs {

inline constexpr const char* kAboutBannerFile = "\\图片\\IMAGE_ABOUTDLG.gif"; // UTF-8
inline constexpr int kAboutBannerResource = 251;

void ShowAbout(HWND owner);

} // namespace veq::dialogs
