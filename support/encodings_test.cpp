// Tests of the encodings: both 8-bit tables against fixture files made from
// an independent codec, the single-character coders, the bulk converters'
// room and cut rules, and conversion in place.
#include "support/encodings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/standin.h"
#include "host/testkit/plugin_test.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Units = std::vector<char16_t>;

using EncodingsTest = PluginTest;

// A fixture table: one line per byte, "XX YYYY" or "XX -" for an unmapped byte;
// -1 stands for unmapped.
std::vector<int32_t> ReadTableFixture(const char* name) {
  // If the file cannot be opened, the first getline fails and the table stays empty; the caller's
  // check for 256 rows then reports it.
  std::ifstream file(std::string(VY_SOURCE_DIR) + "/testdata/encodings/" + name);
  std::vector<int32_t> table;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string byte, codePoint;
    fields >> byte >> codePoint;
    // The row's position is its byte value, so the rows must run from 00 upward without gaps or
    // repeats. After 0x41 rows, for example, the next line has to begin with 41.
    EXPECT_EQ((int32_t)table.size(), std::stoi(byte, nullptr, 16)) << line;
    table.push_back(codePoint == "-" ? -1 : std::stoi(codePoint, nullptr, 16));
  }
  return table;
}

// The definition of encoding into an 8-bit set: search the table from 0xFF down.
int32_t SearchTable(const uint16_t* table, int32_t codePoint) {
  // A negative value gives the same -1 as a character the set lacks, so results compare directly
  // with what the encoders return.
  if (codePoint < 0) return -1;
  if (codePoint < 0x80) return codePoint;
  // Searching downward means that a code point listed twice would yield its higher byte. The 0
  // entries of unmapped bytes cannot match here, because code points below 0x80 have already
  // returned.
  for (int32_t byte = 0xFF; byte >= 0x80; byte--)
    if (table[byte - 0x80] == codePoint) return byte;
  return -1;
}

// Ties one 8-bit set's fixture, decode table, bulk encoding code and single-character encoder
// together, so that one loop can hold them against each other.
struct TableCase {
  const char* fixture;
  const uint16_t* table;
  TextEncoding encoding;
  int32_t (*encode)(int32_t);
};

const TableCase kTables[] = {
    {"windows_latin.txt", gWinLatinTable, TEXTENC_WINDOWS_LATIN, EncodeWinLatinChar},
    {"mac_roman.txt", gMacRomanTable, TEXTENC_MAC_ROMAN, EncodeMacRomanChar},
};

// Checks each table entry by entry against its fixture, then sends all 256 bytes through the bulk
// decoder, which has to agree with the same fixture except at byte 0.
TEST_F(EncodingsTest, TablesMatchTheFixtures) {
  for (const TableCase& c : kTables) {
    SCOPED_TRACE(c.fixture);
    std::vector<int32_t> expected = ReadTableFixture(c.fixture);
    // The loops below index expected by byte value, so a short table has to end the test here.
    ASSERT_EQ(256u, expected.size());
    Bytes all(256);
    for (int byte = 0; byte < 256; byte++) {
      all[byte] = (uint8_t)byte;
      // The tables hold only the upper half: byte 0x80 is entry 0 and byte 0xFF is entry 127.
      // Below 0x80 there is no entry to compare, so the fixture itself must be plain ASCII. An
      // unmapped byte is -1 in the fixture but 0 in the table.
      if (byte < 0x80)
        EXPECT_EQ(byte, expected[byte]);
      else
        EXPECT_EQ(expected[byte] < 0 ? 0 : expected[byte], c.table[byte - 0x80]) << byte;
    }
#if VY_HOST != 6
    Units units(256);
    // One unit comes out per byte in these sets, so room for 256 is an exact fit.
    int32_t room = 256;
    ASSERT_TRUE(ConvertToUnicode(all.data(), 256, c.encoding, units.data(), &room));
    ASSERT_EQ(256, room);
    for (int byte = 0; byte < 256; byte++) {
      // The bulk decoder turns unmapped bytes into "?", and byte 0 as well, although the fixture
      // maps 0 to itself. Windows Latin 0x81 and 0x00 therefore both give "?".
      int32_t want = byte == 0 || expected[byte] < 0 ? '?' : expected[byte];
      EXPECT_EQ(want, units[byte]) << byte;
    }
#endif
  }
  // The two sets as they are known by their distinctive bytes.
  EXPECT_EQ(0x20AC, gMacRomanTable[0xDB - 0x80]);
  EXPECT_EQ(0xF8FF, gMacRomanTable[0xF0 - 0x80]);
  EXPECT_EQ(0x20AC, gWinLatinTable[0]);
}

// Compares the single-character encoders with SearchTable, the slow but obvious definition, so
// that any faster lookup inside them must give identical answers, -1 included.
TEST_F(EncodingsTest, EncodersGiveTheTableSearchForEveryCodePoint) {
  for (const TableCase& c : kTables) {
    SCOPED_TRACE(c.fixture);
    // An ASSERT inside a lambda leaves only the lambda. The loops go on after a mismatch, and each
    // differing code point is reported.
    auto check = [&](int32_t cp) { ASSERT_EQ(SearchTable(c.table, cp), c.encode(cp)) << cp; };
    // The range runs a little past 0xFFFF to catch an encoder that keeps only the low 16 bits:
    // 0x100E9 would then pass for 0xE9, where -1 is expected.
    for (int32_t cp = -2; cp <= 0x10100; cp++) check(cp);
    // 0x1200AC has the low half 0x00AC, a character of both sets, and must still give -1. The two
    // INT32 limits guard against index arithmetic that overflows.
    for (int32_t cp : {0x1F600, 0x10FFFF, 0x110000, 0x1200AC, INT32_MAX, INT32_MIN}) check(cp);
  }
  for (int32_t cp = -2; cp <= 0x10000; cp++) {
    ASSERT_EQ(cp >= 0 && cp < 0x80 ? cp : -1, EncodeAsciiChar(cp)) << cp;
  }
}

#if VY_HOST != 6
// The bulk encoder must agree with the table search for each unit, with "?" in place of the
// search's -1.
TEST_F(EncodingsTest, BulkEncodingFollowsTheTableSearch) {
  // Every BMP unit outside the surrogates, encoded in one call.
  Units text;
  // Surrogates are left out because a high and low one in sequence would merge into one character.
  // Without them each unit gives exactly one byte, which lets out[i] be compared with text[i]
  // below.
  for (int32_t unit = 1; unit <= 0xFFFF; unit++)
    if (unit < 0xD800 || unit > 0xDFFF) text.push_back((char16_t)unit);
  for (const TableCase& c : kTables) {
    SCOPED_TRACE(c.fixture);
    Bytes out(text.size());
    int32_t room = (int32_t)out.size();
    ASSERT_TRUE(ConvertFromUnicode(text.data(), (int32_t)text.size(), c.encoding, out.data(), &room));
    ASSERT_EQ((int32_t)text.size(), room);
    for (size_t i = 0; i < text.size(); i++) {
      int32_t byte = SearchTable(c.table, text[i]);
      ASSERT_EQ(byte < 0 ? '?' : byte, out[i]) << std::hex << (int)text[i];
    }
  }
}

#endif

// Checks the length result and the bytes written at the edges of each sequence length, with just
// enough room and with one byte too few.
TEST_F(EncodingsTest, EncodeUtf8Char) {
  // room is what the encoder is told it may use. Too little room gives 0 and leaves the buffer
  // untouched. For 0x20AC the bits split into 2, 0x02 and 0x2C, which gives E2 82 AC. A value
  // above 0x10FFFF becomes "?" and so needs one byte; a negative one gives -1 whatever the room.
  struct Case {
    int32_t codePoint, room, result;
    Bytes bytes;
  } cases[] = {
      {0x41, 1, 1, {0x41}},
      {0x41, 0, 0, {}},
      {0x00, 1, 1, {0x00}},
      {0xE9, 2, 2, {0xC3, 0xA9}},
      {0xE9, 1, 0, {}},
      {0x7FF, 2, 2, {0xDF, 0xBF}},
      {0x800, 3, 3, {0xE0, 0xA0, 0x80}},
      {0x20AC, 3, 3, {0xE2, 0x82, 0xAC}},
      {0x20AC, 2, 0, {}},
      {0xD800, 3, 3, {0xED, 0xA0, 0x80}},  // surrogates are encoded like any value
      {0xFFFF, 3, 3, {0xEF, 0xBF, 0xBF}},
      {0x1F600, 4, 4, {0xF0, 0x9F, 0x98, 0x80}},
      {0x1F600, 3, 0, {}},
      {0x10FFFF, 9, 4, {0xF4, 0x8F, 0xBF, 0xBF}},
      {0x110000, 1, 1, {'?'}},
      {0x110000, 0, 0, {}},
      {-1, 4, -1, {}},
  };
  for (const Case& c : cases) {
    // The 0xAA fill shows up any byte written where none should be.
    Bytes out(8, 0xAA);
    EXPECT_EQ(c.result, EncodeUtf8Char(c.codePoint, out.data(), c.room)) << std::hex << c.codePoint;
    Bytes expected = c.bytes;
    expected.resize(8, 0xAA);  // nothing beyond the sequence, nothing at all on failure
    EXPECT_EQ(expected, out) << std::hex << c.codePoint;
  }
}

// Checks accepted and refused sequences. A refusal is always -1 with count 0, whether the input is
// cut, malformed, a surrogate, U+FFFE or U+FFFF, or above 0x10FFFF.
TEST_F(EncodingsTest, DecodeUtf8Char) {
  // available is the length the decoder is told, and it may be smaller than bytes: E2 82 AC with 2
  // available must be refused although the third byte is there in memory.
  struct Case {
    Bytes bytes;
    int32_t available, codePoint, count;
  } cases[] = {
      {{}, 0, -1, 0},
      {{0x41}, 1, 0x41, 1},
      {{0x41, 0x80}, 2, 0x41, 1},
      {{0xC3, 0xA9}, 2, 0xE9, 2},
      {{0xE2, 0x82, 0xAC}, 3, 0x20AC, 3},
      {{0xF0, 0x9F, 0x98, 0x80}, 4, 0x1F600, 4},
      {{0xF4, 0x8F, 0xBF, 0xBF}, 4, 0x10FFFF, 4},
      {{0xC0, 0x80}, 2, 0, 2},  // over-long forms are accepted
      {{0xE0, 0x80, 0xAF}, 3, 0x2F, 3},
      {{0xED, 0xA0, 0x80}, 3, -1, 0},  // an encoded surrogate
      {{0xED, 0xBF, 0xBF}, 3, -1, 0},
      {{0xEF, 0xBF, 0xBE}, 3, -1, 0},
      {{0xEF, 0xBF, 0xBF}, 3, -1, 0},
      {{0xF4, 0x90, 0x80, 0x80}, 4, -1, 0},
      {{0xF7, 0xBF, 0xBF, 0xBF}, 4, -1, 0},
      {{0x80}, 1, -1, 0},
      {{0xBF, 0x80}, 2, -1, 0},
      {{0xE2, 0x82}, 2, -1, 0},  // cut by the end of the input
      {{0xE2, 0x82, 0xAC}, 2, -1, 0},
      {{0xC3, 0x41}, 2, -1, 0},
      {{0xE2, 0xC2, 0xAC}, 3, -1, 0},
      {{0xF8, 0x88, 0x80, 0x80, 0x80}, 5, -1, 0},
      {{0xFF}, 1, -1, 0},
  };
  for (const Case& c : cases) {
    // Starting from 99 proves that a refusal really stores 0 and does not just leave the variable
    // alone.
    int32_t count = 99;
    Bytes bytes = c.bytes;
    // With E2 82 and 2 available, a decoder reading one byte too far would find E2 82 80 and
    // return U+2080 where -1 is expected.
    bytes.resize(8, 0x80);  // continuation bytes past the end must not be taken
    EXPECT_EQ(c.codePoint, DecodeUtf8Char(bytes.data(), c.available, &count))
        << testing::PrintToString(c.bytes);
    EXPECT_EQ(c.count, count) << testing::PrintToString(c.bytes);
    // The count is optional; passing null must not change the code point returned.
    EXPECT_EQ(c.codePoint, DecodeUtf8Char(bytes.data(), c.available, nullptr));
  }
}

#if VY_HOST != 6
// 0x1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, are added to 0xD800 and its lower ten,
// 0x200, to 0xDC00.
constexpr char16_t kHigh = 0xD83D, kLow = 0xDE00;  // U+1F600

// One conversion from units to bytes. room is in bytes, and out serves twice: its contents are the
// bytes expected and its size is the count the converter must report, on failure too.
struct FromCase {
  const char* name;
  Units in;
  TextEncoding encoding;
  int32_t room;
  bool ok;
  Bytes out;
};

// Checks the result, the reported count and the untouched remainder of the buffer for each
// encoding, at full room and when cut.
TEST_F(EncodingsTest, ConvertFromUnicode) {
  // Empty input succeeds even with an invalid code, and a cut keeps the whole characters that
  // fitted. A surrogate pair is one "?" in the 8-bit sets, one 4-byte sequence in UTF-8 and one
  // slot in UTF-32, but UTF-16 counts single units and may split it. UTF-32 uses whole slots only:
  // room 11 holds two slots, so 8 bytes are written and the third character fails.
  const FromCase cases[] = {
      {"empty", {}, TEXTENC_UTF8, 8, true, {}},
      {"empty, invalid code", {}, 0, 8, true, {}},
      {"code 0", {'a'}, 0, 8, false, {}},
      {"code 9", {'a'}, 9, 8, false, {}},
      {"no room ascii", {'a'}, TEXTENC_ASCII, 0, false, {}},
      {"no room utf-16", {'a'}, TEXTENC_UTF16LE, 0, false, {}},
      {"no room utf-32", {'a'}, TEXTENC_UTF32BE, 0, false, {}},
      {"negative room", {'a'}, TEXTENC_WINDOWS_LATIN, -4, false, {}},

      {"ascii", {'a', 0xE9, kHigh, kLow, 'b'}, TEXTENC_ASCII, 8, true, {'a', '?', '?', 'b'}},
      {"win latin", {0x20AC, 0xE9, 0x2122, 0x81, 0x0178}, TEXTENC_WINDOWS_LATIN, 8, true,
       {0x80, 0xE9, 0x99, '?', 0x9F}},
      {"win latin pair", {'x', kHigh, kLow}, TEXTENC_WINDOWS_LATIN, 8, true, {'x', '?'}},
      {"win latin lone high last", {'x', kHigh}, TEXTENC_WINDOWS_LATIN, 8, true, {'x', '?'}},
      {"win latin cut", {'a', 'b', 0xE9, 'c'}, TEXTENC_WINDOWS_LATIN, 3, false, {'a', 'b', 0xE9}},
      {"win latin exact", {'a', 'b', 0xE9}, TEXTENC_WINDOWS_LATIN, 3, true, {'a', 'b', 0xE9}},
      {"mac roman", {0x20AC, 0xA4, 0xF8FF, 0xE9, 0x3C0}, TEXTENC_MAC_ROMAN, 8, true,
       {0xDB, '?', 0xF0, 0x8E, 0xB9}},
      {"mac roman long ascii cut",
       {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'}, TEXTENC_MAC_ROMAN, 6, false,
       {'a', 'b', 'c', 'd', 'e', 'f'}},

      {"utf-8 pair fits", {'a', kHigh, kLow}, TEXTENC_UTF8, 5, true, {'a', 0xF0, 0x9F, 0x98, 0x80}},
      {"utf-8 pair cut", {'a', kHigh, kLow}, TEXTENC_UTF8, 4, false, {'a'}},
      {"utf-8 first char cut", {0xE9}, TEXTENC_UTF8, 1, false, {}},
      {"utf-8 three bytes cut", {'a', 0x20AC}, TEXTENC_UTF8, 3, false, {'a'}},
      {"utf-8 lone high last", {'a', kHigh}, TEXTENC_UTF8, 8, true, {'a', 0xED, 0xA0, 0xBD}},
      {"utf-8 high then ascii", {kHigh, 'x'}, TEXTENC_UTF8, 8, true, {0xED, 0xA0, 0xBD, 'x'}},
      {"utf-8 lone low", {kLow}, TEXTENC_UTF8, 8, true, {0xED, 0xB8, 0x80}},
      {"utf-8 ascii run cut", {'0', '1', '2', '3', '4', '5', '6', '7', '8'}, TEXTENC_UTF8, 6,
       false, {'0', '1', '2', '3', '4', '5'}},

      {"utf-16le", {'a', 0x20AC}, TEXTENC_UTF16LE, 4, true, {'a', 0, 0xAC, 0x20}},
      {"utf-16le odd room", {'a', 0x20AC}, TEXTENC_UTF16LE, 3, false, {'a', 0}},
      {"utf-16le splits a pair", {kHigh, kLow}, TEXTENC_UTF16LE, 2, false, {0x3D, 0xD8}},
      {"utf-16be", {'a', kHigh, kLow}, TEXTENC_UTF16BE, 9, true, {0, 'a', 0xD8, 0x3D, 0xDE, 0}},
      {"utf-16be odd room", {'a', 0x20AC}, TEXTENC_UTF16BE, 3, false, {0, 'a'}},

      {"utf-32le", {'a', kHigh, kLow, 'b'}, TEXTENC_UTF32LE, 12, true,
       {'a', 0, 0, 0, 0x00, 0xF6, 0x01, 0, 'b', 0, 0, 0}},
      {"utf-32be", {'a', kHigh, kLow}, TEXTENC_UTF32BE, 8, true, {0, 0, 0, 'a', 0, 0x01, 0xF6, 0}},
      {"utf-32 partial slot", {'a', kHigh, kLow, 'b'}, TEXTENC_UTF32LE, 11, false,
       {'a', 0, 0, 0, 0x00, 0xF6, 0x01, 0}},
      {"utf-32 too small for a slot", {'a'}, TEXTENC_UTF32LE, 3, false, {}},
      {"utf-32 lone high last", {'a', kHigh}, TEXTENC_UTF32LE, 8, true,
       {'a', 0, 0, 0, 0x3D, 0xD8, 0, 0}},
      {"utf-32 low before high", {kLow, kHigh}, TEXTENC_UTF32BE, 8, true,
       {0, 0, 0xDE, 0, 0, 0, 0xD8, 0x3D}},
  };
  for (const FromCase& c : cases) {
    Bytes out(16, 0xAA);
    // The converter overwrites its room argument with the count written, so each case needs a copy
    // of its own.
    int32_t room = c.room;
    EXPECT_EQ(c.ok, ConvertFromUnicode(c.in.data(), (int32_t)c.in.size(), c.encoding, out.data(),
                                       &room))
        << c.name;
    // For the negative-room case this also requires the count to come back as 0 and not as the
    // negative value.
    ASSERT_EQ((int32_t)c.out.size(), room) << c.name;
    Bytes expected = c.out;
    // Bytes after the reported count must still hold the fill, so the converter may not use spare
    // room as scratch space.
    expected.resize(16, 0xAA);
    EXPECT_EQ(expected, out) << c.name;
  }
}

// The reverse direction: in holds bytes, while room and the size of out count UTF-16 units.
struct ToCase {
  const char* name;
  Bytes in;
  TextEncoding encoding;
  int32_t room;
  bool ok;
  Units out;
};

// Mirrors the test of the other direction, adding malformed input, which only UTF-8 refuses here.
TEST_F(EncodingsTest, ConvertToUnicode) {
  // UTF-8 stops at the first invalid sequence and reports the units before it, whereas UTF-16 and
  // UTF-32 ignore leftover bytes that do not fill a unit: a single UTF-16 byte succeeds with room
  // 0. A character beyond the BMP takes two units from UTF-8, so it fails with one left, but
  // becomes a single "?" from UTF-32. A zero byte stays 0 in UTF-8 and turns into "?" in the 8-bit
  // sets.
  const ToCase cases[] = {
      {"empty", {}, TEXTENC_UTF8, 0, true, {}},
      {"code 0", {'a'}, 0, 8, false, {}},
      {"code 9", {'a'}, 9, 8, false, {}},

      {"win latin", {0x80, 0x81, 'a'}, TEXTENC_WINDOWS_LATIN, 8, true, {0x20AC, '?', 'a'}},
      {"zero byte", {'a', 0, 'b'}, TEXTENC_WINDOWS_LATIN, 8, true, {'a', '?', 'b'}},
      {"ascii takes windows latin", {0xE9, 0x80, 0x9D, 0}, TEXTENC_ASCII, 8, true,
       {0xE9, 0x20AC, '?', '?'}},
      {"mac roman", {0xDB, 0xF0, 0x8E, 0}, TEXTENC_MAC_ROMAN, 8, true, {0x20AC, 0xF8FF, 0xE9, '?'}},
      {"8-bit cut", {'a', 'b', 'c'}, TEXTENC_MAC_ROMAN, 2, false, {'a', 'b'}},
      {"8-bit no room", {'a'}, TEXTENC_WINDOWS_LATIN, 0, false, {}},

      {"utf-8", {'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}, TEXTENC_UTF8, 8, true,
       {'a', 0xE9, 0x20AC, kHigh, kLow}},
      {"utf-8 zero byte", {'a', 0, 'b'}, TEXTENC_UTF8, 8, true, {'a', 0, 'b'}},
      {"utf-8 invalid byte", {'a', 'b', 0xFF}, TEXTENC_UTF8, 8, false, {'a', 'b'}},
      {"utf-8 invalid mid-text", {'a', 0xED, 0xA0, 0x80, 'b'}, TEXTENC_UTF8, 8, false, {'a'}},
      {"utf-8 cut sequence", {'a', 0xE2, 0x82}, TEXTENC_UTF8, 8, false, {'a'}},
      {"utf-8 noncharacter", {'a', 0xEF, 0xBF, 0xBE}, TEXTENC_UTF8, 8, false, {'a'}},
      {"utf-8 over-long", {0xC0, 0x80, 0xE0, 0x80, 0xAF}, TEXTENC_UTF8, 8, true, {0, 0x2F}},
      {"utf-8 bad continuation", {0xE2, 0x82, 'a'}, TEXTENC_UTF8, 8, false, {}},
      {"utf-8 room full", {'a', 'b', 'c'}, TEXTENC_UTF8, 2, false, {'a', 'b'}},
      {"utf-8 exact fit", {'a', 0xC3, 0xA9}, TEXTENC_UTF8, 2, true, {'a', 0xE9}},
      {"utf-8 pair needs two units", {'a', 0xF0, 0x9F, 0x98, 0x80}, TEXTENC_UTF8, 2, false, {'a'}},
      {"utf-8 pair fits", {'a', 0xF0, 0x9F, 0x98, 0x80}, TEXTENC_UTF8, 3, true, {'a', kHigh, kLow}},
      {"utf-8 no room", {'a'}, TEXTENC_UTF8, 0, false, {}},
      {"utf-8 ascii run cut", {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}, TEXTENC_UTF8, 9,
       false, {'0', '1', '2', '3', '4', '5', '6', '7', '8'}},
      {"utf-8 invalid after a run", {'0', '1', '2', '3', '4', '5', '6', '7', '8', 0x80},
       TEXTENC_UTF8, 16, false, {'0', '1', '2', '3', '4', '5', '6', '7', '8'}},

      {"utf-16le odd byte", {'a', 0, 0xAC, 0x20, 'x'}, TEXTENC_UTF16LE, 8, true, {'a', 0x20AC}},
      {"utf-16be", {0, 'a', 0x20, 0xAC}, TEXTENC_UTF16BE, 8, true, {'a', 0x20AC}},
      {"utf-16 cut", {'a', 0, 'b', 0, 'c', 0}, TEXTENC_UTF16LE, 2, false, {'a', 'b'}},
      {"utf-16 one byte", {'a'}, TEXTENC_UTF16BE, 0, true, {}},
      {"utf-16 lone surrogates kept", {0x00, 0xDC, 0x3D, 0xD8}, TEXTENC_UTF16LE, 8, true,
       {0xDC00, kHigh}},

      {"utf-32le beyond bmp", {0x00, 0xF6, 0x01, 0x00}, TEXTENC_UTF32LE, 8, true, {'?'}},
      {"utf-32be", {0, 0, 0x20, 0xAC, 0, 0, 0, 'a', 0xFF}, TEXTENC_UTF32BE, 8, true, {0x20AC, 'a'}},
      {"utf-32 high bit", {0, 0, 0, 0x80}, TEXTENC_UTF32LE, 8, true, {'?'}},
      {"utf-32 cut", {'a', 0, 0, 0, 'b', 0, 0, 0}, TEXTENC_UTF32LE, 1, false, {'a'}},
  };
  for (const ToCase& c : cases) {
    Units out(16, 0xAAAA);
    int32_t room = c.room;
    EXPECT_EQ(c.ok, ConvertToUnicode(c.in.data(), (int32_t)c.in.size(), c.encoding, out.data(),
                                     &room))
        << c.name;
    ASSERT_EQ((int32_t)c.out.size(), room) << c.name;
    Units expected = c.out;
    // Units beyond the reported count must be untouched, including the spare one left when a pair
    // did not fit.
    expected.resize(16, 0xAAAA);
    EXPECT_EQ(expected, out) << c.name;
  }
}

// Count and room are both in units here, not bytes, and the units come through unchanged.
TEST_F(EncodingsTest, ConvertUtf16LeToUnicode) {
  const char16_t in[] = {'a', kHigh, kLow, 'b'};
  char16_t out[4] = {};
  int32_t room = 4;
  EXPECT_TRUE(ConvertUtf16LeToUnicode(in, 4, out, &room));
  EXPECT_EQ(4, room);
  EXPECT_EQ(0, std::memcmp(in, out, sizeof in));
  // Room for two ends between kHigh and kLow. This converter counts plain units, so it keeps the
  // lone high half and reports 2.
  room = 2;
  EXPECT_FALSE(ConvertUtf16LeToUnicode(in, 4, out, &room));
  EXPECT_EQ(2, room);
}

// A text that crosses every fast path and slow path: ASCII runs longer than a
// word, Latin letters, symbols of both sets, a pair, a lone surrogate.
Units MixedText() {
  // The piece has 43 units and one surrogate pair. U+03C0 is in Mac Roman but not in Windows
  // Latin, so the 8-bit encodings differ on it.
  const Units piece = {'C', 'r', 0xE8, 'm', 'e', ' ', 'b', 'r', 0xFB, 'l', 0xE9, 'e', ' ',
                       0x20AC, '4', ',', '5', '0', ' ', 0x201C, 'q', 'u', 'o', 't', 'e',
                       0x201D, ' ', kHigh, kLow, ' ', 'a', 'n', 'd', ' ', 's', 'o', ' ',
                       'o', 'n', ' ', 0x2026, 0x3C0, '\r'};
  Units text;
  // Six copies give six pairs, a number the one-by-one test relies on when it expects n - 6 bytes
  // from the 8-bit sets.
  for (int k = 0; k < 6; k++) text.insert(text.end(), piece.begin(), piece.end());
  // The low half follows a carriage return, so it stays unpaired. Its place at the very end
  // matters: other tests drop it with pop_back, or subtract its one unit or its three UTF-8 bytes.
  // With it the text is 6 * 43 + 1 = 259 units.
  text.push_back(0xDC00);
  return text;
}

constexpr TextEncoding kAllEncodings[] = {
    TEXTENC_ASCII,   TEXTENC_WINDOWS_LATIN, TEXTENC_MAC_ROMAN, TEXTENC_UTF8,
    TEXTENC_UTF16LE, TEXTENC_UTF16BE,       TEXTENC_UTF32LE,   TEXTENC_UTF32BE,
};

// In place means: the same answers as between separate buffers.
TEST_F(EncodingsTest, ConversionInPlaceMatchesSeparateBuffers) {
  // For each encoding the text is converted to bytes and back twice, once between separate buffers
  // and once within a single block, and both the results and the counts must agree.
  const Units text = MixedText();
  const int32_t n = (int32_t)text.size();
  for (TextEncoding encoding : kAllEncodings) {
    SCOPED_TRACE(encoding);
    // A buffer big enough for every encoding's bytes and for the units back.
    const int32_t size = 4 * n;
    // UTF-32 is the widest case at four bytes a unit, so 4 * n bytes are enough for each encoding.
    Bytes separate(size);
    int32_t separateRoom = size;
    bool separateOk = ConvertFromUnicode(text.data(), n, encoding, separate.data(), &separateRoom);

    // The block is allocated as char16_t so that it is properly aligned for units, and is then
    // also viewed as bytes. size / 2 units are the same size bytes.
    std::vector<char16_t> shared(size / 2);
    std::copy(text.begin(), text.end(), shared.begin());
    auto* bytes = reinterpret_cast<uint8_t*>(shared.data());
    int32_t room = size;
    EXPECT_EQ(separateOk, ConvertFromUnicode(shared.data(), n, encoding, bytes, &room));
    ASSERT_EQ(separateRoom, room);
    EXPECT_EQ(0, std::memcmp(separate.data(), bytes, room));

    Units back(size / 2);
    int32_t backRoom = size / 2;
    // The two results are compared, not required to be true: for UTF-8 both are false, because the
    // final lone surrogate was encoded as ED B0 80, which the decoder refuses.
    bool backOk = ConvertToUnicode(separate.data(), separateRoom, encoding, back.data(), &backRoom);
    int32_t units = size / 2;
    // Reads the bytes that the first conversion left in the block and writes the units over them
    // from the same address.
    EXPECT_EQ(backOk, ConvertToUnicode(bytes, room, encoding, shared.data(), &units));
    ASSERT_EQ(backRoom, units);
    EXPECT_EQ(0, std::memcmp(back.data(), shared.data(), 2 * units));
    // Only these three can bring the text back unit for unit. The 8-bit sets have put "?" for what
    // they lack, and UTF-32 decoding gives "?" for the pairs.
    if (encoding == TEXTENC_UTF8 || encoding == TEXTENC_UTF16LE || encoding == TEXTENC_UTF16BE) {
      ASSERT_GE(units, n - 1);  // UTF-8 stops at the lone surrogate at the end
      EXPECT_EQ(Units(text.begin(), text.begin() + units),
                Units(shared.begin(), shared.begin() + units));
    }
  }
}

// Covers buffers that overlap without starting at the same address, then what happens when the
// temporary block cannot be allocated.
TEST_F(EncodingsTest, OverlappingUtf8UsesATemporaryBlock) {
  Units text = MixedText();
  text.pop_back();  // the lone surrogate, which does not come back from UTF-8
  const int32_t n = (int32_t)text.size();
  Bytes expected(4 * n);
  int32_t expectedRoom = 4 * n;
  ASSERT_TRUE(ConvertFromUnicode(text.data(), n, TEXTENC_UTF8, expected.data(), &expectedRoom));

  // Output a little behind and a little ahead of the input in one block.
  for (int32_t shift : {-3, 5}) {
    SCOPED_TRACE(shift);
    // The input starts 8 bytes in, so that output placed before it stays inside the block; the
    // furthest back it goes is input - 4.
    Bytes block(8 * n + 16);
    uint8_t* input = block.data() + 8;
    std::memcpy(input, text.data(), 2 * n);
    int32_t room = 4 * n;
    ASSERT_TRUE(ConvertFromUnicode(reinterpret_cast<const char16_t*>(input), n, TEXTENC_UTF8,
                                   input + shift, &room));
    ASSERT_EQ(expectedRoom, room);
    EXPECT_EQ(0, std::memcmp(expected.data(), input + shift, room));

    // The first conversion wrote over the input area, so the UTF-8 bytes are loaded afresh for the
    // way back.
    std::memcpy(input, expected.data(), expectedRoom);
    int32_t units = n;
    // shift - 1 is -4 or 4, an even offset, which keeps the char16_t output aligned; the odd
    // shifts themselves serve only the byte output above.
    ASSERT_TRUE(ConvertToUnicode(input, expectedRoom, TEXTENC_UTF8,
                                 reinterpret_cast<char16_t*>(input + shift - 1), &units));
    ASSERT_EQ(n, units);
    EXPECT_EQ(0, std::memcmp(text.data(), input + shift - 1, 2 * n));
  }

  // Without the block the conversion fails empty; separate buffers need none.
  Units units(n);
  std::memcpy(units.data(), text.data(), 2 * n);
  // Stays in force until the FailAllocation(0) call at the end. The checks in between are EXPECTs,
  // which do not leave the test, so that call is always reached.
  vyhost::FailAllocation(1, true);
  // Room cannot be the cause of the failure: the text is 258 units, so there are 516 bytes, and
  // its UTF-8 form takes 342.
  int32_t room = 2 * n;
  EXPECT_FALSE(ConvertFromUnicode(units.data(), n, TEXTENC_UTF8,
                                  reinterpret_cast<uint8_t*>(units.data()), &room));
  EXPECT_EQ(0, room);
  room = n;
  // n units is an exact fit, so again only the allocation can fail. The call must also leave its
  // input unchanged, since the same bytes are decoded successfully just below.
  EXPECT_FALSE(ConvertToUnicode(expected.data(), expectedRoom, TEXTENC_UTF8,
                                reinterpret_cast<char16_t*>(expected.data()), &room));
  EXPECT_EQ(0, room);
  Units out(n);
  room = n;
  // The allocation failure is still in force, so success here shows that separate buffers get by
  // without the temporary block.
  EXPECT_TRUE(ConvertToUnicode(expected.data(), expectedRoom, TEXTENC_UTF8, out.data(), &room));
  EXPECT_EQ(text, out);
  vyhost::FailAllocation(0);
}

// Cutting a mixed text at every room: the bulk converters must stop exactly
// where converting one character at a time would.
TEST_F(EncodingsTest, EveryRoomCutsAtTheSameCharacterAsOneByOne) {
  const Units text = MixedText();
  const int32_t n = (int32_t)text.size();
  // The reference output, built one character at a time with EncodeUtf8Char, against which the
  // bulk converter is measured.
  Bytes utf8;
  for (int32_t i = 0; i < n;) {
    int32_t units = 1;
    int32_t cp = text[i];
    // The bound is tested first because the last unit has no successor. A surrogate without its
    // partner falls through and is encoded alone as three bytes.
    if (i + 1 < n && text[i] >= 0xD800 && text[i] <= 0xDBFF && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // For D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600.
      cp = 0x10000 + ((text[i] - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      units = 2;
    }
    uint8_t sequence[4];
    int32_t length = EncodeUtf8Char(cp, sequence, 4);
    utf8.insert(utf8.end(), sequence, sequence + length);
    i += units;
  }
  // The text's one lone surrogate is the last unit: UTF-8 without it decodes.
  const int32_t decodable = (int32_t)utf8.size() - 3;
  for (int32_t room = 1; room <= (int32_t)utf8.size(); room++) {
    Bytes out(utf8.size());
    int32_t written = room;
    bool ok = ConvertFromUnicode(text.data(), n, TEXTENC_UTF8, out.data(), &written);
    int32_t whole = 0;  // the longest run of whole sequences within the room
    for (int32_t at = 0; at < (int32_t)utf8.size();) {
      // The lead byte alone gives the length, which is enough because utf8 holds only well-formed
      // lengths from the encoder.
      int32_t length = (utf8[at] < 0x80) ? 1 : (utf8[at] < 0xE0) ? 2 : (utf8[at] < 0xF0) ? 3 : 4;
      // The text begins "Cr" and then 0xE8, which takes two bytes. With room 3 the run therefore
      // stops at 2, and the converter must report 2 as well.
      if (at + length > room) break;
      at += length;
      whole = at;
    }
    ASSERT_EQ(whole, written) << room;
    // Only the full size succeeds. The last sequence is three bytes long, so the three rooms just
    // below it all stop at the same place and fail.
    ASSERT_EQ(whole == (int32_t)utf8.size(), ok) << room;
    ASSERT_EQ(0, std::memcmp(utf8.data(), out.data(), written)) << room;
  }
  Units all(n);
  int32_t allRoom = n;
  ASSERT_TRUE(ConvertToUnicode(utf8.data(), decodable, TEXTENC_UTF8, all.data(), &allRoom));
  ASSERT_EQ(n - 1, allRoom);
  // Stops short of n - 1, the size of the whole decoded text, so each of these conversions must
  // run out of room.
  for (int32_t room = 1; room < n - 1; room++) {
    Units out(n);
    int32_t written = room;
    EXPECT_FALSE(ConvertToUnicode(utf8.data(), decodable, TEXTENC_UTF8, out.data(), &written));
    // A pair is never split: the cut falls before it when only its high half fits.
    bool splitsPair = all[room - 1] == kHigh;
    // The first kHigh is unit 27. Room 28 would end on it, so 27 units are written; room 29 takes
    // the whole pair.
    ASSERT_EQ(splitsPair ? room - 1 : room, written) << room;
    ASSERT_EQ(0, std::memcmp(all.data(), out.data(), 2 * written)) << room;
  }
  for (TextEncoding encoding : {TEXTENC_ASCII, TEXTENC_WINDOWS_LATIN, TEXTENC_MAC_ROMAN}) {
    Bytes full(n);
    int32_t fullRoom = n;
    ASSERT_TRUE(ConvertFromUnicode(text.data(), n, encoding, full.data(), &fullRoom));
    ASSERT_EQ(n - 6, fullRoom);  // each of the six pairs is one "?"
    for (int32_t room = 1; room < fullRoom; room++) {
      Bytes out(n);
      int32_t written = room;
      ASSERT_FALSE(ConvertFromUnicode(text.data(), n, encoding, out.data(), &written));
      // Each character is one byte in these sets, so a cut always fills the room exactly.
      ASSERT_EQ(room, written);
      ASSERT_EQ(0, std::memcmp(full.data(), out.data(), written)) << room;
    }
  }
}

#else
// ---- host 6: the build's text is Windows Latin bytes ------------------------------

// Windows Latin and Mac Roman meet byte to byte: a shared character keeps
// its place, and every byte comes back from a round trip but Windows Latin
// A4, which goes to the euro sign's place.
TEST_F(EncodingsTest, WindowsLatinAndMacRomanPairEveryByte) {
  // Sends all 256 bytes to Mac Roman and back, then compares the outward bytes with the code point
  // tables and the returned ones with the originals.
  Bytes all(256), mac(256), back(256);
  for (int byte = 0; byte < 256; byte++) all[byte] = (uint8_t)byte;
  int32_t room = 256;
  ASSERT_TRUE(ConvertFromUnicode((const UChar*)all.data(), 256, TEXTENC_MAC_ROMAN, mac.data(), &room));
  ASSERT_EQ(256, room);
  room = 256;
  ASSERT_TRUE(ConvertToUnicode(mac.data(), 256, TEXTENC_MAC_ROMAN, (UChar*)back.data(), &room));
  ASSERT_EQ(256, room);
  for (int byte = 0; byte < 256; byte++) {
    SCOPED_TRACE(byte);
    int32_t codePoint = byte < 0x80 ? byte : gWinLatinTable[byte - 0x80];
    // Unmapped Windows Latin bytes have code point 0. Without the test for > 0, SearchTable would
    // return 0 for them and they would wrongly be expected to map to byte 0.
    int32_t macByte = codePoint > 0 ? SearchTable(gMacRomanTable, codePoint) : -1;
    if (macByte >= 0) {
      EXPECT_EQ(macByte, mac[byte]) << "a shared character keeps its place";
    }
    // 0xA4 and 0x80 both go to Mac Roman 0xDB, and 0xDB comes back as 0x80.
    EXPECT_EQ(byte == 0xA4 ? 0x80 : byte, back[byte]);
  }
  EXPECT_EQ(0xDB, mac[0xA4]);
  // These three bytes have no shared character, so the loop above proves only that they return.
  // Their exact partners are pinned here, since a different pairing would still pass the round
  // trip.
  EXPECT_EQ(0xB0, mac[0x81]);
  EXPECT_EQ(0xB6, mac[0xF0]);
  EXPECT_EQ(0xFD, mac[0xFD]);
  uint8_t notEqual = 0xAD;  // Mac Roman's U+2260 has no Windows Latin partner
  // Because 0x80 and 0xA4 share a place, the 256 Windows Latin bytes use only 255 Mac Roman bytes.
  // 0xAD is the one left over, and it must decode to "?".
  UChar out = 0;
  room = 1;
  ASSERT_TRUE(ConvertToUnicode(&notEqual, 1, TEXTENC_MAC_ROMAN, &out, &room));
  EXPECT_EQ('?', out);
}

// Here the input is Windows Latin bytes, and room still counts output bytes.
TEST_F(EncodingsTest, ConvertFromWindowsLatin) {
  // Copying to Windows Latin keeps even an unmapped byte such as 0x81, but any conversion through
  // code points, as for UTF-8, makes it "?". The UTF-16 case with room 3 writes one whole unit and
  // leaves the third byte unused.
  const struct {
    const char* name;
    std::string in;
    TextEncoding encoding;
    int32_t room;
    bool ok;
    Bytes out;
  } cases[] = {
      {"empty", "", TEXTENC_UTF8, 8, true, {}},
      {"code 9", "a", 9, 8, false, {}},
      {"no room", "a", TEXTENC_WINDOWS_LATIN, 0, false, {}},
      {"ASCII keeps bytes below 0x80", "a\xE9", TEXTENC_ASCII, 8, true, {'a', '?'}},
      {"Windows Latin copies", "\x80\x81", TEXTENC_WINDOWS_LATIN, 8, true, {0x80, 0x81}},
      {"Windows Latin cut", "abc", TEXTENC_WINDOWS_LATIN, 2, false, {'a', 'b'}},
      {"Mac Roman through the byte map", "\x80\xA4\xE9", TEXTENC_MAC_ROMAN, 8, true, {0xDB, 0xDB, 0x8E}},
      {"UTF-8 of the euro sign", "\x80", TEXTENC_UTF8, 8, true, {0xE2, 0x82, 0xAC}},
      {"UTF-8 of an unmapped byte", "\x81", TEXTENC_UTF8, 8, true, {'?'}},
      {"UTF-8 stops at a character that does not fit", "a\x80", TEXTENC_UTF8, 3, false, {'a'}},
      {"UTF-16LE", "\xE9\x80", TEXTENC_UTF16LE, 8, true, {0xE9, 0, 0xAC, 0x20}},
      {"UTF-16BE", "\x80", TEXTENC_UTF16BE, 8, true, {0x20, 0xAC}},
      {"UTF-16 in whole units", "ab", TEXTENC_UTF16LE, 3, false, {'a', 0}},
      {"UTF-32LE", "\x80", TEXTENC_UTF32LE, 8, true, {0xAC, 0x20, 0, 0}},
      {"UTF-32BE", "z", TEXTENC_UTF32BE, 8, true, {0, 0, 0, 'z'}},
  };
  for (const auto& c : cases) {
    Bytes out(16, 0xEE);
    int32_t room = c.room;
    EXPECT_EQ(c.ok, ConvertFromUnicode(c.in.data(), (int32_t)c.in.size(), c.encoding, out.data(), &room))
        << c.name;
    EXPECT_EQ(c.out, Bytes(out.begin(), out.begin() + room)) << c.name;
  }
}

// The output is Windows Latin bytes, so one character is one byte of room whatever its length in
// the input.
TEST_F(EncodingsTest, ConvertToWindowsLatin) {
  // Characters without a Windows Latin byte become a single "?": the UTF-16LE bytes 3D D8 00 DE
  // form one pair and give one "?", not two. Invalid UTF-8 still stops the conversion. ASCII input
  // is copied as it is, 0xE9 included, though encoding to ASCII replaces that byte.
  const struct {
    const char* name;
    Bytes in;
    TextEncoding encoding;
    int32_t room;
    bool ok;
    std::string out;
  } cases[] = {
      {"empty", {}, TEXTENC_UTF8, 8, true, ""},
      {"code 0", {'a'}, 0, 8, false, ""},
      {"ASCII copies", {'a', 0xE9}, TEXTENC_ASCII, 8, true, "a\xE9"},
      {"Windows Latin copies", {0x80, 0x81}, TEXTENC_WINDOWS_LATIN, 8, true, "\x80\x81"},
      {"Mac Roman back through the byte map", {0xDB, 0xAD, 0x8E}, TEXTENC_MAC_ROMAN, 8, true, "\x80?\xE9"},
      {"UTF-8 in Windows Latin", {0xC3, 0xA9, 0xE2, 0x82, 0xAC}, TEXTENC_UTF8, 8, true, "\xE9\x80"},
      {"UTF-8 outside Windows Latin", {0xE4, 0xB8, 0xAD, 0xF0, 0x9F, 0x98, 0x80}, TEXTENC_UTF8, 8, true, "??"},
      {"invalid UTF-8 stops", {'a', 0xFF, 'b'}, TEXTENC_UTF8, 8, false, "a"},
      {"UTF-8 up to the room", {'a', 'b', 'c'}, TEXTENC_UTF8, 2, false, "ab"},
      {"a UTF-16 pair is one \"?\"", {0x3D, 0xD8, 0x00, 0xDE, 'a', 0}, TEXTENC_UTF16LE, 8, true, "?a"},
      {"a lone UTF-16 half", {0xD8, 0x3D, 0x00, 'a'}, TEXTENC_UTF16BE, 8, true, "?a"},
      {"UTF-16 ignores an odd byte", {0xAC, 0x20, 'x'}, TEXTENC_UTF16LE, 8, true, "\x80"},
      {"UTF-32", {0xE9, 0, 0, 0, 0x00, 0xF6, 0x01, 0x00}, TEXTENC_UTF32LE, 8, true, "\xE9?"},
      {"UTF-32BE up to the room", {0, 0, 0, 'a', 0, 0, 0, 'b'}, TEXTENC_UTF32BE, 1, false, "a"},
  };
  for (const auto& c : cases) {
    std::string out(16, '#');
    int32_t room = c.room;
    EXPECT_EQ(c.ok, ConvertToUnicode(c.in.data(), (int32_t)c.in.size(), c.encoding, out.data(), &room))
        << c.name;
    EXPECT_EQ(c.out, out.substr(0, (size_t)room)) << c.name;
  }
}

// One buffer for input and output: widening writes from the end, UTF-8 goes
// through a block of its own, narrowing reads ahead of its writing.
TEST_F(EncodingsTest, ConversionInPlaceMatchesSeparateBuffers) {
  // The literal is split after \xE9 because a hex escape takes in as many hex digits as follow,
  // and the next letter, e, is one. The text avoids 0xA4 and unmapped bytes, so it can return
  // unchanged from each encoding below.
  const std::string text = "Cr\xE8me br\xFBl\xE9" "e \x80 4,50 \x93quote\x94 \x85";
  for (TextEncoding encoding : {TEXTENC_MAC_ROMAN, TEXTENC_UTF8, TEXTENC_UTF16BE, TEXTENC_UTF32LE}) {
    SCOPED_TRACE(encoding);
    // The text is 29 bytes, so even UTF-32 needs only 116 of the 200.
    Bytes apart(200);
    int32_t room = 200;
    ASSERT_TRUE(ConvertFromUnicode(text.data(), (int32_t)text.size(), encoding, apart.data(), &room));
    // Trimmed to the bytes written, so that the comparison with the shared buffer checks the
    // length as well as the contents.
    apart.resize(room);
    Bytes shared(200);
    std::memcpy(shared.data(), text.data(), text.size());
    room = 200;
    ASSERT_TRUE(ConvertFromUnicode((const UChar*)shared.data(), (int32_t)text.size(), encoding,
                                   shared.data(), &room));
    EXPECT_EQ(apart, Bytes(shared.begin(), shared.begin() + room));
    int32_t units = 200;
    // Converts back within the same buffer, reading the bytes just written there, and must restore
    // the starting text.
    ASSERT_TRUE(ConvertToUnicode(shared.data(), room, encoding, (UChar*)shared.data(), &units));
    EXPECT_EQ(text, std::string(shared.begin(), shared.begin() + units));
  }
}
#endif

}  // namespace
