/*
 * Captures the state of a dialog at the point where a scripted run stops. SnapshotDriver stands
 * between the platform and a ScriptedDriver and passes every request on, while keeping the
 * outermost dialog's latest request. Once the script has no answers left and that dialog asks
 * again, it captures the dialog's state (and a PNG when drawing is on) and throws DialogLeftOpen.
 * If the dialog ends instead, it captures the final state and result. CaptureDialog installs the
 * driver around one call and returns what was caught, and DialogSnapshotJson writes it out.
 */
#include "platform/ui/dialog_snapshot.h"

#include "platform/platform.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_painter.h"
#include "platform/ui/window_manager.h"

#include <nlohmann/json.hpp>

namespace veq::platform {

SnapshotDriver::SnapshotDriver(std::unique_ptr<ScriptedDriver> script, bool draw)
    : script_(std::move(script)), draw_(draw) {}

void SnapshotDriver::Catch(const DialogRequest& state, bool open, INT_PTR result) {
  DialogSnapshot snapshot;
  snapshot.state = state;
  snapshot.open = open;
  snapshot.result = result;
  // The drawing is made while the window still exists, and the stored state then drops the handle;
  // each capture replaces the one before.
  if (draw_ && state.window)
    PaintWindowPng(state.window, &snapshot.png);
  snapshot.state.window = nullptr;
  snapshot_ = std::move(snapshot);
}

void SnapshotDriver::LeaveOpen() {
  // Only a dialog that is still a live window is captured; the exception is thrown either way, so
  // the run stops even when nothing is recorded.
  if (outermost_ && Current().windows->IsWindow(outermost_)) {
    DialogRequest state = last_;
    // A plain dialog is described afresh: the actions since its last turn changed it.
    if (state.pages.empty())
      state.controls = DescribeControls(outermost_);
    Catch(state, true, 0);
  }
  throw DialogLeftOpen();
}

int SnapshotDriver::AnswerMessageBox(const MessageBoxRequest& request) {
  // A message box or file dialog that comes after the script has run out, while a dialog is open,
  // also ends the run with that dialog's snapshot; before any dialog has asked, the request goes
  // to the script.
  if (script_->AllAnswered() && outermost_)
    LeaveOpen();
  return script_->AnswerMessageBox(request);
}

UINT SnapshotDriver::ChooseMenuCommand(const MenuRequest& request) {
  return script_->ChooseMenuCommand(request);
}

std::optional<std::string> SnapshotDriver::ChooseOpenFile(const OpenFileRequest& request) {
  if (script_->AllAnswered() && outermost_)
    LeaveOpen();
  return script_->ChooseOpenFile(request);
}

std::optional<DragAnswer> SnapshotDriver::DragWindow(const DragRequest& request) {
  return script_->DragWindow(request);
}

std::vector<DialogAction> SnapshotDriver::AnswerDialog(const DialogRequest& request) {
  // The first dialog to ask becomes the one captured, and requests from nested dialogs go to the
  // script without being kept. The exhaustion check comes before the script is asked, so the
  // captured state is the one waiting for the next action.
  if (!outermost_)
    outermost_ = request.window;
  if (request.window == outermost_)
    last_ = request;
  if (script_->AllAnswered())
    LeaveOpen();
  return script_->AnswerDialog(request);
}

void SnapshotDriver::DialogEnded(const DialogRequest& request, INT_PTR result) {
  // A dialog that ends without ever having asked still becomes the captured one; only its own end
  // is recorded, with the result.
  if (!outermost_)
    outermost_ = request.window;
  if (request.window == outermost_)
    Catch(request, false, result);
  script_->DialogEnded(request, result);
}

void SnapshotDriver::ShowProgress(const std::string& text_utf8) {
  script_->ShowProgress(text_utf8);
}
void SnapshotDriver::SetProgress(int position) {
  script_->SetProgress(position);
}
void SnapshotDriver::HideProgress() {
  script_->HideProgress();
}

std::optional<DialogSnapshot> CaptureDialog(const std::function<void()>& open,
                                            std::unique_ptr<ScriptedDriver> script, bool draw) {
  Platform& platform = Current();
  auto snapshot_driver = std::make_unique<SnapshotDriver>(std::move(script), draw);
  SnapshotDriver* watching = snapshot_driver.get();
  // The platform owns the snapshot driver while open runs; Restore puts the previous driver back
  // on every exit, including other exceptions, which are passed on.
  std::unique_ptr<Driver> previous = std::move(platform.driver);
  platform.driver = std::move(snapshot_driver);
  struct Restore {
    Platform& platform;
    std::unique_ptr<Driver>& previous;
    ~Restore() { platform.driver = std::move(previous); }
  } restore{platform, previous};
  try {
    open();
  } catch (const DialogLeftOpen&) {
  }
  // The return value is read before Restore runs, while the platform still owns the driver that
  // watching points to.
  return watching->Snapshot();
}

std::string DialogSnapshotJson(const DialogSnapshot& snapshot) {
  using Json = nlohmann::ordered_json;
  // ordered_json keeps keys in the order they are inserted, and dump(2) indents by two spaces.
  Json out;
  out["dialog"] = snapshot.state.template_id;
  out["caption"] = snapshot.state.caption;
  // IDOK and IDCANCEL are written as names; any other result is written as its number.
  if (snapshot.open)
    out["state"] = "open";
  else if (snapshot.result == IDOK)
    out["state"] = "ok";
  else if (snapshot.result == IDCANCEL)
    out["state"] = "cancel";
  else
    out["state"] = snapshot.result;
  if (!snapshot.state.pages.empty()) {
    Json pages = Json::array();
    for (const DialogPage& page : snapshot.state.pages)
      pages.push_back(Json{{"dialog", page.template_id}, {"caption", page.caption}});
    out["pages"] = pages;
  }
  Json controls = Json::array();
  for (const DialogControl& control : snapshot.state.controls) {
    Json item;
    item["id"] = control.id;
    item["class"] = control.class_name;
    item["kind"] = control.kind;
    item["text"] = control.text;
    item["enabled"] = control.enabled;
    item["visible"] = control.visible;
    item["check"] = control.check;
    item["items"] = control.items;
    item["selected"] = control.selected;
    // The selection list appears only when it is non-empty, just as pages appear only for a sheet.
    if (!control.selection.empty())
      item["selection"] = control.selection;
    controls.push_back(item);
  }
  out["controls"] = controls;
  return out.dump(2);
}

} // namespace veq::platform
