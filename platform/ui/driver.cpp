/*
 * Gives requests their names and one-line descriptions for errors and logs, lists the results each
 * message-box button set can give, finds menu items by command id, and finds the installed driver.
 * Every DescribeRequest overload starts with RequestKindName and quotes texts with Quoted; the
 * menu form walks the item tree through AppendItems. RequireDriver is where a missing driver
 * becomes UnexpectedRequest.
 */
#include "platform/ui/driver.h"

#include "platform/platform.h"

namespace veq::platform {

const char* RequestKindName(RequestKind kind) {
  switch (kind) {
  case RequestKind::kMessageBox:
    return "message box";
  case RequestKind::kMenu:
    return "menu";
  case RequestKind::kOpenFile:
    return "open-file dialog";
  case RequestKind::kDrag:
    return "window drag";
  case RequestKind::kDialog:
    return "dialog";
  }
  // Each enumerator returns inside the switch, so this is reached only for a value outside them.
  return "request";
}

std::vector<int> MessageBoxChoices(UINT buttons) {
  // Only the MB_TYPEMASK bits choose the set, so icon or default-button bits make no difference;
  // MB_OK and any type not listed give {IDOK}.
  switch (buttons & MB_TYPEMASK) {
  case MB_OKCANCEL:
    return {IDOK, IDCANCEL};
  case MB_ABORTRETRYIGNORE:
    return {IDABORT, IDRETRY, IDIGNORE};
  case MB_YESNOCANCEL:
    return {IDYES, IDNO, IDCANCEL};
  case MB_YESNO:
    return {IDYES, IDNO};
  case MB_RETRYCANCEL:
    return {IDRETRY, IDCANCEL};
  default:
    return {IDOK};
  }
}

const char* MessageBoxResultName(int result) {
  switch (result) {
  case IDOK:
    return "OK";
  case IDCANCEL:
    return "Cancel";
  case IDABORT:
    return "Abort";
  case IDRETRY:
    return "Retry";
  case IDIGNORE:
    return "Ignore";
  case IDYES:
    return "Yes";
  case IDNO:
    return "No";
  default:
    return "no button";
  }
}

// The search is depth-first in item order, so the first match wins when an id repeats. Submenu
// entries and separators are never matched themselves.
const MenuItem* FindMenuItem(const std::vector<MenuItem>& items, UINT id) {
  for (const MenuItem& item : items) {
    if (!item.submenu.empty()) {
      if (const MenuItem* inner = FindMenuItem(item.submenu, id))
        return inner;
    } else if (!item.separator && item.id == id) {
      return &item;
    }
  }
  return nullptr;
}

namespace {

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

void AppendItems(const std::vector<MenuItem>& items, std::string& out) {
  for (const MenuItem& item : items) {
    if (item.separator)
      continue;
    // This needs a non-empty out. DescribeRequest seeds it with "[" and each submenu appends " ["
    // before recursing, so the first item of every list gets no comma. Items 1 "Open", a
    // separator, then "More" holding 2 "Save" give [1 "Open", "More" [2 "Save"]].
    if (out.back() != '[')
      out += ", ";
    if (!item.submenu.empty()) {
      out += Quoted(item.text) + " [";
      AppendItems(item.submenu, out);
      out += "]";
      continue;
    }
    out += std::to_string(item.id) + " " + Quoted(item.text);
    // Disabled items are also marked "(grayed)", because enabled is false for both.
    if (!item.enabled)
      out += " (grayed)";
  }
}

} // namespace

std::string DescribeRequest(const MessageBoxRequest& request) {
  return std::string(RequestKindName(RequestKind::kMessageBox)) + " " + Quoted(request.caption) +
         ": " + Quoted(request.text);
}

std::string DescribeRequest(const MenuRequest& request) {
  std::string items = "[";
  AppendItems(request.items, items);
  return std::string(RequestKindName(RequestKind::kMenu)) + " " + items + "]";
}

std::string DescribeRequest(const OpenFileRequest& request) {
  return std::string(RequestKindName(RequestKind::kOpenFile)) + " " + Quoted(request.filter) +
         ", default name " + Quoted(request.default_name);
}

std::string DescribeRequest(const DragRequest& request) {
  // Only the top-left corner is given; the window's size is left out.
  return std::string(RequestKindName(RequestKind::kDrag)) + " of " + Quoted(request.title) +
         " at (" + std::to_string(request.window_rect.left) + ", " +
         std::to_string(request.window_rect.top) + ")";
}

std::string DescribeRequest(const DialogRequest& request) {
  return std::string(RequestKindName(RequestKind::kDialog)) + " " +
         std::to_string(request.template_id) + " " + Quoted(request.caption);
}

// This is a no-op by default, so a driver overrides it only when it wants to see how dialogs end.
void Driver::DialogEnded(const DialogRequest&, INT_PTR) {}

Driver& RequireDriver(const std::string& description) {
  // This throws both when no platform is installed and when the platform has no driver. The
  // description starts the message, for example: dialog 101 "Setup" was asked, but no driver is
  // installed to answer it.
  if (!IsInstalled() || !Current().driver)
    throw UnexpectedRequest(description + " was asked, but no driver is installed to answer it");
  return *Current().driver;
}

} // namespace veq::platform
