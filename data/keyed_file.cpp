// The keyed file's storage: creating, opening, flushing and closing it, the
// block allocator over its bitmap blocks, and reads and writes at offsets.
// The layout is in keyed_file.h. Every offset taken from the file is checked
// against the file before it is used, so a damaged file gives
// KEYED_BAD_HEADER and never a read or write outside it.
#include "data/keyed_file.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "data/keyed_file_internal.h"
#include "data/keyed_node_cache.h"
#include "support/files.h"
#include "support/host_interface.h"
#include "support/record.h"

namespace {

// The object behind a KeyedFile handle; the key table image (2 + 10 * count
// bytes, stored form) follows it in the same handle.
//
// Writes are held back: the B-tree's nodes wait in the block cache, every
// group's bitmap block is kept in memory, and space given up by what is on
// disk is only marked free once the write that switches to the new state
// has been made (see FlushHeader). Until then the file on disk is the state
// of the last flush and the new one takes nothing it still uses.
struct KeyedFileObject {
  uint8_t header[kKeyedHeaderBytes];
  int16_t fileRef;
  HostHandle spec;            // copy of the file's FileSpec
  int32_t blocksPerGroup;     // G
  int32_t bitmapOffset;       // current bitmap block, -1 none
  HostHandle groups;          // per group: GroupSlot fields, then 3 * B bytes
  int32_t groupSlots;         // groups the handle has room for
  uint8_t keyTableChanged;    // the key table waits to be written
  KeyedNodeCache* nodeCache;  // the B-tree's node images
  KeyedWorkArea* workArea;    // the B-tree's working buffers, or nullptr
  // A build's growth of the last group waits (ExtendLastGroup): the file's
  // length, and the header that covers the new blocks.
  uint8_t lengthWaiting;
  uint8_t grownEndWaiting;
  // Space freed that the file on disk still uses: {offset, bytes} pairs.
  int32_t* pendingFrees;
  int32_t pendingCount;
  int32_t pendingCapacity;
  // A file no one reads before it is finished: every node may change where
  // it is (SetKeyedFileUnfinished).
  uint8_t unfinished;
};

// A group's slot: flags, its bitmap block, the blocks taken since the last
// flush (fresh: nothing on disk refers to them) and the blocks whose
// freeing waits for the next flush; bits numbered as in the bitmap.
enum : int {
  SLOT_LOADED = 0,
  SLOT_DIRTY = 1,
  SLOT_HAS_FRESH = 2,
  SLOT_HEAD = 8,
};

KeyedFileObject* Obj(KeyedFile file) {
  return file ? (KeyedFileObject*)HostGetHandlePointer(file) : nullptr;
}
uint8_t* KeyTableImage(KeyedFileObject* o) { return (uint8_t*)(o + 1); }
uint8_t* KeyDescriptor(KeyedFileObject* o, int16_t keyNumber) {
  if (keyNumber < 0 || keyNumber >= RecGetI16(KeyTableImage(o), 0)) return nullptr;
  return KeyTableImage(o) + 2 + keyNumber * kKeyDescriptorBytes;
}

int32_t H32(KeyedFileObject* o, int off) { return RecGetI32(o->header, off); }
void SetH32(KeyedFileObject* o, int off, int32_t v) { RecPutI32(o->header, off, v); }
int32_t BlockBytes(KeyedFileObject* o) { return RecGetI16(o->header, KFH_BLOCK_SIZE); }
void HeaderChanged(KeyedFileObject* o) { o->header[KFH_CHANGED] = 1; }
// Bytes from one bitmap block to the next; may pass 2^31 with the largest blocks.
int64_t GroupStride(KeyedFileObject* o) { return (int64_t)(o->blocksPerGroup + 1) * BlockBytes(o); }
int32_t BitmapBytes(KeyedFileObject* o) { return o->blocksPerGroup / 8; }
int32_t SlotBytes(KeyedFileObject* o) { return SLOT_HEAD + 3 * BlockBytes(o); }

int32_t GroupIndex(KeyedFileObject* o, int32_t bitmapOffset) {
  return (int32_t)(((int64_t)bitmapOffset - kKeyedHeaderBytes) / GroupStride(o));
}

// The slot of group g, which must have room (EnsureGroupSlot).
uint8_t* GroupSlot(KeyedFileObject* o, int32_t g) {
  return (uint8_t*)HostGetHandlePointer(o->groups) + (int64_t)g * SlotBytes(o);
}
uint8_t* SlotBitmap(KeyedFileObject* o, uint8_t* slot) { return slot + SLOT_HEAD; }
uint8_t* SlotFresh(KeyedFileObject* o, uint8_t* slot) {
  return slot + SLOT_HEAD + BlockBytes(o) + kBitmapHeadBytes;
}
uint8_t* SlotPending(KeyedFileObject* o, uint8_t* slot) {
  return slot + SLOT_HEAD + 2 * BlockBytes(o) + kBitmapHeadBytes;
}
uint8_t* CurrentSlot(KeyedFileObject* o) { return GroupSlot(o, GroupIndex(o, o->bitmapOffset)); }
uint8_t* Bitmap(KeyedFileObject* o) { return SlotBitmap(o, CurrentSlot(o)); }

OSErr EnsureGroupSlot(KeyedFileObject* o, int32_t g) {
  if (g < o->groupSlots) return 0;
  int32_t slots = o->groupSlots ? o->groupSlots : 8;
  while (slots <= g) slots *= 2;
  HostSetHandleSize(o->groups, (int32_t)((int64_t)slots * SlotBytes(o)));
  OSErr err = HostGetMemoryError();
  if (err) return err;
  std::memset(GroupSlot(o, o->groupSlots), 0, (size_t)(slots - o->groupSlots) * SlotBytes(o));
  o->groupSlots = slots;
  return 0;
}

// Blocks of the group whose bitmap block is at bitmapOffset.
int32_t GroupBlockCount(KeyedFileObject* o, int32_t bitmapOffset) {
  if (bitmapOffset == H32(o, KFH_LAST_BITMAP))
    return (H32(o, KFH_USED_END) - bitmapOffset) / BlockBytes(o) - 1;
  return o->blocksPerGroup;
}

OSErr OpenSpec(const FileSpec* spec, int16_t permission, int16_t* outRef) {
  return OpenFileBySpec(spec, permission, outRef);
}

// The group's free count as its bitmap block says; -1 when it was never read.
int32_t KnownGroupFree(KeyedFileObject* o, int32_t bitmapOffset) {
  int32_t g = GroupIndex(o, bitmapOffset);
  if (g >= o->groupSlots) return -1;
  uint8_t* slot = GroupSlot(o, g);
  return slot[SLOT_LOADED] ? RecGetI32(SlotBitmap(o, slot), 0) : -1;
}

bool AnyBit(const uint8_t* bits, int32_t first, int32_t count, bool wanted) {
  for (int32_t i = first; i < first + count; i++)
    if (((bits[i >> 3] >> (i & 7)) & 1) == (wanted ? 1 : 0)) return true;
  return false;
}

void SetBits(uint8_t* bits, int32_t first, int32_t count, bool on) {
  for (int32_t i = first; i < first + count; i++) {
    if (on) bits[i >> 3] |= (uint8_t)(1 << (i & 7));
    else bits[i >> 3] &= (uint8_t) ~(1 << (i & 7));
  }
}

OSErr FileRead(int16_t ref, int32_t count, int32_t offset, void* buffer) {
  int32_t n = count;
  OSErr err = ReadFileAt(ref, &n, offset, buffer);
  if (err == 0 && n != count) err = kEofErr;
  return err == kEofErr && n == count ? 0 : err;
}

OSErr FileWrite(int16_t ref, int32_t count, int32_t offset, const void* buffer) {
  int32_t n = count;
  OSErr err = WriteFileAt(ref, &n, offset, buffer);
  if (err == 0 && n != count) err = kEofErr;
  return err;
}

OSErr WriteHeader(KeyedFileObject* o);

// The header must cover grown blocks before a bitmap block calls them free
// or anything is written there.
OSErr WriteGrownEnd(KeyedFileObject* o) { return o->grownEndWaiting ? WriteHeader(o) : 0; }

// The file's length must reach the used end before anything is written past it.
OSErr SyncFileLength(KeyedFileObject* o) {
  if (!o->lengthWaiting) return 0;
  OSErr err = HostSetFileLength(o->fileRef, H32(o, KFH_USED_END));
  if (err == 0) o->lengthWaiting = 0;
  return err;
}

// ---- bitmap blocks -------------------------------------------------------------

OSErr WriteGroupBitmap(KeyedFileObject* o, int32_t g) {
  uint8_t* slot = GroupSlot(o, g);
  if (!slot[SLOT_DIRTY]) return 0;
  OSErr grown = WriteGrownEnd(o);
  if (grown) return grown;
  slot = GroupSlot(o, g);
  int32_t at = (int32_t)(kKeyedHeaderBytes + (int64_t)g * GroupStride(o));
  OSErr err = FileWrite(o->fileRef, BlockBytes(o), at, SlotBitmap(o, slot));
  if (err == 0) GroupSlot(o, g)[SLOT_DIRTY] = 0;
  return err;
}

OSErr FlushBitmapBlock(KeyedFileObject* o) {
  if (o->bitmapOffset < 0) return 0;
  return WriteGroupBitmap(o, GroupIndex(o, o->bitmapOffset));
}

// Every changed bitmap block, in file order. Each one holds the blocks
// taken since the last flush as used and the frees still waiting as used,
// so it is sound beside both the old state and the new one.
OSErr FlushAllBitmapBlocks(KeyedFileObject* o) {
  if (H32(o, KFH_LAST_BITMAP) < 0) return 0;
  int32_t groups = GroupIndex(o, H32(o, KFH_LAST_BITMAP)) + 1;
  for (int32_t g = 0; g < groups && g < o->groupSlots; g++) {
    OSErr err = WriteGroupBitmap(o, g);
    if (err) return err;
  }
  return 0;
}

void ClearBitmapBlock(KeyedFileObject* o) {
  uint8_t* b = Bitmap(o);
  std::memset(b, 0, BlockBytes(o));
  RecPutI16(b, 4, (int16_t)BitmapBytes(o));
  RecPutI16(b, 6, 0);
}

int32_t CountBits(const uint8_t* bits, int32_t bytes) {
  int32_t n = 0;
  for (int32_t i = 0; i < bytes; i++) n += __builtin_popcount(bits[i]);
  return n;
}

// A bitmap block read from the file must add up: its count equals its set
// bits, every set bit lies between the hints and inside the group.
bool IsBitmapSound(KeyedFileObject* o, const uint8_t* b, int32_t blockCount) {
  const uint8_t* bits = b + kBitmapHeadBytes;
  int32_t bytes = BitmapBytes(o);
  int32_t free = RecGetI32(b, 0);
  if (free < 0 || free > blockCount || CountBits(bits, bytes) != free) return false;
  for (int32_t k = blockCount; k < bytes * 8; k++)
    if (bits[k >> 3] & (1 << (k & 7))) return false;
  // A full group's hints (bytes and 0) are still followed once a block of
  // it is freed.
  int32_t low = RecGetI16(b, 4), high = RecGetI16(b, 6);
  if (low < 0 || low > bytes || high < 0 || high >= bytes) return false;
  if (free == 0) return true;
  if (high < low) return false;
  for (int32_t i = 0; i < bytes; i++)
    if (bits[i] && (i < low || i > high)) return false;
  return true;
}

// Makes the group's bitmap block current, reading it the first time.
OSErr LoadBitmapBlock(KeyedFileObject* o, int32_t bitmapOffset) {
  if (o->bitmapOffset == bitmapOffset) return 0;
  int32_t g = GroupIndex(o, bitmapOffset);
  OSErr err = EnsureGroupSlot(o, g);
  if (err) return err;
  uint8_t* slot = GroupSlot(o, g);
  if (!slot[SLOT_LOADED]) {
    err = FileRead(o->fileRef, BlockBytes(o), bitmapOffset, SlotBitmap(o, slot));
    if (err) return err;
    slot = GroupSlot(o, g);
    if (!IsBitmapSound(o, SlotBitmap(o, slot), GroupBlockCount(o, bitmapOffset)))
      return KEYED_BAD_HEADER;
    slot[SLOT_LOADED] = 1;
    slot[SLOT_DIRTY] = 0;
  }
  o->bitmapOffset = bitmapOffset;
  return 0;
}

// Marks count blocks from first in the current group; keeps the group's
// free count and hints.
void MarkBlocks(KeyedFileObject* o, int32_t first, int32_t count, bool free) {
  uint8_t* b = Bitmap(o);
  uint8_t* bits = b + kBitmapHeadBytes;
  int32_t last = first + count - 1;
  int32_t firstByte = first >> 3, lastByte = last >> 3;
  if (count == 1) {
    uint8_t mask = (uint8_t)(1 << (first & 7));
    // Every caller has looked at the bits first (a free run found, used
    // space checked): a block already so would break the free count.
    bool already = ((bits[firstByte] & mask) != 0) == free;
    assert(!already && "a block marked as it already was");
    if (already) return;
    bits[firstByte] ^= mask;
  } else {
    for (int32_t i = firstByte; i <= lastByte; i++) {
      int lo = i == firstByte ? (first & 7) : 0;
      int hi = i == lastByte ? (last & 7) : 7;
      uint8_t mask = (uint8_t)(((0xFF << lo) & (0xFF >> (7 - hi))));
      bits[i] = free ? (uint8_t)(bits[i] | mask) : (uint8_t)(bits[i] & ~mask);
    }
  }
  int32_t groupFree = RecGetI32(b, 0) + (free ? count : -count);
  RecPutI32(b, 0, groupFree);
  int32_t low = RecGetI16(b, 4), high = RecGetI16(b, 6);
  int32_t bytes = BitmapBytes(o);
  if (free) {
    if (firstByte < low) low = firstByte;
    if (lastByte > high) high = lastByte;
  } else if (groupFree == 0) {
    low = bytes;
    high = 0;
  } else {
    while (low < high && bits[low] == 0) low++;
    if (lastByte == high)
      while (high > low && high > 0 && bits[high] == 0) high--;
  }
  RecPutI16(b, 4, (int16_t)low);
  RecPutI16(b, 6, (int16_t)high);
  CurrentSlot(o)[SLOT_DIRTY] = 1;
  // The block was sound when it was read; the free count must still be its
  // set bits and every bit within the hints and the group.
  assert(IsBitmapSound(o, b, GroupBlockCount(o, o->bitmapOffset)) && "bitmap block out of step");
}

// The lowest-numbered run of n free blocks in the current group, searched
// within the hinted bytes; KEYED_NO_RUN when there is none.
OSErr FindFreeRun(KeyedFileObject* o, int32_t n, int32_t* outFirst) {
  const uint8_t* b = Bitmap(o);
  if (n > RecGetI32(b, 0)) return KEYED_NO_RUN;
  const uint8_t* bits = b + kBitmapHeadBytes;
  int32_t low = RecGetI16(b, 4), high = RecGetI16(b, 6);
  if (low < 0 || high >= BitmapBytes(o) || low > high) return KEYED_NO_RUN;
  int32_t run = 0;
  for (int32_t i = low; i <= high; i++) {
    uint8_t byte = bits[i];
    if (byte == 0) {
      run = 0;
      continue;
    }
    if (byte == 0xFF && run + 8 < n) {
      run += 8;
      continue;
    }
    for (int bit = 0; bit < 8; bit++) {
      if (byte & (1 << bit)) {
        if (++run == n) {
          *outFirst = i * 8 + bit - n + 1;
          return 0;
        }
      } else {
        run = 0;
      }
    }
  }
  return KEYED_NO_RUN;
}

OSErr TakeBlocks(KeyedFileObject* o, int32_t n, int32_t* outFirst) {
  OSErr err = FindFreeRun(o, n, outFirst);
  if (err) return err;
  MarkBlocks(o, *outFirst, n, false);
  uint8_t* slot = CurrentSlot(o);
  SetBits(SlotFresh(o, slot), *outFirst, n, true);
  slot[SLOT_HAS_FRESH] = 1;
  SetH32(o, KFH_FREE_BLOCKS, H32(o, KFH_FREE_BLOCKS) - n);
  HeaderChanged(o);
  return 0;
}

// ---- groups ---------------------------------------------------------------------

OSErr WriteHeader(KeyedFileObject* o) {
  OSErr err = SyncFileLength(o);
  if (err) return err;
  // The flag is set while the header is written, so it reads back as 1.
  o->header[KFH_CHANGED] = 1;
  err = FileWrite(o->fileRef, kKeyedHeaderBytes, 0, o->header);
  if (err == 0) {
    o->header[KFH_CHANGED] = 0;
    o->grownEndWaiting = 0;
  }
  return err;
}

// ---- the block cache --------------------------------------------------------------

// Writes the waiting images in file order. A failed write keeps it and the
// ones after it waiting.
OSErr WriteDirtyBlocks(KeyedFileObject* o) {
  KeyedNodeCache* cache = o->nodeCache;
  if (!cache || cache->dirtyCount == 0) return 0;
  std::sort(cache->dirty, cache->dirty + cache->dirtyCount);
  int32_t B = BlockBytes(o);
  for (int32_t i = 0; i < cache->dirtyCount; i++) {
    int32_t block = cache->dirty[i];
    uint8_t* image = cache->slots[block];
    if (!image || !image[4] || (i > 0 && cache->dirty[i - 1] == block)) continue;
    OSErr err = FileWrite(o->fileRef, NodeImageBytes(image), kKeyedHeaderBytes + block * B,
                          image + kCachedImageHead);
    if (err) {
      std::memmove(cache->dirty, cache->dirty + i, (cache->dirtyCount - i) * sizeof(int32_t));
      cache->dirtyCount -= i;
      return err;
    }
    image[4] = 0;
  }
  cache->dirtyCount = 0;
  return 0;
}

bool HasDirtyBlocks(KeyedFileObject* o) { return o->nodeCache && o->nodeCache->dirtyCount > 0; }

void DropCachedImage(KeyedFileObject* o, int32_t offset) {
  KeyedNodeCache* cache = o->nodeCache;
  if (!cache || offset < kKeyedHeaderBytes) return;
  DropNodeImage(cache, (offset - kKeyedHeaderBytes) / cache->blockBytes);
}

// ---- space whose freeing waits -------------------------------------------------------

OSErr ReserveReleases(KeyedFileObject* o, int32_t more) {
  if (o->pendingCount + more <= o->pendingCapacity) return 0;
  int32_t capacity = o->pendingCapacity ? o->pendingCapacity : 64;
  while (capacity < o->pendingCount + more) capacity *= 2;
  int32_t* grown = (int32_t*)HostNewPointer(capacity * 2 * (int32_t)sizeof(int32_t));
  if (!grown) return kMemFullErr;
  if (o->pendingCount)
    std::memcpy(grown, o->pendingFrees, (size_t)o->pendingCount * 2 * sizeof(int32_t));
  if (o->pendingFrees) HostDisposePointer(o->pendingFrees);
  o->pendingFrees = grown;
  o->pendingCapacity = capacity;
  return 0;
}

// The group, the first block within it and the block count of a run of
// space already checked with IsKeyedSpaceInFile.
void LocateSpace(KeyedFileObject* o, int32_t offset, int32_t byteCount, int32_t* outGroup,
                 int32_t* outFirst, int32_t* outCount) {
  int32_t B = BlockBytes(o);
  int32_t first = H32(o, KFH_FIRST_BITMAP);
  int64_t stride = GroupStride(o);
  *outGroup = (int32_t)(first + (offset - first) / stride * stride);
  *outFirst = (offset - *outGroup) / B - 1;
  *outCount = (int32_t)(((int64_t)byteCount + B - 1) / B);
}

void ClearFreshSpace(KeyedFileObject* o) {
  for (int32_t g = 0; g < o->groupSlots; g++) {
    uint8_t* slot = GroupSlot(o, g);
    if (!slot[SLOT_HAS_FRESH]) continue;
    std::memset(SlotFresh(o, slot), 0, BitmapBytes(o));
    slot[SLOT_HAS_FRESH] = 0;
  }
}

[[nodiscard]] OSErr FreeSpace(KeyedFileObject* o, int32_t byteCount, int32_t offset, bool mayWait);

// After the switch: the waiting frees are made, nothing is fresh any more,
// and the bitmap blocks and header they changed are written.
OSErr CommitReleases(KeyedFileObject* o) {
  OSErr result = 0;
  for (int32_t i = 0; i < o->pendingCount; i++) {
    int32_t offset = o->pendingFrees[2 * i], bytes = o->pendingFrees[2 * i + 1];
    int32_t group, k, n;
    LocateSpace(o, offset, bytes, &group, &k, &n);
    SetBits(SlotPending(o, GroupSlot(o, GroupIndex(o, group))), k, n, false);
    OSErr err = FreeSpace(o, bytes, offset, false);
    if (result == 0) result = err;
  }
  o->pendingCount = 0;
  ClearFreshSpace(o);
  OSErr err = FlushAllBitmapBlocks(o);
  if (err == 0 && o->header[KFH_CHANGED]) err = WriteHeader(o);
  return result ? result : err;
}

OSErr WriteBeforeSwitch(KeyedFileObject* o) {
  OSErr err = WriteGrownEnd(o);
  if (err == 0) err = WriteDirtyBlocks(o);
  if (err == 0) err = FlushAllBitmapBlocks(o);
  if (err == 0 && o->header[KFH_CHANGED]) err = WriteHeader(o);
  return err;
}

OSErr WriteKeyTableImage(KeyedFileObject* o) {
  int16_t count = RecGetI16(o->header, KFH_KEY_COUNT);
  if (count <= 0) return 0;
  OSErr err = FileWrite(o->fileRef, KeyTableBytes(count), H32(o, KFH_KEY_TABLE), KeyTableImage(o));
  if (err == 0) o->keyTableChanged = 0;
  return err;
}

// The whole flush: new nodes to their fresh space, bitmap blocks and the
// header (all still sound for the old tree), then the key table that
// switches to the new tree, then the frees that had to wait for it.
[[nodiscard]] OSErr FlushHeader(KeyedFileObject* o) {
  if (o->fileRef == 0) return kParamErr;
  if (RecGetI16(o->header, KFH_HEADER_SIZE) != kKeyedHeaderBytes) return KEYED_BAD_HEADER;
  OSErr err = WriteBeforeSwitch(o);
  if (err == 0 && o->keyTableChanged) err = WriteKeyTableImage(o);
  if (err == 0) err = CommitReleases(o);
  return err;
}

OSErr AddBitmapGroup(KeyedFileObject* o) {
  int32_t B = BlockBytes(o);
  int32_t growth = H32(o, KFH_GROWTH_STEP);
  int64_t at = H32(o, KFH_FIRST_BITMAP) < 0 ? kKeyedHeaderBytes
                                             : (int64_t)H32(o, KFH_LAST_BITMAP) + GroupStride(o);
  int64_t end = at + (int64_t)(growth + 1) * B;
  if (end > kKeyedFileLimit) return KEYED_FILE_FULL;
  OSErr err = FlushBitmapBlock(o);
  if (err) return err;
  int32_t g = GroupIndex(o, (int32_t)at);
  err = EnsureGroupSlot(o, g);
  if (err) return err;
  err = HostSetFileLength(o->fileRef, (int32_t)end);
  if (err) return err;
  std::memset(GroupSlot(o, g), 0, SlotBytes(o));
  o->bitmapOffset = (int32_t)at;
  ClearBitmapBlock(o);
  if (growth > 0) MarkBlocks(o, 0, growth, true);
  // Written before the header learns of the group: until then it lies past
  // the end of the used file and counts for nothing.
  err = FileWrite(o->fileRef, B, (int32_t)at, Bitmap(o));
  o->bitmapOffset = -1;
  if (err) return err;
  if (H32(o, KFH_FIRST_BITMAP) < 0) {
    SetH32(o, KFH_FIRST_BITMAP, (int32_t)at);
    SetH32(o, KFH_HINT_BITMAP, (int32_t)at);
  }
  SetH32(o, KFH_LAST_BITMAP, (int32_t)at);
  SetH32(o, KFH_USED_END, (int32_t)end);
  o->lengthWaiting = 0;
  SetH32(o, KFH_FREE_BLOCKS, H32(o, KFH_FREE_BLOCKS) + growth);
  HeaderChanged(o);
  o->bitmapOffset = (int32_t)at;
  uint8_t* slot = GroupSlot(o, g);
  slot[SLOT_LOADED] = 1;
  slot[SLOT_DIRTY] = 0;
  return 0;
}

[[nodiscard]] OSErr ExtendLastGroup(KeyedFileObject* o, int32_t n) {
  int32_t last = H32(o, KFH_LAST_BITMAP);
  int32_t have = GroupBlockCount(o, last);
  if (n > o->blocksPerGroup - have) n = o->blocksPerGroup - have;
  if (n <= 0) return KEYED_NO_RUN;
  int64_t end = (int64_t)H32(o, KFH_USED_END) + (int64_t)n * BlockBytes(o);
  if (end > kKeyedFileLimit) return KEYED_FILE_FULL;
  OSErr err = LoadBitmapBlock(o, last);
  if (err) return err;
  if (!o->header[KFH_WRITE_THROUGH]) {
    // A build grows by a few blocks at a time: the length and the header
    // wait, and are written once before anything depends on them.
    SetH32(o, KFH_USED_END, (int32_t)end);
    o->lengthWaiting = 1;
    o->grownEndWaiting = 1;
    MarkBlocks(o, have, n, true);
    SetH32(o, KFH_FREE_BLOCKS, H32(o, KFH_FREE_BLOCKS) + n);
    HeaderChanged(o);
    return 0;
  }
  err = HostSetFileLength(o->fileRef, (int32_t)end);
  if (err) return err;
  o->lengthWaiting = 0;
  // The header covers the new blocks before the bitmap calls them free, so
  // that a write lost in between leaves them unused rather than free
  // outside the file.
  SetH32(o, KFH_USED_END, (int32_t)end);
  HeaderChanged(o);
  err = WriteHeader(o);
  if (err) {
    SetH32(o, KFH_USED_END, (int32_t)(end - (int64_t)n * BlockBytes(o)));
    return err;
  }
  MarkBlocks(o, have, n, true);
  err = FlushBitmapBlock(o);
  if (err) return err;
  SetH32(o, KFH_FREE_BLOCKS, H32(o, KFH_FREE_BLOCKS) + n);
  HeaderChanged(o);
  return 0;
}

// The length of the run of free blocks that ends at the current group's
// last block.
int32_t FindLastUsedBlock(KeyedFileObject* o, int32_t blockCount) {
  const uint8_t* bits = Bitmap(o) + kBitmapHeadBytes;
  int32_t run = 0;
  for (int32_t k = blockCount - 1; k >= 0 && (bits[k >> 3] & (1 << (k & 7))); k--) run++;
  return run;
}

OSErr DropEmptyTailGroups(KeyedFileObject* o) {
  int32_t dropped = 0;
  int32_t growth = H32(o, KFH_GROWTH_STEP);
  for (;;) {
    int32_t last = H32(o, KFH_LAST_BITMAP);
    if (last == H32(o, KFH_FIRST_BITMAP) || o->bitmapOffset != last) break;
    int32_t count = GroupBlockCount(o, last);
    if (RecGetI32(Bitmap(o), 0) != count) break;
    if (H32(o, KFH_FREE_BLOCKS) - dropped - count <= growth) break;
    int32_t previous = (int32_t)(last - GroupStride(o));
    std::memset(CurrentSlot(o), 0, SlotBytes(o));
    o->bitmapOffset = -1;
    SetH32(o, KFH_USED_END, last);
    SetH32(o, KFH_LAST_BITMAP, previous);
    if (H32(o, KFH_HINT_BITMAP) > previous) SetH32(o, KFH_HINT_BITMAP, previous);
    dropped += count;
    HeaderChanged(o);
    OSErr err = LoadBitmapBlock(o, previous);
    if (err) {
      SetH32(o, KFH_FREE_BLOCKS, H32(o, KFH_FREE_BLOCKS) - dropped);
      return err;
    }
  }
  if (dropped == 0) return 0;
  SetH32(o, KFH_FREE_BLOCKS, H32(o, KFH_FREE_BLOCKS) - dropped);
  OSErr err = WriteHeader(o);
  if (err) return err;
  return HostSetFileLength(o->fileRef, H32(o, KFH_USED_END));
}

OSErr TrimTail(KeyedFileObject* o) {
  int32_t growth = H32(o, KFH_GROWTH_STEP);
  if (H32(o, KFH_FREE_BLOCKS) <= growth) return 0;
  int32_t last = H32(o, KFH_LAST_BITMAP);
  if (o->bitmapOffset != last) {
    if (o->bitmapOffset < 0 ||
        RecGetI32(Bitmap(o), 0) != GroupBlockCount(o, o->bitmapOffset))
      return 0;
    OSErr err = LoadBitmapBlock(o, last);
    if (err) return err;
  }
  OSErr err = DropEmptyTailGroups(o);
  if (err) return err;
  int32_t count = GroupBlockCount(o, H32(o, KFH_LAST_BITMAP));
  int32_t n = FindLastUsedBlock(o, count);
  int32_t spare = H32(o, KFH_FREE_BLOCKS) - growth;
  if (n > spare) n = spare;
  if (n <= 0) return 0;
  // The bits go first: a lost header write then leaves used blocks, never
  // free ones past the end.
  MarkBlocks(o, count - n, n, false);
  err = FlushBitmapBlock(o);
  if (err) return err;
  SetH32(o, KFH_USED_END, H32(o, KFH_USED_END) - n * BlockBytes(o));
  SetH32(o, KFH_FREE_BLOCKS, H32(o, KFH_FREE_BLOCKS) - n);
  err = WriteHeader(o);
  if (err) return err;
  return HostSetFileLength(o->fileRef, H32(o, KFH_USED_END));
}

// ---- the key table --------------------------------------------------------------

int32_t NodeBytes(int32_t capacity, int32_t keyBytes) { return 6 + capacity * (keyBytes + 8); }

// Rounds capacity and key length up to even; false for a descriptor no
// node of this file can hold.
bool NormalizeKeyDescriptor(KeyedFileObject* o, uint8_t* d) {
  int32_t capacity = RecGetI16(d, KEYD_CAPACITY), keyBytes = RecGetI16(d, KEYD_KEY_BYTES);
  if (capacity < 1 || capacity > kMaxBlockBytes || keyBytes < 1 || keyBytes > kMaxBlockBytes)
    return false;
  capacity += capacity & 1;
  keyBytes += keyBytes & 1;
  if ((int64_t)NodeBytes(capacity, keyBytes) > (int64_t)o->blocksPerGroup * BlockBytes(o))
    return false;
  RecPutI16(d, KEYD_RESERVED, 0);
  RecPutI16(d, KEYD_CAPACITY, (int16_t)capacity);
  RecPutI16(d, KEYD_KEY_BYTES, (int16_t)keyBytes);
  return true;
}

bool CheckKeyTableSize(int16_t count) { return count >= 0 && count <= kMaxKeyCount; }

OSErr InitKeyedFileMemory(KeyedFile* file, int16_t keyCount);

// Writes a new key table from the caller's handle; the object grows to
// hold its copy.
OSErr WriteKeyTable(KeyedFile* file, HostHandle table) {
  KeyedFileObject* o = Obj(*file);
  SetH32(o, KFH_KEY_TABLE, -1);
  RecPutI16(o->header, KFH_KEY_COUNT, 0);
  HeaderChanged(o);
  const uint8_t* src = (const uint8_t*)HostGetHandlePointer(table);
  int32_t size = HostGetHandleSize(table);
  int16_t count = size >= 2 ? RecGetI16(src, 0) : -1;
  if (!CheckKeyTableSize(count) || size < KeyTableBytes(count)) return kParamErr;
  OSErr err = InitKeyedFileMemory(file, count);
  if (err) return err;
  o = Obj(*file);
  uint8_t* image = KeyTableImage(o);
  std::memcpy(image, HostGetHandlePointer(table), KeyTableBytes(count));
  for (int16_t i = 0; i < count; i++) {
    uint8_t* d = image + 2 + i * kKeyDescriptorBytes;
    if (!NormalizeKeyDescriptor(o, d)) {
      RecPutI16(image, 0, 0);
      return kParamErr;
    }
    RecPutI32(d, KEYD_ROOT, -1);
  }
  if (count == 0) return 0;
  int32_t at = -1;
  err = AllocateFileSpace(*file, KeyTableBytes(count), &at);
  o = Obj(*file);
  if (err == 0 && at < 0) err = KEYED_FILE_FULL;
  if (err == 0) err = FileWrite(o->fileRef, KeyTableBytes(count), at, image);
  if (err) {
    RecPutI16(image, 0, 0);
    return err;
  }
  RecPutI16(o->header, KFH_KEY_COUNT, count);
  SetH32(o, KFH_KEY_TABLE, at);
  HeaderChanged(o);
  return 0;
}

OSErr ReadKeyTable(KeyedFile* file) {
  KeyedFileObject* o = Obj(*file);
  int16_t count = RecGetI16(o->header, KFH_KEY_COUNT);
  if (!CheckKeyTableSize(count)) return KEYED_BAD_HEADER;
  OSErr err = InitKeyedFileMemory(file, count);
  if (err || count == 0) return err;
  o = Obj(*file);
  int32_t at = H32(o, KFH_KEY_TABLE);
  if (!IsKeyedSpaceInFile(*file, at, KeyTableBytes(count))) return KEYED_BAD_HEADER;
  uint8_t* image = KeyTableImage(o);
  err = FileRead(o->fileRef, KeyTableBytes(count), at, image);
  if (err) return err == kEofErr ? KEYED_BAD_HEADER : err;
  ByteCursor table = MakeByteCursor(image, KeyTableBytes(count));
  int16_t stored = 0;
  if (!CursorGetI16(&table, &stored) || stored != count) return KEYED_BAD_HEADER;
  for (int16_t i = 0; i < count; i++) {
    const uint8_t* descriptor = nullptr;
    if (!CursorTake(&table, kKeyDescriptorBytes, &descriptor)) return KEYED_BAD_HEADER;
    uint8_t* d = image + (descriptor - image);  // normalized in place
    int16_t capacity = RecGetI16(d, KEYD_CAPACITY), keyBytes = RecGetI16(d, KEYD_KEY_BYTES);
    int32_t root = RecGetI32(d, KEYD_ROOT);
    if (capacity < 2 || (capacity & 1) || keyBytes < 2 || (keyBytes & 1) ||
        !NormalizeKeyDescriptor(o, d))
      return KEYED_BAD_HEADER;
    if (root != -1 && !IsKeyedSpaceInFile(*file, root, NodeBytes(capacity, keyBytes)))
      return KEYED_BAD_HEADER;
  }
  return 0;
}

// ---- the object -------------------------------------------------------------------

OSErr NewKeyedFileObject(KeyedFile* file) {
  *file = HostNewZeroedHandle((int32_t)sizeof(KeyedFileObject) + KeyTableBytes(0));
  if (!*file) return kMemFullErr;
  KeyedFileObject* o = Obj(*file);
  o->bitmapOffset = -1;
  return 0;
}

void DisposeKeyedFile(KeyedFile file) {
  KeyedFileObject* o = Obj(file);
  if (!o) return;
  DisposeKeyedNodeCache(o->nodeCache);
  DisposeKeyedWorkArea(o->workArea);
  if (o->pendingFrees) HostDisposePointer(o->pendingFrees);
  HostDisposeHandle(o->spec);
  HostDisposeHandle(o->groups);
  HostDisposeHandle(file);
}

// Sizes the object for keyCount descriptors behind it.
OSErr InitKeyedFileMemory(KeyedFile* file, int16_t keyCount) {
  HostSetHandleSize(*file, (int32_t)sizeof(KeyedFileObject) + KeyTableBytes(keyCount));
  OSErr err = HostGetMemoryError();
  if (err) return err;
  RecPutI16(KeyTableImage(Obj(*file)), 0, keyCount);
  return 0;
}

OSErr SaveKeyedFileSpec(KeyedFileObject* o, const FileSpec* spec) {
  o->spec = HostNewHandle((int32_t)sizeof(FileSpec));
  if (!o->spec) return kMemFullErr;
  std::memcpy(HostGetHandlePointer(o->spec), spec, sizeof(FileSpec));
  return 0;
}

// The memory part shared by create and open; blockBytes is checked.
OSErr InitKeyedFileState(KeyedFileObject* o, const FileSpec* spec) {
  int32_t B = BlockBytes(o);
  if (B < kMinBlockBytes || B > kMaxBlockBytes) return KEYED_BAD_HEADER;
  o->blocksPerGroup = B * 8 - 64;
  o->bitmapOffset = -1;
  o->header[KFH_WRITE_THROUGH] = 1;
  o->groups = HostNewZeroedHandle(0);
  if (!o->groups) return kMemFullErr;
  o->nodeCache = (KeyedNodeCache*)HostNewZeroedPointer((int32_t)sizeof(KeyedNodeCache));
  if (!o->nodeCache) return kMemFullErr;
  o->nodeCache->blockBytes = B;
  return SaveKeyedFileSpec(o, spec);
}

void InitNewKeyedFile(KeyedFileObject* o, int16_t blockBytes, int32_t growthStep) {
  std::memset(o->header, 0, kKeyedHeaderBytes);
  RecPutI16(o->header, KFH_VERSION, kKeyedFileVersion);
  RecPutI16(o->header, KFH_HEADER_SIZE, kKeyedHeaderBytes);
  RecPutI16(o->header, KFH_BLOCK_SIZE, blockBytes);
  SetH32(o, KFH_GROWTH_STEP, growthStep);
  SetH32(o, KFH_FIRST_BITMAP, -1);
  SetH32(o, KFH_HINT_BITMAP, -1);
  SetH32(o, KFH_LAST_BITMAP, -1);
  SetH32(o, KFH_KEY_TABLE, -1);
  HeaderChanged(o);
}

// Checks the header's geometry against the file and recounts the free
// blocks from the bitmap blocks (a write lost between a bitmap block and
// the header leaves the total behind; the groups are the truth).
// A writer recounts the free blocks, which a header write lost in a crash
// may have left behind; a reader never allocates, so its open reads only
// what it needs (the header and the key table), whatever the file's size.
OSErr LoadKeyedFileHeader(KeyedFileObject* o, bool recount) {
  int32_t B = BlockBytes(o);
  int32_t G = o->blocksPerGroup;
  int32_t growth = H32(o, KFH_GROWTH_STEP);
  int32_t first = H32(o, KFH_FIRST_BITMAP), last = H32(o, KFH_LAST_BITMAP);
  int32_t hint = H32(o, KFH_HINT_BITMAP), end = H32(o, KFH_USED_END);
  int32_t length = 0;
  OSErr err = HostGetFileLength(o->fileRef, &length);
  if (err) return err;
  int64_t stride = (int64_t)(G + 1) * B;
  if (growth < 0 || growth > G || first != kKeyedHeaderBytes || last < first ||
      (last - first) % stride != 0 || hint < first || hint > last || (hint - first) % stride ||
      end > length || end < (int64_t)last + B || (end - last) % B ||
      (int64_t)end - last > stride)
    return KEYED_BAD_HEADER;
  if (!recount) return 0;
  int64_t total = 0;
  for (int64_t at = first; at <= last; at += stride) {
    err = LoadBitmapBlock(o, (int32_t)at);
    if (err) return err == kEofErr ? KEYED_BAD_HEADER : err;
    total += RecGetI32(Bitmap(o), 0);
  }
  if (total != H32(o, KFH_FREE_BLOCKS)) {
    SetH32(o, KFH_FREE_BLOCKS, (int32_t)total);
    HeaderChanged(o);
  }
  return 0;
}

OSErr AllocateSpace(KeyedFileObject* o, int32_t byteCount, int32_t* outOffset) {
  *outOffset = -1;
  int32_t B = BlockBytes(o);
  if (byteCount <= 0) return kParamErr;
  int32_t n = (int32_t)(((int64_t)byteCount + B - 1) / B);
  if (n > o->blocksPerGroup) return kParamErr;
  int32_t first = -1;
  int32_t found = KEYED_NO_RUN;
  OSErr err = 0;
  int64_t stride = GroupStride(o);
  if (n <= H32(o, KFH_FREE_BLOCKS)) {
    for (int64_t next = H32(o, KFH_HINT_BITMAP); next >= 0 && next <= H32(o, KFH_LAST_BITMAP);
         next += stride) {
      int32_t at = (int32_t)next;
      bool isHint = at == H32(o, KFH_HINT_BITMAP) && at < H32(o, KFH_LAST_BITMAP);
      int32_t known = KnownGroupFree(o, at);
      if (known >= 0 && known < n && at != o->bitmapOffset) {
        // It would yield nothing; a full hint group still passes the hint on.
        if (known == 0 && isHint) {
          SetH32(o, KFH_HINT_BITMAP, (int32_t)(next + stride));
          HeaderChanged(o);
        }
        err = 0;  // an unreadable group before this one no longer counts
        continue;
      }
      err = LoadBitmapBlock(o, at);
      if (err) {
        if (at == H32(o, KFH_LAST_BITMAP)) break;
        continue;
      }
      found = TakeBlocks(o, n, &first);
      if (found == 0) break;
      if (RecGetI32(Bitmap(o), 0) == 0 && isHint) {
        SetH32(o, KFH_HINT_BITMAP, (int32_t)(next + stride));
        HeaderChanged(o);
      }
    }
  }
  if (found != 0 && err == 0) {
    int32_t growth = H32(o, KFH_GROWTH_STEP);
    err = LoadBitmapBlock(o, H32(o, KFH_LAST_BITMAP));
    if (err == 0) {
      OSErr grown = ExtendLastGroup(o, n);
      if (grown == 0 || grown == KEYED_NO_RUN) found = TakeBlocks(o, n, &first);
      else err = grown;
    }
    if (err == 0 && found != 0) {
      // The last group is full or cannot hold the run: a new group holds it.
      err = AddBitmapGroup(o);
      if (err == 0 && n > growth) {
        OSErr grown = ExtendLastGroup(o, n - growth);
        if (grown != KEYED_NO_RUN) err = grown;
      }
      if (err == 0) found = TakeBlocks(o, n, &first);
    }
    if (err == 0 && o->bitmapOffset == H32(o, KFH_LAST_BITMAP)) {
      int32_t groupFree = RecGetI32(Bitmap(o), 0);
      // Room ahead for the next allocations; without it they grow the file themselves.
      if (groupFree < growth) (void)ExtendLastGroup(o, growth - groupFree);
    }
  }
  if (err == 0 && found == 0) *outOffset = o->bitmapOffset + (first + 1) * B;
  return err;
}

KeyedSpaceBounds SpaceBounds(KeyedFileObject* o) {
  assert(GroupStride(o) <= UINT32_MAX);
  return KeyedSpaceBounds{H32(o, KFH_FIRST_BITMAP), BlockBytes(o), H32(o, KFH_USED_END), (uint32_t)GroupStride(o)};
}

bool SpaceInFile(KeyedFileObject* o, int32_t offset, int32_t byteCount) {
  return o && IsSpaceWithin(SpaceBounds(o), offset, byteCount);
}

// Frees a run of space. Every block of it must be in use (and not already
// waiting to be freed): freeing space twice is refused rather than let the
// counts drift. With mayWait, space the file on disk still uses is only
// marked, and freed by the flush after the switch.
[[nodiscard]] OSErr FreeSpace(KeyedFileObject* o, int32_t byteCount, int32_t offset, bool mayWait) {
  if (!SpaceInFile(o, offset, byteCount)) return kParamErr;
  int32_t group, k, n;
  LocateSpace(o, offset, byteCount, &group, &k, &n);
  OSErr err = LoadBitmapBlock(o, group);
  if (err) return err;
  uint8_t* slot = CurrentSlot(o);
  if (AnyBit(SlotBitmap(o, slot) + kBitmapHeadBytes, k, n, true) ||
      AnyBit(SlotPending(o, slot), k, n, true))
    return kParamErr;
  DropCachedImage(o, offset);
  if (mayWait && !o->unfinished && AnyBit(SlotFresh(o, slot), k, n, false)) {
    err = ReserveReleases(o, 1);
    if (err) return err;
    slot = CurrentSlot(o);
    SetBits(SlotPending(o, slot), k, n, true);
    o->pendingFrees[2 * o->pendingCount] = offset;
    o->pendingFrees[2 * o->pendingCount + 1] = byteCount;
    o->pendingCount++;
    return 0;
  }
  SetBits(SlotFresh(o, slot), k, n, false);
  MarkBlocks(o, k, n, true);
  SetH32(o, KFH_FREE_BLOCKS, H32(o, KFH_FREE_BLOCKS) + n);
  HeaderChanged(o);
  err = TrimTail(o);
  if (group < H32(o, KFH_HINT_BITMAP) && group <= H32(o, KFH_LAST_BITMAP)) {
    SetH32(o, KFH_HINT_BITMAP, group);
    HeaderChanged(o);
  }
  return err;
}

}  // namespace

int32_t KeyTableBytes(int16_t count) { return 2 + kKeyDescriptorBytes * count; }

bool IsKeyedSpaceInFile(KeyedFile file, int32_t offset, int32_t byteCount) {
  return SpaceInFile(Obj(file), offset, byteCount);
}

void GetKeyedSpaceBounds(KeyedFile file, KeyedSpaceBounds* out) {
  KeyedFileObject* o = Obj(file);
  *out = o ? SpaceBounds(o) : KeyedSpaceBounds{-1, 1, 0, 1};
}

bool ViewKeyedFile(KeyedFile file, int16_t keyNumber, KeyedFileView* out) {
  KeyedFileObject* o = Obj(file);
  if (!o) return false;
  *out = KeyedFileView{KeyDescriptor(o, keyNumber), o->nodeCache, o->workArea, o->fileRef, o->header[KFH_WRITE_THROUGH] != 0,
                       SpaceBounds(o)};
  return true;
}

OSErr ReadFileAt(int16_t fileRef, int32_t* byteCount, int32_t offset, void* buffer) {
  int32_t want = *byteCount;
  *byteCount = 0;
  OSErr err = HostSetFilePosition(fileRef, kFromStart, offset);
  if (err) return err;
  *byteCount = want;
  return HostReadFile(fileRef, byteCount, buffer);
}

OSErr WriteFileAt(int16_t fileRef, int32_t* byteCount, int32_t offset, const void* buffer) {
  int32_t want = *byteCount;
  *byteCount = 0;
  OSErr err = HostSetFilePosition(fileRef, kFromStart, offset);
  if (err) return err;
  *byteCount = want;
  return HostWriteFile(fileRef, byteCount, buffer);
}

OSErr CreateKeyedFile(KeyedFile* outFile, const FileSpec* spec, int16_t blockBytes,
                      int32_t growthStep, HostHandle keyTable) {
  if (!outFile) return kParamErr;
  *outFile = 0;
  if (!spec || blockBytes < kMinBlockBytes || blockBytes > kMaxBlockBytes || growthStep < 0 ||
      growthStep > blockBytes * 8 - 64 || !keyTable || HostGetHandleSize(keyTable) < 2)
    return kParamErr;
  int16_t count = RecGetI16((const uint8_t*)HostGetHandlePointer(keyTable), 0);
  if (!CheckKeyTableSize(count)) return kParamErr;
  KeyedFile file = 0;
  OSErr err = NewKeyedFileObject(&file);
  if (err) return err;
  int16_t ref = 0;
  err = OpenSpec(spec, kPermReadWrite, &ref);
  if (err == 0) {
    Obj(file)->fileRef = ref;
    err = HostSetFileLength(ref, 0);
  }
  if (err == 0) {
    KeyedFileObject* o = Obj(file);
    InitNewKeyedFile(o, blockBytes, growthStep);
    err = InitKeyedFileState(o, spec);
  }
  if (err == 0) err = AddBitmapGroup(Obj(file));
  if (err == 0) err = WriteKeyTable(&file, keyTable);
  if (err == 0) err = FlushHeader(Obj(file));
  if (err) {
    if (ref) (void)HostCloseFile(ref);  // the failure that got here is the one reported
    DisposeKeyedFile(file);
    return err;
  }
  *outFile = file;
  return 0;
}

OSErr OpenKeyedFile(KeyedFile* outFile, const FileSpec* spec, int16_t permission) {
  if (!outFile) return kParamErr;
  *outFile = 0;
  if (!spec || permission < 1 || permission > 2) return kParamErr;
  KeyedFile file = 0;
  OSErr err = NewKeyedFileObject(&file);
  if (err) return err;
  int16_t ref = 0;
  err = OpenSpec(spec, permission, &ref);
  if (err == 0) {
    KeyedFileObject* o = Obj(file);
    o->fileRef = ref;
    err = FileRead(ref, kKeyedHeaderBytes, 0, o->header);
    if (err == kEofErr) err = KEYED_BAD_HEADER;
  }
  if (err == 0) {
    KeyedFileObject* o = Obj(file);
    o->header[KFH_CHANGED] = 0;
    std::memset(o->header + KFH_RESERVED, 0, 16);
    err = InitKeyedFileState(o, spec);
  }
  if (err == 0) err = LoadKeyedFileHeader(Obj(file), permission == 2);
  if (err == 0) err = ReadKeyTable(&file);
  if (err) {
    if (ref) (void)HostCloseFile(ref);  // the failure that got here is the one reported
    DisposeKeyedFile(file);
    return err;
  }
  // A header repaired in memory is written only by a writer.
  if (permission == 1) Obj(file)->header[KFH_CHANGED] = 0;
  *outFile = file;
  return 0;
}

OSErr CloseKeyedFile(KeyedFile file) {
  KeyedFileObject* o = Obj(file);
  if (!o) return kParamErr;
  OSErr result = 0;
  if (o->fileRef) {
    int16_t volume = 0;
    OSErr volumeErr = HostGetFileVolume(o->fileRef, &volume);
    OSErr flushErr = FlushHeader(o);
    // What failed is still waiting: one more try, so that a write cut short
    // (a bitmap block half written) is not left that way.
    // The first failure is the one reported, whatever the second try gives.
    if (flushErr && flushErr != KEYED_BAD_HEADER) (void)FlushHeader(o);
    OSErr closeErr = HostCloseFile(o->fileRef);
    o->fileRef = 0;
    OSErr syncErr = volumeErr ? volumeErr : HostFlushVolume(volume);
    result = closeErr ? closeErr : flushErr ? flushErr : syncErr;
  }
  DisposeKeyedFile(file);
  return result;
}

OSErr FlushKeyedFileHeader(KeyedFile file) {
  KeyedFileObject* o = Obj(file);
  if (!o) return kParamErr;
  return FlushHeader(o);
}

OSErr AllocateFileSpace(KeyedFile file, int32_t byteCount, int32_t* outOffset) {
  KeyedFileObject* o = Obj(file);
  if (!o || !outOffset) return kParamErr;
  OSErr err = AllocateSpace(o, byteCount, outOffset);
  // The caller writes there at once; space the file cannot reach goes back.
  if (err == 0 && (err = SyncFileLength(o)) != 0) {
    (void)FreeSpace(o, byteCount, *outOffset, true);  // tidying: the length's error is reported
    *outOffset = -1;
  }
  if (o->header[KFH_WRITE_THROUGH] && byteCount > 0) {
    OSErr flushErr = FlushHeader(o);
    if (err == 0) err = flushErr;
  }
  return err;
}

// With write-through the space is free at once, as the caller has already
// made whatever refers to it refer elsewhere; in a build it waits for the
// flush when the file on disk still uses it.
OSErr FreeFileSpace(KeyedFile file, int32_t byteCount, int32_t offset) {
  KeyedFileObject* o = Obj(file);
  if (!o) return kParamErr;
  bool writeThrough = o->header[KFH_WRITE_THROUGH];
  OSErr err = FreeSpace(o, byteCount, offset, !writeThrough);
  if (err == kParamErr) return err;
  if (writeThrough) {
    OSErr flushErr = FlushHeader(o);
    if (err == 0) err = flushErr;
  }
  return err;
}

OSErr TrimFreeTail(KeyedFile file) {
  KeyedFileObject* o = Obj(file);
  if (!o) return kParamErr;
  return TrimTail(o);
}

OSErr RewriteKeyTable(KeyedFile file) {
  KeyedFileObject* o = Obj(file);
  if (!o) return kParamErr;
  return WriteKeyTableImage(o);
}

uint8_t* KeyedFileHeader(KeyedFile file) {
  KeyedFileObject* o = Obj(file);
  return o ? o->header : nullptr;
}
void MarkKeyedHeaderChanged(KeyedFile file) {
  if (KeyedFileObject* o = Obj(file)) HeaderChanged(o);
}
void SetKeyedFileUnfinished(KeyedFile file, bool on) {
  if (KeyedFileObject* o = Obj(file)) o->unfinished = on ? 1 : 0;
}

void SetKeyedWriteThrough(KeyedFile file, bool on) {
  if (KeyedFileObject* o = Obj(file)) o->header[KFH_WRITE_THROUGH] = on ? 1 : 0;
}
int16_t KeyedFileRef(KeyedFile file) {
  KeyedFileObject* o = Obj(file);
  return o ? o->fileRef : 0;
}
uint8_t* KeyedFileKeyDescriptor(KeyedFile file, int16_t keyNumber) {
  KeyedFileObject* o = Obj(file);
  return o ? KeyDescriptor(o, keyNumber) : nullptr;
}
KeyedNodeCache* KeyedFileNodeCache(KeyedFile file) {
  KeyedFileObject* o = Obj(file);
  return o ? o->nodeCache : nullptr;
}
KeyedWorkArea* KeyedFileWorkArea(KeyedFile file) {
  KeyedFileObject* o = Obj(file);
  return o ? o->workArea : nullptr;
}
void SetKeyedFileWorkArea(KeyedFile file, KeyedWorkArea* area) {
  if (KeyedFileObject* o = Obj(file)) o->workArea = area;
}

void SetKeyedNodeCacheLimit(int64_t bytes) { SetNodeCacheLimit(bytes); }

OSErr CacheKeyedBlock(KeyedFile file, int32_t offset, const uint8_t* bytes, int32_t byteCount,
                      bool dirty) {
  KeyedFileObject* o = Obj(file);
  KeyedNodeCache* cache = o ? o->nodeCache : nullptr;
  if (!cache || offset < kKeyedHeaderBytes || byteCount <= 0) return dirty ? (OSErr)kParamErr : (OSErr)0;
  return KeepNodeImage(cache, (offset - kKeyedHeaderBytes) / cache->blockBytes, bytes, byteCount,
                       dirty);
}

void DropCachedKeyedBlock(KeyedFile file, int32_t offset) {
  if (KeyedFileObject* o = Obj(file)) DropCachedImage(o, offset);
}

OSErr KeepKeyedCacheInBounds(KeyedFile file) {
  KeyedFileObject* o = Obj(file);
  if (!o || !IsNodeCacheOverLimit(o->nodeCache)) return 0;
  OSErr err = FlushHeader(o);
  DropCleanNodeImages(o->nodeCache);
  return err;
}

bool IsKeyedSpaceFresh(KeyedFile file, int32_t offset, int32_t byteCount) {
  KeyedFileObject* o = Obj(file);
  if (!SpaceInFile(o, offset, byteCount)) return false;
  if (o->unfinished) return true;
  int32_t group, k, n;
  LocateSpace(o, offset, byteCount, &group, &k, &n);
  int32_t g = GroupIndex(o, group);
  if (g >= o->groupSlots) return false;
  uint8_t* slot = GroupSlot(o, g);
  return slot[SLOT_HAS_FRESH] && !AnyBit(SlotFresh(o, slot), k, n, false);
}

OSErr TakeKeyedSpace(KeyedFile file, int32_t byteCount, int32_t* outOffset) {
  KeyedFileObject* o = Obj(file);
  if (!o || !outOffset) return kParamErr;
  return AllocateSpace(o, byteCount, outOffset);
}

OSErr ReleaseKeyedSpace(KeyedFile file, int32_t byteCount, int32_t offset) {
  KeyedFileObject* o = Obj(file);
  if (!o) return kParamErr;
  return FreeSpace(o, byteCount, offset, true);
}

OSErr ReserveKeyedReleases(KeyedFile file, int32_t count) {
  KeyedFileObject* o = Obj(file);
  return o ? ReserveReleases(o, count) : (OSErr)kParamErr;
}

int32_t KeyedReleaseCount(KeyedFile file) {
  KeyedFileObject* o = Obj(file);
  return o ? o->pendingCount : 0;
}

void ForgetKeyedReleases(KeyedFile file, int32_t keep) {
  KeyedFileObject* o = Obj(file);
  if (!o) return;
  for (int32_t i = keep; i < o->pendingCount; i++) {
    int32_t group, k, n;
    LocateSpace(o, o->pendingFrees[2 * i], o->pendingFrees[2 * i + 1], &group, &k, &n);
    SetBits(SlotPending(o, GroupSlot(o, GroupIndex(o, group))), k, n, false);
  }
  if (keep < o->pendingCount) o->pendingCount = keep;
}

bool HasKeyedWritesWaiting(KeyedFile file) {
  KeyedFileObject* o = Obj(file);
  return o && (o->keyTableChanged || HasDirtyBlocks(o));
}

void MarkKeyTableChanged(KeyedFile file) {
  if (KeyedFileObject* o = Obj(file)) o->keyTableChanged = 1;
}

OSErr WriteKeyedFileBeforeSwitch(KeyedFile file) {
  KeyedFileObject* o = Obj(file);
  return o ? WriteBeforeSwitch(o) : (OSErr)kParamErr;
}

OSErr CommitKeyedReleases(KeyedFile file) {
  KeyedFileObject* o = Obj(file);
  return o ? CommitReleases(o) : (OSErr)kParamErr;
}
