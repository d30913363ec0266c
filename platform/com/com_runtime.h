// The component runtime: class registrations, the running object table and CoInitialize counting.
#pragma once

namespace veq::platform {

class ComRuntime {
 public:
  virtual ~ComRuntime() = default;
};

}  // namespace veq::platform
