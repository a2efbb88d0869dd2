// The string library over UStr and Windows Latin byte strings. Nothing here
// allocates or keeps state; the measurement operations make and release one
// host string each.
#include "support/ustr.h"

#include <cstring>

#include "support/code_points.h"
#include "support/encodings.h"
#include "support/host_interface.h"
#include "support/win_api.h"

namespace {

// 8-bit text has no pairs: every byte is a character.
constexpr bool kHasPairs = kHostVersion != 6;

bool IsHighUnit(UChar u) { return kHasPairs && UCharCode(u) >= 0xD800 && UCharCode(u) <= 0xDBFF; }
bool IsLowUnit(UChar u) { return kHasPairs && UCharCode(u) >= 0xDC00 && UCharCode(u) <= 0xDFFF; }

// The character at p and its units (0 at the terminator, which is not
// stepped over). A high surrogate pairs only with the low one right after
// it, so nothing past the terminator is read.
int32_t CharAt(const UChar* p, int32_t* outUnits) {
  if (p[0] == 0) {
    *outUnits = 0;
    return 0;
  }
  if (IsHighUnit(p[0]) && IsLowUnit(p[1])) {
    *outUnits = 2;
    return (UCharCode(p[0]) - 0xD800) * 1024 + (UCharCode(p[1]) - 0xDC00) + 0x10000;
  }
  *outUnits = 1;
  return UCharCode(p[0]);
}

// The length of dst when it is terminated within capacity, else capacity.
int32_t BoundedLen(const UChar* dst, int32_t capacity) {
  int32_t n = 0;
  while (n < capacity && dst[n]) n++;
  return n;
}

int16_t Sign(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int32_t Unfolded(int32_t codePoint) { return codePoint; }

// Compares character by character, with noCase each code point passed
// through UCharToLower; plain ASCII, the usual case of names and keys,
// folds here.
int16_t CompareChars(const UChar* a, const UChar* b, bool noCase) {
  for (;;) {
    uint32_t ua = (uint32_t)UCharCode(*a), ub = (uint32_t)UCharCode(*b);
    if (ua < 0x80 && ub < 0x80) {
      if (noCase) {
        ua += ua - 'A' < 26u ? 32 : 0;
        ub += ub - 'A' < 26u ? 32 : 0;
      }
      if (ua != ub) return Sign((int32_t)ua, (int32_t)ub);
      if (ua == 0) return 0;
      a++;
      b++;
      continue;
    }
    int32_t na, nb;
    int32_t ca = CharAt(a, &na), cb = CharAt(b, &nb);
    if (noCase) {
      ca = UCharToLower(ca);
      cb = UCharToLower(cb);
    }
    if (ca != cb) return Sign(ca, cb);
    if (ca == 0) return 0;
    a += na;
    b += nb;
  }
}

int16_t CompareUnits(const UChar* a, const UChar* b, int32_t n, int32_t (*fold)(int32_t)) {
  for (int32_t i = 0; i < n; i++) {
    int32_t ca = fold(UCharCode(a[i]));
    int32_t cb = fold(UCharCode(b[i]));
    if (ca != cb) return Sign(ca, cb);
  }
  return 0;
}

}  // namespace

// ---- length, copy and append -------------------------------------------------

int32_t UStrLen(const UChar* s) {
  int32_t n = 0;
  while (s[n]) n++;
  return n;
}

int32_t UStrCharCount(const UChar* s) {
  int32_t count = 0, units;
  while (CharAt(s, &units)) {
    s += units;
    count++;
  }
  return count;
}

UChar* UStrCopy(UChar* dst, int32_t capacity, const UChar* src) {
  if (capacity <= 0) return dst;
  int32_t i = 0;
  for (; i < capacity - 1 && src[i]; i++) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}

#if VY_HOST == 8
UChar* UStrCopyN(UChar* dst, int32_t capacity, const UChar* src, int32_t n) {
  if (capacity <= 0) return dst;
  int32_t limit = n < capacity - 1 ? n : capacity - 1;
  int32_t i = 0;
  for (; i < limit && src[i]; i++) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}
#endif

UChar* UStrCat(UChar* dst, int32_t capacity, const UChar* src) {
  int32_t length = BoundedLen(dst, capacity);
  if (length >= capacity) return dst;
  UStrCopy(dst + length, capacity - length, src);
  return dst;
}

int16_t UStrAppendN(UChar* dst, int32_t capacity, const UChar* src, int32_t n) {
  int32_t length = BoundedLen(dst, capacity);
  if (length + 1 >= capacity) return -1;
  int32_t room = capacity - 1 - length;
  int32_t count = n < 0 ? 0 : (n <= room ? n : room);
  if (count > 0) std::memmove(dst + length, src, (size_t)count * sizeof(UChar));
  dst[length + count] = 0;
  return count == n ? 0 : -1;
}

int32_t UStrPutChar(UChar* out, int32_t codePoint) {
  if constexpr (!kHasPairs) {
    int32_t byte = EncodeWinLatinChar(codePoint);
    out[0] = (UChar)(byte < 0 ? '?' : byte);
    return 1;
  }
  if (codePoint <= 0xFFFF) {
    out[0] = (UChar)codePoint;
    return 1;
  }
  int32_t v = codePoint - 0x10000;
  out[0] = (UChar)(0xD800 + v / 1024);
  out[1] = (UChar)(0xDC00 + v % 1024);
  return 2;
}

int16_t UStrAppendChar(UChar* dst, int32_t capacity, int32_t codePoint) {
  int32_t needed = kHasPairs && codePoint > 0xFFFF ? 2 : 1;
  int32_t length = BoundedLen(dst, capacity);
  if (length + needed >= capacity) return -1;
  length += UStrPutChar(dst + length, codePoint);
  dst[length] = 0;
  return 0;
}

int16_t UStrAppendBytes(UChar* dst, int32_t capacity, const char* bytes, int32_t n) {
  int32_t length = BoundedLen(dst, capacity);
  if (length + 1 >= capacity) return -1;
  int32_t room = capacity - 1 - length;
  bool all = ConvertToUnicode((const uint8_t*)bytes, n, TEXTENC_WINDOWS_LATIN, dst + length, &room);
  dst[length + room] = 0;
  return all ? 0 : -1;
}

int16_t UStrAppendCString(UChar* dst, int32_t capacity, const char* bytes) {
  return UStrAppendBytes(dst, capacity, bytes, (int32_t)std::strlen(bytes));
}

int16_t UStrFromCString(UChar* dst, int32_t capacity, const char* bytes) {
  if (capacity > 0) dst[0] = 0;
  return UStrAppendCString(dst, capacity, bytes);
}

int16_t CStringAppendUStr(char* dst, int32_t capacity, const UChar* src) {
  int32_t length = (int32_t)strnlen(dst, capacity > 0 ? (size_t)capacity : 0);
  if (length >= capacity) return -1;
  int32_t room = capacity - 1 - length;
  bool all = ConvertFromUnicode(src, UStrLen(src), TEXTENC_WINDOWS_LATIN, (uint8_t*)dst + length,
                                &room);
  dst[length + room] = 0;
  return all ? 0 : -1;
}

void CStringAppendChar(char* dst, char byte) {
  size_t length = std::strlen(dst);
  dst[length] = byte;
  dst[length + 1] = 0;
}

void UStrTruncateMiddle(UChar* dst, int32_t capacity, const UChar* src, int32_t n) {
  if (capacity <= 0) return;
  int32_t limit = capacity - 1;
  if (n < 0) n = 0;
  // Too small for the mark: a plain cut.
  if (n <= limit || capacity < 6) {
    int32_t count = n <= limit ? n : limit;
    std::memmove(dst, src, (size_t)count * sizeof(UChar));
    dst[count] = 0;
    return;
  }
  static const char kMark[] = "[...]";
  const int32_t markLength = 5;
  int32_t head = limit / 2 - 2;
  int32_t tail = limit - markLength - head;
  // The tail starts past head + 5 units of src, so in-place use keeps it
  // intact while the head and the mark are written.
  std::memmove(dst, src, (size_t)head * sizeof(UChar));
  int32_t room = markLength;
  // The mark is ASCII: it always converts.
  (void)ConvertToUnicode((const uint8_t*)kMark, markLength, TEXTENC_WINDOWS_LATIN, dst + head, &room);
  std::memmove(dst + head + markLength, src + n - tail, (size_t)tail * sizeof(UChar));
  dst[limit] = 0;
}

// ---- search and edit -----------------------------------------------------------

const UChar* UStrFindChar(const UChar* s, int32_t codePoint) {
  int32_t units, c;
  for (; (c = CharAt(s, &units)) != 0; s += units)
    if (c == codePoint) return s;
  return nullptr;
}

const UChar* UStrFindLastChar(const UChar* s, int32_t codePoint) {
  const UChar* found = nullptr;
  int32_t units, c;
  for (; (c = CharAt(s, &units)) != 0; s += units)
    if (c == codePoint) found = s;
  return found;
}

const UChar* UStrFindAnyOf(const UChar* s, const char* set) {
  for (; *s; s++)
    for (const char* q = set; *q; q++)
      if (*s == (UChar)(uint8_t)*q) return s;
  return nullptr;
}

int32_t UStrCharAt(const UChar* s, int32_t i) {
  int32_t units;
  if (i == -1) {
    int32_t last = -1, c;
    for (; (c = CharAt(s, &units)) != 0; s += units) last = c;
    return last;
  }
  if (i < 0) return -1;
  for (int32_t k = 0; k < i; k++) {
    if (!CharAt(s, &units)) return -1;
    s += units;
  }
  return CharAt(s, &units);
}

UChar* UStrDeleteChars(UChar* s, int32_t i, int32_t n) {
  if (i < 0 || n <= 0) return s;
  UChar* from = s;
  int32_t units;
  for (int32_t k = 0; k < i; k++) {
    if (!CharAt(from, &units)) return s;
    from += units;
  }
  UChar* to = from;
  for (int32_t k = 0; k < n && CharAt(to, &units); k++) to += units;
  std::memmove(from, to, (size_t)(UStrLen(to) + 1) * sizeof(UChar));
  return s;
}

#if VY_HOST != 6
const UChar* UStrPrevChar(const UChar* start, const UChar* p) {
  if (p <= start) return start;
  const UChar* q = p - 1;
  // Two units back only over a whole pair: a lone low surrogate is a
  // character of its own.
  if (q > start && IsLowUnit(q[0]) && IsHighUnit(q[-1])) q--;
  return q;
}
#endif

// ---- comparison ------------------------------------------------------------------

int16_t UStrCompare(const UChar* a, const UChar* b) { return CompareChars(a, b, false); }

int16_t UStrCompareNoCase(const UChar* a, const UChar* b) {
  return CompareChars(a, b, true);
}

int16_t UStrCompareN(const UChar* a, const UChar* b, int32_t n) {
  return CompareUnits(a, b, n, Unfolded);
}

int16_t UStrCompareNNoCase(const UChar* a, const UChar* b, int32_t n) {
  return CompareUnits(a, b, n, UCharToLower);
}

int16_t UStrCompareCStringNoCase(const UChar* s, const char* bytes) {
  for (size_t i = 0;; i++) {
    int32_t units;
    int32_t c = UCharToLower(CharAt(s, &units));
    int32_t b = (uint8_t)bytes[i];
    if (b >= 'A' && b <= 'Z') b += 32;
    if (c != b) return Sign(c, b);
    if (c == 0) return 0;
    s += units;
  }
}

// ---- characters, numbers and measurements ---------------------------------------

int32_t UCharToLower(int32_t codePoint) {
  if (codePoint >= 'A' && codePoint <= 'Z') return codePoint + 32;
  if (kHostVersion == 6 || codePoint < 0x80 || codePoint > 0xFFFF) return codePoint;
  uint8_t upper = 0;
  if (HostIsUpperCase(codePoint, &upper) != 0 || !upper) return codePoint;
  // A pointer value below 0x10000 asks for one character's lower case.
  return (int32_t)(uintptr_t)CharLowerW((LPWSTR)(uintptr_t)codePoint);
}

int16_t UStrParseInt(const UChar* s, int32_t* outValue) {
  *outValue = 0;
  while (*s == ' ' || *s == '\t') s++;
  bool negative = false;
  if (*s == '-') {
    negative = true;
    s++;
  } else if (*s == '+') {
    s++;
  }
  if (*s < '0' || *s > '9') return -1;
  // Unsigned, so that a run of digits too long for 32 bits wraps instead of
  // overflowing.
  uint32_t value = 0;
  for (; *s >= '0' && *s <= '9'; s++) value = value * 10 + (uint32_t)(*s - '0');
  *outValue = (int32_t)(negative ? 0u - value : value);
  return 0;
}

int16_t UStrFormatInt(int32_t value, UChar* buffer, int32_t capacity) {
  // The magnitude in unsigned arithmetic holds the most negative value too.
  uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
  int32_t digits = 1;
  for (uint32_t rest = magnitude / 10; rest; rest /= 10) digits++;
  int32_t sign = value < 0 ? 1 : 0;
  if (sign + digits + 1 > capacity) {
    if (capacity > 0) buffer[0] = 0;
    return -1;
  }
  UChar* p = buffer;
  if (sign) *p++ = '-';
  UChar* first = p;
  do {
    *p++ = (UChar)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  *p = 0;
  for (UChar* last = p - 1; first < last; first++, last--) {
    UChar t = *first;
    *first = *last;
    *last = t;
  }
  return 0;
}
