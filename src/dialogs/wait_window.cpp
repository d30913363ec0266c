/*
 * Implements a full-screen, modeless wait window that paints a bitmap centred over the screen
 * without erasing what lies beneath. The bitmap is loaded when the dialog initialises and released
 * both on destroy and in the destructor. Release clears the handle, so the second call does
 * nothing. The picture is drawn only in answer to WM_PRINTCLIENT.
 */
#include "src/dialogs/wait_window.h"

#include "platform/gdi/gdi.h"
#include "platform/platform.h"
#include "src/resources/bitmaps.h"
#include "src/resources/dialog_templates.h"

namespace veq::dialogs {

WaitWindow::WaitWindow() : Dialog(*resources::LoadDialogTemplate(resources::IDD_WAIT)) {}

WaitWindow::~WaitWindow() {
  DestroyWindow();
  ReleasePicture();
}

// DeleteObject is skipped when the platform is not installed, but the handle is cleared in either
// case.
void WaitWindow::ReleasePicture() {
  if (picture_ && platform::IsInstalled())
    DeleteObject(picture_);
  picture_ = nullptr;
}

BOOL WaitWindow::OnInitDialog() {
  picture_ = resources::LoadBitmapStretched(resources::IDB_WAIT, 0, 0);
  platform::WindowManager& windows = Windows();
  int width = windows.GetSystemMetrics(SM_CXSCREEN);
  int height = windows.GetSystemMetrics(SM_CYSCREEN);
  // The full screen, so centred on it as well.
  windows.SetWindowPos(Window(), HWND_TOP, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

void WaitWindow::OnDestroy() {
  ReleasePicture();
}

LRESULT WaitWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_ERASEBKGND:
    return TRUE; // what lies under the window stays visible
  case WM_PRINTCLIENT: {
    if (!picture_)
      return 0;
    BITMAP info{};
    platform::Current().gdi->GetBitmapInfo(picture_, &info);
    RECT client{};
    Windows().GetClientRect(Window(), &client);
    HDC hdc = reinterpret_cast<HDC>(wParam);
    HDC source = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(source, picture_);
    // Centring example: a 1920×1080 client area and a 200×100 bitmap give x = 860 and y = 490. A
    // bitmap larger than the client area gives negative offsets.
    BitBlt(hdc, (client.right - info.bmWidth) / 2, (client.bottom - info.bmHeight) / 2,
           info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
    // The original object is selected back before the memory DC is deleted, so the bitmap is not
    // left selected into a deleted DC.
    SelectObject(source, old);
    DeleteDC(source);
    return 1;
  }
  default:
    return Dialog::WindowProc(message, wParam, lParam);
  }
}

} // namespace veq::dialogs
