// veqseal key: the tool that issues electronic keys (MWKey devices and PKCS#11 tokens) and
// writes seal data onto them. The work is KeyIssuer's; this file reads the command line.
#include "host/cli/cli_platform.h"
#include "host/cli/command.h"
#include "host/keys/key_issuer.h"
#include "platform/text/text.h"

#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace veq::cli {

// The reading actions, which run the system's own key code (cmd_key_load.cpp).
int RunKeyLoad(Context& context, Args& args);
// Defined in cmd_key_load.cpp. RunKey passes it the remaining arguments, after the action word and
// before any Platform is installed here, because that action installs its own.
int RunKeyCerts(Context& context, Args& args);

namespace {

// Maps each action word to its help text. RunKey also uses the keys as the list of valid actions,
// so an action missing from this map is refused as unknown even if RunKey has a branch for it.
const std::map<std::string, std::string>& SubcommandHelp() {
  // A function-local static, so the map is built on first use and shared by both lookups in
  // RunKey.
  static const std::map<std::string, std::string> help = {
      {"list", "usage: veqseal key list\n"
               "\n"
               "Lists every key present, both kinds: its name (mwkey:N or pkcs11:SLOT), key id,\n"
               "label, state and the common names of its certificates.\n"},
      {"init",
       "usage: veqseal key init --kind mwkey|pkcs11 [--device N | --slot N] --label TEXT\n"
       "                        (--pin PIN | --pin-file F) [--so-pin PIN | --so-pin-file F]\n"
       "\n"
       "Makes a new blank key: an MWKey device (the lowest free number unless --device),\n"
       "or the token in a PKCS#11 slot initialised through the module (the first slot\n"
       "whose token is not initialised unless --slot; a token needs --so-pin). Prints\n"
       "'key: NAME' and 'key id: ID', each on a line of its own.\n"},
      {"import-cert",
       "usage: veqseal key import-cert KEY (--pin PIN | --pin-file F)\n"
       "           (--pfx FILE [--pfx-password-file F] | --cert CERT [--private-key KEY.pem])\n"
       "\n"
       "Puts a certificate and its RSA private key on the key, from a PKCS#12 file or from a\n"
       "certificate (PEM or DER) and an unencrypted PEM key.\n"},
      {"put-seal",
       "usage: veqseal key put-seal KEY (--pin PIN | --pin-file F) --users ALL|NAMES\n"
       "           --valid-from DATE --valid-to DATE [--seal IMG] [--seal2 IMG] [--seal3 IMG]\n"
       "           [--signature IMG|INK] [--watermark IMG] [--fingerprint FILE] [--flag N]\n"
       "\n"
       "Writes the seal data: the descriptor (key file 0) for this key's id and the given\n"
       "files (1 seal, 4 second seal, 5 third seal, 2 signature, 3 watermark, 10 fingerprint),\n"
       "each encrypted under the key's file key. Seal data files not given are removed.\n"
       "NAMES lists the permitted users (e.g. \"张三,李四\"); ALL admits everyone.\n"
       "DATE is YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS in local time, or seconds since 1970.\n"},
      {"show", "usage: veqseal key show KEY (--pin PIN | --pin-file F)\n"
               "\n"
               "Shows the seal data descriptor's fields in words and which seal data files are\n"
               "on the key, with their sizes.\n"},
      {"put-file", "usage: veqseal key put-file KEY (--pin PIN | --pin-file F) INDEX FILE\n"
                   "\n"
                   "Writes FILE's bytes as key file INDEX, encrypted under the key's file key.\n"},
      {"delete-file", "usage: veqseal key delete-file KEY (--pin PIN | --pin-file F) INDEX\n"
                      "\n"
                      "Removes key file INDEX.\n"},
      {"load", "usage: veqseal key load KEY (--pin PIN | --pin-file F) --user NAME [--at TIME]\n"
               "                        [--answers FILE] [--out DIR]\n"
               "\n"
               "Reads the seal data on KEY as a sealing does and prints each slot it delivered,\n"
               "then the certificate's subject, organisation and department. KEY may also be\n"
               "auto (MWKey, then PKCS#11, as sealing). With pkcs11:SLOT that slot is the\n"
               "provider's first (and only) slot. On failure the key's message goes to\n"
               "standard error (exit 1).\n"},
      {"certs", "usage: veqseal key certs KEY\n"
                "\n"
                "Lists the common names of the certificates on KEY as the seal settings dialog\n"
                "sees them (the key opened without a PIN).\n"},
  };
  return help;
}

// Opens in binary mode, so bytes pass through unchanged (PFX, DER, images). A file that cannot be
// opened raises std::runtime_error rather than UsageError.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A secret from "--NAME VALUE" or "--NAME-file F" (whose first line is the secret), so it can
// stay out of the process list. Returned as the system passes PINs: ANSI.
std::optional<std::string> Secret(Args& args, const std::string& name) {
  // Both spellings are looked up before either is used, so giving both is caught however they are
  // ordered on the command line.
  auto value = args.Option("--" + name);
  auto file = args.Option("--" + name + "-file");
  if (value && file)
    throw UsageError("give --" + name + " or --" + name + "-file, not both");
  // Only the file's first line counts: "1234\r\n" gives "1234". An empty file gives an empty
  // secret, which is still returned, not nullopt.
  if (file) {
    std::string text = ReadWholeFile(*file);
    text = text.substr(0, text.find_first_of("\r\n"));
    value = text;
  }
  // Both a typed value and a file's line go through the same UTF-8 to ANSI conversion. That
  // conversion relies on the Platform that RunKey installs first.
  if (value)
    return text::Utf8ToAnsi(*value);
  return std::nullopt;
}

// For secrets an action cannot do without, such as --pin. An empty secret from a file still
// passes, since only absence is refused.
std::string RequiredSecret(Args& args, const std::string& name) {
  auto secret = Secret(args, name);
  if (!secret)
    throw UsageError("missing --" + name + " or --" + name + "-file");
  return *secret;
}

// Reads the next positional argument and parses it with keys::ParseKeyName. Text it rejects
// becomes a UsageError that quotes the input.
keys::KeyName KeyArgument(Args& args) {
  const std::string text = args.Positional("KEY (mwkey:N or pkcs11:SLOT)");
  auto name = keys::ParseKeyName(text);
  if (!name)
    throw UsageError("'" + text + "' names no key (mwkey:N or pkcs11:SLOT)");
  return *name;
}

// Only 1 to 4 decimal digits are accepted, so std::stoi cannot overflow and the index lies in
// 0..9999. For example, "10" gives 10, while "-1", "12345" and "" are refused.
int FileIndex(const std::string& text) {
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
    throw UsageError("INDEX must be a key file number, not '" + text + "'");
  return std::stoi(text);
}

// --valid-from and --valid-to are both required. keys::ParseMoment turns the option's text into
// seconds, and a nullopt from it becomes a UsageError that quotes the text.
std::int64_t Moment(Args& args, const std::string& name) {
  auto text = args.Option(name);
  if (!text)
    throw UsageError("missing " + name);
  auto moment = keys::ParseMoment(*text);
  if (!moment)
    throw UsageError(name + " must be YYYY-MM-DD[THH:MM:SS] or seconds since 1970, not '" + *text +
                     "'");
  return *moment;
}

// Formats seconds as local "YYYY-MM-DD HH:MM:SS" (19 characters, well within the 32-byte buffer).
// If localtime_r cannot convert the value, the plain decimal seconds are returned instead.
std::string LocalTime(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!localtime_r(&t, &local))
    return std::to_string(seconds);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Blanks that pad a token's fixed-length fields mean nothing to a reader.
std::string Trimmed(const std::string& text) {
  // If the text is all blanks or empty, find_last_not_of gives npos, npos+1 wraps to 0, and the
  // result is "". For example, "AB  " keeps "AB".
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The shared failure path for the issuing actions. It writes "veqseal key ACTION: " and the
// issuer's last error to standard error, and the action exits with kExitError.
int Failed(Context& context, const std::string& what, const keys::KeyIssuer& issuer) {
  context.err << "veqseal key " << what << ": " << issuer.LastError() << "\n";
  return kExitError;
}

// Takes no arguments. Notes from the issuer go to standard error as warnings; they do not change
// the exit status, which is kExitOk even when no key is found.
int RunList(Context& context, Args& args) {
  args.ExpectEnd();
  keys::KeyIssuer issuer;
  std::vector<keys::KeySummary> found;
  std::vector<std::string> notes;
  issuer.List(&found, &notes);
  for (const std::string& note : notes)
    context.err << "veqseal key list: " << note << "\n";
  if (found.empty())
    context.out << "no key present\n";
  // Each key gets its formatted name line, then indented kind, number, id, padded label trimmed,
  // state and a comma-separated list of certificate names.
  for (const keys::KeySummary& key : found) {
    context.out << keys::FormatKeyName(key.name) << "\n"
                << "  kind: " << (key.name.kind == keys::KeyKind::kMwkey ? "MWKey" : "PKCS#11")
                << (key.name.kind == keys::KeyKind::kMwkey ? ", device " : ", slot ")
                << key.name.number << "\n"
                << "  key id: " << key.key_id << "\n"
                << "  label: " << Trimmed(key.label) << "\n"
                << "  state: " << key.state << "\n"
                << "  certificates:";
    if (key.certificates.empty())
      context.out << " none";
    for (std::size_t i = 0; i < key.certificates.size(); ++i)
      context.out << (i ? ", " : " ") << key.certificates[i];
    context.out << "\n";
  }
  return kExitOk;
}

// Every argument is validated before any KeyIssuer work starts, so bad usage never touches a
// device or token.
int RunInit(Context& context, Args& args) {
  keys::InitRequest request;
  const auto kind = args.Option("--kind");
  if (!kind || (*kind != "mwkey" && *kind != "pkcs11"))
    throw UsageError("--kind must be mwkey or pkcs11");
  request.kind = *kind == "mwkey" ? keys::KeyKind::kMwkey : keys::KeyKind::kPkcs11;
  const auto device = args.IntOption("--device");
  const auto slot = args.Option("--slot");
  // --device belongs only to mwkey and --slot only to pkcs11. Giving neither leaves request.number
  // at InitRequest's default, and the choice is then KeyIssuer's.
  if (device && request.kind != keys::KeyKind::kMwkey)
    throw UsageError("--device is for --kind mwkey");
  if (slot && request.kind != keys::KeyKind::kPkcs11)
    throw UsageError("--slot is for --kind pkcs11");
  if (device) {
    // A negative device is refused before the cast, because -1 would otherwise become a huge
    // unsigned long.
    if (*device < 0)
      throw UsageError("--device must not be negative");
    request.number = static_cast<unsigned long>(*device);
  }
  if (slot) {
    // The slot text is checked by parsing it as "pkcs11:SLOT", so --slot accepts the same numbers
    // as a KEY argument.
    auto name = keys::ParseKeyName("pkcs11:" + *slot);
    if (!name)
      throw UsageError("--slot needs a slot number, not '" + *slot + "'");
    request.number = name->number;
  }
  const auto label = args.Option("--label");
  if (!label || label->empty())
    throw UsageError("missing --label");
  request.label = *label;
  request.pin = RequiredSecret(args, "pin");
  // Without --so-pin or --so-pin-file the SO PIN is an empty string; whether that is enough is
  // decided by KeyIssuer::Init.
  request.so_pin = Secret(args, "so-pin").value_or("");
  args.ExpectEnd();
  keys::KeyIssuer issuer;
  keys::KeyName created;
  std::string key_id;
  if (!issuer.Init(request, &created, &key_id))
    return Failed(context, "init", issuer);
  context.out << "key: " << keys::FormatKeyName(created) << "\n"
              << "key id: " << key_id << "\n";
  return kExitOk;
}

int RunImportCert(Context& context, Args& args) {
  const std::string pin = RequiredSecret(args, "pin");
  const auto pfx = args.Option("--pfx");
  const auto pfx_password_file = args.Option("--pfx-password-file");
  const auto cert = args.Option("--cert");
  const auto private_key = args.Option("--private-key");
  const keys::KeyName key = KeyArgument(args);
  args.ExpectEnd();
  // Exactly one source is required: both --pfx and --cert, or neither, is a usage error. The next
  // two checks refuse an option that belongs to the other source.
  if (pfx.has_value() == cert.has_value())
    throw UsageError("give either --pfx or --cert");
  if (pfx && private_key)
    throw UsageError("--private-key goes with --cert");
  if (cert && pfx_password_file)
    throw UsageError("--pfx-password-file goes with --pfx");
  keys::CertificateMaterial material;
  std::string error;
  bool loaded = false;
  if (pfx) {
    std::string password;
    // With no password file the PKCS#12 is opened with an empty password. As with Secret, only the
    // file's first line is used, but unlike a PIN it is not converted to ANSI.
    if (pfx_password_file) {
      password = ReadWholeFile(*pfx_password_file);
      password = password.substr(0, password.find_first_of("\r\n"));
    }
    loaded = keys::LoadPkcs12(ReadWholeFile(*pfx), password, &material, &error);
  } else {
    // A certificate alone is allowed: the key then signs nothing itself.
    loaded = keys::LoadCertificateAndKey(
        ReadWholeFile(*cert), private_key ? ReadWholeFile(*private_key) : "", &material, &error);
  }
  // A load failure reports the loader's own error text, not the issuer's, since no KeyIssuer
  // exists yet at this point.
  if (!loaded) {
    context.err << "veqseal key import-cert: " << error << "\n";
    return kExitError;
  }
  keys::KeyIssuer issuer;
  if (!issuer.ImportCertificate(key, pin, material))
    return Failed(context, "import-cert", issuer);
  // The printed name is read from the certificate that was just written. "with its private key"
  // appears only when the material actually carried PKCS#8 key bytes.
  const std::string name = keys::CommonNameUtf8(material.certificate_der);
  context.out << "certificate: " << (name.empty() ? "(no common name)" : name)
              << (material.private_key_pkcs8_der.empty() ? "" : ", with its private key") << "\n";
  return kExitOk;
}

int RunPutSeal(Context& context, Args& args) {
  const std::string pin = RequiredSecret(args, "pin");
  keys::SealDataRequest request;
  const auto users = args.Option("--users");
  if (!users || users->empty())
    throw UsageError("missing --users (ALL or names)");
  // Users are stored in ANSI, like PINs; ALL is passed through unchanged.
  request.users = text::Utf8ToAnsi(*users);
  request.valid_from = Moment(args, "--valid-from");
  request.valid_to = Moment(args, "--valid-to");
  // --flag is taken as an integer and stored as its decimal text, for example 3 becomes "3".
  // Without it, request.flag keeps its default.
  if (auto flag = args.IntOption("--flag"))
    request.flag = std::to_string(*flag);
  // Pairs each file option with the key file number it is written to. Each option given has its
  // whole file read into request.files under that number.
  const std::pair<const char*, int> file_options[] = {
      {"--seal", keys::kFirstSealFile},      {"--seal2", keys::kSecondSealFile},
      {"--seal3", keys::kThirdSealFile},     {"--signature", keys::kSignatureFile},
      {"--watermark", keys::kWatermarkFile}, {"--fingerprint", keys::kFingerprintFile},
  };
  for (const auto& [option, index] : file_options)
    if (auto path = args.Option(option))
      request.files[index] = ReadWholeFile(*path);
  const keys::KeyName key = KeyArgument(args);
  args.ExpectEnd();
  keys::KeyIssuer issuer;
  if (!issuer.PutSealData(key, pin, request))
    return Failed(context, "put-seal", issuer);
  // The count is request.files.size(), with "file" or "files" chosen by whether it equals 1.
  context.out << "seal data written to " << keys::FormatKeyName(key) << " (" << request.files.size()
              << (request.files.size() == 1 ? " file" : " files") << " and the descriptor)\n";
  return kExitOk;
}

// Prints the descriptor fields by position. Each field is printed only if the descriptor has that
// many fields, so a short descriptor prints fewer lines and never reads past the end.
void ShowDescriptor(Context& context, const keys::KeyContents& contents) {
  const std::vector<std::string>& f = contents.descriptor_fields;
  auto field = [&](std::size_t i) { return i < f.size() ? f[i] : std::string(); };
  auto utf8 = [](const std::string& ansi) { return text::AnsiToUtf8(ansi); };
  context.out << "descriptor fields: " << f.size() << "\n";
  if (f.size() > 0)
    context.out << "  marker: " << utf8(field(0)) << "\n";
  if (f.size() > 1)
    context.out << "  key id: " << field(1)
                << (field(1) == contents.key_id ? " (this key)" : " (another key: not valid here)")
                << "\n";
  if (f.size() > 2)
    context.out << "  seal data: "
                << (field(2) == "1" ? "present" : "marked absent ('" + utf8(field(2)) + "')")
                << "\n";
  if (f.size() > 3)
    context.out << "  users: "
                << (field(3) == "ALL" ? std::string("everyone (ALL)") : utf8(field(3))) << "\n";
  // Fields 4 and 5 are seconds since 1970. std::atoll gives 0 for text that is not a number, which
  // prints as the 1970 epoch in local time, with the raw field alongside.
  for (std::size_t i : {4u, 5u}) {
    if (f.size() <= i)
      continue;
    const std::int64_t seconds = std::atoll(field(i).c_str());
    context.out << (i == 4 ? "  valid from: " : "  valid to: ") << LocalTime(seconds) << " ("
                << field(i) << ")\n";
  }
  if (f.size() > 6)
    context.out << "  flag: " << utf8(field(6)) << "\n";
  if (f.size() > 7)
    context.out << "  reserved: " << utf8(field(7)) << "\n";
}

// Shows the key, then its descriptor (or a note that there is none), then each stored key file
// with its index, description and size.
int RunShow(Context& context, Args& args) {
  const std::string pin = RequiredSecret(args, "pin");
  const keys::KeyName key = KeyArgument(args);
  args.ExpectEnd();
  keys::KeyIssuer issuer;
  keys::KeyContents contents;
  if (!issuer.Show(key, pin, &contents))
    return Failed(context, "show", issuer);
  context.out << "key: " << keys::FormatKeyName(key) << "\n"
              << "key id: " << contents.key_id << "\n";
  if (contents.has_descriptor)
    ShowDescriptor(context, contents);
  else
    context.out << "descriptor: none (no seal data)\n";
  context.out << "files:";
  if (contents.files.empty())
    context.out << " none";
  context.out << "\n";
  for (const keys::KeyFileInfo& file : contents.files) {
    context.out << "  " << file.index << " " << keys::SealFileDescription(file.index) << ": "
                << file.size << " bytes";
    // Files that KeyIssuer marks unreadable are still listed with their stored size.
    if (!file.readable)
      context.out << " stored, not readable under this key's id";
    context.out << "\n";
  }
  return kExitOk;
}

int RunPutFile(Context& context, Args& args) {
  const std::string pin = RequiredSecret(args, "pin");
  const keys::KeyName key = KeyArgument(args);
  // Positionals are taken in order KEY, INDEX, FILE. FILE is read completely before the issuer
  // runs, so a missing file stops the command before the key is touched.
  const int index = FileIndex(args.Positional("INDEX"));
  const std::string bytes = ReadWholeFile(args.Positional("FILE"));
  args.ExpectEnd();
  keys::KeyIssuer issuer;
  if (!issuer.WriteKeyFile(key, pin, index, bytes))
    return Failed(context, "put-file", issuer);
  context.out << "key file " << index << ": " << bytes.size() << " bytes written\n";
  return kExitOk;
}

int RunDeleteFile(Context& context, Args& args) {
  const std::string pin = RequiredSecret(args, "pin");
  const keys::KeyName key = KeyArgument(args);
  const int index = FileIndex(args.Positional("INDEX"));
  args.ExpectEnd();
  keys::KeyIssuer issuer;
  bool existed = false;
  // A failure to reach the key is kExitError. A file that was already absent is not an error, but
  // it exits with kExitNegative so scripts can tell it apart from a real removal.
  if (!issuer.DeleteKeyFile(key, pin, index, &existed))
    return Failed(context, "delete-file", issuer);
  context.out << "key file " << index << (existed ? ": removed" : ": not on the key") << "\n";
  return existed ? kExitOk : kExitNegative;
}

int RunKey(Context& context, Args& args) {
  // The action is checked against the help map before --help is looked at, so "veqseal key
  // nonsense --help" is still refused.
  const std::string action = args.Positional("action (see 'veqseal key --help')");
  const auto help = SubcommandHelp().find(action);
  if (help == SubcommandHelp().end())
    throw UsageError("unknown action '" + action + "'");
  if (args.Flag("--help") || args.Flag("-h")) {
    context.out << help->second;
    return kExitOk;
  }
  // The reading actions set up their own Platform, as sealing would.
  if (action == "load")
    return RunKeyLoad(context, args);
  if (action == "certs")
    return RunKeyCerts(context, args);
  // Texts (PINs, users) are converted by the Platform; install it before reading them.
  auto installed = InstallCommandPlatform();
  if (action == "list")
    return RunList(context, args);
  if (action == "init")
    return RunInit(context, args);
  if (action == "import-cert")
    return RunImportCert(context, args);
  if (action == "put-seal")
    return RunPutSeal(context, args);
  if (action == "show")
    return RunShow(context, args);
  if (action == "put-file")
    return RunPutFile(context, args);
  // Of the nine action words in the help map, eight are handled above, so only "delete-file" can
  // reach this line.
  return RunDeleteFile(context, args);
}

} // namespace

// Holds the command's name, one-line summary, full usage text and RunKey as its handler.
const Command kKeyCommand{
    "key", "issue electronic keys (MWKey devices, PKCS#11 tokens) and read them as sealing does",
    "usage: veqseal key list\n"
    "       veqseal key init --kind mwkey|pkcs11 [--device N | --slot N] --label TEXT\n"
    "                        (--pin PIN | --pin-file F) [--so-pin PIN | --so-pin-file F]\n"
    "       veqseal key import-cert KEY (--pin PIN | --pin-file F)\n"
    "                        (--pfx FILE [--pfx-password-file F] | --cert CERT --private-key "
    "KEY.pem)\n"
    "       veqseal key put-seal KEY (--pin PIN | --pin-file F) --users ALL|NAMES\n"
    "                        --valid-from DATE --valid-to DATE [--seal IMG] [--seal2 IMG]\n"
    "                        [--seal3 IMG] [--signature IMG|INK] [--watermark IMG]\n"
    "                        [--fingerprint FILE] [--flag N]\n"
    "       veqseal key show KEY (--pin PIN | --pin-file F)\n"
    "       veqseal key put-file KEY (--pin PIN | --pin-file F) INDEX FILE\n"
    "       veqseal key delete-file KEY (--pin PIN | --pin-file F) INDEX\n"
    "       veqseal key load KEY (--pin PIN | --pin-file F) --user NAME [--at TIME]\n"
    "                        [--answers FILE] [--out DIR]\n"
    "       veqseal key certs KEY\n"
    "\n"
    "KEY names a key as mwkey:N (MWKey device N) or pkcs11:SLOT (the token in a PKCS#11\n"
    "slot). PINs can come from a file (--pin-file) so they stay out of the process list.\n"
    "The PKCS#11 module is the system's PKCS11Module setting (SoftHSM2 by default).\n"
    "'veqseal key ACTION --help' tells more about one action.\n",
    RunKey};

} // namespace veq::cli
