// The administration commands: help, refusals of wrong command lines, and failures that must
// not look like success.
#include "tests/support/seal_server_process.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace veq::test {
namespace {

class SealServerCommandsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id alone keeps this fixture's folder apart, because its cases run one after
    // another and TearDown removes the folder each time.
    folder_ =
        (std::filesystem::temp_directory_path() / ("veq-seal-commands-" + std::to_string(getpid())))
            .string();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ + "/pw") << "secret\n";
    // Creating the stream without writing leaves an empty file, used as a password file with no
    // password.
    std::ofstream(folder_ + "/empty");
    std::ofstream(folder_ + "/seal.png") << "picture";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  CommandResult Run(std::vector<std::string> args) {
    args.push_back("--data");
    args.push_back(folder_ + "/data");
    // Every command gets a data folder below the case's own folder.
    return RunSealServer(args);
  }

  std::string folder_;
};

TEST_F(SealServerCommandsTest, EveryCommandHasHelp) {
  const std::vector<std::vector<std::string>> commands = {
      {"init"},        {"serve"},        {"user", "add"},     {"user", "passwd"}, {"user", "list"},
      {"seal", "add"}, {"seal", "list"}, {"uploads", "list"}, {"audit"}};
  for (auto command : commands) {
    std::string name;
    for (const auto& word : command)
      name += (name.empty() ? "" : " ") + word;
    command.push_back("--help");
    const CommandResult help = RunSealServer(command);
    EXPECT_EQ(help.exit_code, 0) << name;
    // The help text must begin with the usage line for that command and mention the --data option.
    EXPECT_EQ(help.out.rfind("usage: veqseal-server " + name, 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--data DIR"), std::string::npos) << name;
  }
  // The top-level help must mention every command, including the two-word "uploads list".
  const CommandResult overview = RunSealServer({"--help"});
  EXPECT_EQ(overview.exit_code, 0);
  EXPECT_NE(overview.out.find("uploads list"), std::string::npos);
}

TEST_F(SealServerCommandsTest, WrongCommandLinesAreRefused) {
  const std::string pw = folder_ + "/pw";
  const std::string png = folder_ + "/seal.png";
  // Each line is malformed in one way: an unknown command, a password given inline, a missing user
  // name, an unusable listen address, a certificate with no key, a flag other than 0 or 1, an
  // impossible date, a pfx without its password file, and a negative limit.
  const std::vector<std::vector<std::string>> cases = {
      {"frobnicate"},
      {"user", "add", "alice", "--ident", "A", "--password", "secret"}, // files only
      {"user", "add", "--ident", "A", "--password-file", pw},
      {"serve", "--listen", "nowhere"},
      {"serve", "--tls-cert", pw},
      {"init", "--upload-flag", "2"},
      {"seal", "add", "alice", "--image", png, "--valid-to", "2030-02-30"},
      {"seal", "add", "alice", "--image", png, "--pfx", png},
      {"audit", "--limit", "-1"},
  };
  for (const auto& args : cases) {
    const CommandResult result = Run(args);
    // Exit code 2 marks a refused command line, and a message must go to standard error.
    EXPECT_EQ(result.exit_code, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    EXPECT_FALSE(result.err.empty());
  }
  // Without --data even a valid command is refused with exit code 2.
  const CommandResult no_data = RunSealServer({"user", "list"});
  EXPECT_EQ(no_data.exit_code, 2);
}

TEST_F(SealServerCommandsTest, FailuresExitWithOne) {
  ASSERT_EQ(
      Run({"user", "add", "alice", "--ident", "A", "--password-file", folder_ + "/pw"}).exit_code,
      0);
  std::ofstream(folder_ + "/not.pfx") << "not a PKCS#12 file";
  // Each line is well-formed but cannot be carried out: a user that already exists, an empty or
  // missing password file, a user that does not exist, a missing image, and a file that is not
  // PKCS#12.
  const std::vector<std::vector<std::string>> cases = {
      {"user", "add", "alice", "--ident", "A", "--password-file", folder_ + "/pw"}, // exists
      {"user", "add", "bob", "--ident", "B", "--password-file", folder_ + "/empty"},
      {"user", "add", "bob", "--ident", "B", "--password-file", folder_ + "/missing"},
      {"user", "passwd", "bob", "--password-file", folder_ + "/pw"},
      {"seal", "add", "bob", "--image", folder_ + "/seal.png"},
      {"seal", "add", "alice", "--image", folder_ + "/missing.png"},
      {"seal", "add", "alice", "--image", folder_ + "/seal.png", "--pfx", folder_ + "/not.pfx",
       "--pfx-password-file", folder_ + "/pw"},
  };
  for (const auto& args : cases) {
    const CommandResult result = Run(args);
    // Failures exit with 1, distinct from the 2 used for command-line errors, and always explain
    // themselves on standard error.
    EXPECT_EQ(result.exit_code, 1) << args[0] << " " << args[1] << " " << args[2];
    EXPECT_FALSE(result.err.empty());
  }
  const CommandResult seals = Run({"seal", "list"});
  // Only the header row is listed: no failed seal add left a row behind.
  EXPECT_EQ(seals.out,
            "id\tname\tusers\tsignature\twatermark\tcertificate\tvalid from\tvalid to\n");
}

TEST_F(SealServerCommandsTest, ABadDatabaseUrlIsReported) {
  const CommandResult result =
      Run({"user", "list", "--db", "postgresql:///none?host=/nonexistent-socket-folder"});
  // A connection failure is a failure and exits with 1, and the message names PostgreSQL.
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("PostgreSQL"), std::string::npos) << result.err;
}

} // namespace
} // namespace veq::test
