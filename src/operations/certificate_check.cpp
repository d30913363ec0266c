/*
 * Checks a seal's signature data against a certificate and turns the outcome into a message result
 * for the control to show. In mode 0 the certificate comes from the seal: CertName must be a plain
 * name, and the file in the temporary directory is either reused or written from the decrypted
 * CertData. Mode 1 uses the given path. CheckCertificate feeds the control's entity into the
 * check, then shows and stores any message.
 */
#include "src/operations/certificate_check.h"

#include "platform/platform.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "platform/ui/ui_types.h"
#include "src/control/seal_control.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_cert_store.h"
#include "src/crypto/system_keys.h"
#include "src/entity/seal_entity.h"
#include "src/resources/strings.h"
#include "src/resources/texts.h"

#include <optional>

namespace veq::operations {

using text::Utf8ToAnsi;

namespace {

CertificateCheckResult Message(int result, const char* utf8, const std::string& detail,
                               int caption_id, UINT icon) {
  CertificateCheckResult shown;
  shown.result = result;
  shown.show_message = true;
  shown.message = Utf8ToAnsi(utf8) + detail;
  shown.caption_id = caption_id;
  shown.icon = icon;
  return shown;
}

// The ANSI path of the seal's certificate file, written from CertData unless it is already
// there; nullopt when it cannot be had.
std::optional<std::string> SealCertificateFile(const SealCertificateData& seal,
                                               crypto::CryptoLibrary& crypto) {
  // CertName comes from the document, so it may only name a file inside the temporary
  // directory: anything that could climb out of it is refused.
  if (!entity::IsPlainFileName(seal.cert_name))
    return std::nullopt;
  platform::FileSystem& files = *platform::Current().files;
  const std::string directory = files.TempDirectory();
  // The GBK name is converted to UTF-8 to build the native path, and the returned path is
  // converted back to GBK for the verifier.
  const std::string native_path = directory + text::AnsiToUtf8(seal.cert_name);
  if (files.Exists(native_path))
    return Utf8ToAnsi(native_path);
  std::optional<std::string> der = crypto.DecryptText(crypto::SystemKey(), seal.cert_data);
  // A failed decryption or a failed write gives nullopt, which CheckSealCertificate turns into an
  // empty result with no message.
  if (!der || !files.WriteAll(native_path, *der))
    return std::nullopt;
  return Utf8ToAnsi(native_path);
}

} // namespace

CertificateCheckResult CheckSealCertificate(const SealCertificateData& seal, int mode,
                                            const std::string& chosen_certificate_path,
                                            crypto::ExpectedSigner& expected_signer,
                                            crypto::CryptoLibrary& crypto) {
  std::string certificate_path = chosen_certificate_path;
  if (mode == 0) {
    // A seal with no certificate data gets an information message rather than a warning, and the
    // result is 0.
    if (seal.cert_data.empty())
      return Message(0, resources::texts::kNoCertificateBound, "", resources::IDS_CAPTION_INFO,
                     MB_ICONINFORMATION);
    std::optional<std::string> written = SealCertificateFile(seal, crypto);
    // An empty result has show_message false and result 0, so the user is told nothing.
    if (!written)
      return {};
    certificate_path = *written;
  }

  crypto::SystemCertStore verifier(expected_signer, crypto);
  // Only a return of exactly 1 counts as verified. Any other value gives the warning, with the
  // verifier's error text appended.
  const int verified = verifier.Verify(certificate_path, seal.sign_data, 2, 0);
  if (verified == 1)
    return Message(1,
                   mode == 0 ? resources::texts::kCertCheckReliable
                             : resources::texts::kChosenCertCheckReliable,
                   "", resources::IDS_CAPTION_INFO, MB_ICONINFORMATION);
  return Message(0,
                 mode == 0 ? resources::texts::kCertCheckUnreliable
                           : resources::texts::kChosenCertCheckUnreliable,
                 verifier.error(), resources::IDS_CAPTION_ATTENTION, MB_ICONWARNING);
}

int CheckCertificate(control::SealControl& control, int mode, const std::string& cert_path) {
  control.SetTrace("VerifyCert");
  const entity::SealEntity& entity = control.Entity();
  crypto::CryptoLibrary library;
  CertificateCheckResult check =
      CheckSealCertificate({entity.CertName, entity.CertData, entity.SignData}, mode, cert_path,
                           *control.ExpectedSigner(), library);
  // The caption is loaded only when there is a message. The text is kept as the last message
  // before the box is shown.
  if (check.show_message) {
    std::string caption = resources::LoadString(check.caption_id);
    control.SetLastMessage(check.message, caption);
    control.ShowMessage(check.message, caption, MB_OK | check.icon);
  }
  return check.result;
}

} // namespace veq::operations
