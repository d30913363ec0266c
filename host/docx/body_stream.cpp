#include "host/docx/body_stream.h"

#include <cstdint>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <memory>
#include <string_view>

namespace veq::host::docx {
namespace {

struct ParserCtxtFree {
  void operator()(xmlParserCtxt* ctxt) const {
    if (ctxt->myDoc)
      xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
  }
};

// What the parser's callbacks share, reached through the context's _private.
struct StreamState {
  BodyBlocks* blocks = nullptr;
  xmlNode* root = nullptr;
  xmlNode* body = nullptr;
  bool saw_doctype = false;
  bool other_root = false; // the root is no w:document: its body is not read
  bool strict = false, transitional = false;
  int unread_depth = 0; // inside an unread subtree: its depth there
};

bool Unbuilt(const StreamState& state) {
  return state.unread_depth > 0;
}

std::string_view View(const xmlChar* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

StreamState& StateOf(void* ctx) {
  return *static_cast<StreamState*>(static_cast<xmlParserCtxt*>(ctx)->_private);
}

void RefuseDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  StateOf(ctx).saw_doctype = true;
  xmlStopParser(static_cast<xmlParserCtxt*>(ctx));
}

// The tree builder's own start, then the namespaces declared here in their transitional
// forms, as ParseXmlPart gives them.
void StartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                  int nb_namespaces, const xmlChar** namespaces, int nb_attributes,
                  int nb_defaulted, const xmlChar** attributes) {
  auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
  StreamState& state = StateOf(ctx);
  if (state.unread_depth > 0) {
    ++state.unread_depth;
    return;
  }
  if (state.body && ctxt->node && ctxt->node != state.body && ctxt->node != state.root &&
      state.blocks->Unread(ctxt->node, View(uri), View(localname))) {
    state.unread_depth = 1;
    return;
  }
  xmlSAX2StartElementNs(ctx, localname, prefix, uri, nb_namespaces, namespaces, nb_attributes,
                        nb_defaulted, attributes);
  xmlNode* node = ctxt->node;
  if (!node)
    return;
  for (xmlNs* space = node->nsDef; space; space = space->next) {
    if (space->href)
      UseTransitionalForm(space, &state.strict, &state.transitional);
  }
  if (!state.root) {
    state.root = node;
    state.other_root = !IsElement(node, ns::kW, "document");
  } else if (!state.body && !state.other_root && node->parent == state.root &&
             IsElement(node, ns::kW, "body")) {
    state.body = node;
  }
}

// The tree builder's own end; a block of the body that ends is handed over and freed, with
// whatever stood in the body before it.
void EndElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
  auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
  StreamState& state = StateOf(ctx);
  if (state.unread_depth > 0) {
    --state.unread_depth;
    return;
  }
  xmlNode* node = ctxt->node;
  xmlSAX2EndElementNs(ctx, localname, prefix, uri);
  if (state.body && node && node != state.body && state.blocks->KeepsEnds() && ctxt->input &&
      ctxt->input->buf && !ctxt->input->buf->encoder) {
    const long consumed = xmlByteConsumed(ctxt);
    if (consumed > 0)
      node->psvi = reinterpret_cast<void*>(static_cast<std::uintptr_t>(consumed));
  }
  if (!state.body || !node || node->parent != state.body)
    return;
  if (ctxt->wellFormed && !ctxt->disableSAX)
    state.blocks->Block(node);
  for (xmlNode* child = state.body->children; child;) {
    xmlNode* next = child->next;
    xmlUnlinkNode(child);
    xmlFreeNode(child);
    child = next;
  }
}

// Text, comments and instructions in an unread subtree are not built; text below the body
// only when the reader reads it.
void Characters(void* ctx, const xmlChar* text, int length) {
  const StreamState& state = StateOf(ctx);
  if (!Unbuilt(state) && (!state.body || state.blocks->ReadsText()))
    xmlSAX2Characters(ctx, text, length);
}

void CData(void* ctx, const xmlChar* text, int length) {
  const StreamState& state = StateOf(ctx);
  if (!Unbuilt(state) && (!state.body || state.blocks->ReadsText()))
    xmlSAX2CDataBlock(ctx, text, length);
}

void Comment(void* ctx, const xmlChar* text) {
  if (!Unbuilt(StateOf(ctx)))
    xmlSAX2Comment(ctx, text);
}

void Instruction(void* ctx, const xmlChar* target, const xmlChar* data) {
  if (!Unbuilt(StateOf(ctx)))
    xmlSAX2ProcessingInstruction(ctx, target, data);
}

} // namespace

std::uint64_t EndOffset(const xmlNode* element) {
  return element ? reinterpret_cast<std::uintptr_t>(element->psvi) : 0;
}

bool StreamBody(const Package& package, const std::string& part, BodyBlocks& blocks,
                StreamedMainPart* found, std::string* error) {
  *found = StreamedMainPart{};
  xmlSAXHandler sax{};
  xmlSAXVersion(&sax, 2);
  sax.startElementNs = StartElement;
  sax.endElementNs = EndElement;
  sax.characters = Characters;
  sax.ignorableWhitespace = Characters;
  sax.cdataBlock = CData;
  sax.comment = Comment;
  sax.processingInstruction = Instruction;
  sax.internalSubset = RefuseDoctype;
  sax.externalSubset = RefuseDoctype;
  StreamState state;
  state.blocks = &blocks;

  std::unique_ptr<xmlParserCtxt, ParserCtxtFree> ctxt;
  std::string start;    // the first bytes, until the parser can tell their encoding
  std::string tail;     // the end of the last piece: a declaration may straddle two pieces
  bool blank = true;    // only blanks so far
  bool refused = false; // a DTD or entity declaration was seen in the bytes
  bool stopped = false; // the parser gave up: the rest is only searched for declarations
  auto feed = [&](std::string_view piece, bool last) {
    if (!ctxt) {
      start.append(piece);
      if (start.size() < 4 && !last)
        return;
      ctxt.reset(xmlCreatePushParserCtxt(&sax, nullptr, start.data(),
                                         static_cast<int>(start.size()), part.c_str()));
      if (!ctxt) {
        stopped = true;
        return;
      }
      ctxt->_private = &state;
      xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
      if (last)
        xmlParseChunk(ctxt.get(), nullptr, 0, 1);
    } else {
      xmlParseChunk(ctxt.get(), piece.data(), static_cast<int>(piece.size()), last ? 1 : 0);
    }
    stopped = !ctxt->wellFormed || ctxt->disableSAX || state.saw_doctype;
  };
  // As ParseXmlPart judges the whole part before parsing it, a declaration anywhere refuses
  // it, even after the point where the XML breaks.
  auto piece = [&](std::string_view bytes) {
    if (blank && bytes.find_first_not_of(" \t\r\n") != std::string_view::npos)
      blank = false;
    tail.append(bytes.substr(0, 16));
    if (HasDoctypeText(tail) || HasDoctypeText(bytes)) {
      refused = true;
      return false;
    }
    tail.assign(bytes.substr(bytes.size() > 16 ? bytes.size() - 16 : 0));
    if (!stopped)
      feed(bytes, false);
    return !state.saw_doctype;
  };

  std::string why;
  const bool whole = package.StreamPart(part, piece, &why);
  if (!why.empty()) {
    *error = why;
    return false;
  }
  if (whole && !stopped)
    feed({}, true);
  if (refused || state.saw_doctype ||
      (ctxt && ctxt->myDoc && (ctxt->myDoc->intSubset || ctxt->myDoc->extSubset))) {
    *error = DoctypeRefusal(part);
    return false;
  }
  if (!whole && !ctxt)
    return true; // a missing part: no document
  if (!ctxt || !ctxt->wellFormed || !ctxt->myDoc || !state.root) {
    *error = XmlPartError(ctxt ? xmlCtxtGetLastError(ctxt.get()) : nullptr, blank, part);
    return false;
  }
  found->is_document = !state.other_root;
  found->has_body = state.body != nullptr;
  return true;
}

} // namespace veq::host::docx
