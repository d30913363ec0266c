/*
 * Lists a folder as JSON for the page's open-file dialog and filters file names by the dialog's
 * patterns. Names are matched without regard to case by a recursive glob. Folders are always
 * listed and files only when a pattern matches. Names starting with a dot are skipped.
 */
#include "host/webui/file_browser.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace veq::host::webui {

namespace {

namespace fs = std::filesystem;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// '*' matches any run of characters, '?' one character.
bool Glob(const char* pattern, const char* name) {
  if (*pattern == '\0')
    return *name == '\0';
  // A '*' first tries to match nothing, then takes one character and tries again; e.g. "*.bmp"
  // against "a.bmp" takes the "a" and then matches ".bmp".
  if (*pattern == '*')
    return Glob(pattern + 1, name) || (*name != '\0' && Glob(pattern, name + 1));
  if (*name == '\0')
    return false;
  return (*pattern == '?' || *pattern == *name) && Glob(pattern + 1, name + 1);
}

} // namespace

bool MatchesFilter(const std::string& name, const std::vector<std::string>& patterns) {
  // With no patterns there is no filter, and every name passes.
  if (patterns.empty())
    return true;
  const std::string lower = Lower(name);
  for (const std::string& pattern : patterns) {
    // "*.*" is every file, with a dot in its name or not, as the platform's dialogs read it.
    if (pattern == "*.*" || Glob(Lower(pattern).c_str(), lower.c_str()))
      return true;
  }
  return false;
}

nlohmann::json ListFolder(const std::string& folder, const std::string& start,
                          const std::vector<std::string>& patterns) {
  std::error_code error;
  // An empty folder falls back to start. The path is made absolute and then canonical, so
  // "folder", "parent" and the entry paths carry no "..". Any failure, or a path that is not a
  // folder, gives JSON that holds only the error.
  fs::path path = fs::absolute(folder.empty() ? fs::path(start) : fs::path(folder), error);
  if (!error)
    path = fs::weakly_canonical(path, error);
  if (error || !fs::is_directory(path, error))
    return {{"error", "cannot open the folder " + (folder.empty() ? start : folder)}};
  std::vector<std::pair<std::string, bool>> found;
  // Entries denied for permission are skipped, and an error during the listing ends the loop with
  // what was found so far.
  for (fs::directory_iterator it(path, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.')
      continue;
    std::error_code kind_error;
    const bool is_folder = it->is_directory(kind_error);
    if (is_folder || MatchesFilter(name, patterns))
      found.emplace_back(name, is_folder);
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    // Folders sort before files, and each group sorts by the bytes of the name, so capital letters
    // come before lower case.
    return a.second != b.second ? a.second : a.first < b.first;
  });
  nlohmann::json entries = nlohmann::json::array();
  for (const auto& [name, is_folder] : found)
    entries.push_back({{"name", name}, {"path", (path / name).string()}, {"folder", is_folder}});
  // At the root the parent is the folder itself, so going up stays where it is.
  const fs::path parent =
      path.has_parent_path() && path != path.root_path() ? path.parent_path() : path;
  return {{"folder", path.string()}, {"parent", parent.string()}, {"entries", entries}};
}

} // namespace veq::host::webui
