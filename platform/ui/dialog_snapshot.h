// A dialog caught as it ends, or as it stands when its script runs out: its state as the
// Driver sees it and, when asked, its picture. This is how a person who wants to see a dialog
// gets one without clicking through it (`veqseal dialog ID`): the script answers as far as it
// goes, and the dialog is caught there.
#pragma once

#include "platform/ui/driver.h"
#include "platform/ui/scripted_driver.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veq::platform {

struct DialogSnapshot {
  DialogRequest state; // the outermost dialog's controls (window is no longer valid)
  bool open = false;   // the script ran out while it was open
  INT_PTR result = 0;  // how it ended, when it did
  std::vector<std::uint8_t> png;
};

// Thrown through the dialog to stop it when the script has no answer left.
class DialogLeftOpen : public std::exception {
public:
  const char* what() const noexcept override { return "the dialog was left open"; }
};

// Follows `script`; when the script has no answer left for a dialog or a message box, catches
// the outermost dialog as it stands and throws DialogLeftOpen. The outermost dialog's end is
// caught too.
class SnapshotDriver : public Driver {
public:
  SnapshotDriver(std::unique_ptr<ScriptedDriver> script, bool draw);

  const std::optional<DialogSnapshot>& Snapshot() const { return snapshot_; }
  ScriptedDriver& Script() { return *script_; }

  int AnswerMessageBox(const MessageBoxRequest& request) override;
  UINT ChooseMenuCommand(const MenuRequest& request) override;
  std::optional<std::string> ChooseOpenFile(const OpenFileRequest& request) override;
  std::optional<DragAnswer> DragWindow(const DragRequest& request) override;
  std::vector<DialogAction> AnswerDialog(const DialogRequest& request) override;
  void DialogEnded(const DialogRequest& request, INT_PTR result) override;
  void ShowProgress(const std::string& text_utf8) override;
  void SetProgress(int position) override;
  void HideProgress() override;

private:
  void Catch(const DialogRequest& state, bool open, INT_PTR result);
  [[noreturn]] void LeaveOpen();

  std::unique_ptr<ScriptedDriver> script_;
  bool draw_ = false;
  HWND outermost_ = nullptr;
  DialogRequest last_; // the outermost dialog's last request
  std::optional<DialogSnapshot> snapshot_;
};

// Runs `open`, which shows a dialog, with `script` playing the user (installed as the current
// Platform's driver meanwhile), and returns the dialog as it ended or as it stood when the
// script ran out; nothing when no dialog showed. A script that does not fit the dialog throws
// UnexpectedRequest, as it does anywhere.
std::optional<DialogSnapshot> CaptureDialog(const std::function<void()>& open,
                                            std::unique_ptr<ScriptedDriver> script, bool draw);

// The snapshot as JSON: {"dialog", "caption", "state" ("open", "ok", "cancel" or the
// result), "pages" (sheets), "controls": [{"id", "class", "kind", "text", "enabled",
// "visible", "check", "items", "selected", "selection"}]}.
std::string DialogSnapshotJson(const DialogSnapshot& snapshot);

} // namespace veq::platform
