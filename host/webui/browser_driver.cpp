/*
 * Turns the host's dialog, menu, message box, file and drag requests into JSON for a browser page
 * and turns its answers back into results. Each request goes out through the channel with Ask; a
 * missing answer counts as a cancel, and CountCancel throws once more than kCancelsAfterStop of
 * those have come. Preset menu commands and drags are used once before the page is asked. Dialog
 * requests are sent with a PNG of the window, control rectangles relative to the window, and the
 * painter's frame offsets; actions the page returns are dropped if they name a control or page the
 * request lacks.
 */
#include "host/webui/browser_driver.h"

#include "platform/platform.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_painter.h"
#include "platform/ui/window_manager.h"

#include <algorithm>
#include <vector>

namespace veq::host::webui {

namespace {

using nlohmann::json;

// The dialog painter's frame around a top-level window's client area: a border, and a
// caption bar when the window has one.
constexpr int kPaintedBorder = 2;
// The picture offset is {2, 26} for a captioned window and {2, 2} otherwise.
constexpr int kPaintedCaption = 24;

// After the session stopped, this many cancels are given before a request is refused.
constexpr int kCancelsAfterStop = 16;

// Recursive: each item carries its own submenu list, empty for a plain item.
json MenuItemsJson(const std::vector<platform::MenuItem>& items) {
  json out = json::array();
  for (const platform::MenuItem& item : items) {
    out.push_back({{"id", item.id},
                   {"text", item.text},
                   {"separator", item.separator},
                   {"enabled", item.enabled},
                   {"checked", item.checked},
                   {"submenu", MenuItemsJson(item.submenu)}});
  }
  return out;
}

// used marks a window already matched to a described control, so two controls with the same id and
// class take different windows.
struct ControlWindow {
  HWND hwnd = nullptr;
  int id = 0;
  std::string class_name;
  bool visible = false;
  bool used = false;
};

// Every control under `parent`, in the order they were made; a property sheet's pages are
// walked into, not listed.
void CollectControls(platform::WindowManager& windows, HWND parent,
                     std::vector<ControlWindow>* out) {
  // Children in z-order from the first, which for dialog controls is the order they were made.
  for (HWND child = windows.GetWindow(parent, GW_CHILD); child;
       child = windows.GetWindow(child, GW_HWNDNEXT)) {
    const std::string class_name = windows.GetClassName(child);
    if (class_name == WC_DIALOG) {
      CollectControls(windows, child, out);
      continue;
    }
    out->push_back(ControlWindow{child, windows.GetDlgCtrlID(child), class_name,
                                 windows.IsWindowVisible(child) != FALSE, false});
  }
}

// The window of a described control: the first unused one of its id and class, a visible one
// before a hidden one.
HWND MatchControl(std::vector<ControlWindow>& controls, const platform::DialogControl& control) {
  // First pass considers visible windows only, the second any left over; a window is taken at most
  // once.
  for (bool visible_only : {true, false}) {
    for (ControlWindow& window : controls) {
      if (window.used || window.id != control.id || window.class_name != control.class_name)
        continue;
      if (visible_only && !window.visible)
        continue;
      window.used = true;
      return window.hwnd;
    }
  }
  return nullptr;
}

// "Filter text|*.bmp;*.jpg|...||" as a list of {"label", "patterns"}.
json FilterList(const std::string& filter) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : filter) {
    if (c == '|') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty())
    parts.push_back(part);
  json out = json::array();
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty() && parts[i + 1].empty())
      break;
    json patterns = json::array();
    std::string pattern;
    for (char c : parts[i + 1] + ";") {
      if (c == ';') {
        if (!pattern.empty())
          patterns.push_back(pattern);
        pattern.clear();
      } else if (c != ' ') {
        pattern += c;
      }
    }
    out.push_back({{"label", parts[i]}, {"patterns", patterns}});
  }
  return out;
}

// Only an integer member counts; a missing, fractional or string value gives the fallback.
int IntOf(const json& object, const char* name, int fallback = 0) {
  auto it = object.find(name);
  return it != object.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

} // namespace

// The choices are the results the buttons allow, each with its name; icons other than the four
// named give an empty string.
json MessageBoxJson(const platform::MessageBoxRequest& request) {
  json choices = json::array();
  for (int result : platform::MessageBoxChoices(request.buttons))
    choices.push_back({{"result", result}, {"name", platform::MessageBoxResultName(result)}});
  const char* icon = request.icon == MB_ICONERROR         ? "error"
                     : request.icon == MB_ICONWARNING     ? "warning"
                     : request.icon == MB_ICONQUESTION    ? "question"
                     : request.icon == MB_ICONINFORMATION ? "information"
                                                          : "";
  return {{"kind", "message_box"},
          {"caption", request.caption},
          {"text", request.text},
          {"icon", icon},
          {"choices", choices}};
}

json MenuJson(const platform::MenuRequest& request) {
  return {{"kind", "menu"},
          {"at", {request.at.x, request.at.y}},
          {"items", MenuItemsJson(request.items)}};
}

json OpenFileJson(const platform::OpenFileRequest& request) {
  return {{"kind", "open_file"},
          {"filter", request.filter},
          {"filters", FilterList(request.filter)},
          {"default_name", request.default_name}};
}

// The rectangle is sent as left, top, width, height.
json DragJson(const platform::DragRequest& request) {
  const RECT& r = request.window_rect;
  return {{"kind", "drag"},
          {"title", request.title},
          {"rect", {r.left, r.top, r.right - r.left, r.bottom - r.top}}};
}

json DialogJson(const platform::DialogRequest& request) {
  // A request without its window (nobody to draw) still lists its controls.
  platform::WindowManager* windows = request.window ? platform::Current().windows.get() : nullptr;
  RECT frame{0, 0, 0, 0};
  bool captioned = false;
  std::vector<ControlWindow> found;
  if (windows) {
    windows->GetWindowRect(request.window, &frame);
    const DWORD style = static_cast<DWORD>(windows->GetWindowLongPtr(request.window, GWL_STYLE));
    // WS_CAPTION is two style bits; only a window with both has a caption bar.
    captioned = (style & WS_CAPTION) == WS_CAPTION;
    CollectControls(*windows, request.window, &found);
  }

  json controls = json::array();
  for (const platform::DialogControl& control : request.controls) {
    json item = {{"id", control.id},
                 {"class", control.class_name},
                 {"kind", control.kind},
                 {"text", control.text},
                 {"enabled", control.enabled},
                 {"visible", control.visible},
                 {"check", control.check},
                 {"items", control.items},
                 {"selected", control.selected},
                 {"selection", control.selection}};
    // Position, size and default flag are added only when a window matches the control; positions
    // are relative to the dialog's outer top-left corner.
    if (HWND hwnd = MatchControl(found, control)) {
      RECT r{0, 0, 0, 0};
      windows->GetWindowRect(hwnd, &r);
      const DWORD style = static_cast<DWORD>(windows->GetWindowLongPtr(hwnd, GWL_STYLE));
      item["x"] = r.left - frame.left;
      item["y"] = r.top - frame.top;
      item["cx"] = r.right - r.left;
      item["cy"] = r.bottom - r.top;
      item["default"] =
          control.class_name == WC_BUTTON && (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    }
    controls.push_back(std::move(item));
  }
  json pages = json::array();
  for (const platform::DialogPage& page : request.pages)
    pages.push_back({{"dialog", page.template_id}, {"caption", page.caption}});
  // A property sheet draws its tabs above the page shown: the band from its top to that
  // page's window, where the page lays its own tabs over the drawn ones.
  int tab_band = 0;
  // The first visible child dialog is the page on show; its top, measured from the sheet's top, is
  // the band height.
  if (windows && !request.pages.empty()) {
    for (HWND child = windows->GetWindow(request.window, GW_CHILD); child;
         child = windows->GetWindow(child, GW_HWNDNEXT)) {
      RECT r{0, 0, 0, 0};
      if (windows->GetClassName(child) == WC_DIALOG && windows->IsWindowVisible(child) &&
          windows->GetWindowRect(child, &r)) {
        tab_band = r.top - frame.top;
        break;
      }
    }
  }
  return {{"kind", "dialog"},
          {"tab_band", tab_band},
          {"dialog", request.template_id},
          {"caption", request.caption},
          {"width", frame.right - frame.left},
          {"height", frame.bottom - frame.top},
          {"picture_offset", {kPaintedBorder, kPaintedBorder + (captioned ? kPaintedCaption : 0)}},
          {"pages", pages},
          {"controls", controls}};
}

// Entries without a string kind or of an unknown kind are skipped, as is set_text without string
// text. Control and value default to 0; multi_select keeps only integer values.
std::vector<platform::DialogAction> DialogActionsFromJson(const json& answer) {
  std::vector<platform::DialogAction> actions;
  auto list = answer.find("actions");
  if (list == answer.end() || !list->is_array())
    return actions;
  using Kind = platform::DialogAction::Kind;
  for (const json& entry : *list) {
    if (!entry.is_object() || !entry.contains("kind") || !entry["kind"].is_string())
      continue;
    const std::string kind = entry["kind"].get<std::string>();
    platform::DialogAction action;
    action.control_id = IntOf(entry, "control");
    action.value = IntOf(entry, "value");
    if (kind == "set_text") {
      action.kind = Kind::kSetText;
      auto text = entry.find("text");
      if (text == entry.end() || !text->is_string())
        continue;
      action.text = text->get<std::string>();
    } else if (kind == "check") {
      action.kind = Kind::kCheck;
    } else if (kind == "select") {
      action.kind = Kind::kSelect;
    } else if (kind == "press") {
      action.kind = Kind::kPress;
    } else if (kind == "page") {
      action.kind = Kind::kPage;
    } else if (kind == "multi_select") {
      action.kind = Kind::kMultiSelect;
      auto values = entry.find("values");
      if (values != entry.end() && values->is_array())
        for (const json& value : *values)
          if (value.is_number_integer())
            action.values.push_back(value.get<int>());
    } else {
      continue;
    }
    actions.push_back(std::move(action));
  }
  return actions;
}

void BrowserDriver::ClearPending() {
  next_menu_command_.reset();
  next_drag_.reset();
}

std::optional<json> BrowserDriver::Ask(json request, std::string picture) {
  // Counts every request sent, answered or not.
  ++requests_asked_;
  return channel_.Ask(std::move(request), std::move(picture));
}

void BrowserDriver::CountCancel(const std::string& description) {
  // The counter is not reset here, so the 17th cancel counted throws.
  if (++cancels_after_stop_ > kCancelsAfterStop)
    throw platform::UnexpectedRequest(description + " was asked after the session ended");
}

int BrowserDriver::AnswerMessageBox(const platform::MessageBoxRequest& request) {
  const std::vector<int> choices = platform::MessageBoxChoices(request.buttons);
  // A result that is not one of the box's choices is treated as no answer.
  if (auto answer = Ask(MessageBoxJson(request))) {
    const int result = IntOf(*answer, "result");
    if (std::find(choices.begin(), choices.end(), result) != choices.end())
      return result;
  }
  // Only a stopping channel or a gone page counts here; other unanswered or invalid results fall
  // through without counting.
  if (channel_.Stopping() || channel_.PageGone())
    CountCancel(platform::DescribeRequest(request));
  // Closing a box is its Cancel, else its No, else its only button.
  for (int result : {IDCANCEL, IDNO})
    if (std::find(choices.begin(), choices.end(), result) != choices.end())
      return result;
  // Yes/No gives IDNO, OK alone gives IDOK.
  return choices.front();
}

UINT BrowserDriver::ChooseMenuCommand(const platform::MenuRequest& request) {
  // A preset command is used once and then cleared; last_pick_taken_ tells whether the menu held
  // it enabled, and 0 means no command.
  if (next_menu_command_) {
    const UINT command = *next_menu_command_;
    next_menu_command_.reset();
    const platform::MenuItem* item = platform::FindMenuItem(request.items, command);
    last_pick_taken_ = item && item->enabled;
    return last_pick_taken_ ? command : 0;
  }
  auto answer = Ask(MenuJson(request));
  if (!answer) {
    CountCancel(platform::DescribeRequest(request));
    return 0;
  }
  const UINT command = static_cast<UINT>(IntOf(*answer, "command"));
  const platform::MenuItem* item = platform::FindMenuItem(request.items, command);
  // A command not in the menu, or disabled, becomes 0.
  return item && item->enabled ? command : 0;
}

std::optional<std::string> BrowserDriver::ChooseOpenFile(const platform::OpenFileRequest& request) {
  auto answer = Ask(OpenFileJson(request));
  if (!answer) {
    CountCancel(platform::DescribeRequest(request));
    return std::nullopt;
  }
  auto path = answer->find("path");
  // An empty path is treated as a cancel, though it is not counted as one.
  if (path == answer->end() || !path->is_string() || path->get<std::string>().empty())
    return std::nullopt;
  return path->get<std::string>();
}

std::optional<platform::DragAnswer>
BrowserDriver::DragWindow(const platform::DragRequest& request) {
  // A preset drag is used once without asking the page.
  if (next_drag_) {
    const platform::DragAnswer drag = *next_drag_;
    next_drag_.reset();
    return drag;
  }
  auto answer = Ask(DragJson(request));
  // An explicit cancel from the page returns nothing without counting; only a missing answer
  // counts.
  if (!answer || answer->value("cancel", false)) {
    if (!answer)
      CountCancel(platform::DescribeRequest(request));
    return std::nullopt;
  }
  return platform::DragAnswer{IntOf(*answer, "dx"), IntOf(*answer, "dy")};
}

std::vector<platform::DialogAction>
BrowserDriver::AnswerDialog(const platform::DialogRequest& request) {
  std::vector<std::uint8_t> picture;
  if (request.window)
    platform::PaintWindowPng(request.window, &picture);
  auto answer = Ask(DialogJson(request), std::string(picture.begin(), picture.end()));
  if (!answer) {
    CountCancel(platform::DescribeRequest(request));
    // No answer presses Cancel, so the dialog closes.
    platform::DialogAction cancel;
    cancel.kind = platform::DialogAction::Kind::kPress;
    cancel.control_id = IDCANCEL;
    return {cancel};
  }
  // Acts on controls the dialog does not have are the page's mistakes, not the person's.
  std::vector<platform::DialogAction> actions = DialogActionsFromJson(*answer);
  std::erase_if(actions, [&](const platform::DialogAction& action) {
    // A page action must name the template id of one of the request's pages in its value; every
    // other kind must name one of the request's control ids.
    if (action.kind == platform::DialogAction::Kind::kPage)
      return std::none_of(
          request.pages.begin(), request.pages.end(),
          [&](const platform::DialogPage& page) { return page.template_id == action.value; });
    return std::none_of(
        request.controls.begin(), request.controls.end(),
        [&](const platform::DialogControl& control) { return control.id == action.control_id; });
  });
  return actions;
}

void BrowserDriver::ShowProgress(const std::string& text_utf8) {
  progress_text_ = text_utf8;
  // Showing starts at position 0; SetProgress reuses this text.
  channel_.SetProgress({{"text", progress_text_}, {"position", 0}});
}

void BrowserDriver::SetProgress(int position) {
  channel_.SetProgress({{"text", progress_text_}, {"position", position}});
}

void BrowserDriver::HideProgress() {
  // A null progress tells the channel there is none to show.
  channel_.SetProgress(nullptr);
}

} // namespace veq::host::webui
