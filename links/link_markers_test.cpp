// Link marker events on a stand-in text box: which events and kinds are
// answered as the plug-in's, and the brackets drawn for them, checked line
// by line against the box's line table, with the settings' colour, stroke,
// serif and height.
#include "links/link_markers.h"

#include <gtest/gtest.h>

#include <cstring>

#include "host/document/composer.h"
#include "host/document/view_drawing.h"
#include "host/win/win.h"
#include "links/link_storage.h"
#include "links/link_test_support.h"
#include "support/host_interface.h"
#include "support/line_record.h"
#include "support/record.h"

namespace vytest {
namespace {

using vyhost::doc::DrawnLine;
using vyhost::doc::DrawnLines;

constexpr Fixed kPosition = 0x148000;  // 20.5 points

// Fixture for the marker tests. MakeBox has to run first, because Send and FirstLine use the box
// and view it sets up; settings are changed afterwards by the tests that need other values.
class LinkMarkers : public LinkTest {
 protected:
  // A box at top 100, left 50 whose first line is drawn; size sets the text's.
  void MakeBox(double size = 12) {
    DocBuilder b;
    b.Add(TextBox("t", Rect(100, 50, 300, 300)));
    b.Story({"t"}, "{c size=" + std::to_string(size) + "}" + LinkNotation("Hello", MakeLink("A")));
    doc_ = b.Load();
    box_ = Named(doc_, "t");
    view_ = vyhost::doc::NewDocumentView();
  }

  // Sends one event; the reply.
  int16_t Send(int32_t id, FourCharCode kind, int16_t line = 0) {
    // The reply starts at -1, which is neither answer, so a handler that failed to write it would
    // be noticed.
    uint8_t event[kTextMarkerEventSize] = {};
    RecPutI32(event, MARKEREVENT_ID, id);
    RecPutI16(event, MARKEREVENT_REPLY, -1);
    RecPutI16(event, MARKEREVENT_LINE, line);
    RecPutU32(event, MARKEREVENT_BOX, box_);
    RecPutU32(event, MARKEREVENT_KIND, kind);
#if VY_HOST == 8
    // The host-8 record gets the address of the position, not its value; the namespace constant
    // outlives the event.
    const Fixed* position = &kPosition;
    std::memcpy(event + MARKEREVENT_POSITION, &position, sizeof position);
#else
    RecPutI32(event, MARKEREVENT_POSITION, kPosition);
#endif
    RecPutU32(event, MARKEREVENT_VIEW, view_);
    EXPECT_EQ(0, HandleMarkerEvent(event));
    return RecGetI16(event, MARKEREVENT_REPLY);
  }

  // The first line's baseline and height as the line table gives them.
  void FirstLine(double* base, Fixed* height) {
    // Layout has to be brought up to date before the line table is read. The 100 points added to
    // the baseline below are the box's top, matching the origin that the drawing code adds.
    vyhost::doc::EnsureLayout(*StoryModel(box_));
    const uint8_t* rec = vyhost::doc::FindItem(box_)->lines.data();
    *base = (RecGetI32(rec, LINEREC_TOP) + 100 * 65536) / 65536.0;
    *height = RecGetI32(rec, LINEREC_LEADING);
  }

  HostItem box_ = 0;
  uint32_t view_ = 0;
};

// One expected stroke in points, from (x0, y0) to (x1, y1); the direction counts, as both ends are
// compared separately.
struct Segment {
  double x0, y0, x1, y1;
};

// Compares the whole recorded list in drawing order. The count is asserted first so that indexing
// stays in range, and the tolerance of 1e-4 points covers about six 16.16 units of rounding.
void ExpectLines(const std::vector<Segment>& expected, uint32_t view) {
  const std::vector<DrawnLine>& drawn = DrawnLines();
  ASSERT_EQ(expected.size(), drawn.size());
  for (size_t k = 0; k < expected.size(); k++) {
    SCOPED_TRACE(k);
    EXPECT_EQ(view, drawn[k].context);
    EXPECT_NEAR(expected[k].x0, drawn[k].from[0], 1e-4);
    EXPECT_NEAR(expected[k].y0, drawn[k].from[1], 1e-4);
    EXPECT_NEAR(expected[k].x1, drawn[k].to[0], 1e-4);
    EXPECT_NEAR(expected[k].y1, drawn[k].to[1], 1e-4);
  }
}

// The cases sit on both sides of each bound: the first event is refused and the next accepted, the
// last accepted and the one after refused. The final case has a drawing event with a kind that is
// neither link kind.
TEST_F(LinkMarkers, AnswersForTheTwoLinkKindsOnly) {
  MakeBox();
  gLinkSettings.showLinkMarkers = 0;  // answering does not depend on drawing
  struct Case {
    int32_t id;
    FourCharCode kind;
    int16_t reply;
  } cases[] = {
      {kFirstMarkerEvent, MARKER_LINK_START, 1},    {kFirstMarkerEvent + 1, MARKER_LINK_START, 0},
      {kMarkerDrawEvent, MARKER_LINK_END, 0},       {kLastMarkerEvent, MARKER_LINK_END, 0},
      {kLastMarkerEvent + 1, MARKER_LINK_START, 1}, {kMarkerDrawEvent, 0x58595A57, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.reply, Send(c.id, c.kind));
  }
  EXPECT_TRUE(DrawnLines().empty());
}

// This relies on the settings in force at the start: full height, serifs a quarter of it (0x4000),
// a 1.5-point stroke and so hw = 0.75. Full height gives three strokes per marker, the far serif
// first and the upright last.
TEST_F(LinkMarkers, FullHeightBracketsSpanTheLine) {
  MakeBox();
  double base = 0;
  Fixed lh = 0;
  FirstLine(&base, &lh);
  double top = base - lh / 65536.0, h = lh / 65536.0, s = HostFixedMultiply(lh, 0x4000) / 65536.0;
  double x = 20.5, hw = 0.75;
  EXPECT_EQ(0, Send(kMarkerDrawEvent, MARKER_LINK_START));
  ExpectLines({{x + hw, top + h, x + s, top + h}, {x + hw, top, x + s, top}, {x, top + h + hw, x, top - hw}},
              view_);
  for (const DrawnLine& line : DrawnLines()) {
    EXPECT_NEAR(0x8000 * 100.0 / 65535, line.pen[0], 1e-9);
    EXPECT_EQ(80.0, line.pen[3]);
    EXPECT_EQ(1.5, line.pen[4]);
  }
  // Drawn lines add up across events, so the opening marker's strokes are cleared before the
  // closing one is compared.
  vyhost::doc::ClearDrawnLines();
  EXPECT_EQ(0, Send(kMarkerDrawEvent, MARKER_LINK_END));
  ExpectLines({{x - hw, base - h, x - s, base - h}, {x - hw, base, x - s, base}, {x, base - h - hw, x, base + hw}},
              view_);
}

// Below full height the far serif is left out, leaving two strokes per marker and four for both
// events. The serif is half of the halved height: a 12-point line would give h = 6 and s = 3.
TEST_F(LinkMarkers, ShorterMarkersAreHooksWithTheSettingsPen) {
  MakeBox();
  gLinkSettings.markerHeight = 0x8000;  // half the line
  gLinkSettings.markerLength = 0x8000;
  gLinkSettings.markerWidth = 0x20000;
  gLinkSettings.markerColor[0] = 0xFFFF;
  gLinkSettings.markerColor[1] = 0;
  double base = 0;
  Fixed lh = 0;
  FirstLine(&base, &lh);
  Fixed hFixed = HostFixedMultiply(lh, 0x8000);
  double top = base - lh / 65536.0, h = hFixed / 65536.0, s = HostFixedMultiply(hFixed, 0x8000) / 65536.0;
  // The stroke of 0x20000 is 2 points, so half of it is 1.
  double x = 20.5, hw = 1;
  Send(kMarkerDrawEvent, MARKER_LINK_START);
  Send(kMarkerDrawEvent, MARKER_LINK_END);
  ExpectLines({{x + hw, top, x + s, top},
               {x, top + h + hw, x, top - hw},
               {x - hw, base, x - s, base},
               {x, base - h - hw, x, base + hw}},
              view_);
  EXPECT_EQ(100.0, DrawnLines()[0].pen[0]);
  EXPECT_EQ(0.0, DrawnLines()[0].pen[1]);
  EXPECT_EQ(2.0, DrawnLines()[0].pen[4]);
}

// The text size of 1 has to give a leading under 3 points, which the assertion confirms before the
// minimum is tested. The height setting is still full, so there are three strokes, and the upright
// at index 2 runs from 3.75 points above the baseline to 0.75 below it.
TEST_F(LinkMarkers, TinyLinesStillGetThreePointMarkers) {
  MakeBox(1);
  double base = 0;
  Fixed lh = 0;
  FirstLine(&base, &lh);
  ASSERT_LT(lh, kMinMarkerHeight);
  Send(kMarkerDrawEvent, MARKER_LINK_END);
  ASSERT_EQ(3u, DrawnLines().size());
  EXPECT_NEAR(base - 3 - 0.75, DrawnLines()[2].from[1], 1e-4);
  EXPECT_NEAR(base + 0.75, DrawnLines()[2].to[1], 1e-4);
}

// Each of three conditions stops the drawing by itself: the setting, the draw state and a line
// index beyond the table. The reply stays 0 each time, because it depends on event and kind alone.
TEST_F(LinkMarkers, NothingIsDrawnWhenMarkersAreHiddenOrTheLineIsMissing) {
  MakeBox();
  gLinkSettings.showLinkMarkers = 0;
  EXPECT_EQ(0, Send(kMarkerDrawEvent, MARKER_LINK_START));
  // The setting is turned on again so that only the draw state can hold back the next marker; the
  // state is reset likewise before the missing line is tried.
  gLinkSettings.showLinkMarkers = 1;
  vyhost::doc::SetDrawState(1);
  EXPECT_EQ(0, Send(kMarkerDrawEvent, MARKER_LINK_START));
  vyhost::doc::SetDrawState(0);
  EXPECT_EQ(0, Send(kMarkerDrawEvent, MARKER_LINK_START, 40));  // past the line table
  EXPECT_TRUE(DrawnLines().empty());
}

TEST_F(LinkMarkers, RedrawsTheCurrentDocumentWindow) {
  MakeBox();
  // Window calls recorded while the document was being built are dropped, so that a redraw found
  // below comes from the call under test.
  vyhost::ClearWindowCalls();
  RedrawCurrentDocument();
  bool redrawn = false;
  for (const auto& call : vyhost::WindowCalls()) redrawn = redrawn || call.call == "RedrawWindow";
  EXPECT_TRUE(redrawn);
  vyhost::doc::CloseDocument(doc_);
  // Cleared after closing, so calls made by the close itself do not count; with no current
  // document, the redraw must make no window call.
  vyhost::ClearWindowCalls();
  RedrawCurrentDocument();
  EXPECT_TRUE(vyhost::WindowCalls().empty());
}

}  // namespace
}  // namespace vytest
