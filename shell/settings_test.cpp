// The settings record: defaults byte for byte, the upgrades from versions 1
// and 2, short, foreign and newer records, and when a save writes.
#include "shell/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "shell/shell_test_support.h"
#include "support/record.h"

namespace {

// Drives the settings code through the preferences file: a test builds a record by hand, stores
// and loads it, checks the result in memory, then often saves and reads the file back. StoreRecord
// and StoredRecord close and reopen that file, so the bytes compared come from disk. The loaded
// record is a shared global: a save with 1 lets go of it, while a save with 0 keeps it for further
// edits. Version 3 offsets are written for hosts 8 and 7, and At moves them for host 6.
constexpr bool kSix = VY_HOST == 6;
// An offset of the table for hosts 8 and 7, moved as host 6 lays it out.
constexpr int At(int offset) {
  if (!kSix) return offset;
  // The larger bound comes first because such offsets pass the smaller one too. On host 6 offset
  // 5924 becomes 5076 and offset 100 becomes 84, while anything below 84 stays put.
  if (offset >= 5910) return offset - 848;
  if (offset >= 84) return offset - 16;
  return offset;
}

// The defaults as the layout states them, independent of the code's names.
std::vector<uint8_t> ExpectedDefaults() {
  // Zero is the default of every field not set below. The sizes differ by the same 848 bytes that
  // At takes off the last fields.
  std::vector<uint8_t> r(kSix ? 5236 : 6084, 0);
  uint8_t* p = r.data();
  RecPutI32(p, 0, 3);
  RecPutI16(p, 4, 72);
  RecPutI16(p, 6, 72);
  RecPutI16(p, 8, 1);
  RecPutI16(p, 12, 1);
  RecPutI32(p, 64, 1);
  RecPutI16(p, At(106), 1);
  for (int c = 0; c < 3; c++) RecPutU16(p, At(110) + 2 * c, 0x8000);
  RecPutI32(p, At(116), 0x18000);
  RecPutI32(p, At(120), 0x4000);
  RecPutI32(p, At(124), 0x10000);
  const int16_t format[9] = {0, 9, 29, 13, 34, 13, 13, -1, 0};
  for (int i = 0; i < 9; i++) RecPutI16(p, At(128) + 2 * i, format[i]);
  RecPutI32(p, At(5912), 3);
  RecPutI32(p, At(5916), 3);
  RecPutU32(p, At(5920), 0x33525058);
  RecPutI16(p, At(5924), 4);
  RecPutI16(p, At(5932), 1);
  RecPutI16(p, At(5958), kSix ? 0 : 1);
  return r;
}

// A missing record gives an empty vector, so it shows up as a mismatch and not as a null read.
std::vector<uint8_t> Loaded() {
  const uint8_t* p = SettingsRecord();
  return p ? std::vector<uint8_t>(p, p + kSettingsSize) : std::vector<uint8_t>{};
}

using SettingsTest = ShellTest;

TEST_F(SettingsTest, ANewRecordHoldsTheDefaultsAndIsWrittenAtTheFirstSave) {
  ASSERT_TRUE(LoadSettings());
  EXPECT_EQ(0u, gSettingsAtLoad) << "nothing was loaded to compare with";
  EXPECT_EQ(ExpectedDefaults(), Loaded());
  // With no copy from the load to compare with, this save writes although nothing was edited.
  ASSERT_EQ(0, SaveSettingsIfChanged(1));
  EXPECT_EQ(0u, gSettings);
  EXPECT_EQ(ExpectedDefaults(), StoredRecord());
}

TEST_F(SettingsTest, ASettingTurnedBackIsWrittenBackToo) {
  StoreRecord(ExpectedDefaults());
  ASSERT_TRUE(LoadSettings());
  ASSERT_NE(0u, gSettingsAtLoad);
  RecPutI16(SettingsRecord(), SETTINGS_IGNORE_PICTURES, 1);
  ASSERT_EQ(0, SaveSettingsIfChanged(0));
  // The record now equals the loaded one again. A save that compared only with the state at load
  // would skip the write and leave 1 in the file.
  RecPutI16(SettingsRecord(), SETTINGS_IGNORE_PICTURES, 0);
  ASSERT_EQ(0, SaveSettingsIfChanged(1));
  EXPECT_EQ(ExpectedDefaults(), StoredRecord()) << "the file must not keep the turned-off value";
}

TEST_F(SettingsTest, Version1RecordsUpgradeTheirSnapshotFormat) {
  struct Case {
    // Bit 0 of the old flags stays, bit 3 becomes bit 1 and bit 2 is dropped, so 0x0009 gives 3
    // and 0x0005 gives 1. Of the values tried for old word 10, only 1 selects charset 1; 2 gives
    // 0.
    int16_t oldFlags, oldWord10, flags, charset;
  } cases[] = {{0x0005, 1, 1, 1}, {0x0008, 0, 2, 0}, {0x0005, 2, 1, 0}, {0x0009, 1, 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oldFlags);
    // Six bytes longer than version 2, because the format block holds twelve words here and nine
    // later.
    std::vector<uint8_t> v1(kSix ? 5242 : 5562, 0);
    RecPutI32(v1.data(), 0, 1);
    RecPutI16(v1.data(), 8, 0);  // paletteShown off
    const int16_t old[12] = {c.oldFlags, 7, 44, 30, 10, 39, 32, 12, 0, 0, c.oldWord10, 0};
    for (int i = 0; i < 12; i++) RecPutI16(v1.data(), 112 + 2 * i, old[i]);
    // The twelve words end at 112 + 24 = 136. This marker shows that the data behind the block
    // moves along when the block shrinks.
    v1[136 + 4] = 0xA5;  // the first alias byte of the saved data descriptor
    StoreRecord(v1);
    ASSERT_TRUE(LoadSettings());
    SnapshotFormat f;
    GetSnapshotFormat(SettingsRecord(), SETTINGS_SNAPSHOT_FORMAT, &f);
    EXPECT_EQ(c.flags, f.flags);
    EXPECT_EQ(44, f.fieldSeparator);
    EXPECT_EQ(30, f.subFieldSeparator);
    EXPECT_EQ(10, f.recordSeparator);
    EXPECT_EQ(39, f.quote);
    EXPECT_EQ(32, f.crReplacement);
    EXPECT_EQ(12, f.vtReplacement);
    EXPECT_EQ(-1, f.lfReplacement);
    EXPECT_EQ(0, f.reserved);
    EXPECT_EQ(c.charset, RecGetI16(SettingsRecord(), SETTINGS_SNAPSHOT_CHARSET));
    EXPECT_EQ(0xA5, SettingsRecord()[SETTINGS_SAVED_DATA_DESCRIPTOR + 4]);
    EXPECT_EQ(3, RecGetI32(SettingsRecord(), SETTINGS_VERSION));
    EXPECT_EQ(0, RecGetI16(SettingsRecord(), SETTINGS_PALETTE_SHOWN));
    ASSERT_EQ(0, SaveSettingsIfChanged(1));
  }
}

TEST_F(SettingsTest, Version2RecordsMoveTheirFieldsAndWidenTheirTexts) {
  // On hosts 8 and 7 version 3 is 528 bytes longer: 16 for the text at 68 and 256 for each of
  // those at 4870 and 5126. On host 6 both versions take 5236 bytes.
  std::vector<uint8_t> v2(kSix ? 5236 : 5556, 0);
  uint8_t* p = v2.data();
  RecPutI32(p, 0, 2);
  const char keys[] = "abcdefghijklm\xE9z";  // fifteen characters, one beyond ASCII
  std::memcpy(p + 68, keys, 15);
  int tail = kSix ? 5062 : 5382;  // fullResolutionPreview onwards
  RecPutI32(p, 84, 2);                   // fieldHotKeys
  RecPutI16(p, tail + 46, 1);            // snapshotCharset
  RecPutI16(p, tail + 14, 0x1000);       // changeMarkStyle
  if (!kSix) {
    std::memcpy(p + 4870, "First", 6);
    std::memcpy(p + 5126, "Second", 7);
  }
  StoreRecord(v2);
  ASSERT_TRUE(LoadSettings());
  const uint8_t* r = SettingsRecord();
  EXPECT_EQ(3, RecGetI32(r, 0));
  EXPECT_EQ(2, RecGetI32(r, At(100)));
  EXPECT_EQ(1, RecGetI16(r, At(5956)));
  EXPECT_EQ(0x1000, RecGetI16(r, At(5924)));
  if (!kSix) {
    // The cast matters where char is signed: 0xE9 must widen to 0x00E9, not to 0xFFE9.
    for (int i = 0; i < 15; i++) EXPECT_EQ((uint8_t)keys[i], RecGetU16(r, 68 + 2 * i)) << i;
    EXPECT_EQ(0, RecGetU16(r, 68 + 30));
    EXPECT_EQ('F', RecGetU16(r, 4886));
    EXPECT_EQ('t', RecGetU16(r, 4886 + 8));
    EXPECT_EQ('S', RecGetU16(r, 5398));
    EXPECT_EQ('d', RecGetU16(r, 5398 + 10));
  } else {
    EXPECT_EQ(0, std::memcmp(r + 68, keys, 15)) << "host 6 keeps its texts 8-bit";
  }
}

TEST_F(SettingsTest, RecordsOfUnknownVersionsOrWrongSizesBecomeDefaults) {
  struct Case {
    int32_t version;
    int size;
  } cases[] = {{0, kSettingsSize}, {-1, kSettingsSize}, {1, kSettingsV1Size - 2},
               {2, kSettingsV2Size + 2}, {7, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // No default byte is 0x11, so anything carried over from the rejected record fails the
    // comparison.
    std::vector<uint8_t> rec((size_t)c.size, 0x11);
    // Two bytes cannot hold a version, so the 7 only labels that case, which must end in defaults
    // and not pass for a newer record.
    if (c.size >= 4) RecPutI32(rec.data(), 0, c.version);
    StoreRecord(rec);
    ASSERT_TRUE(LoadSettings());
    EXPECT_EQ(ExpectedDefaults(), Loaded());
    ASSERT_EQ(0, SaveSettingsIfChanged(1));
    EXPECT_EQ(ExpectedDefaults(), StoredRecord()) << "replaced in the same resource";
  }
}

TEST_F(SettingsTest, AShortRecordKeepsWhatItHasAndTakesTheRestFromTheDefaults) {
  std::vector<uint8_t> shortRecord = ExpectedDefaults();
  shortRecord.resize(110);
  RecPutI16(shortRecord.data(), 8, 0);             // paletteShown
  RecPutI32(shortRecord.data(), At(100), 1);       // fieldHotKeys, inside the record
  StoreRecord(shortRecord);
  ASSERT_TRUE(LoadSettings());
  std::vector<uint8_t> expected = ExpectedDefaults();
  RecPutI16(expected.data(), 8, 0);
  RecPutI32(expected.data(), At(100), 1);
  EXPECT_EQ(expected, Loaded());
}

TEST_F(SettingsTest, ANewerRecordStaysInTheFileUntouched) {
  std::vector<uint8_t> newer(7000, 0x5A);
  RecPutI32(newer.data(), 0, 4);
  StoreRecord(newer);
  ASSERT_TRUE(LoadSettings());
  EXPECT_EQ(ExpectedDefaults(), Loaded()) << "the run works on defaults";
  RecPutI16(SettingsRecord(), SETTINGS_PALETTE_SHOWN, 0);
  // Both saves report success yet leave the file alone despite the edit, since writing version 3
  // here would destroy the newer record.
  ASSERT_EQ(0, SaveSettingsIfChanged(0));
  ASSERT_EQ(0, SaveSettingsIfChanged(1));
  EXPECT_EQ(newer, StoredRecord());
}

TEST_F(SettingsTest, WithoutAPreferencesFileNothingIsWrittenIntoTheOwnResources) {
  DisposeInterfaceGlobals();
  vyhost::SetPreferencesFolder(prefsFolder_ + "/missing");
  ASSERT_EQ(1, InitInterfaceGlobals(&activation_));
  ASSERT_EQ(0, gPrefsResFile);
  ASSERT_TRUE(LoadSettings());
  EXPECT_EQ(ExpectedDefaults(), Loaded());
  RecPutI16(SettingsRecord(), SETTINGS_IGNORE_PICTURES, 1);
  EXPECT_EQ(0, SaveSettingsIfChanged(1));
  // Selects the plug-in's own resources, where a save falling back from the missing preferences
  // file would have left its record.
  UsePrefsOrOwnResFile(0);
  EXPECT_EQ(0u, HostGetResource(kSettingsResType, kSettingsResId));
  vyhost::SetPreferencesFolder(prefsFolder_);
}

TEST_F(SettingsTest, HostSixDropsWhatItsBuildLacks) {
  if (!kSix) GTEST_SKIP() << "host 6 only";
  std::vector<uint8_t> rec = ExpectedDefaults();
  // Even a complete version 3 record is corrected at load: charset 2 and the text-link setting
  // both come back as 0.
  RecPutI16(rec.data(), At(5956), 2);
  RecPutI16(rec.data(), At(5958), 1);
  StoreRecord(rec);
  ASSERT_TRUE(LoadSettings());
  EXPECT_EQ(0, RecGetI16(SettingsRecord(), SETTINGS_SNAPSHOT_CHARSET));
  EXPECT_EQ(0, RecGetI16(SettingsRecord(), SETTINGS_ENHANCED_TEXT_LINKS));
}

TEST(SettingsKinds, StoredKindsAreClampedToTheFourSlots) {
  EXPECT_EQ(0, ClampDataKind(-5));
  EXPECT_EQ(2, ClampDataKind(2));
  EXPECT_EQ(3, ClampDataKind(9));
}

}  // namespace
