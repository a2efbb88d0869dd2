// Windows character services over the C library's Unicode tables.
#include <cwctype>
#include <locale.h>

#include "support/win_api.h"

namespace {
locale_t Utf8Locale() {
  static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
  return locale;
}

WCHAR LowerUnit(WCHAR unit) {
  if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
  wint_t lower = towlower_l(unit, Utf8Locale());
  return lower <= 0xFFFF ? (WCHAR)lower : unit;
}
}  // namespace

extern "C" LPWSTR CharLowerW(LPWSTR text) {
  uintptr_t value = (uintptr_t)text;
  if (value < 0x10000) return (LPWSTR)(uintptr_t)LowerUnit((WCHAR)value);
  for (WCHAR* p = text; *p; p++) *p = LowerUnit(*p);
  return text;
}
