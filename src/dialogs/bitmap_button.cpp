/*
 * Takes over an existing dialog button by subclassing its window. Attach stores the handle and
 * both face ids and installs HandleMessage. HandleMessage tracks whether the mouse is over the
 * button and repaints on each change, draws the face and centred title when asked to print its
 * client area, and forwards every other message to the handler it replaced. That handler is given
 * back on WM_DESTROY or, if the window still exists, by the destructor.
 */
#include "src/dialogs/bitmap_button.h"

#include "platform/gdi/gdi.h"
#include "platform/platform.h"
#include "platform/ui/control_types.h"
#include "src/resources/bitmaps.h"

#include <string>

namespace veq::dialogs {

namespace {

constexpr COLORREF kButtonText = 0x00000000;
constexpr COLORREF kGrayText = 0x00A0A0A0;

platform::WindowManager& Windows() {
  return *platform::Current().windows;
}

} // namespace

BitmapButton::~BitmapButton() {
  // Restores the subclass only while the window is alive and the platform is installed; after
  // WM_DESTROY hwnd_ is null and nothing is done.
  if (hwnd_ && platform::IsInstalled() && Windows().IsWindow(hwnd_))
    Windows().SubclassWindow(hwnd_, std::move(previous_));
}

bool BitmapButton::Attach(HWND dialog, int id, int normal_bitmap, int hot_bitmap) {
  HWND button = Windows().GetDlgItem(dialog, id);
  if (!button)
    return false;
  hwnd_ = button;
  normal_bitmap_ = normal_bitmap;
  // A zero hot id makes both states show the normal face.
  hot_bitmap_ = hot_bitmap ? hot_bitmap : normal_bitmap;
  hot_ = false;
  previous_ = Windows().SubclassWindow(
      button, [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        return HandleMessage(hwnd, message, wParam, lParam);
      });
  return true;
}

void BitmapButton::SetHot(bool hot) {
  // No repaint when the state is unchanged, so repeated mouse moves inside the button do not
  // invalidate it each time.
  if (hot == hot_)
    return;
  hot_ = hot;
  Windows().InvalidateRect(hwnd_, nullptr, FALSE);
}

LRESULT BitmapButton::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_MOUSEMOVE: {
    // Entering captures the mouse so that leaving the client area is seen too.
    RECT client{};
    Windows().GetClientRect(hwnd, &client);
    int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    // Client coordinates: on an 80 by 24 button, (79, 23) is inside and (80, 0) is outside.
    bool inside = x >= 0 && y >= 0 && x < client.right && y < client.bottom;
    if (inside && !hot_) {
      Windows().SetCapture(hwnd);
      SetHot(true);
    } else if (!inside && hot_) {
      SetHot(false);
      if (Windows().GetCapture() == hwnd)
        Windows().ReleaseCapture();
    }
    return 0;
  }
  case WM_MOUSELEAVE:
    SetHot(false);
    return 0;
  case WM_PRINTCLIENT:
    // Paints into the device context the message carries and reports the message handled.
    Draw(reinterpret_cast<HDC>(wParam));
    return 1;
  case WM_DESTROY: {
    // The window goes before the button object: hand it back its own handler.
    platform::MessageHandler previous = std::move(previous_);
    hwnd_ = nullptr;
    return previous ? previous(hwnd, message, wParam, lParam) : 0;
  }
  default:
    return previous_ ? previous_(hwnd, message, wParam, lParam) : 0;
  }
}

void BitmapButton::Draw(HDC hdc) {
  RECT client{};
  Windows().GetClientRect(hwnd_, &client);
  if (HBITMAP face = resources::LoadBitmapStretched(FaceBitmap(), client.right, client.bottom)) {
    HDC source = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(source, face);
    BitBlt(hdc, 0, 0, client.right, client.bottom, source, 0, 0, SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);
    DeleteObject(face);
  }
  // One extra character for the terminator; the string is then cut to the count GetWindowText
  // actually copied.
  std::string title(static_cast<std::size_t>(Windows().GetWindowTextLength(hwnd_)) + 1, '\0');
  title.resize(static_cast<std::size_t>(
      Windows().GetWindowText(hwnd_, title.data(), static_cast<int>(title.size()))));
  SIZE extent{0, 0};
  GetTextExtentPoint32(hdc, title.c_str(), static_cast<int>(title.size()), &extent);
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, Windows().IsWindowEnabled(hwnd_) ? kButtonText : kGrayText);
  // Centred, then shifted 4 pixels right: a 100-pixel-wide button with 40-pixel-wide text starts
  // at x = (100 - 40) / 2 + 4 = 34.
  TextOut(hdc, (client.right - extent.cx) / 2 + 4, (client.bottom - extent.cy) / 2, title.c_str(),
          static_cast<int>(title.size()));
}

} // namespace veq::dialogs
