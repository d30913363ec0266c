// The progress window (template 206): a small modeless window with a text and a bar from 0 to
// 100, shown while a document is analysed. It is made on the first Show only; a later Show
// keeps the window and its first text. Whoever plays the user (a terminal, a script) watches
// it through the Platform's Driver as well.
#pragma once

#include "platform/ui/dialog.h"

#include <memory>
#include <string>

namespace veq::dialogs {

class ProgressWindow {
public:
  // The window's template and its controls.
  static constexpr int kTemplateId = 206;
  static constexpr int kTextId = 1561;
  static constexpr int kBarId = 1560;

  ProgressWindow() = default;
  ~ProgressWindow();
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  // Creates and shows the window with `text` (ANSI) the first time; later calls do nothing.
  void Show(const std::string& text);
  // Moves the bar (clamped to 0..100). Nothing before the window exists.
  void SetPosition(int position);
  // Hides the window; a later Show does not show it again, as the window already exists.
  void Hide();
  // Ends the window: hides it if shown and forgets it.
  void Destroy();

  bool Created() const { return created_; }
  bool Visible() const { return visible_; }
  int Position() const { return position_; }
  // The text the window shows (ANSI): "进度 ..." until the first Show.
  const std::string& Text() const;
  // The window, while it exists and a window manager is installed; nullptr otherwise.
  HWND Window() const { return window_ ? window_->Window() : nullptr; }

private:
  bool created_ = false;
  bool visible_ = false;
  int position_ = 0;
  std::string text_;
  std::unique_ptr<platform::Dialog> window_;
};

} // namespace veq::dialogs
