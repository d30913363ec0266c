#include "src/operations/batch_sealing.h"

#include "platform/wintypes.h"
#include "src/control/seal_control.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_keys.h"

namespace veq::operations {

namespace {
// The longest access password the check accepts, and the buffer its text is made in.
constexpr std::size_t kMaxAccessPassword = 250;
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
  if (result != 0 || length < 0 || length >= kAccessTextBuffer)
    return false;
  buffer.resize(static_cast<std::size_t>(length));
  return buffer == crypto::BatchAccessText();
}

int BatchSeal(control::SealControl& control, const std::string& template_text) {
  if (!BatchAccessGranted(control.PasswordText()))
    return 0;
  (void)template_text;
  control.SetTrace("DoBatch");
  return 0; // a stub: batch sealing needs the document digest of the sealing work
}

} // namespace veq::operations
