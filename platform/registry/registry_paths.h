// Full key paths as people write them: "HKCU\Software\..." or "HKEY_CURRENT_USER\Software\...".
#pragma once

#include "platform/registry/registry.h"

#include <optional>
#include <string>
#include <string_view>

namespace veq::platform {

struct RootedKey {
  HKEY root = nullptr;
  std::string sub_key; // without leading or trailing backslashes; may be empty
};

// The root (short or long name, any case) and the rest; nullopt for an unknown root.
std::optional<RootedKey> ParseRootedKey(std::string_view path);
// "HKEY_CURRENT_USER" and so on; empty for a key that is not a root.
std::string RootKeyName(HKEY root);

} // namespace veq::platform
