/*
 * Runs the dialog that builds a seal from local material: the seal picture (an image file, an
 * encrypted seal file or a server drawing), handwritten ink, up to three watermarks and a
 * certificate. Ten check boxes choose what the seal shows. Each button handler reads the boxes
 * into entity_show, updates the paths and texts in `files`, and repaints the owner-drawn preview,
 * which draws the enabled text lines and lays pictures and ink over them. On OK, MakeDataTexts
 * encrypts the chosen data with the system key, signs a fixed text with the user's certificate
 * from the MY store and fills `result`. RunLocalSealDialog copies those texts into the caller's
 * settings and removes the decrypted seal copy however the dialog ends.
 */
#include "src/dialogs/local_seal_dialog.h"

#include "platform/cryptoapi/cert_api.h"
#include "platform/gdi/gdi.h"
#include "platform/platform.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "platform/ui/window_manager.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_cert_store.h"
#include "src/crypto/system_keys.h"
#include "src/render/ink.h"
#include "src/render/seal_painting.h"
#include "src/resources/bitmaps.h"
#include "src/resources/dialog_templates.h"
#include "src/resources/key_texts.h"
#include "src/resources/seal_dialog_texts.h"
#include "src/resources/strings.h"
#include "src/sources/server_components.h"

#include <algorithm>
#include <cctype>

namespace veq::dialogs {

namespace {

namespace st = resources::sealtext;
using text::Utf8ToAnsi;

// The display check boxes, in the order of their bits (1, 2, 4 ... 512).
constexpr int kDisplayBoxes[] = {
    resources::IDC_SHOW_SEAL,         resources::IDC_SHOW_WATERMARK,  resources::IDC_SHOW_SIGNATURE,
    resources::IDC_SHOW_ORGANISATION, resources::IDC_SHOW_DEPARTMENT, resources::IDC_SHOW_NAME,
    resources::IDC_SHOW_TITLE,        resources::IDC_SHOW_REASON,     resources::IDC_SHOW_PLACE,
    resources::IDC_SHOW_TIME,
};
// Bits of entity_show for the three picture layers; the seven text lines use bits 8 up to 512, as
// OnDrawItem reads them.
constexpr LONG kShowSeal = 1, kShowWatermark = 2, kShowSignature = 4;

// The file dialogs accept only existing files and hide the read-only box.
constexpr DWORD kOpenFlags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;

platform::FileSystem& Files() {
  return *platform::Current().files;
}

// The file name's extension in upper case, without the dot.
std::string UpperExtension(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  const std::size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder name, so "C:\a.b\seal" has no extension, while
  // "x.esz" gives "ESZ".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return {};
  std::string extension = path.substr(dot + 1);
  for (char& c : extension)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return extension;
}

std::string BaseNameWithoutExtension(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  // Only the last dot is cut: "dir\seal.v1.esz" gives "seal.v1".
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::optional<std::string> ReadFile(const std::string& ansi_path) {
  // An empty path reads as no file, so an unused watermark slot yields nothing.
  if (ansi_path.empty())
    return std::nullopt;
  return Files().ReadAll(platform::NativePath(ansi_path));
}

// The first certificate inside a PKCS#7 file: the first DER SEQUENCE in it that the
// certificate API accepts as a certificate.
std::optional<std::string> FirstEmbeddedCertificate(const std::string& bytes) {
  platform::CertApi& certs = *platform::Current().certs;
  // Every offset from 1 on is tried as the start of a DER SEQUENCE (tag 0x30); the loop needs at
  // least four bytes after the tag.
  for (std::size_t at = 1; at + 4 < bytes.size(); ++at) {
    if (static_cast<unsigned char>(bytes[at]) != 0x30)
      continue;
    const auto length_byte = static_cast<unsigned char>(bytes[at + 1]);
    std::size_t length = 0, header = 2;
    // Short form: the byte is the length. Long form: its low seven bits count the length bytes
    // that follow, and only 1 to 3 are accepted; 30 82 03 1A gives length 0x031A = 794 with a
    // 4-byte header.
    if (length_byte < 0x80) {
      length = length_byte;
    } else {
      const std::size_t count = length_byte & 0x7F;
      if (count == 0 || count > 3 || at + 2 + count > bytes.size())
        continue;
      for (std::size_t i = 0; i < count; ++i)
        length = (length << 8) | static_cast<unsigned char>(bytes[at + 2 + i]);
      header += count;
    }
    // Sequences under 64 bytes, or running past the end of the data, are skipped.
    if (length < 64 || at + header + length > bytes.size())
      continue;
    std::string candidate = bytes.substr(at, header + length);
    // The first span the certificate API can parse wins, and its DER bytes are returned as they
    // stand.
    if (certs.CreateCertificateContext(platform::kCertMessageEncoding, candidate))
      return candidate;
  }
  // No offset held a certificate.
  return std::nullopt;
}

} // namespace

LocalSealDialog::LocalSealDialog(crypto::CryptoLibrary& crypto, const SealSettings& settings)
    : Dialog(*resources::LoadDialogTemplate(resources::IDD_LOCAL_SEAL)),
      entity_show(settings.entity_show), crypto_(crypto), settings_(settings) {}

BOOL LocalSealDialog::OnInitDialog() {
  banner_.Attach(Window(), resources::IDC_BANNER);
  banner_.LoadBanner(Utf8ToAnsi(st::kLocalSealBannerFile), st::kLocalSealBannerResource);
  ok_.Attach(Window(), IDOK, resources::IDB_OK, resources::IDB_OK_HOT);
  cancel_.Attach(Window(), IDCANCEL, resources::IDB_CANCEL, resources::IDB_CANCEL_HOT);
  // The local source needs the certificate whose key signs, so its button is offered here.
  ShowItem(resources::IDC_CERT_FILE, true);
  // The check boxes are set from entity_show before the dialog is shown.
  WriteDisplayFlags();
  return TRUE;
}

void LocalSealDialog::ReadDisplayFlags() {
  LONG flags = 0;
  // Box i sets bit i: with only the seal and name boxes checked the flags are 1 | 32 = 33.
  for (int bit = 0; bit < 10; ++bit)
    if (IsDlgButtonChecked(kDisplayBoxes[bit]) == BST_CHECKED)
      flags |= LONG{1} << bit;
  // The flags are replaced wholesale, never merged with the earlier value.
  entity_show = flags;
}

void LocalSealDialog::WriteDisplayFlags() const {
  for (int bit = 0; bit < 10; ++bit)
    CheckDlgButton(kDisplayBoxes[bit], (entity_show >> bit) & 1 ? BST_CHECKED : BST_UNCHECKED);
}

void LocalSealDialog::RepaintPreview() const {
  // Erasing the background makes the owner-draw handler repaint the whole preview.
  Windows().InvalidateRect(GetDlgItem(resources::IDC_SEAL_PREVIEW), nullptr, TRUE);
}

void LocalSealDialog::ShowError(const std::string& text_ansi) const {
  Windows().MessageBox(Window(), text_ansi, resources::LoadString(resources::IDS_CAPTION_ERROR),
                       MB_OK | MB_ICONERROR);
}

BOOL LocalSealDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  // Only button clicks are handled here; every other notification goes to the base class.
  if (HIWORD(wParam) != BN_CLICKED)
    return Dialog::OnCommand(wParam, lParam);
  // A display box changes entity_show at once and the preview follows.
  if (std::find(std::begin(kDisplayBoxes), std::end(kDisplayBoxes), id) !=
      std::end(kDisplayBoxes)) {
    ReadDisplayFlags();
    RepaintPreview();
    return TRUE;
  }
  switch (id) {
  case resources::IDC_SEAL_FILE:
    ChooseSealFile();
    return TRUE;
  case resources::IDC_INK_FILE:
    ChooseInkFile();
    return TRUE;
  case resources::IDC_SERVER_SEAL:
    DrawSealOnServer();
    return TRUE;
  case resources::IDC_SERVER_SIGNATURE:
    CaptureSignatureOnServer();
    return TRUE;
  case resources::IDC_CERT_FILE:
    ChooseCertificate();
    return TRUE;
  case resources::IDC_WATERMARK1:
  case resources::IDC_WATERMARK2:
  case resources::IDC_WATERMARK3:
    // Relies on the three watermark ids being consecutive, so the difference is the slot index 0
    // to 2.
    ChooseWatermark(id - resources::IDC_WATERMARK1);
    return TRUE;
  default:
    return Dialog::OnCommand(wParam, lParam);
  }
}

void LocalSealDialog::ChooseSealFile() {
  // As in every handler, the boxes are read first, so the repaint shows their current state.
  ReadDisplayFlags();
  // The seal file dialog never proposes the previous file.
  auto chosen =
      Windows().GetOpenFileName(Window(), Utf8ToAnsi(st::kSealFileFilter), "", kOpenFlags);
  if (!chosen)
    return;
  files.seal_path = *chosen;
  std::optional<std::uint64_t> size = Files().Size(platform::NativePath(*chosen));
  // A file whose size cannot be read, or that is over kMaxSealFileBytes, leaves no seal path and
  // keeps any drawn seal.
  if (!size) {
    files.seal_path.clear();
    ShowError(resources::LoadString(resources::IDS_FILE_MISSING));
  } else if (*size > kMaxSealFileBytes) {
    files.seal_path.clear();
    ShowError(Utf8ToAnsi(st::kSealFileTooLarge));
  } else if (UpperExtension(*chosen) == "ESZ") {
    // An encrypted seal file is used through its decrypted copy in the temporary folder.
    const std::string temporary =
        text::Utf8ToAnsi(Files().TempDirectory()) + BaseNameWithoutExtension(*chosen) + ".dat";
    crypto_.DecryptFile(crypto::SystemKey(), *chosen, temporary);
    // An earlier copy under another name is removed, so only the latest copy is tracked for
    // removal.
    if (!files.temporary_seal_path.empty() && files.temporary_seal_path != temporary)
      Files().Remove(platform::NativePath(files.temporary_seal_path));
    files.temporary_seal_path = temporary;
    files.seal_path = temporary;
  }
  // A file seal and a drawn seal exclude each other: a usable file discards the drawing.
  if (!files.seal_path.empty())
    files.drawn_seal.clear();
  RepaintPreview();
}

void LocalSealDialog::DrawSealOnServer() {
  ReadDisplayFlags();
  std::optional<std::string> answer = sources::DrawSeal(Window());
  // Closing the drawing without a seal keeps the seal chosen before.
  if (!answer || answer->empty())
    return;
  // The answer is kept as encrypted text, which the preview decrypts with the system key; a
  // drawing in turn discards the seal file.
  files.drawn_seal = *answer;
  files.seal_path.clear();
  RepaintPreview();
}

void LocalSealDialog::CaptureSignatureOnServer() {
  ReadDisplayFlags();
  std::optional<std::string> answer = sources::CaptureSignature(Window());
  if (!answer)
    return;
  sources::TakeCapturedSignature(*answer, files.ink_text);
  // An answer of three bytes or fewer does not count as new handwriting, so the ink file and its
  // flag stay.
  if (answer->size() > 3) {
    // The signature is the captured handwriting now, not the ink file.
    files.ink_path.clear();
    files.signature_changed = true;
  }
  RepaintPreview();
}

// Three outcomes: a path when accepted; no value with refused false when the user cancelled; no
// value with refused true when the file is missing or over kMaxSmallFileBytes, already reported.
std::optional<std::string> LocalSealDialog::ChooseSmallFile(const char* filter_utf8,
                                                            const std::string& current,
                                                            bool* refused) {
  *refused = false;
  auto chosen = Windows().GetOpenFileName(Window(), Utf8ToAnsi(filter_utf8), current, kOpenFlags);
  if (!chosen)
    return std::nullopt;
  std::optional<std::uint64_t> size = Files().Size(platform::NativePath(*chosen));
  *refused = true;
  if (!size) {
    ShowError(resources::LoadString(resources::IDS_FILE_MISSING));
    return std::nullopt;
  }
  if (*size > kMaxSmallFileBytes) {
    ShowError(resources::LoadString(resources::IDS_FILE_TOO_LARGE));
    return std::nullopt;
  }
  *refused = false;
  return chosen;
}

void LocalSealDialog::ChooseInkFile() {
  ReadDisplayFlags();
  bool refused = false;
  std::optional<std::string> chosen = ChooseSmallFile(st::kInkFilter, files.ink_path, &refused);
  // Cancelling keeps the current ink; a refused file falls through and clears it.
  if (!chosen && !refused)
    return;
  std::optional<std::string> bytes;
  if (chosen)
    bytes = ReadFile(*chosen);
  // The first three bytes are overwritten with "RWK": a shorter file holds no ink.
  if (!bytes || bytes->size() < 3) {
    if (chosen)
      ShowError(resources::LoadString(resources::IDS_FILE_MISSING));
    files.ink_path.clear();
    files.ink_text.clear();
    RepaintPreview();
    return;
  }
  bytes->replace(0, 3, "RWK");
  files.ink_path = *chosen;
  // The text stops at the first zero byte: a file "xyz12\0zz" becomes "RWK12".
  files.ink_text = bytes->substr(0, bytes->find('\0'));
  files.signature_changed = true;
  RepaintPreview();
}

void LocalSealDialog::ChooseCertificate() {
  ReadDisplayFlags();
  bool refused = false;
  std::optional<std::string> chosen =
      ChooseSmallFile(st::kCertificateFilter, files.cert_path, &refused);
  if (!chosen && !refused)
    return;
  // From here on the old certificate and key are dropped, even when the new file turns out
  // unreadable.
  files.cert_changed = true;
  files.cert_path.clear();
  files.cert_der.clear();
  files.private_key_pem.clear();
  if (!chosen)
    return;
  std::optional<std::string> bytes = ReadFile(*chosen);
  platform::CertApi& certs = *platform::Current().certs;
  const std::string extension = UpperExtension(*chosen);
  std::optional<std::string> der;
  if (bytes && extension == "PFX") {
    // The key file dialog asks for the password that opens the PKCS#12 file.
    KeyFileDialog key_dialog;
    key_dialog.key_path = *chosen;
    // Cancelling the password dialog leaves no certificate at all.
    if (key_dialog.DoModal(Window()) != IDOK)
      return;
    // The key dialog's path is read, which may differ from the file first chosen.
    std::optional<std::string> key_bytes = ReadFile(key_dialog.key_path);
    auto bundle =
        key_bytes ? certs.DecodePkcs12File(*key_bytes, key_dialog.password) : std::nullopt;
    if (bundle) {
      der = bundle->der;
      files.private_key_pem = bundle->private_key;
    }
  } else if (bytes) {
    // A plain certificate file first; failing that, the first certificate found inside the bytes.
    der = certs.DecodeCertificateFile(*bytes);
    if (!der)
      der = FirstEmbeddedCertificate(*bytes);
  }
  if (!der) {
    // Without a certificate any key brought by the bundle is dropped too.
    files.private_key_pem.clear();
    ShowError(Utf8ToAnsi(st::kCertificateUnreadable));
    return;
  }
  // The path is recorded only for a readable certificate.
  files.cert_path = *chosen;
  files.cert_der = *der;
}

void LocalSealDialog::ChooseWatermark(int index) {
  ReadDisplayFlags();
  std::string& path = files.watermark_paths[static_cast<std::size_t>(index)];
  bool refused = false;
  std::optional<std::string> chosen = ChooseSmallFile(st::kWatermarkFilter, path, &refused);
  if (!chosen && !refused)
    return;
  // A refused file clears the slot, but watermarks_changed is set only for an accepted one.
  path = chosen.value_or(std::string());
  if (chosen)
    files.watermarks_changed = true;
  RepaintPreview();
}

BOOL LocalSealDialog::OnDrawItem(int id, const DRAWITEMSTRUCT& item) {
  if (id != resources::IDC_SEAL_PREVIEW)
    return Dialog::OnDrawItem(id, item);
  const RECT& box = item.rcItem;
  const int width = box.right - box.left;
  const int height = box.bottom - box.top;
  // One white brush fills the preview and every layer; it is deleted after the last layer.
  HBRUSH white = ::CreateSolidBrush(RGB(255, 255, 255));
  ::FillRect(item.hDC, &box, white);
  platform::Platform& current = platform::Current();

  // The text lines: organisation, department, name, title, reason, place and time.
  const std::string time_line =
      render::SealTimeLine(static_cast<std::int32_t>(current.clock->Now()));
  const std::string* lines[] = {&settings_.user_org,
                                &settings_.user_dept,
                                &settings_.user_name,
                                &settings_.user_title,
                                &settings_.seal_reason,
                                &settings_.seal_place,
                                &time_line};
  HFONT font = ::CreateFont(14, 0, 0, 0, 300, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
  HGDIOBJ previous = ::SelectObject(item.hDC, font);
  ::SetBkMode(item.hDC, TRANSPARENT);
  int y = box.top + 2;
  for (int line = 0; line < 7; ++line) {
    // Line i shows when bit 8 << i is set, from 8 for the organisation to 512 for the time; each
    // shown line moves down 18 pixels, so hidden lines leave no gap.
    if (!(entity_show & (LONG{8} << line)))
      continue;
    ::TextOut(item.hDC, box.left + 3, y, lines[line]->c_str(),
              static_cast<int>(lines[line]->size()));
    y += 18;
  }
  ::SelectObject(item.hDC, previous);
  ::DeleteObject(font);

  // Pictures and ink are drawn on white and laid over the preview by AND, as the seal lays
  // its parts: their white lets the text and each other show through.
  auto lay_over = [&](auto draw) {
    // Each layer is a fresh bitmap the size of the preview, freed once it has been combined.
    HDC layer_dc = ::CreateCompatibleDC(item.hDC);
    HBITMAP layer = ::CreateCompatibleBitmap(item.hDC, width, height);
    HGDIOBJ old_layer = ::SelectObject(layer_dc, layer);
    const RECT whole{0, 0, width, height};
    ::FillRect(layer_dc, &whole, white);
    draw(layer_dc);
    ::BitBlt(item.hDC, box.left, box.top, width, height, layer_dc, 0, 0, SRCAND);
    ::SelectObject(layer_dc, old_layer);
    ::DeleteObject(layer);
    ::DeleteDC(layer_dc);
  };
  auto draw_picture = [&](const std::optional<std::string>& bytes) {
    std::shared_ptr<platform::Picture> picture;
    if (!bytes ||
        FAILED(current.gdi->LoadPicture(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()),
            &picture)) ||
        !picture)
      return; // a picture that cannot be loaded is not drawn
    // PlaceAlong fits the picture's pixel width and height into the preview's width and height
    // separately.
    const render::Placement across = render::PlaceAlong(width, picture->PixelWidth());
    const render::Placement down = render::PlaceAlong(height, picture->PixelHeight());
    lay_over([&](HDC dc) {
      picture->RenderWhole(dc, across.start, down.start, across.length, down.length);
    });
  };
  // Layers go seal, watermarks, then ink; since AND is order-free, the order does not change the
  // picture.
  if (entity_show & kShowSeal) {
    // A seal file takes precedence over a drawn seal.
    if (!files.seal_path.empty())
      draw_picture(ReadFile(files.seal_path));
    else if (!files.drawn_seal.empty())
      draw_picture(crypto_.DecryptText(crypto::SystemKey(), files.drawn_seal));
  }
  if (entity_show & kShowWatermark)
    for (const std::string& path : files.watermark_paths)
      if (!path.empty())
        draw_picture(ReadFile(path));
  if ((entity_show & kShowSignature) && !files.ink_text.empty()) {
    render::InkSet ink;
    // Ink text that does not parse is not drawn.
    if (render::ParseInkText(ink, files.ink_text))
      lay_over([&](HDC dc) { render::DrawInk(ink, dc, width, height); });
  }
  ::DeleteObject(white);
  return TRUE;
}

void LocalSealDialog::OnOK() {
  ReadDisplayFlags();
  // The dialog stays open when the texts cannot be made; MakeDataTexts has already shown why.
  if (MakeDataTexts())
    Dialog::OnOK();
}

bool LocalSealDialog::MakeDataTexts() {
  const std::string key = crypto::SystemKey();
  auto encrypt = [&](const std::optional<std::string>& bytes) {
    // A missing file or a failed encryption gives an empty text.
    return bytes ? crypto_.EncryptToText(key, *bytes).value_or(std::string()) : std::string();
  };
  SealSettings made;
  made.seal_image = files.seal_path.empty() ? files.drawn_seal : encrypt(ReadFile(files.seal_path));
  made.sign_image = files.ink_text;
  // A seal picture or ink must be present; watermarks alone are not enough.
  if (made.seal_image.empty() && made.sign_image.empty()) {
    ShowError(Utf8ToAnsi(st::kNeedSealOrSignature));
    return false;
  }
  made.watermark1 = encrypt(ReadFile(files.watermark_paths[0]));
  made.watermark2 = encrypt(ReadFile(files.watermark_paths[1]));
  made.watermark3 = encrypt(ReadFile(files.watermark_paths[2]));

  platform::CertApi& certs = *platform::Current().certs;
  if (!files.private_key_pem.empty()) {
    // The key a PKCS#12 file brought goes into "MY", where this source signs with it.
    HCERTSTORE my = certs.OpenSystemStore("MY");
    // The store is closed whether or not adding worked.
    const bool added = my && certs.AddCertificate(my, files.cert_der, files.private_key_pem);
    if (my)
      certs.CloseStore(my, 0);
    if (!added) {
      ShowError(Utf8ToAnsi(st::kCertificateUnreadable));
      return false;
    }
  }

  // The signature data: the fixed text signed with the user's certificate of "MY".
  crypto::ExpectedSigner signer;
  crypto::SystemCertStore store(signer, crypto_);
  const std::string signed_path = text::Utf8ToAnsi(Files().TempDirectory()) + "LocalSign.dat";
  // The certificate is found by the settings' user name, and each step runs only if the one before
  // answered 1; Sign gets embed 1 and include_certificate 0.
  const bool signed_ok = store.Open("MY") && store.SelectCert(settings_.user_name) &&
                         store.Sign(Utf8ToAnsi(resources::keytext::kSignedText), signed_path, 1, 0);
  std::optional<std::string> signed_bytes;
  if (signed_ok)
    signed_bytes = ReadFile(signed_path);
  // The signed file is removed whether signing or reading worked or not.
  Files().Remove(platform::NativePath(signed_path));
  if (!signed_bytes) {
    std::string message = Utf8ToAnsi(st::kCannotSign);
    // The store's own message, when there is one, follows on a second line.
    if (!store.error().empty())
      message += "\n" + store.error();
    ShowError(message);
    return false;
  }
  made.sign_data = encrypt(signed_bytes);
  // A certificate chosen in the dialog wins over the one the store selected.
  if (!files.cert_der.empty())
    made.cert_data = encrypt(files.cert_der);
  else if (store.certificate())
    made.cert_data = encrypt(store.certificate()->der);
  store.Close();
  // result is filled only on success; a failed OK leaves it as it was.
  result = std::move(made);
  return true;
}

KeyFileDialog::KeyFileDialog() : Dialog(*resources::LoadDialogTemplate(resources::IDD_KEY_FILE)) {}

BOOL KeyFileDialog::OnInitDialog() {
  ok_.Attach(Window(), IDOK, resources::IDB_OK, resources::IDB_OK_HOT);
  cancel_.Attach(Window(), IDCANCEL, resources::IDB_CANCEL, resources::IDB_CANCEL_HOT);
  // The path field starts with the PKCS#12 file that was chosen.
  SetDlgItemText(resources::IDC_KEY_FILE_PATH, key_path);
  return TRUE;
}

BOOL KeyFileDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == resources::IDC_KEY_FILE_BROWSE && HIWORD(wParam) == BN_CLICKED) {
    auto chosen =
        Windows().GetOpenFileName(Window(), Utf8ToAnsi(st::kKeyFileFilter),
                                  GetDlgItemText(resources::IDC_KEY_FILE_PATH), kOpenFlags);
    if (chosen)
      SetDlgItemText(resources::IDC_KEY_FILE_PATH, *chosen);
    return TRUE;
  }
  return Dialog::OnCommand(wParam, lParam);
}

void KeyFileDialog::OnOK() {
  // Path and password are read only on OK; cancelling leaves both as they were set before.
  key_path = GetDlgItemText(resources::IDC_KEY_FILE_PATH);
  password = GetDlgItemText(resources::IDC_KEY_PASSWORD);
  Dialog::OnOK();
}

bool RunLocalSealDialog(HWND owner, crypto::CryptoLibrary& crypto, SealSettings& settings) {
  LocalSealDialog dialog(crypto, settings);
  // The decrypted copy of an encrypted seal file lives only as long as the choice, however
  // the dialog ends.
  struct TemporaryCopyRemover {
    const LocalSealFiles& files;
    // Runs when the function returns, after the dialog has closed, whether or not OK was pressed.
    ~TemporaryCopyRemover() {
      if (!files.temporary_seal_path.empty())
        Files().Remove(platform::NativePath(files.temporary_seal_path));
    }
  } remover{dialog.files};
  const INT_PTR answer = dialog.DoModal(owner);
  // Any answer but IDOK leaves the caller's settings untouched.
  if (answer != IDOK)
    return false;
  const SealSettings& made = dialog.result;
  // Only the display flags and the made texts are copied; the caller's user texts stay as they
  // were, while source_extra is emptied and seal_time set to 0.
  settings.entity_show = dialog.entity_show;
  settings.seal_image = made.seal_image;
  settings.sign_image = made.sign_image;
  settings.cert_data = made.cert_data;
  settings.watermark1 = made.watermark1;
  settings.watermark2 = made.watermark2;
  settings.watermark3 = made.watermark3;
  settings.sign_data = made.sign_data;
  settings.source_extra.clear();
  settings.seal_time = 0;
  return true;
}

} // namespace veq::dialogs
