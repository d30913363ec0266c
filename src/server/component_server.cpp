/*
 * Serves seal controls through a class factory and keeps two counts, live controls and server
 * locks, which together decide whether the server may be unloaded. Every control it creates shares
 * the server's single expected-signer object.
 */
#include "src/server/component_server.h"

#include "platform/platform.h"
#include "src/control/seal_control.h"
#include "src/crypto/system_cert_store.h"

namespace veq::server {

// A control served by a component server: counted while alive, sharing the server's signer.
class ServedControl final : public control::SealControl {
public:
  // Each control raises the object count here and lowers it in its destructor, so the server must
  // outlive every control it serves.
  explicit ServedControl(ComponentServer& server) : server_(server) {
    ++server_.objects_;
    SetExpectedSigner(server_.signer_);
  }

protected:
  ~ServedControl() override { --server_.objects_; }

private:
  ComponentServer& server_;
};

class ControlFactory final : public com::ComObject<IClassFactory> {
public:
  explicit ControlFactory(ComponentServer& server) : server_(server) {}

  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object)
      return E_POINTER;
    *object = nullptr;
    // Aggregation is refused, and *object stays null on this and every other failure path.
    if (outer)
      return CLASS_E_NOAGGREGATION;
    // No control is created while the platform reports that it is not installed.
    if (!platform::IsInstalled())
      return E_UNEXPECTED;
    auto control = com::MakeObject<ServedControl>(server_);
    return control->QueryInterface(iid, object);
  }
  // Locks and unlocks are counted, and CanUnload needs this count back at zero as well as no live
  // controls.
  HRESULT LockServer(BOOL lock) override {
    if (lock)
      ++server_.locks_;
    else
      --server_.locks_;
    return S_OK;
  }

private:
  ComponentServer& server_;
};

// The signer is created once here and handed to every control the server makes, so they all check
// against the same object.
ComponentServer::ComponentServer() : signer_(std::make_shared<crypto::ExpectedSigner>()) {}

com::ComPtr<IClassFactory> ComponentServer::MakeFactory() {
  return com::MakeObject<ControlFactory>(*this);
}

bool ComponentServer::CanUnload() const {
  return locks_ == 0 && objects_ == 0;
}

} // namespace veq::server
