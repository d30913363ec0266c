// The menus of the window manager: menu handles, their entries and submenus, and the form in
// which a menu is shown to the Driver. Everything the platform's menu functions do except
// tracking, which needs windows and the Driver and stays with the window manager.
#pragma once

#include "platform/ui/driver.h"
#include "platform/ui/ui_types.h"
#include "platform/wintypes.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace veq::platform {

class MenuTable {
public:
  HMENU Create();
  bool Exists(HMENU menu) const { return menus_.count(Key(menu)) != 0; }
  // The window manager's AppendMenu, EnableMenuItem ... with the same contracts.
  BOOL Append(HMENU menu, UINT flags, UINT_PTR id_or_submenu, const std::string& text);
  UINT Enable(HMENU menu, UINT item, UINT flags);
  DWORD Check(HMENU menu, UINT item, UINT flags);
  UINT State(HMENU menu, UINT item, UINT flags);
  HMENU SubMenu(HMENU menu, int position);
  int ItemCount(HMENU menu) const;
  UINT ItemId(HMENU menu, int position);
  std::string Text(HMENU menu, UINT item, UINT flags);
  BOOL Destroy(HMENU menu);
  // The menu as the user sees it: UTF-8 texts, grayed and checked states, submenus.
  std::vector<MenuItem> Describe(HMENU menu) const;

private:
  struct Entry {
    UINT flags = 0;
    UINT id = 0;
    HMENU submenu = nullptr;
    std::string text;
  };
  struct Menu {
    std::vector<Entry> entries;
  };

  static std::uintptr_t Key(HMENU menu) { return reinterpret_cast<std::uintptr_t>(menu); }
  Menu* Find(HMENU menu);
  const Menu* Find(HMENU menu) const;
  // By position in this menu, or by command id searched through submenus.
  Entry* FindEntry(HMENU menu, UINT item, UINT flags);

  std::map<std::uintptr_t, Menu> menus_;
  std::uintptr_t next_menu_ = 0x20000;
};

} // namespace veq::platform
