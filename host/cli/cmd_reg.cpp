// veqseal reg: look at and change the system's registry the way the platform's reg command
// does, with the same switches and the same shape of output.
#include "host/cli/cli_platform.h"
#include "host/cli/command.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_paths.h"
#include "platform/text/text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace veq::cli {

namespace {

using platform::Registry;

// Shared by query and delete whenever a key or value is missing. It always goes to standard error,
// paired with kExitNegative.
constexpr char kNotFound[] =
    "ERROR: The system was unable to find the specified registry key or value.\n";

// Switches are written "/v" or "/V"; the parser sees them in one spelling.
void LowerSwitches(Args& args) {
  // Rewrites the arguments in place, so RunReg calls it before any switch is looked up. Only items
  // of 2 or 3 characters that begin with '/' are lowered: "/V" becomes "/v" and "/VE" becomes
  // "/ve".
  for (auto& item : args.Items()) {
    if (item.size() >= 2 && item.size() <= 3 && item[0] == '/') {
      std::transform(item.begin(), item.end(), item.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
  }
}

// The key as given to the registry calls (ANSI root plus sub-key), together with the path as it is
// printed.
struct Target {
  platform::RootedKey key;
  std::string display_path; // UTF-8, with the long root name
};

// The typed path is converted to ANSI before parsing. The display path is rebuilt from the long
// root name and the sub-key converted back to UTF-8, so "HKCU\Software" prints as the root's long
// name followed by "\Software".
Target ReadKey(Args& args) {
  std::string utf8 = args.Positional("KEY");
  auto key = platform::ParseRootedKey(text::Utf8ToAnsi(utf8));
  if (!key)
    throw UsageError("KEY must begin with HKCU, HKLM, HKCR or their long names, not '" + utf8 +
                     "'");
  std::string display = platform::RootKeyName(key->root);
  // A bare root has an empty sub-key, and gets no trailing backslash.
  if (!key->sub_key.empty())
    display += "\\" + text::AnsiToUtf8(key->sub_key);
  return {*key, display};
}

// The value name from "/v NAME" or "/ve" (the default value); nullopt when neither is given.
std::optional<std::string> ReadValueName(Args& args) {
  // An empty string means the default value and nullopt means neither switch was given. Callers
  // rely on the difference between the two.
  auto name = args.Option("/v");
  bool default_value = args.Flag("/ve");
  if (name && default_value)
    throw UsageError("/v and /ve cannot be used together");
  if (default_value)
    return std::string();
  if (name)
    return text::Utf8ToAnsi(*name);
  return std::nullopt;
}

// Types other than the three listed print as REG_NONE.
const char* TypeName(DWORD type) {
  switch (type) {
  case REG_SZ:
    return "REG_SZ";
  case REG_DWORD:
    return "REG_DWORD";
  case 3:
    return "REG_BINARY";
  default:
    return "REG_NONE";
  }
}

// REG_SZ is cut at its first NUL. A 4-byte REG_DWORD is read little-endian: bytes 78 56 34 12 give
// 0x12345678. Any other type or size prints as uppercase hex with no separators, so bytes 01 AB
// give "01AB".
std::string ValueText(DWORD type, const std::string& bytes) {
  if (type == REG_SZ)
    return text::AnsiToUtf8(bytes.substr(0, bytes.find('\0')));
  if (type == REG_DWORD && bytes.size() == 4) {
    DWORD number = 0;
    // Runs from the last byte to the first, shifting each earlier byte in below the later ones to
    // rebuild the little-endian number.
    for (int i = 3; i >= 0; --i)
      number = (number << 8) | static_cast<BYTE>(bytes[i]);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%x", number);
    return buffer;
  }
  std::string hex;
  char buffer[4];
  for (char byte : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02X", static_cast<unsigned char>(byte));
    hex += buffer;
  }
  return hex;
}

// One "    NAME    TYPE    DATA" line; false when the value is not there.
bool PrintValue(Context& context, Registry& registry, HKEY key, const std::string& name) {
  DWORD type = REG_NONE;
  DWORD size = 0;
  // The first query only learns the type and size. The second fills a buffer of that size, and the
  // resize keeps only the bytes it reports.
  if (registry.QueryValue(key, name, &type, nullptr, &size) != ERROR_SUCCESS)
    return false;
  std::string bytes(size, '\0');
  if (registry.QueryValue(key, name, &type, reinterpret_cast<BYTE*>(bytes.data()), &size) !=
      ERROR_SUCCESS)
    return false;
  bytes.resize(size);
  // Names are matched whatever their case; show the name as it is stored.
  std::string stored = name;
  std::string listed;
  DWORD listed_type = 0;
  // The lookup itself ignores case, so the value list is scanned for a matching name to print its
  // stored spelling. If none is found, the name as typed is printed.
  for (DWORD i = 0; registry.EnumValue(key, i, &listed, &listed_type) == ERROR_SUCCESS; ++i) {
    if (platform::SameRegistryName(listed, name)) {
      stored = listed;
      break;
    }
  }
  // The default value has an empty name and is printed as "(Default)".
  std::string shown = stored.empty() ? "(Default)" : text::AnsiToUtf8(stored);
  context.out << "    " << shown << "    " << TypeName(type) << "    " << ValueText(type, bytes)
              << "\n";
  return true;
}

// Prints the path, each value, a blank line, and then the sub-keys. Without recursion only each
// child's path is printed.
void PrintKey(Context& context, Registry& registry, HKEY key, const std::string& display_path,
              bool recursive) {
  context.out << display_path << "\n";
  std::string name;
  DWORD type = 0;
  for (DWORD i = 0; registry.EnumValue(key, i, &name, &type) == ERROR_SUCCESS; ++i)
    PrintValue(context, registry, key, name);
  context.out << "\n";
  // Child names are all collected before any child is opened, so enumerating this key finishes
  // before the recursion opens other keys.
  std::vector<std::string> children;
  for (DWORD i = 0; registry.EnumKey(key, i, &name) == ERROR_SUCCESS; ++i)
    children.push_back(name);
  for (const auto& child : children) {
    std::string child_path = display_path + "\\" + text::AnsiToUtf8(child);
    if (!recursive) {
      context.out << child_path << "\n";
      continue;
    }
    HKEY child_key = nullptr;
    // A child that cannot be opened is skipped silently. Each opened child is closed here, while
    // the caller closes the key it passed in.
    if (registry.OpenKey(key, child, KEY_READ, &child_key) != ERROR_SUCCESS)
      continue;
    PrintKey(context, registry, child_key, child_path, true);
    registry.CloseKey(child_key);
  }
}

int RunQuery(Context& context, Args& args) {
  // Key names are converted to the ANSI code page, which needs the Platform.
  auto installed = InstallCommandPlatform();
  // Switches are read before the KEY positional, then ExpectEnd refuses anything left over.
  auto value_name = ReadValueName(args);
  bool recursive = args.Flag("/s");
  Target target = ReadKey(args);
  args.ExpectEnd();
  Registry& registry = *installed->platform().registry;
  HKEY key = nullptr;
  if (registry.OpenKey(target.key.root, target.key.sub_key, KEY_READ, &key) != ERROR_SUCCESS) {
    context.err << kNotFound;
    return kExitNegative;
  }
  int result = kExitOk;
  context.out << "\n";
  // With /v or /ve the path is already printed to standard output before the value is looked up,
  // so a missing value still leaves that path line there.
  if (value_name) {
    context.out << target.display_path << "\n";
    if (PrintValue(context, registry, key, *value_name)) {
      context.out << "\n";
    } else {
      context.err << kNotFound;
      result = kExitNegative;
    }
  } else {
    PrintKey(context, registry, key, target.display_path, recursive);
  }
  registry.CloseKey(key);
  return result;
}

// REG_SZ becomes ANSI text plus a terminating NUL. For a number, strtoll with base 0 takes
// decimal, 0x hex, and octal with a leading 0, so "010" is 8. The result is stored as 4
// little-endian bytes: 0x01020304 gives 04 03 02 01.
std::string DataBytes(DWORD type, const std::string& data_utf8) {
  if (type == REG_SZ)
    return text::Utf8ToAnsi(data_utf8) + '\0';
  errno = 0;
  char* end = nullptr;
  long long number = std::strtoll(data_utf8.c_str(), &end, 0);
  // The empty check is needed because strtoll on "" leaves end at a NUL and reports no error, so
  // "" would otherwise pass as 0.
  if (data_utf8.empty() || *end != '\0' || errno != 0 || number < 0 || number > 0xFFFFFFFFLL)
    throw UsageError("REG_DWORD data must be a number from 0 to 0xFFFFFFFF, not '" + data_utf8 +
                     "'");
  std::string bytes;
  for (int i = 0; i < 4; ++i)
    bytes.push_back(static_cast<char>((number >> (8 * i)) & 0xFF));
  return bytes;
}

int RunAdd(Context& context, Args& args) {
  // Key names are converted to the ANSI code page, which needs the Platform.
  auto installed = InstallCommandPlatform();
  auto value_name = ReadValueName(args);
  std::string type_name = args.Option("/t").value_or("REG_SZ");
  auto data = args.Option("/d");
  bool force = args.Flag("/f");
  Target target = ReadKey(args);
  args.ExpectEnd();
  // The type is upper-cased, so "reg_dword" is accepted. REG_NONE stands for any other name and is
  // refused.
  std::transform(type_name.begin(), type_name.end(), type_name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  DWORD type = type_name == "REG_SZ" ? REG_SZ : type_name == "REG_DWORD" ? REG_DWORD : REG_NONE;
  if (type == REG_NONE)
    throw UsageError("/t must be REG_SZ or REG_DWORD");
  if (data && !value_name)
    value_name = std::string(); // data without a name: the default
  // Without /d a REG_DWORD is 0 and a REG_SZ is an empty string (a single NUL). The data is
  // converted before the key is created, so bad data leaves the registry untouched.
  std::string bytes = DataBytes(type, data.value_or(type == REG_DWORD ? "0" : ""));

  Registry& registry = *installed->platform().registry;
  HKEY key = nullptr;
  // Creates the key, or opens it if it already exists. Without /v, /ve or /d nothing more is
  // written and status stays ERROR_SUCCESS.
  LONG status = registry.CreateKey(target.key.root, target.key.sub_key, KEY_ALL_ACCESS, &key);
  if (status != ERROR_SUCCESS) {
    context.err << "ERROR: cannot create the key (error " << status << ").\n";
    return kExitError;
  }
  if (value_name) {
    // A query with only null outputs just tests whether the value exists; without /f an existing
    // value is left alone and the command exits with kExitNegative.
    if (!force &&
        registry.QueryValue(key, *value_name, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
      registry.CloseKey(key);
      context.err << "ERROR: the value exists; add /f to overwrite it.\n";
      return kExitNegative;
    }
    status = registry.SetValue(key, *value_name, type, reinterpret_cast<const BYTE*>(bytes.data()),
                               static_cast<DWORD>(bytes.size()));
  }
  // The key is closed before the write status is checked, so it is closed on both paths.
  registry.CloseKey(key);
  if (status != ERROR_SUCCESS) {
    context.err << "ERROR: cannot write the value (error " << status << ").\n";
    return kExitError;
  }
  context.out << "The operation completed successfully.\n";
  return kExitOk;
}

int RunDelete(Context& context, Args& args) {
  // Key names are converted to the ANSI code page, which needs the Platform.
  auto installed = InstallCommandPlatform();
  auto value_name = ReadValueName(args);
  bool force = args.Flag("/f");
  Target target = ReadKey(args);
  args.ExpectEnd();
  // We never ask on the terminal: a deletion must be meant.
  if (!force)
    throw UsageError("add /f to delete");
  // With no value name and no sub-key, DeleteTree would be given a bare root.
  if (!value_name && target.key.sub_key.empty())
    throw UsageError("a whole root key cannot be deleted");

  Registry& registry = *installed->platform().registry;
  LONG status = ERROR_SUCCESS;
  // A key that cannot be opened reports the open's status, so a missing key and a missing value
  // both end at the not-found message.
  if (value_name) {
    HKEY key = nullptr;
    status = registry.OpenKey(target.key.root, target.key.sub_key, KEY_ALL_ACCESS, &key);
    if (status == ERROR_SUCCESS) {
      status = registry.DeleteValue(key, *value_name);
      registry.CloseKey(key);
    }
  } else {
    status = registry.DeleteTree(target.key.root, target.key.sub_key);
  }
  // Missing key or value gives kExitNegative; any other failure prints its code and gives
  // kExitError.
  if (status == ERROR_FILE_NOT_FOUND) {
    context.err << kNotFound;
    return kExitNegative;
  }
  if (status != ERROR_SUCCESS) {
    context.err << "ERROR: cannot delete (error " << status << ").\n";
    return kExitError;
  }
  context.out << "The operation completed successfully.\n";
  return kExitOk;
}

int RunReg(Context& context, Args& args) {
  // Runs first so that every later switch lookup sees lower-case switches.
  LowerSwitches(args);
  std::string operation = args.Positional("an operation (query, add or delete)");
  if (operation == "query")
    return RunQuery(context, args);
  if (operation == "add")
    return RunAdd(context, args);
  if (operation == "delete")
    return RunDelete(context, args);
  throw UsageError("unknown operation '" + operation + "'");
}

} // namespace

// The registry command's name, summary, usage text and handler.
const Command kRegCommand{
    "reg", "look at and change the registry",
    "usage: veqseal reg query KEY [/v NAME | /ve] [/s]\n"
    "       veqseal reg add KEY [/v NAME | /ve] [/t REG_SZ|REG_DWORD] [/d DATA] [/f]\n"
    "       veqseal reg delete KEY [/v NAME | /ve] /f\n"
    "\n"
    "KEY is a full key path: HKCU\\Software\\..., HKLM\\..., HKCR\\... (or "
    "HKEY_CURRENT_USER\\...).\n"
    "The registry lives in the home folder ($VEQ_HOME, else $XDG_DATA_HOME/veqseal).\n"
    "\n"
    "  query   show the key's values and sub-keys; /v shows one value, /ve the default value,\n"
    "          /s every key below as well\n"
    "  add     create the key and, with /v or /ve, set a value; REG_DWORD data is decimal or\n"
    "          0x hex; /f overwrites an existing value\n"
    "  delete  delete the key with everything below it, or with /v or /ve one value; /f is\n"
    "          required\n"
    "\n"
    "Exit status: 0 done, 1 the key or value is not there (or exists, for add without /f),\n"
    "2 bad usage or a failure.\n",
    RunReg};

} // namespace veq::cli
