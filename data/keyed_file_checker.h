// For tests: an independent reading of a keyed file from its bytes alone,
// checking every invariant of the allocator and of each key's B-tree, and
// listing each tree's entries in order.
#pragma once
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Reads the header first and returns at once if its geometry fails, since the later arithmetic
// divides by the block size and steps by group. The group scan then marks free blocks, and bitmap
// blocks, the key table and tree nodes claim theirs on the same block grid, which exposes overlaps
// and use of free space. A used block that nothing claims is not reported. Each tree is walked in
// order into its entry list, whose neighbours are compared last.
struct CheckedEntry {
  std::string key;  // the key's K bytes
  int32_t value;
  bool operator==(const CheckedEntry& o) const { return key == o.key && value == o.value; }
};

struct CheckedKeyedFile {
  std::vector<std::string> problems;
  std::vector<std::vector<CheckedEntry>> trees;  // one per key, in order
  int32_t freeBlocks = 0;
};

// compare orders two keys of K bytes as the tree's comparison does.
template <typename Compare>
CheckedKeyedFile CheckKeyedFileBytes(const std::string& file, Compare compare) {
  CheckedKeyedFile out;
  auto& bad = out.problems;
  // Past the end a byte reads as 0, so i16 and i32 need no length check there.
  auto u8 = [&](int64_t at) -> int64_t { return at < (int64_t)file.size() ? (uint8_t)file[at] : 0; };
  auto i16 = [&](int64_t at) { return (int16_t)(u8(at) | (u8(at + 1) << 8)); };
  auto i32 = [&](int64_t at) {
    return (int32_t)((uint32_t)u8(at) | ((uint32_t)u8(at + 1) << 8) | ((uint32_t)u8(at + 2) << 16) |
                     ((uint32_t)u8(at + 3) << 24));
  };
  if (file.size() < 70) return bad.push_back("shorter than the header"), out;
  int32_t B = i16(6), G = B * 8 - 64;
  if (i16(4) != 70 || B < 9 || B > 16388) return bad.push_back("header size or block size"), out;
  int32_t first = i32(20), last = i32(28), end = i32(16), hint = i32(24);
  // 64 bits are needed: B = 16388 gives 131041 * 16388 = 2,147,499,908, above the int32 range.
  int64_t stride = (int64_t)(G + 1) * B;
  if (first != 70 || last < first || (last - first) % stride || end > (int64_t)file.size() ||
      (end - last) % B || end - last < B || end - last > stride || hint < first || hint > last)
    return bad.push_back("group geometry"), out;
  // Block states: 1 free, 0 used; and who claims each used block.
  std::vector<int8_t> isFree;  // indexed by (offset - 70) / B
  std::vector<int8_t> claimed((end - 70) / B, 0);
  isFree.assign((end - 70) / B, 0);
  int64_t total = 0;
  for (int64_t g = first; g <= last; g += stride) {
    // Only the last group may be short: end 16966, g 70 and B 512 give 33 - 1 = 32 blocks.
    int32_t count = g == last ? (int32_t)((end - g) / B - 1) : G;
    int32_t groupFree = i32(g), low = i16(g + 4), high = i16(g + 6), bits = 0;
    claimed[(g - 70) / B] = 1;
    for (int32_t k = 0; k < G; k++) {
      bool set = u8(g + 8 + k / 8) & (1 << (k % 8));
      if (!set) continue;
      bits++;
      if (k >= count) bad.push_back("free bit outside the group at " + std::to_string(g));
      // The hints are byte indexes, not bit numbers: bit 9 needs low <= 1 <= high. They may span
      // more than the set bits.
      if (k / 8 < low || k / 8 > high) bad.push_back("free bit outside the hints at " + std::to_string(g));
      if (k < count) isFree[(g - 70) / B + 1 + k] = 1;
    }
    if (bits != groupFree) bad.push_back("group count differs from its bits at " + std::to_string(g));
    if (groupFree == 0 && (low != G / 8 || high != 0)) bad.push_back("hints of a full group");
    total += groupFree;
  }
  out.freeBlocks = (int32_t)total;
  if (total != i32(8)) bad.push_back("header free count differs from the groups");
  auto claim = [&](int64_t at, int64_t bytes, const std::string& what) {
    if (at < first + B || at + bytes > end || (at - 70) % B) return bad.push_back(what + " outside the file"), false;
    // Rounds up to whole blocks: with B = 512, a 12-byte table at 582 claims block 1 alone.
    for (int64_t b = (at - 70) / B; b < (at - 70 + bytes + B - 1) / B; b++) {
      if (claimed[b]) return bad.push_back(what + " overlaps another block"), false;
      if (isFree[b]) return bad.push_back(what + " is both used and free"), false;
      claimed[b] = 1;
    }
    return true;
  };
  int16_t keys = i16(32);
  if (keys < 0 || keys > 1000) return bad.push_back("key count"), out;
  if (keys == 0) return out;
  int32_t table = i32(34);
  if (!claim(table, 2 + 10 * keys, "key table") || i16(table) != keys) return bad.push_back("key table"), out;
  for (int key = 0; key < keys; key++) {
    int64_t d = table + 2 + 10 * key;
    int32_t cap = i16(d + 2), K = i16(d + 4), root = i32(d + 6), N = cap / 2;
    // An entry is a child offset, a value and the key. With cap 12 and K 128, E is 136 and a node
    // 1638 bytes.
    int32_t E = K + 8, nodeBytes = 6 + cap * E;
    out.trees.emplace_back();
    auto& entries = out.trees.back();
    int leafDepth = -1;
    // Depth-first, in order.
    auto walk = [&](auto& self, int32_t at, int depth) -> void {
      // The claim also ends cycles and shared children, because a node met twice is already
      // claimed.
      if (depth > 40 || !claim(at, nodeBytes, "node " + std::to_string(at))) return;
      int32_t m = i16(at);
      // The root may hold a single entry; other nodes must be at least half full.
      if (m < (depth == 0 ? 1 : N) || m > cap) bad.push_back("fill of node " + std::to_string(at));
      if (m < 0 || m > cap) return;
      bool leaf = i32(at + 2) == -1;
      for (int32_t i = 0; i <= m; i++) {
        // Child i holds what sorts before entry i, so m entries have m + 1 children and child i >
        // 0 sits in entry i - 1.
        int32_t child = i == 0 ? i32(at + 2) : i32(at + 6 + (i - 1) * E);
        if ((child == -1) != leaf) bad.push_back("mixed leaf and inner children");
        if (child != -1) self(self, child, depth + 1);
        if (i < m) entries.push_back({file.substr(at + 6 + i * E + 8, K), i32(at + 6 + i * E + 4)});
      }
      if (leaf) {
        if (leafDepth < 0) leafDepth = depth;
        if (leafDepth != depth) bad.push_back("leaves at different depths");
      }
    };
    if (root != -1) walk(walk, root, 0);
    for (size_t i = 1; i < entries.size(); i++) {
      int c = compare(entries[i - 1].key, entries[i].key);
      // Equal keys must have strictly rising values: 5 then 7 passes, 5 then 5 does not.
      if (c > 0 || (c == 0 && entries[i - 1].value >= entries[i].value))
        bad.push_back("entries out of order at " + std::to_string(i));
    }
  }
  return out;
}
