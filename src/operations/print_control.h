// Print control: the print passwords and copy counts a seal keeps, read and written through
// PrintMe by whoever knows the access code, and handed to the document companion that
// enforces them.
#pragma once

#include "platform/com/com.h"

#include <string_view>

namespace veq::control {
class SealControl;
}

namespace veq::operations {

// PrintMe: reads (read_value not 0) or writes the print-control fields when the access code
// matches; any other code changes and returns nothing.
void PrintControl(control::SealControl& control, std::u16string_view access_code, LONG read_value,
                  BSTR* print_ctrl_password, BSTR* print_password, LONG* print_num,
                  LONG* print_cur_num);
// Hands the print settings to the document companion. The hand-off flag ends set, also when
// the companion cannot be made; it ends cleared when the companion failed a call.
void HandOverPrintSettings(control::SealControl& control);

} // namespace veq::operations
