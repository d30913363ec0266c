// The registry kept as one text file per hive in the registry-export format. Several processes
// (the word processor, a registration, the reg command) may use one folder at once: every
// change re-reads the hive under an exclusive lock, applies itself and replaces the file
// atomically, so no process loses another's write and a crash never leaves a torn hive.
#include "platform/registry/key_names.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace veq::platform {

namespace {

using registry_detail::FoldName;
using registry_detail::SameName;
using registry_detail::SplitKeyPath;

constexpr char kFileHeader[] = "Windows Registry Editor Version 5.00";

// The limits the real registry keeps: keys nest at most 512 levels deep, and a value should
// stay below about a megabyte. A hive file that breaks them was not written by us; whatever of
// it lies beyond them is passed over like any line we do not understand.
constexpr size_t kMaxKeyDepth = 512;
constexpr size_t kMaxValueBytes = 1 << 20;
// A hive larger than this is damaged or hostile: it reads as empty (every reader takes its
// default) and nothing is written over it.
constexpr std::int64_t kMaxHiveFileBytes = 64 << 20;

struct ValueEntry {
  std::string name; // GBK; empty for the default value
  DWORD type = REG_NONE;
  std::string data; // REG_SZ without its terminating NUL
};

struct KeyNode {
  std::string name;                               // GBK, as first spelled
  std::string folded;                             // FoldName(name): what orders and finds it
  std::vector<std::unique_ptr<KeyNode>> children; // ordered by folded name, as enumeration
  std::vector<ValueEntry> values;                 // in the order they were created

  static bool Before(const std::unique_ptr<KeyNode>& child, const std::string& folded_name) {
    return child->folded < folded_name;
  }

  KeyNode* Child(std::string_view child_name) const {
    std::string key = FoldName(child_name);
    auto at = std::lower_bound(children.begin(), children.end(), key, Before);
    return at != children.end() && (*at)->folded == key ? at->get() : nullptr;
  }

  KeyNode* AddChild(const std::string& child_name) {
    auto node = std::make_unique<KeyNode>();
    node->name = child_name;
    node->folded = FoldName(child_name);
    auto at = std::lower_bound(children.begin(), children.end(), node->folded, Before);
    return children.insert(at, std::move(node))->get();
  }

  ValueEntry* Value(std::string_view value_name) {
    for (auto& value : values) {
      if (SameName(value.name, value_name))
        return &value;
    }
    return nullptr;
  }
};

// What tells us another process replaced the hive file: every write makes a new file.
struct FileSignature {
  bool exists = false;
  ino_t inode = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t size = 0;
  bool operator==(const FileSignature&) const = default;
};

FileSignature SignatureOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0)
    return {};
  return {true, info.st_ino,
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
          static_cast<std::int64_t>(info.st_size)};
}

struct Hive {
  HKEY handle;
  const char* name;
  std::string file;
  KeyNode root;
  FileSignature loaded;
  bool stale = true;
};

struct OpenKeyRecord {
  size_t hive = 0;
  std::vector<std::string> path;
  REGSAM access = 0;
};

bool HasControlCharacters(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::string Quote(std::string_view utf8) {
  std::string quoted = "\"";
  for (char c : utf8) {
    if (c == '\\' || c == '"')
      quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

std::string HexBytes(std::string_view bytes) {
  std::string text;
  char buffer[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buffer, sizeof buffer, "%02x", static_cast<unsigned char>(bytes[i]));
    if (i > 0)
      text.push_back(',');
    text += buffer;
  }
  return text;
}

std::string Utf16LeBytes(std::u16string_view wide) {
  std::string bytes;
  for (char16_t unit : wide) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

class FileRegistry : public Registry {
public:
  // The folder is made by the first change: reading a home that does not exist leaves it so.
  explicit FileRegistry(std::string folder) : folder_(std::move(folder)), text_(MakeDefaultText()) {
    hives_[0] = {HKEY_CURRENT_USER, "HKEY_CURRENT_USER", {}, {}, {}, true};
    hives_[1] = {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", {}, {}, {}, true};
    hives_[2] = {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT", {}, {}, {}, true};
    for (auto& hive : hives_)
      hive.file = folder_ + "/" + hive.name + ".reg";
  }

  LONG OpenKey(HKEY root, const std::string& sub_key, REGSAM access, HKEY* result) override {
    std::lock_guard guard(mutex_);
    if (!result)
      return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    auto base = Resolve(root);
    if (!base)
      return ERROR_INVALID_HANDLE;
    Hive& hive = hives_[base->hive];
    Refresh(hive);
    auto path = Join(base->path, sub_key);
    if (!Find(hive.root, path))
      return ERROR_FILE_NOT_FOUND;
    *result = NewHandle(base->hive, std::move(path), access);
    return ERROR_SUCCESS;
  }

  LONG CreateKey(HKEY root, const std::string& sub_key, REGSAM access, HKEY* result) override {
    std::lock_guard guard(mutex_);
    if (!result)
      return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    auto base = Resolve(root);
    if (!base)
      return ERROR_INVALID_HANDLE;
    auto path = Join(base->path, sub_key);
    if (path.size() > kMaxKeyDepth)
      return ERROR_INVALID_PARAMETER;
    for (const auto& part : path) {
      if (HasControlCharacters(part))
        return ERROR_INVALID_PARAMETER;
    }
    LONG status = Change(base->hive, [&](KeyNode& root_node) {
      KeyNode* node = Find(root_node, base->path);
      if (!node)
        return Outcome{ERROR_KEY_DELETED, false};
      bool created = false;
      for (size_t i = base->path.size(); i < path.size(); ++i) {
        KeyNode* child = node->Child(path[i]);
        if (!child) {
          child = node->AddChild(path[i]);
          created = true;
        }
        node = child;
      }
      return Outcome{ERROR_SUCCESS, created};
    });
    if (status != ERROR_SUCCESS)
      return status;
    *result = NewHandle(base->hive, std::move(path), access);
    return ERROR_SUCCESS;
  }

  LONG CloseKey(HKEY key) override {
    std::lock_guard guard(mutex_);
    if (HiveIndex(key))
      return ERROR_SUCCESS;
    return open_keys_.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  }

  LONG QueryValue(HKEY key, const std::string& name, DWORD* type, BYTE* data,
                  DWORD* size) override {
    std::lock_guard guard(mutex_);
    if (data && !size)
      return ERROR_INVALID_PARAMETER;
    KeyNode* node = nullptr;
    if (LONG result = ReadableNode(key, KEY_QUERY_VALUE, &node); result != ERROR_SUCCESS)
      return result;
    ValueEntry* value = node->Value(name);
    if (!value)
      return ERROR_FILE_NOT_FOUND;
    std::string bytes = value->data;
    if (value->type == REG_SZ)
      bytes.push_back('\0');
    if (type)
      *type = value->type;
    DWORD needed = static_cast<DWORD>(bytes.size());
    if (!data) {
      if (size)
        *size = needed;
      return ERROR_SUCCESS;
    }
    if (*size < needed) {
      *size = needed;
      return ERROR_MORE_DATA;
    }
    std::copy(bytes.begin(), bytes.end(), data);
    *size = needed;
    return ERROR_SUCCESS;
  }

  LONG SetValue(HKEY key, const std::string& name, DWORD type, const BYTE* data,
                DWORD size) override {
    std::lock_guard guard(mutex_);
    auto record = Resolve(key);
    if (!record)
      return ERROR_INVALID_HANDLE;
    if (!(record->access & KEY_SET_VALUE))
      return ERROR_ACCESS_DENIED;
    if ((!data && size > 0) || size > kMaxValueBytes)
      return ERROR_INVALID_PARAMETER;
    // A name is one line of the hive file.
    if (HasControlCharacters(name))
      return ERROR_INVALID_PARAMETER;
    std::string bytes(reinterpret_cast<const char*>(data), data ? size : 0);
    // A text ends at its first NUL, however long the caller said it was.
    if (type == REG_SZ)
      bytes = bytes.substr(0, bytes.find('\0'));
    return Change(record->hive, [&](KeyNode& root_node) {
      KeyNode* node = Find(root_node, record->path);
      if (!node)
        return Outcome{ERROR_KEY_DELETED, false};
      ValueEntry* value = node->Value(name);
      if (value && value->type == type && value->data == bytes)
        return Outcome{ERROR_SUCCESS, false};
      if (!value)
        value = &node->values.emplace_back(ValueEntry{name, type, {}});
      value->type = type;
      value->data = bytes;
      return Outcome{ERROR_SUCCESS, true};
    });
  }

  LONG DeleteValue(HKEY key, const std::string& name) override {
    std::lock_guard guard(mutex_);
    auto record = Resolve(key);
    if (!record)
      return ERROR_INVALID_HANDLE;
    if (!(record->access & KEY_SET_VALUE))
      return ERROR_ACCESS_DENIED;
    return Change(record->hive, [&](KeyNode& root_node) {
      KeyNode* node = Find(root_node, record->path);
      if (!node)
        return Outcome{ERROR_KEY_DELETED, false};
      auto it = std::find_if(node->values.begin(), node->values.end(),
                             [&](const ValueEntry& value) { return SameName(value.name, name); });
      if (it == node->values.end())
        return Outcome{ERROR_FILE_NOT_FOUND, false};
      node->values.erase(it);
      return Outcome{ERROR_SUCCESS, true};
    });
  }

  LONG DeleteKey(HKEY root, const std::string& sub_key) override {
    return Delete(root, sub_key, /*whole_tree=*/false);
  }

  LONG DeleteTree(HKEY root, const std::string& sub_key) override {
    return Delete(root, sub_key, /*whole_tree=*/true);
  }

  LONG EnumKey(HKEY key, DWORD index, std::string* name) override {
    std::lock_guard guard(mutex_);
    KeyNode* node = nullptr;
    if (LONG result = ReadableNode(key, KEY_ENUMERATE_SUB_KEYS, &node); result != ERROR_SUCCESS)
      return result;
    if (index >= node->children.size())
      return ERROR_NO_MORE_ITEMS;
    if (name)
      *name = node->children[index]->name;
    return ERROR_SUCCESS;
  }

  LONG EnumValue(HKEY key, DWORD index, std::string* name, DWORD* type) override {
    std::lock_guard guard(mutex_);
    KeyNode* node = nullptr;
    if (LONG result = ReadableNode(key, KEY_QUERY_VALUE, &node); result != ERROR_SUCCESS)
      return result;
    if (index >= node->values.size())
      return ERROR_NO_MORE_ITEMS;
    if (name)
      *name = node->values[index].name;
    if (type)
      *type = node->values[index].type;
    return ERROR_SUCCESS;
  }

private:
  struct Outcome {
    LONG status;
    bool changed;
  };

  std::optional<size_t> HiveIndex(HKEY key) const {
    for (size_t i = 0; i < hives_.size(); ++i) {
      if (hives_[i].handle == key)
        return i;
    }
    return std::nullopt;
  }

  // The current node of an open key, for a read that needs `access`, the hive brought up to
  // date first. The mutex is held by the caller.
  LONG ReadableNode(HKEY key, REGSAM access, KeyNode** node) {
    auto record = Resolve(key);
    if (!record)
      return ERROR_INVALID_HANDLE;
    if (!(record->access & access))
      return ERROR_ACCESS_DENIED;
    Hive& hive = hives_[record->hive];
    Refresh(hive);
    *node = Find(hive.root, record->path);
    return *node ? ERROR_SUCCESS : ERROR_KEY_DELETED;
  }

  std::optional<OpenKeyRecord> Resolve(HKEY key) const {
    if (auto hive = HiveIndex(key))
      return OpenKeyRecord{*hive, {}, KEY_ALL_ACCESS};
    auto it = open_keys_.find(key);
    if (it == open_keys_.end())
      return std::nullopt;
    return *it->second;
  }

  static std::vector<std::string> Join(const std::vector<std::string>& base,
                                       const std::string& sub_key) {
    std::vector<std::string> path = base;
    for (auto& part : SplitKeyPath(sub_key))
      path.push_back(std::move(part));
    return path;
  }

  static KeyNode* Find(KeyNode& root, const std::vector<std::string>& path) {
    KeyNode* node = &root;
    for (const auto& part : path) {
      node = node->Child(part);
      if (!node)
        return nullptr;
    }
    return node;
  }

  HKEY NewHandle(size_t hive, std::vector<std::string> path, REGSAM access) {
    auto record = std::make_unique<OpenKeyRecord>(OpenKeyRecord{hive, std::move(path), access});
    HKEY handle = reinterpret_cast<HKEY>(record.get());
    open_keys_[handle] = std::move(record);
    return handle;
  }

  LONG Delete(HKEY root, const std::string& sub_key, bool whole_tree) {
    std::lock_guard guard(mutex_);
    auto base = Resolve(root);
    if (!base)
      return ERROR_INVALID_HANDLE;
    auto path = Join(base->path, sub_key);
    bool clear_only = path.size() == base->path.size();
    if (clear_only && !whole_tree)
      return ERROR_INVALID_PARAMETER;
    return Change(base->hive, [&](KeyNode& root_node) {
      KeyNode* node = Find(root_node, path);
      if (!node)
        return Outcome{ERROR_FILE_NOT_FOUND, false};
      if (clear_only) {
        // No sub-key named: empty the key itself, as deleting the tree of a key from an open
        // handle does, but keep the key.
        bool changed = !node->children.empty() || !node->values.empty();
        node->children.clear();
        node->values.clear();
        return Outcome{ERROR_SUCCESS, changed};
      }
      if (!whole_tree && !node->children.empty())
        return Outcome{ERROR_ACCESS_DENIED, false};
      KeyNode* parent = Find(root_node, {path.begin(), path.end() - 1});
      auto& siblings = parent->children;
      siblings.erase(std::find_if(siblings.begin(), siblings.end(),
                                  [&](const auto& child) { return child.get() == node; }));
      return Outcome{ERROR_SUCCESS, true};
    });
  }

  // Loads the hive again when its file was replaced since we read it. False when the file is
  // there but cannot be read: the hive then reads as empty, and no change may be written over
  // a file we could not read.
  bool Refresh(Hive& hive) {
    FileSignature now = SignatureOf(hive.file);
    if (!hive.stale && now == hive.loaded)
      return true;
    hive.root = KeyNode{};
    hive.stale = true;
    if (now.exists && now.size > kMaxHiveFileBytes)
      return false;
    if (now.exists) {
      std::ifstream in(hive.file, std::ios::binary);
      std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!in.is_open() || in.bad())
        return false;
      Parse(hive, content);
    }
    hive.loaded = now;
    hive.stale = false;
    return true;
  }

  // Applies one change under the folder's lock to the newest content of the hive and stores the
  // result. When storing fails, memory goes back to what the file holds.
  LONG Change(size_t hive_index, const std::function<Outcome(KeyNode&)>& apply) {
    Hive& hive = hives_[hive_index];
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    std::string lock_path = folder_ + "/registry.lock";
    int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0)
      return ERROR_CANTWRITE;
    while (flock(lock, LOCK_EX) != 0) {
      if (errno != EINTR) {
        close(lock);
        return ERROR_CANTWRITE;
      }
    }
    if (!Refresh(hive)) {
      close(lock);
      return ERROR_CANTREAD;
    }
    Outcome outcome = apply(hive.root);
    if (outcome.status == ERROR_SUCCESS && outcome.changed) {
      if (WriteHive(hive)) {
        hive.loaded = SignatureOf(hive.file);
      } else {
        hive.stale = true;
        outcome.status = ERROR_CANTWRITE;
      }
    }
    close(lock); // releases the lock
    return outcome.status;
  }

  bool WriteHive(const Hive& hive) {
    std::string content = Serialize(hive);
    std::string pattern = hive.file + ".tmp-XXXXXX";
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');
    int fd = mkstemp(temp.data());
    if (fd < 0)
      return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < content.size()) {
      ssize_t written = write(fd, content.data() + done, content.size() - done);
      if (written < 0 && errno == EINTR)
        continue;
      ok = written > 0;
      if (ok)
        done += static_cast<size_t>(written);
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.data(), hive.file.c_str()) == 0;
    if (!ok) {
      unlink(temp.data());
      return false;
    }
    int folder = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      fsync(folder);
      close(folder);
    }
    return true;
  }

  std::string ToUtf8(std::string_view ansi) { return text::WideToUtf8(text_->AnsiToWide(ansi)); }
  std::string ToAnsi(std::string_view utf8) { return text_->WideToAnsi(text::Utf8ToWide(utf8)); }

  std::string Serialize(const Hive& hive) {
    std::string out = std::string(kFileHeader) + "\r\n\r\n";
    std::function<void(const KeyNode&, const std::string&, bool)> write_key =
        [&](const KeyNode& node, const std::string& path, bool is_root) {
          // Empty keys are written too: a key without values is still a key.
          if (!is_root || !node.values.empty()) {
            out += "[" + path + "]\r\n";
            for (const auto& value : node.values)
              out += ValueLine(value) + "\r\n";
            out += "\r\n";
          }
          for (const auto& child : node.children)
            write_key(*child, path + "\\" + ToUtf8(child->name), false);
        };
    write_key(hive.root, hive.name, true);
    return out;
  }

  std::string ValueLine(const ValueEntry& value) {
    std::string line = value.name.empty() ? "@" : Quote(ToUtf8(value.name));
    line += "=";
    if (value.type == REG_SZ && !HasControlCharacters(value.data)) {
      line += Quote(ToUtf8(value.data));
    } else if (value.type == REG_DWORD && value.data.size() == 4) {
      DWORD number = 0;
      for (int i = 3; i >= 0; --i)
        number = (number << 8) | static_cast<BYTE>(value.data[i]);
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "dword:%08x", number);
      line += buffer;
    } else if (value.type == REG_SZ) {
      // Line breaks cannot stand inside a quoted text; the raw form keeps them.
      line += "hex(1):" + HexBytes(Utf16LeBytes(text_->AnsiToWide(value.data)) + '\0' + '\0');
    } else if (value.type == 3) {
      line += "hex:" + HexBytes(value.data);
    } else {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "hex(%x):", static_cast<unsigned>(value.type));
      line += buffer + HexBytes(value.data);
    }
    return line;
  }

  // Reads the export format; lines it does not understand are passed over. Keys and values
  // are found through indexes made for the one pass, so a hive of many keys or values loads
  // in time that grows with its size, in whatever order its lines come.
  void Parse(Hive& hive, std::string content) {
    if (content.rfind("\xEF\xBB\xBF", 0) == 0)
      content.erase(0, 3);
    std::unordered_map<std::string, KeyNode*> keys_by_path; // folded path below the hive
    std::unordered_map<std::string, size_t> current_values; // folded name -> index
    KeyNode* current = nullptr;
    size_t start = 0;
    auto next_line = [&](std::string* line) {
      if (start > content.size())
        return false;
      size_t end = content.find('\n', start);
      if (end == std::string::npos)
        end = content.size();
      line->assign(content, start, end - start);
      if (!line->empty() && line->back() == '\r')
        line->pop_back();
      start = end + 1;
      return true;
    };
    std::string line;
    while (next_line(&line)) {
      if (line.empty())
        continue;
      if (line[0] == '[') {
        current = nullptr;
        current_values.clear();
        auto close = line.rfind(']');
        if (close == std::string::npos)
          continue;
        auto parts = SplitKeyPath(ToAnsi(line.substr(1, close - 1)));
        if (parts.empty() || parts.size() - 1 > kMaxKeyDepth || !SameName(parts[0], hive.name))
          continue;
        current = &hive.root;
        std::string path;
        for (size_t k = 1; k < parts.size(); ++k) {
          path += '\\';
          path += FoldName(parts[k]);
          auto [at, inserted] = keys_by_path.try_emplace(path, nullptr);
          if (inserted) {
            // Appended now, put in order once the whole file is read.
            auto node = std::make_unique<KeyNode>();
            node->name = parts[k];
            node->folded = FoldName(parts[k]);
            at->second = current->children.emplace_back(std::move(node)).get();
          }
          current = at->second;
        }
        for (size_t v = 0; v < current->values.size(); ++v)
          current_values[FoldName(current->values[v].name)] = v;
        continue;
      }
      if (!current || (line[0] != '"' && line[0] != '@'))
        continue;
      // A long raw value continues on the next lines after a trailing backslash. One past the
      // value size limit is dropped; its remaining lines read as lines we do not understand.
      while (line.back() == '\\' && line.find("=hex") != std::string::npos &&
             line.size() <= 4 * kMaxValueBytes) {
        std::string next;
        if (!next_line(&next))
          break;
        line.pop_back();
        next.erase(0, next.find_first_not_of(" \t"));
        line += next;
      }
      if (line.size() > 4 * kMaxValueBytes)
        continue;
      auto value = ParseValueLine(line);
      if (!value || value->data.size() > kMaxValueBytes)
        continue;
      auto [at, inserted] = current_values.try_emplace(FoldName(value->name), 0);
      if (inserted) {
        at->second = current->values.size();
        current->values.push_back(std::move(*value));
      } else {
        current->values[at->second] = std::move(*value);
      }
    }
    SortChildren(hive.root);
  }

  // Orders every key's sub-keys by folded name, without recursion.
  static void SortChildren(KeyNode& root) {
    std::vector<KeyNode*> pending{&root};
    while (!pending.empty()) {
      KeyNode* node = pending.back();
      pending.pop_back();
      std::sort(node->children.begin(), node->children.end(),
                [](const auto& a, const auto& b) { return a->folded < b->folded; });
      for (const auto& child : node->children)
        pending.push_back(child.get());
    }
  }

  static std::optional<std::string> ReadQuoted(const std::string& line, size_t* pos) {
    if (*pos >= line.size() || line[*pos] != '"')
      return std::nullopt;
    std::string text;
    for (size_t i = *pos + 1; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        text.push_back(line[++i]);
      } else if (line[i] == '"') {
        *pos = i + 1;
        return text;
      } else {
        text.push_back(line[i]);
      }
    }
    return std::nullopt;
  }

  static std::optional<std::string> ParseHex(std::string_view list) {
    std::string bytes;
    size_t i = 0;
    while (i < list.size()) {
      if (list[i] == ',' || list[i] == ' ') {
        ++i;
        continue;
      }
      if (i + 1 >= list.size())
        return std::nullopt;
      char pair[3] = {list[i], list[i + 1], 0};
      char* end = nullptr;
      long byte = std::strtol(pair, &end, 16);
      if (end != pair + 2)
        return std::nullopt;
      bytes.push_back(static_cast<char>(byte));
      i += 2;
    }
    return bytes;
  }

  // One value line, or nothing when it is not one we understand.
  std::optional<ValueEntry> ParseValueLine(const std::string& line) {
    size_t pos = 0;
    std::string name;
    if (line[0] == '@') {
      pos = 1;
    } else {
      auto quoted = ReadQuoted(line, &pos);
      if (!quoted)
        return std::nullopt;
      name = ToAnsi(*quoted);
    }
    if (pos >= line.size() || line[pos] != '=')
      return std::nullopt;
    ++pos;
    std::string data = line.substr(pos);
    ValueEntry value{name, REG_NONE, {}};
    if (!data.empty() && data[0] == '"') {
      size_t at = 0;
      auto text = ReadQuoted(data, &at);
      if (!text)
        return std::nullopt;
      value.type = REG_SZ;
      value.data = ToAnsi(*text);
    } else if (data.rfind("dword:", 0) == 0) {
      char* end = nullptr;
      std::string digits = data.substr(6);
      unsigned long number = std::strtoul(digits.c_str(), &end, 16);
      if (digits.empty() || *end != '\0')
        return std::nullopt;
      value.type = REG_DWORD;
      for (int i = 0; i < 4; ++i)
        value.data.push_back(static_cast<char>((number >> (8 * i)) & 0xFF));
    } else if (data.rfind("hex", 0) == 0) {
      size_t colon = data.find(':');
      if (colon == std::string::npos)
        return std::nullopt;
      std::string kind = data.substr(3, colon - 3);
      if (kind.empty()) {
        value.type = 3;
      } else if (kind.size() > 2 && kind.front() == '(' && kind.back() == ')') {
        value.type =
            static_cast<DWORD>(std::strtoul(kind.substr(1, kind.size() - 2).c_str(), nullptr, 16));
      } else {
        return std::nullopt;
      }
      auto bytes = ParseHex(std::string_view(data).substr(colon + 1));
      if (!bytes)
        return std::nullopt;
      value.data = *bytes;
      if (value.type == REG_SZ) {
        std::u16string wide;
        for (size_t i = 0; i + 1 < bytes->size(); i += 2)
          wide.push_back(static_cast<char16_t>(static_cast<BYTE>((*bytes)[i]) |
                                               (static_cast<BYTE>((*bytes)[i + 1]) << 8)));
        wide = wide.substr(0, wide.find(u'\0'));
        value.data = text_->WideToAnsi(wide);
      }
    } else {
      return std::nullopt;
    }
    return value;
  }

  std::string folder_;
  std::unique_ptr<Text> text_;
  std::array<Hive, 3> hives_;
  std::map<HKEY, std::unique_ptr<OpenKeyRecord>> open_keys_;
  std::mutex mutex_;
};

} // namespace

std::unique_ptr<Registry> MakeFileRegistry(const std::string& folder) {
  return std::make_unique<FileRegistry>(folder);
}

} // namespace veq::platform
