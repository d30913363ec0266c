// Which font file fontconfig chose for a requested face, kept from one process to the next.
// Starting fontconfig (reading its configuration and its caches) costs a command that draws a
// seal more than drawing it; a choice remembered under the same font setup is the choice
// fontconfig would make again, and any change to that setup forgets every choice.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace veq::platform {

struct FontMatch {
  std::string file;
  int index = 0;  // the face within the file
  int weight = 0; // fontconfig's weight of the face
};

// A description of everything fontconfig's choice depends on outside the request: the
// environment it reads and the times and sizes of its configuration, cache and font folders.
// Equal texts mean the same setup.
std::string FontSetupStamp();

class FontMatches {
public:
  // `path`: the file the choices are kept in; `stamp`: the setup they are valid for.
  FontMatches(std::string path, std::string stamp);

  // The choice kept for the request, if it was made under this setup and its font file is
  // unchanged since.
  std::optional<FontMatch> Find(const std::string& request);
  // Keeps a choice (best effort: a folder that cannot be written keeps nothing).
  void Remember(const std::string& request, const FontMatch& match);

private:
  struct Entry {
    FontMatch match;
    std::string file_state; // the font file's size and time when chosen
  };
  void Load();

  std::string path_;
  std::string stamp_;
  bool loaded_ = false;
  std::map<std::string, Entry> entries_;
};

} // namespace veq::platform
