// The wait window (template 217): a borderless popup without caption, shown while a lengthy
// step runs. It covers the whole screen without erasing what lies under it, with the wait
// picture (bitmap 415) in its middle; the caller destroys it when the step ends.
#pragma once

#include "platform/ui/dialog.h"

namespace veq::dialogs {

class WaitWindow : public platform::Dialog {
public:
  WaitWindow();
  ~WaitWindow() override;

  // Makes the window, modeless, over `owner`; false when it could not be made.
  bool Show(HWND owner) { return Create(owner); }
  bool HasPicture() const { return picture_ != nullptr; }

protected:
  BOOL OnInitDialog() override;
  void OnDestroy() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
  void ReleasePicture();

  HBITMAP picture_ = nullptr;
};

} // namespace veq::dialogs
