/*
 * Shows the seal's context menu and runs the chosen command. Items that need seal content or
 * images are greyed before the menu is tracked, and the command runs after the menu is destroyed.
 * Dialogs, the server, the key, the local certificate store and the document companion are reached
 * through a ContextMenuSeams set; DefaultContextMenuSeams fills it unless the caller passes its
 * own. ProveSealer gates deletion by the seal's source, and a control without sealed content needs
 * no proof.
 */
#include "src/operations/context_menu.h"

#include "platform/platform.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "platform/ui/ui_types.h"
#include "platform/ui/window_manager.h"
#include "src/control/seal_control.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/electronic_key.h"
#include "src/crypto/system_cert_store.h"
#include "src/crypto/system_keys.h"
#include "src/dialogs/about_dialog.h"
#include "src/dialogs/password_dialog.h"
#include "src/dialogs/seal_info_dialog.h"
#include "src/entity/seal_entity.h"
#include "src/operations/certificate_check.h"
#include "src/operations/print_control.h"
#include "src/operations/sealing.h"
#include "src/operations/verification.h"
#include "src/resources/menus.h"
#include "src/resources/strings.h"
#include "src/resources/texts.h"
#include "src/sources/server_data.h"

namespace veq::operations {

namespace {

using namespace resources;

platform::WindowManager& Windows() {
  return *platform::Current().windows;
}

std::string Ansi(const char* utf8) {
  return text::Utf8ToAnsi(utf8);
}

// Opens the seal's certificate with the system's viewer: the file in the temporary folder
// under CertName, written from CertData when it is not there yet, and left in place.
void OpenCertificate(control::SealControl& control) {
  const entity::SealEntity& entity = control.Entity();
  if (entity.CertData.empty()) {
    control.ShowMessage(Ansi(resources::texts::kSealHasNoCertificate), LoadString(IDS_CAPTION_INFO),
                        MB_OK | MB_ICONINFORMATION);
    return;
  }
  // The name comes from the document; only a plain file name may become a path.
  if (!entity::IsPlainFileName(entity.CertName))
    return;
  platform::FileSystem& files = *platform::Current().files;
  // The certificate file is written only when it is absent, so an existing file of that name is
  // opened as it is.
  const std::string path = files.TempDirectory() + text::AnsiToUtf8(entity.CertName);
  if (!files.Exists(path)) {
    crypto::CryptoLibrary library;
    // DecryptText with the system key restores the file bytes. A failure there or in the write
    // ends the command without a message.
    auto bytes = library.DecryptText(crypto::SystemKey(), entity.CertData);
    if (!bytes || !files.WriteAll(path, *bytes))
      return;
  }
  platform::Current().shell->Open(path);
}

// The move command: the system must drag whole windows for a seal to follow the mouse, so a
// setting that drags outlines only is corrected first, and the user is told to log on again.
void StartMove(control::SealControl& control) {
  const std::string desktop = "Control Panel\\Desktop";
  auto drag_full = platform::ReadStringValue(HKEY_CURRENT_USER, desktop, "DragFullWindows");
  // Only the exact value "1" is rewritten to "0". That call shows a message and does not enter
  // move mode, so the command has to be chosen again.
  if (drag_full && *drag_full == "1") {
    platform::WriteStringValue(HKEY_CURRENT_USER, desktop, "DragFullWindows", "0");
    control.ShowMessage(Ansi(resources::texts::kDragSettingFixed),
                        LoadString(IDS_CAPTION_ATTENTION), MB_OK | MB_ICONINFORMATION);
    return;
  }
  control.SetFlag(&control::ControlFlags::move_mode, true);
}

// Creates the document companion, tells it the container title and makes one call on it.
// False when the companion cannot be made or a call fails.
bool CallCompanion(control::SealControl& control,
                   const std::function<HRESULT(ISealCompanion&)>& call) {
  com::ScopedComInit com_init;
  com::ComPtr<ISealCompanion> companion;
  // The companion is created in process, inside a COM initialisation that lasts for the whole
  // call.
  if (FAILED(CoCreateInstance(control::CLSID_SealCompanion, nullptr, CLSCTX_INPROC_SERVER,
                              control::IID_ISealCompanion, companion.PutVoid())) ||
      !companion)
    return false;
  com::Bstr title = com::Bstr::FromAnsi(control.ContainerTitle());
  // The container title is set before the call, and a failure here skips the call.
  if (FAILED(companion->SetContainerTitle(title.Get())))
    return false;
  return SUCCEEDED(call(*companion));
}

std::optional<std::string> SignWithLocalCertificate(control::SealControl& control,
                                                    const std::string& user_name,
                                                    const std::string& text, std::string& error) {
  crypto::CryptoLibrary library;
  crypto::SystemCertStore store(*control.ExpectedSigner(), library);
  const std::string path = platform::AnsiPath(platform::TempFilePath("VEQSFN.dat"));
  std::optional<std::string> result;
  // Each step runs only if the one before it succeeded. The signed file is read back and encrypted
  // with the system key, so the result can be compared with the stored SignData.
  if (store.Open("MY") && store.SelectCert(user_name) && store.CheckValidity(0) &&
      store.Sign(text, path, 1, 0)) {
    auto bytes = platform::Current().files->ReadAll(platform::NativePath(path));
    if (bytes)
      result = library.EncryptToText(crypto::SystemKey(), *bytes);
  }
  // The store's error text is passed out on success too, and the store is closed either way.
  error = store.error();
  store.Close();
  return result;
}

void ShowSealInformation(control::SealControl& control, const ContextMenuSeams& seams) {
  const entity::SealEntity& entity = control.Entity();
  if (!seams.seal_info)
    return;
  entity::SealEntity snapshot;
  // Applying the snapshot to a fresh entity gives the dialog only the snapshot fields; the seal
  // data and all other members keep their defaults.
  entity::ApplySnapshot(entity::TakeSnapshot(entity), snapshot);
  seams.seal_info(control.Window(), snapshot, entity::HasSealContent(entity), entity.Resealed == 1,
                  entity.Invalid == 1);
}

void ShowProofFailure(control::SealControl& control, const std::string& text, int caption_id,
                      UINT icon) {
  const std::string caption = LoadString(caption_id);
  control.SetLastMessage(text, caption);
  control.ShowMessage(text, caption, MB_OK | icon);
}

// The delete command: the sealer's proof, the companion's removal of the seal, and the
// companion's call that follows every delete. A failing companion call ends the command.
void DeleteSeal(control::SealControl& control, const ContextMenuSeams& seams) {
  if (ProveSealer(control, seams)) {
    // The hand_off flag is set before the companion removes the seal. A missing or failed removal
    // returns before the after-removal call.
    control.SetFlag(&control::ControlFlags::hand_off, true);
    if (!seams.remove_seal || !seams.remove_seal(control))
      return;
  }
  if (seams.after_removal)
    seams.after_removal(control);
}

void CheckChosenCertificate(control::SealControl& control) {
  // The dialog suggests the signer's name with ".CER". Cancelling yields no path, and nothing is
  // checked.
  auto path =
      Windows().GetOpenFileName(control.Window(), Ansi(resources::texts::kCertificateFileFilter),
                                control.Entity().UserName + ".CER",
                                OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
  if (path)
    CheckCertificate(control, 1, *path);
}

void RunCommand(control::SealControl& control, UINT command, const ContextMenuSeams& seams) {
  switch (command) {
  case ID_SEAL_SEAL:
    SealAndUpload(control, seams.sealing);
    break;
  case ID_SEAL_INFORMATION:
    ShowSealInformation(control, seams);
    break;
  case ID_SEAL_DELETE:
    DeleteSeal(control, seams);
    break;
  case ID_SEAL_ABOUT:
    if (seams.about)
      seams.about(control.Window());
    break;
  case ID_SEAL_CERTIFICATE:
    OpenCertificate(control);
    break;
  case ID_SEAL_VERIFY_BINDING:
  case ID_SEAL_VERIFY_HIDDEN: {
    // CheckBinding writes its failure code into fail, which the menu does not read.
    LONG fail = 0;
    CheckBinding(control, &fail); // no message: the redraw shows the result
    break;
  }
  case ID_SEAL_VERIFY_OWN_CERTIFICATE:
    CheckCertificate(control, 0, std::string());
    break;
  case ID_SEAL_VERIFY_CHOSEN_CERTIFICATE:
    CheckChosenCertificate(control);
    break;
  case ID_SEAL_MOVE:
    StartMove(control);
    break;
  default:
    // Anything else (and no choice) does nothing.
    break;
  }
}

} // namespace

ContextMenuSeams DefaultContextMenuSeams() {
  ContextMenuSeams seams;
  seams.seal_info = dialogs::RunSealInfoDialog;
  seams.about = dialogs::ShowAbout;
  seams.ask_password = dialogs::AskPassword;
  // Server proof passes only when CheckUserRights returns exactly 1.
  seams.check_server_password = [](const std::string& user_ident, const std::string& user_name,
                                   const std::string& server, const std::string& password) {
    return sources::CGetESealServerData().CheckUserRights(server, user_name, password,
                                                          user_ident) == 1;
  };
  seams.check_key = [](const std::string& pin, const std::string& user_name) {
    // The key opened as sealing opens it, and its seal data valid for the sealer now.
    crypto::CryptoLibrary library;
    crypto::ElectronicKey key(library);
    // An empty string means the key proved the sealer; otherwise the key's error text is what
    // ProveSealer shows.
    if (key.Open(pin, 0, 0) && key.ValidateSealData(user_name, 0))
      return std::string();
    return key.error();
  };
  seams.remove_seal = [](control::SealControl& control) {
    return CallCompanion(control, [](ISealCompanion& c) { return c.RemoveSealControl(); });
  };
  seams.after_removal = [](control::SealControl& control) {
    return CallCompanion(control, [](ISealCompanion& c) {
      LONG result = 0;
      return c.AfterSealRemoval(0, 0, &result);
    });
  };
  return seams;
}

bool ProveSealer(control::SealControl& control, const ContextMenuSeams& seams) {
  const entity::SealEntity& entity = control.Entity();
  // A control without sealed content passes the proof at once.
  if (!entity::HasSealContent(entity))
    return true;
  const std::string prompt = Ansi(resources::texts::kEnterPassword);
  switch (entity.m_lSealFunction) {
  case 0: {
    // A cancelled prompt or a missing seam gives no password, which fails the same way as a wrong
    // one.
    auto password = seams.ask_password ? seams.ask_password(control.Window(), prompt)
                                       : std::optional<std::string>();
    if (password && seams.check_server_password &&
        seams.check_server_password(entity.UserIdent, entity.UserName, entity.SealServer,
                                    *password))
      return true;
    ShowProofFailure(control, LoadString(IDS_WRONG_PASSWORD), IDS_CAPTION_ATTENTION,
                     MB_ICONWARNING);
    return false;
  }
  case 1: {
    auto pin = seams.ask_password ? seams.ask_password(control.Window(), prompt)
                                  : std::optional<std::string>();
    // The failure text starts as the key-read message, which is used when there is no PIN or no
    // checker.
    std::string error = LoadString(IDS_KEY_READ_FAILED);
    if (pin && seams.check_key)
      error = seams.check_key(*pin, entity.UserName);
    if (error.empty())
      return true;
    ShowProofFailure(control, error, IDS_CAPTION_ATTENTION, MB_ICONWARNING);
    return false;
  }
  case 2: {
    const std::string fixed_text = Ansi(resources::texts::kFixedSignText);
    std::string error;
    // Local proof signs a fixed text with the sealer's certificate and requires the encrypted
    // result to equal the stored SignData exactly.
    std::optional<std::string> signed_text =
        seams.sign_with_local_certificate
            ? seams.sign_with_local_certificate(entity.UserName, fixed_text, error)
            : SignWithLocalCertificate(control, entity.UserName, fixed_text, error);
    if (signed_text && *signed_text == entity.SignData)
      return true;
    // A signature that differs replaces the store's error with the not-the-sealer text. A failed
    // signing keeps the store's error.
    if (signed_text)
      error = Ansi(resources::texts::kNotTheSealersCertificate);
    ShowProofFailure(control, error, IDS_CAPTION_ERROR, MB_ICONERROR);
    return false;
  }
  default:
    return false; // no source that could prove anybody
  }
}

void ShowContextMenu(control::SealControl& control, LPARAM position) {
  ShowContextMenu(control, position, DefaultContextMenuSeams());
}

void ShowContextMenu(control::SealControl& control, LPARAM position,
                     const ContextMenuSeams& seams) {
  // While the control is busy, no menu opens and menu_open is cleared.
  if (control.Flags().busy) {
    control.SetFlag(&control::ControlFlags::menu_open, false);
    return;
  }
  control.SetFlag(&control::ControlFlags::menu_open, true);
  platform::WindowManager& windows = Windows();
  RECT window_rect{};
  windows.GetWindowRect(control.Window(), &window_rect);
  // The position holds offsets inside the window. With the window at (100, 200) and position
  // 0x00140030, the menu opens at (148, 220).
  const int x = window_rect.left + LOWORD(static_cast<std::uintptr_t>(position));
  const int y = window_rect.top + HIWORD(static_cast<std::uintptr_t>(position));

  HMENU bar = LoadMenuResource(IDR_SEAL_MENU);
  HMENU popup = bar ? windows.GetSubMenu(bar, 0) : nullptr;
  UINT command = 0;
  if (popup) {
    const entity::SealEntity& entity = control.Entity();
    // Sealed content greys the move command, so a sealed seal cannot be moved from the menu.
    if (entity::HasSealContent(entity))
      windows.EnableMenuItem(popup, ID_SEAL_MOVE, MF_GRAYED);
    if (!entity::HasSealImages(entity)) {
      for (UINT item : {ID_SEAL_CERTIFICATE, ID_SEAL_INFORMATION, ID_SEAL_VERIFY_BINDING,
                        ID_SEAL_VERIFY_OWN_CERTIFICATE, ID_SEAL_VERIFY_CHOSEN_CERTIFICATE})
        windows.EnableMenuItem(popup, item, MF_GRAYED);
    }
    // With TPM_RETURNCMD the call returns the chosen id instead of posting it. A return of 0 means
    // nothing was chosen, and RunCommand ignores it.
    command = static_cast<UINT>(windows.TrackPopupMenu(
        popup, TPM_LEFTALIGN | TPM_RETURNCMD | TPM_NONOTIFY, x, y, 0, control.Window(), nullptr));
  }
  if (bar)
    windows.DestroyMenu(bar);
  // When the menu resource or its popup could not be loaded, command stays 0 and RunCommand does
  // nothing.
  RunCommand(control, command, seams);
  control.SetFlag(&control::ControlFlags::menu_open, false);
  // The delete command leaves the control to the companion, which may have removed it.
  if (command != ID_SEAL_DELETE)
    control.Refresh();
}

} // namespace veq::operations
