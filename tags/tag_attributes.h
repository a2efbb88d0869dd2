// The host's attribute records as the tagged-text reader keeps them: the
// character and paragraph attribute records and the tab list, byte buffers
// of the host's sizes, and the style-sheet records that carry them.
//   CharAttributes: 0 u16 font, 2 u16 style bits, 4 fixed size, 16 fixed
//     kern, 28 i32 page-number kind (0, 5, 6, 7); the rest is the host's.
//   TabList: 0 u16 word, 2 u16 count, 4 u32 handle of the tab stops.
#pragma once
#include <cstdint>

#include "support/style_records.h"

#if VY_HOST == 8
constexpr int32_t kCharAttributesSize = 112;
constexpr int32_t kParaAttributesSize = 148;
constexpr int32_t kTabStopSize = 16;
#else
constexpr int32_t kCharAttributesSize = 88;
constexpr int32_t kParaAttributesSize = 136;
constexpr int32_t kTabStopSize = 8;
#endif
constexpr int32_t kTabListSize = 8;

struct CharAttributes {
  uint8_t bytes[kCharAttributesSize];
};
struct ParaAttributes {
  uint8_t bytes[kParaAttributesSize];
};
struct TabList {
  uint8_t bytes[kTabListSize];
};
static_assert(sizeof(CharAttributes) == kCharAttributesSize);
static_assert(sizeof(ParaAttributes) == kParaAttributesSize);
static_assert(sizeof(TabList) == kTabListSize);

constexpr int kCharFontOffset = 0;
constexpr int kCharStyleBitsOffset = 2;
constexpr int kCharSizeOffset = 4;
constexpr int kCharKernOffset = 16;
constexpr int kCharPageNumberOffset = 28;
constexpr int kTabListCountOffset = 2;
constexpr int kTabListHandleOffset = 4;

// Style bits of the character record.
enum : uint16_t {
  CHARSTYLE_BOLD = 0x1,
  CHARSTYLE_NO_BREAK = 0x80,
};

// The host's style-sheet records: the name first, then the attributes.
struct ParaStyleRecord {
  uint8_t bytes[kParaStyleRecordSize];
};
struct CharStyleRecord {
  uint8_t bytes[kCharStyleRecordSize];
};
