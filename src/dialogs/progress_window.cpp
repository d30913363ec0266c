#include "src/dialogs/progress_window.h"

#include "platform/platform.h"
#include "platform/text/text.h"
#include "platform/ui/driver.h"

#include <algorithm>

namespace veq::dialogs {

namespace {

platform::Driver* CurrentDriver() {
  if (!platform::IsInstalled())
    return nullptr;
  return platform::Current().driver.get();
}

} // namespace

ProgressWindow::~ProgressWindow() {
  Destroy();
}

const std::string& ProgressWindow::Text() const {
  static const std::string initial = text::Utf8ToAnsi("进度 ...");
  return created_ ? text_ : initial;
}

void ProgressWindow::Show(const std::string& text) {
  if (created_)
    return;
  created_ = true;
  visible_ = true;
  text_ = text;
  position_ = 0;
  if (platform::Driver* driver = CurrentDriver())
    driver->ShowProgress(text::AnsiToUtf8(text_));
}

void ProgressWindow::SetPosition(int position) {
  if (!created_)
    return;
  position = std::clamp(position, 0, 100);
  if (position == position_)
    return;
  position_ = position;
  if (!visible_)
    return;
  if (platform::Driver* driver = CurrentDriver())
    driver->SetProgress(position_);
}

void ProgressWindow::Hide() {
  if (!visible_)
    return;
  visible_ = false;
  if (platform::Driver* driver = CurrentDriver())
    driver->HideProgress();
}

void ProgressWindow::Destroy() {
  Hide();
  created_ = false;
  position_ = 0;
}

} // namespace veq::dialogs
