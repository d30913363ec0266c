// The binding check: the document digest computed again and compared with the one taken at
// sealing.
#pragma once

#include "platform/wintypes.h"

namespace veq::control {
class SealControl;
}

namespace veq::operations {

// Sets *fail to 1 only when this call found the bound part changed and made the seal invalid.
// A seal that locked the document stays valid whatever changed; an invalid seal stays invalid.
void CheckBinding(control::SealControl& control, LONG* fail);

} // namespace veq::operations
