// The stand-in's file namespace and open files: resolution, sharing answers
// (within the process and between processes), reads and writes, file records
// across a restart and through a crash at every step, and the file faults.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/files/files.h"
#include "host/testkit/child_process.h"
#include "host/testkit/temp_drives.h"
#include "support/file_spec.h"

using namespace vyhost;

namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStandIn();
    ASSERT_TRUE(drives.Map("CD"));
  }
  void TearDown() override {
    EXPECT_EQ(std::vector<std::string>{}, Misuses());
    EXPECT_EQ(std::vector<std::string>{}, LiveObjects());
    ResetStandIn();
  }
  FileSpec Spec(const std::string& path, OSErr expected = 0) {
    FileSpec spec;
    EXPECT_EQ(expected, HostMakeFileSpec(0, 0, path.c_str(), &spec)) << path;
    return spec;
  }
  int16_t Open(const std::string& path, int16_t permission, OSErr expected = 0) {
    FileSpec spec = Spec(path);
    int16_t ref = 0;
    EXPECT_EQ(expected, HostOpenFileSpec(FileSpecVolume(&spec), FileSpecFolder(&spec),
                                         FileSpecName(&spec), permission, &ref));
    return ref;
  }
  // Dates of a file, through a file reference as the plug-in reads them.
  std::pair<uint32_t, uint32_t> Dates(const std::string& path) {
    FileSpec spec = Spec(path);
    HostFileRef ref = 0;
    EXPECT_EQ(0, HostNewFileRef(&ref));
    EXPECT_EQ(0, HostSetFileRefSpec(ref, &spec));
    uint32_t created = 0, modified = 0;
    EXPECT_EQ(0, HostGetFileRefDates(ref, &created, &modified)) << path;
    HostDisposeFileRef(ref);
    return {created, modified};
  }
  void SetDates(const std::string& path, uint32_t created, uint32_t modified) {
    FileSpec spec = Spec(path);
    HostFileRef ref = 0;
    ASSERT_EQ(0, HostNewFileRef(&ref));
    EXPECT_EQ(0, HostSetFileRefSpec(ref, &spec));
    EXPECT_EQ(0, HostSetFileRefDates(ref, created, modified)) << path;
    HostDisposeFileRef(ref);
  }
  // Creates a file with its type, bytes and dates.
  void Make(const std::string& path, FourCharCode type, const std::string& bytes, uint32_t created,
            uint32_t modified) {
    FileSpec spec = Spec(path, kFileNotFoundErr);
    ASSERT_EQ(0, HostCreateFile(&spec, 0x5659564C, type, -1));
    drives.Write(path, bytes);
    SetDates(path, created, modified);
  }
  TempDrives drives;
};

TEST_F(FilesTest, ResolvesNamesIgnoringCaseAndKeepsTheDiskName) {
  drives.Write("D:\\Sets\\Cat.dd", "x");
  FileSpec spec = Spec("d:\\SETS\\cat.DD");
  EXPECT_EQ(VolumeOfDrive('D'), FileSpecVolume(&spec));
  EXPECT_STREQ("Cat.dd", FileSpecName(&spec));
  // The parent id names the folder, so a relative name finds its neighbours.
  FileSpec again;
  EXPECT_EQ(0, HostMakeFileSpec(0, FileSpecFolder(&spec), "CAT.DD", &again));
  EXPECT_EQ(0, std::memcmp(spec.bytes, again.bytes, kFileSpecSize));

  struct Case {
    const char* path;
    OSErr result;
    const char* name;
  } cases[] = {
      {"D:\\Sets\\missing.txt", kFileNotFoundErr, "missing.txt"},  // the FileSpec is still made
      {"D:\\Nowhere\\x.txt", kFolderNotFoundErr, ""},
      {"Q:\\x.txt", kNoSuchVolumeErr, ""},
      {"\\\\server\\share\\x", kNoSuchVolumeErr, ""},
      {"D:\\Sets\\a|b", kBadNameErr, ""},
      {"D:\\Sets\\", 0, ""},           // the folder itself
      {"D:\\Sets\\..\\Sets\\Cat.dd", 0, "Cat.dd"},
      {"D:/Sets/Cat.dd", 0, "Cat.dd"},
  };
  for (const Case& c : cases) {
    FileSpec out = Spec(c.path, c.result);
    EXPECT_STREQ(c.name, FileSpecName(&out)) << c.path;
  }
}

TEST_F(FilesTest, NonAsciiNamesAreUtf8OnDisk) {
  FileSpec spec = Spec("D:\\Caf\xE9.txt", kFileNotFoundErr);
  ASSERT_EQ(0, HostCreateFile(&spec, 0x5659564C, 0x56794958, -1));
  EXPECT_TRUE(std::filesystem::exists(drives.Folder('D') + "/Caf\xC3\xA9.txt"));
  FileSpec upper = Spec("D:\\CAF\xC9.TXT");  // É folds to é
  EXPECT_STREQ("Caf\xE9.txt", FileSpecName(&upper));
  FourCharCode type, creator;
  ASSERT_TRUE(FileTypeAndCreator("D:\\caf\xE9.txt", &type, &creator));
  EXPECT_EQ(0x56794958u, type);
  EXPECT_EQ(0x5659564Cu, creator);
}

TEST_F(FilesTest, SharingAnswers) {
  drives.Write("D:\\a.txt", "abc");
  int16_t writer = Open("D:\\a.txt", kPermReadWrite);
  Open("D:\\A.TXT", kPermWrite, kFileBusyErr);
  int16_t reader = Open("D:\\a.txt", kPermRead);
  int32_t count = 1;
  EXPECT_EQ(kWritePermissionErr, HostWriteFile(reader, &count, "z"));
  FileSpec spec = Spec("D:\\a.txt");
  EXPECT_EQ(kDuplicateNameErr, HostCreateFile(&spec, 0, 0, -1));
  EXPECT_EQ(kFileOpenErr, HostDeleteFile(&spec));
  EXPECT_EQ(0, HostCloseFile(writer));
  EXPECT_EQ(0, HostCloseFile(reader));

  ::chmod(drives.Real("D:\\a.txt").c_str(), 0444);
  Open("D:\\a.txt", kPermReadWrite, kPermissionErr);
  HostCloseFile(Open("D:\\a.txt", kPermRead));
  EXPECT_EQ(kPermissionErr, HostDeleteFile(&spec));
  FileSpec missing = Spec("D:\\b.txt", kFileNotFoundErr);
  int16_t ref = 0;
  EXPECT_EQ(kFileNotFoundErr, HostOpenFileSpec(FileSpecVolume(&missing), FileSpecFolder(&missing),
                                               "b.txt", kPermRead, &ref));
  EXPECT_EQ(kFileNotFoundErr, HostDeleteFile(&missing));
}

TEST_F(FilesTest, ReadsWritesAndPositions) {
  drives.Write("D:\\a.bin", "");
  int16_t ref = Open("D:\\a.bin", kPermReadWrite);
  int32_t count = 6;
  ASSERT_EQ(0, HostWriteFile(ref, &count, "abcdef"));
  EXPECT_EQ(0, HostSetFilePosition(ref, kFromEnd, -2));
  char buffer[8] = {};
  count = 8;
  EXPECT_EQ(kEofErr, HostReadFile(ref, &count, buffer));  // a short read counts what it got
  EXPECT_EQ(2, count);
  EXPECT_STREQ("ef", buffer);
  EXPECT_EQ(0, HostSetFilePosition(ref, kFromCurrent, -5));
  int32_t position = 0;
  EXPECT_EQ(0, HostGetFilePosition(ref, &position));
  EXPECT_EQ(1, position);
  EXPECT_EQ(kPositionErr, HostSetFilePosition(ref, kFromStart, -1));
  EXPECT_EQ(kEofErr, HostSetFilePosition(ref, kFromStart, 99));
  EXPECT_EQ(0, HostSetFileLength(ref, 3));
  int32_t length = 0;
  EXPECT_EQ(0, HostGetFileLength(ref, &length));
  EXPECT_EQ(3, length);
  EXPECT_EQ(0, HostGetFilePosition(ref, &position));
  EXPECT_EQ(3, position);
  int16_t volume = 0;
  EXPECT_EQ(0, HostGetFileVolume(ref, &volume));
  EXPECT_EQ(0, HostFlushVolume(volume));
  EXPECT_EQ(0, HostCloseFile(ref));
  EXPECT_EQ("abc", drives.Read("D:\\a.bin"));

  // A closed reference number is misuse, and so is one never given out;
  // the files opened before and after a closed one still answer.
  EXPECT_EQ(kBadRefNumErr, HostCloseFile(ref));
  EXPECT_EQ(1u, Misuses().size());
  int16_t before = Open("D:\\a.bin", kPermRead);
  int16_t closed = Open("D:\\a.bin", kPermRead);
  int16_t after = Open("D:\\a.bin", kPermRead);
  ASSERT_EQ(0, HostCloseFile(closed));
  for (int16_t bad : {ref, closed, (int16_t)0, (int16_t)-1, (int16_t)(after + 1), (int16_t)32767}) {
    count = 1;
    EXPECT_EQ(kBadRefNumErr, HostReadFile(bad, &count, buffer)) << bad;
    EXPECT_EQ(0, count);
    EXPECT_EQ(kBadRefNumErr, HostSetFilePosition(bad, kFromStart, 0)) << bad;
  }
  EXPECT_EQ(13u, Misuses().size());
  for (int16_t open : {before, after}) {
    count = 3;
    EXPECT_EQ(0, HostReadFile(open, &count, buffer));
    EXPECT_EQ(0, std::memcmp("abc", buffer, 3));
    EXPECT_EQ(0, HostCloseFile(open));
  }
  ClearMisuses();
}

// A reader seeks within the length it last saw without asking the disk; a
// cut by another writer shows at its next read, which stops at the new end.
// A writer still finds the cut at the seek, before it could write past it.
TEST_F(FilesTest, AFileCutUnderAnOpenFileShowsAtTheNextReadOrWritersSeek) {
  drives.Write("D:\\cut.bin", "0123456789");
  int16_t reader = Open("D:\\cut.bin", kPermRead);
  int16_t writer = Open("D:\\cut.bin", kPermReadWrite);
  EXPECT_EQ(0, HostSetFilePosition(reader, kFromStart, 2));
  EXPECT_EQ(0, HostSetFilePosition(writer, kFromStart, 2));
  std::filesystem::resize_file(drives.Real("D:\\cut.bin"), 4);

  EXPECT_EQ(kEofErr, HostSetFilePosition(writer, kFromStart, 8));
  int32_t position = -1;
  EXPECT_EQ(0, HostGetFilePosition(writer, &position));
  EXPECT_EQ(4, position);

  EXPECT_EQ(0, HostSetFilePosition(reader, kFromStart, 8));
  char buffer[4] = {};
  int32_t count = 2;
  EXPECT_EQ(kEofErr, HostReadFile(reader, &count, buffer));
  EXPECT_EQ(0, count);
  EXPECT_EQ(0, HostGetFilePosition(reader, &position));
  EXPECT_EQ(4, position);
  // Now it knows the new length: past it is the end at once.
  EXPECT_EQ(kEofErr, HostSetFilePosition(reader, kFromStart, 6));
  EXPECT_EQ(0, HostSetFilePosition(reader, kFromStart, 1));
  count = 4;
  EXPECT_EQ(kEofErr, HostReadFile(reader, &count, buffer));
  EXPECT_EQ(3, count);
  EXPECT_EQ(0, std::memcmp(buffer, "123", 3));
  EXPECT_EQ(0, HostCloseFile(writer));
  EXPECT_EQ(0, HostCloseFile(reader));
}

// Both ways of keeping records: on the file, and in the table of C:.
TEST_F(FilesTest, DatesTypesAndCreatorsSurviveARestart) {
  for (bool table : {false, true}) {
    SCOPED_TRACE(table ? "table" : "attributes");
    std::filesystem::remove(drives.Real("D:\\index.vyx"));
    KeepRecordsInTable(table);
    Make("D:\\index.vyx", 0x56794958, "", 3000000000u, 3100000000u);

    ResetStandIn();  // velarion-host ends; the next run maps the same folders
    ASSERT_TRUE(drives.Remap());
    KeepRecordsInTable(table);
    EXPECT_EQ(std::make_pair(3000000000u, 3100000000u), Dates("D:\\index.vyx"));
    FourCharCode type, creator;
    EXPECT_TRUE(FileTypeAndCreator("D:\\index.vyx", &type, &creator));
    EXPECT_EQ(0x56794958u, type);
    EXPECT_EQ(0x5659564Cu, creator);

    // A write makes the real modification time count again; the creation date stays.
    int16_t file = Open("D:\\index.vyx", kPermReadWrite);
    int32_t count = 1;
    EXPECT_EQ(0, HostWriteFile(file, &count, "x"));
    HostCloseFile(file);
    EXPECT_EQ(3000000000u, Dates("D:\\index.vyx").first);
    EXPECT_NE(3100000000u, Dates("D:\\index.vyx").second);

    // A deleted file takes its record with it.
    FileSpec spec = Spec("D:\\index.vyx");
    ASSERT_EQ(0, HostDeleteFile(&spec));
    drives.Write("D:\\index.vyx", "outside");
    EXPECT_FALSE(FileTypeAndCreator("D:\\index.vyx", &type, &creator));
    EXPECT_NE(3000000000u, Dates("D:\\index.vyx").first);
  }
}

// Another process holding a file open for writing: a second writer is
// busy, reading is allowed, and the file can be neither deleted nor replaced.
TEST_F(FilesTest, SharingAnswersHoldBetweenProcesses) {
  drives.Write("D:\\a.txt", "abc");
  drives.Write("D:\\b.txt", "new");
  ChildProcess child;
  ASSERT_TRUE(child.Start([&](ChildProcess& self) {
    FileSpec spec;
    int16_t ref = 0;
    if (HostMakeFileSpec(0, 0, "D:\\a.txt", &spec) != 0 ||
        HostOpenFileSpec(FileSpecVolume(&spec), FileSpecFolder(&spec), FileSpecName(&spec),
                         kPermReadWrite, &ref) != 0)
      return 1;
    self.Say("open");
    self.AwaitGo();
    return HostCloseFile(ref) == 0 ? 0 : 2;
  }));
  std::string line;
  ASSERT_TRUE(child.ReadLine(&line));
  ASSERT_EQ("open", line);
  Open("D:\\a.txt", kPermReadWrite, kFileBusyErr);
  Open("D:\\a.txt", kPermWrite, kFileBusyErr);
  HostCloseFile(Open("D:\\a.txt", kPermRead));
  FileSpec spec = Spec("D:\\a.txt"), other = Spec("D:\\b.txt");
  EXPECT_EQ(kFileOpenErr, HostDeleteFile(&spec));
  EXPECT_EQ(kFileOpenErr, HostReplaceFile(&other, &spec));
  EXPECT_EQ(kFileOpenErr, HostReplaceFile(&spec, &other));
  child.Go();
  EXPECT_EQ(0, child.Wait());
  HostCloseFile(Open("D:\\a.txt", kPermReadWrite));
  EXPECT_EQ(0, HostReplaceFile(&other, &spec));
  EXPECT_EQ("new", drives.Read("D:\\a.txt"));
}

// A crash at any step of a replacement, then a restart: the name holds the
// old file with its own record or the new one with its own, never a mix.
// Both ways of keeping records: on the file, and in the table of C:.
TEST_F(FilesTest, ReplacementCarriesTheRecordThroughACrashAtEveryStep) {
  for (bool table : {false, true}) {
    SCOPED_TRACE(table ? "table" : "attributes");
    bool sawOld = false, sawNew = false;
    for (int k = 1;; k++) {
      SCOPED_TRACE(k);
      KeepRecordsInTable(table);
      std::filesystem::remove(drives.Real("D:\\old.txt"));
      std::filesystem::remove(drives.Real("D:\\old.txt~0"));
      Make("D:\\old.txt", 0x54455854, "old", 5000, 6000);
      Make("D:\\old.txt~0", 0x56794958, "new", 1000, 2000);
      FileSpec from = Spec("D:\\old.txt~0"), to = Spec("D:\\old.txt");
      int before = StepsDone();
      StopAtStep(k);
      EXPECT_EQ(0, HostReplaceFile(&from, &to));
      bool reached = StepsDone() - before >= k || StoppedAtWrite();
      StopAtStep(0);

      ResetStandIn();  // the process died; the next run maps the same folders
      ASSERT_TRUE(drives.Remap());
      KeepRecordsInTable(table);
      FourCharCode type = 0, creator = 0;
      ASSERT_TRUE(FileTypeAndCreator("D:\\old.txt", &type, &creator));
      if (drives.Read("D:\\old.txt") == "new") {
        sawNew = true;
        EXPECT_EQ(0x56794958u, type);
        EXPECT_EQ(std::make_pair(1000u, 2000u), Dates("D:\\old.txt"));
        EXPECT_FALSE(std::filesystem::exists(drives.Real("D:\\old.txt~0")));
      } else {
        sawOld = true;
        EXPECT_EQ("old", drives.Read("D:\\old.txt"));
        EXPECT_EQ(0x54455854u, type);
        EXPECT_EQ(std::make_pair(5000u, 6000u), Dates("D:\\old.txt"));
        EXPECT_EQ(std::make_pair(1000u, 2000u), Dates("D:\\old.txt~0"));
      }
      if (!reached) break;
    }
    EXPECT_TRUE(sawOld && sawNew);
  }
}

// The table an earlier run kept in C: is moved onto the files it names;
// a date set before a later write no longer holds, as then.
TEST_F(FilesTest, AnEarlierRunsTableMovesOntoTheFiles) {
  drives.Write("D:\\kept.txt", "k");
  drives.Write("D:\\written.txt", "w");
  std::string table;
  for (const char* name : {"kept.txt", "written.txt"}) {
    std::string real = drives.Real(std::string("D:\\") + name);
    struct stat st;
    ASSERT_EQ(0, ::stat(real.c_str(), &st));
    long long sec = st.st_mtim.tv_sec, nsec = st.st_mtim.tv_nsec;
    if (name[0] == 'w') nsec ^= 1;  // written after its date was set
    char line[128];
    std::snprintf(line, sizeof line, "5659564C\t56794958\t0BEBC200\t0BEBC2C8\t%llx\t%llx\t", sec, nsec);
    table += line + real + "\n";
  }
  std::ofstream(drives.Folder('C') + "/.vyhost-files") << table;
  ResetStandIn();
  ASSERT_TRUE(drives.Remap());
  EXPECT_EQ(std::make_pair(200000000u, 200000200u), Dates("D:\\kept.txt"));
  EXPECT_EQ(200000000u, Dates("D:\\written.txt").first);
  EXPECT_NE(200000200u, Dates("D:\\written.txt").second);
  FourCharCode type = 0, creator = 0;
  ASSERT_TRUE(FileTypeAndCreator("D:\\written.txt", &type, &creator));
  EXPECT_EQ(0x56794958u, type);
  EXPECT_EQ(0x5659564Cu, creator);
}

TEST_F(FilesTest, BusyAndLockedOpensThenNormal) {
  drives.Write("D:\\a.txt", "abc");
  AnswerNextOpens(kFileBusyErr, 2);
  Open("D:\\a.txt", kPermRead, kFileBusyErr);
  Open("D:\\a.txt", kPermRead, kFileBusyErr);
  HostCloseFile(Open("D:\\a.txt", kPermRead));
  AnswerNextOpens(kPermissionErr, 1);
  Open("D:\\a.txt", kPermRead, kPermissionErr);
  HostCloseFile(Open("D:\\a.txt", kPermRead));
}

TEST_F(FilesTest, ShortenedWriteAnswersDiskFull) {
  drives.Write("D:\\a.bin", "");
  int16_t ref = Open("D:\\a.bin", kPermWrite);
  FailWrite(2, 3);
  int32_t count = 4;
  EXPECT_EQ(0, HostWriteFile(ref, &count, "1234"));
  count = 4;
  EXPECT_EQ(kDiskFullErr, HostWriteFile(ref, &count, "5678"));
  EXPECT_EQ(3, count);
  count = 2;
  EXPECT_EQ(0, HostWriteFile(ref, &count, "90"));
  HostCloseFile(ref);
  EXPECT_EQ("123456790", drives.Read("D:\\a.bin"));
}

TEST_F(FilesTest, StopAtWriteKeepsOnlyEarlierWrites) {
  drives.Write("D:\\a.bin", "old");
  int16_t ref = Open("D:\\a.bin", kPermReadWrite);
  StopAtWrite(3);
  for (const char* chunk : {"AB", "CD", "EF", "GH"}) {
    int32_t count = 2;
    EXPECT_EQ(0, HostWriteFile(ref, &count, chunk));  // the dying process sees success
  }
  EXPECT_TRUE(StoppedAtWrite());
  EXPECT_EQ(0, HostSetFileLength(ref, 1));
  EXPECT_EQ(0, HostCloseFile(ref));
  FileSpec other = Spec("D:\\new.txt", kFileNotFoundErr);
  EXPECT_EQ(0, HostCreateFile(&other, 0, 0, -1));
  EXPECT_EQ("ABCD", drives.Read("D:\\a.bin"));
  EXPECT_FALSE(std::filesystem::exists(drives.Real("D:\\new.txt")));
}

TEST_F(FilesTest, ReplaceFileRenamesOverTheTargetWithItsDates) {
  drives.Write("D:\\new.txt", "new");
  drives.Write("D:\\old.txt", "old");
  FileSpec from = Spec("D:\\new.txt", 0), to = Spec("D:\\old.txt", 0);
  HostFileRef ref = 0;
  ASSERT_EQ(0, HostNewFileRef(&ref));
  ASSERT_EQ(0, HostSetFileRefSpec(ref, &from));
  ASSERT_EQ(0, HostSetFileRefDates(ref, 1000, 2000));

  int16_t open = Open("D:\\old.txt", kPermRead);
  EXPECT_EQ(kFileOpenErr, HostReplaceFile(&from, &to));  // Windows refuses an open target
  EXPECT_EQ(0, HostCloseFile(open));
  ASSERT_EQ(0, HostReplaceFile(&from, &to));
  EXPECT_EQ("new", drives.Read("D:\\old.txt"));
  EXPECT_FALSE(std::filesystem::exists(drives.Real("D:\\new.txt")));
  uint32_t created = 0, modified = 0;
  ASSERT_EQ(0, HostSetFileRefSpec(ref, &to));
  ASSERT_EQ(0, HostGetFileRefDates(ref, &created, &modified));
  EXPECT_EQ(1000u, created);
  EXPECT_EQ(2000u, modified);
  HostDisposeFileRef(ref);

  FileSpec gone = Spec("D:\\new.txt", kFileNotFoundErr);
  EXPECT_EQ(kFileNotFoundErr, HostReplaceFile(&gone, &to));
  drives.Write("D:\\again.txt", "again");
  FileSpec again = Spec("D:\\again.txt", 0);
  StopAtWrite(1);
  int16_t w = Open("D:\\again.txt", kPermReadWrite);
  int32_t count = 1;
  HostWriteFile(w, &count, "x");
  HostCloseFile(w);
  EXPECT_EQ(0, HostReplaceFile(&again, &to));  // after the crash nothing reaches the disk
  EXPECT_EQ("new", drives.Read("D:\\old.txt"));
}

TEST_F(FilesTest, FileRefGivesWindowsPaths) {
  drives.Write("D:\\Sets\\Cat.dd", "x");
  HostFileRef ref = 0;
  ASSERT_EQ(0, HostNewFileRef(&ref));
  HostStringHolder holder = 0;
  ASSERT_EQ(0, HostNewStringHolder(&holder));
  for (auto [path, expected] : {std::pair<const char*, const char*>{"d:\\sets\\cat.dd", "D:\\Sets\\Cat.dd"},
                                {"D:\\Sets\\", "D:\\Sets"},
                                {"D:\\", "D:\\"}}) {
    FileSpec spec = Spec(path);
    ASSERT_EQ(0, HostSetFileRefSpec(ref, &spec));
    ASSERT_EQ(0, HostGetFileRefPath(ref, holder));
    HostString text = 0;
    ASSERT_EQ(0, HostGetHolderString(holder, &text));
    std::u16string units;
    ASSERT_TRUE(StringText(text, &units));
    std::string latin;
    ASSERT_TRUE(UnicodeToWinLatin(units, &latin));
    EXPECT_EQ(expected, latin);
  }
  HostDisposeStringHolder(holder);
  HostDisposeFileRef(ref);
  HostDisposeFileRef(ref);
  EXPECT_EQ(1u, Misuses().size());
  ClearMisuses();
}

}  // namespace

namespace {

TEST(DefaultDrivesTest, PrivateCAndLinuxRootZ) {
  ResetStandIn();
  TempDrives scratch;
  ASSERT_TRUE(scratch.Map("D"));
  std::string privateFolder = scratch.Folder('D') + "/private";
  ResetStandIn();
  ASSERT_TRUE(UseDefaultDrives(privateFolder));
  EXPECT_TRUE(std::filesystem::is_directory(privateFolder + "/Host"));
  EXPECT_EQ("C:\\Temp\\", TemporaryFolderPath());
  EXPECT_EQ("C:\\", CurrentFolder());

  std::string windows;
  ASSERT_TRUE(WindowsPathOf(privateFolder + "/Host/x.txt", &windows));
  EXPECT_EQ("C:\\Host\\x.txt", windows);  // the deeper drive holds it
  std::string real = scratch.Folder('D') + "/a.txt";
  std::string expected = "Z:" + real;
  for (char& c : expected)
    if (c == '/') c = '\\';
  ASSERT_TRUE(WindowsPathOf(real, &windows));
  EXPECT_EQ(expected, windows);
  EXPECT_EQ(real, HostPathOf(windows));
  ResetStandIn();
}

}  // namespace
