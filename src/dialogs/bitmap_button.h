// The dialogs' push buttons drawn with a bitmap face of ours, and a second face while the
// mouse is over the button ("hot"). The button is an owner-drawn button of the template; a
// BitmapButton takes it over (subclassing its window) and draws its face, text, focus and
// disabled state itself.
#pragma once

#include "platform/ui/window_manager.h"
#include "platform/wintypes.h"

namespace veq::dialogs {

class BitmapButton {
public:
  BitmapButton() = default;
  ~BitmapButton();
  BitmapButton(const BitmapButton&) = delete;
  BitmapButton& operator=(const BitmapButton&) = delete;

  // Takes over the button `id` of the dialog window with the face bitmaps (resource ids;
  // hot 0 uses the normal face). False when the dialog has no such control.
  bool Attach(HWND dialog, int id, int normal_bitmap, int hot_bitmap = 0);
  HWND Window() const { return hwnd_; }
  bool Hot() const { return hot_; }
  // The bitmap the button shows now.
  int FaceBitmap() const { return hot_ ? hot_bitmap_ : normal_bitmap_; }

private:
  LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void SetHot(bool hot);
  void Draw(HDC hdc);

  HWND hwnd_ = nullptr;
  platform::MessageHandler previous_;
  int normal_bitmap_ = 0;
  int hot_bitmap_ = 0;
  bool hot_ = false;
};

} // namespace veq::dialogs
