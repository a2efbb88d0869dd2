// The bottom-up fill of one key's B-tree (keyed_bulk_load.h). Each level
// keeps its rightmost node and the full one before it in memory; a node
// older than that is final and is written, in runs of neighbouring space
// where it can, straight to the file. Each level above the leaves takes
// its nodes' space in clumps side by side (one node, then twice as many
// each time up to kClumpNodes, so that a small tree wastes no room), so
// that a level's nodes can be read back a clump at a time; the leaves in
// between lie side by side too.
#include "data/keyed_bulk_load.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "data/keyed_file_internal.h"
#include "data/keyed_index.h"
#include "support/host_interface.h"
#include "support/record.h"

namespace {

constexpr int kMaxLevels = 40;
constexpr int32_t kWriteRunBytes = 256 * 1024;
constexpr int32_t kClumpNodes = 32;

struct Level {
  uint8_t* node;  // the rightmost node
  int32_t offset;
  uint8_t* left;  // the full node before it, not yet written
  int32_t leftOffset;
  bool hasLeft;
  int32_t clumpNext;  // space taken for the level's next nodes
  int32_t clumpLeft;
  int32_t clumpNodes;  // nodes of the last clump taken
  uint8_t* run;       // final nodes waiting to be written, back to back from runStart
  int32_t runStart;
  int32_t runBytes;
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
  int32_t runRoom;  // bytes of each level's run
  Level levels[kMaxLevels];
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

OSErr FlushRun(Level* l, KeyedBulkLoad* b) {
  if (l->runBytes == 0) return 0;
  int32_t bytes = l->runBytes;
  OSErr err = WriteFileAt(KeyedFileRef(b->file), &bytes, l->runStart, l->run);
  if (err == 0 && bytes != l->runBytes) err = kParamErr;
  l->runBytes = 0;
  return err;
}

OSErr WriteNode(KeyedBulkLoad* b, Level* l, int32_t offset, const uint8_t* node) {
  if (l->runBytes && (offset != l->runStart + l->runBytes || l->runBytes + b->slotBytes > b->runRoom)) {
    OSErr err = FlushRun(l, b);
    if (err) return err;
  }
  if (l->runBytes == 0) l->runStart = offset;
  // The slot's tail past the node is the node's own space.
  uint8_t* at = l->run + l->runBytes;
  std::memcpy(at, node, (size_t)b->nodeBytes);
  std::memset(at + b->nodeBytes, 0, (size_t)(b->slotBytes - b->nodeBytes));
  l->runBytes += b->slotBytes;
  return 0;
}

// Space for the level's next node: a leaf's own, an inner node's from the
// level's clump (its own in a file whose groups are too small for one).
OSErr TakeNodeSpace(KeyedBulkLoad* b, Level* l, int32_t* outOffset) {
  if (l == &b->levels[0]) return AllocateFileSpace(b->file, b->nodeBytes, outOffset);
  if (l->clumpLeft == 0) {
    int32_t nodes = l->clumpNodes == 0 ? 1 : std::min(2 * l->clumpNodes, kClumpNodes);
    OSErr err = AllocateFileSpace(b->file, nodes * b->slotBytes, &l->clumpNext);
    if (err == kParamErr) return AllocateFileSpace(b->file, b->nodeBytes, outOffset);
    if (err) return err;
    l->clumpNodes = nodes;
    l->clumpLeft = nodes;
  }
  *outOffset = l->clumpNext;
  l->clumpNext += b->slotBytes;
  l->clumpLeft--;
  return 0;
}

OSErr NewLevel(KeyedBulkLoad* b, int32_t leftmost) {
  if (b->height == kMaxLevels) return KEYED_FILE_FULL;
  Level* l = &b->levels[b->height];
  if (!l->node) l->node = (uint8_t*)HostNewPointer(b->nodeBytes);
  if (!l->left) l->left = (uint8_t*)HostNewPointer(b->nodeBytes);
  if (!l->run) l->run = (uint8_t*)HostNewPointer(b->runRoom);
  if (!l->node || !l->left || !l->run) return kMemFullErr;
  OSErr err = TakeNodeSpace(b, l, &l->offset);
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
    OSErr err = TakeNodeSpace(b, l, &offset);
    if (err == 0 && l->hasLeft) err = WriteNode(b, l, l->leftOffset, l->left);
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
  b->runRoom = b->slotBytes > kWriteRunBytes ? b->slotBytes : kWriteRunBytes;
  b->all = (uint8_t*)HostNewPointer((2 * capacity + 1) * b->entryBytes);
  if (!b->all) {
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
    if (l->hasLeft) err = WriteNode(b, l, l->leftOffset, l->left);
    if (err == 0) err = WriteNode(b, l, l->offset, l->node);
    if (err == 0) err = FlushRun(l, b);
    // The clump's space past the level's last node goes back.
    if (err == 0 && l->clumpLeft > 0) err = FreeFileSpace(b->file, l->clumpLeft * b->slotBytes, l->clumpNext);
    l->clumpLeft = 0;
  }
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
    if (l.run) HostDisposePointer(l.run);
  }
  if (b->all) HostDisposePointer(b->all);
  HostDisposePointer(b);
  *load = nullptr;
}
