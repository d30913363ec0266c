/*
 * Builds the seal's menu bar on demand through the current platform's window manager. The bar
 * holds one popup, "Seal", with the seal commands, and that popup holds a nested verification
 * submenu. Each item's text is written in UTF-8 and converted to ANSI as it is appended.
 */
#include "src/resources/menus.h"

#include "platform/platform.h"
#include "platform/text/text.h"
#include "platform/ui/ui_types.h"
#include "platform/ui/window_manager.h"

namespace veq::resources {

HMENU LoadMenuResource(int id) {
  // IDR_SEAL_MENU (301) is the only id known here; any other id creates no menu and gives null.
  if (id != IDR_SEAL_MENU)
    return nullptr;
  platform::WindowManager& windows = *platform::Current().windows;
  auto add = [&](HMENU menu, UINT command, const char* utf8) {
    windows.AppendMenu(menu, MF_STRING, command, text::Utf8ToAnsi(utf8));
  };
  // The verification submenu is built first because the main popup adds it with MF_POPUP, which
  // takes the submenu's handle in place of a command id.
  HMENU verify = windows.CreatePopupMenu();
  add(verify, ID_SEAL_VERIFY_BINDING, "签章和文档绑定(&B)");
  windows.AppendMenu(verify, MF_SEPARATOR, 0, "");
  add(verify, ID_SEAL_VERIFY_OWN_CERTIFICATE, "签章和证书绑定(自校验)(&F)");
  add(verify, ID_SEAL_VERIFY_CHOSEN_CERTIFICATE, "签章和证书绑定(签章单位提供的公钥)(&P)");

  HMENU popup = windows.CreatePopupMenu();
  add(popup, ID_SEAL_SEAL, "签章(&S)");
  windows.AppendMenu(popup, MF_SEPARATOR, 0, "");
  add(popup, ID_SEAL_INFORMATION, "签章信息(&I)");
  add(popup, ID_SEAL_CERTIFICATE, "签章证书(&C)");
  windows.AppendMenu(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(verify),
                     text::Utf8ToAnsi("验证(&V)"));
  add(popup, ID_SEAL_MOVE, "移动签章(&M)");
  windows.AppendMenu(popup, MF_SEPARATOR, 0, "");
  add(popup, ID_SEAL_DELETE, "删除签章(&D)");
  windows.AppendMenu(popup, MF_SEPARATOR, 0, "");
  add(popup, ID_SEAL_ABOUT, "关于...(&A)");

  HMENU bar = windows.CreateMenu();
  // The bar has this popup as its only item, so it is the first popup a caller looks for.
  windows.AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), "Seal");
  return bar;
}

} // namespace veq::resources
