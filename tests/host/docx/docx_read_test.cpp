// Reading documents into the model: sections, headers and footers, the text of ranges,
// fields, form fields, notes, shapes and controls, protection.
#include "host/docx/docx_file.h"
#include "tests/host/docx/docx_fixture.h"
#include "tests/support/form_field_xml.h"

#include <gtest/gtest.h>

namespace veq::host::docx {
namespace {

using testing::BuildDocx;
using testing::ControlPart;
using testing::DocxSpec;
using testing::kInlinePictureRun;
using testing::Paragraph;
using testing::RelType;
using testing::StoryPart;
using testing::TempFolder;

// A notes part of `root` with a separator item (id -1) and a real item (id 1) whose first run
// holds the reference mark. The tests expect one note whose text is just "Foot one" or "End one",
// so neither the separator nor the mark counts.
std::string Notes(const std::string& root, const std::string& item, const std::string& text) {
  return StoryPart(root, "<w:" + item +
                             " w:type=\"separator\" w:id=\"-1\"><w:p><w:r>"
                             "<w:separator/></w:r></w:p></w:" +
                             item + "><w:" + item + " w:id=\"1\"><w:p><w:r><w:" + item +
                             "Ref/></w:r><w:r><w:t>" + text + "</w:t></w:r></w:p></w:" + item +
                             ">");
}

// Notes, comments and a text box picture are available to every case.
DocxSpec WithStories(const std::string& body) {
  DocxSpec spec;
  spec.body = body;
  // The three relationships point at parts that the lines below add under word/, so every story
  // resolves.
  spec.rels = {{"rIdF", RelType("footnotes"), "footnotes.xml"},
               {"rIdE", RelType("endnotes"), "endnotes.xml"},
               {"rIdC", RelType("comments"), "comments.xml"}};
  spec.parts["word/footnotes.xml"] = Notes("footnotes", "footnote", "Foot one");
  spec.parts["word/endnotes.xml"] = Notes("endnotes", "endnote", "End one");
  // One comment by "Li" with two paragraphs; its annotation mark must not show in the text, and
  // its paragraphs join as "Look\ragain".
  spec.parts["word/comments.xml"] = StoryPart(
      "comments", "<w:comment w:id=\"0\" w:author=\"Li\"><w:p><w:r><w:annotationRef/></w:r>"
                  "<w:r><w:t>Look</w:t></w:r></w:p><w:p><w:r><w:t>again</w:t></w:r></w:p>"
                  "</w:comment>");
  return spec;
}

// Every call writes doc.docx in the same folder, so a second call replaces the first file.
std::unique_ptr<DocxFile> OpenSpec(const TempFolder& folder, const DocxSpec& spec) {
  std::string error;
  auto file = DocxFile::Open(folder.Write("doc.docx", BuildDocx(spec)), &error);
  EXPECT_NE(file, nullptr) << error;
  return file;
}

// Offsets and sizes are EMUs at 12700 per point: 254000 gives 20 pt left, 127000 gives 10 pt top,
// and 2540000 × 1270000 gives 200 × 100 pt.
const std::string kAnchoredTextBox =
    "<w:r><w:drawing><wp:anchor><wp:positionH relativeFrom=\"column\"><wp:posOffset>254000"
    "</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>"
    "127000</wp:posOffset></wp:positionV><wp:extent cx=\"2540000\" cy=\"1270000\"/>"
    "<wp:docPr id=\"2\" name=\"Text Box 2\"/><a:graphic><a:graphicData "
    "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp>"
    "<wps:txbx><w:txbxContent><w:p><w:r><w:t>Boxed</w:t></w:r></w:p></w:txbxContent></wps:txbx>"
    "<wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>";

struct TextCase {
  const char* name;
  std::string body;
  // Every unit of the section's text, including the final paragraph mark.
  std::u16string expected;
};

// Each case's body is wrapped by WithStories, so its note and comment references have stories to
// point at.
class RangeTextTest : public ::testing::TestWithParam<TextCase> {};

// Each body must read as exactly one section.
TEST_P(RangeTextTest, SectionTextFollowsTheRule) {
  TempFolder folder;
  auto file = OpenSpec(folder, WithStories(GetParam().body));
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->model().sections.size(), 1u);
  EXPECT_EQ(file->SectionText(0), GetParam().expected);
}

// A tab, a line break, a page break, a column break, a non-breaking hyphen and an optional hyphen,
// which the case below expects as \t, \v, \f, \x0E, \x1E and \x1F, in that order.
const std::string kBreaks =
    "<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:br w:type=\"page\"/>"
    "<w:t>d</w:t><w:br w:type=\"column\"/><w:noBreakHyphen/><w:softHyphen/></w:r></w:p>";

// In TableCellsAndRows each cell ends with its last paragraph mark plus \a, and the row ends with
// \r\a: "a\r\a", then "b\rc\r\a", then "\r\a", then the empty paragraph's \r. Field codes between
// begin and separate are dropped. Footnote and endnote references each give \x02, a comment
// reference gives \x05 and a range start gives nothing. Inserted and deleted text are both kept. A
// four-byte UTF-8 sequence becomes a surrogate pair, while w:sym D800 gives a single lone unit.
INSTANTIATE_TEST_SUITE_P(
    Cases, RangeTextTest,
    ::testing::Values(
        TextCase{"Paragraphs", Paragraph("abc") + Paragraph(""), u"abc\r\r"},
        TextCase{"TabsAndBreaks", kBreaks, u"a\tb\vc\fd\x0E\x1E\x1F\r"},
        TextCase{"TableCellsAndRows",
                 "<w:tbl><w:tr><w:tc>" + Paragraph("a") + "</w:tc><w:tc>" + Paragraph("b") +
                     Paragraph("c") + "</w:tc></w:tr></w:tbl>" + Paragraph(""),
                 u"a\r\ab\rc\r\a\r\a\r"},
        TextCase{"ComplexFieldShowsResultOnly",
                 "<w:p><w:r><w:t>p</w:t></w:r><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
                 "<w:r><w:instrText> PAGE </w:instrText></w:r><w:r><w:fldChar "
                 "w:fldCharType=\"separate\"/></w:r><w:r><w:t>7</w:t></w:r><w:r><w:fldChar "
                 "w:fldCharType=\"end\"/></w:r></w:p>",
                 u"p7\r"},
        TextCase{"SimpleFieldShowsResult",
                 "<w:p><w:fldSimple w:instr=\" DATE \"><w:r><w:t>2024-01-02</w:t></w:r>"
                 "</w:fldSimple></w:p>",
                 u"2024-01-02\r"},
        TextCase{"InlinePictureIsOneCharacter", "<w:p>" + kInlinePictureRun + "</w:p>", u"\x01\r"},
        TextCase{"FloatingShapeAddsNothing",
                 "<w:p><w:r><w:t>x</w:t></w:r>" + kAnchoredTextBox + "</w:p>", u"x\r"},
        TextCase{"NoteAndCommentReferences",
                 "<w:p><w:r><w:t>n</w:t></w:r><w:r><w:footnoteReference w:id=\"1\"/></w:r>"
                 "<w:r><w:endnoteReference w:id=\"1\"/></w:r><w:commentRangeStart w:id=\"0\"/>"
                 "<w:r><w:commentReference w:id=\"0\"/></w:r></w:p>",
                 u"n\x02\x02\x05\r"},
        TextCase{"HyperlinksContentControlsAndRevisions",
                 "<w:p><w:hyperlink r:id=\"x\"><w:r><w:t>h</w:t></w:r></w:hyperlink><w:sdt>"
                 "<w:sdtContent><w:r><w:t>s</w:t></w:r></w:sdtContent></w:sdt><w:ins><w:r>"
                 "<w:t>i</w:t></w:r></w:ins><w:del><w:r><w:delText>d</w:delText></w:r></w:del>"
                 "</w:p>",
                 u"hsid\r"},
        TextCase{"ChineseText", Paragraph("\xE5\x8D\xB0\xE7\xAB\xA0"), u"\u5370\u7AE0\r"},
        // Units of one, two and three bytes, a symbol that is half a surrogate pair, and a
        // text longer than the pieces a section's text is kept in.
        TextCase{"EveryKindOfUnit",
                 "<w:p><w:r><w:t>\xC3\xA9\xE5\x8D\xB0\xF0\x9F\x98\x80</w:t><w:sym "
                 "w:char=\"D800\"/></w:r></w:p>" +
                     Paragraph(std::string(40000, 'a') + "\xE5\x8D\xB0"),
                 u"\u00E9\u5370\U0001F600\xD800\r" + std::u16string(40000, u'a') + u"\u5370\r"}),
    [](const auto& info) { return std::string(info.param.name); });

// The first section ends at the paragraph whose properties hold a sectPr, so its text ends in \f
// rather than \r; the body's last sectPr closes the second section.
TEST(DocxReadTest, SectionsEndAtEachBreakWithHeadersAndFootersByType) {
  DocxSpec spec;
  spec.body =
      "<w:p><w:pPr><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rH1\"/>"
      "<w:headerReference w:type=\"first\" r:id=\"rH2\"/><w:footerReference w:type=\"even\" "
      "r:id=\"rF1\"/></w:sectPr></w:pPr><w:r><w:t>One</w:t></w:r></w:p>" +
      Paragraph("Two") +
      "<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rF2\"/></w:sectPr>";
  spec.rels = {{"rH1", RelType("header"), "header1.xml"},
               {"rH2", RelType("header"), "header2.xml"},
               {"rF1", RelType("footer"), "footer1.xml"},
               {"rF2", RelType("footer"), "footer2.xml"}};
  spec.parts["word/header1.xml"] = StoryPart("hdr", Paragraph("Head A1"));
  spec.parts["word/header2.xml"] = StoryPart("hdr", Paragraph("First") + Paragraph("page"));
  spec.parts["word/footer1.xml"] = StoryPart("ftr", Paragraph("Even foot"));
  spec.parts["word/footer2.xml"] = StoryPart("ftr", Paragraph("Last foot"));
  TempFolder folder;
  auto file = OpenSpec(folder, spec);
  ASSERT_NE(file, nullptr);
  const auto& sections = file->model().sections;
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(file->SectionText(0), u"One\f");
  EXPECT_EQ(file->SectionText(1), u"Two\r");

  using document::kEvenPages;
  using document::kFirstPage;
  using document::kPrimary;
  EXPECT_EQ(sections[0].headers[kPrimary].text, u"Head A1");
  // Story text joins its paragraphs with \r and has no final mark, so two paragraphs give
  // "First\rpage".
  EXPECT_EQ(sections[0].headers[kFirstPage].text, u"First\rpage");
  // The first section references no even header and no primary footer, so those slots do not
  // exist.
  EXPECT_FALSE(sections[0].headers[kEvenPages].exists);
  EXPECT_FALSE(sections[0].footers[kPrimary].exists);
  EXPECT_EQ(sections[0].footers[kEvenPages].text, u"Even foot");
  // The second section links to the first one's headers and has its own primary footer.
  EXPECT_TRUE(sections[1].headers[kPrimary].linked);
  EXPECT_EQ(sections[1].headers[kPrimary].text, u"Head A1");
  EXPECT_FALSE(sections[1].footers[kPrimary].linked);
  EXPECT_EQ(sections[1].footers[kPrimary].text, u"Last foot");
  // The second section names only a primary footer, so its even footer is the first section's.
  EXPECT_EQ(sections[1].footers[kEvenPages].text, u"Even foot");
}

TEST(DocxReadTest, FieldsKeepTypeKindCodeAndResult) {
  TempFolder folder;
  auto file = OpenSpec(
      folder, WithStories("<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r>"
                          "<w:instrText xml:space=\"preserve\"> PAGE </w:instrText></w:r><w:r>"
                          "<w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>3</w:t></w:r>"
                          "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>"
                          "<w:p><w:fldSimple w:instr=\" XE &quot;entry&quot; \"/></w:p>"));
  ASSERT_NE(file, nullptr);
  const auto& fields = file->model().fields;
  ASSERT_EQ(fields.size(), 2u);
  // The test pairs PAGE with type 33 and a warm kind, and XE with type 4 and a cold kind; the XE
  // field has no result runs, so its result is empty.
  EXPECT_EQ(fields[0].type, 33);
  EXPECT_EQ(fields[0].kind, document::kFieldKindWarm);
  // The code keeps its surrounding spaces.
  EXPECT_EQ(fields[0].code, u" PAGE ");
  EXPECT_EQ(fields[0].result, u"3");
  EXPECT_EQ(fields[1].type, 4);
  EXPECT_EQ(fields[1].kind, document::kFieldKindCold);
  EXPECT_EQ(fields[1].result, u"");
}

TEST(DocxReadTest, LegacyFormFieldsOfAllThreeKinds) {
  const auto field = test::LegacyFormFieldXml;
  const std::string body =
      "<w:p>" + field("<w:name w:val=\"T1\"/><w:textInput/>", " FORMTEXT ", "typed") + "</w:p>" +
      "<w:p>" +
      field("<w:name w:val=\"Check1\"/><w:checkBox><w:default w:val=\"0\"/>"
            "<w:checked/></w:checkBox>",
            " FORMCHECKBOX ", "") +
      "</w:p>" + "<w:p>" +
      field("<w:name w:val=\"D1\"/><w:ddList><w:result w:val=\"1\"/>"
            "<w:listEntry w:val=\"red\"/><w:listEntry w:val=\"blue\"/></w:ddList>",
            " FORMDROPDOWN ", "") +
      "</w:p>";
  TempFolder folder;
  auto file = OpenSpec(folder, WithStories(body));
  ASSERT_NE(file, nullptr);
  const auto& model = file->model();
  ASSERT_EQ(model.form_fields.size(), 3u);
  ASSERT_EQ(model.fields.size(), 3u);

  const auto& text = model.form_fields[0];
  // The text, check box and drop-down kinds read as types 70, 71 and 83, and the matching entry of
  // `fields` carries the same type.
  EXPECT_EQ(text.type, 70);
  EXPECT_EQ(text.name, u"T1");
  EXPECT_EQ(text.result, u"typed");
  EXPECT_EQ(text.range_text, u"typed");

  const auto& box = model.form_fields[1];
  EXPECT_EQ(box.type, 71);
  EXPECT_EQ(box.name, u"Check1");
  // The checked element wins over the check box's default of 0.
  EXPECT_TRUE(box.checkbox_value);

  const auto& list = model.form_fields[2];
  EXPECT_EQ(list.type, 83);
  EXPECT_EQ(list.dropdown_entries, (std::vector<std::u16string>{u"red", u"blue"}));
  // The XML result 1 is the zero-based index of "blue", and it is read here as 2.
  EXPECT_EQ(list.dropdown_value, 2);
  EXPECT_EQ(list.result, u"blue");

  EXPECT_EQ(model.fields[2].type, 83);
  // form_field is the index into form_fields that links this field to its form field.
  EXPECT_EQ(model.fields[2].form_field, 2);
  // The drop-down shows its entry in the text even without result runs.
  EXPECT_EQ(file->SectionText(0), u"typed\r\rblue\r");
}

TEST(DocxReadTest, NotesAndCommentsWithTheirText) {
  TempFolder folder;
  auto file =
      OpenSpec(folder, WithStories(Paragraph("x") +
                                   "<w:p><w:r><w:footnoteReference w:id=\"1\"/></w:r><w:r>"
                                   "<w:endnoteReference w:id=\"1\"/></w:r><w:r><w:commentReference "
                                   "w:id=\"0\"/></w:r></w:p>"));
  ASSERT_NE(file, nullptr);
  const auto& model = file->model();
  ASSERT_EQ(model.footnotes.size(), 1u);
  ASSERT_EQ(model.endnotes.size(), 1u);
  ASSERT_EQ(model.comments.size(), 1u);
  EXPECT_EQ(model.footnotes[0].text, u"Foot one");
  EXPECT_EQ(model.endnotes[0].text, u"End one");
  EXPECT_EQ(model.comments[0].text, u"Look\ragain");
  EXPECT_EQ(model.comments[0].author, u"Li");
  EXPECT_EQ(model.footnotes[0].place.section, 0);
  // The references sit in the second paragraph, index 1 of section 0.
  EXPECT_EQ(model.footnotes[0].place.paragraph, 1);
  // FootnotesIn gives the indices of the notes placed in a section.
  EXPECT_EQ(model.FootnotesIn(0), std::vector<int>{0});
}

TEST(DocxReadTest, InlineAndFloatingShapesWithSizesAndText) {
  const std::string word_art =
      "<w:r><w:pict><v:shape id=\"WordArt1\" style=\"position:absolute;margin-left:36pt;"
      "margin-top:1in;width:144pt;height:2.54cm\"><v:textpath string=\"Seal here\"/></v:shape>"
      "</w:pict></w:r>";
  TempFolder folder;
  auto file = OpenSpec(
      folder, WithStories("<w:p>" + kInlinePictureRun + kAnchoredTextBox + word_art + "</w:p>"));
  ASSERT_NE(file, nullptr);
  const auto& model = file->model();
  ASSERT_EQ(model.inline_shapes.size(), 1u);
  EXPECT_EQ(model.inline_shapes[0].type, document::kInlinePicture);
  EXPECT_FLOAT_EQ(model.inline_shapes[0].width, 100);
  EXPECT_FLOAT_EQ(model.inline_shapes[0].height, 50);

  // The inline picture counts only among inline_shapes, so shapes holds the text box and then the
  // text-effect shape, in document order.
  ASSERT_EQ(model.shapes.size(), 2u);
  const auto& box = model.shapes[0];
  EXPECT_EQ(box.type, document::kShapeTextBox);
  EXPECT_EQ(box.name, u"Text Box 2");
  // 254000 EMUs over 12700 per point gives 20.
  EXPECT_FLOAT_EQ(box.left, 20);
  EXPECT_FLOAT_EQ(box.top, 10);
  EXPECT_FLOAT_EQ(box.width, 200);
  EXPECT_TRUE(box.has_text_frame);
  EXPECT_EQ(box.text_frame_text, u"Boxed");

  const auto& art = model.shapes[1];
  EXPECT_EQ(art.type, document::kShapeTextEffect);
  EXPECT_EQ(art.text_effect_text, u"Seal here");
  EXPECT_FLOAT_EQ(art.left, 36);
  // 1in is 72 pt.
  EXPECT_FLOAT_EQ(art.top, 72);
  EXPECT_FLOAT_EQ(art.width, 144);
  // 2.54cm is one inch (72 pt), but the unit conversion may not land on it exactly, hence the
  // tolerance.
  EXPECT_NEAR(art.height, 72, 0.001);
}

TEST(DocxReadTest, ActiveXControlsInlineAndFloatingWithTheirState) {
  // One control inline in w:object and one floating inside w:pict, whose absolute position gives
  // the seal's left and top.
  DocxSpec spec = WithStories(
      "<w:p><w:r><w:object w:dxaOrig=\"1440\" w:dyaOrig=\"360\"><v:shape id=\"_x0000_i1025\" "
      "style=\"width:72pt;height:18pt\"/><w:control r:id=\"rX1\" w:name=\"T1\" "
      "w:shapeid=\"_x0000_i1025\"/></w:object></w:r></w:p>"
      "<w:p><w:r><w:pict><v:shape id=\"_x0000_s2049\" style=\"position:absolute;"
      "margin-left:10pt;margin-top:20pt;width:100pt;height:100pt\"><v:imagedata r:id=\"rI\"/>"
      "</v:shape><w:control r:id=\"rX2\" w:name=\"Seal1\" w:shapeid=\"_x0000_s2049\"/></w:pict>"
      "</w:r></w:p>");
  spec.rels.push_back({"rX1", RelType("control"), "activeX/activeX1.xml"});
  spec.rels.push_back({"rX2", RelType("control"), "activeX/activeX2.xml"});
  spec.parts["word/activeX/activeX1.xml"] = ControlPart(
      "{8BD21D10-EC42-11CE-9E0D-00AA006002F3}", "<ax:ocxPr ax:name=\"Text\" ax:value=\"hello\"/>");
  // The &#13;&#10; references in the entity become \r\n in the model.
  spec.parts["word/activeX/activeX2.xml"] =
      ControlPart("{3D5EF625-4272-46FF-9CCF-9CF563A5FA0F}",
                  "<ax:ocxPr ax:name=\"_cx\" ax:value=\"5953\"/><ax:ocxPr ax:name=\"_cy\" "
                  "ax:value=\"5953\"/><ax:ocxPr ax:name=\"VEQSealEntity\" "
                  "ax:value=\"A&#13;&#10;--END--&#13;&#10;B\"/>");
  TempFolder folder;
  auto file = OpenSpec(folder, spec);
  ASSERT_NE(file, nullptr);
  const auto& model = file->model();

  ASSERT_EQ(model.inline_shapes.size(), 1u);
  const auto& inline_control = model.inline_shapes[0];
  EXPECT_EQ(inline_control.type, document::kInlineOleControl);
  ASSERT_TRUE(inline_control.ole.has_value());
  // The prog id comes from the class id in the control part, and the value comes from its "Text"
  // property.
  EXPECT_EQ(inline_control.ole->prog_id, u"Forms.TextBox.1");
  EXPECT_EQ(inline_control.ole->name, u"T1");
  EXPECT_EQ(inline_control.ole->value, u"hello");
  // An inline control stands in a field of its own, as the word processor shows it.
  ASSERT_EQ(model.fields.size(), 1u);
  EXPECT_EQ(model.fields[0].type, document::kFieldOcx);
  EXPECT_EQ(model.fields[0].kind, document::kFieldKindWarm);
  EXPECT_EQ(model.fields[0].inline_shape, 0);

  // The floating control adds no field, so fields holds only the inline control's field.
  ASSERT_EQ(model.shapes.size(), 1u);
  EXPECT_EQ(model.shapes[0].type, document::kShapeOleControl);
  EXPECT_EQ(model.shapes[0].ole->prog_id, u"VAVIDeredivAdur.VEQESforWord.1");
  ASSERT_EQ(model.seals.size(), 1u);
  const auto& seal = model.seals[0];
  EXPECT_EQ(seal.name, u"Seal1");
  // _cx is read from the property bag as 5953.
  EXPECT_EQ(seal.cx, 5953u);
  EXPECT_EQ(seal.entity, u"A\r\n--END--\r\nB");
  EXPECT_TRUE(seal.floating);
  EXPECT_FLOAT_EQ(seal.left, 10);
  EXPECT_FLOAT_EQ(seal.top, 20);
  // seal.shape is the index of the seal's shape in model.shapes.
  EXPECT_EQ(seal.shape, 0);
}

TEST(DocxReadTest, ProtectionWrittenByTheWordProcessorOpensWithItsPassword) {
  // Hash of "secret" with salt 00..0F and 100000 rounds, from
  // tests/fixtures/docx/protection_vector.py.
  DocxSpec spec = WithStories(Paragraph("x"));
  spec.rels.push_back({"rS", RelType("settings"), "settings.xml"});
  spec.parts["word/settings.xml"] = StoryPart(
      "settings", "<w:zoom w:percent=\"100\"/><w:documentProtection w:edit=\"forms\" "
                  "w:enforcement=\"1\" w:cryptProviderType=\"rsaFull\" "
                  "w:cryptAlgorithmClass=\"hash\" w:cryptAlgorithmType=\"typeAny\" "
                  "w:cryptAlgorithmSid=\"4\" w:cryptSpinCount=\"100000\" "
                  "w:hash=\"j9KyD5+WWHMy1lxz7ai98KQ1xJY=\" w:salt=\"AAECAwQFBgcICQoLDA0ODw==\"/>"
                  "<w:defaultTabStop w:val=\"420\"/>");
  TempFolder folder;
  auto file = OpenSpec(folder, spec);
  ASSERT_NE(file, nullptr);
  // edit="forms" with enforcement="1" reads as kAllowOnlyFormFields.
  EXPECT_EQ(file->model().protection.type, document::kAllowOnlyFormFields);
  EXPECT_TRUE(file->model().protection.has_password);
  // The check is case-sensitive: "Secret" fails where "secret" succeeds.
  EXPECT_FALSE(file->CheckProtectionPassword(u"Secret"));
  EXPECT_FALSE(file->Unprotect(u"wrong"));
  // A wrong password leaves the protection in place.
  EXPECT_EQ(file->model().protection.type, document::kAllowOnlyFormFields);
  EXPECT_TRUE(file->Unprotect(u"secret"));
  EXPECT_EQ(file->model().protection.type, document::kNoProtection);
}

} // namespace
} // namespace veq::host::docx
