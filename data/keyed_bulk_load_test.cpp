// The bottom-up fill of a key: every size around the node and level
// boundaries gives a tree the independent checker passes, holding the keys
// in order, that the B-tree then finds, inserts into and deletes from.
#include "data/keyed_bulk_load.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "data/index_record.h"
#include "data/keyed_node_cache.h"
#include "data/keyed_test_support.h"
#include "host/files/files.h"

namespace {

class KeyedBulkLoadTest : public KeyedFileTest {
 protected:
  static std::string NumberedKey(int i, int keyBytes) {
    char text[16];
    snprintf(text, sizeof text, "k%07d", i);
    UString units;
    for (const char* c = text; *c; c++) units += (UChar)*c;
    return Key(units, keyBytes);
  }
  // Loads count keys (keyOf(i), NumberedKey by default) into a fresh file
  // and reopens it; the file's bytes.
  std::string Load(int count, int16_t block, int16_t capacity, int16_t keyBytes,
                   const std::function<std::string(int)>& keyOf = nullptr) {
    KeyedFile file = Create(block, 16, capacity, keyBytes);
    EXPECT_NE(0u, file);
    SetKeyedWriteThrough(file, false);
    SetKeyedFileUnfinished(file, true);
    KeyedBulkLoad* load = nullptr;
    EXPECT_EQ(0, BeginKeyedBulkLoad(file, 0, &load));
    for (int i = 0; i < count && load; i++) {
      std::string key = keyOf ? keyOf(i) : NumberedKey(i, keyBytes);
      EXPECT_EQ(0, AppendKeyedEntry(load, (const uint8_t*)key.data(), 1000 + i)) << i;
    }
    EXPECT_EQ(0, FinishKeyedBulkLoad(load));
    DisposeKeyedBulkLoad(&load);
    EXPECT_EQ(nullptr, load);
    EXPECT_EQ(0, CloseKeyedFile(file));
    return Bytes();
  }
  void TearDown() override {
    SetNodeCacheLimit((int64_t)32 << 20);
    KeyedFileTest::TearDown();
  }
  // Finds key i of a loaded file; the file reads it took.
  static int Find(KeyedFile file, int i, int keyBytes) {
    int before = vyhost::ReadsDone();
    int32_t value = 0;
    EXPECT_EQ(KEYRES_FOUND, Op(file, KEYOP_FIND, NumberedKey(i, keyBytes), &value)) << i;
    EXPECT_EQ(1000 + i, value) << i;
    return vyhost::ReadsDone() - before;
  }
};

TEST_F(KeyedBulkLoadTest, EverySizeGivesASoundTreeOfTheKeysInOrder) {
  struct Shape {
    int16_t block, capacity, keyBytes;
  };
  // 12 entries a node as in a data/index file, and 2 (the smallest), whose
  // levels are many and whose right edges empty out most often.
  for (Shape shape : {Shape{512, 12, 128}, Shape{64, 2, 16}}) {
    int c = shape.capacity;
    for (int count : {0, 1, c - 1, c, c + 1, c * (c + 1), c * (c + 1) + 1, (c + 1) * (c + 1) * (c + 1) - 1,
                      (c + 1) * (c + 1) * (c + 1), 3001}) {
      SCOPED_TRACE("capacity " + std::to_string(c) + ", " + std::to_string(count) + " keys");
      CheckedKeyedFile checked = Check(Load(count, shape.block, shape.capacity, shape.keyBytes));
      EXPECT_EQ(std::vector<std::string>{}, checked.problems);
      ASSERT_EQ(1u, checked.trees.size());
      ASSERT_EQ((size_t)count, checked.trees[0].size());
      for (int i = 0; i < count; i++) {
        ASSERT_EQ(NumberedKey(i, shape.keyBytes), checked.trees[0][i].key) << i;
        ASSERT_EQ(1000 + i, checked.trees[0][i].value) << i;
      }
    }
  }
}

TEST_F(KeyedBulkLoadTest, TheLoadedTreeWorksAsAnyOther) {
  (void)Load(500, 512, 12, 128);
  KeyedFile file = Open();
  ASSERT_NE(0u, file);
  for (int i : {0, 1, 250, 499}) {
    int32_t value = 0;
    EXPECT_EQ(KEYRES_FOUND, Op(file, KEYOP_FIND, NumberedKey(i, 128), &value)) << i;
    EXPECT_EQ(1000 + i, value);
  }
  int32_t value = 7;
  EXPECT_EQ(KEYRES_INSERTED, Op(file, KEYOP_INSERT, Key(UText(u"k0000250a"), 128), &value));
  value = 0;
  EXPECT_EQ(KEYRES_DELETED, Op(file, KEYOP_DELETE, NumberedKey(499, 128), &value));
  EXPECT_EQ(0, CloseKeyedFile(file));
  CheckedKeyedFile checked = Check(Bytes());
  EXPECT_EQ(std::vector<std::string>{}, checked.problems);
  ASSERT_EQ(1u, checked.trees.size());
  EXPECT_EQ(500u, checked.trees[0].size());
}

// A long run of finds comes to go through every level above the leaves in
// memory. Finds among a few keys touch few leaves, so that nearly all their
// reads are those levels', which the load laid out side by side to be read
// a clump at a time (one by one they would be some 3,300 reads).
TEST_F(KeyedBulkLoadTest, ALongRunOfFindsReadsTheUpperLevelsAClumpAtATime) {
  (void)Load(20000, 64, 2, 16);  // some 6,700 leaves under 3,300 nodes
  KeyedFile file = Open();
  ASSERT_NE(0u, file);
  std::mt19937 random(5);
  int reads = 0;
  for (int n = 0; n < 5000; n++) reads += Find(file, (int)(random() % 200), 16);
  EXPECT_LT(reads, 600);
  // Every key still answers, through the levels held in memory.
  for (int i = 0; i < 20000; i += 7) (void)Find(file, i, 16);
  EXPECT_EQ(0, CloseKeyedFile(file));
}

// With no room for the nodes it reads, a long run of finds still comes to
// read one node a find, the leaf: the levels above are all in memory.
TEST_F(KeyedBulkLoadTest, ALongRunOfFindsComesToReadOnlyTheLeaf) {
  (void)Load(20000, 64, 2, 16);
  SetNodeCacheLimit(0);
  KeyedFile file = Open();
  ASSERT_NE(0u, file);
  std::mt19937 random(6);
  int early = 0, late = 0;
  for (int n = 0; n < 6000; n++) {
    int reads = Find(file, (int)(random() % 20000), 16);
    if (n >= 300 && n < 400) early += reads;
    if (n >= 5000) late += reads;
  }
  EXPECT_GT(early, 100) << "the levels join as the run goes on, not all at its start";
  EXPECT_LE(late, 1000);
  EXPECT_EQ(0, CloseKeyedFile(file));
}

// The exact comparison, counted, with the index's prefixes of its keys.
int gComparisons = 0;
int16_t CountedExact(const void* a, const void* b, int16_t keyBytes) {
  gComparisons++;
  return CompareKeysExact(a, b, keyBytes);
}
bool ExactPrefix(const void* key, int16_t keyBytes, uint64_t outPrefix[2]) {
  return AsciiKeyPrefix((const UChar*)key, keyBytes / (int32_t)sizeof(UChar), false, outPrefix);
}

// Finds through the levels in memory answer as the keys' own comparison
// does, whether they halve the keys or their prefixes: short keys, keys
// alike past the units a prefix holds, keys some of which have a unit no
// prefix holds (the levels then halve the keys), and keys between, before
// and after them all. Where the prefixes tell the keys apart they spare
// most comparisons, elsewhere they cost none.
TEST_F(KeyedBulkLoadTest, FindsByKeyPrefixAnswerAsFindsByKey) {
  constexpr int kCount = 6000, kKeyBytes = 96;
  struct Keys {
    const char* stem;
    int other;  // every other-th key ends in a unit past ASCII
    bool apart;  // the prefixes tell the keys apart
  } sets[] = {{"k", 0, true}, {"a-stem-that-runs-past-the-prefix-", 0, false}, {"k", 7, false}};
  for (const Keys& set : sets) {
    // Loaded keys have even numbers, odd ones lie between.
    auto keyOf = [&](int number, bool other) {
      char text[64];
      snprintf(text, sizeof text, "%s%07d", set.stem, number);
      UString units;
      for (const char* c = text; *c; c++) units += (UChar)*c;
      if (other) units += (UChar)0xE9;
      return Key(units, kKeyBytes);
    };
    auto loaded = [&](int i) { return keyOf(2 * i, set.other && i % set.other == 0); };
    int comparisons[2] = {};
    for (bool prefixes : {false, true}) {
      SCOPED_TRACE(std::string(set.stem) + (set.other ? " with others" : "") + (prefixes ? ", prefixes" : ""));
      SetKeyPrefix(CountedExact, prefixes ? ExactPrefix : nullptr);
      (void)Load(kCount, 1024, 6, kKeyBytes, loaded);
      KeyedFile file = Open();
      ASSERT_NE(0u, file);
      std::mt19937 random(7);
      auto find = [&](const std::string& key, int32_t* value) {
        return Op(file, KEYOP_FIND, key, value, nullptr, nullptr, CountedExact);
      };
      int32_t value = 0;
      for (int n = 0; n < 3000; n++) (void)find(loaded((int)(random() % kCount)), &value);
      gComparisons = 0;
      for (int i = 0; i < kCount; i++) {
        value = 0;
        ASSERT_EQ(KEYRES_FOUND, find(loaded(i), &value)) << i;
        EXPECT_EQ(1000 + i, value) << i;
        EXPECT_EQ(KEYRES_NOTFOUND, find(keyOf(2 * i + 1, false), &value)) << i;
      }
      comparisons[prefixes] = gComparisons;
      EXPECT_EQ(KEYRES_NOTFOUND, find(Key(UString(1, (UChar)'a'), kKeyBytes), &value));
      EXPECT_EQ(KEYRES_NOTFOUND, find(Key(UString(3, (UChar)'z'), kKeyBytes), &value));
      EXPECT_EQ(0, CloseKeyedFile(file));
    }
    if (set.apart) {
      EXPECT_LT(2 * comparisons[1], comparisons[0]) << set.stem;
    } else {
      EXPECT_LE(comparisons[1], comparisons[0] + kCount) << set.stem;
    }
  }
  SetKeyPrefix(CountedExact, nullptr);
}

// Finds through the levels in memory remember where each leaf's copy was;
// steps through the leaves then put the whole nodes in the copies' place
// (whose memory holds other leaves' copies after that): finds still answer
// right.
TEST_F(KeyedBulkLoadTest, FindsAnswerRightAfterStepsTookTheCopiesPlace) {
  (void)Load(20000, 512, 6, 64);  // short keys: leaves are kept as copies
  KeyedFile file = Open();
  ASSERT_NE(0u, file);
  std::mt19937 random(8);
  for (int n = 0; n < 20000; n++) (void)Find(file, (int)(random() % 2000), 64);
  for (int i = 0; i < 2000; i += 3) {
    int32_t value = 1000 + i;
    std::string next;
    ASSERT_EQ(KEYRES_FOUND, Op(file, KEYOP_NEXT, NumberedKey(i, 64), &value, nullptr, &next)) << i;
    EXPECT_EQ(1001 + i, value);
  }
  for (int n = 0; n < 20000; n++) (void)Find(file, (int)(random() % 20000), 64);
  EXPECT_EQ(0, CloseKeyedFile(file));
}

TEST_F(KeyedBulkLoadTest, OnlyAnEmptyKeyIsFilled) {
  KeyedFile file = Create(512, 16, 12, 128);
  ASSERT_NE(0u, file);
  int32_t value = 1;
  EXPECT_EQ(KEYRES_INSERTED, Op(file, KEYOP_INSERT, NumberedKey(1, 128), &value));
  KeyedBulkLoad* load = nullptr;
  EXPECT_EQ(kParamErr, BeginKeyedBulkLoad(file, 0, &load));
  EXPECT_EQ(nullptr, load);
  EXPECT_EQ(kParamErr, BeginKeyedBulkLoad(file, 1, &load)) << "no second key";
  EXPECT_EQ(0, CloseKeyedFile(file));
}

}  // namespace
