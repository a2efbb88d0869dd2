// What an item, table, row or cell tag read: the item description (a copy
// of the host's item record plus the reader's positioning, fitting and
// naming fields) and the table, row and cell descriptions that the reader
// state carries to the client with their events.
//   Item record: the host's box record (support/box_record.h); the fields
//   the reader writes are named ITEMREC_ below, in each build's layout.
#pragma once
#include <cstdint>

#include "support/box_record.h"
#include "support/host_types.h"
#include "support/ustr.h"

constexpr bool kItemRecordHasOpacity = VY_HOST != 6;

// Offsets of the item record fields. The first part of the record is laid
// out alike in every host; the text and picture parts move in host 6.
#if VY_HOST == 6
constexpr int kItemTextShift = 152;     // host 8 text fields minus their host-6 offsets
constexpr int kItemPictureShift = 86;   // likewise for the picture fields
#else
constexpr int kItemTextShift = 0;
constexpr int kItemPictureShift = 0;
#endif
enum : int {
  ITEMREC_FLAGS = 4,            // 0x1 no background colour, 0x4 "l", 0x10 "b"
  ITEMREC_ROTATION = 14,        // 16.16 degrees
  ITEMREC_SKEW = 18,
  ITEMREC_ANCHOR_FLAGS = 38,    // 0x4 anchored on the ascent, 0x80 "h"
  ITEMREC_FLAGS2 = 39,          // 0x1 "v", 0x20 a table
  ITEMREC_CONTENT = 40,         // ITEMCONTENT_
  ITEMREC_SHAPE = 41,           // ITEMSHAPE_
  ITEMREC_FRAME_WIDTH = 42,
  ITEMREC_FRAME_FLAGS = 46,     // boxes: 0x1 frame colour none, 0x2 gap none; lines: arrowhead in bits 2-5
  ITEMREC_FRAME_STYLE_KIND = 47,
  ITEMREC_FRAME_STYLE_ID = 48,
  ITEMREC_FRAME_SHADE = 50,
  ITEMREC_FRAME_OPACITY = 54,
  ITEMREC_FRAME_COLOR = 58,
  ITEMREC_GAP_SHADE = 74,
  ITEMREC_GAP_OPACITY = 78,
  ITEMREC_GAP_COLOR = 82,
  ITEMREC_RUNAROUND_FIELDS = 98,  // 48 bytes
  ITEMREC_RUNAROUND_TYPE = 102,
  ITEMREC_RUNAROUND_E = 103,
  ITEMREC_RUNAROUND_I = 104,
  ITEMREC_RUNAROUND_NUMBER = 105,
  ITEMREC_RUNAROUND_VALUE1 = 106,
  ITEMREC_RUNAROUND_DISTANCES = 110,  // four
  ITEMREC_RUNAROUND_VALUE2 = 126,
  ITEMREC_RUNAROUND_O = 134,    // bit 0x4
  ITEMREC_RUNAROUND_FRACTION = 138,
  ITEMREC_TOP = 146,
  ITEMREC_LEFT = 150,
  ITEMREC_BOTTOM = 154,
  ITEMREC_RIGHT = 158,
  ITEMREC_CORNER_RADIUS = 162,
  ITEMREC_ANCHOR_OFFSET = 166,  // stored negated
  ITEMREC_BACK_SHADE = 182,
  ITEMREC_BACK_OPACITY = 186,
  ITEMREC_BACK_COLOR = 190,
  ITEMREC_PICTURE_FLAGS = 387 - kItemPictureShift,  // bit 0x4 "p"
  ITEMREC_TEXT_FLAGS = 392 - kItemTextShift,
  ITEMREC_GUTTER = 394 - kItemTextShift,
  ITEMREC_INSET_TOP = 398 - kItemTextShift,
  ITEMREC_INSET_LEFT = 402 - kItemTextShift,
  ITEMREC_INSET_RIGHT = 406 - kItemTextShift,
  ITEMREC_INSET_BOTTOM = 410 - kItemTextShift,
  ITEMREC_TEXT_ANGLE = 414 - kItemTextShift,  // table cells
  ITEMREC_TEXT_SKEW = 418 - kItemTextShift,
  ITEMREC_COLUMNS = 422 - kItemTextShift,
  ITEMREC_VERTICAL_ALIGN = 423 - kItemTextShift,
  ITEMREC_VALIGN_VALUE = 426 - kItemTextShift,
  ITEMREC_FIRST_BASELINE = 430 - kItemTextShift,
  ITEMREC_PICTURE_ANGLE = 410 - kItemPictureShift,
  ITEMREC_PICTURE_SKEW = 414 - kItemPictureShift,
  ITEMREC_SCALE_ACROSS = BOXREC_SCALE_ACROSS,
  ITEMREC_SCALE_DOWN = BOXREC_SCALE_DOWN,
  ITEMREC_OFFSET_ACROSS = BOXREC_OFFSET_ACROSS,
  ITEMREC_OFFSET_DOWN = BOXREC_OFFSET_DOWN,
};
static_assert((int)ITEMREC_CONTENT == (int)BOXREC_KIND && (int)ITEMREC_FRAME_WIDTH == (int)BOXREC_FRAME);
static_assert((int)ITEMREC_TOP == (int)BOXREC_TOP && (int)ITEMREC_RIGHT == (int)BOXREC_RIGHT);
static_assert((int)ITEMREC_TEXT_FLAGS == (int)BOXREC_TEXT_FLAGS && (int)ITEMREC_GUTTER == (int)BOXREC_GUTTER &&
              (int)ITEMREC_INSET_BOTTOM == (int)BOXREC_INSET_BOTTOM && (int)ITEMREC_COLUMNS == (int)BOXREC_COLUMNS);
static_assert(ITEMREC_FIRST_BASELINE + 4 <= kBoxRecordSize && ITEMREC_OFFSET_DOWN + 4 <= kBoxRecordSize);

// The content kind byte as the reader writes it.
enum : uint8_t { ITEMCONTENT_NONE = 0, ITEMCONTENT_TABLE = 2, ITEMCONTENT_TEXT = 3, ITEMCONTENT_PICTURE = 4 };
enum : uint8_t { ITEMSHAPE_LINE = 1, ITEMSHAPE_ORTHOGONAL_LINE = 2, ITEMSHAPE_RECTANGLE = 5,
                 ITEMSHAPE_ROUNDED = 6, ITEMSHAPE_CONCAVE = 7, ITEMSHAPE_BEVELLED = 8, ITEMSHAPE_OVAL = 9 };

// Bits of the text flags word.
enum : uint16_t {
  TEXTFLAG_BASELINE_CAP = 0x08,
  TEXTFLAG_BASELINE_ASCENT = 0x10,
  TEXTFLAG_A_SET = 0x40,
  TEXTFLAG_A_CLEARED = 0x80,
  TEXTFLAG_INSETS_DIFFER = 0x400,
};

// The kinds of item tag, as the tag parser hands them to the box handler.
enum : int32_t { ITEMTAG_TEXT_BOX = 0, ITEMTAG_PICTURE_BOX = 1, ITEMTAG_EMPTY_BOX = 2, ITEMTAG_LINE = 3,
                 ITEMTAG_TABLE = 4 };
// Variant bits.
enum : int32_t { ITEMVARIANT_UNANCHORED = 0x1, ITEMVARIANT_EXTENDED = 0x2 };

// The host's blend record.
constexpr int32_t kBlendRecordSize = 28;
enum : int { BLEND_STYLE = 0, BLEND_ANGLE = 10, BLEND_SHADE = 18, BLEND_OPACITY = 22, BLEND_COLOR = 26 };

constexpr int32_t kItemReferenceNameUnits = 32;
constexpr int32_t kItemNameUnits = 256;
constexpr int32_t kPicturePathBytes = 256;
constexpr int32_t kExtraTextBytes = 16;

struct ItemSpec {
  uint8_t record[kMaxBoxRecordSize];
  int32_t tagKind;  // ITEMTAG_
  int32_t variant;
  int16_t anchored;
  int16_t letterK, letterU;
  int32_t originMode;  // 0 none, 1 plain, 2 relative to a corner, 3 "B" or "P"
  UChar referenceName[kItemReferenceNameUnits];
  int32_t originFrame;  // 0 "S", 1 "P", 2 "D"
  int16_t referenceNumber;
  int32_t corner;  // 0 TL, 1 BL, 2 TR, 3 BR
  int16_t widthUnchecked, heightUnchecked;
  int16_t fitWidth, scalePictureToWidth;
  Fixed horizontalMargin, minimumWidth;
  int16_t fitHeight, scalePictureToHeight;
  Fixed verticalMargin, minimumHeight;
  int16_t letterL, letterB;
  Fixed letterLValue, letterBValue;
  int16_t lineAngleForm;
  Fixed lineValues[4];  // lines: arguments 0 to 3 as read, before the end step
  int32_t pictureFit;   // 1 "M", 2 "C", 3 "F", 4 "A", 5 "L"
  char picturePath[kPicturePathBytes];  // Windows Latin
  int32_t picturePage, picturePageValue;
  char extraText[kExtraTextBytes];
  UChar itemName[kItemNameUnits];
  UChar layerName[kItemNameUnits];
  uint8_t blend[kBlendRecordSize];
  uint8_t blendGiven;
};

// ---- tables --------------------------------------------------------------------

// A size: value, second value, kind (SIZEKIND_).
struct SizeSpec {
  Fixed value, second;
  int32_t kind;
};
enum : int32_t { SIZEKIND_NONE = 0, SIZEKIND_RANGE = 1, SIZEKIND_VALUE = 2, SIZEKIND_SHARE = 3 };

// A cell alignment: kind (CELLALIGN_), the align character, a value.
struct CellAlignSpec {
  int32_t kind;
  char16_t alignChar;
  Fixed value;
};
enum : int32_t { CELLALIGN_NONE = 0, CELLALIGN_DEFAULT = 1, CELLALIGN_POSITION = 2, CELLALIGN_PERCENT = 3,
                 CELLALIGN_LEFT = 4, CELLALIGN_RIGHT = 5, CELLALIGN_CENTRE = 6, CELLALIGN_ON_CHAR = 7 };

// A grow: mode 1 a measurement, 2 "C", 3 "B", 4 "P", 5 "S" with a factor.
struct GrowSpec {
  int32_t mode;
  Fixed value;
};

// The host's table line record: -2 width not given, -1 hairline; -1 any
// other field not given; colour -3 none.
struct LineSpec {
  Fixed width;
  Fixed percentA, percentB, gapPercentA, gapPercentB;
  int16_t style, color, gapColor, reserved;
};
static_assert(sizeof(SizeSpec) == 12 && sizeof(GrowSpec) == 8 && sizeof(LineSpec) == 28);
constexpr Fixed kLineWidthNotGiven = -2, kLineHairline = -1;
constexpr int16_t kColorNone = -3;

enum : uint8_t {
  TABLEFLAG_BACKGROUND = 0x1,
  TABLEFLAG_C = 0x2,
  TABLEFLAG_R = 0x4,
  TABLEFLAG_M = 0x8,
  TABLEFLAG_ONE_COLUMN_SPEC = 0x10,
};

constexpr int32_t kTableColumnsMax = 64;
constexpr int32_t kTableRowsMax = 2048;
constexpr int32_t kTableWidthsMax = 8;

struct ColumnSlot {
  SizeSpec width;
  CellAlignSpec align;
  SizeSpec colon;
  LineSpec line;
};

struct TableSpec {
  uint8_t flags;
  GrowSpec widths[kTableWidthsMax];
  int32_t widthCount;
  GrowSpec height;
  int32_t heightCount;
  GrowSpec widthLimit, heightLimit;
  SizeSpec bracketOpen, bracketClose;
  LineSpec lineSets[4];
  int32_t cellOrder;  // 0 LRTB, 1 RLTB, 2 TBLR, 3 TBRL
  int32_t columns, rows;
  int32_t lastColumnSpecified;
  int32_t lastColumnLineSlot;
  ColumnSlot slots[kTableColumnsMax];
};

struct RowSpec {
  int32_t kind;  // 0 body, 1 "H", 2 "F"
  SizeSpec height;
  int16_t backgroundColor;  // -1 not given, -3 none
  Fixed backgroundShade, backgroundOpacity;  // -1 not given
  uint8_t blend[kBlendRecordSize];
  uint8_t blendGiven;
  LineSpec line;
};

enum : uint16_t { CELLFLAG_BACKGROUND = 0x1, CELLFLAG_TEXT = 0x2, CELLFLAG_W = 0x4, CELLFLAG_G = 0x8 };

struct CellSpec {
  uint16_t flags;
  SizeSpec width, height;
  SizeSpec bracket;  // the "[" part of the width
  CellAlignSpec align;
  int16_t columnSpan, rowSpan;
};
