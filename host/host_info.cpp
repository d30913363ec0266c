/*
 * Reports the fixed name the host gives itself in window titles.
 */
#include "host/host_info.h"

namespace veq::host {

const char* ApplicationName() {
  return "Microsoft Word";
}

} // namespace veq::host
