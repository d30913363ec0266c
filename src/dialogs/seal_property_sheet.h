// The seal property sheet ("高级选项", pages 202 to 205): the sealer's texts, what the seal
// shows, what it binds to and its print control.
#pragma once

#include "platform/wintypes.h"
#include "src/dialogs/seal_settings.h"

#include <string>

namespace veq::dialogs {

// The pages a caller may ask for, one bit each; a mask below 1 gives the first three.
enum SealPropertyPage : int {
  kUserInfoPage = 1,     // 202 "用户信息"
  kDisplayPage = 2,      // 203 "显示设置"
  kBindingPage = 4,      // 204 "绑定设置"
  kPrintControlPage = 8, // 205 "打印控制"
};

// Runs the sheet modally over `owner`, filled from `settings` (organisation, department,
// title, reason, place, display flags, binding, print values; the reason list is the stored
// "ReasonList"). On OK copies the pages' values back and answers true; on cancel `settings`
// is as it was and the answer is false.
bool RunSealPropertySheet(HWND owner, int page_mask, const SealSettingsContext& context,
                          const std::string& reason_list, SealSettings& settings);

// The same, opened at the page of template `first_page` (202 to 205) when the mask has it.
bool RunSealPropertySheetAt(HWND owner, int page_mask, int first_page,
                            const SealSettingsContext& context, const std::string& reason_list,
                            SealSettings& settings);

} // namespace veq::dialogs
