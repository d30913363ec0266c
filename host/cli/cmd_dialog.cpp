// veqseal dialog: opens one of the system's dialogs as sealing would, answers it from an
// answers file as far as the file goes, and shows it as it ended or as it stands: a PNG
// picture and/or its controls as JSON.
#include "host/cli/cli_platform.h"
#include "host/cli/command.h"
#include "host/cli/component_server.h"
#include "platform/ui/dialog_snapshot.h"
#include "src/dialogs/dialog_viewer.h"

#include <fstream>
#include <stdexcept>
#include <string>

namespace veq::cli {

namespace {

// Reads every option and flag first and the dialog id last, then calls ExpectEnd, so anything left
// over is reported as an extra argument before any dialog is opened.
int RunDialog(Context& context, Args& args) {
  const std::optional<std::string> answers = args.Option("--answers");
  const std::optional<std::string> output = args.Option("-o");
  const bool json = args.Flag("--json");
  const std::string id_text = args.Positional("dialog id");
  args.ExpectEnd();
  // The picture must not overwrite the answers file it is driven by; this only matters when both
  // -o and --answers are given.
  if (output && answers)
    RequireOutputNotInput("-o", *output, {*answers});
  // Only plain digits are accepted, and at most six of them, so std::stoi below can neither throw
  // nor overflow. For example, "209" passes, while "", "-1", "2 0" and "1234567" are refused.
  if (id_text.empty() || id_text.find_first_not_of("0123456789") != std::string::npos ||
      id_text.size() > 6)
    throw UsageError("the dialog id must be a number");
  const int id = std::stoi(id_text);

  auto installed = InstallCommandPlatform();
  // As sealing on this machine shows it: with the pictures of the installation folder.
  EnsureInstallFolder();
  // Without --answers the driver holds no actions, so the dialog is captured as soon as it shows.
  auto script = std::make_unique<platform::ScriptedDriver>();
  if (answers)
    script->LoadScriptFile(*answers);
  bool known = true;
  // CaptureDialog runs the lambda, which opens the dialog and records in `known` whether the id
  // was recognised. The third argument is true only when -o was given.
  std::optional<platform::DialogSnapshot> snapshot =
      platform::CaptureDialog([&] { known = dialogs::OpenDialogForViewing(id, nullptr); },
                              std::move(script), output.has_value());
  // The unknown-id check comes before the snapshot check, so an unrecognised id gets a usage error
  // with the known ids joined by ", " (for example "201, 209") instead of "did not show".
  if (!known) {
    std::string ids;
    for (int viewable : dialogs::ViewableDialogIds())
      ids += (ids.empty() ? "" : ", ") + std::to_string(viewable);
    throw UsageError("no dialog " + id_text + " to open (known: " + ids + ")");
  }
  if (!snapshot)
    throw std::runtime_error("dialog " + id_text + " did not show");

  if (output) {
    std::ofstream out(*output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(snapshot->png.data()),
              static_cast<std::streamsize>(snapshot->png.size()));
    // An empty PNG counts as a failed write, even though writing zero bytes succeeds.
    if (snapshot->png.empty() || !out.flush())
      throw std::runtime_error("cannot write " + *output);
  }
  if (json) {
    context.out << platform::DialogSnapshotJson(*snapshot) << "\n";
  } else {
    // An open dialog is reported as "left open" whatever its result; otherwise IDOK and IDCANCEL
    // are named and any other result is plain "closed".
    context.out << "dialog " << snapshot->state.template_id << " \"" << snapshot->state.caption
                << "\": "
                << (snapshot->open                 ? "left open"
                    : snapshot->result == IDOK     ? "closed with OK"
                    : snapshot->result == IDCANCEL ? "closed with Cancel"
                                                   : "closed")
                << "\n";
    // The "wrote" line appears only in text mode, so --json output stays a single JSON value.
    if (output)
      context.out << "wrote " << *output << "\n";
  }
  return kExitOk;
}

} // namespace

const Command kDialogCommand{
    "dialog", "open a dialog, answer it from a file, and draw it or list its controls",
    "usage: veqseal dialog ID [--answers FILE] [-o OUT.png] [--json]\n"
    "\n"
    "Opens dialog ID (201 about, 209 password, 211 seal choice) as sealing would open it,\n"
    "applies the answers of FILE (the --answers format: [{\"dialog\": 209, \"actions\":\n"
    "[{\"text\": [1512, \"846\"]}, {\"press\": 1}]}]) and stops where they end: at the\n"
    "dialog's close, or with the dialog still open when they run out (no FILE: at once).\n"
    "  -o OUT.png  draws the dialog as it stands into OUT.png\n"
    "  --json      prints its controls (id, class, text, enabled, visible, check, items,\n"
    "              selected) as JSON\n",
    RunDialog};

} // namespace veq::cli
