// The keyed file's storage: the layout of a new file, allocation and
// freeing at the edges, the file-size limit, and damaged files.
#include "data/keyed_file.h"

#include "data/keyed_file_internal.h"
#include "data/keyed_test_support.h"

namespace {

constexpr int32_t kG512 = 512 * 8 - 64;

std::string Fixture(const char* name) {
  std::ifstream in(std::string(VY_SOURCE_DIR) + "/testdata/keyed/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(KeyedFileTest, NewDataIndexFileHasItsDocumentedLayout) {
  KeyedFile file = Create(512, 32, 12, 128);
  ASSERT_NE(0u, file);
  ASSERT_EQ(0, CloseKeyedFile(file));
  std::string bytes = Bytes();
  ASSERT_EQ(70u + 33 * 512, bytes.size());  // 16,966
  const uint8_t* b = (const uint8_t*)bytes.data();
  EXPECT_EQ(2, RecGetI16(b, KFH_VERSION));
  EXPECT_EQ(1, b[KFH_CHANGED]);
  EXPECT_EQ(70, RecGetI16(b, KFH_HEADER_SIZE));
  EXPECT_EQ(512, RecGetI16(b, KFH_BLOCK_SIZE));
  EXPECT_EQ(31, RecGetI32(b, KFH_FREE_BLOCKS));  // 32 less the key table's block
  EXPECT_EQ(16966, RecGetI32(b, KFH_USED_END));
  EXPECT_EQ(70, RecGetI32(b, KFH_FIRST_BITMAP));
  EXPECT_EQ(70, RecGetI32(b, KFH_LAST_BITMAP));
  EXPECT_EQ(1, RecGetI16(b, KFH_KEY_COUNT));
  EXPECT_EQ(70 + 512, RecGetI32(b, KFH_KEY_TABLE));
  const uint8_t* d = b + 70 + 512 + 2;
  EXPECT_EQ(12, RecGetI16(d, KEYD_CAPACITY));
  EXPECT_EQ(128, RecGetI16(d, KEYD_KEY_BYTES));
  EXPECT_EQ(-1, RecGetI32(d, KEYD_ROOT));
  EXPECT_EQ(31, RecGetI32(b, 70));  // the group's own count, block 0 taken
  EXPECT_EQ(Fixture("new_file.bin"), bytes);
  EXPECT_TRUE(Check(bytes).problems.empty());
}

TEST_F(KeyedFileTest, AllocatesWholeBlocksAndRefusesWhatNoGroupHolds) {
  KeyedFile file = Create(512, 32, 12, 128);
  int32_t at = 0;
  EXPECT_EQ(0, AllocateFileSpace(file, 1, &at));
  EXPECT_EQ(70 + 2 * 512, at);  // block 1: block 0 holds the key table
  int32_t next = 0;
  EXPECT_EQ(0, AllocateFileSpace(file, 512, &next));
  EXPECT_EQ(at + 512, next);
  for (int32_t bytes : {0, -5, kG512 * 512 + 1}) {
    int32_t none = 7;
    EXPECT_EQ(kParamErr, AllocateFileSpace(file, bytes, &none)) << bytes;
    EXPECT_EQ(-1, none);
  }
  // Freeing twice, or space not given out, is refused and changes nothing.
  EXPECT_EQ(0, FreeFileSpace(file, 1, at));
  int32_t freeBefore = RecGetI32(KeyedFileHeader(file), KFH_FREE_BLOCKS);
  EXPECT_EQ(kParamErr, FreeFileSpace(file, 1, at));
  EXPECT_EQ(kParamErr, FreeFileSpace(file, 1024, next));  // one of the two is free
  EXPECT_EQ(kParamErr, FreeFileSpace(file, 10, at + 3));  // not a block boundary
  EXPECT_EQ(kParamErr, FreeFileSpace(file, 10, 70));      // the bitmap block
  EXPECT_EQ(freeBefore, RecGetI32(KeyedFileHeader(file), KFH_FREE_BLOCKS));
  ASSERT_EQ(0, CloseKeyedFile(file));
  EXPECT_TRUE(Check(Bytes()).problems.empty());
}

TEST_F(KeyedFileTest, GrowsByGroupsAndGivesBackTheTailBeyondTheReserve) {
  KeyedFile file = Create(512, 32, 12, 128);
  // More than one group's blocks in runs of 100 blocks.
  std::vector<int32_t> runs;
  for (int i = 0; i < 45; i++) {
    int32_t at = -1;
    ASSERT_EQ(0, AllocateFileSpace(file, 100 * 512, &at));
    runs.push_back(at);
  }
  ASSERT_EQ(0, FlushKeyedFileHeader(file));
  CheckedKeyedFile grown = Check(Bytes());
  EXPECT_TRUE(grown.problems.empty()) << grown.problems[0];
  EXPECT_GT(RecGetI32(KeyedFileHeader(file), KFH_LAST_BITMAP), 70);
  // Once the last group's space is free, the file shrinks, the first group stays, and the
  // reserve of free blocks remains.
  for (int32_t at : runs) ASSERT_EQ(0, FreeFileSpace(file, 100 * 512, at));
  const uint8_t* h = KeyedFileHeader(file);
  EXPECT_EQ(70, RecGetI32(h, KFH_LAST_BITMAP));
  EXPECT_EQ(32, RecGetI32(h, KFH_FREE_BLOCKS));
  ASSERT_EQ(0, CloseKeyedFile(file));
  std::string bytes = Bytes();
  EXPECT_EQ((size_t)RecGetI32((const uint8_t*)bytes.data(), KFH_USED_END), bytes.size());
  EXPECT_TRUE(Check(bytes).problems.empty());
}

// A build grows the file's length and header only when something needs
// them; space it hands out can be written at once, and the file it leaves
// is the one write-through makes.
TEST_F(KeyedFileTest, ABuildEndsWithTheFileWriteThroughMakes) {
  std::string made[2];
  for (int writeThrough = 0; writeThrough < 2; writeThrough++) {
    KeyedFile file = Create(512, 32, 12, 128);
    SetKeyedWriteThrough(file, writeThrough == 1);
    std::vector<int32_t> runs;
    auto bytesOf = [](int i) { return (1 + i % 3) * 512; };
    for (int i = 0; i < 60; i++) {
      int32_t at = -1;
      ASSERT_EQ(0, AllocateFileSpace(file, bytesOf(i), &at)) << i;
      runs.push_back(at);
      // The later space of each pair is written first, past the end so far.
      for (int j : {i, i - 1}) {
        if (i % 2 == 0 || j < 0) continue;
        std::string text(bytesOf(j), (char)('a' + j % 26));
        int32_t count = bytesOf(j);
        ASSERT_EQ(0, WriteFileAt(KeyedFileRef(file), &count, runs[j], text.data())) << j;
        ASSERT_EQ(bytesOf(j), count);
      }
    }
    for (int i = 3; i < 60; i += 4) ASSERT_EQ(0, FreeFileSpace(file, bytesOf(i), runs[i]));
    ASSERT_EQ(0, CloseKeyedFile(file));
    made[writeThrough] = Bytes();
    CheckedKeyedFile checked = Check(made[writeThrough]);
    EXPECT_TRUE(checked.problems.empty()) << checked.problems[0];
  }
  ASSERT_EQ(made[1].size(), made[0].size());
  // The header records the mode itself.
  EXPECT_EQ(0, made[0][KFH_WRITE_THROUGH]);
  made[0][KFH_WRITE_THROUGH] = made[1][KFH_WRITE_THROUGH];
  auto differ = std::mismatch(made[0].begin(), made[0].end(), made[1].begin());
  EXPECT_TRUE(differ.first == made[0].end()) << "first difference at byte "
                                             << (differ.first - made[0].begin());
}

// Space a node may take: whole blocks of one group inside the used file.
// The B-tree checks every offset it reads against bounds taken once an
// operation (ViewKeyedFile); both answer as the file itself does.
TEST_F(KeyedFileTest, SpaceOutsideOneGroupsUsedBlocksIsRefused) {
  KeyedFile file = Create(64, 16, 4, 8);
  constexpr int32_t B = 64, stride = (64 * 8 - 64 + 1) * B, group1 = 70 + stride;
  for (int i = 0; i < 10; i++) {
    int32_t at = -1;
    ASSERT_EQ(0, AllocateFileSpace(file, 60 * B, &at));
  }
  const uint8_t* h = KeyedFileHeader(file);
  ASSERT_EQ(group1, RecGetI32(h, KFH_LAST_BITMAP));
  const int32_t end = RecGetI32(h, KFH_USED_END);
  ASSERT_GT(end, group1 + 2 * B);
  struct Case {
    int32_t offset, bytes;
    bool inFile;
  } cases[] = {
      {70 + B, 70, true},                   // group 0's first block
      {70 + B, (stride - B), true},         // all of group 0's blocks
      {70 + B, (stride - B) + 1, false},    // one byte into group 1's bitmap block
      {group1 - B, B, true},                // group 0's last block
      {group1 - B, B + 1, false},           // a node crossing group 0's end
      {group1 + B, 70, true},               // group 1's first block
      {end - B, B, true},
      {end - B, B + 1, false},              // past the used end
      {end, B, false},
      {70, B, false},                       // group 0's bitmap block
      {group1, B, false},                   // group 1's bitmap block
      {70 + B + 1, 10, false},              // off a block boundary
      {group1 + B - 2, 2, false},
      {6, B, false},                        // before the first group
      {-1, B, false},
      {-64, B, false},
      {70 + B, 0, false},
      {70 + B, -5, false},
      {INT32_MAX - 10, 5, false},
  };
  KeyedFileView view;
  ASSERT_TRUE(ViewKeyedFile(file, 0, &view));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " " + std::to_string(c.bytes));
    EXPECT_EQ(c.inFile, IsKeyedSpaceInFile(file, c.offset, c.bytes));
    EXPECT_EQ(c.inFile, IsSpaceWithin(view.bounds, c.offset, c.bytes));
  }
  // Before the first group nothing is in the file.
  KeyedSpaceBounds none = view.bounds;
  none.firstBitmap = -1;
  EXPECT_FALSE(IsSpaceWithin(none, 70 + B, B));
  ASSERT_EQ(0, CloseKeyedFile(file));
}

TEST_F(KeyedFileTest, NeverGrowsPastTheFileSizeLimit) {
  // With 16388-byte blocks one group would pass 2^31 - 1 bytes.
  KeyedFile file = Create(16388, 8, 2, 2);
  ASSERT_NE(0u, file);
  int32_t at = 0;
  EXPECT_EQ(KEYED_FILE_FULL, AllocateFileSpace(file, (16388 * 8 - 64) * 16388, &at));
  EXPECT_EQ(-1, at);
  EXPECT_EQ(70, RecGetI32(KeyedFileHeader(file), KFH_LAST_BITMAP));
  ASSERT_EQ(0, CloseKeyedFile(file));
  EXPECT_LT(Bytes().size(), 20u * 16388);
  EXPECT_TRUE(Check(Bytes()).problems.empty());
}

TEST_F(KeyedFileTest, DamagedHeadersAreRefusedWhenOpening) {
  KeyedFile file = Create(512, 32, 12, 128);
  ASSERT_EQ(0, CloseKeyedFile(file));
  const std::string good = Bytes();
  struct Case {
    const char* what;
    int offset;
    int width;
    int32_t value;
  } cases[] = {
      {"key count above 1000", KFH_KEY_COUNT, 2, 1001},
      {"negative key count", KFH_KEY_COUNT, 2, -1},
      {"block size too small", KFH_BLOCK_SIZE, 2, 8},
      {"end past the file", KFH_USED_END, 4, 1 << 30},
      {"last bitmap off the group grid", KFH_LAST_BITMAP, 4, 71},
      {"key table past the end", KFH_KEY_TABLE, 4, 16966},
      {"root over the bitmap block", 70 + 512 + 2 + KEYD_ROOT, 4, 70},
      {"group count without its bits", 70, 4, 40},
      {"odd node capacity", 70 + 512 + 2 + KEYD_CAPACITY, 2, 11},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    for (int i = 0; i < c.width; i++) bytes[c.offset + i] = (char)(c.value >> (8 * i));
    SetBytes(bytes);
    KeyedFile opened = Open(2, KEYED_BAD_HEADER);
    EXPECT_EQ(0u, opened) << c.what;
  }
  SetBytes(good.substr(0, 40));
  Open(1, KEYED_BAD_HEADER);
}

// A full group's bitmap block has no bits to check its hints against; hints
// outside its bit map are damage all the same (freeing a block and taking
// it again would follow them).
TEST_F(KeyedFileTest, AFullGroupsHintsOutsideItsBitMapAreRefused) {
  KeyedFile file = Create(9, 4, 2, 4);  // 8 blocks a group, one byte of bits
  for (int i = 0; RecGetI32(KeyedFileHeader(file), KFH_LAST_BITMAP) == 70; i++) {
    int32_t at = -1;
    ASSERT_EQ(0, AllocateFileSpace(file, 9, &at));
    ASSERT_LT(i, 20);
  }
  ASSERT_EQ(0, CloseKeyedFile(file));
  const std::string full = Bytes();
  ASSERT_EQ(0, RecGetI32((const uint8_t*)full.data(), 70));
  struct Case {
    int offset;
    int16_t value;
  } cases[] = {{70 + 4, -3000}, {70 + 4, 2}, {70 + 6, -1}, {70 + 6, 1}};
  for (const Case& c : cases) {
    std::string bytes = full;
    RecPutI16((uint8_t*)bytes.data(), c.offset, c.value);
    SetBytes(bytes);
    EXPECT_EQ(0u, Open(2, KEYED_BAD_HEADER)) << c.offset << " " << c.value;
  }
  SetBytes(full);
  ASSERT_NE(0u, file = Open());
  EXPECT_EQ(0, CloseKeyedFile(file));
}

TEST_F(KeyedFileTest, OpeningRecountsFreeBlocksLeftBehindByALostHeaderWrite) {
  KeyedFile file = Create(512, 32, 12, 128);
  ASSERT_EQ(0, CloseKeyedFile(file));
  std::string bytes = Bytes();
  bytes[KFH_FREE_BLOCKS] = 99;
  SetBytes(bytes);
  file = Open(2);
  EXPECT_EQ(31, RecGetI32(KeyedFileHeader(file), KFH_FREE_BLOCKS));
  ASSERT_EQ(0, CloseKeyedFile(file));
  EXPECT_TRUE(Check(Bytes()).problems.empty());
}

TEST_F(KeyedFileTest, CreateRefusesBadParametersAndLeavesNothingOpen) {
  HostHandle table = HostNewZeroedHandle(KeyTableBytes(1));
  RecPutI16((uint8_t*)HostGetHandlePointer(table), 0, 1);  // capacity 0: no node fits
  KeyedFile file = 1;
  EXPECT_EQ(kParamErr, CreateKeyedFile(&file, &spec, 512, 32, table));
  EXPECT_EQ(0u, file);
  EXPECT_EQ(kParamErr, CreateKeyedFile(&file, &spec, 8, 0, table));
  EXPECT_EQ(kParamErr, CreateKeyedFile(&file, &spec, 512, kG512 + 1, table));
  HostDisposeHandle(table);
}

}  // namespace

namespace {

// Inputs the fuzzer keeps (testdata/fuzz/keyed_file_fuzz; its corpus is
// the folder beside them): each must open or be refused with a code, and
// every search on it must end with an answer or a damage code. A found key
// is copied at the caller's length, as callers do.
TEST_F(KeyedFileTest, KeptFuzzInputsGiveCodesNotCrashes) {
  std::string dir = std::string(VY_SOURCE_DIR) + "/testdata/fuzz/keyed_file_fuzz";
  int inputs = 0;
  for (auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    SetBytes(std::string(std::istreambuf_iterator<char>(in), {}));
    inputs++;
    KeyedFile file = 0;
    OSErr err = OpenKeyedFile(&file, &spec, 2);
    if (err) {
      EXPECT_TRUE(err == KEYED_BAD_HEADER || err == kEofErr) << entry.path() << " " << err;
      continue;
    }
    for (int16_t op : {KEYOP_FIND, KEYOP_NEXT, KEYOP_INSERT, KEYOP_DELETE}) {
      int32_t v = 1;
      OSErr e = 0;
      std::string found;
      int16_t res = Op(file, op, Key(UTEXT("A5"), 128), &v, &e, &found);
      EXPECT_TRUE(e == 0 || e == KEYED_DAMAGED_RECORD) << entry.path() << " op " << op << " " << e;
      if (e) {
        EXPECT_EQ(KEYRES_FAILED, res);
      }
    }
    EXPECT_EQ(0, CloseKeyedFile(file));
  }
  EXPECT_GT(inputs, 0);
}

}  // namespace
