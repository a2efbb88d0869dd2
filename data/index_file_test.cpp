// The data/index file: its header words and dates after a build, every
// branch of the reuse test, the files it refuses to delete, the records the
// build leaves out, and the write-back byte for byte and through crashes.
#include "data/index_file.h"

#include <functional>

#include "data/snapshot_test_support.h"
#include "support/text_test_support.h"

using vytest::UString;
using vytest::UText;
using vytest::Utf8;

namespace {

const char* kCatalogue =
    "A1\tAnchor\t12.50\tred\x1D" "blue\tanchor.tif\tSteel\r\n"
    "B2\tBucket\t3.00\t\tbucket.tif\t\r\n"
    "C3\tChain\t7.25\tgrey\tchain.tif\tLong \"links\"\r\n";

class IndexFileTest : public SnapshotTest {
 protected:
  void SetUp() override {
    SnapshotTest::SetUp();
    drives_.Write(path_, kCatalogue);
  }
  // Opens and tells whether the data/index file was built (not reused).
  bool OpensByBuilding(bool updateable, int16_t charSet = 0) {
    int before = vyhost::WritesDone();
    EXPECT_TRUE(Open(updateable, true, charSet));
    return vyhost::WritesDone() != before;
  }
};

TEST_F(IndexFileTest, BuildRecordsItsWordsAndTheSnapshotsDates) {
  SetDates(path_, 0x12345678, 0x23456789);
  for (bool updateable : {false, true}) {
    SCOPED_TRACE(updateable);
    ASSERT_TRUE(OpensByBuilding(updateable));
    EXPECT_EQ(SOURCE_OPEN | SOURCE_OWNS_STREAM | SOURCE_INDEX_OPEN | SOURCE_RECREATE |
                  (updateable ? SOURCE_UPDATEABLE | SOURCE_RECORDS_IN_INDEX : 0),
              source_->flags);
    EXPECT_EQ(0, IndexWord(INDEXHDR_BUILDING));
    EXPECT_EQ(0, IndexWord(INDEXHDR_UNSAVED));
    EXPECT_EQ(updateable ? 1 : 0, IndexWord(INDEXHDR_RECORDS_IN_FILE));
    EXPECT_EQ(0x80, IndexByte(INDEXHDR_FORMAT_MARK));
    EXPECT_EQ(0, IndexByte(INDEXHDR_FORMAT_MARK + 1));
    EXPECT_EQ(TEXTENC_WINDOWS_LATIN, IndexByte(INDEXHDR_ENCODING));
    EXPECT_EQ(0xD8, IndexByte(INDEXHDR_STAMP));
    uint32_t created = 0, modified = 0;
    Dates(path_ + ".x", &created, &modified);
    EXPECT_EQ(0x12345678u, created);
    EXPECT_EQ(0x23456789u, modified);
    FourCharCode type = 0, creator = 0;
    ASSERT_TRUE(vyhost::FileTypeAndCreator(path_ + ".x", &type, &creator));
    EXPECT_EQ(kIndexFileType, type);
    EXPECT_EQ(kIndexFileCreator, creator);
    EXPECT_EQ(UTEXT("Long \"links\""), Get(UTEXT("c3"), "Description"));
    EXPECT_EQ(UTEXT("Anchor"), Get(UTEXT("A1"), "Name"));
  }
  EXPECT_EQ(0, Logged(LOGLEVEL_ERROR) + Logged(LOGLEVEL_FATAL_ERROR));
}

TEST_F(IndexFileTest, EveryBranchOfTheReuseTest) {
  struct Case {
    const char* what;
    std::function<void(IndexFileTest*)> change;
    bool updateable;
    int16_t charSet;
    bool rebuilt;
  };
  const std::vector<Case> cases = {
      {"unchanged", [](IndexFileTest*) {}, false, 0, false},
      {"touched", [](IndexFileTest* t) {
         uint32_t c, m;
         t->Dates(t->path_, &c, &m);
         t->SetDates(t->path_, c, m + 10);
       }, false, 0, true},
      {"copied", [](IndexFileTest* t) {
         uint32_t c, m;
         t->Dates(t->path_, &c, &m);
         t->SetDates(t->path_, c - 100, m);
       }, false, 0, true},
      {"comma", [](IndexFileTest* t) { t->format_.fieldSeparator = 44; }, false, 0, true},
      {"unquoted", [](IndexFileTest* t) { t->format_.quote = -1; }, false, 0, true},
      {"FoxBase/Pro", [](IndexFileTest* t) { t->format_.flags |= SNAPSHOT_FOXBASE; }, false, 0, true},
      {"as Mac Roman", [](IndexFileTest*) {}, false, 1, true},
      {"for update after a build without", [](IndexFileTest*) {}, true, 0, true},
      {"without update after a build with", [](IndexFileTest*) {}, false, 0, false},
      {"building word left set", [](IndexFileTest* t) {
         std::string bytes = t->drives_.Read(t->path_ + ".x");
         bytes[INDEXHDR_BUILDING] = 1;
         uint32_t c, m;
         t->Dates(t->path_ + ".x", &c, &m);
         t->drives_.Write(t->path_ + ".x", bytes);
         t->SetDates(t->path_ + ".x", c, m);
       }, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InitSnapshotFormat(&format_);
    ASSERT_TRUE(Open(c.updateable && std::string(c.what) != "for update after a build without"));
    Close();
    c.change(this);
    EXPECT_EQ(c.rebuilt, OpensByBuilding(c.updateable, c.charSet));
    if (format_.fieldSeparator == 9) {
      EXPECT_EQ(UTEXT("Bucket"), Get(UTEXT("B2"), "Name"));
    }
    Close();
  }
  EXPECT_EQ(0, Logged(LOGLEVEL_ERROR) + Logged(LOGLEVEL_FATAL_ERROR));
}

#if VY_HOST != 6
// (The host-6 build has no Unicode snapshots.)
TEST_F(IndexFileTest, AUnicodeIndexIsReusedWhateverCharacterSetIsAsked) {
  drives_.Write(path_, std::string("\xEF\xBB\xBF") + "A1\tAnk\xC3\xA9r\r\nB2\tBucket\r\n");
  ASSERT_TRUE(OpensByBuilding(false));
  EXPECT_EQ(TEXTENC_UTF8, IndexByte(INDEXHDR_ENCODING));
  Close();
  EXPECT_FALSE(OpensByBuilding(false, 1));
  EXPECT_EQ(UText(u"Ank\u00E9r"), Get(UTEXT("A1"), "Name"));
}
#endif

// The file a small build leaves, byte for byte: one key of capacity 12 and
// the build's key length (128 bytes; 64 in host 6, whose nodes are 870
// bytes), so a host-6 file and a host-8 one differ in their key table.
TEST_F(IndexFileTest, ASmallBuildLeavesTheBuildsOwnFile) {
  SetDates(path_, 1000, 2000);
  ASSERT_TRUE(OpensByBuilding(false));
  Close();
  std::string bytes = drives_.Read(path_ + ".x");
  const uint8_t* b = (const uint8_t*)bytes.data();
  ASSERT_GE(bytes.size(), 70u);
  int32_t table = RecGetI32(b, KFH_KEY_TABLE);
  ASSERT_GT(table, 0);
  ASSERT_LE((size_t)table + 10, bytes.size());
  EXPECT_EQ(1, RecGetI16(b, KFH_KEY_COUNT));
  EXPECT_EQ(12, RecGetI16(b + table + 2, KEYD_CAPACITY));
  EXPECT_EQ(kHostVersion == 6 ? 64 : 128, RecGetI16(b + table + 2, KEYD_KEY_BYTES));
  EXPECT_EQ(kHostVersion == 6 ? 870 : 1638, BTreeNodeBytes(12, kHostVersion == 6 ? 64 : 128));
  const std::string name = kHostVersion == 6 ? "index_host6.bin" : "index_host8.bin";
  std::ifstream in(std::string(VY_SOURCE_DIR) + "/testdata/keyed/" + name, std::ios::binary);
  std::string fixture(std::istreambuf_iterator<char>(in), {});
  if (getenv("VY_SAVE_INDEX")) std::ofstream(getenv("VY_SAVE_INDEX"), std::ios::binary) << bytes;
  EXPECT_TRUE(fixture == bytes) << "differs from testdata/keyed/" << name;
}

TEST_F(IndexFileTest, AKeyedFileThatDoesNotOpenIsRebuiltWithAWarningEntry) {
  ASSERT_TRUE(Open(false));
  Close();
  std::string bytes = drives_.Read(path_ + ".x");
  RecPutI16((uint8_t*)bytes.data(), KFH_KEY_COUNT, 2000);  // a key table that cannot be read
  uint32_t c, m;
  Dates(path_ + ".x", &c, &m);
  drives_.Write(path_ + ".x", bytes);
  SetDates(path_ + ".x", c, m);
  EXPECT_TRUE(OpensByBuilding(false));
  EXPECT_EQ(1, Logged(LOGLEVEL_ERROR));
  EXPECT_EQ(UTEXT("Chain"), Get(UTEXT("C3"), "Name"));
}

TEST_F(IndexFileTest, OnlyADataIndexFileIsEverDeleted) {
  for (std::string junk : {std::string("my own notes, not an index"), std::string(200, '\0')}) {
    drives_.Write(path_ + ".x", junk);
    ClearLog();
    EXPECT_FALSE(Open(false));
    EXPECT_EQ(nullptr, source_);
    EXPECT_EQ(1, Logged(LOGLEVEL_FATAL_ERROR));
    EXPECT_EQ(junk, drives_.Read(path_ + ".x"));
  }
}

TEST_F(IndexFileTest, UnsavedUpdatesAreKeptUnlessTheSnapshotChangedAfterThem) {
  ASSERT_TRUE(Open(true, false));
  ASSERT_EQ(SFWK_OK, Set(UTEXT("A1"), "Name", UTEXT("Anchor II")));
  Close();  // no write-back: the updates stay in the data/index file
  ASSERT_EQ(1, IndexWord(INDEXHDR_UNSAVED));
  std::string index = drives_.Read(path_ + ".x");

  // Reused as it is, the records coming from the data/index file.
  int writes = vyhost::WritesDone();
  ASSERT_TRUE(Open(false, false));
  EXPECT_EQ(writes, vyhost::WritesDone());
  EXPECT_EQ(UTEXT("Anchor II"), Get(UTEXT("A1"), "Name"));
  Close();

  // Another format, another character set or a copied snapshot: refused.
  for (int16_t charSet : {(int16_t)0, (int16_t)1}) {
    format_.fieldSeparator = charSet ? 9 : 44;
    ClearLog();
    EXPECT_FALSE(Open(true, true, charSet));
    EXPECT_EQ(1, Logged(LOGLEVEL_FATAL_ERROR));
    EXPECT_NE(UString::npos, HighestLine().find(UTEXT("Catalogue.txt.x")));
    EXPECT_EQ(index, drives_.Read(path_ + ".x"));
  }
  InitSnapshotFormat(&format_);
  uint32_t c, m;
  Dates(path_, &c, &m);
  SetDates(path_, c + 1, m);
  ClearLog();
  EXPECT_FALSE(Open(false));
  EXPECT_EQ(index, drives_.Read(path_ + ".x"));

  // Edited outside after the updates: announced, then rebuilt.
  SetDates(path_, c, m + 100);
  ClearLog();
  EXPECT_TRUE(OpensByBuilding(false));
  EXPECT_EQ(1, Logged(LOGLEVEL_ERROR));
  EXPECT_EQ(0, Logged(LOGLEVEL_FATAL_ERROR));
  EXPECT_EQ(UTEXT("Anchor"), Get(UTEXT("A1"), "Name"));
  EXPECT_EQ(0, IndexWord(INDEXHDR_UNSAVED));
}

TEST_F(IndexFileTest, RecordsTheIndexSkipsAreLoggedAndBlockAnUpdate) {
  drives_.Write(path_,
                "A1\tfirst\r\n"
                "a1\tsame key\r\n"   // keys compare without case
                "\tno key\r\n"
                "\r\n"               // an empty line holds nothing
                + std::string(300, 'k') + "\ttoo long\r\n"
                "B2\tsecond\r\n");
  Describe({{"Code", 0, FIELDB_REPORT_BLANK_KEYS}, {"Name"}});
  ASSERT_TRUE(Open(false));
  EXPECT_EQ(4, Logged(LOGLEVEL_ERROR));  // duplicate, two empty keys, one too long
  EXPECT_EQ(UTEXT("first"), Get(UTEXT("A1"), "Name"));
  EXPECT_EQ(UTEXT("second"), Get(UTEXT("B2"), "Name"));
  Close();

  ClearLog();
  EXPECT_FALSE(Open(true));
  EXPECT_EQ(1, Logged(LOGLEVEL_FATAL_ERROR));
  EXPECT_NE(UString::npos, HighestLine().find(UTEXT("2"))) << "names record #2";
  EXPECT_EQ(1, IndexWord(INDEXHDR_BUILDING)) << "never reused";

  drives_.Write(path_, "Code\tName\r\nA1\tfirst\r\n");
  format_.flags |= SNAPSHOT_SKIP_HEADER;
  ClearLog();
  ASSERT_TRUE(Open(false));
  EXPECT_EQ(UTEXT("!6"), Get(UTEXT("Code"), "Name"));
  EXPECT_EQ(UTEXT("first"), Get(UTEXT("A1"), "Name"));
  Close();
  EXPECT_FALSE(Open(true)) << "a write-back would drop the header";
  EXPECT_EQ(1, Logged(LOGLEVEL_FATAL_ERROR));
}

TEST_F(IndexFileTest, WriteBackByteForByte) {
  Describe({{"Code"}, {"Name"}, {"Colours", 0, FIELDB_REPEATING}, {"Note"}, {"Description", FIELDA_TAGGED}});
  drives_.Write(path_,
                "B2\t\"Bucket \"\"XL\"\"\"\tred\x1D\"blue\"\t\t\r\n"
                "A1\tAnchor\t\t\tplain\r\n");
  SetDates(path_, 1000, 2000);
  ASSERT_TRUE(Open(true));
  EXPECT_EQ(UTEXT("Bucket \"XL\""), Get(UTEXT("B2"), "Name"));
  ASSERT_EQ(SFWK_OK, Set(UTEXT("A1"), "Description", UText(u"Stahl \u0100 <b>")));  // escaped: tagged
  if constexpr (kHostVersion != 6) {  // host 6 holds "?", which any snapshot takes
    ASSERT_EQ(SFWK_DATAFILEFAILURE, Set(UTEXT("A1"), "Note", UText(u"\u0100")));  // refused: not tagged
    EXPECT_EQ(kParamErr, errorNumber_);
    EXPECT_NE(nullptr, std::strstr(errorText_, "U+0100"));
  }
  ASSERT_EQ(SFWK_OK, Set(UTEXT("C3"), "Colours", UText(u"x\x1D\x1Dz"), -1, true));
  ASSERT_EQ(SFWK_OK, Set(UTEXT("B2"), "Note", UTEXT("say \"hi\"\ttab")));
  Close();
  // U+0100 is escaped as tagged text; host 6 held "?" for it.
  EXPECT_EQ(std::string(kHostVersion == 6 ? "\"A1\"\t\"Anchor\"\t\"\"\t\"\"\t\"Stahl ? <b>\"\r\n"
                                          : "\"A1\"\t\"Anchor\"\t\"\"\t\"\"\t\"Stahl <\\#U0100> <b>\"\r\n") +
                "\"B2\"\t\"Bucket \"\"XL\"\"\"\t\"red\"\x1D\"blue\"\t\"say \"\"hi\"\"\ttab\"\t\"\"\r\n"
                "\"C3\"\t\"\"\t\"x\"\x1D\"\"\x1D\"z\"\t\"\"\t\"\"\r\n",
            drives_.Read(path_));
  uint32_t sc, sm, ic, im;
  Dates(path_, &sc, &sm);
  Dates(path_ + ".x", &ic, &im);
  EXPECT_EQ(1000u, sc);
  EXPECT_EQ(ic, sc);
  EXPECT_EQ(0, IndexWord(INDEXHDR_UNSAVED));
  EXPECT_FALSE(std::filesystem::exists(drives_.Real(path_ + "~0")));

  // The rewritten snapshot reads back as it was written, and is current.
  EXPECT_FALSE(OpensByBuilding(true));
  EXPECT_EQ(UTEXT("say \"hi\"\ttab"), Get(UTEXT("B2"), "Note"));
  Close();
  std::string once = drives_.Read(path_);
  ASSERT_TRUE(OpensByBuilding(false) || true);
  Close();
  EXPECT_EQ(once, drives_.Read(path_)) << "a second close has nothing to write";
}

TEST_F(IndexFileTest, WriteBackWithoutDescriptorKeepsTheUpdates) {
  ASSERT_TRUE(Open(true));
  ASSERT_EQ(SFWK_OK, Set(UTEXT("B2"), "Name", UTEXT("Pail")));
  CloseDataSource(&source_, nullptr, log_.get());
  EXPECT_EQ(1, Logged(LOGLEVEL_FATAL_ERROR));
  EXPECT_EQ(kCatalogue, drives_.Read(path_));
  EXPECT_EQ(1, IndexWord(INDEXHDR_UNSAVED));
  ASSERT_TRUE(Open(true));
  EXPECT_EQ(UTEXT("Pail"), Get(UTEXT("B2"), "Name"));
}

// A snapshot of a few hundred records, updated and written back with the
// disk failing at each write in turn.
class WriteBackFaultTest : public IndexFileTest {
 protected:
  std::string Generated(int records) {
    std::string text;
    for (int i = 0; i < records; i++)
      text += "K" + std::to_string(1000 + i) + "\tName " + std::to_string(i) + "\t" + std::to_string(i) +
              ".00\tred\x1D" "blue\tp" + std::to_string(i) + ".tif\tA description of record " +
              std::to_string(i) + "\r\n";
    return text;
  }
  void Update() {
    for (int i = 0; i < 300; i += 7)
      ASSERT_EQ(SFWK_OK, Set(U("K" + std::to_string(1000 + i)), "Name", U("Renamed " + std::to_string(i))));
  }
  // After each fault: the snapshot is the old one or the new one whole, and
  // a reopen finds every update.
  void Run(const std::function<void(int)>& arm) {
    std::string old = Generated(300);
    drives_.Write(path_, old);
    ASSERT_TRUE(Open(true));
    Update();
    Close();
    std::string newText = drives_.Read(path_);
    ASSERT_NE(old, newText);
    int k = 1;
    for (bool reached = true; reached; k++) {
      SCOPED_TRACE(k);
      std::filesystem::remove(drives_.Real(path_ + ".x"));
      drives_.Write(path_, old);
      ASSERT_TRUE(Open(true));
      Update();
      int before = vyhost::WritesDone();
      arm(k);
      Close();
      reached = vyhost::StoppedAtWrite() || vyhost::WritesDone() - before >= k;
      vyhost::StopAtWrite(0);
      vyhost::FailWrite(0);
      std::string now = drives_.Read(path_);
      ASSERT_TRUE(now == old || now == newText) << "snapshot torn: " << now.size() << " bytes";
      ClearLog();
      ASSERT_TRUE(Open(true, false));
      for (int i = 0; i < 300; i += 7)
        ASSERT_EQ(U("Renamed " + std::to_string(i)), Get(U("K" + std::to_string(1000 + i)), "Name"));
      EXPECT_EQ(UTEXT("Name 1"), Get(UTEXT("K1001"), "Name"));
      Close();
      for (const char* leftover : {"~0", "~1", "~2"})
        std::filesystem::remove(drives_.Real(path_ + leftover));
    }
    EXPECT_GT(k, 20) << "the write-back was cut at many points";
  }
};

TEST_F(WriteBackFaultTest, StopAtEveryWriteLeavesOldOrNewWhole) {
  Run([](int k) { vyhost::StopAtWrite(k); });
}

TEST_F(WriteBackFaultTest, DiskFullAtEveryWriteLeavesTheOldWithItsUpdates) {
  Run([](int k) { vyhost::FailWrite(k); });
}

}  // namespace
