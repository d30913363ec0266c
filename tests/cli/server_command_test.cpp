// veqseal server, run as a person runs it, against a fake seal server on loopback.
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "tests/support/command_runner.h"
#include "tests/support/fake_seal_server.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>
#include <string>

namespace veq {
namespace {

class ServerCommandTest : public ::testing::Test {
protected:
  test::CommandResult Run(const std::vector<std::string>& args, const std::string& input = {}) {
    // TZ=CST-8 sets local time eight hours ahead of UTC, so the seconds the command prints are
    // read in that zone: 1262372645 is 2010-01-01 19:04:05 UTC, shown as 2010-01-02 03:04:05.
    return test::RunVeqseal(test_.home(), args, input, {"TZ=CST-8"});
  }
  test::TestPlatform test_;
  test::FakeSealServer server_;
};

TEST_F(ServerCommandTest, TimeShowsTheServersTimeOrWhyNot) {
  // No TimeStampURL is registered yet, so the command prints 0 and exits 1.
  auto none = Run({"server", "time"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.out, "0\n");

  // The key path goes through Utf8ToAnsi before it reaches the registry, and the value points the
  // command at the fake server's time path.
  ASSERT_EQ(platform::WriteStringValue(HKEY_LOCAL_MACHINE,
                                       text::Utf8ToAnsi("SOFTWARE\\Norvale科技发展有限公司"),
                                       "TimeStampURL", server_.url() + "time"),
            ERROR_SUCCESS);
  server_.SetTimeText("2010-01-02 03:04:05");
  auto time = Run({"server", "time"});
  ASSERT_EQ(time.exit_code, 0) << time.err;
  EXPECT_EQ(time.out, "1262372645 2010年01月02日 03时04分05秒\n");

  // The same registered URL now answers 404, and the command must fail with exit 1.
  server_.FailPath("/time", 404);
  auto failed = Run({"server", "time"});
  EXPECT_EQ(failed.exit_code, 1);
}

TEST_F(ServerCommandTest, CheckUserAndDrawSealThroughTheRegisteredComponents) {
  // The check-user and draw-seal runs below rely on this registration; the unregister at the end
  // shows what happens without it.
  ASSERT_EQ(Run({"register"}).exit_code, 0);
  server_.AddUser({"张三", "secret", "ID-1", ""});
  const std::string password_file = test_.path("password.txt");
  ASSERT_TRUE(platform::Current().files->WriteAll(password_file, "secret\n"));

  auto passes = Run({"server", "check-user", server_.url(), "张三", "--password-file",
                     password_file, "--ident", "ID-1"});
  EXPECT_EQ(passes.exit_code, 0) << passes.out << passes.err;
  // Without --password-file the password is read from standard input.
  auto from_input = Run({"server", "check-user", server_.url(), "张三"}, "secret\n");
  EXPECT_EQ(from_input.exit_code, 0) << from_input.out << from_input.err;
  auto wrong_ident = Run({"server", "check-user", server_.url(), "张三", "--password-file",
                          password_file, "--ident", "ID-2"});
  EXPECT_EQ(wrong_ident.exit_code, 1);
  EXPECT_EQ(wrong_ident.out, "用户标识符不正确...\n");
  auto wrong_password = Run({"server", "check-user", server_.url(), "张三"}, "nope\n");
  EXPECT_EQ(wrong_password.exit_code, 1);
  EXPECT_EQ(wrong_password.out, "用户不存在...\n");

  const std::string png = test_.path("seal.png");
  auto drawn = Run({"server", "draw-seal", "--text", "Norvale科技发展有限公司", "-o", png});
  ASSERT_EQ(drawn.exit_code, 0) << drawn.err;
  // The first eight bytes of a PNG file are its fixed signature.
  EXPECT_EQ(test::ReadFileBytes(png).substr(0, 8), "\x89PNG\r\n\x1a\n");

  ASSERT_EQ(Run({"unregister"}).exit_code, 0);
  // Once unregistered, draw-seal exits 2.
  auto missing = Run({"server", "draw-seal", "--text", "x", "-o", png});
  EXPECT_EQ(missing.exit_code, 2);
}

} // namespace
} // namespace veq
