// A Driver for a person at a terminal: each request is printed (UTF-8) with numbered choices
// and the answer is read as one line. Streams are given, so tests can feed it; the command
// passes std::cin and std::cerr. When no answer can be read (end of input, for example a
// script without a terminal), the request fails with UnexpectedRequest naming it, rather than
// taking a default on the user's behalf.
#pragma once

#include "platform/ui/driver.h"

#include <istream>
#include <ostream>
#include <string>

namespace veq::platform {

class TerminalDriver : public Driver {
public:
  TerminalDriver(std::istream& in, std::ostream& out) : in_(in), out_(out) {}

  int AnswerMessageBox(const MessageBoxRequest& request) override;
  UINT ChooseMenuCommand(const MenuRequest& request) override;
  std::optional<std::string> ChooseOpenFile(const OpenFileRequest& request) override;
  std::optional<DragAnswer> DragWindow(const DragRequest& request) override;
  // Shows the dialog as a form (caption, pages, each visible control with its id, kind, state,
  // text and items) and reads action lines ("text ID TEXT", "check ID 0|1", "select ID INDEX",
  // "multiselect ID INDEX...", "press ID", "page TEMPLATE") until a press or a page switch,
  // which ends the turn.
  std::vector<DialogAction> AnswerDialog(const DialogRequest& request) override;

  // Drawn as one line that is redrawn in place: "\r正在分析文件 [#####     ] 50%".
  void ShowProgress(const std::string& text_utf8) override;
  void SetProgress(int position) override;
  void HideProgress() override;

private:
  // One answer line, or UnexpectedRequest naming `description` when input has ended.
  std::string ReadLine(const std::string& description);
  void DrawProgress();

  std::istream& in_;
  std::ostream& out_;
  std::string progress_text_;
  int progress_position_ = 0;
  bool progress_shown_ = false;
};

} // namespace veq::platform
