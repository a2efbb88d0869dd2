// Files, paths and shortcuts against the stand-in's namespace: path
// questions, shortcuts, stored references and aliases byte for byte,
// temporary names, folder searches and the support-file search.
#include "support/files.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "host/document/model.h"
#include "host/files/files.h"
#include "host/testkit/document_builder.h"
#include "host/testkit/plugin_test.h"
#include "host/testkit/temp_drives.h"
#include "host/win/win_standin.h"
#include "support/host_interface.h"

namespace {

class FilesTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    ASSERT_TRUE(drives.Map("CD"));
  }
  // Defaults to SPEC_LITERAL, unlike MakeFileSpec itself, so a test that wants the ".lnk" attempt
  // has to ask for it. The FileSpec comes back even when an error is expected, because a FileSpec
  // for a file that does not exist yet still carries its name and folder.
  FileSpec Spec(const char* path, OSErr expected = 0, int16_t purpose = SPEC_LITERAL) {
    FileSpec spec;
    EXPECT_EQ(expected, MakeFileSpec(&spec, 0, 0, path, purpose)) << path;
    return spec;
  }
  // The buffer starts with a marker text, so a call that answers 0 without writing a path shows up
  // as "unchanged" in the failure message.
  std::string Path(const FileSpec& spec) {
    char path[kPathSize] = "unchanged";
    EXPECT_EQ(0, FileSpecToPath(&spec, path));
    return path;
  }
  TempDrives drives;
};

// The path questions are answered from the text alone; none of these names exist on the mapped
// drives.
TEST_F(FilesTest, PathQuestions) {
  struct {
    const char* path;
    bool absolute;
    const char* leaf;
  } cases[] = {
      {"\\\\server\\x", true, "x"}, {"/x", true, "x"},         {"D:\\x", true, "x"},
      {"D:\\", false, ""},          {"x\\y", false, "y"},      {"D:\\a\\b.txt", true, "b.txt"},
      {"b.txt", false, "b.txt"},    {"D:b.txt", false, "b.txt"}, {"a/b\\c", false, "c"},
  };
  // A drive prefix counts as absolute only with something after the backslash: "D:\x" is, "D:\"
  // and "D:b.txt" are not. The leaf starts after whichever separator comes last, so "a/b\c" gives
  // "c" and "D:b.txt" gives "b.txt".
  for (auto& c : cases) {
    EXPECT_EQ(c.absolute, IsAbsolutePath(c.path)) << c.path;
    char leaf[kPathSize];
    EXPECT_STREQ(c.leaf, GetPathLeafName(c.path, leaf)) << c.path;
  }

  struct {
    const char* executable;
    const char* folder;
  } hosts[] = {
      {"D:\\Programs\\Host\\host.exe", "D:\\Programs\\Host\\"},
      {"D:\\host.exe", "D:\\"},
      {"D:host.exe", "D:\\"},
      {"host.exe", "untouched"},
  };
  // The folder is cut from the executable's path. "D:host.exe" has only a colon to cut at and gets
  // the missing backslash added; "host.exe" has no folder at all, so the marker must survive. The
  // buffer is refilled on each pass to keep that check independent.
  for (auto& h : hosts) {
    vyhost::SetHostApplicationPath(h.executable);
    char folder[kPathSize] = "untouched";
    GetHostFolderPath(folder);
    EXPECT_STREQ(h.folder, folder) << h.executable;
  }
}

TEST_F(FilesTest, FileSpecToPathAndFolders) {
  drives.Write("D:\\Sets\\Cat\\Cat.dd", "x");
  // The path comes back in the case stored on disk, not the case that was asked for.
  EXPECT_EQ("D:\\Sets\\Cat\\Cat.dd", Path(Spec("d:\\sets\\cat\\CAT.DD")));
  EXPECT_EQ("D:\\Sets\\Cat\\", Path(Spec("D:\\Sets\\Cat\\")));  // a folder FileSpec
  EXPECT_EQ("D:\\", Path(Spec("D:\\")));
  // A name not found in an existing folder still converts to a full path, which code that is about
  // to create the file needs.
  EXPECT_EQ("D:\\Sets\\new.txt", Path(Spec("D:\\Sets\\new.txt", kFileNotFoundErr)));

#if VY_HOST != 6
  // The cast binds the returned FileSpec to a const reference so that its address can be taken;
  // the temporary lives until the call has finished.
  EXPECT_TRUE(IsFileSpecFolder(&(const FileSpec&)Spec("D:\\Sets\\Cat")));
  EXPECT_FALSE(IsFileSpecFolder(&(const FileSpec&)Spec("D:\\Sets\\Cat\\Cat.dd")));
#endif
  EXPECT_TRUE(IsPathFolder("D:\\Sets"));
  EXPECT_FALSE(IsPathFolder("D:\\Sets\\Cat\\Cat.dd"));
  // A missing path is simply not a folder; there is no separate error answer.
  EXPECT_FALSE(IsPathFolder("D:\\Nothing"));

  char name[kFileSpecNameSize];
  FileSpec cat = Spec("D:\\Sets\\Cat\\Cat.dd");
  EXPECT_EQ(0, GetFileSpecName(&cat, name));
  EXPECT_STREQ("Cat.dd", name);
}

TEST_F(FilesTest, MakeFileSpecInFolder) {
  drives.Write("D:\\Sets\\Cat\\Cat.dd", "x");
  // Without the trailing backslash this FileSpec names Cat inside its parent, so the folder's name
  // has to be combined with the file's.
  FileSpec folder = Spec("D:\\Sets\\Cat");
  FileSpec out;
  EXPECT_EQ(0, MakeFileSpecInFolder(&folder, "cat.dd", &out));
  EXPECT_EQ("D:\\Sets\\Cat\\Cat.dd", Path(out));
  // The folder's own FileSpec (empty name) holds the name directly.
  FileSpec itself = Spec("D:\\Sets\\Cat\\");
  EXPECT_EQ(0, MakeFileSpecInFolder(&itself, "Cat.dd", &out));
  EXPECT_EQ("D:\\Sets\\Cat\\Cat.dd", Path(out));

  FileSpec longFolder;
  // The record is filled in directly because no folder with a 200-character name exists to ask the
  // host about.
  MakeFileSpecRecord(&longFolder, FileSpecVolume(&folder), FileSpecFolder(&folder),
                     std::string(200, 'f').c_str());
  // The limit lies between 200 + 54 characters, refused, and 200 + 53, accepted. The second check
  // only rules out the length error, since the folder does not exist and the call may fail for
  // that reason.
  EXPECT_EQ(kNameTooLongErr, MakeFileSpecInFolder(&longFolder, std::string(54, 'n').c_str(), &out));
  EXPECT_NE(kNameTooLongErr, MakeFileSpecInFolder(&longFolder, std::string(53, 'n').c_str(), &out));
}

TEST_F(FilesTest, ShortcutsAreFollowedOnlyForReading) {
  drives.Write("D:\\Data\\real.txt", "data");
  std::filesystem::create_directories(drives.Real("D:\\Sets"));
  ASSERT_TRUE(vyhost::CreateShortcut("D:\\Sets\\data.txt.lnk", "D:\\Data\\real.txt"));

  FileSpec spec;
  // There is no data.txt in this folder, so the first attempt fails and the ".lnk" name succeeds.
  // The result is still the shortcut's own FileSpec; reaching the target takes the separate
  // ResolveShortcut call.
  ASSERT_EQ(0, MakeFileSpec(&spec, 0, 0, "D:\\Sets\\data.txt", SPEC_FOR_READING));
  EXPECT_STREQ("data.txt.lnk", FileSpecName(&spec));
  // Both flags start opposite to the expected answers, so a flag left unwritten fails the test.
  bool isFolder = true, resolved = false;
  ASSERT_EQ(0, ResolveShortcut(&spec, &isFolder, &resolved));
  EXPECT_TRUE(resolved);
  EXPECT_FALSE(isFolder);
  EXPECT_EQ("D:\\Data\\real.txt", Path(spec));

  // Creating, rewriting and deleting keep the literal name and its FileSpec.
  FileSpec literal = Spec("D:\\Sets\\data.txt", kFileNotFoundErr, SPEC_LITERAL);
  EXPECT_STREQ("data.txt", FileSpecName(&literal));
  // When the shortcut try fails too, the first attempt's FileSpec and error stand.
  FileSpec missing = Spec("D:\\Sets\\other.txt", kFileNotFoundErr, SPEC_FOR_READING);
  EXPECT_STREQ("other.txt", FileSpecName(&missing));
  EXPECT_EQ("D:\\Sets\\other.txt", Path(missing));

  // A shortcut to a folder reports it; a plain file is left as it is.
  ASSERT_TRUE(vyhost::CreateShortcut("D:\\Sets\\Data.lnk", "D:\\Data"));
  spec = Spec("D:\\Sets\\Data.lnk");
  isFolder = false;
  ASSERT_EQ(0, ResolveShortcut(&spec, &isFolder, &resolved));
  EXPECT_TRUE(resolved);
  EXPECT_TRUE(isFolder);
  EXPECT_EQ("D:\\Data", Path(spec));
  spec = Spec("D:\\Data\\real.txt");
  // Both flags are still true from the folder shortcut, so this also shows that they are cleared
  // for a plain file.
  ASSERT_EQ(0, ResolveShortcut(&spec, &isFolder, &resolved));
  EXPECT_FALSE(resolved);
  EXPECT_FALSE(isFolder);
  EXPECT_EQ("D:\\Data\\real.txt", Path(spec));
}

TEST_F(FilesTest, StoredFileRefLayout) {
  drives.Write("D:\\Pictures\\logo.tif", "x");
  FileSpec spec = Spec("D:\\Pictures\\logo.tif");
  // Eight bytes hold the fixed fields but no name, which forces StoreFileRef to grow the handle.
  HostHandle stored = HostNewHandle(8);
  uint8_t* bytes = (uint8_t*)HostGetHandlePointer(stored);
  RecPutI16(bytes, kStoredRefPreviewOffset, 1);  // set by the picture import
  ASSERT_EQ(0, StoreFileRef(stored, &spec));
  ASSERT_EQ(8 + 9, HostGetHandleSize(stored));
  // The pointer is fetched again because growing a handle may move its block.
  bytes = (uint8_t*)HostGetHandlePointer(stored);
  // Storing a reference must leave the preview word alone; it belongs to the picture import.
  EXPECT_EQ(1, RecGetI16(bytes, 0));
  EXPECT_EQ(FileSpecVolume(&spec), RecGetI16(bytes, 2));
  EXPECT_EQ(FileSpecFolder(&spec), RecGetI32(bytes, 4));
  EXPECT_EQ(0, std::memcmp(bytes + 8, "logo.tif", 9));

#if VY_HOST == 8
  FileSpec back;
  ASSERT_EQ(0, ResolveFileRef(stored, &back));
  EXPECT_EQ(0, std::memcmp(spec.bytes, back.bytes, kFileSpecSize));
#endif
  // A shorter name does not shrink the handle.
  drives.Write("D:\\Pictures\\a.tif", "x");
  FileSpec shorter = Spec("D:\\Pictures\\a.tif");
  ASSERT_EQ(0, StoreFileRef(stored, &shorter));
  // "a.tif" needs only 8 + 6 = 14 bytes, yet the size stays 17. The name therefore ends at its
  // terminator, and its length must not be derived from the handle size.
  EXPECT_EQ(17, HostGetHandleSize(stored));
  bytes = (uint8_t*)HostGetHandlePointer(stored);
  EXPECT_EQ(0, std::memcmp(bytes + 8, "a.tif", 6));
#if VY_HOST == 8
  ASSERT_EQ(0, ResolveFileRef(stored, &back));
  EXPECT_STREQ("a.tif", FileSpecName(&back));
#endif
  HostDisposeHandle(stored);
}

TEST_F(FilesTest, FileAliasLayoutAndDamagedAliases) {
  drives.Write("D:\\Sets\\Cat.dd", "x");
  FileSpec spec = Spec("D:\\Sets\\Cat.dd");
  HostHandle alias = 0;
  ASSERT_EQ(0, NewFileAlias(&spec, &alias));
  const char* path = "D:\\Sets\\Cat.dd";  // 14 characters: size field (14 + 12) & ~3 = 24
  ASSERT_EQ(24 + 8, HostGetHandleSize(alias));
  const uint8_t* bytes = (const uint8_t*)HostGetHandlePointer(alias);
  EXPECT_EQ(0, RecGetI32(bytes, 0));
  EXPECT_EQ(24, RecGetI16(bytes, 4));
  // Fifteen bytes are compared so that the terminator after the 14 characters is covered too.
  EXPECT_EQ(0, std::memcmp(bytes + 8, path, 15));

  FileSpec back;
  bool changed = true;
  ASSERT_EQ(0, ResolveFileAlias(alias, &back, &changed));
  EXPECT_FALSE(changed);
  EXPECT_EQ(0, std::memcmp(spec.bytes, back.bytes, kFileSpecSize));

  // Without a terminator the path stops at the handle's end.
  uint8_t* writable = (uint8_t*)HostGetHandlePointer(alias);
  // Offset 8 plus 24 bytes reaches exactly the end of the 32-byte handle, overwriting the
  // terminator.
  std::memset(writable + 8, 'x', 24);
  EXPECT_EQ(kFileNotFoundErr, ResolveFileAlias(alias, &back, &changed));
  // The text has no separator, so all 24 characters become the name, and the FileSpec is filled in
  // although the file was not found.
  EXPECT_EQ(std::string(24, 'x'), FileSpecName(&back));
  HostDisposeHandle(alias);

  // Six bytes end before the path offset of 8, so the alias is refused without a path being read.
  HostHandle tiny = HostNewHandle(6);
  EXPECT_EQ(kNoAliasErr, ResolveFileAlias(tiny, &back, &changed));
  HostDisposeHandle(tiny);
  changed = true;
  EXPECT_EQ(kNoAliasErr, ResolveFileAlias(0, &back, &changed));
  EXPECT_FALSE(changed);
}

TEST_F(FilesTest, TemporaryTextFiles) {
  FileSpec spec;
  ASSERT_EQ(0, CreateTempTextFile(&spec, "Log", 0x5659564C, 0x54584554));
  EXPECT_EQ("C:\\Temp\\Log.txt", Path(spec));
  struct stat st;
  ASSERT_EQ(0, ::stat(drives.Real("C:\\Temp\\Log.txt").c_str(), &st));
  // The mask drops the file-type bits. The file must be readable and writable by its owner alone,
  // and its folder open to the owner alone.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  ASSERT_EQ(0, ::stat(drives.Real("C:\\Temp").c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);

  ASSERT_EQ(0, CreateTempTextFile(&spec, "Log", 0x5659564C, 0x54584554));
  // The plain name is tried first, and numbering starts at 00 on the first collision.
  EXPECT_STREQ("Log.00.txt", FileSpecName(&spec));
  ASSERT_EQ(0, CreateTempTextFile(&spec, "Data", 0x5659564C, 0x56794958));
  EXPECT_STREQ("Data", FileSpecName(&spec));  // ".txt" only for "TEXT"

  // Log.txt and Log.00.txt exist already, so these 99 rounds take 01 to 99 and use up all 101
  // names. The next call has to fail, with the last name tried left in the FileSpec.
  for (int n = 1; n < 100; n++) ASSERT_EQ(0, CreateTempTextFile(&spec, "Log", 0, 0x54584554));
  EXPECT_STREQ("Log.99.txt", FileSpecName(&spec));
  EXPECT_EQ(kDuplicateNameErr, CreateTempTextFile(&spec, "Log", 0, 0x54584554));
  EXPECT_STREQ("Log.99.txt", FileSpecName(&spec));
}

TEST_F(FilesTest, TemporaryFileNeedsThePrivateFolder) {
  // The reset discards the fixture's drives, so the host tables are obtained again and only D: is
  // mapped.
  vyhost::ResetStandIn();
  ASSERT_EQ(0, ObtainHostTables(vyhost::StartupRecord()));
  ASSERT_TRUE(vyhost::MapDrive('D', drives.Folder('D')));  // no C:, so no private folder
  ASSERT_TRUE(vyhost::SetCurrentFolder("D:\\"));
  FileSpec spec;
  EXPECT_NE(0, CreateTempTextFile(&spec, "Log", 0, 0x54584554));
  EXPECT_FALSE(std::filesystem::exists(drives.Real("D:\\Log.txt")));
}

TEST_F(FilesTest, FindFileBySuffixTakesTheFirstFileInListingOrder) {
  drives.Write("D:\\Set\\b.dd", "");
  drives.Write("D:\\Set\\A.dd", "");
  drives.Write("D:\\Set\\c.txt", "");
  std::filesystem::create_directories(drives.Real("D:\\Set\\0.dd"));  // a folder: skipped
  FileSpec spec;
  // b.dd was written first, but A.dd is listed first. 0.dd matches the suffix as well and is
  // passed over because it is a folder.
  ASSERT_EQ(0, FindFileBySuffix(&spec, "D:\\Set", ".dd"));
  EXPECT_STREQ("A.dd", FileSpecName(&spec));
  ASSERT_EQ(0, FindFileBySuffix(&spec, "D:\\Set\\", ".TXT"));
  EXPECT_STREQ("c.txt", FileSpecName(&spec));
  EXPECT_EQ(kFileNotFoundErr, FindFileBySuffix(&spec, "D:\\Set", ".prf"));
  // A folder that does not exist gives the same answer as one without a match.
  EXPECT_EQ(kFileNotFoundErr, FindFileBySuffix(&spec, "D:\\None", ".dd"));
}

TEST_F(FilesTest, OpenSearchedFileOrderAndRefusedNames) {
  vyhost::SetHostApplicationPath("C:\\Host\\host.exe");
  drives.Write("D:\\Extra\\t.ttx", "extra");
  drives.Write("D:\\Work\\t.ttx", "current");
  drives.Write("D:\\Work\\only.ttx", "current");
  ASSERT_TRUE(vyhost::SetCurrentFolder("D:\\Work"));
  // The first entry does not exist; the search has to go on to the second one.
  vyhost::SetEnvironmentValue("VYVEXTILPATH", "D:\\Missing;D:\\Extra");

  // Returns the file's text, or the error code as text, so one comparison covers both outcomes.
  // Each copy of t.ttx has different contents, which tells where the file was found.
  auto openedText = [&](const char* name, bool readOnly) {
    int16_t ref = 0;
    OSErr err = OpenSearchedFile(nullptr, "Vextil", &ref, readOnly, name);
    if (err) return std::to_string(err);
    char buffer[16] = {};
    // One byte less than the zeroed buffer, so the text stays terminated.
    int32_t count = sizeof buffer - 1;
    (void)HostReadFile(ref, &count, buffer);  // short files answer -39; the count tells
    EXPECT_EQ(0, HostCloseFile(ref));
    return std::string(buffer);
  };
  EXPECT_EQ("extra", openedText("t.ttx", true));  // the environment before the current folder
  EXPECT_EQ("current", openedText("only.ttx", true));
  // Written only now, so the two searches above found nothing in the host's folder and had to go
  // on.
  drives.Write("C:\\Host\\Vextil\\t.ttx", "host");
  EXPECT_EQ("host", openedText("T.TTX", false));  // the host's folder first

  FileLocation location{vyhost::VolumeOfDrive('D'), 0};
  // The trailing backslash matters: the FileSpec then has an empty name and its folder id is that
  // of Extra itself, not of its parent.
  FileSpec extra = Spec("D:\\Extra\\");
  location.folderId = FileSpecFolder(&extra);
  int16_t ref = 0;
  // The host folder has its own t.ttx by now, so finding the one in Extra proves that the given
  // location comes first.
  ASSERT_EQ(0, OpenSearchedFile(&location, "Vextil", &ref, true, "t.ttx"));
  FileSpec opened;
  ASSERT_EQ(0, GetOpenFileSpecOf(ref, &opened));
  EXPECT_EQ("D:\\Extra\\t.ttx", Path(opened));
  EXPECT_EQ(0, HostCloseFile(ref));

  // D:\Work\t.ttx exists and the first two names would reach it, so -43 here means the name was
  // refused, not that the file was missing.
  for (const char* name : {"..\\Work\\t.ttx", "D:\\Work\\t.ttx", "sub/t.ttx", "..", "", "a:b"})
    EXPECT_EQ(std::to_string(kFileNotFoundErr), openedText(name, true)) << name;
  EXPECT_EQ(std::to_string(kFileNotFoundErr), openedText("none.ttx", true));
}

TEST_F(FilesTest, OpensAnswerSharingAndInjectedBusyOrLocked) {
  drives.Write("D:\\a.txt", "abc");
  FileSpec spec = Spec("D:\\a.txt");
  int16_t writer = 0, other = 0;
  ASSERT_EQ(0, OpenFileBySpec(&spec, kPermReadWrite, &writer));
  // A second writer is turned away while the first is open, but a reader is let in.
  EXPECT_EQ(kFileBusyErr, OpenFileBySpec(&spec, kPermWrite, &other));
  EXPECT_EQ(0, OpenHostFileByName("a.txt", vyhost::VolumeOfDrive('D'), 0, kPermRead, &other));
  EXPECT_EQ(0, HostCloseFile(other));
  EXPECT_EQ(0, HostCloseFile(writer));

  // The count of 1 affects the next open only. No file is open here, so the errors can come only
  // from the injection, and the plain open at the end succeeds again.
  vyhost::AnswerNextOpens(kPermissionErr, 1);
  EXPECT_EQ(kPermissionErr, OpenFileBySpec(&spec, kPermRead, &other));
  vyhost::AnswerNextOpens(kFileBusyErr, 1);
  EXPECT_EQ(kFileBusyErr, OpenHostFileByName("D:\\a.txt", 0, 0, kPermRead, &other));
  ASSERT_EQ(0, OpenFileBySpec(&spec, kPermRead, &other));
  EXPECT_EQ(0, HostCloseFile(other));
}

// Host 6 answers from its document file table (tested with the table).
#if VY_HOST != 6
TEST_F(FilesTest, DocumentFileSpecOfSavedAndUnsavedDocuments) {
  drives.Write("D:\\Docs\\Cat.qxp", "x");
  drives.Write("D:\\Docs\\Copy.qxp", "x");
  vytest::DocBuilder saved("Cat");
  saved.Json()["file"] = "D:\\Docs\\Cat.qxp";
  HostDocument cat = saved.Load();
  // Loaded second, so Cat stays the front document.
  HostDocument untitled = vytest::DocBuilder("Untitled").Load();
  FileSpec spec;

  // The front document (the first loaded) when none is given.
  ASSERT_TRUE(GetDocumentFileSpec(0, &spec));
  EXPECT_EQ("D:\\Docs\\Cat.qxp", Path(spec));
  EXPECT_FALSE(GetDocumentFileSpec(untitled, &spec)) << "never saved: the host names a folder";

  // Saved under another name since it was opened: that file counts.
  vyhost::doc::FindDocument(cat)->savedAsFile = "D:\\Docs\\Copy.qxp";
  ASSERT_TRUE(GetDocumentFileSpec(cat, &spec));
  EXPECT_STREQ("Copy.qxp", FileSpecName(&spec));

  // A document file on a folder of that name is no document file.
  std::filesystem::create_directories(drives.Real("D:\\Docs\\Folder.qxp"));
  // The path exists, but as a folder, so it must be turned down even though its name looks like a
  // document's.
  vyhost::doc::FindDocument(cat)->savedAsFile = "D:\\Docs\\Folder.qxp";
  EXPECT_FALSE(GetDocumentFileSpec(cat, &spec));
  // The file's folder gone: the host cannot point the reference there.
  vyhost::doc::FindDocument(cat)->savedAsFile = "D:\\Gone\\Cat.qxp";
  EXPECT_FALSE(GetDocumentFileSpec(cat, &spec));

  // Both documents are closed so that the last call has no front document to fall back on.
  vyhost::doc::CloseDocument(cat);
  vyhost::doc::CloseDocument(untitled);
  EXPECT_FALSE(GetDocumentFileSpec(0, &spec)) << "no document open";
}
#endif

}  // namespace
