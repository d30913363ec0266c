// A whole XML part of the plainest kind read without the XML library's tokenizer: UTF-8
// elements, attributes, text, references to characters and to the five predefined entities,
// comments and instructions. Scan accepts only what it fully understands and keeps the events
// the library's SAX2 parser would give for it, names interned in the parser's dictionary, so
// the library's own tree builder can build from them; anything else (or anything broken) is
// refused whole and left to the parser, whose words then say what is wrong.
#pragma once

#include <cstdint>
#include <libxml/parser.h>
#include <string>
#include <string_view>
#include <vector>

namespace veq::host::docx {

// Takes a scanned part's events in document order, shaped as SAX2 hands them over.
class ScannedEvents {
public:
  // `namespaces`: prefix and URI of each declaration here. `attributes`: five pointers each
  // (local name, prefix, URI, value, value end); a value the scanner decoded ends at a 0 and
  // has each '&' written "&#38;", as the parser hands over a value it decoded.
  virtual void Start(const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                     int nb_namespaces, const xmlChar** namespaces, int nb_attributes,
                     const xmlChar** attributes) = 0;
  // `end`: the offset in the part's bytes just past the end tag (or the empty-element tag).
  virtual void End(const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                   std::uint64_t end) = 0;
  // Text with its references resolved and its line ends made "\n"; it is followed by a byte
  // that is no '<' or by a '<' and one more byte, as the tree builder expects.
  virtual void Text(const xmlChar* text, int length) = 0;
  virtual void Comment(const xmlChar* text) = 0;
  // `data` null when the instruction has none.
  virtual void Instruction(const xmlChar* target, const xmlChar* data) = 0;

protected:
  ~ScannedEvents() = default;
};

// What the XML declaration says; nothing when there is none.
struct XmlDeclaration {
  bool present = false;
  std::string version;  // "1.0"
  std::string encoding; // as written (some form of UTF-8); empty when not declared
  int standalone = -1;  // 1 yes, 0 no, -1 not declared
};

class ScannedXml {
public:
  // Reads `bytes`, which must stay as they are until the events are replayed; names go into
  // `dict`. False when the bytes hold anything past the plain form (a DOCTYPE, a CDATA section,
  // a byte order mark, another encoding, names beyond ASCII, very deep nesting...) or are not
  // well-formed, namespaces included: nothing is kept then.
  bool Scan(std::string_view bytes, xmlDict* dict);
  const XmlDeclaration& declaration() const { return declaration_; }
  // Hands every event over, the root's first and the epilogue's last.
  void Replay(ScannedEvents& events) const;

private:
  class Reader;
  enum class Kind : std::uint8_t { kStart, kEnd, kText, kComment, kInstruction };
  // kStart: a = tag. kEnd: a = tag, b = end offset. kText: a = first byte, b = length.
  // kComment: a = text in decoded_. kInstruction: a = target, b = data (kNoData: none), both
  // in decoded_.
  struct Event {
    Kind kind;
    bool decoded; // kText: its bytes are in decoded_, not in the part
    std::uint32_t a, b;
  };
  struct Tag {
    const xmlChar *local, *prefix, *uri;
    std::uint32_t namespaces, nb_namespaces; // pairs in namespaces_
    std::uint32_t attributes, nb_attributes; // in attributes_
  };
  struct Attribute {
    const xmlChar *local, *prefix, *uri;
    std::uint32_t value, length;
    bool decoded; // the value is in decoded_ (0-terminated), else in the part
  };

  std::string_view bytes_;
  std::string decoded_; // texts, values, comments and instructions that were not kept as written
  std::vector<Event> events_;
  std::vector<Tag> tags_;
  std::vector<const xmlChar*> namespaces_;
  std::vector<Attribute> attributes_;
  XmlDeclaration declaration_;
};

} // namespace veq::host::docx
