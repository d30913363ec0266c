// Windows, messages and timers.
#pragma once

namespace veq::platform {

class WindowManager {
 public:
  virtual ~WindowManager() = default;
};

}  // namespace veq::platform
