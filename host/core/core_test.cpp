// The stand-in's core: handles and pointers with their faults, string
// objects and holders, misuse and leak reports, fixed-point edge values and
// measurement text.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/core/errors.h"
#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"

using namespace vyhost;

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetStandIn(); }
  void TearDown() override { ResetStandIn(); }
};

TEST_F(CoreTest, HandlesGrowKeepContentsAndReportErrors) {
  HostHandle h = HostNewZeroedHandle(4);
  ASSERT_NE(0u, h);
  EXPECT_EQ(0, HostGetMemoryError());
  uint8_t* p = (uint8_t*)HostLockHandle(h);
  EXPECT_EQ(0, p[3]);
  std::memcpy(p, "abcd", 4);
  // A locked block cannot move.
  HostSetHandleSize(h, 1 << 20);
  // Four bytes were given a capacity of 16, so this size needs a new block, which the lock
  // forbids. Growth up to 16 would succeed even under the lock.
  EXPECT_EQ(kMemFullErr, HostGetMemoryError());
  EXPECT_EQ(4, HostGetHandleSize(h));
  HostUnlockHandle(h);
  HostSetHandleSize(h, 1 << 20);
  EXPECT_EQ(0, HostGetMemoryError());
  // Growth copied the bytes into a new block and freed the old one, so p is dangling by now and
  // the pointer has to be fetched again.
  EXPECT_EQ(0, std::memcmp(HostGetHandlePointer(h), "abcd", 4));
  HostHandle copy = HostDuplicateHandle(h);
  EXPECT_EQ(1 << 20, HostGetHandleSize(copy));
  EXPECT_EQ(0, std::memcmp(HostGetHandlePointer(copy), "abcd", 4));
  HostDisposeHandle(h);
  HostDisposeHandle(copy);
  EXPECT_TRUE(LiveObjects().empty());
  EXPECT_TRUE(Misuses().empty());
}

// Handles that share a slot of the recent-handle table take turns in it:
// each still finds its own bytes, and one disposed of while it sits there is
// stale at once.
TEST_F(CoreTest, RecentHandlesAnswerAsTheMapDoes) {
  // Forty ids over 16 slots put at least three handles in some slot, whatever the ids are.
  std::vector<HostHandle> handles;
  for (int i = 0; i < 40; i++) {
    HostHandle h = HostNewHandle(4);
    ASSERT_NE(0u, h);
    std::memcpy(HostGetHandlePointer(h), &i, 4);
    handles.push_back(h);
  }
  for (int round = 0; round < 2; round++) {
    for (int i = 0; i < 40; i++) {
      int stored = -1;
      std::memcpy(&stored, HostGetHandlePointer(handles[i]), 4);
      EXPECT_EQ(i, stored);
    }
  }
  // The first capacity was 16. The resize must also refresh the slot's copy of the address, or the
  // next dereference would read the freed block.
  HostSetHandleSize(handles[7], 1 << 16);  // the block moves
  int stored = -1;
  std::memcpy(&stored, HostGetHandlePointer(handles[7]), 4);
  EXPECT_EQ(7, stored);
  // The pointer a lock answers comes from the block itself.
  EXPECT_EQ(HostLockHandle(handles[7]), HostGetHandlePointer(handles[7]));
  // Disposing of a locked handle is itself a misuse and would spoil the count of one below.
  HostUnlockHandle(handles[7]);
  HostDisposeHandle(handles[7]);
  EXPECT_EQ(nullptr, HostGetHandlePointer(handles[7]));
  EXPECT_EQ(1u, Misuses().size());
  // An empty slot 0 holds id 1, so handle 0 cannot match there; it goes on to the map, is not
  // found and is recorded.
  EXPECT_EQ(nullptr, HostGetHandlePointer(0));
  EXPECT_EQ(2u, Misuses().size());
  for (int i = 0; i < 40; i++)
    if (i != 7) HostDisposeHandle(handles[i]);
  EXPECT_TRUE(LiveObjects().empty());
}

TEST_F(CoreTest, NthAllocationFails) {
  // Handles and pointers share one countdown: the handle is the first allocation, the pointer the
  // second, and the one after that succeeds again.
  FailAllocation(2);
  HostHandle a = HostNewHandle(8);
  EXPECT_NE(0u, a);
  EXPECT_EQ(nullptr, HostNewPointer(8));
  EXPECT_EQ(kMemFullErr, HostGetMemoryError());
  void* p = HostNewPointer(8);
  EXPECT_NE(nullptr, p);
  EXPECT_EQ(8, HostGetPointerSize(p));
  HostDisposePointer(p);
  FailAllocation(1, true);
  EXPECT_EQ(0u, HostNewHandle(1));
  EXPECT_EQ(0u, HostNewHandle(1));
  // Growth counts as an allocation only past the capacity. The block has room for 16 bytes, so
  // 4096 has to ask and is refused.
  HostSetHandleSize(a, 4096);
  EXPECT_EQ(kMemFullErr, HostGetMemoryError());
  FailAllocation(0);
  HostDisposeHandle(a);
}

TEST_F(CoreTest, MisuseAndLeaksAreReported) {
  HostHandle h = HostNewHandle(12);
  HostLockHandle(h);
  HostDisposeHandle(h);   // disposed while locked
  HostDisposeHandle(h);   // stale
  HostGetHandleSize(h);   // stale
  void* p = HostNewPointer(3);
  HostDisposePointer(p);
  HostDisposePointer(p);  // double free
  // The locked disposal is recorded yet still frees the handle, which makes the next two calls
  // stale; the second pointer disposal is the fourth.
  EXPECT_EQ(4u, Misuses().size());
  HostString s = 0;
  ASSERT_EQ(0, HostNewStringFromUnicode(u"abc", 3, &s));
  HostHandle leaked = HostNewHandle(5);
  std::vector<std::string> live = LiveObjects();
  ASSERT_EQ(2u, live.size());
  EXPECT_EQ("handle " + std::to_string(leaked) + " (5 bytes)", live[0]);
  EXPECT_EQ("string " + std::to_string(s) + " (3 units)", live[1]);
  EXPECT_EQ(1, LiveStringCount());
}

TEST_F(CoreTest, StringsAndHolders) {
  HostString s = 0;
  ASSERT_EQ(0, HostNewStringFromUnicode(u"h\u00e9llo", 5, &s));
  int32_t length = 0;
  ASSERT_EQ(0, HostGetStringLength(s, &length));
  EXPECT_EQ(5, length);
  char16_t units[3];
  EXPECT_EQ(0, HostCopyStringChars(s, 1, 3, units));
  EXPECT_EQ(std::u16string(u"\u00e9ll"), std::u16string(units, 3));
  // This asks for units 3 to 5, but the last of the five is at index 4, so the range is refused
  // and recorded as a misuse.
  EXPECT_EQ(kParamErr, HostCopyStringChars(s, 3, 3, units));
  EXPECT_EQ(1u, Misuses().size());
  ClearMisuses();

  HostTextConverter converter = 0;
  ASSERT_EQ(0, HostNewTextConverter(&converter));
  char* text = nullptr;
  int32_t bytes = 0;
  const char16_t in[] = {u'a', 0x20AC, 0x4E00, 0xD83D, 0xDE00, u'z'};
  ASSERT_EQ(0, HostConvertText(converter, in, 6, &bytes, &text));
  // Six input units and six output bytes agree by chance: the pair shrinks to one byte and the
  // terminator adds one.
  EXPECT_EQ(6, bytes);  // a, euro, ?, ? (one for the pair), z, terminator
  EXPECT_EQ(std::string("a\x80??z"), std::string(text));
  HostFreeConvertedText(text);
  HostDisposeTextConverter(converter);
  HostDisposeString(s);

  HostStringHolder holder = 0;
  ASSERT_EQ(0, HostNewStringHolder(&holder));
  SetHolderText(holder, u"Cyan");
  HostString inHolder = 0;
  ASSERT_EQ(0, HostGetHolderString(holder, &inHolder));
  ASSERT_EQ(0, HostGetStringLength(inHolder, &length));
  EXPECT_EQ(4, length);
  // The holder's string has an id of its own, but only the holder counts as live.
  EXPECT_EQ(0, LiveStringCount());
  EXPECT_EQ(1, LiveHolderCount());
  HostDisposeString(inHolder);  // belongs to the holder
  EXPECT_EQ(1u, Misuses().size());
  ClearMisuses();
  HostDisposeStringHolder(holder);
  EXPECT_TRUE(LiveObjects().empty());
}

TEST_F(CoreTest, FixedPointEdgeValues) {
  // Values are 16.16 fixed point, so 0x10000 is 1. Results are cut off, not rounded: 0.5 / 100 is
  // 327.68 parts of 65536 and gives 327, or 0x147. Overflow stops at the largest or smallest
  // value, and a zero divisor gives 0x7FFF0000 for either sign of the dividend.
  struct Case {
    Fixed a, b, product, quotient;
  } cases[] = {
      {0x10000, 0x10000, 0x10000, 0x10000},
      {0x8000, 0x640000, 0x320000, 0x147},  // one half times 100; 0.5 / 100
      {-0x10000, 0x20000, -0x20000, -0x8000},
      {0x7FFFFFFF, 0x20000, 0x7FFFFFFF, 0x3FFFFFFF},
      {(Fixed)0x80000000, 0x20000, (Fixed)0x80000000, (Fixed)0xC0000000},
      {0x10000, 0, 0, 0x7FFF0000},
      {-0x10000, 0, 0, 0x7FFF0000},
      {0x7FFFFFFF, 0x100, 0x7FFFFF, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.product, HostFixedMultiply(c.a, c.b)) << c.a << " * " << c.b;
    EXPECT_EQ(c.quotient, HostFixedDivide(c.a, c.b)) << c.a << " / " << c.b;
  }
}

TEST_F(CoreTest, MeasurementText) {
  // A bare number takes its meaning from the unit: 12 in unit 4 is 12 points, 50 in unit 101 is
  // one half. With a suffix, 25.4 mm is one inch or 72 points, and 6p3 is 6 * 12 + 3 = 75. 40000
  // is refused, as the whole part of a Fixed ends at 32767.
  struct Case {
    const char16_t* text;
    int16_t unit;
    bool valid;
    Fixed value;
  } cases[] = {
      {u"12", 4, true, 12 << 16},       {u"1\"", 4, true, 72 << 16},
      {u"1in", 4, true, 72 << 16},      {u"25.4 mm", 4, true, 72 << 16},
      {u"6p3", 4, true, 75 << 16},      {u"p6", 4, true, 6 << 16},
      {u" -2.5pt ", 4, true, -0x28000}, {u"50", 101, true, 0x8000},
      {u"50%", 100, true, 0x8000},      {u"3", 100, true, 3 << 16},
      {u"3mm", 100, false, 0},          {u"abc", 4, false, 0},
      {u"", 4, false, 0},               {u"1e9", 4, false, 0},
      {u"40000", 4, false, 0},
  };
  for (const Case& c : cases) {
    std::u16string text(c.text);
    HostString s = MakeString(text);
    Fixed value = 0;
    uint8_t valid = 9;
    // Text that cannot be read is no error of the call: it still answers 0, and the flag tells.
    // The flag starts at 9, so a valid case passes only if the call writes a 1.
    EXPECT_EQ(0, HostParseMeasurement(s, &value, c.unit, 0, 0, &valid));
    EXPECT_EQ(c.valid, valid == 1) << std::string(text.begin(), text.end());
    if (c.valid) {
      EXPECT_EQ(c.value, value) << std::string(text.begin(), text.end());
    }
    HostDisposeString(s);
  }
  // Unit 10004 gives the bare number where unit 4 adds its suffix, and the smallest Fixed, 1 /
  // 65536, comes out as 0.
  struct Format {
    Fixed value;
    int16_t unit;
    const char16_t* text;
  } formats[] = {{0x28000, 4, u"2.5 pt"},  {0x8000, 101, u"50%"}, {0x320000, 10100, u"50"},
                 {-0x10000, 100, u"-1"},    {1, 100, u"0"},       {0x4000, 10004, u"0.25"}};
  for (const Format& f : formats) {
    HostString s = 0;
    uint8_t valid = 0;
    ASSERT_EQ(0, HostFormatMeasurement(f.value, &s, f.unit, 0, &valid));
    ASSERT_EQ(1, valid);
    std::u16string text;
    StringText(s, &text);
    EXPECT_EQ(std::u16string(f.text), text);
    HostDisposeString(s);
  }
}

TEST_F(CoreTest, DecimalTextAndCharacterProperties) {
  int32_t v = 0;
  // The digits without their sign exceed int32_t by one, so the sign has to count in the range
  // check.
  EXPECT_EQ(0, HostStringToNumber("-2147483648", 11, &v));
  EXPECT_EQ(INT32_MIN, v);
  EXPECT_EQ(0, HostStringToNumber("042", 3, &v));
  EXPECT_EQ(42, v);
  EXPECT_EQ(kParamErr, HostStringToNumber("-", 1, &v));
  // A trailing character fails the whole text instead of ending the number at 4.
  EXPECT_EQ(kParamErr, HostStringToNumber("4x", 2, &v));
  uint8_t flag = 0;
  HostIsUpperCase(0xC9, &flag);
  EXPECT_EQ(1, flag);
  HostIsUpperCase(0xE9, &flag);
  EXPECT_EQ(0, flag);
  HostIsUpperCase(0x0416, &flag);  // Cyrillic Zhe
  EXPECT_EQ(1, flag);
  HostIsSpaceCharacter(0x2002, &flag);
  EXPECT_EQ(1, flag);
  HostIsSpaceCharacter('x', &flag);
  EXPECT_EQ(0, flag);
}

TEST_F(CoreTest, ErrorStateFrames) {
  HostSetErrorState(0, 0);
  EXPECT_EQ(1, ErrorStateDepth());
  // Replaces the code in the open frame instead of pushing another, so the one restore below
  // empties the stack.
  HostSetErrorState(4, 0);
  HostSignalError();
  HostRestoreErrorState();
  EXPECT_EQ(0, ErrorStateDepth());
  // The signal copied the code into its own list, which the restore does not touch.
  ASSERT_EQ(1u, SignalledErrors().size());
  EXPECT_EQ(4, SignalledErrors()[0]);
}

TEST_F(CoreTest, FunctionTableRequests) {
  const HostStartupRecord* startup = StartupRecord();
  // The header word is part of the list and of its count, so the answers start at slot 1, in the
  // order asked and not by number.
  uint32_t list[] = {kFunctionListHeader, 11, 1};
  HostHandle table = 0;
  ASSERT_EQ(0, startup->HostGetFunctionTable(0x00010000 + 295, list, 3, &table));
  void** slots = (void**)startup->HostLockTable(table);
  EXPECT_EQ((void*)&HostNewPointer, slots[1]);
  EXPECT_EQ((void*)&HostNewHandle, slots[2]);
  startup->HostDisposeTable(table);
  // Wrong version, wrong header, unknown function number.
  EXPECT_NE(0, startup->HostGetFunctionTable(0x00010000 + 294, list, 3, &table));
  uint32_t badHeader[] = {0, 1};
  EXPECT_NE(0, startup->HostGetFunctionTable(0x00010000 + 295, badHeader, 2, &table));
  uint32_t unknown[] = {kFunctionListHeader, 999};
  EXPECT_NE(0, startup->HostGetFunctionTable(0x00010000 + 295, unknown, 2, &table));
  EXPECT_EQ(0u, table);
}
