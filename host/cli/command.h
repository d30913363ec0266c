// The veqseal command's plumbing: each command group lives in its own file and is listed
// once in main.cpp. Commands parse their arguments, call the libraries and map results to
// exit codes and messages; no system logic lives here.
#pragma once

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace veq::cli {

// Exit codes shared by every command.
constexpr int kExitOk = 0;
constexpr int kExitNegative = 1; // the command worked and the answer is "no" (changed, invalid)
constexpr int kExitError = 2;
constexpr int kExitNoSeal = 3; // nothing to judge: no seal in the document holds a seal

// A bad command line: reported as one line on standard error, exit 2.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The arguments after the command name, consumed as the command reads them. Everything after
// a "--" is positional, so a name that starts with '-' can be given.
class Args {
public:
  explicit Args(std::vector<std::string> items);
  // "--name" present (removed).
  bool Flag(const std::string& name);
  // "--name VALUE" (removed); a missing value is a UsageError.
  std::optional<std::string> Option(const std::string& name);
  // Every "--name VALUE" (removed), in order.
  std::vector<std::string> Options(const std::string& name);
  std::optional<int> IntOption(const std::string& name);
  // The value of "--name VALUE" left in place, for a check made before its owner takes it.
  std::optional<std::string> PeekOption(const std::string& name) const;
  // The next positional argument (removed); a missing one is a UsageError naming `what`.
  std::string Positional(const std::string& what);
  std::optional<std::string> OptionalPositional();
  bool Empty() const { return items_.empty() && operands_.empty(); }
  // Anything left over is a UsageError.
  void ExpectEnd() const;
  // The options and positional arguments before any "--".
  std::vector<std::string>& Items() { return items_; }
  // Positional arguments were given after a "--".
  bool HasOperands() const { return !operands_.empty(); }

private:
  std::vector<std::string> items_;
  std::vector<std::string> operands_; // after "--"
};

// A picture a command writes is a PNG: an output named otherwise (x.jpg) is a UsageError
// rather than a file of PNG bytes under another name.
void RequirePngOutput(const std::string& output);
// A file a command writes is none of the files it reads, under any name (the same path, a
// symbolic or hard link): `option OUTPUT` naming an input is a UsageError, so the input is
// never overwritten. Empty inputs are passed over.
void RequireOutputNotInput(const std::string& option, const std::string& output,
                           const std::vector<std::string>& inputs);

struct Context {
  std::ostream& out;
  std::ostream& err;
  bool quiet = false; // -q: nothing but errors (the progress bar and notes are left out too)
};

struct Command {
  const char* name;
  const char* summary; // one line for the overview
  const char* help;    // the full text of "veqseal NAME --help"
  int (*run)(Context& context, Args& args);
};

// The commands, each group defined in its own cmd_*.cpp file and listed once in main.cpp.
extern const Command kVersionCommand;
extern const Command kRegisterCommand;
extern const Command kUnregisterCommand;
extern const Command kCreateControlCommand;
extern const Command kRegCommand;
extern const Command kCertsCommand;
extern const Command kCryptCommand;
extern const Command kAccessTextCommand;
extern const Command kRenderCommand;
extern const Command kInkCommand;
extern const Command kNewCommand;
extern const Command kInsertCommand;
extern const Command kListCommand;
extern const Command kShowCommand;
extern const Command kEntityCommand;
extern const Command kVerifyCommand;
extern const Command kDigestCommand;
extern const Command kVerifyCertCommand;
extern const Command kKeyCommand;
extern const Command kDialogCommand;
extern const Command kServerCommand;
extern const Command kSealCommand;
extern const Command kBatchCommand;
extern const Command kMenuCommand;
extern const Command kInfoCommand;
extern const Command kPrintControlCommand;
extern const Command kUiCommand;

// veqseal render DOC -o OUT.png [--seal N]: the render command hands a document path to the
// document commands.
int RunRenderDocument(Context& context, Args& args);

} // namespace veq::cli
