// What list and show tell about a document: the seals with their state, and what a seal can
// bind to; and the new documents people start from.
#include "host/docx/docx_file.h"
#include "host/hosting/document_report.h"
#include "host/hosting/new_document.h"
#include "platform/text/text.h"
#include "src/entity/entity_text.h"
#include "src/entity/seal_state.h"
#include "tests/host/docx/docx_fixture.h"
#include "tests/support/form_field_xml.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>

namespace veq::host::hosting {
namespace {

using docx::testing::BuildDocx;
using docx::testing::DocxSpec;
using docx::testing::Paragraph;
using docx::testing::RelType;
using docx::testing::StoryPart;
using docx::testing::TempFolder;

// Tests the reports behind list and show. A two-section document with headers, footers, a table, a
// footnote, a comment and three legacy form fields is opened and turned into a BindingReport,
// whose text and JSON forms must carry the same facts. Seal summaries are checked against a
// hand-made model and, case by case, against what a full parse of the same seal text gives.
// JsonQuote's escaping, new documents built from paragraph lists, and CreateNewDocument's refusal
// to overwrite follow. OpenBytes writes the bytes as doc.docx and opens them, failing the test
// with the error when opening fails.
std::unique_ptr<docx::DocxFile> OpenBytes(const TempFolder& folder, const std::string& bytes) {
  std::string error;
  auto file = docx::DocxFile::Open(folder.Write("doc.docx", bytes), &error);
  EXPECT_NE(file, nullptr) << error;
  return file;
}

// Two sections with their own headers and footers, a table, a footnote, a comment and the
// three kinds of legacy form field.
std::string TwoSectionDocument() {
  // The first paragraph carries section 1's properties, so it ends section 1; the table and the
  // three form-field paragraphs fall in section 2, whose properties close the body.
  DocxSpec spec;
  spec.body =
      "<w:p><w:pPr><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rH1\"/>"
      "<w:footerReference w:type=\"default\" r:id=\"rF1\"/></w:sectPr></w:pPr>"
      "<w:r><w:t>Contract</w:t></w:r><w:r><w:footnoteReference w:id=\"1\"/></w:r>"
      "<w:commentRangeStart w:id=\"0\"/><w:r><w:commentReference w:id=\"0\"/></w:r></w:p>"
      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>Cell A</w:t></w:r></w:p></w:tc>"
      "<w:tc><w:p><w:r><w:t>Cell B</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
      "<w:p>" +
      test::LegacyFormFieldXml("<w:name w:val=\"Buyer\"/><w:textInput/>", " FORMTEXT ", "Li Lei") +
      "</w:p><w:p>" +
      test::LegacyFormFieldXml(
          "<w:name w:val=\"Agreed\"/><w:checkBox><w:default w:val=\"0\"/><w:checked/>"
          "</w:checkBox>",
          " FORMCHECKBOX ", "") +
      "</w:p><w:p>" +
      test::LegacyFormFieldXml(
          "<w:name w:val=\"City\"/><w:ddList><w:result w:val=\"1\"/>"
          "<w:listEntry w:val=\"Beijing\"/><w:listEntry w:val=\"Shanghai\"/></w:ddList>",
          " FORMDROPDOWN ", "") +
      "</w:p><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rH2\"/>"
      "<w:footerReference w:type=\"default\" r:id=\"rF2\"/></w:sectPr>";
  // Each section references its own default header and footer; the footnotes and comments parts
  // are linked once for the document.
  spec.rels = {
      {"rH1", RelType("header"), "header1.xml"},     {"rH2", RelType("header"), "header2.xml"},
      {"rF1", RelType("footer"), "footer1.xml"},     {"rF2", RelType("footer"), "footer2.xml"},
      {"rN", RelType("footnotes"), "footnotes.xml"}, {"rC", RelType("comments"), "comments.xml"}};
  spec.parts["word/header1.xml"] = StoryPart("hdr", Paragraph("Head one"));
  spec.parts["word/header2.xml"] = StoryPart("hdr", Paragraph("Head two"));
  spec.parts["word/footer1.xml"] = StoryPart("ftr", Paragraph("Foot one"));
  spec.parts["word/footer2.xml"] = StoryPart("ftr", Paragraph("Foot two"));
  spec.parts["word/footnotes.xml"] = StoryPart(
      "footnotes", "<w:footnote w:id=\"1\"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:t>See annex"
                   "</w:t></w:r></w:p></w:footnote>");
  spec.parts["word/comments.xml"] =
      StoryPart("comments", "<w:comment w:id=\"0\" w:author=\"Wang\"><w:p><w:r><w:annotationRef/>"
                            "</w:r><w:r><w:t>Check the date</w:t></w:r></w:p></w:comment>");
  return BuildDocx(spec);
}

// Holds the test Platform, whose time zone the seal times below use, and a temporary folder for
// written documents.
class DocumentReportTest : public ::testing::Test {
protected:
  test::TestPlatform test_;
  TempFolder folder_;
};

TEST_F(DocumentReportTest, ShowListsSectionsStoriesFormFieldsNotesAndProtection) {
  auto file = OpenBytes(folder_, TwoSectionDocument());
  ASSERT_NE(file, nullptr);
  const BindingReport report = BuildBindingReport(file->model());

  // The two sections, then the header and footer kinds, in Chinese ("document section", "header",
  // "footer") as the report lists them.
  EXPECT_EQ(report.section_items,
            (std::vector<std::string>{"文件节 1", "文件节 2", "页眉 ", "页脚 "}));
  // Control names come from the three form fields, in document order.
  EXPECT_EQ(report.control_names, (std::vector<std::string>{"Buyer", "Agreed", "City"}));

  struct Story {
    int section;
    bool header;
    std::string text;
  };
  // Ordered by section, header before footer; each is a default reference, reported as primary.
  const Story stories[] = {
      {1, true, "Head one"}, {1, false, "Foot one"}, {2, true, "Head two"}, {2, false, "Foot two"}};
  ASSERT_EQ(report.headers_footers.size(), std::size(stories));
  for (std::size_t i = 0; i < std::size(stories); ++i) {
    EXPECT_EQ(report.headers_footers[i].section, stories[i].section) << i;
    EXPECT_EQ(report.headers_footers[i].header, stories[i].header) << i;
    EXPECT_EQ(report.headers_footers[i].which, "primary") << i;
    EXPECT_EQ(report.headers_footers[i].text, stories[i].text) << i;
  }

  struct Field {
    std::string name;
    int type;
    std::string type_name;
    std::string value;
  };
  // Types 70, 71 and 83 are the numbers the report gives text, check box and drop-down fields; the
  // check box reports its checked state as "1", and the drop-down its selected entry, index 1 of
  // Beijing and Shanghai.
  const Field fields[] = {{"Buyer", 70, "text form field", "Li Lei"},
                          {"Agreed", 71, "check box form field", "1"},
                          {"City", 83, "drop-down form field", "Shanghai"}};
  ASSERT_EQ(report.form_fields.size(), std::size(fields));
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    EXPECT_EQ(report.form_fields[i].name, fields[i].name);
    EXPECT_EQ(report.form_fields[i].type, fields[i].type);
    EXPECT_EQ(report.form_fields[i].type_name, fields[i].type_name);
    EXPECT_EQ(report.form_fields[i].value, fields[i].value);
    // All three fields come after the paragraph that ends section 1.
    EXPECT_EQ(report.form_fields[i].section, 2) << fields[i].name;
  }
  EXPECT_EQ(report.fields.size(), 3u);

  ASSERT_EQ(report.notes.size(), 2u);
  EXPECT_EQ(report.notes[0].kind, "footnote");
  EXPECT_EQ(report.notes[0].text, "See annex");
  // The footnote's reference is in the first paragraph, so the note is placed in section 1.
  EXPECT_EQ(report.notes[0].section, 1);
  EXPECT_EQ(report.notes[1].kind, "comment");
  EXPECT_EQ(report.notes[1].author, "Wang");
  EXPECT_EQ(report.notes[1].text, "Check the date");
  EXPECT_EQ(report.protection_name, "none");

  // Both forms carry the same facts.
  const std::string text = FormatBindingReportText(report);
  const std::string json = FormatBindingReportJson(report);
  // Each string is searched with its quotes, so it must appear as a quoted value in both forms,
  // Chinese text included as UTF-8.
  for (const char* expected :
       {"\"文件节 1\"", "\"文件节 2\"", "\"页眉 \"", "\"页脚 \"", "\"Head two\"", "\"Li Lei\"",
        "\"Shanghai\"", "\"See annex\"", "\"Check the date\""}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    EXPECT_NE(json.find(expected), std::string::npos) << expected << "\n" << json;
  }
  // The text form gives the name, the type in words, its number and the quoted value.
  EXPECT_NE(text.find("Agreed: check box form field (71), value \"1\""), std::string::npos) << text;
  EXPECT_NE(json.find("\"type_name\": \"drop-down form field\""), std::string::npos) << json;
  // Fields are named in words beside their numbers too.
  EXPECT_NE(text.find("text form field (type 70), "), std::string::npos) << text;
  EXPECT_NE(json.find("\"kind_name\": \""), std::string::npos) << json;
}

TEST_F(DocumentReportTest, ListTellsEachSealsStateSignerTimeAndScope) {
  // A hand-made model: one sealed, floating control and one with no entity text.
  document::Document model;
  model.sections.resize(1);
  entity::SealEntity sealed;
  // Seal fields are held in the ANSI code page, so the UTF-8 literals are converted in and the
  // summary must convert them back.
  sealed.UserName = text::Utf8ToAnsi("张三");
  sealed.UserOrg = text::Utf8ToAnsi("测试公司");
  // Seconds since the epoch; in the test zone it is the local time expected below.
  sealed.SealTime = 1173103689;
  sealed.BindScope = text::Utf8ToAnsi("文件节 1|页眉 |");
  document::SealControl first;
  first.name = u"VEQESforWord1";
  first.floating = true;
  first.left = 30.5f;
  first.top = 12;
  first.width = first.height = 282;
  // Zero-based paragraph 2, which the summary numbers 3.
  first.place.paragraph = 2;
  // The entity is written as ANSI text and widened, as a control holds it.
  first.entity = text::AnsiToWide(entity::WriteEntityText(sealed));
  document::SealControl unsealed; // never drawn: no text yet
  unsealed.name = u"VEQESforWord2";
  unsealed.place.paragraph = 0;
  model.seals = {first, unsealed};

  const auto seals = SummariseSeals(model);
  ASSERT_EQ(seals.size(), 2u);
  EXPECT_EQ(seals[0].number, 1);
  EXPECT_EQ(seals[0].paragraph, 3);
  EXPECT_EQ(seals[0].state, "原始签章");
  EXPECT_EQ(seals[0].signer, "张三");
  EXPECT_EQ(seals[0].organisation, "测试公司");
  // Local time of the test Platform's zone (UTC+8).
  EXPECT_EQ(seals[0].seal_time, "2007年03月05日 22时08分09秒");
  EXPECT_EQ(seals[0].scope, "文件节 1|页眉 |");
  EXPECT_EQ(seals[1].number, 2);
  EXPECT_EQ(seals[1].state, "没有签章");
  EXPECT_EQ(seals[1].state_english, "not sealed");
  EXPECT_EQ(seals[1].seal_time, "");
  // A seal with no entity text gets the scope All| and an empty time.
  EXPECT_EQ(seals[1].scope, "All|");

  const std::string text = FormatSealsText(seals);
  EXPECT_NE(text.find("seal 1: VEQESforWord1\n  place: floating in paragraph 3 at 30.5, 12 pt"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("signer: 张三 (测试公司)"), std::string::npos) << text;
  EXPECT_NE(text.find("state: original (原始签章)"), std::string::npos) << text;
  const std::string json = FormatSealsJson(seals);
  EXPECT_NE(json.find("\"state\": \"没有签章\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"state_english\": \"not sealed\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"left\": 30.5"), std::string::npos) << json;
  // No seals give an empty JSON array followed by a newline.
  EXPECT_EQ(FormatSealsJson({}), "[]\n");
}

// The list converts only the start of a seal's text that holds the fields it shows; each seal
// must read as its whole text reads.
TEST_F(DocumentReportTest, ListReadsEachSealAsItsWholeTextReads) {
  // wide writes an entity as ANSI text and widens it; replaced swaps the first match of from for
  // to, failing the test if from is absent.
  auto wide = [](const entity::SealEntity& fields) {
    return text::AnsiToWide(entity::WriteEntityText(fields));
  };
  auto replaced = [](std::u16string text, std::u16string_view from, std::u16string_view to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::u16string::npos);
    return text.replace(at, from.size(), to);
  };
  // The field separator, used to place the cuts below and to prefix one case.
  const std::u16string separator = u"\r\n--END--\r\n";
  entity::SealEntity sealed;
  sealed.UserName = "NAME";
  sealed.UserOrg = text::Utf8ToAnsi("测试公司");
  sealed.BindScope = text::Utf8ToAnsi("文件节 1|");
  sealed.SealTime = 1173103689;
  sealed.SealHistory = "HISTORY";
  sealed.SealImage = "IMAGE";
  // Invalid and resealed variants give other seal states to compare; the resealed one also has no
  // history.
  entity::SealEntity invalid = sealed;
  invalid.Invalid = 1;
  entity::SealEntity resealed = sealed;
  resealed.Resealed = 1;
  resealed.SealHistory.clear();
  // Texts that end just after the sealing time, inside it and before it.
  const std::u16string whole = wide(sealed);
  // The index just past the 10 time digits and the separator after them, so EndsAfterTheTime keeps
  // the time whole while EndsInsideTheTime ends 3 digits before the time's end.
  const std::size_t time_end = whole.find(u"1173103689") + 10 + separator.size();
  // Cases: a 70000-character picture and a name holding a surrogate pair and a lone surrogate;
  // separator text inside a field; texts cut off after or inside the time or before the name; a
  // leading separator; another start marker; and an empty text.
  const struct {
    const char* name;
    std::u16string text;
  } cases[] = {
      {"LongPictureAndCharactersGbkLacks",
       replaced(replaced(wide(sealed), u"IMAGE", std::u16string(70000, u'A') + u"\U0001F600"),
                u"NAME", u"\u5F20\U0001F600\xD800\u0E01")},
      {"ResealedAfterInvalid", wide(sealed)},
      {"Invalid", wide(invalid)},
      {"Resealed", wide(resealed)},
      {"SeparatorRunsInFields",
       replaced(wide(sealed), u"HISTORY", u"--END--\r\n--END--\r\n\r\n--END--")},
      {"EndsAfterTheTime", whole.substr(0, time_end)},
      {"EndsInsideTheTime", whole.substr(0, time_end - separator.size() - 3)},
      {"FewFields", whole.substr(0, whole.find(u"NAME"))},
      {"StartsWithTheSeparator", separator + whole},
      {"OtherMarker", replaced(wide(sealed), u"VEQESealEntityBeging", u"Other")},
      {"Empty", u""},
  };
  for (const auto& c : cases) {
    document::Document model;
    model.sections.resize(1);
    document::SealControl seal;
    seal.entity = c.text;
    model.seals = {seal};
    // Whatever part of the text the list converts, each field must match the full parse of the
    // whole text, down to an empty time when that parse has none.
    const std::vector<SealSummary> seals = SummariseSeals(model);
    ASSERT_EQ(seals.size(), 1u) << c.name;
    entity::SealEntity expected;
    // The reference: the whole text narrowed to ANSI and parsed.
    entity::ParseEntityText(expected, text::WideToAnsi(c.text));
    EXPECT_EQ(seals[0].state_english, SealStateWord(entity::GetSealState(expected))) << c.name;
    EXPECT_EQ(seals[0].signer, text::AnsiToUtf8(expected.UserName)) << c.name;
    EXPECT_EQ(seals[0].organisation, text::AnsiToUtf8(expected.UserOrg)) << c.name;
    EXPECT_EQ(seals[0].scope, text::AnsiToUtf8(expected.BindScope)) << c.name;
    EXPECT_EQ(seals[0].seal_time, expected.SealTime > 0
                                      ? text::AnsiToUtf8(text::FormatSealTime(expected.SealTime))
                                      : "")
        << c.name;
  }
}

TEST(JsonQuoteTest, EscapesWhatJsonCannotHoldAsIs) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\r\nnext\ttab", "\"line\\r\\nnext\\ttab\""},
      {std::string("\x01\x0c", 2), "\"\\u0001\\f\""},
      {"bad \xff byte", "\"bad \xef\xbf\xbd byte\""},
      {"签章", "\"签章\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JsonQuote(c.in), c.out) << c.in;
}

// An empty list still gives one empty paragraph; each paragraph ends in \r in the section text,
// and markup characters come back as written.
TEST_F(DocumentReportTest, NewDocumentsHoldOneSectionWithTheGivenParagraphs) {
  const struct {
    std::vector<std::string> paragraphs;
    int paragraph_count;
    std::u16string text;
  } cases[] = {
      {{}, 1, u"\r"},
      {{"One", "", "A < B & \"C\""}, 3, u"One\r\rA < B & \"C\"\r"},
      {{"电子签章"}, 1, u"\u7535\u5B50\u7B7E\u7AE0\r"},
  };
  for (const auto& c : cases) {
    auto file = OpenBytes(folder_, NewDocumentBytes(c.paragraphs));
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->model().sections.size(), 1u);
    EXPECT_EQ(file->model().paragraph_count, c.paragraph_count);
    EXPECT_EQ(file->SectionText(0), c.text);
  }
}

// The second call must fail with an error saying the file exists and leave the first document's
// bytes unchanged.
TEST_F(DocumentReportTest, NewDocumentNeverReplacesAFile) {
  const std::string path = folder_.File("new.docx");
  std::string error;
  ASSERT_TRUE(CreateNewDocument(path, {"First"}, &error)) << error;
  const std::string bytes = docx::testing::ReadFile(path);
  EXPECT_FALSE(CreateNewDocument(path, {"Second"}, &error));
  EXPECT_NE(error.find("exists"), std::string::npos) << error;
  EXPECT_EQ(docx::testing::ReadFile(path), bytes);
}

} // namespace
} // namespace veq::host::hosting
