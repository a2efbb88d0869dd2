// The keyed file's node cache: images of B-tree nodes by block number (from
// the end of the file's header), the dirty ones listed until the file
// writes them, and slab pools that images of the usual node size and the
// searches' compact copies come from.
#pragma once
#include <cstdint>

#include "support/host_types.h"
#include "support/record.h"

struct KeyedNodeCache {
  uint8_t** slots;  // image: int32 bytes, uint8 dirty, expendable, compact, pooled, int32 block, then the bytes
  int32_t slotCount;
  int32_t blockBytes;
  int64_t bytes;    // image bytes held
  int64_t expendableBytes;  // of them, images a search may give up first
  // Blocks of expendable images, oldest first (a ring); an entry whose
  // image went another way is passed over.
  int32_t* expendable;
  int32_t expendableHead;
  int32_t expendableCount;
  int32_t expendableCapacity;
  int32_t* dirty;   // block numbers that became dirty since the last flush
  int32_t dirtyCount;
  int32_t dirtyCapacity;
  // Images of the first size asked for come from slabs of several at a
  // time; a free one is linked through its bytes.
  int32_t poolBytes;
  uint8_t* spare;
  uint8_t** slabs;
  int32_t* slabFree;  // free images per slab of node images
  int32_t slabCount;
  int32_t slabCapacity;
  // Compact images come in sizes rounded up to kCompactSizeStep; dropped
  // ones wait for the next of their size, linked through their bytes.
  uint8_t* compactFree[64];
};
constexpr int kCachedImageHead = 16;
constexpr int kImageCompact = 6;
constexpr int kImageBlock = 8;  // a compact copy's block, -1 once dropped
constexpr int32_t kCompactSizeStep = 64;
constexpr int32_t kMaxCompactImageBytes = 64 * kCompactSizeStep;

// The image of block when it holds byteCount bytes, else nullptr.
inline const uint8_t* NodeImageAt(const KeyedNodeCache* cache, int32_t block, int32_t byteCount) {
  if (block >= cache->slotCount || !cache->slots[block]) return nullptr;
  const uint8_t* image = cache->slots[block];
  return RecGetI32(image, 0) == byteCount && !image[kImageCompact] ? image + kCachedImageHead : nullptr;
}
// The compact copy (keyed_compact_node.h) a search kept of block, or nullptr.
inline const uint8_t* CompactImageAt(const KeyedNodeCache* cache, int32_t block) {
  if (block >= cache->slotCount || !cache->slots[block]) return nullptr;
  const uint8_t* image = cache->slots[block];
  return image[kImageCompact] ? image + kCachedImageHead : nullptr;
}
// A compact copy that CompactImageAt answered for block some time ago when
// it still holds that block's node, else nullptr: without the slot table.
// Compact copies' memory stays with the cache until it is disposed, and
// says whose node it holds now.
inline const uint8_t* CompactCopyStillAt(const uint8_t* copy, int32_t block) {
  return RecGetI32(copy - kCachedImageHead, kImageBlock) == block ? copy : nullptr;
}
int32_t NodeImageBytes(const uint8_t* image);

// Keeps an image of byteCount bytes for block. A dirty one must be kept
// (memory error otherwise) and is listed; a clean one is kept when the
// limit leaves room.
[[nodiscard]] OSErr KeepNodeImage(KeyedNodeCache* cache, int32_t block, const uint8_t* bytes, int32_t byteCount,
                    bool dirty);
void DropNodeImage(KeyedNodeCache* cache, int32_t block);
// Room for a clean image of byteCount bytes that a search read, which the
// caller fills: its bytes, or nullptr when it is not kept. Kept within the
// limit and never by dropping what the cache holds for searches: an
// expendable one (a leaf, which a random search seldom reads twice) only
// while there is room; another (an inner node, which every search below it
// passes) in the place of the oldest expendable ones when the cache is full.
// Whether such an image could be kept now, before it is made.
bool HasRoomForSearchedImage(const KeyedNodeCache* cache, bool expendable);
uint8_t* KeepSearchedNodeImage(KeyedNodeCache* cache, int32_t block, int32_t byteCount, bool expendable,
                               bool compact);
// Drops every clean image (all of them when nothing waits).
void DropCleanNodeImages(KeyedNodeCache* cache);
void DisposeKeyedNodeCache(KeyedNodeCache* cache);

// The bytes of images all caches together may hold, and whether this one
// holds more.
void SetNodeCacheLimit(int64_t bytes);
bool IsNodeCacheOverLimit(const KeyedNodeCache* cache);
