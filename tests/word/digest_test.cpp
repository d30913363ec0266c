// The digest file's exact bytes: which text of the document and of the seal is hashed, in
// which order and form, for each kind of binding scope, against a stand-in word processor.
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "src/word/binding_scope.h"
#include "src/word/digest_writer.h"
#include "src/word/word_calls.h"
#include "src/word/word_connection.h"
#include "tests/support/test_platform.h"
#include "tests/word/fake_word.h"

#include <array>
#include <gtest/gtest.h>

namespace veq {
namespace {

using test::FakeControl;
using test::FakeDocumentModel;
using test::FakeFormField;
using test::FakeSection;
using test::FakeShape;
using word::DigestWriter;

// The digest file holds ANSI text, so expected texts written in UTF-8 are converted before
// comparison.
std::string Ansi(const char* utf8) {
  return text::Utf8ToAnsi(utf8);
}

// The seal part of an entity with only its defaults: four zero placements, source 1,
// option 0, display flags 1, no sealing time.
const char* const kDefaultSealPart = "0.0000000.0000000.0000000.000000101-1";

// The begin line, the marker text, the document part, the seal part, the end marker and the end
// line, joined without separators; the marker text has to match the file byte for byte, spelling
// included.
std::string Framed(const std::string& document_part, const std::string& seal_part) {
  return std::string(DigestWriter::kBeginLine) + "RWK hashing beging..." + document_part +
         seal_part + "RWK hashing end." + DigestWriter::kEndLine;
}

class DigestTest : public ::testing::Test {
protected:
  DigestTest() : document(std::make_shared<FakeDocumentModel>()) {}

  // The digest text of `seal` over `scope_utf8`; the digest itself lands in digest_.
  std::string DigestText(const std::string& scope_utf8, const entity::SealEntity& seal = {},
                         std::array<float, 4> placement = {}) {
    // Each call opens a fresh application and connection, so a test can change the document
    // between calls and see the effect.
    test::RunningFakeWord word(document);
    word::WordConnection connection("doc");
    EXPECT_TRUE(connection.Connect());
    connection.Enumerate();
    connection.SetProgressWeights(1);
    const std::string copy_path = test_.path("digest.txt");
    // Keeping a copy is the only way to read the hashed text, since the digest file itself is
    // removed after hashing.
    connection.KeepDigestTextAt(copy_path);
    // The placement floats are the first four values of the seal part.
    word::SealDataCopy copy{seal, placement};
    digest_ = connection.ComputeDigest(copy, word::ReadBindingScope(text::Utf8ToAnsi(scope_utf8)));
    // A missing copy shows up as the text "<no copy>", which never matches an expected digest
    // text.
    return platform::Current().files->ReadAll(copy_path).value_or("<no copy>");
  }

  // The document part alone of the digest text for `scope_utf8`.
  std::string DocumentPart(const std::string& scope_utf8) {
    const std::string full = DigestText(scope_utf8);
    const std::string head = std::string(DigestWriter::kBeginLine) + "RWK hashing beging...";
    const std::string tail =
        std::string(kDefaultSealPart) + "RWK hashing end." + DigestWriter::kEndLine;
    EXPECT_EQ(full.compare(0, head.size(), head), 0) << full;
    EXPECT_GE(full.size(), head.size() + tail.size()) << full;
    if (full.size() < head.size() + tail.size())
      return full;
    EXPECT_EQ(full.substr(full.size() - tail.size()), tail) << full;
    return full.substr(head.size(), full.size() - head.size() - tail.size());
  }

  test::TestPlatform test_;
  com::ScopedComInit com_;
  std::shared_ptr<FakeDocumentModel> document;
  std::string digest_;
};

// The seal part runs: four placements, user ident, organisation, user name, place, image name, the
// first 500 bytes of the image, certificate name and data, second watermark, function, option,
// display flags and time. BindScope, the empty server and sign image name, and m_bLockFile add
// nothing.
TEST_F(DigestTest, OneSectionAndAFullSealGiveTheExactFile) {
  document->sections[0].text = u"abc\r";
  entity::SealEntity seal;
  seal.BindScope = "All|";
  seal.SealServer = "";
  seal.UserIdent = "u01";
  seal.UserOrg = Ansi("诺维尔");
  seal.UserName = "Li";
  seal.SealPlace = "Room 5";
  seal.SealImageName = "1173103689.DAT";
  // The image is 600 bytes long so that its cut to 500 shows in the expected text.
  seal.SealImage = std::string(600, 'S');
  seal.CertName = "1173103689.CER";
  seal.CertData = "CERT";
  seal.SignImageName = "";
  seal.Watermark2 = "W2"; // data without a name still counts
  seal.m_lSealFunction = 2;
  seal.m_lOption = 1;
  seal.m_lEntityShow = 1023;
  seal.SealTime = 1173103689;
  seal.m_bLockFile = 0;

  const std::string expected = Framed("abc\r", "0.000000"
                                               "0.000000"
                                               "0.000000"
                                               "0.000000"
                                               "u01" +
                                                   Ansi("诺维尔") +
                                                   "Li"
                                                   "Room 5"
                                                   "1173103689.DAT" +
                                                   std::string(500, 'S') +
                                                   "1173103689.CER"
                                                   "CERT"
                                                   "W2"
                                                   "2"
                                                   "1"
                                                   "1023"
                                                   "1173103689");
  EXPECT_EQ(DigestText("All|", seal), expected);
  // 32 bytes of HMAC-SHA-256 in Base64 come to 11 groups of 4 characters, 44 in all, padding
  // included.
  EXPECT_EQ(digest_.size(), 44u) << "a Base64 HMAC-SHA-256";
  // The file is gone once hashed.
  EXPECT_FALSE(platform::Current().files->Exists(platform::Current().files->TempDirectory() +
                                                 DigestWriter::kFileName));
}

// Values exactly halfway between two texts are written away from zero, as the runtime our
// seals were first made with wrote them; anything else as printf writes it.
TEST_F(DigestTest, PlacementValuesRoundHalfwayValuesAwayFromZero) {
  // 0.0078125 lies exactly between 0.007812 and 0.007813 and is written as 0.007813, and
  // -0.0390625 is written as -0.039063. 123.456f is not exactly 123.456 in float, so the ordinary
  // printf text 123.456001 shows through.
  document->sections[0].text = u"";
  const std::string expected = Framed("", "0.007813"
                                          "-2.500000"
                                          "-0.039063"
                                          "123.456001"
                                          "101-1");
  EXPECT_EQ(DigestText("All|", {}, {0.0078125f, -2.5f, -0.0390625f, 123.456f}), expected);
}

// Changing the lock flags, document digest, history, print count or sign data leaves the digest
// equal to the original, while changing UserName alters it.
TEST_F(DigestTest, SealFieldsOutsideTheDigestLeaveItUnchanged) {
  entity::SealEntity seal;
  seal.UserName = "Li";
  DigestText("All|", seal);
  const std::string original = digest_;

  entity::SealEntity locked = seal;
  locked.m_bLockFile = 0;
  locked.m_bLockInfo = 1;
  locked.DocDigest = "other";
  locked.SealHistory = "history";
  locked.PrintNum = 4;
  locked.SignData = "signed";
  DigestText("All|", locked);
  EXPECT_EQ(digest_, original);

  entity::SealEntity renamed = seal;
  renamed.UserName = "Wang";
  DigestText("All|", renamed);
  EXPECT_NE(digest_, original);
}

// Two sections with headers, footers and a text form field, read under each kind of scope.
struct ScopeCase {
  const char* scope;
  const char* expected; // UTF-8
};

class ScopeTest : public DigestTest, public ::testing::WithParamInterface<ScopeCase> {};

// Only the first section's headers and footers are ever hashed: H2 never appears. Section 2's form
// field follows directly after its body.
TEST_P(ScopeTest, HashesWhatTheScopeNames) {
  document->sections.resize(2);
  document->sections[0].text = u"one\r";
  document->sections[0].headers = {u"H1\r", u"\r", u"\r"};
  document->sections[0].footers = {u"F1\r", u"\r", u"\r"};
  document->sections[1].text = u"two\r";
  document->sections[1].headers = {u"H2\r", u"\r", u"\r"};
  FakeFormField field;
  field.name = u"T1";
  field.text = u"filled";
  document->sections[1].form_fields = {field};
  EXPECT_EQ(DocumentPart(GetParam().scope), Ansi(GetParam().expected));
}

// "All" without the bar reads like "All|". An empty item adds nothing, a repeated section item is
// hashed twice, and a scope that names no section and no field yields an empty document part.
INSTANTIATE_TEST_SUITE_P(
    Scopes, ScopeTest,
    ::testing::Values(
        // Whole document: every body, no header or footer, form fields of every section.
        ScopeCase{"All|", "one\rtwo\rT170filled"}, ScopeCase{"All", "one\rtwo\rT170filled"},
        // Sections: in item order, then the first section's headers, then its footers.
        ScopeCase{"文件节 2|页眉 |", "two\rT170filledH1\r"},
        ScopeCase{"页脚 |文件节 1|", "one\rF1\r"},
        ScopeCase{"文件节 2|文件节 1|页脚 |页眉 |", "two\rT170filledone\rH1\rF1\r"},
        ScopeCase{"文件节 1||文件节 1|", "one\rone\r"},
        // Section numbers that name no section are ignored.
        ScopeCase{"文件节 0|文件节 3|文件节 x|文件节 |", ""},
        // Text controls: only the named field, and nothing of the bodies.
        ScopeCase{"T1|", "T170filled"}, ScopeCase{"T2|", ""}, ScopeCase{"", ""}));

// A header counts only when it holds visible ASCII. Here "A1" and "x中" are hashed and joined with
// no separator, while "A", the header of Chinese text, and the bare "\r" are not.
TEST_F(DigestTest, HeadersCountOnlyWhenTheyHoldVisibleAscii) {
  document->sections[0].text = u"";
  document->sections[0].headers = {u"A1", u"A", u"\u4e2d\u6587 \u9875\u7709\r", u"\r", u"x\u4e2d"};
  EXPECT_EQ(DocumentPart("页眉 |"), "A1" + Ansi("x中"));
}

// The 70001-character body appears whole. The 400000-character footnote keeps its first 159999 and
// its last 159999 characters, so 80002 middle characters are dropped. The order is body, comments
// (the empty one adds nothing), footnotes, endnotes.
TEST_F(DigestTest, LongTextsGoInPiecesAndOverLongPiecesAreCut) {
  // A long section body reads as if written at once; a 400000-byte note keeps its two ends.
  std::u16string body;
  for (int i = 0; i < 70001; ++i)
    body += static_cast<char16_t>(u'a' + i % 26);
  document->sections[0].text = body;
  std::u16string note(400000, u'm');
  note.front() = u'<';
  note.back() = u'>';
  document->sections[0].footnotes = {note};
  document->sections[0].comments = {u"", u"remark"};
  document->sections[0].endnotes = {u"end"};

  const std::string expected = text::WideToAnsi(body) + "remark" + "<" + std::string(159998, 'm') +
                               std::string(159998, 'm') + ">" + "end";
  EXPECT_EQ(DocumentPart("All|"), expected);
}

// One object in the text and what it adds in the whole-document and the text-control kinds.
struct ObjectCase {
  const char* what;
  std::function<void(FakeSection&)> place;
  const char* whole;    // UTF-8, kinds 0 and 1
  const char* controls; // scope "T1|"
};

class ObjectTest : public DigestTest, public ::testing::WithParamInterface<ObjectCase> {};

// Unlike the Control helper in connection_test.cpp, this one also sets the control's text and
// value.
FakeControl Control(const char16_t* prog_id, const char16_t* name, const char16_t* text = u"",
                    com::Variant value = {}) {
  FakeControl control;
  control.prog_id = prog_id;
  control.name = name;
  control.text = text;
  control.value = value;
  return control;
}

// Each object goes into the section as a field holding one inline shape. Inline sizes are cut
// toward zero: 12.7 is written as 12 and -30.9 as -30.
std::function<void(FakeSection&)> Inline(LONG type, std::optional<FakeControl> ole) {
  return [type, ole](FakeSection& section) {
    test::FakeInlineShape shape;
    shape.type = type;
    shape.height = 12.7f;
    shape.width = -30.9f;
    shape.ole = ole;
    test::FakeField field;
    field.inline_shape = shape;
    section.fields.push_back(field);
  };
}

std::function<void(FakeSection&)> Floating(FakeShape shape) {
  return [shape](FakeSection& section) { section.shapes.push_back(shape); };
}

// The shared floating sizes are chosen to show the two-decimal size line, with a negative top.
FakeShape Shape(LONG type, std::optional<FakeControl> ole = {}) {
  FakeShape shape;
  shape.type = type;
  shape.height = 10.5f;
  shape.width = 20.25f;
  shape.top = -3.25f;
  shape.left = 40;
  shape.ole = ole;
  return shape;
}

// Inline size lines hold whole numbers plus the shape type and no newline; floating size lines
// hold two decimals plus top and left and end in a newline.
const char* const kL1 = "Width: 12, Height: -30, Type: 5";
const char* const kL2 = "Width: 10.50, Height: 20.25, Top: -3.25, Left: 40.00\n";

std::string Join(std::initializer_list<std::string> pieces) {
  std::string joined;
  for (const auto& piece : pieces)
    joined += piece;
  return joined;
}

// Size line, ProgID and the typed text, which is the same for the whole-document scope and for
// scope "T1|".
const std::string kTextBoxInline = Join({kL1, "Forms.TextBox.1", "typed"});
const std::string kCheckFloating = Join({kL2, "Forms.CheckBox.1", "true"});

// Within the whole-document scope: a picture gives only its size line, an option button's value 0
// gives "false", a label gives its caption, an image only its ProgID, and any other inline control
// its ProgID and name. Seals, and controls whose object is missing, add nothing at all. Under
// "T1|" only the text box, option button and check box named T1 appear. Floating controls other
// than the check box give only their ProgID.
INSTANTIATE_TEST_SUITE_P(
    Objects, ObjectTest,
    ::testing::Values(
        ObjectCase{"picture inline", Inline(3, {}), "Width: 12, Height: -30, Type: 3", ""},
        ObjectCase{"text box inline", Inline(5, Control(u"Forms.TextBox.1", u"T1", u"typed")),
                   kTextBoxInline.c_str(), kTextBoxInline.c_str()},
        ObjectCase{"text box of another name",
                   Inline(5, Control(u"Forms.TextBox.1", u"T9", u"typed")), kTextBoxInline.c_str(),
                   ""},
        ObjectCase{"option button inline",
                   Inline(5, Control(u"Forms.OptionButton.1", u"T1", u"", com::Variant(0))),
                   "Width: 12, Height: -30, Type: 5Forms.OptionButton.1false",
                   "Width: 12, Height: -30, Type: 5Forms.OptionButton.1false"},
        ObjectCase{"label inline",
                   Inline(5, Control(u"Forms.Label.1", u"L1", u"", com::Variant(u"Caption"))),
                   "Width: 12, Height: -30, Type: 5Forms.Label.1Caption", ""},
        ObjectCase{"image inline", Inline(5, Control(u"Forms.Image.1", u"T1")),
                   "Width: 12, Height: -30, Type: 5Forms.Image.1", ""},
        ObjectCase{"other control inline", Inline(5, Control(u"Forms.SpinButton.1", u"T1")),
                   "Width: 12, Height: -30, Type: 5Forms.SpinButton.1T1", ""},
        ObjectCase{"seal inline", Inline(5, Control(u"VAVIDeredivAdur.VEQESforWord.1", u"T1")), "",
                   ""},
        ObjectCase{"control without its object",
                   Inline(5,
                          [] {
                            // Without its object the control adds nothing, not even the size line
                            // of its inline shape.
                            FakeControl c = Control(u"Forms.TextBox.1", u"T1", u"typed");
                            c.object_missing = true;
                            return c;
                          }()),
                   "", ""},
        ObjectCase{
            "check box floating",
            Floating(Shape(12, Control(u"Forms.CheckBox.1", u"T1", u"", com::Variant::Bool(true)))),
            kCheckFloating.c_str(), kCheckFloating.c_str()},
        ObjectCase{"other control floating",
                   Floating(Shape(12, Control(u"Forms.SpinButton.1", u"T1"))), "Forms.SpinButton.1",
                   ""},
        ObjectCase{"seal floating",
                   Floating(Shape(12, Control(u"VAVIDeredivAdur.VEQESforWord.1", u"T1"))), "", ""},
        ObjectCase{"text box shape", Floating([] {
                     // A text box shape adds its text after "ShapeType: 17" and the size line.
                     FakeShape s = Shape(17);
                     s.has_text = true;
                     s.text = u"inside\r";
                     return s;
                   }()),
                   "ShapeType: 17Width: 10.50, Height: 20.25, Top: -3.25, Left: 40.00\ninside\r",
                   ""},
        ObjectCase{"auto shape without text", Floating(Shape(1)),
                   "ShapeType: 1Width: 10.50, Height: 20.25, Top: -3.25, Left: 40.00\n", ""},
        ObjectCase{"word art", Floating([] {
                     // Word art adds its effect text after the size line.
                     FakeShape s = Shape(15);
                     s.effect_text = u"Art";
                     return s;
                   }()),
                   "ShapeType: 15Width: 10.50, Height: 20.25, Top: -3.25, Left: 40.00\nArt", ""},
        ObjectCase{"picture shape", Floating(Shape(13)),
                   "ShapeType: 13Width: 10.50, Height: 20.25, Top: -3.25, Left: 40.00\n", ""},
        // Halfway values go away from zero in every place of the size line.
        ObjectCase{"shape at halfway values", Floating([] {
                     // All four values are exact in binary and lie halfway between two two-decimal
                     // texts, so each is written away from zero: 20.13, 0.38, -3.13, 72.63.
                     FakeShape s = Shape(13);
                     s.height = 20.125f;
                     s.width = 0.375f;
                     s.top = -3.125f;
                     s.left = 72.625f;
                     return s;
                   }()),
                   "ShapeType: 13Width: 20.13, Height: 0.38, Top: -3.13, Left: 72.63\n", ""}),
    [](const ::testing::TestParamInfo<ObjectCase>& info) {
      // Test names allow only letters, digits and underscores, so every other character of `what`
      // becomes an underscore.
      std::string name;
      for (const char* c = info.param.what; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

// Each object is read twice, once under the whole-document scope and once under the text-control
// scope for T1.
TEST_P(ObjectTest, AddsItsPiecesByScopeKind) {
  document->sections[0].text = u"";
  GetParam().place(document->sections[0]);
  EXPECT_EQ(DocumentPart("All|"), GetParam().whole);
  EXPECT_EQ(DocumentPart("T1|"), GetParam().controls);
}

// A type 71 field gives its name, type and checked state. A type 83 field gives its name, type, a
// comma and the selected index, followed by that entry, so index 2 picks the second entry; index 0
// adds no entry. A type 80 field gives only its name.
TEST_F(DigestTest, FormFieldsByType) {
  document->sections[0].text = u"";
  FakeFormField check;
  check.name = u"Check1";
  check.type = 71;
  check.checked = true;
  FakeFormField drop;
  drop.name = u"D1";
  drop.type = 83;
  drop.selected = 2;
  drop.entries = {u"first", u"\u7b2c\u4e8c"};
  FakeFormField unchosen = drop;
  unchosen.name = u"D2";
  unchosen.selected = 0;
  FakeFormField other;
  other.name = u"X1";
  other.type = 80;
  document->sections[0].form_fields = {check, drop, unchosen, other};
  EXPECT_EQ(DocumentPart("All|"), "Check171true"
                                  "D183,2" +
                                      Ansi("第二") +
                                      "D283,0"
                                      "X1");
}

// The raising shape leaves a single "ShapeType: 1" with no size line, and the shape after it is
// never read. The form field and the comment that follow are still hashed.
TEST_F(DigestTest, AShapeThatRaisesEndsOnlyTheShapeStep) {
  document->sections[0].text = u"body\r";
  FakeShape broken;
  broken.type = 1;
  broken.raises = true;
  FakeShape later;
  later.type = 1;
  FakeFormField field;
  field.name = u"T1";
  field.text = u"kept";
  document->sections[0].shapes = {broken, later};
  document->sections[0].form_fields = {field};
  document->sections[0].comments = {u"note"};
  EXPECT_EQ(DocumentPart("All|"), "body\rShapeType: 1T170keptnote");
}

// A second seal placed as a shape leaves the digest equal, while a one-character body change
// alters it, which shows that the comparison really detects differences.
TEST_F(DigestTest, AnotherSealPlacedAsAShapeLeavesTheDigestAlone) {
  document->sections[0].text = u"text\r";
  DigestText("All|");
  const std::string before = digest_;
  document->sections[0].shapes.push_back(
      Shape(12, Control(u"VAVIDeredivAdur.VEQESforWord.1", u"Seal2")));
  DigestText("All|");
  EXPECT_EQ(digest_, before);
  document->sections[0].text = u"text!\r";
  DigestText("All|");
  EXPECT_NE(digest_, before);
}

// A read error outside the shape step propagates out of ComputeDigest as WordCallError, and the
// partly written file is removed.
TEST_F(DigestTest, ReadErrorOutsideShapesEndsTheDigestAndLeavesNoFile) {
  document->text_raises = true;
  test::RunningFakeWord word(document);
  word::WordConnection connection("doc");
  ASSERT_TRUE(connection.Connect());
  word::SealDataCopy copy;
  EXPECT_THROW(connection.ComputeDigest(copy, word::ReadBindingScope("All|")), word::WordCallError);
  EXPECT_FALSE(platform::Current().files->Exists(platform::Current().files->TempDirectory() +
                                                 DigestWriter::kFileName));
}

// Start deletes a leftover file. An empty Write adds nothing, and a 320000-byte piece goes in
// uncut. The kept copy is the begin line, the pieces and the end line, and the temp file is gone
// after Finish. Identical pieces give identical digests, while "ab" in one piece gives a different
// one.
TEST(DigestWriterTest, StartsFreshAndHashesOnlyTheFramedPieces) {
  test::TestPlatform platform;
  platform::FileSystem& files = *platform::Current().files;
  const std::string stale = files.TempDirectory() + DigestWriter::kFileName;
  ASSERT_TRUE(files.WriteAll(stale, "left over"));
  DigestWriter writer;
  writer.Start();
  EXPECT_FALSE(files.Exists(stale));
  writer.KeepCopyAt(platform.path("copy"));
  writer.Write("a");
  writer.Write("");
  writer.Write(std::string(320000, 'b'));
  const std::string digest = writer.Finish();
  EXPECT_EQ(files.ReadAll(platform.path("copy")).value_or(""),
            std::string(DigestWriter::kBeginLine) + "a" + std::string(320000, 'b') +
                DigestWriter::kEndLine);
  EXPECT_FALSE(files.Exists(stale));

  // The same pieces give the same digest; different pieces another.
  DigestWriter again;
  again.Start();
  again.Write("a");
  again.Write(std::string(320000, 'b'));
  EXPECT_EQ(again.Finish(), digest);
  DigestWriter other;
  other.Start();
  other.Write("ab");
  EXPECT_NE(other.Finish(), digest);
}

} // namespace
} // namespace veq
