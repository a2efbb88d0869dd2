// The palette's hot key tables and the Key text selection of the edit hot
// key (see the header).
#include "shell/palette_keys.h"

#include <cassert>

#include "shell/settings.h"
#include "support/code_points.h"
#include "support/record.h"

namespace {

constexpr int16_t kFunctionKeyF1 = 0x70;
constexpr int16_t kFunctionKeyCount = 8;
constexpr int16_t kKeypad1 = 0x61;
constexpr int16_t kKeypadCount = 9;
constexpr int32_t kKeySelectUnits = 16;

}  // namespace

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
