// What the hosting tests share: a test Platform with the seal component registered from the
// built library, and the runtime initialised, so documents can host real seal controls.
#pragma once

#include "host/hosting/hosted_document.h"
#include "platform/com/com.h"
#include "platform/sys/sys.h"
#include "tests/host/docx/docx_fixture.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace veq::host::hosting::testing {

// The text a new control writes at its first paint: the begin marker, the 45 fields with
// their defaults, the end marker.
inline std::u16string DefaultEntityText() {
  const char* fields[] = {"1", "0", "1", "1", "0", "1", "All|", "", "0", "0", "0", "", "", "", "",
                          "",  "",  "",  "",  "0", "0", "",     "", "",  "",  "",  "", "", "", "-1",
                          "",  "",  "",  "",  "",  "",  "",     "", "",  "",  "",  "", "", "", ""};
  const std::string separator = "\r\n--END--\r\n";
  std::string text = "VEQESealEntityBeging - Kelvadorin -2004" + separator;
  for (const char* field : fields)
    text += std::string(field) + separator;
  text += "VEQESealEntityEnd - Kelvadorin -2004 \r\n";
  return std::u16string(text.begin(), text.end());
}

class HostingTest : public ::testing::Test {
protected:
  HostingTest() {
    platform::Platform& p = test_.platform();
    module_ = p.modules->Load(p.library_dir + "/libveqesforword.so");
    if (module_) {
      auto register_server =
          reinterpret_cast<HRESULT (*)()>(p.modules->Symbol(module_, "DllRegisterServer"));
      registered_ = register_server && SUCCEEDED(register_server());
    }
  }
  ~HostingTest() override {
    if (module_)
      test_.platform().modules->Free(module_);
  }
  void SetUp() override { ASSERT_TRUE(registered_) << "the seal component did not register"; }

  // Opens a document in the host; fails the test when it cannot.
  std::unique_ptr<HostedDocument> Host(const std::string& path) {
    std::string error;
    auto hosted = HostedDocument::Open(path, &error);
    EXPECT_NE(hosted, nullptr) << error;
    return hosted;
  }

  test::TestPlatform test_;
  com::ScopedComInit com_init_;
  docx::testing::TempFolder folder_;
  HMODULE module_ = nullptr;
  bool registered_ = false;
};

} // namespace veq::host::hosting::testing
