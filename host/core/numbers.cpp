// Character properties, measurement text, 16.16 arithmetic and decimal text.
//
// Measurement unit codes: 4 lengths (a bare number is in points; "pt", "\"",
// "in", "mm", "cm", "p" for picas and "6p3" for picas and points), 100 plain
// numbers, 101 percentages (a bare 50 or "50%" gives 0.5). A code of 10000 +
// unit formats the number alone, without a unit mark.
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <string>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/core/utf8.h"

namespace vyhost {
namespace {

enum : int16_t { kUnitLength = 4, kUnitPlain = 100, kUnitPercent = 101 };

// Reads an unsigned decimal number with an optional fraction; false when no
// digit came.
bool ReadDecimal(const std::u16string& s, size_t& i, double& out) {
  double value = 0;
  bool digits = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    value = value * 10 + (s[i++] - '0');
    digits = true;
  }
  // Digits on one side of the point are enough: "5." and ".5" both read, while a lone "." returns
  // false with i already moved past it.
  if (i < s.size() && s[i] == '.') {
    i++;
    double scale = 0.1;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      value += (s[i++] - '0') * scale;
      scale /= 10;
      digits = true;
    }
  }
  out = value;
  return digits;
}

bool MatchUnit(const std::u16string& s, size_t i, const char* unit) {
  size_t n = std::strlen(unit);
  // The unit must fill the rest of the text, so "5 mmx" matches nothing.
  if (s.size() - i != n) return false;
  for (size_t k = 0; k < n; k++) {
    char16_t c = s[i + k];
    // Only the text is lower-cased, so unit must be passed in lower case.
    if (c >= 'A' && c <= 'Z') c += 32;
    if (c != (unsigned char)unit[k]) return false;
  }
  return true;
}

// Parses the text in the unit's terms: points for lengths, the number for
// plain, a fraction for percentages. False for text that is no measurement.
bool ParseMeasurementText(std::u16string s, int16_t unit, double& out) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) a++;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) b--;
  s = s.substr(a, b - a);
  size_t i = 0;
  double sign = 1;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) sign = s[i++] == '-' ? -1 : 1;
  double value;
  bool picaLead = i < s.size() && (s[i] == 'p' || s[i] == 'P');
  if (picaLead) {  // "p6": six points
    i++;
    // The number must run to the end, and only lengths take this form; the remainder lets 10004
    // count as a length too.
    if (!ReadDecimal(s, i, value) || i != s.size() || unit % 10000 != kUnitLength) return false;
    out = sign * value;
    return true;
  }
  if (!ReadDecimal(s, i, value)) return false;
  while (i < s.size() && s[i] == ' ') i++;
  int16_t base = unit % 10000;
  if (i == s.size()) {
    // A bare number takes the default unit: "50" is 50 points as a length but 0.5 as a percentage.
    out = sign * (base == kUnitPercent ? value / 100 : value);
    return true;
  }
  if (MatchUnit(s, i, "%")) {
    out = sign * value / 100;
    // A percentage is refused for lengths although out is already set, so callers must go by the
    // result.
    return base != kUnitLength;
  }
  if (base != kUnitLength) return false;
  if (MatchUnit(s, i, "pt")) {
    out = sign * value;
  } else if (MatchUnit(s, i, "\"") || MatchUnit(s, i, "in")) {
    out = sign * value * 72;
  } else if (MatchUnit(s, i, "mm")) {
    out = sign * value * 72 / 25.4;
  } else if (MatchUnit(s, i, "cm")) {
    // A centimetre is ten millimetres, hence 720: "2.54cm" gives 72 points, one inch.
    out = sign * value * 720 / 25.4;
  } else if (s[i] == 'p' || s[i] == 'P') {  // picas, optionally followed by points
    size_t j = i + 1;
    double points = 0;
    if (j < s.size() && !ReadDecimal(s, j, points)) return false;
    if (j != s.size()) return false;
    // The sign covers both parts: "6p3" is 6 * 12 + 3 = 75 points and "-6p3" is -75; "6p" leaves
    // points at 0.
    out = sign * (value * 12 + points);
  } else {
    return false;
  }
  return true;
}

// Copies each byte to one unit, which is right for ASCII only.
std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

OSErr HostIsUpperCase(int32_t codePoint, uint8_t* outFlag) {
  if (!outFlag) return kParamErr;
  *outFlag = codePoint >= 0 && iswupper_l((wint_t)codePoint, Utf8Locale()) ? 1 : 0;
  return 0;
}

OSErr HostIsSpaceCharacter(int32_t codePoint, uint8_t* outFlag) {
  if (!outFlag) return kParamErr;
  *outFlag = codePoint >= 0 && (iswspace_l((wint_t)codePoint, Utf8Locale()) ||
                                codePoint == 0xA0 || codePoint == 0x2007 || codePoint == 0x202F)
                 ? 1
                 : 0;
  return 0;
}

OSErr HostParseMeasurement(HostString text, Fixed* outValue, int16_t defaultUnit,
                           int32_t reserved1, int32_t reserved2, uint8_t* outValid) {
  std::u16string s;
  if (!outValue || !outValid) return kParamErr;
  *outValid = 0;
  if (!StringText(text, &s)) {
    RecordMisuse("measurement of a stale or unknown string");
    return kParamErr;
  }
  double value;
  if (!ParseMeasurementText(s, defaultUnit, value)) return 0;
  double fixed = std::round(value * 65536.0);
  // The range is tested while still a double, because casting an out-of-range double to an integer
  // is undefined. On this path outValue stays untouched.
  if (fixed > INT32_MAX || fixed < INT32_MIN) return 0;
  *outValue = (Fixed)fixed;
  *outValid = 1;
  return 0;
}

OSErr HostFormatMeasurement(Fixed value, HostString* outString, int16_t unit, int32_t reserved,
                            uint8_t* outValid) {
  if (!outString || !outValid) return kParamErr;
  *outString = 0;
  *outValid = 0;
  int16_t base = unit % 10000;
  bool bare = unit >= 10000;
  if (base != kUnitLength && base != kUnitPlain && base != kUnitPercent) return 0;
  double number = value / 65536.0;
  // 0.5 formats as "50%" under unit 101 but as "0.5" under 10101.
  if (base == kUnitPercent && !bare) number *= 100;
  char text[48];
  std::snprintf(text, sizeof text, "%.3f", number);
  std::string s = text;
  while (!s.empty() && s.back() == '0') s.pop_back();
  // The point goes only after the zeros: "100.000" becomes "100." and then "100", so zeros before
  // the point survive.
  if (!s.empty() && s.back() == '.') s.pop_back();
  // A tiny negative such as -1/65536 prints as "-0.000" and is trimmed to "-0".
  if (s == "-0") s = "0";
  if (!bare) {
    if (base == kUnitLength) s += " pt";
    if (base == kUnitPercent) s += "%";
  }
  *outString = MakeString(Widen(s));
  *outValid = 1;
  return 0;
}

Fixed HostFixedMultiply(Fixed a, Fixed b) {
  // The 64-bit product carries 32 fraction bits and the shift drops 16: 1.5 * 2 is 0x18000 *
  // 0x20000 >> 16 = 0x30000.
  int64_t product = ((int64_t)a * (int64_t)b) >> 16;
  if (product > INT32_MAX) return INT32_MAX;
  if (product < INT32_MIN) return INT32_MIN;
  return (Fixed)product;
}

Fixed HostFixedDivide(Fixed a, Fixed b) {
  // Division by zero gives 32767.0 whatever the sign of a, even for 0 / 0.
  if (b == 0) return 0x7FFF0000;
  // Scaling before dividing keeps the fraction: 1 / 2 gives 0x8000.
  int64_t quotient = ((int64_t)a * 65536) / b;
  if (quotient > INT32_MAX) return INT32_MAX;
  if (quotient < INT32_MIN) return INT32_MIN;
  return (Fixed)quotient;
}

int16_t gQuoteStyle = 0;

int16_t HostGetQuoteStyle() { return gQuoteStyle; }

void SetQuoteStyle(int16_t style) { gQuoteStyle = style; }

OSErr HostStringToNumber(const char* text, int32_t length, int32_t* outValue) {
  if (!text || !outValue || length <= 0) return kParamErr;
  int32_t i = 0;
  bool negative = text[0] == '-';
  if (negative) i++;
  // Rejects a lone "-".
  if (i >= length) return kParamErr;
  // Unsigned, so that "-2147483648" can be built up and negated without signed overflow.
  uint32_t value = 0;
  for (; i < length; i++) {
    if (text[i] < '0' || text[i] > '9') return kParamErr;
    value = value * 10 + (uint32_t)(text[i] - '0');
  }
  *outValue = (int32_t)(negative ? 0u - value : value);
  return 0;
}

}  // namespace vyhost
