// The B-tree against a model: random operation sequences on several node
// sizes with the checker after each step, the split of a full root, and
// faults at every write and allocation of an insert and a delete.
#include "data/keyed_index.h"

#include <map>
#include <random>
#include <set>

#include "data/keyed_test_support.h"
#include "support/text_test_support.h"

using vytest::UString;
using vytest::UText;
using vytest::Utf8;

namespace {

using Model = std::set<std::pair<std::string, int32_t>>;

class KeyedIndexTest : public KeyedFileTest {
 protected:
  std::vector<CheckedEntry> Entries(const Model& model) {
    std::vector<CheckedEntry> out;
    for (auto& [k, v] : model) out.push_back({k, v});
    return out;
  }
  // The bytes of a file of the keys A to F in nodes of four (blocks of 64
  // bytes, keys of 8): a root of one entry over two leaves, at *outRoot.
  std::string TwoLeafFile(int32_t* outRoot) {
    KeyedFile file = Create(64, 16, 4, 8);
    for (const UChar* text : {UTEXT("A"), UTEXT("B"), UTEXT("C"), UTEXT("D"), UTEXT("E"), UTEXT("F")}) {
      int32_t v = 1;
      EXPECT_EQ(KEYRES_INSERTED, Op(file, KEYOP_INSERT, Key(text, 8), &v));
    }
    EXPECT_EQ(0, CloseKeyedFile(file));
    std::string bytes = Bytes();
    const uint8_t* g = (const uint8_t*)bytes.data();
    *outRoot = RecGetI32(g + RecGetI32(g, KFH_KEY_TABLE) + 2, KEYD_ROOT);
    EXPECT_EQ(1, RecGetI16(g + *outRoot, NODE_COUNT));
    return bytes;
  }
  // With bytes as the file, op on key answers that the file is damaged,
  // and the file stays as it was.
  void ExpectDamagedAnswer(const std::string& bytes, int16_t op, const UChar* key) {
    SetBytes(bytes);
    KeyedFile file = Open();
    int32_t v = 1;
    OSErr err = 0;
    EXPECT_EQ(KEYRES_FAILED, Op(file, op, Key(key, 8), &v, &err));
    EXPECT_EQ(KEYED_DAMAGED_RECORD, err);
    EXPECT_EQ(0, CloseKeyedFile(file));
    EXPECT_TRUE(bytes == Bytes());
  }
  // After a fault: the file opens, passes the checker and holds one of the
  // two trees.
  void ExpectOldOrNew(const Model& old, const Model& fresh, int round, int fault, int k) {
    std::string where = "round " + std::to_string(round) + " fault " + std::to_string(fault) +
                        " at " + std::to_string(k);
    KeyedFile file = Open();
    ASSERT_NE(0u, file) << where;
    ASSERT_EQ(0, CloseKeyedFile(file));
    CheckedKeyedFile checked = Check(Bytes());
    ASSERT_TRUE(checked.problems.empty()) << where << ": " << checked.problems[0];
    ASSERT_TRUE(checked.trees[0] == Entries(old) || checked.trees[0] == Entries(fresh)) << where;
  }
  void ExpectTree(const Model& model, const std::string& where) {
    CheckedKeyedFile checked = Check(Bytes());
    ASSERT_TRUE(checked.problems.empty()) << where << ": " << checked.problems[0];
    ASSERT_EQ(Entries(model), checked.trees.at(0)) << where;
  }
};

// Keys compare as text; the model orders them the same way.
struct TextOrder {
  bool operator()(const std::pair<std::string, int32_t>& a,
                  const std::pair<std::string, int32_t>& b) const {
    int c = CompareKeysExact(a.first.data(), b.first.data(), (int16_t)a.first.size());
    return c < 0 || (c == 0 && a.second < b.second);
  }
};

// Write-through flushes every operation; a build holds the writes back
// until a flush, or until the cache passes its limit (a small one flushes
// in the middle of the run).
struct IndexShape {
  int16_t block, capacity, keyBytes;
  int steps;
  bool writeThrough;
  int64_t cacheLimit;
};

class KeyedIndexShapeTest : public KeyedIndexTest, public ::testing::WithParamInterface<IndexShape> {
 protected:
  // The cache limit is global: it goes back to its default even when a case fails.
  void TearDown() override {
    SetKeyedNodeCacheLimit(1 << 30);
    KeyedIndexTest::TearDown();
  }
};

INSTANTIATE_TEST_SUITE_P(
    Shapes, KeyedIndexShapeTest,
    ::testing::Values(IndexShape{512, 12, 128, 1500, true, 1 << 30}, IndexShape{64, 4, 8, 1500, true, 1 << 30},
                      IndexShape{9, 2, 4, 600, true, 1 << 30}, IndexShape{512, 12, 128, 1500, false, 1 << 30},
                      IndexShape{64, 4, 8, 1500, false, 2000}, IndexShape{9, 2, 4, 600, false, 100}),
    [](const ::testing::TestParamInfo<IndexShape>& info) {
      const IndexShape& s = info.param;
      return "Block" + std::to_string(s.block) + (s.writeThrough ? "Through" : "Held") +
             (s.cacheLimit < (1 << 30) ? "SmallCache" : "");
    });

TEST_P(KeyedIndexShapeTest, RandomOperationsAgreeWithAModel) {
  const IndexShape& shape = GetParam();
  KeyedFile file = Create(shape.block, shape.block == 9 ? 4 : 16, shape.capacity, shape.keyBytes);
  ASSERT_NE(0u, file);
  SetKeyedWriteThrough(file, shape.writeThrough);
  SetKeyedNodeCacheLimit(shape.cacheLimit);
  std::mt19937 random(shape.block);
  Model plain;
  std::set<std::pair<std::string, int32_t>, TextOrder> model;
  int units = shape.keyBytes / 2 - 1 > 3 ? 3 : shape.keyBytes / 2 - 1;
  for (int step = 0; step < shape.steps; step++) {
    UString text;
    for (int i = 0; i < 1 + (int)(random() % units); i++) text += (UChar)(u'a' + random() % 5);
    std::string key = Key(text, shape.keyBytes);
    int32_t value = (int32_t)(random() % 7) - 3;
    auto lo = model.lower_bound({key, INT32_MIN}), hi = model.upper_bound({key, INT32_MAX});
    bool has = lo != hi;
    int32_t v = value;
    std::string found;
    int op = (int)(random() % 9);
    OSErr err = 0;
    int16_t res = Op(file, (int16_t)op, key, &v, &err, &found);
    if (model.empty() && (op == KEYOP_DELETE || op == KEYOP_DELETEPAIR)) {
      ASSERT_EQ(kParamErr, err);  // nothing to delete from
      ASSERT_EQ(KEYRES_FAILED, res);
      continue;
    }
    ASSERT_EQ(0, err);
    std::string where = "shape " + std::to_string(shape.block) + (shape.writeThrough ? "" : " held") +
                        " step " + std::to_string(step) + " op " + std::to_string(op);
    switch (op) {
      case KEYOP_INSERT:
        ASSERT_EQ(has ? KEYRES_FOUND : KEYRES_INSERTED, res) << where;
        if (!has) model.insert({key, value});
        break;
      case KEYOP_INSERTPAIR: {
        bool pair = model.count({key, value});
        ASSERT_EQ(pair ? KEYRES_FOUND : KEYRES_INSERTED, res) << where;
        model.insert({key, value});
        break;
      }
      case KEYOP_FIND:
        ASSERT_EQ(has ? KEYRES_FOUND : KEYRES_NOTFOUND, res) << where;
        if (has) {
          ASSERT_TRUE(model.count({key, v})) << where;
        }
        break;
      case KEYOP_DELETE:
        ASSERT_EQ(has ? KEYRES_DELETED : KEYRES_NOTFOUND, res) << where;
        if (has) {
          ASSERT_EQ(1u, model.erase({key, v})) << where;
        }
        break;
      case KEYOP_DELETEPAIR: {
        bool pair = model.count({key, value});
        ASSERT_EQ(pair ? KEYRES_DELETED : KEYRES_NOTFOUND, res) << where;
        model.erase({key, value});
        break;
      }
      default: {
        bool next = op == KEYOP_NEXT || op == KEYOP_NEXTPAIR;
        int32_t probe = op == KEYOP_NEXT ? INT32_MAX : op == KEYOP_PREV ? 0 : value;  // as the tree searches
        auto it = next ? model.upper_bound({key, probe}) : model.lower_bound({key, probe});
        bool exists = next ? it != model.end() : it != model.begin();
        if (!next && exists) --it;
        ASSERT_EQ(exists ? KEYRES_FOUND : KEYRES_NOTFOUND, res) << where;
        if (exists) {
          ASSERT_TRUE(it->first == found) << where;
          ASSERT_EQ(it->second, v) << where;
        }
      }
    }
    if (step % 25 == 0 || step == shape.steps - 1) {
      ASSERT_EQ(0, FlushKeyedFileHeader(file));
      CheckedKeyedFile checked = Check(Bytes());
      ASSERT_TRUE(checked.problems.empty()) << where << ": " << checked.problems[0];
      std::vector<CheckedEntry> want;
      for (auto& [k, val] : model) want.push_back({k, val});
      ASSERT_EQ(want, checked.trees.at(0)) << where;
    }
  }
  // Emptying the tree returns every node's space.
  while (!model.empty()) {
    int32_t v = model.begin()->second;
    ASSERT_EQ(KEYRES_DELETED, Op(file, KEYOP_DELETEPAIR, model.begin()->first, &v));
    model.erase(model.begin());
  }
  EXPECT_EQ(-1, RecGetI32(KeyedFileKeyDescriptor(file, 0), KEYD_ROOT));
  int32_t v = 0;
  OSErr err = 0;
  EXPECT_EQ(KEYRES_FAILED, Op(file, KEYOP_DELETE, Key(UTEXT("a"), shape.keyBytes), &v, &err));
  EXPECT_EQ(kParamErr, err);
  ASSERT_EQ(0, CloseKeyedFile(file));
  CheckedKeyedFile checked = Check(Bytes());
  EXPECT_TRUE(checked.problems.empty());
}

TEST_F(KeyedIndexTest, ThirteenthAscendingKeySplitsTheRoot) {
  KeyedFile file = Create(512, 32, 12, 128);
  for (int i = 1; i <= 13; i++) {
    int32_t v = i;
    UChar text[3] = {(UChar)(u'A' + i / 10), (UChar)(u'0' + i % 10), 0};
    ASSERT_EQ(KEYRES_INSERTED, Op(file, KEYOP_INSERT, Key(text, 128), &v));
  }
  ASSERT_EQ(0, CloseKeyedFile(file));
  std::string bytes = Bytes();
  const uint8_t* b = (const uint8_t*)bytes.data();
  int32_t root = RecGetI32(b + 70 + 512 + 2, KEYD_ROOT);
  ASSERT_EQ(1, RecGetI16(b + root, NODE_COUNT));
  EXPECT_EQ(7, RecGetI32(b + root + NODE_ENTRIES, ENTRY_VALUE));  // the promoted 7th key
  for (int32_t child : {RecGetI32(b + root, NODE_LEFTMOST), RecGetI32(b + root + NODE_ENTRIES, ENTRY_CHILD)})
    EXPECT_EQ(6, RecGetI16(b + child, NODE_COUNT));
  EXPECT_TRUE(Check(bytes).problems.empty());
  // The keys hold the build's text: host 6 has a file of its own.
  const std::string name = kHostVersion == 6 ? "split_13_host6.bin" : "split_13.bin";
  std::ifstream in(std::string(VY_SOURCE_DIR) + "/testdata/keyed/" + name, std::ios::binary);
  std::string fixture(std::istreambuf_iterator<char>(in), {});
  if (getenv("VY_SAVE_SPLIT")) std::ofstream(getenv("VY_SAVE_SPLIT"), std::ios::binary) << bytes;
  EXPECT_TRUE(fixture == bytes) << "differs from testdata/keyed/" << name;
}

// A build's keys in order fill their nodes: each append starts a new node
// at the right edge, and the settling leaves a tree the checker passes,
// holding every key, with far fewer nodes than half-full splits give.
// Keys out of order among them still go where they belong. Both key
// lengths of the builds: 1638-byte nodes, and host 6's 870-byte ones.
TEST_F(KeyedIndexTest, AppendsInABuildFillTheirNodesAndSettleSound) {
  struct Case {
    int count;
    int strayEvery;  // 0: all in order
    bool appends;
    int16_t keyBytes;
  };
  int32_t plainFree = 0, plainEnd = 0;
  for (Case c : {Case{3000, 0, false, 128}, Case{3000, 0, true, 128}, Case{3000, 7, true, 128},
                 Case{13, 0, true, 128}, Case{14, 0, true, 128}, Case{157, 0, true, 128},
                 Case{3000, 0, false, 64}, Case{3000, 0, true, 64}, Case{3000, 5, true, 64},
                 Case{25, 0, true, 64}}) {
    std::string where = std::to_string(c.count) + (c.appends ? " appends" : " plain") + " stray " +
                        std::to_string(c.strayEvery) + " key " + std::to_string(c.keyBytes);
    drives.Write(path, "");
    KeyedFile file = Create(512, 32, 12, c.keyBytes);
    ASSERT_NE(0u, file);
    SetKeyedWriteThrough(file, false);
    if (c.appends) {
      ASSERT_EQ(0, BeginIndexAppends(file));
    }
    Model model;
    std::set<std::string> seen;
    std::mt19937 random(c.count);
    for (int i = 0; i < c.count; i++) {
      int n = c.strayEvery && i % c.strayEvery == 0 ? (int)(random() % 100000) * 2 + 1 : i * 2;
      char text[16];
      snprintf(text, sizeof text, "K%07d", n);
      UString units;
      for (const char* p = text; *p; p++) units += (UChar)*p;
      std::string key = Key(units, c.keyBytes);
      int32_t v = i;
      bool has = seen.count(key) != 0;
      ASSERT_EQ(has ? KEYRES_FOUND : KEYRES_INSERTED, Op(file, KEYOP_INSERT, key, &v)) << where;
      if (!has) model.insert({key, i}), seen.insert(key);
    }
    if (c.appends) {
      ASSERT_EQ(0, SettleIndexRightEdge(file, 0)) << where;
    }
    ASSERT_EQ(0, CloseKeyedFile(file));
    ExpectTree(model, where);
    std::string bytes = Bytes();
    int32_t end = RecGetI32((const uint8_t*)bytes.data(), KFH_USED_END);
    int32_t free = RecGetI32((const uint8_t*)bytes.data(), KFH_FREE_BLOCKS);
    if (!c.appends) plainEnd = end, plainFree = free;
    if (c.count == 3000 && c.appends && !c.strayEvery) {
      // 12 entries a node against 6.
      int32_t used = (end - 70) / 512 - free, plainUsed = (plainEnd - 70) / 512 - plainFree;
      EXPECT_LT(used * 10, plainUsed * 6) << where << ": " << used << " blocks against " << plainUsed;
    }
  }
}

#ifndef NDEBUG
// The B-tree has one working context: a comparison that starts another
// operation would overwrite the one in progress, and is stopped.
KeyedFile gReenteredFile = 0;
int16_t ReenteringCompare(const void* a, const void* b, int16_t keyBytes) {
  char key[8] = "b";
  void* k = key;
  int16_t op = KEYOP_FIND;
  int32_t value = 0;
  (void)KeyedIndexOp(gReenteredFile, 0, &op, &value, &k, 8, CompareKeysExact);
  return CompareKeysExact(a, b, keyBytes);
}

TEST_F(KeyedIndexTest, AnOperationStartedInsideAnotherIsStopped) {
  gReenteredFile = Create(64, 4, 4, 8);
  ASSERT_NE(0u, gReenteredFile);
  int32_t v = 1;
  ASSERT_EQ(KEYRES_INSERTED, Op(gReenteredFile, KEYOP_INSERT, Key(UTEXT("a"), 8), &v));
  std::string key = Key(UTEXT("a"), 8);
  EXPECT_DEATH(
      {
        void* k = key.data();
        int16_t op = KEYOP_FIND;
        int32_t value = 0;
        (void)KeyedIndexOp(gReenteredFile, 0, &op, &value, &k, 8, ReenteringCompare);
      },
      "not re-entrant");
  ASSERT_EQ(0, CloseKeyedFile(gReenteredFile));
}
#endif

// Each fault hits one write (or allocation) of one operation; reopened, the
// file must pass the checker and hold the tree before or after it.
TEST_F(KeyedIndexTest, FaultsAtEveryWriteLeaveTheOldOrTheNewTree) {
  std::mt19937 random(7);
  Model model;
  KeyedFile file = Create(64, 4, 4, 8);
  for (int i = 0; i < 40; i++) {
    int32_t v = (int32_t)(random() % 1000);
    std::string key = Key(UString(1, (UChar)(u'A' + i % 26)) + (UChar)(u'a' + i / 26), 8);
    if (Op(file, KEYOP_INSERTPAIR, key, &v) == KEYRES_INSERTED) model.insert({key, v});
  }
  ASSERT_EQ(0, CloseKeyedFile(file));
  std::string start = Bytes();
  enum Fault { kFail, kShort, kStop, kMemory };
  for (int round = 0; round < 24; round++) {
    bool insert = round % 2 == 0;
    std::string key = insert ? Key(UString(1, (UChar)(u'A' + random() % 26)) + UTEXT("z"), 8)
                             : std::next(model.begin(), random() % model.size())->first;
    int32_t value = insert ? round : std::next(model.begin(), 0)->second;
    if (!insert) value = model.lower_bound({key, INT32_MIN})->second;
    Model after = model;
    if (insert) after.insert({key, value});
    else after.erase({key, value});
    // The writes of the operation and of the close that follows it.
    SetBytes(start);
    file = Open();
    int before = vyhost::WritesDone();
    int32_t probe = value;
    Op(file, insert ? KEYOP_INSERTPAIR : KEYOP_DELETEPAIR, key, &probe);
    ASSERT_EQ(0, CloseKeyedFile(file));
    int writes = vyhost::WritesDone() - before;
    ASSERT_GT(writes, 0);
    for (Fault fault : {kFail, kShort, kStop, kMemory}) {
      for (int k = 1; k <= (fault == kMemory ? 40 : writes); k++) {
        SetBytes(start);
        file = Open();
        if (fault == kFail) vyhost::FailWrite(k);
        if (fault == kShort) vyhost::FailWrite(k, 7);
        if (fault == kStop) vyhost::StopAtWrite(k);
        if (fault == kMemory) vyhost::FailAllocation(k);
        int32_t v = value;
        OSErr err = 0;
        Op(file, insert ? KEYOP_INSERTPAIR : KEYOP_DELETEPAIR, key, &v, &err);
        (void)CloseKeyedFile(file);  // the fault may hit the close; the reopen judges
        vyhost::FailWrite(0);
        vyhost::StopAtWrite(0);
        vyhost::FailAllocation(0);
        vyhost::ClearMisuses();
        ExpectOldOrNew(model, after, round, fault, k);
        if (HasFatalFailure()) return;
        if (fault == kMemory && err == 0) break;
      }
    }
    SetBytes(start);
    file = Open();
    int32_t v = value;
    Op(file, insert ? KEYOP_INSERTPAIR : KEYOP_DELETEPAIR, key, &v);
    ASSERT_EQ(0, CloseKeyedFile(file));
    model = after;
    start = Bytes();
  }
}

// A build holds its writes until the flush at the close: a fault at any
// write, during the operations or the flush, leaves the tree before the
// batch or the tree after every operation that succeeded.
TEST_F(KeyedIndexTest, FaultsInAHeldBackBatchLeaveTheTreeBeforeOrAfterIt) {
  std::mt19937 random(11);
  Model model;
  KeyedFile file = Create(64, 4, 4, 8);
  for (int i = 0; i < 60; i++) {
    int32_t v = i;
    std::string key = Key(UString(1, (UChar)(u'A' + i % 26)) + (UChar)(u'a' + i / 26), 8);
    if (Op(file, KEYOP_INSERTPAIR, key, &v) == KEYRES_INSERTED) model.insert({key, v});
  }
  ASSERT_EQ(0, CloseKeyedFile(file));
  std::string start = Bytes();
  enum Fault { kNone, kFail, kShort, kStop, kMemory };
  for (int round = 0; round < 6; round++) {
    // Inserts and deletes, enough to split, merge and move the root.
    std::vector<std::pair<bool, std::pair<std::string, int32_t>>> ops;
    Model scratch = model;
    for (int i = 0; i < 12; i++) {
      bool insert = scratch.size() < 10 || random() % 2;
      std::pair<std::string, int32_t> entry;
      if (insert) {
        entry = {Key(UString(1, (UChar)(u'A' + random() % 26)) + UTEXT("z"), 8), round * 100 + i};
        scratch.insert(entry);
      } else {
        entry = *std::next(scratch.begin(), random() % scratch.size());
        scratch.erase(entry);
      }
      ops.push_back({insert, entry});
    }
    // Runs the batch with one fault; the tree the successful operations make.
    auto run = [&](Fault fault, int k, Model* done) {
      SetBytes(start);
      KeyedFile f = Open();
      SetKeyedWriteThrough(f, false);
      if (fault == kFail) vyhost::FailWrite(k);
      if (fault == kShort) vyhost::FailWrite(k, 7);
      if (fault == kStop) vyhost::StopAtWrite(k);
      if (fault == kMemory) vyhost::FailAllocation(k);
      *done = model;
      for (auto& [insert, entry] : ops) {
        int32_t v = entry.second;
        OSErr err = 0;
        int16_t res = Op(f, insert ? KEYOP_INSERTPAIR : KEYOP_DELETEPAIR, entry.first, &v, &err);
        if (res == KEYRES_INSERTED) done->insert(entry);
        if (res == KEYRES_DELETED) done->erase(entry);
      }
      OSErr closed = CloseKeyedFile(f);
      vyhost::FailWrite(0);
      vyhost::StopAtWrite(0);
      vyhost::FailAllocation(0);
      vyhost::ClearMisuses();
      return closed;
    };
    int before = vyhost::WritesDone();
    Model after;
    ASSERT_EQ(0, run(kNone, 0, &after));
    ASSERT_EQ(scratch, after);
    const std::string finished = Bytes();
    int writes = vyhost::WritesDone() - before;
    for (Fault fault : {kFail, kShort, kStop, kMemory}) {
      for (int k = 1; k <= (fault == kMemory ? 60 : writes); k++) {
        Model done;
        run(fault, k, &done);
        ExpectOldOrNew(model, done, round, fault, k);
        if (HasFatalFailure()) return;
      }
    }
    model = after;
    start = finished;
  }
}

// A damaged file can link back on itself where no search goes: in the
// neighbour that balancing reads. Root {M} over the leaves {A5, AB} and
// {N, O, P, Q}; the second leaf is made an inner node whose children are
// itself, or the root. Deleting A5 borrows from it: the operation answers
// damaged and writes nothing.
TEST_F(KeyedIndexTest, ANeighbourLinkingBackAnswersDamaged) {
  for (bool toItself : {true, false}) {
    SCOPED_TRACE(toItself ? "its own child" : "the root's child and parent");
    KeyedFile file = Create(64, 16, 4, 8);
    for (const UChar* text : {UTEXT("A5"), UTEXT("AB"), UTEXT("M"), UTEXT("N"), UTEXT("O"), UTEXT("P"), UTEXT("Q")}) {
      int32_t v = 1;
      ASSERT_EQ(KEYRES_INSERTED, Op(file, KEYOP_INSERT, Key(text, 8), &v));
    }
    ASSERT_EQ(0, CloseKeyedFile(file));
    std::string bytes = Bytes();
    uint8_t* b = (uint8_t*)bytes.data();
    int32_t root = RecGetI32(b + RecGetI32(b, KFH_KEY_TABLE) + 2, KEYD_ROOT);
    ASSERT_EQ(1, RecGetI16(b + root, NODE_COUNT));
    int32_t right = RecGetI32(b + root + NODE_ENTRIES, ENTRY_CHILD);
    ASSERT_EQ(4, RecGetI16(b + right, NODE_COUNT));
    for (int i = 0; i <= 4; i++) {
      int32_t at = i == 0 ? right + NODE_LEFTMOST : right + NODE_ENTRIES + (i - 1) * 16 + ENTRY_CHILD;
      RecPutI32(b, at, toItself ? right : root);
    }
    ExpectDamagedAnswer(bytes, KEYOP_DELETE, UTEXT("A5"));
  }
}

// An inner node whose child lies anywhere a node cannot is refused when it
// is read, by a search as by a change, and the file stays as it was.
TEST_F(KeyedIndexTest, AChildOutsideTheFilesNodeSpaceAnswersDamaged) {
  int32_t root = 0;
  const std::string good = TwoLeafFile(&root);
  const uint8_t* g = (const uint8_t*)good.data();
  const int32_t end = RecGetI32(g, KFH_USED_END);
  // A node takes two blocks of 64 bytes.
  for (int32_t child : {70, 71, 6, -5, end, end - 64}) {
    SCOPED_TRACE(child);
    std::string bytes = good;
    RecPutI32((uint8_t*)bytes.data() + root, NODE_ENTRIES + ENTRY_CHILD, child);
    for (int16_t op : {KEYOP_FIND, KEYOP_DELETE}) ExpectDamagedAnswer(bytes, op, UTEXT("A"));
  }
}

// A leaf with a child anywhere among its entries (the last of an odd count
// too) is refused when a search reads it.
TEST_F(KeyedIndexTest, ALeafWithAChildAnswersDamaged) {
  int32_t root = 0;
  const std::string good = TwoLeafFile(&root);
  const uint8_t* g = (const uint8_t*)good.data();
  const struct {
    int32_t leaf;
    const UChar* key;  // found in that leaf
  } leaves[] = {{RecGetI32(g + root, NODE_LEFTMOST), UTEXT("A")},
                {RecGetI32(g + root, NODE_ENTRIES + ENTRY_CHILD), UTEXT("F")}};
  int32_t odd = 0;
  for (const auto& leaf : leaves) {
    ASSERT_EQ(-1, RecGetI32(g + leaf.leaf, NODE_LEFTMOST));
    const int32_t count = RecGetI16(g + leaf.leaf, NODE_COUNT);
    odd += count % 2;
    for (int32_t i = 1; i <= count; i++) {
      SCOPED_TRACE(i);
      std::string bytes = good;
      RecPutI32((uint8_t*)bytes.data() + leaf.leaf, NODE_ENTRIES + (i - 1) * 16 + ENTRY_CHILD, root);
      ExpectDamagedAnswer(bytes, KEYOP_FIND, leaf.key);
    }
  }
  EXPECT_GT(odd, 0) << "a leaf of an odd count";
}

// A search key shorter than the file's is padded with zeros, whatever the
// search before it left in its place.
TEST_F(KeyedIndexTest, AShortSearchKeyIsPaddedWithZeros) {
  KeyedFile file = Create(64, 16, 4, 8);
  int32_t v = 7;
  ASSERT_EQ(KEYRES_INSERTED, Op(file, KEYOP_INSERT, Key(UTEXT("AB"), 8), &v));
  v = 0;
  EXPECT_EQ(KEYRES_NOTFOUND, Op(file, KEYOP_FIND, Key(UTEXT("ABCD"), 8), &v));
  v = 0;
  EXPECT_EQ(KEYRES_FOUND, Op(file, KEYOP_FIND, Key(UTEXT("AB"), 4), &v));
  EXPECT_EQ(7, v);
  EXPECT_EQ(0, CloseKeyedFile(file));
}

// A step hands back a key block the caller can copy at the length it asked
// with, whatever key length the file has: here the file's keys are 4
// bytes, the caller's 128.
TEST_F(KeyedIndexTest, AFoundKeyHoldsWhatTheCallerAskedFor) {
  KeyedFile file = Create(64, 16, 4, 4);
  int32_t v = 7;
  ASSERT_EQ(KEYRES_INSERTED, Op(file, KEYOP_INSERT, Key(UTEXT("AB"), 4), &v));
  std::string caller = Key(UTEXT(""), 128);
  void* k = caller.data();
  int16_t code = KEYOP_NEXT;
  ASSERT_EQ(0, KeyedIndexOp(file, 0, &code, &v, &k, 128, CompareKeysExact));
  ASSERT_EQ(KEYRES_FOUND, code);
  ASSERT_NE((void*)caller.data(), k);
  EXPECT_GE(HostGetPointerSize(k), 128);
  EXPECT_TRUE(Key(UTEXT("AB"), 128) == std::string((const char*)k, 128));
  HostDisposePointer(k);
  EXPECT_EQ(0, CloseKeyedFile(file));
}

// Long runs of searches go through the tree's upper levels held in one
// array: every key (those held in the upper levels too) and every gap
// between them answers as the model says, before and after changes that
// make the array again.
TEST_F(KeyedIndexTest, LongRunsOfSearchesAnswerAsTheTreeDoes) {
  struct Shape {
    int16_t block, capacity, keyBytes;
    int keys;
  } shapes[] = {{64, 4, 8, 3000}, {512, 12, 128, 6000}};
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.block);
    drives.Write(path, "");
    KeyedFile file = Create(shape.block, 16, shape.capacity, shape.keyBytes);
    ASSERT_NE(0u, file);
    SetKeyedWriteThrough(file, false);
    std::map<std::string, int32_t> model;
    auto text = [](int i) {
      UString t;
      for (int k = 0; k < 3; k++, i /= 26) t += (UChar)(u'a' + i % 26);
      return t;
    };
    std::mt19937 random(3);
    for (int i = 0; i < shape.keys; i++) {
      std::string key = Key(text((int)(random() % 17576)), shape.keyBytes);
      int32_t v = i;
      int16_t res = Op(file, KEYOP_INSERT, key, &v);
      ASSERT_EQ(model.count(key) ? KEYRES_FOUND : KEYRES_INSERTED, res);
      model.emplace(key, i);
    }
    for (int round = 0; round < 3; round++) {
      // Past the run that makes the array, every key and a key beside it.
      for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < 17576; i += pass ? 1 : 7) {
          std::string key = Key(text(i), shape.keyBytes);
          int32_t v = -1;
          auto it = model.find(key);
          ASSERT_EQ(it != model.end() ? KEYRES_FOUND : KEYRES_NOTFOUND, Op(file, KEYOP_FIND, key, &v)) << i;
          if (it != model.end()) {
            ASSERT_EQ(it->second, v) << i;
          }
        }
      }
      // Changes drop the array: a key removed is gone, one added is found.
      for (int k = 0; k < 50 && !model.empty(); k++) {
        auto it = std::next(model.begin(), (long)(random() % model.size()));
        int32_t v = it->second;
        ASSERT_EQ(KEYRES_DELETED, Op(file, KEYOP_DELETEPAIR, it->first, &v));
        model.erase(it);
        std::string key = Key(text((int)(random() % 17576)), shape.keyBytes);
        v = 100000 + k;
        if (Op(file, KEYOP_INSERT, key, &v) == KEYRES_INSERTED) model.emplace(key, v);
      }
    }
    ASSERT_EQ(0, CloseKeyedFile(file));
    ExpectTree(Model(model.begin(), model.end()), "after the searches");
  }
}

}  // namespace
