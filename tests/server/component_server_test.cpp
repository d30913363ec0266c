// The component server's state: the controls of one server, made by any of its factories,
// share one expected signer and are counted until they go.
#include "platform/com/com.h"
#include "src/control/seal_control.h"
#include "src/crypto/system_cert_store.h"
#include "src/server/component_server.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>

namespace veq {
namespace {

using com::ComPtr;

class ComponentServerTest : public ::testing::Test {
protected:
  ComponentServerTest() {
    if (!test_.platform().com)
      test_.platform().com = platform::MakeComRuntime();
  }

  // A control of `server` as a container gets it: from a factory, by interface.
  ComPtr<control::SealControl> MakeControl(server::ComponentServer& server) {
    ComPtr<IVEQESforWord> made;
    EXPECT_EQ(
        server.MakeFactory()->CreateInstance(nullptr, control::IID_IVEQESforWord, made.PutVoid()),
        S_OK);
    return ComPtr<control::SealControl>(static_cast<control::SealControl*>(made.Get()));
  }

  test::TestPlatform test_;
};

TEST_F(ComponentServerTest, ControlsOfOneServerShareItsExpectedSigner) {
  server::ComponentServer server;
  auto first = MakeControl(server);
  auto second = MakeControl(server); // from a factory of its own
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->ExpectedSigner(), server.ExpectedSigner());
  EXPECT_EQ(second->ExpectedSigner(), server.ExpectedSigner());

  // What one seal's check records, the other's sees.
  first->ExpectedSigner()->certificate_spec = "CN of the signer";
  EXPECT_EQ(second->ExpectedSigner()->certificate_spec, "CN of the signer");

  // Another server, and a control made without one, keep signers of their own.
  server::ComponentServer other;
  EXPECT_NE(MakeControl(other)->ExpectedSigner(), server.ExpectedSigner());
  auto alone = com::MakeObject<control::SealControl>();
  EXPECT_NE(alone->ExpectedSigner(), server.ExpectedSigner());
  EXPECT_TRUE(alone->ExpectedSigner());
}

TEST_F(ComponentServerTest, UnloadsOnlyWithoutControlsAndLocks) {
  server::ComponentServer server;
  EXPECT_TRUE(server.CanUnload());
  auto control = MakeControl(server);
  EXPECT_FALSE(server.CanUnload());
  control = nullptr;
  EXPECT_TRUE(server.CanUnload());

  ComPtr<IClassFactory> factory = server.MakeFactory();
  factory->LockServer(TRUE);
  EXPECT_FALSE(server.CanUnload());
  factory->LockServer(FALSE);
  EXPECT_TRUE(server.CanUnload());
}

} // namespace
} // namespace veq
