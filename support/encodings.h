// Character encodings: the TextEncoding codes, the Windows Latin and Mac
// Roman tables, single-character encoders, the UTF-8 decoder, and the bulk
// converters between the build's text (UTF-16 units; Windows Latin bytes in
// host 6) and bytes in any encoding.
#pragma once
#include <cstdint>

#include "support/uchar.h"

typedef int32_t TextEncoding;
enum : TextEncoding {
  TEXTENC_ASCII = 1,
  TEXTENC_WINDOWS_LATIN = 2,
  TEXTENC_MAC_ROMAN = 3,
  TEXTENC_UTF8 = 4,
  TEXTENC_UTF16LE = 5,
  TEXTENC_UTF16BE = 6,
  TEXTENC_UTF32LE = 7,
  TEXTENC_UTF32BE = 8,
};

// Code points of bytes 0x80-0xFF; 0 where Windows Latin leaves a byte unmapped.
extern const uint16_t gWinLatinTable[128];
extern const uint16_t gMacRomanTable[128];

// The host-6 build's byte maps between Windows Latin and Mac Roman (256
// entries each): shared characters keep their places, the others are paired
// so that a round trip keeps every byte but Windows Latin A4.
extern const uint8_t* const gWinLatinToMacRoman;
extern const uint8_t* const gMacRomanToWinLatin;
// The code point of a Windows Latin byte; "?" for the five unmapped bytes.
int32_t DecodeWinLatinByte(uint8_t byte);

int32_t EncodeAsciiChar(int32_t codePoint);
int32_t EncodeWinLatinChar(int32_t codePoint);
int32_t EncodeMacRomanChar(int32_t codePoint);
// Bytes written (1-4), 0 when they do not fit the room, -1 for a negative code point.
int32_t EncodeUtf8Char(int32_t codePoint, uint8_t* out, int32_t room);
// The code point, or -1 with *outCount 0; outCount may be null.
int32_t DecodeUtf8Char(const uint8_t* in, int32_t available, int32_t* outCount);

// True when every input unit (byte) was converted; *inOutRoom comes back as
// the bytes (units) written. Input and output may start at one address.
// In host 6 the text side counts Windows Latin bytes, and characters an
// encoding lacks (or Windows Latin lacks) become "?".
[[nodiscard]] bool ConvertFromUnicode(const UChar* in, int32_t count, TextEncoding encoding, uint8_t* out,
                        int32_t* inOutRoom);
[[nodiscard]] bool ConvertToUnicode(const uint8_t* in, int32_t count, TextEncoding encoding, UChar* out,
                      int32_t* inOutRoom);
#if VY_HOST != 6
[[nodiscard]] bool ConvertUtf16LeToUnicode(const char16_t* in, int32_t count, char16_t* out,
                             int32_t* inOutRoom);
#endif
