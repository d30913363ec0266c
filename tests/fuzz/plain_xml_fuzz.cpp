// The plain XML reader and our tree builder against the libxml2 parser: whatever the plain
// reader takes, the parser takes too, with the same elements, namespaces and attribute values;
// whatever our scanner and builder take, the parser takes too and writes back the same bytes.
#include "host/docx/plain_xml.h"
#include "host/docx/xml_tree.h"
#include "tests/fuzz/fuzz_target.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using veq::host::docx::PlainElement;

int Depth(const xmlNode* node) {
  int depth = 0;
  for (const xmlNode* up = node->parent; up && up->type == XML_ELEMENT_NODE; up = up->parent)
    ++depth;
  return depth;
}

// A namespace as the plain reader gives it: strict URIs in their transitional forms.
std::string Transitional(const xmlNs* space) {
  if (!space || !space->href)
    return {};
  const std::string href = reinterpret_cast<const char*>(space->href);
  const std::string form = veq::host::docx::TransitionalForm(href);
  return form.empty() ? href : form;
}

bool SameElement(const PlainElement& plain, xmlNode* node) {
  const std::string href = Transitional(node->ns);
  if (plain.ns_uri != href || plain.local != reinterpret_cast<const char*>(node->name) ||
      plain.depth != Depth(node))
    return false;
  std::size_t count = 0;
  for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next, ++count) {
    const std::string uri = Transitional(attribute->ns);
    const veq::host::docx::PlainAttribute* value =
        veq::host::docx::FindPlainAttribute(plain, attribute->ns ? uri.c_str() : nullptr,
                                            reinterpret_cast<const char*>(attribute->name));
    xmlChar* tree_value = xmlNodeListGetString(node->doc, attribute->children, 1);
    const std::string expected = tree_value ? reinterpret_cast<const char*>(tree_value) : "";
    xmlFree(tree_value);
    if (!value || veq::host::docx::PlainValue(*value) != expected ||
        veq::host::docx::PlainValueWide(*value) != veq::host::docx::Utf8ToU16(expected))
      return false;
  }
  return count == plain.attributes.size();
}

// The part as libxml2's parser alone builds it; null when it refuses it.
veq::host::docx::XmlDocPtr LibraryTree(const std::string& bytes) {
  xmlParserCtxt* ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "fuzz.xml");
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  xmlParseChunk(ctxt, bytes.data(), static_cast<int>(bytes.size()), 1);
  veq::host::docx::XmlDocPtr doc(ctxt->wellFormed ? ctxt->myDoc : nullptr);
  if (!doc && ctxt->myDoc)
    xmlFreeDoc(ctxt->myDoc);
  ctxt->myDoc = nullptr;
  xmlFreeParserCtxt(ctxt);
  return doc;
}

// A part our builder built is the parser's part, byte for byte when written back.
void CheckBuiltTree(const std::string& bytes) {
  std::string error;
  const veq::host::docx::XmlDocPtr ours = veq::host::docx::ParseXmlPart(bytes, "fuzz.xml", &error);
  if (!ours || ours->dict)
    return; // refused, or read by the parser itself
  const veq::host::docx::XmlDocPtr library = LibraryTree(bytes);
  if (!library ||
      veq::host::docx::SerializeXml(ours.get()) != veq::host::docx::SerializeXml(library.get()))
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  CheckBuiltTree(bytes);
  std::vector<PlainElement> elements;
  if (!veq::host::docx::ReadPlainXml(bytes, &elements))
    return 0;
  const veq::host::docx::XmlDocPtr doc = LibraryTree(bytes);
  if (!doc)
    std::abort();
  std::size_t at = 0;
  bool same = true;
  veq::host::docx::ForEachElement(doc.get(), [&](xmlNode* node) {
    same = same && at < elements.size() && SameElement(elements[at], node);
    ++at;
  });
  if (!same || at != elements.size())
    std::abort();
  return 0;
}

namespace veq::fuzz {

std::vector<std::string> Seeds() {
  return {
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<ax:ocx xmlns:ax=\"http://schemas.microsoft.com/office/2006/activeX\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "ax:classid=\"{3D5EF625-4272-46FF-9CCF-9CF563A5FA0F}\" "
      "ax:persistence=\"persistPropertyBag\"><ax:ocxPr ax:name=\"_cx\" ax:value=\"9948\"/>"
      "<ax:ocxPr ax:name=\"VEQSealEntity\" ax:value=\"a&#13;&#10;\xE5\xBC\xA0&amp;&#x4E09;\"/>"
      "</ax:ocx>",
      "<r xmlns=\"urn:d\" xmlns:p=\"http://purl.oclc.org/ooxml/officeDocument/relationships\" "
      "a='1' p:id=\"x\" xml:space=\"preserve\"><c xmlns=\"urn:e\"></c ><p:d/></r>\n",
      // A value long enough to be checked and decoded a block at a time.
      "<ax:ocxPr xmlns:ax=\"http://schemas.microsoft.com/office/2006/activeX\" ax:value=\""
      "4BYFKw4yJ7+Y9IIxwaS77vysUg6P9EXF55w6wA6AZIc=&#13;&#10;--END--&#13;&#10;\xE5\xBC\xA0"
      "70WEku4aGo/UwszX9XV8BrXCpePBNZGKPwvVGhnJdNKBSpcPEit2Vz0VUa5E\xF0\x9F\x98\x80&amp;"
      "70WEku4aGo/UwszX9XV8BrXCpePBNZGKPwvVGhnJdNKBSpcPEit2Vz0VUa5E&#x4E09;\"/>",
  };
}

} // namespace veq::fuzz
