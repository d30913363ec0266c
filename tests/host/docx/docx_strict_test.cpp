// Strict documents: the same vocabularies under other namespaces and relationship types. They
// open and read as their transitional twins, take seals and protection, and are saved back in
// their own form with every part nobody changed as it was.
#include "host/docx/docx_file.h"
#include "host/docx/xml_tree.h"
#include "tests/host/docx/docx_fixture.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace veq::host::docx {
namespace {

using testing::DocxEntries;
using testing::DocxSpec;
using testing::Entries;
using testing::ExpectUntouchedBut;
using testing::OpenOk;
using testing::Paragraph;
using testing::ReadFile;
using testing::RelType;
using testing::StoryPart;
using testing::TempFolder;

// The strict spelling of a part: every office namespace and relationship type rewritten, as a
// word processor saving in the strict form writes them; the package vocabularies stay.
std::string StrictText(std::string text) {
  const std::pair<std::string, std::string> forms[] = {
      {"http://schemas.openxmlformats.org/wordprocessingml/2006/",
       "http://purl.oclc.org/ooxml/wordprocessingml/"},
      {"http://schemas.openxmlformats.org/officeDocument/2006/",
       "http://purl.oclc.org/ooxml/officeDocument/"},
      {"http://schemas.openxmlformats.org/drawingml/2006/",
       "http://purl.oclc.org/ooxml/drawingml/"},
  };
  for (const auto& [transitional, strict] : forms) {
    // The next search starts just past the inserted strict text, so each occurrence is rewritten
    // once and the loop ends. The whole text is rewritten, attribute values included, which
    // reaches the chart URI in graphicData and the extended-properties namespace of app.xml.
    for (std::size_t at = text.find(transitional); at != std::string::npos;
         at = text.find(transitional, at + strict.size()))
      text.replace(at, transitional.size(), strict);
  }
  return text;
}

// Holds two sections: the section properties inside the first paragraph, which carry header
// reference rH, and the empty trailing sectPr. The third paragraph holds one inline drawing whose
// graphicData names a chart.
DocxSpec Contract() {
  DocxSpec spec;
  spec.body = "<w:p><w:pPr><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rH\"/>"
              "</w:sectPr></w:pPr><w:r><w:t>Buyer</w:t></w:r></w:p>" +
              Paragraph("\xE5\x90\x88\xE5\x90\x8C Contract") +
              "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"12700\" cy=\"25400\"/>"
              "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/"
              "chart\"/></a:graphic></wp:inline></w:drawing></w:r></w:p><w:sectPr/>";
  // The id must match the r:id on the headerReference in the body, or the section loses its
  // header.
  spec.rels = {{"rH", RelType("header"), "header1.xml"}};
  spec.parts["word/header1.xml"] = StoryPart("hdr", Paragraph("Head"));
  spec.parts["docProps/app.xml"] = "<?xml version=\"1.0\"?><Properties xmlns=\"http://schemas."
                                   "openxmlformats.org/officeDocument/2006/extended-properties\"/>";
  return spec;
}

// The document of `spec` written in the strict form.
std::string BuildStrictDocx(const DocxSpec& spec) {
  std::vector<ZipEntry> entries;
  // Part names are kept and only their bytes are rewritten. Content types and relationship parts
  // pass through StrictText too, so their office relationship types take the strict form as well.
  for (const ZipEntry& entry : DocxEntries(spec))
    entries.push_back(MakeZipEntry(entry.name, StrictText(entry.data)));
  return WriteZip(entries);
}

bool Holds(const std::optional<std::string>& bytes, const std::string& text) {
  // Absent bytes count as not holding the text. A missing part therefore fails the EXPECT_TRUE
  // checks and passes the EXPECT_FALSE ones.
  return bytes && bytes->find(text) != std::string::npos;
}

TEST(StrictFormTest, OfficeNamespacesAndTypesMapBothWaysAndPackageOnesStay) {
  const struct {
    const char* transitional;
    const char* strict; // empty: the same in both forms
  } cases[] = {
      {ns::kW, "http://purl.oclc.org/ooxml/wordprocessingml/main"},
      {ns::kR, "http://purl.oclc.org/ooxml/officeDocument/relationships"},
      {rel::kControl, "http://purl.oclc.org/ooxml/officeDocument/relationships/control"},
      {ns::kWp, "http://purl.oclc.org/ooxml/drawingml/wordprocessingDrawing"},
      {ns::kPackageRels, ""},
      {ns::kContentTypes, ""},
      {ns::kMc, ""},
      {ns::kV, ""},
  };
  for (const auto& c : cases) {
    // A package vocabulary name has no strict form, and StrictForm returns the empty string for
    // it.
    EXPECT_EQ(StrictForm(c.transitional), c.strict) << c.transitional;
    if (*c.strict != '\0') {
      // Round trip: the strict name maps back to exactly the transitional one it came from, and
      // both compare as the same namespace.
      EXPECT_EQ(TransitionalForm(c.strict), c.transitional) << c.strict;
      EXPECT_TRUE(SameNamespace(c.strict, c.transitional)) << c.strict;
    }
    // TransitionalForm answers only for strict names. Given a transitional or package name it
    // returns empty, so no name maps onto itself.
    EXPECT_EQ(TransitionalForm(c.transitional), "") << c.transitional;
  }
}

TEST(DocxStrictTest, ReadsAsItsTransitionalTwin) {
  TempFolder folder;
  const std::string transitional_path =
      folder.Write("transitional.docx", testing::BuildDocx(Contract()));
  const std::string strict_path = folder.Write("strict.docx", BuildStrictDocx(Contract()));
  auto transitional = OpenOk(transitional_path);
  auto strict = OpenOk(strict_path);
  // Both copies must open; everything after this compares the strict model against the
  // transitional one, section by section.
  ASSERT_TRUE(transitional && strict);
  const auto& model = strict->model();
  ASSERT_EQ(model.sections.size(), transitional->model().sections.size());
  for (std::size_t s = 0; s < model.sections.size(); ++s) {
    EXPECT_EQ(strict->SectionText(static_cast<int>(s)),
              transitional->SectionText(static_cast<int>(s)));
    EXPECT_EQ(model.sections[s].headers[0].text, transitional->model().sections[s].headers[0].text);
  }
  // Pins the value as well as the equality, so a reader that lost the header in both forms still
  // fails.
  EXPECT_EQ(model.sections[0].headers[0].text, u"Head");
  ASSERT_EQ(model.inline_shapes.size(), 1u);
  // The chart is recognised even though StrictText rewrote its graphicData uri into the strict
  // drawingml form.
  EXPECT_EQ(model.inline_shapes[0].type, document::kInlineChart);
}

TEST(DocxStrictTest, SealedAndProtectedItStaysStrictAndKeepsEveryOtherPart) {
  TempFolder folder;
  const std::string path = folder.Write("strict.docx", BuildStrictDocx(Contract()));
  // Snapshot of every entry before the edit. ExpectUntouchedBut compares against it, and the loop
  // below uses it to find parts the save added.
  const auto before = Entries(path);
  {
    auto file = OpenOk(path);
    ASSERT_TRUE(file);
    // The second seal is floating, with offsets 10 and 20. Each call must return a non-negative
    // result, which the test takes as success.
    ASSERT_GE(file->InsertSeal({u"", 2540, 2540, u"inline", 1, false, 0, 0, "PNG1"}), 0);
    ASSERT_GE(file->InsertSeal({u"", 2540, 2540, u"floating", 0, true, 10, 20, "PNG2"}), 0);
    // The package has no settings part: protecting adds one, in the strict form too.
    ASSERT_TRUE(file->Protect(document::kAllowOnlyFormFields, u"pw"));
    std::string error;
    ASSERT_TRUE(file->Save(&error)) << error;
  }

  // Only these three original parts may differ. The header, app.xml and every other original entry
  // must come back byte for byte.
  ExpectUntouchedBut(before, path,
                     {"[Content_Types].xml", "word/document.xml", "word/_rels/document.xml.rels"});

  auto file = OpenOk(path);
  ASSERT_TRUE(file);
  const auto& model = file->model();
  ASSERT_EQ(model.seals.size(), 2u);
  // Concatenating the two entity names fixes the order: the floating seal, inserted second, comes
  // first in the model.
  EXPECT_EQ(model.seals[0].entity + model.seals[1].entity, u"floatinginline");
  EXPECT_EQ(model.protection.type, document::kAllowOnlyFormFields);
  EXPECT_TRUE(file->CheckProtectionPassword(u"pw"));
  // The check is case-sensitive: "Pw" differs from "pw" only in case and is refused.
  EXPECT_FALSE(file->CheckProtectionPassword(u"Pw"));
  const auto settings = file->PartBytes("word/settings.xml");
  // The protection stores a hash, and no cryptProviderType attribute is written.
  EXPECT_TRUE(Holds(settings, "w:hashValue=")) << settings.value_or("");
  EXPECT_FALSE(Holds(settings, "w:cryptProviderType=")) << settings.value_or("");

  // Every part written anew speaks the strict form only.
  std::vector<std::string> written = {"word/document.xml", "word/_rels/document.xml.rels"};
  for (const auto& seal : model.seals)
    written.push_back(seal.part_name);
  for (const std::string& name : file->PartNames()) {
    // The size test keeps compare from starting past the end of a short name. Entries missing from
    // the snapshot that end in ".xml" are parts the save created, such as the settings part.
    if (!before.count(name) && name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0)
      written.push_back(name);
  }
  for (const std::string& name : written) {
    const auto bytes = file->PartBytes(name);
    ASSERT_TRUE(bytes) << name;
    // The prefixes stop before the year, so they catch any transitional wordprocessingml or
    // officeDocument name, not just the main ones.
    EXPECT_FALSE(Holds(bytes, "http://schemas.openxmlformats.org/wordprocessingml")) << *bytes;
    EXPECT_FALSE(Holds(bytes, "http://schemas.openxmlformats.org/officeDocument")) << *bytes;
  }
  const auto rels = file->PartBytes("word/_rels/document.xml.rels");
  // Each type is matched in full, with its quotes, so a strict prefix followed by the wrong tail
  // does not pass.
  for (const char* type : {"control", "image", "settings"}) {
    EXPECT_TRUE(Holds(rels, std::string("\"http://purl.oclc.org/ooxml/officeDocument/"
                                        "relationships/") +
                                type + "\""))
        << type << " in " << rels.value_or("");
  }
  EXPECT_TRUE(Holds(file->PartBytes("word/settings.xml"),
                    "\"http://purl.oclc.org/ooxml/wordprocessingml/main\""));
  EXPECT_TRUE(Holds(file->PartBytes("word/document.xml"),
                    "xmlns:w=\"http://purl.oclc.org/ooxml/wordprocessingml/main\""));
}

// A transitional document stays transitional, even with a strict name declared somewhere in it:
// that declaration is written back as it was, and nothing else takes the strict form.
TEST(DocxStrictTest, ATransitionalDocumentGetsNoStrictName) {
  TempFolder folder;
  DocxSpec spec = Contract();
  // The paragraph prepended here declares prefix x with a strict drawingml name. That one
  // declaration is the only strict text the package contains before the save.
  spec.body = "<w:p xmlns:x=\"http://purl.oclc.org/ooxml/drawingml/main\"/>" + spec.body;
  const std::string path = folder.Write("doc.docx", testing::BuildDocx(spec));
  auto file = OpenOk(path);
  ASSERT_TRUE(file);
  ASSERT_GE(file->InsertSeal({u"", 2540, 2540, u"x", 0, false, 0, 0, "PNG"}), 0);
  // An empty password is still accepted, and it still creates the settings part that the loop
  // below scans.
  ASSERT_TRUE(file->Protect(document::kAllowOnlyFormFields, u""));
  std::string error;
  ASSERT_TRUE(file->Save(&error)) << error;
  for (const std::string& name : file->PartNames()) {
    // document.xml is skipped here and checked on its own below, since it is expected to keep the
    // one strict declaration.
    if (name == "word/document.xml")
      continue;
    EXPECT_FALSE(Holds(file->PartBytes(name), "purl.oclc.org")) << name;
  }
  const std::string main = file->PartBytes("word/document.xml").value_or("");
  // find equals rfind only when the text occurs at most once. Together with the next check, this
  // means exactly once.
  EXPECT_EQ(main.find("purl.oclc.org"), main.rfind("purl.oclc.org")) << main;
  EXPECT_TRUE(Holds(main, "xmlns:x=\"http://purl.oclc.org/ooxml/drawingml/main\"")) << main;
  EXPECT_TRUE(
      Holds(main, "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""))
      << main;
}

} // namespace
} // namespace veq::host::docx
