// Trees of XML parts built by our own code from the scanner's events, in the very shape the XML
// library builds them without a dictionary (every node, name, text and declaration an
// allocation of its own, made with malloc as the library makes its own), so that the library's
// functions read, change, copy and free them as their own. Reading such a tree needs no call
// into the library: a command that only reads a document never loads it.
#pragma once

#include "host/docx/xml_scanner.h"
#include "host/docx/xml_tree.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace veq::host::docx {

// Builds one document from events shaped as the scanner hands them over (see ScannedEvents).
// The tree is the one the library's SAX2 builder makes of the same part, but for what the
// library keeps for itself: text and comment nodes carry no name, nodes carry line 1, the
// document no file name.
class XmlTreeBuilder {
public:
  XmlTreeBuilder() = default;
  ~XmlTreeBuilder(); // frees the document unless it was released
  XmlTreeBuilder(const XmlTreeBuilder&) = delete;
  XmlTreeBuilder& operator=(const XmlTreeBuilder&) = delete;

  // Makes the document; before every other call.
  void Begin(const XmlDeclaration& declaration);
  // Opens an element below the one open (or as the root) and returns it.
  xmlNode* Start(const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                 int nb_namespaces, const xmlChar** namespaces, int nb_attributes,
                 const xmlChar** attributes);
  // Closes the element open.
  void End();
  // Text of the element open; text next to text joins it, as the library's builder joins it.
  // Outside the root element there is none.
  void Text(const xmlChar* text, int length);
  // Below the element open, or beside the root when none is.
  void Comment(const xmlChar* text);
  void Instruction(const xmlChar* target, const xmlChar* data);

  xmlDoc* doc() const { return doc_; }
  xmlNode* current() const { return current_; }
  // Every namespace declaration made, in document order.
  const std::vector<xmlNs*>& declarations() const { return declarations_; }
  // The document, the caller's to free from now on (FreeXmlDoc).
  xmlDoc* Release();

private:
  void Append(xmlNode* node);

  xmlDoc* doc_ = nullptr;
  xmlNode* current_ = nullptr;
  // The text node the last Text made or grew, and the room its content has.
  xmlNode* text_ = nullptr;
  std::size_t text_length_ = 0, text_room_ = 0;
  std::vector<xmlNs*> declarations_;
};

// A text allocated as the library allocates its own (0-terminated), for a tree's fields.
xmlChar* CopyXmlText(std::string_view text);

namespace detail {
// The frees themselves, for tests that check them against the library's.
void FreeBuiltDoc(xmlDoc* doc);
void FreeBuiltNode(xmlNode* node);
} // namespace detail

} // namespace veq::host::docx
