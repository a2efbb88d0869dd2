// The B-tree node's fields as stored in a keyed file's blocks, and the
// order of its keys: what the tree's operations and the searches' compact
// copies of its nodes both read.
//   Node: int16 count, int32 leftmost child, then count entries of
//   {int32 child, int32 value, K key bytes}.
#pragma once
#include <cstdint>

enum : int {
  NODE_COUNT = 0,     // int16
  NODE_LEFTMOST = 2,  // int32
  NODE_ENTRIES = 6,   // entry i (1-based) at 6 + (i - 1) * (K + 8)
  ENTRY_CHILD = 0,    // int32
  ENTRY_VALUE = 4,    // int32
  ENTRY_KEY = 8,      // K bytes
};

// (search key, entry key, key bytes) -> -1, 0 or 1. Must not call
// KeyedIndexOp: the operation's context is global.
typedef int16_t (*BTreeComparison)(const void* searchKey, const void* entryKey, int16_t keyBytes);

// A key's first units packed into two words so that keys whose prefixes
// differ lie in the order of the prefixes (as unsigned pairs) by their
// comparison, and keys that compare equal have equal prefixes; false when
// the key has units it cannot pack.
typedef bool (*BTreeKeyPrefix)(const void* key, int16_t keyBytes, uint64_t outPrefix[2]);
