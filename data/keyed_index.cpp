// The keyed file's B-tree: search, insertion with splitting and promotion,
// deletion with replacement by the rightmost leaf entry and with borrowing
// from or merging with a neighbour, over nodes of the layout in
// keyed_index.h.
//
// An operation works on copies of its nodes in memory and writes them only
// when it is complete: nodes below the highest one it changed go to fresh
// space, and the highest one (or the key table, when the root moves) is
// written last, in one write. A failure or a crash before that write leaves
// the tree as it was; after it, the tree is the new one and the replaced
// nodes' space is freed.
#include "data/keyed_index.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "data/keyed_compact_node.h"
#include "data/keyed_file_internal.h"
#include "support/host_interface.h"
#include "support/record.h"

namespace {

constexpr int kMaxDepth = 40;
constexpr int kMaxWorkNodes = 4 * kMaxDepth;

// A node of the operation in progress.
struct WorkNode {
  int32_t offset;     // where the node is on disk (fresh space for a new node)
  int32_t newOffset;  // where it goes at commit, -1 when it stays
  uint8_t* bytes;     // the node as the operation changes it
  uint8_t* original;  // the node as it was read
  WorkNode* parent;
  uint8_t changed;
  uint8_t isNew;
  uint8_t freed;
  uint8_t held;       // at commit: the cache already holds an image at its target
  uint8_t loose;      // on a build's right edge: may hold fewer than N for now
};

}  // namespace

// The entries of a tree's upper levels in key order, with the nodes of the
// level below them in the gaps (in a B-tree exactly one lies between two
// neighbouring entries of the levels above): a search by key halves this
// array in memory and goes on in the tree from that level, rather than
// passing each upper level's node. Made once a run of searches has gone by
// without a change, and made again deeper as the run goes on; any change
// drops it. Its keys have one width, the longest up to its last non-zero
// byte: a probe copies that many bytes over a zeroed key. Where the
// comparison has prefixes of keys (SetKeyPrefix) and every key of the
// directory has one, a search halves the prefixes, kept beside the keys,
// and compares keys only among those of the same prefix.
struct TopDirectory {
  int16_t keyNumber;
  int32_t rootOffset;
  int32_t depth;      // levels it holds: its gaps are nodes at this depth
  uint8_t complete;   // the gaps are leaves: it cannot go deeper
  int32_t count;      // entries
  int32_t room;       // entries it has room for
  int32_t width;      // bytes of each key
  // The keys' prefixes (two words each) and each group's last one, when
  // the comparison has prefixes and every key has one; else nullptr.
  uint64_t* prefixes;
  uint64_t* lastPrefixes;
  // The compact copy the cache last held of each gap's node: a search
  // fetches it with the gap, and its head says whether it still holds
  // that node (else the cache's slot is asked).
  const uint8_t** copies;
  int32_t* values;    // count
  int32_t* gaps;      // count + 1 node offsets
  uint8_t* keys;      // count keys of width bytes
  uint8_t* lastKeys;  // the last key of each group of kTopGroup entries
};

// Buffers reused by every operation on one open file: node buffers are
// made as an operation first needs that many and grow with the largest
// node of the file's keys.
struct KeyedWorkArea {
  int32_t nodeRoom;   // bytes of each node buffer (bytes and original)
  int32_t keyRoom;    // bytes of the key block
  uint8_t* keys;      // search key, found key, pending entry, scratch
  WorkNode* nodes[kMaxWorkNodes];
  uint8_t appends;    // a build's inserts, from BeginIndexAppends to the settling
  uint8_t* top;       // one block: TopDirectory, then its arrays; or nullptr
  int32_t findsSinceChange;
  int32_t nextTopAt;  // the count of finds at which the directory is made (again)
};

namespace {

void ForgetTopDirectory(KeyedWorkArea* area) {
  if (!area) return;
  if (area->top) HostDisposePointer(area->top);
  area->top = nullptr;
  area->findsSinceChange = 0;
  area->nextTopAt = 0;
}

}  // namespace

void DisposeKeyedWorkArea(KeyedWorkArea* area) {
  if (!area) return;
  ForgetTopDirectory(area);
  for (WorkNode* w : area->nodes)
    if (w) HostDisposePointer(w);
  if (area->keys) HostDisposePointer(area->keys);
  HostDisposePointer(area);
}

// The one working context of the B-tree (not re-entrant).
struct KeyedOpContext {
  int16_t op;            // the operation, then its outcome or working state
  int32_t value;         // the search value
  BTreeComparison compare;
  BTreeKeyPrefix keyPrefix;  // of compare, or nullptr
  uint8_t firstMatch;
  uint8_t* searchKey;    // K bytes
  KeyedFile file;
  int16_t keyNumber;
  int32_t keyBytes;      // K
  int32_t half;          // N
  int32_t entryBytes;    // K + 8
  int32_t nodeBytes;
  int32_t rootOffset;    // the root as the operation leaves it
  int32_t readRoot;      // the root as the operation found it
  WorkNode* node;        // the node being worked on
  uint8_t nodeChanged;
  int32_t low, probe, high;  // bounds of the last node search
  int32_t foundValue;
  uint8_t* foundKey;     // K bytes: the entry answered by a step
  uint8_t* pending;      // K + 8 bytes: the entry being inserted or promoted
  uint8_t* scratch;      // (2N + 1) entries for a split; a node read for a search
  WorkNode* work[kMaxWorkNodes];
  int workCount;
  int32_t allocated[kMaxWorkNodes];  // fresh space taken by this operation
  int allocatedCount;
  KeyedNodeCache* cache;  // the file's node images, looked up once per operation
  int16_t fileRef;
  // Where nodes may lie, taken again whenever the operation changes the
  // file's space.
  KeyedSpaceBounds bounds;
  uint8_t writeThrough;   // only then can the top node's write need undoing
  uint8_t appends;        // inserts at the right edge split at the end
  uint8_t compactImages;  // nodes read are kept as compact copies
  KeyedWorkArea* area;
};

static KeyedOpContext gKeyedOpContext;

namespace {

KeyedOpContext& C() { return gKeyedOpContext; }

// There is one context: an operation started while another runs (from a
// comparison, say) would overwrite the one in progress.
bool gKeyedOpRunning = false;

// The comparisons that have prefixes (a few: the index's orders).
struct KeyPrefixRule {
  BTreeComparison compare;
  BTreeKeyPrefix prefix;
};
KeyPrefixRule gKeyPrefixes[4];

BTreeKeyPrefix KeyPrefixFor(BTreeComparison compare) {
  for (const KeyPrefixRule& rule : gKeyPrefixes)
    if (rule.compare == compare) return rule.prefix;
  return nullptr;
}

struct KeyedOpScope {
  KeyedOpScope() {
    assert(!gKeyedOpRunning && "the B-tree's operations are not re-entrant");
    gKeyedOpRunning = true;
  }
  ~KeyedOpScope() { gKeyedOpRunning = false; }
};

#ifndef NDEBUG
// What the operation read was a sound B-tree (each non-root node at least
// half full, entries in order); only then must what it leaves be one too.
bool gReadOnlySoundNodes = true;
#endif

const uint8_t* CachedNode(int32_t offset) {
  return KeyedCachedImage(C().cache, offset, C().nodeBytes);
}

void DropCachedNode(int32_t offset) { DropCachedKeyedBlock(C().file, offset); }

bool IsNodeSpace(int32_t offset) { return IsSpaceWithin(C().bounds, offset, C().nodeBytes); }
void RetakeBounds() { GetKeyedSpaceBounds(C().file, &C().bounds); }

// A clean copy is optional: when memory is short the node is read again.
void CacheNode(int32_t offset, const uint8_t* bytes) {
  (void)CacheKeyedBlock(C().file, offset, bytes, C().nodeBytes, false);
}

// ---- node fields -----------------------------------------------------------------------

int32_t Count(const uint8_t* n) { return RecGetI16(n, NODE_COUNT); }
void SetCount(uint8_t* n, int32_t m) { RecPutI16(n, NODE_COUNT, (int16_t)m); }
uint8_t* Entry(uint8_t* n, int32_t i) { return n + NODE_ENTRIES + (i - 1) * C().entryBytes; }
const uint8_t* Entry(const uint8_t* n, int32_t i) {
  return n + NODE_ENTRIES + (i - 1) * C().entryBytes;
}
int32_t GetEntryChild(const uint8_t* n, int32_t i) {
  return i == 0 ? RecGetI32(n, NODE_LEFTMOST) : RecGetI32(Entry(n, i), ENTRY_CHILD);
}
void SetEntryChild(uint8_t* n, int32_t i, int32_t child) {
  if (i == 0) RecPutI32(n, NODE_LEFTMOST, child);
  else RecPutI32(Entry(n, i), ENTRY_CHILD, child);
}
int32_t GetEntryValue(const uint8_t* n, int32_t i) { return RecGetI32(Entry(n, i), ENTRY_VALUE); }
void GetNodeEntry(const uint8_t* n, int32_t i, uint8_t* out) {
  std::memcpy(out, Entry(n, i), C().entryBytes);
}
void PutNodeEntry(uint8_t* n, int32_t i, const uint8_t* entry) {
  std::memcpy(Entry(n, i), entry, C().entryBytes);
}
// Copies count entries from entry `from` of src to entry `to` of dst
// (overlap allowed).
void MoveNodeEntries(uint8_t* dst, int32_t to, const uint8_t* src, int32_t from, int32_t count) {
  if (count > 0) std::memmove(Entry(dst, to), Entry(src, from), count * C().entryBytes);
}

#ifndef NDEBUG
// Entries in the order searches rely on: by key, by value among equal keys.
bool IsNodeOrdered(const uint8_t* n) {
  for (int32_t i = 1; i < Count(n); i++) {
    int16_t c = C().compare(Entry(n, i) + ENTRY_KEY, Entry(n, i + 1) + ENTRY_KEY, (int16_t)C().keyBytes);
    if (c > 0 || (c == 0 && GetEntryValue(n, i) >= GetEntryValue(n, i + 1))) return false;
  }
  return true;
}
#endif

// A node read from the file must make sense before it is used: its count
// within the capacity (a build's right edge may hold a node that its next
// key is to go into), and children either all -1 (a leaf) or none.
bool IsNodeSound(const uint8_t* n) {
  int32_t m = Count(n);
  if (m < (C().appends ? 0 : 1) || m > 2 * C().half) return false;
  const uint8_t* child = n + NODE_ENTRIES + ENTRY_CHILD;
  const int32_t stride = C().entryBytes;
  if (RecGetI32(n, NODE_LEFTMOST) == -1) {
    // Every leaf read passes here: the children's bits are ANDed two at a
    // time, with one test at the end.
    int32_t all = -1, i = 1;
    for (; i < m; i += 2, child += 2 * stride) all &= RecGetI32(child, 0) & RecGetI32(child + stride, 0);
    if (i == m) all &= RecGetI32(child, 0);
    return all == -1;
  }
  // -1 lies outside the file's space too.
  const KeyedSpaceBounds bounds = C().bounds;
  const int32_t nodeBytes = C().nodeBytes;
  if (!IsSpaceWithin(bounds, RecGetI32(n, NODE_LEFTMOST), nodeBytes)) return false;
  for (int32_t i = 1; i <= m; i++, child += stride)
    if (!IsSpaceWithin(bounds, RecGetI32(child, 0), nodeBytes)) return false;
  return true;
}

// A clean copy of a node read from the file, for the searches to come: a
// compact one for a search by key (which alone reads those), else the node.
void KeepReadNode(int32_t offset, const uint8_t* n) {
  KeyedNodeCache* cache = C().cache;
  if (!cache) return;
  int32_t block = (offset - kKeyedHeaderBytes) / cache->blockBytes;
  bool leaf = GetEntryChild(n, 0) == -1;
  if (!HasRoomForSearchedImage(cache, leaf)) return;
  // The keys' width is found once for both the size and the copy.
  int32_t width = 0;
  int32_t compactBytes = C().compactImages ? CompactNodeBytes(n, C().keyBytes, &width) : C().nodeBytes;
  if (compactBytes < C().nodeBytes && compactBytes <= kMaxCompactImageBytes) {
    if (uint8_t* image = KeepSearchedNodeImage(cache, block, compactBytes, leaf, true))
      MakeCompactNode(n, C().keyBytes, image, width);
  } else if (uint8_t* image = KeepSearchedNodeImage(cache, block, C().nodeBytes, leaf, false)) {
    std::memcpy(image, n, C().nodeBytes);
  }
}

OSErr ReadNodeBytes(int32_t offset, uint8_t* out) {
  if (offset == -1) return kParamErr;
  if (const uint8_t* cached = CachedNode(offset)) {
    std::memcpy(out, cached, C().nodeBytes);
    return 0;
  }
  if (!IsNodeSpace(offset)) return KEYED_DAMAGED_RECORD;
  int32_t count = C().nodeBytes;
  OSErr err = ReadFileAt(C().fileRef, &count, offset, out);
  if (err == kEofErr || (err == 0 && count != C().nodeBytes)) return KEYED_DAMAGED_RECORD;
  if (err) return err;
  if (!IsNodeSound(out)) return KEYED_DAMAGED_RECORD;
  KeepReadNode(offset, out);
  return 0;
}

// The node at offset for a search that changes nothing: the cached image
// itself, or the scratch buffer filled from the file.
OSErr PeekNode(int32_t offset, const uint8_t** out) {
  if (const uint8_t* cached = CachedNode(offset)) {
    *out = cached;
    return 0;
  }
  *out = C().scratch;
  return ReadNodeBytes(offset, C().scratch);
}

WorkNode* NewWorkNode() {
  if (C().workCount >= kMaxWorkNodes) return nullptr;
  KeyedWorkArea* area = C().area;
  WorkNode*& slot = area->nodes[C().workCount];
  if (!slot) slot = (WorkNode*)HostNewPointer((int32_t)sizeof(WorkNode) + 2 * area->nodeRoom);
  if (!slot) return nullptr;
  WorkNode* w = slot;
  *w = WorkNode{};
  w->bytes = (uint8_t*)(w + 1);
  w->original = w->bytes + area->nodeRoom;
  w->offset = -1;
  w->newOffset = -1;
  C().work[C().workCount++] = w;
  return w;
}

// Reads a node into the operation's working set. Reading one node twice in
// one operation means the tree links back on itself.
OSErr ReadNode(int32_t offset, WorkNode* parent, WorkNode** out) {
  *out = nullptr;
  for (int i = 0; i < C().workCount; i++)
    if (C().work[i]->offset == offset) return KEYED_DAMAGED_RECORD;
  WorkNode* w = NewWorkNode();
  if (!w) return C().workCount >= kMaxWorkNodes ? KEYED_DAMAGED_RECORD : (OSErr)kMemFullErr;
  OSErr err = ReadNodeBytes(offset, w->bytes);
  if (err) return err;
  if (C().writeThrough) std::memcpy(w->original, w->bytes, C().nodeBytes);
  w->offset = offset;
  w->parent = parent;
#ifndef NDEBUG
  if ((parent && Count(w->bytes) < C().half) || !IsNodeOrdered(w->bytes)) gReadOnlySoundNodes = false;
#endif
  *out = w;
  return 0;
}

OSErr NewNode(WorkNode** out) {
  *out = NewWorkNode();
  if (!*out) return kMemFullErr;
  int32_t at = -1;
  OSErr err = TakeKeyedSpace(C().file, C().nodeBytes, &at);
  RetakeBounds();
  if (err == 0 && at < 0) err = KEYED_FILE_FULL;
  if (err) return err;
  C().allocated[C().allocatedCount++] = at;
  WorkNode* w = *out;
  w->offset = at;
  w->isNew = 1;
  w->changed = 1;
  // The buffer holds an earlier operation's node; a new one starts empty.
  std::memset(w->bytes, 0, C().nodeBytes);
  SetCount(w->bytes, 0);
  SetEntryChild(w->bytes, 0, -1);
  return 0;
}

void FreeNode(WorkNode* w) {
  w->freed = 1;
  w->changed = 1;
}

void MarkChanged(WorkNode* w) { w->changed = 1; }

// ---- searching ------------------------------------------------------------------------

int16_t CompareEntry(const uint8_t* n, int32_t k) {
  int16_t c = C().compare(C().searchKey, Entry(n, k) + ENTRY_KEY, (int16_t)C().keyBytes);
  if (c == 0 && !C().firstMatch) {
    int32_t v = GetEntryValue(n, k);
    c = C().value < v ? -1 : C().value > v ? 1 : 0;
  }
  return c;
}

// Binary search of a node; the 1-based entry found, or 0 when the search
// key lies between entry high and high + 1.
int32_t SearchNode(const uint8_t* n) {
  int32_t L = 1, R = Count(n), k = 0;
  // The probes' keys lie in different cache lines and each probe waits on
  // the one before: asking for them all at once overlaps the misses. A
  // node just read into the scratch buffer is in the processor's cache.
  if (n != C().scratch)
    for (int32_t i = 1; i <= R && i <= 2 * C().half; i++) __builtin_prefetch(Entry(n, i) + ENTRY_KEY);
  while (L <= R) {
    k = (L + R) / 2;
    int16_t c = CompareEntry(n, k);
    if (c <= 0) R = k - 1;
    if (c >= 0) L = k + 1;
  }
  C().low = L;
  C().high = R;
  C().probe = k;
  return L - R > 1 ? R + 1 : 0;
}

void Answer(const uint8_t* n, int32_t i) {
  C().foundValue = GetEntryValue(n, i);
  std::memcpy(C().foundKey, Entry(n, i) + ENTRY_KEY, C().keyBytes);
  C().op = KEYRES_FOUND;
}

// One level of a search that changes nothing, refused past the depth a
// sound tree can have (a damaged one may link back on itself).
OSErr PeekLevel(int32_t at, int depth, const uint8_t** out) {
  if (depth > kMaxDepth) return KEYED_DAMAGED_RECORD;
  OSErr err = PeekNode(at, out);
  // The search of this node takes a while; meanwhile the cache's slots of
  // its children are fetched, one of which the next level looks up.
  const KeyedNodeCache* cache = C().cache;
  if (err == 0 && cache && GetEntryChild(*out, 0) != -1) {
    int32_t m = Count(*out);
    for (int32_t j = 0; j <= m && j <= 2 * C().half; j++) {
      int32_t child = GetEntryChild(*out, j);
      int32_t block = (child - kKeyedHeaderBytes) / cache->blockBytes;
      if (child >= kKeyedHeaderBytes && block < cache->slotCount)
        __builtin_prefetch(&cache->slots[block]);
    }
  }
  return err;
}

// As PeekLevel does for a node: the slots of the children, one of which the
// next level looks up, are fetched while this one is searched.
void PrefetchChildSlots(const uint8_t* compact) {
  const KeyedNodeCache* cache = C().cache;
  if (CompactChild(compact, 0) == -1) return;
  int32_t m = CompactCount(compact);
  for (int32_t j = 0; j <= m && j <= 2 * C().half; j++) {
    int32_t child = CompactChild(compact, j);
    int32_t block = (child - kKeyedHeaderBytes) / cache->blockBytes;
    if (child >= kKeyedHeaderBytes && block < cache->slotCount) __builtin_prefetch(&cache->slots[block]);
  }
}

// ---- the top of the tree in one array ---------------------------------------------------

// Searches after which the top directory is first made, the factor by which
// that count grows before it is made again, and how deep it goes: a level
// of n nodes joins once a run without a change has made n / kNodesPerFind
// searches (read a clump at a time, the level then costs no more than the
// reads of its nodes those searches would make), within kTopBytes.
constexpr int32_t kFindsBeforeTop = 256;
constexpr int32_t kTopGrowth = 4;
constexpr int32_t kNodesPerFind = 8;
constexpr int64_t kTopBytes = (int64_t)24 << 20;
constexpr int32_t kLevelRunBytes = 256 * 1024;  // the most one read of a level takes

TopDirectory* Top(uint8_t* block) { return (TopDirectory*)block; }

// Bytes of a node's compact copy fetched ahead (a leaf's, in the usual
// keys, is less).
constexpr int32_t kCopyFetchBytes = 512;

// A search halves the groups' last keys, which stay in the processor's
// caches, and then one group, whose keys it fetches all at once.
constexpr int32_t kTopGroup = 16;

int32_t TopGroups(int64_t entries) { return (int32_t)((entries + kTopGroup - 1) / kTopGroup); }

int64_t TopBlockBytes(int64_t entries, int32_t width) {
  return (int64_t)sizeof(TopDirectory) + (entries + TopGroups(entries)) * 2 * (int64_t)sizeof(uint64_t) +
         (entries + 1) * (int64_t)sizeof(uint8_t*) +
         entries * (width + 2 * (int64_t)sizeof(int32_t)) + 2 * (int64_t)sizeof(int32_t) +
         (int64_t)TopGroups(entries) * width;
}

// The last of each group of kTopGroup items of `bytes` among count, in order.
void CopyGroupLasts(uint8_t* to, const uint8_t* items, int32_t count, size_t bytes) {
  for (int32_t g = 0; g < TopGroups(count); g++)
    std::memcpy(to + (size_t)g * bytes, items + (size_t)(std::min(count, (g + 1) * kTopGroup) - 1) * bytes, bytes);
}

// Bytes of a compact copy of any node of this tree.
int32_t MaxCompactBytes() { return CompactNodeBytesFor(2 * C().half, C().keyBytes); }

// The node at offset as a compact copy: the cache's own, else made in
// buffer (MaxCompactBytes) from the cached node or the file.
OSErr TopNode(int32_t offset, uint8_t* buffer, const uint8_t** out) {
  if (C().cache && offset >= kKeyedHeaderBytes)
    if (const uint8_t* compact = CompactImageAt(C().cache, (offset - kKeyedHeaderBytes) / C().cache->blockBytes)) {
      *out = compact;
      return 0;
    }
  const uint8_t* n;
  OSErr err = PeekNode(offset, &n);
  if (err) return err;
  MakeCompactNode(n, C().keyBytes, buffer);
  *out = buffer;
  return 0;
}

// Reads the nodes of one level that the cache lacks a run of neighbours at
// a time (the bulk build puts a level's nodes side by side in clumps) and
// keeps them, so that the walk of the level finds them in the cache. It
// stops when the cache has no room; the walk reads what is still missing.
void ReadLevelAhead(const int32_t* offsets, int32_t count) {
  KeyedNodeCache* cache = C().cache;
  if (!cache || count < 2) return;
  int32_t B = cache->blockBytes;
  int32_t slot = (C().nodeBytes + B - 1) / B * B;
  auto cached = [&](int32_t offset) {
    int32_t block = (offset - kKeyedHeaderBytes) / B;
    return offset < kKeyedHeaderBytes || (block < cache->slotCount && cache->slots[block]);
  };
  int32_t* sorted = (int32_t*)HostNewPointer(count * (int32_t)sizeof(int32_t));
  uint8_t* run = (uint8_t*)HostNewPointer(kLevelRunBytes);
  if (sorted && run) {
    std::memcpy(sorted, offsets, (size_t)count * sizeof(int32_t));
    std::sort(sorted, sorted + count);
  }
  // A run: neighbouring nodes of the level from the first missing one to
  // the last, read in one go when more than one is missing (the cached
  // ones between are read again and passed over).
  // An inner node is kept in the place of leaves; with none left to give
  // way in a full cache, what is read would not stay.
  for (int32_t i = 0; sorted && run && i < count && (!IsNodeCacheOverLimit(cache) || cache->expendableBytes > 0);) {
    if (cached(sorted[i])) {
      i++;
      continue;
    }
    int32_t j = i + 1, last = i, missing = 1;
    while (j < count && sorted[j] == sorted[j - 1] + slot && sorted[j] - sorted[i] + slot <= kLevelRunBytes) {
      if (!cached(sorted[j])) {
        last = j;
        missing++;
      }
      j++;
    }
    int32_t bytes = sorted[last] - sorted[i] + C().nodeBytes;
    if (missing > 1 && IsSpaceWithin(C().bounds, sorted[i], bytes)) {
      int32_t got = bytes;
      if (ReadFileAt(C().fileRef, &got, sorted[i], run) != 0 || got != bytes) break;
      for (int32_t k = i; k <= last; k++) {
        const uint8_t* n = run + (sorted[k] - sorted[i]);
        if (!cached(sorted[k]) && IsNodeSound(n)) KeepReadNode(sorted[k], n);
      }
    }
    i = last + 1;
  }
  if (sorted) HostDisposePointer(sorted);
  if (run) HostDisposePointer(run);
}

// Puts the entries of the levels above depth in key order, and the nodes
// at depth between them; at is a node above depth. buffers holds a compact
// copy per level. The keys go into a zeroed block: only their kept bytes
// are copied.
OSErr FillTop(TopDirectory* top, int32_t at, int32_t level, uint8_t* buffers) {
  assert(level < top->depth);
  const uint8_t* n;
  OSErr err = TopNode(at, buffers + (size_t)level * MaxCompactBytes(), &n);
  if (err) return err;
  if (CompactChild(n, 0) == -1) return KEYED_DAMAGED_RECORD;  // a leaf above the depth
  const int32_t m = CompactCount(n);
  const uint8_t* key;
  const int32_t kept = CompactKeyBytes(n, 1, &key);
  const int32_t entryBytes = CENTRY_KEY + kept;
  // The room was counted from these same nodes; only a tree that links
  // back on itself could ask for more.
  if (m > 0 && kept > top->width) return KEYED_DAMAGED_RECORD;
  const bool lowest = level + 1 == top->depth;
  for (int32_t i = 0;; i++, key += entryBytes) {
    int32_t child = CompactChild(n, i);
    if (lowest) top->gaps[top->count] = child;
    else if ((err = FillTop(top, child, level + 1, buffers)) != 0) return err;
    if (i == m) return 0;
    if (top->count == top->room) return KEYED_DAMAGED_RECORD;
    std::memcpy(top->keys + (size_t)top->count * top->width, key, (size_t)kept);
    top->values[top->count] = RecGetI32(key - CENTRY_KEY, CENTRY_VALUE);
    top->count++;
  }
}

// Counts the upper levels breadth first, as deep as the searches made so
// far pay for and kTopBytes allows, stopping above the leaves, then takes
// their entries in order. A directory no deeper than the one there is, a
// tree too shallow for one, or a node that cannot be read leaves things as
// they are (the search itself reports what is wrong).
void MakeTopDirectory(int32_t finds) {
  KeyedWorkArea* area = C().area;
  int32_t oldDepth = area->top ? Top(area->top)->depth : 0;
  int64_t nodeBudget = (int64_t)finds * kNodesPerFind;
  int32_t entries = 0, width = 0, depth = 0;
  bool complete = false, ok = true;
  uint8_t* buffer = (uint8_t*)HostNewPointer(MaxCompactBytes());
  int32_t levelCount = 1;
  int32_t* level = buffer ? (int32_t*)HostNewPointer((int32_t)sizeof(int32_t)) : nullptr;
  if (!level) {
    if (buffer) HostDisposePointer(buffer);
    return;
  }
  level[0] = C().rootOffset;
  while (ok && depth < kMaxDepth) {
    const uint8_t* n;
    ok = TopNode(level[0], buffer, &n) == 0;
    if (!ok) break;
    if (CompactChild(n, 0) == -1) {
      complete = true;  // the level is the leaves
      break;
    }
    if (depth > 0 && levelCount > nodeBudget) break;
    ReadLevelAhead(level, levelCount);
    int32_t levelEntries = 0, levelWidth = width;
    bool fits = true;
    for (int32_t i = 0; ok && fits && i < levelCount; i++) {
      ok = TopNode(level[i], buffer, &n) == 0;
      if (!ok) break;
      levelEntries += CompactCount(n);
      levelWidth = std::max(levelWidth, CompactWidth(n));
      fits = TopBlockBytes(entries + levelEntries, (levelWidth + 7) & ~7) <= kTopBytes;
    }
    if (!ok || !fits) break;
    int32_t nextCount = levelEntries + levelCount;
    int32_t* next = (int32_t*)HostNewPointer(nextCount * (int32_t)sizeof(int32_t));
    int32_t filled = 0;
    for (int32_t i = 0; next && ok && i < levelCount; i++) {
      ok = TopNode(level[i], buffer, &n) == 0;
      for (int32_t k = 0; ok && k <= CompactCount(n) && filled < nextCount; k++) next[filled++] = CompactChild(n, k);
    }
    HostDisposePointer(level);
    level = next;
    if (!next) break;
    levelCount = filled;
    entries += levelEntries;
    width = levelWidth;
    depth++;
  }
  if (level) HostDisposePointer(level);
  HostDisposePointer(buffer);
  if (!ok || !level || depth <= oldDepth) return;
  width = std::min((width + 7) & ~7, C().keyBytes);
  if (width == 0) width = 1;  // every key empty
  uint8_t* block = (uint8_t*)HostNewZeroedPointer((int32_t)TopBlockBytes(entries, width));
  uint8_t* buffers = (uint8_t*)HostNewPointer(depth * MaxCompactBytes());
  if (block && buffers) {
    TopDirectory* top = Top(block);
    *top = TopDirectory{C().keyNumber, C().rootOffset, depth, complete, 0, entries, width,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    top->prefixes = (uint64_t*)(top + 1);
    top->lastPrefixes = top->prefixes + 2 * (size_t)entries;
    top->copies = (const uint8_t**)(top->lastPrefixes + 2 * (size_t)TopGroups(entries));
    std::fill(top->copies, top->copies + entries + 1, nullptr);
    top->values = (int32_t*)(top->copies + entries + 1);
    top->gaps = top->values + entries;
    top->keys = (uint8_t*)(top->gaps + entries + 1);
    top->lastKeys = top->keys + (size_t)entries * width;
    // The nodes were read a moment ago: the same ones come back.
    if (FillTop(top, C().rootOffset, 0, buffers) == 0 && top->count == entries) {
      CopyGroupLasts(top->lastKeys, top->keys, entries, (size_t)width);
      // Each key whole (over the search's zeroed key block) as a search has it.
      bool prefixed = C().keyPrefix != nullptr;
      uint8_t* whole = C().pending;
      for (int32_t k = 0; prefixed && k < entries; k++) {
        std::memcpy(whole, top->keys + (size_t)k * width, (size_t)width);
        prefixed = C().keyPrefix(whole, (int16_t)C().keyBytes, top->prefixes + 2 * (size_t)k);
      }
      std::memset(whole, 0, (size_t)width);
      if (prefixed) CopyGroupLasts((uint8_t*)top->lastPrefixes, (const uint8_t*)top->prefixes, entries, 2 * sizeof(uint64_t));
      else top->prefixes = top->lastPrefixes = nullptr;
      if (area->top) HostDisposePointer(area->top);
      area->top = block;
      block = nullptr;
    }
  }
  if (block) HostDisposePointer(block);
  if (buffers) HostDisposePointer(buffers);
}

bool PrefixBelow(const uint64_t* p, const uint64_t* sought) {
  return p[0] < sought[0] || (p[0] == sought[0] && p[1] < sought[1]);
}
bool SamePrefix(const uint64_t* p, const uint64_t* sought) { return p[0] == sought[0] && p[1] == sought[1]; }

// The first of n prefix pairs not below sought (n when none is).
int32_t FirstPrefixNotBelow(const uint64_t* pairs, int32_t n, const uint64_t* sought) {
  if (n == 0) return 0;
  const uint64_t* base = pairs;
  for (int32_t len = n; len > 1;) {
    int32_t half = len / 2;
    base += PrefixBelow(base + 2 * (size_t)half, sought) ? 2 * (size_t)half : 0;
    len -= half;
  }
  return (int32_t)((base - pairs) / 2) + (PrefixBelow(base, sought) ? 1 : 0);
}

// The first entry whose prefix is not below sought (the count when none
// is): the groups' last prefixes, then the group's own, fetched together.
int32_t SearchTopPrefixes(const TopDirectory* top, const uint64_t* sought) {
  int32_t groups = TopGroups(top->count);
  int32_t group = FirstPrefixNotBelow(top->lastPrefixes, groups, sought);
  if (group == groups) return top->count;
  int32_t first = group * kTopGroup, n = std::min(top->count - first, kTopGroup);
  const uint64_t* pairs = top->prefixes + 2 * (size_t)first;
  for (int32_t b = 0; b < n * 16; b += 64) __builtin_prefetch((const uint8_t*)pairs + b);
  __builtin_prefetch(&top->gaps[first]);
  __builtin_prefetch(&top->copies[first]);
  __builtin_prefetch(&top->copies[first + kTopGroup / 2]);
  return first + FirstPrefixNotBelow(pairs, n, sought);
}

// Past the last entry from at on whose prefix is sought: a run that
// doubles, then halves (keys of one prefix are few but may be many).
int32_t EndOfPrefix(const TopDirectory* top, int32_t at, const uint64_t* sought) {
  int32_t same = at, step = 1, past = at + 1;
  while (past < top->count && SamePrefix(top->prefixes + 2 * (size_t)past, sought)) {
    same = past;
    step = step > top->count / 2 ? top->count : 2 * step;
    past = (int32_t)std::min<int64_t>((int64_t)same + step, top->count);
  }
  while (past - same > 1) {
    int32_t mid = same + (past - same) / 2;
    if (SamePrefix(top->prefixes + 2 * (size_t)mid, sought)) same = mid;
    else past = mid;
  }
  return past;
}

// The gap whose node at the directory's depth the search goes on from, or
// -1 with the entry found answered.
int32_t SearchTop(const TopDirectory* top) {
  uint8_t* whole = C().pending;  // zeros past the directory's width
  const int32_t width = top->width;
  // Keys of whole words are copied a word at a time (the usual widths).
  const bool words = width % 8 == 0 && width <= 64;
  auto compare = [&](const uint8_t* key) {
    if (words)
      for (int32_t at = 0; at < width; at += 8) std::memcpy(whole + at, key + at, 8);
    else
      std::memcpy(whole, key, (size_t)width);
    return C().compare(C().searchKey, whole, (int16_t)C().keyBytes);
  };
  // The first of the keys [L, R] (keyAt) not below the search key, or -1
  // with *outEqual the one equal to it.
  auto halve = [&](int32_t L, int32_t R, auto keyAt, int32_t* outEqual) {
    while (L <= R) {
      int32_t k = (L + R) / 2;
      int16_t c = compare(keyAt(k));
      if (c == 0) {
        *outEqual = k;
        return -1;
      }
      if (c < 0) R = k - 1;
      else L = k + 1;
    }
    return L;
  };
  int32_t equal = -1, at = 0;
  uint64_t sought[2];
  if (top->prefixes && C().keyPrefix(C().searchKey, (int16_t)C().keyBytes, sought)) {
    at = SearchTopPrefixes(top, sought);
    if (at < top->count && SamePrefix(top->prefixes + 2 * (size_t)at, sought)) {
      // Keys of one prefix: their own comparison decides among them.
      int32_t end = EndOfPrefix(top, at, sought);
      at = halve(at, end - 1, [&](int32_t k) { return top->keys + (size_t)k * width; }, &equal);
    }
  } else {
    // The group whose last key is the first not below the search key, then
    // its keys, fetched together.
    int32_t group = halve(0, TopGroups(top->count) - 1, [&](int32_t g) { return top->lastKeys + (size_t)g * width; },
                          &equal);
    if (group >= 0) {
      int32_t first = group * kTopGroup, last = std::min(top->count, first + kTopGroup) - 1;
      at = std::min(first, top->count);  // past every group: the last gap
      if (first < top->count) {
        for (size_t b = (size_t)first * width; b < (size_t)(last + 1) * width; b += 64) __builtin_prefetch(top->keys + b);
        __builtin_prefetch(&top->gaps[first]);
        at = halve(first, last, [&](int32_t k) { return top->keys + (size_t)k * width; }, &equal);
      }
    } else {
      at = -1;
      equal = std::min(top->count, (equal + 1) * kTopGroup) - 1;  // a group's last key
    }
  }
  if (at < 0) {
    C().foundValue = top->values[equal];
    std::memcpy(C().foundKey, whole, C().keyBytes);
  }
  std::memset(whole, 0, (size_t)width);
  return at;
}

// A search by key through compact copies where the cache has them; the
// first match only, as they keep no order by value to break ties with.
OSErr Find() {
  int32_t at = C().rootOffset;
  C().compactImages = C().firstMatch;
  std::memset(C().pending, 0, C().keyBytes);  // where a compact key is made whole
  KeyedWorkArea* area = C().area;
  int depth = 0;
  int32_t gap = -1;  // the directory's gap the search went on from, until its node is found
  if (C().firstMatch && at != -1) {
    const TopDirectory* top = area->top ? Top(area->top) : nullptr;
    if (top && (top->keyNumber != C().keyNumber || top->rootOffset != at)) {
      ForgetTopDirectory(area);
      top = nullptr;
    }
    if (area->nextTopAt == 0) area->nextTopAt = kFindsBeforeTop;
    if (area->findsSinceChange < area->nextTopAt && ++area->findsSinceChange == area->nextTopAt) {
      if (!top || !top->complete) MakeTopDirectory(area->findsSinceChange);
      top = area->top ? Top(area->top) : nullptr;
      area->nextTopAt = area->nextTopAt > INT32_MAX / kTopGrowth ? INT32_MAX : area->nextTopAt * kTopGrowth;
    }
    if (top) {
      gap = SearchTop(top);
      if (gap < 0) {
        C().op = KEYRES_FOUND;
        return 0;
      }
      at = top->gaps[gap];
      depth = top->depth;
      // Most often the node's copy is where it was: its lines are asked
      // for at once.
      if (const uint8_t* copy = top->copies[gap])
        for (int32_t b = -kCachedImageHead; b < kCopyFetchBytes; b += 64) __builtin_prefetch(copy + b);
    }
  }
  for (; at != -1; depth++) {
    const bool cached = C().firstMatch && C().cache && at >= kKeyedHeaderBytes;
    const int32_t block = cached ? (at - kKeyedHeaderBytes) / C().cache->blockBytes : 0;
    const uint8_t* compact = nullptr;
    if (cached) {
      const uint8_t* copy = gap >= 0 ? Top(area->top)->copies[gap] : nullptr;
      compact = copy ? CompactCopyStillAt(copy, block) : nullptr;
      if (!compact) compact = CompactImageAt(C().cache, block);
    }
    if (compact) {
      if (gap >= 0) {
        Top(area->top)->copies[gap] = compact;
        gap = -1;
      }
      if (depth > kMaxDepth) return KEYED_DAMAGED_RECORD;
      PrefetchChildSlots(compact);
      int32_t high = 0;
      int32_t k = SearchCompactNode(compact, C().searchKey, C().keyBytes, C().compare, C().pending, &high);
      if (k) {
        C().foundValue = CompactValue(compact, k);
        CompactKey(compact, k, C().keyBytes, C().foundKey);
        C().op = KEYRES_FOUND;
        return 0;
      }
      at = CompactChild(compact, high);
      continue;
    }
    const uint8_t* n;
    OSErr err = PeekLevel(at, depth, &n);
    if (err) return err;
    if (gap >= 0) {
      if (cached) Top(area->top)->copies[gap] = CompactImageAt(C().cache, block);
      gap = -1;
    }
    int32_t k = SearchNode(n);
    if (k) {
      Answer(n, k);
      return 0;
    }
    at = GetEntryChild(n, C().high);
  }
  C().op = KEYRES_NOTFOUND;
  return 0;
}

// Follows first or last children from at down to a leaf and answers its
// first or last entry.
OSErr SeekEdge(int32_t at, bool first, int depth) {
  C().op = first ? KEYSTATE_SEEK_FIRST : KEYSTATE_SEEK_LAST;
  for (;; depth++) {
    const uint8_t* n;
    OSErr err = PeekLevel(at, depth, &n);
    if (err) return err;
    int32_t child = GetEntryChild(n, first ? 0 : Count(n));
    if (child == -1) {
      Answer(n, first ? 1 : Count(n));
      return 0;
    }
    at = child;
  }
}

// The next ops answer the first entry above (key, value), the previous ops
// the last one below it; the deepest candidate on the path is the nearest.
OSErr Step(bool next) {
  bool haveCandidate = false;
  int32_t at = C().rootOffset;
  for (int depth = 0; at != -1; depth++) {
    const uint8_t* n;
    OSErr err = PeekLevel(at, depth, &n);
    if (err) return err;
    int32_t m = Count(n);
    int32_t k = SearchNode(n);
    if (k) {
      int32_t child = GetEntryChild(n, next ? k : k - 1);
      if (child != -1) return SeekEdge(child, next, depth + 1);
      if (next ? k < m : k > 1) {
        Answer(n, next ? k + 1 : k - 1);
        return 0;
      }
      break;
    }
    int32_t R = C().high;
    if (next ? R < m : R > 0) {
      Answer(n, next ? R + 1 : R);
      haveCandidate = true;
    }
    at = GetEntryChild(n, R);
  }
  if (!haveCandidate) C().op = next ? KEYSTATE_SEEK_FIRST : KEYSTATE_SEEK_LAST;
  return 0;
}

// ---- insertion -------------------------------------------------------------------------

// Inserts the pending entry after position r of w; a full node splits and
// leaves the promoted entry pending. An append (the end of a node on the
// right edge, during a build) keeps the full node whole and promotes the
// new entry itself over a new, empty node that the next key goes into, so
// that keys in order leave full nodes behind them rather than half-full
// ones (a 12M-record snapshot in key order fits the file only so);
// SettleIndexRightEdge gives the edge its half-full minimum back when the
// build ends.
OSErr InsertAfter(WorkNode* w, int32_t r, bool append) {
  int32_t N = C().half, m = Count(w->bytes);
  uint8_t* n = w->bytes;
  MarkChanged(w);
  if (m < 2 * N) {
    MoveNodeEntries(n, r + 2, n, r + 1, m - r);
    PutNodeEntry(n, r + 1, C().pending);
    SetCount(n, m + 1);
    C().op = KEYRES_INSERTED;
    return 0;
  }
  WorkNode* right;
  OSErr err = NewNode(&right);
  if (err) return err;
  // The 2N + 1 entries in order: the first `keep` stay, the next one is
  // promoted, the rest move to the new node.
  int32_t keep = append && r == 2 * N ? 2 * N : N;
  right->loose = append ? 1 : 0;
  uint8_t* all = C().scratch;
  MoveNodeEntries(all, 1, n, 1, r);
  PutNodeEntry(all, r + 1, C().pending);
  MoveNodeEntries(all, r + 2, n, r + 1, 2 * N - r);
  MoveNodeEntries(n, 1, all, 1, keep);
  SetCount(n, keep);
  MoveNodeEntries(right->bytes, 1, all, keep + 2, 2 * N - keep);
  SetCount(right->bytes, 2 * N - keep);
  GetNodeEntry(all, keep + 1, C().pending);
  SetEntryChild(right->bytes, 0, RecGetI32(C().pending, ENTRY_CHILD));
  RecPutI32(C().pending, ENTRY_CHILD, right->offset);
  C().op = KEYSTATE_PROMOTE;
  return 0;
}

// The path of an insert is found without copying; only the nodes that
// change, and those that must learn where a moved node went, become part
// of the operation. With write-through that is the whole path.
struct InsertPath {
  int32_t offsets[kMaxDepth + 1];
  int32_t at[kMaxDepth + 1];
  bool edge[kMaxDepth + 1];  // the node and all above it at their last child
  WorkNode* nodes[kMaxDepth + 1];
  int depth;
  int first;  // the highest level read into the operation
};

// Reads levels up to and including level into the operation, and above
// them every level needed so that a node that moves has its parent.
OSErr TakeLevels(InsertPath* path, int level) {
  bool wholePath = KeyedFileHeader(C().file)[KFH_WRITE_THROUGH] != 0;
  if (wholePath) level = 0;
  while (level > 0 && level <= path->first &&
         !IsKeyedSpaceFresh(C().file, path->offsets[level], C().nodeBytes))
    level--;
  // Read upwards, so parents are linked at commit (LinkParents).
  for (int l = path->first - 1; l >= level; l--) {
    OSErr err = ReadNode(path->offsets[l], nullptr, &path->nodes[l]);
    if (err) return err;
    if (C().appends && path->edge[l]) path->nodes[l]->loose = 1;
    path->first = l;
  }
  return 0;
}

OSErr Insert() {
  InsertPath path;
  int depth = 0;
  int32_t offset = C().rootOffset;
  while (offset != -1) {
    const uint8_t* n;
    OSErr err = PeekLevel(offset, depth, &n);
    if (err) return err;
    if (SearchNode(n)) {
      C().op = KEYRES_FOUND;
      return 0;
    }
    path.offsets[depth] = offset;
    path.at[depth] = C().high;
    path.edge[depth] = (depth == 0 || path.edge[depth - 1]) && C().high == Count(n);
    depth++;
    offset = GetEntryChild(n, C().high);
  }
  path.depth = depth;
  path.first = depth;
  if (depth > 0) {
    OSErr err = TakeLevels(&path, depth - 1);
    if (err) return err;
  }
  RecPutI32(C().pending, ENTRY_CHILD, -1);
  RecPutI32(C().pending, ENTRY_VALUE, C().value);
  std::memcpy(C().pending + ENTRY_KEY, C().searchKey, C().keyBytes);
  C().op = KEYSTATE_PROMOTE;
  for (int level = depth - 1; level >= 0 && C().op == KEYSTATE_PROMOTE; level--) {
    if (level < path.first) {
      OSErr err = TakeLevels(&path, level);
      if (err) return err;
    }
    C().node = path.nodes[level];
    // Only a build appends: its edge is settled before anything else reads
    // the file, while an update's tree must stay sound after every insert.
    bool append = C().appends && path.edge[level];
    OSErr err = InsertAfter(path.nodes[level], path.at[level], append);
    if (err) return err;
  }
  if (C().op == KEYSTATE_PROMOTE) {
    WorkNode* root;
    OSErr err = NewNode(&root);
    if (err) return err;
    SetEntryChild(root->bytes, 0, C().rootOffset);
    PutNodeEntry(root->bytes, 1, C().pending);
    SetCount(root->bytes, 1);
    C().rootOffset = root->offset;
    C().op = KEYRES_INSERTED;
  }
  return 0;
}

// ---- deletion ---------------------------------------------------------------------------

int16_t UnderflowState(const uint8_t* n) {
  return Count(n) < C().half ? KEYSTATE_UNDERFLOW : KEYSTATE_BALANCED;
}

// Child a of P at position s (child left of entry s + 1) holds fewer than N
// entries: borrow from a neighbour or merge with it.
OSErr Rebalance(WorkNode* P, WorkNode* a, int32_t s) {
  int32_t N = C().half;
  int32_t m = Count(P->bytes);
  int32_t ca = Count(a->bytes);
  uint8_t* e = C().pending;
  WorkNode* b;
  MarkChanged(P);
  MarkChanged(a);
  if (s < m) {
    int32_t j = s + 1;
    OSErr err = ReadNode(GetEntryChild(P->bytes, j), P, &b);
    if (err) return err;
    MarkChanged(b);
    int32_t cb = Count(b->bytes);
    int32_t k = (cb - N + 1) / 2;
    GetNodeEntry(P->bytes, j, e);
    RecPutI32(e, ENTRY_CHILD, GetEntryChild(b->bytes, 0));
    PutNodeEntry(a->bytes, ca + 1, e);
    if (k > 0) {
      MoveNodeEntries(a->bytes, ca + 2, b->bytes, 1, k - 1);
      GetNodeEntry(b->bytes, k, e);
      SetEntryChild(b->bytes, 0, RecGetI32(e, ENTRY_CHILD));
      RecPutI32(e, ENTRY_CHILD, b->offset);
      PutNodeEntry(P->bytes, j, e);
      MoveNodeEntries(b->bytes, 1, b->bytes, k + 1, cb - k);
      SetCount(b->bytes, cb - k);
      SetCount(a->bytes, ca + k);
      C().op = KEYSTATE_BALANCED;
    } else {
      MoveNodeEntries(a->bytes, ca + 2, b->bytes, 1, cb);
      MoveNodeEntries(P->bytes, j, P->bytes, j + 1, m - j);
      SetCount(a->bytes, ca + 1 + cb);
      SetCount(b->bytes, 0);
      FreeNode(b);
      SetCount(P->bytes, m - 1);
      C().op = UnderflowState(P->bytes);
    }
    return 0;
  }
  OSErr err = ReadNode(GetEntryChild(P->bytes, s - 1), P, &b);
  if (err) return err;
  MarkChanged(b);
  int32_t p = Count(b->bytes) + 1;
  int32_t k = (p - N) / 2;
  if (k > 0) {
    MoveNodeEntries(a->bytes, k + 1, a->bytes, 1, ca);
    GetNodeEntry(P->bytes, s, e);
    RecPutI32(e, ENTRY_CHILD, GetEntryChild(a->bytes, 0));
    PutNodeEntry(a->bytes, k, e);
    p -= k;
    MoveNodeEntries(a->bytes, 1, b->bytes, p + 1, k - 1);
    SetEntryChild(a->bytes, 0, GetEntryChild(b->bytes, p));
    GetNodeEntry(b->bytes, p, e);
    RecPutI32(e, ENTRY_CHILD, a->offset);
    PutNodeEntry(P->bytes, s, e);
    SetCount(b->bytes, p - 1);
    SetCount(a->bytes, ca + k);
    C().op = KEYSTATE_BALANCED;
  } else {
    GetNodeEntry(P->bytes, s, e);
    RecPutI32(e, ENTRY_CHILD, GetEntryChild(a->bytes, 0));
    PutNodeEntry(b->bytes, p, e);
    MoveNodeEntries(b->bytes, p + 1, a->bytes, 1, ca);
    SetCount(b->bytes, p + ca);
    SetCount(a->bytes, 0);
    FreeNode(a);
    SetCount(P->bytes, m - 1);
    C().op = UnderflowState(P->bytes);
  }
  return 0;
}

// Entry k of node a takes the rightmost entry of subtree p (the keys just
// below it).
OSErr ReplaceByRightmost(WorkNode* p, WorkNode* a, int32_t k, int depth) {
  if (depth > kMaxDepth) return KEYED_DAMAGED_RECORD;
  int32_t m = Count(p->bytes);
  int32_t child = GetEntryChild(p->bytes, m);
  if (child != -1) {
    WorkNode* q;
    OSErr err = ReadNode(child, p, &q);
    if (err) return err;
    err = ReplaceByRightmost(q, a, k, depth + 1);
    if (err) return err;
    if (C().op == KEYSTATE_UNDERFLOW) return Rebalance(p, q, m);
    return 0;
  }
  int32_t keep = GetEntryChild(a->bytes, k);
  PutNodeEntry(a->bytes, k, Entry(p->bytes, m));
  SetEntryChild(a->bytes, k, keep);
  SetCount(p->bytes, m - 1);
  MarkChanged(a);
  MarkChanged(p);
  C().op = UnderflowState(p->bytes);
  return 0;
}

OSErr DeleteIn(WorkNode* a, int depth) {
  if (depth > kMaxDepth) return KEYED_DAMAGED_RECORD;
  C().node = a;
  int32_t k = SearchNode(a->bytes);
  int32_t R = C().high;
  int32_t q = GetEntryChild(a->bytes, R);
  if (k) {
    C().foundValue = GetEntryValue(a->bytes, k);
    if (q == -1) {
      int32_t m = Count(a->bytes);
      MoveNodeEntries(a->bytes, k, a->bytes, k + 1, m - k);
      SetCount(a->bytes, m - 1);
      MarkChanged(a);
      C().op = UnderflowState(a->bytes);
      return 0;
    }
    WorkNode* qn;
    OSErr err = ReadNode(q, a, &qn);
    if (err) return err;
    err = ReplaceByRightmost(qn, a, k, depth + 1);
    if (err) return err;
    if (C().op == KEYSTATE_UNDERFLOW) return Rebalance(a, qn, R);
    return 0;
  }
  if (q == -1) {
    C().op = KEYRES_NOTFOUND;
    return 0;
  }
  WorkNode* qn;
  OSErr err = ReadNode(q, a, &qn);
  if (err) return err;
  err = DeleteIn(qn, depth + 1);
  if (err) return err;
  if (C().op == KEYSTATE_UNDERFLOW) return Rebalance(a, qn, R);
  return 0;
}

OSErr Delete() {
  if (C().rootOffset == -1) return kParamErr;
  WorkNode* root;
  OSErr err = ReadNode(C().rootOffset, nullptr, &root);
  if (err) return err;
  err = DeleteIn(root, 0);
  if (err) return err;
  if (C().op == KEYRES_NOTFOUND) return 0;
  C().op = KEYRES_DELETED;
  if (Count(root->bytes) == 0) {
    C().rootOffset = GetEntryChild(root->bytes, 0);
    FreeNode(root);
  }
  return 0;
}

// ---- commit -----------------------------------------------------------------------------

// After the operation, before anything is written: every node it leaves
// holds 1 to 2N entries, and, when it found a sound tree, a non-root one at
// least N, all in order (LinkParents has told the root apart).
void AssertNodesSound() {
#ifndef NDEBUG
  for (int i = 0; i < C().workCount; i++) {
    const WorkNode* w = C().work[i];
    if (w->freed || !w->changed) continue;
    int32_t m = Count(w->bytes);
    assert((m >= 1 || w->loose) && m <= 2 * C().half && "a node left over- or under-full");
    assert((!gReadOnlySoundNodes || !w->parent || w->loose || m >= C().half) &&
           "a non-root node left under half full");
    assert((!gReadOnlySoundNodes || IsNodeOrdered(w->bytes)) && "a node left out of order");
  }
#endif
}

WorkNode* WorkNodeAt(int32_t offset) {
  for (int i = 0; i < C().workCount; i++)
    if (!C().work[i]->freed && C().work[i]->offset == offset) return C().work[i];
  return nullptr;
}

// The tree in memory after the operation: each live node's parent is the
// live node that points at it. A damaged file can give a node two parents
// or make it its own ancestor (a neighbour read for balancing may point
// back at itself or at the path); that answers damaged here, so that every
// walk up the parents afterwards ends within the depth a tree can have.
OSErr LinkParents() {
  for (int i = 0; i < C().workCount; i++) C().work[i]->parent = nullptr;
  for (int i = 0; i < C().workCount; i++) {
    WorkNode* w = C().work[i];
    if (w->freed) continue;
    int32_t m = Count(w->bytes);
    if (GetEntryChild(w->bytes, 0) == -1) continue;
    for (int32_t j = 0; j <= m; j++) {
      WorkNode* child = WorkNodeAt(GetEntryChild(w->bytes, j));
      if (!child) continue;
      if (child->parent || child == w) return KEYED_DAMAGED_RECORD;
      child->parent = w;
    }
  }
  // The path may be kMaxDepth + 1 levels, and a new root goes above it.
  for (int i = 0; i < C().workCount; i++) {
    int links = 0;
    for (WorkNode* p = C().work[i]->parent; p; p = p->parent)
      if (++links > kMaxDepth + 1) return KEYED_DAMAGED_RECORD;
  }
  return 0;
}

int DepthOf(WorkNode* w) {
  int d = 0;
  for (; w->parent && d <= kMaxWorkNodes; w = w->parent) d++;
  return d;
}

// The lowest node above every changed node; nullptr when that is above the
// root (the root itself moves).
WorkNode* CommitTop(WorkNode* root) {
  WorkNode* top = nullptr;
  int topDepth = 0;
  for (int i = 0; i < C().workCount; i++) {
    WorkNode* w = C().work[i];
    if (w->freed || !w->changed) continue;
    if (!top) {
      top = w;
      topDepth = DepthOf(w);
      continue;
    }
    int d = DepthOf(w);
    WorkNode* x = w;
    for (; d > topDepth; d--) x = x->parent;
    for (; topDepth > d; topDepth--) top = top->parent;
    while (x != top && x && top) {
      x = x->parent;
      top = top->parent;
      topDepth--;
    }
    if (x != top) return nullptr;
  }
  if (top && (top->isNew || (top->parent == nullptr && top != root))) return nullptr;
  return top;
}

void ForgetAllocations() {
  for (int i = C().allocatedCount - 1; i >= 0; i--)
    // Refused, the space stays marked in use: lost room, never lost data.
    (void)ReleaseKeyedSpace(C().file, C().nodeBytes, C().allocated[i]);
  C().allocatedCount = 0;
}

[[nodiscard]] OSErr WriteNodeAt(int32_t offset, const uint8_t* bytes) {
  int32_t count = C().nodeBytes;
  OSErr err = WriteFileAt(KeyedFileRef(C().file), &count, offset, bytes);
  if (err == 0 && count != C().nodeBytes) err = kEofErr;
  return err;
}

// Whether a changed node must go to fresh space: everything the file on
// disk still refers to does, but the top node written in place.
bool MovesOnChange(const WorkNode* w, const WorkNode* top) {
  return w != top && !w->isNew && !IsKeyedSpaceFresh(C().file, w->offset, C().nodeBytes);
}

// After a failed commit the operation's fresh space goes back; with
// write-through the allocator's state on disk follows.
void FinishCommit(OSErr err) {
  if (!C().allocatedCount) return;
  ForgetAllocations();
  // Only an attempt: the commit's own error is the one returned.
  if (err && KeyedFileHeader(C().file)[KFH_WRITE_THROUGH]) (void)FlushKeyedFileHeader(C().file);
  RetakeBounds();
}

int32_t TargetOf(const WorkNode* w) { return w->newOffset >= 0 ? w->newOffset : w->offset; }

// The space of replaced and freed nodes; it stays in use on disk until the
// switch has been written.
void ReleaseReplaced() {
  for (int i = 0; i < C().workCount; i++) {
    WorkNode* w = C().work[i];
    if (!w->changed || !(w->freed || w->newOffset >= 0)) continue;
    DropCachedNode(w->offset);
    // The tree no longer refers to it; refused, the space is lost room only.
    (void)ReleaseKeyedSpace(C().file, C().nodeBytes, w->offset);
  }
  RetakeBounds();
}

// Puts the operation's nodes in the file's cache, to be written at the next
// flush. With write-through the flush is made here: the new nodes, then the
// one write that switches the tree (the top node in place, or the key
// table), then the frees. Without it the key table is the switch, written
// by the flush; a node already taken since the last flush is changed where
// it is, since nothing on disk refers to it.
OSErr Commit() {
  // Nothing read into the operation and the same root: nothing changed
  // (the key table's root is the one the operation started from).
  if (C().workCount == 0 && C().rootOffset == C().readRoot) return 0;
  KeyedFile file = C().file;
  uint8_t* descriptor = KeyedFileKeyDescriptor(file, C().keyNumber);
  int32_t oldRoot = RecGetI32(descriptor, KEYD_ROOT);
  OSErr linked = LinkParents();
  if (linked) return linked;
  AssertNodesSound();
  WorkNode* root = WorkNodeAt(C().rootOffset);
  bool anyChange = C().rootOffset != oldRoot;
  for (int i = 0; i < C().workCount; i++) anyChange = anyChange || C().work[i]->changed;
  if (!anyChange) return 0;
  ForgetTopDirectory(C().area);  // made of the tree as it was
  bool writeThrough = KeyedFileHeader(file)[KFH_WRITE_THROUGH] != 0;
  if (writeThrough && HasKeyedWritesWaiting(file)) {
    // What an earlier failed flush left waiting goes first.
    OSErr err = FlushKeyedFileHeader(file);
    RetakeBounds();
    if (err) return err;
  }
  WorkNode* top = writeThrough && C().rootOffset == oldRoot ? CommitTop(root) : nullptr;
  // A node that moves needs its parent to learn the new place.
  for (int i = 0; i < C().workCount; i++) {
    WorkNode* w = C().work[i];
    if (w->freed || !w->changed || !MovesOnChange(w, top)) continue;
    for (WorkNode* p = w->parent; p; p = p->parent) {
      p->changed = 1;
      if (!MovesOnChange(p, top)) break;
    }
  }
  int releases = 0;
  for (int i = 0; i < C().workCount; i++) {
    WorkNode* w = C().work[i];
    if (w->changed && w->freed) releases++;
    if (w->freed || !w->changed || !MovesOnChange(w, top)) continue;
    OSErr err = TakeKeyedSpace(file, C().nodeBytes, &w->newOffset);
    RetakeBounds();
    if (err == 0 && w->newOffset < 0) err = KEYED_FILE_FULL;
    if (err) return err;
    C().allocated[C().allocatedCount++] = w->newOffset;
    releases++;
  }
  OSErr err = ReserveKeyedReleases(file, releases);
  if (err) return err;
  int32_t newRoot = C().rootOffset;
  for (int i = 0; i < C().workCount; i++) {
    WorkNode* w = C().work[i];
    if (w->newOffset < 0) continue;
    if (!w->parent) {
      // A node that moves must be the root or have its parent at hand.
      if (w->offset != newRoot) return KEYED_DAMAGED_RECORD;
      newRoot = w->newOffset;
      continue;
    }
    int32_t m = Count(w->parent->bytes);
    for (int32_t j = 0; j <= m; j++)
      if (GetEntryChild(w->parent->bytes, j) == w->offset)
        SetEntryChild(w->parent->bytes, j, w->newOffset);
  }
  // Images the cache does not hold yet first (they may fail on memory),
  // then the ones it holds, which are replaced without fail.
  for (int i = 0; i < C().workCount; i++) {
    WorkNode* w = C().work[i];
    w->held = CachedNode(TargetOf(w)) != nullptr && w->newOffset < 0 && !w->isNew;
  }
  for (int pass = 0; pass < 2; pass++) {
    for (int i = 0; i < C().workCount; i++) {
      WorkNode* w = C().work[i];
      if (w->freed || !w->changed || w == top || w->held != pass) continue;
      err = CacheKeyedBlock(file, TargetOf(w), w->bytes, C().nodeBytes, true);
      if (err) {
        for (int j = 0; j < i; j++) {
          WorkNode* x = C().work[j];
          if (!x->freed && x->changed && x != top && !x->held) DropCachedNode(TargetOf(x));
        }
        return err;
      }
    }
  }
  if (!writeThrough) {
    if (newRoot != oldRoot) {
      RecPutI32(descriptor, KEYD_ROOT, newRoot);
      MarkKeyTableChanged(file);
    }
    C().allocatedCount = 0;
    ReleaseReplaced();
    return 0;
  }
  int32_t releasesBefore = KeyedReleaseCount(file);
  err = WriteKeyedFileBeforeSwitch(file);
  // The one write that switches the tree to its new state.
  if (err == 0 && top) {
    err = WriteNodeAt(top->offset, top->bytes);
    if (err) {
      (void)WriteNodeAt(top->offset, top->original);  // puts the old node back if it can; err stands
      DropCachedNode(top->offset);
    }
  } else if (err == 0) {
    RecPutI32(descriptor, KEYD_ROOT, newRoot);
    err = RewriteKeyTable(file);
    if (err) {
      RecPutI32(descriptor, KEYD_ROOT, oldRoot);
      (void)RewriteKeyTable(file);  // puts the old root back if it can; err stands
    }
  }
  if (err) {
    for (int i = 0; i < C().workCount; i++) {
      WorkNode* w = C().work[i];
      if (!w->freed && w->changed && w != top) DropCachedNode(TargetOf(w));
    }
    ForgetKeyedReleases(file, releasesBefore);
    return err;
  }
  if (top) CacheNode(top->offset, top->bytes);
  C().allocatedCount = 0;
  ReleaseReplaced();
  return CommitKeyedReleases(file);
}

// ---- the operation -----------------------------------------------------------------------

void DisposeWork() {
  C().workCount = 0;
  C().node = nullptr;
}

// The file's work area (area, when it has one) with room for nodes of
// nodeBytes and a key block of keyRoom bytes.
OSErr PrepareWorkArea(KeyedFile file, KeyedWorkArea* area, int32_t nodeBytes, int32_t keyRoom, KeyedWorkArea** out) {
  if (!area) {
    area = (KeyedWorkArea*)HostNewZeroedPointer((int32_t)sizeof(KeyedWorkArea));
    if (!area) return kMemFullErr;
    SetKeyedFileWorkArea(file, area);
  }
  if (area->nodeRoom < nodeBytes) {
    for (WorkNode*& w : area->nodes) {
      if (w) HostDisposePointer(w);
      w = nullptr;
    }
    area->nodeRoom = nodeBytes;
  }
  if (area->keyRoom < keyRoom) {
    if (area->keys) HostDisposePointer(area->keys);
    area->keyRoom = 0;
    area->keys = (uint8_t*)HostNewZeroedPointer(keyRoom);
    if (!area->keys) return kMemFullErr;
    area->keyRoom = keyRoom;
  }
  *out = area;
  return 0;
}

OSErr SetUpContext(KeyedFile file, int16_t keyNumber, int16_t op, int32_t value, const void* key,
                   int16_t keyBytes, BTreeComparison compare) {
  KeyedFileView view;
  if (!ViewKeyedFile(file, keyNumber, &view)) return kParamErr;
  const uint8_t* d = view.descriptor;
  if (!d || !key || !compare || keyBytes < 0) return kParamErr;
  KeyedOpContext& c = C();
  c.file = file;
  c.keyNumber = keyNumber;
  c.op = op;
  c.compare = compare;
  c.keyPrefix = KeyPrefixFor(compare);
  c.half = RecGetI16(d, KEYD_CAPACITY) / 2;
  c.keyBytes = RecGetI16(d, KEYD_KEY_BYTES);
  c.entryBytes = c.keyBytes + 8;
  c.nodeBytes = BTreeNodeBytes(2 * c.half, c.keyBytes);
  c.rootOffset = c.readRoot = RecGetI32(d, KEYD_ROOT);
  c.cache = view.cache;
  c.fileRef = view.fileRef;
  c.bounds = view.bounds;
  c.value = op == KEYOP_NEXT ? 0x7FFFFFFF : op == KEYOP_PREV ? 0 : value;
  c.firstMatch = op == KEYOP_INSERT || op == KEYOP_FIND || op == KEYOP_DELETE;
  c.workCount = 0;
#ifndef NDEBUG
  gReadOnlySoundNodes = true;
#endif
  c.allocatedCount = 0;
  c.nodeChanged = 0;
  c.writeThrough = view.writeThrough;
  int32_t keyRoom = c.keyBytes;
  int32_t scratchRoom = (2 * c.half + 1) * c.entryBytes + NODE_ENTRIES;
  if (scratchRoom < c.nodeBytes) scratchRoom = c.nodeBytes;
  OSErr err = PrepareWorkArea(file, view.workArea, c.nodeBytes, 2 * keyRoom + c.entryBytes + scratchRoom, &c.area);
  if (err) return err;
  c.appends = c.area->appends && !c.writeThrough;
  c.compactImages = 0;
  uint8_t* block = c.area->keys;
  c.searchKey = block;
  c.foundKey = block + keyRoom;
  c.pending = c.foundKey + keyRoom;
  c.scratch = c.pending + c.entryBytes;
  // A search key shorter than the key's bytes is padded with zeros.
  const int32_t given = keyBytes < c.keyBytes ? keyBytes : c.keyBytes;
  std::memcpy(c.searchKey, key, given);
  if (given < keyRoom) std::memset(c.searchKey + given, 0, keyRoom - given);
  return 0;
}

// ---- the right edge after a build ------------------------------------------------------

// The node at offset as part of the operation: the one already read, or
// read now.
OSErr TakeNode(int32_t offset, WorkNode* parent, WorkNode** out) {
  *out = WorkNodeAt(offset);
  return *out ? (OSErr)0 : ReadNode(offset, parent, out);
}

// Child x, the last one of P, holds fewer than N entries (none, when the
// last key filled its left neighbour): it takes entries from that
// neighbour until it holds N, or, when the two together are too few for
// that, the neighbour takes it in and P loses an entry. all has room for
// 3N entries.
OSErr SettleLastChild(WorkNode* P, WorkNode* x, uint8_t* all, bool* outMerged) {
  int32_t N = C().half, m = Count(P->bytes);
  assert(m >= 1);
  WorkNode* left;
  OSErr err = TakeNode(GetEntryChild(P->bytes, m - 1), P, &left);
  if (err) return err;
  int32_t lc = Count(left->bytes), xc = Count(x->bytes);
  MoveNodeEntries(all, 1, left->bytes, 1, lc);
  PutNodeEntry(all, lc + 1, Entry(P->bytes, m));
  SetEntryChild(all, lc + 1, GetEntryChild(x->bytes, 0));
  MoveNodeEntries(all, lc + 2, x->bytes, 1, xc);
  int32_t total = lc + 1 + xc;
  MarkChanged(P);
  MarkChanged(left);
  *outMerged = total <= 2 * N;
  if (*outMerged) {
    MoveNodeEntries(left->bytes, lc + 1, all, lc + 1, 1 + xc);
    SetCount(left->bytes, total);
    SetCount(P->bytes, m - 1);
    FreeNode(x);
    return 0;
  }
  MarkChanged(x);
  int32_t keep = total - 1 - N;
  assert(keep >= N && keep <= lc);
  SetCount(left->bytes, keep);
  PutNodeEntry(P->bytes, m, Entry(all, keep + 1));
  SetEntryChild(P->bytes, m, x->offset);
  SetEntryChild(x->bytes, 0, GetEntryChild(all, keep + 1));
  MoveNodeEntries(x->bytes, 1, all, keep + 2, N);
  SetCount(x->bytes, N);
  return 0;
}

// Appends leave the nodes of the right edge as full as the last keys made
// them. From the top down each takes what it lacks from its left
// neighbour; a merge takes an entry from the node above, so the walk then
// starts again, until the whole edge holds at least N a node.
OSErr SettleRightEdge() {
  uint8_t* all = nullptr;
  OSErr err = 0;
  bool again = true;
  for (int pass = 0; again && err == 0; pass++) {
    again = false;
    if (pass > 4 * kMaxDepth) {
      err = KEYED_DAMAGED_RECORD;
      break;
    }
    WorkNode* parent = nullptr;
    int depth = 0;
    for (int32_t at = C().rootOffset; at != -1 && err == 0 && !again; depth++) {
      if (depth > kMaxDepth) {
        err = KEYED_DAMAGED_RECORD;
        break;
      }
      WorkNode* w;
      err = TakeNode(at, parent, &w);
      if (err) break;
      if (!parent && Count(w->bytes) == 0) {
        // A root left without entries by a merge gives way to its child.
        C().rootOffset = GetEntryChild(w->bytes, 0);
        FreeNode(w);
        again = true;
        break;
      }
      if (parent && Count(w->bytes) < C().half) {
        if (!all) all = (uint8_t*)HostNewPointer(NODE_ENTRIES + 3 * C().half * C().entryBytes);
        if (!all) {
          err = kMemFullErr;
          break;
        }
        err = SettleLastChild(parent, w, all, &again);
        if (err || again) break;
      }
      parent = w;
      at = GetEntryChild(w->bytes, Count(w->bytes));
    }
  }
  if (all) HostDisposePointer(all);
  return err;
}

int16_t NoComparison(const void*, const void*, int16_t) { return 0; }

OSErr RunOperation(int16_t op) {
  switch (op) {
    case KEYOP_FIND: return Find();
    case KEYOP_NEXT:
    case KEYOP_NEXTPAIR: return Step(true);
    case KEYOP_PREV:
    case KEYOP_PREVPAIR: return Step(false);
    case KEYOP_INSERT:
    case KEYOP_INSERTPAIR: return Insert();
    default: return Delete();
  }
}

// Runs the operation and writes what it changed; on any failure the
// operation's fresh space is given back and the tree stays as it was.
OSErr RunAndCommit(int16_t op) {
  OSErr err = RunOperation(op);
  if (err == 0) err = Commit();
  FinishCommit(err);
  return err;
}

}  // namespace

void SetKeyPrefix(BTreeComparison compare, BTreeKeyPrefix prefix) {
  for (KeyPrefixRule& rule : gKeyPrefixes)
    if (!rule.compare || rule.compare == compare) {
      rule = KeyPrefixRule{compare, prefix};
      return;
    }
  assert(false && "more comparisons with prefixes than room");
}

OSErr KeyedIndexOp(KeyedFile file, int16_t keyNumber, int16_t* ioOp, int32_t* ioValue,
                   void** ioKey, int16_t keyBytes, BTreeComparison compare) {
  if (!ioOp || *ioOp < KEYOP_INSERT || *ioOp > KEYOP_DELETEPAIR || !ioKey || !*ioKey || !file ||
      !ioValue)
    return kParamErr;
  KeyedOpScope scope;
  int16_t op = *ioOp;
  OSErr err = SetUpContext(file, keyNumber, op, *ioValue, *ioKey, keyBytes, compare);
  if (err == kParamErr) return err;
  KeyedOpContext& c = C();
  if (err == 0) err = RunAndCommit(op);
  DisposeWork();
  // The file's cache is the one the operation looked up.
  if (err == 0 && IsNodeCacheOverLimit(c.cache)) err = KeepKeyedCacheInBounds(file);
  if (err == 0 && (c.op == KEYSTATE_SEEK_FIRST || c.op == KEYSTATE_SEEK_LAST)) c.op = KEYRES_NOTFOUND;
  if (err) c.op = KEYRES_FAILED;
  int32_t value = c.value;
  if (c.op == KEYRES_FOUND && op != KEYOP_INSERT && op != KEYOP_INSERTPAIR) value = c.foundValue;
  if (c.op == KEYRES_DELETED) value = c.foundValue;
  if (c.op == KEYRES_INSERTED) value = *ioValue;
  if (c.op == KEYRES_FOUND && (op == KEYOP_INSERT || op == KEYOP_INSERTPAIR)) value = *ioValue;
  bool stepOp = op == KEYOP_NEXT || op == KEYOP_PREV || op == KEYOP_NEXTPAIR || op == KEYOP_PREVPAIR;
  if (c.op == KEYRES_FOUND && stepOp) {
    // The caller copies the length it asked with, which the file's own key
    // length need not match (a damaged file, or one of another build): the
    // block holds both, zeros past the file's key as in a padded search key.
    int32_t bytes = keyBytes > c.keyBytes ? keyBytes : c.keyBytes;
    uint8_t* found = (uint8_t*)HostNewPointer(bytes);
    if (found) {
      std::memcpy(found, c.foundKey, c.keyBytes);
      std::memset(found + c.keyBytes, 0, bytes - c.keyBytes);
      *ioKey = found;
    } else {
      err = kMemFullErr;
      c.op = KEYRES_FAILED;
      value = c.value;
    }
  }
  c.searchKey = c.foundKey = c.pending = c.scratch = nullptr;
  assert(c.op >= KEYRES_INSERTED && c.op <= KEYRES_FAILED && "a working state answered");
  *ioOp = c.op;
  *ioValue = value;
  return err;
}

OSErr SetIndexEntryValue(KeyedFile file, int16_t keyNumber, const void* key, int16_t keyBytes,
                         int32_t oldValue, int32_t newValue, BTreeComparison compare,
                         int16_t* outResult) {
  if (!outResult) return kParamErr;
  *outResult = KEYRES_FAILED;
  KeyedOpScope scope;
  OSErr err = SetUpContext(file, keyNumber, KEYOP_FIND, oldValue, key, keyBytes, compare);
  if (err == kParamErr) return err;
  KeyedOpContext& c = C();
  c.firstMatch = 0;
  // Another entry with an equal key could sit between the two values, and
  // the order by value would break: such a key moves by insert and delete.
  bool alone = true;
  if (err == 0) {
    int16_t ops[2] = {KEYOP_NEXTPAIR, KEYOP_PREVPAIR};
    for (int16_t op : ops) {
      c.op = op;
      err = Step(op == KEYOP_NEXTPAIR);
      if (err) break;
      if (c.op == KEYRES_FOUND && c.compare(c.searchKey, c.foundKey, (int16_t)c.keyBytes) == 0)
        alone = false;
    }
  }
  WorkNode* holder = nullptr;
  int32_t at = c.rootOffset;
  for (int depth = 0; err == 0 && alone && at != -1; depth++) {
    if (depth > kMaxDepth) {
      err = KEYED_DAMAGED_RECORD;
      break;
    }
    WorkNode* w;
    err = ReadNode(at, holder, &w);
    if (err) break;
    holder = w;
    int32_t k = SearchNode(w->bytes);
    if (k) {
      RecPutI32(Entry(w->bytes, k), ENTRY_VALUE, newValue);
      MarkChanged(w);
      break;
    }
    at = GetEntryChild(w->bytes, c.high);
  }
  bool changed = err == 0 && holder && holder->changed;
  if (err == 0 && changed) {
    err = Commit();
    FinishCommit(err);
  }
  DisposeWork();
  c.searchKey = c.foundKey = c.pending = c.scratch = nullptr;
  if (err) return err;
  if (changed) {
    *outResult = KEYRES_FOUND;
    return 0;
  }
  if (alone) {
    *outResult = KEYRES_NOTFOUND;
    return 0;
  }
  // Neighbours with the same key: insert the new pair, then drop the old.
  void* k = const_cast<void*>(key);
  int16_t op = KEYOP_INSERTPAIR;
  int32_t value = newValue;
  err = KeyedIndexOp(file, keyNumber, &op, &value, &k, keyBytes, compare);
  if (err || op != KEYRES_INSERTED) {
    *outResult = op == KEYRES_FOUND ? KEYRES_FOUND : KEYRES_FAILED;
    return err;
  }
  op = KEYOP_DELETEPAIR;
  value = oldValue;
  err = KeyedIndexOp(file, keyNumber, &op, &value, &k, keyBytes, compare);
  *outResult = err ? KEYRES_FAILED : op == KEYRES_DELETED ? KEYRES_FOUND : KEYRES_NOTFOUND;
  return err;
}

OSErr SettleIndexRightEdge(KeyedFile file, int16_t keyNumber) {
  if (!file) return kParamErr;
  KeyedOpScope scope;
  uint8_t noKey = 0;
  OSErr err = SetUpContext(file, keyNumber, KEYOP_FIND, 0, &noKey, 0, NoComparison);
  if (err == kParamErr) return err;
  KeyedOpContext& c = C();
  if (err == 0) c.area->appends = 0;
  if (err == 0) err = SettleRightEdge();
  if (err == 0) err = Commit();
  FinishCommit(err);
  DisposeWork();
  if (err == 0) err = KeepKeyedCacheInBounds(file);
  c.searchKey = c.foundKey = c.pending = c.scratch = nullptr;
  return err;
}

OSErr BeginIndexAppends(KeyedFile file) {
  if (!file) return kParamErr;
  KeyedWorkArea* area = KeyedFileWorkArea(file);
  if (!area) {
    area = (KeyedWorkArea*)HostNewZeroedPointer((int32_t)sizeof(KeyedWorkArea));
    if (!area) return kMemFullErr;
    SetKeyedFileWorkArea(file, area);
  }
  area->appends = 1;
  return 0;
}
