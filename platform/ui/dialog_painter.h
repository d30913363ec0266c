// A window and its controls drawn through the drawing facility as a person would see them:
// the frame and caption, then each visible control (buttons, check boxes, radio buttons,
// group boxes, edits with masked text as dots, combo boxes, lists with their items and
// selection, texts, progress bars). Controls of our own classes and owner-drawn ones draw
// themselves (WM_PRINTCLIENT with the DC in wParam) or are drawn by their dialog
// (WM_DRAWITEM); a window that draws something of its own under its children answers
// WM_PRINTCLIENT too (a property sheet draws its tabs).
#pragma once

#include "platform/wintypes.h"

#include <cstdint>
#include <vector>

namespace veq::platform {

// A new bitmap (the caller deletes it) of the window with its frame; nullptr for no window.
HBITMAP PaintWindow(HWND window);
// The same as PNG bytes; false when nothing could be drawn.
bool PaintWindowPng(HWND window, std::vector<std::uint8_t>* png);

} // namespace veq::platform
