// The composer's line records: wrap, columns, chains and their marks, and
// lazy recomposition after an edit or a new box record.
#include "host/document/composer.h"

#include <gtest/gtest.h>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/testkit/document_builder.h"
#include "support/line_record.h"
#include "support/record.h"

namespace {

using namespace vyhost::doc;

// A line record with its start turned into a story offset and its lengths into points.
struct LineView {
  int32_t start, length, mark;
  uint16_t flags;
  double top, right;
};

// Reads the table through the host call, as a client would, and adds the box's first offset to
// each start, since records count from their box.
std::vector<LineView> Lines(HostItem box) {
  HostHandle h = vyhost::HostNewHandle(0);
  int32_t first = 0;
  EXPECT_EQ(0, vyhost::HostGetLineTable(box, h, &first));
  std::vector<LineView> out;
  const uint8_t* p = (const uint8_t*)vyhost::HostGetHandlePointer(h);
  for (int32_t k = 0; k < vyhost::HostGetHandleSize(h) / kLineRecordSize; k++) {
    const uint8_t* r = p + k * kLineRecordSize;
    out.push_back({first + RecGetI32(r, LINEREC_START), RecGetI32(r, LINEREC_LENGTH), RecGetI32(r, LINEREC_MARK),
                   RecGetU16(r, LINEREC_FLAGS), RecGetI32(r, LINEREC_TOP) / 65536.0,
                   RecGetI32(r, LINEREC_RIGHT) / 65536.0});
  }
  vyhost::HostDisposeHandle(h);
  return out;
}

class ComposerTest : public ::testing::Test {
 protected:
  void SetUp() override { vyhost::ResetStandIn(); }
  void TearDown() override {
    EXPECT_EQ(std::vector<std::string>{}, vyhost::Misuses());
    vyhost::ResetStandIn();
  }
};

// 12-point text advances 6 points a character and takes 14.4 points a line.
TEST_F(ComposerTest, WrapsAfterSpacesAndBreaksLongWords) {
  HostDocument doc = vytest::DocBuilder()
                         .Add(vytest::TextBox("t", vytest::Rect(0, 0, 100, 60)))
                         .Story({"t"}, "aaa bbb ccc\rdddddddddddddd")
                         .Load();
  auto lines = Lines(vytest::Named(doc, "t"));
  // Four lines and the end mark, which is a record of its own.
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ(0, lines[0].start);  // "aaa bbb " fits 60 points, trailing space hangs
  EXPECT_EQ(8, lines[0].length);
  EXPECT_EQ(42.0, lines[0].right);
  EXPECT_EQ(LINEFLAG_PARA_END, lines[1].flags);  // "ccc\r"
  EXPECT_EQ(LINEFLAG_WORD_BROKEN, lines[2].flags);
  // Ten characters of 6 points fill the 60-point width, and with no space to go back to the word
  // is cut there.
  EXPECT_EQ(10, lines[2].length);
  // Two lines of 14.4 points stand above. The comparison is near, not exact, because 1.2 has no
  // exact 16.16 form.
  EXPECT_NEAR(28.8, lines[2].top, 1e-4);
  EXPECT_EQ(LINEFLAG_PARA_END, lines[3].flags);
  EXPECT_EQ(LINEMARK_END, lines[4].mark);
}

TEST_F(ComposerTest, ColumnsChainsAndOverflowCarryTheirMarks) {
  // Each box holds two 14.4-point lines per column; "xxxx " takes a line.
  HostDocument doc = vytest::DocBuilder()
                         .Add([] {
                           auto b = vytest::TextBox("a", vytest::Rect(0, 0, 30, 70));
                           // Two columns share 70 - 10 = 60 points, 30 each. "xxxx" takes 24, its
                           // space hangs, and the next x would end at 36.
                           b["columns"] = 2;
                           b["gutter"] = 10;
                           return b;
                         }())
                         .Add(vytest::TextBox("b", vytest::Rect(0, 100, 30, 130)))
                         .Story({"a", "b"}, "xxxx xxxx xxxx xxxx xxxx xxxx xxxx")
                         .Load();
  auto a = Lines(vytest::Named(doc, "a"));
  std::vector<int32_t> marksA;
  for (auto& l : a) marksA.push_back(l.mark);
  EXPECT_EQ((std::vector<int32_t>{0, 0, LINEMARK_COLUMN, 0, 0, LINEMARK_CONTINUED, LINEMARK_END}), marksA);
  // Two columns of two lines with five units each make 20 units, so the mark stands at offset 20.
  EXPECT_EQ(20, a[5].start);
  auto b = Lines(vytest::Named(doc, "b"));
  ASSERT_EQ(4u, b.size());
  EXPECT_EQ(20, b[0].start);
  EXPECT_EQ(LINEMARK_OVERFLOW, b[2].mark);
  // The second box shows two lines, offsets 20 to 30, of the 34 units; the rest is overset.
  EXPECT_EQ(30, b[2].start);
  HostItem shown = 1;
  Fixed x, y;
  HostStory story = FindItem(vytest::Named(doc, "a"))->story;
  // Offset 31 is in the overset part, so the call fails and clears the box it was handed, which is
  // why shown starts at 1.
  EXPECT_NE(0, vyhost::HostLocateTextOffset(story, 31, &shown, &x, &y));
  EXPECT_EQ(0u, shown);
  EXPECT_EQ(0, vyhost::HostLocateTextOffset(story, 27, &shown, &x, &y));
  EXPECT_EQ(vytest::Named(doc, "b"), shown);
  EXPECT_EQ(7 * 6 * 65536, x);
}

TEST_F(ComposerTest, EditsAndRecordsMakeTheLayoutStale) {
  HostDocument doc = vytest::DocBuilder()
                         .Add(vytest::TextBox("t", vytest::Rect(0, 0, 100, 60)))
                         .Story({"t"}, "aaa bbb ccc")
                         .Load();
  HostItem box = vytest::Named(doc, "t");
  // Two lines, "aaa bbb " and "ccc", and the end mark.
  EXPECT_EQ(3u, Lines(box).size());
  uint8_t* rec = vyhost::HostGetBoxRecord(nullptr, box, 0);
  // The eleven characters need 66 points, so at a width of 200 they stand on one line. The change
  // goes through the record calls, and the next reading has to show it.
  RecPutI32(rec, BOXREC_RIGHT, 200 * 65536);
  ASSERT_EQ(0, vyhost::HostSetBoxRecord(rec, box, 0, 0));
  vyhost::HostFreeBoxRecord(rec, 1);
  EXPECT_EQ(2u, Lines(box).size());
  uint8_t failed = 1;
  // Deletes the whole text, so the next reading composes an empty story.
  ASSERT_EQ(0, vyhost::HostDeleteText(FindItem(box)->story, 0, 11, 0, 0, &failed));
  EXPECT_EQ(0, failed);
  auto lines = Lines(box);  // an empty story still has its one empty line
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(0, lines[0].length);
}

}  // namespace
