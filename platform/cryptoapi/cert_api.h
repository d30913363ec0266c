// Certificate stores, certificate contexts and signed messages.
#pragma once

namespace veq::platform {

class CertApi {
 public:
  virtual ~CertApi() = default;
};

}  // namespace veq::platform
