// Large parts never stand whole in memory: entries are written and read in pieces, XML parts
// are parsed as they are inflated, and all of it gives what the whole-part paths give.
#include "host/docx/body_stream.h"
#include "host/docx/docx_file.h"
#include "host/docx/xml_tree.h"
#include "host/docx/zip_archive.h"
#include "tests/host/docx/docx_fixture.h"

#include <gtest/gtest.h>
#include <random>

namespace veq::host::docx {
namespace {

using testing::BuildDocx;
using testing::DocxSpec;
using testing::Paragraph;
using testing::TempFolder;

// XML-like text of `size` bytes: compressible, as parts are.
std::string TextOfSize(std::size_t size) {
  std::string text;
  for (int n = 0; text.size() < size; ++n)
    text += "<w:p><w:r><w:t>Line " + std::to_string(n) + " of the text</w:t></w:r></w:p>";
  text.resize(size);
  return text;
}

std::string RandomBytes(std::size_t size) {
  std::mt19937 random(11);
  std::string bytes(size, '\0');
  for (char& c : bytes)
    c = static_cast<char>(random());
  return bytes;
}

ZipEntry WrittenInPieces(const std::string& name, const std::string& content, std::size_t piece) {
  ZipEntryWriter writer(name);
  for (std::size_t at = 0; at < content.size(); at += piece)
    writer.Write(content.data() + at, std::min(piece, content.size() - at));
  return writer.Finish();
}

TEST(ZipEntryWriterTest, WritesTheEntryMakeZipEntryMakesAndReadsBack) {
  struct Case {
    const char* name;
    std::string content;
    bool content_kept; // small enough to be kept beside the deflated bytes
  };
  const Case cases[] = {
      {"Empty", "", true},
      {"TinyStoredAsIs", "<a/>", true},
      {"SmallDeflated", std::string(2000, 'd'), true},
      {"LargeDeflated", TextOfSize(300000), false},
      {"SmallIncompressibleStored", RandomBytes(1000), true},
  };
  for (const Case& c : cases) {
    const ZipEntry made = MakeZipEntry("word/part.xml", c.content);
    const ZipEntry written = WrittenInPieces("word/part.xml", c.content, 777);
    EXPECT_EQ(written.crc, made.crc) << c.name;
    EXPECT_EQ(written.method, made.method) << c.name;
    EXPECT_EQ(written.size, c.content.size()) << c.name;
    EXPECT_EQ(written.data.empty(), !c.content_kept || c.content.empty()) << c.name;
    std::string error;
    auto read = ReadZip(WriteZip({written}), ZipLimits{}, &error);
    ASSERT_TRUE(read) << c.name << ": " << error;
    EXPECT_EQ(read->front().data, c.content) << c.name;
    EXPECT_EQ(EntryContent(written), c.content) << c.name;
  }
}

TEST(ZipEntryWriterTest, LargeIncompressibleContentIsDeflatedAllTheSame) {
  // Its content is no longer at hand to be stored: a deflated entry a little larger than the
  // content is still a valid one.
  const std::string content = RandomBytes(200000);
  const ZipEntry written = WrittenInPieces("word/media/noise.bin", content, 65536);
  EXPECT_EQ(written.method, 8);
  std::string error;
  auto read = ReadZip(WriteZip({written}), ZipLimits{}, &error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->front().data, content);
}

TEST(ZipEntryWriterTest, EntryWhoseBytesAreDamagedHasNoContent) {
  ZipEntry entry = WrittenInPieces("a.xml", TextOfSize(100000), 4096);
  entry.compressed[entry.compressed.size() / 2] ^= 0x55;
  EXPECT_FALSE(EntryContent(entry));
}

// Collects what ReadZip hands over, per entry, as it comes.
class CollectingSink : public ZipContentSink {
public:
  bool Wants(const std::string& name) override {
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".xml") != 0)
      return false;
    current_ = name;
    pieces_[name] = {};
    return true;
  }
  void Write(const char* bytes, std::size_t size) override {
    pieces_[current_].emplace_back(bytes, size);
  }
  void End() override { ended_.push_back(current_); }

  std::string Content(const std::string& name) const {
    std::string content;
    for (const std::string& piece : pieces_.at(name))
      content += piece;
    return content;
  }
  std::size_t PieceCount(const std::string& name) const { return pieces_.at(name).size(); }
  const std::vector<std::string>& ended() const { return ended_; }

private:
  std::string current_;
  std::map<std::string, std::vector<std::string>> pieces_;
  std::vector<std::string> ended_;
};

TEST(ZipContentSinkTest, ChosenEntriesArriveInPiecesOthersAreKept) {
  const std::string large = TextOfSize(500000);
  const std::string bytes =
      WriteZip({MakeZipEntry("word/document.xml", large),
                MakeZipEntry("word/media/image1.png", "PNG"), MakeZipEntry("a.xml", "<a/>")});
  CollectingSink sink;
  std::string error;
  auto entries = ReadZip(bytes, ZipLimits{}, &error, &sink);
  ASSERT_TRUE(entries) << error;
  EXPECT_EQ(sink.Content("word/document.xml"), large);
  EXPECT_GT(sink.PieceCount("word/document.xml"), 1u);
  EXPECT_EQ(sink.Content("a.xml"), "<a/>");
  EXPECT_EQ(sink.ended(), (std::vector<std::string>{"word/document.xml", "a.xml"}));
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_TRUE((*entries)[0].data.empty());
  EXPECT_EQ((*entries)[0].size, large.size());
  EXPECT_EQ((*entries)[1].data, "PNG");
  // What was read is written back as it was.
  EXPECT_EQ(WriteZip(*entries), bytes);
}

TEST(ZipContentSinkTest, DamagedEntryIsNeverEnded) {
  ZipEntry entry = MakeZipEntry("a.xml", TextOfSize(100000));
  entry.crc ^= 1;
  CollectingSink sink;
  std::string error;
  EXPECT_FALSE(ReadZip(WriteZip({entry}), ZipLimits{}, &error, &sink));
  EXPECT_NE(error.find("damaged"), std::string::npos) << error;
  EXPECT_TRUE(sink.ended().empty());
}

XmlDocPtr ParseInPieces(const std::string& xml, std::size_t piece, std::string* error) {
  XmlPartParser parser("word/part.xml");
  for (std::size_t at = 0; at < xml.size(); at += piece)
    parser.Feed(xml.data() + at, std::min(piece, xml.size() - at));
  return parser.Finish(error);
}

TEST(XmlPartParserTest, PiecesOfAnySizeGiveTheTreeOfTheWholePart) {
  // Strict and transitional declarations, one on an inner element, as parts mix them.
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<w:document xmlns:w=\"http://purl.oclc.org/ooxml/wordprocessingml/main\"><w:body>" +
      Paragraph("first \xE6\x96\x87 text") +
      "<w:p xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<w:r r:id=\"rId1\"><w:t>&lt;escaped&amp;</w:t></w:r></w:p></w:body></w:document>";
  std::string error;
  const XmlDocPtr whole = ParseXmlPart(xml, "word/part.xml", &error);
  ASSERT_TRUE(whole) << error;
  const std::string expected = SerializeXml(whole.get());
  for (std::size_t piece : {1, 2, 5, 8, 9, 100, 65536}) {
    const XmlDocPtr tree = ParseInPieces(xml, piece, &error);
    ASSERT_TRUE(tree) << piece << ": " << error;
    EXPECT_EQ(SerializeXml(tree.get()), expected) << piece;
    EXPECT_EQ(IsStrict(tree.get()), IsStrict(whole.get())) << piece;
  }
  // The strict declaration is written back strict, the transitional one as it was.
  EXPECT_NE(expected.find("purl.oclc.org/ooxml/wordprocessingml/main"), std::string::npos);
  EXPECT_NE(expected.find("schemas.openxmlformats.org/officeDocument/2006/relationships"),
            std::string::npos);
}

TEST(XmlPartParserTest, RefusalsDoNotDependOnWherePiecesEnd) {
  struct Case {
    const char* name;
    std::string xml;
    const char* error_part;
  };
  const Case cases[] = {
      {"Doctype", "<?xml version=\"1.0\"?><!DOCTYPE a []><a/>", "DTD or entity"},
      {"EntityMarkerInAComment", "<a><!-- <!ENTITY x \"y\"> --></a>", "DTD or entity"},
      {"Blank", "  \r\n\t  ", "it is empty"},
      {"CutOff", "<a><b>text</b>", "cut off or broken"},
      // The parser stops where the bytes stop being its encoding, yet calls the part well
      // formed: only its start would be read.
      {"BrokenInItsEncoding",
       "<?xml version=\"1.0\" encoding=\"UTF-7\"?><a><b c=\"d\">\xA7\xA7\xA7</b><e/></a>",
       "not valid XML"},
  };
  for (const Case& c : cases) {
    for (std::size_t piece = 1; piece <= c.xml.size(); ++piece) {
      std::string error;
      EXPECT_FALSE(ParseInPieces(c.xml, piece, &error)) << c.name << " " << piece;
      EXPECT_NE(error.find(c.error_part), std::string::npos) << c.name << " " << piece << error;
      EXPECT_NE(error.find("word/part.xml"), std::string::npos) << error;
    }
  }
}

// Each block as written out, in order; with `wanted` set, blocks are passed over until an
// element of that local name turns up in them.
class WrittenBlocks final : public BodyBlocks {
public:
  explicit WrittenBlocks(std::string wanted = "") : wanted_(std::move(wanted)) {}

  void Block(xmlNode* block) override {
    xmlBuffer* buffer = xmlBufferCreate();
    xmlNodeDump(buffer, block->doc, block, 0, 0);
    written.emplace_back(reinterpret_cast<const char*>(xmlBufferContent(buffer)));
    xmlBufferFree(buffer);
  }
  bool PassesOver(const ElementName&, const ElementName& element) override {
    return !wanted_.empty() && element.local != wanted_;
  }
  void PassedOver() override { written.emplace_back("passed over"); }

  std::vector<std::string> written;

private:
  std::string wanted_;
};

std::vector<std::string> StreamedBlocks(const std::string& body, WrittenBlocks blocks,
                                        bool* scanned = nullptr) {
  DocxSpec spec;
  spec.body = body;
  Package package;
  std::string error;
  EXPECT_TRUE(package.LoadForReading(BuildDocx(spec), ZipLimits{}, &error)) << error;
  StreamedMainPart found;
  EXPECT_TRUE(StreamBody(package, "word/document.xml", blocks, &found, &error)) << error;
  EXPECT_TRUE(found.has_body);
  if (scanned)
    *scanned = found.scanned;
  return blocks.written;
}

TEST(BodyStreamTest, BlockWantedAfterAllIsBuiltAsIfNeverPassedOver) {
  // What a recorded block must give back: declarations on inner elements, attribute values
  // with references, texts with references, and what cuts a recording short (a comment, an
  // instruction, a CDATA section).
  const std::vector<std::string> blocks = {
      Paragraph("plain"),
      "<w:p w:rsidR=\"00A1\"><w:r xmlns:x=\"urn:x\" x:a=\"1 &amp; 2 &#x41;&lt;\" x:b=\"as is\">"
      "<w:t xml:space=\"preserve\"> a &amp; b </w:t><w:t>c</w:t></w:r><w:r><x:want "
      "xmlns:x=\"urn:y\" x:c=\"&quot;q&quot;\">w</x:want></w:r></w:p>",
      "<w:p><w:r><w:t>d</w:t><!-- a comment --></w:r></w:p>",
      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t><![CDATA[<e>]]></w:t></w:r></w:p></w:tc></w:tr>"
      "</w:tbl>",
      "<w:p><?pi f?></w:p>",
      "<w:p/>",
      "<w:sectPr><w:want/></w:sectPr>",
  };
  // With the CDATA section the part is the XML library's to parse; without it, the scanner's.
  for (const bool with_cdata : {true, false}) {
    std::string body;
    for (const std::string& block : blocks) {
      if (with_cdata || block.find("CDATA") == std::string::npos)
        body += block + "\n ";
    }
    bool scanned = with_cdata;
    const std::vector<std::string> whole = StreamedBlocks(body, WrittenBlocks(), &scanned);
    EXPECT_NE(scanned, with_cdata);
    ASSERT_EQ(whole.size(), blocks.size() - (with_cdata ? 0 : 1));
    std::vector<std::string> expected = whole;
    expected[0] = "passed over";
    expected[with_cdata ? 5 : 4] = "passed over";
    EXPECT_EQ(StreamedBlocks(body, WrittenBlocks("want")), expected) << with_cdata;
  }
}

TEST(DocxLeftoversTest, ContentsGoToTheKeeperOnlyWhenOneIsSet) {
  TempFolder folder;
  DocxSpec spec;
  spec.body = Paragraph("kept") + "<w:sectPr/>";
  const std::string path = folder.Write("doc.docx", BuildDocx(spec));
  std::vector<std::shared_ptr<void>> kept;
  {
    auto file = testing::OpenOk(path);
    ASSERT_TRUE(file);
    file->LeaveContentsTo(
        [&kept](std::shared_ptr<void> contents) { kept.push_back(std::move(contents)); });
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept.front());
  {
    auto file = testing::OpenOk(path);
    ASSERT_TRUE(file);
  }
  EXPECT_EQ(kept.size(), 1u);
}

} // namespace
} // namespace veq::host::docx
