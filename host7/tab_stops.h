// The characters of the 8-byte tab-stop entries of the host-7 and host-6
// builds, whose hosts keep them as Windows Latin codes:
//   byte 0 alignment (0 to 3), byte 1 align code; bytes 3 (first) and 2
//   (second) the two fill codes, the high and low byte of the 16-bit word
//   at offset 2; 0 = no character; i32 position at 4. (Host 8's entries:
//   i32 position, u16 align unit, u16 fill unit.)
#pragma once
#include <cstdint>

#include "support/ustr.h"

constexpr int kTabStopEntrySize = 8;
constexpr int kTabEntryKindOffset = 0;
constexpr int kTabEntryAlignOffset = 1;
constexpr int kTabStopSecondFillOffset = 2;
constexpr int kTabStopFirstFillOffset = 3;
constexpr int kTabEntryPositionOffset = 4;

#if VY_HOST == 7 || VY_HOST == 6
// Each fill code as one unit of the build's text; 0 for no character.
void UnpackTabLeaderChars(const uint8_t* entry, UChar* outFirst, UChar* outSecond);
// Each code point as its Windows Latin byte, "?" when it has none.
void PackTabLeaderChars(int32_t firstCodePoint, int32_t secondCodePoint, uint8_t* entry);
[[nodiscard]] UChar GetTabAlignChar(const uint8_t* entry);
// Stores the code point's Windows Latin byte and returns it; -1 (the entry
// unchanged) when it has none.
[[nodiscard]] int16_t SetTabAlignChar(int32_t codePoint, uint8_t* entry);
#endif
