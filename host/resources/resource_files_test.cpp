// Resource files: the search chain through the current file, own resources
// chained to the plug-in's file, string lists read entry by entry with their
// lengths checked, the preferences file written whole and read back, damaged
// files refused, and the installed files never written.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/resources/resources.h"
#include "host/testkit/temp_drives.h"
#include "host/win/modules.h"

using namespace vyhost;

namespace {

// Only type, id and data are set; whatever else a Resource holds keeps its own initial value.
vyres::Resource Res(uint32_t type, int32_t id, std::vector<uint8_t> data) {
  vyres::Resource r;
  r.type = type;
  r.id = id;
  r.data = std::move(data);
  return r;
}

class ResourceFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStandIn();
    dir_ = std::filesystem::temp_directory_path() /
           ("vy_res_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    SetPreferencesFolder(dir_.string());
  }
  void TearDown() override {
    // The misuse list must be empty when a test ends, so a test that provokes a misuse on purpose
    // has to call ClearMisuses before it returns.
    EXPECT_EQ(std::vector<std::string>{}, Misuses());
    ResetStandIn();
    std::filesystem::remove_all(dir_);
  }

  // Binds the container bytes to the module first and then registers them, leaving the caller to
  // release the registration. The checks are EXPECTs because gtest's ASSERT macros need a void
  // function, so after a failed registration the caller still gets a value, 0 unless the call
  // wrote one.
  HostOwnResources RegisterOwn(const std::vector<vyres::Resource>& rs) {
    HINSTANCE inst = LoadModule("C:\\Host\\XTensions\\Velarion.xnt");
    std::vector<uint8_t> bytes = vyres::WriteContainer(rs);
    EXPECT_TRUE(VyBindModuleResources(inst, bytes.data(), (DWORD)bytes.size()));
    HostOwnResources own = 0;
    EXPECT_EQ(0, HostRegisterOwnResources(inst, 1, &own));
    return own;
  }

  // Returns the file reference and leaves the error code in last_, which the next call overwrites,
  // so check it straight away. The reference stays 0 unless the open writes one.
  int16_t OpenPrefs(int16_t permission = 3) {
    HostString name = MakeString(u"Velarion.prf");
    int16_t ref = 0;
    last_ = HostOpenResFileByName(name, 2, permission, &ref);
    HostDisposeString(name);
    return ref;
  }

  // An empty entry and a failed read both come back as "", so only *err tells them apart: entry 2
  // of list 29600 gives "" with 0, entry 4 gives "" with an error.
  std::string Entry(int16_t list, int16_t entry, HostOwnResources own, OSErr* err) {
    HostString s = 0;
    *err = HostGetIndexedString(list, entry, own, &s);
    std::u16string text;
    if (s) {
      StringText(s, &text);
      HostDisposeString(s);
    }
    // Each UTF-16 unit is narrowed to one char, so this suits ASCII entries only.
    return std::string(text.begin(), text.end());
  }

  std::filesystem::path dir_;
  OSErr last_ = 0;
};

TEST_F(ResourceFilesTest, StringListEntriesCountGapsAndDamage) {
  // A list is a two-byte count, low byte first, then zero-terminated entries. The first one reads
  // as count 3, then "a", "" (the two zeros in a row) and "cd".
  HostOwnResources own = RegisterOwn({
      Res(vyres::kTypeStringList, 29600, {3, 0, 'a', 0, 0, 'c', 'd', 0}),
      // Count 2 but only one terminated entry: the second runs off the end.
      Res(vyres::kTypeStringList, 5, {2, 0, 'x', 0, 'y'}),
  });
  OSErr err;
  EXPECT_EQ("a", Entry(29600, 1, own, &err));
  EXPECT_EQ(0, err);
  EXPECT_EQ("", Entry(29600, 2, own, &err));
  EXPECT_EQ(0, err);
  EXPECT_EQ("cd", Entry(29600, 3, own, &err));
  // Entries count from 1, so 0 and -1 lie before the first and 4 is one past the count of 3.
  for (int16_t beyond : {0, 4, -1}) {
    EXPECT_EQ("", Entry(29600, beyond, own, &err));
    EXPECT_NE(0, err) << beyond;
  }
  // Damage is judged per entry: the unterminated 'y' fails entry 2 while entry 1 still reads.
  EXPECT_EQ("x", Entry(5, 1, own, &err));
  EXPECT_EQ("", Entry(5, 2, own, &err));
  EXPECT_NE(0, err);
  EXPECT_EQ("", Entry(4242, 1, own, &err));
  EXPECT_NE(0, err);
  HostReleaseOwnResources(own);
  EXPECT_EQ(0, LiveOwnResourcesCount());
}

TEST_F(ResourceFilesTest, ChainSearchesCurrentFileThenOlderOnesAndChainedOwn) {
  AddHostResource(vyres::FourCC("HOST"), 1, {'h'});
  HostOwnResources own = RegisterOwn({Res(vyres::kTypeBitmap, 29560, {'b'})});
  // Not yet chained: the plug-in's file does not see its own resources.
  EXPECT_EQ(0u, HostGetResource(vyres::kTypeBitmap, 29560));
  EXPECT_NE(0, HostGetResourceError());
  ASSERT_EQ(0, HostChainResFile(own, PluginResFile()));
  HostHandle bitmap = HostGetResource(vyres::kTypeBitmap, 29560);
  ASSERT_NE(0u, bitmap);
  EXPECT_EQ(bitmap, HostGetResource(vyres::kTypeBitmap, 29560)) << "loaded once";
  // From the host's own file the newer files are out of reach.
  HostUseResFile(HostGetHostResFile());
  EXPECT_EQ(0u, HostGetResource(vyres::kTypeBitmap, 29560));
  // The host's own resource is found even with the search narrowed to its file, so the miss above
  // comes from where the search starts and not from a broken lookup.
  HostHandle host = HostGetResource(vyres::FourCC("HOST"), 1);
  EXPECT_NE(0u, host);
  HostReleaseResource(host);
  // A detached resource belongs to the caller and outlives the registration.
  HostDetachResource(bitmap);
  // The detach has to come before this release. From here the test owns the handle and must
  // dispose of it itself for the LiveObjects check to pass.
  HostReleaseOwnResources(own);
  EXPECT_EQ('b', *(uint8_t*)HostGetHandlePointer(bitmap));
  HostDisposeHandle(bitmap);
  EXPECT_EQ(std::vector<std::string>{}, LiveObjects());
}

TEST_F(ResourceFilesTest, PreferencesFileIsWrittenWholeAndReadBack) {
  // Kept so that the close below can be shown to make the earlier file current again.
  int16_t before = HostGetCurResFile();
  int16_t prefs = OpenPrefs();
  ASSERT_EQ(0, last_);
  EXPECT_EQ(prefs, HostGetCurResFile()) << "opening makes the file current";
  EXPECT_TRUE(std::filesystem::exists(dir_ / "Velarion.prf"));
  HostHandle h = HostNewHandle(3);
  std::memcpy(HostGetHandlePointer(h), "abc", 3);
  // The test never disposes of h: once added it goes with the file, which the empty LiveObjects at
  // the end confirms.
  HostAddResource(h, vyres::FourCC("VyCS"), 20000, "Velarion Settings");
  ASSERT_EQ(0, HostGetResourceError());
  EXPECT_EQ(0, HostWriteResource(h));
  std::memcpy(HostGetHandlePointer(h), "xyz", 3);
  // Unchanged (not marked): nothing is written; marked: the new bytes go out.
  EXPECT_EQ(0, HostWriteResource(h));
  // A write of an unmarked resource also returns 0, so success alone does not mean the bytes
  // reached the disk. Without this mark the reopened file would hold "abc" and not "xyz".
  HostMarkResourceChanged(h);
  EXPECT_EQ(0, HostWriteResource(h));
  HostCloseResFile(prefs, 2);
  EXPECT_EQ(before, HostGetCurResFile());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Velarion.prf.tmp"));

  // Opening anew makes the comparison run on bytes read from disk, not on the handle that was
  // edited above.
  prefs = OpenPrefs();
  ASSERT_EQ(0, last_);
  HostHandle back = HostGetResource(vyres::FourCC("VyCS"), 20000);
  ASSERT_NE(0u, back);
  ASSERT_EQ(3, HostGetHandleSize(back));
  EXPECT_EQ(0, std::memcmp(HostGetHandlePointer(back), "xyz", 3));
  HostCloseResFile(prefs, 0);
  EXPECT_EQ(std::vector<std::string>{}, LiveObjects());
}

TEST_F(ResourceFilesTest, DamagedOrMissingPreferencesAreRefused) {
  {
    // The inner scope closes the stream, so its content is on disk before OpenPrefs reads the
    // file.
    std::ofstream out(dir_ / "Velarion.prf", std::ios::binary);
    out << "VYRS\x01\x00\x00\x00\x05\x00\x00\x00";  // five entries promised, none there
  }
  EXPECT_EQ(0, OpenPrefs());
  EXPECT_EQ(-199, last_);
  std::filesystem::remove(dir_ / "Velarion.prf");
  // Permission 1 matters here: with the default 3 the missing file would be created and the open
  // would succeed.
  EXPECT_EQ(0, OpenPrefs(1)) << "read-only open does not create";
  EXPECT_EQ(kFileNotFoundErr, last_);
  SetPreferencesFolder("");
  EXPECT_EQ(0, OpenPrefs());
  EXPECT_EQ(kFileNotFoundErr, last_);
}

TEST_F(ResourceFilesTest, PreferencesLiveInThePreferencesFolderOfCByDefault) {
  SetPreferencesFolder("");
  TempDrives drives;
  // The drive has to be mapped before OpenPrefs, which then creates the file beneath it.
  ASSERT_TRUE(drives.Map("C"));
  EXPECT_TRUE(std::filesystem::is_directory(drives.Real("C:\\Host\\Velarion\\batch")));
  int16_t ref = OpenPrefs();
  ASSERT_EQ(0, last_);
  EXPECT_TRUE(std::filesystem::exists(drives.Real("C:\\Preferences\\Velarion.prf")));
  HostCloseResFile(ref, 2);
  // A folder that a test sets still wins.
  SetPreferencesFolder(dir_.string());
  ref = OpenPrefs();
  ASSERT_EQ(0, last_);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "Velarion.prf"));
  HostCloseResFile(ref, 2);
}

TEST_F(ResourceFilesTest, InstalledFilesAreNeverWritten) {
  HostUseResFile(PluginResFile());
  HostHandle h = HostNewHandle(1);
  // Adding to a read-only file succeeds in memory; the refusal comes only from HostWriteResource,
  // as -61.
  HostAddResource(h, vyres::FourCC("VyCS"), 20000, "Velarion Settings");
  EXPECT_EQ(0, HostGetResourceError());
  EXPECT_EQ(-61, HostWriteResource(h));
  HostReleaseResource(h);
  // Closing an installed file is a fault of the caller.
  HostCloseResFile(HostGetHostResFile(), 2);
  // ASSERT leaves the test before ClearMisuses when the count is wrong, so TearDown then reports
  // the recorded misuses as well.
  ASSERT_EQ(1u, Misuses().size());
  ClearMisuses();
}

// Each call gets a reference that was never handed out and must record exactly one misuse, three
// in all. EXPECT lets ClearMisuses run even when the count is off.
TEST_F(ResourceFilesTest, MisuseIsRecorded) {
  HostUseResFile(999);
  HostReleaseResource(0xDEAD);
  HostReleaseOwnResources(12345);
  EXPECT_EQ(3u, Misuses().size());
  ClearMisuses();
}

}  // namespace
