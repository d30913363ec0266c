/*
 * Keeps one lazily started PrivatePostgres in a function-local static. Once it starts, it
 * registers a gtest environment whose TearDown destroys the cluster after all tests.
 */
#include "tests/support/shared_postgres.h"

#include <gtest/gtest.h>
#include <memory>

namespace veq::test {
namespace {

struct SharedCluster {
  bool tried = false;
  std::unique_ptr<PrivatePostgres> cluster;
  std::string why_not;
};

SharedCluster& Shared() {
  static SharedCluster shared;
  return shared;
}

// Stops the cluster after the last test, while the program can still run pg_ctl cleanly.
class StopSharedCluster : public ::testing::Environment {
public:
  // TearDown runs after the last test and before static objects are destroyed, so the destructor's
  // pg_ctl stop and folder removal run while the program is still whole.
  void TearDown() override { Shared().cluster.reset(); }
};

} // namespace

PrivatePostgres* SharedPrivatePostgres(std::string& why_not) {
  SharedCluster& shared = Shared();
  if (!shared.tried) {
    // `tried` is set before Start, so a failure is remembered: every later call returns nullptr
    // and the same reason without starting a cluster again.
    shared.tried = true;
    shared.cluster = std::make_unique<PrivatePostgres>();
    if (shared.cluster->Start()) {
      ::testing::AddGlobalTestEnvironment(new StopSharedCluster);
    } else {
      shared.why_not = shared.cluster->why_not();
      shared.cluster.reset();
    }
  }
  why_not = shared.why_not;
  return shared.cluster.get();
}

} // namespace veq::test
