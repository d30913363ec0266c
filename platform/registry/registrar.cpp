// Registration scripts: a tree of keys under a root, each key optionally with a default value,
// named values and flags that say what happens to it on registering and unregistering. The
// whole script is read before anything is written, so a script with a mistake changes nothing.
// Replacements are put into names and values after the script was split into words, so a
// replacement (a module path, say) can never change the shape of the script.
#include "platform/platform.h"
#include "platform/registry/key_names.h"
#include "platform/registry/registry.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace veq::platform {

namespace {

using registry_detail::IsGbkLeadByte;
using registry_detail::SameName;

// Raised for any mistake in the script text or in a replacement. Both entry points catch it and
// return DISP_E_EXCEPTION before any key is touched, while registry failures travel separately as
// LONG status codes.
class ScriptError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// One word of the script after replacements; quoted records whether it was written in single
// quotes.
struct Token {
  std::string text;
  bool quoted = false;
  // Quoted words never match, so 'val', '{' or 'NoRemove' written in quotes are read as plain
  // names. Unquoted words match ignoring the case of ASCII letters, so "hkcr" equals "HKCR".
  bool Is(std::string_view word) const { return !quoted && SameName(text, word); }
};

// Set by a leading NoRemove, ForceRemove or Delete word; kNone when the key has none.
enum class KeyFlag { kNone, kNoRemove, kForceRemove, kDelete };

struct ScriptValue {
  DWORD type = REG_SZ;
  std::string data; // REG_SZ text, or the raw bytes of the others
};

// A key as written in the script. Its name is joined to the parent's path with a backslash, and
// its children are registered after its own values.
struct ScriptKey {
  KeyFlag flag = KeyFlag::kNone;
  std::string name;
  std::optional<ScriptValue> default_value;
  std::vector<std::pair<std::string, ScriptValue>> values;
  std::vector<ScriptKey> children;
};

struct ScriptRoot {
  HKEY root;
  std::vector<ScriptKey> keys;
};

// Replaces each %name% with the value of the first replacement whose name matches ignoring ASCII
// case. For "%DIR%\x.dll" with DIR set to "C:\m", the result is "C:\m\x.dll". An unclosed % or an
// unknown name throws.
std::string Expand(const std::string& text, const std::vector<RegistrarReplacement>& replacements) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      out.push_back(text[i++]);
      continue;
    }
    // The next % after the opening one closes the name, so a name can never contain %.
    size_t end = text.find('%', i + 1);
    if (end == std::string::npos)
      throw ScriptError("unclosed %");
    std::string name = text.substr(i + 1, end - i - 1);
    if (name.empty()) {
      out.push_back('%'); // "%%" stands for one percent sign
    } else {
      auto found = std::find_if(replacements.begin(), replacements.end(),
                                [&](const auto& r) { return SameName(r.name, name); });
      if (found == replacements.end())
        throw ScriptError("unknown replacement %" + name + "%");
      out += found->value;
    }
    i = end + 1;
  }
  return out;
}

// Splits on whitespace into words and only then expands each word, so spaces or quotes inside a
// replacement value stay within that one word.
std::vector<Token> Tokenize(const std::string& script,
                            const std::vector<RegistrarReplacement>& replacements) {
  std::vector<Token> tokens;
  size_t i = 0;
  auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (i < script.size()) {
    if (is_space(script[i])) {
      ++i;
      continue;
    }
    Token token;
    if (script[i] == '\'') {
      token.quoted = true;
      ++i;
      for (;;) {
        if (i >= script.size())
          throw ScriptError("unclosed quote");
        auto byte = static_cast<unsigned char>(script[i]);
        // The trail byte is taken together with its lead, so it can never end the quoted word.
        if (IsGbkLeadByte(byte) && i + 1 < script.size()) {
          token.text += script.substr(i, 2);
          i += 2;
        } else if (script[i] == '\'') {
          // Two quotes in a row stand for one quote: 'it''s' gives it's.
          if (i + 1 < script.size() && script[i + 1] == '\'') {
            token.text.push_back('\'');
            i += 2;
          } else {
            ++i;
            break;
          }
        } else {
          token.text.push_back(script[i++]);
        }
      }
    } else {
      // Unquoted words end only at whitespace, so braces and = must be set apart by spaces; "Key{"
      // is a single word.
      while (i < script.size() && !is_space(script[i])) {
        auto byte = static_cast<unsigned char>(script[i]);
        size_t length = IsGbkLeadByte(byte) && i + 1 < script.size() ? 2 : 1;
        token.text += script.substr(i, length);
        i += length;
      }
    }
    token.text = Expand(token.text, replacements);
    tokens.push_back(std::move(token));
  }
  return tokens;
}

class ScriptParser {
public:
  explicit ScriptParser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  // Expects one or more "root { keys }" groups; an empty script yields no roots and so changes
  // nothing. References returned by Peek and Next point into tokens_, which never changes after
  // construction, so they stay valid.
  std::vector<ScriptRoot> Parse() {
    std::vector<ScriptRoot> roots;
    while (pos_ < tokens_.size()) {
      const Token& name = Next("a root key");
      ScriptRoot root{RootKey(name), {}};
      Expect("{");
      while (!Peek().Is("}"))
        root.keys.push_back(ParseKey());
      Expect("}");
      roots.push_back(std::move(root));
    }
    return roots;
  }

private:
  // Accepts the short and long spelling of three roots. Any other word throws, and so does a
  // quoted one.
  static HKEY RootKey(const Token& name) {
    if (name.Is("HKCR") || name.Is("HKEY_CLASSES_ROOT"))
      return HKEY_CLASSES_ROOT;
    if (name.Is("HKCU") || name.Is("HKEY_CURRENT_USER"))
      return HKEY_CURRENT_USER;
    if (name.Is("HKLM") || name.Is("HKEY_LOCAL_MACHINE"))
      return HKEY_LOCAL_MACHINE;
    throw ScriptError("unknown root key " + name.text);
  }

  // Throws instead of reading past the end, so every loop waiting for "}" stops with an error on a
  // truncated script.
  const Token& Peek() {
    if (pos_ >= tokens_.size())
      throw ScriptError("script ends too early");
    return tokens_[pos_];
  }

  const Token& Next(const char* what) {
    if (pos_ >= tokens_.size())
      throw ScriptError(std::string("missing ") + what);
    return tokens_[pos_++];
  }

  void Expect(std::string_view word) {
    if (!Next("a brace or '='").Is(word))
      throw ScriptError("expected " + std::string(word));
  }

  static bool IsStructural(const Token& token) {
    return token.Is("{") || token.Is("}") || token.Is("=");
  }

  const Token& Name() {
    const Token& name = Next("a name");
    if (IsStructural(name) || name.text.empty())
      throw ScriptError("expected a name");
    return name;
  }

  // Reads a type letter and then the value word. s keeps the text, while d and b turn the word
  // into raw bytes, as in "d 5" or "b 0A1F".
  ScriptValue Value() {
    const Token& kind = Next("a value type");
    const Token& text = Next("a value");
    ScriptValue value;
    if (kind.Is("s")) {
      value = {REG_SZ, text.text};
    } else if (kind.Is("d")) {
      value = {REG_DWORD, DwordBytes(text.text)};
    } else if (kind.Is("b")) {
      value = {3, BinaryBytes(text.text)};
    } else {
      throw ScriptError("unknown value type " + kind.text);
    }
    return value;
  }

  // Base 0 lets strtoll take decimal, 0x hex or leading-0 octal. Values from INT32_MIN to
  // 0xFFFFFFFF pass and are stored low byte first: "-1" gives FF FF FF FF and "0x10" gives 10 00
  // 00 00. errno catches overflow of long long.
  static std::string DwordBytes(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    long long number = std::strtoll(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || errno != 0 || number > 0xFFFFFFFFLL || number < INT32_MIN)
      throw ScriptError("not a number: " + text);
    auto dword = static_cast<DWORD>(number);
    std::string bytes;
    for (int i = 0; i < 4; ++i)
      bytes.push_back(static_cast<char>((dword >> (8 * i)) & 0xFF));
    return bytes;
  }

  // Two hex digits make each byte, in either case: "0a1F" gives 0A 1F, and an empty word gives no
  // bytes. The isxdigit check runs first, so stoi never sees a bad pair.
  static std::string BinaryBytes(const std::string& text) {
    if (text.size() % 2 != 0)
      throw ScriptError("odd number of hex digits");
    std::string bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
      if (!std::isxdigit(static_cast<unsigned char>(text[i])) ||
          !std::isxdigit(static_cast<unsigned char>(text[i + 1])))
        throw ScriptError("not hex: " + text);
      bytes.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
  }

  // A key is an optional flag word, a name, an optional "= type value" default, then optional
  // braces holding "val name = type value" entries and child keys in any order. A key meant to be
  // named NoRemove, ForceRemove, Delete or, inside braces, val must be quoted.
  ScriptKey ParseKey() {
    ScriptKey key;
    if (Peek().Is("NoRemove")) {
      key.flag = KeyFlag::kNoRemove;
    } else if (Peek().Is("ForceRemove")) {
      key.flag = KeyFlag::kForceRemove;
    } else if (Peek().Is("Delete")) {
      key.flag = KeyFlag::kDelete;
    }
    if (key.flag != KeyFlag::kNone)
      ++pos_;
    key.name = Name().text;
    // The size check makes the default and the block optional without Peek throwing at the end; a
    // truncated script still fails in the caller's loop.
    if (pos_ < tokens_.size() && Peek().Is("=")) {
      ++pos_;
      key.default_value = Value();
    }
    if (pos_ < tokens_.size() && Peek().Is("{")) {
      ++pos_;
      while (!Peek().Is("}")) {
        if (Peek().Is("val")) {
          ++pos_;
          std::string name = Name().text;
          Expect("=");
          key.values.emplace_back(std::move(name), Value());
        } else {
          key.children.push_back(ParseKey());
        }
      }
      Expect("}");
    }
    return key;
  }

  std::vector<Token> tokens_;
  size_t pos_ = 0;
};

// Parses the whole script up front, so any ScriptError escapes before the registry is used.
std::vector<ScriptRoot> ReadScript(const std::string& script,
                                   const std::vector<RegistrarReplacement>& replacements) {
  return ScriptParser(Tokenize(script, replacements)).Parse();
}

std::string ChildPath(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "\\" + name;
}

// REG_SZ data gets its terminating NUL counted in the size, so "abc" is written as four bytes.
// Other types are written exactly as stored.
LONG SetScriptValue(Registry& registry, HKEY key, const std::string& name,
                    const ScriptValue& value) {
  std::string bytes = value.data;
  if (value.type == REG_SZ)
    bytes.push_back('\0');
  return registry.SetValue(key, name, value.type, reinterpret_cast<const BYTE*>(bytes.data()),
                           static_cast<DWORD>(bytes.size()));
}

// A missing key or value counts as already removed.
bool Gone(LONG status) {
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

// Returns the first failure. The values after it and all children are then skipped, and whatever
// was written before stays.
LONG RegisterKey(Registry& registry, HKEY root, const std::string& parent, const ScriptKey& key) {
  std::string path = ChildPath(parent, key.name);
  // Delete removes the subtree and ignores the key's default, values and children.
  if (key.flag == KeyFlag::kDelete) {
    LONG status = registry.DeleteTree(root, path);
    return Gone(status) ? ERROR_SUCCESS : status;
  }
  // ForceRemove clears any old contents before the key is created again from the script.
  if (key.flag == KeyFlag::kForceRemove) {
    LONG status = registry.DeleteTree(root, path);
    if (!Gone(status))
      return status;
  }
  HKEY handle = nullptr;
  LONG status = registry.CreateKey(root, path, KEY_ALL_ACCESS, &handle);
  if (status != ERROR_SUCCESS)
    return status;
  if (key.default_value)
    status = SetScriptValue(registry, handle, "", *key.default_value);
  for (const auto& [name, value] : key.values) {
    if (status != ERROR_SUCCESS)
      break;
    status = SetScriptValue(registry, handle, name, value);
  }
  // The handle is closed before recursing, so only one key handle is open at a time.
  registry.CloseKey(handle);
  for (const auto& child : key.children) {
    if (status != ERROR_SUCCESS)
      break;
    status = RegisterKey(registry, root, path, child);
  }
  return status;
}

// Without NoRemove the whole subtree goes, children included, so they are not visited one by one.
// With NoRemove only the named values are deleted, the default value is left, and children are
// visited. Work continues after a failure, and the last failure is returned.
LONG UnregisterKey(Registry& registry, HKEY root, const std::string& parent, const ScriptKey& key) {
  std::string path = ChildPath(parent, key.name);
  // A key the script deletes on registering was never the script's to remove.
  if (key.flag == KeyFlag::kDelete)
    return ERROR_SUCCESS;
  if (key.flag != KeyFlag::kNoRemove) {
    LONG status = registry.DeleteTree(root, path);
    return Gone(status) ? ERROR_SUCCESS : status;
  }
  // A shared key stays; what the script put into it goes.
  HKEY handle = nullptr;
  // A NoRemove key that cannot be opened is treated as having nothing to remove.
  if (registry.OpenKey(root, path, KEY_ALL_ACCESS, &handle) != ERROR_SUCCESS)
    return ERROR_SUCCESS;
  LONG status = ERROR_SUCCESS;
  for (const auto& entry : key.values) {
    LONG deleted = registry.DeleteValue(handle, entry.first);
    if (!Gone(deleted))
      status = deleted;
  }
  registry.CloseKey(handle);
  for (const auto& child : key.children) {
    LONG child_status = UnregisterKey(registry, root, path, child);
    if (child_status != ERROR_SUCCESS)
      status = child_status;
  }
  return status;
}

} // namespace

// A script error returns DISP_E_EXCEPTION without writing anything. Top-level keys are registered
// in script order, and the first registry failure stops the rest and is returned as an HRESULT;
// keys already written are left in place.
HRESULT RegistrarRegister(const std::string& script,
                          const std::vector<RegistrarReplacement>& replacements) {
  std::vector<ScriptRoot> roots;
  try {
    roots = ReadScript(script, replacements);
  } catch (const ScriptError&) {
    return DISP_E_EXCEPTION;
  }
  Registry& registry = *Current().registry;
  for (const auto& root : roots) {
    for (const auto& key : root.keys) {
      LONG status = RegisterKey(registry, root.root, "", key);
      if (status != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(status);
    }
  }
  return S_OK;
}

HRESULT RegistrarUnregister(const std::string& script,
                            const std::vector<RegistrarReplacement>& replacements) {
  std::vector<ScriptRoot> roots;
  try {
    roots = ReadScript(script, replacements);
  } catch (const ScriptError&) {
    return DISP_E_EXCEPTION;
  }
  Registry& registry = *Current().registry;
  // Everything the script names is tried, even after one part failed.
  LONG failure = ERROR_SUCCESS;
  for (const auto& root : roots) {
    for (const auto& key : root.keys) {
      LONG status = UnregisterKey(registry, root.root, "", key);
      if (status != ERROR_SUCCESS)
        failure = status;
    }
  }
  // Only the last failure is reported.
  return failure == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(failure);
}

} // namespace veq::platform
