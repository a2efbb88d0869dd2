// Compact copies of B-tree nodes for searches: keys without their trailing
// zero bytes behind a table of entry offsets; a key is made whole again in a
// zeroed buffer for the comparison, so that any comparison sees exactly the
// bytes of the node on disk.
#include "data/keyed_compact_node.h"

#include <bit>
#include <cassert>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/record.h"

namespace {

enum : int {
  COMPACT_COUNT = 0,     // int16
  COMPACT_LEFTMOST = 2,  // int32
  COMPACT_OFFSETS = 6,   // uint16 per entry
  CENTRY_CHILD = 0,      // int32
  CENTRY_VALUE = 4,      // int32
  CENTRY_KEY_BYTES = 8,  // uint16
  CENTRY_KEY = 10,
};

const uint8_t* NodeKey(const uint8_t* node, int32_t i, int32_t keyBytes) {
  return node + NODE_ENTRIES + (i - 1) * (keyBytes + 8) + ENTRY_KEY;
}

}  // namespace

// Most of a key is the zeros after its text: they are passed sixteen
// bytes (where the processor has the vectors) or a word at a time.
int32_t KeptKeyBytes(const uint8_t* key, int32_t keyBytes) {
  int32_t n = keyBytes;
#if defined(__SSE2__)
  // The last group that is not all zero ends at its last byte that is not.
  const __m128i zero = _mm_setzero_si128();
  while (n >= 16) {
    int zeros = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(key + n - 16)), zero));
    if (zeros != 0xFFFF) return n - 16 + (32 - std::countl_zero((unsigned)(~zeros & 0xFFFF)));
    n -= 16;
  }
#endif
  while (n >= 8) {
    uint64_t word;
    std::memcpy(&word, key + n - 8, 8);
    // The word's last byte in memory is its highest on a little-endian machine.
    if (word && std::endian::native == std::endian::little) return n - std::countl_zero(word) / 8;
    if (word) break;
    n -= 8;
  }
  while (n > 0 && key[n - 1] == 0) n--;
  return n;
}

namespace {

const uint8_t* CompactEntry(const uint8_t* compact, int32_t i) {
  return compact + RecGetU16(compact, COMPACT_OFFSETS + 2 * (i - 1));
}

}  // namespace

static_assert(CompactNodeBytesFor(1, 0) == COMPACT_OFFSETS + 2 + CENTRY_KEY);

int32_t CompactNodeBytes(const uint8_t* node, int32_t keyBytes, uint16_t* outKept) {
  int32_t m = RecGetI16(node, NODE_COUNT);
  int32_t bytes = COMPACT_OFFSETS + 2 * m;
  for (int32_t i = 1; i <= m; i++) {
    int32_t kept = KeptKeyBytes(NodeKey(node, i, keyBytes), keyBytes);
    if (outKept) outKept[i - 1] = (uint16_t)kept;
    bytes += CENTRY_KEY + kept;
  }
  return bytes;
}

void MakeCompactNode(const uint8_t* node, int32_t keyBytes, uint8_t* out, const uint16_t* kept) {
  int32_t m = RecGetI16(node, NODE_COUNT);
  RecPutI16(out, COMPACT_COUNT, (int16_t)m);
  RecPutI32(out, COMPACT_LEFTMOST, RecGetI32(node, NODE_LEFTMOST));
  int32_t at = COMPACT_OFFSETS + 2 * m;
  for (int32_t i = 1; i <= m; i++) {
    const uint8_t* entry = node + NODE_ENTRIES + (i - 1) * (keyBytes + 8);
    int32_t keyKept = kept ? kept[i - 1] : KeptKeyBytes(entry + ENTRY_KEY, keyBytes);
    // The caller keeps a copy only when it is smaller than the node.
    assert(at <= 0xFFFF);
    RecPutU16(out, COMPACT_OFFSETS + 2 * (i - 1), (uint16_t)at);
    RecPutI32(out, at + CENTRY_CHILD, RecGetI32(entry, ENTRY_CHILD));
    RecPutI32(out, at + CENTRY_VALUE, RecGetI32(entry, ENTRY_VALUE));
    RecPutU16(out, at + CENTRY_KEY_BYTES, (uint16_t)keyKept);
    std::memcpy(out + at + CENTRY_KEY, entry + ENTRY_KEY, (size_t)keyKept);
    at += CENTRY_KEY + keyKept;
  }
}

int32_t CompactCount(const uint8_t* compact) { return RecGetI16(compact, COMPACT_COUNT); }

int32_t CompactChild(const uint8_t* compact, int32_t i) {
  return i == 0 ? RecGetI32(compact, COMPACT_LEFTMOST) : RecGetI32(CompactEntry(compact, i), CENTRY_CHILD);
}

int32_t CompactValue(const uint8_t* compact, int32_t i) {
  return RecGetI32(CompactEntry(compact, i), CENTRY_VALUE);
}

int32_t CompactKeyBytes(const uint8_t* compact, int32_t i, const uint8_t** outKey) {
  const uint8_t* entry = CompactEntry(compact, i);
  *outKey = entry + CENTRY_KEY;
  return RecGetU16(entry, CENTRY_KEY_BYTES);
}

void CompactKey(const uint8_t* compact, int32_t i, int32_t keyBytes, uint8_t* out) {
  const uint8_t* entry = CompactEntry(compact, i);
  int32_t kept = RecGetU16(entry, CENTRY_KEY_BYTES);
  std::memcpy(out, entry + CENTRY_KEY, (size_t)kept);
  std::memset(out + kept, 0, (size_t)(keyBytes - kept));
}

int32_t SearchCompactNode(const uint8_t* compact, const uint8_t* searchKey, int32_t keyBytes,
                          BTreeComparison compare, uint8_t* scratch, int32_t* outHigh) {
  // The same probes as the full node's search, so that among equal keys
  // the same entry answers.
  int32_t L = 1, R = CompactCount(compact);
  // Each probe waits on the one before, and the copy is seldom in the
  // processor's cache: asking for all its lines at once overlaps the misses.
  if (R > 0) {
    int32_t end = RecGetU16(compact, COMPACT_OFFSETS + 2 * (R - 1)) + CENTRY_KEY;
    for (int32_t at = 64; at < end; at += 64) __builtin_prefetch(compact + at);
  }
  while (L <= R) {
    int32_t k = (L + R) / 2;
    const uint8_t* entry = CompactEntry(compact, k);
    int32_t kept = RecGetU16(entry, CENTRY_KEY_BYTES);
    std::memcpy(scratch, entry + CENTRY_KEY, (size_t)kept);
    int16_t c = compare(searchKey, scratch, (int16_t)keyBytes);
    std::memset(scratch, 0, (size_t)kept);
    if (c <= 0) R = k - 1;
    if (c >= 0) L = k + 1;
  }
  *outHigh = R;
  return L - R > 1 ? R + 1 : 0;
}
