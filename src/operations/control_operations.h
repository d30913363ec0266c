// The seal operations the control runs on behalf of its automation methods, its window and
// its verbs. Each returns the control's usual 1/0 shapes and never lets an exception out.
#pragma once

#include "platform/com/com.h"

#include <string>
#include <string_view>

namespace veq::control {
class SealControl;
}

namespace veq::operations {

// The binding check: sets *fail to 1 when it found the bound part changed and made the seal
// invalid.
void VerifyBinding(control::SealControl& control, LONG* fail);
// Sealing without upload (SealMe); 1 when a seal was stored.
int DoSeal(control::SealControl& control);
// Sealing from a click: DoSeal, then the print handover, the lock and the upload.
void SealAndUpload(control::SealControl& control);
// PrintMe: reads or writes the print-control fields when the access code matches.
void PrintControl(control::SealControl& control, std::u16string_view access_code, LONG read_value,
                  BSTR* print_ctrl_password, BSTR* print_password, LONG* print_num,
                  LONG* print_cur_num);
// The print settings handed to the document companion (sets the hand-off flag).
void HandOverPrintSettings(control::SealControl& control);
// BatchMe: the access check, then batch sealing with the template text (ANSI).
void BatchSeal(control::SealControl& control, const std::string& template_text);
// The access check of batch sealing on the control's password text.
bool BatchAccessGranted(const std::string& password);
// The certificate check: mode 0 with the seal's own certificate, mode 1 with `cert_path`.
// 1 when the signature data verified.
int CheckCertificate(control::SealControl& control, int mode, const std::string& cert_path);
// The property frame of the primary and properties verbs.
HRESULT ShowPropertyFrame(control::SealControl& control);
// The context menu at the click position (lParam of the mouse message).
void ShowContextMenu(control::SealControl& control, LPARAM position);
// Moves the seal's own floating shape after a window drag of (dx, dy) pixels.
void MoveSealShape(control::SealControl& control, int dx, int dy);
// The device context a window paints into, and its release.
HDC BeginWindowPaint(HWND window);
void EndWindowPaint(HWND window, HDC dc);

} // namespace veq::operations
