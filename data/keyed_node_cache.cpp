// The keyed file's node cache: images of B-tree nodes by block number, the
// dirty ones listed until they are written, and the slab pool that images
// of the usual node size come from. Image layout: int32 bytes, uint8 dirty,
// uint8 expendable, uint8 compact (keyed_compact_node.h), uint8 pooled,
// int32 block (of a compact copy; -1 for the others and once dropped), 4
// spare bytes, then the node's bytes.
#include "data/keyed_node_cache.h"

#include <cassert>
#include <cstring>

#include "support/host_interface.h"
#include "support/record.h"

namespace {

int32_t ImageBytes(const uint8_t* image) { return RecGetI32(image, 0); }
constexpr int kImageDirty = 4;
constexpr int kImageExpendable = 5;
constexpr int kImagePooled = 7;

// A pooled image: int32 slab number and 4 spare bytes, then the image.
constexpr int kPooledHead = 8;
constexpr int32_t kSlabImages = 32;

int32_t PooledStride(const KeyedNodeCache* cache) {
  return kPooledHead + kCachedImageHead + ((cache->poolBytes + 7) & ~7);
}
int32_t SlabOf(const uint8_t* image) { return RecGetI32(image - kPooledHead, 0); }
uint8_t* NextSpare(const uint8_t* image) {
  uint8_t* next;
  std::memcpy(&next, image + kCachedImageHead, sizeof next);
  return next;
}
void PushSpare(KeyedNodeCache* cache, uint8_t* image) {
  std::memcpy(image + kCachedImageHead, &cache->spare, sizeof cache->spare);
  cache->spare = image;
}

// Room in the slab list for one more slab.
bool GrowSlabList(KeyedNodeCache* cache) {
  if (cache->slabCount < cache->slabCapacity) return true;
  int32_t capacity = cache->slabCapacity ? cache->slabCapacity * 2 : 64;
  uint8_t** slabs = (uint8_t**)HostNewPointer(capacity * (int32_t)sizeof(uint8_t*));
  int32_t* counts = (int32_t*)HostNewPointer(capacity * (int32_t)sizeof(int32_t));
  if (!slabs || !counts) {
    if (slabs) HostDisposePointer(slabs);
    if (counts) HostDisposePointer(counts);
    return false;
  }
  if (cache->slabCount) {
    std::memcpy(slabs, cache->slabs, cache->slabCount * sizeof(uint8_t*));
    std::memcpy(counts, cache->slabFree, cache->slabCount * sizeof(int32_t));
  }
  if (cache->slabs) HostDisposePointer(cache->slabs);
  if (cache->slabFree) HostDisposePointer(cache->slabFree);
  cache->slabs = slabs;
  cache->slabFree = counts;
  cache->slabCapacity = capacity;
  return true;
}

// An image of byteCount bytes with its head set, or nullptr.
uint8_t* NewImage(KeyedNodeCache* cache, int32_t byteCount) {
  if (cache->poolBytes == 0 && byteCount >= (int32_t)sizeof(uint8_t*)) cache->poolBytes = byteCount;
  uint8_t* image = nullptr;
  if (byteCount != cache->poolBytes) {
    image = (uint8_t*)HostNewPointer(byteCount + kCachedImageHead);
  } else {
    if (!cache->spare) {
      if (!GrowSlabList(cache)) return nullptr;
      int32_t stride = PooledStride(cache);
      uint8_t* slab = (uint8_t*)HostNewPointer(kSlabImages * stride);
      if (!slab) return nullptr;
      int32_t number = cache->slabCount++;
      cache->slabs[number] = slab;
      cache->slabFree[number] = kSlabImages;
      for (int32_t i = kSlabImages - 1; i >= 0; i--) {
        RecPutI32(slab + i * stride, 0, number);
        PushSpare(cache, slab + i * stride + kPooledHead);
      }
    }
    image = cache->spare;
    cache->spare = NextSpare(image);
    cache->slabFree[SlabOf(image)]--;
  }
  if (image) {
    RecPutI32(image, 0, byteCount);
    image[kImageDirty] = 0;
    image[kImageExpendable] = 0;
    image[kImageCompact] = 0;
    image[kImagePooled] = byteCount == cache->poolBytes;
    RecPutI32(image, kImageBlock, -1);
  }
  return image;
}

int32_t CompactClass(int32_t byteCount) { return (byteCount - 1) / kCompactSizeStep; }

uint8_t* NewCompactImage(KeyedNodeCache* cache, int32_t byteCount) {
  assert(byteCount > 0 && byteCount <= kMaxCompactImageBytes);
  uint8_t*& free = cache->compactFree[CompactClass(byteCount)];
  if (!free) {
    // A slab of a size at a time, freed only with the cache, as the nodes'.
    int32_t stride = kCachedImageHead + (CompactClass(byteCount) + 1) * kCompactSizeStep;
    if (!GrowSlabList(cache)) return nullptr;
    uint8_t* slab = (uint8_t*)HostNewPointer(kSlabImages * stride);
    if (!slab) return nullptr;
    cache->slabFree[cache->slabCount] = 0;  // counted for the nodes' slabs only
    cache->slabs[cache->slabCount++] = slab;
    for (int32_t i = kSlabImages - 1; i >= 0; i--) {
      uint8_t* image = slab + i * stride;
      std::memcpy(image + kCachedImageHead, &free, sizeof free);
      free = image;
    }
  }
  uint8_t* image = free;
  free = NextSpare(image);
  RecPutI32(image, 0, byteCount);
  image[kImageDirty] = 0;
  image[kImageExpendable] = 0;
  image[kImageCompact] = 1;
  image[kImagePooled] = 1;
  RecPutI32(image, kImageBlock, -1);
  return image;
}

void DisposeImage(KeyedNodeCache* cache, uint8_t* image) {
  if (image[kImageCompact]) {
    uint8_t*& free = cache->compactFree[CompactClass(ImageBytes(image))];
    std::memcpy(image + kCachedImageHead, &free, sizeof free);
    free = image;
    RecPutI32(image, kImageBlock, -1);
    return;
  }
  if (!image[kImagePooled]) {
    HostDisposePointer(image);
    return;
  }
  cache->slabFree[SlabOf(image)]++;
  PushSpare(cache, image);
}

void SetExpendable(KeyedNodeCache* cache, uint8_t* image, bool on) {
  if (image[kImageExpendable] == on) return;
  image[kImageExpendable] = on;
  cache->expendableBytes += on ? ImageBytes(image) : -ImageBytes(image);
}

void DropImage(KeyedNodeCache* cache, int32_t block) {
  SetExpendable(cache, cache->slots[block], false);
  cache->bytes -= ImageBytes(cache->slots[block]);
  DisposeImage(cache, cache->slots[block]);
  cache->slots[block] = nullptr;
}

// A build holds its dirty nodes here until the limit makes it write them:
// a few tens of MiB keep the upper levels at hand without letting memory
// grow with the snapshot.
int64_t gNodeCacheLimit = (int64_t)32 << 20;

// Room for block in the slot table and, for a dirty image, in the list.
OSErr GrowCache(KeyedNodeCache* cache, int32_t block, bool dirty) {
  if (block >= cache->slotCount) {
    int32_t count = cache->slotCount ? cache->slotCount : 1024;
    while (count <= block) count *= 2;
    uint8_t** slots = (uint8_t**)HostNewZeroedPointer(count * (int32_t)sizeof(uint8_t*));
    if (!slots) return kMemFullErr;
    if (cache->slots) {
      std::memcpy(slots, cache->slots, cache->slotCount * sizeof(uint8_t*));
      HostDisposePointer(cache->slots);
    }
    cache->slots = slots;
    cache->slotCount = count;
  }
  if (dirty && cache->dirtyCount == cache->dirtyCapacity) {
    int32_t capacity = cache->dirtyCapacity ? cache->dirtyCapacity * 2 : 256;
    int32_t* grown = (int32_t*)HostNewPointer(capacity * (int32_t)sizeof(int32_t));
    if (!grown) return kMemFullErr;
    if (cache->dirtyCount) std::memcpy(grown, cache->dirty, cache->dirtyCount * sizeof(int32_t));
    if (cache->dirty) HostDisposePointer(cache->dirty);
    cache->dirty = grown;
    cache->dirtyCapacity = capacity;
  }
  return 0;
}

}  // namespace

int32_t NodeImageBytes(const uint8_t* image) { return ImageBytes(image); }

// Drops every clean image (all of them when nothing waits). The slabs stay
// for the images that come next: the cache fills up to its limit again at
// once, and handing the pages back only to fault them in anew cost more
// than the lookups that use them.
void DropCleanNodeImages(KeyedNodeCache* cache) {
  for (int32_t i = 0; i < cache->slotCount; i++)
    if (cache->slots[i] && !cache->slots[i][kImageDirty]) DropImage(cache, i);
  cache->expendableCount = 0;
}

namespace {

bool IsExpendableAt(const KeyedNodeCache* cache, int32_t block) {
  return block < cache->slotCount && cache->slots[block] && cache->slots[block][kImageExpendable];
}

// Room in the ring for one more block: entries passed over go first, then
// it doubles.
bool MakeExpendableRoom(KeyedNodeCache* cache) {
  if (cache->expendableCount < cache->expendableCapacity) return true;
  int32_t capacity = cache->expendableCapacity;
  int32_t live = 0;
  for (int32_t i = 0; i < cache->expendableCount; i++) {
    int32_t block = cache->expendable[(cache->expendableHead + i) % capacity];
    if (IsExpendableAt(cache, block)) live++;
  }
  int32_t want = capacity == 0 ? 256 : live * 2 <= capacity ? capacity : capacity * 2;
  int32_t* ring = (int32_t*)HostNewPointer(want * (int32_t)sizeof(int32_t));
  if (!ring) return false;
  int32_t kept = 0;
  for (int32_t i = 0; i < cache->expendableCount; i++) {
    int32_t block = cache->expendable[(cache->expendableHead + i) % capacity];
    if (IsExpendableAt(cache, block)) ring[kept++] = block;
  }
  if (cache->expendable) HostDisposePointer(cache->expendable);
  cache->expendable = ring;
  cache->expendableHead = 0;
  cache->expendableCount = kept;
  cache->expendableCapacity = want;
  return kept < want;
}

// Drops the oldest expendable images until byteCount more fit the limit.
void DropExpendableImages(KeyedNodeCache* cache, int32_t byteCount) {
  while (cache->expendableCount > 0 && cache->bytes + byteCount > gNodeCacheLimit) {
    int32_t block = cache->expendable[cache->expendableHead];
    cache->expendableHead = (cache->expendableHead + 1) % cache->expendableCapacity;
    cache->expendableCount--;
    if (IsExpendableAt(cache, block)) DropImage(cache, block);
  }
}

}  // namespace

void DisposeKeyedNodeCache(KeyedNodeCache* cache) {
  if (!cache) return;
  for (int32_t i = 0; i < cache->slotCount; i++)
    if (cache->slots[i] && !cache->slots[i][kImagePooled]) HostDisposePointer(cache->slots[i]);

  for (int32_t i = 0; i < cache->slabCount; i++)
    if (cache->slabs[i]) HostDisposePointer(cache->slabs[i]);
  if (cache->slabs) HostDisposePointer(cache->slabs);
  if (cache->slabFree) HostDisposePointer(cache->slabFree);
  if (cache->slots) HostDisposePointer(cache->slots);
  if (cache->dirty) HostDisposePointer(cache->dirty);
  if (cache->expendable) HostDisposePointer(cache->expendable);
  HostDisposePointer(cache);
}

void SetNodeCacheLimit(int64_t bytes) { gNodeCacheLimit = bytes; }

bool IsNodeCacheOverLimit(const KeyedNodeCache* cache) {
  return cache && cache->bytes > gNodeCacheLimit;
}

OSErr KeepNodeImage(KeyedNodeCache* cache, int32_t block, const uint8_t* bytes,
                    int32_t byteCount, bool dirty) {
  uint8_t* image = block < cache->slotCount ? cache->slots[block] : nullptr;
  if (image && (ImageBytes(image) != byteCount || image[kImageCompact])) {
    DropImage(cache, block);
    image = nullptr;
  }
  if (!image && !dirty && cache->bytes + byteCount > gNodeCacheLimit) {
    // Clean copies are a convenience: past the limit they go, all at once
    // when nothing waits, else the new one is simply not kept.
    if (cache->dirtyCount) return 0;
    DropCleanNodeImages(cache);
    if (byteCount > gNodeCacheLimit) return 0;
  }
  bool listed = image && image[kImageDirty];
  OSErr err = GrowCache(cache, block, dirty && !listed);
  if (err) return dirty ? err : 0;
  if (!image) {
    image = NewImage(cache, byteCount);
    if (!image) return dirty ? (OSErr)kMemFullErr : 0;
    cache->slots[block] = image;
    cache->bytes += byteCount;
  }
  std::memcpy(image + kCachedImageHead, bytes, byteCount);
  image[kImageDirty] = dirty ? 1 : 0;
  SetExpendable(cache, image, false);
  if (dirty && !listed) cache->dirty[cache->dirtyCount++] = block;
  return 0;
}

void DropNodeImage(KeyedNodeCache* cache, int32_t block) {
  if (block < cache->slotCount && cache->slots[block]) DropImage(cache, block);
}

bool HasRoomForSearchedImage(const KeyedNodeCache* cache, bool expendable) {
  return !expendable || cache->bytes < gNodeCacheLimit;
}

uint8_t* KeepSearchedNodeImage(KeyedNodeCache* cache, int32_t block, int32_t byteCount, bool expendable,
                               bool compact) {
  uint8_t* image = block < cache->slotCount ? cache->slots[block] : nullptr;
  if (image && image[kImageDirty]) return nullptr;  // a damaged tree's; written as it is
  if (image) DropImage(cache, block);
  if (cache->bytes + byteCount > gNodeCacheLimit) {
    if (expendable || cache->expendableBytes == 0) return nullptr;
    DropExpendableImages(cache, byteCount);
    if (cache->bytes + byteCount > gNodeCacheLimit) return nullptr;
  }
  // Without room the node is simply read again next time.
  if (expendable && !MakeExpendableRoom(cache)) return nullptr;
  if (GrowCache(cache, block, false) != 0) return nullptr;
  image = compact ? NewCompactImage(cache, byteCount) : NewImage(cache, byteCount);
  if (!image) return nullptr;
  cache->slots[block] = image;
  cache->bytes += byteCount;
  if (compact) RecPutI32(image, kImageBlock, block);
  if (expendable) {
    SetExpendable(cache, image, true);
    int32_t at = (cache->expendableHead + cache->expendableCount++) % cache->expendableCapacity;
    cache->expendable[at] = block;
  }
  return image + kCachedImageHead;
}
