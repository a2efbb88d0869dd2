// The string library: zero-terminated text of the build's unit (UStr: UTF-16
// in hosts 8 and 7, Windows Latin bytes in host 6) in caller buffers, and
// zero-terminated Windows Latin byte strings. Capacities count units (bytes
// for byte strings) including the terminator; results that can cut return 0
// when everything fitted, -1 when the output was cut or nothing was written.
#pragma once
#include <cstdint>

#include "support/host_types.h"
#include "support/uchar.h"

// Units that UStrPutChar writes for a code point.
inline constexpr int32_t UStrCharUnits(int32_t codePoint) {
  return VY_HOST != 6 && codePoint > 0xFFFF ? 2 : 1;
}

// ---- length, copy and append -------------------------------------------------

// Units before the terminator.
int32_t UStrLen(const UChar* s);
// Characters: a surrogate pair counts once (host 6: bytes), any other unit once.
int32_t UStrCharCount(const UChar* s);

// Copies at most capacity - 1 units and terminates; capacity 0 writes
// nothing. A cut is not reported.
UChar* UStrCopy(UChar* dst, int32_t capacity, const UChar* src);
#if VY_HOST == 8
// Like UStrCopy but takes at most n units of src, which need not be
// terminated. Hosts 7 and 6 have no such operation.
UChar* UStrCopyN(UChar* dst, int32_t capacity, const UChar* src, int32_t n);
#endif
// A run of at most n units of src (which need not be terminated), stopping
// after a terminator met earlier: UStrCopyN in host 8, in the builds without
// it UStrCopy bounded to n + 1, which reads no more of src either.
inline UChar* UStrCopyRun(UChar* dst, int32_t capacity, const UChar* src, int32_t n) {
#if VY_HOST == 8
  return UStrCopyN(dst, capacity, src, n);
#else
  if (n < 0) n = 0;
  return UStrCopy(dst, n < capacity ? n + 1 : capacity, src);
#endif
}
// Appends src within capacity - 1 units in all; a destination that already
// fills the capacity is left untouched. A cut is not reported.
UChar* UStrCat(UChar* dst, int32_t capacity, const UChar* src);
// Appends exactly n units of src, zero units included.
[[nodiscard]] int16_t UStrAppendN(UChar* dst, int32_t capacity, const UChar* src, int32_t n);
// Appends one character (two units above U+FFFF), or nothing when it and
// the terminator do not both fit.
[[nodiscard]] int16_t UStrAppendChar(UChar* dst, int32_t capacity, int32_t codePoint);
// Writes one character without a terminator; the number of units written.
// Host 6 writes the character's Windows Latin byte, or "?" when it has none.
int32_t UStrPutChar(UChar* out, int32_t codePoint);
// Appends n Windows Latin bytes.
[[nodiscard]] int16_t UStrAppendBytes(UChar* dst, int32_t capacity, const char* bytes, int32_t n);
[[nodiscard]] int16_t UStrAppendCString(UChar* dst, int32_t capacity, const char* bytes);
[[nodiscard]] int16_t UStrFromCString(UChar* dst, int32_t capacity, const char* bytes);
// Appends src as Windows Latin ("?" for characters it lacks).
[[nodiscard]] int16_t CStringAppendUStr(char* dst, int32_t capacity, const UChar* src);
// Appends one byte; the caller guarantees the room.
void CStringAppendChar(char* dst, char byte);
// Copies the n units of src, or when they do not fit, its head, "[...]" and
// its tail in exactly capacity - 1 units.
void UStrTruncateMiddle(UChar* dst, int32_t capacity, const UChar* src, int32_t n);

// ---- search and edit -----------------------------------------------------------
// Searches answer a position in s, or nullptr for none.

const UChar* UStrFindChar(const UChar* s, int32_t codePoint);
const UChar* UStrFindLastChar(const UChar* s, int32_t codePoint);
// The first unit equal to one of the set's bytes.
const UChar* UStrFindAnyOf(const UChar* s, const char* set);
// The code point of character i; -1 gives the last one; the character
// count gives 0 (the terminator); -1 for any other index out of range.
int32_t UStrCharAt(const UChar* s, int32_t i);
// Removes n characters from character i on; returns s.
UChar* UStrDeleteChars(UChar* s, int32_t i, int32_t n);
#if VY_HOST != 6
// The start of the character before p, never before start.
const UChar* UStrPrevChar(const UChar* start, const UChar* p);
#endif

inline UChar* UStrFindChar(UChar* s, int32_t codePoint) {
  return const_cast<UChar*>(UStrFindChar(static_cast<const UChar*>(s), codePoint));
}
inline UChar* UStrFindLastChar(UChar* s, int32_t codePoint) {
  return const_cast<UChar*>(UStrFindLastChar(static_cast<const UChar*>(s), codePoint));
}
inline UChar* UStrFindAnyOf(UChar* s, const char* set) {
  return const_cast<UChar*>(UStrFindAnyOf(static_cast<const UChar*>(s), set));
}
#if VY_HOST != 6
inline UChar* UStrPrevChar(UChar* start, UChar* p) {
  return const_cast<UChar*>(UStrPrevChar(static_cast<const UChar*>(start), p));
}
#endif

// ---- comparison ------------------------------------------------------------------
// -1 when a sorts first, 1 when it sorts last, 0 when equal; the terminator
// compares as 0, so a proper prefix sorts first.

int16_t UStrCompare(const UChar* a, const UChar* b);
int16_t UStrCompareNoCase(const UChar* a, const UChar* b);
// Exactly n units, terminators included.
int16_t UStrCompareN(const UChar* a, const UChar* b, int32_t n);
int16_t UStrCompareNNoCase(const UChar* a, const UChar* b, int32_t n);
// Against a 7-bit keyword, A-Z folded on both sides.
int16_t UStrCompareCStringNoCase(const UChar* s, const char* bytes);

// ---- characters, numbers and measurements ---------------------------------------

// A-Z folded; above 0x7F the host's case (host 8 and 7 only).
int32_t UCharToLower(int32_t codePoint);
// Optional blanks and tabs, an optional sign, then decimal digits; -1 (and
// value 0) when no digit comes. Wraps like 32-bit arithmetic.
[[nodiscard]] int16_t UStrParseInt(const UChar* s, int32_t* outValue);
// -1 when the sign, the digits and the terminator do not all fit.
[[nodiscard]] int16_t UStrFormatInt(int32_t value, UChar* buffer, int32_t capacity);
