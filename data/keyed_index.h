// The B-tree of a keyed file's key: fixed-size nodes in the file's blocks,
// entries {child, value, key} ordered by key and then by signed value.
// Node layout (little-endian): int16 count m, int32 leftmost child, then
// 2N entries of {int32 child, int32 value, K key bytes}; -1 children in a
// leaf. Node bytes: 6 + 2N * (K + 8).
#pragma once
#include <cstdint>

#include "data/keyed_file.h"
#include "data/keyed_node_layout.h"

constexpr int16_t KEYOP_INSERT = 0;
constexpr int16_t KEYOP_INSERTPAIR = 1;
constexpr int16_t KEYOP_FIND = 2;
constexpr int16_t KEYOP_NEXT = 3;
constexpr int16_t KEYOP_PREV = 4;
constexpr int16_t KEYOP_NEXTPAIR = 5;
constexpr int16_t KEYOP_PREVPAIR = 6;
constexpr int16_t KEYOP_DELETE = 7;
constexpr int16_t KEYOP_DELETEPAIR = 8;

constexpr int16_t KEYRES_INSERTED = 9;
constexpr int16_t KEYRES_DELETED = 10;
constexpr int16_t KEYRES_FOUND = 11;
constexpr int16_t KEYRES_NOTFOUND = 12;
constexpr int16_t KEYRES_FAILED = 13;

// Working states of an operation, never returned.
constexpr int16_t KEYSTATE_SEEK_FIRST = 14;
constexpr int16_t KEYSTATE_SEEK_LAST = 15;
constexpr int16_t KEYSTATE_PROMOTE = 16;
constexpr int16_t KEYSTATE_UNDERFLOW = 17;
constexpr int16_t KEYSTATE_BALANCED = 18;



constexpr int32_t BTreeNodeBytes(int32_t capacity, int32_t keyBytes) {
  return NODE_ENTRIES + capacity * (keyBytes + 8);
}

// One operation on key keyNumber. *ioOp takes a KEYOP_ code and returns a
// KEYRES_ outcome. For KEYRES_FOUND of the next and previous operations
// *ioKey is replaced by a new host pointer that the caller disposes
// (HostDisposePointer): K bytes, or keyBytes when that is more, zeros
// following the key. The result is 0 or an error (-50 for bad
// parameters, with nothing changed and *ioOp untouched).
[[nodiscard]] OSErr KeyedIndexOp(KeyedFile file, int16_t keyNumber, int16_t* ioOp, int32_t* ioValue,
                   void** ioKey, int16_t keyBytes, BTreeComparison compare);

// Searches with compare may then halve the prefixes of the keys of a
// tree's upper levels in memory rather than the keys.
void SetKeyPrefix(BTreeComparison compare, BTreeKeyPrefix prefix);

// Points the entry (key, oldValue) at newValue in one node write, so that
// an index entry moves to a record's new place without ever being absent.
// *outResult is KEYRES_FOUND when the entry was changed, else
// KEYRES_NOTFOUND or KEYRES_FAILED.
[[nodiscard]] OSErr SetIndexEntryValue(KeyedFile file, int16_t keyNumber, const void* key, int16_t keyBytes,
                         int32_t oldValue, int32_t newValue, BTreeComparison compare,
                         int16_t* outResult);

// A build's inserts (write-through off): one at the end of the tree's right
// edge leaves the full node full and starts a new one, so that keys in
// order fill their nodes. The edge may then hold nodes under half full
// until SettleIndexRightEdge ends the appends: every node of the edge holds
// at least half its capacity again, as in any sound tree, taking entries
// from its left neighbour.
[[nodiscard]] OSErr BeginIndexAppends(KeyedFile file);
[[nodiscard]] OSErr SettleIndexRightEdge(KeyedFile file, int16_t keyNumber);
