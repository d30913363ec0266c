// veqseal seal from each seal source as a person runs it with an answers file: files of this
// computer (a certificate in "MY" or a PFX picked in the dialog), an issued PKCS#11 key
// (SoftHSM2) and the reference seal server. Every seal must check out (binding, certificate,
// the digest veqseal computes), a re-seal keeps the first record, a server that asks for the
// sealed document gets it, and a sealing whose upload fails is undone.
#include "host/docx/zip_archive.h"
#include "platform/text/text.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_keys.h"
#include "src/entity/entity_text.h"
#include "src/entity/seal_entity.h"
#include "tests/platform/gdi/picture_fixtures.h"
#include "tests/support/command_runner.h"
#include "tests/support/edit_document.h"
#include "tests/support/http_relay.h"
#include "tests/support/seal_server_process.h"
#include "tests/support/test_key_pair.h"
#include "tests/support/test_platform.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace veq {
namespace {

using test::CommandResult;

const std::string kUser = "张三";
const std::string kPfxUser = "李四";
const std::string kPin = "13572468";
const std::string kServerPassword = "zhang-password";
const std::string kPfxPassword = "pfx-password";
// The seal server's clock runs three hours ahead of ours (its time page gives its local time,
// read in our zone), so a time taken from it cannot be mistaken for our clock.
constexpr std::int64_t kServerAhead = 3 * 3600;
// Slack for seconds that pass while a test runs.
constexpr std::int64_t kSlack = 300;

// The message of a seal settings dialog that starts on the electronic key source with no key.
const std::string kNoKeyMessage = R"({"messagebox": "读取电子钥匙数据失败", "answer": "ok"})";

enum class Source { kLocalMy, kLocalPfx, kKey, kServer };

std::string Quote(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\')
      quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
class SealSourcesTest : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string tokens = platform_.path("tokens");
    std::filesystem::create_directories(tokens);
    const std::string conf = platform_.path("softhsm2.conf");
    WriteBytes(conf, "directories.tokendir = " + tokens +
                         "\nobjectstore.backend = file\nlog.level = ERROR\n");
    environment_ = {"TZ=UTC0", "SOFTHSM2_CONF=" + conf};
    RunOk({"register"});

    auto bmp = test::pictures::MakeBmp(24, 24, 24, [](int x, int y) {
      return (x - 12) * (x - 12) + (y - 12) * (y - 12) < 100 ? 0xFF0000u : 0xFFFFFFu;
    });
    seal_picture_ = std::string(bmp.begin(), bmp.end());
    seal_file_ = Write("seal.bmp", seal_picture_);
    auto mark = test::pictures::MakeBmp(8, 8, 24, [](int, int) { return 0xC0C0C0u; });
    watermark_file_ = Write("watermark.bmp", std::string(mark.begin(), mark.end()));
    const std::string strokes =
        Write("strokes.json", R"({"strokes": [{"points": [[0, 0], [30, 20], [60, 0]]}]})");
    ink_file_ = platform_.path("signature.ink");
    RunOk({"ink", "make", strokes, "-o", ink_file_});

    zhang_ =
        test::MakeTestKeyPair({{"O", "Norvale科技发展有限公司"}, {"OU", "法务部"}, {"CN", kUser}});
    zhang_pem_ = Write("zhang.pem", zhang_.certificate_pem);
    zhang_key_ = Write("zhang.key", zhang_.private_key_pem);
    zhang_pfx_ = Write("zhang.pfx", test::MakeTestPfx(zhang_, kPfxPassword));
    li_pfx_ = Write("li.pfx",
                    test::MakeTestPfx(test::MakeTestKeyPair({{"CN", kPfxUser}}, 2), kPfxPassword));
    pfx_password_file_ = Write("pfx-password", kPfxPassword + "\n");
    StartServer();
  }

  CommandResult Run(const std::vector<std::string>& args) {
    return test::RunVeqseal(platform_.home(), args, {}, environment_);
  }
  std::string RunOk(const std::vector<std::string>& args) {
    const CommandResult result = Run(args);
    EXPECT_EQ(result.exit_code, 0) << args[0] << ": " << result.err << result.out;
    return result.out;
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = platform_.path(name);
    WriteBytes(path, bytes);
    return path;
  }
  std::string Answers(const std::string& name, const std::vector<std::string>& entries) {
    std::string json = "[";
    for (std::size_t i = 0; i < entries.size(); ++i)
      json += (i ? ",\n " : "") + entries[i];
    return Write(name, json + "]");
  }

  // The reference server over SQLite with 张三, his seal and its certificate, wanting every
  // sealed document; its time page is the system's time stamp.
  void StartServer() {
    server_data_ = platform_.path("seal-server");
    const std::vector<std::string> data = {"--data", server_data_};
    auto admin = [&](std::vector<std::string> args) {
      args.insert(args.end(), data.begin(), data.end());
      const CommandResult result = test::RunSealServer(args);
      ASSERT_EQ(result.exit_code, 0) << args[0] << ": " << result.err << result.out;
    };
    admin({"init", "--upload-flag", "1"});
    admin({"user", "add", kUser, "--ident", "ZS-0001", "--password-file",
           Write("server-password", kServerPassword + "\n"), "--org", "Norvale科技发展有限公司",
           "--dept", "法务部"});
    admin({"seal", "add", kUser, "--image", seal_file_, "--name", "公章", "--signature", ink_file_,
           "--watermark", watermark_file_, "--pfx", zhang_pfx_, "--pfx-password-file",
           pfx_password_file_, "--valid-to", "2099-12-31"});
    ASSERT_TRUE(server_.Start({"--data", server_data_, "--listen", "127.0.0.1:0"}, {"TZ=SRV-3"}))
        << server_.error();
    RunOk({"reg", "add", "HKLM\\SOFTWARE\\Norvale科技发展有限公司", "/v", "TimeStampURL", "/t",
           "REG_SZ", "/d", server_.url() + "/time", "/f"});
  }

  // An issued SoftHSM2 token with 张三's certificate and one seal for him.
  void IssueKey() {
    const std::string pin = Write("pin", kPin + "\n");
    const std::string out =
        RunOk({"key", "init", "--kind", "pkcs11", "--label", "Seal key", "--pin-file", pin,
               "--so-pin-file", Write("so-pin", "87654321\n")});
    std::smatch match;
    ASSERT_TRUE(std::regex_search(out, match, std::regex("key: (\\S+)"))) << out;
    const std::string key = match[1];
    RunOk({"key", "import-cert", key, "--pin-file", pin, "--pfx", zhang_pfx_, "--pfx-password-file",
           pfx_password_file_});
    RunOk({"key", "put-seal", key, "--pin-file", pin, "--users", kUser, "--valid-from",
           "2020-01-01", "--valid-to", "2099-01-01", "--seal", seal_file_, "--signature", ink_file_,
           "--watermark", watermark_file_});
    key_issued_ = true;
  }

  void Prepare(Source source) {
    if (source == Source::kLocalMy)
      RunOk({"certs", "import", zhang_pem_, "--key", zhang_key_});
    if (source == Source::kKey)
      IssueKey();
  }

  // The seal settings dialog's answers for the source, `first` when the seal is new (the
  // dialog then starts on the key source, which without a key says so, and the source must
  // be chosen).
  std::vector<std::string> SealingAnswers(Source source, bool first, const std::string& server) {
    std::vector<std::string> answers;
    std::string settings = R"({"dialog": 208, "actions": [)";
    if (first) {
      const char* index = source == Source::kServer ? "0" : source == Source::kKey ? "1" : "2";
      settings += R"({"select": [1543, )" + std::string(index) + "]}, ";
      if (source == Source::kServer)
        settings += R"({"text": [1559, )" + Quote(server) + "]}, ";
      settings += R"({"text": [1524, )" + Quote(source == Source::kLocalPfx ? kPfxUser : kUser) +
                  R"(]}, {"check": [1558, 0]}, )";
      if (!key_issued_)
        answers.push_back(kNoKeyMessage);
    }
    answers.push_back(settings + R"({"press": 1}]})");
    switch (source) {
    case Source::kLocalMy:
    case Source::kLocalPfx: {
      const bool pfx = first && source == Source::kLocalPfx;
      answers.push_back(std::string(R"({"dialog": 210, "actions": [{"press": 1502}, )") +
                        R"({"press": 1508}, {"press": 1504}, )" +
                        (pfx ? R"({"press": 1503}, )" : "") + R"({"press": 1}]})");
      for (const std::string& file : {seal_file_, ink_file_, watermark_file_})
        answers.push_back(R"({"file": )" + Quote(file) + "}");
      if (pfx) {
        answers.push_back(R"({"file": )" + Quote(li_pfx_) + "}");
        answers.push_back(R"({"dialog": 218, "actions": [{"text": [1600, )" + Quote(kPfxPassword) +
                          R"(]}, {"press": 1}]})");
      }
      break;
    }
    case Source::kKey:
    case Source::kServer:
      answers.push_back(R"({"dialog": 209, "actions": [{"text": [1512, )" +
                        Quote(source == Source::kKey ? kPin : kServerPassword) +
                        R"(]}, {"press": 1}]})");
      break;
    }
    return answers;
  }

  // A contract with one seal not sealed yet.
  std::string Contract(const std::string& name) {
    const std::string path = platform_.path(name);
    RunOk({"new", path, "--text", "Terms of the agreement", "--text", "Signed below"});
    RunOk({"insert", path, "--floating", "--left", "200", "--top", "100"});
    return path;
  }

  std::string EntityText(const std::string& path) { return RunOk({"entity", path, "--gbk"}); }
  entity::SealEntity Entity(const std::string& path) {
    entity::SealEntity seal;
    const std::string text = EntityText(path);
    EXPECT_TRUE(entity::ParseEntityText(seal, text)) << text;
    return seal;
  }

  // The digest 'veqseal digest' computes now, and whether it is the stored one.
  std::string Digest(const std::string& path, bool* as_stored) {
    const std::string out = RunOk({"digest", path});
    std::smatch match;
    EXPECT_TRUE(std::regex_match(out, match, std::regex("seal 1: (\\S+) (.*)\n"))) << out;
    *as_stored = match.size() > 2 && match[2] == "(as stored)";
    return match.size() > 1 ? match[1].str() : std::string();
  }

  // The uploads the server keeps: one line each (the list's head line left out).
  std::vector<std::string> Uploads() {
    const CommandResult list = test::RunSealServer({"uploads", "list", "--data", server_data_});
    EXPECT_EQ(list.exit_code, 0) << list.err;
    std::vector<std::string> lines;
    std::istringstream stream(list.out);
    std::string line;
    std::getline(stream, line);
    while (std::getline(stream, line))
      if (!line.empty())
        lines.push_back(line);
    return lines;
  }

  // The document an upload line says the server stored.
  std::string StoredUpload(const std::string& line) {
    const std::string stored = line.substr(line.rfind('\t') + 1);
    return stored.front() == '/' ? stored : server_data_ + "/" + stored;
  }

  // A valid seal from the source: the seven texts under names of one time, the record, the
  // time, the digest veqseal computes, and both checks passing.
  void ExpectValidSeal(const std::string& path, Source source, std::int64_t before) {
    const entity::SealEntity seal = Entity(path);
    const int index = source == Source::kServer ? 0 : source == Source::kKey ? 1 : 2;
    EXPECT_EQ(seal.m_lSealFunction, index);
    const std::string stem = seal.SealImageName.substr(0, seal.SealImageName.find('.'));
    const std::int64_t named = std::atoll(stem.c_str());
    EXPECT_GE(named, before);
    EXPECT_LE(named, before + kSlack);
    const std::pair<const std::string*, const std::string*> texts[] = {
        {&seal.SealImageName, &seal.SealImage},   {&seal.SignImageName, &seal.SignImage},
        {&seal.Watermark1Name, &seal.Watermark1}, {&seal.CertName, &seal.CertData},
        {&seal.SignDataName, &seal.SignData},
    };
    const char* extensions[] = {".DAT", ".DAS", ".WM1", ".CER", ".DAV"};
    for (std::size_t i = 0; i < std::size(texts); ++i) {
      EXPECT_EQ(*texts[i].first, stem + extensions[i]) << "field " << i;
      EXPECT_FALSE(texts[i].second->empty()) << *texts[i].first;
    }
    crypto::CryptoLibrary crypto;
    EXPECT_TRUE(crypto.DecryptText(crypto::SystemKey(), seal.SealImage).has_value());
    if (source == Source::kLocalMy) {
      EXPECT_EQ(crypto.DecryptText(crypto::SystemKey(), seal.SealImage), seal_picture_);
    }

    const std::string record = text::AnsiToUtf8(seal.SealRecord);
    const std::string name = source == Source::kLocalPfx ? kPfxUser : kUser;
    EXPECT_NE(record.find("签章人姓名 : " + name), std::string::npos) << record;
    const char* source_names[] = {"服务器", "电子钥匙", "本机"};
    EXPECT_NE(record.find(std::string("签章  来源 : ") + source_names[index]), std::string::npos)
        << record;
    EXPECT_NE(record.find("签章  绑定 : 整个文件"), std::string::npos) << record;

    // The server's seal data carries its own time; the other sources take the time page's.
    const std::int64_t expected = source == Source::kServer ? before : before + kServerAhead;
    EXPECT_GE(seal.SealTime, expected);
    EXPECT_LE(seal.SealTime, expected + kSlack);
    EXPECT_EQ(seal.Invalid, 0);
    EXPECT_EQ(seal.m_bLockFile, 0);

    bool as_stored = false;
    EXPECT_EQ(Digest(path, &as_stored), seal.DocDigest);
    EXPECT_TRUE(as_stored);
    const CommandResult verify = Run({"verify", path});
    EXPECT_EQ(verify.exit_code, 0) << verify.out << verify.err;
    const CommandResult cert = Run({"verify-cert", path});
    EXPECT_EQ(cert.exit_code, 0) << cert.out << cert.err;
  }

  test::TestPlatform platform_;
  std::vector<std::string> environment_;
  test::SealServerProcess server_;
  std::string server_data_;
  std::string seal_picture_, seal_file_, watermark_file_, ink_file_;
  test::TestKeyPair zhang_;
  std::string zhang_pem_, zhang_key_, zhang_pfx_, li_pfx_, pfx_password_file_;
  bool key_issued_ = false; // a plugged key: the settings dialog lists its names at start
};

class EachSourceTest : public SealSourcesTest, public ::testing::WithParamInterface<Source> {};

std::string SourceName(const ::testing::TestParamInfo<Source>& info) {
  const char* names[] = {"LocalCertificate", "LocalPfx", "IssuedKey", "SealServer"};
  return names[static_cast<int>(info.param)];
}

TEST_P(EachSourceTest, SealsChecksOutAndResealsKeepingTheFirstRecord) {
  const Source source = GetParam();
  Prepare(source);
  const std::string path = Contract("contract.docx");
  const std::int64_t before = std::time(nullptr);
  CommandResult sealed = Run({"seal", path, "--answers",
                              Answers("first.json", SealingAnswers(source, true, server_.url()))});
  ASSERT_EQ(sealed.exit_code, 0) << sealed.err << sealed.out;
  EXPECT_NE(sealed.out.find("seal 1: sealed at "), std::string::npos) << sealed.out;
  ExpectValidSeal(path, source, before);
  const entity::SealEntity first = Entity(path);

  // A server that wants sealed documents holds a copy with this very seal.
  const std::vector<std::string> uploads = Uploads();
  if (source == Source::kServer) {
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_NE(uploads[0].find(kUser), std::string::npos) << uploads[0];
    const std::string copy = Write("uploaded.docx", test::ReadFileBytes(StoredUpload(uploads[0])));
    EXPECT_EQ(EntityText(copy), EntityText(path));
  } else {
    EXPECT_TRUE(uploads.empty()) << "only the server source uploads";
  }

  // No to the question changes nothing.
  const std::string text = EntityText(path);
  const CommandResult refused =
      Run({"seal", path, "--answers",
           Answers("no.json", {R"({"messagebox": "重新签章吗？", "answer": "no"})"})});
  EXPECT_EQ(refused.exit_code, 1) << refused.err;
  EXPECT_EQ(EntityText(path), text);

  // Yes seals again: the first record stays, the replaced seal goes into the history.
  std::vector<std::string> again = {R"({"messagebox": "重新签章吗？", "answer": "yes"})"};
  for (const std::string& answer : SealingAnswers(source, false, server_.url()))
    again.push_back(answer);
  sealed = Run({"seal", path, "--answers", Answers("again.json", again)});
  ASSERT_EQ(sealed.exit_code, 0) << sealed.err << sealed.out;
  const entity::SealEntity resealed = Entity(path);
  EXPECT_EQ(resealed.SealRecord, first.SealRecord);
  EXPECT_EQ(resealed.Resealed, 1);
  // One entry: the replaced seal's head line and its record.
  const std::string history = text::AnsiToUtf8(resealed.SealHistory);
  const std::string head = " - 原始签章。|";
  EXPECT_EQ(history.find(head), history.find(" - ")) << history;
  EXPECT_EQ(history.find(" - ", history.find(head) + 1), std::string::npos) << history;
  EXPECT_NE(history.find(text::AnsiToUtf8(first.SealRecord) + "|"), std::string::npos) << history;
  EXPECT_GE(resealed.SealTime, first.SealTime);
  EXPECT_EQ(Run({"verify", path}).exit_code, 0);
  EXPECT_EQ(Run({"verify-cert", path}).exit_code, 0);
  EXPECT_EQ(Uploads().size(), source == Source::kServer ? 2u : 0u);

  // A change in the bound part breaks the seal.
  test::EditBody(path, "agreement", "agreement, amended");
  const CommandResult changed = Run({"verify", path});
  EXPECT_EQ(changed.exit_code, 1) << changed.out << changed.err;
}

INSTANTIATE_TEST_SUITE_P(Sources, EachSourceTest,
                         ::testing::Values(Source::kLocalMy, Source::kLocalPfx, Source::kKey,
                                           Source::kServer),
                         SourceName);

// Deleting a sealed seal through its menu: the sealer first proves who he is by the seal's
// source (nothing to ask for this computer's certificate, the key's PIN, the server
// password); a failed proof shows why and leaves the seal, a passed one removes it.
TEST_F(SealSourcesTest, DeleteProvesTheSealerBySourceFirst) {
  struct Case {
    Source source;
    std::string wrong_proof; // answers of a failed proof, empty when there is none to give
    std::string right_proof;
  };
  auto password = [](const std::string& text) {
    return R"({"dialog": 209, "actions": [{"text": [1512, )" + Quote(text) +
           R"(]}, {"press": 1}]})";
  };
  const Case cases[] = {
      {Source::kLocalMy, "", ""},
      {Source::kKey, password("00000000") + R"(, {"messagebox": "访问电子钥匙错误"})",
       password(kPin)},
      {Source::kServer, password("not-the-password") + R"(, {"messagebox": "您输入的密码不正确!"})",
       password(kServerPassword)},
  };
  Prepare(Source::kLocalMy);
  Prepare(Source::kKey);
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.source));
    const std::string path = Contract("delete" + std::to_string(++number) + ".docx");
    ASSERT_EQ(Run({"seal", path, "--answers",
                   Answers("seal.json", SealingAnswers(c.source, true, server_.url()))})
                  .exit_code,
              0);
    if (!c.wrong_proof.empty()) {
      const CommandResult refused = Run(
          {"menu", path, "delete", "--answers", Write("wrong.json", "[" + c.wrong_proof + "]")});
      EXPECT_EQ(refused.exit_code, 0) << refused.err;
      EXPECT_NE(RunOk({"list", path}), "no seals\n");
      EXPECT_EQ(Run({"verify", path}).exit_code, 0);
    }
    const CommandResult deleted =
        Run({"menu", path, "delete", "--answers", Write("right.json", "[" + c.right_proof + "]")});
    EXPECT_EQ(deleted.exit_code, 0) << deleted.err;
    EXPECT_EQ(RunOk({"list", path}), "no seals\n");
  }
}

TEST_F(SealSourcesTest, SignLaterStoresTheSettingsOnly) {
  const std::string path = Contract("contract.docx");
  const std::string answers = Answers(
      "later.json",
      {kNoKeyMessage, R"({"dialog": 208, "actions": [{"select": [1543, 2]}, {"text": [1524, )" +
                          Quote(kUser) + R"(]}, {"check": [1558, 0]}, {"press": 1601}]})"});
  const entity::SealEntity before = Entity(path);
  const CommandResult later = Run({"seal", path, "--answers", answers});
  EXPECT_EQ(later.exit_code, 1) << later.err;
  EXPECT_NE(later.out.find("not sealed"), std::string::npos) << later.out;
  const entity::SealEntity seal = Entity(path);
  EXPECT_EQ(seal.m_lSealFunction, 2);
  EXPECT_EQ(text::AnsiToUtf8(seal.UserName), kUser);
  EXPECT_EQ(seal.m_bLockFile, 0);
  EXPECT_EQ(seal.SealTime, before.SealTime) << "no time taken";
  EXPECT_EQ(seal.DocDigest, "");
  for (int field = 31; field <= 45; ++field) {
    const entity::EntityField& described = entity::FieldAt(field);
    if (!described.IsNumber()) {
      EXPECT_EQ(seal.*described.text, "") << described.name;
    }
  }
  EXPECT_EQ(Run({"verify", path}).exit_code, 3) << "nothing sealed yet";
}

TEST_F(SealSourcesTest, AFailedUploadLeavesTheSealAsBeforeTheClick) {
  // The server stops after it said it wants the document, before the document reaches it.
  test::HttpRelay relay(server_.url());
  relay.BeforePath("/api/upload", [this] { server_.Stop(); });
  const std::string path = Contract("contract.docx");
  const std::string before = EntityText(path);
  std::vector<std::string> answers = SealingAnswers(Source::kServer, true, relay.url());
  answers.push_back(R"({"messagebox": "文件上传到服务器失败，签章失败！"})");
  const CommandResult sealed = Run({"seal", path, "--answers", Answers("upload.json", answers)});
  EXPECT_EQ(sealed.exit_code, 1) << sealed.err << sealed.out;
  EXPECT_NE(sealed.out.find("not sealed"), std::string::npos) << sealed.out;
  EXPECT_EQ(relay.hits("/api/upload"), 1);
  EXPECT_EQ(EntityText(path), before);
  EXPECT_EQ(Run({"verify", path}).exit_code, 3);
}

// A new seal placed where asked and sealed in one command.
TEST_F(SealSourcesTest, InsertPlacesANewSealAndSealsIt) {
  Prepare(Source::kLocalMy);
  const std::string path = platform_.path("placed.docx");
  RunOk({"new", path, "--text", "Terms of the agreement"});
  const CommandResult sealed =
      Run({"seal", path, "--insert", "--floating", "--left", "120", "--top", "80", "--answers",
           Answers("first.json", SealingAnswers(Source::kLocalMy, true, ""))});
  ASSERT_EQ(sealed.exit_code, 0) << sealed.err << sealed.out;
  const std::string list = RunOk({"list", path, "--json"});
  EXPECT_NE(list.find("\"floating\": true"), std::string::npos) << list;
  EXPECT_NE(list.find("\"left\": 120"), std::string::npos) << list;
  EXPECT_NE(list.find("\"top\": 80"), std::string::npos) << list;
  EXPECT_EQ(Run({"verify", path}).exit_code, 0);

  // An inline one goes into the text; the document then holds two seals.
  const CommandResult inline_seal =
      Run({"seal", path, "--insert", "--answers",
           Answers("second.json", SealingAnswers(Source::kLocalMy, true, ""))});
  ASSERT_EQ(inline_seal.exit_code, 0) << inline_seal.err << inline_seal.out;
  EXPECT_NE(inline_seal.out.find("seal 2: sealed at "), std::string::npos) << inline_seal.out;
  EXPECT_NE(RunOk({"list", path, "--json"}).find("\"floating\": false"), std::string::npos);
}

// Ten contracts sealed from one sealed document: each with its own digest and its own time
// from the local clock, the template's images and signer; a wrong password seals none; a
// template seal without images gives seals with a time and a digest only.
TEST_F(SealSourcesTest, BatchFromASealedDocument) {
  Prepare(Source::kLocalMy);
  // Seal 1 holds settings only ("以后再签"), seal 2 a seal from this computer's files.
  const std::string from = platform_.path("template.docx");
  RunOk({"new", from, "--text", "The template"});
  const std::string later = Answers(
      "later.json",
      {kNoKeyMessage, R"({"dialog": 208, "actions": [{"select": [1543, 2]}, {"text": [1524, )" +
                          Quote(kUser) + R"(]}, {"check": [1558, 0]}, {"press": 1601}]})"});
  EXPECT_EQ(Run({"seal", from, "--insert", "--answers", later}).exit_code, 1);
  RunOk({"seal", from, "--insert", "--answers",
         Answers("first.json", SealingAnswers(Source::kLocalMy, true, ""))});
  entity::SealEntity sealed;
  ASSERT_TRUE(entity::ParseEntityText(sealed, RunOk({"entity", from, "--gbk", "--seal", "2"})));

  std::vector<std::string> contracts;
  for (int i = 0; i < 10; ++i)
    contracts.push_back(Contract("contract" + std::to_string(i) + ".docx"));
  for (int i = 0; i < 10; ++i)
    test::EditBody(contracts[i], "agreement", "agreement number " + std::to_string(i));
  const std::string password = Write("batch-password", "VEQ-Batch-2004\n");
  auto batch = [&](const std::vector<std::string>& options,
                   const std::vector<std::string>& documents) {
    std::vector<std::string> args = {"batch", "--from", from};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), documents.begin(), documents.end());
    return Run(args);
  };

  const std::vector<std::string> two = {contracts[0], contracts[1]};
  const std::string untouched = EntityText(contracts[0]);
  const CommandResult refused =
      batch({"--from-seal", "2", "--password-file", Write("wrong", "wrong\n")}, two);
  EXPECT_EQ(refused.exit_code, 1) << refused.err;
  EXPECT_NE(refused.out.find("sealed 0 of 2 documents"), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find("the batch password was refused"), std::string::npos) << refused.out;
  EXPECT_EQ(EntityText(contracts[0]), untouched);

  const std::int64_t before = std::time(nullptr);
  const CommandResult all =
      batch({"--from-seal", "2", "--password-file", password, "--jobs", "2"}, contracts);
  ASSERT_EQ(all.exit_code, 0) << all.err << all.out;
  EXPECT_NE(all.out.find("sealed 10 of 10 documents"), std::string::npos) << all.out;
  std::set<std::string> digests;
  for (const std::string& path : contracts) {
    const entity::SealEntity seal = Entity(path);
    // The batch takes the local clock, never the template's or the server's time.
    EXPECT_GE(seal.SealTime, before);
    EXPECT_LE(seal.SealTime, before + kSlack);
    EXPECT_NE(seal.SealTime, sealed.SealTime);
    EXPECT_EQ(seal.SealImage, sealed.SealImage);
    EXPECT_EQ(seal.SignData, sealed.SignData);
    EXPECT_EQ(seal.UserName, sealed.UserName);
    bool as_stored = false;
    EXPECT_EQ(Digest(path, &as_stored), seal.DocDigest);
    EXPECT_TRUE(as_stored) << path;
    digests.insert(seal.DocDigest);
    EXPECT_EQ(Run({"verify", path}).exit_code, 0) << path;
    EXPECT_EQ(Run({"verify-cert", path}).exit_code, 0) << path;
  }
  EXPECT_EQ(digests.size(), contracts.size()) << "each document has its own digest";

  const std::string bare = Contract("bare.docx");
  const CommandResult without_images =
      batch({"--from-seal", "1", "--password-file", password}, {bare});
  EXPECT_EQ(without_images.exit_code, 0) << without_images.err << without_images.out;
  const entity::SealEntity seal = Entity(bare);
  EXPECT_GT(seal.SealTime, 0);
  EXPECT_FALSE(seal.DocDigest.empty());
  EXPECT_EQ(seal.SealImage, "");
  EXPECT_EQ(seal.SignImage, "");
  EXPECT_EQ(seal.CertData, "");
}

} // namespace
} // namespace veq
