#include "host/docx/xml_tree.h"

#include "host/docx/wide_text.h"
#include "host/docx/xml_builder.h"
#include "host/docx/xml_scanner.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veq::host::docx {

// What the parser's callbacks note while a part is parsed (the context's _private).
struct XmlPartParser::Notes {
  bool saw_doctype = false;
  std::vector<xmlNs*> declarations; // every namespace declaration, in document order
  const xmlNode* last_declaring = nullptr;
};

namespace {

// Called by the parser when it meets a DOCTYPE: the document is refused before any of its
// declarations is read.
void RefuseDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
  static_cast<XmlPartParser::Notes*>(ctxt->_private)->saw_doctype = true;
  xmlStopParser(ctxt);
}

// Makes each element as the library does and notes the namespaces it declares, so they need
// no walk over the whole tree afterwards.
void StartElementNoting(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri,
                        int namespace_count, const xmlChar** namespaces, int attribute_count,
                        int defaulted_count, const xmlChar** attributes) {
  xmlSAX2StartElementNs(ctx, local, prefix, uri, namespace_count, namespaces, attribute_count,
                        defaulted_count, attributes);
  auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
  auto* notes = static_cast<XmlPartParser::Notes*>(ctxt->_private);
  const xmlNode* made = ctxt->node;
  if (namespace_count == 0 || !made || made == notes->last_declaring)
    return;
  notes->last_declaring = made;
  for (xmlNs* space = made->nsDef; space; space = space->next) {
    if (space->href)
      notes->declarations.push_back(space);
  }
}

constexpr std::string_view kStrictBase = "http://purl.oclc.org/ooxml/";
constexpr std::string_view kTransitionalBase = "http://schemas.openxmlformats.org/";
constexpr std::string_view kYear = "2006/";
constexpr std::string_view kOfficeFamilies[] = {"wordprocessingml/", "officeDocument/",
                                                "drawingml/", "spreadsheetml/", "presentationml/"};
// Their addresses in _private: of a tree, one whose new declarations are written in the
// strict forms; of a declaration, the form it was read in (one made since has neither).
const int kStrictMarker = 1;
const int kTransitionalMarker = 2;
// Of a tree that is not strict yet holds declarations read in the strict forms. A tree with
// no marker at all has nothing to write in the strict forms.
const int kMixedMarker = 3;

// Declarations of trees the library or our builder made alike: both allocate with malloc.
void SetHref(xmlNs* space, const std::string& href) {
  xmlChar* copy = CopyXmlText(href);
  std::free(const_cast<xmlChar*>(space->href));
  space->href = copy;
}

// Calls `visit` for every namespace declaration in the tree.
template <class Visit> void ForEachNamespace(xmlDoc* doc, Visit visit) {
  ForEachElement(doc, [&](xmlNode* node) {
    for (xmlNs* space = node->nsDef; space; space = space->next) {
      if (space->href)
        visit(space);
    }
  });
}

// The markers HasDoctypeText looks for are at most 9 bytes: 8 may lie on either side of a
// seam between two pieces.
constexpr std::size_t kMarkerReach = 8;

// `declarations`: every namespace declaration of the tree, in document order.
XmlDocPtr FinishTree(XmlDocPtr doc, const std::vector<xmlNs*>& declarations) {
  // The tree holds the transitional forms; each declaration remembers the form it came in, so
  // a part is written back as it was read, even one that mixes both. A part that speaks only
  // the strict forms writes its new declarations in them too.
  bool strict = false, transitional = false;
  for (xmlNs* space : declarations)
    UseTransitionalForm(space, &strict, &transitional);
  if (strict && !transitional)
    MarkStrict(doc.get());
  else if (strict)
    doc->_private = const_cast<int*>(&kMixedMarker);
  return doc;
}

} // namespace

bool HasDoctypeText(std::string_view bytes) {
  // '!' is rare in XML where '<' is everywhere: the markers are found from it.
  for (std::size_t at = bytes.find('!', 1); at != std::string_view::npos;
       at = bytes.find('!', at + 1)) {
    if (bytes[at - 1] != '<')
      continue;
    const std::string_view rest = bytes.substr(at + 1);
    if (rest.substr(0, 7) == "DOCTYPE" || rest.substr(0, 6) == "ENTITY")
      return true;
  }
  return false;
}

std::string DoctypeRefusal(const std::string& part_name) {
  return "the part \"" + part_name + "\" holds a DTD or entity declaration";
}

std::string XmlPartError(const xmlError* err, bool blank, const std::string& part_name) {
  // The XML library's own texts name its internals; the user is told what is wrong.
  const std::string raw = err && err->message ? err->message : "";
  const std::string line = err && err->line > 0 ? " at line " + std::to_string(err->line) : "";
  std::string why;
  if (raw.find("depth") != std::string::npos)
    why = "its elements nest too deeply";
  else if (blank)
    why = "it is empty";
  else if (err && (err->code == XML_ERR_INVALID_CHAR || err->code == XML_ERR_INVALID_ENCODING ||
                   err->code == XML_ERR_UNSUPPORTED_ENCODING))
    why = "it holds a character or encoding XML does not allow" + line;
  else
    why = "it is cut off or broken" + line;
  return "the part \"" + part_name + "\" is not valid XML: " + why;
}

void UseTransitionalForm(xmlNs* space, bool* strict, bool* transitional) {
  const char* href = reinterpret_cast<const char*>(space->href);
  if (std::string form = TransitionalForm(href); !form.empty()) {
    SetHref(space, form);
    space->_private = const_cast<int*>(&kStrictMarker);
    *strict = true;
  } else if (!StrictForm(href).empty()) {
    space->_private = const_cast<int*>(&kTransitionalMarker);
    *transitional = true;
  }
}

// A part read by the scanner while it is plain and small enough to hold: its bytes are kept
// until it is read, so the parser can read it from its start where the scanner gives up.
struct XmlPartParser::Scan final : ScannedEvents {
  // Parts larger than this go to the parser, whose tree needs no copy of the bytes beside it.
  static constexpr std::size_t kHeldMost = 1024 * 1024;

  ScannedXml scanner;
  XmlTreeBuilder builder;
  std::string held;

  // False when the parser is to read the part after all (the scanner gave up, or the part
  // outgrows what is held, in which case `piece` is not held: a large part is never copied).
  bool Feed(std::string_view piece, bool last, bool* held_piece) {
    *held_piece = held.size() + piece.size() <= kHeldMost;
    if (!*held_piece)
      return false;
    held.append(piece);
    return scanner.Feed(piece, last, *this) != ScannedXml::Fed::kGaveUp;
  }

  void Begin(const XmlDeclaration& declaration) override { builder.Begin(declaration); }
  void Start(const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri, int nb_namespaces,
             const xmlChar** namespaces, int nb_attributes, const xmlChar** attributes) override {
    builder.Start(localname, prefix, uri, nb_namespaces, namespaces, nb_attributes, attributes);
  }
  void End(const xmlChar*, const xmlChar*, const xmlChar*, std::uint64_t) override {
    builder.End();
  }
  void Text(const xmlChar* text, int length) override { builder.Text(text, length); }
  void Comment(const xmlChar* text) override { builder.Comment(text); }
  void Instruction(const xmlChar* target, const xmlChar* data) override {
    builder.Instruction(target, data);
  }
};

XmlPartParser::XmlPartParser(std::string part_name)
    : part_name_(std::move(part_name)), notes_(std::make_unique<Notes>()),
      scan_(std::make_unique<Scan>()) {}

XmlPartParser::~XmlPartParser() {
  if (!ctxt_)
    return;
  if (ctxt_->myDoc)
    xmlFreeDoc(ctxt_->myDoc);
  xmlFreeParserCtxt(ctxt_);
}

void XmlPartParser::StartParser() {
  parser_started_ = true;
  ctxt_ = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, part_name_.c_str());
  if (!ctxt_)
    return;
  // Compact: short texts live inside their nodes, so a large part's tree takes less memory.
  xmlCtxtUseOptions(ctxt_,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT);
  ctxt_->_private = notes_.get();
  ctxt_->sax->internalSubset = RefuseDoctype;
  ctxt_->sax->externalSubset = RefuseDoctype;
  ctxt_->sax->startElementNs = StartElementNoting;
}

void XmlPartParser::Feed(const char* bytes, std::size_t size) {
  const std::string_view piece(bytes, size);
  // A marker may straddle two pieces: the end of the last one is searched with this one.
  std::string seam = tail_;
  seam.append(piece.substr(0, kMarkerReach));
  doctype_text_ = doctype_text_ || HasDoctypeText(seam) || HasDoctypeText(piece);
  seam.append(piece.substr(std::min(piece.size(), kMarkerReach)));
  tail_ = seam.substr(seam.size() - std::min(seam.size(), kMarkerReach));
  blank_ = blank_ && piece.find_first_not_of(" \t\r\n") == std::string_view::npos;
  size_ += size;
  if (doctype_text_) {
    scan_.reset();
    return;
  }
  if (scan_) {
    bool held_piece = false;
    if (scan_->Feed(piece, false, &held_piece))
      return;
    // The parser reads what was held, then this piece if it was not.
    const std::string held = std::move(scan_->held);
    scan_.reset();
    Parse(held.data(), held.size());
    if (!held_piece)
      Parse(bytes, size);
    return;
  }
  Parse(bytes, size);
}

void XmlPartParser::Parse(const char* bytes, std::size_t size) {
  if (!parser_started_)
    StartParser();
  if (!ctxt_ || notes_->saw_doctype || size_ > static_cast<std::uint64_t>(INT32_MAX))
    return;
  // In pieces the parser's own buffer stays small, whatever the part's size.
  for (std::size_t done = 0; done < size && !notes_->saw_doctype;) {
    const std::size_t chunk = std::min<std::size_t>(size - done, 64 * 1024);
    xmlParseChunk(ctxt_, bytes + done, static_cast<int>(chunk), 0);
    done += chunk;
  }
}

XmlDocPtr XmlPartParser::Finish(std::string* error) {
  if (doctype_text_) {
    *error = DoctypeRefusal(part_name_);
    return nullptr;
  }
  if (scan_) {
    bool held_piece = false;
    if (scan_->Feed({}, true, &held_piece)) {
      XmlDocPtr doc(scan_->builder.Release());
      return FinishTree(std::move(doc), scan_->builder.declarations());
    }
    const std::string held = std::move(scan_->held);
    scan_.reset();
    Parse(held.data(), held.size());
  }
  if (!parser_started_)
    StartParser();
  if (!ctxt_) {
    *error = "out of memory while reading \"" + part_name_ + "\"";
    return nullptr;
  }
  if (size_ > static_cast<std::uint64_t>(INT32_MAX)) {
    *error = "the part \"" + part_name_ + "\" is too large";
    return nullptr;
  }
  if (!notes_->saw_doctype)
    xmlParseChunk(ctxt_, nullptr, 0, 1);
  XmlDocPtr doc(ctxt_->myDoc);
  ctxt_->myDoc = nullptr;
  if (notes_->saw_doctype || (doc && (doc->intSubset || doc->extSubset))) {
    *error = DoctypeRefusal(part_name_);
    return nullptr;
  }
  // A parser halted mid-way (its input could not be decoded) may still call the part well
  // formed: what it built is only the start of the part.
  if (!doc || !ctxt_->wellFormed || ctxt_->disableSAX || !RootElement(doc.get())) {
    *error = XmlPartError(xmlCtxtGetLastError(ctxt_), blank_, part_name_);
    return nullptr;
  }
  return FinishTree(std::move(doc), notes_->declarations);
}

XmlDocPtr ParseXmlPart(const std::string& bytes, const std::string& part_name, std::string* error) {
  XmlPartParser parser(part_name);
  parser.Feed(bytes.data(), bytes.size());
  return parser.Finish(error);
}

std::string TransitionalForm(std::string_view uri) {
  if (uri.substr(0, kStrictBase.size()) != kStrictBase)
    return {};
  const std::string_view rest = uri.substr(kStrictBase.size());
  for (std::string_view family : kOfficeFamilies) {
    if (rest.substr(0, family.size()) == family)
      return std::string(kTransitionalBase) + std::string(family) + std::string(kYear) +
             std::string(rest.substr(family.size()));
  }
  return {};
}

std::string StrictForm(std::string_view uri) {
  if (uri.substr(0, kTransitionalBase.size()) != kTransitionalBase)
    return {};
  const std::string_view rest = uri.substr(kTransitionalBase.size());
  for (std::string_view family : kOfficeFamilies) {
    if (rest.substr(0, family.size()) == family &&
        rest.substr(family.size(), kYear.size()) == kYear)
      return std::string(kStrictBase) + std::string(family) +
             std::string(rest.substr(family.size() + kYear.size()));
  }
  return {};
}

bool SameNamespace(std::string_view uri, std::string_view transitional) {
  return uri == transitional || (!uri.empty() && TransitionalForm(uri) == transitional);
}

void MarkStrict(xmlDoc* doc) {
  doc->_private = const_cast<int*>(&kStrictMarker);
}

bool IsStrict(const xmlDoc* doc) {
  return doc && doc->_private == &kStrictMarker;
}

namespace {

int WriteToSink(void* context, const char* buffer, int length) {
  (*static_cast<const XmlSink*>(context))(buffer, static_cast<std::size_t>(length));
  return length;
}

} // namespace

void SerializeXmlTo(xmlDoc* doc, const XmlSink& sink) {
  // Declarations read strict are written strict, and so are new ones of a strict tree.
  std::vector<xmlNs*> rewritten;
  const bool strict_tree = IsStrict(doc);
  // A tree without a marker (most are) has none to rewrite: no walk over all of it.
  if (doc->_private)
    ForEachNamespace(doc, [&](xmlNs* space) {
      if (space->_private != &kStrictMarker && (space->_private || !strict_tree))
        return;
      const std::string strict = StrictForm(reinterpret_cast<const char*>(space->href));
      if (strict.empty())
        return;
      SetHref(space, strict);
      rewritten.push_back(space);
    });
  // What xmlDocDumpMemoryEnc writes, handed on in pieces instead of gathered in one buffer.
  if (xmlSaveCtxt* save = xmlSaveToIO(WriteToSink, nullptr, const_cast<XmlSink*>(&sink), "UTF-8",
                                      XML_SAVE_AS_XML)) {
    xmlSaveDoc(save, doc);
    xmlSaveClose(save);
  }
  for (xmlNs* space : rewritten)
    SetHref(space, TransitionalForm(reinterpret_cast<const char*>(space->href)));
}

std::string SerializeXml(xmlDoc* doc) {
  std::string out;
  SerializeXmlTo(doc, [&out](const char* bytes, std::size_t size) { out.append(bytes, size); });
  return out;
}

bool IsElementNs(const xmlNode* node, const char* ns_uri) {
  return node && node->type == XML_ELEMENT_NODE && node->ns && node->ns->href &&
         std::strcmp(reinterpret_cast<const char*>(node->ns->href), ns_uri) == 0;
}

bool IsElement(const xmlNode* node, const char* ns_uri, const char* local) {
  return IsElementNs(node, ns_uri) &&
         std::strcmp(reinterpret_cast<const char*>(node->name), local) == 0;
}

xmlNode* FirstChild(const xmlNode* node, const char* ns_uri, const char* local) {
  if (!node)
    return nullptr;
  for (xmlNode* c = node->children; c; c = c->next) {
    if (IsElement(c, ns_uri, local))
      return c;
  }
  return nullptr;
}

std::vector<xmlNode*> Children(const xmlNode* node, const char* ns_uri, const char* local) {
  std::vector<xmlNode*> found;
  if (!node)
    return found;
  for (xmlNode* c = node->children; c; c = c->next) {
    if (IsElement(c, ns_uri, local))
      found.push_back(c);
  }
  return found;
}

xmlNode* FindDescendant(const xmlNode* node, const char* ns_uri, const char* local) {
  if (!node)
    return nullptr;
  for (xmlNode* c = node->children; c; c = c->next) {
    if (IsElement(c, ns_uri, local))
      return c;
    if (xmlNode* deeper = FindDescendant(c, ns_uri, local))
      return deeper;
  }
  return nullptr;
}

std::optional<std::string> Attr(const xmlNode* node, const char* ns_uri, const char* local) {
  if (!node)
    return std::nullopt;
  // As xmlGetNsProp (xmlGetNoNsProp for no namespace) finds it, with no DTD to default from.
  for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
    if (std::strcmp(reinterpret_cast<const char*>(attribute->name), local) != 0)
      continue;
    if (ns_uri ? !attribute->ns || !attribute->ns->href ||
                     std::strcmp(reinterpret_cast<const char*>(attribute->ns->href), ns_uri) != 0
               : attribute->ns != nullptr)
      continue;
    std::string value;
    for (const xmlNode* text = attribute->children; text; text = text->next) {
      if (text->content)
        value += reinterpret_cast<const char*>(text->content);
    }
    return value;
  }
  return std::nullopt;
}

std::string AttrOr(const xmlNode* node, const char* ns_uri, const char* local,
                   std::string fallback) {
  auto value = Attr(node, ns_uri, local);
  return value ? *value : fallback;
}

xmlNs* EnsureNs(xmlDoc* doc, const char* uri, const char* prefix) {
  xmlNode* root = RootElement(doc);
  xmlNs* found = xmlSearchNsByHref(doc, root, X(uri));
  if (found)
    return found;
  return xmlNewNs(root, X(uri), X(prefix));
}

void SetAttr(xmlNode* node, const char* ns_uri, const char* prefix, const char* local,
             const std::string& value) {
  if (!ns_uri) {
    xmlSetProp(node, X(local), X(value.c_str()));
    return;
  }
  xmlNs* space = xmlSearchNsByHref(node->doc, node, X(ns_uri));
  if (!space)
    space = EnsureNs(node->doc, ns_uri, prefix);
  xmlSetNsProp(node, space, X(local), X(value.c_str()));
}

std::string NodeText(const xmlNode* node) {
  // An element with one text in it, as most are: that text, without gathering it.
  if (node && node->type == XML_ELEMENT_NODE && node->children && !node->children->next &&
      node->children->type == XML_TEXT_NODE && node->children->content)
    return reinterpret_cast<const char*>(node->children->content);
  if (!node)
    return {};
  if (node->type != XML_ELEMENT_NODE && node->type != XML_DOCUMENT_NODE)
    return node->content ? reinterpret_cast<const char*>(node->content) : std::string();
  // The texts below it in document order, as xmlNodeGetContent gathers them.
  std::string out;
  const xmlNode* at = node->children;
  while (at) {
    if ((at->type == XML_TEXT_NODE || at->type == XML_CDATA_SECTION_NODE) && at->content)
      out += reinterpret_cast<const char*>(at->content);
    if (at->type == XML_ELEMENT_NODE && at->children) {
      at = at->children;
      continue;
    }
    while (at && at != node && !at->next)
      at = at->parent;
    at = at && at != node ? at->next : nullptr;
  }
  return out;
}

void RemoveNode(xmlNode* node) {
  if (!node)
    return;
  xmlUnlinkNode(node);
  xmlFreeNode(node);
}

bool OnOff(const xmlNode* node, const char* ns_uri, const char* local) {
  auto value = Attr(node, ns_uri, local);
  if (!value)
    return true;
  return *value == "1" || *value == "true" || *value == "on";
}

std::u16string Utf8ToU16(std::string_view utf8) {
  // No UTF-8 sequence gives more UTF-16 units than it has bytes.
  WideTextBuilder text(utf8.size());
  text.AppendUtf8(utf8);
  return text.Take();
}

std::string U16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  // Written through a small buffer, ASCII eight units at a time: a seal's entity text is mostly
  // Base64.
  char buffer[1024];
  std::size_t used = 0;
  auto room = [&](std::size_t bytes) {
    if (sizeof buffer - used < bytes) {
      out.append(buffer, used);
      used = 0;
    }
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
#if defined(__SSE2__)
    const __m128i past_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
    while (text.size() - i >= 8) {
      const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(units, past_ascii), _mm_setzero_si128());
      if (_mm_movemask_epi8(ascii) != 0xFFFF)
        break;
      room(8);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(buffer + used), _mm_packus_epi16(units, units));
      used += 8;
      i += 8;
    }
    if (i == text.size())
      break;
#endif
    room(4);
    std::uint32_t cp = text[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      buffer[used++] = static_cast<char>(cp);
    } else if (cp < 0x800) {
      buffer[used++] = static_cast<char>(0xC0 | (cp >> 6));
      buffer[used++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      buffer[used++] = static_cast<char>(0xE0 | (cp >> 12));
      buffer[used++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      buffer[used++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      buffer[used++] = static_cast<char>(0xF0 | (cp >> 18));
      buffer[used++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      buffer[used++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      buffer[used++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  out.append(buffer, used);
  return out;
}

} // namespace veq::host::docx
