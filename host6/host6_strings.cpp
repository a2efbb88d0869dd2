// Host-6 string and character helpers. Every conversion between the two
// string forms moves bytes with memmove: callers convert in place.
#include "host6/host6_strings.h"

#if VY_HOST == 6

#include <cstring>

#include "support/encodings.h"
#include "support/host_interface.h"

int16_t SetCountedFromText(uint8_t* out, int32_t offset, int32_t count, const char* text) {
  if (offset < 0 || offset >= count || count <= 0 || !text) {
    out[0] = 0;
    return 0;
  }
  // Only as far as the terminator: a count larger than the text never reads past it.
  int32_t wanted = count - offset < kCountedMaxLength ? count - offset : kCountedMaxLength;
  size_t held = strnlen(text, (size_t)offset + (size_t)wanted);
  int32_t n = held > (size_t)offset ? (int32_t)(held - (size_t)offset) : 0;
  if (n > wanted) n = wanted;
  std::memmove(out + 1, text + offset, (size_t)n);
  out[0] = (uint8_t)n;
  return 0;
}

int16_t SetCountedFromBytes(uint8_t* out, int32_t offset, int32_t count, const uint8_t* bytes) {
  if (offset < 0 || count <= 0 || !bytes) {
    out[0] = 0;
    return 0;
  }
  int32_t n = count < kCountedMaxLength ? count : kCountedMaxLength;
  std::memmove(out + 1, bytes + offset, (size_t)n);
  out[0] = (uint8_t)n;
  return 0;
}

char* GetCountedAsText(const uint8_t* counted) { return Host6CountedToText(counted); }

char* CountedToText(uint8_t* counted) {
  uint8_t n = counted[0];
  std::memmove(counted, counted + 1, n);
  counted[n] = 0;
  return (char*)counted;
}

int16_t MakeCountedInPlace(uint8_t* buffer, int16_t result) {
  Host6TextToCounted(buffer);
  return result;
}

int16_t AppendCountedTextConverted(const uint8_t* counted, UChar* target, int32_t capacity) {
  int32_t used = UStrLen(target);
  int32_t room = capacity - 1 - used;
  if (room <= 0) return -1;
  int32_t n = counted[0];
  int32_t take = n < room ? n : room;
  int32_t written = room;
  // Windows Latin into the build's own Windows Latin text: a copy that
  // cannot run out of room, since take fits.
  (void)ConvertToUnicode(counted + 1, take, TEXTENC_WINDOWS_LATIN, target + used, &written);
  target[used + written] = 0;
  return take == n && written == take ? 0 : -1;
}

uint8_t MapCodePointToHostChar(int32_t codePoint) {
  if (codePoint < 0) return (uint8_t)'?';
  if (codePoint < 0x80) return (uint8_t)codePoint;
  for (int byte = 0xFF; byte >= 0x80; byte--)
    if (gWinLatinTable[byte - 0x80] == codePoint) return (uint8_t)byte;
  return (uint8_t)'?';
}

int16_t GetSelectionParaStyle(HostStory story, int32_t value1, int32_t value2) {
  if (!story) return 0;
  int32_t start = 0, end = 0;
  if (Host6GetSelection(story, &start, &end) != 0) return 0;
  return Host6GetRangeParaStyle(story, start, end, value1, value2);
}

void QueryItemRecordXQBK(HostItem box, uint8_t* outRecord, uint8_t* outSuccess) {
  *outSuccess = 0;
  HostDataOwner owner = HostGetBoxDataOwner(box);
  int32_t count = 0;
  if (owner && Host6ReadAttachedData(owner, kItemRecordXQBK, kItemRecordXQBKSize, outRecord, &count) == 0 &&
      count == kItemRecordXQBKSize)
    *outSuccess = 1;
}

#endif
