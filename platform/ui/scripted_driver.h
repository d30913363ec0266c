// A Driver that plays the user from a script: a queue of expected requests, each with its
// answer. Tests build the script with the Expect... builders; `veqseal --answers FILE` loads
// it from a JSON answers file. A request that does not match the next expectation, or comes
// when the script is used up, throws UnexpectedRequest naming the request and is also
// recorded, so a test can assert afterwards that nothing unexpected happened even where the
// system under test swallowed the exception.
#pragma once

#include "platform/ui/driver.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veq::platform {

// One request the driver saw, answered or not.
struct SeenRequest {
  RequestKind kind = RequestKind::kMessageBox;
  std::string caption;     // UTF-8: message box and dialog captions
  std::string text;        // UTF-8: message text, menu item texts, file filter, window title
  int dialog_id = 0;       // dialogs: the template id
  UINT icon = 0;           // message boxes: the MB_ICON... part
  std::string description; // DescribeRequest's line
};

// What the progress window went through: every shown text and every position set.
struct ProgressEvent {
  enum class Kind { kShow, kSet, kHide };
  Kind kind = Kind::kShow;
  std::string text; // kShow
  int position = 0; // kSet
};

class ScriptedDriver : public Driver {
public:
  struct Expectation {
    RequestKind kind = RequestKind::kMessageBox;
    // Message boxes: a piece of the text (UTF-8) that must appear; empty matches any.
    std::string text_contains;
    // Dialogs: the template id that must be asked.
    int dialog_id = 0;
    int button = IDOK;
    UINT command = 0;
    std::optional<std::string> file;
    std::optional<DragAnswer> drag;
    std::vector<DialogAction> actions;
  };

  ScriptedDriver() = default;

  // Builders; each appends one expectation and returns the driver for chaining.
  ScriptedDriver& ExpectMessageBox(std::string text_contains, int button = IDOK);
  // command 0 dismisses the menu; any other must be an enabled item of the menu shown.
  ScriptedDriver& ExpectMenu(UINT command);
  ScriptedDriver& ExpectOpenFile(std::string path);
  ScriptedDriver& ExpectOpenFileCancel();
  ScriptedDriver& ExpectDrag(int dx, int dy);
  ScriptedDriver& ExpectDragCancel();
  ScriptedDriver& ExpectDialog(int template_id, std::vector<DialogAction> actions);
  ScriptedDriver& Expect(Expectation expectation);

  // Action builders for ExpectDialog.
  static DialogAction SetText(int control_id, std::string text_utf8);
  static DialogAction Check(int control_id, bool checked = true);
  static DialogAction Select(int control_id, int index);
  static DialogAction Press(int control_id);
  static DialogAction MultiSelect(int control_id, std::vector<int> indexes);
  // Switches a property sheet to the page of this template.
  static DialogAction Page(int template_id);

  // Loads a script from JSON text: an array of objects, one per expected request:
  //   {"messagebox": "重新签章吗", "answer": "yes"}   answer: ok|cancel|yes|no|abort|retry|
  //                                                   ignore or a number; default ok
  //   {"menu": 318}                                   0 dismisses the menu
  //   {"file": "/tmp/x.cer"}   {"file": null}         null cancels
  //   {"drag": [10, -4]}       {"drag": null}
  //   {"dialog": 208, "actions": [{"text": [1524, "张三"]}, {"check": [1557, 1]},
  //                               {"select": [1543, 2]}, {"press": 1}]}
  //   {"dialog": 204, "actions": [{"multiselect": [1529, [0, 2]]}, {"page": 205}]}
  // Throws std::runtime_error with the entry's position on anything it cannot read.
  static std::vector<Expectation> ParseScript(std::string_view json_text);
  // Appends the expectations of a JSON script (text or file).
  void LoadScript(std::string_view json_text);
  void LoadScriptFile(const std::string& path);

  // Every expectation was used.
  bool AllAnswered() const { return expected_.empty(); }
  std::size_t Remaining() const { return expected_.size(); }
  // The descriptions of the expectations still waiting, one per line.
  std::string DescribeRemaining() const;
  // The errors thrown for unexpected requests, in order.
  const std::vector<std::string>& Unexpected() const { return unexpected_; }
  // Every request seen, answered or not, in order.
  const std::vector<SeenRequest>& Log() const { return log_; }
  const std::vector<ProgressEvent>& Progress() const { return progress_; }
  // The texts of every message box seen (UTF-8), in order.
  std::vector<std::string> MessageTexts() const;

  int AnswerMessageBox(const MessageBoxRequest& request) override;
  UINT ChooseMenuCommand(const MenuRequest& request) override;
  std::optional<std::string> ChooseOpenFile(const OpenFileRequest& request) override;
  std::optional<DragAnswer> DragWindow(const DragRequest& request) override;
  std::vector<DialogAction> AnswerDialog(const DialogRequest& request) override;
  void ShowProgress(const std::string& text_utf8) override;
  void SetProgress(int position) override;
  void HideProgress() override;

private:
  // Takes the next expectation if it is of this kind; otherwise records and throws.
  Expectation Take(RequestKind kind, const std::string& description);
  [[noreturn]] void Fail(const std::string& message);

  std::deque<Expectation> expected_;
  std::vector<std::string> unexpected_;
  std::vector<SeenRequest> log_;
  std::vector<ProgressEvent> progress_;
};

// One expectation as a line: message box containing "重新签章吗" -> Yes
std::string DescribeExpectation(const ScriptedDriver::Expectation& expectation);

} // namespace veq::platform
