// Character encodings: the Windows Latin and Mac Roman tables with the
// reverse maps built from them at compile time, the single-character UTF-8
// coder, and the bulk converters between UTF-16 units and encoded bytes.
#include "support/encodings.h"

#include <bit>
#include <cstring>

#include "support/code_points.h"
#include "support/host_interface.h"

// Windows code page 1252; 0x81, 0x8D, 0x8F, 0x90 and 0x9D are unmapped.
constexpr uint16_t gWinLatinTable[128] = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0000, 0x017D, 0x0000,  // 88
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178,  // 98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // C0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // C8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // D0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // D8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // E8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // F0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // F8
};

// Mac OS Roman with the euro sign at 0xDB and U+F8FF at 0xF0.
constexpr uint16_t gMacRomanTable[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // F8
};

namespace {

constexpr uint8_t kQuestionMark = 0x3F;
[[maybe_unused]] constexpr uint64_t kHighBitOfEachByte = 0x8080808080808080ull;
// In four UTF-16 units read as one 64-bit word: the bits that make a unit non-ASCII.
[[maybe_unused]] constexpr uint64_t kNonAsciiUnitBits = 0xFF80FF80FF80FF80ull;

// Encoding into an 8-bit set is defined as a search of its table from byte
// 0xFF down, first match winning. This map gives the same answer in one
// lookup per BMP unit, which keeps the bulk encoder free of branches; of its
// 64 KB only the few lines of the characters a text uses are ever touched.
// Characters without a byte map to "?", which no code point from 0x80 up
// encodes to.
struct ReverseMap {
  uint8_t bytes[0x10000];

  uint8_t Lookup(uint32_t unit) const { return bytes[unit & 0xFFFF]; }
};

// table is null for ASCII, which has nothing above 0x7F.
constexpr ReverseMap MakeReverseMap(const uint16_t* table) {
  ReverseMap map{};
  for (uint32_t unit = 0; unit < 0x10000; unit++)
    map.bytes[unit] = unit < 0x80 ? (uint8_t)unit : kQuestionMark;
  // Filling upwards lets a higher byte overwrite a lower one with the same
  // code point, which is what the downward first-match search picks.
  for (int byte = 0x80; table && byte <= 0xFF; byte++) {
    uint16_t codePoint = table[byte - 0x80];
    if (codePoint != 0) map.bytes[codePoint] = (uint8_t)byte;
  }
  return map;
}

constexpr ReverseMap kWinLatinReverse = MakeReverseMap(gWinLatinTable);
constexpr ReverseMap kMacRomanReverse = MakeReverseMap(gMacRomanTable);
[[maybe_unused]] constexpr ReverseMap kAsciiReverse = MakeReverseMap(nullptr);

// The byte of a code point, or -1.
int32_t EncodeThroughMap(const ReverseMap& map, int32_t codePoint) {
  if (codePoint < 0) return -1;
  if (codePoint < 0x80) return codePoint;
  if (codePoint > 0xFFFF) return -1;
  uint8_t byte = map.Lookup((uint32_t)codePoint);
  return byte >= 0x80 ? byte : -1;
}

#if VY_HOST != 6
// Byte to UTF-16 unit for the bulk decoder: the zero byte and unmapped bytes
// become "?".
struct DecodeTable {
  char16_t units[256];
};

constexpr DecodeTable MakeDecodeTable(const uint16_t* table) {
  DecodeTable decode{};
  decode.units[0] = kQuestionMark;
  for (int byte = 1; byte < 0x80; byte++) decode.units[byte] = (char16_t)byte;
  for (int byte = 0x80; byte <= 0xFF; byte++) {
    uint16_t codePoint = table[byte - 0x80];
    decode.units[byte] = codePoint ? codePoint : kQuestionMark;
  }
  return decode;
}

constexpr DecodeTable kWinLatinDecode = MakeDecodeTable(gWinLatinTable);
constexpr DecodeTable kMacRomanDecode = MakeDecodeTable(gMacRomanTable);
#endif

bool IsValidEncoding(TextEncoding encoding) {
  return encoding >= TEXTENC_ASCII && encoding <= TEXTENC_UTF32BE;
}

#if VY_HOST != 6
// The first lane (of 8 or 16 bits, in memory order) that has a bit of a
// non-zero mask read with Load64.
int32_t FirstFlaggedLane(uint64_t mask, int laneBits) {
  int bit = std::endian::native == std::endian::little ? std::countr_zero(mask)
                                                       : std::countl_zero(mask);
  return bit / laneBits;
}

// Bit position of lane k (of 8 or 16 bits, in memory order) in a word
// loaded with Load64, and the lane itself.
constexpr int LaneShift(int k, int laneBits) {
  return std::endian::native == std::endian::little ? k * laneBits : 64 - (k + 1) * laneBits;
}

uint32_t Lane(uint64_t word, int k, int laneBits) {
  return (uint32_t)(word >> LaneShift(k, laneBits)) & ((1u << laneBits) - 1);
}

// Whether one of four UTF-16 units read as one word is in D800-DFFF.
bool HasSurrogate(uint64_t units) {
  uint64_t x = (units & 0xF800F800F800F800ull) ^ 0xD800D800D800D800ull;  // 0 lanes are surrogates
  return ((x - 0x0001000100010001ull) & ~x & 0x8000800080008000ull) != 0;
}

uint64_t Load64(const void* p) {
  uint64_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}
#endif

// Whether the byte ranges [a, a + aSize) and [b, b + bSize) share a byte.
bool Overlaps(const void* a, int64_t aSize, const void* b, int64_t bSize) {
  uintptr_t a0 = (uintptr_t)a, b0 = (uintptr_t)b;
  return a0 < b0 + (uint64_t)bSize && b0 < a0 + (uint64_t)aSize;
}

#if VY_HOST != 6
// The character starting at in[i] (a pair when a high surrogate is followed
// by a low one within the input); *units gets 1 or 2.
uint32_t NextChar(const char16_t* in, int32_t count, int32_t i, int32_t* units) {
  return (uint32_t)CodePointAt(in + i, in + count, units);
}

// Reading stays ahead of writing: byte w is written only after unit i >= w
// was read, so the output may start where the input does. Blocks of eight
// units without a surrogate go through the map without a branch, which
// keeps text dense with accented letters fast.
bool UnitsToSingleBytes(const char16_t* in, int32_t count, const ReverseMap& map, uint8_t* out,
                        int32_t room, int32_t* written) {
  int32_t i = 0, w = 0;
  while (i < count) {
    while (count - i >= 8 && room - w >= 8) {
      uint64_t first = Load64(in + i), second = Load64(in + i + 4);
      if (HasSurrogate(first) || HasSurrogate(second)) break;
      // Byte k lies below unit i + k + 1, so storing in order reads every
      // unit before its bytes are overwritten.
#pragma GCC unroll 8
      for (int k = 0; k < 8; k++) out[w + k] = map.Lookup(in[i + k]);
      i += 8;
      w += 8;
    }
    if (i == count) break;
    if (w == room) {
      *written = w;
      return false;
    }
    int32_t units;
    uint32_t codePoint = NextChar(in, count, i, &units);
    out[w++] = codePoint > 0xFFFF ? kQuestionMark : map.Lookup(codePoint);
    i += units;
  }
  *written = w;
  return true;
}

bool UnitsToUtf8(const char16_t* in, int32_t count, uint8_t* out, int32_t room,
                 int32_t* written) {
  int32_t i = 0, w = 0;
  while (i < count) {
    if (count - i >= 4 && room - w >= 4) {
      uint64_t nonAscii = Load64(in + i) & kNonAsciiUnitBits;
      int32_t ascii = nonAscii ? FirstFlaggedLane(nonAscii, 16) : 4;
      for (int32_t k = 0; k < ascii; k++) out[w + k] = (uint8_t)in[i + k];
      i += ascii;
      w += ascii;
      if (ascii == 4) continue;
    } else if (i < count && in[i] < 0x80 && w < room) {
      out[w++] = (uint8_t)in[i++];
      continue;
    }
    if (i == count) break;
    uint32_t unit = in[i];
    if (unit >= 0x80 && unit < 0x800 && room - w >= 2) {
      out[w] = (uint8_t)(0xC0 | unit >> 6);
      out[w + 1] = (uint8_t)(0x80 | (unit & 0x3F));
      w += 2;
      i++;
      continue;
    }
    if (unit >= 0x800 && (unit & 0xF800) != 0xD800 && room - w >= 3) {
      out[w] = (uint8_t)(0xE0 | unit >> 12);
      out[w + 1] = (uint8_t)(0x80 | (unit >> 6 & 0x3F));
      out[w + 2] = (uint8_t)(0x80 | (unit & 0x3F));
      w += 3;
      i++;
      continue;
    }
    int32_t units;
    uint32_t codePoint = NextChar(in, count, i, &units);
    int32_t bytes = EncodeUtf8Char((int32_t)codePoint, out + w, room - w);
    if (bytes == 0) {
      *written = w;
      return false;
    }
    w += bytes;
    i += units;
  }
  *written = w;
  return true;
}
#endif

void StoreUnit16(uint8_t* out, uint32_t unit, bool bigEndian) {
  out[bigEndian ? 1 : 0] = (uint8_t)unit;
  out[bigEndian ? 0 : 1] = (uint8_t)(unit >> 8);
}

void StoreUnit32(uint8_t* out, uint32_t value, bool bigEndian) {
  for (int k = 0; k < 4; k++) out[bigEndian ? 3 - k : k] = (uint8_t)(value >> (8 * k));
}

uint32_t LoadUnit16(const uint8_t* in, bool bigEndian) {
  return bigEndian ? (uint32_t)in[0] << 8 | in[1] : (uint32_t)in[1] << 8 | in[0];
}

uint32_t LoadUnit32(const uint8_t* in, bool bigEndian) {
  uint32_t value = 0;
  for (int k = 0; k < 4; k++) value |= (uint32_t)in[bigEndian ? 3 - k : k] << (8 * k);
  return value;
}

#if VY_HOST != 6
bool UnitsToUtf16(const char16_t* in, int32_t count, bool bigEndian, uint8_t* out,
                  int32_t room, int32_t* written) {
  bool all = (int64_t)count * 2 <= room;
  int32_t units = all ? count : room / 2;
  if (!bigEndian) {
    std::memmove(out, in, (size_t)units * 2);
  } else {
    for (int32_t k = 0; k < units; k++) StoreUnit16(out + 2 * k, in[k], true);
  }
  *written = units * 2;
  return all;
}

// Counted forwards, written backwards from the last slot: slot k lies over
// units 2k and 2k + 1, and character k starts at unit 2k or before, so every
// unit is read before its bytes are overwritten when converting in place.
bool UnitsToUtf32(const char16_t* in, int32_t count, bool bigEndian, uint8_t* out,
                  int32_t room, int32_t* written) {
  int32_t slots = room / 4;
  int32_t chars = 0, used = 0;
  while (used < count && chars < slots) {
    int32_t units;
    NextChar(in, count, used, &units);
    used += units;
    chars++;
  }
  *written = chars * 4;
  // A pair within the used units is a low surrogate after a high one, which
  // reads the same backwards as forwards.
  int32_t end = used;
  for (int32_t slot = chars - 1; slot >= 0; slot--) {
    uint32_t unit = in[end - 1];
    uint32_t codePoint = unit;
    end--;
    if (IsLowSurrogate(unit) && end > 0 && IsHighSurrogate(in[end - 1])) {
      codePoint = (uint32_t)CodePointOfPair(in[end - 1], unit);
      end--;
    }
    StoreUnit32(out + 4 * slot, codePoint, bigEndian);
  }
  return used == count;
}

// Written backwards: unit i lies over bytes 2i and 2i + 1, which were read
// before when converting in place. Eight bytes are looked up before their
// units are stored, so the stores are few and wide.
bool SingleBytesToUnits(const uint8_t* in, int32_t count, const DecodeTable& table,
                        char16_t* out, int32_t room, int32_t* written) {
  bool all = count <= room;
  int32_t n = all ? count : room;
  int32_t i = n;
  for (; i >= 8; i -= 8) {
    uint64_t bytes = Load64(in + i - 8);
    uint64_t first = 0, second = 0;
#pragma GCC unroll 4
    for (int k = 0; k < 4; k++) {
      first |= (uint64_t)table.units[Lane(bytes, k, 8)] << LaneShift(k, 16);
      second |= (uint64_t)table.units[Lane(bytes, k + 4, 8)] << LaneShift(k, 16);
    }
    std::memcpy(out + i - 8, &first, sizeof first);
    std::memcpy(out + i - 4, &second, sizeof second);
  }
  while (i-- > 0) out[i] = table.units[in[i]];
  *written = n;
  return all;
}

bool Utf8ToUnits(const uint8_t* in, int32_t count, char16_t* out, int32_t room,
                 int32_t* written) {
  int32_t i = 0, w = 0;
  bool done = true;
  while (i < count) {
    if (count - i >= 8 && room - w >= 8) {
      uint64_t nonAscii = Load64(in + i) & kHighBitOfEachByte;
      int32_t ascii = nonAscii ? FirstFlaggedLane(nonAscii, 8) : 8;
      for (int32_t k = 0; k < ascii; k++) out[w + k] = in[i + k];
      i += ascii;
      w += ascii;
      if (ascii == 8) continue;
    }
    if (i == count) break;
    if (w == room) {
      done = false;
      break;
    }
    uint32_t first = in[i];
    if (first < 0x80) {
      out[w++] = (char16_t)first;
      i++;
      continue;
    }
    // The common sequences decoded here; the rest, and every error, by
    // DecodeUtf8Char. Two-byte sequences cannot be out of range.
    if ((first & 0xE0) == 0xC0 && count - i >= 2 && (in[i + 1] & 0xC0) == 0x80) {
      out[w++] = (char16_t)((first & 0x1F) << 6 | (in[i + 1] & 0x3F));
      i += 2;
      continue;
    }
    if ((first & 0xF0) == 0xE0 && count - i >= 3 && (in[i + 1] & 0xC0) == 0x80 &&
        (in[i + 2] & 0xC0) == 0x80) {
      uint32_t value = (first & 0x0F) << 12 | (in[i + 1] & 0x3Fu) << 6 | (in[i + 2] & 0x3Fu);
      if ((value & 0xF800) != 0xD800 && value < 0xFFFE) {
        out[w++] = (char16_t)value;
        i += 3;
        continue;
      }
    }
    int32_t used;
    int32_t codePoint = DecodeUtf8Char(in + i, count - i, &used);
    if (codePoint < 0) {
      done = false;
      break;
    }
    if (codePoint > 0xFFFF && room - w < 2) {
      done = false;
      break;
    }
    w += PutCodePointUnits(codePoint, out + w);
    i += used;
  }
  *written = w;
  return done;
}

bool Utf16ToUnits(const uint8_t* in, int32_t count, bool bigEndian, char16_t* out,
                  int32_t room, int32_t* written) {
  int32_t units = count / 2;
  bool all = units <= room;
  int32_t n = all ? units : room;
  if (!bigEndian) {
    std::memmove(out, in, (size_t)n * 2);
  } else {
    for (int32_t k = 0; k < n; k++) out[k] = (char16_t)LoadUnit16(in + 2 * k, true);
  }
  *written = n;
  return all;
}

// Forwards is safe in place: unit k lies over bytes 2k and 2k + 1, inside
// values already read.
bool Utf32ToUnits(const uint8_t* in, int32_t count, bool bigEndian, char16_t* out,
                  int32_t room, int32_t* written) {
  int32_t values = count / 4;
  bool all = values <= room;
  int32_t n = all ? values : room;
  for (int32_t k = 0; k < n; k++) {
    uint32_t value = LoadUnit32(in + 4 * k, bigEndian);
    out[k] = value > 0xFFFF ? (char16_t)kQuestionMark : (char16_t)value;
  }
  *written = n;
  return all;
}
#endif

// A UTF-8 conversion grows or shrinks its text unevenly, so when input and
// output overlap the input is first copied to a block of its own.
const void* SeparateInput(const void* in, int64_t inSize, const void* out, int64_t outSize,
                          void** block) {
  *block = nullptr;
  if (!Overlaps(in, inSize, out, outSize)) return in;
  if (inSize > INT32_MAX) return nullptr;
  *block = HostNewPointer((int32_t)inSize);
  if (!*block) return nullptr;
  std::memcpy(*block, in, (size_t)inSize);
  return *block;
}

// The host-6 build's text is Windows Latin, so the two single-byte sets meet
// byte to byte. Every character both sets share keeps its standard place;
// the rest are paired so that a byte survives a round trip through Mac
// Roman, except Windows Latin A4, which goes (like the euro sign) to DB.
struct ByteMap {
  uint8_t bytes[256];
};

constexpr uint8_t kWinLatinMacRomanPairs[][2] = {
    {0x81, 0xB0}, {0x8A, 0xFF}, {0x8D, 0xB2}, {0x8E, 0xB3}, {0x8F, 0xB7}, {0x90, 0xB8},
    {0x9A, 0xB9}, {0x9D, 0xBA}, {0x9E, 0xBD}, {0xA6, 0xF5}, {0xAD, 0xC3}, {0xB2, 0xC5},
    {0xB3, 0xC6}, {0xB9, 0xD7}, {0xBC, 0xDA}, {0xBD, 0xDE}, {0xBE, 0xDF}, {0xD0, 0xF0},
    {0xD7, 0xF9}, {0xDD, 0xFA}, {0xDE, 0xFB}, {0xF0, 0xB6}, {0xFD, 0xFD}, {0xFE, 0xFE},
};

// from/to are the two sets' tables; side 0 pairs Windows Latin to Mac Roman.
constexpr ByteMap MakeByteMap(const uint16_t* from, const uint16_t* to, int side) {
  ByteMap map{};
  for (int byte = 0; byte < 256; byte++) map.bytes[byte] = byte < 0x80 ? (uint8_t)byte : kQuestionMark;
  for (int byte = 0x80; byte <= 0xFF; byte++) {
    uint16_t codePoint = from[byte - 0x80];
    for (int other = 0xFF; codePoint != 0 && other >= 0x80; other--)
      if (to[other - 0x80] == codePoint) {
        map.bytes[byte] = (uint8_t)other;
        break;
      }
  }
  for (const auto& pair : kWinLatinMacRomanPairs) map.bytes[pair[side]] = pair[1 - side];
  if (side == 0) map.bytes[0xA4] = 0xDB;
  return map;
}

constexpr ByteMap kWinLatinToMacRoman = MakeByteMap(gWinLatinTable, gMacRomanTable, 0);
constexpr ByteMap kMacRomanToWinLatin = MakeByteMap(gMacRomanTable, gWinLatinTable, 1);
static_assert(kMacRomanToWinLatin.bytes[0xDB] == 0x80 && kMacRomanToWinLatin.bytes[0xAD] == '?');


#if VY_HOST == 6
uint32_t WinLatinCodePoint(uint8_t byte) { return (uint32_t)DecodeWinLatinByte(byte); }

// A code point as the build's byte, "?" when Windows Latin lacks it.
uint8_t WinLatinByte(int64_t codePoint) {
  int32_t byte = codePoint > INT32_MAX ? -1 : EncodeThroughMap(kWinLatinReverse, (int32_t)codePoint);
  return byte < 0 ? kQuestionMark : (uint8_t)byte;
}

bool BytesThroughMap(const uint8_t* in, int32_t count, const ByteMap* map, uint8_t* out,
                     int32_t room, int32_t* written) {
  int32_t n = count <= room ? count : room;
  if (!map) {
    std::memmove(out, in, (size_t)n);
  } else {
    for (int32_t i = 0; i < n; i++) out[i] = map->bytes[in[i]];
  }
  *written = n;
  return n == count;
}

// Fixed-width output (2 or 4 bytes a character) is written from the last
// character back, so it may start where its input does.
bool BytesToWide(const uint8_t* in, int32_t count, int width, bool bigEndian, uint8_t* out,
                 int32_t room, int32_t* written) {
  int32_t n = count <= room / width ? count : room / width;
  for (int32_t i = n - 1; i >= 0; i--) {
    uint32_t codePoint = WinLatinCodePoint(in[i]);
    if (width == 2)
      StoreUnit16(out + 2 * i, codePoint, bigEndian);
    else
      StoreUnit32(out + 4 * i, codePoint, bigEndian);
  }
  *written = n * width;
  return n == count;
}

bool BytesToUtf8(const uint8_t* in, int32_t count, uint8_t* out, int32_t room, int32_t* written) {
  int32_t w = 0;
  for (int32_t i = 0; i < count; i++) {
    int32_t bytes = EncodeUtf8Char((int32_t)WinLatinCodePoint(in[i]), out + w, room - w);
    if (bytes <= 0) {
      *written = w;
      return false;
    }
    w += bytes;
  }
  *written = w;
  return true;
}

// Every decoder below writes one byte per character read, and every
// character takes at least one input byte, so converting forwards in place
// never overwrites input not yet read.
bool Utf8ToBytes(const uint8_t* in, int32_t count, uint8_t* out, int32_t room, int32_t* written) {
  int32_t i = 0, w = 0;
  while (i < count) {
    if (w == room) break;
    int32_t used;
    int32_t codePoint = DecodeUtf8Char(in + i, count - i, &used);
    if (codePoint < 0) break;
    out[w++] = WinLatinByte(codePoint);
    i += used;
  }
  *written = w;
  return i == count;
}

// A surrogate pair is one character that Windows Latin lacks: one "?".
bool Utf16ToBytes(const uint8_t* in, int32_t count, bool bigEndian, uint8_t* out, int32_t room,
                  int32_t* written) {
  int32_t units = count / 2, i = 0, w = 0;
  while (i < units && w < room) {
    uint32_t unit = LoadUnit16(in + 2 * i, bigEndian);
    i++;
    if (IsHighSurrogate(unit) && i < units && IsLowSurrogate(LoadUnit16(in + 2 * i, bigEndian))) {
      i++;
      out[w++] = kQuestionMark;
    } else {
      out[w++] = WinLatinByte(unit);
    }
  }
  *written = w;
  return i == units;
}

bool Utf32ToBytes(const uint8_t* in, int32_t count, bool bigEndian, uint8_t* out, int32_t room,
                  int32_t* written) {
  int32_t values = count / 4;
  int32_t n = values <= room ? values : room;
  for (int32_t k = 0; k < n; k++) out[k] = WinLatinByte(LoadUnit32(in + 4 * k, bigEndian));
  *written = n;
  return n == values;
}
#endif

}  // namespace

const uint8_t* const gWinLatinToMacRoman = kWinLatinToMacRoman.bytes;
const uint8_t* const gMacRomanToWinLatin = kMacRomanToWinLatin.bytes;

int32_t DecodeWinLatinByte(uint8_t byte) {
  if (byte < 0x80) return byte;
  uint16_t codePoint = gWinLatinTable[byte - 0x80];
  return codePoint ? codePoint : kQuestionMark;
}

int32_t EncodeAsciiChar(int32_t codePoint) {
  return codePoint >= 0 && codePoint < 0x80 ? codePoint : -1;
}

int32_t EncodeWinLatinChar(int32_t codePoint) {
  return EncodeThroughMap(kWinLatinReverse, codePoint);
}

int32_t EncodeMacRomanChar(int32_t codePoint) {
  return EncodeThroughMap(kMacRomanReverse, codePoint);
}

int32_t EncodeUtf8Char(int32_t codePoint, uint8_t* out, int32_t room) {
  if (codePoint < 0) return -1;
  uint32_t c = (uint32_t)codePoint;
  if (c <= 0x7F || c > 0x10FFFF) {
    if (room < 1) return 0;
    out[0] = c <= 0x7F ? (uint8_t)c : kQuestionMark;
    return 1;
  }
  if (c <= 0x7FF) {
    if (room < 2) return 0;
    out[0] = (uint8_t)(0xC0 | c >> 6);
    out[1] = (uint8_t)(0x80 | (c & 0x3F));
    return 2;
  }
  if (c <= 0xFFFF) {
    if (room < 3) return 0;
    out[0] = (uint8_t)(0xE0 | c >> 12);
    out[1] = (uint8_t)(0x80 | (c >> 6 & 0x3F));
    out[2] = (uint8_t)(0x80 | (c & 0x3F));
    return 3;
  }
  if (room < 4) return 0;
  out[0] = (uint8_t)(0xF0 | c >> 18);
  out[1] = (uint8_t)(0x80 | (c >> 12 & 0x3F));
  out[2] = (uint8_t)(0x80 | (c >> 6 & 0x3F));
  out[3] = (uint8_t)(0x80 | (c & 0x3F));
  return 4;
}

int32_t DecodeUtf8Char(const uint8_t* in, int32_t available, int32_t* outCount) {
  if (outCount) *outCount = 0;
  if (available <= 0) return -1;
  uint32_t first = in[0];
  if (first <= 0x7F) {
    if (outCount) *outCount = 1;
    return (int32_t)first;
  }
  int32_t more;
  uint32_t value;
  if ((first & 0xE0) == 0xC0) {
    more = 1;
    value = first & 0x1F;
  } else if ((first & 0xF0) == 0xE0) {
    more = 2;
    value = first & 0x0F;
  } else if ((first & 0xF8) == 0xF0) {
    more = 3;
    value = first & 0x07;
  } else {
    return -1;  // a continuation byte, or five or more leading ones
  }
  if (more + 1 > available) return -1;
  for (int32_t k = 1; k <= more; k++) {
    if ((in[k] & 0xC0) != 0x80) return -1;
    value = value << 6 | (in[k] & 0x3Fu);
  }
  if (value > kMaxCodePoint || IsSurrogate((int32_t)value) || value == 0xFFFE ||
      value == 0xFFFF)
    return -1;
  if (outCount) *outCount = more + 1;
  return (int32_t)value;
}

#if VY_HOST != 6
bool ConvertFromUnicode(const char16_t* in, int32_t count, TextEncoding encoding, uint8_t* out,
                        int32_t* inOutRoom) {
  int32_t room = *inOutRoom;
  *inOutRoom = 0;
  if (count == 0) return true;
  if (count < 0 || !IsValidEncoding(encoding) || room <= 0) return false;
  int32_t written = 0;
  bool done = false;
  switch (encoding) {
    case TEXTENC_ASCII:
      done = UnitsToSingleBytes(in, count, kAsciiReverse, out, room, &written);
      break;
    case TEXTENC_WINDOWS_LATIN:
      done = UnitsToSingleBytes(in, count, kWinLatinReverse, out, room, &written);
      break;
    case TEXTENC_MAC_ROMAN:
      done = UnitsToSingleBytes(in, count, kMacRomanReverse, out, room, &written);
      break;
    case TEXTENC_UTF8: {
      void* block;
      auto source =
          (const char16_t*)SeparateInput(in, (int64_t)count * 2, out, room, &block);
      if (!source) return false;
      done = UnitsToUtf8(source, count, out, room, &written);
      if (block) HostDisposePointer(block);
      break;
    }
    case TEXTENC_UTF16LE:
    case TEXTENC_UTF16BE:
      done = UnitsToUtf16(in, count, encoding == TEXTENC_UTF16BE, out, room, &written);
      break;
    case TEXTENC_UTF32LE:
    case TEXTENC_UTF32BE:
      done = UnitsToUtf32(in, count, encoding == TEXTENC_UTF32BE, out, room, &written);
      break;
  }
  *inOutRoom = written;
  return done;
}

bool ConvertToUnicode(const uint8_t* in, int32_t count, TextEncoding encoding, char16_t* out,
                      int32_t* inOutRoom) {
  int32_t room = *inOutRoom < 0 ? 0 : *inOutRoom;
  *inOutRoom = 0;
  if (count == 0) return true;
  if (count < 0 || !IsValidEncoding(encoding)) return false;
  int32_t written = 0;
  bool done = false;
  switch (encoding) {
    case TEXTENC_ASCII:
    case TEXTENC_WINDOWS_LATIN:
      done = SingleBytesToUnits(in, count, kWinLatinDecode, out, room, &written);
      break;
    case TEXTENC_MAC_ROMAN:
      done = SingleBytesToUnits(in, count, kMacRomanDecode, out, room, &written);
      break;
    case TEXTENC_UTF8: {
      if (room == 0) return false;
      void* block;
      auto source = (const uint8_t*)SeparateInput(in, count, out, (int64_t)room * 2, &block);
      if (!source) return false;
      done = Utf8ToUnits(source, count, out, room, &written);
      if (block) HostDisposePointer(block);
      break;
    }
    case TEXTENC_UTF16LE:
    case TEXTENC_UTF16BE:
      done = Utf16ToUnits(in, count, encoding == TEXTENC_UTF16BE, out, room, &written);
      break;
    case TEXTENC_UTF32LE:
    case TEXTENC_UTF32BE:
      done = Utf32ToUnits(in, count, encoding == TEXTENC_UTF32BE, out, room, &written);
      break;
  }
  *inOutRoom = written;
  return done;
}

bool ConvertUtf16LeToUnicode(const char16_t* in, int32_t count, char16_t* out,
                             int32_t* inOutRoom) {
  if (count < 0 || count > INT32_MAX / 2) {
    *inOutRoom = 0;
    return false;
  }
  return ConvertToUnicode((const uint8_t*)in, count * 2, TEXTENC_UTF16LE, out, inOutRoom);
}
#else
bool ConvertFromUnicode(const UChar* text, int32_t count, TextEncoding encoding, uint8_t* out,
                        int32_t* inOutRoom) {
  int32_t room = *inOutRoom;
  *inOutRoom = 0;
  if (count == 0) return true;
  if (count < 0 || !IsValidEncoding(encoding) || room <= 0) return false;
  const uint8_t* in = (const uint8_t*)text;
  int32_t written = 0;
  bool done = false;
  switch (encoding) {
    case TEXTENC_ASCII: {
      // Bytes from 0x80 have no ASCII form.
      int32_t n = count <= room ? count : room;
      for (int32_t i = 0; i < n; i++) out[i] = in[i] < 0x80 ? in[i] : kQuestionMark;
      written = n;
      done = n == count;
      break;
    }
    case TEXTENC_WINDOWS_LATIN:
      done = BytesThroughMap(in, count, nullptr, out, room, &written);
      break;
    case TEXTENC_MAC_ROMAN:
      done = BytesThroughMap(in, count, &kWinLatinToMacRoman, out, room, &written);
      break;
    case TEXTENC_UTF8: {
      void* block;
      auto source = (const uint8_t*)SeparateInput(in, count, out, room, &block);
      if (!source) return false;
      done = BytesToUtf8(source, count, out, room, &written);
      if (block) HostDisposePointer(block);
      break;
    }
    case TEXTENC_UTF16LE:
    case TEXTENC_UTF16BE:
      done = BytesToWide(in, count, 2, encoding == TEXTENC_UTF16BE, out, room, &written);
      break;
    case TEXTENC_UTF32LE:
    case TEXTENC_UTF32BE:
      done = BytesToWide(in, count, 4, encoding == TEXTENC_UTF32BE, out, room, &written);
      break;
  }
  *inOutRoom = written;
  return done;
}

bool ConvertToUnicode(const uint8_t* in, int32_t count, TextEncoding encoding, UChar* text,
                      int32_t* inOutRoom) {
  int32_t room = *inOutRoom < 0 ? 0 : *inOutRoom;
  *inOutRoom = 0;
  if (count == 0) return true;
  if (count < 0 || !IsValidEncoding(encoding)) return false;
  uint8_t* out = (uint8_t*)text;
  int32_t written = 0;
  bool done = false;
  switch (encoding) {
    case TEXTENC_ASCII:
    case TEXTENC_WINDOWS_LATIN:
      done = BytesThroughMap(in, count, nullptr, out, room, &written);
      break;
    case TEXTENC_MAC_ROMAN:
      done = BytesThroughMap(in, count, &kMacRomanToWinLatin, out, room, &written);
      break;
    case TEXTENC_UTF8:
      done = Utf8ToBytes(in, count, out, room, &written);
      break;
    case TEXTENC_UTF16LE:
    case TEXTENC_UTF16BE:
      done = Utf16ToBytes(in, count, encoding == TEXTENC_UTF16BE, out, room, &written);
      break;
    case TEXTENC_UTF32LE:
    case TEXTENC_UTF32BE:
      done = Utf32ToBytes(in, count, encoding == TEXTENC_UTF32BE, out, room, &written);
      break;
  }
  *inOutRoom = written;
  return done;
}
#endif
