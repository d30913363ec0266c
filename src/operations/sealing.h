// Sealing: the seal settings dialog, the seal data it brings from a seal source, the sealing
// time, the document digest and the stored entity; then, for a click, the print handover, the
// lock and the upload of a sealed copy to a seal server that asks for one.
#pragma once

#include "src/dialogs/seal_settings.h"

#include <cstdint>
#include <functional>
#include <string>

namespace veq::control {
class SealControl;
}

namespace veq::operations {

// What an upload of the sealed document hands the management client, in its order.
struct UploadRequest {
  std::string server;
  std::string user_name;
  std::string password;
  std::string note;      // "SealOK."
  std::string file_path; // the copy in the temporary folder (native)
  std::string flag;      // "0"
};

// The parts of sealing that reach outside the control and the document. The defaults are the
// real ones; tests and the command line replace what they must.
struct SealingSeams {
  std::function<dialogs::SealSettingsResult(HWND, const dialogs::SealSettingsContext&,
                                            dialogs::SealSettings&)>
      run_dialog;
  // The seal server's time in seconds, 0 when there is none.
  std::function<std::int64_t()> server_time;
  // Whether `server` wants the sealed document uploaded.
  std::function<bool(const std::string& server)> server_wants_upload;
  // True when the upload was stored.
  std::function<bool(const UploadRequest&)> upload;
  std::function<void(control::SealControl&)> hand_over_print;
  std::function<void(control::SealControl&)> lock_document;
  // The document saved and its file path (native); empty when it has none.
  std::function<std::string(control::SealControl&)> saved_document_path;
  // Signs the statement the digest left and time-stamps the signature (SignSealStatement).
  std::function<void(control::SealControl&)> sign_statement;
};

// The real seams: the server time from the time page, the upload question and the upload
// through the management client.
SealingSeams DefaultSealingSeams();

// Sealing without upload (SealMe): 1 when a seal was stored, 0 otherwise (refused, cancelled,
// settings only, or failed). A failure after the re-seal question leaves the seal as it was.
int DoSeal(control::SealControl& control);
int DoSeal(control::SealControl& control, const SealingSeams& seams);
// Sealing from a click: DoSeal, then the print handover, the lock after sealing and, for a
// server seal whose server asks for it, the upload; a failed upload undoes the sealing.
void SealAndUpload(control::SealControl& control);
void SealAndUpload(control::SealControl& control, const SealingSeams& seams);

// The file of the control's document after re-protecting and saving it: the word processor's
// full name when that file exists, else the per-user "DSOFileName" when that file exists, else
// empty (native path).
std::string SavedDocumentPath(control::SealControl& control);

} // namespace veq::operations
