// veqseal server: thin diagnostics over the seal server clients — the server time, a user
// check, a seal drawn by the seal server component and handwriting captured through it.
#include "host/cli/cli_driver.h"
#include "host/cli/cli_platform.h"
#include "host/cli/command.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "platform/ui/scripted_driver.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_keys.h"
#include "src/sources/server_components.h"
#include "src/sources/server_data.h"

#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

namespace veq::cli {

namespace {

// The seal server component's dialogs and their fields.
constexpr int kDrawSealDialog = 9101;
// The two edit fields of that dialog: the first gets the organisation's name from --text and the
// second the line from --below, or an empty text when --below is absent.
constexpr int kFirstEdit = 1001;
constexpr int kSecondEdit = 1002;

// Turns a failed read, reported as an empty optional, into an exception that names the path, so
// callers never handle a missing file themselves.
std::string ReadFileOrThrow(const std::string& path) {
  std::optional<std::string> content = platform::Current().files->ReadAll(path);
  if (!content)
    throw std::runtime_error("cannot read " + path);
  return *content;
}

// Writes through WriteAtomically and throws naming the path when that reports failure.
void WriteFileOrThrow(const std::string& path, const std::string& bytes) {
  if (!platform::Current().files->WriteAtomically(path, bytes))
    throw std::runtime_error("cannot write " + path);
}

// A password file's first line, without its line end.
std::string FirstLine(const std::string& text) {
  // find_first_of stops at whichever of CR or LF comes first, so "secret\r\nnext" gives 6 and
  // "secret"; with no line end it returns npos and substr keeps the whole text, and empty text
  // stays empty.
  return text.substr(0, text.find_first_of("\r\n"));
}

// A time of 0 is the client's failure signal: the command then prints "0", adds the client's error
// text when there is one, and exits negative; otherwise it prints the seconds and the formatted
// seal time.
int RunTime(Context& context, Args& args) {
  args.ExpectEnd();
  auto installed = InstallCommandPlatform();
  sources::CGetESealServerData data;
  const std::int64_t now = data.GetServerTime();
  if (now == 0) {
    context.out << "0";
    if (!data.error().empty())
      context.out << " " << text::AnsiToUtf8(data.error());
    context.out << "\n";
    return kExitNegative;
  }
  context.out << now << " " << text::AnsiToUtf8(text::FormatSealTime(now)) << "\n";
  return kExitOk;
}

// All options and both positionals are taken before ExpectEnd, so a leftover argument is a usage
// error raised before the platform is installed or a password is read.
int RunCheckUser(Context& context, Args& args) {
  const std::optional<std::string> password_file = args.Option("--password-file");
  const std::string ident = args.Option("--ident").value_or("");
  const std::string server = args.Positional("SERVER");
  const std::string user = args.Positional("USER");
  args.ExpectEnd();
  auto installed = InstallCommandPlatform();
  std::string password;
  if (password_file) {
    // FirstLine is also applied to the standard-input line, because getline drops only the LF and
    // a CRLF input would otherwise keep its CR in the password.
    password = FirstLine(ReadFileOrThrow(*password_file));
  } else {
    std::getline(std::cin, password); // never on the command line, where others can read it
    password = FirstLine(password);
  }
  sources::CGetESealServerData data;
  // Every text reaches the client converted from UTF-8 to ANSI; without --ident the identifier is
  // an empty string.
  if (!data.CheckUserRights(text::Utf8ToAnsi(server), text::Utf8ToAnsi(user),
                            text::Utf8ToAnsi(password), text::Utf8ToAnsi(ident))) {
    context.out << text::AnsiToUtf8(data.error()) << "\n";
    return kExitNegative;
  }
  context.out << "user " << user << " passes\n";
  return kExitOk;
}

int RunDrawSeal(Context& context, Args& args) {
  const std::optional<std::string> organisation = args.Option("--text");
  const std::optional<std::string> below = args.Option("--below");
  const std::optional<std::string> output = args.Option("-o");
  if (!output)
    throw UsageError("draw-seal needs -o OUT.png");
  // PeekOption only looks at --answers, leaving it for InstallDriver, so the output can be checked
  // against that file before anything is written.
  RequireOutputNotInput("-o", *output, {args.PeekOption("--answers").value_or("")});
  auto installed = InstallCommandPlatform();
  // With --text a scripted driver answers the dialog by filling both edits and pressing OK;
  // otherwise InstallDriver sets up the driver from the arguments.
  if (organisation) {
    // The text given answers the component's dialog.
    auto driver = std::make_unique<platform::ScriptedDriver>();
    driver->ExpectDialog(kDrawSealDialog,
                         {platform::ScriptedDriver::SetText(kFirstEdit, *organisation),
                          platform::ScriptedDriver::SetText(kSecondEdit, below.value_or("")),
                          platform::ScriptedDriver::Press(IDOK)});
    installed->platform().driver = std::move(driver);
  } else {
    InstallDriver(installed->platform(), args);
  }
  // ExpectEnd comes after the driver is installed, so options the driver reads are not reported as
  // left over.
  args.ExpectEnd();
  // No answer at all means the component could not run and is an error; an empty answer means no
  // seal was drawn and gives a negative exit instead.
  const std::optional<std::string> answer = sources::DrawSeal(nullptr);
  if (!answer)
    throw std::runtime_error("the seal server component could not draw a seal; run "
                             "'veqseal register' first");
  if (answer->empty()) {
    context.out << "no seal drawn\n";
    return kExitNegative;
  }
  crypto::CryptoLibrary library;
  // The answer is encrypted text; decrypting it with the system key yields the PNG bytes that are
  // written to -o.
  const std::optional<std::string> png = library.DecryptText(crypto::SystemKey(), *answer);
  if (!png)
    throw std::runtime_error("the seal's text cannot be decrypted: " + library.LastError());
  WriteFileOrThrow(*output, *png);
  context.out << "seal written to " << *output << "\n";
  return kExitOk;
}

int RunCaptureSignature(Context& context, Args& args) {
  const std::optional<std::string> output = args.Option("-o");
  if (!output)
    throw UsageError("capture-signature needs -o OUT.ink");
  RequireOutputNotInput("-o", *output, {args.PeekOption("--answers").value_or("")});
  auto installed = InstallCommandPlatform();
  InstallDriver(installed->platform(), args);
  args.ExpectEnd();
  // Follows the draw-seal pattern: an absent answer throws, and an empty result from
  // TakeCapturedSignature gives a negative exit instead of a file.
  const std::optional<std::string> answer = sources::CaptureSignature(nullptr);
  if (!answer)
    throw std::runtime_error("the seal server component could not capture handwriting; run "
                             "'veqseal register' first");
  std::string handwriting;
  sources::TakeCapturedSignature(*answer, handwriting);
  if (handwriting.empty()) {
    context.out << "no handwriting captured\n";
    return kExitNegative;
  }
  WriteFileOrThrow(*output, handwriting);
  context.out << "handwriting written to " << *output << "\n";
  return kExitOk;
}

int RunServer(Context& context, Args& args) {
  // The first positional picks the subcommand; each handler reads the remaining arguments and
  // calls ExpectEnd itself, and any other word is a usage error.
  const std::string what = args.Positional("time|check-user|draw-seal|capture-signature");
  if (what == "time")
    return RunTime(context, args);
  if (what == "check-user")
    return RunCheckUser(context, args);
  if (what == "draw-seal")
    return RunDrawSeal(context, args);
  if (what == "capture-signature")
    return RunCaptureSignature(context, args);
  throw UsageError("unknown server command: " + what);
}

} // namespace

// Pairs the command's name, its one-line summary and the full usage text with RunServer as the
// handler.
const Command kServerCommand{
    "server", "ask the seal server: its time, a user check, a drawn seal, handwriting",
    "usage: veqseal server time\n"
    "       veqseal server check-user SERVER USER [--password-file F] [--ident ID]\n"
    "       veqseal server draw-seal [--text ORG [--below LINE]] -o OUT.png [--answers FILE]\n"
    "       veqseal server capture-signature -o OUT.ink [--answers FILE]\n\n"
    "time: the time page that TimeStampURL names, as seconds since 1970 and local time; 0 and\n"
    "the error text (exit 1) when it cannot be had.\n"
    "check-user: checks USER's password (the first line of F, else of standard input) with\n"
    "the seal server SERVER (a URL, or the default server's entry); with --ident the user's\n"
    "identifier must be ID. Exit 0 when the user passes, 1 with the message when not.\n"
    "draw-seal: the seal server component draws a round official seal; --text answers its\n"
    "dialog with the organisation's name (and --below with the line under the star),\n"
    "otherwise the person or the answers file does. The picture is written as PNG.\n"
    "capture-signature: the seal server component asks for handwriting strokes (JSON, or the\n"
    "path of a strokes JSON or ink file) and the ink text is written to OUT.ink.\n"
    "The components are registered by 'veqseal register'.\n",
    RunServer};

} // namespace veq::cli
