// veqseal ui: the document in the browser, as the word processor's window shows it, with every
// dialog of the system answered on the page. A module of its own, loaded by the command only.
#include "host/cli/command.h"
#include "host/cli/document_session.h"
#include "host/cli/ui_module.h"
#include "host/webui/browser_front_end.h"
#include "platform/platform.h"
#include "platform/sys/sys.h"

#include <exception>
#include <filesystem>
#include <stdexcept>

namespace veq::cli {

namespace {

int RunUi(Context& context, Args& args) {
  const auto port = args.IntOption("--port");
  const bool no_open = args.Flag("--no-open");
  const std::string path = args.Positional("document path");
  args.ExpectEnd();
  if (port && (*port < 0 || *port > 65535))
    throw UsageError("--port takes a port number from 0 (a free one) to 65535");

  // Before the document opens: its threads must leave the stop signals to the front end.
  host::webui::BrowserFrontEnd front_end;
  auto session = OpenDocumentSession(
      context, path, [&](platform::Platform& p) { p.driver = front_end.MakeDriver(); });
  platform::Platform& platform = session->installed->platform();
  std::string error;
  std::error_code cwd_error;
  const std::string start_folder = std::filesystem::current_path(cwd_error).string();
  if (!front_end.Start(*session->document, port.value_or(0),
                       platform.files->TempDirectory() + "webui-pages", start_folder, &error))
    throw std::runtime_error(error);
  const std::string url = front_end.Url();
  if (no_open || !platform.shell->Open(url)) {
    if (!no_open)
      context.err << "veqseal ui: no browser could be opened; open the address below\n";
    context.out << url << std::endl;
  } else {
    context.out << "opened " << url << std::endl;
  }
  front_end.Serve();
  const bool changed = session->document->NeedsSave();
  FinishDocumentSession(*session);
  context.out << (changed ? "saved " : "unchanged ") << path << "\n";
  return kExitOk;
}

} // namespace

} // namespace veq::cli

extern "C" __attribute__((visibility("default"))) int
VeqsealRunUi(veq::cli::Context* context, veq::cli::Args* args, veq::cli::UiOutcome* outcome) {
  try {
    return veq::cli::RunUi(*context, *args);
  } catch (const veq::cli::UsageError& e) {
    *outcome = {veq::cli::UiOutcome::kUsage, e.what()};
  } catch (const std::exception& e) {
    *outcome = {veq::cli::UiOutcome::kError, e.what()};
  }
  return veq::cli::kExitError;
}
