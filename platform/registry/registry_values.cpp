// One-value reads and writes: open the key, use the value, close the key again, as every
// setting's reader and writer does.
#include "platform/platform.h"
#include "platform/registry/key_names.h"
#include "platform/registry/registry.h"

namespace veq::platform {

namespace {

// Closes the key on every way out.
class KeyCloser {
public:
  KeyCloser(Registry& registry, HKEY key) : registry_(registry), key_(key) {}
  // The destructor runs after the return value has been computed, so every return path closes the
  // key exactly once. Copying is deleted so that two closers cannot close the same key.
  ~KeyCloser() { registry_.CloseKey(key_); }
  KeyCloser(const KeyCloser&) = delete;
  KeyCloser& operator=(const KeyCloser&) = delete;

private:
  Registry& registry_;
  HKEY key_;
};

} // namespace

bool SameRegistryName(std::string_view a, std::string_view b) {
  return registry_detail::SameName(a, b);
}

std::optional<std::string> ReadStringValue(HKEY root, const std::string& sub_key,
                                           const std::string& name, DWORD buffer_size) {
  Registry& registry = *Current().registry;
  HKEY key = nullptr;
  // A key that is missing or cannot be opened gives nullopt, the same as a missing value.
  if (registry.OpenKey(root, sub_key, KEY_READ, &key) != ERROR_SUCCESS)
    return std::nullopt;
  KeyCloser closer(registry, key);
  // If the value is longer than buffer_size, QueryValue returns ERROR_MORE_DATA, so the read gives
  // nullopt rather than cut-off text.
  std::string buffer(buffer_size, '\0');
  DWORD type = REG_NONE;
  DWORD size = buffer_size;
  if (registry.QueryValue(key, name, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ)
    return std::nullopt;
  // size is now the stored length including its NUL, and the cut at the first NUL drops it: a
  // stored "abc" gives size 4, then "abc".
  buffer.resize(size);
  return buffer.substr(0, buffer.find('\0'));
}

std::optional<DWORD> ReadDwordValue(HKEY root, const std::string& sub_key,
                                    const std::string& name) {
  Registry& registry = *Current().registry;
  HKEY key = nullptr;
  if (registry.OpenKey(root, sub_key, KEY_READ, &key) != ERROR_SUCCESS)
    return std::nullopt;
  KeyCloser closer(registry, key);
  BYTE bytes[4] = {};
  DWORD type = REG_NONE;
  DWORD size = sizeof bytes;
  // Only a REG_DWORD of exactly four bytes is accepted; a value of any other type under that name
  // gives nullopt.
  if (registry.QueryValue(key, name, &type, bytes, &size) != ERROR_SUCCESS || type != REG_DWORD ||
      size != sizeof bytes)
    return std::nullopt;
  // The bytes are read little-endian, so 01 02 00 00 gives 513. The top byte is widened before its
  // 24-bit shift, so that shift is done on an unsigned value and not an int.
  return static_cast<DWORD>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                            (static_cast<DWORD>(bytes[3]) << 24));
}

LONG WriteStringValue(HKEY root, const std::string& sub_key, const std::string& name,
                      const std::string& value) {
  Registry& registry = *Current().registry;
  HKEY key = nullptr;
  // Writers create the key when it is absent, while readers only open it.
  LONG status = registry.CreateKey(root, sub_key, KEY_WRITE, &key);
  if (status != ERROR_SUCCESS)
    return status;
  KeyCloser closer(registry, key);
  // The size counts the terminating NUL, which REG_SZ data is stored with.
  return registry.SetValue(key, name, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1));
}

LONG WriteDwordValue(HKEY root, const std::string& sub_key, const std::string& name, DWORD value) {
  Registry& registry = *Current().registry;
  HKEY key = nullptr;
  LONG status = registry.CreateKey(root, sub_key, KEY_WRITE, &key);
  if (status != ERROR_SUCCESS)
    return status;
  KeyCloser closer(registry, key);
  // The bytes are stored in the order ReadDwordValue rebuilds them, so 513 becomes 01 02 00 00.
  BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                   static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
  return registry.SetValue(key, name, REG_DWORD, bytes, sizeof bytes);
}

} // namespace veq::platform
