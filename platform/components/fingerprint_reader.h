// The fingerprint reader control ({68AA696A-D072-4989-B1E2-DA24CEC2188D}).
#pragma once

#include "platform/com/com.h"

namespace veq::components {

HRESULT CreateFingerprintReader(REFIID iid, void** object);

} // namespace veq::components
