// Test helpers for the build's own text, so one test serves all three
// builds: UString holds it, UText turns a UTF-16 literal into it (hosts 8
// and 7 keep the units; host 6 takes each character's Windows Latin byte, or
// "?" when it has none, as the string library would store it), and Utf8
// spells it for messages and comparisons.
#pragma once
#include <deque>
#include <string>
#include <string_view>

#include "support/encodings.h"
#include "support/ustr.h"

namespace vytest {

using UString = std::basic_string<UChar>;

// The code point of the character at s[*i], stepping over it.
inline int32_t NextCodePoint(std::u16string_view s, size_t* i) {
  uint32_t c = s[(*i)++];
  if (c >= 0xD800 && c <= 0xDBFF && *i < s.size() && s[*i] >= 0xDC00 && s[*i] <= 0xDFFF)
    c = 0x10000 + ((c - 0xD800) << 10) + (s[(*i)++] - 0xDC00u);
  return (int32_t)c;
}

inline UString MakeUText(std::u16string_view s) {
  UString out;
  if constexpr (sizeof(UChar) == 2) {
    for (char16_t unit : s) out += (UChar)unit;
  } else {
    for (size_t i = 0; i < s.size();) {
      int32_t byte = EncodeWinLatinChar(NextCodePoint(s, &i));
      out += (UChar)(byte < 0 ? '?' : byte);
    }
  }
  return out;
}

// Stands where a literal of the build's text would: the text is kept for
// the rest of the run, so the pointer may go into tables of cases.
inline const UChar* UText(std::u16string_view s) {
  static std::deque<UString> kept;
  kept.push_back(MakeUText(s));
  return kept.back().c_str();
}

inline std::string Utf8(const UChar* s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n;) {
    int32_t c;
    if constexpr (sizeof(UChar) == 2) {
      c = NextCodePoint(std::u16string_view((const char16_t*)(const void*)s, n), &i);
    } else {
      c = DecodeWinLatinByte((uint8_t)s[i++]);
    }
    uint8_t bytes[4];
    int32_t k = EncodeUtf8Char(c, bytes, 4);
    out.append((const char*)bytes, (size_t)(k > 0 ? k : 0));
  }
  return out;
}
inline std::string Utf8(const UChar* s) { return Utf8(s, (size_t)UStrLen(s)); }
inline std::string Utf8(const UString& s) { return Utf8(s.data(), s.size()); }

}  // namespace vytest
