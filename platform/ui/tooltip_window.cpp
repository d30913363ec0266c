/*
 * Emulates a tooltip control's state in memory: a list of tools keyed by owner window and id, plus
 * text color, maximum width and an active flag. Handle decodes tooltip messages whose lParam
 * points at a TOOLINFO, sets *result and returns true for those it handles, and returns false for
 * all others.
 */
#include "platform/ui/tooltip_window.h"

#include "platform/ui/ansi_text.h"

#include <cstdint>

namespace veq::platform {

namespace {

// Text is copied into the tool, so the caller's buffer need not outlive the message.
std::string TextOf(const TOOLINFO* source) {
  // A text pointer of -1 asks the platform to call back for the text; we keep none.
  if (!source->lpszText || reinterpret_cast<std::intptr_t>(source->lpszText) == -1)
    return std::string();
  return std::string(source->lpszText);
}

} // namespace

ToolTipWindow::Tool* ToolTipWindow::FindTool(const TOOLINFO* wanted) {
  if (!wanted)
    return nullptr;
  for (Tool& tool : tools_)
    if (tool.hwnd == wanted->hwnd && tool.id == wanted->uId)
      return &tool;
  return nullptr;
}

bool ToolTipWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* info = reinterpret_cast<TOOLINFO*>(lParam);
  *result = 0;
  switch (message) {
  case TTM_ADDTOOL: {
    if (!info) {
      *result = FALSE;
      return true;
    }
    // Adding a tool with an owner and id already present replaces that entry instead of creating a
    // duplicate.
    Tool tool{info->uFlags, info->hwnd, info->uId, info->rect, TextOf(info)};
    if (Tool* existing = FindTool(info))
      *existing = tool;
    else
      tools_.push_back(tool);
    *result = TRUE;
    return true;
  }
  case TTM_DELTOOL:
    if (info)
      std::erase_if(tools_, [info](const Tool& tool) {
        return tool.hwnd == info->hwnd && tool.id == info->uId;
      });
    return true;
  case TTM_UPDATETIPTEXT:
    if (Tool* tool = FindTool(info))
      tool->text = TextOf(info);
    return true;
  case TTM_GETTEXT:
    if (Tool* tool = FindTool(info))
      CopyAnsi(tool->text, info->lpszText, wParam ? static_cast<int>(wParam) : 80);
    else if (info && info->lpszText)
      info->lpszText[0] = '\0';
    return true;
  case TTM_GETTOOLCOUNT:
    *result = static_cast<LRESULT>(tools_.size());
    return true;
  case TTM_SETTIPTEXTCOLOR:
    text_color_ = static_cast<COLORREF>(wParam);
    return true;
  case TTM_GETTIPTEXTCOLOR:
    *result = static_cast<LRESULT>(text_color_);
    return true;
  case TTM_SETMAXTIPWIDTH:
    *result = max_width_;
    max_width_ = lParam;
    return true;
  case TTM_GETMAXTIPWIDTH:
    *result = max_width_;
    return true;
  case TTM_ACTIVATE:
    active_ = wParam != 0;
    return true;
  default:
    return false;
  }
}

} // namespace veq::platform
