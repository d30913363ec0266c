/*
 * Keeps menus in a map keyed by handle value; handles are counter values cast to HMENU, not
 * addresses. Each entry holds masked state flags, a command id or a submenu handle, and ANSI text.
 * Enable, Check, State and Text all find entries through FindEntry: by position within one menu,
 * or by command id searched through submenus. Describe turns the tree into the driver's MenuItem
 * form with UTF-8 texts.
 */
#include "platform/ui/menu_table.h"

#include "platform/text/text.h"

namespace veq::platform {

namespace {

// All bits set: what Enable, State and ItemId return when no entry is found.
constexpr UINT kNoItem = static_cast<UINT>(-1);

} // namespace

HMENU MenuTable::Create() {
  // Handles go up by 4 from 0x20000, so the first menu is 0x20004, and next_menu_ only grows.
  next_menu_ += 4;
  menus_[next_menu_] = Menu{};
  return reinterpret_cast<HMENU>(next_menu_);
}

MenuTable::Menu* MenuTable::Find(HMENU menu) {
  auto found = menus_.find(Key(menu));
  return found == menus_.end() ? nullptr : &found->second;
}

const MenuTable::Menu* MenuTable::Find(HMENU menu) const {
  auto found = menus_.find(Key(menu));
  return found == menus_.end() ? nullptr : &found->second;
}

MenuTable::Entry* MenuTable::FindEntry(HMENU menu, UINT item, UINT flags) {
  Menu* target = Find(menu);
  if (!target)
    return nullptr;
  // A lookup by position stays in this menu and does not descend. A negative int position cast to
  // UINT becomes huge and fails the bound.
  if (flags & MF_BYPOSITION)
    return item < target->entries.size() ? &target->entries[item] : nullptr;
  // A lookup by id is depth-first, so an item inside a submenu can be reached through the parent's
  // handle, and the first match wins.
  for (Entry& entry : target->entries) {
    if (entry.submenu) {
      if (Entry* inner = FindEntry(entry.submenu, item, flags))
        return inner;
    } else if (!(entry.flags & MF_SEPARATOR) && entry.id == item) {
      return &entry;
    }
  }
  return nullptr;
}

BOOL MenuTable::Append(HMENU menu, UINT flags, UINT_PTR id_or_submenu, const std::string& text) {
  Menu* target = Find(menu);
  if (!target)
    return FALSE;
  Entry entry;
  // Only these five state bits are kept; other bits such as MF_BYPOSITION or MF_STRING are
  // dropped.
  entry.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR);
  if (flags & MF_POPUP) {
    HMENU submenu = reinterpret_cast<HMENU>(id_or_submenu);
    if (!Find(submenu) || submenu == menu)
      return FALSE;
    entry.submenu = submenu;
  } else if (!(flags & MF_SEPARATOR)) {
    entry.id = static_cast<UINT>(id_or_submenu);
  }
  // Separators keep neither text nor id.
  if (!(flags & MF_SEPARATOR))
    entry.text = text;
  target->entries.push_back(std::move(entry));
  return TRUE;
}

UINT MenuTable::Enable(HMENU menu, UINT item, UINT flags) {
  Entry* entry = FindEntry(menu, item, flags);
  if (!entry)
    return kNoItem;
  UINT previous = entry->flags & (MF_GRAYED | MF_DISABLED);
  // Only the gray and disable bits are replaced. For an entry with MF_GRAYED|MF_CHECKED, enabling
  // with flags 0 leaves MF_CHECKED and returns MF_GRAYED.
  entry->flags = (entry->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return previous;
}

DWORD MenuTable::Check(HMENU menu, UINT item, UINT flags) {
  Entry* entry = FindEntry(menu, item, flags);
  if (!entry)
    return static_cast<DWORD>(-1);
  DWORD previous = entry->flags & MF_CHECKED;
  // Only MF_CHECKED is replaced, and its previous state is returned (MF_CHECKED or 0).
  entry->flags = (entry->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  return previous;
}

UINT MenuTable::State(HMENU menu, UINT item, UINT flags) {
  Entry* entry = FindEntry(menu, item, flags);
  // This returns the stored masked flags, which include MF_POPUP for a submenu entry.
  return entry ? entry->flags : kNoItem;
}

HMENU MenuTable::SubMenu(HMENU menu, int position) {
  Entry* entry = FindEntry(menu, static_cast<UINT>(position), MF_BYPOSITION);
  return entry ? entry->submenu : nullptr;
}

int MenuTable::ItemCount(HMENU menu) const {
  const Menu* target = Find(menu);
  return target ? static_cast<int>(target->entries.size()) : -1;
}

UINT MenuTable::ItemId(HMENU menu, int position) {
  Entry* entry = FindEntry(menu, static_cast<UINT>(position), MF_BYPOSITION);
  // Submenu entries and positions out of range give kNoItem; a separator gives its id, 0.
  return entry && !entry->submenu ? entry->id : kNoItem;
}

std::string MenuTable::Text(HMENU menu, UINT item, UINT flags) {
  Entry* entry = FindEntry(menu, item, flags);
  return entry ? entry->text : std::string();
}

BOOL MenuTable::Destroy(HMENU menu) {
  auto found = menus_.find(Key(menu));
  if (found == menus_.end())
    return FALSE;
  // Submenu handles are copied out before the erase, since the entries live in the erased node. A
  // submenu that is already gone only makes its own Destroy call return FALSE.
  std::vector<HMENU> submenus;
  for (const Entry& entry : found->second.entries)
    if (entry.submenu)
      submenus.push_back(entry.submenu);
  menus_.erase(found);
  for (HMENU submenu : submenus)
    Destroy(submenu);
  return TRUE;
}

std::vector<MenuItem> MenuTable::Describe(HMENU menu) const {
  std::vector<MenuItem> items;
  const Menu* target = Find(menu);
  if (!target)
    return items;
  for (const Entry& entry : target->entries) {
    MenuItem item;
    // Submenu entries always report id 0.
    item.id = entry.submenu ? 0 : entry.id;
    item.text = veq::text::AnsiToUtf8(entry.text);
    item.separator = (entry.flags & MF_SEPARATOR) != 0;
    item.enabled = !(entry.flags & (MF_GRAYED | MF_DISABLED));
    item.checked = (entry.flags & MF_CHECKED) != 0;
    if (entry.submenu)
      item.submenu = Describe(entry.submenu);
    items.push_back(std::move(item));
  }
  return items;
}

} // namespace veq::platform
