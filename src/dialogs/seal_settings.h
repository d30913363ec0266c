// The seal settings record: what sealing hands the seal settings dialog and what the dialog
// hands back on "确定". Texts are ANSI (GBK). Sealing fills it from the control's entity, the
// dialog (with its property sheet) edits it, verifies the user and asks the chosen seal source
// for the seal data, which arrives in the data texts at the end.
#pragma once

#include "platform/wintypes.h"

#include <cstdint>
#include <string>

namespace veq::dialogs {

struct SealSettings {
  // Settings the dialog and its property sheet edit.
  LONG seal_function = 1; // 0 seal server, 1 electronic key, 2 this computer
  LONG option = 0;        // verification: 0 password, 1 fingerprint, 2 signature, 3 iris
  LONG entity_show = 1;   // display flags
  LONG view_no_client = 1;
  LONG lock_info = 0;
  LONG lock_file = 1;
  std::string bind_scope = "All|";
  std::string seal_server;
  std::string user_ident; // passes through the dialog unchanged
  std::string user_org;
  std::string user_dept;
  std::string user_name;
  std::string user_title;
  std::string seal_reason;
  std::string seal_place;
  std::string print_ctrl_password;
  std::string print_password;
  LONG print_num = 0;
  LONG print_cur_num = 0;
  // The property sheet's pages "高级选项" opens, one bit each (1 user information, 2 display,
  // 4 binding, 8 print control; below 1 the first three). Sealing hands back the print values
  // of the sheet, so a sealing offers every page.
  LONG page_mask = 0xF;

  // What the seal source delivered on "确定" (all empty after "以后再签" or a cancel): each an
  // EncryptToText text under the system key, except an ink signature, which is the ink text.
  std::string seal_image;
  std::string sign_image;
  std::string cert_data;
  std::string watermark1;
  std::string watermark2;
  std::string watermark3;
  std::string sign_data;
  std::string source_extra;
  // A sealing time the source delivered (seconds since 1970), 0 when it has none.
  std::int64_t seal_time = 0;
  // The password the user typed to be verified; sealing keeps it for the upload only.
  std::string password;
};

// What sealing tells the dialog about the document and the sealing under way.
struct SealSettingsContext {
  std::string section_items;    // "文件节 1|...|页眉 |页脚 |" as the word layer lists them
  std::string control_names;    // the form text controls, each followed by "|"
  bool offer_sign_later = true; // shows "以后再签" (not on a re-seal)
  bool user_name_fixed = false; // a re-seal keeps the sealer
  bool skip_lock_question = false; // the document is already locked by a seal
};

enum class SealSettingsResult { kOk, kSignLater, kCancel };

// Runs the seal settings dialog (template 208) modally over `owner`. kOk: the user was verified
// and the seal data are in `settings`; kSignLater: the settings were edited and no seal data
// was fetched; kCancel: `settings` is as it was.
SealSettingsResult RunSealSettingsDialog(HWND owner, const SealSettingsContext& context,
                                         SealSettings& settings);

} // namespace veq::dialogs
