// Windows character services over the C library's Unicode tables.
#include <cwctype>
#include <locale.h>

#include "host/core/utf8.h"
#include "support/code_points.h"
#include "support/win_api.h"

namespace {
// Lower-cases UTF-16 text one unit at a time, in place, leaving surrogates unchanged so that pairs
// stay whole.
WCHAR LowerUnit(WCHAR unit) {
  if (IsSurrogate(unit)) return unit;
  wint_t lower = towlower_l(unit, vyhost::Utf8Locale());
  return lower <= 0xFFFF ? (WCHAR)lower : unit;
}
}  // namespace

extern "C" LPWSTR CharLowerW(LPWSTR text) {
  uintptr_t value = (uintptr_t)text;
  // A value below 0x10000 is a character, not an address: 0x41 returns 0x61.
  if (value < 0x10000) return (LPWSTR)(uintptr_t)LowerUnit((WCHAR)value);
  for (WCHAR* p = text; *p; p++) *p = LowerUnit(*p);
  return text;
}
