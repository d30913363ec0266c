// The seal server component ("VEQESealServerDll.ServerDll"): a seal drawn from the text a
// person gives, and handwriting captured from them.
#pragma once

#include "platform/com/com.h"

namespace veq::components {

HRESULT CreateServerDll(REFIID iid, void** object);

} // namespace veq::components
