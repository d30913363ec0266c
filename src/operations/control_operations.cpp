/*
 * Carries out control operations: the batch-sealing access check, the binding and certificate
 * checks, shape moves and window painting, mostly by handing the control to other modules after
 * setting its trace name. The batch access check encrypts the control's password text with the
 * system key through the crypto library and accepts only when the result equals the expected
 * access text. A refused check makes BatchSeal return before anything else happens.
 */
#include "src/operations/control_operations.h"

#include "platform/gdi/gdi.h"
#include "platform/platform.h"
#include "src/control/seal_control.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_keys.h"
#include "src/operations/certificate_check.h"
#include "src/operations/verification.h"
#include "src/resources/strings.h"
#include "src/word/document_operations.h"

namespace veq::operations {

namespace {
// The longest access password the check accepts, and the buffer its text is made in.
constexpr std::size_t kMaxAccessPassword = 250;
// The encryption writes into this many bytes and reports back, through the length argument, how
// many it used.
constexpr LONG kAccessTextBuffer = 516;
} // namespace

bool BatchAccessGranted(const std::string& password) {
  if (password.empty() || password.size() > kMaxAccessPassword)
    return false;
  crypto::CryptoLibrary library;
  const std::string key = crypto::SystemKey();
  std::string buffer(kAccessTextBuffer, '\0');
  LONG length = kAccessTextBuffer;
  SHORT result = library.EncryptToTextRaw(
      key.data(), static_cast<LONG>(key.size()), reinterpret_cast<const BYTE*>(password.data()),
      static_cast<LONG>(password.size()), buffer.data(), &length);
  // A failed call, or a length that is negative or fills the whole buffer, counts as refused, so
  // no text that may be cut short is compared.
  if (result != 0 || length < 0 || length >= kAccessTextBuffer)
    return false;
  buffer.resize(static_cast<std::size_t>(length));
  return buffer == crypto::BatchAccessText();
}

void BatchSeal(control::SealControl& control, const std::string& template_text) {
  // A refused access does nothing at all: no message, no change.
  if (!BatchAccessGranted(control.PasswordText()))
    return;
  (void)template_text;
  // Batch sealing itself needs the document digest, which the document access layer brings.
  control.SetTrace("DoBatch");
}

void VerifyBinding(control::SealControl& control, LONG* fail) {
  CheckBinding(control, fail);
}

int DoSeal(control::SealControl& control) {
  control.SetTrace("DoSeal");
  return 0;
}

void SealAndUpload(control::SealControl& control) {
  // The sealing password is emptied before and after, so it does not outlive the call.
  control.SealingPassword().clear();
  DoSeal(control);
  control.SealingPassword().clear();
}

int CheckCertificate(control::SealControl& control, int mode, const std::string& cert_path) {
  control.SetTrace("VerifyCert");
  const entity::SealEntity& entity = control.Entity();
  crypto::CryptoLibrary library;
  CertificateCheckResult check =
      CheckSealCertificate({entity.CertName, entity.CertData, entity.SignData}, mode, cert_path,
                           control.ExpectedSigner(), library);
  // A message is shown only when the check asks for one; its text and caption are also kept as the
  // control's last message.
  if (check.show_message) {
    const std::string caption = resources::LoadString(check.caption_id);
    control.LastMessageText() = check.message;
    control.LastMessageCaption() = caption;
    control.ShowMessage(check.message, caption, MB_OK | check.icon);
  }
  return check.result;
}

HRESULT ShowPropertyFrame(control::SealControl&) {
  return S_OK;
}

void MoveSealShape(control::SealControl& control, int dx, int dy) {
  control.SetTrace("MoveSealShape");
  word::MoveSealShape(control, dx, dy);
}

HDC BeginWindowPaint(HWND window) {
  // The window's own drawing surface, from the drawing facility when there is one.
  if (!platform::IsInstalled() || !platform::Current().gdi)
    return nullptr;
  return GetDC(window);
}

void EndWindowPaint(HWND window, HDC dc) {
  if (dc)
    ReleaseDC(window, dc);
}

} // namespace veq::operations
