/*
 * Builds libxml2-shaped trees straight from a streaming scanner's callbacks, and copies and frees
 * them. Every node, name and string comes from calloc or malloc, so either libxml2's free
 * functions or the local FreeBuiltDoc and FreeBuiltNode can release them. XmlTreeBuilder needs
 * Begin first; after that, Start and End move current_, the open element, and text_ holds the last
 * text node so that consecutive Text calls grow one node. Release hands the document to the
 * caller; otherwise the destructor frees it. Copying and freeing walk trees without recursion, and
 * FreeXmlDoc and FreeXmlNode choose libxml2 when it is loaded.
 */
#include "host/docx/xml_builder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

namespace veq::host::docx {
namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// Allocations as the library makes them (its allocator is malloc's unless a program sets
// another, which this one never does), so its frees take them.
template <typename T> T* Allocate() {
  // Zeroed memory leaves every field not set afterwards null or 0, and the free routines depend on
  // that.
  void* memory = std::calloc(1, sizeof(T));
  if (!memory)
    throw std::bad_alloc();
  return static_cast<T*>(memory);
}

xmlChar* CopyText(const char* text, std::size_t length) {
  return CopyXmlText(std::string_view(text, length));
}

xmlChar* CopyText(const xmlChar* text) {
  return text ? CopyText(reinterpret_cast<const char*>(text),
                         std::strlen(reinterpret_cast<const char*>(text)))
              : nullptr;
}

bool SameText(const xmlChar* a, const xmlChar* b) {
  if (!a || !b)
    return a == b;
  return std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b)) == 0;
}

// A null prefix stays null, which marks a default declaration.
xmlNs* NewNs(const xmlChar* href, const xmlChar* prefix) {
  auto* space = Allocate<xmlNs>();
  space->type = XML_LOCAL_NAMESPACE;
  space->href = CopyText(href);
  space->prefix = CopyText(prefix);
  return space;
}

// The declaration of the xml prefix a document keeps for itself (the library's
// xmlTreeEnsureXMLDecl).
xmlNs* XmlDeclarationOf(xmlDoc* doc) {
  // The declaration is made on first use and is freed with the document's oldNs.
  if (!doc->oldNs)
    doc->oldNs = NewNs(reinterpret_cast<const xmlChar*>(kXmlNamespace.data()),
                       reinterpret_cast<const xmlChar*>("xml"));
  return doc->oldNs;
}

// The declaration in scope at `node` for `prefix` (null: the default one), as xmlSearchNs
// finds it.
xmlNs* FindNs(xmlDoc* doc, xmlNode* node, const xmlChar* prefix) {
  // The xml prefix always resolves to the document's own declaration. Any other prefix matches the
  // nearest declaration on `node` or its element ancestors that has an href; a null prefix matches
  // only a null-prefix declaration.
  if (prefix && SameText(prefix, reinterpret_cast<const xmlChar*>("xml")))
    return XmlDeclarationOf(doc);
  for (; node; node = node->parent) {
    if (node->type != XML_ELEMENT_NODE)
      continue;
    for (xmlNs* space = node->nsDef; space; space = space->next) {
      if (space->href && SameText(space->prefix, prefix))
        return space;
    }
  }
  return nullptr;
}

void FreeNsList(xmlNs* space) {
  while (space) {
    xmlNs* next = space->next;
    std::free(const_cast<xmlChar*>(space->href));
    std::free(const_cast<xmlChar*>(space->prefix));
    std::free(space);
    space = next;
  }
}

void FreeNodeList(xmlNode* node);

void FreeProperties(xmlAttr* attribute) {
  while (attribute) {
    xmlAttr* next = attribute->next;
    FreeNodeList(attribute->children);
    std::free(const_cast<xmlChar*>(attribute->name));
    std::free(attribute);
    attribute = next;
  }
}

// One node and what hangs below it. Text and comments keep no name of their own (the library
// names them with its constants); the content a node may hold inside itself is not freed.
void FreeOne(xmlNode* node) {
  if (node->type == XML_ELEMENT_NODE) {
    FreeProperties(node->properties);
    FreeNsList(node->nsDef);
  }
  // Text nodes take their content from this malloc'd copy; only content pointing into the node
  // itself is left alone.
  if (node->content && node->content != reinterpret_cast<xmlChar*>(&node->properties))
    std::free(node->content);
  if (node->type != XML_TEXT_NODE && node->type != XML_COMMENT_NODE)
    std::free(const_cast<xmlChar*>(node->name));
  std::free(node);
}

// A list of siblings and all below them, deep first without recursion: a tree may be deep.
void FreeNodeList(xmlNode* node) {
  // A child list is detached before descending, so a parent reached again later has no children
  // and is freed as a leaf. Example: for A with children B and C, the order is B, C, then A, then
  // A's next sibling. Climbing stops when it reaches the list's own parent.
  xmlNode* const top = node ? node->parent : nullptr;
  while (node) {
    if (node->type == XML_ELEMENT_NODE && node->children) {
      xmlNode* child = node->children;
      node->children = nullptr;
      node = child;
      continue;
    }
    xmlNode* next = node->next;
    xmlNode* parent = node->parent;
    FreeOne(node);
    if (next)
      node = next;
    else
      node = parent != top ? parent : nullptr;
  }
}

// Afterwards the node keeps its children and its document but has no place in any list.
void Unlink(xmlNode* node) {
  if (node->parent) {
    if (node->parent->children == node)
      node->parent->children = node->next;
    if (node->parent->last == node)
      node->parent->last = node->prev;
  }
  if (node->prev)
    node->prev->next = node->next;
  if (node->next)
    node->next->prev = node->prev;
  node->parent = node->prev = node->next = nullptr;
}

void AppendChild(xmlNode* parent, xmlNode* child) {
  child->parent = parent;
  child->prev = parent->last;
  if (parent->last)
    parent->last->next = child;
  else
    parent->children = child;
  parent->last = child;
}

// A new attribute of `element` after those it has (`last`, which becomes the new one).
xmlAttr* AppendAttribute(xmlNode* element, xmlChar* name, xmlNs* ns, xmlAttr** last) {
  auto* made = Allocate<xmlAttr>();
  made->type = XML_ATTRIBUTE_NODE;
  made->name = name;
  made->parent = element;
  made->doc = element->doc;
  made->ns = ns;
  made->prev = *last;
  (*last ? (*last)->next : element->properties) = made;
  *last = made;
  return made;
}

// Copies of the namespace declarations a copied subtree uses, by the declaration copied.
class NsCopies {
public:
  explicit NsCopies(xmlNode* top) : top_(top) {}

  void Declared(const xmlNs* original, xmlNs* copy) { copies_.emplace_back(original, copy); }

  // The copy's declaration for `original`; one made on the copy's top element when it was
  // declared above the copied node.
  xmlNs* For(const xmlNs* original) {
    // A declaration already copied inside the subtree is reused. One from above the copied node is
    // declared again on the copy's top element, so the copy resolves on its own. Example: copying
    // a w:r under a body that declares w adds w to the copied run.
    if (!original)
      return nullptr;
    for (const auto& [from, to] : copies_) {
      if (from == original)
        return to;
    }
    xmlNs* made = NewNs(original->href, original->prefix);
    xmlNs** end = &top_->nsDef;
    while (*end)
      end = &(*end)->next;
    *end = made;
    copies_.emplace_back(original, made);
    return made;
  }

private:
  xmlNode* top_;
  std::vector<std::pair<const xmlNs*, xmlNs*>> copies_;
};

xmlNode* CopyShallow(const xmlNode* from) {
  auto* node = Allocate<xmlNode>();
  node->type = from->type;
  // Text and comment nodes get no name, and elements copy no content. The copy's doc stays null
  // because the memory is zeroed.
  if (from->type != XML_TEXT_NODE && from->type != XML_COMMENT_NODE)
    node->name = CopyText(from->name);
  if (from->type != XML_ELEMENT_NODE)
    node->content = CopyText(from->content);
  node->line = from->line;
  return node;
}

void CopyElementParts(const xmlNode* from, xmlNode* to, NsCopies& spaces) {
  // The element's own declarations are copied and registered first, so its ns and those of its
  // attributes map to these copies.
  xmlNs** next_space = &to->nsDef;
  for (const xmlNs* space = from->nsDef; space; space = space->next) {
    *next_space = NewNs(space->href, space->prefix);
    spaces.Declared(space, *next_space);
    next_space = &(*next_space)->next;
  }
  to->ns = spaces.For(from->ns);
  xmlAttr* last = nullptr;
  for (const xmlAttr* attribute = from->properties; attribute; attribute = attribute->next) {
    xmlAttr* copy =
        AppendAttribute(to, CopyText(attribute->name), spaces.For(attribute->ns), &last);
    // An attribute's value nodes hang from it as children hang from an element.
    for (const xmlNode* value = attribute->children; value; value = value->next)
      AppendChild(reinterpret_cast<xmlNode*>(copy), CopyShallow(value));
  }
}

} // namespace

XmlTreeBuilder::~XmlTreeBuilder() {
  // The document is freed here only when Release has not handed it out.
  if (doc_)
    FreeXmlDoc(doc_);
}

void XmlTreeBuilder::Begin(const XmlDeclaration& declaration) {
  doc_ = Allocate<xmlDoc>();
  doc_->type = XML_DOCUMENT_NODE;
  doc_->doc = doc_;
  doc_->compression = -1;
  doc_->version = CopyText(
      reinterpret_cast<const xmlChar*>(declaration.present ? declaration.version.c_str() : "1.0"));
  if (!declaration.encoding.empty())
    doc_->encoding = CopyText(reinterpret_cast<const xmlChar*>(declaration.encoding.c_str()));
  // An explicit standalone value is kept. Otherwise the document gets -2 when a declaration was
  // present and -1 when there was none.
  doc_->standalone =
      declaration.standalone >= 0 ? declaration.standalone : (declaration.present ? -2 : -1);
  doc_->charset = XML_CHAR_ENCODING_UTF8;
  doc_->properties = XML_DOC_WELLFORMED | XML_DOC_NSVALID;
}

void XmlTreeBuilder::Append(xmlNode* node) {
  node->doc = doc_;
  // With no element open, the node hangs from the document itself. Resetting text_ makes the next
  // Text call start a new text node.
  AppendChild(current_ ? current_ : reinterpret_cast<xmlNode*>(doc_), node);
  text_ = nullptr;
}

// `namespaces` holds pairs (prefix, URI) and `attributes` holds groups of five: name, prefix, URI,
// value start and value end. The element's namespace is a declaration on itself with the same
// prefix, or else one found from its parent upward.
xmlNode* XmlTreeBuilder::Start(const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                               int nb_namespaces, const xmlChar** namespaces, int nb_attributes,
                               const xmlChar** attributes) {
  auto* node = Allocate<xmlNode>();
  node->type = XML_ELEMENT_NODE;
  node->name = CopyText(localname);
  node->line = 1;
  Append(node);
  xmlNs** next_space = &node->nsDef;
  for (int i = 0; i < nb_namespaces; ++i) {
    const xmlChar* declared_prefix = namespaces[2 * i];
    // Declarations of the xml prefix are skipped; FindNs resolves that prefix to the document's
    // own declaration.
    if (declared_prefix && SameText(declared_prefix, reinterpret_cast<const xmlChar*>("xml")))
      continue;
    xmlNs* space = NewNs(namespaces[2 * i + 1], declared_prefix);
    *next_space = space;
    next_space = &space->next;
    declarations_.push_back(space);
    if (uri && !node->ns && SameText(declared_prefix, prefix))
      node->ns = space;
  }
  if (uri && !node->ns)
    node->ns = FindNs(doc_, node->parent, prefix);
  xmlAttr* last = nullptr;
  for (int i = 0; i < nb_attributes; ++i) {
    const xmlChar* const* attribute = attributes + 5 * i;
    xmlAttr* made =
        AppendAttribute(node, CopyText(attribute[0]),
                        attribute[1] ? FindNs(doc_, node, attribute[1]) : nullptr, &last);
    // A value the scanner decoded ends at a 0 and writes each '&' as "&#38;" (the library's
    // builder reads such a value again); its text is the value with those written back.
    const auto* value = reinterpret_cast<const char*>(attribute[3]);
    const auto length = static_cast<std::size_t>(attribute[4] - attribute[3]);
    xmlChar* text = CopyText(value, length);
    // The value is unescaped in place in its copy and never grows. Example: "a&#38;b" (7 bytes)
    // becomes "a&b".
    if (*attribute[4] == 0 && std::memchr(value, '&', length)) {
      std::size_t out = 0;
      for (std::size_t in = 0; in < length; ++out) {
        text[out] = static_cast<xmlChar>(value[in]);
        in += value[in] == '&' && std::string_view(value + in, length - in).substr(0, 5) == "&#38;"
                  ? 5
                  : 1;
      }
      text[out] = 0;
    }
    auto* value_node = Allocate<xmlNode>();
    value_node->type = XML_TEXT_NODE;
    value_node->content = text;
    value_node->doc = doc_;
    value_node->line = 1;
    AppendChild(reinterpret_cast<xmlNode*>(made), value_node);
  }
  current_ = node;
  return node;
}

void XmlTreeBuilder::End() {
  text_ = nullptr;
  // When the parent is the document, no element is open any more.
  if (current_)
    current_ =
        current_->parent && current_->parent->type == XML_ELEMENT_NODE ? current_->parent : nullptr;
}

void XmlTreeBuilder::Text(const xmlChar* text, int length) {
  // Text outside any element, and empty text, are ignored.
  if (!current_ || length <= 0)
    return;
  const auto size = static_cast<std::size_t>(length);
  // A new node is made unless the last text node is still the last child of the open element.
  if (!text_ || current_->last != text_) {
    auto* node = Allocate<xmlNode>();
    node->type = XML_TEXT_NODE;
    node->line = 1;
    node->content = CopyText(reinterpret_cast<const char*>(text), size);
    Append(node);
    text_ = node;
    text_length_ = text_room_ = size;
    return;
  }
  if (text_length_ + size > text_room_) {
    // Room at least doubles, plus one byte for the terminator. Example: room 10 holding 10, adding
    // 3, grows to 20.
    const std::size_t room = std::max(text_length_ + size, 2 * text_room_);
    auto* grown = static_cast<xmlChar*>(std::realloc(text_->content, room + 1));
    if (!grown)
      throw std::bad_alloc();
    text_->content = grown;
    text_room_ = room;
  }
  std::memcpy(text_->content + text_length_, text, size);
  text_length_ += size;
  text_->content[text_length_] = 0;
}

void XmlTreeBuilder::Comment(const xmlChar* text) {
  auto* node = Allocate<xmlNode>();
  node->type = XML_COMMENT_NODE;
  node->line = 1;
  node->content = CopyText(text);
  Append(node);
}

void XmlTreeBuilder::Instruction(const xmlChar* target, const xmlChar* data) {
  auto* node = Allocate<xmlNode>();
  node->type = XML_PI_NODE;
  node->line = 1;
  node->name = CopyText(target);
  node->content = CopyText(data);
  Append(node);
}

xmlDoc* XmlTreeBuilder::Release() {
  // The caller then owns the document, and the destructor frees nothing.
  return std::exchange(doc_, nullptr);
}

xmlChar* CopyXmlText(std::string_view text) {
  // The whole view is copied, embedded zero bytes included, and a terminator is added.
  auto* copy = static_cast<xmlChar*>(std::malloc(text.size() + 1));
  if (!copy)
    throw std::bad_alloc();
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = 0;
  return copy;
}

void FreeXmlDoc(xmlDoc* doc) {
  if (!doc)
    return;
  // Trees built here free the same way under either routine, since both release memory allocated
  // by malloc.
  if (Libxml2Loaded())
    xmlFreeDoc(doc);
  else
    detail::FreeBuiltDoc(doc);
}

void FreeXmlNode(xmlNode* node) {
  if (!node)
    return;
  if (Libxml2Loaded()) {
    xmlUnlinkNode(node);
    xmlFreeNode(node);
  } else {
    detail::FreeBuiltNode(node);
  }
}

xmlNode* CopyXmlNode(const xmlNode* node) {
  if (!node)
    return nullptr;
  // The original and the copy are walked together. `parent` follows the copy's side, and climbing
  // stops on returning to `node`.
  xmlNode* top = CopyShallow(node);
  NsCopies spaces(top);
  if (node->type == XML_ELEMENT_NODE)
    CopyElementParts(node, top, spaces);
  // Down the original and the copy together, without recursion.
  const xmlNode* from = node->type == XML_ELEMENT_NODE ? node->children : nullptr;
  xmlNode* parent = top;
  while (from) {
    xmlNode* copy = CopyShallow(from);
    AppendChild(parent, copy);
    if (from->type == XML_ELEMENT_NODE) {
      CopyElementParts(from, copy, spaces);
      if (from->children) {
        from = from->children;
        parent = copy;
        continue;
      }
    }
    // On to the next sibling, climbing while there is none.
    while (!from->next) {
      from = from->parent;
      if (from == node)
        return top;
      parent = parent->parent;
    }
    from = from->next;
  }
  return top;
}

xmlNode* RootElement(const xmlDoc* doc) {
  if (!doc)
    return nullptr;
  // Comments and processing instructions before the root are skipped.
  for (xmlNode* node = doc->children; node; node = node->next) {
    if (node->type == XML_ELEMENT_NODE)
      return node;
  }
  return nullptr;
}

namespace detail {

void FreeBuiltDoc(xmlDoc* doc) {
  // The node list, the xml declaration, the strings and then the document itself are freed.
  FreeNodeList(doc->children);
  FreeNsList(doc->oldNs);
  std::free(const_cast<xmlChar*>(doc->version));
  std::free(const_cast<xmlChar*>(doc->encoding));
  std::free(const_cast<xmlChar*>(doc->URL));
  std::free(doc->name);
  std::free(doc);
}

void FreeBuiltNode(xmlNode* node) {
  // Unlinking first leaves the node's parent and siblings consistent before anything is freed.
  Unlink(node);
  if (node->type == XML_ELEMENT_NODE && node->children) {
    FreeNodeList(node->children);
    node->children = nullptr;
  }
  FreeOne(node);
}

} // namespace detail

} // namespace veq::host::docx
