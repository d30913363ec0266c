#include "src/operations/context_menu.h"

#include "platform/platform.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "platform/ui/ui_types.h"
#include "platform/ui/window_manager.h"
#include "src/control/seal_control.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_keys.h"
#include "src/entity/seal_entity.h"
#include "src/operations/certificate_check.h"
#include "src/operations/sealing.h"
#include "src/operations/verification.h"
#include "src/resources/menus.h"
#include "src/resources/strings.h"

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
    control.ShowMessage(Ansi("本签章没有证书!"), LoadString(IDS_CAPTION_INFO),
                        MB_OK | MB_ICONINFORMATION);
    return;
  }
  // The name comes from the document; only a plain file name may become a path.
  if (!entity::IsPlainFileName(entity.CertName))
    return;
  platform::FileSystem& files = *platform::Current().files;
  const std::string path = files.TempDirectory() + text::AnsiToUtf8(entity.CertName);
  if (!files.Exists(path)) {
    crypto::CryptoLibrary library;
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
  if (drag_full && *drag_full == "1") {
    platform::WriteStringValue(HKEY_CURRENT_USER, desktop, "DragFullWindows", "0");
    control.ShowMessage(
        Ansi("当前设置会影响签章移动的效果，系统已自动修正，请您注销或重新启动计算机。"),
        LoadString(IDS_CAPTION_ATTENTION), MB_OK | MB_ICONINFORMATION);
    return;
  }
  control.SetFlag(&control::ControlFlags::move_mode, true);
}

void CheckChosenCertificate(control::SealControl& control) {
  auto path = Windows().GetOpenFileName(control.Window(), Ansi("证书文件 (DER编码 X.509)|*.CER||"),
                                        control.Entity().UserName + ".CER",
                                        OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
  if (path)
    CheckCertificate(control, 1, *path);
}

void RunCommand(control::SealControl& control, UINT command) {
  switch (command) {
  case ID_SEAL_SEAL:
    SealAndUpload(control);
    break;
  case ID_SEAL_CERTIFICATE:
    OpenCertificate(control);
    break;
  case ID_SEAL_VERIFY_BINDING:
  case ID_SEAL_VERIFY_HIDDEN: {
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
    // The seal information, delete and about commands come with their dialogs; anything
    // else (and no choice) does nothing.
    break;
  }
}

} // namespace

void ShowContextMenu(control::SealControl& control, LPARAM position) {
  if (control.Flags().busy) {
    control.SetFlag(&control::ControlFlags::menu_open, false);
    return;
  }
  control.SetFlag(&control::ControlFlags::menu_open, true);
  platform::WindowManager& windows = Windows();
  RECT window_rect{};
  windows.GetWindowRect(control.Window(), &window_rect);
  const int x = window_rect.left + LOWORD(static_cast<std::uintptr_t>(position));
  const int y = window_rect.top + HIWORD(static_cast<std::uintptr_t>(position));

  HMENU bar = LoadMenuResource(IDR_SEAL_MENU);
  HMENU popup = bar ? windows.GetSubMenu(bar, 0) : nullptr;
  UINT command = 0;
  if (popup) {
    const entity::SealEntity& entity = control.Entity();
    if (entity::HasSealContent(entity))
      windows.EnableMenuItem(popup, ID_SEAL_MOVE, MF_GRAYED);
    if (!entity::HasSealImages(entity)) {
      for (UINT item : {ID_SEAL_CERTIFICATE, ID_SEAL_INFORMATION, ID_SEAL_VERIFY_BINDING,
                        ID_SEAL_VERIFY_OWN_CERTIFICATE, ID_SEAL_VERIFY_CHOSEN_CERTIFICATE})
        windows.EnableMenuItem(popup, item, MF_GRAYED);
    }
    command = static_cast<UINT>(windows.TrackPopupMenu(
        popup, TPM_LEFTALIGN | TPM_RETURNCMD | TPM_NONOTIFY, x, y, 0, control.Window(), nullptr));
  }
  if (bar)
    windows.DestroyMenu(bar);
  RunCommand(control, command);
  control.SetFlag(&control::ControlFlags::menu_open, false);
  // The delete command leaves the control to the companion, which may have removed it.
  if (command != ID_SEAL_DELETE)
    control.Refresh();
}

} // namespace veq::operations
