/*
 * Builds a minimal .docx package in memory and writes it to a new file. NewDocumentBytes assembles
 * four zip parts: the content types, the package relationships pointing at word/document.xml, the
 * main document with one paragraph per text, and an empty relationships part for that document.
 * CreateNewDocument checks the name, refuses an existing file, and only then builds the bytes and
 * writes them in one atomic step.
 */
#include "host/hosting/new_document.h"

#include "host/docx/zip_archive.h"
#include "host/hosting/document_path.h"
#include "platform/platform.h"
#include "platform/sys/sys.h"

namespace veq::host::hosting {

namespace {

constexpr const char* kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Replaces &, <, > and " with entities so a paragraph's text cannot end or break its w:t element;
// for example "A & B" becomes "A &amp; B". Bytes are copied one at a time, and UTF-8 bytes of
// multibyte characters never match a case, so they pass through unchanged.
std::string EscapeXml(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
    case '&':
      escaped += "&amp;";
      break;
    case '<':
      escaped += "&lt;";
      break;
    case '>':
      escaped += "&gt;";
      break;
    case '"':
      escaped += "&quot;";
      break;
    default:
      escaped += c;
    }
  }
  return escaped;
}

} // namespace

// An empty text still yields its own paragraph, just with no run, so paragraph counts and
// positions follow the input. xml:space="preserve" keeps leading and trailing spaces of the text.
std::string NewDocumentBytes(const std::vector<std::string>& paragraphs) {
  std::string body;
  for (const std::string& paragraph : paragraphs) {
    body += "<w:p>";
    if (!paragraph.empty())
      body += "<w:r><w:t xml:space=\"preserve\">" + EscapeXml(paragraph) + "</w:t></w:r>";
    body += "</w:p>";
  }
  // With no texts the body would have no paragraph at all, so one empty paragraph stands in for
  // it; {} and {""} both give a single empty paragraph.
  if (paragraphs.empty())
    body = "<w:p/>";
  // One A4 section with margins of an inch.
  body += "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" "
          "w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" "
          "w:gutter=\"0\"/></w:sectPr>";

  std::vector<docx::ZipEntry> entries;
  // The Override gives /word/document.xml its main-document content type; other .xml and .rels
  // parts fall back to the Default entries.
  entries.push_back(docx::MakeZipEntry(
      "[Content_Types].xml",
      std::string(kXmlDeclaration) +
          "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
          "<Default Extension=\"rels\" "
          "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
          "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
          "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
          "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"));
  entries.push_back(docx::MakeZipEntry(
      "_rels/.rels",
      std::string(kXmlDeclaration) +
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
          "2006/relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>"));
  entries.push_back(docx::MakeZipEntry(
      "word/document.xml",
      std::string(kXmlDeclaration) +
          "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
          "<w:body>" +
          body + "</w:body></w:document>"));
  // The body refers to nothing, so this part holds no relationships.
  entries.push_back(docx::MakeZipEntry(
      "word/_rels/document.xml.rels",
      std::string(kXmlDeclaration) +
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "</Relationships>"));
  return docx::WriteZip(entries);
}

bool CreateNewDocument(const std::string& path, const std::vector<std::string>& paragraphs,
                       std::string* error) {
  // The name is checked before the file system is touched.
  if (!CheckNewDocumentName(path, error))
    return false;
  platform::FileSystem& files = *platform::Current().files;
  // An existing file is refused before any bytes are built, so it is left exactly as it was.
  if (files.Exists(path)) {
    *error = path + ": the file exists already; choose another name";
    return false;
  }
  if (!files.WriteAtomically(path, NewDocumentBytes(paragraphs))) {
    *error = path + ": cannot write the document";
    return false;
  }
  return true;
}

} // namespace veq::host::hosting
