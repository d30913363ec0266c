// The picture controls of the dialogs: the banner across the top (1605) and the hint picture
// (1606). A site may put its own pictures in the installation folder; a picture control takes
// a template control over, shows the picture's first frame at its own size, and names the
// picture in its window text so whoever plays the user sees which one is shown.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/ui/window_manager.h"
#include "platform/wintypes.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace veq::dialogs {

// "InstallPath" of the machine-wide product key (ANSI); empty when not set.
std::string InstallPath();

class PictureControl {
public:
  PictureControl() = default;
  ~PictureControl();
  PictureControl(const PictureControl&) = delete;
  PictureControl& operator=(const PictureControl&) = delete;

  // Takes over the control `id` of the dialog window; false when there is none.
  bool Attach(HWND dialog, int id);
  // The banner rule: nothing when InstallPath is empty; else the file InstallPath + `file_name`
  // (ANSI, for example "\图片\IMAGE_ABOUTDLG.gif") when it exists, else the picture resource
  // `resource_id`. True when a picture is shown.
  bool LoadBanner(const std::string& file_name, int resource_id);
  // Shows the picture in `data` (GIF, or any format the picture loader reads) under `name`
  // (ANSI). False, and nothing shown, when it cannot be read.
  bool Show(std::span<const std::uint8_t> data, const std::string& name);
  bool HasPicture() const { return !frames_.empty(); }
  std::size_t FrameCount() const { return frames_.size(); }

private:
  LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  HWND hwnd_ = nullptr;
  platform::MessageHandler previous_;
  std::vector<platform::PictureFrame> frames_;
};

} // namespace veq::dialogs
