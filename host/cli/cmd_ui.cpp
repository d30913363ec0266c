// veqseal ui: the command's texts; the command itself is a module of its own (ui/), so no
// other command loads the web server and the libraries it brings.
#include "host/cli/command.h"
#include "host/cli/ui_module.h"
#include "platform/platform.h"
#include "platform/sys/sys.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace veq::cli {

namespace {

int RunUi(Context& context, Args& args) {
  // The module is never freed: objects it made may still be destroyed at exit.
  const std::unique_ptr<platform::Modules> modules = platform::MakeDefaultModules();
  const std::string path = platform::PlatformLibraryDirectory() + "/" + kUiModule;
  HMODULE module = modules->Load(path);
  auto run =
      reinterpret_cast<UiEntryPoint>(module ? modules->Symbol(module, kUiEntryPoint) : nullptr);
  if (!run)
    throw std::runtime_error("cannot load " + path + ": " + modules->LastError());
  UiOutcome outcome;
  const int exit_code = run(&context, &args, &outcome);
  if (outcome.failure == UiOutcome::kUsage)
    throw UsageError(outcome.message);
  if (outcome.failure == UiOutcome::kError)
    throw std::runtime_error(outcome.message);
  return exit_code;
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
