// The component server: what one loaded library holds for the controls it serves. It counts
// the live controls and the factories' locks (for DllCanUnloadNow) and owns the expected
// signer that every control it makes shares, as all seals of a process share one.
#pragma once

#include "platform/com/com.h"

#include <atomic>
#include <memory>

namespace veq::crypto {
struct ExpectedSigner;
}

namespace veq::server {

class ComponentServer {
public:
  ComponentServer();
  ComponentServer(const ComponentServer&) = delete;
  ComponentServer& operator=(const ComponentServer&) = delete;

  // A class factory of the control. The controls of every factory of this server are counted
  // and share the server's expected signer. The server must outlive what it made.
  com::ComPtr<IClassFactory> MakeFactory();
  // No control alive and no lock held.
  bool CanUnload() const;
  const std::shared_ptr<crypto::ExpectedSigner>& ExpectedSigner() const { return signer_; }

private:
  friend class ControlFactory;
  friend class ServedControl;

  std::atomic<long> locks_{0};
  std::atomic<long> objects_{0};
  std::shared_ptr<crypto::ExpectedSigner> signer_;
};

} // namespace veq::server
