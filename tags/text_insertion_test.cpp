// Insertion into host text: what reaches the story, and the cache that keeps
// the host calls to the attributes that changed.
#include "tags/text_insertion.h"

#include "tags/tag_names.h"
#include "tags/tag_story_test_support.h"

namespace tagtest {
namespace {

class TextInsertionTest : public TagStoryTest {
 protected:
  std::vector<std::string>& Calls() { return vyhost::doc::AttributeCalls(); }

  // The current attributes as after "@Normal:".
  void UseNormal() {
    (void)Feed("@Normal:");
    Calls().clear();
  }
  OSErr Insert(const char* text) {
    UChar units[64];
    EXPECT_EQ(0, UStrFromCString(units, 64, text));
    return InsertTextRun(state_.get(), story_, false, false, &position_, UStrLen(units), units);
  }
};

TEST_F(TextInsertionTest, ARunCarriesItsAttributesSoAnUnchangedApplicationSendsNothing) {
  UseNormal();
  ASSERT_EQ(0, Insert("ab"));
  ASSERT_EQ(0, Insert("cd"));
  ApplyCharAttributes(state_.get(), story_, false, false);
  EXPECT_EQ(std::vector<std::string>{}, Calls());
  EXPECT_EQ(4, position_);
  EXPECT_EQ("{c style=1}abcd", Notation());
}

TEST_F(TextInsertionTest, OneChangedAttributeIsOneHostCall) {
  UseNormal();
  ASSERT_EQ(0, Insert("ab"));
  const struct {
    int offset, width;
    int32_t value;
    const char* call;
  } cases[] = {
      {kCharSizeOffset, 4, 20 * kPt, "char 103 1310720"},
      {kCharFontOffset, 2, kTimes, "char 101 2"},
      {kCharColorOffset, 2, kRed, "char 105 10"},
      {kCharShadeOffset, 4, kPt / 2, "char 107 32768"},
      {kCharTrackOffset, 4, 3 * kPt, "char 109 196608"},
      {kCharStyleBitsOffset, 2, 0x3, "char 102 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    Calls().clear();
    if (c.width == 2) RecPutU16(state_->charAttrs.bytes, c.offset, (uint16_t)c.value);
    else RecPutI32(state_->charAttrs.bytes, c.offset, c.value);
    ApplyCharAttributes(state_.get(), story_, false, false);
    EXPECT_EQ(std::vector<std::string>{c.call}, Calls());
  }
  Calls().clear();
  RecPutU16(state_->charAttrs.bytes, kCharStyleBitsOffset, 0x1);
  ApplyCharAttributes(state_.get(), story_, false, false);
  EXPECT_EQ(std::vector<std::string>{"char 102 2"}, Calls());  // only the bit that changed
  Calls().clear();
  RecPutU16(state_->charAttrs.bytes, kCharFlagsOffset, kCharVerticalScale);
  ApplyCharAttributes(state_.get(), story_, false, false);
  EXPECT_EQ(std::vector<std::string>{"char 113 65536"}, Calls());
}

TEST_F(TextInsertionTest, AnInvalidCacheSendsEveryAttributeAndTheStyleWordFromPlain) {
  UseNormal();
  RecPutU16(state_->charAttrs.bytes, kCharStyleBitsOffset, 0x5);
  state_->appliedCharValid = 0;
  ApplyCharAttributes(state_.get(), story_, false, true);
  EXPECT_EQ((std::vector<std::string>{"char 120 1", "char 101 1", "char 102 0", "char 102 5", "char 103 786432",
                                      "char 104 65536", "char 105 1", "char 106 0", "char 107 65536", "char 108 0",
                                      "char 109 0", "char 110 0"}),
            Calls());
  ASSERT_EQ(0, Insert("x"));
  Calls().clear();
  ApplyCharAttributes(state_.get(), story_, false, false);
  EXPECT_EQ(std::vector<std::string>{}, Calls());
  EXPECT_EQ("{c face=5 style=1}x", Notation());
}

TEST_F(TextInsertionTest, ParagraphAttributesAreSentOnceAndTabsAloneWhenOnlyTheyChanged) {
  (void)Feed("@Head:");
  Calls().clear();
  ApplyParagraphAttributes(state_.get(), story_);
  ApplyParagraphAttributes(state_.get(), story_);
  EXPECT_EQ(std::vector<std::string>{"para 0"}, Calls());

  // One more stop in the current tab list.
  HostHandle tabs = RecGetU32(state_->tabs.bytes, kTabListHandleOffset);
  ASSERT_NE(0u, tabs);
  HostSetHandleSize(tabs, 2 * kTabStopSize);
  // The host's entry: the position first in host 8, at 4 in the 8-byte
  // entries of hosts 7 and 6.
  constexpr int kHostStopPosition = VY_HOST == 8 ? 0 : 4;
  RecPutI32((uint8_t*)HostGetHandlePointer(tabs), kTabStopSize + kHostStopPosition, 144 * kPt);
  RecPutU16(state_->tabs.bytes, kTabListCountOffset, 2);
  Calls().clear();
  ApplyParagraphAttributes(state_.get(), story_);
  EXPECT_EQ(std::vector<std::string>{"para 54"}, Calls());
  ASSERT_EQ(2u, StoryModel().paras[0].tabs.size());
  EXPECT_EQ(144 * kPt, StoryModel().paras[0].tabs[1].position);
  Calls().clear();
  ApplyParagraphAttributes(state_.get(), story_);
  EXPECT_EQ(std::vector<std::string>{}, Calls());
}

TEST_F(TextInsertionTest, TabListsCompareOnlyTheStopsTheyCount) {
  uint8_t a[kTabListSize] = {}, b[kTabListSize] = {};
  HostHandle small = HostNewZeroedHandle(kTabStopSize), large = HostNewZeroedHandle(4 * kTabStopSize);
  RecPutU32(a, kTabListHandleOffset, small);
  RecPutU32(b, kTabListHandleOffset, large);
  RecPutU16(a, kTabListCountOffset, 1);
  RecPutU16(b, kTabListCountOffset, 1);
  EXPECT_TRUE(SameTabList(a, b));
  RecPutU16(a, kTabListCountOffset, 4);
  RecPutU16(b, kTabListCountOffset, 4);
  EXPECT_FALSE(SameTabList(a, b));  // a counts more stops than its handle holds
  RecPutU32(a, kTabListHandleOffset, 0);
  EXPECT_FALSE(SameTabList(a, b));
  FreeHeldHandle(b);
  EXPECT_EQ(0u, RecGetU32(b, kTabListHandleOffset));
  HostDisposeHandle(small);
}

TEST_F(TextInsertionTest, AnItemIsAnchoredAtThePositionAndTheCachesGoStale) {
  UseNormal();
  ASSERT_EQ(0, Insert("ab"));
  int32_t end = position_;
  EXPECT_EQ(std::vector<std::string>{"ITEM"}, Feed("<&nb(20,10,b,0,n,100,,n,100,0,\"Spot\")>"));
  HostItem item = 0;
  position_ = 1;
  ASSERT_EQ(0, InsertSpecItem(state_.get(), story_, &position_, &item));
  EXPECT_NE(0u, item);
  EXPECT_EQ(2, position_);
  EXPECT_EQ(0, state_->appliedCharValid);
  EXPECT_EQ(0, state_->appliedParaValid);
  EXPECT_NE(std::string::npos, Notation().find("a{anchor Spot}b")) << Notation();
  EXPECT_EQ(end + 1, StoryModel().Length());
}

TEST_F(TextInsertionTest, AHostErrorIsReturnedAndThePositionStays) {
  UseNormal();
  position_ = 5;  // past the end of the empty story
  EXPECT_NE(0, Insert("ab"));
  EXPECT_EQ(5, position_);
  EXPECT_EQ(0, state_->appliedCharValid);
  EXPECT_EQ(1u, vyhost::Misuses().size());
  vyhost::ClearMisuses();
}

TEST_F(TextInsertionTest, WithoutTheIndexServiceNothingIsInsertedAndThePositionStays) {
  vyhost::doc::SetIndexServiceOffered(false);
  LinkIndexComponent();
  EXPECT_EQ(0, gIndexAvailable);
  position_ = 0;
  EXPECT_FALSE(InsertIndexPointEntry(state_.get(), story_, &position_));
  EXPECT_FALSE(InsertIndexRangeEntry(state_.get(), story_, &position_));
  EXPECT_EQ(0, position_);
  EXPECT_TRUE(StoryModel().index.empty());
}

}  // namespace
}  // namespace tagtest
