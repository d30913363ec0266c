// The whole component runtime in one include.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/com_runtime.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch.h"
#include "platform/com/dual_method.h"
#include "platform/com/guid.h"
#include "platform/com/ole.h"
#include "platform/com/registration.h"
#include "platform/com/running_objects.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
