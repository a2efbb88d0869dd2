// The host's box record: the bytes HostGetBoxRecord hands out and
// HostSetBoxRecord applies, with the offsets both halves read. Lengths are
// 16.16 fixed-point points; the rectangle is in spread coordinates.
//
// Each host lays its record out its own way; the table below gives every
// field's offset per host (bytes unless marked i32). A build's BOXREC_...
// names and kBoxRecordSize are its host's; the stand-in keeps every box in
// the host-8 layout and converts at the interface for hosts 7 and 6.
//
//   field              host 8  host 7  host 6
//   size               0x1D0   0x1D4   0x17C
//   flags (bit 3 hidden) 0x04  0x04    0x04
//   kind               0x28    0x28    0x28
//   frame (i32)        0x2A    0x2A    0x2A
//   top, left, bottom, right (i32)  0x92, 0x96, 0x9A, 0x9E in all three
//   text flags         0x188   0x188   0xF0
//   gutter (i32)       0x18A   0x18A   0xF2
//   insets t, l, r, b (i32)  0x18E.. 0x18E..  0xF6, 0xFA, 0xFE, 0x102
//   columns            0x1A6   0x1A6   0x10E
//   vertical align     0x1A7   0x1A7   0x10F
//   picture reference handle (i32)  -  -  0x130 (host 6: path at byte 38,
//                      bounds t, l, b, r as i32 at 10, 14, 18, 22)
//   scales across, down (i32)  0x1AA, 0x1AE  0x1AA, 0x1AE  0x154, 0x158
//   offsets across, down (i32) 0x1B2, 0x1B6  0x1B2, 0x1B6  0x15C, 0x160
//   import mode, flag, depth   0x1CA, 0x1CB, 0x1CD  0x1CE, 0x1CF, 0x1D1  0x174, 0x175, 0x177
#pragma once
#include <cstdint>

struct BoxRecordLayout {
  int32_t size;
  int flags, kind, frame, top, left, bottom, right;
  int textFlags, gutter, insetTop, insetLeft, insetRight, insetBottom, columns, verticalAlign;
  int pictureRef;  // 0: the host has none in its record
  int scaleAcross, scaleDown, offsetAcross, offsetDown;
  int importMode, importFlag, importDepth;
};

constexpr BoxRecordLayout kBoxLayoutHost8 = {
    0x1D0, 0x04,  0x28,  0x2A,  0x92,  0x96,  0x9A,  0x9E,  0x188, 0x18A, 0x18E, 0x192,
    0x196, 0x19A, 0x1A6, 0x1A7, 0,     0x1AA, 0x1AE, 0x1B2, 0x1B6, 0x1CA, 0x1CB, 0x1CD};
constexpr BoxRecordLayout kBoxLayoutHost7 = {
    0x1D4, 0x04,  0x28,  0x2A,  0x92,  0x96,  0x9A,  0x9E,  0x188, 0x18A, 0x18E, 0x192,
    0x196, 0x19A, 0x1A6, 0x1A7, 0,     0x1AA, 0x1AE, 0x1B2, 0x1B6, 0x1CE, 0x1CF, 0x1D1};
constexpr BoxRecordLayout kBoxLayoutHost6 = {
    0x17C, 0x04,  0x28,  0x2A,  0x92,  0x96,  0x9A,  0x9E,  0xF0,  0xF2,  0xF6,  0xFA,
    0xFE,  0x102, 0x10E, 0x10F, 0x130, 0x154, 0x158, 0x15C, 0x160, 0x174, 0x175, 0x177};

constexpr const BoxRecordLayout& BoxLayoutOfHost(int hostVersion) {
  return hostVersion == 6 ? kBoxLayoutHost6 : hostVersion == 7 ? kBoxLayoutHost7 : kBoxLayoutHost8;
}
// Room for any host's record.
constexpr int32_t kMaxBoxRecordSize = 0x1D4;

// The host-6 picture reference handle's fields.
constexpr int kPictureRefBoundsOffset = 10;  // i32 top, left, bottom, right
constexpr int kPictureRefPathOffset = 38;    // zero-terminated Windows path

static_assert(kBoxLayoutHost7.importMode == 0x1CE && kBoxLayoutHost7.importFlag == 0x1CF &&
              kBoxLayoutHost7.importDepth == 0x1D1);
static_assert(kBoxLayoutHost6.importMode == 0x174 && kBoxLayoutHost6.importFlag == 0x175 &&
              kBoxLayoutHost6.importDepth == 0x177);
static_assert(kBoxLayoutHost6.pictureRef == 0x130 && kBoxLayoutHost6.scaleAcross == 0x154 &&
              kBoxLayoutHost6.scaleDown == 0x158);
static_assert(kBoxLayoutHost8.importDepth < kBoxLayoutHost8.size &&
              kBoxLayoutHost7.importDepth < kBoxLayoutHost7.size &&
              kBoxLayoutHost6.importDepth < kBoxLayoutHost6.size, "each record holds its fields");
static_assert(kBoxLayoutHost7.size <= kMaxBoxRecordSize && kBoxLayoutHost8.size <= kMaxBoxRecordSize &&
              kBoxLayoutHost6.size <= kMaxBoxRecordSize);

#if defined(VY_HOST) && VY_HOST != 8
inline constexpr BoxRecordLayout kBoxLayout = BoxLayoutOfHost(VY_HOST);
#else
inline constexpr BoxRecordLayout kBoxLayout = kBoxLayoutHost8;
#endif

constexpr int32_t kBoxRecordSize = kBoxLayout.size;

enum : int {
  BOXREC_FLAGS = kBoxLayout.flags,                  // byte: bit 3 hidden
  BOXREC_KIND = kBoxLayout.kind,                    // byte: BOXKIND_...
  BOXREC_FRAME = kBoxLayout.frame,                  // int32 frame width
  BOXREC_TOP = kBoxLayout.top,                      // int32 each: the rectangle
  BOXREC_LEFT = kBoxLayout.left,
  BOXREC_BOTTOM = kBoxLayout.bottom,
  BOXREC_RIGHT = kBoxLayout.right,
  BOXREC_TEXT_FLAGS = kBoxLayout.textFlags,         // byte: bit 2 automatic text box
  BOXREC_GUTTER = kBoxLayout.gutter,                // int32 column gutter
  BOXREC_INSET_TOP = kBoxLayout.insetTop,           // int32 text insets
  BOXREC_INSET_LEFT = kBoxLayout.insetLeft,
  BOXREC_INSET_RIGHT = kBoxLayout.insetRight,
  BOXREC_INSET_BOTTOM = kBoxLayout.insetBottom,
  BOXREC_COLUMNS = kBoxLayout.columns,              // byte: number of columns
  BOXREC_VERTICAL_ALIGN = kBoxLayout.verticalAlign, // byte: 0 top, 1 centre, 2 bottom (set lines apart from the top)
  BOXREC_SCALE_ACROSS = kBoxLayout.scaleAcross,     // int32 picture scales (1.0 = 100 %)
  BOXREC_SCALE_DOWN = kBoxLayout.scaleDown,
  BOXREC_OFFSET_ACROSS = kBoxLayout.offsetAcross,   // int32 picture offsets from the box's inner corner
  BOXREC_OFFSET_DOWN = kBoxLayout.offsetDown,
  BOXREC_IMPORT_MODE = kBoxLayout.importMode,       // bytes: picture import settings
  BOXREC_IMPORT_FLAG = kBoxLayout.importFlag,
  BOXREC_IMPORT_DEPTH = kBoxLayout.importDepth,
};
#if defined(VY_HOST) && VY_HOST == 6
enum : int { BOXREC_PICTURE_REF = kBoxLayout.pictureRef };  // int32 picture reference handle
#endif

constexpr uint8_t kBoxHiddenBit = 0x08;
constexpr uint8_t kAutoTextBoxBit = 0x04;

// Item kinds in the record's kind byte.
enum : uint8_t {
  BOXKIND_EMPTY = 0,  // a box without content
  BOXKIND_LINE = 1,
  BOXKIND_TEXT = 3,
  BOXKIND_PICTURE = 4,
  BOXKIND_GROUP = 6,
  BOXKIND_TABLE = 7,
};
