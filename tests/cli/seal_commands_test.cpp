// veqseal batch, info, print-control and menu as a person runs them on real documents: a
// folder of contracts sealed from one template, each with its own digest; a wrong password
// seals none; a sealed seal's move command is refused as grayed.
#include "platform/text/text.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_keys.h"
#include "src/entity/entity_text.h"
#include "tests/platform/gdi/picture_fixtures.h"
#include "tests/support/command_runner.h"
#include "tests/support/test_platform.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace veq {
namespace {

// Binary mode keeps the bytes exactly as given. The temporary stream is closed at the end of the
// statement, so the file is complete before the next veqseal command reads it.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Each test gets its own TestPlatform home, and every command runs there. TZ=UTC0 makes printed
// times UTC, so seal time 1700000000 appears as 2023年11月14日 22时13分20秒.
class SealCommandsTest : public ::testing::Test {
protected:
  test::CommandResult Run(const std::vector<std::string>& args) {
    return test::RunVeqseal(platform_.home(), args, {}, {"TZ=UTC0"});
  }
  // A non-zero exit only records a failure and the test goes on. The output is still returned so
  // later checks can show what was printed, and args[0] names the subcommand in the message.
  std::string RunOk(const std::vector<std::string>& args) {
    const test::CommandResult result = Run(args);
    EXPECT_EQ(result.exit_code, 0) << args[0] << ": " << result.err << result.out;
    return result.out;
  }

  // Contracts that differ in their text, each with one seal not sealed yet.
  std::vector<std::string> Contracts(int count) {
    // Each contract's text carries its index (contract0.docx holds "Contract number 0"), so no two
    // contracts have the same content and their digests must differ.
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
      const std::string path = platform_.path("contract" + std::to_string(i) + ".docx");
      RunOk({"new", path, "--text", "Contract number " + std::to_string(i)});
      RunOk({"insert", path});
      paths.push_back(path);
    }
    return paths;
  }

  // A seal's entity text as a sealing leaves it, with a picture.
  std::string TemplateFile() {
    // A 2×2 24-bit picture in one colour; the pixel function ignores its coordinates.
    auto bytes = test::pictures::MakeBmp(2, 2, 24, [](int, int) { return 0xFF0000u; });
    entity::SealEntity seal;
    seal.UserName = "Alice";
    // The entity's text fields hold ANSI bytes, so the UTF-8 literal is converted before it is
    // stored.
    seal.UserOrg = text::Utf8ToAnsi("诺维尔");
    seal.m_lSealFunction = 2;
    seal.m_bLockFile = 0;
    seal.SealImageName = "1700000000.DAT";
    // The picture is stored encrypted under the system key. If encryption fails, value_or leaves
    // the field empty.
    seal.SealImage =
        crypto_.EncryptToText(crypto::SystemKey(), std::string(bytes.begin(), bytes.end()))
            .value_or("");
    // This digest belongs to no contract. Batch must replace it, and the as-stored and
    // distinct-digest checks would catch a copied one.
    seal.DocDigest = "A DIGEST OF ANOTHER DOCUMENT";
    // Checked after batch as "copies allowed: 3" on every sealed contract.
    seal.PrintNum = 3;
    const std::string path = platform_.path("template.txt");
    WriteBytes(path, entity::WriteEntityText(seal));
    return path;
  }

  std::string PasswordFile(const std::string& password) {
    // Naming the file after the password keeps files for different passwords apart within one
    // home.
    const std::string path = platform_.path("password-" + password);
    WriteBytes(path, password + "\n");
    return path;
  }

  // The digest 'veqseal digest' reports, and whether it is the stored one.
  std::string Digest(const std::string& path, bool* as_stored) {
    const std::string out = RunOk({"digest", path});
    std::smatch match;
    // regex_match must cover the whole output, so exactly one line for seal 1 is expected. On
    // "seal 1: ABC (as stored)\n" this returns "ABC" with as_stored true. On no match the result
    // is empty, and the function returns "" with as_stored false.
    EXPECT_TRUE(std::regex_match(out, match, std::regex("seal 1: (\\S+) (.*)\n"))) << out;
    *as_stored = match.size() > 2 && match[2] == "(as stored)";
    return match.size() > 1 ? match[1].str() : std::string();
  }

  test::TestPlatform platform_;
  crypto::CryptoLibrary crypto_;
};

TEST_F(SealCommandsTest, BatchSealsEachDocumentWithItsOwnDigestAndTime) {
  const std::vector<std::string> documents = Contracts(3);
  std::vector<std::string> args = {
      "batch",  "--template", TemplateFile(), "--password-file", PasswordFile("VEQ-Batch-2004"),
      "--jobs", "2"};
  // Documents go after all the options.
  args.insert(args.end(), documents.begin(), documents.end());
  const test::CommandResult result = Run(args);
  EXPECT_EQ(result.exit_code, 0) << result.err << result.out;
  EXPECT_NE(result.out.find("sealed 3 of 3 documents"), std::string::npos) << result.out;
  // The progress count goes to standard error, the summary to standard output.
  EXPECT_NE(result.err.find("3/3"), std::string::npos) << "the progress bar";
  // Each document was sealed in a temporary folder of its own, which went with it.
  for (const auto& entry : std::filesystem::directory_iterator(platform_.home()))
    EXPECT_EQ(entry.path().filename().string().rfind("veqseal-batch-", 0), std::string::npos)
        << entry.path();
  // A set drops duplicates, so a size equal to the document count means every digest is different.
  std::set<std::string> digests;
  for (const std::string& path : documents) {
    bool as_stored = false;
    digests.insert(Digest(path, &as_stored));
    EXPECT_TRUE(as_stored) << path;
    const std::string info = RunOk({"info", path, "--json"});
    EXPECT_NE(info.find("\"name\": \"Alice\""), std::string::npos) << info;
    EXPECT_EQ(info.find("\"time\": \"\""), std::string::npos) << "sealed with a time";
    // verify reports 0 for seal 1, meaning it checks out.
    EXPECT_NE(RunOk({"verify", path}).find("seal 1: 0"), std::string::npos);
    // The template's print values came along.
    EXPECT_NE(RunOk({"print-control", path}).find("copies allowed: 3"), std::string::npos);
    // A sealed seal cannot be moved: the menu shows the command grayed.
    const test::CommandResult move = Run({"menu", path, "move"});
    // A grayed menu command exits with 1, unlike an unknown one, which is a usage error (2).
    EXPECT_EQ(move.exit_code, 1);
    EXPECT_NE(move.err.find("grayed"), std::string::npos) << move.err;
  }
  EXPECT_EQ(digests.size(), documents.size()) << "each document has its own digest";
}

TEST_F(SealCommandsTest, AWrongOrMissingPasswordSealsNone) {
  const std::vector<std::string> documents = Contracts(2);
  // The first pass gives a file whose password is wrong; the second gives no password option at
  // all. Both run on the same two documents.
  for (const std::vector<std::string>& password :
       {std::vector<std::string>{"--password-file", PasswordFile("wrong")},
        std::vector<std::string>{}}) {
    std::vector<std::string> args = {"batch", "--template", TemplateFile()};
    args.insert(args.end(), password.begin(), password.end());
    args.insert(args.end(), documents.begin(), documents.end());
    const test::CommandResult result = Run(args);
    EXPECT_EQ(result.exit_code, 1) << result.err << result.out;
    EXPECT_NE(result.out.find("sealed 0 of 2 documents"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("not sealed"), std::string::npos) << result.out;
  }
  for (const std::string& path : documents)
    EXPECT_NE(RunOk({"info", path}).find("签章时间:\n"), std::string::npos);
}

TEST_F(SealCommandsTest, PrintControlSetsAndReadsWithTheAccessCode) {
  const std::string path = Contracts(1)[0];
  // The file holds "print\n"; that text is the print password.
  const std::string secret = PasswordFile("print");
  EXPECT_NE(RunOk({"print-control", path, "--set", "--password-file", secret, "--copies", "5"})
                .find("print settings set"),
            std::string::npos);
  const std::string out = RunOk({"print-control", path});
  EXPECT_NE(out.find("print password: set"), std::string::npos) << out;
  EXPECT_NE(out.find("copies allowed: 5"), std::string::npos) << out;
  // The password file's content must never show in the output.
  EXPECT_EQ(out.find("print\n"), std::string::npos) << "the password itself is not shown";
  const test::CommandResult wrong =
      Run({"print-control", path, "--set", "--copies", "9", "--access-code-file", secret});
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_NE(RunOk({"print-control", path}).find("copies allowed: 5"), std::string::npos);
}

TEST_F(SealCommandsTest, SealAsksBeforeReplacingASealAndChecksTheAnswers) {
  const std::vector<std::string> documents = Contracts(1);
  const std::string path = documents[0];
  // Batch seals the one contract first, so the later "seal" meets a sealed seal and asks before
  // replacing it.
  RunOk({"batch", "--template", TemplateFile(), "--password-file", PasswordFile("VEQ-Batch-2004"),
         path});
  bool as_stored = false;
  const std::string digest = Digest(path, &as_stored);
  const std::string no = platform_.path("no.json");
  WriteBytes(no, R"([{"messagebox": "重新签章吗？", "answer": "no"}])");
  const test::CommandResult refused = Run({"seal", path, "--answers", no});
  EXPECT_EQ(refused.exit_code, 1) << refused.err;
  EXPECT_NE(refused.out.find("not sealed"), std::string::npos) << refused.out;
  // Answering no leaves the digest unchanged and still matching the stored one.
  EXPECT_EQ(Digest(path, &as_stored), digest);
  EXPECT_TRUE(as_stored);

  const std::string more = platform_.path("more.json");
  // The second entry is never asked for. Leftover answers make the run a usage error (exit 2), not
  // a refusal (exit 1).
  WriteBytes(more, R"([{"messagebox": "重新签章吗？", "answer": "no"}, {"messagebox": "x"}])");
  const test::CommandResult mismatch = Run({"seal", path, "--answers", more});
  EXPECT_EQ(mismatch.exit_code, 2);
  EXPECT_NE(mismatch.err.find("answers left unused"), std::string::npos) << mismatch.err;
}

// The information dialog's fields under its labels, the binding, then the record list: the
// current sealing's block above the earlier records. An invalid seal shows no time and no
// block of its own.
TEST_F(SealCommandsTest, InfoShowsTheInformationDialogLineByLine) {
  const std::string path = Contracts(1)[0];
  entity::SealEntity seal;
  seal.UserOrg = text::Utf8ToAnsi("诺维尔");
  seal.UserDept = text::Utf8ToAnsi("法务部");
  seal.UserName = "Alice";
  seal.UserTitle = text::Utf8ToAnsi("经理");
  seal.SealReason = text::Utf8ToAnsi("同意");
  seal.SealPlace = text::Utf8ToAnsi("南京");
  // Under TZ=UTC0 this time is shown as 2023年11月14日 22时13分20秒 in both the dialog and the record
  // head line.
  seal.SealTime = 1700000000;
  seal.m_lSealFunction = 2;
  seal.m_bLockFile = 0;
  seal.BindScope = text::Utf8ToAnsi("文件节 0|文件节 1|");
  // Each '|'-ended entry becomes its own record line, in stored order, below the current sealing's
  // block.
  seal.SealHistory = "Earlier two|Earlier one|";
  // Resealed marks the head line "重签" and adds "(重签)" to the tooltip's status.
  seal.Resealed = 1;
  seal.SealImageName = "1700000000.DAT";
  seal.SealImage = "image";
  seal.DocDigest = "digest";
  const std::string entity_file = platform_.path("entity.txt");
  WriteBytes(entity_file, entity::WriteEntityText(seal));
  // --gbk --put replaces the document's seal entity with the file's text, so info reads exactly
  // these values.
  RunOk({"entity", path, "--gbk", "--put", entity_file});

  // The head line is followed by fields indented six spaces with " : " separators, then the
  // earlier history lines unindented.
  const std::vector<std::string> record = {
      "2023年11月14日 22时13分20秒 - 重签。",
      "      签章人单位 : 诺维尔",
      "      签章人部门 : 法务部",
      "      签章人姓名 : Alice",
      "      签章人职务 : 经理",
      "      签章  说明 : 同意",
      "      签章  地点 : 南京",
      "      签章  来源 : 本机",
      "      签章  绑定 : 文件章节－文件节 1",
      "Earlier two",
      "Earlier one",
  };
  std::string expected = "签章人单位: 诺维尔\n签章人部门: 法务部\n签章人姓名: Alice\n"
                         "签章人职务: 经理\n签章说明: 同意\n签章地点: 南京\n"
                         "签章时间: 2023年11月14日 22时13分20秒\n签章来源: 本机\n"
                         "绑定文件章节\n    文件节 1\n签章记录:\n";
  for (const std::string& line : record)
    expected += line + "\n";
  EXPECT_EQ(RunOk({"info", path}), expected);

  const std::string json = RunOk({"info", path, "--json"});
  EXPECT_NE(json.find("\"binding\": \"绑定文件章节\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"bound_items\": [\n    \"文件节 1\"\n  ]"), std::string::npos) << json;
  std::string json_record = "\"record\": [";
  for (std::size_t i = 0; i < record.size(); ++i)
    json_record += std::string(i ? "," : "") + "\n    \"" + record[i] + "\"";
  EXPECT_NE(json.find(json_record + "\n  ]"), std::string::npos) << json;

  const std::string tooltip = RunOk({"info", path, "--tooltip"});
  // rfind(..., 0) == 0 checks the prefix. Tooltip lines are CRLF-ended and padded with four spaces
  // on both sides.
  EXPECT_EQ(tooltip.rfind("\r\n    当前签章有效。 (重签)    \r\n\r\n", 0), 0u) << tooltip;
  EXPECT_NE(tooltip.find("    签章人姓名 : Alice    \r\n"), std::string::npos) << tooltip;

  // Marking the seal invalid empties the time and drops the current block, leaving only the
  // earlier records. The tooltip then says 失效 without the reseal mark.
  seal.Invalid = 1;
  WriteBytes(entity_file, entity::WriteEntityText(seal));
  RunOk({"entity", path, "--gbk", "--put", entity_file});
  const std::string invalid = RunOk({"info", path});
  EXPECT_NE(invalid.find("签章时间:\n"), std::string::npos) << invalid;
  EXPECT_NE(invalid.find("签章记录:\nEarlier two\nEarlier one\n"), std::string::npos) << invalid;
  EXPECT_EQ(RunOk({"info", path, "--tooltip"}).rfind("\r\n    当前签章失效。    \r\n", 0), 0u);
}

TEST_F(SealCommandsTest, UnknownMenuCommandsAreUsageErrors) {
  const std::string path = Contracts(1)[0];
  // An unknown menu command is a usage error (2). The next line shows the seal is still unsealed
  // (未签章) afterwards.
  EXPECT_EQ(Run({"menu", path, "paint"}).exit_code, 2);
  EXPECT_NE(RunOk({"info", path, "--tooltip"}).find("未签章"), std::string::npos);
}

} // namespace
} // namespace veq
