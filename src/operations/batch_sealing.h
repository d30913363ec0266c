// Batch sealing (BatchMe): a control sealed from a template entity text, open only to a caller
// that set the batch password first (DoPassword). The access check is built; the sealing
// itself is a stub until the sealing work brings the document digest to it.
#pragma once

#include <string>

namespace veq::control {
class SealControl;
}

namespace veq::operations {

// The access check of batch sealing on the control's password text.
bool BatchAccessGranted(const std::string& password);
// BatchMe: the access check, then batch sealing with the template text (ANSI). A refused
// access does nothing at all. A stub past the check: records its stage and returns 0 (nothing
// sealed); it will return 1 when the control was sealed.
int BatchSeal(control::SealControl& control, const std::string& template_text);

} // namespace veq::operations
