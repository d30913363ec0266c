// The seal server clients against the reference server itself: veqseal-server started on a
// free loopback port over SQLite and over a private PostgreSQL cluster, administered through
// its commands, and spoken to only through CGetESealServerData, the fingerprint sources and the
// components, as sealing speaks to it. Every case runs once per database.
#include "platform/platform.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "src/control/control_settings.h"
#include "src/dialogs/fingerprint_dialog.h"
#include "src/sources/fingerprint_data.h"
#include "src/sources/server_data.h"
#include "tests/support/components_module.h"
#include "tests/support/seal_server_process.h"
#include "tests/support/shared_postgres.h"
#include "tests/support/test_platform.h"

#include <atomic>
#include <ctime>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>
#include <utility>

namespace veq::test {
namespace {

using text::AnsiToUtf8;
using text::Utf8ToAnsi;

// The database the server runs on; every test is instantiated once for each value.
enum class Backend { kSqlite, kPostgres };

// One line of user name, a tab and a finger name; the server must return these bytes unchanged.
constexpr const char* kZhangData = "张三\t张三的右手食指\n";
// Passed to the server as --lockout-after and also used as the number of wrong attempts the
// lockout test makes.
constexpr int kLockoutAfter = 3;

class ServerAcceptanceTest : public ::testing::TestWithParam<Backend> {
protected:
  void SetUp() override {
    ASSERT_EQ(RegisterSealServerComponents(), S_OK);
    // For PostgreSQL each test gets a new database in a shared cluster; without a cluster the test
    // is skipped rather than failed.
    if (GetParam() == Backend::kPostgres) {
      std::string why_not;
      PrivatePostgres* cluster = SharedPrivatePostgres(why_not);
      if (!cluster)
        GTEST_SKIP() << "no private PostgreSQL cluster: " << why_not;
      // The process id plus a counter shared by all fixture instances gives each test in each
      // process a database name of its own.
      db_url_ = cluster->CreateDatabase("clients" + std::to_string(getpid()) + "_" +
                                        std::to_string(++databases_));
      ASSERT_FALSE(db_url_.empty());
    }
    // The password files end in a newline, yet the login case below shows that only the password
    // without that newline is accepted.
    Write("zhang.pw", "zhang-secret\n");
    Write("li.pw", "li-secret\n");
    Write("zhang.fp", kZhangData);
    // init must run before any user is added; the second user has neither fingerprint data nor an
    // organisation.
    ASSERT_EQ(Admin({"init"}).exit_code, 0);
    AddUser({"user", "add", "张三", "--ident", "ID-0001", "--password-file", Path("zhang.pw"),
             "--fingerprint-file", Path("zhang.fp"), "--org", "Norvale科技发展有限公司"});
    AddUser({"user", "add", "li", "--ident", "ID-0002", "--password-file", Path("li.pw")});
  }

  // Serve also stops any running server first, so a test may start the server several times.
  void TearDown() override { server_.Stop(); }

  std::string Path(const std::string& name) const { return test_platform_.path(name); }
  void Write(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(platform::Current().files->WriteAll(Path(name), bytes));
  }

  // Every command takes the data folder and, for PostgreSQL, the database URL. The server
  // keeps the same local time as the test.
  CommandResult Admin(std::vector<std::string> args) const {
    // Appending to the copied argument vector keeps the caller's arguments unchanged.
    args.push_back("--data");
    args.push_back(Path("server"));
    if (!db_url_.empty()) {
      args.push_back("--db");
      args.push_back(db_url_);
    }
    // TZ matches the test's time zone, so times the server lists in its local time can be parsed
    // with mktime here.
    return RunSealServer(args, {std::string("TZ=") + TestPlatform::kTimeZone});
  }

  void AddUser(const std::vector<std::string>& args) {
    const CommandResult added = Admin(args);
    ASSERT_EQ(added.exit_code, 0) << added.err;
  }

  // Port 0 lets the system pick a free port; the URL that Server returns carries the port actually
  // chosen.
  void Serve(const char* upload_flag = "1") {
    server_.Stop();
    std::vector<std::string> args = {"--listen",  "127.0.0.1:0",     "--upload-flag",
                                     upload_flag, "--lockout-after", std::to_string(kLockoutAfter),
                                     "--data",    Path("server")};
    if (!db_url_.empty()) {
      args.push_back("--db");
      args.push_back(db_url_);
    }
    ASSERT_TRUE(server_.Start(args, {std::string("TZ=") + TestPlatform::kTimeZone}))
        << server_.error();
  }

  // The server as the user would type it: its URL, which the clients pass on unchanged.
  std::string Server() const { return server_.url(); }

  // The line of a listing whose fields include all of `fields`; "" when none has them.
  static std::string LineWith(const std::string& listing, const std::vector<std::string>& fields) {
    // Wrapping both the line and each field in tabs makes only whole fields match, so "li" does
    // not match a field "lin".
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
      bool all = true;
      for (const std::string& field : fields)
        all = all && ("\t" + line + "\t").find("\t" + field + "\t") != std::string::npos;
      if (all)
        return line;
    }
    return {};
  }

  TestPlatform test_platform_;
  std::string db_url_;
  SealServerProcess server_;
  // Inline static and atomic, so one counter serves every instance of the fixture.
  static inline std::atomic<int> databases_{0};
};

// Appended to each test name, so a failure shows which database it ran against.
std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::kSqlite ? "SQLite" : "PostgreSQL";
}

INSTANTIATE_TEST_SUITE_P(Databases, ServerAcceptanceTest,
                         ::testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

TEST_P(ServerAcceptanceTest, CheckUserRightsAnswersTheIdentOnlyForTheRightPassword) {
  Serve();
  struct Case {
    const char* user;
    const char* password;
    const char* expected_id;
    int result;
    const char* error;
  };
  // An empty expected ident skips the ident check; a wrong ident gets its own message, while a
  // wrong password, a trailing newline and an unknown user share one message.
  const Case cases[] = {
      {"张三", "zhang-secret", "", 1, ""},
      {"张三", "zhang-secret", "ID-0001", 1, ""},
      {"张三", "zhang-secret", "ID-0002", 0, "用户标识符不正确..."},
      {"张三", "wrong-secret", "", 0, "用户不存在..."},
      {"张三", "zhang-secret\n", "", 0, "用户不存在..."},
      {"王五", "zhang-secret", "", 0, "用户不存在..."},
      {"li", "li-secret", "ID-0002", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " / " + c.password + " / " + c.expected_id);
    // A new client for each case keeps error() limited to that one call.
    sources::CGetESealServerData client;
    EXPECT_EQ(client.CheckUserRights(Server(), Utf8ToAnsi(c.user), c.password, c.expected_id),
              c.result);
    EXPECT_EQ(AnsiToUtf8(client.error()), c.error);
  }
}

TEST_P(ServerAcceptanceTest, RepeatedWrongPasswordsLockTheUser) {
  Serve();
  sources::CGetESealServerData client;
  // Each wrong password counts as a failure; after kLockoutAfter of them the user is locked.
  for (int attempt = 1; attempt <= kLockoutAfter; ++attempt) {
    EXPECT_EQ(client.CheckUserRights(Server(), "li", "guess" + std::to_string(attempt), ""), 0);
    EXPECT_EQ(AnsiToUtf8(client.error()), "用户不存在...");
  }
  // Locked: the right password is refused too, and so is everything else the user asks.
  EXPECT_EQ(client.CheckUserRights(Server(), "li", "li-secret", ""), 0);
  EXPECT_EQ(AnsiToUtf8(client.error()), "用户不存在...");
  EXPECT_EQ(client.GetFingerprintData(Server(), "li", "li-secret"), "");
  const CommandResult users = Admin({"user", "list"});
  ASSERT_EQ(users.exit_code, 0) << users.err;
  const std::string li = LineWith(users.out, {"li", "ID-0002"});
  ASSERT_FALSE(li.empty()) << users.out;
  // The last column of the user listing is expected to be something other than "-" once the user
  // is locked.
  EXPECT_NE(li.substr(li.rfind('\t') + 1), "-") << li;
  // Another user is not affected.
  EXPECT_EQ(client.CheckUserRights(Server(), Utf8ToAnsi("张三"), "zhang-secret", "ID-0001"), 1);
}

TEST_P(ServerAcceptanceTest, FingerprintDataComesFromTheServerAndTheReaderKnowsItsUser) {
  Serve();
  sources::CGetESealServerData client;
  EXPECT_EQ(AnsiToUtf8(client.GetFingerprintData(Server(), Utf8ToAnsi("张三"), "zhang-secret")),
            kZhangData);
  EXPECT_EQ(client.error(), "");
  // Both a wrong password and a user without fingerprint data give an empty result and the same
  // error message.
  const std::pair<const char*, const char*> refused[] = {
      {"张三", "wrong"}, {"li", "li-secret"}, // li has no fingerprint data
  };
  for (const auto& [user, password] : refused) {
    sources::CGetESealServerData failing;
    EXPECT_EQ(failing.GetFingerprintData(Server(), Utf8ToAnsi(user), password), "") << user;
    EXPECT_EQ(AnsiToUtf8(failing.error()), "用户的指纹数据失败...") << user;
  }

  // The settings dialog's road: the data from the server source, then the reader's dialog.
  const std::string data = sources::ReadFingerprintData(sources::kFingerprintFromServer, Server(),
                                                        Utf8ToAnsi("张三"), "zhang-secret");
  EXPECT_EQ(AnsiToUtf8(data), kZhangData);
  // The scripted driver answers the next dialog with id 220 by typing the finger into control 1610
  // and pressing it.
  test_platform_.driver().ExpectDialog(220,
                                       {platform::ScriptedDriver::SetText(1610, "张三的右手食指"),
                                        platform::ScriptedDriver::Press(1610)});
  EXPECT_TRUE(dialogs::VerifyFingerprint(nullptr, Utf8ToAnsi("张三"), data));
  // AllAnswered confirms the expected dialog really appeared and consumed the scripted actions.
  EXPECT_TRUE(test_platform_.driver().AllAnswered());
}

TEST_P(ServerAcceptanceTest, AnUploadedDocumentIsStoredWithItsUserTimeAndStatus) {
  Serve();
  const std::string document = "PK\x03\x04 a sealed document";
  Write("合同.docx", document);
  const std::string path = platform::AnsiPath(Path("合同.docx"));
  // The receive time is checked to lie between before − 1 and the time after the upload + 1,
  // allowing for rounding to whole seconds.
  const std::time_t before = std::time(nullptr);
  sources::CGetESealServerData client;
  EXPECT_EQ(client.UploadFile(Server(), Utf8ToAnsi("张三"), "zhang-secret", "SealOK.", path, "1"),
            1);
  EXPECT_EQ(client.error(), "");
  sources::CGetESealServerData refused;
  // A refused upload stores nothing; the check below confirms that no listed row names the refused
  // user.
  EXPECT_EQ(refused.UploadFile(Server(), "li", "wrong", "SealOK.", path, "1"), 0);
  EXPECT_EQ(AnsiToUtf8(refused.error()), "上传文件失败...");

  const CommandResult uploads = Admin({"uploads", "list"});
  ASSERT_EQ(uploads.exit_code, 0) << uploads.err;
  const std::string line = LineWith(uploads.out, {"张三", "SealOK.", "合同.docx"});
  ASSERT_FALSE(line.empty()) << uploads.out;
  EXPECT_TRUE(LineWith(uploads.out, {"li"}).empty()) << uploads.out;
  // id, received (the server's local time), user, seal, status, flag, size, name, stored as.
  std::vector<std::string> fields;
  std::istringstream split(line);
  for (std::string field; std::getline(split, field, '\t');)
    fields.push_back(field);
  // The fields are id, received, user, seal, status, flag, size, name and stored-as, so the line
  // must split into exactly nine.
  ASSERT_EQ(fields.size(), 9u) << line;
  std::tm received{};
  ASSERT_NE(strptime(fields[1].c_str(), "%Y-%m-%d %H:%M:%S", &received), nullptr) << fields[1];
  // The parsed string carries no daylight-saving information, so -1 lets mktime decide it for the
  // local zone.
  received.tm_isdst = -1;
  const std::time_t at = std::mktime(&received);
  EXPECT_GE(at, before - 1);
  EXPECT_LE(at, std::time(nullptr) + 1);
  // The size column is the byte count of the upload, 22 for this document.
  EXPECT_EQ(fields[6], std::to_string(document.size()));
  // Stored inside the server's data folder.
  const std::optional<std::string> stored =
      platform::Current().files->ReadAll(Path("server") + "/" + fields[8]);
  // The stored-as column is relative to the server's data folder, and the file there holds exactly
  // the uploaded bytes.
  ASSERT_TRUE(stored) << fields[8];
  EXPECT_EQ(*stored, document);
}

TEST_P(ServerAcceptanceTest, TheUploadFlagIsWhatTheServerWasConfiguredWith) {
  // The server is restarted with each flag; returning to "1" shows the earlier "0" did not linger.
  for (const char* flag : {"1", "0", "1"}) {
    SCOPED_TRACE(flag);
    Serve(flag);
    sources::CGetESealServerData client;
    // flag[0] - '0' turns the single digit character into the integer GetUploadFlag returns.
    EXPECT_EQ(client.GetUploadFlag(Server()), flag[0] - '0');
    EXPECT_EQ(client.error(), "");
  }
}

TEST_P(ServerAcceptanceTest, TheServerTimeIsTheTimePagesMoment) {
  Serve();
  // GetServerTime takes no URL; it reads TimeStampURL under the company key in the local-machine
  // hive, here pointed at the server's /time page.
  ASSERT_EQ(platform::WriteStringValue(HKEY_LOCAL_MACHINE, control::CompanyKeyPath(),
                                       "TimeStampURL", Server() + "/time"),
            ERROR_SUCCESS);
  const std::time_t before = std::time(nullptr);
  const std::int64_t server_time = sources::CGetESealServerData().GetServerTime();
  const std::time_t after = std::time(nullptr);
  // The page shows whole seconds.
  EXPECT_GE(server_time, before - 1);
  EXPECT_LE(server_time, after);

  // A server that is gone gives 0.
  server_.Stop();
  // A fresh client is used, so the answer is not an earlier result.
  sources::CGetESealServerData gone;
  EXPECT_EQ(gone.GetServerTime(), 0);
}

} // namespace
} // namespace veq::test
