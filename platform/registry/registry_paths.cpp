/*
 * Converts a full key path into a root handle and a sub-key, and a root handle back into its long
 * name. Both directions use one table that pairs each of the three root handles with its long and
 * short names.
 */
#include "platform/registry/registry_paths.h"

#include "platform/registry/key_names.h"

namespace veq::platform {

namespace {

struct RootName {
  HKEY root;
  const char* long_name;
  const char* short_name;
};

const RootName kRootNames[] = {
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER", "HKCU"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", "HKLM"},
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT", "HKCR"},
};

} // namespace

std::optional<RootedKey> ParseRootedKey(std::string_view path) {
  auto parts = registry_detail::SplitKeyPath(path);
  if (parts.empty())
    return std::nullopt;
  // The first part must match a root's long or short name, compared without regard to ASCII case;
  // with no match, the result is nullopt.
  for (const auto& name : kRootNames) {
    if (!registry_detail::SameName(parts[0], name.long_name) &&
        !registry_detail::SameName(parts[0], name.short_name))
      continue;
    RootedKey key{name.root, {}};
    // A path that names only the root gives an empty sub_key. The remaining parts are joined with
    // single backslashes, so the parts hklm, Software and App give HKEY_LOCAL_MACHINE with
    // "Software\\App".
    for (size_t i = 1; i < parts.size(); ++i) {
      if (i > 1)
        key.sub_key += "\\";
      key.sub_key += parts[i];
    }
    return key;
  }
  return std::nullopt;
}

std::string RootKeyName(HKEY root) {
  for (const auto& name : kRootNames) {
    if (name.root == root)
      return name.long_name;
  }
  return {};
}

} // namespace veq::platform
