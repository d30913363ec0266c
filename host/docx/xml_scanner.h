// An XML part of the plainest kind read in pieces without the XML library's tokenizer: UTF-8
// elements, attributes, text, references to characters and to the five predefined entities,
// comments and instructions. It accepts only what it fully understands and hands over the
// events the library's SAX2 parser would give for it (each name and namespace kept once, so
// they are told apart by address), from which a tree is built as the library builds it; at
// anything else (or anything broken) it gives up, and the part is read again by the parser,
// whose words then say what is wrong.
#pragma once

#include "host/docx/libxml2.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veq::host::docx {

// What the XML declaration says; nothing when there is none.
struct XmlDeclaration {
  bool present = false;
  std::string version;  // "1.0"
  std::string encoding; // as written (some form of UTF-8); empty when not declared
  int standalone = -1;  // 1 yes, 0 no, -1 not declared
};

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
  // Before every other event, once the declaration (if any) was read.
  virtual void Begin(const XmlDeclaration& declaration) = 0;

protected:
  ~ScannedEvents() = default;
};

class ScannedXml {
public:
  enum class Fed { kMore, kDone, kGaveUp };
  // Reads one part; its names stay at their addresses while this lives.
  ScannedXml();
  ~ScannedXml();
  ScannedXml(const ScannedXml&) = delete;
  ScannedXml& operator=(const ScannedXml&) = delete;

  // Reads `piece`, the part's next bytes (`last`: its end), after the unfinished token the
  // pieces before left, and hands over the events of the tokens it completes, but only when
  // all of them read well: kGaveUp (from then on always) when the bytes hold anything past
  // the plain form (a DOCTYPE, a CDATA section, a byte order mark, another encoding, names
  // beyond ASCII, very deep nesting...) or are not well-formed, namespaces included; nothing
  // of that piece is handed over then. kDone once the last piece was read.
  Fed Feed(std::string_view piece, bool last, ScannedEvents& events);

private:
  class Reader;
  enum class Kind : std::uint8_t { kBegin, kStart, kEnd, kText, kComment, kInstruction };
  // kStart, kEnd: a = tag. kEnd: b = end offset in buffer_. kText: a = first byte, b = length.
  // kComment: a = text in decoded_. kInstruction: a = target, b = data (kNoData: none), both
  // in decoded_.
  struct Event {
    Kind kind;
    bool decoded; // kText: its bytes are in decoded_, not in buffer_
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
    bool decoded; // the value is in decoded_ (0-terminated), else in buffer_
  };

  // Hands the events of the piece over.
  void Replay(ScannedEvents& events) const;

  std::unique_ptr<Reader> reader_;
  std::string buffer_;       // the unfinished token of the pieces before, and the last piece
  std::size_t consumed_ = 0; // of buffer_, what the tokens read took
  std::uint64_t base_ = 0;   // where buffer_ starts in the part
  bool gave_up_ = false;
  // Of the last piece: its events, and the texts, values, comments and instructions that were
  // not kept as written.
  std::string decoded_;
  std::vector<Event> events_;
  std::vector<Tag> tags_;
  std::vector<const xmlChar*> namespaces_;
  std::vector<Attribute> attributes_;
  XmlDeclaration declaration_;
};

} // namespace veq::host::docx
