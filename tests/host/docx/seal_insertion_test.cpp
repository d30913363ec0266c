// A seal inserted into a document whose main part has no tree (its run spliced into the part's
// bytes as they are copied) makes the document the tree makes: the same parts byte for byte,
// the same main part once both are read, the same model, the same names and shape ids; and
// every byte of the main part that the seal does not add stays where it was.
#include "host/docx/docx_file.h"
#include "host/hosting/new_document.h"
#include "tests/host/docx/docx_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace veq::host::docx {
namespace {

using testing::BuildDocx;
using testing::DocxEntries;
using testing::DocxSpec;
using testing::Entries;
using testing::ExpectSameSealControl;
using testing::ModelWithTexts;
using testing::OpenOk;
using testing::Paragraph;
using testing::TempFolder;

const std::string kSectionBreak = "<w:p><w:pPr><w:sectPr/></w:pPr><w:r><w:t>End of one</w:t>"
                                  "</w:r></w:p>";

// A picture drawn by VML that names the frame type and takes the first id a seal would take.
const std::string kVmlPicture =
    "<w:p><w:r><w:pict><v:shapetype id=\"_x0000_t75\" coordsize=\"21600,21600\"/>"
    "<v:shape id=\"_x0000_s7001\" type=\"#_x0000_t75\" style=\"position:absolute;width:10pt;"
    "height:10pt\"/></w:pict></w:r></w:p>";

// Paragraphs plain and empty, in a table, around a section break and a picture.
DocxSpec MixedDocument() {
  DocxSpec spec;
  spec.body = Paragraph("First") + "<w:p/>" + "<w:tbl><w:tr><w:tc>" + Paragraph("cell a") +
              "</w:tc><w:tc>" + Paragraph("cell b") + "<w:p ></w:p></w:tc></w:tr></w:tbl>" +
              kSectionBreak + kVmlPicture + Paragraph("A &lt; B &amp; \u5370") + Paragraph("Last");
  return spec;
}

// Strict documents name the same vocabularies under other URIs.
std::string StrictBytes(const DocxSpec& spec) {
  std::vector<ZipEntry> entries;
  for (const ZipEntry& entry : DocxEntries(spec)) {
    std::string text = entry.data;
    for (const char* family : {"wordprocessingml/", "officeDocument/", "drawingml/"}) {
      const std::string from = std::string("http://schemas.openxmlformats.org/") + family + "2006/";
      const std::string to = std::string("http://purl.oclc.org/ooxml/") + family;
      for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
        text.replace(at, from.size(), to);
    }
    entries.push_back(MakeZipEntry(entry.name, text));
  }
  return WriteZip(entries);
}

// The same document with its main part in UTF-16: left to the tree.
std::string Utf16Bytes(const DocxSpec& spec) {
  std::vector<ZipEntry> entries;
  for (ZipEntry& entry : DocxEntries(spec)) {
    if (entry.name == "word/document.xml") {
      std::string text = entry.data;
      const std::size_t declaration_end = text.find("?>") + 2;
      text = "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>" +
             text.substr(declaration_end);
      const std::u16string wide = Utf8ToU16(text);
      std::string bytes = "\xFF\xFE";
      for (char16_t c : wide) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
      }
      entry = MakeZipEntry(entry.name, bytes);
    }
    entries.push_back(std::move(entry));
  }
  return WriteZip(entries);
}

// A part read and written again: how two main parts compare when only their XML must agree.
std::string Canonical(const std::string& bytes) {
  std::string error;
  XmlDocPtr doc = ParseXmlPart(bytes, "word/document.xml", &error);
  EXPECT_NE(doc, nullptr) << error;
  return doc ? SerializeXml(doc.get()) : std::string();
}

// What `after` holds beyond `before`, when that is one piece and all else is as it was; empty
// (and a failure) otherwise.
std::string AddedInOnePiece(const std::string& before, const std::string& after) {
  std::size_t prefix = 0;
  while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix])
    ++prefix;
  std::size_t suffix = 0;
  while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
    ++suffix;
  EXPECT_EQ(prefix + suffix, before.size()) << "bytes changed at " << prefix;
  if (prefix + suffix != before.size())
    return {};
  return after.substr(prefix, after.size() - before.size());
}

struct Inserted {
  int index = -1;
  bool model_holds_texts = false; // the main part got its tree
  document::Document model;
  std::vector<std::string> part_names;
  std::map<std::string, ZipEntry> entries; // as saved
};

Inserted Insert(const std::string& path, const NewSeal& seal, bool by_tree) {
  Inserted out;
  auto file = OpenOk(path);
  if (!file)
    return out;
  if (by_tree) {
    EXPECT_TRUE(file->EnsureTree());
  }
  out.index = file->InsertSeal(seal);
  for (const auto& section : file->model().sections)
    out.model_holds_texts = out.model_holds_texts || !section.text.empty();
  out.model = ModelWithTexts(*file);
  out.part_names = file->PartNames();
  std::string error;
  EXPECT_TRUE(file->Save(&error)) << error;
  out.entries = Entries(path);
  return out;
}

void ExpectSameModel(const document::Document& a, const document::Document& b) {
  EXPECT_EQ(a.paragraph_count, b.paragraph_count);
  ASSERT_EQ(a.sections.size(), b.sections.size());
  for (std::size_t s = 0; s < a.sections.size(); ++s)
    EXPECT_EQ(a.sections[s].text, b.sections[s].text) << "section " << s;
  ASSERT_EQ(a.seals.size(), b.seals.size());
  for (std::size_t i = 0; i < a.seals.size(); ++i)
    ExpectSameSealControl(a.seals[i], b.seals[i], "seal " + std::to_string(i));
  ASSERT_EQ(a.shapes.size(), b.shapes.size());
  for (std::size_t i = 0; i < a.shapes.size(); ++i)
    EXPECT_EQ(a.shapes[i].name, b.shapes[i].name) << "shape " << i;
  EXPECT_EQ(a.inline_shapes.size(), b.inline_shapes.size());
  ASSERT_EQ(a.fields.size(), b.fields.size());
  for (std::size_t i = 0; i < a.fields.size(); ++i) {
    EXPECT_EQ(a.fields[i].code, b.fields[i].code) << "field " << i;
    EXPECT_EQ(a.fields[i].inline_shape, b.fields[i].inline_shape) << "field " << i;
  }
}

struct InsertionCase {
  const char* name;
  std::string (*document)();
  int paragraph;
  bool floating;
  bool spliced;               // the splice takes it (else the tree does)
  bool empty_element = false; // the paragraph is written "<w:p/>": it opens and closes anew
};

std::string Mixed() {
  return BuildDocx(MixedDocument());
}
std::string MixedStrict() {
  return StrictBytes(MixedDocument());
}
std::string MixedUtf16() {
  return Utf16Bytes(MixedDocument());
}
std::string HostsOwn() {
  return hosting::NewDocumentBytes({"One", "Two", "Three"});
}
// Long enough that the plain-XML scanner hands blocks over (a seal among them, whose part is
// read then) before it meets, near the end, a CDATA section it does not take: the part is
// read again by the parser.
std::string ScannerGivesUpLate() {
  DocxSpec spec;
  for (int i = 0; i < 5000; ++i) {
    spec.body += Paragraph("paragraph " + std::to_string(i));
    if (i == 10)
      spec.body += "<w:p><w:r><w:pict><v:shape id=\"_x0000_s2049\" style=\"position:absolute;"
                   "margin-left:10pt;margin-top:20pt;width:100pt;height:100pt\"/><w:control "
                   "r:id=\"rX\" w:name=\"Seal1\" w:shapeid=\"_x0000_s2049\"/></w:pict></w:r>"
                   "</w:p>";
    if (i == 2500)
      spec.body += kSectionBreak;
  }
  spec.body += "<w:p><w:r><w:t><![CDATA[a < b]]></w:t></w:r></w:p>" + Paragraph("Last");
  spec.rels.push_back({"rX", testing::RelType("control"), "activeX/activeX1.xml"});
  spec.parts["word/activeX/activeX1.xml"] = testing::ControlPart(
      "{3D5EF625-4272-46FF-9CCF-9CF563A5FA0F}",
      "<ax:ocxPr ax:name=\"_cx\" ax:value=\"5953\"/><ax:ocxPr ax:name=\"_cy\" "
      "ax:value=\"5953\"/><ax:ocxPr ax:name=\"VEQSealEntity\" ax:value=\"A\"/>");
  return BuildDocx(spec);
}
std::string WithoutParagraphs() {
  DocxSpec spec;
  spec.body = "<w:sectPr/>";
  return BuildDocx(spec);
}

class SealInsertionTest : public ::testing::TestWithParam<InsertionCase> {};

TEST_P(SealInsertionTest, SplicedIntoTheBytesItIsWhatTheTreeMakes) {
  const InsertionCase& c = GetParam();
  TempFolder folder;
  const std::string original = c.document();
  const std::string spliced_path = folder.Write("spliced.docx", original);
  const std::string tree_path = folder.Write("tree.docx", original);
  const auto before = Entries(spliced_path);

  NewSeal seal;
  seal.cx = 4000;
  seal.cy = 3000;
  seal.entity = u"entity \u5370";
  seal.paragraph = c.paragraph;
  seal.floating = c.floating;
  seal.left = 12.5f;
  seal.top = 30;
  seal.fallback_png = "\x89PNG\r\n\x1a\n";
  const Inserted spliced = Insert(spliced_path, seal, false);
  const Inserted tree = Insert(tree_path, seal, true);

  ASSERT_GE(spliced.index, 0);
  EXPECT_EQ(spliced.index, tree.index);
  EXPECT_EQ(spliced.model_holds_texts, !c.spliced) << "the main part got a tree";
  ExpectSameModel(spliced.model, tree.model);
  EXPECT_EQ(spliced.part_names, tree.part_names);
  ASSERT_EQ(spliced.entries.size(), tree.entries.size());
  for (const auto& [name, entry] : tree.entries) {
    ASSERT_TRUE(spliced.entries.count(name)) << name;
    if (name == "word/document.xml")
      EXPECT_EQ(Canonical(spliced.entries.at(name).data), Canonical(entry.data));
    else
      EXPECT_EQ(spliced.entries.at(name).data, entry.data) << name;
  }

  // Spliced, the main part holds every byte it held, in order, and the run in one piece
  // (after the root's new declarations when it had to declare the drawing namespaces).
  if (!c.spliced)
    return;
  std::string old_main = before.at("word/document.xml").data;
  if (c.empty_element)
    old_main.replace(old_main.find("<w:p/>"), 6, "<w:p></w:p>");
  std::string new_main = spliced.entries.at("word/document.xml").data;
  const std::string declarations = " xmlns:v=\"urn:schemas-microsoft-com:vml\" "
                                   "xmlns:o=\"urn:schemas-microsoft-com:office:office\"";
  if (old_main.find(declarations) == std::string::npos) {
    const std::size_t declared = new_main.find(declarations);
    ASSERT_LT(declared, new_main.find("<w:body"));
    new_main.erase(declared, declarations.size());
  }
  const std::string added = AddedInOnePiece(old_main, new_main);
  EXPECT_NE(added.find("<w:control "), std::string::npos) << added;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SealInsertionTest,
    ::testing::Values(InsertionCase{"InlineFirst", Mixed, 0, false, true},
                      InsertionCase{"FloatingFirst", Mixed, 0, true, true},
                      InsertionCase{"InlineEmptyParagraph", Mixed, 1, false, true, true},
                      InsertionCase{"InlineTableCell", Mixed, 3, false, true},
                      InsertionCase{"FloatingEmptyCellParagraph", Mixed, 4, true, true},
                      InsertionCase{"InlineSectionEnd", Mixed, 5, false, true},
                      InsertionCase{"FloatingAfterAPicture", Mixed, 6, true, true},
                      InsertionCase{"InlineLast", Mixed, 8, false, true},
                      InsertionCase{"FloatingLastStrict", MixedStrict, 8, true, true},
                      InsertionCase{"InlineMiddleStrict", MixedStrict, 3, false, true},
                      InsertionCase{"HostsOwnDocument", HostsOwn, 1, false, true},
                      InsertionCase{"HostsOwnDocumentFloating", HostsOwn, 2, true, true},
                      InsertionCase{"Utf16MainPart", MixedUtf16, 2, false, false},
                      InsertionCase{"ScannerGivesUpLateEarly", ScannerGivesUpLate, 2, true, true},
                      InsertionCase{"ScannerGivesUpLateCdata", ScannerGivesUpLate, 5002, false,
                                    true},
                      InsertionCase{"ScannerGivesUpLateLast", ScannerGivesUpLate, 5003, true, true},
                      InsertionCase{"BodyWithoutParagraphs", WithoutParagraphs, 0, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Two seals, one after the other into the same document, take two names and two shape ids.
TEST(SealInsertionTest, SecondSealTakesTheNextNameAndId) {
  TempFolder folder;
  const std::string path = folder.Write("doc.docx", BuildDocx(MixedDocument()));
  auto file = OpenOk(path);
  ASSERT_TRUE(file);
  NewSeal seal;
  seal.cx = seal.cy = 2000;
  seal.fallback_png = "png";
  seal.floating = true;
  ASSERT_GE(file->InsertSeal(seal), 0);
  seal.paragraph = 8;
  ASSERT_GE(file->InsertSeal(seal), 0);
  ASSERT_EQ(file->model().seals.size(), 2u);
  EXPECT_EQ(file->model().seals[0].name, u"VEQESforWord1");
  EXPECT_EQ(file->model().seals[1].name, u"VEQESforWord2");
  const std::string main = file->PartBytes("word/document.xml").value_or("");
  // 7001 is the picture's.
  EXPECT_NE(main.find("\"_x0000_s7002\""), std::string::npos);
  EXPECT_NE(main.find("\"_x0000_s7003\""), std::string::npos);
  // The frame type is the picture's: not defined again.
  EXPECT_EQ(main.find("id=\"_x0000_t75\""), main.rfind("id=\"_x0000_t75\""));
  // Both went into the bytes (the second where the first left the paragraphs' ends), and the
  // model took them as a reading of the saved file gives it.
  EXPECT_TRUE(file->model().sections[0].text.empty());
  std::string error;
  ASSERT_TRUE(file->Save(&error)) << error;
  auto reread = OpenOk(path);
  ASSERT_TRUE(reread);
  ExpectSameModel(ModelWithTexts(*file), ModelWithTexts(*reread));
}

const char* SourceDir() {
  const char* dir = std::getenv("VEQ_SOURCE_DIR");
  return dir ? dir : VEQ_SOURCE_FALLBACK;
}

// Documents LibreOffice writes, when it is installed: spliced as the tree would write them.
TEST(SealInsertionTest, LibreOfficeDocumentsTakeTheSameSeal) {
  TempFolder folder;
  const auto documents = testing::LibreOfficeDocuments(SourceDir(), folder.File("made"));
  if (!documents)
    GTEST_SKIP() << "LibreOffice (soffice) is not installed; scripts/setup.sh installs it";
  for (const std::string& path : *documents) {
    SCOPED_TRACE(path);
    const std::string original = testing::ReadFile(path);
    for (bool floating : {false, true}) {
      const std::string spliced_path = folder.Write("spliced.docx", original);
      const std::string tree_path = folder.Write("tree.docx", original);
      NewSeal seal;
      seal.cx = seal.cy = 4000;
      seal.paragraph = 1;
      seal.floating = floating;
      seal.fallback_png = "png";
      const Inserted spliced = Insert(spliced_path, seal, false);
      const Inserted tree = Insert(tree_path, seal, true);
      ASSERT_GE(spliced.index, 0);
      EXPECT_FALSE(spliced.model_holds_texts);
      EXPECT_EQ(spliced.index, tree.index);
      ExpectSameModel(spliced.model, tree.model);
      for (const auto& [name, entry] : tree.entries) {
        if (name == "word/document.xml")
          EXPECT_EQ(Canonical(spliced.entries.at(name).data), Canonical(entry.data));
        else
          EXPECT_EQ(spliced.entries.at(name).data, entry.data) << name;
      }
    }
  }
}

} // namespace
} // namespace veq::host::docx
