// The person at the browser plays the user: each request of the system (message box, menu,
// open-file dialog, window drag, dialog, property sheet page) becomes one request to the page
// through the UiChannel, and the page's answer is turned back into the same answer a script
// would give. Dialogs go to the page with their controls' places and kinds and a picture of
// the dialog drawn by our drawing layer, so the page draws any dialog without knowing it.
//
// When the session stops (the page closed, SIGINT or SIGTERM) the person walks away: every
// request from then on is answered as a cancel, so the system ends what it was doing on its
// own paths and the document is saved by the usual rules.
#pragma once

#include "host/webui/ui_channel.h"
#include "platform/ui/driver.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace veq::host::webui {

// The request forms the page receives ("kind": "message_box", "menu", "open_file", "drag",
// "dialog"). A dialog's controls carry their place in the dialog's client pixels ("x", "y",
// "cx", "cy") beside the fields of `veqseal dialog ID --json`.
nlohmann::json MessageBoxJson(const platform::MessageBoxRequest& request);
nlohmann::json MenuJson(const platform::MenuRequest& request);
nlohmann::json OpenFileJson(const platform::OpenFileRequest& request);
nlohmann::json DragJson(const platform::DragRequest& request);
nlohmann::json DialogJson(const platform::DialogRequest& request);

// The page's answer to a dialog as the actions a script gives: [{"kind": "set_text" |
// "check" | "select" | "press" | "multi_select" | "page", "control", "text", "value",
// "values"}]. Entries that are none of these are left out.
std::vector<platform::DialogAction> DialogActionsFromJson(const nlohmann::json& answer);

class BrowserDriver : public platform::Driver {
public:
  explicit BrowserDriver(UiChannel& channel) : channel_(channel) {}

  // The page's compound acts: a drag of a seal is the move command picked from its menu and
  // the window dropped `answer` away. The next menu is answered with `command` (0 when it
  // shows the item grayed); the next drag with `answer`.
  void PickNextMenuCommand(UINT command) { next_menu_command_ = command; }
  void AnswerNextDrag(platform::DragAnswer answer) { next_drag_ = answer; }
  // Whether the last menu picked by PickNextMenuCommand had the item enabled.
  bool LastPickTaken() const { return last_pick_taken_; }
  // Forgets compound answers that were not used.
  void ClearPending();
  // How many requests went to the page so far.
  int RequestsAsked() const { return requests_asked_; }

  int AnswerMessageBox(const platform::MessageBoxRequest& request) override;
  UINT ChooseMenuCommand(const platform::MenuRequest& request) override;
  std::optional<std::string> ChooseOpenFile(const platform::OpenFileRequest& request) override;
  std::optional<platform::DragAnswer> DragWindow(const platform::DragRequest& request) override;
  std::vector<platform::DialogAction> AnswerDialog(const platform::DialogRequest& request) override;
  void ShowProgress(const std::string& text_utf8) override;
  void SetProgress(int position) override;
  void HideProgress() override;

private:
  std::optional<nlohmann::json> Ask(nlohmann::json request, std::string picture = {});
  // Counts the cancels given after the session stopped: a dialog that will not close on
  // Cancel would ask for ever, so after a few the request is refused as unexpected.
  void CountCancel(const std::string& description);

  UiChannel& channel_;
  std::optional<UINT> next_menu_command_;
  std::optional<platform::DragAnswer> next_drag_;
  bool last_pick_taken_ = false;
  int cancels_after_stop_ = 0;
  int requests_asked_ = 0;
  std::string progress_text_;
};

} // namespace veq::host::webui
