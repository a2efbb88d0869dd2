// The host's attribute records as the tagged-text reader keeps them: the
// character and paragraph attribute records and the tab list, byte buffers
// of the host's sizes, and the style-sheet records that carry them.
//   Layouts: support/attribute_records.h.
#pragma once
#include <cstdint>

#include "support/attribute_records.h"
#include "support/style_records.h"

#if VY_HOST == 8
constexpr int32_t kCharAttributesSize = kCharAttributesSize8;
constexpr int32_t kParaAttributesSize = kParaAttributesSize8;
constexpr int32_t kTabStopSize = kTabStopSize8;
#else
constexpr int32_t kCharAttributesSize = kCharAttributesSizeOld;
constexpr int32_t kParaAttributesSize = kParaAttributesSizeOld;
constexpr int32_t kTabStopSize = kTabStopSizeOld;
#endif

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

// Style bits of the character record.
enum : uint16_t {
  CHARSTYLE_BOLD = 0x1,
  CHARSTYLE_NO_BREAK = 0x80,
};

// The host's style-sheet records: the name first, then the attributes.
static_assert(kParaStyleTabListOffset + kTabListHandleOffset == kParaStyleTabsOffset);
static_assert(kParaStyleCharAttrsOffset + kCharAttributesSize <= kParaStyleRecordSize);
static_assert(kCharStyleCharAttrsOffset + kCharAttributesSize <= kCharStyleRecordSize);
struct ParaStyleRecord {
  uint8_t bytes[kParaStyleRecordSize];
};
struct CharStyleRecord {
  uint8_t bytes[kCharStyleRecordSize];
};
