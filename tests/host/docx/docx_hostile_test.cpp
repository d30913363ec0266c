// Hostile or broken files are refused with one clear error, and the file stays as it was.
#include "host/docx/docx_file.h"
#include "tests/host/docx/docx_fixture.h"

#include <gtest/gtest.h>
#include <random>

namespace veq::host::docx {
namespace {

using testing::DocxEntries;
using testing::DocxSpec;
using testing::Paragraph;
using testing::ReadFile;
using testing::RelType;
using testing::StoryPart;
using testing::TempFolder;

DocxSpec Plain() {
  DocxSpec spec;
  spec.body = Paragraph("x");
  return spec;
}

// Appends one more entry after the usual parts, so a name that is already there, as in
// DuplicateEntry, ends up in the package twice.
std::string WithEntry(DocxSpec spec, const std::string& name, const std::string& content) {
  auto entries = DocxEntries(spec);
  entries.push_back(MakeZipEntry(name, content));
  return WriteZip(entries);
}

// The signature, zeros up to 512 bytes and, for the encrypted case, the name "EncryptedPackage" as
// UTF-16LE at offset 512. The two cases differ only in those bytes, yet each must draw its own
// error.
std::string CompoundFile(bool encrypted) {
  std::string bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  bytes.resize(512, '\0');
  if (encrypted) {
    for (char c : std::string("EncryptedPackage"))
      bytes += std::string{c, '\0'};
  }
  bytes.resize(1024, '\0');
  return bytes;
}

// A document whose only content is a DOCTYPE with the given internal declarations and an empty
// root element.
std::string Dtd(const std::string& root, const std::string& declarations) {
  return "<?xml version=\"1.0\"?>\n<!DOCTYPE " + root + " [" + declarations + "]>\n<" + root + "/>";
}

// Builds `depth` nested elements; 3000 levels must be refused as too deep rather than parsed.
std::string Nested(int depth) {
  std::string xml;
  for (int i = 0; i < depth; ++i)
    xml += "<a>";
  for (int i = 0; i < depth; ++i)
    xml += "</a>";
  return xml;
}

struct HostileCase {
  const char* name;
  std::string bytes;
  // This must appear somewhere in the error text; it does not have to match the whole error.
  const char* error_part; // the error names what is wrong
};

std::vector<HostileCase> Cases() {
  DocxSpec no_main = Plain();
  no_main.main_part = "word/missing.xml";
  auto no_main_entries = DocxEntries(no_main);
  // DocxEntries writes the content types, then the package relationships, then the main part, so
  // index 2 drops the main part while both of the others still point to word/missing.xml.
  no_main_entries.erase(no_main_entries.begin() + 2); // the main part itself

  DocxSpec external_entity = Plain();
  external_entity.rels = {{"rH", RelType("header"), "header1.xml"}};
  external_entity.parts["word/header1.xml"] =
      "<?xml version=\"1.0\"?><!DOCTYPE w:hdr [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
      "<w:hdr>&x;</w:hdr>";

  auto bomb = DocxEntries(Plain());
  // 3u << 20 is 3 MiB of one repeated byte, the case whose error must speak of inflating past a
  // ratio.
  bomb.push_back(MakeZipEntry("word/media/big.bin", std::string(3u << 20, '\0')));

  auto utf16_doctype = DocxEntries(Plain());
  // A little-endian byte order mark, then each ASCII byte followed by a zero, so the DOCTYPE
  // appears only in UTF-16 form.
  std::string utf16("\xFF\xFE", 2);
  for (char c : Dtd("a", "<!ENTITY e \"e\">"))
    utf16 += std::string{c, '\0'};
  utf16_doctype.push_back(MakeZipEntry("customXml/item1.xml", utf16));

  return {
      {"Empty", "", "not a zip"},
      {"NotAZip", "PK\x03\x04 this is not really a zip file at all", "not a zip"},
      {"EncryptedDocument", CompoundFile(true), "encrypted"},
      {"LegacyBinary", CompoundFile(false), "older binary"},
      {"NoMainPart", WriteZip(no_main_entries), "no main document part"},
      {"NoContentTypes", WriteZip({MakeZipEntry("word/document.xml", "<w:document/>")}),
       "content types"},
      {"DoctypeInMainPart", WithEntry(Plain(), "word/extra.xml", Dtd("a", "")), "DTD"},
      {"ExternalEntityInHeader", testing::BuildDocx(external_entity), "DTD"},
      {"EntityExpansionInAnyPart",
       WithEntry(Plain(), "docProps/app.xml",
                 Dtd("a", "<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">")),
       "DTD"},
      {"DoctypeInUtf16Part", WriteZip(utf16_doctype), "DTD"},
      {"ParentFolderInEntryName", WithEntry(Plain(), "word/../../evil.xml", "<a/>"),
       "unsafe entry name"},
      {"AbsoluteEntryName", WithEntry(Plain(), "/etc/evil.xml", "<a/>"), "unsafe entry name"},
      {"BackslashParentEntryName", WithEntry(Plain(), "..\\evil.xml", "<a/>"), "unsafe entry name"},
      {"InflatesPastItsRatio", WriteZip(bomb), "inflates past"},
      {"BrokenXml", WithEntry(Plain(), "word/styles.xml", "<w:styles><unclosed>"),
       "not valid XML: it is cut off or broken at line 1"},
      {"DeeplyNestedXml", WithEntry(Plain(), "word/styles.xml", Nested(3000)),
       "not valid XML: its elements nest too deeply"},
      {"DuplicateEntry", WithEntry(Plain(), "word/document.xml", "<w:document/>"),
       "holds the entry \"word/document.xml\" twice"},
  };
}

class HostileInputTest : public ::testing::TestWithParam<HostileCase> {};

// Each case must fail to open with an error that is a single line, names the path and holds
// error_part, and the bytes on disk must stay unchanged.
TEST_P(HostileInputTest, IsRefusedWithAClearErrorAndTheFileUntouched) {
  TempFolder folder;
  const std::string path = folder.Write("doc.docx", GetParam().bytes);
  std::string error;
  auto file = DocxFile::Open(path, &error);
  EXPECT_EQ(file, nullptr);
  EXPECT_NE(error.find(GetParam().error_part), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_EQ(ReadFile(path), GetParam().bytes);
}

// Each case is reported under its `name`, so names must stay unique and valid as test names.
INSTANTIATE_TEST_SUITE_P(Cases, HostileInputTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// mt19937 seeded with 7 gives the same 300000 bytes on every run. The limit of 200000 is below
// that size and 4 MiB is above it, so only the limit decides whether the same file opens.
TEST(HostileInputLimitsTest, TotalSizeLimitCountsInflatedBytes) {
  TempFolder folder;
  auto entries = DocxEntries(Plain());
  std::string noise;
  std::mt19937 random(7);
  for (int i = 0; i < 300000; ++i)
    noise += static_cast<char>(random());
  entries.push_back(MakeZipEntry("word/media/noise.bin", noise));
  const std::string path = folder.Write("doc.docx", WriteZip(entries));
  ZipLimits limits;
  limits.max_total = 200000;
  std::string error;
  EXPECT_EQ(DocxFile::Open(path, &error, limits), nullptr);
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
  // The error string from the refused open is reused here; on success only the non-null result is
  // checked.
  limits.max_total = 4u << 20;
  EXPECT_NE(DocxFile::Open(path, &error, limits), nullptr) << error;
}

TEST(HostileInputLimitsTest, MissingFileIsAClearError) {
  TempFolder folder;
  std::string error;
  EXPECT_EQ(DocxFile::Open(folder.File("absent.docx"), &error), nullptr);
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

TEST(EntryNameTest, SafeNames) {
  struct Name {
    const char* name;
    bool safe;
  };
  // "a..b/c" is allowed because ".." only counts as a whole segment. Backslashes count as
  // separators, and both a drive-like "C:" prefix and the empty name are refused.
  for (const Name& n :
       {Name{"word/document.xml", true}, Name{"[Content_Types].xml", true}, Name{"a..b/c", true},
        Name{"../x", false}, Name{"a/../../x", false}, Name{"/x", false}, Name{"C:x", false},
        Name{"a\\..\\x", false}, Name{"", false}}) {
    EXPECT_EQ(IsSafeEntryName(n.name), n.safe) << n.name;
  }
}

} // namespace
} // namespace veq::host::docx
