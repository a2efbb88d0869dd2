// The host's composed lines of a text box: a handle of 76-byte records
// (HostGetLineTable). A record whose field 0x24 holds a mark (0x70000000 or
// more) is no line: it starts a column, says the text goes on or overflows,
// or ends the table. Offsets are relative to the box's first text offset;
// lengths are 16.16 points, horizontal ones from the column's left edge and
// vertical ones from the column's top.
#pragma once
#include <cstdint>

constexpr int32_t kLineRecordSize = 76;

enum : int {
  LINEREC_START = 0x00,    // int32 first text offset of the line
  LINEREC_FLAGS = 0x04,    // uint16 LINEFLAG_...
  LINEREC_LEFT = 0x08,     // int32 left end of the line
  LINEREC_RIGHT = 0x0C,    // int32 right end of the line's text
  LINEREC_LENGTH = 0x10,   // int32 text units on the line
  LINEREC_COLUMN = 0x14,   // int32 column of the line, from 0
  LINEREC_MARK = 0x24,     // int32 structural mark, or 0
  LINEREC_LEADING = 0x28,  // int32 the line's height by its leading
  LINEREC_ASCENT = 0x2C,   // int32 the line's height by its tallest character
  LINEREC_WIDTH_MARK = 0x30,  // int32 mark for width measuring, or 0
  LINEREC_TOP = 0x3C,      // int32 vertical position of the line
};

enum : uint16_t {
  LINEFLAG_HYPHENATED = 0x0100,  // broken at a hyphen
  LINEFLAG_LINE_BREAK = 0x0200,  // ends at a forced line break
  LINEFLAG_PARA_END = 0x0800,    // last line of its paragraph
  LINEFLAG_WORD_BROKEN = 0x8000, // a word too long for the line was broken
};

constexpr int32_t kLineMarkMin = 0x70000000;
constexpr int32_t LINEMARK_IGNORE_WIDTH = 0x72222222;
constexpr int32_t LINEMARK_NO_OVERHANG = 0x79999999;
constexpr int32_t LINEMARK_COLUMN = 0x7AAAAAAA;
constexpr int32_t LINEMARK_CONTINUED = 0x7BBBBBBB;
constexpr int32_t LINEMARK_OVERFLOW = 0x7CCCCCCC;
constexpr int32_t LINEMARK_END = 0x7DDDDDDD;

static_assert(LINEREC_TOP + 4 <= kLineRecordSize, "line record too small for its fields");
