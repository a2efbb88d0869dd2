// A search's compact copy of a B-tree node (keyed_index): each key without
// its trailing zero bytes, so that a cache of a few tens of MiB holds several
// times the nodes. Layout (little-endian): int16 count m, int32 leftmost
// child, m uint16 entry offsets from the start, then per entry {int32 child,
// int32 value, uint16 key bytes kept, the key's bytes}.
#pragma once
#include <cstdint>

#include "data/keyed_node_layout.h"

// The bytes of a key up to its last non-zero byte.
int32_t KeptKeyBytes(const uint8_t* key, int32_t keyBytes);

// Bytes of the compact copy of a node whose keys are keyBytes long (with
// each key's kept bytes in outKept, when given, for MakeCompactNode to
// take), and the most that a node of capacity entries can need.
int32_t CompactNodeBytes(const uint8_t* node, int32_t keyBytes, uint16_t* outKept = nullptr);
constexpr int32_t CompactNodeBytesFor(int32_t capacity, int32_t keyBytes) {
  return 6 + capacity * (12 + keyBytes);
}
void MakeCompactNode(const uint8_t* node, int32_t keyBytes, uint8_t* out, const uint16_t* kept = nullptr);

int32_t CompactCount(const uint8_t* compact);
int32_t CompactChild(const uint8_t* compact, int32_t i);  // 0 the leftmost, else entry i (1-based)
int32_t CompactValue(const uint8_t* compact, int32_t i);
// Entry i's key bytes up to its last non-zero one (*outKey) and their count.
int32_t CompactKeyBytes(const uint8_t* compact, int32_t i, const uint8_t** outKey);
// Entry i's key, its keyBytes bytes whole, into out.
void CompactKey(const uint8_t* compact, int32_t i, int32_t keyBytes, uint8_t* out);

// Binary search for the first entry whose key compares equal to searchKey,
// as the full node's search does: the 1-based entry found, or 0 with
// *outHigh the entry whose child follows the search (0 the leftmost).
// scratch holds keyBytes zero bytes and is left so.
int32_t SearchCompactNode(const uint8_t* compact, const uint8_t* searchKey, int32_t keyBytes,
                          BTreeComparison compare, uint8_t* scratch, int32_t* outHigh);
