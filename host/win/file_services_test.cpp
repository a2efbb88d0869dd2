// The Windows file services over the stand-in's namespace: search order and
// handles, attributes, the environment's room answers, the code page and
// the module and temporary folder names.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "host/core/standin.h"
#include "host/files/files.h"
#include "host/testkit/temp_drives.h"
#include "host/win/win_standin.h"
#include "support/win_api.h"

namespace {

class WinFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vyhost::ResetStandIn();
    // A failure here ends the test before its body runs, so no test works on unmapped drives.
    ASSERT_TRUE(drives.Map("CD"));
  }
  void TearDown() override {
    // Both checks come before the reset, so that they see what the test itself left behind.
    EXPECT_EQ(std::vector<std::string>{}, vyhost::Misuses());
    EXPECT_EQ(std::vector<std::string>{}, vyhost::LiveObjects());
    vyhost::ResetStandIn();
  }
  std::vector<std::string> Find(const char* pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(pattern, &data);
    // A failed search has no handle to close, and callers see an empty list.
    if (search == INVALID_HANDLE_VALUE) return names;
    // FindFirstFileA has already filled in the first entry, so it is stored before the next one is
    // asked for.
    do names.push_back(data.cFileName);
    while (FindNextFileA(search, &data));
    // Shows that the loop stopped at the end of the list and not on a bad handle.
    EXPECT_EQ(ERROR_NO_MORE_FILES, GetLastError());
    EXPECT_TRUE(FindClose(search));
    return names;
  }
  TempDrives drives;
};

TEST_F(WinFilesTest, FindListsInStableCaseFoldedOrder) {
  // Written out of order and in mixed case; \xC9 and \xE9 are the Windows Latin bytes of "É" and
  // "é".
  for (const char* name : {"b.dd", "A.dd", "c.DD", "a.txt", "\xC9t\xE9.dd"}) drives.Write(std::string("D:\\S\\") + name, "");
  std::filesystem::create_directories(drives.Real("D:\\S\\sub.dd"));
  // "*.dd" also finds "c.DD" and the folder, and the accented name sorts after the ASCII ones.
  EXPECT_EQ((std::vector<std::string>{"A.dd", "b.dd", "c.DD", "sub.dd", "\xC9t\xE9.dd"}),
            Find("D:\\S\\*.dd"));
  EXPECT_EQ((std::vector<std::string>{".", "..", "A.dd", "a.txt", "b.dd", "c.DD", "sub.dd",
                                      "\xC9t\xE9.dd"}),
            Find("D:\\S\\*"));
  EXPECT_EQ((std::vector<std::string>{"S"}), Find("D:\\*"));  // a root has no "." or ".."
  // The folder and the pattern both match regardless of case, and "?" stands for the single "a".
  EXPECT_EQ((std::vector<std::string>{"a.txt"}), Find("d:\\s\\?.TXT"));
  // A null record is refused before a search is made, so nothing is left open.
  EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileA("D:\\S\\*.prf", nullptr));

  WIN32_FIND_DATAA data;
  // An existing folder without a match and a missing folder must give different errors.
  EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileA("D:\\S\\*.prf", &data));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
  EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileA("D:\\None\\*", &data));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
  // Causes one misuse on purpose; it is counted and cleared, or TearDown would fail the test.
  EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
  EXPECT_EQ(1u, vyhost::Misuses().size());
  vyhost::ClearMisuses();
}

TEST_F(WinFilesTest, AttributesAndCurrentFolder) {
  drives.Write("D:\\S\\f.txt", "x");
  EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesA("d:\\s"));
  EXPECT_EQ(FILE_ATTRIBUTE_ARCHIVE, GetFileAttributesA("D:\\S\\F.TXT"));
  ::chmod(drives.Real("D:\\S\\f.txt").c_str(), 0444);
  // Mode 0444 takes away all write bits, which adds the read-only attribute.
  EXPECT_EQ(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, GetFileAttributesA("D:\\S\\f.txt"));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("D:\\S\\none"));

  // The folder is given as "D:\s\" but read back as "D:\S", in its real spelling and without the
  // last separator: 4 characters.
  ASSERT_TRUE(SetCurrentDirectoryA("D:\\s\\"));
  char buffer[MAX_PATH];
  EXPECT_EQ(4u, GetCurrentDirectoryA(MAX_PATH, buffer));
  EXPECT_STREQ("D:\\S", buffer);
  // A bare name is looked up in the current folder set above.
  EXPECT_EQ(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, GetFileAttributesA("f.txt"));
  // A file can't become the current folder.
  EXPECT_FALSE(SetCurrentDirectoryA("D:\\S\\f.txt"));
  EXPECT_TRUE(SetCurrentDirectoryA("D:\\"));
  EXPECT_EQ(3u, GetCurrentDirectoryA(MAX_PATH, buffer));
  EXPECT_STREQ("D:\\", buffer);
}

TEST_F(WinFilesTest, RoomAnswers) {
  // Set in mixed case and read below in upper and lower case, to show that case doesn't matter.
  vyhost::SetEnvironmentValue("VyVextilPath", "D:\\a;D:\\b");
  char small[4] = "old";
  EXPECT_EQ(10u, GetEnvironmentVariableA("VYVEXTILPATH", small, 4));  // room needed
  EXPECT_STREQ("old", small);
  char buffer[MAX_PATH];
  EXPECT_EQ(9u, GetEnvironmentVariableA("vyvextilpath", buffer, MAX_PATH));
  EXPECT_STREQ("D:\\a;D:\\b", buffer);
  EXPECT_EQ(0u, GetEnvironmentVariableA("NOT_SET", buffer, MAX_PATH));
  EXPECT_EQ(ERROR_ENVVAR_NOT_FOUND, GetLastError());

  EXPECT_EQ(8u, GetTempPathA(MAX_PATH, buffer));
  EXPECT_STREQ("C:\\Temp\\", buffer);
  // The path's 8 characters fill the room and leave no place for the terminator, so the answer is
  // the 9 needed.
  EXPECT_EQ(9u, GetTempPathA(8, buffer));

  vyhost::SetHostApplicationPath("D:\\Programs\\Host\\host.exe");
  EXPECT_EQ(25u, GetModuleFileNameA(nullptr, buffer, MAX_PATH));
  EXPECT_STREQ("D:\\Programs\\Host\\host.exe", buffer);
  // Room 8 holds the 7 characters of "D:\Prog" and the terminator, and the answer is the room
  // itself, not the length.
  EXPECT_EQ(8u, GetModuleFileNameA(nullptr, buffer, 8));  // cut, terminated
  EXPECT_STREQ("D:\\Prog", buffer);
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
}

TEST_F(WinFilesTest, MultiByteToWideCharUsesWindowsLatin) {
  // Three bytes, the euro sign, a space and "é", which make 4 units with the terminator.
  const char* text = "\x80 \xE9";
  WCHAR wide[8];
  EXPECT_EQ(4, MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0));
  ASSERT_EQ(4, MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 8));
  EXPECT_EQ(std::u16string(u"\u20AC \u00E9"), std::u16string(wide));
  // One unit short: the call fails instead of cutting the text.
  EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 3));
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
  EXPECT_EQ(2, MultiByteToWideChar(CP_ACP, 0, text, 2, wide, 8));  // no terminator counted
}

TEST_F(WinFilesTest, ShellLinkObjectsAreCountedAndReleased) {
  drives.Write("D:\\t.txt", "x");
  ASSERT_TRUE(vyhost::CreateShortcut("D:\\t.lnk", "D:\\t.txt"));
  IShellLinkA* link = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   (void**)&link));
  IPersistFile* file = nullptr;
  // Both pointers belong to one object, and this one adds a second reference that needs its own
  // Release.
  ASSERT_EQ(S_OK, link->QueryInterface(IID_IPersistFile, (void**)&file));
  EXPECT_EQ(E_FAIL, link->Resolve(nullptr, SLR_NO_UI | SLR_ANY_MATCH));  // nothing loaded yet
  EXPECT_EQ(E_FAIL, file->Load(u"D:\\t.txt", STGM_READ));  // not a shortcut
  // The shortcut is found although the case of its name differs.
  ASSERT_EQ(S_OK, file->Load(u"d:\\T.LNK", STGM_READ));
  EXPECT_EQ(S_OK, link->Resolve(nullptr, SLR_NO_UI | SLR_ANY_MATCH));
  char target[MAX_PATH];
  ASSERT_EQ(S_OK, link->GetPath(target, MAX_PATH, nullptr, SLGP_UNCPRIORITY));
  EXPECT_STREQ("D:\\t.txt", target);
  // One reference is left, so the object still counts as live until link is released too.
  EXPECT_EQ(1u, file->Release());
  EXPECT_EQ(1u, vyhost::LiveObjects().size());
  EXPECT_EQ(0u, link->Release());

  void* none = nullptr;
  EXPECT_EQ(REGDB_E_CLASSNOTREG,
            CoCreateInstance(IID_IPersistFile, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, &none));
  EXPECT_EQ(nullptr, none);
}

}  // namespace
