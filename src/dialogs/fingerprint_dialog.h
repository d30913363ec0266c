// The fingerprint dialog (template 220, "指纹验证"): the fingerprint reader control fills it
// and says which user it recognised; the dialog ends with OK only for the expected user.
#pragma once

#include "platform/com/com.h"
#include "platform/components/fingerprint_reader_interface.h"
#include "platform/ui/dialog.h"
#include "platform/wintypes.h"
#include "src/dialogs/bitmap_button.h"

#include <string>

namespace veq::dialogs {

class FingerprintDialog : public platform::Dialog {
public:
  FingerprintDialog();
  ~FingerprintDialog() override;

  // Set before DoModal (ANSI): the user who must be recognised and that user's fingerprint
  // data. Empty data ends the dialog at once as cancelled, without starting the reader.
  std::string expected_user;
  std::string fingerprint_data;
  // True once the reader recognised the expected user; read back after DoModal.
  bool verified = false;

  // The reader's event 1: the user it recognised (ANSI).
  void OnUserRecognised(const std::string& user);

protected:
  BOOL OnInitDialog() override;
  void OnDestroy() override;
  // The reader reads typed text itself; the hidden "取消" is what the close box presses.
  void ApplyAction(const platform::DialogAction& action) override;

private:
  bool StartReader();
  void ReleaseReader();

  BitmapButton ok_;
  BitmapButton cancel_;
  com::ComPtr<IFingerprintReader> reader_;
  com::ComPtr<IDispatch> events_;
  DWORD cookie_ = 0;
};

// Runs the fingerprint dialog over `owner` (ANSI texts): true when it ended with OK and the
// reader recognised `user` in `fingerprint_data`.
bool VerifyFingerprint(HWND owner, const std::string& user, const std::string& fingerprint_data);

} // namespace veq::dialogs
