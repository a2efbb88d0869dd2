// The palette's hot keys as the settings define them: which field a field
// hot key picks and which part of the Key text the edit hot key selects.
#pragma once
#include <cstdint>

#include "support/ustr.h"

// The palette's hot keys while the user works in the document: the edit
// hot key (used even with the palette closed), the alternative tab key and
// Escape in the palette's fields, and the field hot keys (used while the
// palette is open). True when the key was used.
[[nodiscard]] bool HandlePaletteHotKey(int16_t keyCode, uint16_t modifiers);
// Selects the part of the Key text that the settings ask for, or the
// whole Field text (onHotKey 4).
void FocusKeyOrField(void);
// Whether the keyboard focus is in one of the palette's fields (not in a
// combo box whose list is open).
bool IsPaletteTextFocused(void);

// Field hot key tables (settings fieldHotKeys): 1 the function keys F1 to
// F8 give fields 0 to 7, 2 the numeric keypad 1 to 9 gives fields 0 to 8.
enum : int32_t { FIELDHOTKEYS_NONE = 0, FIELDHOTKEYS_FUNCTION = 1, FIELDHOTKEYS_KEYPAD = 2 };
// The field index (the position in the palette's field list, after "(No
// Link)") that keyCode picks under table, or -1.
int16_t MapFieldHotKeyIn(int32_t table, int16_t keyCode);
// The same with the table the settings name (-1 without settings).
int16_t MapFieldHotKey(int16_t keyCode);

// Modifier bits a hot key is compared by.
constexpr uint16_t kHotKeyModifierMask = 0x04 | 0x08 | 0x20;

// onHotKey values: what the edit hot key selects.
enum : int32_t {
  ONHOTKEY_SELECT_KEY = 1,
  ONHOTKEY_KEY_START = 2,
  ONHOTKEY_KEY_END = 3,
  ONHOTKEY_SELECT_FIELD = 4,
};
constexpr int32_t kSelectionEnd = 0x7FFF;  // "to the end" for an edit selection
// The range of key (in characters: a surrogate pair counts one) to select:
// the first occurrence of character when hasCharacter, else what onHotKey
// asks for. False, with both ends -1, when there is nothing to select (a
// value outside 1 to 3, which only a damaged settings record holds).
[[nodiscard]] bool FindKeySelection(const UChar* key, int32_t onHotKey, bool hasCharacter,
                                    int32_t character, int32_t* outStart, int32_t* outEnd);
// The first character of the settings' keySelectChars, when there is one.
[[nodiscard]] bool KeySelectCharacter(int32_t* outCharacter);
// Handler of the host's key event: the palette's hot keys while it is open.
int32_t HandleKeyEvent(void* eventRecord);
