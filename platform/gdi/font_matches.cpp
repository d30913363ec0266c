/*
 * Keeps fontconfig's face choices in a text file: the first line is a stamp of the font setup, and
 * each later line holds a request, font file, index, weight and the file's state, separated by
 * tabs. FontSetupStamp builds that stamp from environment variables and from the sizes and times
 * of fontconfig's configuration, cache and font paths. FontMatches reads the file lazily, at most
 * once per object, and forgets all of it when the stamp differs. Remember rewrites the whole file
 * from memory each time. An empty path turns both lookup and storing off.
 */
#include "platform/gdi/font_matches.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace veq::platform {

namespace {

// Size and modification time of a path, or "-" when there is none.
std::string StateOf(const std::string& path) {
  struct stat info {};
  // A missing path yields "-", so a folder that appears later changes the stamp.
  if (path.empty() || stat(path.c_str(), &info) != 0)
    return "-";
  return std::to_string(info.st_size) + "@" + std::to_string(info.st_mtim.tv_sec) + "." +
         std::to_string(info.st_mtim.tv_nsec);
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The folder a variable names, else the fallback under the home folder.
std::string XdgFolder(const char* variable, const std::string& home, const char* fallback) {
  std::string folder = Environment(variable);
  // An empty variable counts as unset; with no home either, the result is empty and the caller
  // adds no paths under it.
  if (!folder.empty() || home.empty())
    return folder;
  return home + "/" + fallback;
}

// A request or a file name with these would break the file's lines: never kept.
bool Storable(const std::string& text) {
  return text.find_first_of("\t\n\r") == std::string::npos;
}

} // namespace

std::string FontSetupStamp() {
  std::string stamp;
  // Unset variables still appear as "NAME=;", so setting one later changes the stamp.
  for (const char* name :
       {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "FC_LANG", "LC_ALL", "LC_CTYPE",
        "LANG", "HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
    stamp += std::string(name) + "=" + Environment(name) + ";";
  const std::string home = Environment("HOME");
  const std::string config = XdgFolder("XDG_CONFIG_HOME", home, ".config");
  const std::string cache = XdgFolder("XDG_CACHE_HOME", home, ".cache");
  const std::string data = XdgFolder("XDG_DATA_HOME", home, ".local/share");
  std::vector<std::string> paths = {Environment("FONTCONFIG_FILE"),
                                    Environment("FONTCONFIG_PATH"),
                                    "/etc/fonts",
                                    "/etc/fonts/fonts.conf",
                                    "/etc/fonts/conf.d",
                                    "/etc/fonts/local.conf",
                                    "/var/cache/fontconfig",
                                    "/usr/share/fonts",
                                    "/usr/local/share/fonts"};
  if (!home.empty()) {
    for (const char* name : {"/.fonts", "/.fonts.conf", "/.fonts.conf.d", "/.fontconfig"})
      paths.push_back(home + name);
  }
  if (!config.empty()) {
    for (const char* name : {"/fontconfig", "/fontconfig/fonts.conf", "/fontconfig/conf.d"})
      paths.push_back(config + name);
  }
  if (!cache.empty())
    paths.push_back(cache + "/fontconfig");
  if (!data.empty())
    paths.push_back(data + "/fonts");
  // A font package adds a folder one level down (truetype/NAME): its parent changes.
  for (const char* root : {"/usr/share/fonts", "/usr/local/share/fonts"}) {
    if (DIR* folder = opendir(root)) {
      std::vector<std::string> children;
      while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
          children.push_back(std::string(root) + "/" + name);
      }
      closedir(folder);
      // readdir's order is unspecified; sorting makes the same setup give the same stamp in every
      // process.
      std::sort(children.begin(), children.end());
      paths.insert(paths.end(), children.begin(), children.end());
    }
  }
  for (const std::string& path : paths) {
    // An unset FONTCONFIG_FILE or FONTCONFIG_PATH gives an empty path, which is left out.
    if (!path.empty())
      stamp += path + "=" + StateOf(path) + ";";
  }
  return stamp;
}

FontMatches::FontMatches(std::string path, std::string stamp)
    : path_(std::move(path)), stamp_(std::move(stamp)) {}

void FontMatches::Load() {
  if (loaded_)
    return;
  // This is set before reading, so a file that is missing or stale is not read again by this
  // object.
  loaded_ = true;
  std::ifstream in(path_, std::ios::binary);
  std::string line;
  // A missing file fails getline, which leaves entries_ empty.
  if (!std::getline(in, line) || line != stamp_)
    return; // made under another setup: every choice is forgotten
  while (std::getline(in, line)) {
    // request, file, index, weight, file state
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', start);
      // When no tab is found, npos minus start takes the rest of the line, so "a\tb" splits into
      // "a" and "b".
      fields.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos)
        break;
      start = tab + 1;
    }
    // A line cut short or carrying extra tabs is skipped. atoi reads text that is not a number as
    // 0.
    if (fields.size() != 5)
      continue;
    Entry entry;
    entry.match.file = fields[1];
    entry.match.index = std::atoi(fields[2].c_str());
    entry.match.weight = std::atoi(fields[3].c_str());
    entry.file_state = fields[4];
    // If a request appears twice, the later line wins.
    entries_[fields[0]] = std::move(entry);
  }
}

std::optional<FontMatch> FontMatches::Find(const std::string& request) {
  if (path_.empty())
    return std::nullopt;
  Load();
  const auto found = entries_.find(request);
  // A font file replaced or touched since it was chosen no longer matches its recorded state, so
  // fontconfig chooses again.
  if (found == entries_.end() || StateOf(found->second.match.file) != found->second.file_state)
    return std::nullopt;
  return found->second.match;
}

void FontMatches::Remember(const std::string& request, const FontMatch& match) {
  // The stamp is checked too because it becomes the file's first line.
  if (path_.empty() || !Storable(request) || !Storable(match.file) || !Storable(stamp_))
    return;
  // The rewrite holds what this object has read plus its own additions.
  Load();
  entries_[request] = Entry{match, StateOf(match.file)};
  std::ostringstream text;
  text << stamp_ << "\n";
  for (const auto& [key, entry] : entries_)
    text << key << "\t" << entry.match.file << "\t" << entry.match.index << "\t"
         << entry.match.weight << "\t" << entry.file_state << "\n";
  // Written beside and renamed over: a process reading at the same time sees the old file or
  // the new one, never half of one.
  const std::string temporary = path_ + "." + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text.str();
    // On a failed write, the temporary file is removed and the kept file stays as it was.
    if (!out.flush()) {
      out.close();
      std::remove(temporary.c_str());
      return;
    }
  }
  if (std::rename(temporary.c_str(), path_.c_str()) != 0)
    std::remove(temporary.c_str());
}

} // namespace veq::platform
