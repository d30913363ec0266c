// XML parts as libxml2 trees: parsing that refuses DTDs and entities and never reaches the
// network, serialising back, and the small helpers the reader and the editors share.
#pragma once

#include "host/docx/libxml2.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veq::host::docx {

// A C string as libxml2's character type.
inline const xmlChar* X(const char* text) {
  return reinterpret_cast<const xmlChar*>(text);
}

// Relationship types of the parts the host reads and writes.
namespace rel {
inline constexpr const char* kOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr const char* kSettings =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings";
inline constexpr const char* kControl =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/control";
inline constexpr const char* kImage =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
inline constexpr const char* kHeader =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/header";
inline constexpr const char* kFooter =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer";
inline constexpr const char* kFootnotes =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes";
inline constexpr const char* kEndnotes =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/endnotes";
inline constexpr const char* kComments =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments";
} // namespace rel

namespace ns {
inline constexpr const char* kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr const char* kR =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* kWp =
    "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
inline constexpr const char* kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr const char* kPic = "http://schemas.openxmlformats.org/drawingml/2006/picture";
inline constexpr const char* kWps =
    "http://schemas.microsoft.com/office/word/2010/wordprocessingShape";
inline constexpr const char* kWpg =
    "http://schemas.microsoft.com/office/word/2010/wordprocessingGroup";
inline constexpr const char* kChart = "http://schemas.openxmlformats.org/drawingml/2006/chart";
inline constexpr const char* kV = "urn:schemas-microsoft-com:vml";
inline constexpr const char* kO = "urn:schemas-microsoft-com:office:office";
inline constexpr const char* kMc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
inline constexpr const char* kAx = "http://schemas.microsoft.com/office/2006/activeX";
inline constexpr const char* kPackageRels =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char* kContentTypes =
    "http://schemas.openxmlformats.org/package/2006/content-types";
} // namespace ns

// Strict documents name the same vocabularies (and relationship types) under other URIs:
// "http://purl.oclc.org/ooxml/F/rest" for "http://schemas.openxmlformats.org/F/2006/rest", with F
// one of the office families; the package vocabularies stay as they are. Parsed trees hold the
// transitional forms, so every reader and editor knows one set of names; a tree read from a
// strict part is written back in the strict forms.
// The transitional form of a strict URI, or empty when `uri` is not one.
std::string TransitionalForm(std::string_view uri);
// The strict form of a transitional URI, or empty when it has none.
std::string StrictForm(std::string_view uri);
// True when `uri` is `transitional` or its strict form.
bool SameNamespace(std::string_view uri, std::string_view transitional);
// A tree whose new namespace declarations are written in the strict forms (one read from a
// part that speaks only those, or a new part of a strict package); declarations read from a
// part are always written back in the form they were read in.
void MarkStrict(xmlDoc* doc);
bool IsStrict(const xmlDoc* doc);

// xmlFreeDoc, and xmlFreeNode of a node first unlinked, without loading the library while it
// was never loaded (every tree then is one our builder made; see xml_builder.h).
void FreeXmlDoc(xmlDoc* doc);
void FreeXmlNode(xmlNode* node);
// A deep copy of `node` outside any document, as xmlDocCopyNode(node, nullptr, 1) makes: each
// namespace its elements and attributes take from above it is declared on the copy.
xmlNode* CopyXmlNode(const xmlNode* node);
// The document's root element; null when it has none (xmlDocGetRootElement).
xmlNode* RootElement(const xmlDoc* doc);

struct XmlDocFree {
  void operator()(xmlDoc* doc) const { FreeXmlDoc(doc); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

// Parses one part. A document with a DOCTYPE (and so any entity declaration) is refused, no
// entity is substituted, nothing is loaded from the network. On failure returns null and sets
// `error` to one line naming the part.
XmlDocPtr ParseXmlPart(const std::string& bytes, const std::string& part_name, std::string* error);

// ParseXmlPart for a part whose bytes come in pieces (as they are inflated), so the part never
// stands whole in memory beside its tree. A small part of plain XML is read by our scanner and
// built by our builder, without the library; anything else by the library's parser.
class XmlPartParser {
public:
  explicit XmlPartParser(std::string part_name);
  ~XmlPartParser();
  XmlPartParser(const XmlPartParser&) = delete;
  XmlPartParser& operator=(const XmlPartParser&) = delete;

  void Feed(const char* bytes, std::size_t size);
  // The tree once every piece is in; null with `error` set as ParseXmlPart sets it.
  XmlDocPtr Finish(std::string* error);

  struct Notes; // what the parser's callbacks note on the way
  struct Scan;  // the scanner's reading

private:
  void StartParser();
  void Parse(const char* bytes, std::size_t size);

  std::string part_name_;
  bool parser_started_ = false;
  xmlParserCtxt* ctxt_ = nullptr;
  std::unique_ptr<Notes> notes_;
  std::unique_ptr<Scan> scan_; // while the scanner reads the part
  bool doctype_text_ = false;  // the bytes hold a DTD or entity marker
  bool blank_ = true;          // nothing but blanks so far
  std::uint64_t size_ = 0;
  std::string tail_; // the last bytes fed, for a marker split between two pieces
};
std::string SerializeXml(xmlDoc* doc);
// The same bytes, handed to `sink` piece by piece as they are written.
using XmlSink = std::function<void(const char* bytes, std::size_t size)>;
void SerializeXmlTo(xmlDoc* doc, const XmlSink& sink);

// The pieces of ParseXmlPart a reader of a part in pieces shares with it.
// True when the bytes hold a DOCTYPE or an entity declaration (anywhere, even in a comment).
bool HasDoctypeText(std::string_view bytes);
// The one line that refuses a part with a DTD or entity declaration.
std::string DoctypeRefusal(const std::string& part_name);
// The one line that refuses a part that is not well formed; `blank`: it holds only blanks.
std::string XmlPartError(const xmlError* err, bool blank, const std::string& part_name);
// Gives a declaration read from a part its transitional form (remembering the form it was
// read in); sets `strict` or `transitional` when it was written in one of those.
void UseTransitionalForm(xmlNs* space, bool* strict, bool* transitional);

// Calls `visit` with every element of the tree in document order. Walks without recursion: a
// tree may be deep.
template <class Visit> void ForEachElement(xmlDoc* doc, Visit visit) {
  xmlNode* node = RootElement(doc);
  while (node) {
    if (node->type == XML_ELEMENT_NODE) {
      visit(node);
      if (node->children) {
        node = node->children;
        continue;
      }
    }
    while (node && !node->next) {
      node = node->parent;
      if (node && node->type == XML_DOCUMENT_NODE)
        node = nullptr;
    }
    if (node)
      node = node->next;
  }
}

bool IsElement(const xmlNode* node, const char* ns_uri, const char* local);
bool IsElementNs(const xmlNode* node, const char* ns_uri);
xmlNode* FirstChild(const xmlNode* node, const char* ns_uri, const char* local);
std::vector<xmlNode*> Children(const xmlNode* node, const char* ns_uri, const char* local);
// Depth-first search below `node` (not `node` itself).
xmlNode* FindDescendant(const xmlNode* node, const char* ns_uri, const char* local);
std::optional<std::string> Attr(const xmlNode* node, const char* ns_uri, const char* local);
std::string AttrOr(const xmlNode* node, const char* ns_uri, const char* local,
                   std::string fallback = {});
void SetAttr(xmlNode* node, const char* ns_uri, const char* prefix, const char* local,
             const std::string& value);
// The namespace object for `uri` on the root, declared there with `prefix` when missing.
xmlNs* EnsureNs(xmlDoc* doc, const char* uri, const char* prefix);
std::string NodeText(const xmlNode* node);
// Unlinks and frees `node` (nothing for null).
void RemoveNode(xmlNode* node);
// An on/off value ("true", "1", "on" or no value at all): true.
bool OnOff(const xmlNode* node, const char* ns_uri = ns::kW, const char* local = "val");

std::u16string Utf8ToU16(std::string_view utf8);
std::string U16ToUtf8(std::u16string_view text);

} // namespace veq::host::docx
