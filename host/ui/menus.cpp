// Host menus: a title and items {command id, text, separator, submenu,
// enabled, checked}; command ids come from one counter and are never given
// out twice. Menus put in the bar are found by their items' paths.
#include <algorithm>
#include <map>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/core/utf8.h"
#include "host/ui/interface.h"

namespace vyhost {
namespace {

// Bar entries and submenu links hold ids, not pointers, so every use looks the menu up here again
// and a disposed one is simply not found.
std::map<HostMenu, MenuModel> gMenus;
int16_t gNextCommandId = 1000;
std::vector<HostMenu> gBar;

// The lookup for host calls, which records a miss as misuse; FindMenu is the silent one, for walks
// where a missing menu is ordinary.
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

// The pointer goes into the items vector, so it must not be kept across an append or a removal.
// Separators match by their id too.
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

MenuItemModel* ItemAnywhere(int16_t commandId) {
  for (auto& entry : gMenus)
    if (MenuItemModel* item = Item(&entry.second, commandId)) return item;
  return nullptr;
}

// Every "&" is dropped, even a doubled one: "&File" gives "File", and "Save && Close" gives "Save
// Close" with two spaces.
std::string WithoutMnemonics(const std::u16string& text) {
  std::u16string out;
  for (char16_t c : text)
    if (c != u'&') out += c;
  return ToUtf8(out);
}

void AddTree(HostMenu menu, int depth, std::string* out) {
  const MenuModel* m = FindMenu(menu);
  // The depth limit ends the recursion when a menu is attached somewhere beneath itself. The bar's
  // items start at depth 1, so eight levels are printed at most.
  if (!m || depth > 8) return;
  for (const MenuItemModel& item : m->items) {
    out->append(2 * depth, ' ');
    if (item.separator) {
      *out += "-\n";
      continue;
    }
    *out += WithoutMnemonics(item.text);
    if (!item.enabled) *out += " [disabled]";
    if (item.checked) *out += " [checked]";
    *out += "\n";
    if (item.submenu) AddTree(item.submenu, depth + 1, out);
  }
}

}  // namespace

std::vector<HostMenu> MenuBar() { return gBar; }

const MenuItemModel* FindMenuItem(int16_t commandId) { return ItemAnywhere(commandId); }

int16_t FindMenuItemByPath(const std::string& path) {
  // A path needs a menu and at least one item; a title alone answers 0.
  size_t slash = path.find('/');
  if (slash == std::string::npos) return 0;
  std::string first = path.substr(0, slash);
  for (HostMenu menu : gBar) {
    const MenuModel* m = FindMenu(menu);
    // The first menu with a matching title decides: if a later step fails there, the search
    // answers 0 without trying another menu of the same title.
    if (!m || WithoutMnemonics(m->title) != first) continue;
    std::string rest = path.substr(slash + 1);
    for (;;) {
      size_t next = rest.find('/');
      // On the last step next is npos and substr takes all that is left. "Tools/Export/Text" looks
      // for "Export" in the menu Tools, then for "Text" in that item's submenu. An item whose own
      // text holds a "/" can't be reached this way.
      std::string step = rest.substr(0, next);
      const MenuItemModel* found = nullptr;
      for (const MenuItemModel& item : m->items)
        if (!item.separator && WithoutMnemonics(item.text) == step) {
          found = &item;
          break;
        }
      if (!found) return 0;
      if (next == std::string::npos) return found->commandId;
      m = FindMenu(found->submenu);
      if (!m) return 0;
      rest = rest.substr(next + 1);
    }
  }
  return 0;
}

std::string MenuTree() {
  std::string out;
  for (HostMenu menu : gBar) {
    const MenuModel* m = FindMenu(menu);
    if (!m) continue;
    out += WithoutMnemonics(m->title) + "\n";
    AddTree(menu, 1, &out);
  }
  return out;
}

OSErr HostInsertMenuInBar(HostMenu menu, HostString title, int16_t code, int16_t* outPosition) {
  MenuModel* m = Menu(menu, "putting in the bar");
  std::u16string t;
  if (!m || !outPosition || !Text(title, &t)) return kParamErr;
  if (std::find(gBar.begin(), gBar.end(), menu) != gBar.end()) {
    RecordMisuse("a menu put in the bar twice");
    return kParamErr;
  }
  // The title given here replaces the one from HostNewMenu, and FindMenuItemByPath matches against
  // it from now on.
  m->title = t;
  // Added before the position is worked out, so the count includes this menu: with code 11 the
  // first menu gets 12 and the second 13.
  gBar.push_back(menu);
  // Positions count after the host's own menus, which are code 11's anchor.
  *outPosition = (int16_t)(code + gBar.size());
  return 0;
}

OSErr HostRemoveMenuFromBar(HostMenu menu, int16_t position) {
  auto it = std::find(gBar.begin(), gBar.end(), menu);
  if (it == gBar.end()) {
    RecordMisuse("removing a menu that is not in the bar");
    return kParamErr;
  }
  // Only the place in the bar goes; the menu and its items live on until HostDisposeMenu.
  gBar.erase(it);
  return 0;
}

int16_t HostCountMenuItems(HostMenu menu) {
  MenuModel* m = Menu(menu, "counting items");
  return m ? (int16_t)m->items.size() : 0;
}

OSErr HostRemoveMenuItem(HostMenu menu, int16_t commandId) {
  MenuModel* m = Menu(menu, "removing an item");
  if (!m) return kParamErr;
  auto it = std::find_if(m->items.begin(), m->items.end(),
                         [&](const MenuItemModel& item) { return item.commandId == commandId; });
  // A missing item is answered with an error but not recorded as misuse, unlike an unknown menu.
  if (it == m->items.end()) return kParamErr;
  m->items.erase(it);
  return 0;
}

OSErr HostGetMenuItemText(HostMenu menu, int16_t commandId, HostString* outText) {
  MenuModel* m = Menu(menu, "reading an item's text");
  if (!m || !outText) return kParamErr;
  *outText = 0;
  MenuItemModel* item = Item(m, commandId);
  if (!item) return kParamErr;
  if (AllocationShouldFail()) return kMemFullErr;
  *outText = MakeString(item->text);
  return 0;
}

void HostEnableMenuItem(HostMenu menu, int16_t commandId, int16_t enable) {
  MenuModel* m = Menu(menu, "enabling an item");
  // With no result to return, an id the menu doesn't have is passed over silently; an unknown menu
  // has already been recorded by Menu.
  MenuItemModel* item = m ? Item(m, commandId) : nullptr;
  if (item) item->enabled = enable != 0;
}

void HostCheckMenuItem(HostMenu menu, int16_t commandId, int16_t check) {
  MenuModel* m = Menu(menu, "checking an item");
  MenuItemModel* item = m ? Item(m, commandId) : nullptr;
  if (item) item->checked = check != 0;
}

const MenuModel* FindMenu(HostMenu menu) {
  auto it = gMenus.find(menu);
  return it == gMenus.end() ? nullptr : &it->second;
}

OSErr HostNewMenu(HostString title, HostMenu* outMenu) {
  if (!outMenu) return kParamErr;
  *outMenu = 0;
  std::u16string t;
  if (!Text(title, &t)) return kParamErr;
  // Tested after the arguments but before the menu is made, so a simulated shortage leaves nothing
  // behind and the caller's id stays 0.
  if (AllocationShouldFail()) return kMemFullErr;
  HostMenu id = NewId();
  gMenus[id].title = t;
  *outMenu = id;
  return 0;
}

void HostDisposeMenu(HostMenu menu) {
  if (!gMenus.erase(menu)) RecordMisuse("disposal of a stale or unknown menu " + std::to_string(menu));
  // A disposed menu leaves the bar with it.
  gBar.erase(std::remove(gBar.begin(), gBar.end(), menu), gBar.end());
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
  // The id must lie below the counter: once 1000 and 1001 are given out, 1002 is still refused. It
  // must also be free in all menus, not just this one, because FindMenuItem searches by id alone
  // and stops at the first match.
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
  // The id is stored without the checks an ordinary item gets; HostRemoveMenuItem can take the
  // separator out by it.
  item.separator = true;
  m->items.push_back(item);
  return 0;
}

OSErr HostSetItemSubmenu(HostMenu menu, int16_t commandId, HostMenu submenu) {
  MenuModel* m = Menu(menu, "attaching a submenu");
  if (!m || !Menu(submenu, "attaching as a submenu")) return kParamErr;
  MenuItemModel* item = Item(m, commandId);
  if (!item) return kParamErr;
  // Only the id is stored, replacing any earlier link. Disposing of the submenu later doesn't
  // clear it; MenuTree then prints nothing beneath the item.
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
  gBar.clear();
  // Numbering starts over, so command ids from before the reset must not be used afterwards: new
  // items will get the same numbers.
  gNextCommandId = 1000;
}

void LiveMenuObjects(std::vector<std::string>& out) {
  // Each menu not yet disposed of counts, whether it is in the bar, attached as a submenu or
  // neither.
  for (auto& entry : gMenus) out.push_back("menu " + std::to_string(entry.first));
}

}  // namespace vyhost
