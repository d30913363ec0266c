// The open-file dialog's view of the local file system, listed by the server for the page
// (the browser runs on the same machine, as the person's own program).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace veq::host::webui {

// True when `name` matches one of the dialog filter's patterns ("*.bmp", "*.*", "*"), without
// regard to the case of letters.
bool MatchesFilter(const std::string& name, const std::vector<std::string>& patterns);

// The folder `folder` (a native path; empty for `start`): {"folder", "parent", "entries":
// [{"name", "path", "folder"}]} with the sub-folders first, then the files the patterns
// match, each group by name; hidden entries are left out. {"error"} when it cannot be read.
nlohmann::json ListFolder(const std::string& folder, const std::string& start,
                          const std::vector<std::string>& patterns);

} // namespace veq::host::webui
