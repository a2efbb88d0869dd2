// Code points and the UTF-16 units that carry them: the surrogate ranges, a
// pair read as one character and a character written as one or two units.
// The one place the plug-in and the stand-in spell pairs out.
#pragma once
#include <cstdint>
#include <type_traits>

constexpr int32_t kMaxCodePoint = 0x10FFFF;

constexpr bool IsHighSurrogate(int32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogate(int32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
constexpr bool IsSurrogate(int32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
constexpr int32_t CodePointOfPair(int32_t high, int32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// A unit as a non-negative number (an 8-bit unit has no sign).
template <typename Unit>
constexpr int32_t CodeUnitValue(Unit unit) {
  return static_cast<int32_t>(static_cast<std::make_unsigned_t<Unit>>(unit));
}

// The character at p, p < end: a high surrogate with a low one right after
// it (before end) is one character of 2 units; any other unit, a lone
// surrogate too, is itself (1 unit). 8-bit units never pair.
template <typename Unit>
constexpr int32_t CodePointAt(const Unit* p, const Unit* end, int32_t* outUnits) {
  int32_t unit = CodeUnitValue(p[0]);
  if (IsHighSurrogate(unit) && end - p > 1 && IsLowSurrogate(CodeUnitValue(p[1]))) {
    *outUnits = 2;
    return CodePointOfPair(unit, CodeUnitValue(p[1]));
  }
  *outUnits = 1;
  return unit;
}

// The same in zero-terminated text: a unit that is not the terminator is
// always followed by another, so p[1] may be read.
template <typename Unit>
constexpr int32_t CodePointAtTerminated(const Unit* p, int32_t* outUnits) {
  int32_t unit = CodeUnitValue(p[0]);
  if (IsHighSurrogate(unit) && IsLowSurrogate(CodeUnitValue(p[1]))) {
    *outUnits = 2;
    return CodePointOfPair(unit, CodeUnitValue(p[1]));
  }
  *outUnits = unit != 0;
  return unit;
}

// Writes codePoint (0 to kMaxCodePoint) as UTF-16: 1 unit, or a pair of 2.
constexpr int32_t PutCodePointUnits(int32_t codePoint, char16_t* out) {
  if (codePoint <= 0xFFFF) {
    out[0] = (char16_t)codePoint;
    return 1;
  }
  int32_t v = codePoint - 0x10000;
  out[0] = (char16_t)(0xD800 + (v >> 10));
  out[1] = (char16_t)(0xDC00 + (v & 0x3FF));
  return 2;
}
