/*
 * Keeps a progress state (created, visible, text, a 0..100 position) and mirrors it to an optional
 * dialog window and the platform Driver, either of which may be absent. Show creates both once;
 * SetPosition and Hide act only after that, and Destroy resets the state so a later Show starts
 * over.
 */
#include "src/dialogs/progress_window.h"

#include "platform/platform.h"
#include "platform/text/text.h"
#include "platform/ui/driver.h"
#include "src/resources/dialog_templates.h"
#include "src/resources/texts.h"

#include <algorithm>

namespace veq::dialogs {

namespace {

platform::Driver* CurrentDriver() {
  if (!platform::IsInstalled())
    return nullptr;
  return platform::Current().driver.get();
}

bool HasWindows() {
  return platform::IsInstalled() && platform::Current().windows;
}

} // namespace

ProgressWindow::~ProgressWindow() {
  Destroy();
}

const std::string& ProgressWindow::Text() const {
  // Loaded on the first call; the returned reference stays valid because the string is static.
  static const std::string initial = resources::Text(resources::texts::kProgressInitial);
  return created_ ? text_ : initial;
}

void ProgressWindow::Show(const std::string& text) {
  if (created_)
    return;
  created_ = true;
  visible_ = true;
  text_ = text;
  position_ = 0;
  if (HasWindows()) {
    window_ = std::make_unique<platform::Dialog>(*resources::LoadDialogTemplate(kTemplateId));
    if (window_->Create(nullptr)) {
      window_->SetDlgItemText(kTextId, text_);
      window_->SendDlgItemMessage(kBarId, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    } else {
      // A failed Create leaves the state created but without a window, so later calls only reach
      // the driver.
      window_.reset();
    }
  }
  if (platform::Driver* driver = CurrentDriver())
    driver->ShowProgress(text::AnsiToUtf8(text_));
}

void ProgressWindow::SetPosition(int position) {
  if (!created_)
    return;
  position = std::clamp(position, 0, 100);
  // Clamped first, so 150 and then 120 both become 100 and the second call does nothing.
  if (position == position_)
    return;
  position_ = position;
  if (window_)
    window_->SendDlgItemMessage(kBarId, PBM_SETPOS, static_cast<WPARAM>(position_));
  // The bar keeps moving while hidden, but the driver is told only while visible.
  if (!visible_)
    return;
  if (platform::Driver* driver = CurrentDriver())
    driver->SetProgress(position_);
}

void ProgressWindow::Hide() {
  if (!visible_)
    return;
  visible_ = false;
  if (window_ && HasWindows())
    platform::Current().windows->ShowWindow(window_->Window(), SW_HIDE);
  if (platform::Driver* driver = CurrentDriver())
    driver->HideProgress();
}

void ProgressWindow::Destroy() {
  Hide();
  if (window_ && HasWindows())
    window_->DestroyWindow();
  window_.reset();
  created_ = false;
  position_ = 0;
}

} // namespace veq::dialogs
