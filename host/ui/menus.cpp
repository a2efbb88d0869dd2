// Host menus: a title and items {command id, text, separator, submenu};
// command ids come from one counter and are never given out twice.
#include <map>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/ui/interface.h"

namespace vyhost {
namespace {

std::map<HostMenu, MenuModel> gMenus;
int16_t gNextCommandId = 1000;

MenuModel* Menu(HostMenu menu, const char* operation) {
  auto it = gMenus.find(menu);
  if (it == gMenus.end()) {
    RecordMisuse(std::string(operation) + " of a stale or unknown menu " + std::to_string(menu));
    return nullptr;
  }
  return &it->second;
}

bool Text(HostString s, std::u16string* out) {
  if (StringText(s, out)) return true;
  RecordMisuse("a stale or unknown string passed to a menu");
  return false;
}

MenuItemModel* Item(MenuModel* m, int16_t commandId) {
  for (MenuItemModel& item : m->items)
    if (item.commandId == commandId) return &item;
  return nullptr;
}

bool CommandIdInUse(int16_t commandId) {
  for (auto& entry : gMenus)
    if (Item(&entry.second, commandId)) return true;
  return false;
}

}  // namespace

const MenuModel* FindMenu(HostMenu menu) {
  auto it = gMenus.find(menu);
  return it == gMenus.end() ? nullptr : &it->second;
}

OSErr HostNewMenu(HostString title, HostMenu* outMenu) {
  if (!outMenu) return kParamErr;
  *outMenu = 0;
  std::u16string t;
  if (!Text(title, &t)) return kParamErr;
  if (AllocationShouldFail()) return kMemFullErr;
  HostMenu id = NewId();
  gMenus[id].title = t;
  *outMenu = id;
  return 0;
}

void HostDisposeMenu(HostMenu menu) {
  if (!gMenus.erase(menu)) RecordMisuse("disposal of a stale or unknown menu " + std::to_string(menu));
}

OSErr HostNewMenuCommandId(int16_t* outId) {
  if (!outId) return kParamErr;
  *outId = gNextCommandId++;
  return 0;
}

OSErr HostAppendMenuItem(HostMenu menu, HostString text, int16_t commandId) {
  MenuModel* m = Menu(menu, "appending an item");
  MenuItemModel item;
  if (!m || !Text(text, &item.text)) return kParamErr;
  if (commandId <= 0 || commandId >= gNextCommandId || CommandIdInUse(commandId)) {
    RecordMisuse("menu item with a command id the host did not give out, or one in use");
    return kParamErr;
  }
  item.commandId = commandId;
  m->items.push_back(item);
  return 0;
}

OSErr HostAppendMenuSeparator(HostMenu menu, int16_t commandId) {
  MenuModel* m = Menu(menu, "appending a separator");
  if (!m) return kParamErr;
  MenuItemModel item;
  item.commandId = commandId;
  item.separator = true;
  m->items.push_back(item);
  return 0;
}

OSErr HostSetItemSubmenu(HostMenu menu, int16_t commandId, HostMenu submenu) {
  MenuModel* m = Menu(menu, "attaching a submenu");
  if (!m || !Menu(submenu, "attaching as a submenu")) return kParamErr;
  MenuItemModel* item = Item(m, commandId);
  if (!item) return kParamErr;
  item->submenu = submenu;
  return 0;
}

OSErr HostSetMenuItemText(HostMenu menu, int16_t commandId, HostString text) {
  MenuModel* m = Menu(menu, "setting an item's text");
  std::u16string t;
  if (!m || !Text(text, &t)) return kParamErr;
  MenuItemModel* item = Item(m, commandId);
  if (!item) return kParamErr;
  item->text = t;
  return 0;
}

void ResetMenus() {
  gMenus.clear();
  gNextCommandId = 1000;
}

void LiveMenuObjects(std::vector<std::string>& out) {
  for (auto& entry : gMenus) out.push_back("menu " + std::to_string(entry.first));
}

}  // namespace vyhost
