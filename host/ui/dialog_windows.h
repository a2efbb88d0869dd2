// The native windows of the dialogs that are up, as a user works them: each
// dialog has a window ("#32770") with one child per item (combo boxes with
// their edit child), whose texts, values and selections are the items'
// own. The user's clicks, typing and list picks go through the windows'
// procedures, so a plug-in's subclasses see them as on Windows.
#pragma once
#include <cstdint>
#include <string>

#include "host/ui/modal_dialogs.h"
#include "support/win_api.h"

namespace vyhost {

// Made when a dialog opens (before it declares its items) and destroyed
// when it closes (after DLGMSG_CLOSING).
void CreateDialogWindows(HostDialog dialog, const DialogLayout& layout);
// Host 6 shows a plug-in's palette as a modeless dialog in a window of its
// own palette class, which the plug-in's palette resource names there.
constexpr char kHost6PaletteClass[] = "QFPalette";
constexpr uint32_t kHost6PaletteStyle = 0x81;
// The next dialog window made is of that class and style, the ones after
// it "#32770" again; false undoes a request no dialog took.
void MakeNextDialogAPalette(bool palette);
void DestroyDialogWindows(HostDialog dialog);
HWND DialogWindowOf(HostDialog dialog);
// The item's window (a combo box's own, not its edit child); null when none.
HWND ItemWindowOf(HostDialog dialog, int16_t item);
// A combo box's edit child; null for other items.
HWND ItemEditOf(HostDialog dialog, int16_t item);

// The user presses the left button on the item: the window under the cursor
// hears WM_SETCURSOR first (passed up to the dialog), then the click acts:
// a check box toggles, a radio button is chosen, a button is pressed (each
// telling the dialog), a combo box or pop-up opens or closes its list, an
// edit field takes the focus.
void ClickItem(HostDialog dialog, int16_t item);
// The user picks entry index of the item's list. With the list open (a
// mouse pick), the pick closes it first; with it closed (arrow keys), the
// list stays closed. The combo tells the dialog, its edit then shows the
// entry, and the host reflects the finished pick back to the combo.
void PickListEntry(HostDialog dialog, int16_t item, int32_t index);
// The user types the characters into the window that has the focus (one
// WM_CHAR each; "\b" is backspace).
void TypeCharacters(const std::string& characters);
// Focuses the item (a combo box: its edit), as a click into it would.
void FocusItem(HostDialog dialog, int16_t item);
// Where the host's keyboard focus went, in the native windows: the item's
// window, or the document's (dialog 0 or an item without a window).
void FocusItemWindow(HostDialog dialog, int16_t item);

// The host's state the palette's refresh reads.
void SetDocumentNotReady(int16_t docId, bool notReady);
void NoteDocumentChanged(HostDocument document);
void SetApplicationQuitting(bool quitting);
int DialogFlushes(HostDialog dialog);

void ResetDialogWindows();

}  // namespace vyhost
