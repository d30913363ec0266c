// veqseal certs, run as a person runs it: importing each kind of file, listing, exporting
// and removing, and the one-line errors with exit code 2.
#include "tests/crypto/cert_fixtures.h"
#include "tests/support/test_platform.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace veq {
namespace {

using test::CertFixtures;

// Outcome of one run of the tool; exit_code stays -1 when the spawn fails or when the child ends
// without a normal exit, such as by a signal.
struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

class CertsCommandTest : public ::testing::Test {
protected:
  // Runs VEQ_BUILD_DIR/bin/veqseal (or ./bin/veqseal when the variable is unset) as `veqseal certs
  // ARGS...`, waits for it, and returns its exit code with what it wrote to stdout and stderr. The
  // arguments are taken by value because the program path and the action name are inserted at
  // their front.
  RunResult Certs(std::vector<std::string> args) {
    const char* build = std::getenv("VEQ_BUILD_DIR");
    std::string program = std::string(build ? build : ".") + "/bin/veqseal";
    args.insert(args.begin(), {program, "certs"});
    std::vector<char*> argv;
    // argv points into the strings held by args, so args must stay unchanged and alive until
    // posix_spawn has used them.
    for (auto& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The child gets only these variables, none of the test's own environment: its home and its
    // temporary folder are both the fixture's folder, and the time zone is fixed at UTC.
    std::vector<std::string> env_strings = {"VEQ_HOME=" + platform_.home(),
                                            "TMPDIR=" + platform_.home(), "TZ=UTC0",
                                            "ASAN_OPTIONS=detect_leaks=1"};
    std::vector<char*> env;
    for (auto& item : env_strings)
      env.push_back(item.data());
    env.push_back(nullptr);

    const std::string out_path = platform_.path("out.txt");
    const std::string err_path = platform_.path("err.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens descriptors 1 and 2 on these files before it starts, truncating them, so
    // each run's output replaces the previous run's.
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    RunResult result;
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), env.data()) == 0) {
      int status = 0;
      waitpid(child, &status, 0);
      // Only a normal exit gives a code. waitpid returns before the files are read, so the child
      // has finished writing them.
      result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = test::ReadBytes(out_path);
    result.err = test::ReadBytes(err_path);
    return result;
  }

  test::TestPlatform platform_;
};

TEST_F(CertsCommandTest, ImportsListsExportsAndRemoves) {
  const std::string fx = CertFixtures::Folder() + "/";
  // Three kinds of input are imported: a PEM certificate with its key in a separate file, a bare
  // certificate file, and a PKCS#12 file opened with its password into the store named Other.
  ASSERT_EQ(Certs({"import", fx + "alice.pem", "--key", fx + "alice.key"}).exit_code, 0);
  ASSERT_EQ(Certs({"import", fx + "chinese.cer"}).exit_code, 0);
  ASSERT_EQ(
      Certs({"import", fx + "comma.p12", "--pfx-password", "pw", "--store", "Other"}).exit_code, 0);

  RunResult listed = Certs({"list"});
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_NE(listed.out.find("Alice\n  subject:  C=CN, O=Norvale, OU=Seal Office, CN=Alice\n"),
            std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("张三\n  subject:  C=CN, O=诺瓦尔科技, OU=电子签章部, CN=张三"),
            std::string::npos)
      << listed.out;
  // Alice was imported first, so finding her before 张三 checks that the listing follows the order
  // the store holds them in.
  EXPECT_LT(listed.out.find("Alice"), listed.out.find("张三")) << "store order";

  // Both the common name and the subject of the Other store's certificate hold quote characters,
  // which the JSON output must escape as \"; only the start of the common name is matched.
  RunResult json = Certs({"list", "--store", "Other", "--json"});
  EXPECT_EQ(json.exit_code, 0);
  EXPECT_NE(json.out.find("\"common_name\": \"\\\"Zhang\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"subject\": \"C=CN, O=Norvale, CN=\\\"Zhang, San\\\"\""),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"has_private_key\": true"), std::string::npos);

  // Exporting by display name must give back the imported file byte for byte.
  ASSERT_EQ(Certs({"export", "张三", "-o", platform_.path("out.cer")}).exit_code, 0);
  EXPECT_EQ(test::ReadBytes(platform_.path("out.cer")), CertFixtures::Bytes("chinese.cer"));

  // Removing by name takes out Alice only; the listing without --store still shows 张三.
  EXPECT_EQ(Certs({"remove", "Alice"}).exit_code, 0);
  RunResult after = Certs({"list", "--json"});
  EXPECT_EQ(after.out.find("Alice"), std::string::npos) << after.out;
  EXPECT_NE(after.out.find("张三"), std::string::npos);
}

TEST_F(CertsCommandTest, ErrorsAreOneLineWithExitTwo) {
  const std::string fx = CertFixtures::Folder() + "/";
  // Each case pairs a command line with a piece that its stderr message must contain.
  struct Case {
    std::vector<std::string> args;
    const char* message_part;
  } cases[] = {
      {{"import", fx + "content.txt"}, "holds no certificate"},
      {{"import", fx + "missing.cer"}, "cannot read"},
      {{"import", fx + "comma.p12", "--pfx-password", "wrong"}, "password is wrong"},
      {{"import", fx + "alice.cer", "--key", fx + "content.txt"}, "no readable private key"},
      {{"import", fx + "alice.cer", "--key", fx + "a", "--pfx-password", "pw"}, "exclude"},
      {{"import", fx + "alice.cer", "--store", "../x"}, "cannot open the certificate store"},
      {{"remove", "Nobody"}, "no certificate named 'Nobody'"},
      {{"export", "Nobody"}, "-o FILE"},
      {{"export", "Nobody", "-o", platform_.path("x.cer")}, "no certificate named"},
      {{"frobnicate"}, "unknown action"},
  };
  for (const Case& c : cases) {
    RunResult run = Certs(c.args);
    EXPECT_EQ(run.exit_code, 2) << c.args[0];
    EXPECT_NE(run.err.find(c.message_part), std::string::npos) << run.err;
    // The message is one line: its first newline is also its last character.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  }
}

} // namespace
} // namespace veq
