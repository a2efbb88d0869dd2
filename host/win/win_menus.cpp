// Windows menus loaded from a module's menu resources (the item tree of
// resource_container.h), and the queries over them. Each loaded menu lives
// until DestroyMenu; its popups go with it.
#include <cstring>
#include <map>
#include <memory>

#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/win/modules.h"
#include "support/record.h"
#include "support/win_api.h"

namespace vyhost {
namespace {

// Turns a module's menu resource into a table of menus under made-up handles and answers the menu
// calls from that table. LoadMenuA finds the resource, and ParseItems walks its bytes depth first,
// giving each popup level a handle and an entry of its own that names the loaded menu as its root.
// The queries look a handle up with Find, which records a misuse when the table does not hold it.
// DestroyMenu and the leak report use the root to tell a loaded menu from its popups.
struct WinMenu {
  struct Item {
    uint16_t flags = 0;
    uint16_t id = 0;
    std::string text;
    HMENU popup = nullptr;
  };
  std::vector<Item> items;
  HMENU root = nullptr;  // the loaded menu this one belongs to
};

std::map<HMENU, WinMenu> gMenus;
uintptr_t gNextMenu = 0x9000;

// Reads one level of items; false on bytes that end too soon.
bool ParseItems(const std::vector<uint8_t>& d, size_t* pos, HMENU root, HMENU* out, int depth) {
  // The loaded menu is depth 0, so 17 nested levels pass; the limit bounds the recursion when the
  // data opens popup after popup.
  if (depth > 16) return false;
  HMENU menu = (HMENU)gNextMenu++;
  // A map reference stays valid while nested calls insert more menus, so m.root can still be read
  // later in the loop.
  WinMenu& m = gMenus[menu];
  m.root = root ? root : menu;
  for (;;) {
    // The position is at most the data size, so this unsigned subtraction cannot wrap.
    if (d.size() - *pos < 4) return false;
    WinMenu::Item item;
    item.flags = RecGetU16(d.data(), (int)*pos);
    item.id = RecGetU16(d.data(), (int)*pos + 2);
    *pos += 4;
    size_t end = *pos;
    while (end < d.size() && d[end]) end++;
    if (end >= d.size()) return false;
    item.text.assign((const char*)d.data() + *pos, end - *pos);
    *pos = end + 1;
    bool last = item.flags & 0x0080;
    // A popup's items follow its own text directly, before the next item of this level, so the
    // nested call moves the shared position past them.
    if (item.flags & 0x0010) {
      HMENU popup = nullptr;
      if (!ParseItems(d, pos, m.root, &popup, depth + 1)) return false;
      item.popup = popup;
    }
    gMenus[menu].items.push_back(item);
    if (last) break;
  }
  *out = menu;
  return true;
}

WinMenu* Find(HMENU menu, const char* call) {
  auto it = gMenus.find(menu);
  if (it == gMenus.end()) {
    RecordMisuse(std::string(call) + " of an unknown or destroyed menu");
    return nullptr;
  }
  return &it->second;
}

const WinMenu::Item* ItemOf(WinMenu* m, UINT item, UINT flags) {
  if (flags & MF_BYPOSITION) return item < m->items.size() ? &m->items[item] : nullptr;
  // By id, only this level is searched: the first match wins and popups are passed over.
  for (const auto& i : m->items)
    if (i.id == item && !i.popup) return &i;
  return nullptr;
}

}  // namespace

void ResetWindowMenus() {
  gMenus.clear();
  gNextMenu = 0x9000;
}

void LiveWindowMenuObjects(std::vector<std::string>& out) {
  for (auto& entry : gMenus)
    if (entry.second.root == entry.first) out.push_back("Windows menu (LoadMenuA without DestroyMenu)");
}

}  // namespace vyhost

using namespace vyhost;

extern "C" HMENU LoadMenuA(HINSTANCE instance, LPCSTR name) {
  uintptr_t id = (uintptr_t)name;
  if (id >= 0x10000) return nullptr;  // menus are named by number only
  const std::vector<vyres::Resource>* rs = ModuleResources(instance);
  if (!rs) return nullptr;
  for (const auto& r : *rs) {
    if (r.type != vyres::kTypeMenu || r.id != (int32_t)id) continue;
    size_t pos = 0;
    HMENU menu = nullptr;
    // Handles are given out in sequence, so those from here up to gNextMenu belong to this parse
    // and can be dropped if it fails.
    uintptr_t first = gNextMenu;
    if (ParseItems(r.data, &pos, nullptr, &menu, 0) && pos == r.data.size()) return menu;
    // Damaged resource: forget what was parsed.
    for (uintptr_t m = first; m < gNextMenu; m++) gMenus.erase((HMENU)m);
    return nullptr;
  }
  return nullptr;
}

extern "C" HMENU GetSubMenu(HMENU menu, int position) {
  WinMenu* m = Find(menu, "GetSubMenu");
  if (!m || position < 0 || position >= (int)m->items.size()) return nullptr;
  return m->items[position].popup;
}

extern "C" int GetMenuItemCount(HMENU menu) {
  WinMenu* m = Find(menu, "GetMenuItemCount");
  return m ? (int)m->items.size() : -1;
}

extern "C" int GetMenuStringA(HMENU menu, UINT item, LPSTR out, int maxCount, UINT flags) {
  WinMenu* m = Find(menu, "GetMenuStringA");
  const WinMenu::Item* i = m ? ItemOf(m, item, flags) : nullptr;
  if (!i) return 0;
  int n = (int)i->text.size();
  if (!out || maxCount <= 0) return n;
  // One byte is kept for the terminator: a maxCount of 8 copies at most 7 characters.
  if (n > maxCount - 1) n = maxCount - 1;
  std::memcpy(out, i->text.data(), n);
  out[n] = 0;
  return n;
}

extern "C" UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  WinMenu* m = Find(menu, "GetMenuState");
  const WinMenu::Item* i = m ? ItemOf(m, item, flags) : nullptr;
  if (!i) return (UINT)-1;
  UINT state = 0;
  if (i->flags & 0x0800) state |= MF_SEPARATOR;
  // The popup's item count goes above the low byte: two items add 0x200 to MF_POPUP.
  if (i->popup) state |= MF_POPUP | ((UINT)GetMenuItemCount(i->popup) << 8);
  return state;
}

extern "C" BOOL DestroyMenu(HMENU menu) {
  WinMenu* m = Find(menu, "DestroyMenu");
  if (!m) return 0;
  // Copied first, since the loop erases the entry m points to; a popup's handle takes its whole
  // tree along.
  HMENU root = m->root;
  for (auto it = gMenus.begin(); it != gMenus.end();)
    it = it->second.root == root ? gMenus.erase(it) : std::next(it);
  return 1;
}
