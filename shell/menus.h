// The plug-in's menu in the host's menu bar: built from the menu resources
// with its six submenus, its enabled states, check marks and texts brought
// up to date before each showing, the map submenu kept in step with the
// current data descriptor, and a chosen item turned into its command.
#pragma once
#include <cstdint>

#include "support/host_types.h"

constexpr int kMainMenuItems = 27;
constexpr int kSubmenuItems = 4;
constexpr int kMapMenuEntries = 128;  // "Default" and at most 127 maps

// A submenu of the main menu and its item ids (0 where it has no item).
struct PluginSubmenu {
  HostMenu menu;
  int16_t ids[kSubmenuItems];
};

extern HostMenu gMainMenu;
extern int16_t gMainMenuIds[kMainMenuItems];
extern int16_t gMainMenuBarPosition;
extern PluginSubmenu gChangeMarksMenu;
extern PluginSubmenu gClearLinksMenu;
extern PluginSubmenu gSourceMenu;
extern PluginSubmenu gDestinationMenu;
extern PluginSubmenu gEditPreferencesMenu;

// The map submenu: entry 0 is "Default"; entry n shows map n of the
// descriptor. mapItemCount counts the entries in use ("Default" included).
struct MapSubmenu {
  HostMenu menu;
  int16_t mapItemIds[kMapMenuEntries];
  int32_t mapItemCount;
  int16_t checkedMapItem;
  int16_t mapMenuBuilt;
  // The disabled last entry that says more maps exist than the menu holds
  // (0 when all fit).
  int16_t moreMapsItem;
};
extern MapSubmenu gMapMenu;

// Event handlers; each answers 0.
int32_t InstallMenus(void* eventRecord);
int32_t UpdateMenuStates(void* eventRecord);
int32_t DispatchMenuCommand(void* eventRecord);

void RebuildMapSubmenu(void);
void SelectMapFromMenu(int16_t itemId);
bool IsMapMenuItem(int16_t itemId);
// The index 0 to 3 of itemId among the four ids (searched from 3 down), or -1.
int16_t FindMenuItemIndex(int16_t itemId, const int16_t* ids);

// Takes the main menu out of the bar and disposes of it and of its six
// submenus: at shutdown, and at an interface change, after which the next
// menu-build event makes all seven again.
void DisposeAllMenus(void);
