// veqseal ui: the document in the browser, as the word processor's window shows it, with every
// dialog of the system answered on the page.
#include "host/cli/command.h"
#include "host/cli/document_session.h"
#include "host/webui/browser_front_end.h"
#include "platform/platform.h"
#include "platform/sys/sys.h"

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

const Command kUiCommand{
    "ui", "seal a document in the browser: its pages, its seals and every dialog",
    "usage: veqseal ui DOC [--port N] [--no-open]\n\n"
    "Serves DOC to the browser on 127.0.0.1 (a free port unless N is given) with a random\n"
    "access token in the address, and opens the browser on it (--no-open prints the address\n"
    "instead). The page shows the document's pages with its seals: a click on a seal seals\n"
    "it, a right click opens its menu, dragging moves it, and every dialog of the system is\n"
    "answered on the page. The session ends when the page is closed or on SIGINT/SIGTERM;\n"
    "the document is then saved if anything changed.\n",
    RunUi};

} // namespace veq::cli
