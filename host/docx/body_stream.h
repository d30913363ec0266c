// The main part of a document read in pieces: inflated and parsed as the bytes come, its body
// handed over one block (paragraph, table, content control...) at a time and freed after, so
// reading a document takes the memory of its largest block, not of the whole part. Plain XML is
// tokenized by ScannedXml instead of the parser.
#pragma once

#include "host/docx/package.h"
#include "host/docx/xml_tree.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace veq::host::docx {

// An element by its namespace, strict or transitional, and local name. The bytes are the
// parser's: they stay at one address per name until StreamBody returns, so a reader may
// remember a name it recognised by where it is.
struct ElementName {
  std::string_view uri;
  std::string_view local;
};

// Takes the body's blocks in document order.
class BodyBlocks {
public:
  // An element child of w:body, whole, with its namespaces resolved as in a parsed tree. It
  // is freed when this returns: keep a copy of what is needed later.
  virtual void Block(xmlNode* block) = 0;
  // True for an element below the body whose subtree the reader never looks at, by its parent
  // and itself: it is not built at all.
  virtual bool Unread(const ElementName&, const ElementName&) const { return false; }
  // False when no text below the body is read (only elements and attributes).
  virtual bool ReadsText() const { return true; }
  // A reader may pass over blocks that hold nothing it reads: no tree of them is built. Asked
  // for each element of a block that is not unread, the block itself first (its parent is
  // w:body), while the answers are true, so a parent is always the body or an element passed
  // over; the first false has the block built and handed to Block after all, else PassedOver
  // is told when it ends.
  virtual bool PassesOver(const ElementName&, const ElementName&) { return false; }
  virtual void PassedOver() {}
  // Inside a block being passed over: its text as the parser gives it (in pieces, references
  // resolved), and the end of each of its elements, with where it ends in the part's bytes
  // when KeepsEnds (else 0). A block built after all was not passed over: what a reader
  // gathered of it is dropped when the next block begins.
  virtual void PassedText(std::string_view) {}
  virtual void PassedEnd(const ElementName&, std::uint64_t) {}
  // True when each element below the body is to carry where it ends in the part's bytes (see
  // EndOffset).
  virtual bool KeepsEnds() const { return false; }

protected:
  ~BodyBlocks() = default;
};

// For a reader that keeps ends: the offset in the part's bytes just past the element's end tag
// (or its empty-element tag); 0 when it is not known (a part that is not UTF-8).
std::uint64_t EndOffset(const xmlNode* element);

// What the part turned out to hold.
struct StreamedMainPart {
  bool is_document = false; // its root is w:document
  bool has_body = false;    // ... with a w:body
  bool scanned = false;     // read by the plain-XML scanner rather than the XML library's parser
  // The scanner met what it does not take after it had handed blocks over: the part is to be
  // read again, from the start, with BodyParsing::kParserOnly (StreamBody returned false).
  bool scanner_gave_up = false;
};

// How a part is read: by the plain-XML scanner (see xml_scanner.h) while it is plain enough for
// it, else by the XML library's parser. Both give the same blocks; tests read a part both ways.
// A part the scanner does not take from its first bytes goes to the parser at once; one where
// it gives up later has StreamBody fail with scanner_gave_up set.
enum class BodyParsing { kScanWhenPlain, kParserOnly };

// How the scanner takes the part's bytes: the first `held` at once (a part no longer is read
// whole), then the pieces as they are inflated, each cut to at most `largest` bytes (0: as
// they come). Small slices keep the scanner's buffers small and warm: a part comes inflated
// whole when it is small, and the scanner keeps the events of a slice until it has read all of
// it. Tests cut them smaller still.
struct ScanPieces {
  std::size_t held = 16 * 1024;
  std::size_t largest = 16 * 1024;
};

// Reads `part` of `package`, handing the blocks of its first w:body to `blocks`. Refuses what
// ParseXmlPart refuses (a DTD or entity declaration, XML that is not well formed, a missing
// part reads as no document) with the same one-line texts; false with `error` set then (or
// with found->scanner_gave_up).
bool StreamBody(const Package& package, const std::string& part, BodyBlocks& blocks,
                StreamedMainPart* found, std::string* error,
                BodyParsing parsing = BodyParsing::kScanWhenPlain, const ScanPieces& pieces = {});

} // namespace veq::host::docx
