// The palette's hot key tables and the Key text selection of the edit hot
// key (see the header).
#include "shell/palette_keys.h"

#include <cassert>

#include "shell/palette.h"
#include "shell/palette_items.h"
#include "shell/settings.h"
#include "support/host_interface.h"
#include "support/host_strings.h"
#include "support/code_points.h"
#include "support/record.h"
#include "support/win_api.h"

namespace {

constexpr int16_t kFunctionKeyF1 = 0x70;
constexpr int16_t kFunctionKeyCount = 8;
constexpr int16_t kKeypad1 = 0x61;
constexpr int16_t kKeypadCount = 9;
constexpr int32_t kKeySelectUnits = 16;
constexpr int16_t kHotKeyStored = 256;
constexpr int16_t kKeyEscape = 27;
constexpr int kKeyRecordEventOffset = 8;
constexpr int kKeyRecordConsumedOffset = 12;
constexpr int32_t kKeyTextUnits = 256;
constexpr int16_t kNextTextField = 4;

// The host's kind number of a key-down event.
constexpr int16_t KeyDownKind() { return kHostVersion == 6 ? 3 : kHostVersion == 7 ? 6 : 7; }

// Whether the hot key stored at offset is set and is this key.
bool IsHotKey(const uint8_t* rec, int offset, int16_t keyCode, uint16_t modifiers) {
  if (RecGetI16(rec, offset + kHotKeyStoredOffset) != kHotKeyStored) return false;
  uint16_t wanted = rec[offset + kHotKeyModifiersOffset] & kHotKeyModifierMask;
  return RecGetU16(rec, offset + kHotKeyVirtualKeyOffset) == (uint16_t)keyCode &&
         (modifiers & kHotKeyModifierMask) == wanted;
}


}  // namespace

bool IsPaletteTextFocused(void) {
  if (!gPaletteWindow) return false;
  HWND palette = (HWND)HostGetDialogWindow((HostDialog)gPaletteWindow);
  HWND focus = GetFocus();
  if (!palette || !focus || !IsChild(palette, focus)) return false;
  if (WindowClassIs(focus, "edit")) focus = GetParent(focus);
  // A combo box with its list open uses the keys itself.
  if (WindowClassIs(focus, "combobox")) return SendMessageA(focus, CB_GETDROPPEDSTATE, 0, 0) == 0;
  return true;
}

int16_t MapFieldHotKeyIn(int32_t table, int16_t keyCode) {
  int16_t first = 0, count = 0;
  if (table == FIELDHOTKEYS_FUNCTION) {
    first = kFunctionKeyF1;
    count = kFunctionKeyCount;
  } else if (table == FIELDHOTKEYS_KEYPAD) {
    first = kKeypad1;
    count = kKeypadCount;
  } else {
    return -1;
  }
  if (keyCode < first || keyCode >= first + count) return -1;
  return (int16_t)(keyCode - first);
}

int16_t MapFieldHotKey(int16_t keyCode) {
  const uint8_t* rec = SettingsRecord();
  if (!rec) return -1;
  return MapFieldHotKeyIn(RecGetI32(rec, SETTINGS_FIELD_HOT_KEYS), keyCode);
}

bool FindKeySelection(const UChar* key, int32_t onHotKey, bool hasCharacter, int32_t character,
                      int32_t* outStart, int32_t* outEnd) {
  assert(key && outStart && outEnd);
  if (hasCharacter) {
    int32_t position = 0;
    for (const UChar* p = key; *p; position++) {
      int32_t units = 1;
      int32_t c = CodePointAtTerminated(p, &units);
      if (c == character) {
        *outStart = position;
        *outEnd = position + 1;
        return true;
      }
      p += units;
    }
  }
  switch (onHotKey) {
    case ONHOTKEY_SELECT_KEY: *outStart = 0, *outEnd = kSelectionEnd; return true;
    case ONHOTKEY_KEY_START: *outStart = 0, *outEnd = 0; return true;
    case ONHOTKEY_KEY_END: *outStart = kSelectionEnd, *outEnd = kSelectionEnd; return true;
    default:
      // No end is defined here: an undefined one would select whatever the
      // edit control makes of it, so nothing is selected at all.
      *outStart = -1;
      *outEnd = -1;
      return false;
  }
}

bool KeySelectCharacter(int32_t* outCharacter) {
  assert(outCharacter);
  *outCharacter = 0;
  const uint8_t* rec = SettingsRecord();
  if (!rec) return false;
  UChar chars[kKeySelectUnits + 1] = {};
  for (int32_t i = 0; i < kKeySelectUnits; i++) {
    if constexpr (sizeof(UChar) == 2) {
      chars[i] = (UChar)RecGetU16(rec, SETTINGS_KEY_SELECT_CHARS + 2 * i);
    } else {
      chars[i] = (UChar)rec[SETTINGS_KEY_SELECT_CHARS + i];
    }
  }
  if (!chars[0]) return false;
  int32_t units = 1;
  *outCharacter = CodePointAtTerminated(chars, &units);
  return true;
}

void FocusKeyOrField(void) {
  const uint8_t* rec = SettingsRecord();
  if (!gPaletteWindow || !gPaletteLinkGroupEnabled || !rec) return;
  HostDialog palette = (HostDialog)gPaletteWindow;
  HostDialog current = HostGetCurrentDialog();
  HostSetCurrentDialog(palette);
  int32_t onHotKey = RecGetI32(rec, SETTINGS_ON_HOT_KEY);
  // A selection the host cannot make leaves the one the user had.
  if (onHotKey == ONHOTKEY_SELECT_FIELD) {
    (void)HostSetEditSelection(palette, PALITEM_FIELD, 0, kSelectionEnd);
  } else {
    UChar key[kKeyTextUnits];
    if (GetControlUText(palette, PALITEM_KEY, key, kKeyTextUnits, 0, 0) != 0) key[0] = 0;
    int32_t character = 0;
    bool hasCharacter = KeySelectCharacter(&character);
    int32_t start = -1, end = -1;
    if (FindKeySelection(key, onHotKey, hasCharacter, character, &start, &end))
      (void)HostSetEditSelection(palette, PALITEM_KEY, start, end);
  }
  HostSetCurrentDialog(current);
}

bool HandlePaletteHotKey(int16_t keyCode, uint16_t modifiers) {
  const uint8_t* rec = SettingsRecord();
  if (HostGetModalState() || !rec) return false;
  if (IsHotKey(rec, SETTINGS_EDIT_HOT_KEY, keyCode, modifiers)) {
    if (gPaletteWindow) FocusKeyOrField();
    return true;
  }
  if (IsHotKey(rec, SETTINGS_ALT_TAB_KEY, keyCode, modifiers) && IsPaletteTextFocused()) {
    HostDialog current = HostGetCurrentDialog();
    HostSetCurrentDialog((HostDialog)gPaletteWindow);
    (void)HostMoveDialogFocus(kNextTextField, 0);  // the focus stays where the host cannot move it
    HostSetCurrentDialog(current);
    return true;
  }
  // Escape marks the edit for reverting; the host handles the key as well.
  if (keyCode == kKeyEscape && (modifiers & kHotKeyModifierMask) == 0) {
    if (IsPaletteTextFocused()) gPaletteRevertPending = 1;
    return false;
  }
  int16_t field = MapFieldHotKey(keyCode);
  if (field >= 0 && gPaletteWindow) {
    if (gPaletteLinkGroupEnabled)
      (void)HostSendDialogMessage((HostDialog)gPaletteWindow, DLGMSG_PRIVATE, PALITEM_FIELD, field);  // its result is the palette's
    return true;
  }
  return false;
}

// A key-down goes to the palette's hot keys; a key they used is consumed.
int32_t HandleKeyEvent(void* eventRecord) {
  if (!eventRecord) return 0;
  uint8_t* record = (uint8_t*)eventRecord;
  uint32_t event = RecGetU32(record, kKeyRecordEventOffset);
  if (HostGetEventKind(event) != KeyDownKind()) return 0;
  int16_t keyCode = HostGetEventKeyCode(event);
  uint16_t modifiers = (uint16_t)HostGetEventModifiers(event);
  if (HandlePaletteHotKey(keyCode, modifiers)) record[kKeyRecordConsumedOffset] = 1;
  return 0;
}
