// The stand-in's UTF-8 conversions (declared in utf8.h), over the same
// code-point helpers as the plug-in.
#include "host/core/utf8.h"

#include <cstdint>

#include "support/code_points.h"

namespace vyhost {

// Converts between UTF-16 and UTF-8 and prepares text for XML, putting U+FFFD in place of what
// cannot be carried over instead of failing. ToUtf8 and FromUtf8 advance by whole code points;
// XmlText filters UTF-16 units first and then escapes the bytes that ToUtf8 returns. The locale is
// made on the first call and shared by later ones, such as the character tests in numbers.cpp, so
// callers must not free it.
locale_t Utf8Locale() {
  static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
  return locale;
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  const char16_t* end = text.data() + text.size();
  for (const char16_t* p = text.data(); p < end;) {
    int32_t units = 1;
    uint32_t cp = (uint32_t)CodePointAt(p, end, &units);
    p += units;
    // UTF-8 has no form for a lone surrogate.
    if (IsSurrogate((int32_t)cp)) cp = 0xFFFD;
    if (cp < 0x80) {
      out += (char)cp;
    } else if (cp < 0x800) {
      out += (char)(0xC0 | (cp >> 6));
      out += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      // U+20AC becomes E2 82 AC.
      out += (char)(0xE0 | (cp >> 12));
      out += (char)(0x80 | ((cp >> 6) & 0x3F));
      out += (char)(0x80 | (cp & 0x3F));
    } else {
      out += (char)(0xF0 | (cp >> 18));
      out += (char)(0x80 | ((cp >> 12) & 0x3F));
      out += (char)(0x80 | ((cp >> 6) & 0x3F));
      out += (char)(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::u16string FromUtf8(std::string_view bytes) {
  static constexpr uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};  // below these: overlong
  std::u16string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    uint8_t b = (uint8_t)bytes[i];
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    uint32_t cp = extra == 0 ? b : extra == 1 ? b & 0x1F : extra == 2 ? b & 0x0F : b & 0x07;
    // A sequence cut off by the end of the text fails here, before its missing bytes are read.
    bool ok = extra >= 0 && i + extra < bytes.size();
    for (int k = 1; ok && k <= extra; k++) {
      uint8_t next = (uint8_t)bytes[i + k];
      ok = (next & 0xC0) == 0x80;
      cp = cp << 6 | (next & 0x3F);
    }
    // ok must be tested first, since extra may be -1 and would index outside kLeast. C0 80 decodes
    // to 0, below 0x80, and is refused as overlong.
    if (!ok || cp < kLeast[extra] || cp > (uint32_t)kMaxCodePoint || IsSurrogate((int32_t)cp)) {
      out += u'\uFFFD';
      // Moves on by one byte only, so E2 41 gives U+FFFD and then "A" instead of swallowing the
      // letter.
      i++;
      continue;
    }
    i += extra + 1;
    char16_t units[2];
    out.append(units, PutCodePointUnits((int32_t)cp, units));
  }
  return out;
}

// Text for XML character data and attribute values alike: markup characters
// as references, and what XML 1.0 cannot hold (controls, U+FFFE, U+FFFF,
// lone surrogates) as U+FFFD.
std::string XmlText(std::u16string_view text) {
  std::u16string clean;
  for (size_t i = 0; i < text.size(); i++) {
    char16_t c = text[i];
    bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      clean += c;
      // Takes the second half along, so the next round does not see it as a lone surrogate.
      clean += text[++i];
      continue;
    }
    bool allowed = (c >= 0x20 || c == u'\t' || c == u'\n' || c == u'\r') && !high && !low && c != 0xFFFE &&
                   c != 0xFFFF;
    clean += allowed ? c : u'\uFFFD';
  }
  std::string out;
  // Working byte by byte is sound because bytes of multi-byte sequences are 0x80 or above and
  // never equal a markup character.
  for (char c : ToUtf8(clean)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      // An XML parser turns literal tabs and line ends in attribute values into spaces; references
      // keep them.
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace vyhost
