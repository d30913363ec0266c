// The reg command, run as a person runs it: its output, messages and exit codes.
#include "tests/support/command_runner.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace veq {
namespace {

using RunResult = test::CommandResult;

// Each test gets a fresh TestPlatform, and the steps below expect its registry to hold only what
// the test itself adds.
class RegCommandTest : public ::testing::Test {
protected:
  // Runs "veqseal reg ARGS..." with the registry in the test's own home folder.
  RunResult Reg(std::vector<std::string> args) {
    args.insert(args.begin(), "reg");
    return test::RunVeqseal(test_platform_.home(), args);
  }

  test::TestPlatform test_platform_;
};

// The short HKCU root form used as input; query output prints the same key under the long root
// name in kLongKey.
const std::string kKey = "HKCU\\SOFTWARE\\Norvale科技发展有限公司\\VEQ ESeal for Word\\3.0";
const std::string kLongKey =
    "HKEY_CURRENT_USER\\SOFTWARE\\Norvale科技发展有限公司\\VEQ ESeal for Word\\3.0";
// The message that starts standard error, with exit code 1, when a key or value does not exist.
const char kNotFound[] =
    "ERROR: The system was unable to find the specified registry key or value.\n";

// The steps run in order and build on each other. FormWidth's "376" queries back as 0x178 (376 =
// 0x178), and "0x10" stays 0x10. Switches and type names are matched whatever their case, and so
// are value names ("lastuser" finds LastUser). Values are listed in the order they were added. A
// second add of LastUser without /f exits 1. Deleting HKCU\SOFTWARE with /f removes everything
// below it, so the last query fails.
TEST_F(RegCommandTest, AddsQueriesAndDeletesValues) {
  struct Step {
    std::vector<std::string> args;
    int exit_code;
    std::string out; // compared whole when not empty
  };
  const std::string done = "The operation completed successfully.\n";
  const Step steps[] = {
      {{"add", kKey, "/v", "FormWidth", "/t", "REG_DWORD", "/d", "376"}, 0, done},
      {{"add", kKey, "/v", "LastUser", "/d", "张三"}, 0, done},
      {{"add", kKey, "/v", "LastUser", "/d", "李四"}, 1, ""}, // exists, no /f
      {{"add", kKey, "/V", "FormHeight", "/T", "reg_dword", "/D", "0x10", "/F"}, 0, done},
      {{"query", kKey, "/v", "lastuser"},
       0,
       "\n" + kLongKey + "\n    LastUser    REG_SZ    张三\n\n"},
      {{"query", kKey},
       0,
       "\n" + kLongKey +
           "\n    FormWidth    REG_DWORD    0x178\n    LastUser    REG_SZ    张三\n"
           "    FormHeight    REG_DWORD    0x10\n\n"},
      {{"query", "HKCU\\SOFTWARE"},
       0,
       "\nHKEY_CURRENT_USER\\SOFTWARE\n\nHKEY_CURRENT_USER\\SOFTWARE\\Norvale科技发展有限公司\n"},
      {{"delete", kKey, "/v", "LastUser", "/f"}, 0, done},
      {{"query", kKey, "/v", "LastUser"}, 1, ""},
      {{"delete", "HKCU\\SOFTWARE", "/f"}, 0, done},
      {{"query", kKey}, 1, ""},
  };
  for (const auto& step : steps) {
    std::string line;
    for (const auto& arg : step.args)
      line += arg + " ";
    SCOPED_TRACE(line);
    RunResult result = Reg(step.args);
    EXPECT_EQ(result.exit_code, step.exit_code) << result.err;
    // Failing steps leave out empty, so only their exit code is checked.
    if (!step.out.empty()) {
      EXPECT_EQ(result.out, step.out);
    }
  }
  // The registry the command wrote is the one the system reads.
  EXPECT_NE(test::ReadFileBytes(test_platform_.registry_folder() + "/HKEY_CURRENT_USER.reg"), "");
}

// /s prints the key and then each subkey, each block followed by a blank line. /ve sets the
// unnamed value, shown as "(Default)".
TEST_F(RegCommandTest, RecursiveQueryShowsEveryKeyBelow) {
  ASSERT_EQ(Reg({"add", "HKLM\\A\\B", "/v", "x", "/d", "1"}).exit_code, 0);
  ASSERT_EQ(Reg({"add", "HKLM\\A", "/ve", "/d", "top"}).exit_code, 0);
  RunResult result = Reg({"query", "HKLM\\A", "/s"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "\nHKEY_LOCAL_MACHINE\\A\n    (Default)    REG_SZ    top\n\n"
                        "HKEY_LOCAL_MACHINE\\A\\B\n    x    REG_SZ    1\n\n");
}

// Missing keys give exit code 1 and usage mistakes give 2. Only the start of standard error is
// compared, so the rest of each message may change.
TEST_F(RegCommandTest, MistakesAreReportedWithTheirExitCodes) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err_start;
  };
  const Case cases[] = {
      {{"query", "HKCU\\Missing"}, 1, kNotFound},
      {{"delete", "HKCU\\Missing", "/f"}, 1, kNotFound},
      {{"query", "HKXX\\Key"}, 2, "veqseal reg: KEY must begin with"},
      {{"query"}, 2, "veqseal reg: missing KEY"},
      {{"frobnicate", "HKCU\\A"}, 2, "veqseal reg: unknown operation"},
      {{"add", "HKCU\\A", "/v", "N", "/t", "REG_DWORD", "/d", "12abc"},
       2,
       "veqseal reg: REG_DWORD"},
      {{"add", "HKCU\\A", "/v", "N", "/t", "REG_BINARY"}, 2, "veqseal reg: /t must be"},
      {{"delete", "HKCU\\A"}, 2, "veqseal reg: add /f"},
      {{"delete", "HKCU", "/f"}, 2, "veqseal reg: a whole root key"},
      {{"query", "HKCU\\A", "/v"}, 2, "veqseal reg: /v needs a value"},
  };
  for (const auto& c : cases) {
    // The size check guards the {"query"} case, which has no second argument.
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    RunResult result = Reg(c.args);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.err.rfind(c.err_start, 0), 0u) << result.err;
  }
}

} // namespace
} // namespace veq
