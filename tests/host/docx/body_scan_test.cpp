// A main part read by the plain-XML scanner gives its reader exactly what the XML library's
// parser gives: the same blocks, the same passed-over texts and ends, the same refusals (a part
// the scanner does not take is the parser's alone).
#include "host/docx/body_stream.h"
#include "host/docx/package.h"
#include "tests/host/docx/docx_fixture.h"
#include "tests/support/body_stream_transcript.h"

#include <gtest/gtest.h>

namespace veq::host::docx {
namespace {

using testing::DocxSpec;
using testing::kNamespaces;
using veq::testing::kBodyReadings;
using veq::testing::TranscriptOf;

// The declaration ends in CR LF, so even the prolog carries a Windows line end.
const std::string kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

// A main part of `body` under the usual root.
std::string MainPart(const std::string& body, const std::string& declaration = kDeclaration) {
  // `declaration` can be replaced or left empty to vary the prolog; kNamespaces gives the root its
  // prefix declarations.
  return declaration + "<w:document " + kNamespaces + "><w:body>" + body + "</w:body></w:document>";
}

// A package whose main part is `main` as it stands.
std::string PackageWithMainPart(const std::string& main) {
  // Takes the entries of a default document and swaps in only word/document.xml. Broken XML then
  // reaches the reader unchanged, while the rest of the package stays valid.
  std::vector<ZipEntry> entries = testing::DocxEntries(DocxSpec{});
  for (ZipEntry& entry : entries) {
    if (entry.name == "word/document.xml")
      entry = MakeZipEntry("word/document.xml", main);
  }
  return WriteZip(entries);
}

// Reads the main part of `docx` every way a reader does, by the scanner where it takes the
// part and by the parser, and expects the same of both.
void ExpectSameBothWays(const std::string& docx, const std::string& part, bool scans,
                        const std::string& name, bool small_pieces = true) {
  // Each reading gets two freshly loaded packages: one read by the scanner where it takes the
  // part, and one read by the parser only.
  for (const auto& reading : kBodyReadings) {
    Package scanned_package, parsed_package;
    std::string error;
    ASSERT_TRUE(scanned_package.LoadForReading(docx, ZipLimits{}, &error)) << name << error;
    ASSERT_TRUE(parsed_package.LoadForReading(docx, ZipLimits{}, &error)) << name << error;
    // parsed_scanned starts as true, so the check below passes only when the parser-only call
    // reports that no scanning happened.
    bool scanned = false, parsed_scanned = true;
    // kScanWhenPlain lets the scanner take the part when it qualifies and reports through
    // `scanned` whether it did; kParserOnly is the reference reading.
    const std::string by_scanner =
        TranscriptOf(scanned_package, part, reading, BodyParsing::kScanWhenPlain, &scanned);
    const std::string by_parser =
        TranscriptOf(parsed_package, part, reading, BodyParsing::kParserOnly, &parsed_scanned);
    // A transcript records what the reader was handed, and the scanner's transcript must equal the
    // parser's.
    EXPECT_EQ(by_scanner, by_parser) << name << " " << reading.name;
    EXPECT_EQ(scanned, scans) << name << " " << reading.name << "\n" << by_parser;
    EXPECT_FALSE(parsed_scanned);
    // The same part in small pieces, none held: tokens straddle them everywhere, and where the
    // scanner gives up late the parser's reading again is what counts.
    // A token is read again from its start with each piece it still lacks: a long one in
    // larger pieces.
    const std::vector<std::size_t> sizes =
        small_pieces ? std::vector<std::size_t>{1, 2, 3, 7, 64} : std::vector<std::size_t>{4096};
    // Each size gives one more reading of the same loaded package in pieces, and each must match
    // the whole-part parser transcript and scan as expected.
    for (const std::size_t largest : sizes) {
      bool piece_scanned = false;
      const std::string in_pieces =
          TranscriptOf(scanned_package, part, reading, BodyParsing::kScanWhenPlain, &piece_scanned,
                       ScanPieces{0, largest});
      EXPECT_EQ(in_pieces, by_parser) << name << " " << reading.name << " " << largest;
      EXPECT_EQ(piece_scanned, scans) << name << " " << reading.name << " " << largest;
    }
  }
}

// One main part, paired with whether the scanner is expected to take it.
struct Case {
  const char* name;
  std::string main; // the main part's bytes
  bool scans;       // the scanner takes it
};

// Wraps one paragraph in `depth` nested content controls. The closing tags are prepended so that
// they close in reverse order. Depth 80 is still scanned, while depth 300 is left to the parser.
std::string Nested(int depth) {
  std::string open, close;
  for (int i = 0; i < depth; ++i) {
    open += "<w:sdt><w:sdtContent>";
    close = "</w:sdtContent></w:sdt>" + close;
  }
  return open + testing::Paragraph("deep") + close;
}

// A run holding an embedded control that refers to relationship rS; it is the shape a seal takes
// in the body.
const std::string kSealRun =
    "<w:r><w:object><v:shape style=\"width:10pt;height:10pt\"/><w:control r:id=\"rS\" "
    "w:name=\"S1\"/></w:object></w:r>";

std::vector<Case> Cases() {
  // The strict namespace, redeclared for the w prefix on one paragraph only.
  const std::string strict_w = "http://purl.oclc.org/ooxml/wordprocessingml/main";
  // Parts the scanner takes come first, then parts it leaves to the parser, then broken parts that
  // both readers must refuse alike.
  return {
      {"References",
       MainPart("<w:p w:rsidR=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x4e2D;&#38;&#0065;\"><w:r><w:t>"
                "a &amp; b &lt;c&gt; &quot;&apos; &#65;&#x4E2D;&#38;&#x1F600; ]] ]&gt;</w:t></w:r>"
                "</w:p>" +
                kSealRun + "<w:p><w:r><w:t>&amp;</w:t></w:r></w:p>"),
       true},
      {"LineEndsAndBlanks",
       MainPart("<w:p>\r\n <w:r w:rsidR=\"a\r\nb\rc\nd\te  f\" w:x=\"&#13;&#10;&#9;\">"
                "<w:t xml:space=\"preserve\">one\r\ntwo\rthree\n\tfour\r</w:t></w:r>\r\n</w:p>"
                "\r\n" +
                testing::Paragraph("x\r\n") + "\r"),
       true},
      {"NamespacesRedeclared",
       MainPart("<w:p xmlns:w=\"" + strict_w +
                "\"><w:r><w:t>strict</w:t></w:r></w:p><w:p><x:r xmlns:x=\"urn:x\" "
                "xmlns=\"urn:default\" x:a=\"1\" a=\"2\"><inner b=\"3\"><x:t xmlns:x=\"urn:y\" "
                "x:a=\"4\">t</x:t></inner></x:r><w:r><w:t>back</w:t></w:r></w:p>"
                "<w:p xmlns:r2=\"" +
                std::string(ns::kR) + "\"><w:r><w:control r2:id=\"rS\" w:name=\"S\"/></w:r>" +
                "</w:p>"),
       true},
      {"EmptyElementsAndBlanksInTags",
       MainPart("<w:p/><w:p></w:p><w:p ><w:r\n\tw:rsidR = '00A1' ><w:br /><w:t\r\n>x</w:t ></w:r>"
                "</w:p\n><w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl><w:sectPr/>"),
       true},
      {"CommentsAndInstructions",
       MainPart("<!-- before --><w:p><!----><w:r><?pi data  here ?><w:t>a</w:t><?empty?>"
                "<!-- a - b\r\n --></w:r></w:p><w:p><w:r><w:t>b<!--x-->c</w:t></w:r></w:p>" +
                    kSealRun + "<?pi?><w:sectPr/>",
                kDeclaration + "<!-- prolog --><?prolog x?>\n") +
           "<!-- epilogue -->\n<?after?>\n",
       true},
      {"MultiByte",
       MainPart("<w:p w:x=\"\xE4\xB8\xAD\xF0\x9F\x98\x80\xC3\xA9\"><w:r><w:t>\xE4\xB8\xAD\xE6\x96"
                "\x87 \xC2\xA0\xF0\x9F\x98\x80\xEF\xBF\xBD</w:t></w:r></w:p>"),
       true},
      {"NoDeclarationSingleQuotes",
       "<w:document xmlns:w='" + std::string(ns::kW) +
           "'><w:body><w:p w:a='say \"hi\"' w:b=\"it's\"><w:r><w:t>x</w:t></w:r></w:p></w:body>"
           "</w:document>",
       true},
      {"LowerCaseEncodingNoStandalone",
       MainPart(testing::Paragraph("x"), "<?xml version='1.0' encoding='utf-8'?>"), true},
      {"NestedDeeplyButNotTooDeeply", MainPart(Nested(80)), true},
      {"LongNamesSharingTheirStart",
       MainPart("<w:p w:sharingTheFirstSixteenBytesA=\"1\" w:sharingTheFirstSixteenBytesB=\"2\">"
                "<w:r><w:sharingTheFirstSixteenBytesB/><w:sharingTheFirstSixteenBytesA/></w:r>"
                "</w:p>"),
       true},
      {"TinyRoot", "<a/>", true},
      {"OtherRoot", "<w:other xmlns:w=\"" + std::string(ns::kW) + "\"><w:body/></w:other>", true},
      {"NoBody", MainPart("").substr(0, MainPart("").find("<w:body>")) + "</w:document>", true},
      // The scanner leaves these to the parser.
      {"Cdata", MainPart("<w:p><w:r><w:t><![CDATA[<a> & ]]></w:t></w:r></w:p>"), false},
      {"ByteOrderMark", "\xEF\xBB\xBF" + MainPart(testing::Paragraph("x")), false},
      {"OtherEncoding",
       MainPart(testing::Paragraph("caf\xE9"), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"),
       false},
      {"NameBeyondAscii", MainPart("<w:p><w:r \xC3\xA9=\"1\"><w:t>x</w:t></w:r></w:p>"), false},
      {"DefaultNamespaceUndeclared",
       MainPart("<w:p xmlns=\"urn:a\"><inner xmlns=\"\"><w:r/></inner></w:p>"), false},
      {"UndeclaredPrefix", MainPart("<w:p><x:r><w:t>x</w:t></x:r></w:p>"), false},
      {"NestedTooDeeply", MainPart(Nested(300)), false},
      {"LargerThanHeldWhole", MainPart(std::string(300 * 1024, ' ') + testing::Paragraph("x")),
       true},
      // Broken: refused with the parser's words.
      {"Mismatched", MainPart("<w:p><w:r></w:p></w:r>"), false},
      {"CutOff", MainPart(testing::Paragraph("x")).substr(0, 300), false},
      {"UnknownEntity", MainPart(testing::Paragraph("&nbsp;")), false},
      {"BadCharacterReference", MainPart(testing::Paragraph("&#1;")), false},
      {"BrokenUtf8", MainPart(testing::Paragraph("\xC3(")), false},
      {"ControlCharacter", MainPart(testing::Paragraph("\x01")), false},
      {"CdataEndInText", MainPart(testing::Paragraph("]]>")), false},
      {"DuplicateAttribute", MainPart("<w:p w:a=\"1\" w:a=\"2\"/>"), false},
      {"DuplicateInNamespace",
       MainPart("<w:p xmlns:v2=\"" + std::string(ns::kW) + "\" w:a=\"1\" v2:a=\"2\"/>"), false},
      {"LessThanInValue", MainPart("<w:p w:a=\"<\"/>"), false},
      {"DashesInComment", MainPart("<w:p><!-- a -- b --></w:p>"), false},
      {"ReservedInstruction", MainPart("<w:p><?xml-ish x?></w:p>"), false},
      {"TextAfterRoot", MainPart(testing::Paragraph("x")) + "tail", false},
      {"Doctype", "<!DOCTYPE w:document []>" + MainPart(testing::Paragraph("x"), ""), false},
      {"Blank", " \r\n ", false},
      {"Empty", "", false},
  };
}

// Parts of 64 KiB or more are read in 4096-byte pieces only, since tiny pieces would make each
// long token be read again many times over.
TEST(BodyScanTest, ScannerAndParserHandTheReaderTheSame) {
  for (const Case& c : Cases())
    ExpectSameBothWays(PackageWithMainPart(c.main), "word/document.xml", c.scans, c.name,
                       c.main.size() < 64 * 1024);
}

TEST(BodyScanTest, FixtureDocumentsAreScannedAndReadAsTheParserReadsThem) {
  DocxSpec seal;
  // A seal run beside text, a section break inside paragraph properties and a final section, with
  // the control's relationship rS added.
  seal.body = testing::Paragraph("a") + "<w:p><w:r><w:t>x</w:t></w:r>" + kSealRun + "</w:p>" +
              "<w:p><w:pPr><w:sectPr/></w:pPr></w:p>" + testing::Paragraph("b") + "<w:sectPr/>";
  seal.rels.push_back({"rS", testing::RelType("control"), "activeX/activeX1.xml"});
  const std::pair<const char*, DocxSpec> specs[] = {{"CoverPage", testing::CoverPageDocument()},
                                                    {"Seal", seal}};
  for (const auto& [name, spec] : specs)
    ExpectSameBothWays(testing::BuildDocx(spec), spec.main_part, true, name);
}

// Paragraphs enough to outgrow what is held at once, so the scanner hands blocks over before
// it reaches `tail`.
std::string LargeBody(const std::string& tail) {
  // Appends paragraph-and-seal pairs until the body reaches at least 400 KiB, and puts `tail`
  // after them; the counter only numbers the paragraphs.
  std::string body;
  for (int i = 0; body.size() < 400 * 1024; ++i)
    body += testing::Paragraph("paragraph " + std::to_string(i)) + kSealRun;
  return body + tail;
}

TEST(BodyScanTest, WhereTheScannerGivesUpLateTheParserReadsThePartAgain) {
  // Each defect sits after a body of at least 400 KiB, so the scanner meets it only after it has
  // handed over blocks. Even so, the whole reading must end up equal to the parser's.
  const Case cases[] = {
      {"Cdata", MainPart(LargeBody("<w:p><w:r><w:t><![CDATA[<a>]]></w:t></w:r></w:p>")), false},
      {"Mismatched", MainPart(LargeBody("<w:p><w:r></w:p></w:r>")), false},
      {"UnknownEntity", MainPart(LargeBody(testing::Paragraph("&nbsp;"))), false},
      {"CutOff", MainPart(LargeBody("")).substr(0, 300 * 1024), false},
      {"Doctype", MainPart(LargeBody(testing::Paragraph("<!DOCTYPE x>"))), false},
      {"TextAfterRoot", MainPart(LargeBody("")) + "tail", false},
      {"NameBeyondAscii", MainPart(LargeBody("<w:p><w:r \xC3\xA9=\"1\"/></w:p>")), false},
  };
  for (const Case& c : cases) {
    const std::string docx = PackageWithMainPart(c.main);
    for (const auto& reading : kBodyReadings) {
      Package scanned_package, parsed_package;
      std::string error;
      ASSERT_TRUE(scanned_package.LoadForReading(docx, ZipLimits{}, &error)) << error;
      ASSERT_TRUE(parsed_package.LoadForReading(docx, ZipLimits{}, &error)) << error;
      bool gave_up = false;
      const std::string again =
          TranscriptOf(scanned_package, "word/document.xml", reading, BodyParsing::kScanWhenPlain,
                       nullptr, ScanPieces{}, &gave_up);
      // gave_up must be set: the scanner took the part and then handed it back to the parser.
      EXPECT_TRUE(gave_up) << c.name << " " << reading.name;
      EXPECT_EQ(again, TranscriptOf(parsed_package, "word/document.xml", reading,
                                    BodyParsing::kParserOnly))
          << c.name << " " << reading.name;
    }
  }
}

// The source folder comes from VEQ_SOURCE_DIR, or else from the build-time VEQ_SOURCE_FALLBACK.
std::string SourceDir() {
  const char* dir = std::getenv("VEQ_SOURCE_DIR");
  return dir ? dir : VEQ_SOURCE_FALLBACK;
}

// The documents LibreOffice writes, transitional and strict, when it is installed.
TEST(BodyScanTest, LibreOfficeDocumentsAreScannedAndReadAsTheParserReadsThem) {
  testing::TempFolder folder;
  // The documents are written into a temporary folder. No result means LibreOffice is unavailable,
  // and the test is skipped.
  const auto documents = testing::LibreOfficeDocuments(SourceDir(), folder.File("made"));
  if (!documents)
    GTEST_SKIP() << "LibreOffice (soffice) is not installed; scripts/setup.sh installs it";
  for (const std::string& path : *documents) {
    const std::string docx = testing::ReadFile(path);
    Package package;
    std::string error;
    ASSERT_TRUE(package.LoadForReading(docx, ZipLimits{}, &error)) << path << error;
    std::string main;
    // The main part is the target of the package-level officeDocument relationship; if there are
    // several, the last one is used.
    for (const Relationship& relationship : package.RelationshipsOf("")) {
      if (relationship.type == rel::kOfficeDocument)
        main = relationship.target;
    }
    ASSERT_FALSE(main.empty()) << path;
    // Whatever the main part is named, the scanner must take it.
    ExpectSameBothWays(docx, main, true, path);
  }
}

} // namespace
} // namespace veq::host::docx
