#include "host/docx/body_stream.h"

#include "host/docx/xml_builder.h"
#include "host/docx/xml_scanner.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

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

// The events of a block that may still be passed over, kept to be built after all when an
// element the reader wants turns up. Names are the parser's own (they live as long as it);
// attribute values and texts are copied.
class BlockRecording {
public:
  void Clear() {
    events_.clear();
    names_.clear();
    values_.clear();
    bytes_.clear();
  }

  void Start(const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri, int nb_namespaces,
             const xmlChar** namespaces, int nb_attributes, int nb_defaulted,
             const xmlChar** attributes) {
    events_.push_back(Event{Kind::kStart, localname, prefix, uri, nb_namespaces, nb_attributes,
                            nb_defaulted, names_.size(), values_.size()});
    names_.insert(names_.end(), namespaces, namespaces + 2 * nb_namespaces);
    for (int i = 0; i < nb_attributes; ++i) {
      const xmlChar* const* attribute = attributes + 5 * i;
      names_.insert(names_.end(), attribute, attribute + 3);
      const std::size_t length = static_cast<std::size_t>(attribute[4] - attribute[3]);
      values_.push_back({bytes_.size(), length});
      bytes_.append(reinterpret_cast<const char*>(attribute[3]), length);
      // The tree builder reads the byte after a value: 0 when the parser decoded it into a
      // string of its own (it holds references to expand), else the closing quote.
      bytes_.push_back(*attribute[4] == 0 ? '\0' : '"');
    }
  }

  void End(const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
    events_.push_back(Event{Kind::kEnd, localname, prefix, uri, 0, 0, 0, 0, 0});
  }

  void Text(const xmlChar* text, int length) {
    events_.push_back(
        Event{Kind::kText, nullptr, nullptr, nullptr, 0, length, 0, bytes_.size(), 0});
    bytes_.append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
  }

  // Hands the events over in their order, each as the parser gave it.
  template <typename StartFn, typename EndFn, typename TextFn>
  void Replay(StartFn&& start, EndFn&& end, TextFn&& text) const {
    std::vector<const xmlChar*> attributes;
    const auto* bytes = reinterpret_cast<const xmlChar*>(bytes_.data());
    for (const Event& event : events_) {
      switch (event.kind) {
      case Kind::kStart: {
        const xmlChar** names = const_cast<const xmlChar**>(names_.data() + event.at);
        attributes.clear();
        for (int i = 0; i < event.count; ++i) {
          const xmlChar** attribute = names + 2 * event.namespaces + 3 * i;
          const auto [value, length] = values_[event.values + static_cast<std::size_t>(i)];
          attributes.insert(attributes.end(), attribute, attribute + 3);
          attributes.push_back(bytes + value);
          attributes.push_back(bytes + value + length);
        }
        start(event.localname, event.prefix, event.uri, event.namespaces, names, event.count,
              event.defaulted, attributes.data());
        break;
      }
      case Kind::kEnd:
        end(event.localname, event.prefix, event.uri);
        break;
      case Kind::kText:
        text(bytes + event.at, event.count);
        break;
      }
    }
  }

private:
  enum class Kind : unsigned char { kStart, kEnd, kText };
  struct Event {
    Kind kind;
    const xmlChar *localname, *prefix, *uri;
    int namespaces;     // kStart: namespaces declared
    int count;          // kStart: attributes; kText: bytes
    int defaulted;      // kStart: of the attributes, those defaulted
    std::size_t at;     // kStart: first name in names_; kText: first byte in bytes_
    std::size_t values; // kStart: first value in values_
  };

  std::vector<Event> events_;
  std::vector<const xmlChar*> names_; // namespaces (2 each), attribute names (3 each)
  std::vector<std::pair<std::size_t, std::size_t>> values_; // attribute values in bytes_
  std::string bytes_;
};

// Builds the tree of the blocks that are read: the XML library's own builder on its parser's
// context, or ours from the scanner's events.
class TreeBuilding {
public:
  // Makes the element and returns it (null when the builder made none).
  virtual xmlNode* Start(const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                         int nb_namespaces, const xmlChar** namespaces, int nb_attributes,
                         int nb_defaulted, const xmlChar** attributes) = 0;
  virtual void End(const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) = 0;
  virtual void Text(const xmlChar* text, int length) = 0;
  virtual void CData(const xmlChar* text, int length) = 0;
  virtual void Comment(const xmlChar* text) = 0;
  virtual void Instruction(const xmlChar* target, const xmlChar* data) = 0;
  // The element open, below which the next node is made.
  virtual xmlNode* Current() const = 0;
  // False once the XML turned out broken: nothing more is handed to the reader.
  virtual bool Sound() const = 0;
  // Where the element that ends now ends in the part's bytes; 0 when that cannot be told (the
  // bytes were decoded from another encoding).
  virtual std::uint64_t EndHere() const = 0;
  // Unlinks and frees a node this built.
  virtual void Free(xmlNode* node) = 0;

protected:
  ~TreeBuilding() = default;
};

// What the callbacks share: the parser's reach it through the context's _private.
struct StreamState {
  BodyBlocks* blocks = nullptr;
  TreeBuilding* tree = nullptr;
  xmlNode* root = nullptr;
  xmlNode* body = nullptr;
  bool saw_doctype = false;
  bool other_root = false; // the root is no w:document: its body is not read
  bool strict = false, transitional = false;
  int unread_depth = 0; // inside an unread subtree: its depth there
  // The elements open now but those in unread subtrees, the root first.
  std::vector<ElementName> open;
  // Inside a block the reader may still pass over: where it stands in `open`, and its events
  // so far, not built.
  bool passing = false;
  std::size_t passed_block = 0;
  BlockRecording recording;
  bool reads_text = true; // below the body
  // The parser keeps one copy of each name for as long as it parses: the last namespace met
  // is measured once.
  const xmlChar* last_uri = nullptr;
  std::string_view last_uri_view;
};

bool Unbuilt(const StreamState& state) {
  return state.unread_depth > 0 || state.passing;
}

std::string_view View(const xmlChar* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// The library's tree builder, on the context of the parser that reads the part.
class LibraryTree final : public TreeBuilding {
public:
  explicit LibraryTree(xmlParserCtxt* ctxt) : ctxt_(ctxt) {}

  xmlNode* Start(const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                 int nb_namespaces, const xmlChar** namespaces, int nb_attributes, int nb_defaulted,
                 const xmlChar** attributes) override {
    xmlSAX2StartElementNs(ctxt_, localname, prefix, uri, nb_namespaces, namespaces, nb_attributes,
                          nb_defaulted, attributes);
    return ctxt_->node;
  }
  void End(const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) override {
    xmlSAX2EndElementNs(ctxt_, localname, prefix, uri);
  }
  void Text(const xmlChar* text, int length) override { xmlSAX2Characters(ctxt_, text, length); }
  void CData(const xmlChar* text, int length) override { xmlSAX2CDataBlock(ctxt_, text, length); }
  void Comment(const xmlChar* text) override { xmlSAX2Comment(ctxt_, text); }
  void Instruction(const xmlChar* target, const xmlChar* data) override {
    xmlSAX2ProcessingInstruction(ctxt_, target, data);
  }
  xmlNode* Current() const override { return ctxt_->node; }
  bool Sound() const override { return ctxt_->wellFormed && !ctxt_->disableSAX; }
  std::uint64_t EndHere() const override {
    if (!ctxt_->input || !ctxt_->input->buf || ctxt_->input->buf->encoder)
      return 0;
    const long consumed = xmlByteConsumed(ctxt_);
    return consumed > 0 ? static_cast<std::uint64_t>(consumed) : 0;
  }
  void Free(xmlNode* node) override {
    xmlUnlinkNode(node);
    xmlFreeNode(node);
  }

private:
  xmlParserCtxt* ctxt_;
};

// Our builder, for what the scanner reads.
class ScannedTree final : public TreeBuilding {
public:
  XmlTreeBuilder& builder() { return builder_; }
  void set_end(std::uint64_t end) { end_ = end; }

  xmlNode* Start(const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                 int nb_namespaces, const xmlChar** namespaces, int nb_attributes, int,
                 const xmlChar** attributes) override {
    return builder_.Start(localname, prefix, uri, nb_namespaces, namespaces, nb_attributes,
                          attributes);
  }
  void End(const xmlChar*, const xmlChar*, const xmlChar*) override { builder_.End(); }
  void Text(const xmlChar* text, int length) override { builder_.Text(text, length); }
  // The scanner gives up at a CDATA section: its parts never hold one.
  void CData(const xmlChar* text, int length) override { builder_.Text(text, length); }
  void Comment(const xmlChar* text) override { builder_.Comment(text); }
  void Instruction(const xmlChar* target, const xmlChar* data) override {
    builder_.Instruction(target, data);
  }
  xmlNode* Current() const override { return builder_.current(); }
  bool Sound() const override { return true; }
  std::uint64_t EndHere() const override { return end_; }
  void Free(xmlNode* node) override { FreeXmlNode(node); }

private:
  XmlTreeBuilder builder_;
  std::uint64_t end_ = 0;
};

// The tree builder's own start, then the namespaces declared here in their transitional
// forms, as ParseXmlPart gives them.
void BuildStart(StreamState& state, const xmlChar* localname, const xmlChar* prefix,
                const xmlChar* uri, int nb_namespaces, const xmlChar** namespaces,
                int nb_attributes, int nb_defaulted, const xmlChar** attributes) {
  xmlNode* node = state.tree->Start(localname, prefix, uri, nb_namespaces, namespaces,
                                    nb_attributes, nb_defaulted, attributes);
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

// The block being passed over turned out to be wanted: what was recorded of it is built.
void BuildPassedBlock(StreamState& state) {
  state.passing = false;
  state.recording.Replay(
      [&state](auto... start) { BuildStart(state, start...); },
      [&state](auto... end) { state.tree->End(end...); },
      [&state](const xmlChar* text, int length) { state.tree->Text(text, length); });
  state.recording.Clear();
}

// What stands in the body before the block that ended is freed.
void FreeBodyContent(const StreamState& state) {
  for (xmlNode* child = state.body->children; child;) {
    xmlNode* next = child->next;
    state.tree->Free(child);
    child = next;
  }
}

void OnStart(StreamState& state, const xmlChar* localname, const xmlChar* prefix,
             const xmlChar* uri, int nb_namespaces, const xmlChar** namespaces, int nb_attributes,
             int nb_defaulted, const xmlChar** attributes) {
  if (state.unread_depth > 0) {
    ++state.unread_depth;
    return;
  }
  if (uri != state.last_uri) {
    state.last_uri = uri;
    state.last_uri_view = View(uri);
  }
  const ElementName name{state.last_uri_view, View(localname)};
  const ElementName parent = state.open.empty() ? ElementName{} : state.open.back();
  xmlNode* const current = state.tree->Current();
  if (state.passing) {
    if (state.blocks->Unread(parent, name)) {
      state.unread_depth = 1;
      return;
    }
    if (state.blocks->PassesOver(parent, name)) {
      state.open.push_back(name);
      state.recording.Start(localname, prefix, uri, nb_namespaces, namespaces, nb_attributes,
                            nb_defaulted, attributes);
      return;
    }
    BuildPassedBlock(state);
  } else if (state.body && current == state.body) {
    if (state.blocks->PassesOver(parent, name)) {
      state.passing = true;
      state.passed_block = state.open.size();
      state.open.push_back(name);
      state.recording.Clear();
      state.recording.Start(localname, prefix, uri, nb_namespaces, namespaces, nb_attributes,
                            nb_defaulted, attributes);
      return;
    }
  } else if (state.body && current && current != state.root && state.blocks->Unread(parent, name)) {
    state.unread_depth = 1;
    return;
  }
  state.open.push_back(name);
  BuildStart(state, localname, prefix, uri, nb_namespaces, namespaces, nb_attributes, nb_defaulted,
             attributes);
}

// The tree builder's own end; a block of the body that ends is handed over and freed, with
// whatever stood in the body before it.
void OnEnd(StreamState& state, const xmlChar* localname, const xmlChar* prefix,
           const xmlChar* uri) {
  if (state.unread_depth > 0) {
    --state.unread_depth;
    return;
  }
  const ElementName ended = state.open.back();
  state.open.pop_back();
  if (state.passing) {
    state.blocks->PassedEnd(ended, state.blocks->KeepsEnds() ? state.tree->EndHere() : 0);
    if (state.open.size() > state.passed_block) {
      state.recording.End(localname, prefix, uri);
      return;
    }
    state.passing = false;
    if (state.tree->Sound())
      state.blocks->PassedOver();
    FreeBodyContent(state);
    return;
  }
  xmlNode* node = state.tree->Current();
  state.tree->End(localname, prefix, uri);
  if (state.body && node && node != state.body && state.blocks->KeepsEnds()) {
    if (const std::uint64_t end = state.tree->EndHere())
      node->psvi = reinterpret_cast<void*>(static_cast<std::uintptr_t>(end));
  }
  if (!state.body || !node || node->parent != state.body)
    return;
  if (state.tree->Sound())
    state.blocks->Block(node);
  FreeBodyContent(state);
}

// Text, comments and instructions in an unread subtree are not built; text below the body
// only when the reader reads it. In a block being passed over, text is kept with the block's
// events; anything else there has it built.
void OnText(StreamState& state, const xmlChar* text, int length) {
  if (state.body && !state.reads_text)
    return;
  if (state.unread_depth > 0)
    return;
  if (state.passing) {
    state.recording.Text(text, length);
    state.blocks->PassedText(
        std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)));
  } else {
    state.tree->Text(text, length);
  }
}

// The rest is rare in a body: a block holding it is built.
void BuildAnyPassedBlock(StreamState& state) {
  if (state.passing && state.unread_depth == 0)
    BuildPassedBlock(state);
}

void OnComment(StreamState& state, const xmlChar* text) {
  BuildAnyPassedBlock(state);
  if (!Unbuilt(state))
    state.tree->Comment(text);
}

void OnInstruction(StreamState& state, const xmlChar* target, const xmlChar* data) {
  BuildAnyPassedBlock(state);
  if (!Unbuilt(state))
    state.tree->Instruction(target, data);
}

// The parser's callbacks.
StreamState& StateOf(void* ctx) {
  return *static_cast<StreamState*>(static_cast<xmlParserCtxt*>(ctx)->_private);
}

void RefuseDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  StateOf(ctx).saw_doctype = true;
  xmlStopParser(static_cast<xmlParserCtxt*>(ctx));
}

void StartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                  int nb_namespaces, const xmlChar** namespaces, int nb_attributes,
                  int nb_defaulted, const xmlChar** attributes) {
  OnStart(StateOf(ctx), localname, prefix, uri, nb_namespaces, namespaces, nb_attributes,
          nb_defaulted, attributes);
}

void EndElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
  OnEnd(StateOf(ctx), localname, prefix, uri);
}

void Characters(void* ctx, const xmlChar* text, int length) {
  OnText(StateOf(ctx), text, length);
}

void CData(void* ctx, const xmlChar* text, int length) {
  StreamState& state = StateOf(ctx);
  BuildAnyPassedBlock(state);
  if (!Unbuilt(state) && (!state.body || state.reads_text))
    state.tree->CData(text, length);
}

void Comment(void* ctx, const xmlChar* text) {
  OnComment(StateOf(ctx), text);
}

void Instruction(void* ctx, const xmlChar* target, const xmlChar* data) {
  OnInstruction(StateOf(ctx), target, data);
}

// The parser's handler: every callback above, the library's own for the rest.
xmlSAXHandler ParserCallbacks() {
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
  return sax;
}

// The scanner's events through the same steps the parser's callbacks take, built by our own
// builder.
class ScannedBuilder final : public ScannedEvents {
public:
  explicit ScannedBuilder(StreamState& state) : state_(state) {}

  void Begin(const XmlDeclaration& declaration) override {
    tree_.builder().Begin(declaration);
    state_.tree = &tree_;
  }
  void Start(const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri, int nb_namespaces,
             const xmlChar** namespaces, int nb_attributes, const xmlChar** attributes) override {
    OnStart(state_, localname, prefix, uri, nb_namespaces, namespaces, nb_attributes, 0,
            attributes);
  }
  void End(const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
           std::uint64_t end) override {
    tree_.set_end(end);
    OnEnd(state_, localname, prefix, uri);
  }
  void Text(const xmlChar* text, int length) override { OnText(state_, text, length); }
  void Comment(const xmlChar* text) override { OnComment(state_, text); }
  void Instruction(const xmlChar* target, const xmlChar* data) override {
    OnInstruction(state_, target, data);
  }

private:
  StreamState& state_;
  ScannedTree tree_;
};

// A part read by the scanner as it comes: the first bytes (up to ScanPieces::held, or the
// whole part) are held and read at once, so a part the scanner does not take from its start
// (a small part: at all) goes to the parser with nothing handed to the reader.
class PartScan {
public:
  PartScan(StreamState& state, std::size_t held) : state_(state), held_limit_(held) {}

  enum class Step { kHolding, kScanning, kRefused, kGaveUp, kDone };

  // Takes the next piece (`last`: the part ended); kRefused: the first bytes are the parser's
  // (see held()), nothing was handed over.
  Step Feed(std::string_view piece, bool last) {
    if (!scanner_) {
      held_.append(piece);
      if (held_.size() <= held_limit_ && !last)
        return Step::kHolding;
      scanner_ = std::make_unique<ScannedXml>();
      builder_ = std::make_unique<ScannedBuilder>(state_);
      const ScannedXml::Fed fed = scanner_->Feed(held_, last, *builder_);
      if (fed == ScannedXml::Fed::kGaveUp)
        return Step::kRefused;
      std::string().swap(held_);
      return fed == ScannedXml::Fed::kDone ? Step::kDone : Step::kScanning;
    }
    switch (scanner_->Feed(piece, last, *builder_)) {
    case ScannedXml::Fed::kMore:
      return Step::kScanning;
    case ScannedXml::Fed::kDone:
      return Step::kDone;
    case ScannedXml::Fed::kGaveUp:
      break;
    }
    return Step::kGaveUp;
  }

  // The bytes held while nothing was handed over.
  std::string& held() { return held_; }
  // The scanner handed the reader something.
  bool started() const { return scanner_ && held_.empty(); }

private:
  StreamState& state_;
  std::size_t held_limit_;
  std::string held_;
  std::unique_ptr<ScannedXml> scanner_;
  std::unique_ptr<ScannedBuilder> builder_;
};

} // namespace

std::uint64_t EndOffset(const xmlNode* element) {
  return element ? reinterpret_cast<std::uintptr_t>(element->psvi) : 0;
}

bool StreamBody(const Package& package, const std::string& part, BodyBlocks& blocks,
                StreamedMainPart* found, std::string* error, BodyParsing parsing,
                const ScanPieces& pieces) {
  *found = StreamedMainPart{};
  StreamState state;
  state.blocks = &blocks;
  state.reads_text = blocks.ReadsText();

  std::unique_ptr<xmlParserCtxt, ParserCtxtFree> ctxt;
  std::optional<LibraryTree> library_tree;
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
      xmlSAXHandler sax = ParserCallbacks();
      ctxt.reset(xmlCreatePushParserCtxt(&sax, nullptr, start.data(),
                                         static_cast<int>(start.size()), part.c_str()));
      if (!ctxt) {
        stopped = true;
        return;
      }
      ctxt->_private = &state;
      library_tree.emplace(ctxt.get());
      state.tree = &*library_tree;
      xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
      if (last)
        xmlParseChunk(ctxt.get(), nullptr, 0, 1);
    } else {
      xmlParseChunk(ctxt.get(), piece.data(), static_cast<int>(piece.size()), last ? 1 : 0);
    }
    stopped = !ctxt->wellFormed || ctxt->disableSAX || state.saw_doctype;
  };
  // Read by the scanner while it takes the part.
  std::optional<PartScan> scan;
  if (parsing == BodyParsing::kScanWhenPlain)
    scan.emplace(state, pieces.held);
  PartScan::Step step = PartScan::Step::kHolding;
  // The scanner does not take the first bytes: the parser reads the part from its start.
  auto to_parser = [&] {
    feed(scan->held(), false);
    scan.reset();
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
    while (scan) {
      const std::size_t length =
          pieces.largest ? std::min(pieces.largest, bytes.size()) : bytes.size();
      step = scan->Feed(bytes.substr(0, length), false);
      bytes.remove_prefix(length);
      if (step == PartScan::Step::kRefused)
        to_parser(); // and the rest of the piece after it
      else if (step == PartScan::Step::kGaveUp)
        return false;
      else if (bytes.empty())
        return true;
    }
    if (!stopped)
      feed(bytes, false);
    return !state.saw_doctype;
  };

  std::string why;
  const bool whole = package.StreamPart(part, piece, &why);
  if (scan && whole && !refused && why.empty()) {
    step = scan->Feed({}, true);
    if (step == PartScan::Step::kRefused)
      to_parser();
  }
  if (scan &&
      (step == PartScan::Step::kGaveUp || (scan->started() && step != PartScan::Step::kDone))) {
    // Blocks were handed over already: the caller reads the part again with the parser.
    found->scanner_gave_up = true;
    *error = "the scanner gave up";
    return false;
  }
  if (!why.empty()) {
    *error = why;
    return false;
  }
  if (scan && step == PartScan::Step::kDone && !refused) {
    found->is_document = !state.other_root;
    found->has_body = state.body != nullptr;
    found->scanned = true;
    return true;
  }
  if (scan && !refused)
    to_parser(); // a missing part
  if (whole && !stopped)
    feed({}, true);
  if (refused || state.saw_doctype ||
      (ctxt && ctxt->myDoc && (ctxt->myDoc->intSubset || ctxt->myDoc->extSubset))) {
    *error = DoctypeRefusal(part);
    return false;
  }
  if (!whole && !ctxt)
    return true; // a missing part: no document
  // A parser halted mid-way (its input could not be decoded) may still call the part well
  // formed: only its start was read.
  if (!ctxt || !ctxt->wellFormed || ctxt->disableSAX || !ctxt->myDoc || !state.root) {
    *error = XmlPartError(ctxt ? xmlCtxtGetLastError(ctxt.get()) : nullptr, blank, part);
    return false;
  }
  found->is_document = !state.other_root;
  found->has_body = state.body != nullptr;
  return true;
}

} // namespace veq::host::docx
