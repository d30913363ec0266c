// The local seal dialog (template 210, "请选择图章") and the key file dialog (template 218):
// the "本机" seal source takes its seal image, ink signature, certificate and watermarks from
// files the user picks, shows them in a live preview and, on "确定", turns them into the data
// texts sealing keeps. Texts and paths are ANSI (GBK).
#pragma once

#include "platform/ui/dialog.h"
#include "platform/wintypes.h"
#include "src/dialogs/bitmap_button.h"
#include "src/dialogs/picture_control.h"
#include "src/dialogs/seal_settings.h"

#include <array>
#include <optional>
#include <string>

namespace veq::crypto {
class CryptoLibrary;
}

namespace veq::dialogs {

// The largest seal image file, and the largest ink, certificate and watermark file.
inline constexpr std::uint64_t kMaxSealFileBytes = 10'240'000;
inline constexpr std::uint64_t kMaxSmallFileBytes = 40'960;

// What the local seal dialog collected.
struct LocalSealFiles {
  std::string seal_path; // for an encrypted seal file, its decrypted temporary copy
  // A seal drawn through the seal server component instead of a file: the encrypted text of
  // its picture. The later of a drawing and a seal file is the one used.
  std::string drawn_seal;
  std::string temporary_seal_path; // the decrypted copy this dialog made, to be deleted
  std::string ink_path;
  std::string ink_text; // the ink file's or the captured handwriting's ink, starting "RWK"
  std::string cert_path;
  std::string cert_der; // the certificate the file holds
  std::array<std::string, 3> watermark_paths;
  bool cert_changed = false;
  bool signature_changed = false;
  bool watermarks_changed = false;
  // A private key the certificate file brought (PEM), to be added to "MY" with it.
  std::string private_key_pem;
};

class LocalSealDialog : public platform::Dialog {
public:
  // `settings` gives the user texts and display flags shown in the preview.
  LocalSealDialog(crypto::CryptoLibrary& crypto, const SealSettings& settings);

  LocalSealFiles files;
  LONG entity_show = 0;
  // Filled on "确定": the seal data texts of the chosen files.
  SealSettings result;

protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnDrawItem(int id, const DRAWITEMSTRUCT& item) override;
  void OnOK() override;

private:
  void ReadDisplayFlags();
  void WriteDisplayFlags() const;
  void RepaintPreview() const;
  void ChooseSealFile();
  void DrawSealOnServer();
  void CaptureSignatureOnServer();
  void ChooseInkFile();
  void ChooseCertificate();
  void ChooseWatermark(int index);
  // Shows the open dialog and checks the chosen file against `limit`; the path, or nothing
  // when cancelled or refused (the message shown, *refused set).
  std::optional<std::string> ChooseSmallFile(const char* filter_utf8, const std::string& current,
                                             bool* refused);
  bool MakeDataTexts();
  void ShowError(const std::string& text_ansi) const;

  crypto::CryptoLibrary& crypto_;
  const SealSettings& settings_;
  PictureControl banner_;
  BitmapButton ok_;
  BitmapButton cancel_;
};

// The key file dialog: a private key file (browse button, read-only path) and its password.
class KeyFileDialog : public platform::Dialog {
public:
  KeyFileDialog();
  std::string key_path; // in: the proposed file; out on OK: the chosen one
  std::string password; // out on OK

protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnOK() override;

private:
  BitmapButton ok_;
  BitmapButton cancel_;
};

// Runs the local seal dialog for the user of `settings`. On "确定" copies its display flags
// and seal data texts into `settings` and answers true; the decrypted temporary copy of an
// encrypted seal file is deleted whichever way the dialog ends.
bool RunLocalSealDialog(HWND owner, crypto::CryptoLibrary& crypto, SealSettings& settings);

} // namespace veq::dialogs
