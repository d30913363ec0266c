// veqseal verify and veqseal digest run as a person runs them on real documents: a seal is put
// in place with 'veqseal entity --put' and given the digest 'veqseal digest' reports, then the
// document is edited (its main part rewritten here, as another word processor would save it)
// and the binding check decides.
#include "host/docx/docx_file.h"
#include "host/docx/zip_archive.h"
#include "platform/text/text.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_keys.h"
#include "src/entity/entity_text.h"
#include "tests/host/docx/docx_fixture.h"
#include "tests/platform/gdi/picture_fixtures.h"
#include "tests/support/command_runner.h"
#include "tests/support/edit_document.h"
#include "tests/support/test_platform.h"

#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace veq {
namespace {

using host::docx::testing::DocxSpec;
using host::docx::testing::Paragraph;

// The password the seals lock documents with.
const std::u16string kLockPassword = u"Q*Qmd&Rtt+=QR*R";

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A 2 x 2 red 24-bit bitmap: the seal's picture, so the seal counts as sealed.
std::string TinyBitmap() {
  auto bytes = test::pictures::MakeBmp(2, 2, 24, [](int, int) { return 0xFF0000u; });
  return std::string(bytes.begin(), bytes.end());
}

// A text input form field named `name` showing `value`, in a paragraph of its own.
std::string FormTextField(const std::string& name, const std::string& value) {
  return "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"><w:ffData><w:name w:val=\"" + name +
         "\"/><w:enabled/><w:textInput/></w:ffData></w:fldChar></w:r>"
         "<w:r><w:instrText xml:space=\"preserve\"> FORMTEXT </w:instrText></w:r>"
         "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
         "<w:r><w:t xml:space=\"preserve\">" +
         value + "</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";
}

class VerifyCommandTest : public ::testing::Test {
protected:
  test::CommandResult Run(const std::vector<std::string>& args) {
    // Seal times in the history are shown in local time: fix the zone.
    return test::RunVeqseal(platform_.home(), args, {}, {"TZ=UTC0"});
  }

  // Runs a command that must succeed.
  std::string RunOk(const std::vector<std::string>& args) {
    const test::CommandResult result = Run(args);
    EXPECT_EQ(result.exit_code, 0) << args[0] << ": " << result.err;
    return result.out;
  }

  // A document with the given body and one seal inline at the end of its first paragraph.
  std::string DocumentWithSeal(const std::string& name, const std::string& body) {
    DocxSpec spec;
    spec.body = body;
    const std::string path = platform_.path(name);
    WriteBytes(path, host::docx::testing::BuildDocx(spec));
    RunOk({"insert", path});
    return path;
  }

  // A seal as a sealing leaves it, without its digest yet.
  entity::SealEntity SealedEntity(const std::string& scope, int lock_file) {
    entity::SealEntity seal;
    seal.UserName = "Alice";
    seal.UserOrg = text::Utf8ToAnsi("诺维尔");
    seal.SealReason = "Approved";
    seal.BindScope = scope;
    seal.SealedScope = scope;
    seal.m_bLockFile = lock_file;
    seal.SealTime = 1700000000;
    seal.SealRecord = "REC";
    seal.SealImageName = "1700000000.DAT";
    seal.SealImage = crypto_.EncryptToText(crypto::SystemKey(), TinyBitmap()).value_or("");
    EXPECT_FALSE(seal.SealImage.empty()) << "the crypto library did not load";
    return seal;
  }

  void PutEntity(const std::string& path, const entity::SealEntity& seal, int number = 1) {
    const std::string entity_path = platform_.path("entity.txt");
    WriteBytes(entity_path, entity::WriteEntityText(seal));
    RunOk({"entity", path, "--gbk", "--seal", std::to_string(number), "--put", entity_path});
  }

  entity::SealEntity ReadEntity(const std::string& path, int number = 1) {
    entity::SealEntity seal;
    const std::string text = RunOk({"entity", path, "--gbk", "--seal", std::to_string(number)});
    EXPECT_TRUE(entity::ParseEntityText(seal, text)) << text;
    return seal;
  }

  // The digest 'veqseal digest' reports for the seal now, and whether it said "as stored".
  std::string DigestNow(const std::string& path, int number = 1, bool* as_stored = nullptr) {
    const std::string out = RunOk({"digest", path, "--seal", std::to_string(number)});
    std::smatch match;
    EXPECT_TRUE(std::regex_match(out, match, std::regex("seal [0-9]+: (\\S+) (.*)\n"))) << out;
    if (as_stored)
      *as_stored = match.size() > 2 && match[2] == "(as stored)";
    return match.size() > 1 ? match[1].str() : std::string();
  }

  // Puts the seal in place with the digest of the document as it stands: sealed.
  void Seal(const std::string& path, entity::SealEntity seal, int number = 1) {
    PutEntity(path, seal, number);
    seal.DocDigest = DigestNow(path, number);
    ASSERT_FALSE(seal.DocDigest.empty());
    PutEntity(path, seal, number);
    bool as_stored = false;
    DigestNow(path, number, &as_stored);
    ASSERT_TRUE(as_stored) << "the digest moved between two reads of an unchanged document";
  }
  // Puts the word processor's forms-only protection on the document with `password`.
  void ProtectForForms(const std::string& path, const std::u16string& password) {
    std::string error;
    auto file = host::docx::DocxFile::Open(path, &error);
    ASSERT_NE(file, nullptr) << error;
    ASSERT_TRUE(file->Protect(2, password));
    ASSERT_TRUE(file->Save(&error)) << error;
  }

  // The document's settings part as stored.
  std::string SettingsPart(const std::string& path) {
    std::string error;
    auto entries = host::docx::ReadZip(test::ReadFileBytes(path), {}, &error);
    EXPECT_TRUE(entries) << error;
    for (const host::docx::ZipEntry& entry :
         entries.value_or(std::vector<host::docx::ZipEntry>{})) {
      if (entry.name == "word/settings.xml")
        return entry.data;
    }
    return {};
  }

  test::TestPlatform platform_;
  crypto::CryptoLibrary crypto_;
};

const std::string kBody = Paragraph("Terms of the agreement") + Paragraph("Signed below");

std::string Utf8(const std::string& ansi) {
  return text::AnsiToUtf8(ansi);
}

// The binding check of a seal over the whole document, with and without the document lock,
// before and after the body changed.
TEST_F(VerifyCommandTest, ChangedBodyInvalidatesAnUnlockedSealOnce) {
  const std::string path = DocumentWithSeal("whole.docx", kBody);
  Seal(path, SealedEntity("All|", 0));

  // Unchanged: nothing to report, nothing saved.
  std::string bytes = test::ReadFileBytes(path);
  test::CommandResult result = Run({"verify", path});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "seal 1: 0 original (原始签章)\n");
  EXPECT_EQ(test::ReadFileBytes(path), bytes);

  test::EditBody(path, "agreement", "agreement, amended");
  result = Run({"verify", path});
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_EQ(result.out, "seal 1: 1 invalid (签章失效)\n");
  const entity::SealEntity after = ReadEntity(path);
  EXPECT_EQ(after.Invalid, 1);
  // Newest first: the invalidation, then the seal as it was, dated its sealing time.
  const std::string history = Utf8(after.SealHistory);
  EXPECT_NE(history.find(" - 绑定的区域被修改，签章失效REC|"), std::string::npos) << history;
  const std::string previous = "2023年11月14日 22时13分20秒 - 原始签章REC|";
  ASSERT_GE(history.size(), previous.size()) << history;
  EXPECT_EQ(history.substr(history.size() - previous.size()), previous) << history;
  EXPECT_LT(history.find("签章失效REC|"), history.find("原始签章REC|")) << history;

  // An invalid seal stays invalid and is not found changed again; the status still says so.
  bytes = test::ReadFileBytes(path);
  result = Run({"verify", path});
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_EQ(result.out, "seal 1: 0 invalid (签章失效)\n");
  EXPECT_EQ(test::ReadFileBytes(path), bytes);
}

TEST_F(VerifyCommandTest, LockedSealStaysValidWhenTheBodyChanges) {
  const std::string path = DocumentWithSeal("locked.docx", kBody);
  Seal(path, SealedEntity("All|", 1));
  test::EditBody(path, "agreement", "agreement, amended");
  const std::string bytes = test::ReadFileBytes(path);
  const test::CommandResult result = Run({"verify", path});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "seal 1: 0 original (原始签章)\n");
  EXPECT_EQ(ReadEntity(path).Invalid, 0);
  EXPECT_EQ(test::ReadFileBytes(path), bytes);
}

// A seal bound to one form field watches that field only.
TEST_F(VerifyCommandTest, FormFieldScopeWatchesOnlyTheField) {
  struct Case {
    const char* edit;
    std::string from, to;
    int exit_code;
    const char* printed;
  } cases[] = {
      {"text outside the field", "Outside text", "Outside text, changed", 0,
       "seal 1: 0 original (原始签章)\n"},
      {"the field's value", "first value", "second value", 1, "seal 1: 1 invalid (签章失效)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit);
    const std::string path = DocumentWithSeal("field.docx", Paragraph("Outside text") +
                                                                FormTextField("T1", "first value"));
    Seal(path, SealedEntity("T1|", 0));
    test::EditBody(path, c.from, c.to);
    const test::CommandResult result = Run({"verify", path});
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_EQ(result.out, c.printed);
    EXPECT_EQ(ReadEntity(path).Invalid, c.exit_code);
    std::remove(path.c_str());
  }
}

// A second seal floating on the page is no part of the first seal's digest.
TEST_F(VerifyCommandTest, FloatingSecondSealLeavesTheFirstValid) {
  const std::string path = DocumentWithSeal("two.docx", kBody);
  Seal(path, SealedEntity("All|", 0));
  RunOk({"insert", path, "--floating", "--paragraph", "2", "--left", "30", "--top", "12.5"});

  bool as_stored = false;
  DigestNow(path, 1, &as_stored);
  EXPECT_TRUE(as_stored);
  const test::CommandResult result = Run({"verify", path});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "seal 1: 0 original (原始签章)\nseal 2: 0 not sealed (没有签章)\n");
}

// A document locked with our password is opened for the digest and locked again; one locked
// by someone else stays locked and its body stays out of the digest.
TEST_F(VerifyCommandTest, ProtectedDocumentsAreReadAsTheirPasswordAllows) {
  const std::string path = DocumentWithSeal("own.docx", kBody);
  Seal(path, SealedEntity("All|", 0));
  ProtectForForms(path, kLockPassword);

  // Lifted for the digest: the body is read, so the digest is the sealed one.
  const std::string bytes = test::ReadFileBytes(path);
  bool as_stored = false;
  DigestNow(path, 1, &as_stored);
  EXPECT_TRUE(as_stored);
  EXPECT_EQ(test::ReadFileBytes(path), bytes);

  // A change found is saved with the protection back in place.
  test::EditBody(path, "agreement", "agreement, amended");
  const test::CommandResult result = Run({"verify", path});
  EXPECT_EQ(result.exit_code, 1) << result.err;
  const std::string settings = SettingsPart(path);
  EXPECT_TRUE(
      std::regex_search(settings, std::regex("<w:documentProtection [^>]*w:edit=\"forms\"")))
      << settings;
  EXPECT_TRUE(std::regex_search(
      settings, std::regex("<w:documentProtection [^>]*w:enforcement=\"(1|true|on)\"")))
      << settings;
  std::string error;
  auto file = host::docx::DocxFile::Open(path, &error);
  ASSERT_NE(file, nullptr) << error;
  EXPECT_TRUE(file->CheckProtectionPassword(kLockPassword));
  file.reset();

  const std::string other = DocumentWithSeal("other.docx", kBody);
  Seal(other, SealedEntity("All|", 0));
  ProtectForForms(other, u"not ours");
  const std::string other_bytes = test::ReadFileBytes(other);
  const std::string text_path = platform_.path("other-digest.txt");
  const std::string out = RunOk({"digest", other, "--text", text_path});
  EXPECT_NE(out.find("(stored: "), std::string::npos) << out;
  const std::string hashed = test::ReadFileBytes(text_path);
  EXPECT_EQ(hashed.find("agreement"), std::string::npos) << hashed;
  EXPECT_EQ(hashed.find("Signed below"), std::string::npos) << hashed;
  EXPECT_NE(hashed.find("Alice"), std::string::npos) << hashed;
  EXPECT_EQ(test::ReadFileBytes(other), other_bytes);
  file = host::docx::DocxFile::Open(other, &error);
  ASSERT_NE(file, nullptr) << error;
  EXPECT_FALSE(file->CheckProtectionPassword(kLockPassword));
  EXPECT_TRUE(file->CheckProtectionPassword(u"not ours"));
}

// --text keeps exactly the bytes that were hashed, framed and in order.
TEST_F(VerifyCommandTest, DigestTextIsTheHashedFile) {
  const std::string path = DocumentWithSeal("text.docx", Paragraph("abc"));
  entity::SealEntity seal = SealedEntity("All|", 0);
  PutEntity(path, seal);
  const std::string text_path = platform_.path("digest.txt");
  const std::string out = RunOk({"digest", path, "--text", text_path});
  const std::string hashed = test::ReadFileBytes(text_path);

  const std::string head =
      "-- VEQ_HASH_BEGIN ------------------------------\r\nRWK hashing beging...abc";
  const std::string tail = seal.UserOrg + "Alice" + "Approved" + seal.SealImageName +
                           seal.SealImage.substr(0, 500) + "101" + "1700000000" +
                           "RWK hashing end.-- VEQ_HASH_END ------------------------------\r\n";
  ASSERT_GT(hashed.size(), head.size() + tail.size()) << hashed;
  EXPECT_EQ(hashed.substr(0, head.size()), head);
  EXPECT_EQ(hashed.substr(hashed.size() - tail.size()), tail);
  // Between them: the rest of the section's text (the inline seal and the paragraph mark),
  // then the four placement values with six decimals each.
  const std::string middle = hashed.substr(head.size(), hashed.size() - head.size() - tail.size());
  EXPECT_TRUE(std::regex_match(middle, std::regex("[^0-9.-]*\r(-?[0-9]+\\.[0-9]{6}){4}")))
      << middle;

  // And the digest printed is the digest of those bytes.
  EXPECT_EQ(out, "seal 1: " + crypto_.HashFile(crypto::HashKey(), text_path) + " (stored: )\n");
}

// A picture floating at a position written in EMUs, `cx` by `cy` EMUs large.
std::string FloatingPicture(int id, long left, long top, long cx, long cy) {
  const std::string n = std::to_string(id);
  return "<w:p><w:r><w:drawing><wp:anchor distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" "
         "simplePos=\"0\" relativeHeight=\"" +
         n +
         "\" behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\">"
         "<wp:simplePos x=\"0\" y=\"0\"/><wp:positionH relativeFrom=\"column\"><wp:posOffset>" +
         std::to_string(left) +
         "</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>" +
         std::to_string(top) + "</wp:posOffset></wp:positionV><wp:extent cx=\"" +
         std::to_string(cx) + "\" cy=\"" + std::to_string(cy) +
         "\"/><wp:wrapNone/><wp:docPr id=\"" + n + "\" name=\"Picture " + n +
         "\"/><a:graphic><a:graphicData "
         "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic/>"
         "</a:graphicData></a:graphic></wp:anchor></w:drawing></w:r></w:p>";
}

// The word processor keeps shape positions in points as floats and writes them back in EMUs;
// a seal's digest holds them with two decimals, so a save must not move that text. The
// positions sit one EMU either side of the places where the two-decimal text turns over.
TEST_F(VerifyCommandTest, ShapePositionsInEmusGiveTheSameDigestTextAfterASave) {
  struct Case {
    long left, top, cx, cy;
    const char* size_line;
  } cases[] = {
      {1588, -1588, 127064, 127063, "Width: 10.00, Height: 10.01, Top: -0.13, Left: 0.13\n"},
      {1587, 25400063, 914400, 1270001, "Width: 100.00, Height: 72.00, Top: 2000.01, Left: 0.12\n"},
      {-25400064, 12700635, 63500, 571500,
       "Width: 45.00, Height: 5.00, Top: 1000.05, Left: -2000.01\n"},
  };
  std::string body = Paragraph("Pictures follow");
  for (std::size_t i = 0; i < std::size(cases); ++i)
    body += FloatingPicture(static_cast<int>(i) + 1, cases[i].left, cases[i].top, cases[i].cx,
                            cases[i].cy);
  const std::string path = DocumentWithSeal("pictures.docx", body);
  const std::string before_path = platform_.path("before.txt");
  RunOk({"digest", path, "--text", before_path});
  const std::string before = test::ReadFileBytes(before_path);
  for (const Case& c : cases)
    EXPECT_NE(before.find(std::string("ShapeType: 13") + c.size_line), std::string::npos)
        << c.size_line << " in " << before;

  // Every position written back from the word processor's own values, as a save after moving
  // them in place does.
  const std::string saved_before = test::ReadFileBytes(path);
  {
    std::string error;
    auto file = host::docx::DocxFile::Open(path, &error);
    ASSERT_NE(file, nullptr) << error;
    const auto& shapes = file->model().shapes;
    ASSERT_EQ(shapes.size(), std::size(cases));
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      const float left = shapes[i].left, top = shapes[i].top;
      ASSERT_TRUE(file->SetShapePosition(static_cast<int>(i), left, top));
    }
    ASSERT_TRUE(file->Save(&error)) << error;
  }
  ASSERT_NE(test::ReadFileBytes(path), saved_before) << "the positions were not written back";
  const std::string after_path = platform_.path("after.txt");
  RunOk({"digest", path, "--text", after_path});
  EXPECT_EQ(test::ReadFileBytes(after_path), before);
}

// The exit status tells the seals' state on every run: 0 all sealed seals valid, 1 one
// invalid, 3 nothing sealed, 2 an error; --no-save checks without writing.
TEST_F(VerifyCommandTest, ExitStatusTellsTheStateOnEveryRun) {
  DocxSpec spec;
  spec.body = kBody;
  const std::string bare = platform_.path("bare.docx");
  WriteBytes(bare, host::docx::testing::BuildDocx(spec));
  const std::string unsealed = DocumentWithSeal("unsealed.docx", kBody);
  const std::string valid = DocumentWithSeal("valid.docx", kBody);
  Seal(valid, SealedEntity("All|", 0));
  const std::string tampered = DocumentWithSeal("tampered.docx", kBody);
  Seal(tampered, SealedEntity("All|", 0));
  test::EditBody(tampered, "agreement", "agreement, amended");

  const struct {
    std::string path;
    int exit_code;
  } cases[] = {
      {bare, 3}, {unsealed, 3}, {valid, 0}, {tampered, 1}, {platform_.path("missing.docx"), 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string bytes = test::ReadFileBytes(c.path);
    // --no-save first: the same answer, and the file as it was.
    test::CommandResult result = Run({"verify", c.path, "--no-save"});
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_EQ(test::ReadFileBytes(c.path), bytes);
    for (int run = 0; run < 2; ++run) {
      result = Run({"verify", c.path});
      EXPECT_EQ(result.exit_code, c.exit_code) << "run " << run << ": " << result.err;
    }
  }
  EXPECT_EQ(ReadEntity(tampered).Invalid, 1) << "the run without --no-save keeps the change";
}

TEST_F(VerifyCommandTest, JsonGivesOneObjectPerSeal) {
  const std::string path = DocumentWithSeal("json.docx", kBody);
  Seal(path, SealedEntity("All|", 0));
  RunOk({"insert", path, "--floating", "--paragraph", "2", "--left", "30", "--top", "12"});
  test::EditBody(path, "agreement", "agreement, amended");
  const test::CommandResult result = Run({"verify", path, "--json", "--no-save"});
  EXPECT_EQ(result.exit_code, 1) << result.err;
  const std::string out = result.out;
  const std::regex first("\\{\\s*\"number\": 1,\\s*\"name\": \"[^\"]+\","
                         "\\s*\"state\": \"签章失效\",\\s*\"state_english\": \"invalid\","
                         "\\s*\"changed\": true,\\s*\"signer\": \"Alice\","
                         "\\s*\"seal_time\": \"[^\"]+\",\\s*\"binding_scope\": \"All\\|\","
                         "\\s*\"verdict\": \"invalid\",\\s*\"signature\": \"none\"");
  EXPECT_TRUE(std::regex_search(out, first)) << out;
  EXPECT_NE(out.find("\"state_english\": \"not sealed\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"changed\": false"), std::string::npos) << out;
  EXPECT_EQ(out.front(), '[') << out;

  const test::CommandResult digest = Run({"digest", path, "--seal", "1", "--json"});
  EXPECT_EQ(digest.exit_code, 0) << digest.err;
  EXPECT_TRUE(std::regex_search(
      digest.out, std::regex("\"number\": 1,\\s*\"digest\": \"[^\"]+\",\\s*\"stored\": "
                             "\"[^\"]+\",\\s*\"as_stored\": false")))
      << digest.out;
}

TEST_F(VerifyCommandTest, MistakesAreOneLineErrors) {
  const std::string path = DocumentWithSeal("one.docx", kBody);
  const std::string bare = platform_.path("bare.docx");
  DocxSpec spec;
  spec.body = kBody;
  WriteBytes(bare, host::docx::testing::BuildDocx(spec));
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"digest", bare}, "holds no seal"},
      {{"verify", path, "--seal", "2"}, "--seal 2"},
      {{"verify", platform_.path("missing.docx")}, "missing.docx"},
      {{"digest", path, "--seal", "0"}, "--seal 0"},
  };
  for (const auto& c : cases) {
    const test::CommandResult result = Run(c.args);
    EXPECT_EQ(result.exit_code, 2) << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
  }
}

} // namespace
} // namespace veq
