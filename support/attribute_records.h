// Layouts of the host's attribute records that text carries: character
// attributes, paragraph attributes, tab lists and their stops, and where the
// style-sheet records hold them. The host-8 records are the larger; every
// field used here lies at the same offset in the records of all builds.
//   CharAttributes: 0 u16 font, 2 u16 style bits, 4 fixed size, 8 fixed
//     scale, 12 u16 flags (0x1 vertical scale, bits 2-4 a 3-bit value),
//     14 u16 colour, 16 fixed kern, 20 fixed track, 24 fixed baseline shift
//     (a ratio of the size), 28 i32 page-number kind (0, 5, 6, 7), 32 fixed
//     shade, 36 fixed "p" value, 40 u8 "n", 42 u16 "G" word; the rest is
//     the host's. Every build's record holds these at the same offsets.
//   ParaAttributes: 0 u16 alignment, 2 u16 flags (0x1 keep with next),
//     4 i32 H&J id, 8/12/16 fixed left, first and right indents, 20 fixed
//     leading (0 automatic), 24/28 fixed space before and after.
//   TabList: 0 u16 word, 2 u16 count, 4 u32 handle of the tab stops; a tab
//     stop (host 8, 16 bytes): 0 fixed position, 4 u16 alignment, 6 u16
//     leader unit (the only or the second), 8 i32 align character, 12 u16
//     first leader unit; hosts 7 and 6 (8 bytes): 0 u8 alignment, 1 align
//     code, 2 second and 3 first leader code, 4 fixed position (their codes
//     are read with host7/tab_stops.h).
#pragma once
#include <cstdint>

#include "support/record.h"
#include "support/uchar.h"

constexpr int32_t kCharAttributesSize8 = 112;
constexpr int32_t kParaAttributesSize8 = 148;
constexpr int32_t kTabStopSize8 = 16;
constexpr int32_t kCharAttributesSizeOld = 88;  // hosts 7 and 6
constexpr int32_t kParaAttributesSizeOld = 136;
constexpr int32_t kTabStopSizeOld = 8;
constexpr int32_t kTabListSize = 8;

constexpr int kCharFontOffset = 0;
constexpr int kCharStyleBitsOffset = 2;
constexpr int kCharSizeOffset = 4;
constexpr int kCharScaleOffset = 8;
constexpr int kCharFlagsOffset = 12;
constexpr int kCharColorOffset = 14;
constexpr int kCharKernOffset = 16;
constexpr int kCharTrackOffset = 20;
constexpr int kCharShiftOffset = 24;
constexpr int kCharPageNumberOffset = 28;
constexpr int kCharShadeOffset = 32;
constexpr int kCharPValueOffset = 36;
constexpr int kCharNOffset = 40;
constexpr int kCharGOffset = 42;
constexpr uint16_t kCharVerticalScale = 0x1;
constexpr uint16_t kCharValue3Mask = 0x1C;

constexpr int kParaAlignOffset = 0;
constexpr int kParaFlagsOffset = 2;
constexpr int kParaHJOffset = 4;
constexpr int kParaLeftIndentOffset = 8;
constexpr int kParaFirstIndentOffset = 12;
constexpr int kParaRightIndentOffset = 16;
constexpr int kParaLeadingOffset = 20;
constexpr int kParaSpaceBeforeOffset = 24;
constexpr int kParaSpaceAfterOffset = 28;
constexpr uint16_t kParaKeepWithNext = 0x1;

#if defined(VY_HOST) && VY_HOST != 8
constexpr int kTabStopAlignOffset = 0;
constexpr int kTabStopPositionOffset = 4;
#else
constexpr int kTabStopPositionOffset = 0;
constexpr int kTabStopAlignOffset = 4;
constexpr int kTabStopFillOffset = 6;
constexpr int kTabStopAlignCharOffset = 8;
constexpr int kTabStopLeadFillOffset = 12;
#endif
constexpr int kTabListCountOffset = 2;
constexpr int kTabListHandleOffset = 4;


constexpr int kStyleBasedOnOffset = 134;
constexpr int kStyleNextOffset = 138;
constexpr int kParaStyleCharStyleOffset = 160;
constexpr int kParaStyleTabListOffset = 166;
constexpr int kParaStyleParaAttrsOffset = 174;
constexpr int kParaStyleCharAttrsOffset = 322;
constexpr int kCharStyleCharAttrsOffset = 160;

// Attribute ids of HostSetCharAttribute (passed negated).
enum : int32_t {
  CHARATTR_FONT = 101,
  CHARATTR_STYLE_BITS = 102,
  CHARATTR_SIZE = 103,
  CHARATTR_HSCALE = 104,
  CHARATTR_COLOR = 105,
  CHARATTR_VALUE3 = 106,
  CHARATTR_SHADE = 107,
  CHARATTR_KERN = 108,
  CHARATTR_TRACK = 109,
  CHARATTR_SHIFT = 110,
  CHARATTR_PAGE_NUMBER = 111,
  CHARATTR_VSCALE = 113,
  CHARATTR_CHAR_STYLE = 120,
};

// Selectors of HostSetParagraphAttributes.
enum : int32_t { PARASET_ALL = 0, PARASET_TABS = 54 };

// The index entry the host's index service receives: story, start, end
// (a point has start = end), then the entry's fields in the order the
// writer reads them back: texts 1 to 5, the i16 character style id, the i8
// scope kind, the i16 scope value (a paragraph style id for kind 2), text 6.
// A text is an i16 length and 256 UTF-16 units, in host 6 256 bytes of
// zero-terminated Windows Latin. The read form (HostReadIndexEntry) is
// story, position, then the same fields. The *At forms serve a host that
// takes either (eightBit: host 6's).
constexpr int kIndexEntryStoryOffset = 0;
constexpr int kIndexEntryStartOffset = 4;
constexpr int kIndexEntryEndOffset = 8;
constexpr int kIndexEntryFieldsOffset = 12;
constexpr int kIndexReadFieldsOffset = 8;
constexpr int kIndexEntryTextUnits = 256;
constexpr int IndexTextBytesAt(bool eightBit) { return eightBit ? kIndexEntryTextUnits : 2 + 2 * kIndexEntryTextUnits; }
// Offsets within the fields.
constexpr int IndexFieldCharStyleAt(bool eightBit) { return 5 * IndexTextBytesAt(eightBit); }
constexpr int IndexFieldScopeKindAt(bool eightBit) { return IndexFieldCharStyleAt(eightBit) + 2; }
constexpr int IndexFieldScopeValueAt(bool eightBit) { return IndexFieldCharStyleAt(eightBit) + 4; }
// Text k (1 to 6) within the fields.
constexpr int IndexFieldTextAt(bool eightBit, int k) {
  return k == 6 ? IndexFieldCharStyleAt(eightBit) + 6 : (k - 1) * IndexTextBytesAt(eightBit);
}
constexpr int IndexFieldsSizeAt(bool eightBit) { return IndexFieldTextAt(eightBit, 6) + IndexTextBytesAt(eightBit); }

#if defined(VY_HOST) && VY_HOST == 6
constexpr bool kIndexTextsEightBit = true;
#else
constexpr bool kIndexTextsEightBit = false;
#endif
constexpr int kIndexEntryTextBytes = IndexTextBytesAt(kIndexTextsEightBit);
constexpr int kIndexFieldCharStyle = IndexFieldCharStyleAt(kIndexTextsEightBit);
constexpr int kIndexFieldScopeKind = IndexFieldScopeKindAt(kIndexTextsEightBit);
constexpr int kIndexFieldScopeValue = IndexFieldScopeValueAt(kIndexTextsEightBit);
constexpr int kIndexFieldText6 = IndexFieldTextAt(kIndexTextsEightBit, 6);
constexpr int kIndexFieldsSize = IndexFieldsSizeAt(kIndexTextsEightBit);
constexpr int IndexFieldText(int k) { return IndexFieldTextAt(kIndexTextsEightBit, k); }
constexpr int32_t kIndexEntrySize = kIndexEntryFieldsOffset + kIndexFieldsSize;
constexpr int32_t kIndexReadRecordSize = kIndexReadFieldsOffset + kIndexFieldsSize;

#ifdef VY_HOST
// A text into the index entry text at offset, cut at its room (host 6
// keeps the last byte for the terminator).
inline void PutIndexEntryText(uint8_t* record, int offset, const UChar* text) {
  int32_t n = 0;
  if constexpr (kIndexTextsEightBit) {
    for (; text[n] && n < kIndexEntryTextUnits - 1; n++) record[offset + n] = (uint8_t)UCharCode(text[n]);
    record[offset + n] = 0;
  } else {
    for (; text[n] && n < kIndexEntryTextUnits; n++) RecPutU16(record, offset + 2 + 2 * n, (uint16_t)UCharCode(text[n]));
    RecPutU16(record, offset, (uint16_t)n);
  }
}
// The index entry text at offset into out (room for kIndexEntryTextUnits
// and the terminator): its stored length (host 6: its bytes), cut at the
// record's room and at a terminator.
inline void GetIndexEntryText(const uint8_t* record, int offset, UChar* out) {
  int32_t length = kIndexTextsEightBit ? kIndexEntryTextUnits : RecGetU16(record, offset);
  if (length > kIndexEntryTextUnits) length = kIndexEntryTextUnits;
  int32_t n = 0;
  for (; n < length; n++) {
    uint16_t unit = kIndexTextsEightBit ? record[offset + n] : RecGetU16(record, offset + 2 + 2 * n);
    if (unit == 0) break;
    out[n] = (UChar)unit;
  }
  out[n] = 0;
}
#endif
// An entry of the host's font list (HostGetFontListEntry): the i16 font id,
// the primary name and the three further name forms (forms 4, 6 and 7),
// each 64 bytes of zero-terminated Windows Latin, then four one-byte codes.
constexpr int kFontEntryIdOffset = 0;
constexpr int kFontEntryNameBytes = 64;
constexpr int kFontEntryPrimaryOffset = 2;
constexpr int FontEntryFormOffset(int k) { return kFontEntryPrimaryOffset + (k + 1) * kFontEntryNameBytes; }
constexpr int kFontEntryCodesOffset = kFontEntryPrimaryOffset + 4 * kFontEntryNameBytes;
constexpr int32_t kFontEntrySize = kFontEntryCodesOffset + 4;
