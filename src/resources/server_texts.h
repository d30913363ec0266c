// The texts of the seal server clients: their failure messages, the default server entry and
// the titles they pass to the server components. Written in UTF-8 here, served as ANSI (GBK).
#pragma once

#include <string>

namespace veq::resources {

enum class ServerText {
  kManageClientFailed,    // the management client could not be created
  kUserMissing,           // CheckUserRights: empty answer
  kUserIdentWrong,        // CheckUserRights: another user id
  kCheckUserFailed,       // CheckUserRights: the call failed
  kFingerprintMissing,    // GetFingerprintData: empty answer
  kFingerprintFailed,     // GetFingerprintData: the call failed
  kUploadMissing,         // UploadFile: empty answer
  kUploadFailed,          // UploadFile: the call failed
  kUploadFlagMissing,     // GetUploadFlag: empty answer
  kUploadFlagFailed,      // GetUploadFlag: the call failed
  kSealDataMissing,       // GetSealData: empty answer
  kSealDataFailed,        // GetSealData: the call failed
  kDownloadStepFailed,    // Download: "%s" the step, "%x" the error code
  kDefaultServerName,     // the name that marks the default seal server
  kDefaultServerEntry,    // the entry the settings dialog offers
  kCaptureSignatureTitle, // what the seal server component is asked with
  kDrawSealTitle,
};

// The text as ANSI (GBK).
std::string LoadServerText(ServerText id);
// The text as UTF-8, for the terminal and for tests.
const char* LoadServerTextUtf8(ServerText id);

} // namespace veq::resources
