// Tab-stop characters of the host-7 and host-6 builds: Windows Latin codes
// in the host's entry, units of the build's text outside.
#include "host7/tab_stops.h"

#if VY_HOST == 7 || VY_HOST == 6

#include "support/encodings.h"

namespace {

// One code as one unit; the conversion of a single byte always has room.
UChar CodeToUnit(uint8_t code) {
  if (code == 0) return 0;
  UChar unit = 0;
  int32_t room = 1;
  (void)ConvertToUnicode(&code, 1, TEXTENC_WINDOWS_LATIN, &unit, &room);  // unmapped bytes come back as "?"
  return unit;
}

uint8_t CodePointToCode(int32_t codePoint) {
  int32_t byte = EncodeWinLatinChar(codePoint);
  return byte < 0 ? (uint8_t)'?' : (uint8_t)byte;
}

}  // namespace

void UnpackTabLeaderChars(const uint8_t* entry, UChar* outFirst, UChar* outSecond) {
  *outFirst = CodeToUnit(entry[kTabStopFirstFillOffset]);
  *outSecond = CodeToUnit(entry[kTabStopSecondFillOffset]);
}

void PackTabLeaderChars(int32_t firstCodePoint, int32_t secondCodePoint, uint8_t* entry) {
  entry[kTabStopFirstFillOffset] = CodePointToCode(firstCodePoint);
  entry[kTabStopSecondFillOffset] = CodePointToCode(secondCodePoint);
}

UChar GetTabAlignChar(const uint8_t* entry) { return CodeToUnit(entry[kTabEntryAlignOffset]); }

int16_t SetTabAlignChar(int32_t codePoint, uint8_t* entry) {
  int32_t byte = EncodeWinLatinChar(codePoint);
  if (byte < 0) return -1;
  entry[kTabEntryAlignOffset] = (uint8_t)byte;
  return (int16_t)byte;
}

#endif
