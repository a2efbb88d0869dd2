// Compact copies of B-tree nodes for searches: the entries as the node
// holds them with their keys cut to the node's longest key without its
// trailing zero bytes; a key is made whole again in a zeroed buffer for the
// comparison, so that any comparison sees exactly the bytes of the node on
// disk.
#include "data/keyed_compact_node.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/record.h"

namespace {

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

static_assert(CompactNodeBytesFor(1, 0) == COMPACT_ENTRIES + CENTRY_KEY);

int32_t CompactKeyWidth(const uint8_t* node, int32_t keyBytes) {
  int32_t m = RecGetI16(node, NODE_COUNT);
  int32_t n = keyBytes;
#if defined(__SSE2__)
  // All the keys' bytes at one place together: the last byte that is not
  // zero in any of them ends the width. Most of each key is zeros: 64 bytes
  // of every key at a time from the end, in four groups of 16 kept apart,
  // so that the pass that meets a byte also tells where it is.
  const __m128i zero = _mm_setzero_si128();
  const int32_t stride = keyBytes + 8;
  const uint8_t* keys = node + NODE_ENTRIES + ENTRY_KEY;
  // Past the last byte of the 16 at `at` that is not zero in bits, or 0.
  auto last = [&](__m128i bits, int32_t at) {
    int any = _mm_movemask_epi8(_mm_cmpeq_epi8(bits, zero)) ^ 0xFFFF;
    return any ? at + (32 - std::countl_zero((unsigned)any)) : 0;
  };
  for (; n >= 64; n -= 64) {
    __m128i b0 = zero, b1 = zero, b2 = zero, b3 = zero;
    const uint8_t* key = keys + n - 64;
    for (int32_t i = 0; i < m; i++, key += stride) {
      b0 = _mm_or_si128(b0, _mm_loadu_si128((const __m128i*)key));
      b1 = _mm_or_si128(b1, _mm_loadu_si128((const __m128i*)key + 1));
      b2 = _mm_or_si128(b2, _mm_loadu_si128((const __m128i*)key + 2));
      b3 = _mm_or_si128(b3, _mm_loadu_si128((const __m128i*)key + 3));
    }
    if (int32_t width = last(b3, n - 16)) return width;
    if (int32_t width = last(b2, n - 32)) return width;
    if (int32_t width = last(b1, n - 48)) return width;
    if (int32_t width = last(b0, n - 64)) return width;
  }
  for (; n >= 16; n -= 16) {
    __m128i bits = zero;
    const uint8_t* key = keys + n - 16;
    for (int32_t i = 0; i < m; i++, key += stride) bits = _mm_or_si128(bits, _mm_loadu_si128((const __m128i*)key));
    if (int32_t width = last(bits, n - 16)) return width;
  }
#endif
  int32_t width = 0;
  for (int32_t i = 1; i <= m; i++) width = std::max(width, KeptKeyBytes(NodeKey(node, i, keyBytes), n));
  return width;
}

int32_t CompactNodeBytes(const uint8_t* node, int32_t keyBytes, int32_t* outWidth) {
  int32_t width = CompactKeyWidth(node, keyBytes);
  if (outWidth) *outWidth = width;
  return COMPACT_ENTRIES + RecGetI16(node, NODE_COUNT) * (CENTRY_KEY + width);
}

void MakeCompactNode(const uint8_t* node, int32_t keyBytes, uint8_t* out, int32_t width) {
  if (width < 0) width = CompactKeyWidth(node, keyBytes);
  int32_t m = RecGetI16(node, NODE_COUNT);
  RecPutI16(out, COMPACT_COUNT, (int16_t)m);
  RecPutI32(out, COMPACT_LEFTMOST, RecGetI32(node, NODE_LEFTMOST));
  RecPutU16(out, COMPACT_WIDTH, (uint16_t)width);
  // Child and value are stored as the node stores them.
  static_assert((int)CENTRY_CHILD == (int)ENTRY_CHILD && (int)CENTRY_VALUE == (int)ENTRY_VALUE &&
                (int)CENTRY_KEY == (int)ENTRY_KEY);
  uint8_t* to = out + COMPACT_ENTRIES;
  const uint8_t* entry = node + NODE_ENTRIES;
  const int32_t bytes = CENTRY_KEY + width, stride = keyBytes + 8;
  for (int32_t i = 1; i <= m; i++, to += bytes, entry += stride) std::memcpy(to, entry, (size_t)bytes);
}

void CompactKey(const uint8_t* compact, int32_t i, int32_t keyBytes, uint8_t* out) {
  int32_t width = CompactWidth(compact);
  std::memcpy(out, CompactEntry(compact, i) + CENTRY_KEY, (size_t)width);
  std::memset(out + width, 0, (size_t)(keyBytes - width));
}

int32_t SearchCompactNode(const uint8_t* compact, const uint8_t* searchKey, int32_t keyBytes,
                          BTreeComparison compare, uint8_t* scratch, int32_t* outHigh) {
  // The same probes as the full node's search, so that among equal keys
  // the same entry answers.
  int32_t L = 1, R = CompactCount(compact);
  // Each probe waits on the one before, and the copy is seldom in the
  // processor's cache: asking for all its lines at once overlaps the misses.
  const int32_t width = CompactWidth(compact);
  const int32_t end = COMPACT_ENTRIES + R * (CENTRY_KEY + width);
  for (int32_t at = 64; at < end; at += 64) __builtin_prefetch(compact + at);
  while (L <= R) {
    int32_t k = (L + R) / 2;
    std::memcpy(scratch, CompactEntry(compact, k) + CENTRY_KEY, (size_t)width);
    int16_t c = compare(searchKey, scratch, (int16_t)keyBytes);
    std::memset(scratch, 0, (size_t)width);
    if (c <= 0) R = k - 1;
    if (c >= 0) L = k + 1;
  }
  *outHigh = R;
  return L - R > 1 ? R + 1 : 0;
}
