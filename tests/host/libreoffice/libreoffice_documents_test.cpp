// Documents written by LibreOffice, used as a new user would use them: shown, sealed, their
// seal's text read and replaced, protected, and opened again in LibreOffice.
//
// The documents are made once per run from the hand-written flat XML sources in
// tests/fixtures/libreoffice by LibreOffice itself, so what we read is what LibreOffice really
// writes (field characters with form field data, its own section and note markup), not what we
// expect it to write.
#include "host/docx/docx_file.h"
#include "platform/text/text.h"
#include "tests/host/docx/docx_fixture.h"
#include "tests/host/hosting/hosting_fixture.h"
#include "tests/support/command_runner.h"
#include "tests/support/test_platform.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace veq {
namespace {

using host::docx::DocxFile;
using host::docx::testing::ReadFile;
using host::docx::testing::TempFolder;

// A path in single quotes for the shell (our own temporary paths, quoted all the same).
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool Succeeds(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string SourceDir() {
  const char* dir = std::getenv("VEQ_SOURCE_DIR");
  return dir ? dir : VEQ_SOURCE_FALLBACK;
}

class LibreOfficeDocumentsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (!Succeeds("command -v soffice"))
      return; // each test skips with the reason
    folder_ = std::make_unique<TempFolder>();
    made_ = Succeeds(Quoted(SourceDir() + "/tests/fixtures/libreoffice/make-docx.sh") + " " +
                     Quoted(folder_->File("made")));
  }
  static void TearDownTestSuite() { folder_.reset(); }

  void SetUp() override {
    if (!folder_)
      GTEST_SKIP() << "LibreOffice (soffice) is not installed; scripts/setup.sh installs it";
    ASSERT_TRUE(made_) << "make-docx.sh could not convert the LibreOffice fixtures";
  }

  // A private copy of a made document, for a test that changes it.
  std::string Copy(const std::string& name) {
    const std::string path = test_.path(name + ".docx");
    std::filesystem::copy_file(folder_->File("made/" + name + ".docx"), path);
    return path;
  }

  test::CommandResult Run(const std::vector<std::string>& args) {
    return test::RunVeqseal(test_.home(), args);
  }

  // LibreOffice converts `path` to `format` into `out_dir`, with a private profile.
  bool Convert(const std::string& path, const std::string& format, const std::string& out_dir) {
    return Succeeds("timeout 180 soffice -env:UserInstallation=file://" +
                    Quoted(test_.path("lo-profile")) + " --headless --norestore --convert-to " +
                    Quoted(format) + " --outdir " + Quoted(out_dir) + " " + Quoted(path));
  }

  std::unique_ptr<DocxFile> Open(const std::string& path) {
    std::string error;
    auto file = DocxFile::Open(path, &error);
    EXPECT_NE(file, nullptr) << error;
    return file;
  }

  static std::unique_ptr<TempFolder> folder_;
  static bool made_;
  test::TestPlatform test_;
};

std::unique_ptr<TempFolder> LibreOfficeDocumentsTest::folder_;
bool LibreOfficeDocumentsTest::made_ = false;

std::string Utf8(const std::u16string& text) {
  return text::WideToUtf8(text);
}

// Every text the digest reads, labelled so that a difference says where it is.
std::vector<std::string> RangeTexts(const host::document::Document& model) {
  std::vector<std::string> texts;
  const char* which[] = {"primary", "first page", "even pages"};
  for (std::size_t s = 0; s < model.sections.size(); ++s) {
    const auto& section = model.sections[s];
    const std::string at = "section " + std::to_string(s + 1);
    texts.push_back(at + ": " + Utf8(section.text));
    for (int i = 0; i < 3; ++i) {
      texts.push_back(at + " header " + which[i] + ": " + Utf8(section.headers[i].text));
      texts.push_back(at + " footer " + which[i] + ": " + Utf8(section.footers[i].text));
    }
  }
  for (const auto& note : model.footnotes)
    texts.push_back("footnote: " + Utf8(note.text));
  for (const auto& note : model.endnotes)
    texts.push_back("endnote: " + Utf8(note.text));
  for (const auto& note : model.comments)
    texts.push_back("comment: " + Utf8(note.text));
  for (const auto& field : model.form_fields)
    texts.push_back("form field " + Utf8(field.name) + ": " + Utf8(field.range_text) + " / " +
                    Utf8(field.result));
  return texts;
}

TEST_F(LibreOfficeDocumentsTest, ShowListsSectionsHeadersFormFieldsAndNotes) {
  const test::CommandResult result = Run({"show", Copy("two-sections")});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string expected[] = {
      "section items:\n  \"文件节 1\"\n  \"文件节 2\"\n  \"页眉 \"\n  \"页脚 \"\n",
      "section 1 header (primary): \"合同 Contract header\"",
      "section 2 footer (primary): \"第二节 footer\"",
      // LibreOffice keeps the text field's name, drops the check box's and names the drop-down
      // after its own bookmark: the types and values are what matter.
      "Name: text form field (70), value \"王小明\", section 2",
      ": check box form field (71), value \"1\", section 2",
      ": drop-down form field (83), value \"上海\", section 2",
      "footnote, section 1: \"\\t脚注：以中文文本为准。\"",
      "comment by 李明, section 1: \"请核对金额\"",
      "protection: none",
  };
  for (const std::string& line : expected)
    EXPECT_NE(result.out.find(line), std::string::npos) << line << "\n--- in ---\n" << result.out;
}

TEST_F(LibreOfficeDocumentsTest, RangeTextsAreTheSameReadTwiceAndAfterSaveAndReload) {
  const std::string path = Copy("two-sections");
  auto first = Open(path);
  auto second = Open(path);
  ASSERT_TRUE(first && second);
  const std::vector<std::string> texts = RangeTexts(first->model());
  EXPECT_EQ(RangeTexts(second->model()), texts);

  // What the texts hold, so that two equally empty readings cannot pass.
  const host::document::Document model = host::docx::testing::ModelWithTexts(*first);
  ASSERT_EQ(model.sections.size(), 2u);
  EXPECT_EQ(model.sections[0].text, u"买方：北京某公司\x02 buyer\rReviewed\x05 by legal.\r"
                                    u"货物\r\aPrice\r\a\r\a钢材\r\a100\r\a\r\aEnd of the first "
                                    u"section.\f");
  EXPECT_EQ(model.sections[1].text.rfind(u"签名 Name: 王小明\r", 0), 0u)
      << Utf8(model.sections[1].text);
  EXPECT_EQ(model.sections[1].text.back(), u'\r');
  ASSERT_EQ(model.form_fields.size(), 3u);
  EXPECT_EQ(model.form_fields[2].dropdown_entries,
            (std::vector<std::u16string>{u"北京", u"上海", u"Shenzhen"}));
  EXPECT_EQ(model.form_fields[2].dropdown_value, 2);
  EXPECT_TRUE(model.form_fields[1].checkbox_value);

  // Saved with the main part written anew (a floating seal adds no text) and read back.
  host::docx::NewSeal seal;
  seal.floating = true;
  seal.cx = seal.cy = 4000;
  seal.fallback_png = "not drawn";
  ASSERT_GE(first->InsertSeal(seal), 0);
  std::string error;
  ASSERT_TRUE(first->SaveAs(test_.path("saved.docx"), &error)) << error;
  auto reloaded = Open(test_.path("saved.docx"));
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(RangeTexts(reloaded->model()), texts);
  EXPECT_EQ(reloaded->model().seals.size(), 1u);
}

TEST_F(LibreOfficeDocumentsTest, SealInsertedAndItsEntityReplacedKeepsEveryOtherPart) {
  const std::string path = Copy("two-sections");
  // The original parts, read before the commands run: a document this process holds open is
  // held against every other process's save.
  std::map<std::string, std::optional<std::string>> original_parts;
  std::size_t original_range_count = 0;
  {
    auto original = Open(path);
    ASSERT_TRUE(original);
    for (const std::string& part : original->PartNames())
      original_parts[part] = original->PartBytes(part);
    original_range_count = RangeTexts(original->model()).size();
  }

  test::CommandResult result = Run({"insert", path});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  result = Run({"entity", path});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, Utf8(host::hosting::testing::DefaultEntityText()));

  std::string edited = result.out;
  const std::size_t end = edited.find("VEQESealEntityEnd");
  ASSERT_NE(end, std::string::npos);
  edited.insert(end, "盖章单位：北京某公司\r\n--END--\r\n");
  std::ofstream(test_.path("entity.txt"), std::ios::binary) << edited;
  result = Run({"entity", path, "--put", test_.path("entity.txt")});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  result = Run({"entity", path});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, edited);

  // Only the main part, its relationships and the content types may change; every part
  // LibreOffice wrote besides them keeps its bytes.
  auto sealed = Open(path);
  ASSERT_TRUE(sealed);
  const std::set<std::string> touched = {"word/document.xml", "word/_rels/document.xml.rels",
                                         "[Content_Types].xml"};
  for (const auto& [part, bytes] : original_parts) {
    if (touched.count(part))
      continue;
    EXPECT_EQ(sealed->PartBytes(part), bytes) << part;
  }
  EXPECT_EQ(RangeTexts(sealed->model()).size(), original_range_count);
  ASSERT_EQ(sealed->model().seals.size(), 1u);
}

// Counts the clearly red pixels of a binary PPM (P6, 8-bit) picture.
int RedPixels(const std::string& ppm) {
  std::size_t at = 0;
  std::vector<int> header;
  std::string magic = ppm.substr(0, 2);
  at = 2;
  while (header.size() < 3 && at < ppm.size()) {
    while (at < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[at])))
      ++at;
    if (at < ppm.size() && ppm[at] == '#') {
      while (at < ppm.size() && ppm[at] != '\n')
        ++at;
      continue;
    }
    int value = 0;
    while (at < ppm.size() && std::isdigit(static_cast<unsigned char>(ppm[at])))
      value = value * 10 + (ppm[at++] - '0');
    header.push_back(value);
  }
  ++at; // the single white space before the pixels
  if (magic != "P6" || header.size() != 3 || header[2] != 255)
    return -1;
  int red = 0;
  for (; at + 2 < ppm.size(); at += 3) {
    const auto r = static_cast<unsigned char>(ppm[at]);
    const auto g = static_cast<unsigned char>(ppm[at + 1]);
    const auto b = static_cast<unsigned char>(ppm[at + 2]);
    if (r > 160 && g < 120 && b < 120)
      ++red;
  }
  return red;
}

TEST_F(LibreOfficeDocumentsTest, LibreOfficeShowsTheSealsPictureOnThePage) {
  const std::string path = Copy("two-sections");
  const test::CommandResult result = Run({"insert", path});
  ASSERT_EQ(result.exit_code, 0) << result.err;

  const std::string out = test_.path("pdf");
  ASSERT_TRUE(Convert(path, "pdf", out)) << "LibreOffice could not open the sealed document";
  const std::string pdf = out + "/two-sections.pdf";
  ASSERT_TRUE(std::filesystem::exists(pdf));
  if (!Succeeds("command -v pdftoppm"))
    GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed; scripts/setup.sh installs it";
  ASSERT_TRUE(Succeeds("pdftoppm -r 100 -f 1 -l 1 " + Quoted(pdf) + " " + Quoted(out + "/page")));
  // The unsealed seal is a red ring with red writing; nothing else on the page is red.
  const int red = RedPixels(ReadFile(out + "/page-1.ppm"));
  EXPECT_GT(red, 100) << "the seal's picture is not on the first page";
}

// The digest value `veqseal digest` prints for the document's only seal.
std::string DigestValue(const test::CommandResult& result) {
  const std::size_t start = result.out.find(": ");
  const std::size_t end = result.out.find(' ', start + 2);
  return start == std::string::npos ? std::string() : result.out.substr(start + 2, end - start - 2);
}

TEST_F(LibreOfficeDocumentsTest, StrictDocumentIsSealedAndSavedStrictWithItsOtherPartsKept) {
  const std::string path = Copy("two-sections-strict");
  const std::string twin = Copy("two-sections");
  std::map<std::string, std::optional<std::string>> original_parts;
  {
    auto original = Open(path);
    ASSERT_TRUE(original);
    for (const std::string& part : original->PartNames())
      original_parts[part] = original->PartBytes(part);
  }

  for (const std::string& document : {path, twin}) {
    test::CommandResult result = Run({"insert", document});
    ASSERT_EQ(result.exit_code, 0) << result.err;
  }
  test::CommandResult result = Run({"entity", path});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::string edited = result.out;
  edited.insert(edited.find("VEQESealEntityEnd"), "盖章单位：北京某公司\r\n--END--\r\n");
  std::ofstream(test_.path("entity.txt"), std::ios::binary) << edited;
  result = Run({"entity", path, "--put", test_.path("entity.txt")});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  result = Run({"entity", path});
  EXPECT_EQ(result.out, edited);
  // Not sealed yet: verify says there is nothing to judge, and reads the document to say so.
  result = Run({"verify", path});
  EXPECT_EQ(result.exit_code, 3) << result.err;

  // The digest reads the same texts as in the transitional twin.
  const test::CommandResult strict_digest = Run({"digest", path});
  const test::CommandResult twin_digest = Run({"digest", twin});
  ASSERT_EQ(strict_digest.exit_code, 0) << strict_digest.err;
  ASSERT_EQ(twin_digest.exit_code, 0) << twin_digest.err;
  EXPECT_FALSE(DigestValue(strict_digest).empty()) << strict_digest.out;
  EXPECT_EQ(DigestValue(strict_digest), DigestValue(twin_digest));

  auto sealed = Open(path);
  ASSERT_TRUE(sealed);
  ASSERT_EQ(sealed->model().seals.size(), 1u);
  const std::set<std::string> touched = {"word/document.xml", "word/_rels/document.xml.rels",
                                         "[Content_Types].xml"};
  for (const auto& [part, bytes] : original_parts) {
    if (touched.count(part))
      continue;
    EXPECT_EQ(sealed->PartBytes(part), bytes) << part;
  }
  for (const std::string& part :
       {std::string("word/document.xml"), std::string("word/_rels/document.xml.rels"),
        sealed->model().seals[0].part_name}) {
    const std::string bytes = sealed->PartBytes(part).value_or("");
    EXPECT_EQ(bytes.find("schemas.openxmlformats.org/wordprocessingml"), std::string::npos) << part;
    EXPECT_EQ(bytes.find("schemas.openxmlformats.org/officeDocument"), std::string::npos) << part;
  }
  sealed.reset();

  // LibreOffice still opens it, text and seal.
  const std::string out = test_.path("txt");
  ASSERT_TRUE(Convert(path, "txt:Text", out)) << "LibreOffice could not open the sealed document";
  EXPECT_NE(ReadFile(out + "/two-sections-strict.txt").find("买方：北京某公司"), std::string::npos);
  ASSERT_TRUE(Convert(path, "pdf", out));
  EXPECT_TRUE(std::filesystem::exists(out + "/two-sections-strict.pdf"));
}

// An inline seal at the end of a cover page's first paragraph, beside its text box: LibreOffice
// opens it (a time limit turns a hang into a failure).
TEST_F(LibreOfficeDocumentsTest, InlineSealBesideACoverPageTextBoxOpensInLibreOffice) {
  const std::string path = test_.path("cover.docx");
  std::ofstream(path, std::ios::binary)
      << host::docx::testing::BuildDocx(host::docx::testing::CoverPageDocument());
  const test::CommandResult result = Run({"insert", path, "--paragraph", "1"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string out = test_.path("pdf");
  ASSERT_TRUE(Convert(path, "pdf", out)) << "LibreOffice did not convert the sealed cover page";
  EXPECT_TRUE(std::filesystem::exists(out + "/cover.pdf"));
}

TEST_F(LibreOfficeDocumentsTest, ProtectionForFormsSurvivesLibreOffice) {
  const std::string path = Copy("two-sections");
  {
    auto file = Open(path);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Protect(host::document::kAllowOnlyFormFields, u"password"));
    std::string error;
    ASSERT_TRUE(file->Save(&error)) << error;
  }

  // LibreOffice reads the document and writes it again in the word processor's format.
  const std::string out = test_.path("resaved");
  ASSERT_TRUE(Convert(path, "docx:MS Word 2007 XML", out));
  {
    auto resaved = Open(out + "/two-sections.docx");
    ASSERT_TRUE(resaved);
    const std::string settings = resaved->PartBytes("word/settings.xml").value_or("");
    EXPECT_NE(settings.find("w:documentProtection"), std::string::npos) << settings;
    EXPECT_EQ(resaved->model().protection.type, host::document::kAllowOnlyFormFields);
    EXPECT_TRUE(resaved->model().protection.has_password);
    EXPECT_TRUE(resaved->CheckProtectionPassword(u"password"));
    EXPECT_FALSE(resaved->CheckProtectionPassword(u"Password"));
  }

  // LibreOffice itself treats it as a form: its own format keeps the form protection on.
  ASSERT_TRUE(Convert(path, "odt", out));
  std::string error;
  const auto odt = host::docx::ReadZip(ReadFile(out + "/two-sections.odt"), {}, &error);
  ASSERT_TRUE(odt) << error;
  std::string odt_settings;
  for (const auto& entry : *odt) {
    if (entry.name == "settings.xml")
      odt_settings = entry.data;
  }
  EXPECT_NE(odt_settings.find("\"ProtectForm\" config:type=\"boolean\">true<"), std::string::npos)
      << odt_settings;

  const test::CommandResult shown = Run({"show", out + "/two-sections.docx"});
  ASSERT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_NE(shown.out.find("protection: "), std::string::npos);
  EXPECT_EQ(shown.out.find("protection: none"), std::string::npos) << shown.out;
}

} // namespace
} // namespace veq
