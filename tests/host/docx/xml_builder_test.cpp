// Trees our builder makes of plain parts against the XML library's trees of the same parts:
// the same nodes, the same bytes written back, copies that read the same, and trees that
// either side's frees take (AddressSanitizer and its leak check watch the frees).
#include "host/docx/xml_builder.h"
#include "host/docx/xml_tree.h"
#include "tests/support/body_stream_transcript.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace veq::host::docx {
namespace {

// Checks that XmlPartParser, fed a part in pieces of any size, builds the same tree libxml2's own
// push parser builds: the same node transcript, the same serialized bytes and the same root text.
// Parts the scanner does not take (CDATA, a byte-order mark, another encoding, a very large part)
// must come back as library-built trees, told apart by a non-null dictionary. Copies from
// CopyXmlNode must resolve namespaces as xmlDocCopyNode's copies do. Trees and nodes from either
// builder must be freeable by either side's free functions, including after libxml2 calls have
// changed them.
struct Part {
  const char* name;
  std::string xml;
};

// 17000 characters, used twice in one part, so at every piece size below except the whole part the
// text arrives split across several feed pieces.
const std::string kLongText(17000, 'x');

// Each part aims at one area: declarations with and without standalone, comments and processing
// instructions outside the root, nested and redefined namespace prefixes, character and entity
// references with tab and line-end variants, and text long enough to cross pieces.
const Part kParts[] = {
    {"ContentTypes",
     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<Types "
     "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
     "Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
     "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+"
     "xml\"/></Types>"},
    {"Relationships",
     "<?xml version=\"1.0\" encoding=\"utf-8\"?><Relationships "
     "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
     "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
     "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
    {"NoDeclaration", "<a><b/></a>"},
    {"StandaloneNo", "<?xml version=\"1.0\" standalone=\"no\"?><a/>"},
    {"CommentsAndInstructionsAroundTheRoot",
     "<?xml version=\"1.0\"?><!-- before --><?first data here?><a><!--in--><?bare?>t</a>"
     "<!-- after --><?last?>"},
    {"NamespacesPrefixesAndTheXmlPrefix",
     "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
     "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
     "xmlns=\"urn:default\"><w:body><w:t xml:space=\"preserve\"> a </w:t><plain one=\"1\"/>"
     "<w:p xmlns:w=\"urn:inner\" r:id=\"rId4\" w:val=\"v\"><w:r/></w:p>"
     "<x:y xmlns:x=\"urn:x\" xmlns=\"urn:other\"><z x:a=\"b\"/></x:y></w:body></w:document>"},
    {"ReferencesInTextAndValues",
     "<a v=\"&amp;&lt;&#38;&#x4E2D;&quot;&apos;&gt;\" empty=\"\" blanks=\"a&#9;b&#10;c\td\ne\">"
     "x &amp; y &#13;&#10; z &#x10000;\r\nline\rend \xE6\x96\x87</a>"},
    {"TextOfManySlices", "<a><b>" + kLongText + "</b><c>" + kLongText + "&amp;</c></a>"},
};

// The part as the library's parser alone builds it.
XmlDocPtr LibraryTree(const std::string& xml) {
  // A null handler, null user data and no initial chunk give a default tree-building push context;
  // NONET keeps it off the network and the two NO options silence diagnostics.
  xmlParserCtxt* ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "part.xml");
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // The whole part goes in as one final chunk (terminate set to 1), so the context finishes the
  // document in this call.
  xmlParseChunk(ctxt, xml.data(), static_cast<int>(xml.size()), 1);
  // Ownership of the built tree moves to the returned XmlDocPtr, and the context keeps no pointer
  // to it before it is freed.
  XmlDocPtr doc(ctxt->myDoc);
  ctxt->myDoc = nullptr;
  xmlFreeParserCtxt(ctxt);
  return doc;
}

// Feeds the part in slices of piece bytes, the last one shorter: a 10-byte part with piece 7 goes
// in as 7 bytes, then 3. A failed Finish records the parser's error against the calling test and
// returns the empty pointer.
XmlDocPtr OurTree(const std::string& xml, std::size_t piece) {
  XmlPartParser parser("part.xml");
  for (std::size_t at = 0; at < xml.size(); at += piece)
    parser.Feed(xml.data() + at, std::min(piece, xml.size() - at));
  std::string error;
  XmlDocPtr doc = parser.Finish(&error);
  EXPECT_TRUE(doc) << error;
  return doc;
}

// A header line of the document's version, encoding and standalone values, then each top-level
// node, comments and instructions outside the root included, written by the shared tree
// transcript.
std::string Transcript(const xmlDoc* doc) {
  std::string out = "version=" + testing::TextOf(doc->version) +
                    " encoding=" + testing::TextOf(doc->encoding) +
                    " standalone=" + std::to_string(doc->standalone) + "\n";
  for (const xmlNode* node = doc->children; node; node = node->next)
    testing::WriteXmlTree(node, 0, &out);
  return out;
}

// An element with each namespace by its URI alone, wherever it was declared.
void WriteResolved(const xmlNode* node, std::string* out) {
  // Text, comments and other non-element nodes are written as their numeric type and their content
  // only.
  if (node->type != XML_ELEMENT_NODE) {
    *out += std::to_string(node->type) + " " + testing::TextOf(node->content) + "\n";
    return;
  }
  *out += "<{" + (node->ns ? testing::TextOf(node->ns->href) : "") + "}" +
          testing::TextOf(node->name) + "\n";
  for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
    // The attribute is printed with its namespace URI, then looked up again through Attr by that
    // URI and its local name (a null URI for unqualified ones), so a copy whose namespaces were
    // lost or bound wrongly shows a different value or (missing).
    const std::string uri = attribute->ns ? testing::TextOf(attribute->ns->href) : "";
    *out += " @{" + uri + "}" + testing::TextOf(attribute->name) + "=" +
            Attr(node, attribute->ns ? uri.c_str() : nullptr,
                 reinterpret_cast<const char*>(attribute->name))
                .value_or("(missing)") +
            "\n";
  }
  for (const xmlNode* child = node->children; child; child = child->next)
    WriteResolved(child, out);
  *out += ">\n";
}

std::string Resolved(const xmlNode* node) {
  std::string out;
  WriteResolved(node, &out);
  return out;
}

TEST(XmlTreeBuilderTest, PlainPartsGiveTheLibrarysTreeAndBytes) {
  for (const Part& part : kParts) {
    const XmlDocPtr expected = LibraryTree(part.xml);
    ASSERT_TRUE(expected) << part.name;
    // Four piece sizes per part: the whole part, one byte (every token split at every point), 7
    // bytes (off any power-of-two boundary), and 4096.
    for (std::size_t piece : {part.xml.size(), std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
      const XmlDocPtr tree = OurTree(part.xml, piece);
      ASSERT_TRUE(tree) << part.name;
      // Built by our builder: the library's parser keeps a dictionary with its trees.
      EXPECT_EQ(tree->dict, nullptr) << part.name;
      EXPECT_EQ(Transcript(tree.get()), Transcript(expected.get())) << part.name << " " << piece;
      // Equal serialized bytes are required as well as equal transcripts.
      EXPECT_EQ(SerializeXml(tree.get()), SerializeXml(expected.get())) << part.name;
      EXPECT_EQ(NodeText(RootElement(tree.get())), NodeText(RootElement(expected.get())))
          << part.name;
    }
  }
}

// Each of these parts holds something the scanner leaves to libxml2: a CDATA section, a UTF-8
// byte-order mark, a declared ISO-8859-1 encoding, and a 2 MiB text. The tree must then carry the
// library's dictionary and serialize as the library's own parse does.
TEST(XmlTreeBuilderTest, WhatTheScannerDoesNotTakeIsTheLibrarysToBuild) {
  const std::string parts[] = {"<a><![CDATA[<x>]]></a>", "\xEF\xBB\xBF<a/>",
                               "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>",
                               // Larger than a part the scanner holds.
                               "<a>" + std::string(2 * 1024 * 1024, 'y') + "</a>"};
  for (const std::string& xml : parts) {
    // In pieces, and in one piece (a large one is handed to the parser without being held).
    for (std::size_t piece : {std::size_t{64 * 1024}, xml.size()}) {
      const XmlDocPtr tree = OurTree(xml, piece);
      ASSERT_TRUE(tree) << xml.substr(0, 40);
      EXPECT_NE(tree->dict, nullptr) << xml.substr(0, 40);
      EXPECT_EQ(SerializeXml(tree.get()), SerializeXml(LibraryTree(xml).get()));
    }
  }
}

// For every element of every part, the copy must be detached (no document, no parent) and, read by
// resolved namespace URIs, equal xmlDocCopyNode's recursive copy made with no target document.
TEST(XmlTreeBuilderTest, CopiesReadAsTheLibrarysCopies) {
  for (const Part& part : kParts) {
    const XmlDocPtr tree = OurTree(part.xml, part.xml.size());
    ASSERT_TRUE(tree) << part.name;
    ForEachElement(tree.get(), [&](xmlNode* element) {
      xmlNode* ours = CopyXmlNode(element);
      xmlNode* theirs = xmlDocCopyNode(element, nullptr, 1);
      EXPECT_EQ(ours->doc, nullptr);
      EXPECT_EQ(ours->parent, nullptr);
      EXPECT_EQ(Resolved(ours), Resolved(theirs)) << part.name;
      // Each copy is freed by its own side's free function; AddressSanitizer then checks these
      // frees and the one below for bad or missing releases.
      detail::FreeBuiltNode(ours);
      xmlFreeNode(theirs);
      // The library frees our copies as its own.
      xmlFreeNode(CopyXmlNode(element));
    });
  }
}

// Four pairings per part: our free on our untouched tree, xmlFreeDoc on our tree, our free after
// libxml2 calls added and replaced nodes and attributes, and xmlFreeDoc after our free has taken
// one node out.
TEST(XmlTreeBuilderTest, EitherSideFreesTreesTheOtherMadeOrChanged) {
  for (const Part& part : kParts) {
    detail::FreeBuiltDoc(OurTree(part.xml, part.xml.size()).release());
    xmlFreeDoc(OurTree(part.xml, part.xml.size()).release());

    // Changed by the library's functions, then freed by ours.
    XmlDocPtr tree = OurTree(part.xml, part.xml.size());
    ASSERT_TRUE(tree) << part.name;
    xmlNode* root = RootElement(tree.get());
    // A namespaced attribute, then the same plain attribute set twice; the second call must leave
    // plain="two" in the written bytes.
    SetAttr(root, "urn:added", "ad", "new", "value");
    SetAttr(root, nullptr, nullptr, "plain", "one");
    SetAttr(root, nullptr, nullptr, "plain", "two");
    // Nodes and text made by libxml2 itself go into our tree, so FreeBuiltDoc must release
    // allocations of both kinds.
    xmlNewTextChild(root, nullptr, X("child"), X("text & more"));
    xmlNodeSetContent(xmlNewChild(root, nullptr, X("other"), nullptr), X("set"));
    // The first child is removed only when another follows it, so the root keeps at least one
    // child.
    if (xmlNode* first = root->children; first && first->next)
      RemoveNode(first);
    const std::string written = SerializeXml(tree.get());
    EXPECT_NE(written.find("plain=\"two\""), std::string::npos) << part.name;
    detail::FreeBuiltDoc(tree.release());

    // A node unlinked and freed by ours, the rest of the tree by the library.
    XmlDocPtr other = OurTree(part.xml, part.xml.size());
    // Taken only when the root has a child; that node is freed by ours and the rest of the tree by
    // xmlFreeDoc.
    if (xmlNode* first = RootElement(other.get())->children)
      detail::FreeBuiltNode(first);
    xmlFreeDoc(other.release());
  }
}

} // namespace
} // namespace veq::host::docx
