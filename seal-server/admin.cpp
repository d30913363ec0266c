/*
 * Turns a command line into one administrative action on the seal server's data folder and
 * database. RunCommand looks up the first one or two words in the static table from Commands(),
 * collects "--name value" options and positional words into Arguments, and checks the positional
 * count and --data before calling the command's run function with a Context that holds those
 * arguments and the output streams. Each command opens its Store through OpenStore, which makes
 * the folder, opens the database and migrates it, and then works on it. Errors go to the error
 * stream with a "veqseal-server:" prefix, and the command returns an exit code. init and serve
 * share ApplySettings and the key secret kept in the data folder.
 */
#include "seal-server/admin.h"

#include "seal-server/files.h"
#include "seal-server/http_server.h"
#include "seal-server/seal_crypto.h"
#include "seal-server/seal_service.h"
#include "seal-server/store.h"

#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <ostream>
#include <set>

namespace veqserver {
namespace {

// One parsed command line: positional words and "--name value" options.
struct Arguments {
  // Words that do not start with "--", in the order given; RunCommand rejects a command whose
  // count of them differs from positional_count.
  std::vector<std::string> positional;
  // Keyed by the full option text including the dashes; a repeated option keeps its last value.
  std::map<std::string, std::string> options;

  bool Has(const std::string& name) const { return options.count(name) != 0; }
  // An option given with an empty value returns that empty string, not the fallback; the fallback
  // is used only when the option is absent.
  std::string Get(const std::string& name, const std::string& fallback = {}) const {
    const auto it = options.find(name);
    return it == options.end() ? fallback : it->second;
  }
};

// The streams are references, so a Context must not outlive the streams RunCommand received.
struct Context {
  Arguments args;
  std::ostream& out;
  std::ostream& err;
};

// One entry of the command table: how it is matched, what help prints for it, and what it runs.
struct CommandSpec {
  std::string name; // "user add"
  std::string usage;
  std::string summary;
  // Exact number of positional words required.
  size_t positional_count;
  // The command's own options; --data and --db are accepted for every command without being listed
  // here.
  std::set<std::string> options; // every option takes a value
  std::function<int(Context&)> run;
};

// Appended by PrintUsage to every command's help, since every command takes these two.
const char* const kCommonOptions =
    "  --data DIR     the server's data folder (database file, uploads, key secret)\n"
    "  --db URL       postgresql://... to use PostgreSQL; default: SQLite in DIR\n";

std::string KeySecretPath(const std::string& data_dir) {
  return data_dir + "/seal-keys.secret";
}

// The secret that encrypts the seals' private keys at rest; made once, kept in the data folder.
bool EnsureKeySecret(const std::string& data_dir, std::string& secret, std::string& error) {
  const std::string path = KeySecretPath(data_dir);
  // An existing non-empty file is reused, so seals encrypted earlier stay readable; an empty file
  // counts as missing and is replaced.
  if (ReadWholeFile(path, secret) && !secret.empty())
    return true;
  // A new secret is derived from 32 random bytes and written atomically, so a failed write does
  // not leave a partial secret behind.
  secret = Sha256Hex(RandomBytes(32));
  return WriteFileAtomically(path, secret, error);
}

// Reports its own errors and returns nullptr, so callers only return kExitFailure. The folder is
// made first because the default database file lives in it.
std::unique_ptr<Store> OpenStore(Context& context) {
  const std::string data_dir = context.args.Get("--data");
  std::string error;
  if (!MakeFolders(data_dir, error)) {
    context.err << "veqseal-server: " << error << "\n";
    return nullptr;
  }
  // Without --db, the database is a file inside the data folder.
  const std::string url = context.args.Get("--db", data_dir + "/veqseal-server.db");
  std::unique_ptr<Database> database = OpenDatabase(url, error);
  if (!database) {
    context.err << "veqseal-server: " << error << "\n";
    return nullptr;
  }
  auto store = std::make_unique<Store>(std::move(database));
  // The schema is brought up to date before any command reads or writes it.
  if (!store->Migrate()) {
    context.err << "veqseal-server: cannot prepare the database: " << store->error() << "\n";
    return nullptr;
  }
  return store;
}

int StoreFailure(Context& context, const Store& store) {
  context.err << "veqseal-server: database: " << store.error() << "\n";
  return kExitFailure;
}

// 0 means unset and prints "-"; any other value is formatted as local time.
std::string LocalTime(int64_t seconds) {
  if (seconds == 0)
    return "-";
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// "YYYY-MM-DD" as local time at `hour:minute:second` of that day; false when it is no date.
bool ParseDate(const std::string& text, int hour, int minute, int second, int64_t& seconds) {
  int year = 0, month = 0, day = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3 || month < 1 ||
      month > 12 || day < 1 || day > 31 || year < 1971)
    return false;
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // -1 lets mktime decide whether daylight saving applies on that day.
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  // mktime normalises out-of-range days, so day 31 of a 30-day month rolls into the next month;
  // tm_mday then no longer equals day and the date is rejected.
  if (when == static_cast<std::time_t>(-1) || local.tm_mday != day)
    return false;
  seconds = static_cast<int64_t>(when);
  return true;
}

// Applies --upload-flag and --access-code-file, shared by init and serve.
int ApplySettings(Context& context, Store& store) {
  // The upload flag is stored only as the text "0" or "1"; anything else is a usage error before
  // the store is touched.
  if (context.args.Has("--upload-flag")) {
    const std::string flag = context.args.Get("--upload-flag");
    if (flag != "0" && flag != "1") {
      context.err << "veqseal-server: --upload-flag takes 0 or 1\n";
      return kExitUsage;
    }
    if (!store.SetSetting(kUploadFlagSetting, flag))
      return StoreFailure(context, store);
  }
  std::string code;
  bool found = false;
  // An access-code file always replaces the stored digest.
  if (context.args.Has("--access-code-file")) {
    std::string error;
    if (!ReadSecretFile(context.args.Get("--access-code-file"), code, error)) {
      context.err << "veqseal-server: " << error << "\n";
      return kExitFailure;
    }
  } else {
    std::string stored;
    if (!store.GetSetting(kAccessCodeSetting, stored, found))
      return StoreFailure(context, store);
    // Without a file, an existing stored code is left alone, so restarting without
    // --access-code-file keeps a code set earlier.
    if (found)
      return kExitOk;
    // Only a store with no access code at all gets the default one.
    code = kDefaultAccessCode;
  }
  // Only a digest of the access code is kept.
  if (!store.SetSetting(kAccessCodeSetting, Sha256Hex(code)))
    return StoreFailure(context, store);
  return kExitOk;
}

// Running init again is harmless: the key secret and any stored settings are kept unless options
// replace them.
int RunInit(Context& context) {
  auto store = OpenStore(context);
  if (!store)
    return kExitFailure;
  std::string secret, error;
  if (!EnsureKeySecret(context.args.Get("--data"), secret, error) ||
      !EnsureTsaCredentials(context.args.Get("--data"), error)) {
    context.err << "veqseal-server: " << error << "\n";
    return kExitFailure;
  }
  bool found = false;
  std::string flag;
  if (!store->GetSetting(kUploadFlagSetting, flag, found))
    return StoreFailure(context, *store);
  // The default flag "0" is written only when none is stored and none was given; a given flag is
  // written by ApplySettings below.
  if (!found && !context.args.Has("--upload-flag") && !store->SetSetting(kUploadFlagSetting, "0"))
    return StoreFailure(context, *store);
  if (const int rc = ApplySettings(context, *store); rc != kExitOk)
    return rc;
  context.out << "initialised " << context.args.Get("--data") << " (schema version "
              << store->SchemaVersion() << ")\n";
  return kExitOk;
}

bool ParseListen(const std::string& text, ListenOptions& listen) {
  // The last colon is the one before the port, so "[::1]:8123" splits into host "::1" (brackets
  // stripped) and port 8123. An empty host or an empty port is rejected.
  const size_t colon = text.find_last_of(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
    return false;
  std::string host = text.substr(0, colon);
  if (host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  char* end = nullptr;
  const long port = std::strtol(text.c_str() + colon + 1, &end, 10);
  // The end check rejects text after the digits, such as "80x". Port 0 passes and asks for a free
  // port.
  if (*end != '\0' || port < 0 || port > 65535)
    return false;
  listen.host = host;
  listen.port = static_cast<int>(port);
  return true;
}

// Accepts only a whole positive decimal number; "" and "0" both fail on value > 0.
bool ParseCount(const std::string& text, int64_t& value) {
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && value > 0;
}

// All argument checks happen before OpenStore, so a usage error never touches the database.
int RunServe(Context& context) {
  ListenOptions listen;
  if (context.args.Has("--listen") && !ParseListen(context.args.Get("--listen"), listen)) {
    context.err << "veqseal-server: --listen takes HOST:PORT\n";
    return kExitUsage;
  }
  listen.tls_cert = context.args.Get("--tls-cert");
  listen.tls_key = context.args.Get("--tls-key");
  // The TLS certificate and key must be given together or not at all.
  if (listen.tls_cert.empty() != listen.tls_key.empty()) {
    context.err << "veqseal-server: --tls-cert and --tls-key go together\n";
    return kExitUsage;
  }
  ServiceOptions service_options;
  service_options.data_dir = context.args.Get("--data");
  if ((context.args.Has("--lockout-after") &&
       !ParseCount(context.args.Get("--lockout-after"), service_options.lockout_after)) ||
      (context.args.Has("--lockout-seconds") &&
       !ParseCount(context.args.Get("--lockout-seconds"), service_options.lockout_seconds))) {
    context.err << "veqseal-server: --lockout-after and --lockout-seconds take a positive "
                   "number\n";
    return kExitUsage;
  }
  auto store = OpenStore(context);
  if (!store)
    return kExitFailure;
  // Settings are applied before the service starts, so the server never runs with an upload flag
  // or access code left over from before this command.
  if (const int rc = ApplySettings(context, *store); rc != kExitOk)
    return rc;
  std::string error;
  if (!EnsureKeySecret(service_options.data_dir, service_options.key_secret, error)) {
    context.err << "veqseal-server: " << error << "\n";
    return kExitFailure;
  }
  // The authority is a local whose address is handed to the service; it stays in scope until
  // ServeUntilStopped returns.
  SealService service(*store, service_options);
  // A data folder made before the server stamped times has no authority yet: it serves
  // without /tsa until `init` runs again.
  TimeStampAuthority authority;
  std::string tsa_error;
  // A missing or unreadable authority is only reported; the server still serves, without time
  // stamps.
  if (authority.Load(service_options.data_dir, tsa_error))
    service.SetTimeStampAuthority(&authority);
  else
    context.err << "veqseal-server: " << tsa_error << "\n";
  // Blocks until the server stops; only a failure to serve gives kExitFailure.
  if (!ServeUntilStopped(service, listen, error)) {
    context.err << "veqseal-server: " << error << "\n";
    return kExitFailure;
  }
  context.err << "veqseal-server: stopped\n";
  return kExitOk;
}

bool ReadPassword(Context& context, std::string& password) {
  std::string error;
  if (!ReadSecretFile(context.args.Get("--password-file"), password, error)) {
    context.err << "veqseal-server: " << error << "\n";
    return false;
  }
  return true;
}

// Input checks, file reads and hashing all come before OpenStore, so a bad argument or unreadable
// file leaves the database untouched. at(0) cannot throw because RunCommand has already checked
// there is exactly one positional word.
int RunUserAdd(Context& context) {
  User user;
  user.name = context.args.positional.at(0);
  user.ident = context.args.Get("--ident");
  user.org = context.args.Get("--org");
  user.dept = context.args.Get("--dept");
  if (user.name.empty() || user.ident.empty()) {
    context.err << "veqseal-server: user add needs a NAME and --ident ID\n";
    return kExitUsage;
  }
  std::string password, error;
  if (!ReadPassword(context, password))
    return kExitFailure;
  // The fingerprint is optional and stored as the file's raw bytes.
  if (context.args.Has("--fingerprint-file") &&
      !ReadWholeFile(context.args.Get("--fingerprint-file"), user.fingerprint)) {
    context.err << "veqseal-server: cannot read " << context.args.Get("--fingerprint-file") << "\n";
    return kExitFailure;
  }
  if (!HashPassword(password, user.password_hash, error)) {
    context.err << "veqseal-server: " << error << "\n";
    return kExitFailure;
  }
  auto store = OpenStore(context);
  if (!store)
    return kExitFailure;
  std::optional<User> existing;
  // The name is looked up first so an existing user is reported by name rather than as a database
  // error.
  if (!store->FindUser(user.name, existing))
    return StoreFailure(context, *store);
  if (existing) {
    context.err << "veqseal-server: user " << user.name << " exists already\n";
    return kExitFailure;
  }
  if (!store->AddUser(user))
    return StoreFailure(context, *store);
  context.out << "user " << user.name << " added\n";
  return kExitOk;
}

// The new password is hashed before the store is opened; the user is found by name and updated by
// id.
int RunUserPasswd(Context& context) {
  std::string password, hash, error;
  if (!ReadPassword(context, password))
    return kExitFailure;
  if (!HashPassword(password, hash, error)) {
    context.err << "veqseal-server: " << error << "\n";
    return kExitFailure;
  }
  auto store = OpenStore(context);
  if (!store)
    return kExitFailure;
  std::optional<User> user;
  if (!store->FindUser(context.args.positional.at(0), user))
    return StoreFailure(context, *store);
  if (!user) {
    context.err << "veqseal-server: no user " << context.args.positional.at(0) << "\n";
    return kExitFailure;
  }
  if (!store->SetPassword(user->id, hash))
    return StoreFailure(context, *store);
  context.out << "password of " << user->name << " changed\n";
  return kExitOk;
}

int RunUserList(Context& context) {
  auto store = OpenStore(context);
  if (!store)
    return kExitFailure;
  std::vector<User> users;
  std::vector<Seal> seals;
  if (!store->ListUsers(users) || !store->ListSeals(seals))
    return StoreFailure(context, *store);
  context.out << "name\tident\torg\tdept\tfingerprint\tseals\tlocked until\n";
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // Seal names are collected by matching each seal's user list against this user's name, scanning
  // every seal for each user.
  for (const User& user : users) {
    std::string names;
    for (const Seal& seal : seals) {
      for (const std::string& owner : seal.users) {
        if (owner == user.name)
          names += (names.empty() ? "" : ",") + seal.name;
      }
    }
    // A lock time that has already passed shows as "-".
    context.out << user.name << "\t" << user.ident << "\t" << user.org << "\t" << user.dept << "\t"
                << (user.fingerprint.empty() ? "no" : "yes") << "\t"
                << (names.empty() ? "-" : names) << "\t"
                << (user.locked_until > now ? LocalTime(user.locked_until) : "-") << "\n";
  }
  return kExitOk;
}

// An absent option is no error and leaves bytes as they were; a given file that cannot be read, or
// that is empty, is reported and fails.
bool ReadInput(Context& context, const std::string& option, std::string& bytes) {
  if (!context.args.Has(option))
    return true;
  if (ReadWholeFile(context.args.Get(option), bytes) && !bytes.empty())
    return true;
  context.err << "veqseal-server: cannot read " << context.args.Get(option) << "\n";
  return false;
}

// Ink text starts with one of the two ink markers; anything else is a picture.
bool IsInkText(const std::string& bytes) {
  // rfind with position 0 checks only for the prefix, so a marker later in the bytes does not
  // count.
  return bytes.rfind("RWKInk", 0) == 0 || bytes.rfind("VEQInk", 0) == 0;
}

int RunSealAdd(Context& context) {
  Seal seal;
  const std::string owner = context.args.positional.at(0);
  // Without --name the seal takes its owner's name.
  seal.name = context.args.Get("--name", owner);
  seal.extra = context.args.Get("--extra");
  // --image is checked here because ReadInput accepts an absent option.
  if (!context.args.Has("--image")) {
    context.err << "veqseal-server: seal add needs --image PNG\n";
    return kExitUsage;
  }
  if (!ReadInput(context, "--image", seal.image) ||
      !ReadInput(context, "--signature", seal.signature) ||
      !ReadInput(context, "--watermark", seal.watermark))
    return kExitFailure;
  seal.signature_is_ink = IsInkText(seal.signature);
  // valid-to is set to the last second of its day and valid-from to midnight, so both days fall
  // inside the validity period.
  if (context.args.Has("--valid-to") &&
      !ParseDate(context.args.Get("--valid-to"), 23, 59, 59, seal.valid_to)) {
    context.err << "veqseal-server: --valid-to takes YYYY-MM-DD\n";
    return kExitUsage;
  }
  if (context.args.Has("--valid-from") &&
      !ParseDate(context.args.Get("--valid-from"), 0, 0, 0, seal.valid_from)) {
    context.err << "veqseal-server: --valid-from takes YYYY-MM-DD\n";
    return kExitUsage;
  }
  // The PFX file and its password file must be given together or not at all.
  if (context.args.Has("--pfx") != context.args.Has("--pfx-password-file")) {
    context.err << "veqseal-server: --pfx and --pfx-password-file go together\n";
    return kExitUsage;
  }
  auto store = OpenStore(context);
  if (!store)
    return kExitFailure;
  if (context.args.Has("--pfx")) {
    std::string pfx, password, secret, error;
    if (!ReadInput(context, "--pfx", pfx))
      return kExitFailure;
    // The private key is encrypted with the same key secret that serve loads, so the server can
    // decrypt it later.
    if (!ReadSecretFile(context.args.Get("--pfx-password-file"), password, error) ||
        !EnsureKeySecret(context.args.Get("--data"), secret, error)) {
      context.err << "veqseal-server: " << error << "\n";
      return kExitFailure;
    }
    SealCredentials credentials;
    if (!ReadPkcs12(pfx, password, secret, credentials, error)) {
      context.err << "veqseal-server: " << context.args.Get("--pfx") << ": " << error << "\n";
      return kExitFailure;
    }
    seal.certificate = credentials.certificate_der;
    seal.encrypted_key = credentials.encrypted_key;
  }
  std::optional<User> user;
  if (!store->FindUser(owner, user))
    return StoreFailure(context, *store);
  // The owner must exist before the seal is added; a PFX read above is then discarded.
  if (!user) {
    context.err << "veqseal-server: no user " << owner << "\n";
    return kExitFailure;
  }
  if (!store->AddSeal(seal, user->id))
    return StoreFailure(context, *store);
  context.out << "seal " << seal.id << " (" << seal.name << ") added for " << owner << "\n";
  return kExitOk;
}

int RunSealList(Context& context) {
  auto store = OpenStore(context);
  if (!store)
    return kExitFailure;
  std::vector<Seal> seals;
  if (!store->ListSeals(seals))
    return StoreFailure(context, *store);
  context.out << "id\tname\tusers\tsignature\twatermark\tcertificate\tvalid from\tvalid to\n";
  for (const Seal& seal : seals) {
    std::string users;
    for (const std::string& user : seal.users)
      users += (users.empty() ? "" : ",") + user;
    // The certificate column shows "no" without a certificate, "yes" for a certificate alone and
    // "with key" when an encrypted private key is stored too.
    context.out << seal.id << "\t" << seal.name << "\t" << (users.empty() ? "-" : users) << "\t"
                << (seal.signature.empty()  ? "-"
                    : seal.signature_is_ink ? "ink"
                                            : "picture")
                << "\t" << (seal.watermark.empty() ? "no" : "yes") << "\t"
                << (seal.certificate.empty()     ? "no"
                    : seal.encrypted_key.empty() ? "yes"
                                                 : "with key")
                << "\t" << LocalTime(seal.valid_from) << "\t" << LocalTime(seal.valid_to) << "\n";
  }
  return kExitOk;
}

int RunUploadsList(Context& context) {
  auto store = OpenStore(context);
  if (!store)
    return kExitFailure;
  std::vector<Upload> uploads;
  if (!store->ListUploads(uploads))
    return StoreFailure(context, *store);
  context.out << "id\treceived\tuser\tseal\tstatus\tflag\tsize\tfile name\tstored as\n";
  for (const Upload& upload : uploads) {
    context.out << upload.id << "\t" << LocalTime(upload.received) << "\t" << upload.user_name
                << "\t" << (upload.seal_name.empty() ? "-" : upload.seal_name) << "\t"
                << upload.status << "\t" << upload.flag << "\t" << upload.size << "\t"
                << upload.file_name << "\t" << upload.stored_path << "\n";
  }
  return kExitOk;
}

int RunAudit(Context& context) {
  // Without --limit the newest 100 entries are shown.
  int64_t limit = 100;
  if (context.args.Has("--limit") && !ParseCount(context.args.Get("--limit"), limit)) {
    context.err << "veqseal-server: --limit takes a positive number\n";
    return kExitUsage;
  }
  auto store = OpenStore(context);
  if (!store)
    return kExitFailure;
  std::vector<AuditEntry> entries;
  if (!store->ListAudit(limit, entries))
    return StoreFailure(context, *store);
  context.out << "id\ttime\tevent\tuser\toutcome\tpeer\tdetail\n";
  for (const AuditEntry& entry : entries) {
    context.out << entry.id << "\t" << LocalTime(entry.at) << "\t" << entry.event << "\t"
                << (entry.user_name.empty() ? "-" : entry.user_name) << "\t" << entry.outcome
                << "\t" << (entry.peer.empty() ? "-" : entry.peer) << "\t" << entry.detail << "\n";
  }
  return kExitOk;
}

// Built once on first call. The order sets both the help listing and which entry matches first.
const std::vector<CommandSpec>& Commands() {
  static const std::vector<CommandSpec> commands = {
      {"init",
       "init --data DIR [--db URL] [--upload-flag 0|1] [--access-code-file F]",
       "creates or updates the database and the data folder",
       0,
       {"--upload-flag", "--access-code-file"},
       RunInit},
      {"serve",
       "serve --data DIR [--db URL] [--listen HOST:PORT] [--upload-flag 0|1]\n"
       "      [--access-code-file F] [--tls-cert F --tls-key F]\n"
       "      [--lockout-after N] [--lockout-seconds S]",
       "serves the seal protocol (default 127.0.0.1:8123; port 0 takes a free one)",
       0,
       {"--listen", "--upload-flag", "--access-code-file", "--tls-cert", "--tls-key",
        "--lockout-after", "--lockout-seconds"},
       RunServe},
      {"user add",
       "user add NAME --ident ID --password-file F [--fingerprint-file F] [--org TEXT]\n"
       "      [--dept TEXT] --data DIR [--db URL]",
       "adds a user",
       1,
       {"--ident", "--password-file", "--fingerprint-file", "--org", "--dept"},
       RunUserAdd},
      {"user passwd",
       "user passwd NAME --password-file F --data DIR [--db URL]",
       "sets a user's password and unlocks the user",
       1,
       {"--password-file"},
       RunUserPasswd},
      {"user list", "user list --data DIR [--db URL]", "lists the users", 0, {}, RunUserList},
      {"seal add",
       "seal add USER --image PNG [--name TEXT] [--signature IMG|INK] [--watermark IMG]\n"
       "      [--pfx FILE --pfx-password-file F] [--valid-from DATE] [--valid-to DATE]\n"
       "      [--extra TEXT] --data DIR [--db URL]",
       "adds a seal that USER may use (DATE is YYYY-MM-DD, local time)",
       1,
       {"--image", "--name", "--signature", "--watermark", "--pfx", "--pfx-password-file",
        "--valid-from", "--valid-to", "--extra"},
       RunSealAdd},
      {"seal list", "seal list --data DIR [--db URL]", "lists the seals", 0, {}, RunSealList},
      {"uploads list",
       "uploads list --data DIR [--db URL]",
       "lists the uploaded documents",
       0,
       {},
       RunUploadsList},
      {"audit",
       "audit [--limit N] --data DIR [--db URL]",
       "shows the newest entries of the audit log (default 100)",
       0,
       {"--limit"},
       RunAudit},
  };
  return commands;
}

void PrintOverview(std::ostream& out) {
  out << "usage: veqseal-server COMMAND [ARGS...]\n\n"
         "The reference seal server: users, seals, the time page and uploaded documents.\n\n"
         "commands:\n";
  for (const CommandSpec& command : Commands()) {
    std::string name = command.name;
    // Each name is padded to at least 15 columns and always gets two spaces after it: "init" is
    // padded to 15, and a 14-character name to 16.
    name.resize(std::max<size_t>(name.size() + 2, 15), ' ');
    out << "  " << name << command.summary << "\n";
  }
  out << "\n'veqseal-server COMMAND --help' tells more about one command.\n"
         "Passwords are read from files only and never shown.\n";
}

void PrintUsage(const CommandSpec& command, std::ostream& out) {
  out << "usage: veqseal-server " << command.usage << "\n\n"
      << command.summary << ".\n\n"
      << kCommonOptions;
}

} // namespace

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // No arguments prints the overview to the error stream as a usage error; an explicit --help
  // prints it to out and succeeds.
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    PrintOverview(args.empty() ? err : out);
    return args.empty() ? kExitUsage : kExitOk;
  }
  const CommandSpec* command = nullptr;
  size_t words = 0;
  for (const CommandSpec& candidate : Commands()) {
    const bool two_words = candidate.name.find(' ') != std::string::npos;
    // A two-word name is compared with the first two arguments joined by a space. Example: "user
    // add bob" matches "user add" and consumes two words, while "user" alone matches nothing and
    // is reported as unknown.
    const std::string given = two_words && args.size() > 1 ? args[0] + " " + args[1] : args[0];
    if (given == candidate.name) {
      command = &candidate;
      words = two_words ? 2 : 1;
      break;
    }
  }
  if (!command) {
    err << "veqseal-server: unknown command '" << args[0] << (args.size() > 1 ? " " + args[1] : "")
        << "'\n";
    PrintOverview(err);
    return kExitUsage;
  }

  Context context{{}, out, err};
  for (size_t i = words; i < args.size(); ++i) {
    const std::string& word = args[i];
    // --help anywhere after the command shows its usage and succeeds, unless an earlier word has
    // already failed; a word consumed as an option's value is never tested here.
    if (word == "--help" || word == "-h") {
      PrintUsage(*command, out);
      return kExitOk;
    }
    // Each option consumes the next word as its value even if that word starts with "--", so
    // "--name --help" sets --name to "--help".
    if (word.rfind("--", 0) == 0) {
      if (word != "--data" && word != "--db" && command->options.count(word) == 0) {
        err << "veqseal-server: " << command->name << ": unknown option " << word << "\n";
        PrintUsage(*command, err);
        return kExitUsage;
      }
      if (i + 1 >= args.size()) {
        err << "veqseal-server: " << word << " needs a value\n";
        return kExitUsage;
      }
      context.args.options[word] = args[++i];
      continue;
    }
    context.args.positional.push_back(word);
  }
  // Checked only after every option is read, so options and positional words may come in any
  // order.
  if (context.args.positional.size() != command->positional_count) {
    err << "veqseal-server: " << command->name << ": wrong number of arguments\n";
    PrintUsage(*command, err);
    return kExitUsage;
  }
  // Every command needs --data; an empty value is refused too, since Get returns "" for both
  // cases.
  if (context.args.Get("--data").empty()) {
    err << "veqseal-server: " << command->name << " needs --data DIR\n";
    return kExitUsage;
  }
  return command->run(context);
}

} // namespace veqserver
