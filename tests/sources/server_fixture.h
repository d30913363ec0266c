// What the seal server client tests share: a test Platform, a fake seal server on loopback,
// the seal server components registered in the Platform's registry, and settings helpers.
#pragma once

#include "platform/platform.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "src/control/control_settings.h"
#include "tests/support/components_module.h"
#include "tests/support/fake_seal_server.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>
#include <string>

namespace veq::test {

class SealServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(RegisterSealServerComponents(), S_OK);
    server_.AddUser({"张三", "secret", "ID-0001", "FP-DATA-ZHANG"});
    server_.AddUser({"li", "pw", "ID-0002", ""});
  }

  static std::string Ansi(const char* utf8) { return text::Utf8ToAnsi(utf8); }
  static void SetMachineValue(const std::string& key, const std::string& name,
                              const std::string& value) {
    ASSERT_EQ(platform::WriteStringValue(HKEY_LOCAL_MACHINE, key, name, value), ERROR_SUCCESS);
  }
  void PointTimeStampAt(const std::string& url) {
    SetMachineValue(control::CompanyKeyPath(), "TimeStampURL", url);
  }

  TestPlatform test_platform_;
  FakeSealServer server_;
};

} // namespace veq::test
