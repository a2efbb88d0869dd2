// The plug-in's menu (see the header): menu 29550 with 27 items and the
// submenus 29640, 29650, 29660, 29670, 29700 and 29710, each made from the
// Windows menu resource of that number.
#include "shell/menus.h"

#include <cstring>
#include <initializer_list>

#include "data/data_descriptor.h"
#include "links/link_storage.h"
#include "shell/commands.h"
#include "shell/data_sources.h"
#include "shell/shell_globals.h"
#include "shell/palette.h"
#include "shell/settings.h"
#include "support/host_interface.h"
#include "support/host_strings.h"
#include "support/record.h"
#include "support/windows_services.h"
#if VY_HOST == 6
#include "host6/host6_strings.h"
#endif

// Builds the plug-in's menu, keeps its texts, check marks and enabled items in step with the
// document, the descriptor and the data sources, and turns a chosen item id into a command.
// InstallMenus fills the globals below, and the other functions find items through them: a main
// item by its fixed index, a submenu entry by its place. An id of 0 stands for an item that does
// not exist. The map submenu is filled later, by UpdateMenuStates. DisposeAllMenus zeroes
// everything, after which updates and commands do nothing until the menus are installed again.
HostMenu gMainMenu = 0;
// Host ids by item index. The host reports a choice by id, so DispatchMenuCommand compares against
// these, while the rest of the code names items by their ITEM_ index.
int16_t gMainMenuIds[kMainMenuItems];
// Filled when the menu goes into the bar and handed back to the host when it is taken out again.
int16_t gMainMenuBarPosition = 0;
PluginSubmenu gChangeMarksMenu;
PluginSubmenu gClearLinksMenu;
PluginSubmenu gSourceMenu;
PluginSubmenu gDestinationMenu;
PluginSubmenu gEditPreferencesMenu;
// Place n in mapItemIds belongs to map n of the descriptor. Place 0 is the entry that comes with
// the resource; the later ones are made and removed by RebuildMapSubmenu.
MapSubmenu gMapMenu;

namespace {

constexpr int16_t kMainMenuResource = 29550;
constexpr int16_t kMenuStrings = 29550;
enum : int16_t {
  MENUSTR_SHOW_PALETTE = 1,
  MENUSTR_HIDE_PALETTE = 2,
  MENUSTR_SHOW_MARKERS = 3,
  MENUSTR_HIDE_MARKERS = 4,
  MENUSTR_DEFAULT_MAP = 5,
  MENUSTR_MORE_MAPS = 6,
};
constexpr int16_t kMenuBarCode = 11;
constexpr int16_t kTextTool = 1;

// Main menu items by index.
enum : int {
  // These are places in gMainMenuIds and so follow the order of the items in the menu resource: an
  // item inserted there shifts the number of each one after it.
  ITEM_PALETTE = 0,
  ITEM_MARKERS = 1,
  ITEM_CHANGE_MARKS = 2,
  ITEM_CLEAR_LINKS = 3,
  ITEM_DATA_DESCRIPTOR = 5,
  ITEM_MAPS = 6,
  ITEM_IGNORE_PICTURES = 8,
  ITEM_IGNORE_HIDDEN_LAYERS = 9,
  ITEM_SOURCE = 11,
  // The three update commands use their command number as the item index, so such a number has to
  // fit both the menu resource and RunUpdateCommand.
  ITEM_UPDATE_DOCUMENT = COMMAND_UPDATE_DOCUMENT,
  ITEM_DESTINATION = 14,
  ITEM_CREATE_DATA = COMMAND_CREATE_DATA,
  ITEM_UPDATE_DATA = COMMAND_UPDATE_DATA,
  ITEM_CREATE_DATA_FILE = 18,
  ITEM_OPEN_DATA_FILE = 19,
  ITEM_CLOSE_DATA_FILE = 20,
  ITEM_OPEN_ODBC = 22,
  ITEM_CLOSE_ODBC = 23,
  ITEM_PREFERENCES = 25,
  ITEM_ABOUT = 26,
};

// The Turn Change Marks entries' sub-commands (bit 0 on, bit 1 current
// descriptor only), in entry order.
constexpr int16_t kChangeMarkCommands[kSubmenuItems] = {3, 1, 2, 0};

int16_t MainId(int index) { return gMainMenuIds[index]; }

// Menu texts go to the host as its strings; host 6 takes counted 8-bit ones.
void SetItemText(HostMenu menu, int16_t id, const UChar* text) {
#if VY_HOST == 6
  uint8_t counted[kCountedSize];
  (void)SetCountedFromText(counted, 0, (int32_t)std::strlen(text), text);  // always 0
  (void)Host6SetMenuItemText(menu, id, counted);  // the item keeps its text
#else
  HostString s = 0;
  // The string made here stays with this function, which disposes it below whether or not the host
  // took the text.
  if (NewHostStringOfUText(text, &s) != 0) return;  // the item keeps its text
  (void)HostSetMenuItemText(menu, id, s);  // as above
  HostDisposeString(s);
#endif
}

void SetItemTextFromList(HostMenu menu, int16_t id, int16_t entry) {
  UChar text[256];
  LoadStrqUString(text, 256, kMenuStrings, entry);
  SetItemText(menu, id, text);
}

// Without a settings record this gives 0, so the toggles show unchecked and the marker item offers
// to show the markers.
int16_t SettingI16(int offset) {
  const uint8_t* rec = SettingsRecord();
  return rec ? RecGetI16(rec, offset) : 0;
}

// Check marks take the setting's low byte.
int16_t CheckOf(int offset) { return (int16_t)(SettingI16(offset) & 0xFF); }

// The texts name what a choice would do next, so an open palette gives the "hide" text. The caller
// says whether it is open, because at installation only the saved setting is used, and later the
// window itself.
void SetMarkerAndPaletteTexts(bool paletteOpen) {
  SetItemTextFromList(gMainMenu, MainId(ITEM_PALETTE),
                      paletteOpen ? MENUSTR_HIDE_PALETTE : MENUSTR_SHOW_PALETTE);
  SetItemTextFromList(gMainMenu, MainId(ITEM_MARKERS),
                      SettingI16(SETTINGS_SHOW_LINK_MARKERS) ? MENUSTR_HIDE_MARKERS
                                                             : MENUSTR_SHOW_MARKERS);
}

void CheckToggles(void) {
  HostCheckMenuItem(gMainMenu, MainId(ITEM_IGNORE_PICTURES), CheckOf(SETTINGS_IGNORE_PICTURES));
  HostCheckMenuItem(gMainMenu, MainId(ITEM_IGNORE_HIDDEN_LAYERS),
                    CheckOf(SETTINGS_IGNORE_HIDDEN_LAYERS));
}

void Enable(int index, bool enable) { HostEnableMenuItem(gMainMenu, MainId(index), enable ? 1 : 0); }

// Loads Windows menu resourceId and makes it a host menu; false when the
// resource is missing or the host menu cannot be made.
// Menu items are appended with a text that the host takes as a string
// object, or in host 6 counted.
#if VY_HOST == 6
constexpr uint8_t kPlaceholderText[] = {3, 'f', 'o', 'o'};
// One name for the append call of both builds, so that RebuildMapSubmenu reads the same in each.
// The id is chosen by the caller.
OSErr AppendMenuText(HostMenu menu, const uint8_t* text, int16_t id) { return Host6AppendMenuItem(menu, text, id); }
#else
OSErr AppendMenuText(HostMenu menu, HostString text, int16_t id) { return HostAppendMenuItem(menu, text, id); }
#endif

// On success the caller owns the menu and the title. On an error from the host both are released
// and set to 0 here, but outIds is not cleared. A missing resource leaves all outputs untouched,
// so the caller must have set them to 0 before.
bool MakeMenu(int16_t resourceId, HostMenu* outMenu, int16_t* outIds, MenuTitleOut outTitle) {
  // A resource number is passed in place of a name pointer, as Windows allows for numbered
  // resources.
  HMENU winMenu = LoadMenuA(gModuleInstance, (LPCSTR)(uintptr_t)resourceId);
  if (!winMenu) return false;
  int16_t err = CreateHostMenuFromWinMenu(outMenu, outIds, outTitle, winMenu);
  (void)DestroyMenu(winMenu);  // the host menu is a copy
  if (err != 0) {
    // The conversion can fail after the host menu exists, so what was made has to be let go.
    if (*outMenu) HostDisposeMenu(*outMenu);
    *outMenu = 0;
#if VY_HOST != 6
    if (outTitle && *outTitle) HostDisposeString(*outTitle);
#endif
    // In the host 6 build this sets the length byte of the caller's buffer, which makes it an
    // empty counted text.
    if (outTitle) *outTitle = 0;
    return false;
  }
  return true;
}

// Fills *menu and ids together or leaves the submenu out: when the main item does not take the
// menu, both are zeroed, so later lookups find neither a menu nor an id of it.
void AttachSubmenu(int16_t resourceId, int mainIndex, HostMenu* menu, int16_t* ids, int capacity) {
  // A resource's items beyond the room the menu keeps ids for are not made.
  int16_t made[kMapMenuEntries] = {};
  if (!MakeMenu(resourceId, menu, made, nullptr)) return;
  // capacity may not exceed kMapMenuEntries, the size of made. The map submenu passes 1 and keeps
  // only its first entry, since its other places are filled per descriptor.
  std::memcpy(ids, made, (size_t)capacity * sizeof(int16_t));
  if (HostSetItemSubmenu(gMainMenu, MainId(mainIndex), *menu) != 0) {
    // The submenu hangs on no item at this point, so nothing else would dispose it.
    HostDisposeMenu(*menu);
    *menu = 0;
    std::memset(ids, 0, (size_t)capacity * sizeof(int16_t));
  }
}

void DisposeSubmenu(PluginSubmenu* submenu) {
  if (submenu->menu) HostDisposeMenu(submenu->menu);
  // Clears the ids with the menu, so that a stale id cannot match a later command.
  std::memset(submenu, 0, sizeof *submenu);
}

bool HasDocument(void) { return HostGetCurrentDocId() != -1; }

// A text box under the text tool with a non-empty selection.
bool HasTextSelection(void) {
  // The document is checked first, so the host is asked for a current box only when there is one
  // that could hold it.
  if (!HasDocument()) return false;
  HostItem box = HostGetCurrentBox();
  if (!box || !HostIsTextBox(box) || HostGetCurrentTool() != kTextTool) return false;
  HostStory story = 0;
  int32_t start = 0, end = 0, length = 0;
  // A story that cannot be read counts as no selection. Equal ends are a mere insertion point: 5
  // to 5 gives false, 5 to 9 true.
  if (HostGetBoxStory(box, &story, &start, &end, &length) != 0) return false;
  return start != end;
}

// Unchecks the entry of the kind before the change and checks the one of
// the kind after it.
void SwitchKind(PluginSubmenu* submenu, int16_t index, void (*set)(int32_t), int32_t (*get)(void)) {
  // Read before the setter runs, since afterwards the old kind, whose mark must go, is no longer
  // known.
  int32_t before = get();
  if (before < kSubmenuItems && submenu->ids[before]) HostCheckMenuItem(submenu->menu, submenu->ids[before], 0);
  set(index);
  // Asks again instead of using index, so the mark goes to the kind really in force, even if the
  // setter did not take the choice.
  int32_t after = get();
  if (after < kSubmenuItems && submenu->ids[after]) HostCheckMenuItem(submenu->menu, submenu->ids[after], 1);
}

void UpdateKindMenu(PluginSubmenu* submenu, int32_t kind) {
  if (!submenu->menu) return;
  constexpr int kOnlineEntry = 1;
  if (submenu->ids[kOnlineEntry]) HostEnableMenuItem(submenu->menu, submenu->ids[kOnlineEntry], 1);
  // Writes each entry's mark, on or off, so at most one stays checked whatever was checked before;
  // a kind without an entry leaves none.
  for (int i = 0; i < kSubmenuItems; i++)
    if (submenu->ids[i]) HostCheckMenuItem(submenu->menu, submenu->ids[i], i == kind ? 1 : 0);
}

}  // namespace

// The place of the id, or -1. Places holding 0 are skipped, so itemId 0 finds nothing. ids must
// have kSubmenuItems places, which is why the map entries have a search of their own.
int16_t FindMenuItemIndex(int16_t itemId, const int16_t* ids) {
  for (int16_t i = kSubmenuItems - 1; i >= 0; i--)
    if (ids[i] && ids[i] == itemId) return i;
  return -1;
}

bool IsMapMenuItem(int16_t itemId) {
  // Places of maps without an entry hold 0 and would otherwise match.
  if (!itemId) return false;
  // The count first comes from the host and may be larger than the array, hence the second bound.
  for (int32_t n = 0; n < gMapMenu.mapItemCount && n < kMapMenuEntries; n++)
    if (gMapMenu.mapItemIds[n] == itemId) return true;
  return false;
}

int32_t InstallMenus(void*) {
  std::memset(gMainMenuIds, 0, sizeof gMainMenuIds);
#if VY_HOST == 6
  uint8_t title[kCountedSize];
  if (!MakeMenu(kMainMenuResource, &gMainMenu, gMainMenuIds, title)) return 0;
  OSErr inBar = Host6InsertMenuInBar(gMainMenu, title, kMenuBarCode, &gMainMenuBarPosition);
#else
  HostString title = 0;
  if (!MakeMenu(kMainMenuResource, &gMainMenu, gMainMenuIds, &title)) return 0;
  OSErr inBar = HostInsertMenuInBar(gMainMenu, title, kMenuBarCode, &gMainMenuBarPosition);
  // Disposed whether or not the bar took the menu; only the menu itself depends on inBar.
  HostDisposeString(title);
#endif
  if (inBar != 0) {
    // A menu the bar refused is of no use to anyone.
    HostDisposeMenu(gMainMenu);
    gMainMenu = 0;
  }
  // Submenus need the main menu's items to hang on, so none is made without it. The answer stays
  // 0, and the other entry points check gMainMenu for themselves.
  if (!gMainMenu) return 0;
  AttachSubmenu(29640, ITEM_PREFERENCES, &gEditPreferencesMenu.menu, gEditPreferencesMenu.ids, kSubmenuItems);
  AttachSubmenu(29650, ITEM_MAPS, &gMapMenu.menu, gMapMenu.mapItemIds, 1);
  gMapMenu.mapItemCount = gMapMenu.menu ? HostCountMenuItems(gMapMenu.menu) : 0;
  gMapMenu.checkedMapItem = gMapMenu.mapItemIds[0];
  gMapMenu.moreMapsItem = 0;
  // The maps are left for the first UpdateMenuStates; until then only the resource's own entry is
  // known, and it counts as the checked one.
  gMapMenu.mapMenuBuilt = 0;
  AttachSubmenu(29660, ITEM_CHANGE_MARKS, &gChangeMarksMenu.menu, gChangeMarksMenu.ids, kSubmenuItems);
  AttachSubmenu(29670, ITEM_CLEAR_LINKS, &gClearLinksMenu.menu, gClearLinksMenu.ids, kSubmenuItems);
  AttachSubmenu(29700, ITEM_SOURCE, &gSourceMenu.menu, gSourceMenu.ids, kSubmenuItems);
  AttachSubmenu(29710, ITEM_DESTINATION, &gDestinationMenu.menu, gDestinationMenu.ids, kSubmenuItems);
  // Goes by the saved setting, not by a window; UpdateMenuStates replaces the text by what
  // gPaletteWindow says.
  SetMarkerAndPaletteTexts(SettingI16(SETTINGS_PALETTE_SHOWN) != 0);
  CheckToggles();
  return 0;
}

int32_t UpdateMenuStates(void*) {
  if (!gMainMenu) return 0;
  bool document = HasDocument();
  bool descriptor = HasDataDescriptor();
  SetMarkerAndPaletteTexts(gPaletteWindow != 0);

  if (document && gChangeMarksMenu.menu) {
    Enable(ITEM_CHANGE_MARKS, true);
    // Entries 0 and 2 send the commands 3 and 2, the two with bit 1 set, which concern the current
    // descriptor and so need one. Entries 1 and 3 need only a document.
    for (int entry : {0, 2})
      if (gChangeMarksMenu.ids[entry])
        HostEnableMenuItem(gChangeMarksMenu.menu, gChangeMarksMenu.ids[entry], descriptor ? 1 : 0);
  } else {
    Enable(ITEM_CHANGE_MARKS, false);
  }
  if (document && gClearLinksMenu.menu) {
    Enable(ITEM_CLEAR_LINKS, true);
    if (gClearLinksMenu.ids[0])
      HostEnableMenuItem(gClearLinksMenu.menu, gClearLinksMenu.ids[0], HasTextSelection() ? 1 : 0);
  } else {
    Enable(ITEM_CLEAR_LINKS, false);
  }

  // Filling the submenu means removing and appending host items, so it is done once and again only
  // after the flag was cleared, not at each update.
  if (!gMapMenu.mapMenuBuilt) {
    RebuildMapSubmenu();
    // Set even when there was no descriptor to fill from. DispatchMenuCommand clears it when the
    // user's choice changed the descriptor, and the next update then fills the submenu.
    gMapMenu.mapMenuBuilt = 1;
  }
  CheckToggles();
  // These work between the document and the data, so they need both a document and a descriptor;
  // the snapshot and ODBC items below need only the descriptor.
  for (int item : {ITEM_UPDATE_DOCUMENT, ITEM_CREATE_DATA, ITEM_UPDATE_DATA}) Enable(item, document && descriptor);
  Enable(ITEM_MAPS, descriptor && gMapMenu.menu);
  Enable(ITEM_CREATE_DATA_FILE, descriptor);
  Enable(ITEM_OPEN_DATA_FILE, descriptor);
  // Slot 0 of the open data sources is the snapshot, slot 1 the ODBC connection. An open source
  // checks its "open" item and enables its "close" item.
  bool snapshotOpen = gOpenDataSources[0] != nullptr;
  HostCheckMenuItem(gMainMenu, MainId(ITEM_OPEN_DATA_FILE), snapshotOpen ? 1 : 0);
  Enable(ITEM_CLOSE_DATA_FILE, snapshotOpen);
  UpdateKindMenu(&gSourceMenu, GetDataSourceKind());
  UpdateKindMenu(&gDestinationMenu, GetDataDestinationKind());
  Enable(ITEM_OPEN_ODBC, descriptor);
  bool odbcOpen = gOpenDataSources[1] != nullptr;
  HostCheckMenuItem(gMainMenu, MainId(ITEM_OPEN_ODBC), odbcOpen ? 1 : 0);
  Enable(ITEM_CLOSE_ODBC, odbcOpen);
  return 0;
}

// Replaces the entries after the first by one for each further map of the descriptor, then checks
// the current map's. With three maps, places 1 and 2 are filled and the count becomes 3. Without a
// submenu or a descriptor the old entries stay.
void RebuildMapSubmenu(void) {
  if (!gMapMenu.menu || !gCurrentDataDescriptor) return;
  UChar current[64];
  GetCurrentMapName(gCurrentDataDescriptor, current);
  // Starts at 1 because place 0 is the resource's own entry, which is kept and stands for map 0.
  for (int32_t n = 1; n < gMapMenu.mapItemCount && n < kMapMenuEntries; n++) {
    if (gMapMenu.mapItemIds[n]) (void)HostRemoveMenuItem(gMapMenu.menu, gMapMenu.mapItemIds[n]);  // entries the host lost are gone already
    gMapMenu.mapItemIds[n] = 0;
  }
  if (gMapMenu.moreMapsItem) (void)HostRemoveMenuItem(gMapMenu.menu, gMapMenu.moreMapsItem);  // as above
  gMapMenu.moreMapsItem = 0;
  // The first entry is checked unless a later map turns out to be the current one.
  gMapMenu.checkedMapItem = gMapMenu.mapItemIds[0];
  UChar defaultName[64];
  bool defaultCurrent = GetMapNameAt(gCurrentDataDescriptor, 0, defaultName) &&
                        UStrCompareNoCase(defaultName, current) == 0;
#if VY_HOST == 6
  const uint8_t* placeholder = kPlaceholderText;
#else
  HostString placeholder = 0;
  (void)NewHostStringOfUText(UTEXT("foo"), &placeholder);  // without it no map gets an entry
#endif
  int32_t n = 1;
  UChar name[64];
  for (; n < kMapMenuEntries && GetMapNameAt(gCurrentDataDescriptor, n, name); n++) {
    // Skips the entry but still counts the map. A place has to stay equal to the map's index,
    // since SelectMapFromMenu passes it to SelectMapAt; closing the gap would select the wrong
    // map.
    if (!placeholder) continue;
    int16_t id = 0;
    if (HostNewMenuCommandId(&id) != 0) continue;  // this map gets no entry
    if (AppendMenuText(gMapMenu.menu, placeholder, id) != 0) continue;
    gMapMenu.mapItemIds[n] = id;
    // The entry was appended with the placeholder text and gets its name only here; if the host
    // does not take the name, "foo" stays.
    SetItemText(gMapMenu.menu, id, name);
    // Names are compared without regard to case, and the first match wins: once checkedMapItem has
    // left the first entry, a later map of the same name is not checked too.
    if (!defaultCurrent && current[0] && UStrCompareNoCase(current, name) == 0 &&
        gMapMenu.checkedMapItem == gMapMenu.mapItemIds[0])
      gMapMenu.checkedMapItem = id;
  }
  // Includes maps whose entry could not be made; their places hold 0 and are passed over wherever
  // the ids are used.
  gMapMenu.mapItemCount = n;
  // Maps beyond the menu's room are not shown; a disabled last entry says so.
  if (n == kMapMenuEntries && GetMapNameAt(gCurrentDataDescriptor, n, name) && placeholder) {
    int16_t id = 0;
    if (HostNewMenuCommandId(&id) == 0 && AppendMenuText(gMapMenu.menu, placeholder, id) == 0) {
      // Kept apart from mapItemIds, so IsMapMenuItem does not take it for a map; the next rebuild
      // removes it through this field.
      gMapMenu.moreMapsItem = id;
      SetItemTextFromList(gMapMenu.menu, id, MENUSTR_MORE_MAPS);
      HostEnableMenuItem(gMapMenu.menu, id, 0);
    }
  }
#if VY_HOST != 6
  if (placeholder) HostDisposeString(placeholder);
#endif
  for (int32_t k = 0; k < gMapMenu.mapItemCount; k++)
    if (gMapMenu.mapItemIds[k])
      HostCheckMenuItem(gMapMenu.menu, gMapMenu.mapItemIds[k], gMapMenu.mapItemIds[k] == gMapMenu.checkedMapItem);
}

// The entry's map is found by its place, not its text: a map may itself be
// named "Default".
void SelectMapFromMenu(int16_t itemId) {
  int32_t index = -1;
  for (int32_t n = 0; n < gMapMenu.mapItemCount && n < kMapMenuEntries; n++)
    if (gMapMenu.mapItemIds[n] == itemId) index = n;
  // The index is tested first, so SelectMapAt is not called with -1. If the map cannot be
  // selected, the mark stays on the old entry.
  if (index < 0 || !SelectMapAt(index)) return;
  // Unchecking comes before checking: when the entry already checked is chosen again, the other
  // order would leave it without a mark.
  if (gMapMenu.checkedMapItem) HostCheckMenuItem(gMapMenu.menu, gMapMenu.checkedMapItem, 0);
  HostCheckMenuItem(gMapMenu.menu, itemId, 1);
  gMapMenu.checkedMapItem = itemId;
}

int32_t DispatchMenuCommand(void* eventRecord) {
  if (!eventRecord || !gMainMenu) return 0;
  // The chosen item's id is the 16-bit value at byte 8 of the event record.
  int16_t id = RecGetI16((const uint8_t*)eventRecord, 8);
  // Items that were not made have the id 0, so a 0 let through would match the first of them.
  if (!id) return 0;
  if (id == MainId(ITEM_PALETTE)) {
    TogglePalette();
  } else if (id == MainId(ITEM_MARKERS)) {
    ToggleLinkMarkers();
  } else if (id == MainId(ITEM_DATA_DESCRIPTOR)) {
    // The bit tells whether this choice changed the descriptor; a request
    // the palette has not taken yet stays.
    uint16_t pending = gPaletteRefresh & PALREFRESH_DATA_DESCRIPTOR;
    // Cleared so that the bit, if set afterwards, comes from this choice. With a request pending
    // and the choice cancelled, changed is false, yet the request is put back.
    gPaletteRefresh &= (uint16_t)~PALREFRESH_DATA_DESCRIPTOR;
    ChooseDataDescriptor();
    bool changed = (gPaletteRefresh & PALREFRESH_DATA_DESCRIPTOR) != 0;
    gPaletteRefresh |= pending;
    // A map submenu still to be filled stays so.
    if (changed) gMapMenu.mapMenuBuilt = 0;
  } else if (id == MainId(ITEM_CREATE_DATA)) {
    // The last argument says whether records may be created: 1 here, the user's setting when
    // updating data, and 0 when the document is updated.
    RunUpdateCommand(COMMAND_CREATE_DATA, UPDATE_OP_DATA_FROM_DOC, GetDataDestinationKind(), 1);
  } else if (id == MainId(ITEM_UPDATE_DATA)) {
    RunUpdateCommand(COMMAND_UPDATE_DATA, UPDATE_OP_DATA_FROM_DOC, GetDataDestinationKind(),
                     SettingI16(SETTINGS_CREATE_RECORDS));
  } else if (id == MainId(ITEM_UPDATE_DOCUMENT)) {
    RunUpdateCommand(COMMAND_UPDATE_DOCUMENT, UPDATE_OP_DOC_FROM_DATA, GetDataSourceKind(), 0);
  } else if (id == MainId(ITEM_IGNORE_PICTURES)) {
    ToggleIgnorePictures();
  } else if (id == MainId(ITEM_IGNORE_HIDDEN_LAYERS)) {
    ToggleIgnoreHiddenLayers();
  } else if (id == MainId(ITEM_CREATE_DATA_FILE)) {
    (void)OpenSnapshotFile(true, true, false);  // its session tells the user what happened
  } else if (id == MainId(ITEM_OPEN_DATA_FILE)) {
    (void)OpenSnapshotFile(false, false, false);  // as above
  } else if (id == MainId(ITEM_CLOSE_DATA_FILE)) {
    CloseSnapshotFile(false);
  } else if (id == MainId(ITEM_OPEN_ODBC)) {
    (void)OpenOdbcConnection(false);  // as above
  } else if (id == MainId(ITEM_CLOSE_ODBC)) {
    CloseOdbcConnection(false);
  } else if (id == MainId(ITEM_ABOUT)) {
    ShowAboutBox();
  } else if (int16_t i = FindMenuItemIndex(id, gChangeMarksMenu.ids); i >= 0) {
    // The place found is turned into a command by the table: the first entry sends 3, the last 0.
    SetChangeMarks(kChangeMarkCommands[i]);
  } else if (gClearLinksMenu.ids[0] && id == gClearLinksMenu.ids[0]) {
    HostItem box = HostGetCurrentBox();
    int16_t begun = HostBeginUndoAction(gUndoNameClearLinks, 0);
    (void)RemoveAllTextLinks(box);  // a box without links has nothing to clear
    // An undo action is ended only if the host really began one, which it reports with 1.
    if (begun == 1) HostEndUndoAction();
  } else if (int16_t p = FindMenuItemIndex(id, gEditPreferencesMenu.ids); p >= 0) {
    // The three kinds of pane entries start at pane 3, so the first entry passes 3 and the second
    // 4.
    OpenPreferences((int16_t)(3 + p));
  } else if (int16_t s = FindMenuItemIndex(id, gSourceMenu.ids); s >= 0) {
    SwitchKind(&gSourceMenu, s, SetDataSourceKind, GetDataSourceKind);
  } else if (int16_t d = FindMenuItemIndex(id, gDestinationMenu.ids); d >= 0) {
    SwitchKind(&gDestinationMenu, d, SetDataDestinationKind, GetDataDestinationKind);
  } else if (IsMapMenuItem(id)) {
    SelectMapFromMenu(id);
  }
  return 0;
}

// May be called again or without any menu installed, since each handle is tested and then zeroed.
// It runs both at shut-down and before the interface is set up anew.
void DisposeAllMenus(void) {
  if (gMainMenu) {
    (void)HostRemoveMenuFromBar(gMainMenu, gMainMenuBarPosition);  // a menu never in the bar is disposed all the same
    // Follows the removal from the bar, so the bar does not keep a menu that is already gone.
    HostDisposeMenu(gMainMenu);
  }
  gMainMenu = 0;
  std::memset(gMainMenuIds, 0, sizeof gMainMenuIds);
  DisposeSubmenu(&gEditPreferencesMenu);
  DisposeSubmenu(&gChangeMarksMenu);
  DisposeSubmenu(&gClearLinksMenu);
  DisposeSubmenu(&gSourceMenu);
  DisposeSubmenu(&gDestinationMenu);
  if (gMapMenu.menu) HostDisposeMenu(gMapMenu.menu);
  // Also clears the built flag, the count and the extra entry's id, so nothing refers to items of
  // the disposed menu.
  std::memset(&gMapMenu, 0, sizeof gMapMenu);
}
