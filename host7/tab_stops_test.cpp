// Tab-stop characters of the host-7 and host-6 builds: the codes in the
// host's entry and the units of the build's text.
#include "host7/tab_stops.h"

#include <gtest/gtest.h>

#include <cstring>

#include "host/testkit/plugin_test.h"

#if VY_HOST == 7 || VY_HOST == 6

using TabStopsTest = PluginTest;

TEST_F(TabStopsTest, FillCodesUnpackToUnitsAndZeroToNone) {
  // Code 0x85 is the ellipsis. The host-6 build keeps its text in Windows Latin and so sees 0x85
  // itself, while the host-7 build sees U+2026.
  struct Case {
    uint8_t first, second;
    int32_t firstUnit, secondUnit;
  } cases[] = {
      {0x2E, 0x00, '.', 0},
      {0x00, 0x00, 0, 0},
      {0x85, 0x2D, VY_HOST == 6 ? 0x85 : 0x2026, '-'},  // the ellipsis, one unit
  };
  for (const Case& c : cases) {
    uint8_t entry[kTabStopEntrySize] = {};
    entry[kTabStopFirstFillOffset] = c.first;
    entry[kTabStopSecondFillOffset] = c.second;
    // Both start at 1, so the zero expected for "no character" has to be written by the call.
    UChar first = 1, second = 1;
    UnpackTabLeaderChars(entry, &first, &second);
    EXPECT_EQ(c.firstUnit, UCharCode(first)) << int(c.first);
    EXPECT_EQ(c.secondUnit, UCharCode(second)) << int(c.second);
  }
}

TEST_F(TabStopsTest, PackWritesWindowsLatinBytesOrQuestionMarks) {
  struct Case {
    int32_t first, second;
    uint8_t high, low;
  } cases[] = {
      {0x2026, 0x0000, 0x85, 0x00},
      {0x4E00, '.', '?', '.'},
      {'-', 0x20AC, '-', 0x80},
  };
  for (const Case& c : cases) {
    uint8_t entry[kTabStopEntrySize];
    std::memset(entry, 0xEE, sizeof entry);
    PackTabLeaderChars(c.first, c.second, entry);
    // The offsets are written as plain numbers here, which checks the layout itself: the first
    // fill code is the high byte at 3, the second the low byte at 2.
    EXPECT_EQ(c.high, entry[3]) << c.first;
    EXPECT_EQ(c.low, entry[2]) << c.second;
    EXPECT_EQ(0xEE, entry[1]) << "the align code is not the fill's";
  }
}

TEST_F(TabStopsTest, AlignCodeRoundTripAndUnmappedCodes) {
  uint8_t entry[kTabStopEntrySize] = {};
  entry[kTabEntryAlignOffset] = 0x81;  // unmapped in Windows Latin: still one unit
  EXPECT_EQ(VY_HOST == 6 ? 0x81 : '?', UCharCode(GetTabAlignChar(entry)));

  EXPECT_EQ(0x80, SetTabAlignChar(0x20AC, entry));
  EXPECT_EQ(0x80, entry[kTabEntryAlignOffset]);
  EXPECT_EQ(VY_HOST == 6 ? 0x80 : 0x20AC, UCharCode(GetTabAlignChar(entry)));

  // The entry is kept for comparison because a refused character must leave all eight bytes as
  // they were, including the 0x80 stored just before.
  uint8_t before[kTabStopEntrySize];
  std::memcpy(before, entry, sizeof entry);
  EXPECT_EQ(-1, SetTabAlignChar(0x4E00, entry));
  EXPECT_EQ(0, std::memcmp(before, entry, sizeof entry));
  // A negative code point is refused in the same way as one that Windows Latin lacks.
  EXPECT_EQ(-1, SetTabAlignChar(-5, entry));
  EXPECT_EQ('.', SetTabAlignChar('.', entry));
}

#endif
