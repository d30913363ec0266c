// The dialog templates: each dialog's id, caption, size and controls (ids, classes, texts and
// our own layout in dialog units). The texts are written once in UTF-8 in the table and
// served as ANSI (GBK). Adding a dialog is adding its controls and one row to the table in
// dialog_templates.cpp.
#pragma once

#include "platform/ui/dialog.h"

#include <optional>
#include <string>
#include <vector>

namespace veq::resources {

enum DialogId : int {
  IDD_ABOUT = 201,
  IDD_PROGRESS = 206,
  IDD_SEAL_SETTINGS = 208,
  IDD_PASSWORD = 209,
  IDD_LOCAL_SEAL = 210,
  IDD_SEAL_CHOICE = 211,
  IDD_WAIT = 217,
  IDD_KEY_FILE = 218,
  IDD_FINGERPRINT = 220,
};

// Control ids the dialogs share. A fixed text that nobody addresses has IDC_STATIC.
enum DialogControlId : int {
  IDC_STATIC = -1,
  IDC_ADVANCED = 1500,           // seal settings: "高级选项"
  IDC_SEAL_LIST = 1501,          // seal choice: the seals a user may use
  IDC_SEAL_FILE = 1502,          // local seal: the seal image file
  IDC_CERT_FILE = 1503,          // local seal: the certificate file
  IDC_WATERMARK1 = 1504,         // local seal: the three watermark files
  IDC_WATERMARK2 = 1505,
  IDC_WATERMARK3 = 1506,
  IDC_SERVER_SEAL = 1507,        // local seal: a seal drawn on the seal server
  IDC_INK_FILE = 1508,           // local seal: the signature's ink file
  IDC_SERVER_SIGNATURE = 1510,   // local seal: a signature captured through the server
  IDC_PASSWORD = 1512,           // password: the masked edit
  IDC_KEY_FILE_PATH = 1513,      // key file: the chosen file (read-only)
  IDC_USER_IDENT = 1514,         // seal settings: the user identifier (hidden)
  IDC_USER_NAME = 1524,          // seal settings: the sealer
  IDC_SEAL_PREVIEW = 1541,       // local seal: the live preview
  IDC_VERIFY_MODE = 1542,        // seal settings: how the user is verified
  IDC_SEAL_SOURCE = 1543,        // seal settings: where the seal comes from
  IDC_LOCK_INFO = 1557,          // seal settings: "锁定配置信息"
  IDC_LOCK_FILE = 1558,          // seal settings: "签章后锁定文件"
  IDC_SEAL_SERVER = 1559,        // seal settings: the seal server
  IDC_PROGRESS_BAR = 1560,       // progress window
  IDC_PROGRESS_TEXT = 1561,      // progress window: "进度 ..."
  IDC_KEY_FILE_BROWSE = 1562,    // key file: the browse button
  IDC_SHOW_SEAL = 1564,          // display check boxes, one per bit of the display flags
  IDC_SHOW_WATERMARK = 1565,
  IDC_SHOW_SIGNATURE = 1566,
  IDC_SHOW_ORGANISATION = 1593,
  IDC_SHOW_DEPARTMENT = 1594,
  IDC_SHOW_NAME = 1595,
  IDC_SHOW_TITLE = 1596,
  IDC_SHOW_REASON = 1597,
  IDC_SHOW_PLACE = 1598,
  IDC_SHOW_TIME = 1599,
  IDC_KEY_PASSWORD = 1600,       // key file: the key's password (masked)
  IDC_SIGN_LATER = 1601,         // seal settings: "以后再签"
  IDC_VIEW_NO_CLIENT = 1604,     // seal settings: "未安装签章客户端允许查看签章"
  IDC_PROMPT = 1591,             // password: the caller's prompt
  IDC_BANNER = 1605,             // the banner picture across the top (the whole about box)
  IDC_HINT_PICTURE = 1606,       // the small picture beside a page's hint
  IDC_FINGERPRINT_READER = 1610, // fingerprint: the reader control
};

// The class of the fingerprint reader control that the fingerprint dialog hosts.
inline constexpr const char* kFingerprintReaderClass = "VEQFingerprintReader";

// Dialog `id`'s template with its texts in ANSI; nothing for an id the table lacks.
std::optional<platform::DialogTemplate> LoadDialogTemplate(int id);
// The ids of every template, in ascending order.
std::vector<int> DialogTemplateIds();

// The seal names (ANSI) the seal choice dialog lists when it is opened only to be looked at.
std::vector<std::string> SampleSealNames();

} // namespace veq::resources
