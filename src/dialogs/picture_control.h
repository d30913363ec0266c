// The picture controls of the dialogs: the banner across the top (1605) and the hint picture
// (1606). A site may put its own pictures in the installation folder; a picture control takes
// a template control over, shows the picture at its own size, and names the picture in its
// window text so whoever plays the user sees which one is shown.
//
// An animated picture's frames are shown in turn by a worker thread of the control, stopped
// through its stop event when the control's window is destroyed. The thread only moves the
// frame on: windows belong to the thread that made them, so drawing stays on that thread.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/ui/window_manager.h"
#include "platform/wintypes.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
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
  // `resource_id` (named "RWKIMAGE 251" in the control's text). True when a picture is shown.
  bool LoadBanner(const std::string& file_name, int resource_id);
  // Shows the picture in `data` (GIF, or any format the picture loader reads) under `name`
  // (ANSI). False, and nothing shown, when it cannot be read.
  bool Show(std::span<const std::uint8_t> data, const std::string& name);
  bool HasPicture() const { return !frames_.empty(); }
  std::size_t FrameCount() const { return frames_.size(); }
  bool Animating() const { return animator_.joinable(); }
  // How long a frame stays: 10 ms per hundredth of a second of its delay, and 100 ms for the
  // frames whose delay is below 5.
  static int FrameDelayMs(int delay_centiseconds);

private:
  LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void StartAnimation();
  void StopAnimation();
  void Animate();

  HWND hwnd_ = nullptr;
  platform::MessageHandler previous_;
  std::vector<platform::PictureFrame> frames_; // not changed while the animator runs
  std::atomic<std::size_t> current_frame_{0};
  std::thread animator_;
  std::mutex stop_mutex_;
  std::condition_variable stop_event_;
  bool stop_ = false;
};

} // namespace veq::dialogs
