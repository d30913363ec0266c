// The string table. The texts are written here once in UTF-8 and served as ANSI (GBK), the
// form in which the system stores and shows them.
#pragma once

#include <string>

namespace veq::resources {

// String table ids.
enum StringId : int {
  IDS_ADVANCED_OPTIONS = 1005, // property sheet caption
  IDS_CAPTION_INFO = 1006,     // message box captions
  IDS_CAPTION_QUESTION = 1007,
  IDS_CAPTION_ATTENTION = 1008,
  IDS_CAPTION_ERROR = 1009,
  IDS_STATE_ORIGINAL = 1010, // seal state labels
  IDS_STATE_RESEALED = 1011,
  IDS_STATE_RESEALED_AFTER_INVALID = 1012,
  IDS_STATE_BINDING_CHANGED = 1013,
  IDS_SERVER_COMPONENT_FAILED = 1023,
  IDS_ASK_RESEAL = 1025,
  IDS_WRONG_PASSWORD = 1027,
  IDS_KEY_READ_FAILED = 1028,
  IDS_GET_SEAL_FAILED = 1030,
  IDS_WRONG_PRINT_CONTROL_PASSWORD = 1031,
  IDS_PRINT_CONTROL_PASSWORDS_DIFFER = 1032,
  IDS_PRINT_PASSWORDS_DIFFER = 1033,
  IDS_FILE_TOO_LARGE = 1034,
  IDS_FILE_MISSING = 1035,
  IDS_SAMPLE_ORGANISATION = 1037, // property sheet preview texts
  IDS_SAMPLE_DEPARTMENT = 1038,
  IDS_SAMPLE_TITLE = 1039,
  IDS_SAMPLE_NAME = 1040,
  IDS_SAMPLE_REASON = 1041,
  IDS_SAMPLE_PLACE = 1042,
};

// The entry as ANSI (GBK) text; empty for an id the table lacks (as LoadString gives).
std::string LoadString(int id);
// The entry as UTF-8, for the terminal and for tests.
const char* LoadStringUtf8(int id);

} // namespace veq::resources
