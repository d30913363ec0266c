// Everything StreamBody hands a reader, written out as text, so two ways of reading the same
// main part (the plain-XML scanner and the XML library's parser) can be compared whole: each
// block's tree (names, namespaces, attributes, texts, comments, instructions, where each
// element ends), what is passed over and where its elements end, and the refusal.
#pragma once

#include "host/docx/body_stream.h"
#include "host/docx/package.h"
#include "host/docx/xml_tree.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veq::testing {

// How a reader reads the body, as the model's readers do in their scopes.
struct BodyReading {
  const char* name;
  const char* wanted; // passes over every block until an element of this local name; null:
                      // builds every block
  const char* unread; // elements of this local name are never built; null: none
  bool reads_text;    // below the body
  bool keeps_ends;    // elements carry where they end
};

inline constexpr BodyReading kBodyReadings[] = {
    {"BuildsAll", nullptr, nullptr, true, true},
    {"BuildsAllWithoutEnds", nullptr, nullptr, true, false},
    {"SealsOnly", "control", "rPr", false, true},
    {"PassesOverUntilText", "t", "pPr", true, true},
    {"PassesOverAll", "", nullptr, true, true},
};

inline std::string TextOf(const xmlChar* text) {
  return text ? reinterpret_cast<const char*>(text) : "(null)";
}

// A tree written out: each node on a line of its own, indented by its depth, with its
// namespace, the declarations it makes, its attributes and, for an element below a body read
// in pieces, where it ends.
inline void WriteXmlTree(const xmlNode* node, int depth, std::string* out) {
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  switch (node->type) {
  case XML_ELEMENT_NODE: {
    *out += indent + "<" + TextOf(node->name) +
            " ns=" + (node->ns ? TextOf(node->ns->prefix) + "=" + TextOf(node->ns->href) : "none") +
            " end=" + std::to_string(host::docx::EndOffset(node)) + "\n";
    for (const xmlNs* space = node->nsDef; space; space = space->next)
      *out += indent + " xmlns " + TextOf(space->prefix) + "=" + TextOf(space->href) + "\n";
    for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
      xmlChar* value = xmlNodeListGetString(node->doc, attribute->children, 1);
      *out += indent + " @" + TextOf(attribute->name) +
              " ns=" + (attribute->ns ? TextOf(attribute->ns->href) : "none") + " =" +
              TextOf(value) + "\n";
      xmlFree(value);
    }
    for (const xmlNode* child = node->children; child; child = child->next)
      WriteXmlTree(child, depth + 1, out);
    *out += indent + ">\n";
    break;
  }
  case XML_TEXT_NODE:
  case XML_CDATA_SECTION_NODE:
  case XML_COMMENT_NODE:
    *out += indent + std::to_string(node->type) + " " + TextOf(node->content) + "\n";
    break;
  case XML_PI_NODE:
    *out += indent + "pi " + TextOf(node->name) + " " + TextOf(node->content) + "\n";
    break;
  default:
    *out += indent + "node " + std::to_string(node->type) + "\n";
  }
}

class BodyTranscript final : public host::docx::BodyBlocks {
public:
  explicit BodyTranscript(const BodyReading& reading) : reading_(reading) {}

  void Block(xmlNode* block) override {
    text += "block\n";
    Write(block, 1);
  }
  bool Unread(const host::docx::ElementName&,
              const host::docx::ElementName& element) const override {
    return reading_.unread && element.local == reading_.unread;
  }
  bool ReadsText() const override { return reading_.reads_text; }
  bool PassesOver(const host::docx::ElementName& parent,
                  const host::docx::ElementName& element) override {
    if (!reading_.wanted)
      return false;
    text += "passes " + Name(parent) + " " + Name(element) + "\n";
    return element.local != reading_.wanted;
  }
  void PassedOver() override { text += "passed over\n"; }
  void PassedText(std::string_view piece) override { passed_text_ += piece; }
  void PassedEnd(const host::docx::ElementName& element, std::uint64_t end) override {
    // Text comes in pieces that differ between readings: it is compared whole, at each end.
    text += "passed text " + passed_text_ + "\npassed end " + Name(element) + " " +
            std::to_string(end) + "\n";
    passed_text_.clear();
  }
  bool KeepsEnds() const override { return reading_.keeps_ends; }

  std::string text;

private:
  static std::string Name(const host::docx::ElementName& name) {
    return "{" + std::string(name.uri) + "}" + std::string(name.local);
  }

  void Write(const xmlNode* node, int depth) { WriteXmlTree(node, depth, &text); }

  const BodyReading& reading_;
  std::string passed_text_;
};

// The transcript of reading `part` of `package` one way, with the outcome at its end. Where
// the scanner gives up after it handed blocks over, the part is read again by the parser, as
// the model's readers do, and only that reading counts; `gave_up` tells.
inline std::string TranscriptOf(const host::docx::Package& package, const std::string& part,
                                const BodyReading& reading, host::docx::BodyParsing parsing,
                                bool* scanned = nullptr, const host::docx::ScanPieces& pieces = {},
                                bool* gave_up = nullptr) {
  std::optional<BodyTranscript> transcript(std::in_place, reading);
  host::docx::StreamedMainPart found;
  std::string error;
  bool read = host::docx::StreamBody(package, part, *transcript, &found, &error, parsing, pieces);
  if (gave_up)
    *gave_up = found.scanner_gave_up;
  if (found.scanner_gave_up) {
    transcript.emplace(reading);
    read = host::docx::StreamBody(package, part, *transcript, &found, &error,
                                  host::docx::BodyParsing::kParserOnly);
  }
  if (scanned)
    *scanned = found.scanned;
  return transcript->text + (read ? "read" : "refused: " + error) +
         (found.is_document ? " document" : "") + (found.has_body ? " body" : "") + "\n";
}

} // namespace veq::testing
