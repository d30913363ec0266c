// The seal choice dialog (template 211): the user picks one of the seals he may use.
#pragma once

#include "platform/wintypes.h"

#include <optional>
#include <string>
#include <vector>

namespace veq::dialogs {

// Shows the names (ANSI) in the drop-down list 1501 with the first selected; the chosen
// 0-based index on OK, nothing on cancel.
std::optional<int> ChooseSeal(HWND owner, const std::vector<std::string>& names_gbk);

} // namespace veq::dialogs
