// The paragraph and tab-stop fields the writer reads beyond the shared
// record layouts (support/attribute_records.h), in bytes those layouts
// leave free:
//   ParaAttributes: flags word bits below; 32 u8 drop-cap lines, 33 u8
//     drop-cap characters, 34/35 u8 keep-together start and end lines,
//     36 rule above, 80 rule below (44 bytes each: 0 fixed width, 4 i32
//     line style, 8 fixed shade, 12 fixed opacity, 16 i32 colour, 20/24
//     fixed left and right indents, 28 fixed offset), 124 u8 language.
//   Tab stop (16-byte form): 8 i32 align character (1 ".", 2 ","), 12 u16
//     leading fill; the 8-byte form has neither.
#pragma once
#include <cstdint>

#include "support/record.h"
#include "tags/tag_attributes.h"

enum : uint16_t {
  PARAFLAG_KEEP_WITH_NEXT = 0x1,
  PARAFLAG_LOCK_TO_GRID = 0x2,
  PARAFLAG_INCREMENTAL_LEADING = 0x4,
  PARAFLAG_KEEP_TOGETHER = 0x8,
  PARAFLAG_KEEP_ALL_LINES = 0x10,
  PARAFLAG_RULE_ABOVE = 0x20,
  PARAFLAG_RULE_BELOW = 0x40,
  PARAFLAG_RULE_ABOVE_MODE = 0x180,
  PARAFLAG_RULE_BELOW_MODE = 0x600,
  PARAFLAG_RULE_ABOVE_PERCENT = 0x800,
  PARAFLAG_RULE_BELOW_PERCENT = 0x1000,
};
static_assert(PARAFLAG_KEEP_WITH_NEXT == kParaKeepWithNext);

constexpr int kParaDropLinesOffset = 32;
constexpr int kParaDropCharsOffset = 33;
constexpr int kParaKeepStartOffset = 34;
constexpr int kParaKeepEndOffset = 35;
constexpr int kParaRuleAboveOffset = 36;
constexpr int kParaRuleBelowOffset = 80;
constexpr int kParaLanguageOffset = 124;
constexpr int kRuleSize = 44;
constexpr int kRuleWidthOffset = 0;
constexpr int kRuleStyleOffset = 4;
constexpr int kRuleShadeOffset = 8;
constexpr int kRuleOpacityOffset = 12;
constexpr int kRuleColorOffset = 16;
constexpr int kRuleLeftOffset = 20;
constexpr int kRuleRightOffset = 24;
constexpr int kRuleOffsetOffset = 28;
static_assert(kParaRuleBelowOffset + kRuleSize <= kParaLanguageOffset && kParaLanguageOffset < kParaAttributesSize);

