// The seal server's management client component ("VEQESealManageClient.GetInfo").
#pragma once

#include "platform/com/com.h"

namespace veq::components {

HRESULT CreateManageClient(REFIID iid, void** object);

} // namespace veq::components
