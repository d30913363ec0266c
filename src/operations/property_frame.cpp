/*
 * Answers the property verbs with E_NOTIMPL, showing nothing.
 */
#include "src/operations/property_frame.h"

namespace veq::operations {

HRESULT ShowPropertyFrame(control::SealControl&) {
  return E_NOTIMPL;
}

} // namespace veq::operations
