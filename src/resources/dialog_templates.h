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
  IDD_USER_INFO_PAGE = 202, // the seal property sheet's pages
  IDD_DISPLAY_PAGE = 203,
  IDD_BINDING_PAGE = 204,
  IDD_PRINT_CONTROL_PAGE = 205,
  IDD_PROGRESS = 206,
  IDD_SEAL_SETTINGS = 208,
  IDD_PASSWORD = 209,
  IDD_LOCAL_SEAL = 210,
  IDD_SEAL_CHOICE = 211,
  IDD_SEAL_INFO = 213,
  IDD_WAIT = 217,
  IDD_KEY_FILE = 218,
  IDD_FINGERPRINT = 220,
};

// Control ids the dialogs share. A fixed text that nobody addresses has IDC_STATIC.
enum DialogControlId : int {
  IDC_STATIC = -1,
  IDC_ADVANCED = 1500,   // seal settings: "高级选项"
  IDC_SEAL_LIST = 1501,  // seal choice: the seals a user may use
  IDC_SEAL_FILE = 1502,  // local seal: the seal image file
  IDC_CERT_FILE = 1503,  // local seal: the certificate file
  IDC_WATERMARK1 = 1504, // local seal: the three watermark files
  IDC_WATERMARK2 = 1505,
  IDC_WATERMARK3 = 1506,
  IDC_SERVER_SEAL = 1507,      // local seal: a seal drawn on the seal server
  IDC_INK_FILE = 1508,         // local seal: the signature's ink file
  IDC_SERVER_SIGNATURE = 1510, // local seal: a signature captured through the server
  IDC_PASSWORD = 1512,         // password: the masked edit
  IDC_KEY_FILE_PATH = 1513,    // key file: the chosen file (read-only)
  IDC_USER_IDENT = 1514,       // seal settings: the user identifier (hidden)
  IDC_USER_NAME = 1524,        // seal settings: the sealer
  IDC_SEAL_PREVIEW = 1541,     // local seal: the live preview
  IDC_VERIFY_MODE = 1542,      // seal settings: how the user is verified
  IDC_SEAL_SOURCE = 1543,      // seal settings: where the seal comes from
  IDC_LOCK_INFO = 1557,        // seal settings: "锁定配置信息"
  IDC_LOCK_FILE = 1558,        // seal settings: "签章后锁定文件"
  IDC_SEAL_SERVER = 1559,      // seal settings: the seal server
  IDC_PROGRESS_BAR = 1560,     // progress window
  IDC_PROGRESS_TEXT = 1561,    // progress window: "进度 ..."
  IDC_KEY_FILE_BROWSE = 1562,  // key file: the browse button
  IDC_SHOW_SEAL = 1564,        // display check boxes, one per bit of the display flags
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

// The controls of the seal property sheet's pages and of the seal information dialog.
enum SealSheetControlId : int {
  IDC_SHEET_PRINT_PASSWORD = 1517,         // print page: print password
  IDC_SHEET_PRINT_NUM = 1518,              // print page: copies allowed
  IDC_SHEET_PRINT_PASSWORD_CONFIRM = 1519, // print page
  IDC_SHEET_PRINT_CTRL_PASSWORD = 1520,    // print page: print control password
  IDC_SHEET_PRINT_CTRL_CONFIRM = 1521,     // print page
  IDC_SHEET_PRINT_CUR_NUM = 1522,          // print page: copies printed (read-only)
  IDC_SHEET_TITLE = 1525,                  // user page
  IDC_SHEET_ORGANISATION = 1527,           // user page
  IDC_SHEET_BIND_LIST = 1529,              // binding page: multi-select list
  IDC_SHEET_DEPARTMENT = 1530,             // user page
  IDC_SHEET_BIND_ALL = 1532,               // binding page: radio buttons
  IDC_SHEET_BIND_SECTIONS = 1535,
  IDC_SHEET_BIND_CONTROLS = 1538,
  IDC_SHEET_PREVIEW = 1541,   // display page: the sample seal
  IDC_SHEET_SHOW_SIGN = 1544, // display page: the ten check boxes
  IDC_SHEET_SHOW_SEAL = 1545,
  IDC_SHEET_SHOW_NAME = 1546,
  IDC_SHEET_SHOW_PLACE = 1547,
  IDC_SHEET_SHOW_TIME = 1548,
  IDC_SHEET_SHOW_ORG = 1549,
  IDC_SHEET_SHOW_REASON = 1550,
  IDC_SHEET_SHOW_DEPT = 1551,
  IDC_SHEET_SHOW_TITLE = 1552,
  IDC_SHEET_SHOW_WATERMARK = 1553,
  IDC_SHEET_REASON = 1555, // user page: editable combo boxes
  IDC_SHEET_PLACE = 1556,

  IDC_INFO_NAME = 1509, // seal information: read-only edits
  IDC_INFO_TITLE = 1511,
  IDC_INFO_BINDING_KIND = 1516,
  IDC_INFO_RECORD = 1523,
  IDC_INFO_REASON = 1526,
  IDC_INFO_PLACE = 1528,
  IDC_INFO_TIME = 1531,
  IDC_INFO_SOURCE = 1533,
  IDC_INFO_BOUND_ITEMS = 1537,
  IDC_INFO_ORGANISATION = 1539,
  IDC_INFO_DEPARTMENT = 1540,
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
