// What the keyed file's B-tree (keyed_index.cpp) needs of the file's
// internals: its node cache, its working buffers, and allocation and
// freeing that wait for the switch the B-tree writes itself.
#pragma once
#include <cstdint>

#include "data/keyed_file.h"
#include "data/keyed_node_cache.h"

// Node images live in the file's block cache, by block number from the end
// of the header. A dirty image waits there until the next flush; a clean
// one is a copy of what is on disk. FlushKeyedFileHeader and CloseKeyedFile
// write everything in an order that keeps the file on disk at the state of
// the last flush until one write (the key table, or with write-through one
// node in place) switches it to the new state. With write-through on (the
// normal state) each operation is flushed when it ends; with it off (a
// build) the writes wait for a flush, or for the cache to pass its limit
// (SetKeyedNodeCacheLimit).
KeyedNodeCache* KeyedFileNodeCache(KeyedFile file);

// The B-tree's working buffers, kept with the open file so that an
// operation does not allocate them each time (keyed_index.cpp); disposed
// with the file.
struct KeyedWorkArea;
KeyedWorkArea* KeyedFileWorkArea(KeyedFile file);
void SetKeyedFileWorkArea(KeyedFile file, KeyedWorkArea* area);
void DisposeKeyedWorkArea(KeyedWorkArea* area);
// Keeps an image of byteCount bytes at offset. A dirty one must be kept
// (memory error otherwise); a clean one is kept when there is room.
[[nodiscard]] OSErr CacheKeyedBlock(KeyedFile file, int32_t offset, const uint8_t* bytes, int32_t byteCount,
                      bool dirty);
void DropCachedKeyedBlock(KeyedFile file, int32_t offset);
// Past its limit the cache is flushed and emptied; called between operations.
[[nodiscard]] OSErr KeepKeyedCacheInBounds(KeyedFile file);

// The file's bounds that space must lie within (IsKeyedSpaceInFile), taken
// once for the many checks of one operation: they hold until the file's
// space next changes (an allocation, a free or a flush).
struct KeyedSpaceBounds {
  int32_t firstBitmap;   // -1 before the first group
  int32_t blockBytes;
  int32_t usedEnd;
  uint32_t groupStride;  // a group's bitmap block and its blocks: at most (16388 * 8 - 63) * 16388 bytes
};
void GetKeyedSpaceBounds(KeyedFile file, KeyedSpaceBounds* out);
// Whether byteCount bytes at offset lie wholly inside one group's blocks of
// the used file: from the group's bitmap block a whole number of blocks,
// at least one, and the space's last block within the group.
inline bool IsSpaceWithin(const KeyedSpaceBounds& b, int32_t offset, int32_t byteCount) {
  if (byteCount <= 0 || b.firstBitmap < 0 || offset < b.firstBitmap + b.blockBytes ||
      (int64_t)offset + byteCount > b.usedEnd)
    return false;
  uint32_t B = (uint32_t)b.blockBytes;
  uint32_t inGroup = (uint32_t)(offset - b.firstBitmap) % b.groupStride;
  uint64_t blocks = ((uint64_t)byteCount + B - 1) / B;
  return inGroup % B == 0 && inGroup >= B && inGroup + blocks * B <= b.groupStride;
}

// What a B-tree operation needs of the open file, with one look at its
// handle; the descriptor (nullptr when the file has no such key) and the
// bounds hold as KeyedFileKeyDescriptor's and GetKeyedSpaceBounds' do.
struct KeyedFileView {
  uint8_t* descriptor;
  KeyedNodeCache* cache;
  KeyedWorkArea* workArea;
  int16_t fileRef;
  bool writeThrough;
  KeyedSpaceBounds bounds;
};
[[nodiscard]] bool ViewKeyedFile(KeyedFile file, int16_t keyNumber, KeyedFileView* out);

// Space taken since the last flush: nothing on disk refers to it yet.
bool IsKeyedSpaceFresh(KeyedFile file, int32_t offset, int32_t byteCount);
// Allocation and freeing without the write-through flush. Freeing space the
// file on disk still uses waits for the next flush.
[[nodiscard]] OSErr TakeKeyedSpace(KeyedFile file, int32_t byteCount, int32_t* outOffset);
[[nodiscard]] OSErr ReleaseKeyedSpace(KeyedFile file, int32_t byteCount, int32_t offset);
// Room for count more waiting frees, so that releasing cannot fail on memory.
[[nodiscard]] OSErr ReserveKeyedReleases(KeyedFile file, int32_t count);
int32_t KeyedReleaseCount(KeyedFile file);
void ForgetKeyedReleases(KeyedFile file, int32_t keep);
// Whether node images or the key table wait to be written.
bool HasKeyedWritesWaiting(KeyedFile file);
void MarkKeyTableChanged(KeyedFile file);
// The two halves of a flush around a switch that the B-tree writes itself:
// first the waiting nodes, the bitmap blocks and the header; then, after
// the switch, the waiting frees and what they changed.
[[nodiscard]] OSErr WriteKeyedFileBeforeSwitch(KeyedFile file);
[[nodiscard]] OSErr CommitKeyedReleases(KeyedFile file);

// The cached image of byteCount bytes at offset, or nullptr.
inline const uint8_t* KeyedCachedImage(const KeyedNodeCache* cache, int32_t offset,
                                       int32_t byteCount) {
  if (!cache || offset < kKeyedHeaderBytes) return nullptr;
  return NodeImageAt(cache, (offset - kKeyedHeaderBytes) / cache->blockBytes, byteCount);
}
