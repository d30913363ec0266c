// The model a reading command gets from the document read in pieces (ReadDocumentModel) is the
// model the whole tree gives (DocxFile::Open), field for field, for every kind of document
// the host reads: the seal list and the binding report made from both are the same, and a
// document that one refuses the other refuses with the same line.
#include "host/docx/docx_file.h"
#include "host/hosting/document_report.h"
#include "host/hosting/new_document.h"
#include "tests/host/docx/docx_fixture.h"
#include "tests/support/form_field_xml.h"
#include "tests/support/test_platform.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace veq::host::docx {
namespace {

using testing::BuildDocx;
using testing::ControlPart;
using testing::DocxEntries;
using testing::DocxSpec;
using testing::ExpectSameSealControl;
using testing::kInlinePictureRun;
using testing::Paragraph;
using testing::RelType;
using testing::StoryPart;
using testing::TempFolder;

// ---- comparing models

void ExpectSamePlace(const document::Place& a, const document::Place& b, const std::string& at) {
  // Places match when both the section and the paragraph index agree. The text `at` labels which
  // item failed.
  EXPECT_EQ(a.section, b.section) << at;
  EXPECT_EQ(a.paragraph, b.paragraph) << at;
}

void ExpectSameOle(const std::optional<document::OleObject>& a,
                   const std::optional<document::OleObject>& b, const std::string& at) {
  // If only one side has an OLE object, the assertion stops this helper before it dereferences the
  // missing one.
  ASSERT_EQ(a.has_value(), b.has_value()) << at;
  if (!a)
    return;
  EXPECT_EQ(a->prog_id, b->prog_id) << at;
  EXPECT_EQ(a->class_id, b->class_id) << at;
  EXPECT_EQ(a->is_control, b->is_control) << at;
  EXPECT_EQ(a->name, b->name) << at;
  EXPECT_EQ(a->value, b->value) << at;
  EXPECT_EQ(a->seal, b->seal) << at;
}

// Compares every shape field, including the place and the optional OLE object. It then recurses
// into group items, appending " item i" to the label so a nested mismatch reads like "shape 3 item
// 0 item 1".
void ExpectSameShape(const document::Shape& a, const document::Shape& b, const std::string& at) {
  EXPECT_EQ(a.type, b.type) << at;
  EXPECT_EQ(a.name, b.name) << at;
  EXPECT_EQ(a.left, b.left) << at;
  EXPECT_EQ(a.top, b.top) << at;
  EXPECT_EQ(a.width, b.width) << at;
  EXPECT_EQ(a.height, b.height) << at;
  ExpectSamePlace(a.place, b.place, at);
  EXPECT_EQ(a.has_text_frame, b.has_text_frame) << at;
  EXPECT_EQ(a.text_frame_text, b.text_frame_text) << at;
  EXPECT_EQ(a.text_effect_text, b.text_effect_text) << at;
  ExpectSameOle(a.ole, b.ole, at);
  ASSERT_EQ(a.group_items.size(), b.group_items.size()) << at;
  for (std::size_t i = 0; i < a.group_items.size(); ++i)
    ExpectSameShape(a.group_items[i], b.group_items[i], at + " item " + std::to_string(i));
}

// Counts must match first. Text and author are compared only when `texts` is set, while places are
// always compared.
void ExpectSameNotes(const std::vector<document::Note>& a, const std::vector<document::Note>& b,
                     bool texts, const std::string& at) {
  ASSERT_EQ(a.size(), b.size()) << at;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (texts) {
      EXPECT_EQ(a[i].text, b[i].text) << at << " " << i;
      EXPECT_EQ(a[i].author, b[i].author) << at << " " << i;
    }
    ExpectSamePlace(a[i].place, b[i].place, at + " " + std::to_string(i));
  }
}

// Paragraph and section counts are checked even for the seals scope, because seal places refer to
// them.
void ExpectSameSeals(const document::Document& tree, const document::Document& streamed) {
  EXPECT_EQ(tree.paragraph_count, streamed.paragraph_count);
  EXPECT_EQ(tree.sections.size(), streamed.sections.size());
  ASSERT_EQ(tree.seals.size(), streamed.seals.size());
  for (std::size_t i = 0; i < tree.seals.size(); ++i)
    ExpectSameSealControl(tree.seals[i], streamed.seals[i], "seal " + std::to_string(i));
}

// Everything but the texts `body_text` leaves out (the sections' own texts) and, for a seals
// read, the stories it does not read.
void ExpectSameModel(const document::Document& tree, const document::Document& streamed,
                     ModelScope scope) {
  // kSeals stops after the seal list. kReport and kAll go on to fields, shapes, notes, protection
  // and headers and footers. kAll alone also compares section texts.
  ExpectSameSeals(tree, streamed);
  if (scope == ModelScope::kSeals)
    return;
  const bool body_text = scope == ModelScope::kAll;
  EXPECT_EQ(tree.full_name, streamed.full_name);
  ASSERT_EQ(tree.sections.size(), streamed.sections.size());
  for (std::size_t s = 0; s < tree.sections.size(); ++s) {
    const std::string at = "section " + std::to_string(s);
    // Outside kAll, the streamed reader must leave every section text empty, not merely differ
    // from the tree.
    if (body_text)
      EXPECT_EQ(tree.sections[s].text, streamed.sections[s].text) << at;
    else
      EXPECT_EQ(streamed.sections[s].text, u"") << at;
    // There are three header and three footer slots per section. Each is compared for existing,
    // linking and text.
    for (int k = 0; k < 3; ++k) {
      for (bool header : {true, false}) {
        const auto& a = (header ? tree.sections[s].headers : tree.sections[s].footers)[k];
        const auto& b = (header ? streamed.sections[s].headers : streamed.sections[s].footers)[k];
        const std::string which = at + (header ? " header " : " footer ") + std::to_string(k);
        EXPECT_EQ(a.exists, b.exists) << which;
        EXPECT_EQ(a.linked, b.linked) << which;
        EXPECT_EQ(a.text, b.text) << which;
      }
    }
  }
  ASSERT_EQ(tree.fields.size(), streamed.fields.size());
  for (std::size_t i = 0; i < tree.fields.size(); ++i) {
    const document::Field& a = tree.fields[i];
    const document::Field& b = streamed.fields[i];
    const std::string at = "field " + std::to_string(i);
    EXPECT_EQ(a.type, b.type) << at;
    EXPECT_EQ(a.kind, b.kind) << at;
    EXPECT_EQ(a.code, b.code) << at;
    EXPECT_EQ(a.result, b.result) << at;
    ExpectSamePlace(a.place, b.place, at);
    EXPECT_EQ(a.inline_shape, b.inline_shape) << at;
    EXPECT_EQ(a.form_field, b.form_field) << at;
  }
  ASSERT_EQ(tree.form_fields.size(), streamed.form_fields.size());
  for (std::size_t i = 0; i < tree.form_fields.size(); ++i) {
    const document::FormField& a = tree.form_fields[i];
    const document::FormField& b = streamed.form_fields[i];
    const std::string at = "form field " + std::to_string(i);
    EXPECT_EQ(a.type, b.type) << at;
    EXPECT_EQ(a.name, b.name) << at;
    EXPECT_EQ(a.result, b.result) << at;
    EXPECT_EQ(a.enabled, b.enabled) << at;
    EXPECT_EQ(a.checkbox_value, b.checkbox_value) << at;
    EXPECT_EQ(a.dropdown_entries, b.dropdown_entries) << at;
    EXPECT_EQ(a.dropdown_value, b.dropdown_value) << at;
    EXPECT_EQ(a.range_text, b.range_text) << at;
    ExpectSamePlace(a.place, b.place, at);
  }
  ASSERT_EQ(tree.inline_shapes.size(), streamed.inline_shapes.size());
  for (std::size_t i = 0; i < tree.inline_shapes.size(); ++i) {
    const document::InlineShape& a = tree.inline_shapes[i];
    const document::InlineShape& b = streamed.inline_shapes[i];
    const std::string at = "inline shape " + std::to_string(i);
    EXPECT_EQ(a.type, b.type) << at;
    EXPECT_EQ(a.width, b.width) << at;
    EXPECT_EQ(a.height, b.height) << at;
    ExpectSamePlace(a.place, b.place, at);
    ExpectSameOle(a.ole, b.ole, at);
  }
  ASSERT_EQ(tree.shapes.size(), streamed.shapes.size());
  for (std::size_t i = 0; i < tree.shapes.size(); ++i)
    ExpectSameShape(tree.shapes[i], streamed.shapes[i], "shape " + std::to_string(i));
  ExpectSameNotes(tree.comments, streamed.comments, true, "comment");
  ExpectSameNotes(tree.footnotes, streamed.footnotes, true, "footnote");
  ExpectSameNotes(tree.endnotes, streamed.endnotes, true, "endnote");
  EXPECT_EQ(tree.protection.type, streamed.protection.type);
  EXPECT_EQ(tree.protection.has_password, streamed.protection.has_password);
  EXPECT_EQ(tree.forms_design, streamed.forms_design);
}

// ---- the documents

std::string Notes(const std::string& root, const std::string& item, const std::string& text) {
  // Builds a notes story with a separator note (id -1) followed by note 1 holding `text`.
  // kNotesAndComments refers to footnote and endnote 1.
  return StoryPart(root, "<w:" + item +
                             " w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r>"
                             "</w:p></w:" +
                             item + "><w:" + item + " w:id=\"1\"><w:p><w:r><w:t>" + text +
                             "</w:t></w:r></w:p></w:" + item + ">");
}

// Gives each seal a distinct _cx of 4000 plus its number, so seal 1 is 4001 and seal 2 is 4002. A
// seal matched to the wrong control part shows up as a size mismatch. The entity uses CR LF
// entities and a UTF-8 byte sequence, so both readers must decode them alike.
std::string SealPart(int number) {
  const std::string n = std::to_string(number);
  return ControlPart("{3D5EF625-4272-46FF-9CCF-9CF563A5FA0F}",
                     "<ax:ocxPr ax:name=\"_cx\" ax:value=\"" + std::to_string(4000 + number) +
                         "\"/><ax:ocxPr ax:name=\"_cy\" ax:value=\"3000\"/><ax:ocxPr "
                         "ax:name=\"VEQSealEntity\" ax:value=\"seal " +
                         n + "&#13;&#10;--END--&#13;&#10;\xE5\x8D\xB0\"/>");
}

// A seal drawn inline (w:object) or floating (w:pict), naming the control relationship `rel`.
std::string InlineSeal(const std::string& rel, const std::string& name) {
  // The original size is 2268 twips, which is 2268 / 20 = 113.4 pt, matching the VML style. The
  // shape id is derived from `rel`, which ties the w:control back to its v:shape.
  return "<w:r><w:object w:dxaOrig=\"2268\" w:dyaOrig=\"2268\"><v:shape id=\"_x0000_i" + rel +
         "\" type=\"#_x0000_t75\" style=\"width:113.4pt;height:113.4pt\" o:ole=\"\">"
         "<v:imagedata r:id=\"rImg\" o:title=\"\"/></v:shape><w:control r:id=\"" +
         rel + "\" w:name=\"" + name + "\" w:shapeid=\"_x0000_i" + rel + "\"/></w:object></w:r>";
}

// Mixes points, inches and centimetres in one style (12.5pt, 1in = 72 pt, 3cm), so both readers'
// unit conversions are compared.
std::string FloatingSeal(const std::string& rel, const std::string& name) {
  return "<w:r><w:pict><v:shape id=\"_x0000_s" + rel +
         "\" type=\"#_x0000_t75\" style=\"position:absolute;margin-left:12.5pt;"
         "margin-top:1in;width:100pt;height:3cm;z-index:1\"><v:imagedata r:id=\"rImg\"/>"
         "</v:shape><w:control r:id=\"" +
         rel + "\" w:name=\"" + name + "\" w:shapeid=\"_x0000_s" + rel + "\"/></w:pict></w:r>";
}

// DrawingML offsets are in EMU, at 12 700 per point. The box sits 254 000 / 12 700 = 20 pt right
// and 10 pt down, and measures 200 × 100 pt.
const std::string kAnchoredTextBox =
    "<w:r><w:drawing><wp:anchor><wp:positionH relativeFrom=\"column\"><wp:posOffset>254000"
    "</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>"
    "127000</wp:posOffset></wp:positionV><wp:extent cx=\"2540000\" cy=\"1270000\"/>"
    "<wp:docPr id=\"2\" name=\"Text Box 2\"/><a:graphic><a:graphicData "
    "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp>"
    "<wps:txbx><w:txbxContent><w:p><w:r><w:t>Boxed</w:t></w:r></w:p>" +
    // A seal in a text box is the box's, not the document's.
    std::string("<w:p>") + InlineSeal("rSeal9", "BoxedSeal") +
    "</w:p></w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic>"
    "</wp:anchor></w:drawing></w:r>";

// Covers a WordArt text path, a line, a group, a VML text box with a paragraph, an unpositioned
// picture and an embedded OLE object with a ProgID. 2.54cm is exactly 72 pt.
const std::string kVmlShapes =
    "<w:r><w:pict><v:shape id=\"WordArt1\" style=\"position:absolute;margin-left:36pt;"
    "margin-top:1in;width:144pt;height:2.54cm\"><v:textpath string=\"Seal here\"/></v:shape>"
    "</w:pict></w:r><w:r><w:pict><v:line id=\"L1\" style=\"position:absolute;left:5pt;top:6pt\"/>"
    "</w:pict></w:r><w:r><w:pict><v:group id=\"G1\" style=\"position:absolute;width:10pt;"
    "height:10pt\"><v:rect/></v:group></w:pict></w:r><w:r><w:pict><v:shape id=\"TB\" "
    "style=\"position:absolute;width:50pt;height:20pt\"><v:textbox><w:txbxContent>" +
    Paragraph("vml box") +
    "</w:txbxContent></v:textbox></v:shape></w:pict></w:r><w:r><w:pict><v:shape id=\"P\" "
    "style=\"width:30pt;height:30pt\"><v:imagedata r:id=\"rImg\"/></v:shape></w:pict></w:r>"
    "<w:r><w:object w:dxaOrig=\"1440\" w:dyaOrig=\"720\"><v:shape id=\"O1\" "
    "style=\"width:72pt;height:36pt\"/><o:OLEObject Type=\"Embed\" ProgID=\"Excel.Sheet.12\" "
    "ShapeID=\"O1\" r:id=\"rOle\"/></w:object></w:r>";

// Builds three legacy form fields, one per paragraph: a text input with a result, a checked
// checkbox whose default is off, and a dropdown whose result is index 1 of its two entries.
std::string FormFields() {
  const auto field = test::LegacyFormFieldXml;
  return "<w:p>" + field("<w:name w:val=\"T1\"/><w:textInput/>", " FORMTEXT ", "typed") +
         "</w:p><w:p>" +
         field("<w:name w:val=\"Check1\"/><w:checkBox><w:default w:val=\"0\"/><w:checked/>"
               "</w:checkBox>",
               " FORMCHECKBOX ", "") +
         "</w:p><w:p>" +
         field("<w:name w:val=\"D1\"/><w:ddList><w:result w:val=\"1\"/><w:listEntry "
               "w:val=\"red\"/><w:listEntry w:val=\"blue\"/></w:ddList>",
               " FORMDROPDOWN ", "") +
         "</w:p>";
}

// Fields whose begin, separator and end stand in different blocks: what the reader keeps of
// a block must outlive it.
const std::string kFieldsAcrossBlocks =
    "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"><w:ffData><w:name w:val=\"Long\"/>"
    "<w:textInput/></w:ffData></w:fldChar></w:r><w:r><w:instrText> FORMTEXT </w:instrText>"
    "</w:r></w:p><w:tbl><w:tr><w:tc><w:p><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
    "<w:r><w:t>in a cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl><w:p><w:r><w:t>after</w:t></w:r>"
    "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
    "<w:r><w:instrText> PAGE </w:instrText></w:r></w:p>" +
    Paragraph("left open at the end");

// One paragraph refers to footnote 1, endnote 1 and comment 0, the ids the parts from WithParts
// define.
const std::string kNotesAndComments =
    "<w:p><w:r><w:t>n</w:t></w:r><w:r><w:footnoteReference w:id=\"1\"/></w:r><w:r>"
    "<w:endnoteReference w:id=\"1\"/></w:r><w:commentRangeStart w:id=\"0\"/><w:r>"
    "<w:commentReference w:id=\"0\"/></w:r></w:p>";

// A sectPr in a paragraph's properties closes a section at that paragraph. `references` decides
// which headers and footers that section gets.
std::string SectionBreak(const std::string& references) {
  return "<w:p><w:pPr><w:sectPr>" + references +
         "</w:sectPr></w:pPr><w:r><w:t>end of section"
         "</w:t></w:r></w:p>";
}

// Notes, comments, headers, footers, settings, two seals and the other controls every case
// may name.
DocxSpec WithParts(const std::string& body) {
  // Every case shares these relationships and parts, so a body may name any of them. Cases that
  // name none still carry the parts, and both readers must agree on them.
  DocxSpec spec;
  spec.body = body;
  spec.rels = {{"rIdF", RelType("footnotes"), "footnotes.xml"},
               {"rIdE", RelType("endnotes"), "endnotes.xml"},
               {"rIdC", RelType("comments"), "comments.xml"},
               {"rH1", RelType("header"), "header1.xml"},
               {"rH2", RelType("header"), "header2.xml"},
               {"rF1", RelType("footer"), "footer1.xml"},
               {"rS", RelType("settings"), "settings.xml"},
               {"rImg", RelType("image"), "media/seal.png"},
               {"rSeal1", RelType("control"), "activeX/activeX1.xml"},
               {"rSeal2", RelType("control"), "activeX/activeX2.xml"},
               {"rSeal9", RelType("control"), "activeX/activeX9.xml"},
               {"rText", RelType("control"), "activeX/activeX3.xml"}};
  spec.parts["word/footnotes.xml"] = Notes("footnotes", "footnote", "Foot one");
  spec.parts["word/endnotes.xml"] = Notes("endnotes", "endnote", "End one");
  spec.parts["word/comments.xml"] = StoryPart(
      "comments", "<w:comment w:id=\"0\" w:author=\"Li\"><w:p><w:r><w:t>Look</w:t></w:r></w:p>"
                  "<w:p><w:r><w:t>again</w:t></w:r></w:p></w:comment>");
  spec.parts["word/header1.xml"] =
      StoryPart("hdr", Paragraph("Head") + "<w:p><w:fldSimple w:instr=\" PAGE \"><w:r><w:t>1"
                                           "</w:t></w:r></w:fldSimple></w:p>");
  spec.parts["word/header2.xml"] = StoryPart("hdr", Paragraph("First head"));
  // The footer story carries a seal-shaped run too, so both readers' handling of a seal outside
  // the body is compared.
  spec.parts["word/footer1.xml"] = StoryPart("ftr", Paragraph("Foot") + InlineSeal("x", "y"));
  spec.parts["word/settings.xml"] =
      StoryPart("settings", "<w:documentProtection w:edit=\"comments\" w:enforcement=\"1\"/>"
                            "<w:formsDesign/>");
  spec.parts["word/media/seal.png"] = "\x89PNG\r\n\x1a\n";
  spec.parts["word/activeX/activeX1.xml"] = SealPart(1);
  spec.parts["word/activeX/activeX2.xml"] = SealPart(2);
  spec.parts["word/activeX/activeX9.xml"] = SealPart(9);
  spec.parts["word/activeX/activeX3.xml"] = ControlPart(
      "{8BD21D10-EC42-11CE-9E0D-00AA006002F3}", "<ax:ocxPr ax:name=\"Text\" ax:value=\"hello\"/>");
  return spec;
}

// The name becomes both file names, plain and "-strict". The body becomes the main part's body
// inside WithParts.
struct DocumentCase {
  const char* name;
  std::string body;
};

// These are the final section's properties: default and first-page headers plus a default footer.
// Several cases end with them.
const std::string kSectionProps =
    "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rH1\"/><w:headerReference "
    "w:type=\"first\" r:id=\"rH2\"/><w:footerReference w:type=\"default\" r:id=\"rF1\"/>"
    "</w:sectPr>";

// There are 19 cases. Each stresses one thing the streamed reader must keep across pieces: empty
// bodies, tables nested in cells and wrappers, revisions and alternate content, fields spanning
// blocks or left open, section breaks, and seals inline, floating, in fields, tables and
// fallbacks.
std::vector<DocumentCase> DocumentCases() {
  return {
      {"OneParagraph", Paragraph("x")},
      {"NoParagraphAtAll", "<w:sectPr/>"},
      {"OnlyATableOfSeals",
       "<w:tbl><w:tr><w:tc><w:p>" + InlineSeal("rSeal1", "S1") + "</w:p></w:tc></w:tr></w:tbl>"},
      {"TextTabsAndBreaks",
       "<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:br w:type=\"page\"/>"
       "<w:t>d</w:t><w:br w:type=\"column\"/><w:noBreakHyphen/><w:softHyphen/><w:cr/>"
       "<w:sym w:char=\"F04A\"/></w:r></w:p>" +
           Paragraph("\xE5\x8D\xB0\xE7\xAB\xA0 &amp; &lt;&#x41;&gt;")},
      {"TablesNestedAndWrapped",
       "<w:tbl><w:tr><w:tc>" + Paragraph("a") + "<w:tbl><w:tr><w:tc>" + Paragraph("in") +
           "</w:tc></w:tr></w:tbl></w:tc><w:sdt><w:sdtContent><w:tc>" + Paragraph("b") +
           "</w:tc></w:sdtContent></w:sdt></w:tr><w:customXml><w:tr><w:tc>" + Paragraph("c") +
           "</w:tc></w:tr></w:customXml></w:tbl>" + Paragraph("")},
      {"WrappersAndRevisions",
       "<w:sdt><w:sdtContent>" + Paragraph("s") +
           "</w:sdtContent></w:sdt><w:customXml><w:p><w:hyperlink r:id=\"x\"><w:r><w:t>h</w:t>"
           "</w:r></w:hyperlink><w:smartTag><w:r><w:t>t</w:t></w:r></w:smartTag></w:p>"
           "</w:customXml><w:ins>" +
           Paragraph("i") +
           "</w:ins><w:del><w:p><w:r><w:delText>d</w:delText></w:r></w:p></w:del>"
           "<mc:AlternateContent><mc:Choice Requires=\"w14\">" +
           Paragraph("choice") + "</mc:Choice><mc:Fallback>" + Paragraph("fallback") +
           "</mc:Fallback></mc:AlternateContent>"},
      {"Fields",
       "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText "
       "xml:space=\"preserve\"> PAGE </w:instrText></w:r><w:r><w:fldChar "
       "w:fldCharType=\"separate\"/></w:r><w:r><w:t>3</w:t></w:r><w:r><w:fldChar "
       "w:fldCharType=\"end\"/></w:r></w:p><w:p><w:fldSimple w:instr=\" XE &quot;entry&quot; "
       "\"/><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> IF </w:instrText>"
       "</w:r><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> DATE "
       "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>today"
       "</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r><w:r><w:fldChar "
       "w:fldCharType=\"separate\"/></w:r><w:r><w:t>yes</w:t></w:r><w:r><w:fldChar "
       "w:fldCharType=\"end\"/></w:r></w:p>"},
      {"FormFields", FormFields()},
      {"FieldsAcrossBlocks", kFieldsAcrossBlocks},
      {"NotesAndComments", Paragraph("x") + kNotesAndComments},
      {"SectionsWithHeadersAndFooters",
       SectionBreak("<w:headerReference w:type=\"default\" r:id=\"rH1\"/><w:headerReference "
                    "w:type=\"first\" r:id=\"rH2\"/>") +
           Paragraph("second") + SectionBreak("<w:footerReference r:id=\"rF1\"/>") +
           "<w:tbl><w:tr><w:tc><w:p><w:pPr><w:sectPr/></w:pPr></w:p></w:tc></w:tr></w:tbl>" +
           Paragraph("last") + kSectionProps},
      {"Shapes", "<w:p>" + kInlinePictureRun + kAnchoredTextBox + kVmlShapes + "</w:p>"},
      {"SealsInlineAndFloating",
       Paragraph("first") + "<w:p><w:r><w:t>x</w:t></w:r>" + InlineSeal("rSeal1", "VEQESforWord1") +
           "</w:p>" + Paragraph("") + "<w:p>" + FloatingSeal("rSeal2", "VEQESforWord2") + "</w:p>" +
           kSectionProps},
      {"SealsAmongFieldsAndControls",
       FormFields() +
           "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> "
           "MACROBUTTON x </w:instrText></w:r><w:r><w:fldChar "
           "w:fldCharType=\"separate\"/></w:r>" +
           InlineSeal("rSeal2", "InField") +
           "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p><w:p>" +
           InlineSeal("rText", "TextBox1") + "<w:sdt><w:sdtContent>" +
           FloatingSeal("rSeal1", "InControl") + "</w:sdtContent></w:sdt></w:p>"},
      {"SealsInTablesAndFallbacks",
       "<w:tbl><w:tr><w:tc>" + Paragraph("a") + "<w:p>" + FloatingSeal("rSeal1", "Cell") +
           "</w:p></w:tc></w:tr></w:tbl><mc:AlternateContent><mc:Choice Requires=\"w14\"><w:p>" +
           InlineSeal("rSeal2", "Chosen") + "</w:p></mc:Choice><mc:Fallback><w:p>" +
           InlineSeal("rSeal9", "NotChosen") + "</w:p></mc:Fallback></mc:AlternateContent>"},
      // Plain blocks whose text the whole read takes from the parser's events: runs of text,
      // tabs and carriage returns, references, empty texts, blanks between elements, cells,
      // rows and a nested table, around a section break.
      {"PlainTextRead",
       "<w:p>\n  <w:pPr><w:jc w:val=\"center\"/></w:pPr>\n  <w:r><w:rPr><w:b/></w:rPr>"
       "<w:t xml:space=\"preserve\"> a &amp; b </w:t><w:tab/><w:t>\xE5\x8D\xB0&#x41;</w:t>"
       "</w:r>\n  <w:proofErr w:type=\"spellStart\"/><w:r><w:t/><w:cr/><w:t></w:t>"
       "<w:lastRenderedPageBreak/><w:t>c</w:t></w:r><w:bookmarkStart w:id=\"1\" w:name=\"b\"/>"
       "<w:bookmarkEnd w:id=\"1\"/>\n</w:p>\n<w:p/><w:tbl><w:tblPr/><w:tblGrid/><w:tr><w:trPr/>"
       "<w:tc><w:tcPr/>" +
           Paragraph("one") + Paragraph("two") + "</w:tc><w:tc><w:tbl><w:tr><w:tc>" +
           Paragraph("inner") + "</w:tc></w:tr></w:tbl>" + Paragraph("") +
           "</w:tc></w:tr>\n<w:tr><w:tc>" + Paragraph("row two") + "</w:tc></w:tr></w:tbl>" +
           SectionBreak("") + Paragraph("after the break") +
           "<w:p><w:r><w:t>x</w:t><w:br/><w:t>y</w:t></w:r></w:p>" + Paragraph("z") +
           kSectionProps},
      // Blocks a reading command passes over while they hold only paragraphs, runs and text,
      // each turning out to hold what it reads, and plain ones counted between them.
      {"PlainUntilSomethingIsRead",
       "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t "
       "xml:space=\"preserve\">a &amp; b</w:t></w:r><w:proofErr w:type=\"spellStart\"/>"
       "<w:bookmarkStart w:id=\"0\" w:name=\"x&amp;y&#x41;\"/>" +
           InlineSeal("rSeal1", "AfterText") +
           "</w:p><w:p><w:r><w:t>x</w:t><w:tab/></w:r><w:fldSimple w:instr=\" PAGE \"><w:r>"
           "<w:t>1</w:t></w:r></w:fldSimple></w:p><w:p><w:r><w:t>a</w:t></w:r><w:sdt>"
           "<w:sdtContent>" +
           FloatingSeal("rSeal2", "InControl") +
           "</w:sdtContent></w:sdt></w:p><w:tbl><w:tblPr/><w:tr><w:trPr/><w:tc><w:tcPr/>" +
           Paragraph("plain cell") + "<w:tbl><w:tr><w:tc>" + Paragraph("inner") +
           Paragraph("inner two") +
           "</w:tc></w:tr></w:tbl></w:tc></w:tr></w:tbl><w:tbl><w:tr>"
           "<w:tc>" +
           Paragraph("a") + "<w:tbl><w:tr><w:tc>" + Paragraph("in") + "<w:p>" +
           InlineSeal("rSeal9", "Nested") +
           "</w:p></w:tc></w:tr></w:tbl></w:tc></w:tr></w:tbl><w:p><w:r><w:t>b</w:t></w:r><w:r>"
           "<w:t><![CDATA[c]]></w:t></w:r></w:p><w:p><w:r><w:t>d</w:t><!-- note --></w:r>"
           "<?pi x?></w:p><w:p><w:pPr><w:jc w:val=\"left\"/><w:sectPr/></w:pPr><w:r><w:t>e</w:t>"
           "</w:r></w:p><w:p><w:r><w:t>f</w:t><w:br/></w:r><w:r><w:footnoteReference "
           "w:id=\"1\"/></w:r></w:p><w:p><w:r><w:t>g</w:t></w:r><w:r><w:fldChar "
           "w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> DATE </w:instrText></w:r><w:r>"
           "<w:fldChar w:fldCharType=\"separate\"/></w:r></w:p>" +
           Paragraph("within the field's result") + "<w:tbl><w:tr><w:tc>" +
           Paragraph("a cell in the result") +
           "</w:tc></w:tr></w:tbl><w:p><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>" +
           Paragraph("after") + "<w:p><w:r><w:t>h</w:t><w:sym w:char=\"F04A\"/></w:r></w:p><w:p>" +
           FloatingSeal("rSeal1", "Last") + "</w:p>"},
      {"CoverPage", testing::CoverPageDocument().body},
      {"BlanksAndCommentsBetweenBlocks",
       "\n  <!-- a note -->\n  " + Paragraph("a") + "\n  <?pi x?>\n" + Paragraph("b") + "\n"},
  };
}

// Strict documents name the same vocabularies under other URIs.
std::string Strict(const std::string& text) {
  // For each of the three families, the 2006 transitional prefix is replaced with the strict
  // prefix, which drops the "2006/" segment. The search resumes at the replaced position; the new
  // text holds no copy of `from`, so the loop always advances.
  std::string out = text;
  for (const char* family : {"wordprocessingml/", "officeDocument/", "drawingml/"}) {
    const std::string from = std::string("http://schemas.openxmlformats.org/") + family + "2006/";
    const std::string to = std::string("http://purl.oclc.org/ooxml/") + family;
    for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at))
      out.replace(at, from.size(), to);
  }
  return out;
}

// Every part goes through Strict, relationship and content-type parts included, and is then
// rezipped with its original name.
std::string StrictDocx(const DocxSpec& spec) {
  std::vector<ZipEntry> entries;
  for (const ZipEntry& entry : DocxEntries(spec))
    entries.push_back(MakeZipEntry(entry.name, Strict(entry.data)));
  return WriteZip(entries);
}

// A new document with seals put in by the host itself, inline and floating.
std::string SealedByTheHost(const TempFolder& folder) {
  // The document is made by the host's own writer, not by BuildDocx, so output from the host's
  // writer is compared as well.
  const std::string path = folder.Write("host.docx", hosting::NewDocumentBytes({"one", "two"}));
  std::string error;
  auto file = DocxFile::Open(path, &error);
  EXPECT_NE(file, nullptr) << error;
  NewSeal seal;
  seal.cx = seal.cy = 4000;
  seal.entity = u"entity \u5370";
  seal.fallback_png = "\x89PNG\r\n\x1a\n";
  file->InsertSeal(seal);
  // The same NewSeal is reused with only its placement changed. Both seals therefore carry the
  // same size, entity and picture bytes.
  seal.floating = true;
  seal.paragraph = 1;
  seal.left = 10;
  seal.top = 20.5f;
  file->InsertSeal(seal);
  EXPECT_TRUE(file->Save(&error)) << error;
  return path;
}

// The environment variable takes precedence; otherwise the compile-time source directory is used.
const char* SourceDir() {
  const char* dir = std::getenv("VEQ_SOURCE_DIR");
  return dir ? dir : VEQ_SOURCE_FALLBACK;
}

// Every document the cases make, as files: the table above as written by the word processor
// and in its strict form, and one sealed by the host.
class StreamedModelTest : public ::testing::Test {
protected:
  // Each of the 19 cases is written in transitional and strict form, and the host-sealed file is
  // added, giving 39 paths.
  std::vector<std::string> Documents() {
    std::vector<std::string> paths;
    for (const DocumentCase& c : DocumentCases()) {
      const DocxSpec spec = WithParts(c.body);
      paths.push_back(folder_.Write(std::string(c.name) + ".docx", BuildDocx(spec)));
      paths.push_back(folder_.Write(std::string(c.name) + "-strict.docx", StrictDocx(spec)));
    }
    paths.push_back(SealedByTheHost(folder_));
    return paths;
  }

  // The model as the whole tree gives it.
  document::Document TreeModel(const std::string& path) {
    // Opens read-only and forces the full tree. On failure it returns an empty Document, so later
    // comparisons report mismatches instead of dereferencing null.
    std::string error;
    auto file = DocxFile::Open(path, &error, Access::kRead);
    EXPECT_NE(file, nullptr) << error;
    EXPECT_TRUE(file && file->EnsureTree());
    return file ? file->model() : document::Document{};
  }

  // A failed read yields an empty Document after the expectation fails, which keeps the comparison
  // going.
  document::Document StreamedModel(const std::string& path, ModelScope scope) {
    std::string error;
    auto model = ReadDocumentModel(path, scope, &error);
    EXPECT_TRUE(model) << error;
    return model.value_or(document::Document{});
  }

  test::TestPlatform platform_; // the reports' texts and times
  TempFolder folder_;
};

// The tree is built once per file and compared with each of the three scopes in turn. SCOPED_TRACE
// labels failures with the path and the scope's number.
TEST_F(StreamedModelTest, EveryScopeReadsWhatTheTreeReads) {
  for (const std::string& path : Documents()) {
    SCOPED_TRACE(path);
    const document::Document tree = TreeModel(path);
    for (ModelScope scope : {ModelScope::kSeals, ModelScope::kReport, ModelScope::kAll}) {
      SCOPED_TRACE(static_cast<int>(scope));
      ExpectSameModel(tree, StreamedModel(path, scope), scope);
    }
  }
}

TEST_F(StreamedModelTest, SealListAndBindingReportAreTheSame) {
  // This guards against every document yielding an empty seal list, which would make the equal
  // outputs below prove nothing.
  bool saw_seals = false;
  for (const std::string& path : Documents()) {
    SCOPED_TRACE(path);
    const document::Document tree = TreeModel(path);
    saw_seals = saw_seals || !tree.seals.empty();
    // Both the JSON and text forms of the seal list and the binding report are compared, so any
    // field that reaches either format must agree.
    const auto seals = hosting::SummariseSeals(StreamedModel(path, ModelScope::kSeals));
    EXPECT_EQ(hosting::FormatSealsJson(seals),
              hosting::FormatSealsJson(hosting::SummariseSeals(tree)));
    EXPECT_EQ(hosting::FormatSealsText(seals),
              hosting::FormatSealsText(hosting::SummariseSeals(tree)));
    const auto report = hosting::BuildBindingReport(StreamedModel(path, ModelScope::kReport));
    EXPECT_EQ(hosting::FormatBindingReportJson(report),
              hosting::FormatBindingReportJson(hosting::BuildBindingReport(tree)));
    EXPECT_EQ(hosting::FormatBindingReportText(report),
              hosting::FormatBindingReportText(hosting::BuildBindingReport(tree)));
  }
  EXPECT_TRUE(saw_seals);
}

// Documents written by LibreOffice itself, when it is installed.
TEST_F(StreamedModelTest, LibreOfficeDocumentsReadTheSame) {
  // A missing result means soffice could not be used, and the test is skipped rather than failed.
  const auto documents = testing::LibreOfficeDocuments(SourceDir(), folder_.File("made"));
  if (!documents)
    GTEST_SKIP() << "LibreOffice (soffice) is not installed; scripts/setup.sh installs it";
  for (const std::string& path : *documents) {
    SCOPED_TRACE(path);
    const document::Document tree = TreeModel(path);
    ExpectSameModel(tree, StreamedModel(path, ModelScope::kAll), ModelScope::kAll);
    EXPECT_EQ(hosting::FormatBindingReportJson(
                  hosting::BuildBindingReport(StreamedModel(path, ModelScope::kReport))),
              hosting::FormatBindingReportJson(hosting::BuildBindingReport(tree)));
  }
}

// ---- refusals

struct RefusalCase {
  // `bytes` holds the whole file's contents, written as-is under the case name.
  const char* name;
  std::string bytes;
};

// Swaps only word/document.xml and keeps every other entry. A refusal then comes from the main
// part alone.
std::string WithMainPart(const std::string& main) {
  std::vector<ZipEntry> entries = DocxEntries(WithParts(Paragraph("x")));
  for (ZipEntry& entry : entries) {
    if (entry.name == "word/document.xml")
      entry = MakeZipEntry(entry.name, main);
  }
  return WriteZip(entries);
}

// The body holds one seal on rSeal1, so its control part is read even in the seals scope. `name`
// replaces an existing part or adds a new one.
std::string WithPart(const std::string& name, const std::string& content) {
  DocxSpec spec = WithParts(Paragraph("x") + "<w:p>" + InlineSeal("rSeal1", "S") + "</w:p>");
  spec.parts[name] = content;
  return BuildDocx(spec);
}

// Adds 3 << 20 = 3 145 728 zero bytes as a media entry. Both readers are expected to refuse the
// package with the same line.
std::string Bomb() {
  std::vector<ZipEntry> entries = DocxEntries(WithParts(Paragraph("x")));
  entries.push_back(MakeZipEntry("word/media/bomb.bin", std::string(3u << 20, '\0')));
  return WriteZip(entries);
}

// Opens 3000 w:p elements without closing any of them or the body.
std::string DeeplyNested() {
  std::string deep =
      "<?xml version=\"1.0\"?>\n<w:document " + std::string(testing::kNamespaces) + "><w:body>";
  for (int i = 0; i < 3000; ++i)
    deep += "<w:p>";
  return deep;
}

TEST_F(StreamedModelTest, RefusesWhatTheTreeRefusesWithTheSameLine) {
  const std::string head = "<?xml version=\"1.0\"?>\n";
  const std::string document = head + "<w:document " + testing::kNamespaces + "><w:body>";
  // The cases cover package damage (not a zip, empty, a zipped bomb), main-part XML the readers
  // refuse, and two damaged control parts that the seals scope must still read.
  const std::vector<RefusalCase> cases = {
      {"NotAZip", "PK but nothing more"},
      {"Empty", ""},
      {"DoctypeInTheMainPart",
       WithMainPart(head + "<!DOCTYPE x [<!ENTITY e \"boom\">]><w:document " +
                    testing::kNamespaces + "><w:body>&e;</w:body></w:document>")},
      {"EntityInAComment", WithMainPart(document + "<!-- <!ENTITY --></w:body></w:document>")},
      {"CutOff", WithMainPart(document + "<w:p><w:r><w:t>x</w:t>")},
      {"BadCharacter", WithMainPart(document + "<w:p>\x01</w:p></w:body></w:document>")},
      {"Blank", WithMainPart("   \n")},
      {"NotAWordDocument", WithMainPart(head + "<x:other xmlns:x=\"urn:x\"/>")},
      {"DeepNesting", WithMainPart(DeeplyNested())},
      {"DoctypeInAControlPart",
       WithPart("word/activeX/activeX1.xml", head + "<!DOCTYPE ax:ocx><ax:ocx/>")},
      {"BrokenControlPart", WithPart("word/activeX/activeX1.xml", head + "<ax:ocx")},
      {"Bomb", Bomb()},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_.Write(std::string(c.name) + ".docx", c.bytes);
    std::string tree_error, streamed_error;
    // The tree reader is opened read-only, as a reading command would be, so both refusals come
    // from the same access mode.
    EXPECT_EQ(DocxFile::Open(path, &tree_error, Access::kRead), nullptr);
    EXPECT_FALSE(ReadDocumentModel(path, ModelScope::kSeals, &streamed_error));
    EXPECT_FALSE(tree_error.empty());
    // The streamed error must equal the tree's line exactly, not just be non-empty.
    EXPECT_EQ(streamed_error, tree_error);
  }
}

// What a reading command does not read, it does not judge: a damaged part no one reads
// leaves the seal list as it is.
TEST_F(StreamedModelTest, PartsNotReadAreNotJudged) {
  // The broken part is styles.xml, which the full tree reads and the seals scope does not.
  const std::string path =
      folder_.Write("styles.docx", WithPart("word/styles.xml", "<w:styles><broken"));
  std::string error;
  EXPECT_EQ(DocxFile::Open(path, &error, Access::kRead), nullptr);
  // `error` already holds the tree's refusal here; it is printed only if the streamed read also
  // fails.
  auto model = ReadDocumentModel(path, ModelScope::kSeals, &error);
  ASSERT_TRUE(model) << error;
  // The one seal from WithPart's body is still listed despite the broken styles part.
  EXPECT_EQ(model->seals.size(), 1u);
}

} // namespace
} // namespace veq::host::docx
