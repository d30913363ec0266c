// The launcher answers help from its generated table and hands everything else to the command
// library: what a person sees is the library's own texts, byte for byte, with the same exit
// codes, whichever of the two answers.
#include "host/cli/command_library.h"
#include "tests/crypto/cert_fixtures.h"
#include "tests/support/command_runner.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace veq {
namespace {

class LauncherTest : public ::testing::Test {
protected:
  test::CommandResult Run(const std::vector<std::string>& args) {
    return test::RunVeqseal(test_platform_.home(), args);
  }

  test::TestPlatform test_platform_;
};

TEST_F(LauncherTest, EveryCommandsHelpIsTheLibrarysText) {
  int count = 0;
  for (; const cli::Command* command = VeqsealCommandAt(count); ++count) {
    const std::string name = command->name;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{name, "--help"}, {name, "-h"}, {"help", name}}) {
      const test::CommandResult result = Run(args);
      EXPECT_EQ(result.exit_code, 0) << args[0] << " " << args[1];
      EXPECT_EQ(result.out, command->help) << args[0] << " " << args[1];
      EXPECT_EQ(result.err, "") << args[0] << " " << args[1];
    }
  }
  EXPECT_GT(count, 20);
}

TEST_F(LauncherTest, OverviewAndWhatTheLibraryAnswers) {
  const std::string overview = VeqsealOverview();
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::string err;
  } cases[] = {
      {{}, 2, overview, ""},
      {{"--help"}, 0, overview, ""},
      {{"-h"}, 0, overview, ""},
      {{"help"}, 0, overview, ""},
      {{"help", "help"}, 0, overview, ""},
      {{"help", "--help"}, 0, overview, ""},
      {{"--help", "version", "extra"}, 0, overview, ""},
      // Past the launcher: the library's own answers.
      {{"--version"}, 0, "veqseal 3.0\n", ""},
      {{"version"}, 0, "veqseal 3.0\n", ""},
      {{"help", "nosuch"}, 2, "", "veqseal: unknown command 'nosuch' (see 'veqseal --help')\n"},
      {{"nosuch", "--help"}, 2, "", "veqseal: unknown command 'nosuch' (see 'veqseal --help')\n"},
      {{"version", "extra"},
       2,
       "",
       "veqseal version: unexpected argument 'extra' (see 'veqseal version --help')\n"},
      {{"help", "version", "extra"}, 0, overview, ""},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& arg : c.args)
      line += " " + arg;
    const test::CommandResult result = Run(c.args);
    EXPECT_EQ(result.exit_code, c.exit_code) << "veqseal" << line;
    EXPECT_EQ(result.out, c.out) << "veqseal" << line;
    EXPECT_EQ(result.err, c.err) << "veqseal" << line;
  }
  EXPECT_EQ(overview.rfind("usage: veqseal COMMAND [ARGS...]\n", 0), 0u);
  for (int i = 0; const cli::Command* command = VeqsealCommandAt(i); ++i)
    EXPECT_NE(overview.find("\n  " + std::string(command->name) + " "), std::string::npos)
        << command->name;
}

// The dynamic loader names every library it opens: help opens none of ours, and a command
// other than ui opens no web server and no TLS library.
TEST_F(LauncherTest, LibrariesOpenedOnlyWhenNeeded) {
  const std::vector<std::string> trace = {"LD_DEBUG=files"};
  const test::CommandResult help = test::RunVeqseal(test_platform_.home(), {"--help"}, {}, trace);
  ASSERT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.err.find("libveqcli.so"), std::string::npos) << help.err;
  EXPECT_EQ(help.err.find("libveqplatform.so"), std::string::npos) << help.err;

  const test::CommandResult version =
      test::RunVeqseal(test_platform_.home(), {"version"}, {}, trace);
  ASSERT_EQ(version.exit_code, 0);
  EXPECT_NE(version.err.find("libveqcli.so"), std::string::npos) << version.err;
  for (const char* library : {"libveqcliui.so", "libcpp-httplib", "libssl", "libbrotli",
                              "libveqcodecs.so", "libpng", "libjpeg", "libgif", "libcrypto"})
    EXPECT_EQ(version.err.find(library), std::string::npos) << library;
}

// libcrypto is opened by the first certificate, signature or digest, not at start: listing the
// seals of a document reads no certificate; importing one opens it.
TEST_F(LauncherTest, CryptoLibraryOpenedByTheFirstCertificate) {
  const std::vector<std::string> trace = {"LD_DEBUG=files"};
  const std::string doc = test_platform_.path("doc.docx");
  ASSERT_EQ(Run({"new", doc}).exit_code, 0);
  ASSERT_EQ(Run({"insert", doc, "--inline"}).exit_code, 0);
  const test::CommandResult list =
      test::RunVeqseal(test_platform_.home(), {"list", doc}, {}, trace);
  ASSERT_EQ(list.exit_code, 0) << list.err;
  EXPECT_NE(list.out.find("seal 1"), std::string::npos) << list.out;
  EXPECT_EQ(list.err.find("libcrypto"), std::string::npos) << list.err;

  const test::CommandResult import =
      test::RunVeqseal(test_platform_.home(),
                       {"certs", "import", test::CertFixtures::Path("chinese.cer")}, {}, trace);
  ASSERT_EQ(import.exit_code, 0) << import.err;
  EXPECT_NE(import.err.find("libcrypto.so"), std::string::npos) << import.err;
}

} // namespace
} // namespace veq
