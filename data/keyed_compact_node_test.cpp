// Compact copies of B-tree nodes: every entry comes back whole (keys with
// zero bytes inside or none at the end), and a search of the copy answers
// what a search of the entries in order answers.
#include "data/keyed_compact_node.h"
#include "data/keyed_index.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/record.h"

namespace {

struct Entry {
  std::string key;  // the key's bytes, zero-padded to the node's key length
  int32_t child, value;
};

std::vector<uint8_t> Node(const std::vector<Entry>& entries, int32_t leftmost, int32_t keyBytes) {
  std::vector<uint8_t> n(BTreeNodeBytes((int32_t)entries.size(), keyBytes), 0);
  RecPutI16(n.data(), NODE_COUNT, (int16_t)entries.size());
  RecPutI32(n.data(), NODE_LEFTMOST, leftmost);
  for (size_t i = 0; i < entries.size(); i++) {
    uint8_t* e = n.data() + NODE_ENTRIES + i * (keyBytes + 8);
    RecPutI32(e, ENTRY_CHILD, entries[i].child);
    RecPutI32(e, ENTRY_VALUE, entries[i].value);
    std::memcpy(e + ENTRY_KEY, entries[i].key.data(), (size_t)keyBytes);
  }
  return n;
}

std::string Padded(std::string bytes, int32_t keyBytes) {
  bytes.resize((size_t)keyBytes, '\0');
  return bytes;
}

// Plain byte order, so that keys with zero bytes inside and keys that fill
// their bytes compare as the stored bytes say.
int16_t CompareBytes(const void* a, const void* b, int16_t keyBytes) {
  int c = std::memcmp(a, b, (size_t)keyBytes);
  return (int16_t)(c < 0 ? -1 : c > 0 ? 1 : 0);
}

TEST(KeyedCompactNodeTest, EntriesComeBackWholeAndSearchesAgreeWithTheOrder) {
  constexpr int32_t K = 16;
  // Ordered by bytes: a zero byte inside a key, a key that fills all K
  // bytes, two equal keys, and a one-byte key.
  std::vector<Entry> entries = {
      {Padded(std::string("a\0b", 3), K), 11, -5},
      {Padded("ab", K), 12, 7},
      {Padded("abcdefghijklmnop", K), 13, 8},
      {Padded("m", K), 14, 9},
      {Padded("m", K), 15, 10},
      {Padded("z", K), 16, 0x7FFFFFFF},
  };
  std::vector<uint8_t> node = Node(entries, 10, K);
  // (A key of all K bytes makes the copy no smaller than the node, which
  // the searches then keep as it is; the copy still answers the same.)
  int32_t bytes = CompactNodeBytes(node.data(), K);
  std::vector<uint8_t> compact((size_t)bytes + 1, 0xEE);
  MakeCompactNode(node.data(), K, compact.data());
  EXPECT_EQ(0xEE, compact[(size_t)bytes]) << "wrote past its size";

  ASSERT_EQ((int32_t)entries.size(), CompactCount(compact.data()));
  EXPECT_EQ(10, CompactChild(compact.data(), 0));
  std::string key(K, '\x55');
  for (int32_t i = 1; i <= (int32_t)entries.size(); i++) {
    EXPECT_EQ(entries[i - 1].child, CompactChild(compact.data(), i));
    EXPECT_EQ(entries[i - 1].value, CompactValue(compact.data(), i));
    CompactKey(compact.data(), i, K, (uint8_t*)key.data());
    EXPECT_EQ(entries[i - 1].key, key) << i;
  }

  struct Case {
    std::string search;
    int32_t found;  // 1-based, 0 when absent
    int32_t high;   // when absent: the entry whose child the search follows
  } cases[] = {
      {"", 0, 0},       {std::string("a\0b", 3), 1, 0}, {std::string("a\0a", 3), 0, 0},
      {"ab", 2, 0},     {"abc", 0, 2},                  {"abcdefghijklmnop", 3, 0},
      {"b", 0, 3},      {"zz", 0, 6},                   {"z", 6, 0},
  };
  std::string zeros(K, '\0');
  for (const Case& c : cases) {
    std::string search = Padded(c.search, K);
    int32_t high = -1;
    int32_t k = SearchCompactNode(compact.data(), (const uint8_t*)search.data(), K, CompareBytes,
                                  (uint8_t*)zeros.data(), &high);
    EXPECT_EQ(c.found, k) << c.search;
    if (!c.found) {
      EXPECT_EQ(c.high, high) << c.search;
    }
    EXPECT_EQ(std::string(K, '\0'), zeros) << "the scratch is left zero";
  }
  // Among equal keys some one of them answers.
  std::string m = Padded("m", K);
  int32_t high = 0;
  int32_t k = SearchCompactNode(compact.data(), (const uint8_t*)m.data(), K, CompareBytes,
                                (uint8_t*)zeros.data(), &high);
  EXPECT_TRUE(k == 4 || k == 5) << k;
}

}  // namespace

namespace {

// A key's kept bytes end at its last non-zero byte wherever that lies
// (zero bytes before it stay), for lengths around every step of the scan;
// a node's key width is the most of its keys', whichever key that is, and
// its copy at that width gives every key back whole.
TEST(KeyedCompactNodeTest, AKeyKeepsItsBytesUpToItsLastNonZeroOne) {
  for (int32_t keyBytes : {1, 7, 8, 15, 16, 17, 20, 31, 32, 33, 64, 100, 128}) {
    for (int32_t last = 0; last <= keyBytes; last++) {
      std::string key((size_t)keyBytes, '\0');
      for (int32_t i = 0; i < last; i++) key[(size_t)i] = (char)(i % 3 == 0 ? 0 : 0x41 + i % 26);
      if (last > 0) key[(size_t)last - 1] = (char)0x80;
      EXPECT_EQ(last, KeptKeyBytes((const uint8_t*)key.data(), keyBytes)) << keyBytes << " bytes, last " << last;
      for (size_t longest = 0; longest < 3; longest++) {
        std::vector<Entry> entries(3, Entry{std::string((size_t)keyBytes, '\0'), -1, 0});
        entries[longest].key = key;
        if (last > 1) entries[(longest + 1) % 3].key[0] = 'x';
        std::vector<uint8_t> node = Node(entries, -1, keyBytes);
        EXPECT_EQ(last, CompactKeyWidth(node.data(), keyBytes)) << keyBytes << " bytes, last " << last;
        // The copy holds every entry whole and writes nothing past its size.
        int32_t bytes = CompactNodeBytes(node.data(), keyBytes);
        std::vector<uint8_t> compact((size_t)bytes + 16, 0xEE);
        MakeCompactNode(node.data(), keyBytes, compact.data());
        EXPECT_EQ(std::vector<uint8_t>(16, 0xEE), std::vector<uint8_t>(compact.begin() + bytes, compact.end()));
        std::string whole((size_t)keyBytes, '\x55');
        for (int32_t i = 1; i <= 3; i++) {
          CompactKey(compact.data(), i, keyBytes, (uint8_t*)whole.data());
          EXPECT_EQ(entries[(size_t)i - 1].key, whole) << keyBytes << " bytes, last " << last << ", entry " << i;
        }
      }
    }
  }
}

}  // namespace
