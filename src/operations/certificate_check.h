// The certificate check of a seal: its signature data verified against the certificate kept
// in the seal (mode 0) or against a certificate file the user chose (mode 1). The result says
// what the control tells the user; the control shows it and keeps the text and caption.
#pragma once

#include "platform/wintypes.h"

#include <string>

namespace veq::control {
class SealControl;
}

namespace veq::crypto {
class CryptoLibrary;
struct ExpectedSigner;
} // namespace veq::crypto

namespace veq::operations {

// What the check needs of the seal, as the entity keeps it (ANSI).
struct SealCertificateData {
  std::string cert_name; // CertName: the certificate's file name
  std::string cert_data; // CertData: the encrypted text of the certificate
  std::string sign_data; // SignData: the encrypted text of the signed data
};

struct CertificateCheckResult {
  int result = 0;            // 1 verified, 0 not
  bool show_message = false; // false: the check ended without telling the user anything
  std::string message;       // ANSI
  int caption_id = 0;        // string table id of the caption
  UINT icon = 0;             // MB_ICONINFORMATION or MB_ICONWARNING
};

// Mode 0 checks against the seal's own certificate, written to the temporary directory under
// CertName (an existing file of that name is used as it is). Mode 1 checks against the file
// at chosen_certificate_path (ANSI).
CertificateCheckResult CheckSealCertificate(const SealCertificateData& seal, int mode,
                                            const std::string& chosen_certificate_path,
                                            crypto::ExpectedSigner& expected_signer,
                                            crypto::CryptoLibrary& crypto);

// The control's certificate check (VerifyCert, the context menu): mode 0 with the seal's own
// certificate, mode 1 with `cert_path` (ANSI). The answer is shown to the user and kept as the
// control's last message; 1 when the signature data verified.
int CheckCertificate(control::SealControl& control, int mode, const std::string& cert_path);

} // namespace veq::operations
