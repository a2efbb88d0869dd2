// What the linking palette does: filling its lists, showing the link at the
// selection, applying key and field edits as one undoable step, keeping the
// direction, status and buttons right, and running the five update buttons.
#pragma once
#include <cstdint>

#include "data/link_record.h"

// PaletteAction's actions.
enum : int16_t {
  PALACT_INIT = 0,
  PALACT_CLOSE = 1,
  PALACT_DOCUMENT = 2,
  PALACT_DATA_DESCRIPTOR = 3,
  PALACT_RESET_DIRECTION = 4,
  PALACT_DIRECTION = 5,  // item: 20, 21, 22 or 0
  PALACT_SHOW_LINK = 6,
  PALACT_REFRESH_BUTTONS = 7,
  PALACT_DATA_AVAILABILITY = 8,
  PALACT_APPLY_EDIT = 9,            // item: the edited item
  PALACT_APPLY_BEFORE_UPDATE = 10,  // item: the button; silent where 9 reports
  PALACT_UPDATE = 11,               // item: button 24 to 28
  PALACT_DD_LINE = 12,
  PALACT_ENABLE_BUTTONS = 13,
};

// The palette's items that only its actions address.
enum : int16_t {
  PALITEM_INDIRECT = 5,
  PALITEM_DIRECTION_DOCUMENT = 20,
  PALITEM_DIRECTION_DATA = 21,
  PALITEM_CREATE_RECORDS = 22,
  PALITEM_DATA_STATUS = 23,
  PALITEM_UPDATE_SPREAD = 24,
  PALITEM_UPDATE_KEY = 25,
  PALITEM_UPDATE_GROUP = 26,
  PALITEM_UPDATE_BOX = 27,
  PALITEM_UPDATE_LINK = 28,
  PALITEM_ONLINE_WARNING = 29,
};

// The palette's error texts (string list), registered at start-up.
constexpr int16_t kPaletteErrorList = 29570;
constexpr int16_t kPaletteErrorCount = 12;

// Palette directions.
enum : int16_t {
  PALDIR_DOCUMENT = 0,  // the document is updated from the data
  PALDIR_DATA = 2,      // the data is updated from the document
};

// Link states.
enum : int16_t {
  PALLINK_NORMAL = 0,
  PALLINK_STRADDLES = 1,                // the selection straddles a link
  PALLINK_OTHER_DESCRIPTOR = 2,         // the link's descriptor is not the current one
  PALLINK_BOX_HAS_SELECTION_LINKS = 3,  // the box's text holds selection links
};

// The link the palette shows: found (as a box link, or a selection link
// whose extent is [start, end)), whether the selection straddles it, and
// its state.
extern LinkRecord gPaletteLink;
extern int16_t gPaletteLinkFound;
extern int16_t gPaletteBoxLinkFound;
extern int32_t gPaletteLinkStart;
extern int32_t gPaletteLinkEnd;
extern int16_t gPaletteStraddles;
extern int16_t gPaletteLinkState;
// PALDIR_DOCUMENT or PALDIR_DATA, and the palette's create-records choice.
extern int16_t gPaletteDirection;
extern int16_t gPaletteCreateRecords;
// The update items are usable (set by the refresh, as gPaletteLinkGroupEnabled
// is for the link items).
extern int16_t gPaletteUpdateGroupEnabled;

// Runs one palette action on the palette as the current dialog. True,
// except when an edit (action 9) is rejected; the palette has then shown
// the error and gPaletteEditError is set.
[[nodiscard]] bool PaletteAction(int16_t action, int16_t item);
