// What the linking palette's window, actions and hot keys share: the items
// they address, the palette's state flags, and the small functions that read
// the selection and fill or set the palette's items.
#pragma once
#include <cstdint>

#include "support/host_protocol.h"
#include "support/host_types.h"
#include "support/ustr.h"
#include "support/win_api.h"

// Palette items the callback and the hot keys address.
enum : int16_t {
  PALITEM_KEY_SOURCE = 6,
  PALITEM_KEY = 7,
  PALITEM_FIELD = 9,
  PALITEM_STATUS = 11,
  PALITEM_PRICE = 12,
  PALITEM_PRICE_STYLE = 13,
  PALITEM_TAGGED = 14,
  PALITEM_QUOTES = 15,
  PALITEM_PLACEMENT = 16,
  PALITEM_DD_LINE = 30,
};
constexpr int16_t kNoKeySource = 5;  // a field's default key type "none"

// The last key or field edit was rejected.
extern int16_t gPaletteEditError;
// Escape was pressed or an edit failed: the next Return shows the link
// again instead of applying the edit.
extern int16_t gPaletteRevertPending;
// The link items are usable (enabled by the refresh; set when the palette
// opens).
extern int16_t gPaletteLinkGroupEnabled;
// The item whose edit Return applies (0: none).
extern int16_t gPalettePendingItem;
// The other group flags, mirroring the items' states: the text options
// (12 to 15) shown, the picture placement (16) shown (the update group's
// is gPaletteUpdateGroupEnabled, beside the actions).
extern int16_t gPaletteTextOptionsShown;
extern int16_t gPalettePlacementShown;
// The current descriptor's set is the one the document names, or the
// document names none.
extern int16_t gPaletteDdSetMatches;
// A left click on a button or combo box of the palette has begun; the
// change it makes is applied at once.
extern int16_t gPaletteMouseDown;
// The field combo's list selection just changed: its edit keeps the text
// the palette gave it.
extern int16_t gPaletteListPick;

// The palette's lines hold this many units; AppendPaletteLine cuts a
// longer one, as the palette shows it.
constexpr int32_t kPaletteLineUnits = 256;
void AppendPaletteLine(UChar* line, const UChar* piece);

// Whether the native window's class is name, ignoring case.
bool WindowClassIs(HWND window, const char* name);

// Refills the field list of the palette dialog: "(No Link)", then the
// current descriptor's fields as IsPaletteField shows them.
void FillPaletteFieldList(HostDialog dialog);
// Puts the data descriptor line into item 30 and its tooltip.
void SetPaletteDescriptorLine(HostDialog dialog);
// The first enabled entry of the list item from start on whose text equals
// text (exact) or begins with it (prefix), ignoring case; -1 when none.
int32_t FindComboItem(HostDialog dialog, int32_t start, int16_t item, const UChar* text, bool exact);

// The host's selection as the palette reads it: the current tool, the front
// document (kNoDocument when none is open) and its current box (0 then).
void GetSelectionContext(int16_t* outTool, HostDocument* outDocument, HostItem* outBox);
// Sets the item's text when it differs from what the item shows (item 9
// through its combo box), telling the palette of the change as the host
// would.
void SetPaletteText(HostDialog dialog, int16_t item, const UChar* text);
// The current page of the front document (an index from 1); the host's
// result, passed through its handling.
[[nodiscard]] OSErr GetCurrentPageNumber(int16_t* outPage);
