/*
 * Loads a user's seal material from an electronic key into encrypted text slots. Load opens the
 * key, checks the seal descriptor, finds the user's certificate, checks its validity and signs a
 * fixed text. It then exports the certificate, reopens the key and reads the chosen seal, the
 * handwritten signature and the watermark. Each piece passes through a temporary file named for
 * its slot. LoadFileAsText re-encrypts it under the system key into slots_ and deletes the file.
 * The temporary files are removed before the run, on every return and on exceptions.
 * LoadSealDataFromKey is the entry point and shows failures unless the user cancelled the seal
 * choice.
 */
#include "src/crypto/key_seal_data.h"

#include "platform/platform.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "platform/ui/driver.h"
#include "platform/ui/window_manager.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/electronic_key.h"
#include "src/crypto/signing.h"
#include "src/crypto/system_keys.h"
#include "src/dialogs/seal_choice_dialog.h"
#include "src/resources/key_texts.h"
#include "src/resources/strings.h"

#include <exception>
#include <vector>

namespace veq::crypto {

namespace {

namespace kt = resources::keytext;
using resources::KeyText;

// Indexed by slot minus 1, for slots 1 to 7.
constexpr const char* kTemporaryFiles[KeySealData::kSlotCount] = {
    "VEQSEAL.dat", "VEQSign.dat", "VEQCFN.dat", "VEQWM1.dat",
    "VEQWM2.dat",  "VEQWM3.dat",  "VEQSFN.dat",
};

constexpr int kSealSlot = 1;
constexpr int kSignatureSlot = 2;
constexpr int kCertificateSlot = 3;
constexpr int kWatermarkSlot = 4;
constexpr int kSignedDataSlot = 7;

// Ink data on a key starts with the ink marker ("RWKInk", of which two characters are looked
// at) or the newer "VEQInk".
bool LooksLikeInk(const std::string& head) {
  // Works on heads shorter than six bytes; compare then just reports a mismatch.
  return head.compare(0, 2, "RW") == 0 || head.compare(0, 6, "VEQInk") == 0;
}

} // namespace

// An out-of-range slot gives an empty name, so its path is just the temporary directory.
const char* KeySealData::TemporaryFileName(int slot) {
  if (slot < 1 || slot > kSlotCount)
    return "";
  return kTemporaryFiles[slot - 1];
}

KeySealData::KeySealData(CryptoLibrary& crypto) : crypto_(crypto) {}

std::string KeySealData::TemporaryPath(int slot) const {
  // The temporary directory is native; the system's paths are ANSI.
  return text::Utf8ToAnsi(platform::Current().files->TempDirectory()) + TemporaryFileName(slot);
}

void KeySealData::DeleteTemporaryFiles() const {
  platform::FileSystem& files = *platform::Current().files;
  for (int slot = 1; slot <= kSlotCount; ++slot)
    files.Remove(text::AnsiToUtf8(TemporaryPath(slot)));
}

// An encryption failure stores an empty slot but still answers 1. The file is deleted only when
// its native path starts with the temporary directory, so a caller's own files stay.
int KeySealData::LoadFileAsText(const std::string& path, int slot) {
  if (slot < 1 || slot > kSlotCount)
    return 0;
  platform::FileSystem& files = *platform::Current().files;
  const std::string native = text::AnsiToUtf8(path);
  std::optional<std::string> bytes = files.ReadAll(native);
  if (!bytes)
    return 0;
  std::optional<std::string> encrypted = crypto_.EncryptToText(SystemKey(), *bytes);
  slots_[static_cast<size_t>(slot - 1)] = encrypted.value_or(std::string());
  const std::string temp = files.TempDirectory();
  if (native.compare(0, temp.size(), temp) == 0)
    files.Remove(native);
  return 1;
}

void KeySealData::ShowError(const std::string& text) const {
  if (!show_errors_)
    return;
  platform::Current().windows->MessageBox(
      owner_, text, resources::LoadString(resources::IDS_CAPTION_ERROR), MB_OK | MB_ICONERROR);
}

int KeySealData::LoadSealDataFromKey(const std::string& password, const std::string& user_name,
                                     std::int64_t moment, bool load_seal, bool load_signature,
                                     bool load_watermark) {
  error_.clear();
  bool cancelled = false;
  int result = 0;
  try {
    result =
        Load(password, user_name, moment, load_seal, load_signature, load_watermark, cancelled);
  } catch (const platform::UnexpectedRequest&) {
    // A user nobody scripted: not ours to answer; the files still go.
    DeleteTemporaryFiles();
    throw;
  } catch (const std::exception&) {
    DeleteTemporaryFiles();
    error_ = resources::LoadString(resources::IDS_GET_SEAL_FAILED);
    ShowError(error_);
    return 0;
  }
  // A cancelled seal choice returns 0 with no message box and with error_ left empty.
  if (result == 0 && !cancelled)
    ShowError(error_);
  return result;
}

int KeySealData::Load(const std::string& password, const std::string& user_name,
                      std::int64_t moment, bool load_seal, bool load_signature, bool load_watermark,
                      bool& cancelled) {
  ElectronicKey key(crypto_);
  key.set_pkcs11_slot(key_.pkcs11_slot);
  // Whatever happens below, no seal data is left behind in the temporary directory.
  struct Cleanup {
    const KeySealData& data;
    ElectronicKey& key;
    ~Cleanup() {
      data.DeleteTemporaryFiles();
      key.Close();
    }
  } cleanup{*this, key};
  // Files an earlier, interrupted run may have left must not pass for this key's.
  DeleteTemporaryFiles();

  // The descriptor is checked before any certificate is looked for, so a key whose seal data fails
  // never reaches FindCert.
  if (!key.Open(password, key_.device, key_.provider_kind) ||
      !key.ValidateSealData(user_name, moment)) {
    error_ = key.error();
    return 0;
  }
  const std::string subject = key.FindCert(user_name);
  if (subject.empty() || !key.CheckValidity(moment)) {
    error_ = key.error();
    return 0;
  }
  // With embed 1 and no certificate included, the signed message goes to the slot-7 file. The
  // value returned by Load is this result, so success is 1.
  const int signed_ok =
      key.Sign(text::Utf8ToAnsi(kt::kSignedText), TemporaryPath(kSignedDataSlot), 1, 0);
  if (!signed_ok) {
    error_ = key.error();
    return 0;
  }
  LoadFileAsText(TemporaryPath(kSignedDataSlot), kSignedDataSlot);
  if (key.WriteCertFile(TemporaryPath(kCertificateSlot)))
    LoadFileAsText(TemporaryPath(kCertificateSlot), kCertificateSlot);

  // The key is reopened with the same password before its files are read; the result is not
  // checked, so a failed reopen shows only in the reads below.
  key.Close();
  key.Open(password, key_.device, key_.provider_kind);
  subject_ = subject;
  organisation_ = ExtractField(subject, "O=", ",");
  department_ = ExtractField(subject, "OU=", ",");

  // Only seal files of nonzero size are offered. One is taken without asking, and several open the
  // choice dialog. No choice, or an index outside the list, counts as cancelled. With none
  // offered, no seal is loaded and the load still succeeds.
  if (load_seal) {
    const int seal_files[] = {kFirstSealFile, kSecondSealFile, kThirdSealFile};
    const char* seal_names[] = {kt::kFirstSeal, kt::kSecondSeal, kt::kThirdSeal};
    std::vector<int> offered;
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
      DWORD size = 0;
      if (key.FileSize(seal_files[i], size) && size > 0) {
        offered.push_back(seal_files[i]);
        names.push_back(KeyText(seal_names[i]));
      }
    }
    std::optional<int> chosen;
    if (offered.size() == 1) {
      chosen = 0;
    } else if (offered.size() > 1) {
      chosen = dialogs::ChooseSeal(owner_, names);
      if (!chosen || *chosen < 0 || *chosen >= static_cast<int>(offered.size())) {
        cancelled = true;
        return 0;
      }
    }
    if (chosen &&
        key.ReadFileToPath(TemporaryPath(kSealSlot), offered[static_cast<size_t>(*chosen)]))
      LoadFileAsText(TemporaryPath(kSealSlot), kSealSlot);
  }

  // Cleared even when the signature is not asked for; the seal and watermark slots keep whatever
  // they held.
  slots_[kSignatureSlot - 1].clear();
  if (load_signature) {
    const std::string path = TemporaryPath(kSignatureSlot);
    key.ReadFileToPath(path, kSignatureFile);
    // If the read above failed, the file is absent, head is empty and LoadFileAsText fails,
    // leaving the slot empty. Ink data is stored as the key's decrypted text instead of being
    // re-encrypted under the system key.
    const std::string head = platform::Current()
                                 .files->ReadAll(text::AnsiToUtf8(path))
                                 .value_or(std::string())
                                 .substr(0, 9);
    if (!head.empty() && LooksLikeInk(head))
      slots_[kSignatureSlot - 1] = key.ReadFileText(kSignatureFile);
    else
      LoadFileAsText(path, kSignatureSlot);
  }

  // Results are not checked; a missing watermark just leaves slot 4 unchanged.
  if (load_watermark) {
    key.ReadFileToPath(TemporaryPath(kWatermarkSlot), kWatermarkFile);
    LoadFileAsText(TemporaryPath(kWatermarkSlot), kWatermarkSlot);
  }
  return signed_ok;
}

} // namespace veq::crypto
