/*
 * Shows a picture inside a dialog control that it subclasses: Attach installs HandleMessage and
 * keeps the previous handler, which gets every message not handled here. LoadBanner picks a file
 * under InstallPath or a built-in resource and hands the bytes to Show, which decodes them into
 * frames and starts a worker thread when there is more than one. The worker only advances
 * current_frame_ on each frame's delay, and WM_PRINTCLIENT draws the frame it names. StopAnimation
 * runs before frames_ is replaced and when the window or object goes away.
 */
#include "src/dialogs/picture_control.h"

#include "platform/platform.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "platform/ui/control_types.h"
#include "src/control/control_settings.h"
#include "src/resources/banners.h"

#include <chrono>
#include <string>
#include <vector>

namespace veq::dialogs {

namespace {

// The resource type of our own pictures, named in the control's text when one is shown.
constexpr const char* kPictureResourceType = "RWKIMAGE";

platform::WindowManager& Windows() {
  return *platform::Current().windows;
}

// The last part of a path ("IMAGE_ABOUTDLG.gif"), ANSI.
std::string FileNameOf(const std::string& ansi) {
  // For "\图片\IMAGE_ABOUTDLG.gif" the last separator gives "IMAGE_ABOUTDLG.gif"; a name with
  // neither kind of slash comes back whole.
  std::size_t slash = ansi.find_last_of("\\/");
  return slash == std::string::npos ? ansi : ansi.substr(slash + 1);
}

} // namespace

std::string InstallPath() {
  return platform::ReadStringValue(HKEY_LOCAL_MACHINE, control::ProductKeyPath(), "InstallPath")
      .value_or(std::string());
}

PictureControl::~PictureControl() {
  // The animator is joined first so no thread outlives the object; after WM_DESTROY hwnd_ is null,
  // so no handler is put back on a dead window.
  StopAnimation();
  if (hwnd_ && platform::IsInstalled() && Windows().IsWindow(hwnd_))
    Windows().SubclassWindow(hwnd_, std::move(previous_));
}

bool PictureControl::Attach(HWND dialog, int id) {
  HWND control = Windows().GetDlgItem(dialog, id);
  if (!control)
    return false;
  hwnd_ = control;
  previous_ = Windows().SubclassWindow(
      control, [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        return HandleMessage(hwnd, message, wParam, lParam);
      });
  return true;
}

bool PictureControl::LoadBanner(const std::string& file_name, int resource_id) {
  std::string folder = InstallPath();
  if (folder.empty())
    return false;
  // No separator is added, so file_name has to start with one.
  std::string path = folder + file_name;
  platform::FileSystem& files = *platform::Current().files;
  if (files.Exists(platform::NativePath(path))) {
    std::optional<std::string> bytes = files.ReadAll(platform::NativePath(path));
    if (bytes)
      return Show(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()),
                  FileNameOf(file_name));
    return false;
  }
  // The site has no picture of its own here: ours.
  const std::vector<std::uint8_t> resource = resources::LoadPictureResource(resource_id);
  return !resource.empty() &&
         Show(resource, std::string(kPictureResourceType) + " " + std::to_string(resource_id));
}

bool PictureControl::Show(std::span<const std::uint8_t> data, const std::string& name) {
  std::vector<platform::PictureFrame> frames;
  // A failing decoder, or one that yields no frames, falls back to a single still frame with delay
  // 0, which never animates.
  if (FAILED(platform::Current().gdi->LoadPictureFrames(data, &frames)) || frames.empty()) {
    std::shared_ptr<platform::Picture> still;
    if (FAILED(platform::Current().gdi->LoadPicture(data, &still)) || !still)
      return false;
    frames.push_back(platform::PictureFrame{still, 0});
  }
  // The worker reads frames_ without a lock, so it must be stopped before frames_ is swapped.
  StopAnimation();
  frames_ = std::move(frames);
  current_frame_ = 0;
  if (frames_.size() > 1)
    StartAnimation();
  if (hwnd_) {
    Windows().SetWindowText(hwnd_, name);
    Windows().InvalidateRect(hwnd_, nullptr, TRUE);
  }
  return true;
}

LRESULT PictureControl::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_PRINTCLIENT: {
    if (frames_.empty())
      return 0;
    std::size_t frame = current_frame_.load();
    // An out-of-range index falls back to frame 0.
    platform::Picture& picture = *frames_[frame < frames_.size() ? frame : 0].picture;
    picture.RenderWhole(reinterpret_cast<HDC>(wParam), 0, 0, picture.PixelWidth(),
                        picture.PixelHeight());
    return 1;
  }
  case WM_DESTROY: {
    StopAnimation();
    // The previous handler is moved out and hwnd_ cleared before forwarding, so the destructor
    // skips restoring a handler on the destroyed window.
    platform::MessageHandler previous = std::move(previous_);
    hwnd_ = nullptr;
    return previous ? previous(hwnd, message, wParam, lParam) : 0;
  }
  default:
    return previous_ ? previous_(hwnd, message, wParam, lParam) : 0;
  }
}

int PictureControl::FrameDelayMs(int delay_centiseconds) {
  // For example 8 hundredths give 80 ms, while 0 to 4 give 100 ms.
  return delay_centiseconds < 5 ? 100 : delay_centiseconds * 10;
}

void PictureControl::StartAnimation() {
  {
    std::lock_guard lock(stop_mutex_);
    stop_ = false;
  }
  animator_ = std::thread([this] { Animate(); });
}

void PictureControl::StopAnimation() {
  if (!animator_.joinable())
    return;
  {
    std::lock_guard lock(stop_mutex_);
    stop_ = true;
  }
  stop_event_.notify_all();
  animator_.join();
}

void PictureControl::Animate() {
  std::size_t frame = 0;
  std::unique_lock lock(stop_mutex_);
  for (;;) {
    auto delay = std::chrono::milliseconds(FrameDelayMs(frames_[frame].delay_centiseconds));
    // The predicate ignores spurious wakeups; the wait answers true only once stop_ is set, which
    // ends the thread.
    if (stop_event_.wait_for(lock, delay, [this] { return stop_; }))
      return;
    // Frames wrap: with 3 frames the index runs 0, 1, 2, 0.
    frame = (frame + 1) % frames_.size();
    current_frame_ = frame;
  }
}

} // namespace veq::dialogs
