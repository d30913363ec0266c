// The main part read in pieces, against the whole tree; and read by the plain-XML scanner,
// against the XML library's parser. The input is a package as its parts
// (byte 0x01 between them, each part's name on its first line), zipped as stored entries. The
// package is loaded for reading and its model read in pieces; whenever the host's whole-tree
// reading accepts the package, the pieces must give the same seals, places, fields and shapes,
// and a refusal must always say why.
#include "host/document/document.h"
#include "host/docx/docx_file.h"
#include "host/docx/model_reader.h"
#include "host/docx/package.h"
#include "host/hosting/new_document.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/package_parts.h"
#include "tests/support/body_stream_transcript.h"

#include <cmath>
#include <cstdlib>

namespace {

namespace docx = veq::host::docx;
namespace document = veq::host::document;
using veq::fuzz::MainPartName;
using veq::fuzz::ZipOfParts;

void Check(bool holds) {
  if (!holds)
    std::abort();
}

// Lengths read from the same text are the same, "nan" included.
bool SameLength(float a, float b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

// What the whole tree gives, when the host would open the package at all.
bool TreeModel(const std::string& bytes, document::Document* model) {
  docx::Package package;
  std::string error;
  if (!package.Load(bytes, docx::ZipLimits{}, &error))
    return false;
  const std::string main = MainPartName(package);
  xmlDoc* doc = main.empty() ? nullptr : package.Xml(main);
  if (!doc || !docx::IsElement(docx::RootElement(doc), docx::ns::kW, "document"))
    return false;
  docx::ModelNodes nodes;
  docx::ReadModel(package, main, "fuzz.docx", model, &nodes);
  return true;
}

// Read in pieces against read whole: the same transcript, but for a refusal the outcome alone
// (without the line it names). A parser fed in pieces stops on bytes its declared encoding
// cannot decode at a point that depends on where the pieces end, so what it handed over before
// it refused, and the line it names, differ; a reader drops all of it anyway.
bool SameReading(const std::string& in_pieces, const std::string& whole) {
  const auto outcome = [](const std::string& transcript) {
    const std::size_t end = transcript.size() - 1; // every transcript ends its last line
    std::string last = transcript.substr(transcript.rfind('\n', end - 1) + 1);
    if (const std::size_t at = last.rfind(" at line "); at != std::string::npos)
      last.erase(at, last.find_first_not_of("0123456789", at + 9) - at);
    return last;
  };
  if (outcome(whole).rfind("refused: ", 0) != 0)
    return in_pieces == whole;
  return outcome(in_pieces) == outcome(whole);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  veq::fuzz::SharedPlatform();
  const std::string bytes = ZipOfParts(std::string_view(reinterpret_cast<const char*>(data), size));
  document::Document tree;
  const bool tree_ok = TreeModel(bytes, &tree);

  docx::Package package;
  std::string error;
  if (!package.LoadForReading(bytes, docx::ZipLimits{}, &error)) {
    Check(!error.empty() && !tree_ok);
    return 0;
  }
  // The scanner hands every kind of reader what the parser hands it, or leaves the part to it
  // (at once, or by having it read again): held whole, and in pieces of a size the input picks.
  if (const std::string main = MainPartName(package); !main.empty()) {
    const docx::ScanPieces in_pieces{0, 1 + (size * 2654435761u) % 97};
    for (const auto& reading : veq::testing::kBodyReadings) {
      docx::Package scanned, parsed;
      Check(scanned.LoadForReading(bytes, docx::ZipLimits{}, &error));
      Check(parsed.LoadForReading(bytes, docx::ZipLimits{}, &error));
      const std::string by_parser =
          veq::testing::TranscriptOf(parsed, main, reading, docx::BodyParsing::kParserOnly);
      Check(veq::testing::TranscriptOf(scanned, main, reading, docx::BodyParsing::kScanWhenPlain) ==
            by_parser);
      Check(SameReading(veq::testing::TranscriptOf(scanned, main, reading,
                                                   docx::BodyParsing::kScanWhenPlain, nullptr,
                                                   in_pieces),
                        by_parser));
    }
  }
  document::Document streamed;
  const bool streamed_ok = docx::ReadModelStreamed(package, MainPartName(package), "fuzz.docx",
                                                   docx::ModelScope::kAll, &streamed, &error);
  Check(streamed_ok || !error.empty());
  if (!tree_ok)
    return 0;
  Check(streamed_ok);
  // A body without paragraphs gets the word processor's last one only when the host opens it.
  if (tree.paragraph_count > 0) {
    Check(tree.paragraph_count == streamed.paragraph_count);
    Check(tree.sections.size() == streamed.sections.size());
    for (std::size_t i = 0; i < tree.sections.size(); ++i)
      Check(tree.sections[i].text == streamed.sections[i].text);
  }
  Check(tree.fields.size() == streamed.fields.size());
  Check(tree.form_fields.size() == streamed.form_fields.size());
  Check(tree.inline_shapes.size() == streamed.inline_shapes.size());
  Check(tree.shapes.size() == streamed.shapes.size());
  Check(tree.seals.size() == streamed.seals.size());
  // The seal list reads the least: no text, no stories but the body.
  docx::Package again;
  document::Document seals_only;
  Check(again.LoadForReading(bytes, docx::ZipLimits{}, &error));
  Check(docx::ReadModelStreamed(again, MainPartName(again), "fuzz.docx", docx::ModelScope::kSeals,
                                &seals_only, &error));
  Check(seals_only.paragraph_count == streamed.paragraph_count);
  Check(seals_only.sections.size() == streamed.sections.size());
  Check(tree.seals.size() == seals_only.seals.size());
  // The binding report reads everything but the body's text.
  docx::Package third;
  document::Document report;
  Check(third.LoadForReading(bytes, docx::ZipLimits{}, &error));
  Check(docx::ReadModelStreamed(third, MainPartName(third), "fuzz.docx", docx::ModelScope::kReport,
                                &report, &error));
  Check(report.paragraph_count == streamed.paragraph_count);
  Check(report.sections.size() == streamed.sections.size());
  Check(report.fields.size() == streamed.fields.size());
  for (std::size_t i = 0; i < report.fields.size(); ++i) {
    Check(report.fields[i].code == streamed.fields[i].code);
    Check(report.fields[i].result == streamed.fields[i].result);
    Check(report.fields[i].place.paragraph == streamed.fields[i].place.paragraph);
  }
  Check(report.seals.size() == tree.seals.size());
  for (std::size_t i = 0; i < tree.seals.size(); ++i) {
    for (const document::SealControl* seal :
         {&streamed.seals[i], &seals_only.seals[i], &report.seals[i]}) {
      Check(tree.seals[i].part_name == seal->part_name);
      Check(tree.seals[i].entity == seal->entity);
      Check(tree.seals[i].place.paragraph == seal->place.paragraph);
      Check(tree.seals[i].place.section == seal->place.section);
      Check(tree.seals[i].floating == seal->floating);
      Check(SameLength(tree.seals[i].width, seal->width));
      Check(SameLength(tree.seals[i].height, seal->height));
    }
  }
  return 0;
}

namespace veq::fuzz {

namespace {

// A main part with what breaks a block-by-block reading if it goes wrong: plain blocks and one
// that turns out to hold a seal, a field that opens in one block and ends in another, section
// breaks, properties the reader skips, wrappers and alternatives, a seal in a table and one
// floating.
std::string MixedBlocks() {
  const std::string w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  const std::string r = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string seal =
      "<ax:ocx xmlns:ax=\"http://schemas.microsoft.com/office/2006/activeX\" "
      "ax:classid=\"{3D5EF625-4272-46FF-9CCF-9CF563A5FA0F}\" "
      "ax:persistence=\"persistPropertyBag\"><ax:ocxPr ax:name=\"_cx\" ax:value=\"4000\"/>"
      "<ax:ocxPr ax:name=\"VEQSealEntity\" ax:value=\"e\"/></ax:ocx>";
  const std::string main =
      "<w:document xmlns:w=\"" + w + "\" xmlns:r=\"" + r +
      "\" xmlns:v=\"urn:schemas-microsoft-com:vml\" "
      "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"><w:body>"
      "<w:p><w:r><w:t>plain</w:t></w:r></w:p><w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl>"
      "<w:p><w:r><w:t>x</w:t></w:r><w:r><w:object><v:shape style=\"width:1pt;height:1pt\"/>"
      "<w:control r:id=\"rS\" w:name=\"S0\"/></w:object></w:r></w:p>"
      "<w:p><w:pPr><w:rPr><w:b/></w:rPr></w:pPr><w:r><w:rPr><w:i/></w:rPr><w:fldChar "
      "w:fldCharType=\"begin\"><w:ffData><w:name w:val=\"F\"/><w:textInput/></w:ffData>"
      "</w:fldChar></w:r><w:r><w:instrText> FORMTEXT </w:instrText></w:r></w:p>"
      "<w:tbl><w:tblPr/><w:tr><w:tc><w:tcPr/><w:p><w:r><w:fldChar w:fldCharType=\"separate\"/>"
      "</w:r><w:r><w:t>x</w:t></w:r><w:r><w:object><v:shape style=\"width:10pt;height:10pt\"/>"
      "<w:control r:id=\"rS\" w:name=\"S1\"/></w:object></w:r></w:p></w:tc></w:tr></w:tbl>"
      "<w:p><w:pPr><w:sectPr/></w:pPr><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>"
      "<w:sdt><w:sdtContent><mc:AlternateContent><mc:Choice Requires=\"w14\"><w:p><w:r><w:pict>"
      "<v:shape style=\"position:absolute;margin-left:1pt;width:2pt;height:3pt\"/><w:control "
      "r:id=\"rS\" w:name=\"S2\"/></w:pict></w:r></w:p></mc:Choice><mc:Fallback><w:p/>"
      "</mc:Fallback></mc:AlternateContent></w:sdtContent></w:sdt><w:sectPr/></w:body>"
      "</w:document>";
  return JoinParts(
      {{"[Content_Types].xml", "<Types/>"},
       {"_rels/.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" +
            r + "/officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
       {"word/document.xml", main},
       {"word/_rels/document.xml.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rS\" Type=\"" +
            r + "/control\" Target=\"activeX/activeX1.xml\"/></Relationships>"},
       {"word/activeX/activeX1.xml", seal}});
}

} // namespace

// A main part with what the scanner must read as the parser does: references in texts and
// values, line ends and blanks, declarations on inner elements, comments and instructions.
std::string ScannedForms() {
  const std::string w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  const std::string main =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<!-- c --><w:document "
      "xmlns:w=\"" +
      w +
      "\"><w:body><w:p w:a=\"x&amp;y&#38;&lt;\r\n\t&#9;'\"><w:r xmlns=\"urn:d\" "
      "xml:space='preserve'><w:t>a&gt;&#x4E2D;\r\n\xE4\xB8\xAD<?pi d?></w:t></w:r><x:y "
      "xmlns:x=\"urn:x\" x:b=\"1\"/></w:p><w:p/><w:sectPr><!----></w:sectPr></w:body>"
      "</w:document>\n";
  return JoinParts(
      {{"[Content_Types].xml", "<Types/>"},
       {"_rels/.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
       {"word/document.xml", main}});
}

std::vector<std::string> Seeds() {
  SharedPlatform();
  return {PartsOf(host::hosting::NewDocumentBytes({"one", "two"})),
          PartsOf(SealedDocument("body-stream-seed.docx")), MixedBlocks(), ScannedForms()};
}

} // namespace veq::fuzz
