/*
 * Renders each Driver request as plain text on out_ and reads answers one line at a time from in_
 * through ReadLine, which trims the line and throws UnexpectedRequest once input ends. Message
 * box, menu, drag and dialog handlers loop and re-prompt on answers they cannot use, so the only
 * way out without a valid answer is end of input. Progress keeps its text, position and shown flag
 * between calls and is drawn as one line that carriage returns overwrite.
 */
#include "platform/ui/terminal_driver.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace veq::platform {

namespace {

// Shown next to the English result name and also accepted as a typed answer; any id not listed
// gives "?".
const char* ButtonLabel(int result) {
  switch (result) {
  case IDOK:
    return "确定";
  case IDCANCEL:
    return "取消";
  case IDABORT:
    return "中止";
  case IDRETRY:
    return "重试";
  case IDIGNORE:
    return "忽略";
  case IDYES:
    return "是";
  case IDNO:
    return "否";
  default:
    return "?";
  }
}

// Exact match only: a value with no icon part, or any other combination, gives nullptr, and the
// caption line then omits the icon.
const char* IconLabel(UINT icon) {
  switch (icon) {
  case MB_ICONERROR:
    return "error";
  case MB_ICONQUESTION:
    return "question";
  case MB_ICONWARNING:
    return "warning";
  case MB_ICONINFORMATION:
    return "information";
  default:
    return nullptr;
  }
}

// A line of only whitespace becomes empty, which the menu, file and drag prompts treat as none or
// cancel.
std::string Trim(const std::string& text) {
  auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos)
    return {};
  auto end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  return text;
}

// A whole decimal number, or nothing.
std::optional<long> ParseNumber(const std::string& text) {
  if (text.empty())
    return std::nullopt;
  char* end = nullptr;
  // strtol skips leading whitespace and accepts a sign, but end must reach the last character, so
  // "12x" is rejected while "-3" parses and is then refused by the caller's positive check.
  long value = std::strtol(text.c_str(), &end, 10);
  if (end != text.c_str() + text.size())
    return std::nullopt;
  return value;
}

void PrintItems(std::ostream& out, const std::vector<MenuItem>& items, int depth) {
  // Two spaces plus two per level, so a depth-1 submenu is indented by 4. Items with a submenu
  // print as a heading without an id, so only leaf items show numbers.
  std::string indent(2 + depth * 2, ' ');
  for (const MenuItem& item : items) {
    if (item.separator) {
      out << indent << "-----\n";
    } else if (!item.submenu.empty()) {
      out << indent << item.text << ":\n";
      PrintItems(out, item.submenu, depth + 1);
    } else {
      out << indent << item.id << "  " << item.text << (item.enabled ? "" : "  (grayed)") << "\n";
    }
  }
}

} // namespace

std::string TerminalDriver::ReadLine(const std::string& description) {
  // Flushed so the prompt appears before getline blocks.
  out_ << "> " << std::flush;
  std::string line;
  if (!std::getline(in_, line)) {
    out_ << "\n";
    throw UnexpectedRequest("no answer could be read for the " + description);
  }
  return Trim(line);
}

int TerminalDriver::AnswerMessageBox(const MessageBoxRequest& request) {
  std::string description = DescribeRequest(request);
  std::vector<int> choices = MessageBoxChoices(request.buttons);
  out_ << "\n[" << request.caption << "]";
  if (const char* icon = IconLabel(request.icon))
    out_ << " (" << icon << ")";
  out_ << "\n" << request.text << "\n ";
  // Choices are numbered from 1, matching the numbers accepted below.
  for (std::size_t index = 0; index < choices.size(); ++index)
    out_ << " " << index + 1 << ") " << ButtonLabel(choices[index]) << " "
         << Lower(MessageBoxResultName(choices[index]));
  out_ << "\n";
  if (choices.size() == 1) {
    // A lone OK still waits for the person, so a message is never scrolled away unread.
    ReadLine(description);
    return choices.front();
  }
  for (;;) {
    std::string answer = Lower(ReadLine(description));
    for (std::size_t index = 0; index < choices.size(); ++index) {
      int choice = choices[index];
      std::string name = Lower(MessageBoxResultName(choice));
      // Accepts the 1-based number, the lowercase result name, the label or a single letter. A
      // single letter picks the first choice in order whose name starts with it, so with yes and
      // no, "y" answers yes.
      if (answer == std::to_string(index + 1) || answer == name || answer == ButtonLabel(choice) ||
          (answer.size() == 1 && answer[0] == name[0]))
        return choice;
    }
    out_ << "please answer with a number from 1 to " << choices.size() << "\n";
  }
}

UINT TerminalDriver::ChooseMenuCommand(const MenuRequest& request) {
  std::string description = DescribeRequest(request);
  out_ << "\n[menu]\n";
  PrintItems(out_, request.items, 0);
  out_ << "  command id (empty: none)\n";
  for (;;) {
    std::string answer = ReadLine(description);
    // An empty line and "0" both dismiss, matching a scripted command 0.
    if (answer.empty() || answer == "0")
      return 0;
    std::optional<long> id = ParseNumber(answer);
    // Unparsable or non-positive input yields no item and the "no such command" reply.
    const MenuItem* item =
        id && *id > 0 ? FindMenuItem(request.items, static_cast<UINT>(*id)) : nullptr;
    if (item && item->enabled)
      return item->id;
    out_ << (item ? "that item is grayed" : "no such command") << "\n";
  }
}

std::optional<std::string> TerminalDriver::ChooseOpenFile(const OpenFileRequest& request) {
  out_ << "\n[open file] " << request.filter << "\n  default name: " << request.default_name
       << "\n  path (empty: cancel)\n";
  std::string answer = ReadLine(DescribeRequest(request));
  // The path is returned as typed; it is not checked for existence.
  if (answer.empty())
    return std::nullopt;
  return answer;
}

std::optional<DragAnswer> TerminalDriver::DragWindow(const DragRequest& request) {
  std::string description = DescribeRequest(request);
  out_ << "\n[drag] \"" << request.title << "\" at (" << request.window_rect.left << ", "
       << request.window_rect.top << ")\n  move by: dx dy (empty: cancel)\n";
  for (;;) {
    std::string answer = ReadLine(description);
    if (answer.empty())
      return std::nullopt;
    std::istringstream fields(answer);
    DragAnswer drag;
    std::string rest;
    // Exactly two integers are accepted: "10 -4" works, while "10 -4 x" and "10" are asked again.
    if (fields >> drag.dx >> drag.dy && !(fields >> rest))
      return drag;
    out_ << "please answer with two numbers, for example: 10 -4\n";
  }
}

std::vector<DialogAction> TerminalDriver::AnswerDialog(const DialogRequest& request) {
  std::string description = DescribeRequest(request);
  out_ << "\n[dialog " << request.template_id << "] " << request.caption << "\n";
  if (!request.pages.empty()) {
    out_ << "  pages:";
    for (const DialogPage& page : request.pages)
      out_ << (page.template_id == request.template_id ? "  *" : "  ") << page.template_id << " "
           << page.caption;
    out_ << "\n";
  }
  for (const DialogControl& control : request.controls) {
    if (!control.visible)
      continue;
    // The control's kind is preferred; the raw class name is shown only when kind is empty.
    out_ << "  " << control.id << " " << (control.kind.empty() ? control.class_name : control.kind)
         << " \"" << control.text << "\"";
    if (control.check)
      out_ << " checked";
    for (std::size_t index = 0; index < control.items.size(); ++index)
      out_ << (index == 0 ? " [" : ", ") << index << ":" << control.items[index]
           << (index + 1 == control.items.size() ? "]" : "");
    // A multi-selection list takes precedence; otherwise a negative selected prints nothing.
    if (!control.selection.empty()) {
      out_ << " selected";
      for (int index : control.selection)
        out_ << " " << index;
    } else if (control.selected >= 0) {
      out_ << " selected " << control.selected;
    }
    if (!control.enabled)
      out_ << " (disabled)";
    out_ << "\n";
  }
  out_ << "  actions, one a line: text ID TEXT | check ID 0|1 | select ID INDEX |"
          " multiselect ID INDEX... | press ID | page TEMPLATE\n";
  std::vector<DialogAction> actions;
  for (;;) {
    std::string line = ReadLine(description);
    std::istringstream fields(line);
    std::string verb;
    int id = 0;
    // Every verb needs an integer second field; for "page" that integer is the template id, not a
    // control id.
    if (!(fields >> verb >> id)) {
      out_ << "please give an action and a control id\n";
      continue;
    }
    verb = Lower(verb);
    DialogAction action;
    action.control_id = id;
    if (verb == "press" || verb == "page") {
      // Either changes what the dialog shows, so it ends the turn.
      action.kind = verb == "press" ? DialogAction::Kind::kPress : DialogAction::Kind::kPage;
      if (action.kind == DialogAction::Kind::kPage) {
        action.control_id = 0;
        action.value = id;
      }
      actions.push_back(action);
      return actions;
    }
    if (verb == "text") {
      action.kind = DialogAction::Kind::kSetText;
      // Takes the rest of the line after skipping whitespace, so the text may contain spaces and
      // may be empty.
      std::getline(fields >> std::ws, action.text);
    } else if (verb == "multiselect") {
      action.kind = DialogAction::Kind::kMultiSelect;
      // Reads integers until the first non-integer token and stops there without complaint.
      for (int index = 0; fields >> index;)
        action.values.push_back(index);
    } else if ((verb == "check" || verb == "select") && fields >> action.value) {
      action.kind = verb == "check" ? DialogAction::Kind::kCheck : DialogAction::Kind::kSelect;
    } else {
      out_ << "unknown action: " << line << "\n";
      continue;
    }
    // Actions accumulate across lines until press or page; if input ends first, ReadLine throws
    // and the collected actions are lost.
    actions.push_back(action);
  }
}

void TerminalDriver::DrawProgress() {
  constexpr int kCells = 10;
  // Integer scaling to 10 cells: position 55 gives 5 filled cells and 5 blanks.
  int filled = progress_position_ * kCells / 100;
  out_ << "\r" << Trim(progress_text_) << " [" << std::string(filled, '#')
       << std::string(kCells - filled, ' ') << "] " << progress_position_ << "%" << std::flush;
}

void TerminalDriver::ShowProgress(const std::string& text_utf8) {
  progress_text_ = text_utf8;
  progress_position_ = 0;
  progress_shown_ = true;
  DrawProgress();
}

void TerminalDriver::SetProgress(int position) {
  // Clamped to 0–100, so 150 draws as 100%. A position set before ShowProgress is replaced by
  // ShowProgress's reset to 0.
  progress_position_ = std::clamp(position, 0, 100);
  if (progress_shown_)
    DrawProgress();
}

void TerminalDriver::HideProgress() {
  if (!progress_shown_)
    return;
  progress_shown_ = false;
  // The newline ends the line that was being redrawn, so later output starts on a fresh line.
  out_ << "\n" << std::flush;
}

} // namespace veq::platform
