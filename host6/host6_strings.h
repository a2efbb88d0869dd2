// The host-6 build's string and character helpers: between its own
// zero-terminated Windows Latin text and the host's length-prefixed
// ("counted") strings (byte 0 the length n, bytes 1..n the characters),
// code points to the build's 8-bit characters, and two host-6 queries.
#pragma once
#include <cstdint>

#include "support/host_types.h"
#include "support/ustr.h"

constexpr int kCountedSize = 256;
constexpr int kCountedMaxLength = 255;
constexpr FourCharCode kItemRecordXQBK = 0x4B425158;  // "XQBK"
constexpr int kItemRecordXQBKSize = 24;

#if VY_HOST == 6
// count bytes of text from offset, at most 255 and never past the text's
// terminator; an offset below 0 or not below count, or a count <= 0, gives
// the empty string. out may be text's own buffer. Returns 0.
[[nodiscard]] int16_t SetCountedFromText(uint8_t* out, int32_t offset, int32_t count, const char* text);
// At most 255 of count bytes from offset; a negative offset or a count <= 0
// gives the empty string. out and bytes may overlap. Returns 0.
[[nodiscard]] int16_t SetCountedFromBytes(uint8_t* out, int32_t offset, int32_t count, const uint8_t* bytes);
// The host's zero-terminated copy in its shared buffer.
[[nodiscard]] char* GetCountedAsText(const uint8_t* counted);
// In place: the characters move down one byte and are terminated.
[[nodiscard]] char* CountedToText(uint8_t* counted);
// The host makes the buffer's zero-terminated text counted in place; the
// result code given comes back, so that a host call's result passes through.
[[nodiscard]] int16_t MakeCountedInPlace(uint8_t* buffer, int16_t result);
// Appends the counted string's characters (converted from Windows Latin)
// after target's text within capacity: -1 when target has no room beyond its
// terminator or the string was cut, else 0.
[[nodiscard]] int16_t AppendCountedTextConverted(const uint8_t* counted, UChar* target, int32_t capacity);
// Below 0x80 the code point itself, else the Windows Latin byte that maps to
// it (searching from 0xFF down), "?" when none.
[[nodiscard]] uint8_t MapCodePointToHostChar(int32_t codePoint);
// The paragraph style sheet number of the story's selection; 0 without a story.
[[nodiscard]] int16_t GetSelectionParaStyle(HostStory story, int32_t value1, int32_t value2);
// The box's "XQBK" record; *outSuccess is 1 only when exactly 24 bytes came.
void QueryItemRecordXQBK(HostItem box, uint8_t* outRecord, uint8_t* outSuccess);
#endif
