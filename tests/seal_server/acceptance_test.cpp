// The seal server as its clients see it: the built program started on a free loopback port,
// spoken to over HTTP, administered through its commands. Every case runs once over SQLite and
// once over a private PostgreSQL cluster.
#include "tests/support/private_postgres.h"
#include "tests/support/seal_server_process.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <regex>

namespace veq::test {
namespace {

using Json = nlohmann::json;

constexpr const char* kAccessCode = "8302617";
// "Norvale科技发展有限公司 电子签章系统" in GBK: what every seal signs.
const std::string kSignedText = "Norvale\xbf\xc6\xbc\xbc\xb7\xa2\xd5\xb9\xd3\xd0\xcf\xde\xb9\xab"
                                "\xcb\xbe \xb5\xe7\xd7\xd3\xc7\xa9\xd5\xc2\xcf\xb5\xcd\xb3";

// The buffer is 3 bytes per 4 characters plus slack. EVP_DecodeBlock counts padding as output, so
// "YQ==" decodes to 3 bytes, and subtracting the 2 '=' signs leaves the single byte "a".
std::string Base64Decode(const std::string& text) {
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  // A marker string instead of bytes makes any comparison against expected content fail visibly.
  if (n < 0)
    return "<not base64>";
  size_t padding = 0;
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i)
    ++padding;
  bytes.resize(static_cast<size_t>(n) - padding);
  return bytes;
}

std::string Base64Encode(const std::string& bytes) {
  // Four characters per started group of 3 bytes, plus one for the terminating NUL that
  // EVP_EncodeBlock writes. For 3 bytes the buffer is 5 and n is 4; for empty input the result is
  // "".
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(n));
  return text;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream writes in binary mode, so bytes pass unchanged, and the file is closed at
  // the end of the statement.
  std::ofstream(path, std::ios::binary) << bytes;
}

// A self-signed certificate with its key: PEM files for TLS and a PKCS#12 file for a seal.
struct TestCertificate {
  // Paths of the PEM files used for the HTTPS test.
  std::string cert_pem_path;
  std::string key_pem_path;
  // PKCS#12 bundle handed to "seal add --pfx".
  std::string pfx_path;
  // DER encoding of the certificate, compared with what seal-data returns.
  std::string der;
};

TestCertificate MakeCertificate(const std::string& folder, const std::string& pfx_password) {
  TestCertificate made;
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* cert = X509_new();
  // Version values count from 0, so 2 makes an X.509 v3 certificate.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 7);
  // Starting an hour in the past makes the certificate valid immediately; it then stays valid for
  // 30 days.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("Norvale"), -1, -1, 0);
  // The common name is the loopback address the server listens on.
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Using the subject as the issuer and signing with the certificate's own key makes it
  // self-signed.
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  X509_sign(cert, key, EVP_sha256());

  made.cert_pem_path = folder + "/cert.pem";
  made.key_pem_path = folder + "/key.pem";
  made.pfx_path = folder + "/seal.pfx";
  FILE* f = fopen(made.cert_pem_path.c_str(), "wb");
  PEM_write_X509(f, cert);
  fclose(f);
  f = fopen(made.key_pem_path.c_str(), "wb");
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  fclose(f);
  // The friendly name is "seal"; zeros let the library choose its default algorithms, iteration
  // counts and key type, and no extra certificates are added.
  PKCS12* p12 = PKCS12_create(pfx_password.c_str(), "seal", key, cert, nullptr, 0, 0, 0, 0, 0);
  f = fopen(made.pfx_path.c_str(), "wb");
  i2d_PKCS12_fp(f, p12);
  fclose(f);
  unsigned char* der = nullptr;
  // With a null output pointer, i2d_X509 allocates the buffer itself, which is then released with
  // OPENSSL_free after copying.
  const int size = i2d_X509(cert, &der);
  made.der.assign(reinterpret_cast<char*>(der), static_cast<size_t>(size));
  OPENSSL_free(der);
  PKCS12_free(p12);
  X509_free(cert);
  EVP_PKEY_free(key);
  return made;
}

// The cluster every PostgreSQL case shares; started on first use, stopped at the end.
class PostgresEnvironment : public ::testing::Environment {
public:
  // Starts the shared cluster on the first call only. A failed start is remembered with its
  // reason, so every later PostgreSQL case skips with the same message instead of retrying.
  static PrivatePostgres* Cluster(std::string& why_not) {
    static std::unique_ptr<PrivatePostgres> cluster;
    static std::string failure;
    static bool tried = false;
    if (!tried) {
      tried = true;
      cluster = std::make_unique<PrivatePostgres>();
      if (!cluster->Start()) {
        failure = cluster->why_not();
        cluster.reset();
      }
      // Records where the cluster lives so that TearDown, run once after all tests, can stop it.
      instance_cluster = &cluster;
    }
    why_not = failure;
    return cluster.get();
  }
  void TearDown() override {
    // Stays null if no PostgreSQL case ever asked for the cluster, in which case there is nothing
    // to stop.
    if (instance_cluster)
      instance_cluster->reset();
  }

private:
  static inline std::unique_ptr<PrivatePostgres>* instance_cluster = nullptr;
};
::testing::Environment* const kPostgresEnvironment =
    ::testing::AddGlobalTestEnvironment(new PostgresEnvironment);

enum class Backend { kSqlite, kPostgres };

class SealServerTest : public ::testing::TestWithParam<Backend> {
protected:
  void SetUp() override {
    // The process id and a running counter keep folders apart between test runs and between cases;
    // any leftovers from an earlier run are removed first.
    folder_ = std::filesystem::temp_directory_path() /
              ("veq-seal-server-" + std::to_string(getpid()) + "-" + std::to_string(++counter_));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    data_ = folder_ + "/data";
    if (GetParam() == Backend::kPostgres) {
      std::string why_not;
      PrivatePostgres* cluster = PostgresEnvironment::Cluster(why_not);
      if (!cluster)
        GTEST_SKIP() << "no private PostgreSQL cluster: " << why_not;
      // Each case gets its own database, so users, counters and uploads never carry over between
      // cases.
      db_url_ = cluster->CreateDatabase("seal" + std::to_string(getpid()) + "_" +
                                        std::to_string(counter_));
      ASSERT_FALSE(db_url_.empty());
    }
    // The trailing newline checks that password files are read without their line break.
    WriteFile(folder_ + "/alice.pw", "alice-secret\n");
    // Real PNG signature bytes followed by text: seal images are stored and returned as raw bytes.
    WriteFile(folder_ + "/seal.png", "\x89PNG\r\n\x1a\nnot really a picture");
  }

  void TearDown() override {
    // The server is stopped before its data folder is deleted beneath it.
    server_.Stop();
    std::filesystem::remove_all(folder_);
  }

  // Every command takes the data folder and, for PostgreSQL, the database URL.
  std::vector<std::string> Where() const {
    std::vector<std::string> where = {"--data", data_};
    if (!db_url_.empty()) {
      where.push_back("--db");
      where.push_back(db_url_);
    }
    return where;
  }

  CommandResult Admin(std::vector<std::string> args) {
    const auto where = Where();
    args.insert(args.end(), where.begin(), where.end());
    // POSIX TZ "CST-8" puts the process at UTC+8, which the time page test relies on.
    return RunSealServer(args, {"TZ=CST-8"});
  }

  void AddAlice(const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {
        "user", "add", "alice", "--ident", "A-0001", "--password-file", folder_ + "/alice.pw"};
    args.insert(args.end(), more.begin(), more.end());
    const CommandResult added = Admin(args);
    ASSERT_EQ(added.exit_code, 0) << added.err;
  }

  void StartServer(std::vector<std::string> args = {}) {
    // init runs before every start. In the upload-flag case, a second init without --upload-flag
    // still leaves the flag at 1.
    ASSERT_EQ(Admin({"init"}).exit_code, 0);
    args.push_back("--listen");
    // Port 0 lets the system pick a free port; server_.url() reports the chosen one.
    args.push_back("127.0.0.1:0");
    const auto where = Where();
    args.insert(args.end(), where.begin(), where.end());
    ASSERT_TRUE(server_.Start(args, {"TZ=CST-8"})) << server_.error();
  }

  httplib::Result Post(const std::string& path, const Json& body) {
    // A fresh client per call, aimed at whatever port the running server chose.
    httplib::Client client(server_.url());
    return client.Post(path.c_str(), body.dump(), "application/json");
  }

  Json Login(const std::string& user, const std::string& password) const {
    return Json{{"access_code", kAccessCode}, {"user", user}, {"password", password}};
  }

  std::string folder_;
  std::string data_;
  std::string db_url_;
  SealServerProcess server_;
  // Shared by all cases and atomic, so each SetUp gets a distinct folder and database number.
  static inline std::atomic<int> counter_{0};
};

std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  // Becomes the suffix of each instantiated test name.
  return info.param == Backend::kSqlite ? "SQLite" : "PostgreSQL";
}

INSTANTIATE_TEST_SUITE_P(Backends, SealServerTest,
                         ::testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

TEST_P(SealServerTest, ListensOnLoopbackAndStopsCleanlyOnSigtermAndSigint) {
  // The server is started and stopped once for each signal, and each stop must exit with code 0.
  for (const int signal : {SIGTERM, SIGINT}) {
    StartServer();
    // The first output line must name a loopback HTTP address with a nonzero port.
    EXPECT_TRUE(std::regex_match(server_.first_line(),
                                 std::regex(R"(listening on http://127\.0\.0\.1:[1-9][0-9]*)")))
        << server_.first_line();
    EXPECT_EQ(server_.Stop(signal), 0) << strsignal(signal);
  }
}

TEST_P(SealServerTest, AuditLogKeepsEveryCheckWithoutPasswords) {
  AddAlice();
  StartServer();
  Post("/api/check-user", Login("alice", "alice-secret"));
  Post("/api/check-user", Login("alice", "typo-secret"));
  Post("/api/check-user", Login("nobody-here", "some-secret"));
  Post("/api/fingerprint", Login("alice", "alice-secret"));
  Post("/api/seal-data", Login("alice", "alice-secret"));
  Post("/api/upload-flag", {{"access_code", "0000000"}});
  const CommandResult audit = Admin({"audit"});
  ASSERT_EQ(audit.exit_code, 0) << audit.err;
  // Audit lines are tab-separated: operation, user, outcome, then the client address. Requests
  // with no user, such as upload-flag, log "-".
  for (const char* line :
       {"\tcheck-user\talice\tok\t127.0.0.1\t", "\tcheck-user\talice\twrong-password\t",
        "\tcheck-user\tnobody-here\tunknown-user\t", "\tfingerprint\talice\tok\t",
        "\tseal-data\talice\tok\t", "\tupload-flag\t-\tbad-access-code\t"})
    EXPECT_NE(audit.out.find(line), std::string::npos) << line << "\n" << audit.out;
  // Every password used here contains "secret", so one search shows that none of them was logged.
  EXPECT_EQ(audit.out.find("secret"), std::string::npos) << audit.out;
}

TEST_P(SealServerTest, TimePageIsTheServersLocalTime) {
  StartServer();
  httplib::Client client(server_.url());
  const std::time_t before = std::time(nullptr);
  auto answer = client.Get("/time");
  const std::time_t after = std::time(nullptr);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->get_header_value("Content-Type").rfind("text/plain", 0), 0u);
  // Exactly the form "YYYY-MM-DD HH:MM:SS", with no zone.
  ASSERT_TRUE(std::regex_match(answer->body, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")))
      << answer->body;
  // The server runs in UTC+8: its text read as UTC is eight hours ahead of the instant.
  std::tm shown{};
  strptime(answer->body.c_str(), "%Y-%m-%d %H:%M:%S", &shown);
  // timegm reads the shown text as if it were UTC. Example: at 00:00:00 UTC the page shows
  // 08:00:00, which timegm returns as 8 hours past the instant. All three values are whole
  // seconds, so the bounds are inclusive.
  const std::time_t as_utc = timegm(&shown);
  EXPECT_GE(as_utc - 8 * 3600, before);
  EXPECT_LE(as_utc - 8 * 3600, after);
}

TEST_P(SealServerTest, CheckUserAnswersTheIdentOnlyForTheRightPassword) {
  AddAlice();
  StartServer();
  const struct {
    const char* user;
    const char* password;
    const char* ident;
  } cases[] = {
      {"alice", "alice-secret", "A-0001"},
      {"alice", "wrong", ""},
      {"alice", "alice-secret\n", ""}, // the file's line break is not part of the password
      {"bob", "alice-secret", ""},     // unknown users answer exactly as wrong passwords
      {"", "", ""},
  };
  for (const auto& c : cases) {
    // Failed checks still answer 200, with an empty ident, so a wrong password and an unknown user
    // look alike.
    auto answer = Post("/api/check-user", Login(c.user, c.password));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << c.user << " / " << c.password;
    EXPECT_EQ(Json::parse(answer->body), Json({{"ident", c.ident}})) << c.user;
  }
}

TEST_P(SealServerTest, EveryPostRefusesAnotherAccessCode) {
  AddAlice();
  StartServer();
  for (const char* path : {"/api/check-user", "/api/fingerprint", "/api/upload", "/api/upload-flag",
                           "/api/seal-data"}) {
    // A neighbouring code, an empty string and JSON null, each sent with every field the endpoints
    // need, so the access code is the only reason to answer 403.
    for (const Json& code : {Json("8302618"), Json(""), Json(nullptr)}) {
      Json body = Login("alice", "alice-secret");
      body["access_code"] = code;
      body.update(Json{
          {"status", "1"}, {"flag", "1"}, {"file_name", "a.docx"}, {"content_base64", "YWJj"}});
      auto answer = Post(path, body);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, 403) << path << " " << code;
      EXPECT_TRUE(Json::parse(answer->body).contains("error"));
    }
  }
}

TEST_P(SealServerTest, AConfiguredAccessCodeReplacesTheDefault) {
  AddAlice();
  WriteFile(folder_ + "/code", "1234567\n");
  StartServer({"--access-code-file", folder_ + "/code"});
  Json body = Login("alice", "alice-secret");
  // Once a code file is given, the default code is refused.
  EXPECT_EQ(Post("/api/check-user", body)->status, 403);
  body["access_code"] = "1234567";
  EXPECT_EQ(Json::parse(Post("/api/check-user", body)->body)["ident"], "A-0001");
}

TEST_P(SealServerTest, RepeatedWrongPasswordsLockTheUserUntilTheirPasswordIsSet) {
  AddAlice();
  StartServer();
  // Four wrong passwords still answer 200; the fifth, below, is the one that locks, so the default
  // limit is five failures.
  for (int i = 1; i <= 4; ++i) {
    auto answer = Post("/api/check-user", Login("alice", "guess" + std::to_string(i)));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << "attempt " << i;
  }
  auto locked = Post("/api/check-user", Login("alice", "guess5"));
  ASSERT_TRUE(locked);
  EXPECT_EQ(locked->status, 429);
  // The lock lasts 900 seconds and is reported as such on the locking attempt itself.
  EXPECT_EQ(Json::parse(locked->body), Json({{"error", "locked"}, {"retry_after", 900}}));
  // Locked means locked, for the right password and for every login of the protocol.
  for (const char* path : {"/api/check-user", "/api/fingerprint", "/api/seal-data"}) {
    auto answer = Post(path, Login("alice", "alice-secret"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 429) << path;
    const Json json = Json::parse(answer->body);
    EXPECT_GT(json["retry_after"].get<int>(), 0);
    // Later attempts report the time left, which is above zero and at most the full 900.
    EXPECT_LE(json["retry_after"].get<int>(), 900);
  }
  const CommandResult listed = Admin({"user", "list"});
  // While alice is locked, her row in the user list must not appear in this form.
  EXPECT_EQ(listed.out.find("alice\tA-0001\t\t\tno\t-\t-"), std::string::npos) << listed.out;

  WriteFile(folder_ + "/new.pw", "new-secret");
  // Setting a new password lifts the lock at once. The new file has no line break, and its whole
  // content is the password.
  ASSERT_EQ(Admin({"user", "passwd", "alice", "--password-file", folder_ + "/new.pw"}).exit_code,
            0);
  EXPECT_EQ(Json::parse(Post("/api/check-user", Login("alice", "new-secret"))->body)["ident"],
            "A-0001");
}

TEST_P(SealServerTest, ARightPasswordStartsTheCountAgain) {
  AddAlice();
  StartServer({"--lockout-after", "3"});
  // With a limit of 3, the third wrong password would lock. If the right password did not reset
  // the count, round two's "x" would be that third failure and would get 429.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Post("/api/check-user", Login("alice", "x"))->status, 200);
    EXPECT_EQ(Post("/api/check-user", Login("alice", "y"))->status, 200);
    EXPECT_EQ(Json::parse(Post("/api/check-user", Login("alice", "alice-secret"))->body),
              Json({{"ident", "A-0001"}}));
  }
}

TEST_P(SealServerTest, ServersOverOneDatabaseCountWrongPasswordsTogether) {
  AddAlice();
  // Both servers use the same data folder and database, with a limit of 4.
  StartServer({"--lockout-after", "4"});
  SealServerProcess second;
  std::vector<std::string> args = {"--listen", "127.0.0.1:0"};
  const auto where = Where();
  args.insert(args.end(), where.begin(), where.end());
  args.push_back("--lockout-after");
  args.push_back("4");
  ASSERT_TRUE(second.Start(args)) << second.error();
  httplib::Client other(second.url());
  EXPECT_EQ(Post("/api/check-user", Login("alice", "a"))->status, 200);
  EXPECT_EQ(other.Post("/api/check-user", Login("alice", "b").dump(), "application/json")->status,
            200);
  EXPECT_EQ(Post("/api/check-user", Login("alice", "c"))->status, 200);
  // The fourth wrong password overall, made on the second server, locks the user because the count
  // lives in the shared database and not in either process.
  EXPECT_EQ(other.Post("/api/check-user", Login("alice", "d").dump(), "application/json")->status,
            429);
  // The lock set through the second server also holds on the first, even for the right password.
  EXPECT_EQ(Post("/api/check-user", Login("alice", "alice-secret"))->status, 429);
  EXPECT_EQ(second.Stop(), 0);
}

TEST_P(SealServerTest, FingerprintDataOnlyWithTheRightPassword) {
  WriteFile(folder_ + "/finger.txt", "FP:v1:0123456789abcdef");
  AddAlice({"--fingerprint-file", folder_ + "/finger.txt"});
  WriteFile(folder_ + "/bob.pw", "bob-secret");
  ASSERT_EQ(Admin({"user", "add", "bob", "--ident", "B", "--password-file", folder_ + "/bob.pw"})
                .exit_code,
            0);
  StartServer();
  const struct {
    const char* user;
    const char* password;
    const char* fingerprint;
  } cases[] = {
      {"alice", "alice-secret", "FP:v1:0123456789abcdef"},
      {"alice", "wrong", ""},
      {"bob", "bob-secret", ""}, // a user without fingerprint data
      {"carol", "x", ""},
  };
  // Every case answers 200; the fingerprint is empty unless the password is right and the user has
  // fingerprint data.
  for (const auto& c : cases) {
    auto answer = Post("/api/fingerprint", Login(c.user, c.password));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(Json::parse(answer->body), Json({{"fingerprint", c.fingerprint}})) << c.user;
  }
}

TEST_P(SealServerTest, UploadFlagAsInitAndServeSetIt) {
  ASSERT_EQ(Admin({"init", "--upload-flag", "1"}).exit_code, 0);
  StartServer();
  EXPECT_EQ(Json::parse(Post("/api/upload-flag", {{"access_code", kAccessCode}})->body),
            Json({{"upload", 1}}));
  EXPECT_EQ(server_.Stop(), 0);
  // A --upload-flag on serve overrides the value init stored.
  StartServer({"--upload-flag", "0"});
  EXPECT_EQ(Json::parse(Post("/api/upload-flag", {{"access_code", kAccessCode}})->body),
            Json({{"upload", 0}}));
}

TEST_P(SealServerTest, AnUploadIsStoredWholeAndListed) {
  AddAlice();
  ASSERT_EQ(
      Admin({"seal", "add", "alice", "--image", folder_ + "/seal.png", "--name", "公章"}).exit_code,
      0);
  StartServer();
  std::string document = "PK\x03\x04 a sealed document";
  // The NUL byte is pushed separately because a string literal appended with += would stop at it.
  // The NUL and 0xff bytes prove the content is stored as raw bytes.
  document.push_back('\0');
  document += "\xff\xfe binary tail";
  Json body = Login("alice", "alice-secret");
  body.update(Json{{"status", "2"},
                   {"file_name", "../../合同.docx"},
                   {"flag", "1"},
                   {"content_base64", Base64Encode(document)}});
  auto answer = Post("/api/upload", body);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200) << answer->body;
  const Json stored = Json::parse(answer->body);
  EXPECT_EQ(stored["result"], "OK");
  EXPECT_GT(stored["id"].get<int>(), 0);

  const CommandResult listed = Admin({"uploads", "list"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  // Row columns: id, received time, user, seal name, status, flag, size in bytes (counting the
  // NUL), the client's file name, and the stored path, which is captured.
  const std::regex row(std::to_string(stored["id"].get<int>()) +
                       R"(\t\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\talice\t公章\t2\t1\t)" +
                       std::to_string(document.size()) + R"(\t\.\./\.\./合同\.docx\t(\S+)\n)");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(listed.out, match, row)) << listed.out;
  // The client's name never becomes the stored path, and nothing half-written stays behind.
  const std::string stored_path = match[1];
  EXPECT_EQ(stored_path.find(".."), std::string::npos) << stored_path;
  EXPECT_EQ(ReadFileBytes(data_ + "/" + stored_path), document);
  // No file whose name starts with ".incoming" may be left under the uploads folder.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data_ + "/uploads"))
    EXPECT_EQ(entry.path().filename().string().rfind(".incoming", 0), std::string::npos);

  const CommandResult audit = Admin({"audit"});
  EXPECT_NE(audit.out.find("\tupload\talice\tok\t127.0.0.1\t"), std::string::npos) << audit.out;
  EXPECT_EQ(audit.out.find("alice-secret"), std::string::npos);
}

TEST_P(SealServerTest, UploadRefusals) {
  AddAlice();
  StartServer();
  const struct {
    const char* password;
    const char* content;
    int status;
  } cases[] = {
      {"wrong", "YWJj", 401},
      {"alice-secret", "not base64!", 400},
  };
  for (const auto& c : cases) {
    Json body = Login("alice", c.password);
    body.update(Json{
        {"status", "1"}, {"file_name", "a.docx"}, {"flag", "0"}, {"content_base64", c.content}});
    auto answer = Post("/api/upload", body);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << c.content;
    EXPECT_TRUE(Json::parse(answer->body).contains("error"));
  }
  const CommandResult listed = Admin({"uploads", "list"});
  // Only the header row is listed, so neither refused upload left a record.
  EXPECT_EQ(listed.out, "id\treceived\tuser\tseal\tstatus\tflag\tsize\tfile name\tstored as\n");
}

TEST_P(SealServerTest, BodiesOverSixteenMegabytesAreRefused) {
  AddAlice();
  StartServer();
  Json body = Login("alice", "alice-secret");
  // 17u << 20 is 17 MiB of 'A', which is valid base64, so the size alone is what gets refused.
  body.update(Json{{"status", "1"},
                   {"file_name", "big.docx"},
                   {"flag", "1"},
                   {"content_base64", std::string(17u << 20, 'A')}});
  auto answer = Post("/api/upload", body);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 413);
  EXPECT_EQ(Json::parse(answer->body)["error"], "request body too large");
  // The refused body leaves no upload behind.
  EXPECT_EQ(Admin({"uploads", "list"}).out.find("big.docx"), std::string::npos);
}

TEST_P(SealServerTest, MalformedRequestsGetJsonErrors) {
  StartServer();
  httplib::Client client(server_.url());
  const struct {
    const char* path;
    const char* body;
    int status;
  } cases[] = {
      {"/api/check-user", "{not json", 400},
      {"/api/check-user", "[1,2]", 400},
      {"/api/check-user", R"({"access_code":"8302617"})", 400},
      {"/api/unknown", R"({"access_code":"8302617"})", 404},
  };
  for (const auto& c : cases) {
    auto answer = client.Post(c.path, c.body, "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << c.body;
    EXPECT_TRUE(Json::parse(answer->body).contains("error")) << answer->body;
  }
  // A plain GET to an unknown path also answers with a JSON error.
  auto missing = client.Get("/nothing");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_TRUE(Json::parse(missing->body).contains("error"));
}

TEST_P(SealServerTest, SealDataDeliversTheUsersValidSealsSigned) {
  AddAlice();
  WriteFile(folder_ + "/pfx.pw", "pfx-secret\n");
  const TestCertificate cert = MakeCertificate(folder_, "pfx-secret");
  const std::string ink = "RWKInk Data0123456789";
  WriteFile(folder_ + "/sig.ink", ink);
  WriteFile(folder_ + "/mark.png", "watermark bytes");
  // A full seal, valid until 2099, with ink signature, watermark and a PKCS#12 certificate.
  ASSERT_EQ(
      Admin({"seal", "add", "alice", "--image", folder_ + "/seal.png", "--name", "公章",
             "--signature", folder_ + "/sig.ink", "--watermark", folder_ + "/mark.png", "--pfx",
             cert.pfx_path, "--pfx-password-file", folder_ + "/pfx.pw", "--valid-to", "2099-12-31"})
          .exit_code,
      0);
  // Expired since 2001, so seal-data must leave it out.
  ASSERT_EQ(Admin({"seal", "add", "alice", "--image", folder_ + "/seal.png", "--name", "旧章",
                   "--valid-to", "2001-01-01"})
                .exit_code,
            0);
  // A seal whose signature file is not ink data and which has no certificate.
  ASSERT_EQ(Admin({"seal", "add", "alice", "--image", folder_ + "/seal.png", "--name", "picture",
                   "--signature", folder_ + "/mark.png"})
                .exit_code,
            0);
  StartServer();

  EXPECT_EQ(Post("/api/seal-data", Login("alice", "wrong"))->status, 401);
  const std::time_t before = std::time(nullptr);
  auto answer = Post("/api/seal-data", Login("alice", "alice-secret"));
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200) << answer->body;
  const Json data = Json::parse(answer->body);
  // The reported time is in seconds and must not be earlier than the moment before the request.
  EXPECT_GE(data["time"].get<int64_t>(), before);
  ASSERT_EQ(data["seals"].size(), 2u) << "the expired seal is not listed";

  const Json& sealed = data["seals"][0];
  EXPECT_EQ(sealed["name"], "公章");
  EXPECT_EQ(Base64Decode(sealed["seal_image"]), "\x89PNG\r\n\x1a\nnot really a picture");
  EXPECT_EQ(Base64Decode(sealed["signature"]), ink);
  EXPECT_EQ(sealed["signature_is_ink"], true);
  EXPECT_EQ(Base64Decode(sealed["watermark"]), "watermark bytes");
  EXPECT_EQ(Base64Decode(sealed["certificate"]), cert.der);
  EXPECT_EQ(sealed["extra"], "");

  const Json& plain = data["seals"][1];
  EXPECT_EQ(plain["name"], "picture");
  // Without a certificate the seal carries no certificate and no signed data.
  EXPECT_EQ(plain["signature_is_ink"], false);
  EXPECT_EQ(plain["certificate"], "");
  EXPECT_EQ(plain["sign_data"], "");
  EXPECT_EQ(plain["watermark"], "");

  // The signature: MD5, no signed attributes, the text inside, no certificate, and it verifies
  // with the seal's certificate.
  const std::string der = Base64Decode(sealed["sign_data"]);
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
  // d2i_PKCS7 advances cursor past the parsed message.
  PKCS7* p7 = d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size()));
  ASSERT_NE(p7, nullptr);
  ASSERT_TRUE(PKCS7_type_is_signed(p7));
  // A null certificate set means the message embeds no certificates, so the signer must be checked
  // with the seal's own certificate.
  EXPECT_EQ(p7->d.sign->cert, nullptr);
  STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7);
  ASSERT_EQ(sk_PKCS7_SIGNER_INFO_num(signers), 1);
  PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(signers, 0);
  EXPECT_LE(sk_X509_ATTRIBUTE_num(PKCS7_get_signed_attributes(signer)), 0); // -1: no set
  EXPECT_EQ(OBJ_obj2nid(signer->digest_alg->algorithm), NID_md5);

  const unsigned char* cert_cursor = reinterpret_cast<const unsigned char*>(cert.der.data());
  X509* signer_cert = d2i_X509(nullptr, &cert_cursor, static_cast<long>(cert.der.size()));
  STACK_OF(X509)* certs = sk_X509_new_null();
  sk_X509_push(certs, signer_cert);
  BIO* content = BIO_new(BIO_s_mem());
  // PKCS7_NOINTERN makes the check use only the supplied certificate, and PKCS7_NOVERIFY skips
  // chain building for this self-signed certificate. The signed content is written to the content
  // BIO.
  EXPECT_EQ(PKCS7_verify(p7, certs, nullptr, nullptr, content, PKCS7_NOVERIFY | PKCS7_NOINTERN), 1);
  char* text = nullptr;
  const long size = BIO_get_mem_data(content, &text);
  EXPECT_EQ(std::string(text, static_cast<size_t>(size)), kSignedText);
  BIO_free(content);
  // pop_free also frees signer_cert, which the stack now holds.
  sk_X509_pop_free(certs, X509_free);
  PKCS7_free(p7);

  // The same message passes "openssl smime -verify".
  WriteFile(folder_ + "/sign.der", der);
  // -binary keeps line endings untouched, so the output must equal the signed bytes exactly.
  EXPECT_EQ(RunProgram({"/usr/bin/openssl", "smime", "-verify", "-binary", "-inform", "DER", "-in",
                        folder_ + "/sign.der", "-certfile", cert.cert_pem_path, "-nointern",
                        "-noverify", "-out", folder_ + "/signed.txt"}),
            0);
  EXPECT_EQ(ReadFileBytes(folder_ + "/signed.txt"), kSignedText);

  const CommandResult audit = Admin({"audit"});
  EXPECT_NE(audit.out.find("\tseal-data\talice\tok\t"), std::string::npos) << audit.out;
}

TEST_P(SealServerTest, ServesHttpsWithACertificate) {
  // The PKCS#12 password is irrelevant here; only the PEM files are used.
  const TestCertificate cert = MakeCertificate(folder_, "unused");
  StartServer({"--tls-cert", cert.cert_pem_path, "--tls-key", cert.key_pem_path});
  // A TLS certificate switches the reported URL to https.
  ASSERT_EQ(server_.url().rfind("https://127.0.0.1:", 0), 0u) << server_.url();
  httplib::Client client(server_.url());
  client.set_ca_cert_path(cert.cert_pem_path.c_str());
  client.enable_server_certificate_verification(false);
  auto answer = client.Get("/time");
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->status, 200);
  auto flag = client.Post("/api/upload-flag", Json({{"access_code", kAccessCode}}).dump(),
                          "application/json");
  ASSERT_TRUE(flag);
  // Over HTTPS the API behaves the same; init without a flag leaves uploads off.
  EXPECT_EQ(Json::parse(flag->body), Json({{"upload", 0}}));
}

} // namespace
} // namespace veq::test
