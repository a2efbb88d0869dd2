// A search's compact copy of a B-tree node (keyed_index): the node's keys
// cut to the longest of them up to its last non-zero byte, so that a cache
// of a few tens of MiB holds several times the nodes. Layout
// (little-endian): int16 count m, int32 leftmost child, uint16 key width W,
// then m entries of {int32 child, int32 value, W key bytes}.
#pragma once
#include <cstdint>

#include "data/keyed_node_layout.h"
#include "support/record.h"

// The bytes of a key up to its last non-zero byte.
int32_t KeptKeyBytes(const uint8_t* key, int32_t keyBytes);
// The most kept bytes of a node's keys.
int32_t CompactKeyWidth(const uint8_t* node, int32_t keyBytes);

// Bytes of the compact copy of a node whose keys are keyBytes long (its
// key width in outWidth, when given, for MakeCompactNode to take), and the
// most that a node of capacity entries can need.
int32_t CompactNodeBytes(const uint8_t* node, int32_t keyBytes, int32_t* outWidth = nullptr);
constexpr int32_t CompactNodeBytesFor(int32_t capacity, int32_t keyBytes) {
  return 8 + capacity * (8 + keyBytes);
}
void MakeCompactNode(const uint8_t* node, int32_t keyBytes, uint8_t* out, int32_t width = -1);

// The copy's fields, read inline by every search.
enum : int {
  COMPACT_COUNT = 0,     // int16
  COMPACT_LEFTMOST = 2,  // int32
  COMPACT_WIDTH = 6,     // uint16: bytes of each entry's key
  COMPACT_ENTRIES = 8,
  CENTRY_CHILD = 0,      // int32
  CENTRY_VALUE = 4,      // int32
  CENTRY_KEY = 8,
};
inline int32_t CompactCount(const uint8_t* compact) { return RecGetI16(compact, COMPACT_COUNT); }
inline int32_t CompactWidth(const uint8_t* compact) { return RecGetU16(compact, COMPACT_WIDTH); }  // bytes of each entry's key
inline const uint8_t* CompactEntry(const uint8_t* compact, int32_t i) {  // entry i (1-based)
  return compact + COMPACT_ENTRIES + (size_t)(i - 1) * (size_t)(CENTRY_KEY + CompactWidth(compact));
}
inline int32_t CompactChild(const uint8_t* compact, int32_t i) {  // 0 the leftmost, else entry i
  return i == 0 ? RecGetI32(compact, COMPACT_LEFTMOST) : RecGetI32(CompactEntry(compact, i), CENTRY_CHILD);
}
inline int32_t CompactValue(const uint8_t* compact, int32_t i) {
  return RecGetI32(CompactEntry(compact, i), CENTRY_VALUE);
}
// Entry i's key bytes (*outKey) and their count, the copy's key width: the
// key's own bytes up to its last non-zero one, then zeros.
inline int32_t CompactKeyBytes(const uint8_t* compact, int32_t i, const uint8_t** outKey) {
  *outKey = CompactEntry(compact, i) + CENTRY_KEY;
  return CompactWidth(compact);
}
// Entry i's key, its keyBytes bytes whole, into out.
void CompactKey(const uint8_t* compact, int32_t i, int32_t keyBytes, uint8_t* out);

// Binary search for the first entry whose key compares equal to searchKey,
// as the full node's search does: the 1-based entry found, or 0 with
// *outHigh the entry whose child follows the search (0 the leftmost).
// scratch holds keyBytes zero bytes and is left so.
int32_t SearchCompactNode(const uint8_t* compact, const uint8_t* searchKey, int32_t keyBytes,
                          BTreeComparison compare, uint8_t* scratch, int32_t* outHigh);
