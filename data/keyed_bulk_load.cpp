// The bottom-up fill of one key's B-tree (keyed_bulk_load.h). Each level
// keeps its rightmost node and the full one before it in memory; a node
// older than that is final and is written, in runs of neighbouring space
// where it can, straight to the file.
#include "data/keyed_bulk_load.h"

#include <cassert>
#include <cstring>

#include "data/keyed_file_internal.h"
#include "data/keyed_index.h"
#include "support/host_interface.h"
#include "support/record.h"

namespace {

constexpr int kMaxLevels = 40;
constexpr int32_t kWriteRunBytes = 256 * 1024;

struct Level {
  uint8_t* node;  // the rightmost node
  int32_t offset;
  uint8_t* left;  // the full node before it, not yet written
  int32_t leftOffset;
  bool hasLeft;
};

}  // namespace

struct KeyedBulkLoad {
  KeyedFile file;
  int16_t keyNumber;
  int32_t keyBytes;
  int32_t entryBytes;
  int32_t capacity;  // 2N
  int32_t nodeBytes;
  int32_t slotBytes;  // the node's space in whole blocks
  int32_t height;
  Level levels[kMaxLevels];
  uint8_t* run;  // nodes waiting to be written, back to back from runStart
  int32_t runStart;
  int32_t runBytes;
  uint8_t* all;    // the entries of two nodes and the one between
};

namespace {

int32_t Count(const uint8_t* n) { return RecGetI16(n, NODE_COUNT); }
uint8_t* EntryAt(const KeyedBulkLoad* b, uint8_t* n, int32_t i) {
  return n + NODE_ENTRIES + (i - 1) * b->entryBytes;
}

void PutEntry(const KeyedBulkLoad* b, uint8_t* n, int32_t i, int32_t child, int32_t value,
              const uint8_t* key) {
  uint8_t* e = EntryAt(b, n, i);
  RecPutI32(e, ENTRY_CHILD, child);
  RecPutI32(e, ENTRY_VALUE, value);
  std::memcpy(e + ENTRY_KEY, key, (size_t)b->keyBytes);
}

void StartNode(const KeyedBulkLoad* b, uint8_t* n, int32_t leftmost) {
  std::memset(n, 0, (size_t)b->nodeBytes);
  RecPutI32(n, NODE_LEFTMOST, leftmost);
}

OSErr FlushRun(KeyedBulkLoad* b) {
  if (b->runBytes == 0) return 0;
  int32_t bytes = b->runBytes;
  OSErr err = WriteFileAt(KeyedFileRef(b->file), &bytes, b->runStart, b->run);
  if (err == 0 && bytes != b->runBytes) err = kParamErr;
  b->runBytes = 0;
  return err;
}

OSErr WriteNode(KeyedBulkLoad* b, int32_t offset, const uint8_t* node) {
  if (b->runBytes && (offset != b->runStart + b->runBytes || b->runBytes + b->slotBytes > kWriteRunBytes)) {
    OSErr err = FlushRun(b);
    if (err) return err;
  }
  if (b->runBytes == 0) b->runStart = offset;
  // The slot's tail past the node is the node's own space.
  uint8_t* at = b->run + b->runBytes;
  std::memcpy(at, node, (size_t)b->nodeBytes);
  std::memset(at + b->nodeBytes, 0, (size_t)(b->slotBytes - b->nodeBytes));
  b->runBytes += b->slotBytes;
  return 0;
}

OSErr NewLevel(KeyedBulkLoad* b, int32_t leftmost) {
  if (b->height == kMaxLevels) return KEYED_FILE_FULL;
  Level* l = &b->levels[b->height];
  if (!l->node) l->node = (uint8_t*)HostNewPointer(b->nodeBytes);
  if (!l->left) l->left = (uint8_t*)HostNewPointer(b->nodeBytes);
  if (!l->node || !l->left) return kMemFullErr;
  OSErr err = AllocateFileSpace(b->file, b->nodeBytes, &l->offset);
  if (err) return err;
  StartNode(b, l->node, leftmost);
  l->hasLeft = false;
  b->height++;
  return 0;
}

// Adds an entry at the end of level's rightmost node; a full node is
// closed and the entry goes up, over a new node that starts with child.
OSErr AddAt(KeyedBulkLoad* b, int level, int32_t child, int32_t value, const uint8_t* key) {
  for (;;) {
    Level* l = &b->levels[level];
    int32_t m = Count(l->node);
    if (m < b->capacity) {
      PutEntry(b, l->node, m + 1, child, value, key);
      RecPutI16(l->node, NODE_COUNT, (int16_t)(m + 1));
      return 0;
    }
    int32_t offset = -1;
    OSErr err = AllocateFileSpace(b->file, b->nodeBytes, &offset);
    if (err == 0 && l->hasLeft) err = WriteNode(b, l->leftOffset, l->left);
    if (err) return err;
    uint8_t* full = l->node;
    l->node = l->left;
    l->left = full;
    l->leftOffset = l->offset;
    l->hasLeft = true;
    l->offset = offset;
    StartNode(b, l->node, child);
    if (level + 1 == b->height) {
      err = NewLevel(b, l->leftOffset);
      if (err) return err;
    }
    child = l->offset;
    level++;
  }
}

// Brings the rightmost node of level to at least half full with entries
// of the full node before it, through the entry that separates them in
// the lowest ancestor that has one.
void SettleLevel(KeyedBulkLoad* b, int level) {
  Level* l = &b->levels[level];
  int32_t half = b->capacity / 2;
  int32_t r = Count(l->node);
  if (r >= half || !l->hasLeft) return;
  int up = level + 1;
  while (up < b->height && Count(b->levels[up].node) == 0) up++;
  // A level with a node to its left has a separator above.
  assert(up < b->height);
  if (up >= b->height) return;
  uint8_t* parent = b->levels[up].node;
  uint8_t* separator = EntryAt(b, parent, Count(parent));
  int32_t a = Count(l->left);
  int32_t e = b->entryBytes;
  // All entries in order: the left node's, the separator (over the right
  // node's leftmost child), the right node's.
  uint8_t* all = b->all;
  std::memcpy(all, EntryAt(b, l->left, 1), (size_t)(a * e));
  std::memcpy(all + a * e, separator, (size_t)e);
  RecPutI32(all + a * e, ENTRY_CHILD, RecGetI32(l->node, NODE_LEFTMOST));
  std::memcpy(all + (a + 1) * e, EntryAt(b, l->node, 1), (size_t)(r * e));
  int32_t total = a + 1 + r;
  int32_t keep = total - 1 - half;  // the right node takes half
  RecPutI16(l->left, NODE_COUNT, (int16_t)keep);
  std::memset(EntryAt(b, l->left, keep + 1), 0, (size_t)((b->capacity - keep) * e));
  const uint8_t* middle = all + keep * e;
  RecPutI32(separator, ENTRY_VALUE, RecGetI32(middle, ENTRY_VALUE));
  std::memcpy(separator + ENTRY_KEY, middle + ENTRY_KEY, (size_t)b->keyBytes);
  RecPutI32(l->node, NODE_LEFTMOST, RecGetI32(middle, ENTRY_CHILD));
  RecPutI16(l->node, NODE_COUNT, (int16_t)half);
  std::memcpy(EntryAt(b, l->node, 1), middle + e, (size_t)(half * e));
}

}  // namespace

OSErr BeginKeyedBulkLoad(KeyedFile file, int16_t keyNumber, KeyedBulkLoad** out) {
  if (!out) return kParamErr;
  *out = nullptr;
  const uint8_t* key = KeyedFileKeyDescriptor(file, keyNumber);
  if (!key || RecGetI32(key, KEYD_ROOT) != -1) return kParamErr;
  int32_t capacity = RecGetI16(key, KEYD_CAPACITY), keyBytes = RecGetI16(key, KEYD_KEY_BYTES);
  if (capacity < 2 || capacity % 2 || keyBytes <= 0) return kParamErr;
  int32_t blockBytes = RecGetI16(KeyedFileHeader(file), KFH_BLOCK_SIZE);
  KeyedBulkLoad* b = (KeyedBulkLoad*)HostNewZeroedPointer((int32_t)sizeof(KeyedBulkLoad));
  if (!b) return kMemFullErr;
  b->file = file;
  b->keyNumber = keyNumber;
  b->keyBytes = keyBytes;
  b->entryBytes = keyBytes + 8;
  b->capacity = capacity;
  b->nodeBytes = BTreeNodeBytes(capacity, keyBytes);
  b->slotBytes = (b->nodeBytes + blockBytes - 1) / blockBytes * blockBytes;
  int32_t runBytes = b->slotBytes > kWriteRunBytes ? b->slotBytes : kWriteRunBytes;
  b->run = (uint8_t*)HostNewPointer(runBytes);
  b->all = (uint8_t*)HostNewPointer((2 * capacity + 1) * b->entryBytes);
  if (!b->run || !b->all) {
    DisposeKeyedBulkLoad(&b);
    return kMemFullErr;
  }
  *out = b;
  return 0;
}

OSErr AppendKeyedEntry(KeyedBulkLoad* b, const uint8_t* key, int32_t value) {
  if (!b || !key) return kParamErr;
  if (b->height == 0) {
    OSErr err = NewLevel(b, -1);
    if (err) return err;
  }
  return AddAt(b, 0, -1, value, key);
}

OSErr FinishKeyedBulkLoad(KeyedBulkLoad* b) {
  if (!b) return kParamErr;
  if (b->height == 0) return 0;  // no entries: the key stays empty
  for (int level = 0; level + 1 < b->height; level++) SettleLevel(b, level);
  OSErr err = 0;
  for (int level = 0; level < b->height && err == 0; level++) {
    Level* l = &b->levels[level];
    if (l->hasLeft) err = WriteNode(b, l->leftOffset, l->left);
    if (err == 0) err = WriteNode(b, l->offset, l->node);
  }
  if (err == 0) err = FlushRun(b);
  if (err) return err;
  uint8_t* key = KeyedFileKeyDescriptor(b->file, b->keyNumber);
  RecPutI32(key, KEYD_ROOT, b->levels[b->height - 1].offset);
  MarkKeyTableChanged(b->file);
  return 0;
}

void DisposeKeyedBulkLoad(KeyedBulkLoad** load) {
  if (!load || !*load) return;
  KeyedBulkLoad* b = *load;
  for (Level& l : b->levels) {
    if (l.node) HostDisposePointer(l.node);
    if (l.left) HostDisposePointer(l.left);
  }
  if (b->run) HostDisposePointer(b->run);
  if (b->all) HostDisposePointer(b->all);
  HostDisposePointer(b);
  *load = nullptr;
}
