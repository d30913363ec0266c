// veqseal: the word processor for .docx files that hosts the seal controls, and the tools a
// person needs around them.
#include "host/cli/command.h"

#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

using veq::cli::Command;

const std::vector<const Command*>& AllCommands() {
  static const std::vector<const Command*> commands = {
      &veq::cli::kVersionCommand,    &veq::cli::kRegisterCommand,
      &veq::cli::kUnregisterCommand, &veq::cli::kCreateControlCommand,
      &veq::cli::kRegCommand,        &veq::cli::kCertsCommand,
      &veq::cli::kCryptCommand,      &veq::cli::kAccessTextCommand,
      &veq::cli::kRenderCommand,     &veq::cli::kInkCommand,
      &veq::cli::kNewCommand,        &veq::cli::kInsertCommand,
      &veq::cli::kListCommand,       &veq::cli::kShowCommand,
      &veq::cli::kEntityCommand,     &veq::cli::kVerifyCommand,
      &veq::cli::kDigestCommand,     &veq::cli::kVerifyCertCommand,
      &veq::cli::kSealCommand,       &veq::cli::kPrintControlCommand,
      &veq::cli::kBatchCommand,      &veq::cli::kMenuCommand,
      &veq::cli::kInfoCommand,
  };
  return commands;
}

void PrintOverview(std::ostream& out) {
  out << "usage: veqseal COMMAND [ARGS...]\n\n"
         "VEQ ESeal: electronic seals for .docx documents.\n\ncommands:\n";
  for (const Command* command : AllCommands()) {
    std::string name = command->name;
    name.resize(std::max<size_t>(name.size() + 2, 16), ' ');
    out << "  " << name << command->summary << "\n";
  }
  out << "\n'veqseal COMMAND --help' tells more about one command.\n";
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> items(argv + 1, argv + argc);
  if (items.empty() || items[0] == "--help" || items[0] == "-h" || items[0] == "help") {
    PrintOverview(std::cout);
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
    veq::cli::Context context{std::cout, std::cerr};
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
  std::cerr << "veqseal: unknown command '" << name << "' (see 'veqseal --help')\n";
  return veq::cli::kExitError;
}
