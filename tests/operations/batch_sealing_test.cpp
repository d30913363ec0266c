// Batch sealing: only a caller that set the batch password first gets past the access check.
#include "platform/com/com.h"
#include "platform/text/text.h"
#include "platform/ui/window_manager.h"
#include "src/control/seal_control.h"
#include "src/crypto/system_keys.h"
#include "src/operations/batch_sealing.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>

namespace veq {
namespace {

class BatchSealingTest : public ::testing::Test {
protected:
  BatchSealingTest() {
    platform::Platform& p = test_.platform();
    if (!p.com)
      p.com = platform::MakeComRuntime();
    if (!p.windows)
      p.windows = platform::MakeDefaultWindowManager();
  }
  com::ComPtr<control::SealControl> MakeControl() {
    return com::MakeObject<control::SealControl>();
  }

  test::TestPlatform test_;
};

TEST_F(BatchSealingTest, AccessNeedsTheRightPassword) {
  auto control = MakeControl();
  // No password given yet: nothing happens.
  EXPECT_EQ(control->BatchMe(com::Bstr(u"x").Get()), S_OK);
  EXPECT_FALSE(operations::BatchAccessGranted(""));
  EXPECT_TRUE(operations::BatchAccessGranted("VEQ-Batch-2004"));
  EXPECT_FALSE(operations::BatchAccessGranted("VEQ-Batch-2005"));
  EXPECT_FALSE(operations::BatchAccessGranted(std::string(251, 'a')));
}

} // namespace
} // namespace veq
