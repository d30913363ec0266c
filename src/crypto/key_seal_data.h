// Seal data on an electronic key: LoadSealDataFromKey fills a new seal from the key (the
// certificate, test data signed with it, the seal image, the handwritten signature and the
// watermark), each as the encrypted text the seal entity keeps, plus the organisation and the
// department of the certificate's subject. Texts and paths are ANSI (GBK).
#pragma once

#include "platform/wintypes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace veq::crypto {

class CryptoLibrary;

// Which key to read: the automatic mode (as sealing does) or one provider, and for that
// provider which device or PKCS#11 slot.
struct KeySelection {
  int provider_kind = 0; // 0 automatic, 1 MWKey, 4 ePassKey
  int device = 0;
  std::optional<unsigned long> pkcs11_slot;
};

// The key files, by index.
inline constexpr int kDescriptorFile = 0;
inline constexpr int kFirstSealFile = 1;
inline constexpr int kSignatureFile = 2;
inline constexpr int kWatermarkFile = 3;
inline constexpr int kSecondSealFile = 4;
inline constexpr int kThirdSealFile = 5;
inline constexpr int kFingerprintFile = 10;

class KeySealData {
public:
  static constexpr int kSlotCount = 7;
  // The temporary file of each slot (1 to 7), in the user's temporary directory.
  static const char* TemporaryFileName(int slot);

  explicit KeySealData(CryptoLibrary& crypto);

  // Slot 1 seal image, 2 signature (image text, or the ink text as the key holds it),
  // 3 certificate, 4-6 watermarks, 7 signed test data.
  const std::string& slot(int number) const { return slots_[static_cast<size_t>(number - 1)]; }
  // The certificate's X.500 subject.
  const std::string& subject() const { return subject_; }
  const std::string& organisation() const { return organisation_; }
  const std::string& department() const { return department_; }
  // The key's message after a failed load (shown to the user unless told otherwise).
  const std::string& error() const { return error_; }

  void set_key(const KeySelection& key) { key_ = key; }
  void set_owner(HWND owner) { owner_ = owner; }
  // Whether a failure is shown in a message box (sealing) or only kept in error() (tools).
  void set_show_errors(bool show) { show_errors_ = show; }

  // Reads the whole file into `slot` (1 to 7) as an encrypted text under the system key,
  // then deletes it when it lies in the temporary directory. 0 with the slot unchanged when
  // the file cannot be read.
  int LoadFileAsText(const std::string& path, int slot);

  // 1 loaded, 0 failed (the message shown, or nothing when the user cancelled the choice).
  int LoadSealDataFromKey(const std::string& password, const std::string& user_name,
                          std::int64_t moment, bool load_seal, bool load_signature,
                          bool load_watermark);

private:
  int Load(const std::string& password, const std::string& user_name, std::int64_t moment,
           bool load_seal, bool load_signature, bool load_watermark, bool& cancelled);
  std::string TemporaryPath(int slot) const;
  void DeleteTemporaryFiles() const;
  void ShowError(const std::string& text) const;

  CryptoLibrary& crypto_;
  KeySelection key_;
  HWND owner_ = nullptr;
  bool show_errors_ = true;
  std::array<std::string, kSlotCount> slots_;
  std::string subject_;
  std::string organisation_;
  std::string department_;
  std::string error_;
};

} // namespace veq::crypto
