// The seal property sheet of the primary and properties verbs. Not built yet: a stub that
// shows nothing and answers E_NOTIMPL until the property sheet arrives.
#pragma once

#include "platform/wintypes.h"

namespace veq::control {
class SealControl;
}

namespace veq::operations {

// A stub for now: shows nothing and returns E_NOTIMPL.
HRESULT ShowPropertyFrame(control::SealControl& control);

} // namespace veq::operations
