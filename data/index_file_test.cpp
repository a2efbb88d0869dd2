// The data/index file: its header words and dates after a build, every
// branch of the reuse test, the files it refuses to delete, the records the
// build leaves out, and the write-back byte for byte and through crashes.
#include "data/index_file.h"

#include <chrono>
#include <functional>
#include <random>
#include <set>

#include "data/keyed_file_checker.h"
#include "data/index_record.h"
#include "data/snapshot_test_support.h"
#include "host/files/files.h"
#include "support/session_log.h"
#include "host/testkit/child_process.h"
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
 public:
  // Changes the data/index file's bytes and keeps its dates.
  void PatchIndex(const std::function<void(uint8_t*)>& change) {
    std::string bytes = drives_.Read(path_ + ".x");
    change((uint8_t*)bytes.data());
    uint32_t c, m;
    Dates(path_ + ".x", &c, &m);
    drives_.Write(path_ + ".x", bytes);
    SetDates(path_ + ".x", c, m);
  }
  void PatchIndexKey(int field, int16_t value) {
    PatchIndex([&](uint8_t* b) { RecPutI16(b + RecGetI32(b, KFH_KEY_TABLE) + 2, field, value); });
  }

 protected:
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
         t->PatchIndex([](uint8_t* b) { b[INDEXHDR_BUILDING] = 1; });
       }, false, 0, true},
      // A write-back copies keys of its own length from the file: keys of
      // the other builds' length make a rebuild.
      {"keys of another build's length",
       [](IndexFileTest* t) { t->PatchIndexKey(KEYD_KEY_BYTES, kHostVersion == 6 ? 128 : 64); }, true, 0,
       true},
      {"nodes of another capacity", [](IndexFileTest* t) { t->PatchIndexKey(KEYD_CAPACITY, 10); },
       false, 0, true},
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

// A data/index file of the other key length (a host-6 file in hosts 8 and
// 7, a host-8 one in host 6) fails the reuse test and is built again, never
// read with the wrong keys.
TEST_F(IndexFileTest, AFileOfAnotherBuildIsBuiltAgain) {
  const std::string other = kHostVersion == 6 ? "index_host8.bin" : "index_host6.bin";
  std::ifstream in(std::string(VY_SOURCE_DIR) + "/testdata/keyed/" + other, std::ios::binary);
  std::string fixture(std::istreambuf_iterator<char>(in), {});
  ASSERT_FALSE(fixture.empty());
  SetDates(path_, 1000, 2000);
  drives_.Write(path_ + ".x", fixture);
  SetDates(path_ + ".x", 1000, 2000);
  EXPECT_TRUE(OpensByBuilding(false));
  EXPECT_EQ(UTEXT("Anchor"), Get(UTEXT("A1"), "Name"));
  EXPECT_EQ(kHostVersion == 6 ? 64 : 128, RecGetI16(KeyedFileKeyDescriptor(source_->keyedFile, 0), KEYD_KEY_BYTES));
}

TEST_F(IndexFileTest, AKeyedFileThatDoesNotOpenIsRebuiltWithAWarningEntry) {
  ASSERT_TRUE(Open(false));
  Close();
  PatchIndex([](uint8_t* b) { RecPutI16(b, KFH_KEY_COUNT, 2000); });  // a key table that cannot be read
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
  EXPECT_TRUE(IndexHeader().empty()) << "a failed build leaves no data/index file to reuse";
  EXPECT_FALSE(std::filesystem::exists(drives_.Real(path_ + "~x"))) << "nor its unfinished file";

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

TEST_F(IndexFileTest, DiskFullAtEveryWriteOfTheBuildFailsTheOpen) {
  ASSERT_TRUE(OpensByBuilding(true));
  Close();
  std::filesystem::remove(drives_.Real(path_ + ".x"));
  int before = vyhost::WritesDone();
  ASSERT_TRUE(Open(true));
  int writes = vyhost::WritesDone() - before;
  ASSERT_GT(writes, 3);
  for (int k = 1; k <= writes; k++) {
    SCOPED_TRACE(k);
    Close();
    std::filesystem::remove(drives_.Real(path_ + ".x"));
    ClearLog();
    vyhost::FailWrite(k);
    EXPECT_FALSE(Open(true)) << "a build that lost a write was taken";
    vyhost::FailWrite(0);
    EXPECT_EQ(1, Logged(LOGLEVEL_FATAL_ERROR));
    // What was left on disk is rebuilt, or reused only when it is whole.
    ClearLog();
    ASSERT_TRUE(Open(true));
    EXPECT_EQ(0, IndexWord(INDEXHDR_BUILDING));
    EXPECT_EQ(UTEXT("Bucket"), Get(UTEXT("B2"), "Name"));
    EXPECT_EQ(0, Logged(LOGLEVEL_FATAL_ERROR));
  }
}

TEST_F(IndexFileTest, AFailedCloseAfterTheWriteBackIsLogged) {
  ASSERT_TRUE(Open(true));
  ASSERT_EQ(SFWK_OK, Set(UTEXT("B2"), "Name", UTEXT("Pail")));
  int before = vyhost::WritesDone();
  Close();
  int writes = vyhost::WritesDone() - before;
  std::string written = drives_.Read(path_);
  ASSERT_NE(kCatalogue, written);

  std::filesystem::remove(drives_.Real(path_ + ".x"));
  drives_.Write(path_, kCatalogue);
  ASSERT_TRUE(Open(true));
  ASSERT_EQ(SFWK_OK, Set(UTEXT("B2"), "Name", UTEXT("Pail")));
  ClearLog();
  // The last write of a write-back is the data/index file's own, made as it
  // closes after the unsaved-updates word was cleared.
  vyhost::FailWrite(writes);
  Close();
  vyhost::FailWrite(0);
  EXPECT_EQ(written, drives_.Read(path_));
  EXPECT_EQ(1, Logged(LOGLEVEL_ERROR));
  EXPECT_NE(UString::npos, HighestLine().find(UTEXT("failed (error -34)")));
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
  bool Exists(const std::string& path) { return std::filesystem::exists(drives_.Real(path)); }
  std::string Line() const {
    std::string text;
    for (UChar c : HighestLine()) text += UCharCode(c) < 0x80 ? (char)c : '?';
    return text;
  }
  // After each fault: the snapshot is the old one or the new one whole, a
  // reopen finds every update, and beside the snapshot is at most the one
  // leftover of the write-back that died (the next write-back removes it).
  void Run(const std::function<void(int)>& arm, const std::function<int()>& count) {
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
      // A snapshot two days old with updates a day old: the new snapshot must
      // take the data/index file's dates with it, not the moment it was written.
      uint32_t created = 0, modified = 0;
      Dates(path_, &created, &modified);
      SetDates(path_, created - 2 * 86400, modified - 2 * 86400);
      ASSERT_TRUE(Open(true));
      Update();
      Dates(path_ + ".x", &created, &modified);
      SetDates(path_ + ".x", created, modified - 86400);
      int before = count();
      arm(k);
      Close();
      reached = vyhost::StoppedAtWrite() || count() - before >= k;
      vyhost::StopAtStep(0);
      vyhost::FailWrite(0);
      std::string now = drives_.Read(path_);
      ASSERT_TRUE(now == old || now == newText) << "snapshot torn: " << now.size() << " bytes";
      // Updates that the snapshot does not hold yet must stay announced, or
      // the next close would not write them back.
      if (now == old) {
        EXPECT_EQ(1, IndexWord(INDEXHDR_UNSAVED));
      }
      ClearLog();
      ASSERT_TRUE(Open(true, false)) << Line();
      EXPECT_EQ(0, Logged(LOGLEVEL_ERROR) + Logged(LOGLEVEL_FATAL_ERROR)) << Line();
      for (int i = 0; i < 300; i += 7)
        ASSERT_EQ(U("Renamed " + std::to_string(i)), Get(U("K" + std::to_string(1000 + i)), "Name"));
      EXPECT_EQ(UTEXT("Name 1"), Get(UTEXT("K1001"), "Name"));
      Close();
      EXPECT_FALSE(Exists(path_ + "~1"));
    }
    EXPECT_GT(k, 20) << "the write-back was cut at many points";
    EXPECT_FALSE(Exists(path_ + "~0"));
  }
};

TEST_F(WriteBackFaultTest, StopAtEveryWriteLeavesOldOrNewWhole) {
  Run([](int k) { vyhost::StopAtWrite(k); }, [] { return vyhost::WritesDone(); });
}

// Between any two changes: the rename, the dates and records, the
// creation and deletion of files, not only the writes.
TEST_F(WriteBackFaultTest, StopAtEveryStepLeavesOldOrNewWhole) {
  Run([](int k) { vyhost::StopAtStep(k); }, [] { return vyhost::StepsDone(); });
}

TEST_F(WriteBackFaultTest, DiskFullAtEveryWriteLeavesTheOldWithItsUpdates) {
  Run([](int k) { vyhost::FailWrite(k); }, [] { return vyhost::WritesDone(); });
}

// Ten write-backs that died left every temporary name taken; the next one
// removes them, except a file still open (a write-back under way).
TEST_F(WriteBackFaultTest, LeftoversOfDeadWriteBacksAreRemoved) {
  drives_.Write(path_, Generated(20));
  for (char digit = '0'; digit <= '9'; digit++) drives_.Write(path_ + "~" + digit, "partial");
  FileSpec busy = Spec(path_ + "~3");
  int16_t open = 0;
  ASSERT_EQ(0, OpenFileBySpec(&busy, kPermRead, &open));
  ASSERT_TRUE(Open(true));
  ASSERT_EQ(SFWK_OK, Set(UTEXT("K1005"), "Name", UTEXT("Renamed")));
  Close();
  EXPECT_EQ(0, Logged(LOGLEVEL_ERROR) + Logged(LOGLEVEL_FATAL_ERROR)) << Line();
  EXPECT_EQ(0, HostCloseFile(open));
  for (char digit = '0'; digit <= '9'; digit++)
    EXPECT_EQ(digit == '3', Exists(path_ + "~" + digit)) << digit;
  EXPECT_NE(std::string::npos, drives_.Read(path_).find("Renamed"));
}

// A real child process updates a large snapshot and writes it back, killed
// with SIGKILL at seeded random moments; after each kill a reopen must
// succeed and hold every update the child had acknowledged.
#if defined(__SANITIZE_ADDRESS__)
#define VY_SLOW_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VY_SLOW_BUILD 1
#endif
#endif
#ifdef VY_SLOW_BUILD
constexpr int kKillRecords = 15000;  // the sanitizer build writes back some 30 times slower
#else
constexpr int kKillRecords = 200000;
#endif
constexpr int kKillTrials = 20;
constexpr int kUpdatesPerTrial = 50;

TEST_F(WriteBackFaultTest, KilledAtRandomMomentsLosesNoAcknowledgedUpdate) {
  using Clock = std::chrono::steady_clock;
  const unsigned seed = 20261219;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  drives_.Write(path_, Generated(kKillRecords));
  ASSERT_TRUE(Open(true));  // builds the data/index file once
  Close();
  const Clock::time_point start = Clock::now();
  const int spacing = kKillRecords / ((kKillTrials + 1) * kUpdatesPerTrial);
  auto key = [&](int trial, int j) {
    return U("K" + std::to_string(1000 + (trial * kUpdatesPerTrial + j) * spacing));
  };
  auto value = [](int trial, int j) {
    return U("Trial " + std::to_string(trial) + " update " + std::to_string(j) +
             std::string((size_t)(j % 7) * 9, '+'));
  };
  std::vector<std::pair<int, int>> acknowledged;
  int64_t fullRunMicros = 0;
  int kills = 0, trials = 0;
  for (int trial = 0; trial <= kKillTrials; trial++) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    ChildProcess child;
    const Clock::time_point began = Clock::now();
    ASSERT_TRUE(child.Start([&](ChildProcess& self) {
      if (!Open(true)) return 1;
      for (int j = 0; j < kUpdatesPerTrial; j++) {
        if (Set(key(trial, j), "Name", value(trial, j)) != SFWK_OK) return 2;
        self.Say(std::to_string(j));
      }
      Close();
      return Logged(LOGLEVEL_ERROR) + Logged(LOGLEVEL_FATAL_ERROR) == 0 ? 0 : 3;
    }));
    // Trial 0 runs to its end and times it; the others die somewhere in it.
    if (trial > 0) {
      std::uniform_int_distribution<int64_t> moment(0, fullRunMicros + fullRunMicros / 10);
      ::usleep((useconds_t)moment(random));
      child.Kill();
    }
    std::string line;
    while (child.ReadLine(&line, 120000)) acknowledged.emplace_back(trial, std::stoi(line));
    int status = child.Wait();
    if (trial == 0) {
      ASSERT_EQ(0, status);
      fullRunMicros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began).count();
    } else {
      ASSERT_TRUE(status == 0 || status == -SIGKILL) << status;
      kills += status == -SIGKILL;
      trials++;
    }

    ClearLog();
    ASSERT_TRUE(Open(true, false)) << Line();
    EXPECT_EQ(0, Logged(LOGLEVEL_ERROR) + Logged(LOGLEVEL_FATAL_ERROR)) << Line();
    for (auto [t, j] : acknowledged) ASSERT_EQ(value(t, j), Get(key(t, j), "Name")) << t << "/" << j;
    EXPECT_EQ(UTEXT("Name 1"), Get(UTEXT("K1001"), "Name"));
    Close();
    EXPECT_FALSE(Exists(path_ + "~1"));
    if (Clock::now() - start > std::chrono::seconds(35)) break;  // bounded: fewer trials on a slow machine
  }
  EXPECT_GE(kills, 5);
}

// A real child process builds the data/index file of a large snapshot and
// is killed with SIGKILL at seeded random moments: the next open builds or
// reuses without a message, finds the records, and leaves no unfinished
// build file behind.
TEST_F(WriteBackFaultTest, KilledDuringABuildLeavesNothingTheNextOpenRefuses) {
  using Clock = std::chrono::steady_clock;
  const unsigned seed = 20261220;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const int records = kKillRecords / 4;
  drives_.Write(path_, Generated(records));
  const Clock::time_point start = Clock::now();
  int64_t fullRunMicros = 0;
  int kills = 0;
  for (int trial = 0; trial <= 8; trial++) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    std::filesystem::remove(drives_.Real(path_ + ".x"));
    ChildProcess child;
    const Clock::time_point began = Clock::now();
    ASSERT_TRUE(child.Start([&](ChildProcess&) {
      bool opened = Open(trial % 2 == 1);
      Close();
      return opened ? 0 : 1;
    }));
    if (trial > 0) {
      std::uniform_int_distribution<int64_t> moment(0, fullRunMicros);
      ::usleep((useconds_t)moment(random));
      child.Kill();
    }
    int status = child.Wait();
    if (trial == 0) {
      ASSERT_EQ(0, status);
      fullRunMicros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began).count();
      EXPECT_FALSE(Exists(path_ + "~x"));
    } else {
      ASSERT_TRUE(status == 0 || status == -SIGKILL) << status;
      kills += status == -SIGKILL;
    }
    // The data/index file's name only ever holds a finished build.
    if (Exists(path_ + ".x")) {
      EXPECT_EQ(0, IndexWord(INDEXHDR_BUILDING));
    }
    ClearLog();
    ASSERT_TRUE(Open(trial % 2 == 1, false)) << Line();
    EXPECT_EQ(0, Logged(LOGLEVEL_ERROR) + Logged(LOGLEVEL_FATAL_ERROR)) << Line();
    EXPECT_EQ(UTEXT("Name 1"), Get(UTEXT("K1001"), "Name"));
    EXPECT_EQ(U("Name " + std::to_string(records - 1)), Get(U("K" + std::to_string(1000 + records - 1)), "Name"));
    Close();
    EXPECT_FALSE(Exists(path_ + "~x"));
    if (Clock::now() - start > std::chrono::seconds(20)) break;  // bounded: fewer trials on a slow machine
  }
  EXPECT_GE(kills, 3);
}

// A second process opening the snapshot for update while the first holds
// 1,000 acknowledged updates: it is refused as busy, touches nothing, and the
// first one's write-back keeps every update.
TEST_F(WriteBackFaultTest, ASecondProcessCannotUpdateTheSameSnapshot) {
  drives_.Write(path_, Generated(1200));
  auto key = [](int i) { return U("K" + std::to_string(1000 + i)); };
  auto value = [](int i) { return U("First " + std::to_string(i)); };
  ChildProcess first;
  ASSERT_TRUE(first.Start([&](ChildProcess& self) {
    if (!Open(true)) return 1;
    for (int i = 0; i < 1000; i++)
      if (Set(key(i), "Name", value(i)) != SFWK_OK) return 2;
    self.Say("updated");
    self.AwaitGo();
    Close();
    return Logged(LOGLEVEL_ERROR) + Logged(LOGLEVEL_FATAL_ERROR) == 0 ? 0 : 3;
  }));
  std::string line;
  ASSERT_TRUE(first.ReadLine(&line));
  ASSERT_EQ("updated", line);
  std::string index = drives_.Read(path_ + ".x");
  EXPECT_FALSE(Open(true));
  EXPECT_NE(UString::npos, HighestLine().find(UTEXT("-49"))) << Line();
  EXPECT_EQ(index, drives_.Read(path_ + ".x"));
  first.Go();
  ASSERT_EQ(0, first.Wait());
  ClearLog();
  ASSERT_TRUE(Open(true, false)) << Line();
  for (int i = 0; i < 1200; i++)
    ASSERT_EQ(i < 1000 ? value(i) : U("Name " + std::to_string(i)), Get(key(i), "Name")) << i;
  EXPECT_EQ(0, Logged(LOGLEVEL_ERROR) + Logged(LOGLEVEL_FATAL_ERROR)) << Line();
}

// A build whose keys pass its sort memory spills sorted runs beside the
// snapshot; whatever the order of the records, its messages come out in
// record order, the first of equal keys is the one indexed, and no run is
// left behind.
class SpilledBuildTest : public IndexFileTest {
 protected:
  void SetUp() override {
    IndexFileTest::SetUp();
    SetIndexBuildSortBytes(1200, 300);  // a few records a chunk
    // The log module as start-up sets it (strings 29600, messages 29590).
    ASSERT_EQ(1, InitLogModule(29600, 29620, 29590, 1, 7001));
  }
  void TearDown() override {
    SetIndexBuildSortBytes(32 << 20, 1 << 20);
    IndexFileTest::TearDown();
  }
  // The log's error lines of one open.
  std::vector<std::string> LoggedLines(bool updateable, bool* opened, OSErr* logErr = nullptr) {
    BeginLogSession(log_.get(), 2, LOGLEVEL_DETAIL, 0);
    EXPECT_EQ(0, log_->fileError) << "log file";
    *opened = Open(updateable);
    FileSpec keep = Spec("C:\\log.txt");
    OSErr err = EndLogSessionKeeping(log_.get(), &keep);
    if (logErr) *logErr = err;
    else EXPECT_EQ(0, err);
    std::string text = drives_.Read("C:\\log.txt"), line;
    std::vector<std::string> lines;
    for (char c : text) {
      if (c != '\r' && c != '\n') line += c;
      else if (!line.empty()) {
        if (line.find("rror") != std::string::npos) lines.push_back(line);
        line.clear();
      }
    }
    return lines;
  }
  // The finished file passes the keyed-file checker with entries entries.
  void ExpectSoundIndexOf(size_t entries) {
    CheckedKeyedFile checked = CheckKeyedFileBytes(drives_.Read(path_ + ".x"), [](const std::string& a, const std::string& b) {
      return (int)CompareKeysNoCase(a.data(), b.data(), (int16_t)a.size());
    });
    EXPECT_EQ(std::vector<std::string>{}, checked.problems);
    ASSERT_EQ(1u, checked.trees.size());
    EXPECT_EQ(entries, checked.trees[0].size());
  }
  bool Leftovers() {
    return std::filesystem::exists(drives_.Real(path_ + "~s")) ||
           std::filesystem::exists(drives_.Real(path_ + "~m")) ||
           std::filesystem::exists(drives_.Real(path_ + "~x"));
  }
};

TEST_F(SpilledBuildTest, MessagesComeInRecordOrderAndTheFirstKeyWins) {
  std::string text;
  for (int i = 0; i < 40; i++) text += "K" + std::to_string(100 - i) + "\tName " + std::to_string(i) + "\r\n";
  text += "m5\tfirst\r\n"          // record 41
          "B2\tfirst b\r\n"        // 42
          "M5\tsecond\r\n"         // 43: a duplicate (keys compare without case)
          + std::string(300, 'k') + "\ttoo long\r\n"  // 44
          "K77\tagain\r\n"         // 45: a duplicate of record 24
          "\tno key\r\n"           // 46
          "  B2   \tspaced\r\n";   // 47: the same key once blanks collapse
  drives_.Write(path_, text);
  Describe({{"Code", 0, FIELDB_REPORT_BLANK_KEYS}, {"Name"}});
  bool opened = false;
  std::vector<std::string> lines = LoggedLines(false, &opened);
  ASSERT_TRUE(opened);
  ASSERT_EQ(5u, lines.size());
  // The key as the record holds it, and where the message puts it (the
  // quotes around it are the build's own characters).
  const std::pair<const char*, const char*> expected[] = {{"M5", "record #43 is a duplicate"},
                                                          {"kkkkk", "record #44 of snapshot file"},
                                                          {"K77", "record #45 is a duplicate"},
                                                          {"", "record #46 of snapshot file"},
                                                          {"  B2   ", "record #47 is a duplicate"}};
  for (size_t i = 0; i < lines.size(); i++) {
    EXPECT_NE(std::string::npos, lines[i].find(expected[i].first)) << lines[i];
    EXPECT_NE(std::string::npos, lines[i].find(expected[i].second)) << lines[i];
  }
  EXPECT_EQ(UTEXT("first"), Get(UTEXT("M5"), "Name"));
  EXPECT_EQ(UTEXT("first b"), Get(UTEXT("B2"), "Name"));
  EXPECT_EQ(UTEXT("Name 23"), Get(UTEXT("K77"), "Name"));
  for (int i = 0; i < 40; i++) ASSERT_EQ(U("Name " + std::to_string(i)), Get(U("K" + std::to_string(100 - i)), "Name"));
  Close();
  EXPECT_FALSE(Leftovers());
  ExpectSoundIndexOf(42);
}

TEST_F(SpilledBuildTest, RecordsInKeyOrderThenOutOfItAreAllIndexed) {
  // Chunks in key order go into the tree as they come; from the first
  // that is not, the rest are inserted, duplicates of either found.
  std::vector<std::string> keys;
  for (int i = 0; i < 60; i++) keys.push_back("P" + std::to_string(100 + i));
  std::vector<std::string> tail = {"P050", "P177", "P110", "A1", "P105", "Z9", "P159", "P170", "B2", "P171"};
  std::string text;
  for (size_t i = 0; i < keys.size(); i++) text += keys[i] + "\tName " + std::to_string(i + 1) + "\r\n";
  for (size_t i = 0; i < tail.size(); i++) text += tail[i] + "\tLate " + std::to_string(61 + i) + "\r\n";
  text += "P170\tAgain\r\n";  // record 71
  drives_.Write(path_, text);
  Describe({{"Code"}, {"Name"}});
  bool opened = false;
  std::vector<std::string> lines = LoggedLines(false, &opened);
  ASSERT_TRUE(opened);
  const char* expected[] = {"record #63 is a duplicate", "record #65 is a duplicate", "record #67 is a duplicate",
                            "record #71 is a duplicate"};
  ASSERT_EQ(4u, lines.size());
  for (size_t i = 0; i < lines.size(); i++) EXPECT_NE(std::string::npos, lines[i].find(expected[i])) << lines[i];
  for (size_t i = 0; i < keys.size(); i++) ASSERT_EQ(U("Name " + std::to_string(i + 1)), Get(U(keys[i]), "Name")) << keys[i];
  for (int i : {0, 1, 3, 5, 7, 8, 9})
    EXPECT_EQ(U("Late " + std::to_string(61 + i)), Get(U(tail[i]), "Name")) << tail[i];
  Close();
  EXPECT_FALSE(Leftovers());
  ExpectSoundIndexOf(67);
}

TEST_F(SpilledBuildTest, AFailureEndsTheBuildAfterTheMessagesOfTheRecordsBeforeIt) {
  // Records 10 and 28 repeat keys; the disk fills at each write in turn of
  // an updateable build, which stores every record as it reads it.
  std::string text;
  for (int i = 1; i <= 30; i++) {
    int key = i == 10 ? 2 : i == 28 ? 3 : i;
    text += "K" + std::to_string(key) + "\tName " + std::to_string(i) + "\r\n";
  }
  drives_.Write(path_, text);
  Describe({{"Code"}, {"Name"}});
  int failures = 0;
  for (int nth = 1; nth < 150; nth++) {
    SCOPED_TRACE("write " + std::to_string(nth));
    std::filesystem::remove(drives_.Real(path_ + ".x"));
    vyhost::FailWrite(nth);
    bool opened = false;
    OSErr logErr = 0;
    std::vector<std::string> lines = LoggedLines(true, &opened, &logErr);
    vyhost::FailWrite(0);
    if (logErr) continue;  // the write that failed was the log's
    EXPECT_FALSE(opened) << "a duplicate loses a record in an update";
    EXPECT_FALSE(Leftovers());
    ASSERT_FALSE(lines.empty());
    const std::string& fatal = lines.back();
    ASSERT_NE(std::string::npos, fatal.find("Fatal")) << fatal;
    size_t at = fatal.find("Writing record #");
    if (at == std::string::npos) continue;  // a failure of no record
    failures++;
    int record = std::atoi(fatal.c_str() + at + 16);
    // Before it the duplicates of the records before it, and its own when
    // it failed freeing a duplicate's stored record.
    std::vector<std::string> expected;
    for (int duplicate : {10, 28})
      if (duplicate < record || (duplicate == record && lines.size() > expected.size() + 1))
        expected.push_back("record #" + std::to_string(duplicate) + " is a duplicate");
    ASSERT_EQ(expected.size() + 1, lines.size()) << fatal;
    for (size_t i = 0; i < expected.size(); i++) EXPECT_NE(std::string::npos, lines[i].find(expected[i])) << lines[i];
  }
  EXPECT_GT(failures, 20) << "the writes of most records failed in turn";
}

// What a build finds beside the snapshot under its own scratch names: its
// leftovers go, anyone else's file stays and the build fails naming it.
TEST_F(SpilledBuildTest, ScratchNamesHoldingOtherFilesAreLeftAlone) {
  std::string keyedHeader(kKeyedHeaderBytes, '\0');
  RecPutI16((uint8_t*)keyedHeader.data(), KFH_VERSION, kKeyedFileVersion);
  RecPutI16((uint8_t*)keyedHeader.data(), KFH_HEADER_SIZE, kKeyedHeaderBytes);
  RecPutI16((uint8_t*)keyedHeader.data(), KFH_BLOCK_SIZE, 512);
  struct Case {
    const char* suffix;
    std::string bytes;
    bool removed;
  };
  for (const Case& c : {Case{"~x", keyedHeader + "nodes", true}, Case{"~x", "", true},
                        Case{"~x", "Notes about the catalogue", false}, Case{"~x", keyedHeader.substr(0, 40), false},
                        Case{"~s", std::string("VYRUNS1\0", 8), true}, Case{"~m", "", true},
                        Case{"~s", "Notes about the catalogue", false}}) {
    SCOPED_TRACE(std::string(c.suffix) + " holding " + std::to_string(c.bytes.size()) + " bytes");
    std::filesystem::remove(drives_.Real(path_ + ".x"));
    drives_.Write(path_ + c.suffix, c.bytes);
    ClearLog();
    EXPECT_EQ(c.removed, Open(false));
    if (c.removed) {
      EXPECT_FALSE(Leftovers());
      EXPECT_EQ(UTEXT("Bucket"), Get(UTEXT("B2"), "Name"));
    } else {
      EXPECT_EQ(c.bytes, drives_.Read(path_ + c.suffix));
      EXPECT_EQ(1, Logged(LOGLEVEL_FATAL_ERROR));
      if (c.suffix[1] == 'x') {
        EXPECT_NE(UString::npos, HighestLine().find(UTEXT("Catalogue.txt~x"))) << "names the file it left";
      }
      std::filesystem::remove(drives_.Real(path_ + c.suffix));
    }
    Close();
  }
}

}  // namespace
