// Story edits: positions, attribute runs, paragraphs and the marker index
// stay in step, and edits that would split a marker from its data are
// refused as misuse.
#include "host/document/model.h"

#include <gtest/gtest.h>

#include "host/core/standin.h"
#include "host/document/document_json.h"
#include "host/testkit/document_builder.h"

namespace {

using namespace vyhost::doc;

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vyhost::ResetStandIn();
    doc = vytest::DocBuilder()
              .Add(vytest::TextBox("t", vytest::Rect(0, 0, 200, 200)))
              .Story({"t"}, "ab{c size=6}cd\r{link}ef{/link XY}gh")
              .Load();
    story = FindStory(FindItem(vytest::Named(doc, "t"))->story);
  }
  void TearDown() override { vyhost::ResetStandIn(); }
  HostDocument doc = kNoDocument;
  Story* story = nullptr;
};

TEST_F(ModelTest, InsertShiftsMarkersRunsAndParagraphs) {
  ASSERT_EQ("ab{c size=6}cd\r{link}ef{/link XY}gh", StoryNotation(story->id));
  Document& d = *FindDocument(doc);
  ASSERT_TRUE(InsertText(d, *story, 1, u"Z\rY", -1, "test"));
  EXPECT_EQ("aZ\rYb{c size=6}cd\r{link}ef{/link XY}gh", StoryNotation(story->id));
  EXPECT_EQ(3u, story->paras.size());
  EXPECT_EQ(8, story->markers[0].pos);
  EXPECT_EQ(8, MarkerFrom(*story, 6)->pos);
  EXPECT_EQ(11, MarkerAt(*story, 11)->pos);
  EXPECT_EQ(11, MarkerDataAt(*story, 13)->pos);
  EXPECT_TRUE(vyhost::Misuses().empty());
}

TEST_F(ModelTest, DeleteRemovesWholeMarkersOnly) {
  // "ab" "cd" CR [start] "ef" [end X Y] "gh": the end marker is at 8, its data 9-10.
  ASSERT_EQ(8, story->markers[1].pos);
  EXPECT_FALSE(DeleteRange(*story, 7, 10, "test"));  // leaves the last data byte
  EXPECT_FALSE(DeleteRange(*story, 9, 11, "test"));  // data without its marker
  EXPECT_EQ(2u, vyhost::Misuses().size());
  vyhost::ClearMisuses();
  ASSERT_TRUE(DeleteRange(*story, 4, 11, "test"));
  EXPECT_EQ("ab{c size=6}cdgh", StoryNotation(story->id));
  EXPECT_TRUE(story->markers.empty());
  EXPECT_EQ(1u, story->paras.size());
}

TEST_F(ModelTest, InsertionInsideMarkerDataIsMisuse) {
  Document& d = *FindDocument(doc);
  for (int32_t pos : {9, 10}) EXPECT_FALSE(InsertText(d, *story, pos, u"q", -1, "test")) << pos;
  EXPECT_FALSE(InsertText(d, *story, 99, u"q", -1, "test"));
  EXPECT_EQ(3u, vyhost::Misuses().size());
  vyhost::ClearMisuses();
  // Directly after the data is ordinary text again.
  EXPECT_TRUE(InsertText(d, *story, 11, u"q", -1, "test"));
  EXPECT_EQ("ab{c size=6}cd\r{link}ef{/link XY}qgh", StoryNotation(story->id));
}

}  // namespace
