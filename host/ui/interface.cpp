// The stand-in's user-interface state as one: its reset and leak report
// gather the dialog items, menus, registries and user actions, and the
// Windows objects.
#include "host/core/state.h"

namespace vyhost {

void ResetDialogItems();
void ResetMenus();
void ResetRegistries();
void ResetUserActions();
void ResetPaletteControls();
bool UndoActionOpen();
void LiveMenuObjects(std::vector<std::string>& out);
void LiveRegistryObjects(std::vector<std::string>& out);
void LiveWindowObjects(std::vector<std::string>& out);

void ResetInterface() {
  ResetDialogItems();
  ResetMenus();
  ResetRegistries();
  ResetUserActions();
  ResetPaletteControls();
}

void LiveInterfaceObjects(std::vector<std::string>& out) {
  LiveMenuObjects(out);
  LiveRegistryObjects(out);
  LiveWindowObjects(out);
  if (UndoActionOpen()) out.push_back("an undo action begun and never ended");
}

}  // namespace vyhost
