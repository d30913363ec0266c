// The tooltip control (class TOOLTIPS_CLASS): its tools and settings, answering the TTM_
// messages as the platform's common control does. Nothing is ever shown here; the texts are
// kept for whoever asks.
#pragma once

#include "platform/ui/ui_types.h"
#include "platform/wintypes.h"

#include <string>
#include <vector>

namespace veq::platform {

class ToolTipWindow {
public:
  // Handles a TTM_ message; returns false for any other message, which the caller leaves to
  // DefWindowProc.
  bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

private:
  struct Tool {
    UINT flags = 0;
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    RECT rect{0, 0, 0, 0};
    std::string text;
  };

  Tool* FindTool(const TOOLINFO* wanted);

  std::vector<Tool> tools_;
  COLORREF text_color_ = 0;
  LRESULT max_width_ = -1;
  bool active_ = true;
};

} // namespace veq::platform
