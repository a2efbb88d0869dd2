// The stand-in's user-interface model as tests and the dialog machinery
// see it: dialogs with their items, menus, registered error texts and undo
// names, colour and font tables, the operation bracket.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/host_protocol.h"

namespace vyhost {

struct DialogItemModel {
  std::u16string text;
  int32_t value = 0;
  int16_t state = ITEMSTATE_ENABLED;
  std::u16string help;
  std::vector<std::u16string> entries;  // combo, list and pop-up entries
  int32_t selectionStart = -1, selectionEnd = -1;  // an edit's, as last set
};

// A dialog with the given items, made the current dialog.
HostDialog NewDialog(const std::vector<int16_t>& items);
void CloseDialog(HostDialog dialog);
// Null for an unknown dialog or item.
DialogItemModel* DialogItem(HostDialog dialog, int16_t item);
std::u16string DialogTitle(HostDialog dialog);
void SetDialogTitle(HostDialog dialog, const std::u16string& title);

// While a dialog's callback runs, the host calls that name no dialog are
// for that dialog, not for a panel it has embedded meanwhile (callbacks
// nest: a panel's run inside its parent's). Outside every callback they
// are for the dialog created last.
void EnterDialogCallback(HostDialog dialog);
void LeaveDialogCallback();
// The dialog that host calls naming none are for now (0: none).
HostDialog DialogForCalls();
// Makes dialog the one those calls are for (for the callback running, or
// else until the next dialog is created).
void SetCurrentDialog(HostDialog dialog);

// How the host shortens a text to a width in pixels, every character as
// wide as the system font's (kSystemFontAdvance): a path loses folders from
// its middle ("C:\...\folder\name"); what still does not fit keeps its
// end after "...".
constexpr int32_t kSystemFontAdvance = 6;
std::u16string FitTextToWidth(const std::u16string& text, int32_t width);

struct MenuItemModel {
  int16_t commandId = 0;
  bool separator = false;
  std::u16string text;
  uint32_t submenu = 0;
  bool enabled = true;
  bool checked = false;
};
struct MenuModel {
  std::u16string title;
  std::vector<MenuItemModel> items;
};
const MenuModel* FindMenu(HostMenu menu);
// The menus in the bar after the host's own, in their order.
std::vector<HostMenu> MenuBar();
// The command id of the item at path ("Velarion/Update Document...", each
// step by its text without the "&" mnemonic marks), 0 when there is none.
int16_t FindMenuItemByPath(const std::string& path);
// The item with that command id anywhere in the menus, or null.
const MenuItemModel* FindMenuItem(int16_t commandId);
// The bar's menus as a tree, one item a line: indented by depth, the text
// without mnemonic marks, then " [disabled]" and " [checked]" as they apply
// ("-" for a separator).
std::string MenuTree();

std::u16string RegisteredErrorText(int16_t errorNumber);
struct UndoName {
  std::u16string undo, redo;
};
UndoName RegisteredUndoName(int16_t id);

void AddColor(int32_t document, int32_t color, const std::u16string& name);
void AddFont(const std::u16string& name);
// A font's further name forms (4, 6, 7) and its four codes, as its font-list
// entry gives them; a failing font list answers no list at all.
void SetFontForms(int32_t id, const std::u16string& form4, const std::u16string& form6,
                  const std::u16string& form7, const uint8_t codes[4]);
void FailFontList(bool fail);
// Ids and names both ways: "" or 0 (fonts), "" or -1 (colours) when absent.
std::u16string FontNameOfId(int32_t id);
int32_t FontIdOfName(const std::u16string& name);
std::u16string ColorNameOfId(int32_t document, int32_t color);
int32_t ColorIdOfName(int32_t document, const std::u16string& name);
// Changes whenever a font or colour is added or the tables are cleared, so
// a lookup kept beside the tables knows when it is stale.
uint32_t FontColorTablesGeneration();
int OperationBracketDepth();

}  // namespace vyhost
