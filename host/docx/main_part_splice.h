// A new run put into the main part's bytes while they are copied (inflated, spliced and
// deflated straight into the part's new zip entry), every other byte of the part as it was:
// how a seal goes into a document whose main part has no tree.
#pragma once

#include "host/docx/package.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veq::host::docx {

// What a new run needs to know of the main part, read from its bytes in one pass.
struct MainPartFacts {
  // Attribute values that begin "_x0000_" (the shapes' ids), and whether one of them is an id
  // "_x0000_t75" (the picture frame shape type is defined).
  std::set<std::string> shape_ids;
  bool has_frame_type = false;
  // The namespaces the root element declares, in order: prefix ("" for the default one) and
  // URI as written.
  std::vector<std::pair<std::string, std::string>> root_namespaces;
  // Where the root element's start tag ends (the offset of its closing '>').
  std::uint64_t root_tag_end = 0;
  // The part is plain UTF-8 (no byte order mark, no other encoding declared) and its root
  // start tag was read: offsets count its bytes as the parser counts them.
  bool plain = false;
};

// Gathers MainPartFacts from the part's bytes as they come.
class MainPartFactsReader {
public:
  void Feed(std::string_view bytes);
  MainPartFacts Finish();

private:
  MainPartFacts facts_;
  std::string head_;    // the part's first bytes, until the root's start tag is read
  int head_state_ = 0;  // 0 reading, 1 read, 2 odd
  std::string carried_; // the end of the bytes before, for a value split between pieces
};

// False with `error` set when the part cannot be read.
bool ReadMainPartFacts(const Package& package, const std::string& part, MainPartFacts* facts,
                       std::string* error);

struct MainPartSplice {
  // Added to the root element's start tag, before its '>' (namespace declarations).
  std::string root_declarations;
  std::uint64_t root_tag_end = 0; // MainPartFacts::root_tag_end
  // The element that takes the run as its last child ends here: just past its end tag, or
  // its empty-element tag, whose local name is `element`.
  std::uint64_t element_end = 0;
  std::string element = "p";
  std::string run;
};

// The part's new entry with the splice made; none when the element at `element_end` is not
// the one asked for (`error` left empty: the caller takes another way) or the part cannot be
// read (`error` set).
// `new_element_end` takes where the element ends in the new bytes.
std::optional<ZipEntry> SpliceMainPart(const Package& package, const std::string& part,
                                       const MainPartSplice& splice, std::uint64_t* new_element_end,
                                       std::string* error);

} // namespace veq::host::docx
