// Sizes of the host's style sheet and H&J records and the kinds of a
// document's lists. A paragraph style record carries a handle of its tab
// stops; the host keeps that handle, readers copy it.
#pragma once
#include <cstdint>

constexpr int32_t kCharStyleRecordSize = 272;
constexpr int32_t kParaStyleRecordSize = 436;
constexpr int32_t kHyphJustRecordSize = 220;
constexpr int kParaStyleTabsOffset = 170;  // uint32 handle of tab stops

enum : int16_t {
  DOCLIST_CHAR_STYLES = 1,
  DOCLIST_PARA_STYLES = 2,
  DOCLIST_LINE_STYLES = 4,
  DOCLIST_HYPH_JUST = 5,
};
