// veqseal: the word processor for .docx files that hosts the seal controls, and the tools a
// person needs around them. The launcher answers the help texts itself and hands every other
// command line to VeqsealRun here.
#include "host/cli/command_library.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

using veq::cli::Command;

// The order of this list sets the order of the overview and of the indices VeqsealCommandAt
// returns, so the table that make_command_table writes for the launcher keeps the same order. The
// list is a function-local static, built on first use.
const std::vector<const Command*>& AllCommands() {
  static const std::vector<const Command*> commands = {
      &veq::cli::kVersionCommand,      &veq::cli::kRegisterCommand,
      &veq::cli::kUnregisterCommand,   &veq::cli::kCreateControlCommand,
      &veq::cli::kRegCommand,          &veq::cli::kCertsCommand,
      &veq::cli::kCryptCommand,        &veq::cli::kAccessTextCommand,
      &veq::cli::kRenderCommand,       &veq::cli::kInkCommand,
      &veq::cli::kNewCommand,          &veq::cli::kInsertCommand,
      &veq::cli::kListCommand,         &veq::cli::kShowCommand,
      &veq::cli::kEntityCommand,       &veq::cli::kVerifyCommand,
      &veq::cli::kDigestCommand,       &veq::cli::kVerifyCertCommand,
      &veq::cli::kKeyCommand,          &veq::cli::kDialogCommand,
      &veq::cli::kServerCommand,       &veq::cli::kSealCommand,
      &veq::cli::kPrintControlCommand, &veq::cli::kBatchCommand,
      &veq::cli::kMenuCommand,         &veq::cli::kInfoCommand,
      &veq::cli::kUiCommand,
  };
  return commands;
}

std::string MakeOverview() {
  std::string out = "usage: veqseal COMMAND [ARGS...]\n\n"
                    "VEQ ESeal: electronic seals for .docx documents.\n\ncommands:\n";
  for (const Command* command : AllCommands()) {
    std::string name = command->name;
    // Each name is padded to at least two spaces past its end and to 16 characters in all, so the
    // summaries line up: "version" (7 letters) becomes 16 wide, and a 15-letter name becomes 17.
    name.resize(std::max<size_t>(name.size() + 2, 16), ' ');
    out += "  " + name + command->summary + "\n";
  }
  out += "\n'veqseal COMMAND --help' tells more about one command.\n";
  return out;
}

} // namespace

const char* VeqsealOverview() {
  // Built once and kept in a static, so the returned pointer stays valid until exit.
  static const std::string overview = MakeOverview();
  return overview.c_str();
}

const Command* VeqsealCommandAt(int index) {
  const auto& commands = AllCommands();
  // An out-of-range index gives nullptr, which is how make_command_table finds the end: it asks
  // for 0, 1, 2, ... until nothing comes back.
  if (index < 0 || static_cast<size_t>(index) >= commands.size())
    return nullptr;
  return commands[static_cast<size_t>(index)];
}

int VeqsealRun(int argc, char** argv) {
  std::vector<std::string> items(argv + 1, argv + argc);
  // "veqseal help NAME" is "veqseal NAME --help".
  if (items.size() == 2 && items[0] == "help") {
    items.erase(items.begin());
    items.push_back("--help");
  }
  // Only a lone "--version" is the version command; with more arguments, "--version" is looked up
  // as a command name and is unknown.
  if (items.size() == 1 && items[0] == "--version")
    items[0] = "version";
  if (items.empty() || items[0] == "--help" || items[0] == "-h" || items[0] == "help") {
    std::cout << VeqsealOverview();
    // With no arguments at all the overview is still printed, but the exit code is an error;
    // asking for it is a success.
    return items.empty() ? veq::cli::kExitError : veq::cli::kExitOk;
  }
  const std::string name = items[0];
  items.erase(items.begin());
  for (const Command* command : AllCommands()) {
    if (name != command->name)
      continue;
    if (!items.empty() && (items[0] == "--help" || items[0] == "-h")) {
      std::cout << command->help;
      return veq::cli::kExitOk;
    }
    // -q (before any "--") leaves standard output empty: only errors are printed.
    const auto options_end = std::find(items.begin(), items.end(), "--");
    // remove_if packs the kept items before "--" to the front, and erase drops the leftover gap,
    // so "--" and what follows it stay: ["-q","a","--","-q"] becomes ["a","--","-q"] with quiet
    // set.
    const auto quiet_end = std::remove_if(items.begin(), options_end, [](const std::string& item) {
      return item == "-q" || item == "--quiet";
    });
    const bool quiet = quiet_end != options_end;
    items.erase(quiet_end, options_end);
    // A stream with no buffer discards every write, so commands write to context.out whether quiet
    // or not.
    std::ostream silent(nullptr);
    veq::cli::Context context{quiet ? silent : std::cout, std::cerr, quiet};
    veq::cli::Args args(std::move(items));
    try {
      return command->run(context, args);
    } catch (const veq::cli::UsageError& e) {
      std::cerr << "veqseal " << name << ": " << e.what() << " (see 'veqseal " << name
                << " --help')\n";
      return veq::cli::kExitError;
    } catch (const std::exception& e) {
      std::cerr << "veqseal " << name << ": " << e.what() << "\n";
      return veq::cli::kExitError;
    }
  }
  // Reached only when no command's name matched.
  std::cerr << "veqseal: unknown command '" << name << "' (see 'veqseal --help')\n";
  return veq::cli::kExitError;
}
