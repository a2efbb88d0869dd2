// The host's box record: the bytes HostGetBoxRecord hands out and
// HostSetBoxRecord applies, with the offsets both halves read. Lengths are
// 16.16 fixed-point points; the rectangle is in spread coordinates.
#pragma once
#include <cstdint>

constexpr int32_t kBoxRecordSize = 0x1D0;

enum : int {
  BOXREC_FLAGS = 0x04,            // byte: bit 3 hidden
  BOXREC_KIND = 0x28,             // byte: BOXKIND_...
  BOXREC_FRAME = 0x2A,            // int32 frame width
  BOXREC_TOP = 0x92,              // int32 each: the rectangle
  BOXREC_LEFT = 0x96,
  BOXREC_BOTTOM = 0x9A,
  BOXREC_RIGHT = 0x9E,
  BOXREC_TEXT_FLAGS = 0x188,      // byte: bit 2 automatic text box
  BOXREC_GUTTER = 0x18A,          // int32 column gutter
  BOXREC_INSET_TOP = 0x18E,       // int32 text insets
  BOXREC_INSET_LEFT = 0x192,
  BOXREC_INSET_RIGHT = 0x196,
  BOXREC_INSET_BOTTOM = 0x19A,
  BOXREC_COLUMNS = 0x1A6,         // byte: number of columns
  BOXREC_VERTICAL_ALIGN = 0x1A7,  // byte: 0 top, 1 centre, 2 bottom (set lines apart from the top)
  BOXREC_SCALE_ACROSS = 0x1AA,    // int32 picture scales (1.0 = 100 %)
  BOXREC_SCALE_DOWN = 0x1AE,
  BOXREC_OFFSET_ACROSS = 0x1B2,   // int32 picture offsets from the box's inner corner
  BOXREC_OFFSET_DOWN = 0x1B6,
  BOXREC_IMPORT_MODE = 0x1CA,     // bytes: picture import settings
  BOXREC_IMPORT_FLAG = 0x1CB,
  BOXREC_IMPORT_DEPTH = 0x1CD,
};

constexpr uint8_t kBoxHiddenBit = 0x08;
constexpr uint8_t kAutoTextBoxBit = 0x04;

// Item kinds in the record's kind byte.
enum : uint8_t {
  BOXKIND_LINE = 1,
  BOXKIND_TEXT = 3,
  BOXKIND_PICTURE = 4,
  BOXKIND_GROUP = 6,
  BOXKIND_TABLE = 7,
};

static_assert(BOXREC_IMPORT_DEPTH < kBoxRecordSize, "box record too small for its fields");
