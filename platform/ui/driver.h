// Who plays the user: answers message boxes, dialogs, menus and file choices.
#pragma once

namespace veq::platform {

class Driver {
 public:
  virtual ~Driver() = default;
};

}  // namespace veq::platform
