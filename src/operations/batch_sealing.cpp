/*
 * Seals a control in one pass from a template entity text, after a password check against a stored
 * encrypted text. DoBatch keeps a copy of the entity, clears the signer and seal data, reads the
 * template over them, stamps the time and takes the document digest. Any failure or exception puts
 * the copy back and clears the busy and resealing flags. BatchSeal runs the check, then DoBatch,
 * then hands over the print values when they changed.
 */
#include "src/operations/batch_sealing.h"

#include "platform/platform.h"
#include "platform/sys/sys.h"
#include "platform/wintypes.h"
#include "src/control/seal_control.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_keys.h"
#include "src/entity/seal_entity.h"
#include "src/entity/seal_record.h"
#include "src/operations/print_control.h"
#include "src/operations/statement_signing.h"
#include "src/word/document_operations.h"

#include <exception>

namespace veq::operations {

namespace {
// The longest access password the check accepts, and the buffer its text is made in.
constexpr std::size_t kMaxAccessPassword = 250;
constexpr LONG kAccessTextBuffer = 516;
// The texts a template brings anew: the signer block (SealServer to SealPlace) and the seal
// data block (SealImageName to SourceExtra).
constexpr int kFirstSignerField = 22;
constexpr int kLastSignerField = 29;
constexpr int kFirstSealDataField = 31;
constexpr int kLastSealDataField = 45;

using control::ControlFlags;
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
  // The result is trimmed to the length the library reports and only then compared. A nonzero
  // result, or a length below zero or at or beyond the buffer size, refuses access.
  if (result != 0 || length < 0 || length >= kAccessTextBuffer)
    return false;
  buffer.resize(static_cast<std::size_t>(length));
  return buffer == crypto::BatchAccessText();
}

int DoBatch(control::SealControl& control, const std::string& template_text) {
  control.SetTrace("DoBatch");
  // A failure puts the seal back as it was: members half taken from the template beside an
  // old digest would be neither the old seal nor the new one.
  const entity::SealEntity before = control.Entity();
  auto restore = [&] {
    control.SetEntity(before);
    control.SetFlag(&ControlFlags::busy, false);
    control.SetFlag(&ControlFlags::resealing, false);
  };
  try {
    control.SetFlag(&ControlFlags::print_settings_changed, false);
    entity::SealEntity e = control.Entity();
    // The entity with its display flags cleared is stored before the pictures are released.
    e.m_lEntityShow = 0;
    control.SetEntity(e);
    control.ReleasePictures();
    entity::ClearTextFields(e, kFirstSignerField, kLastSignerField);
    entity::ClearTextFields(e, kFirstSealDataField, kLastSealDataField);
    control.SetEntity(e);
    // The resealing flag is taken from the entity as it stands after the clearing and before the
    // template is read.
    control.SetFlag(&ControlFlags::resealing, entity::HasSealContent(e));
    if (!control.ReadTemplateEntity(template_text)) {
      restore();
      return 0;
    }
    e = control.Entity();
    // The print values are compared with the copy taken on entry. A template that changes any of
    // the three marks the handover for BatchSeal.
    if (e.PrintCtrlPassword != before.PrintCtrlPassword ||
        e.PrintPassword != before.PrintPassword || e.PrintNum != before.PrintNum)
      control.SetFlag(&ControlFlags::print_settings_changed, true);
    // A resealing keeps SealRecord as it stands; otherwise the record is built from the signer
    // fields the template brought.
    if (!control.Flags().resealing)
      e.SealRecord = entity::BuildSealRecord(e);
    // The clock value is narrowed to 32 bits, the width SealTime has in the stored text.
    entity::StampSealTime(e, static_cast<std::int32_t>(platform::Current().clock->Now()));
    control.SetEntity(std::move(e));
    if (!word::TakeSealingDigest(control)) {
      restore();
      return 0;
    }
    SignSealStatement(control);
    // The entity is synced and busy is cleared only after the digest has been taken and the
    // statement signed.
    control.SyncEntity(false);
    control.SetFlag(&ControlFlags::busy, false);
    control.AfterChange();
    return 1;
  } catch (const std::exception&) {
    restore();
    return 0;
  }
}

int BatchSeal(control::SealControl& control, const std::string& template_text,
              const std::function<void(control::SealControl&)>& hand_over_print) {
  if (!BatchAccessGranted(control.PasswordText()))
    return 0;
  const int result = DoBatch(control, template_text);
  // The flag is cleared after the handover so that it does not carry into a later call.
  if (result == 1 && control.Flags().print_settings_changed) {
    if (hand_over_print)
      hand_over_print(control);
    else
      HandOverPrintSettings(control);
    control.SetFlag(&ControlFlags::print_settings_changed, false);
  }
  return result;
}

} // namespace veq::operations
