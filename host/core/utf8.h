// UTF-8 for the stand-in and the tests: the one pair of conversions between
// UTF-16 text and UTF-8 bytes (JSON documents, names on disk, expected file
// contents), text for XML (the SVG pictures), and the C library's UTF-8
// locale for character properties.
#pragma once
#include <locale.h>

#include <string>
#include <string_view>

namespace vyhost {

// A lone surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);
// Each byte that starts no well-formed sequence (overlong forms, surrogates
// and values past U+10FFFF included) becomes U+FFFD.
std::u16string FromUtf8(std::string_view bytes);

// Text for XML character data and attribute values alike, in UTF-8:
// markup characters as references, and what XML 1.0 cannot hold (controls,
// U+FFFE, U+FFFF, lone surrogates) as U+FFFD.
std::string XmlText(std::u16string_view text);

// "C.UTF-8" for the wide character class functions (made once, never freed).
locale_t Utf8Locale();

}  // namespace vyhost
