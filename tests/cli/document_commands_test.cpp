// The document commands run as a person runs them: a new document, a seal inserted, its text
// read and replaced, the seals listed, and the mistakes people make.
#include "host/docx/docx_file.h"
#include "platform/text/text.h"
#include "tests/host/docx/docx_fixture.h"
#include "tests/host/hosting/hosting_fixture.h"
#include "tests/support/command_runner.h"
#include "tests/support/test_platform.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace veq {
namespace {

using host::docx::testing::ReadFile;

using RunResult = test::CommandResult;

class DocumentCommandsTest : public ::testing::Test {
protected:
  // Runs "veqseal ARGS..." with everything it keeps in the test's own home folder.
  RunResult Run(std::vector<std::string> args) { return test::RunVeqseal(test_.home(), args); }

  std::string Doc(const std::string& name = "doc.docx") { return test_.path(name); }

  test::TestPlatform test_;
};

std::string Utf8(const std::u16string& text) {
  return text::WideToUtf8(text);
}

TEST_F(DocumentCommandsTest, InsertThenEntityPrintsTheDefaultTextAndPutRoundTrips) {
  const std::string doc = Doc();
  RunResult result = Run({"new", doc, "--text", "第一段", "--text", "Second"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "created " + doc + " with 2 paragraphs\n");

  // A new user has not registered the component: the command does it and says so.
  result = Run({"insert", doc, "--floating", "--left", "20", "--top", "-5", "--paragraph", "2"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.err.find("registered"), std::string::npos) << result.err;
  EXPECT_EQ(result.out, "inserted seal 1 into " + doc + ": floating on paragraph 2\n");

  result = Run({"entity", doc});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, Utf8(host::hosting::testing::DefaultEntityText()));
  EXPECT_EQ(result.err, "");

  // Edited as a person would (a name in Chinese), put back, read again.
  // The place (field 29) ends with the separator just before the seal time "-1".
  std::string edited = result.out;
  const std::size_t seal_time = edited.find("-1\r\n--END--\r\n");
  ASSERT_NE(seal_time, std::string::npos);
  edited.insert(seal_time - 11, "北京");
  const std::string edited_path = test_.path("edited.txt");
  std::ofstream(edited_path, std::ios::binary) << edited;
  result = Run({"entity", doc, "--put", edited_path});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  result = Run({"entity", doc, "--seal", "1"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, edited);

  // The stored GBK bytes.
  result = Run({"entity", doc, "--gbk"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, text::Utf8ToAnsi(edited));

  result = Run({"list", doc});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("floating in paragraph 2 at 20, -5 pt"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("state: not sealed (没有签章)"), std::string::npos) << result.out;
}

TEST_F(DocumentCommandsTest, MistakesAreReportedInOneLineAndChangeNothing) {
  const std::string doc = Doc();
  ASSERT_EQ(Run({"new", doc}).exit_code, 0);
  const std::string bytes = ReadFile(doc);
  // Outputs that are an input under another name: a picture name linked to the document, an
  // entity text named like a picture, strokes written over themselves.
  const std::string doc_as_png = test_.path("doc-link.png");
  std::filesystem::create_symlink(doc, doc_as_png);
  const std::string entity_png = test_.path("entity.png");
  std::ofstream(entity_png) << "VEQESealEntity";
  const std::string strokes = test_.path("strokes.json");
  std::ofstream(strokes) << "{}";
  const std::string answers = test_.path("answers.txt");
  std::ofstream(answers) << "# none\n";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"digest", doc, "--text", doc}, "--text " + doc + ": that is an input"},
      {{"digest", doc, "--text", test_.path("./doc.docx")}, "that is the input " + doc},
      {{"render", doc, "-o", doc_as_png}, "that is the input " + doc},
      {{"render", "--entity", entity_png, "--size", "10x10", "-o", entity_png}, "an input"},
      {{"ink", "make", strokes, "-o", strokes}, "choose another file"},
      {{"dialog", "208", "--answers", answers, "-o", answers}, "an input"},
      {{"server", "capture-signature", "--answers", answers, "-o", answers}, "an input"},
      {{"new", doc}, "exists already"},
      {{"entity", doc}, "holds no seal"},
      {{"insert", doc, "--paragraph", "2"}, "no paragraph 2"},
      {{"insert", doc, "--inline", "--floating"}, "either --floating or --inline"},
      {{"insert", doc, "--left", "10"}, "place a --floating seal"},
      {{"insert", doc, "--floating", "--left", "ten", "--top", "0"}, "number of points"},
      {{"show", test_.path("missing.docx")}, "missing.docx"},
      {{"insert", doc, "--floating"}, "needs its place"},
      {{"insert", doc, "--floating", "--left", "nan", "--top", "0"}, "number of points"},
      {{"insert", doc, "--floating", "--left", "0", "--top", "inf"}, "number of points"},
      {{"insert", doc, "--floating", "--left", "0", "--top", "-1e30"}, "within a page"},
      {{"insert", doc, "--floating", "--left", "99999", "--top", "0"}, "within a page"},
      {{"insert", doc, "--paragraph", "-2147483648"}, "counts from 1"},
      {{"render", doc, "-o", test_.path("seal.jpg")}, "PNG pictures only"},
      {{"new", test_.path("out.pdf")}, "a new document is a .docx"},
      {{"list", test_.home()}, "is a folder, not a .docx"},
  };
  for (const auto& c : cases) {
    const RunResult result = Run(c.args);
    EXPECT_EQ(result.exit_code, 2) << c.args[0] << " " << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'),
              result.err.find("registered") == std::string::npos ? 1 : 2)
        << result.err;
  }
  EXPECT_EQ(ReadFile(doc), bytes);
  EXPECT_EQ(ReadFile(entity_png), "VEQESealEntity");
  EXPECT_EQ(ReadFile(strokes), "{}");
  EXPECT_EQ(ReadFile(answers), "# none\n");
  EXPECT_FALSE(std::filesystem::exists(test_.path("seal.jpg")));
  EXPECT_FALSE(std::filesystem::exists(test_.path("out.pdf")));
}

// A file that is no .docx is named once and said what it is; a home that cannot be one is
// refused, and one that does not exist is not made by a command that only reads.
TEST_F(DocumentCommandsTest, WrongFilesAndHomesAreNamed) {
  const std::string pdf = test_.path("file.pdf");
  std::ofstream(pdf, std::ios::binary) << "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  for (const char* command : {"show", "list", "verify", "entity"}) {
    SCOPED_TRACE(command);
    const RunResult result = Run({command, pdf});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find(pdf + " is a PDF, not a .docx"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("file.pdf"), result.err.rfind("file.pdf")) << result.err;
  }

  const std::string doc = Doc();
  ASSERT_EQ(Run({"new", doc}).exit_code, 0);
  const std::string home_file = test_.path("home-file");
  std::ofstream(home_file) << "not a folder";
  RunResult result = test::RunVeqseal(test_.home(), {"list", doc}, {}, {"VEQ_HOME=" + home_file});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.err.find(home_file + " is a file, not a folder"), std::string::npos)
      << result.err;

  const std::string no_home = test_.path("no-home");
  for (const char* command : {"list", "show"}) {
    result = test::RunVeqseal(test_.home(), {command, doc}, {}, {"VEQ_HOME=" + no_home});
    EXPECT_EQ(result.exit_code, 0) << command << ": " << result.err;
    EXPECT_FALSE(std::filesystem::exists(no_home)) << command;
  }
}

// What users of signature tools expect: --version, -q, "--" before a name that starts with
// '-', and JSON from entity.
TEST_F(DocumentCommandsTest, VersionQuietEndOfOptionsAndJson) {
  RunResult result = Run({"--version"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out.rfind("veqseal ", 0), 0u) << result.out;

  // The child runs in this folder: the names are relative, as a person types them.
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(test_.home());
  result = Run({"new", "-q", "--", "-dash.docx"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(std::filesystem::exists(test_.home() + "/-dash.docx"));
  result = Run({"insert", "-q", "--", "-dash.docx"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "") << "quiet leaves notes out";
  result = Run({"entity", "--json", "--", "-dash.docx"});
  std::filesystem::current_path(here);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out.front(), '{') << result.out;
  EXPECT_NE(result.out.find("\"number\": 1"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\"state_english\": \"not sealed\""), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\"text\": \"VEQESealEntityBeging"), std::string::npos) << result.out;
}

TEST_F(DocumentCommandsTest, HelpNamesACommand) {
  const RunResult result = Run({"help", "show"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out.rfind("usage: veqseal show DOC", 0), 0u) << result.out;
}

// A text the seal would store otherwise than given is refused, and the document stays as it
// was: the seal keeps its text in GBK and turns what it cannot hold into '?'.
TEST_F(DocumentCommandsTest, EntityPutRefusesTextItWouldChange) {
  const std::string doc = Doc();
  ASSERT_EQ(Run({"new", doc}).exit_code, 0);
  ASSERT_EQ(Run({"insert", doc}).exit_code, 0);
  const std::string entity = Run({"entity", doc}).out;
  ASSERT_EQ(entity.rfind("VEQESealEntityBeging", 0), 0u) << entity;
  const std::string bytes = ReadFile(doc);
  const std::size_t middle = entity.size() / 2;
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> flags;
    std::string message;
  } cases[] = {
      {"bad UTF-8",
       entity.substr(0, middle) + "\xff\xfe" + entity.substr(middle),
       {},
       "is not UTF-8 text"},
      {"GBK without --gbk",
       entity.substr(0, middle) + text::Utf8ToAnsi("张三") + entity.substr(middle),
       {},
       "give --gbk"},
      {"a NUL byte",
       entity.substr(0, middle) + std::string(1, '\0') + entity.substr(middle),
       {},
       "NUL byte"},
      {"a NUL byte in GBK", text::Utf8ToAnsi(entity) + std::string(1, '\0'), {"--gbk"}, "NUL byte"},
      {"a character GBK lacks",
       entity.substr(0, middle) + "\xF0\x9F\x98\x80" + entity.substr(middle),
       {},
       "GBK cannot store"},
      {"bad GBK", text::Utf8ToAnsi(entity) + "\x81", {"--gbk"}, "is not GBK text"},
      {"no begin marker", "hello\r\n", {}, "begin marker"},
  };
  const std::string put_path = test_.path("put.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(put_path, std::ios::binary | std::ios::trunc) << c.text;
    std::vector<std::string> args = {"entity", doc, "--put", put_path};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const RunResult result = Run(args);
    EXPECT_EQ(result.exit_code, 2) << result.out;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("is unchanged"), std::string::npos) << result.err;
    EXPECT_EQ(ReadFile(doc), bytes);
  }
  // Someone who means it may store a text with another beginning.
  std::ofstream(put_path, std::ios::binary | std::ios::trunc) << "hello\r\n";
  const RunResult forced = Run({"entity", doc, "--put", put_path, "--force"});
  EXPECT_EQ(forced.exit_code, 0) << forced.err;
}

TEST_F(DocumentCommandsTest, SeveralSealsAreChosenByNumber) {
  const std::string doc = Doc();
  ASSERT_EQ(Run({"new", doc, "--text", "a", "--text", "b"}).exit_code, 0);
  ASSERT_EQ(Run({"insert", doc, "--inline", "--paragraph", "2"}).exit_code, 0);
  ASSERT_EQ(Run({"insert", doc}).exit_code, 0);
  RunResult result = Run({"entity", doc});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.err.find("holds 2 seals; choose one with --seal N"), std::string::npos)
      << result.err;
  result = Run({"entity", doc, "--seal", "3"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.err.find("--seal 3"), std::string::npos) << result.err;
  EXPECT_EQ(Run({"entity", doc, "--seal", "2"}).exit_code, 0);

  result = Run({"list", doc, "--json"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("\"number\": 2"), std::string::npos) << result.out;
  // The seal inserted last stands in the first paragraph: it is seal 1.
  EXPECT_NE(result.out.find("\"paragraph\": 1"), std::string::npos) << result.out;
}

// Commands that only read go on beside another reader (a held document would keep each
// waiting and then failing); the document stays as it was.
TEST_F(DocumentCommandsTest, ReadingCommandsShareTheDocument) {
  const std::string doc = Doc();
  ASSERT_EQ(Run({"new", doc}).exit_code, 0);
  ASSERT_EQ(Run({"insert", doc}).exit_code, 0);
  const std::string bytes = ReadFile(doc);
  std::string error;
  auto reader = host::docx::DocxFile::Open(doc, &error, host::docx::Access::kRead);
  ASSERT_TRUE(reader) << error;
  const struct {
    std::vector<std::string> args;
    int exit_code;
  } cases[] = {
      {{"list", doc}, 0},
      {{"show", doc}, 0},
      {{"entity", doc}, 0},
      {{"digest", doc}, 0},
      {{"render", doc, "-o", test_.path("seal.png")}, 0},
      {{"verify", doc, "--no-save"}, 3},
  };
  for (const auto& c : cases) {
    const RunResult result = Run(c.args);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.args[0] << ": " << result.err;
  }
  EXPECT_EQ(ReadFile(doc), bytes);
}

} // namespace
} // namespace veq
