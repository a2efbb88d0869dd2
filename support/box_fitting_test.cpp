// Box fitting: the column measure on hand-made line tables (including ones
// without an end mark or with lines no column can hold), and the fitting of
// text and picture boxes on composed ones.
#include "support/box_fitting.h"

#include "host/testkit/document_builder.h"
#include "host/testkit/plugin_test.h"
#include "support/box_record.h"
#include "support/host_interface.h"
#include "support/line_record.h"
#include "support/record.h"

namespace {

using vytest::Named;
using vytest::Rect;

constexpr Fixed kPt = 0x10000;

// A line table: each entry a line {top, height} or a mark.
HostHandle Table(std::vector<std::pair<double, double>> lines, std::vector<std::pair<size_t, int32_t>> marks = {}) {
  std::vector<uint8_t> bytes;
  size_t row = 0;
  auto put = [&](int32_t mark, double top, double height) {
    size_t at = bytes.size();
    bytes.resize(at + kLineRecordSize, 0);
    RecPutI32(&bytes[at], LINEREC_MARK, mark);
    RecPutI32(&bytes[at], LINEREC_TOP, (Fixed)(top * kPt));
    RecPutI32(&bytes[at], LINEREC_LEADING, (Fixed)(height * kPt));
    RecPutI32(&bytes[at], LINEREC_ASCENT, (Fixed)(height * kPt / 2));
  };
  for (auto& l : lines) {
    for (auto& m : marks)
      if (m.first == row) put(m.second, 0, 0);
    put(0, l.first, l.second);
    row++;
  }
  for (auto& m : marks)
    if (m.first >= lines.size()) put(m.second, 0, 0);
  HostHandle h = HostNewHandle((int32_t)bytes.size());
  std::memcpy(HostGetHandlePointer(h), bytes.data(), bytes.size());
  return h;
}

class BoxFittingTest : public PluginTest {
 protected:
  std::array<Fixed, 4> RectOf(HostItem box) {
    Fixed r[4];
    EXPECT_EQ(0, HostGetItemRect(box, r));
    return {r[0], r[1], r[2], r[3]};
  }
};

TEST_F(BoxFittingTest, MeasureColumnFitOnHandMadeTables) {
  Fixed total = 0, least = 0;
  // Four 10-point lines: two columns of 20 hold them, one column of 30 does not.
  HostHandle four = Table({{0, 10}, {10, 10}, {20, 10}, {30, 10}}, {{4, LINEMARK_END}});
  EXPECT_TRUE(MeasureColumnFit(four, 20 * kPt, 2, &total, &least));
  EXPECT_EQ(40 * kPt, total);
  EXPECT_FALSE(MeasureColumnFit(four, 30 * kPt, 1, &total, &least));
  EXPECT_EQ(10 * kPt, least);
  // A column mark restarts the running bottom; an overflow mark never fits.
  HostHandle cols = Table({{0, 10}, {0, 10}}, {{1, LINEMARK_COLUMN}, {2, LINEMARK_END}});
  EXPECT_TRUE(MeasureColumnFit(cols, 10 * kPt, 2, &total, &least));
  EXPECT_EQ(20 * kPt, total);
  HostHandle over = Table({{0, 10}}, {{1, LINEMARK_OVERFLOW}, {1, LINEMARK_END}});
  EXPECT_FALSE(MeasureColumnFit(over, 100 * kPt, 1, &total, &least));
  // No end mark: the walk stops at the table's end.
  HostHandle open = Table({{0, 10}, {10, 10}});
  EXPECT_TRUE(MeasureColumnFit(open, 20 * kPt, 1, &total, &least));
  EXPECT_EQ(20 * kPt, total);
  for (HostHandle h : {four, cols, over, open}) HostDisposeHandle(h);
}

TEST_F(BoxFittingTest, LineMeasuresEndOnDegenerateTables) {
  auto doc = vytest::DocBuilder().Add(vytest::TextBox("t", Rect(0, 0, 100, 100))).Story({"t"}, "x").Load();
  HostItem box = Named(doc, "t");
  HostStory story = 0;
  ASSERT_EQ(0, HostGetBoxStory(box, &story, nullptr, nullptr, nullptr));
  // A line whose left end is at the width: the overhang can never be spent.
  HostHandle stuck = Table({{0, 10}});
  uint8_t* rec = (uint8_t*)HostGetHandlePointer(stuck);
  RecPutI32(rec, LINEREC_LEFT, 50 * kPt);
  RecPutI32(rec, LINEREC_RIGHT, 80 * kPt);
  Fixed reduction = 0;
  bool fits = true;
  MeasureLinesDepth(box, stuck, 0, 50 * kPt, &reduction, &fits);
  EXPECT_FALSE(fits);
  // An empty table and one starting with a mark.
  HostHandle empty = HostNewHandle(0);
  EXPECT_EQ(0, MeasureLinesDepth(box, empty, 0, 50 * kPt, &reduction, &fits));
  EXPECT_TRUE(fits);
  EXPECT_FALSE(LineBreaksInsideWord(story, true, empty, 0));
  HostHandle marked = Table({}, {{0, LINEMARK_END}});
  EXPECT_TRUE(LineBreaksInsideWord(story, true, marked, 0));
  for (HostHandle h : {stuck, empty, marked}) HostDisposeHandle(h);
}

TEST_F(BoxFittingTest, TextBoxHeightFitsItsTextAndRestoresTheOptionByte) {
  // 12-point lines of 14.4 points; four lines of "xxxx" in a 100-point box.
  auto b = vytest::TextBox("t", Rect(10, 10, 110, 40));
  b["valign"] = 1;
  auto doc = vytest::DocBuilder()
                 .Add(b)
                 .Add(vytest::TextBox("full", Rect(200, 0, 220, 30)))
                 .Add(vytest::TextBox("empty", Rect(300, 0, 320, 30)))
                 .Story({"t"}, "xxxx xxxx xxxx xxxx")
                 .Story({"full"}, "xxxx xxxx xxxx")
                 .Load();
  HostItem box = Named(doc, "t");
  ASSERT_EQ(FIT_DONE, FitBoxToContent(box, false, false, 0, 0, true, false, kPt, 0, false));
  auto r = RectOf(box);
  EXPECT_EQ(10 * kPt, r[0]);
  EXPECT_EQ(10 * kPt + 2 * kPt + 4 * 0xE6664, r[2]);  // 2 x margin + 4 lines of 12 x 1.2
  uint8_t* rec = HostGetBoxRecord(nullptr, box, 0);
  EXPECT_EQ(1, rec[BOXREC_VERTICAL_ALIGN]);
  HostFreeBoxRecord(rec, 1);
  // Overflowing text does not fit as it is; an empty story has no content.
  auto before = RectOf(Named(doc, "full"));
  EXPECT_EQ(FIT_NO_FIT, FitBoxToContent(Named(doc, "full"), false, false, 0, 0, true, false, 0, 0, false));
  EXPECT_EQ(before, RectOf(Named(doc, "full")));
  EXPECT_EQ(FIT_NO_CONTENT, FitBoxToContent(Named(doc, "empty"), false, false, 0, 0, true, false, 0, 0, false));
  EXPECT_EQ(FIT_CONFLICT, FitBoxToContent(box, true, true, 0, 0, false, false, 0, 0, false));
}

TEST_F(BoxFittingTest, TextBoxWidthShrinksToItsWords) {
  auto doc = vytest::DocBuilder()
                 .Add(vytest::TextBox("t", Rect(0, 0, 100, 200)))
                 .Story({"t"}, "xxxx xx\rxxx")
                 .Load();
  HostItem box = Named(doc, "t");
  ASSERT_EQ(FIT_DONE, FitBoxToContent(box, true, false, 0, 0, false, false, 0, 0, false));
  auto r = RectOf(box);
  Fixed width = r[3] - r[1];
  // Wide enough for "xxxx xx" (42 points), and not much wider.
  EXPECT_GE(width, 42 * kPt);
  EXPECT_LE(width, 46 * kPt);
}

TEST_F(BoxFittingTest, PictureBoxScalesAndFits) {
  // A picture 200 x 80 in a box of 100 points inner width (frame 2, margin 3).
  auto p = vytest::PictureBox("p", Rect(0, -20, 60, 90), Rect(0, 0, 80, 200));
  p["frame"] = 2;
  auto big = vytest::PictureBox("big", Rect(0, 0, 50, 50), Rect(0, 0, 10, 4));
  auto small = vytest::PictureBox("small", Rect(0, 0, 50, 50), Rect(0, 0, 10, 2000));
  auto flat = vytest::PictureBox("flat", Rect(0, 0, 50, 50), Rect(0, 0, 10, 0));
  auto doc = vytest::DocBuilder().Add(p).Add(big).Add(small).Add(flat).Add(vytest::PictureBox("none", Rect(0, 0, 9, 9))).Load();
  HostItem box = Named(doc, "p");
  ASSERT_EQ(FIT_DONE, FitBoxToContent(box, false, true, 3 * kPt, 0, true, false, 3 * kPt, 0, false));
  uint8_t* rec = HostGetBoxRecord(nullptr, box, 0);
  EXPECT_EQ(0x8000, RecGetI32(rec, BOXREC_SCALE_ACROSS));
  EXPECT_EQ(0x8000, RecGetI32(rec, BOXREC_SCALE_DOWN));
  HostFreeBoxRecord(rec, 1);
  auto r = RectOf(box);
  EXPECT_EQ(0, r[1]);  // the negative left edge moved to 0
  EXPECT_EQ(110 * kPt, r[3]);
  EXPECT_EQ((40 + 10) * kPt, r[2] - r[0]);  // 80 x 0.5 + 2 x (2 + 3)

  for (auto [name, scale] : {std::pair{"big", 0xA0000}, std::pair{"small", 0x1999}}) {
    ASSERT_EQ(FIT_DONE, FitBoxToContent(Named(doc, name), false, true, 0, 0, false, false, 0, 0, false));
    uint8_t* s = HostGetBoxRecord(nullptr, Named(doc, name), 0);
    EXPECT_EQ(scale, RecGetI32(s, BOXREC_SCALE_ACROSS)) << name;
    HostFreeBoxRecord(s, 1);
  }
  EXPECT_EQ(FIT_NO_CONTENT, FitBoxToContent(Named(doc, "flat"), false, true, 0, 0, false, false, 0, 0, false));
  EXPECT_EQ(FIT_NO_CONTENT, FitBoxToContent(Named(doc, "none"), true, false, 0, 0, false, false, 0, 0, false));
  EXPECT_EQ(FIT_CONFLICT, FitBoxToContent(box, false, true, 0, 0, false, true, 0, 0, false));
  // "big" now shows its picture 40 points wide: capped at its 50 points it fits,
  // but a width of 2000 x 0.1 = 200 points is above the cap.
  auto before = RectOf(Named(doc, "small"));
  EXPECT_EQ(FIT_NO_FIT, FitBoxToContentNoGrow(Named(doc, "small"), true, false, 0, 0, false, false, 0, 0));
  EXPECT_EQ(before, RectOf(Named(doc, "small")));
}

TEST_F(BoxFittingTest, AdjustBoxToFitTextStopsJustAboveTheFit) {
  // Five lines of 14.4 points need 72 points.
  auto doc = vytest::DocBuilder()
                 .Add(vytest::TextBox("t", Rect(0, 0, 20, 30)))
                 .Story({"t"}, "xxxx xxxx xxxx xxxx xxxx")
                 .Load();
  HostItem box = Named(doc, "t");
  HostSetCurrentBox(0);
  AdjustBoxToFitText(box, 500 * kPt, false);
  auto r = RectOf(box);
  EXPECT_GE(r[2] - r[0], 72 * kPt);
  EXPECT_LT(r[2] - r[0], 76 * kPt);
  EXPECT_EQ(0u, HostGetCurrentBox());
  // Already tall enough: nothing changes.
  AdjustBoxToFitText(box, 40 * kPt, false);
  EXPECT_EQ(r, RectOf(box));
}

}  // namespace
