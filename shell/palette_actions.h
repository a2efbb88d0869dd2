// What the linking palette does: filling its lists, showing the link at the
// selection, applying key and field edits as one undoable step, keeping the
// direction, status and buttons right, and running the five update buttons.
#pragma once
#include <cstdint>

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

// Palette directions.
enum : int16_t {
  PALDIR_DOCUMENT = 0,  // the document is updated from the data
  PALDIR_DATA = 2,      // the data is updated from the document
};

// Runs one palette action on the palette as the current dialog. True,
// except when an edit (action 9) is rejected; the palette has then shown
// the error and gPaletteEditError is set.
[[nodiscard]] bool PaletteAction(int16_t action, int16_t item);
