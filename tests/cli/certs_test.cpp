// veqseal certs, run as a person runs it: importing each kind of file, listing, exporting
// and removing, and the one-line errors with exit code 2.
#include "tests/crypto/cert_fixtures.h"
#include "tests/support/command_runner.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace veq {
namespace {

using test::CertFixtures;

using RunResult = test::CommandResult;

class CertsCommandTest : public ::testing::Test {
protected:
  // Takes the arguments by value so "certs" can be put in front of them, passes no standard input,
  // and sets TZ=UTC0 so any time printed in a listing does not depend on the machine's time zone.
  RunResult Certs(std::vector<std::string> args) {
    args.insert(args.begin(), "certs");
    return test::RunVeqseal(platform_.home(), args, {}, {"TZ=UTC0"});
  }

  // Each test gets a fresh home, so its certificate stores start empty and the order of tests does
  // not matter.
  test::TestPlatform platform_;
};

// Two imports go to the default store and the PKCS#12 file goes to "Other", so the plain listing
// shows the first two and the JSON listing of "Other" shows the third.
TEST_F(CertsCommandTest, ImportsListsExportsAndRemoves) {
  const std::string fx = CertFixtures::Folder() + "/";
  ASSERT_EQ(Certs({"import", fx + "alice.pem", "--key", fx + "alice.key"}).exit_code, 0);
  ASSERT_EQ(Certs({"import", fx + "chinese.cer"}).exit_code, 0);
  ASSERT_EQ(
      Certs({"import", fx + "comma.p12", "--pfx-password", "pw", "--store", "Other"}).exit_code, 0);

  RunResult listed = Certs({"list"});
  EXPECT_EQ(listed.exit_code, 0);
  // In the text listing, each certificate's name line is followed by an indented subject line.
  EXPECT_NE(listed.out.find("Alice\n  subject:  C=CN, O=Norvale, OU=Seal Office, CN=Alice\n"),
            std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("张三\n  subject:  C=CN, O=诺瓦尔科技, OU=电子签章部, CN=张三"),
            std::string::npos)
      << listed.out;
  // Certificates are listed in the order they were imported.
  EXPECT_LT(listed.out.find("Alice"), listed.out.find("张三")) << "store order";

  RunResult json = Certs({"list", "--store", "Other", "--json"});
  EXPECT_EQ(json.exit_code, 0);
  // A comma in the common name makes the subject quote it, and JSON then escapes those quotes as
  // backslash-quote.
  EXPECT_NE(json.out.find("\"common_name\": \"\\\"Zhang\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"subject\": \"C=CN, O=Norvale, CN=\\\"Zhang, San\\\"\""),
            std::string::npos)
      << json.out;
  // The password-protected file brings its private key with it.
  EXPECT_NE(json.out.find("\"has_private_key\": true"), std::string::npos);

  // Exporting by name must give back exactly the bytes that were imported.
  ASSERT_EQ(Certs({"export", "张三", "-o", platform_.path("out.cer")}).exit_code, 0);
  EXPECT_EQ(test::ReadBytes(platform_.path("out.cer")), CertFixtures::Bytes("chinese.cer"));

  EXPECT_EQ(Certs({"remove", "Alice"}).exit_code, 0);
  RunResult after = Certs({"list", "--json"});
  EXPECT_EQ(after.out.find("Alice"), std::string::npos) << after.out;
  EXPECT_NE(after.out.find("张三"), std::string::npos);
}

TEST_F(CertsCommandTest, ErrorsAreOneLineWithExitTwo) {
  const std::string fx = CertFixtures::Folder() + "/";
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
    // The one-line rule: the first newline in the error output must be its last character.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  }
}

} // namespace
} // namespace veq
