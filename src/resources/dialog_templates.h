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
  IDD_PASSWORD = 209,
  IDD_SEAL_CHOICE = 211,
  IDD_SEAL_INFO = 213,
  IDD_WAIT = 217,
  IDD_FINGERPRINT = 220,
};

// Control ids the dialogs share. A fixed text that nobody addresses has IDC_STATIC.
enum DialogControlId : int {
  IDC_STATIC = -1,
  IDC_SEAL_LIST = 1501,          // seal choice: the seals a user may use
  IDC_PASSWORD = 1512,           // password: the masked edit
  IDC_PROGRESS_BAR = 1560,       // progress window
  IDC_PROGRESS_TEXT = 1561,      // progress window: "进度 ..."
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
