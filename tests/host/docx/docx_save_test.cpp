// Saving: every range text survives save and reload, untouched parts keep their bytes, seals
// and protection are written so they read back, and a killed save never tears the file.
#include "host/docx/docx_file.h"
#include "tests/host/docx/docx_fixture.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace veq::host::docx {
namespace {

using testing::BuildDocx;
using testing::CoverPageDocument;
using testing::DocxSpec;
using testing::Entries;
using testing::ExpectUntouchedBut;
using testing::ModelWithTexts;
using testing::OpenOk;
using testing::Paragraph;
using testing::ReadFile;
using testing::RelType;
using testing::StoryPart;
using testing::TempFolder;

// Builds a package that has each kind of text the reader knows: a sectPr inside the first
// paragraph's pPr ends a first section, so the model has two sections (checked below). That
// section names a default header and a first-page footer. The body also has a footnote reference
// and a comment reference whose ids match the notes and comments parts, a table cell, a text form
// field named T1 whose result is "filled", and a last paragraph with non-ASCII bytes.
DocxSpec RichDocument() {
  DocxSpec spec;
  spec.body =
      "<w:p><w:pPr><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rH\"/>"
      "<w:footerReference w:type=\"first\" r:id=\"rF\"/></w:sectPr></w:pPr><w:r><w:t>Intro"
      "</w:t><w:tab/></w:r><w:r><w:footnoteReference w:id=\"1\"/></w:r></w:p>"
      "<w:tbl><w:tr><w:tc>" +
      Paragraph("cell") +
      "</w:tc></w:tr></w:tbl>"
      "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"><w:ffData><w:name w:val=\"T1\"/>"
      "<w:textInput/></w:ffData></w:fldChar></w:r><w:r><w:instrText> FORMTEXT </w:instrText>"
      "</w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>filled</w:t></w:r>"
      "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r><w:r><w:commentReference w:id=\"0\"/></w:r>"
      "</w:p>" +
      Paragraph("\xE4\xB8\xAD\xE6\x96\x87 last") + "<w:sectPr/>";
  // Each relationship id here is the one the body or its sectPr names. rI points at a binary part
  // that nothing in the body uses, so it only has to survive saving.
  spec.rels = {{"rH", RelType("header"), "header1.xml"},
               {"rF", RelType("footer"), "footer1.xml"},
               {"rN", RelType("footnotes"), "footnotes.xml"},
               {"rC", RelType("comments"), "comments.xml"},
               {"rI", RelType("image"), "media/logo.bin"}};
  spec.parts["word/header1.xml"] = StoryPart("hdr", Paragraph("Head"));
  spec.parts["word/footer1.xml"] = StoryPart("ftr", Paragraph("Foot"));
  spec.parts["word/footnotes.xml"] =
      StoryPart("footnotes", "<w:footnote w:id=\"1\"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:t>Note"
                             "</w:t></w:r></w:p></w:footnote>");
  spec.parts["word/comments.xml"] =
      StoryPart("comments", "<w:comment w:id=\"0\" w:author=\"A\"><w:p><w:r><w:t>Remark</w:t></w:r>"
                            "</w:p></w:comment>");
  // The length of 16 keeps the bytes after the embedded NULs, which a plain C-string constructor
  // would cut off.
  spec.parts["word/media/logo.bin"] = std::string("\x89PNG\r\n\x1a\n\0\0binary", 16);
  // No reader changes this part, and its spacing and quotes are irregular, so a save that rewrote
  // it would show up when the bytes are compared.
  spec.parts["docProps/custom.xml"] = "<?xml version=\"1.0\"?><Properties><odd  spacing='x'/>"
                                      "</Properties>";
  return spec;
}

// Every text the digest reads, in one list.
std::vector<std::u16string> AllTexts(const DocxFile& file) {
  // Results are pushed in a fixed order: each section's text, then its headers, then its footers,
  // then footnotes, endnotes, comments and form-field range texts. Because the order is fixed,
  // comparing two of these vectors also catches text that moved between stories.
  const document::Document model = ModelWithTexts(file);
  std::vector<std::u16string> texts;
  for (const auto& section : model.sections) {
    texts.push_back(section.text);
    for (const auto& item : section.headers)
      texts.push_back(item.text);
    for (const auto& item : section.footers)
      texts.push_back(item.text);
  }
  // Pointers let one loop walk three collections whose element types all have a text member.
  for (const auto* notes : {&model.footnotes, &model.endnotes, &model.comments}) {
    for (const auto& note : *notes)
      texts.push_back(note.text);
  }
  for (const auto& form : model.form_fields)
    texts.push_back(form.range_text);
  return texts;
}

// Mixes CR LF, a lone LF followed by CR, a tab and doubled spaces. XML attribute value
// normalization would turn these into plain spaces, so they read back unchanged only if the writer
// escapes them; the seal test checks for the &#13;&#10; escapes.
const std::u16string kEntity = u"\u5370\u7AE0\r\n--END--\r\n  two  \n\rthree\t";

// Two independent opens must agree before saving, so the comparison after reload measures what the
// save did, not differences between reads.
TEST(DocxSaveTest, TextsAreTheSameOnEveryReadAndAfterSaveAndReload) {
  TempFolder folder;
  const std::string path = folder.Write("doc.docx", BuildDocx(RichDocument()));
  auto first = OpenOk(path);
  auto second = OpenOk(path);
  ASSERT_TRUE(first && second);
  const auto texts = AllTexts(*first);
  EXPECT_EQ(AllTexts(*second), texts);
  EXPECT_EQ(first->model().sections.size(), 2u);

  std::string error;
  // Turning on forms design gives the save a real change to write, and the flag must read back
  // after reload.
  first->SetFormsDesign(true);
  ASSERT_TRUE(first->Save(&error)) << error;
  auto reloaded = OpenOk(path);
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(AllTexts(*reloaded), texts);
  EXPECT_TRUE(reloaded->model().forms_design);
}

// A floating seal changes only the main document, its relationships and the content types. Every
// other stored zip entry must keep its exact bytes.
TEST(DocxSaveTest, PartsNobodyChangedKeepTheirStoredBytes) {
  TempFolder folder;
  const std::string path = folder.Write("doc.docx", BuildDocx(RichDocument()));
  const auto before = Entries(path);
  auto file = OpenOk(path);
  ASSERT_TRUE(file);
  ASSERT_GE(file->InsertSeal({u"", 2540, 2540, kEntity, 0, true, 10, 20, "PNGDATA"}), 0);
  std::string error;
  ASSERT_TRUE(file->Save(&error)) << error;
  ExpectUntouchedBut(before, path,
                     {"[Content_Types].xml", "word/document.xml", "word/_rels/document.xml.rels"});
}

TEST(DocxSaveTest, SealsInsertedInlineAndFloatingReadBackExactly) {
  TempFolder folder;
  const std::string path = folder.Write("doc.docx", BuildDocx(RichDocument()));
  auto file = OpenOk(path);
  ASSERT_TRUE(file);
  // Captured before any seal exists, so the growth checked after reload counts only what the seals
  // added.
  const std::u16string body_before = file->SectionText(1).value_or(u"");
  // The sixth field selects floating placement. This seal is inline and carries the entity with CR
  // and LF; the second is floating, has an explicit name and is placed at 12.5, 30.
  const int inline_seal = file->InsertSeal({u"", 5953, 5953, kEntity, 3, false, 0, 0, "PNG1"});
  const int floating_seal =
      file->InsertSeal({u"Mine", 2540, 5080, u"x", 0, true, 12.5f, 30, "PNG2"});
  ASSERT_GE(inline_seal, 0);
  ASSERT_GE(floating_seal, 0);
  std::string error;
  ASSERT_TRUE(file->Save(&error)) << error;

  auto reloaded = OpenOk(path);
  ASSERT_TRUE(reloaded);
  const auto& model = reloaded->model();
  ASSERT_EQ(model.seals.size(), 2u);
  // The inline seal stands in the text as one character; the floating one adds nothing.
  EXPECT_EQ(reloaded->SectionText(1).value_or(u"").size(), body_before.size() + 1);
  // The reloaded seal order is not assumed: a is always the inline seal and b the floating one,
  // whichever comes first.
  const auto& a = model.seals[model.seals[0].floating ? 1 : 0];
  const auto& b = model.seals[model.seals[0].floating ? 0 : 1];
  EXPECT_EQ(a.entity, kEntity);
  EXPECT_EQ(a.cx, 5953u);
  EXPECT_FALSE(a.floating);
  // With no name given, the inline seal takes a generated name; the floating seal keeps the "Mine"
  // it was given.
  EXPECT_EQ(a.name, u"VEQESforWord1");
  ASSERT_GE(a.inline_shape, 0);
  EXPECT_EQ(model.inline_shapes[a.inline_shape].ole->prog_id, u"VAVIDeredivAdur.VEQESforWord.1");
  // The inline size field 5953 must read back as a width of 168.75, and the floating seal's 5080
  // as a height of 144. Both follow the same ratio of about 35.28 units per point.
  EXPECT_NEAR(model.inline_shapes[a.inline_shape].width, 168.75, 0.01);
  EXPECT_EQ(b.name, u"Mine");
  EXPECT_TRUE(b.floating);
  EXPECT_FLOAT_EQ(b.left, 12.5f);
  EXPECT_FLOAT_EQ(b.top, 30);
  EXPECT_FLOAT_EQ(b.height, 144);
  ASSERT_GE(b.shape, 0);
  EXPECT_EQ(model.shapes[b.shape].type, document::kShapeOleControl);
  // Carriage returns and line feeds are written as character references.
  EXPECT_NE(reloaded->PartBytes(a.part_name)->find("&#13;&#10;--END--&#13;&#10;"),
            std::string::npos);
  // Either generated picture name is accepted because the numbering of the two seal pictures is
  // not fixed by this test.
  EXPECT_TRUE(reloaded->PartBytes("word/media/veqseal1.png") ||
              reloaded->PartBytes("word/media/veqseal2.png"));

  // Moving, changing and removing touch the seal and nothing else.
  ASSERT_TRUE(reloaded->SetShapePosition(b.shape, 40, 50));
  // Indexes refer to the reloaded model's seal order: seal 0 gets the new entity and seal 1 is
  // removed.
  ASSERT_TRUE(reloaded->SetSealEntity(0, u"new\r\ntext"));
  // The part name is copied before removal because RemoveSeal changes the seals vector that b and
  // this entry live in.
  const std::string removed_part = reloaded->model().seals[1].part_name;
  ASSERT_TRUE(reloaded->RemoveSeal(1));
  ASSERT_TRUE(reloaded->Save(&error)) << error;
  auto last = OpenOk(path);
  ASSERT_TRUE(last);
  ASSERT_EQ(last->model().seals.size(), 1u);
  EXPECT_EQ(last->model().seals[0].entity, u"new\r\ntext");
  EXPECT_FALSE(last->PartBytes(removed_part));
  // The reloaded file's texts already include the inline seal's character. If seal 0 was the
  // inline one, the removal leaves them unchanged, so the only difference allowed is none.
  EXPECT_EQ(AllTexts(*last), AllTexts(*reloaded));
}

// Each entity is set on the same open file and saved, and the in-memory model must then equal a
// fresh read. Whatever the writer does to a lone surrogate or an empty string, the open file must
// already show that result.
TEST(DocxSaveTest, ChangedEntityReadsAsAFreshReadOfTheSavedFileGivesIt) {
  TempFolder folder;
  const std::string path = folder.Write("doc.docx", BuildDocx(RichDocument()));
  auto file = OpenOk(path);
  ASSERT_TRUE(file);
  ASSERT_GE(file->InsertSeal({u"", 2540, 2540, u"first", 0, true, 10, 20, "PNG1"}), 0);
  ASSERT_GE(file->InsertSeal({u"", 2540, 2540, u"second", 0, false, 0, 0, "PNG2"}), 0);
  // The middle entry holds an unpaired high surrogate, which UTF-8 cannot encode as it stands.
  const std::u16string texts[] = {kEntity, std::u16string(u"lone \xD800 half"), u""};
  for (const std::u16string& text : texts) {
    ASSERT_TRUE(file->SetSealEntity(1, text));
    std::string error;
    ASSERT_TRUE(file->Save(&error)) << error;
    auto reloaded = OpenOk(path);
    ASSERT_TRUE(reloaded);
    ASSERT_EQ(reloaded->model().seals.size(), 2u);
    for (int seal : {0, 1})
      EXPECT_EQ(file->model().seals[seal].entity, reloaded->model().seals[seal].entity);
    EXPECT_EQ(AllTexts(*file), AllTexts(*reloaded));
  }
}

TEST(DocxSaveTest, NewShapesTakeIdsNoOtherShapeUses) {
  // Ids already taken, by a shape's own id and by another attribute that names one.
  DocxSpec spec;
  // The existing shape takes number 7001 through its id (_i) and also through o:spid (_s). The new
  // inline and floating seals must each skip to 7002.
  spec.body = "<w:p><w:r><w:pict><v:shapetype id=\"_x0000_t75\"/><v:shape id=\"_x0000_i7001\" "
              "o:spid=\"_x0000_s7001\" type=\"#_x0000_t75\"/></w:pict></w:r></w:p><w:sectPr/>";
  TempFolder folder;
  const std::string path = folder.Write("ids.docx", BuildDocx(spec));
  auto file = OpenOk(path);
  ASSERT_TRUE(file);
  ASSERT_GE(file->InsertSeal({u"", 5953, 5953, u"a", 0, false, 0, 0, "PNG1"}), 0);
  ASSERT_GE(file->InsertSeal({u"", 5953, 5953, u"b", 0, true, 10, 10, "PNG2"}), 0);
  // The ids are checked in the in-memory part bytes before any save, so they are assigned when the
  // seal is inserted.
  const std::string main = file->PartBytes("word/document.xml").value_or("");
  EXPECT_NE(main.find("w:shapeid=\"_x0000_i7002\""), std::string::npos) << main;
  EXPECT_NE(main.find("w:shapeid=\"_x0000_s7002\""), std::string::npos) << main;
  // The frame type the document defines already is not defined again.
  EXPECT_EQ(main.find("id=\"_x0000_t75\""), main.rfind("id=\"_x0000_t75\"")) << main;
}

TEST(DocxSaveTest, ControlsAreWrittenAsTheWordProcessorWritesThem) {
  TempFolder folder;
  // The cover page document comes from the fixture. The checks below rely on its first paragraph
  // holding a content control and an mc:AlternateContent text box.
  const std::string path = folder.Write("cover.docx", BuildDocx(CoverPageDocument()));
  auto file = OpenOk(path);
  ASSERT_TRUE(file);
  ASSERT_GE(file->InsertSeal({u"", 5953, 5953, u"a", 0, false, 0, 0, "PNG1"}), 0);
  ASSERT_GE(file->InsertSeal({u"", 5953, 5953, u"b", 0, false, 0, 0, "PNG2"}), 0);
  // Two inline seals go at position 0 and a floating one at position 2. The inline ids count from
  // 7001 and 7002, and the floating seal's _s id also starts at 7001 because it uses a separate
  // prefix.
  ASSERT_GE(file->InsertSeal({u"", 5953, 5953, u"c", 2, true, 10, 10, "PNG3"}), 0);
  std::string main = file->PartBytes("word/document.xml").value_or("");
  // In the cover page's first paragraph, inside its content control, after the text box.
  const std::string first_paragraph = main.substr(0, main.find("</w:p>", main.find("</mc:Alter")));
  EXPECT_NE(first_paragraph.find("<w:sdtContent><w:p>"), std::string::npos) << main;
  EXPECT_NE(first_paragraph.find("w:shapeid=\"_x0000_i7001\""), std::string::npos) << main;
  EXPECT_NE(first_paragraph.find("w:shapeid=\"_x0000_i7002\""), std::string::npos) << main;
  EXPECT_NE(main.find("w:shapeid=\"_x0000_s7001\""), std::string::npos) << main;
  // The picture frame type the shapes name is defined once, before its first use.
  auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    // Restarting the search one byte after each match counts overlapping occurrences as well.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count(main, "id=\"_x0000_t75\""), 1) << main;
  // The definition must come before the first reference to it, not just exist somewhere.
  EXPECT_LT(main.find("id=\"_x0000_t75\""), main.find("type=\"#_x0000_t75\""));

  // Removing the seal that holds the definition leaves it to the others.
  ASSERT_TRUE(file->RemoveSeal(0));
  main = file->PartBytes("word/document.xml").value_or("");
  EXPECT_EQ(count(main, "id=\"_x0000_t75\""), 1) << main;
  EXPECT_LT(main.find("id=\"_x0000_t75\""), main.find("type=\"#_x0000_t75\""));
  std::string error;
  ASSERT_TRUE(file->Save(&error)) << error;
  auto reloaded = OpenOk(path);
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(reloaded->model().seals.size(), 2u);
}

TEST(DocxSaveTest, MovingAFloatingShapeWritesItsNewPosition) {
  TempFolder folder;
  DocxSpec spec;
  // Two floating shapes in different forms. A DrawingML anchor is placed horizontally by alignment
  // and vertically by a zero offset. A VML rect is placed by its style's left and top in points.
  // Moving must turn the alignment into an offset and rewrite the style.
  spec.body = "<w:p><w:r><w:drawing><wp:anchor><wp:positionH relativeFrom=\"column\"><wp:align>"
              "center</wp:align></wp:positionH><wp:positionV relativeFrom=\"paragraph\">"
              "<wp:posOffset>0</wp:posOffset></wp:positionV><wp:extent cx=\"12700\" cy=\"12700\"/>"
              "<wp:docPr id=\"1\" name=\"P\"/><a:graphic><a:graphicData uri=\"x\"/></a:graphic>"
              "</wp:anchor></w:drawing></w:r><w:r><w:pict><v:rect style=\"position:absolute;"
              "left:5pt;top:6pt;width:10pt;height:10pt\"/></w:pict></w:r></w:p>";
  const std::string path = folder.Write("doc.docx", BuildDocx(spec));
  auto file = OpenOk(path);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->model().shapes.size(), 2u);
  // Only indexes 0 and 1 exist, so index 2 is refused rather than ignored.
  EXPECT_FALSE(file->SetShapePosition(2, 0, 0));
  // A negative top is allowed and must come back exactly, as must the fractional left on the other
  // shape.
  ASSERT_TRUE(file->SetShapePosition(0, 72, -3.5f));
  ASSERT_TRUE(file->SetShapePosition(1, 7.25f, 8));
  std::string error;
  ASSERT_TRUE(file->Save(&error)) << error;
  auto reloaded = OpenOk(path);
  ASSERT_TRUE(reloaded);
  const auto& shapes = reloaded->model().shapes;
  EXPECT_FLOAT_EQ(shapes[0].left, 72);
  EXPECT_FLOAT_EQ(shapes[0].top, -3.5f);
  EXPECT_FLOAT_EQ(shapes[1].left, 7.25f);
  EXPECT_FLOAT_EQ(shapes[1].top, 8);
}

TEST(DocxSaveTest, ProtectionWeWriteIsTheWordProcessorsForm) {
  TempFolder folder;
  DocxSpec spec;
  spec.body = Paragraph("x");
  spec.rels = {{"rS", RelType("settings"), "settings.xml"}};
  spec.parts["word/settings.xml"] =
      StoryPart("settings", "<w:zoom w:percent=\"100\"/><w:defaultTabStop w:val=\"420\"/>");
  const std::string path = folder.Write("doc.docx", BuildDocx(spec));
  auto file = OpenOk(path);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->Protect(document::kAllowOnlyFormFields, u"Q*Qmd&Rtt+=QR*R"));
  std::string error;
  ASSERT_TRUE(file->Save(&error)) << error;

  auto reloaded = OpenOk(path);
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(reloaded->model().protection.type, document::kAllowOnlyFormFields);
  EXPECT_TRUE(reloaded->model().protection.has_password);
  EXPECT_TRUE(reloaded->CheckProtectionPassword(u"Q*Qmd&Rtt+=QR*R"));
  // The same password with its last character dropped must fail, so the check compares the whole
  // password and does not accept a shorter match.
  EXPECT_FALSE(reloaded->CheckProtectionPassword(u"Q*Qmd&Rtt+=QR*"));
  const std::string settings = *reloaded->PartBytes("word/settings.xml");
  // The settings must hold the full set of attributes for a salted, spun hash: provider, algorithm
  // class and type, SID 4, 100000 spins, and the hash and salt themselves.
  for (const char* expected :
       {"w:edit=\"forms\"", "w:enforcement=\"1\"", "w:cryptProviderType=\"rsaFull\"",
        "w:cryptAlgorithmClass=\"hash\"", "w:cryptAlgorithmType=\"typeAny\"",
        "w:cryptAlgorithmSid=\"4\"", "w:cryptSpinCount=\"100000\"", "w:hash=", "w:salt="}) {
    EXPECT_NE(settings.find(expected), std::string::npos) << expected;
  }
  // The element stands where the word processor expects it: before the tab stop setting.
  EXPECT_LT(settings.find("documentProtection"), settings.find("defaultTabStop"));
  EXPECT_GT(settings.find("documentProtection"), settings.find("zoom"));

  // Unprotect needs the right password. Protecting again with an empty password must leave
  // has_password false, so an empty string means no password.
  ASSERT_TRUE(reloaded->Unprotect(u"Q*Qmd&Rtt+=QR*R"));
  ASSERT_TRUE(reloaded->Protect(document::kNoReadOnly, u""));
  EXPECT_EQ(reloaded->model().protection.type, document::kNoReadOnly);
  EXPECT_FALSE(reloaded->model().protection.has_password);
}

// With no settings part or relationship at all, Protect must create both, or the protection would
// be lost on reload.
TEST(DocxSaveTest, ProtectingADocumentWithoutSettingsAddsThem) {
  TempFolder folder;
  DocxSpec spec;
  spec.body = Paragraph("x");
  const std::string path = folder.Write("doc.docx", BuildDocx(spec));
  auto file = OpenOk(path);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->Protect(document::kAllowOnlyComments, u"pw"));
  std::string error;
  ASSERT_TRUE(file->Save(&error)) << error;
  auto reloaded = OpenOk(path);
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(reloaded->model().protection.type, document::kAllowOnlyComments);
  EXPECT_TRUE(reloaded->CheckProtectionPassword(u"pw"));
}

TEST(DocxSaveTest, KillingASaveNeverLeavesATornDocument) {
  TempFolder folder;
  const std::string path = folder.Write("doc.docx", BuildDocx(RichDocument()));
  // Reference texts are read before any child runs. The loop in the child changes only the
  // forms-design flag, so every read that survives must give the same texts.
  const auto expected = AllTexts(*OpenOk(path));
  // A fixed seed makes the kill delays the same on every run.
  std::mt19937 random(20240601);
  for (int round = 0; round < 12; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string error;
      auto file = DocxFile::Open(path, &error);
      if (!file)
        _exit(2);
      // The child saves in an endless loop, so it only stops when the parent kills it. Exit code 2
      // means the open failed and 3 means a save failed, and both make the assertion after waitpid
      // fail.
      for (int i = 0;; ++i) {
        file->SetSealEntity(-1, u""); // no seal: nothing changes, the save still rewrites
        file->SetFormsDesign(i % 2 == 0);
        if (!file->Save(&error))
          _exit(3);
      }
    }
    ::usleep(std::uniform_int_distribution<int>(1000, 60000)(random));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that exited by itself failed to open or save, which would make the round
    // meaningless.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself: " << status;
    auto file = OpenOk(path);
    ASSERT_TRUE(file) << "round " << round;
    EXPECT_EQ(AllTexts(*file), expected);
  }
}

TEST(DocxSaveTest, BodyWithoutAParagraphTakesASealInItsLastParagraph) {
  // Each body has no w:p element, yet the reader counts one paragraph, and an inserted seal must
  // land in a paragraph placed before any trailing sectPr.
  struct Case {
    const char* name;
    std::string body;
  };
  const Case cases[] = {
      {"Empty", ""},
      {"OnlySectionProperties", "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>"},
      {"OnlyAnAlternativeChunk", "<w:altChunk r:id=\"rA\"/><w:sectPr/>"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    DocxSpec spec;
    spec.body = c.body;
    const std::string original = BuildDocx(spec);
    const std::string path = folder.Write("doc.docx", original);
    auto file = OpenOk(path);
    ASSERT_TRUE(file) << c.name;
    EXPECT_EQ(file->model().paragraph_count, 1) << c.name;
    std::string error;
    ASSERT_TRUE(file->Save(&error)) << error;
    // A save with no change must give the same file bytes, even for these edge bodies.
    EXPECT_EQ(ReadFile(path), original) << c.name << ": an untouched body keeps its bytes";
    ASSERT_GE(file->InsertSeal({u"", 2540, 2540, u"x", 0, false, 0, 0, "PNG"}), 0) << c.name;
    ASSERT_TRUE(file->Save(&error)) << error;
    // The file is closed before reloading so the reload reads only what was saved.
    file.reset();
    auto reloaded = OpenOk(path);
    ASSERT_TRUE(reloaded) << c.name;
    EXPECT_EQ(reloaded->model().paragraph_count, 1) << c.name;
    EXPECT_EQ(reloaded->model().seals.size(), 1u) << c.name;
    const std::string main = *reloaded->PartBytes("word/document.xml");
    // The Empty case has no sectPr to order against, so only the others check that the new
    // paragraph comes first.
    if (c.body.find("sectPr") != std::string::npos) {
      EXPECT_LT(main.find("<w:p>"), main.find("<w:sectPr")) << main;
    }
  }
}

// A saved document with one inline seal whose part `part` is changed by `change`.
std::string SealedWithChangedPart(const TempFolder& folder, const std::string& part,
                                  std::string (*change)(std::string)) {
  // Builds and saves a document with one inline seal. The inner block closes that file before the
  // zip is read back, and a second Write under the same name replaces the file on disk.
  const std::string path = folder.Write("sealed.docx", BuildDocx(RichDocument()));
  {
    auto file = OpenOk(path);
    EXPECT_GE(file->InsertSeal({u"", 2540, 2540, u"first", 0, false, 0, 0, "PNG-OLD"}), 0);
    std::string error;
    EXPECT_TRUE(file->Save(&error)) << error;
  }
  std::string error;
  auto entries = ReadZip(ReadFile(path), {}, &error);
  EXPECT_TRUE(entries) << error;
  // Only the entry whose name equals part is rebuilt from the changed data. If the name is not
  // found, the package is written back unchanged.
  for (ZipEntry& entry : *entries) {
    if (entry.name == part)
      entry = MakeZipEntry(entry.name, change(entry.data));
  }
  return folder.Write("sealed.docx", WriteZip(*entries));
}

// The rels change makes the seal's picture relationship target document.xml instead of its media
// file. Replacing the seal's picture must then write a new part, never the main document that the
// relationship now names.
TEST(DocxSaveTest, FallbackPictureNeverOverwritesAPartThatIsNotTheSeals) {
  TempFolder folder;
  const std::string path =
      SealedWithChangedPart(folder, "word/_rels/document.xml.rels", [](std::string rels) {
        // Replaces the text from "media/veqseal" up to the closing quote, so the target becomes
        // "document.xml", relative to the word folder.
        const std::size_t at = rels.find("media/veqseal");
        const std::size_t end = rels.find('"', at);
        return rels.replace(at, end - at, "document.xml");
      });
  auto file = OpenOk(path);
  ASSERT_TRUE(file);
  // The main part is copied before the picture changes, and must be byte-for-byte the same after
  // the save and reload.
  const std::string main = *file->PartBytes("word/document.xml");
  ASSERT_TRUE(file->SetSealPicture(0, "PNG-NEW"));
  std::string error;
  ASSERT_TRUE(file->Save(&error)) << error;
  auto reloaded = OpenOk(path);
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(*reloaded->PartBytes("word/document.xml"), main);
  int pictures = 0;
  // Exactly one part in the whole package may hold the new picture bytes.
  for (const std::string& name : reloaded->PartNames())
    pictures += reloaded->PartBytes(name) == std::optional<std::string>("PNG-NEW");
  EXPECT_EQ(pictures, 1);
}

TEST(DocxSaveTest, ASecondEntityPropertyNeverHidesAChange) {
  TempFolder folder;
  const std::string path =
      SealedWithChangedPart(folder, "word/activeX/activeX1.xml", [](std::string control) {
        // Appends a second entity property with the same name after the first. The reader keeps
        // "first", so the earlier property is the one that counts.
        const std::size_t end = control.rfind("</ax:ocx>");
        return control.insert(end, "<ax:ocxPr ax:name=\"VEQSealEntity\" ax:value=\"second\"/>");
      });
  auto file = OpenOk(path);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->model().seals.size(), 1u);
  EXPECT_EQ(file->model().seals[0].entity, u"first");
  // After the change the file holds two entity properties. The reload must show "changed", so the
  // save has to write the property the reader takes, not leave it beside a stale duplicate.
  ASSERT_TRUE(file->SetSealEntity(0, u"changed"));
  EXPECT_EQ(file->model().seals[0].entity, u"changed");
  std::string error;
  ASSERT_TRUE(file->Save(&error)) << error;
  EXPECT_EQ(OpenOk(path)->model().seals[0].entity, u"changed");
}

TEST(DocxSaveTest, DocumentProtectedAgainstEditingIsReadButNotChanged) {
  struct Case {
    int type;
    const char* error_part; // empty: changes are allowed
  };
  // Three protection types block changes and each error must name its kind. Form-field protection
  // lets a save through, which is why its error text is empty.
  const Case cases[] = {{document::kNoReadOnly, "(read-only)"},
                        {document::kAllowOnlyComments, "(comments only)"},
                        {document::kAllowOnlyRevisions, "(tracked changes only)"},
                        {document::kAllowOnlyFormFields, ""}};
  for (const Case& c : cases) {
    TempFolder folder;
    const std::string path = folder.Write("doc.docx", BuildDocx(RichDocument()));
    std::string error;
    {
      auto file = OpenOk(path);
      ASSERT_TRUE(file->Protect(c.type, u"pw"));
      // Each case starts from a fresh folder and file, so protection from one case never carries
      // into the next.
      ASSERT_TRUE(file->Save(&error)) << error; // protecting it here is ours to do
    }
    const std::string protected_bytes = ReadFile(path);
    auto file = OpenOk(path);
    ASSERT_TRUE(file) << c.type;
    EXPECT_FALSE(file->model().sections.empty());
    // Inserting succeeds even on a protected document; the refusal comes at Save.
    ASSERT_GE(file->InsertSeal({u"", 2540, 2540, u"x", 0, false, 0, 0, "PNG"}), 0);
    if (*c.error_part == '\0') {
      EXPECT_TRUE(file->Save(&error)) << error;
      continue;
    }
    EXPECT_FALSE(file->Save(&error)) << c.type;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    // A refused save must leave the file on disk exactly as it was.
    EXPECT_EQ(ReadFile(path), protected_bytes);
    // Unprotecting in memory with the right password is enough for the same open file to save.
    ASSERT_TRUE(file->Unprotect(u"pw"));
    EXPECT_TRUE(file->Save(&error)) << error;
  }
}

// Saving writes the file the path names, as it is: links, mode and neighbours kept.
class SavePathTest : public ::testing::Test {
protected:
  // Opens `path`, changes the document and saves it.
  bool ChangeAndSave(const std::string& path, std::string* error) {
    auto file = DocxFile::Open(path, error);
    if (!file)
      return false;
    // Setting forms design gives every save here a change to write, so a success really did
    // rewrite the file.
    file->SetFormsDesign(true);
    return file->Save(error);
  }
  TempFolder folder_;
  // Built once for each test, and used both as the file contents and as the bytes a refused save
  // must leave in place.
  const std::string original_ = BuildDocx(RichDocument());
};

TEST_F(SavePathTest, SymbolicLinkSavesItsTargetAndStays) {
  const std::string target = folder_.Write("real.docx", original_);
  const std::string link = folder_.File("link.docx");
  // The link target is relative and resolves in the link's own folder. After saving, the link must
  // still be a link and the real file must hold the new bytes.
  ASSERT_EQ(::symlink("real.docx", link.c_str()), 0);
  std::string error;
  ASSERT_TRUE(ChangeAndSave(link, &error)) << error;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_NE(ReadFile(target), original_);
}

TEST_F(SavePathTest, ModeIsKept) {
  const std::string path = folder_.Write("doc.docx", original_);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  std::string error;
  ASSERT_TRUE(ChangeAndSave(path, &error)) << error;
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file-type bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(SavePathTest, ReadOnlyFileAndHardLinkAreRefusedUntouched) {
  const std::string read_only = folder_.Write("ro.docx", original_);
  ASSERT_EQ(::chmod(read_only.c_str(), 0444), 0);
  const std::string linked = folder_.Write("linked.docx", original_);
  // Linking gives the second file a link count of two. The save must refuse, because replacing one
  // name would split the two names apart.
  ASSERT_EQ(::link(linked.c_str(), folder_.File("other.docx").c_str()), 0);
  struct Case {
    std::string path;
    const char* error_part;
  };
  for (const Case& c : {Case{read_only, "read-only"}, Case{linked, "hard links"}}) {
    std::string error;
    EXPECT_FALSE(ChangeAndSave(c.path, &error)) << c.path;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    EXPECT_EQ(ReadFile(c.path), original_) << c.path;
  }
  // The other name shares the refused file's contents, and must also be unchanged.
  EXPECT_EQ(ReadFile(folder_.File("other.docx")), original_);
}

TEST_F(SavePathTest, LongDocumentNameSaves) {
  // The 250-byte name is close to the common 255-byte limit, so a temporary name formed by
  // lengthening this one would not fit.
  const std::string path = folder_.Write(std::string(245, 'n') + ".docx", original_);
  std::string error;
  EXPECT_TRUE(ChangeAndSave(path, &error)) << error;
}

TEST_F(SavePathTest, CopiesLeftByKilledSavesAreRemovedByTheNextSave) {
  // The child exits at once and is reaped, so its pid no longer names a running process, and the
  // copy tagged with it counts as left by a killed save.
  pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0)
    _exit(0);
  ::waitpid(gone, nullptr, 0);
  const std::string stale = folder_.Write(".~veq." + std::to_string(gone) + ".a1b2c3", "x");
  // Tagged with the parent of the test process, which is still running, so this copy must survive.
  const std::string alive = folder_.Write(".~veq." + std::to_string(::getppid()) + ".d4e5f6", "x");
  const std::string path = folder_.Write("doc.docx", original_);
  std::string error;
  ASSERT_TRUE(ChangeAndSave(path, &error)) << error;
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(alive));
}

TEST_F(SavePathTest, TwoWritersAtOnceKeepBothChanges) {
  const std::string path = folder_.Write("doc.docx", original_);
  // Each writer sets one variable per round, named by its letter and a round letter: writer b in
  // round 2 sets "bC". Once both finish, all 40 must be present, so no save may drop a variable
  // the other writer saved between its open and save.
  const int kRounds = 20;
  std::vector<pid_t> writers;
  for (char who : {'a', 'b'}) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Each round reads, changes and saves; a round that fails must fail by saying so.
      for (int round = 0; round < kRounds; ++round) {
        std::string error;
        auto file = DocxFile::Open(path, &error);
        if (!file)
          _exit(error.find("being changed by") == std::string::npos ? 10 : 11);
        file->SetDocumentVariable(std::u16string(1, who) + static_cast<char16_t>(u'A' + round),
                                  u"v");
        if (!file->Save(&error))
          _exit(12);
      }
      _exit(0);
    }
    writers.push_back(child);
  }
  for (pid_t writer : writers) {
    int status = 0;
    ::waitpid(writer, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  auto file = OpenOk(path);
  ASSERT_TRUE(file);
  for (char who : {'a', 'b'}) {
    for (int round = 0; round < kRounds; ++round) {
      EXPECT_TRUE(
          file->DocumentVariable(std::u16string(1, who) + static_cast<char16_t>(u'A' + round)))
          << who << round;
    }
  }
}

TEST_F(SavePathTest, ReadersShareTheDocumentAndKeepWritersOut) {
  const std::string path = folder_.Write("doc.docx", original_);
  std::string error;
  // Access::kRead opens for reading only; the default open used elsewhere allows saving.
  auto reader = DocxFile::Open(path, &error, Access::kRead);
  ASSERT_TRUE(reader) << error;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Another process reads beside this one at once (a held document would keep it waiting
    // and then fail), while the document stays closed to a writer.
    const int fd = ::open(path.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool writer_kept_out = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) != 0;
    std::string child_error;
    auto second = DocxFile::Open(path, &child_error, Access::kRead);
    // Exit 10 means a writer could have locked the file, 11 means a second reader was refused, and
    // 0 means both checks held.
    _exit(!writer_kept_out ? 10 : !second ? 11 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // What was opened for reading is never saved over.
  reader->SetFormsDesign(true);
  EXPECT_FALSE(reader->Save(&error));
  EXPECT_NE(error.find("reading only"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(path), original_);
  // A file opened for reading may still be written under a different path.
  ASSERT_TRUE(reader->SaveAs(folder_.File("copy.docx"), &error)) << error;
  // Dropping the reader releases its hold, so the writer open that follows is not refused.
  reader.reset();

  // Once the readers are gone a writer has it.
  auto writer = DocxFile::Open(path, &error);
  ASSERT_TRUE(writer) << error;
  writer->SetFormsDesign(true);
  EXPECT_TRUE(writer->Save(&error)) << error;
}

TEST_F(SavePathTest, DocumentOpenInAWordProcessorIsReadButNotSaved) {
  const std::string path = folder_.Write("report.docx", original_);
  // Three owner-file name forms are tried: "~$" plus the full name, "~$" plus the name without its
  // first two characters, and ".~lock." plus the name and "#". Each is created next to the
  // document and must block the save, with an error that names it.
  for (const char* owner : {"~$report.docx", "~$port.docx", ".~lock.report.docx#"}) {
    const std::string owner_file = folder_.Write(owner, "owner");
    std::string error;
    auto file = DocxFile::Open(path, &error);
    ASSERT_TRUE(file) << error;
    file->SetFormsDesign(true);
    EXPECT_FALSE(file->Save(&error)) << owner;
    EXPECT_NE(error.find(owner), std::string::npos) << error;
    EXPECT_EQ(ReadFile(path), original_);
    // The owner file is removed so the next case meets only its own marker.
    std::filesystem::remove(owner_file);
  }
}

} // namespace
} // namespace veq::host::docx
