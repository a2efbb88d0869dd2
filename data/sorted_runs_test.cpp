// Sorting through spilled runs: the order is the same however the records
// fall into chunks, the zero bytes a record ends with come back, the spill
// file goes with the sort, and only a spill file's own leftover is removed.
#include "data/sorted_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "data/keyed_file.h"
#include "host/testkit/plugin_test.h"
#include "host/testkit/temp_drives.h"
#include "support/files.h"
#include "support/host_interface.h"

namespace {

constexpr int32_t kBytes = 24;

// Bytes 0-3 sort (many equal), 4-7 hold a unique number; some records end
// in runs of zeros, one is all zero.
int Order(const uint8_t* a, const uint8_t* b, void*) { return std::memcmp(a, b, 8); }
void Prefix(const uint8_t* record, void*, uint64_t* out) {
  // Only the first byte, and no word at all for odd ones.
  out[0] = record[0];
  out[1] = record[0] % 2;
}

class SortedRunsTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    ASSERT_TRUE(drives.Map("D"));
    ASSERT_EQ(kFileNotFoundErr, MakeFileSpec(&spill, 0, 0, path, SPEC_LITERAL));
  }
  bool SpillExists() { return std::filesystem::exists(drives.Real(path)); }
  TempDrives drives;
  const char* path = "D:\\cat.txt~s";
  FileSpec spill;
};

TEST_F(SortedRunsTest, AnyChunkingGivesTheSameOrder) {
  std::mt19937 random(5);
  std::vector<std::string> records;
  for (int i = 0; i < 2000; i++) {
    std::string r(kBytes, '\0');
    for (int k = 0; k < 4; k++) r[k] = (char)(random() % 3);
    std::memcpy(&r[4], &i, 4);
    int tail = (int)(random() % kBytes);
    for (int k = 8; k < tail; k++) r[k] = (char)(1 + random() % 200);
    records.push_back(r);
  }
  records[17] = std::string(kBytes, '\0');  // record 0 is the other with number 0
  records[0][0] = 1;
  struct Case {
    int count;
    int64_t memory;
    RunPrefix prefix;
    bool spills;
  };
  for (Case c : {Case{0, 1 << 20, nullptr, false}, Case{1, 1 << 20, Prefix, false},
                 Case{2000, 1 << 20, Prefix, false}, Case{2000, 1 << 20, nullptr, false},
                 Case{2000, 3000, nullptr, true}, Case{2000, 3000, Prefix, true}, Case{2000, 10, nullptr, true}}) {
    SCOPED_TRACE(std::to_string(c.count) + " records in " + std::to_string(c.memory) + " bytes");
    SortedRuns* runs = nullptr;
    ASSERT_EQ(0, NewSortedRuns(&runs, kBytes, c.memory, &spill, Order, c.prefix, nullptr));
    for (int i = 0; i < c.count; i++) {
      uint8_t* slot = nullptr;
      ASSERT_EQ(0, AddSortedRecord(runs, &slot));
      std::memcpy(slot, records[i].data(), kBytes);
    }
    ASSERT_EQ(0, StartSortedReading(runs));
    EXPECT_EQ(c.spills, SpillExists());
    std::vector<std::string> expected(records.begin(), records.begin() + c.count), got;
    std::sort(expected.begin(), expected.end(),
              [](const std::string& a, const std::string& b) { return std::memcmp(a.data(), b.data(), 8) < 0; });
    for (;;) {
      const uint8_t* r = nullptr;
      ASSERT_EQ(0, NextSortedRecord(runs, &r));
      if (!r) break;
      got.emplace_back((const char*)r, kBytes);
    }
    EXPECT_EQ(expected, got);
    DisposeSortedRuns(&runs);
    EXPECT_EQ(nullptr, runs);
    EXPECT_FALSE(SpillExists());
  }
}

TEST_F(SortedRunsTest, OnlyASpillFilesOwnLeftoverIsRemoved) {
  struct Case {
    std::string bytes;
    OSErr result;
    bool removed;
  };
  for (const Case& c : {Case{std::string("VYRUNS1\0run", 11), 0, true}, Case{"", 0, true},
                        Case{"VYRUNS", KEYED_BAD_HEADER, false}, Case{"Someone's notes", KEYED_BAD_HEADER, false}}) {
    SCOPED_TRACE(c.bytes);
    drives.Write(path, c.bytes);
    FileSpec spec;
    ASSERT_EQ(0, MakeFileSpec(&spec, 0, 0, path, SPEC_LITERAL));
    EXPECT_EQ(c.result, RemoveLeftoverRuns(&spec));
    EXPECT_EQ(!c.removed, SpillExists());
    // A sort that must spill fails on a file it does not own, and leaves it.
    SortedRuns* runs = nullptr;
    ASSERT_EQ(0, NewSortedRuns(&runs, kBytes, 10, &spec, Order, nullptr, nullptr));
    uint8_t* slot = nullptr;
    OSErr err = 0;
    for (int i = 0; i < 4 && err == 0; i++) err = AddSortedRecord(runs, &slot);
    EXPECT_EQ(c.removed ? 0 : KEYED_BAD_HEADER, err);
    DisposeSortedRuns(&runs);
    if (!c.removed) {
      EXPECT_EQ(c.bytes, drives.Read(path));
    }
    if (SpillExists()) std::filesystem::remove(drives.Real(path));
  }
  EXPECT_EQ(0, RemoveLeftoverRuns(&spill)) << "none there";
}

}  // namespace
