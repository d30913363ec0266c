// URL downloads.
#pragma once

namespace veq::platform {

class Internet {
public:
  virtual ~Internet() = default;
};

} // namespace veq::platform
