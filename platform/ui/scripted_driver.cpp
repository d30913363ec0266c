/*
 * Turns a JSON answers script or builder calls into a first-in, first-out queue of Expectation
 * records, then answers each Driver request by taking the front of that queue. Parsing runs
 * ParseScript → ParseEntry → ParseAction or ParseButton, and each level wraps errors so the final
 * message names the failing entry. Each answering method first appends a SeenRequest to log_, then
 * checks the request against the front expectation and pops it through Take. Any mismatch goes
 * through Fail, which records the message in unexpected_ before throwing UnexpectedRequest.
 * Progress calls are not scripted; they are only recorded in progress_.
 */
#include "platform/ui/scripted_driver.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace veq::platform {

namespace {

using Json = nlohmann::json;

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// ASCII-only lowering: only bytes 'A' to 'Z' move by 32 to their lowercase letters, so UTF-8
// multibyte text passes through unchanged.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  return text;
}

// Integers pass through unchecked here; AnswerMessageBox later rejects any button that is not
// among the request's choices. Names are matched case-insensitively, so "Yes" and "YES" both give
// IDYES.
int ParseButton(const Json& value) {
  if (value.is_number_integer())
    return value.get<int>();
  if (!value.is_string())
    throw std::runtime_error("\"answer\" must be a button name or number");
  static const std::pair<const char*, int> kNames[] = {
      {"ok", IDOK},         {"cancel", IDCANCEL}, {"abort", IDABORT}, {"retry", IDRETRY},
      {"ignore", IDIGNORE}, {"yes", IDYES},       {"no", IDNO}};
  std::string name = Lower(value.get<std::string>());
  for (const auto& [known, id] : kNames)
    if (name == known)
      return id;
  // The error quotes the name as written in the script, not the lowered form.
  throw std::runtime_error("unknown button " + Quoted(value.get<std::string>()) +
                           " (ok, cancel, yes, no, abort, retry, ignore)");
}

// [id, value] pairs of the dialog actions.
const Json& PairAt(const Json& action, const char* key) {
  // Only the control id's type is checked; callers read element 1 with get<>, which throws a JSON
  // exception on a wrong type, and ParseScript wraps that with the entry number.
  const Json& pair = action.at(key);
  if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_integer())
    throw std::runtime_error(std::string("\"") + key + "\" takes [control id, value]");
  return pair;
}

DialogAction ParseAction(const Json& action) {
  // Exactly one key is required, so an object such as {"text": ..., "check": ...} is rejected
  // instead of silently taking whichever key is tested first below.
  if (!action.is_object() || action.size() != 1)
    throw std::runtime_error("a dialog action is one of {\"text\": [id, \"...\"]}, "
                             "{\"check\": [id, 0|1]}, {\"select\": [id, index]}, "
                             "{\"multiselect\": [id, [index, ...]]}, {\"press\": id}, "
                             "{\"page\": template id}");
  if (action.contains("page")) {
    if (!action["page"].is_number_integer())
      throw std::runtime_error("\"page\" takes a page's template id");
    return ScriptedDriver::Page(action["page"].get<int>());
  }
  if (action.contains("multiselect")) {
    const Json& pair = action.at("multiselect");
    // Validated inline rather than through PairAt because the second element must be an array of
    // indexes, not a scalar.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_integer() || !pair[1].is_array())
      throw std::runtime_error("\"multiselect\" takes [control id, [index, ...]]");
    std::vector<int> indexes;
    for (const Json& index : pair[1]) {
      if (!index.is_number_integer())
        throw std::runtime_error("\"multiselect\" takes [control id, [index, ...]]");
      indexes.push_back(index.get<int>());
    }
    return ScriptedDriver::MultiSelect(pair[0].get<int>(), std::move(indexes));
  }
  if (action.contains("press")) {
    if (!action["press"].is_number_integer())
      throw std::runtime_error("\"press\" takes a control id");
    return ScriptedDriver::Press(action["press"].get<int>());
  }
  if (action.contains("text")) {
    const Json& pair = PairAt(action, "text");
    return ScriptedDriver::SetText(pair[0].get<int>(), pair[1].get<std::string>());
  }
  if (action.contains("check")) {
    const Json& pair = PairAt(action, "check");
    // Accepts true or false, or any integer where nonzero means checked, so [1557, 2] checks the
    // box.
    return ScriptedDriver::Check(
        pair[0].get<int>(), pair[1].is_boolean() ? pair[1].get<bool>() : pair[1].get<int>() != 0);
  }
  if (action.contains("select")) {
    const Json& pair = PairAt(action, "select");
    return ScriptedDriver::Select(pair[0].get<int>(), pair[1].get<int>());
  }
  throw std::runtime_error("unknown dialog action " + action.dump());
}

// Keys are tested in the order messagebox, menu, file, drag, dialog, and the first present one
// decides the kind. Other keys are ignored, so {"menu": 1, "file": null} becomes a menu
// expectation, and "answer" matters only beside "messagebox".
ScriptedDriver::Expectation ParseEntry(const Json& entry) {
  if (!entry.is_object())
    throw std::runtime_error("an entry must be an object");
  ScriptedDriver::Expectation expectation;
  if (entry.contains("messagebox")) {
    expectation.kind = RequestKind::kMessageBox;
    expectation.text_contains = entry["messagebox"].get<std::string>();
    // Without "answer" the box is answered with OK, which AnswerMessageBox still checks against
    // the buttons shown.
    expectation.button = entry.contains("answer") ? ParseButton(entry["answer"]) : IDOK;
  } else if (entry.contains("menu")) {
    expectation.kind = RequestKind::kMenu;
    expectation.command = entry["menu"].get<UINT>();
  } else if (entry.contains("file")) {
    expectation.kind = RequestKind::kOpenFile;
    // A null file leaves the optional empty, which ChooseOpenFile returns as a cancel.
    if (!entry["file"].is_null())
      expectation.file = entry["file"].get<std::string>();
  } else if (entry.contains("drag")) {
    expectation.kind = RequestKind::kDrag;
    const Json& drag = entry["drag"];
    if (!drag.is_null()) {
      if (!drag.is_array() || drag.size() != 2)
        throw std::runtime_error("\"drag\" takes [dx, dy] or null");
      // Both elements must be integers; get<int> throws on anything else, and that error is
      // reported with the entry's position.
      expectation.drag = DragAnswer{drag[0].get<int>(), drag[1].get<int>()};
    }
  } else if (entry.contains("dialog")) {
    expectation.kind = RequestKind::kDialog;
    expectation.dialog_id = entry["dialog"].get<int>();
    // A dialog entry without "actions" answers with an empty action list.
    if (entry.contains("actions")) {
      if (!entry["actions"].is_array())
        throw std::runtime_error("\"actions\" must be an array");
      for (const Json& action : entry["actions"])
        expectation.actions.push_back(ParseAction(action));
    }
  } else {
    throw std::runtime_error("an entry needs one of \"messagebox\", \"menu\", \"file\", \"drag\", "
                             "\"dialog\"");
  }
  return expectation;
}

// Every item's text, one a line, submenus included.
void AppendItemTexts(const std::vector<MenuItem>& items, std::string& texts) {
  // Depth-first: each item's text is followed by the texts of its submenu. A separator is skipped
  // before recursing, so nothing under it is listed. A newline is added only between texts.
  for (const MenuItem& item : items) {
    if (item.separator)
      continue;
    if (!texts.empty())
      texts += "\n";
    texts += item.text;
    AppendItemTexts(item.submenu, texts);
  }
}

} // namespace

// Produces the line used in failure messages and DescribeRemaining, for example a menu expectation
// with command 0 ends in "-> dismissed". The final return only covers a kind outside the five
// cases.
std::string DescribeExpectation(const ScriptedDriver::Expectation& expectation) {
  std::string kind = RequestKindName(expectation.kind);
  switch (expectation.kind) {
  case RequestKind::kMessageBox:
    return kind + " containing " + Quoted(expectation.text_contains) + " -> " +
           MessageBoxResultName(expectation.button);
  case RequestKind::kMenu:
    return kind + " -> " +
           (expectation.command ? std::to_string(expectation.command) : "dismissed");
  case RequestKind::kOpenFile:
    return kind + " -> " + (expectation.file ? Quoted(*expectation.file) : "cancelled");
  case RequestKind::kDrag:
    return kind + " -> " +
           (expectation.drag ? "(" + std::to_string(expectation.drag->dx) + ", " +
                                   std::to_string(expectation.drag->dy) + ")"
                             : "cancelled");
  case RequestKind::kDialog:
    return kind + " " + std::to_string(expectation.dialog_id) + " -> " +
           std::to_string(expectation.actions.size()) + " action(s)";
  }
  return kind;
}

// Every builder and LoadScript end here, so answers are given in the order they were appended.
ScriptedDriver& ScriptedDriver::Expect(Expectation expectation) {
  expected_.push_back(std::move(expectation));
  return *this;
}

ScriptedDriver& ScriptedDriver::ExpectMessageBox(std::string text_contains, int button) {
  Expectation expectation;
  expectation.kind = RequestKind::kMessageBox;
  expectation.text_contains = std::move(text_contains);
  expectation.button = button;
  return Expect(std::move(expectation));
}

ScriptedDriver& ScriptedDriver::ExpectMenu(UINT command) {
  Expectation expectation;
  expectation.kind = RequestKind::kMenu;
  expectation.command = command;
  return Expect(std::move(expectation));
}

ScriptedDriver& ScriptedDriver::ExpectOpenFile(std::string path) {
  Expectation expectation;
  expectation.kind = RequestKind::kOpenFile;
  expectation.file = std::move(path);
  return Expect(std::move(expectation));
}

// file stays empty, so the matching ChooseOpenFile call returns nullopt as a cancel.
ScriptedDriver& ScriptedDriver::ExpectOpenFileCancel() {
  Expectation expectation;
  expectation.kind = RequestKind::kOpenFile;
  return Expect(std::move(expectation));
}

ScriptedDriver& ScriptedDriver::ExpectDrag(int dx, int dy) {
  Expectation expectation;
  expectation.kind = RequestKind::kDrag;
  expectation.drag = DragAnswer{dx, dy};
  return Expect(std::move(expectation));
}

// drag stays empty, so DragWindow returns nullopt for this expectation.
ScriptedDriver& ScriptedDriver::ExpectDragCancel() {
  Expectation expectation;
  expectation.kind = RequestKind::kDrag;
  return Expect(std::move(expectation));
}

ScriptedDriver& ScriptedDriver::ExpectDialog(int template_id, std::vector<DialogAction> actions) {
  Expectation expectation;
  expectation.kind = RequestKind::kDialog;
  expectation.dialog_id = template_id;
  expectation.actions = std::move(actions);
  return Expect(std::move(expectation));
}

DialogAction ScriptedDriver::SetText(int control_id, std::string text_utf8) {
  // Fields in order: kind, control id, text, single value, index list.
  return DialogAction{DialogAction::Kind::kSetText, control_id, std::move(text_utf8), 0, {}};
}

DialogAction ScriptedDriver::Check(int control_id, bool checked) {
  return DialogAction{DialogAction::Kind::kCheck, control_id, {}, checked ? 1 : 0, {}};
}

DialogAction ScriptedDriver::Select(int control_id, int index) {
  return DialogAction{DialogAction::Kind::kSelect, control_id, {}, index, {}};
}

DialogAction ScriptedDriver::Press(int control_id) {
  return DialogAction{DialogAction::Kind::kPress, control_id, {}, 0, {}};
}

DialogAction ScriptedDriver::MultiSelect(int control_id, std::vector<int> indexes) {
  return DialogAction{DialogAction::Kind::kMultiSelect, control_id, {}, 0, std::move(indexes)};
}

DialogAction ScriptedDriver::Page(int template_id) {
  // The page's template id goes in value with control id 0, the same layout TerminalDriver builds
  // for a typed "page" line.
  return DialogAction{DialogAction::Kind::kPage, 0, {}, template_id, {}};
}

// The whole script is parsed before anything is returned, and entries are numbered from 1, so a
// bad third entry gives "answers: entry 3 {...}: ...".
std::vector<ScriptedDriver::Expectation> ScriptedDriver::ParseScript(std::string_view json_text) {
  Json script;
  try {
    script = Json::parse(json_text);
  } catch (const Json::exception& error) {
    throw std::runtime_error(std::string("answers: not JSON: ") + error.what());
  }
  if (!script.is_array())
    throw std::runtime_error("answers: the script must be a JSON array");
  std::vector<Expectation> expectations;
  for (std::size_t index = 0; index < script.size(); ++index) {
    try {
      expectations.push_back(ParseEntry(script[index]));
    } catch (const std::exception& error) {
      throw std::runtime_error("answers: entry " + std::to_string(index + 1) + " " +
                               script[index].dump() + ": " + error.what());
    }
  }
  return expectations;
}

void ScriptedDriver::LoadScript(std::string_view json_text) {
  // ParseScript throws before returning on any bad entry, so a faulty script appends nothing; a
  // valid one is added after any expectations already queued.
  for (Expectation& expectation : ParseScript(json_text))
    Expect(std::move(expectation));
}

void ScriptedDriver::LoadScriptFile(const std::string& path) {
  // Binary mode hands the bytes to the JSON parser unchanged.
  std::ifstream file(path, std::ios::binary);
  if (!file)
    throw std::runtime_error("answers: cannot read " + path);
  std::ostringstream content;
  content << file.rdbuf();
  try {
    LoadScript(content.str());
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(path + ": " + error.what());
  }
}

// Returns an empty string when every expectation has been used.
std::string ScriptedDriver::DescribeRemaining() const {
  std::string lines;
  for (const Expectation& expectation : expected_) {
    if (!lines.empty())
      lines += "\n";
    lines += DescribeExpectation(expectation);
  }
  return lines;
}

std::vector<std::string> ScriptedDriver::MessageTexts() const {
  std::vector<std::string> texts;
  for (const SeenRequest& seen : log_)
    if (seen.kind == RequestKind::kMessageBox)
      texts.push_back(seen.text);
  return texts;
}

void ScriptedDriver::Fail(const std::string& message) {
  // Recorded before throwing so Unexpected() still shows the failure even if the code under test
  // catches the exception.
  unexpected_.push_back(message);
  throw UnexpectedRequest(message);
}

// Checks only the kind; content checks such as message text or template id happen in the callers
// before Take. On failure the expectation stays queued.
ScriptedDriver::Expectation ScriptedDriver::Take(RequestKind kind, const std::string& description) {
  if (expected_.empty())
    Fail("unexpected " + description + " (the script has no answer left)");
  if (expected_.front().kind != kind)
    Fail("unexpected " + description + " (the script expects " +
         DescribeExpectation(expected_.front()) + ")");
  Expectation expectation = std::move(expected_.front());
  expected_.pop_front();
  return expectation;
}

int ScriptedDriver::AnswerMessageBox(const MessageBoxRequest& request) {
  std::string description = DescribeRequest(request);
  log_.push_back(SeenRequest{RequestKind::kMessageBox, request.caption, request.text, 0,
                             request.icon, description});
  // The text check runs before Take, so a wrong message box fails without consuming the
  // expectation. An empty text_contains always matches, because find of an empty string returns 0.
  if (!expected_.empty() && expected_.front().kind == RequestKind::kMessageBox &&
      request.text.find(expected_.front().text_contains) == std::string::npos)
    Fail("unexpected " + description + " (the script expects " +
         DescribeExpectation(expected_.front()) + ")");
  Expectation expectation = Take(RequestKind::kMessageBox, description);
  std::vector<int> choices = MessageBoxChoices(request.buttons);
  // Checked after Take, so a scripted button the box does not offer uses up the expectation and
  // then fails.
  if (std::find(choices.begin(), choices.end(), expectation.button) == choices.end())
    Fail(description + ": the scripted answer " + MessageBoxResultName(expectation.button) +
         " is not one of its buttons");
  return expectation.button;
}

UINT ScriptedDriver::ChooseMenuCommand(const MenuRequest& request) {
  std::string description = DescribeRequest(request);
  std::string texts;
  AppendItemTexts(request.items, texts);
  log_.push_back(SeenRequest{RequestKind::kMenu, {}, texts, 0, 0, description});
  Expectation expectation = Take(RequestKind::kMenu, description);
  // Command 0 skips the checks and is returned as a dismissal.
  if (expectation.command != 0) {
    const MenuItem* item = FindMenuItem(request.items, expectation.command);
    if (!item)
      Fail(description + ": the scripted command " + std::to_string(expectation.command) +
           " is not in the menu");
    if (!item->enabled)
      Fail(description + ": the scripted command " + std::to_string(expectation.command) +
           " is grayed");
  }
  return expectation.command;
}

std::optional<std::string> ScriptedDriver::ChooseOpenFile(const OpenFileRequest& request) {
  std::string description = DescribeRequest(request);
  log_.push_back(SeenRequest{RequestKind::kOpenFile, {}, request.filter, 0, 0, description});
  // Returns the scripted path, or nullopt for a scripted cancel.
  return Take(RequestKind::kOpenFile, description).file;
}

std::optional<DragAnswer> ScriptedDriver::DragWindow(const DragRequest& request) {
  std::string description = DescribeRequest(request);
  log_.push_back(SeenRequest{RequestKind::kDrag, {}, request.title, 0, 0, description});
  return Take(RequestKind::kDrag, description).drag;
}

std::vector<DialogAction> ScriptedDriver::AnswerDialog(const DialogRequest& request) {
  std::string description = DescribeRequest(request);
  log_.push_back(
      SeenRequest{RequestKind::kDialog, request.caption, {}, request.template_id, 0, description});
  // The template id is compared before Take, so a different dialog fails without consuming the
  // expectation.
  if (!expected_.empty() && expected_.front().kind == RequestKind::kDialog &&
      expected_.front().dialog_id != request.template_id)
    Fail("unexpected " + description + " (the script expects " +
         DescribeExpectation(expected_.front()) + ")");
  return Take(RequestKind::kDialog, description).actions;
}

void ScriptedDriver::ShowProgress(const std::string& text_utf8) {
  // Progress is never matched against the script, only recorded for tests to inspect.
  progress_.push_back(ProgressEvent{ProgressEvent::Kind::kShow, text_utf8, 0});
}

void ScriptedDriver::SetProgress(int position) {
  progress_.push_back(ProgressEvent{ProgressEvent::Kind::kSet, {}, position});
}

void ScriptedDriver::HideProgress() {
  progress_.push_back(ProgressEvent{ProgressEvent::Kind::kHide, {}, 0});
}

} // namespace veq::platform
