// The item writer: a table of stand-in items (from the JSON document, with
// record fields set as a host sets them) and the exact item tags they give;
// groups, chained exports and item lists; then items written, read back into
// a fresh document and written again, which must give the same text.
#include "tags/tag_writer_items.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <regex>

#include "data/link_record.h"
#include "host/document/item_queries.h"
#include "host/document/model.h"
#include "host/testkit/document_builder.h"
#include "support/record.h"
#include "tags/box_tags.h"
#include "tags/item_records.h"
#include "tags/tag_reader.h"
#include "tags/tag_writer_test_support.h"

namespace {

using nlohmann::json;

// Host-8 offsets of the model's records (the stand-in keeps every box so).
enum : int {
  // Byte offsets from the start of the record; the accessor used must match the field's width,
  // since shape and runaround type are single bytes, colours are 16-bit and measures 32-bit.
  // R_DIST is the first of four adjacent 32-bit distances, so they fill 110 to 125 and end just
  // where R_RUN_VALUE2 begins.
  R_FLAGS = 4, R_ROTATION = 14, R_SKEW = 18, R_ANCHOR_FLAGS = 38, R_FLAGS2 = 39, R_SHAPE = 41, R_FRAME = 42,
  R_FRAME_FLAGS = 46, R_FRAME_SHADE = 50, R_FRAME_OPACITY = 54, R_FRAME_COLOR = 58, R_GAP_OPACITY = 78,
  R_RUN_TYPE = 102, R_RUN_E = 103, R_RUN_I = 104, R_RUN_NUMBER = 105, R_RUN_VALUE1 = 106, R_DIST = 110,
  R_RUN_VALUE2 = 126, R_RUN_FRACTION = 138, R_RADIUS = 162, R_ANCHOR_OFFSET = 166, R_BACK_SHADE = 182,
  R_BACK_OPACITY = 186, R_BACK_COLOR = 190, R_COLUMNS = 422, R_VALIGN = 423, R_GUTTER = 394,
};
// Fixed-point one, with 16 bits of fraction. It is a point for measures and 100 percent for shades
// and opacities, so kOne / 2 appears in a tag as 50. Pt takes whole numbers that fit the upper 16
// bits.
constexpr Fixed kOne = 0x10000;
constexpr Fixed Pt(int v) { return v * kOne; }

// What a host sets in a new item: a black frame, full shades and opacities,
// item runaround.
void HostDefaults(uint8_t* r) {
  // Colour 1 comes out as K in the tags. The background colour is not set here and stays at the
  // record's own value, which the plain box below writes as W.
  RecPutI16(r, R_FRAME_COLOR, 1);
  RecPutI32(r, R_FRAME_SHADE, kOne);
  RecPutI32(r, R_FRAME_OPACITY, kOne);
  RecPutI32(r, R_GAP_OPACITY, kOne);
  RecPutI32(r, R_BACK_SHADE, kOne);
  RecPutI32(r, R_BACK_OPACITY, kOne);
  r[R_RUN_TYPE] = 1;
}

// Points into the live record, so a write through it changes the item itself. The id must name an
// existing item, as the lookup is dereferenced unchecked.
uint8_t* Rec(HostItem item) { return vyhost::doc::FindItem(item)->rec.data(); }

// Holds one document per test and turns an item into its tag text. Build or a direct load has to
// set document_ before Item or Write is called, because both work on it.
class TagWriterItemsTest : public TagWriterTest {
 protected:
  // Loads a document from item descriptions and then puts every item into the host's default
  // state. A non-empty text becomes the story of the box named "T", so the items must then include
  // one. HostDefaults runs after loading and overwrites its fields, so a test changes records only
  // once Build has returned.
  void Build(std::vector<json> items, const std::string& text = "") {
    vytest::DocBuilder builder;
    for (json& item : items) builder.Add(item);
    if (!text.empty()) builder.Story({"T"}, text);
    // The tags give a line style by name, so the ids in the records need entries here: 0 yields
    // "Solid", and the case that stores 3 expects "Dotted".
    builder.Json()["lineStyles"] = {{{"id", 0}, {"name", "Solid"}}, {{"id", 3}, {"name", "Dotted"}}};
    document_ = builder.Load();
    for (HostItem id : vyhost::doc::FindDocument(document_)->items) HostDefaults(Rec(id));
  }
  HostItem Item(const std::string& name) { return vytest::Named(document_, name); }

  // Runs one complete open, write and close cycle and returns the text. WriteItem must return 0
  // even where nothing is written, so an error case has to call WriteItem itself. The checks are
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  std::string Write(HostItem item, uint32_t options = 0) {
    EXPECT_EQ(0, OpenTagWriter(&writer_, document_, options, &stream_));
    EXPECT_EQ(0, WriteItem(&writer_, item));
    EXPECT_EQ(0, CloseTagWriter(&writer_));
    return Take();
  }

  HostDocument document_ = kNoDocument;
};

// One row of the table: the item is built, patched in place if patch is set, and written with
// options; the text must equal expected to the last comma.
struct ItemCase {
  const char* what;
  json item;
  std::function<void(uint8_t*)> patch;
  uint32_t options;
  const char* expected;
};

TEST_F(TagWriterItemsTest, ItemsGiveTheirTags) {
  // The rectangle is given as top, left, bottom, right, while a tag gives left, top, width,
  // height: 10, 20, 110, 220 is written as 20,10,200,100.
  const json rect = vytest::Rect(10, 20, 110, 220);
  // With options 0 every default is spelled out; with TAGWRITE_OMIT_DEFAULTS the value goes but
  // its comma stays, since arguments are known by position. An expected string with one comma too
  // few or too many therefore describes a different tag.
  const ItemCase cases[] = {
      {"plain box, every argument", {{"name", "E"}, {"kind", "empty"}, {"rect", rect}}, nullptr, 0,
       "<&nbu2(20,10,200,100,0,0,,i,0,K,100,\"Solid\",W,100,0,\"E\",\"\")>"},
      {"plain box, defaults left empty", {{"name", "E"}, {"kind", "empty"}, {"rect", rect}}, nullptr,
       TAGWRITE_OMIT_DEFAULTS, "<&nbu2(20,10,200,100,,,,,,,,,,,,\"E\",)>"},
      {"oval with letters and a none background", {{"name", "O"}, {"kind", "empty"}, {"rect", rect}},
       [](uint8_t* r) {
         r[R_SHAPE] = 9;
         RecPutI32(r, R_FRAME, Pt(2));
         // The bits are added to whatever the loader set. Together with the bit in R_FLAGS2 they
         // account for the letters "blv" and for the "n" in the background's place.
         r[R_FLAGS] |= 0x10 | 0x4 | 0x1;
         r[R_FLAGS2] |= 0x1;
         RecPutI32(r, R_ROTATION, Pt(30));
         RecPutI32(r, R_SKEW, -Pt(5));
       },
       0, "<&nbu2(20,10,200,100,30,-5,blv,i,(2,o),K,100,\"Solid\",n,100,0,\"O\",\"\")>"},
      {"rounded corners and a runaround with values",
       {{"name", "R"}, {"kind", "empty"}, {"rect", rect}},
       [](uint8_t* r) {
         // Shape 7 with a 4 point radius gives the frame group (0,4,c), its width still 0. The
         // runaround fields give (c,i,3,1,2,50), where the last number is the half in
         // R_RUN_FRACTION, and the first distance appears alone as 6 before the name.
         r[R_SHAPE] = 7;
         RecPutI32(r, R_RADIUS, Pt(4));
         r[R_RUN_TYPE] = 4;
         r[R_RUN_I] = 1;
         r[R_RUN_NUMBER] = 3;
         RecPutI32(r, R_RUN_VALUE1, Pt(1));
         RecPutI32(r, R_RUN_VALUE2, Pt(2));
         RecPutI32(r, R_RUN_FRACTION, kOne / 2);
         RecPutI32(r, R_DIST, Pt(6));
       },
       0, "<&nbu2(20,10,200,100,0,0,,(c,i,3,1,2,50),(0,4,c),K,100,\"Solid\",W,100,6,\"R\",\"\")>"},
      {"item runaround with four distances", {{"name", "D"}, {"kind", "empty"}, {"rect", rect}},
       [](uint8_t* r) {
         // Fills offsets 110, 114, 118 and 122 with 1 to 4 points. The tag keeps the record's
         // order and writes them as one group, (1,2,3,4).
         for (int k = 0; k < 4; k++) RecPutI32(r, R_DIST + 4 * k, Pt(k + 1));
       },
       TAGWRITE_OMIT_DEFAULTS, "<&nbu2(20,10,200,100,,,,,,,,,,,(1,2,3,4),\"D\",)>"},
      {"frame and background opacities", {{"name", "S"}, {"kind", "empty"}, {"rect", rect}},
       [](uint8_t* r) {
         // Half and a quarter come out as 50 and 25 inside their groups. The host 6 build expects
         // neither opacity, only the colour letter C.
         RecPutI32(r, R_FRAME_OPACITY, kOne / 2);
         RecPutI32(r, R_BACK_OPACITY, kOne / 4);
         RecPutI16(r, R_BACK_COLOR, 5);
       },
       TAGWRITE_OMIT_DEFAULTS,
       VY_HOST == 6 ? "<&nbu2(20,10,200,100,,,,,,,,,C,,,\"S\",)>"
                    : "<&nbu2(20,10,200,100,,,,,,,(,,50,),,C,(,25),,\"S\",)>"},
      {"a named line style and a bitmap frame",
       {{"name", "F"}, {"kind", "empty"}, {"rect", rect}},
       [](uint8_t* r) { RecPutI16(r, 48, 3); }, TAGWRITE_OMIT_DEFAULTS,
       "<&nbu2(20,10,200,100,,,,,,(,),(,,,),\"Dotted\",,,,\"F\",)>"},
      {"horizontal line", {{"name", "L"}, {"kind", "line"}, {"rect", vytest::Rect(10, 20, 10, 120)}}, nullptr, 0,
       "<&lbu(20,10,0,100,r,i,0,K,100,\"Solid\",0,\"Plain\",\"L\",\"\")>"},
      {"vertical line with an arrowhead", {{"name", "V"}, {"kind", "line"}, {"rect", vytest::Rect(10, 20, 60, 20)}},
       [](uint8_t* r) {
         // Type 0 is what a line leaves empty when defaults are omitted; with type 1 it would
         // write "i", as line C does in the chained export test. Boxes are the other way round and
         // leave out type 1.
         r[R_RUN_TYPE] = 0;
         // The arrowhead number sits above the two lowest bits, so 2 is shifted by two; it is
         // written as "Left", where 0 gives "Plain".
         r[R_FRAME_FLAGS] = 2 << 2;
         r[R_SHAPE] = 2;
       },
       TAGWRITE_OMIT_DEFAULTS, "<&lbu(20,10,-90,50,or,,,,,,,\"Left\",\"V\",)>"},
      {"text box with columns and insets", {{"name", "T"}, {"kind", "text"}, {"rect", rect}, {"columns", 2},
                                            {"gutter", 12}, {"insets", {1, 2, 3, 4}}, {"valign", 2}},
       nullptr, TAGWRITE_OMIT_DEFAULTS, "<&tbu2(20,10,200,100,,,,,,,,,,,,2,12,(1,2,3,4),,,b,,\"T\",)><&te>"},
      {"picture box without a picture", {{"name", "P"}, {"kind", "picture"}, {"rect", rect}}, nullptr,
       TAGWRITE_OMIT_DEFAULTS, "<&pbu2(20,10,200,100,,,,,,,,,,,,m,,,,,,,\"\",,\"P\",)>"},
      {"picture box with its file", vytest::PictureBox("Q", rect, vytest::Rect(0, 0, 50, 50)),
       [](uint8_t* r) { RecPutI32(r, kBoxLayoutHost8.scaleAcross, kOne / 2); },
       TAGWRITE_OMIT_DEFAULTS, "<&pbu2(20,10,200,100,,,,,,,,,,,,m,50,,,,,,\"C:\\\\Pics\\\\Q.tif\",,\"Q\",)>"},
  };
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.what);
    Build({c.item});
    HostItem item = Item(c.item["name"]);
    // The patch comes after Build so that it overrides the host defaults. A nullptr in the table
    // makes an empty function, which must not be called.
    if (c.patch) c.patch(Rec(item));
    EXPECT_EQ(c.expected, Write(item, c.options));
  }
}

TEST_F(TagWriterItemsTest, AnAnchoredBoxTakesTheShortFormInsideItsStory) {
  vytest::DocBuilder builder;
  builder.Add(vytest::TextBox("T", vytest::Rect(0, 0, 100, 100))).Story({"T"}, "a{anchor In}b");
  // The marker {anchor In} in the text finds its box by name in the story's anchored list. The
  // inner box gets its own text through a second story chained to "In".
  builder.Json()["stories"][0]["anchored"] = json::array({vytest::TextBox("In", vytest::Rect(0, 0, 20, 30))});
  builder.Json()["stories"].push_back({{"chain", {"In"}}, {"text", "x"}});
  document_ = builder.Load();
  // The builder is used directly here, so the defaults that Build would set are applied by hand;
  // otherwise the tags would not have their arguments empty.
  for (HostItem id : vyhost::doc::FindDocument(document_)->items) HostDefaults(Rec(id));
  HostItem inner = Item("In");
  std::string tags = Write(Item("T"), TAGWRITE_OMIT_DEFAULTS | 0x1800);
  // The anchored story is written in full: the baseline options shape the
  // outer story only.
  EXPECT_EQ(0u, tags.find("<&tbu2(0,0,100,100,,,,,,,,,,,,,,,,,,,\"T\",)>a<&tb(30,20,,,,,,,,,,,,,,,,\"In\")>@:")) << tags;
  // The inner story closes with its own <&te> before the outer text goes on with "b", so the two
  // stories nest.
  EXPECT_NE(std::string::npos, tags.find(">x<&te>b<&te>")) << tags;
  // Once rotated it takes the extended form, still without a position.
  RecPutI32(Rec(inner), R_ROTATION, Pt(10));
  // The numbers are width 30, height 20 and rotation 10. The item is passed to WriteItem directly,
  // yet it is still written as an anchored box, followed by its story.
  EXPECT_EQ("<&tb2(30,20,10,,,,,,,,,,,,,,,,,,,\"In\")>x<&te>", Write(inner, TAGWRITE_OMIT_DEFAULTS | 0x1800));
}

TEST_F(TagWriterItemsTest, AGroupFollowsItsMembersAndRefersBackToThem) {
  Build({vytest::Group("G", vytest::Rect(0, 0, 50, 50),
                       {{{"name", "A"}, {"kind", "empty"}, {"rect", vytest::Rect(0, 0, 10, 10)}},
                        {{"name", "B"}, {"kind", "empty"}, {"rect", vytest::Rect(20, 20, 30, 30)}}})});
  std::string tags = Write(Item("G"), TAGWRITE_OMIT_DEFAULTS);
  // The numbers in <&g> count back over the items already written: 2 is A and 1 is B. Members must
  // therefore precede their group's tag.
  EXPECT_EQ("<&nbu2(0,0,10,10,,,,,,,,,,,,\"A\",)><&nbu2(20,20,10,10,,,,,,,,,,,,\"B\",)><&g(2,1)>", tags);
}

TEST_F(TagWriterItemsTest, NestedGroupsAndLeftOutLayersKeepTheReferencesRight) {
  Build({vytest::Group("G", vytest::Rect(0, 0, 50, 50),
                       {{{"name", "A"}, {"kind", "empty"}, {"rect", vytest::Rect(0, 0, 10, 10)}},
                        vytest::Group("H", vytest::Rect(0, 0, 50, 50),
                                      {{{"name", "B"}, {"kind", "empty"}, {"rect", vytest::Rect(1, 1, 2, 2)}},
                                       {{"name", "C"}, {"kind", "empty"}, {"rect", vytest::Rect(3, 3, 4, 4)}}}),
                        {{"name", "D"}, {"kind", "empty"}, {"rect", vytest::Rect(5, 5, 6, 6)}}})});
  // The items' names and the group tags, in the order written.
  auto names = [](const std::string& tags) {
    std::string out;
    // Matches either a whole group tag or a one-letter item name at the end of a tag; only the
    // name is captured, which is how the loop tells the two apart.
    static const std::regex kPart(R"re(<&g\([^)]*\)>|"([A-Z])",\)>)re");
    for (auto m = std::sregex_iterator(tags.begin(), tags.end(), kPart); m != std::sregex_iterator(); ++m)
      out += (*m)[1].matched ? (*m)[1].str() : m->str();
    return out;
  };
  // A group counts as one written item. At the last tag the order is A, B, C, H, D, so D is 1
  // back, H is 2 and A is 5; B and C belong to H and are not listed again.
  EXPECT_EQ("ABC<&g(2,1)>D<&g(5,2,1)>", names(Write(Item("G"), TAGWRITE_OMIT_DEFAULTS)));
  // B's layer is kept out of output: C and the groups count without it.
  vyhost::doc::Document* d = vyhost::doc::FindDocument(document_);
  d->layers.push_back({"Hidden"});
  d->layers.back().flagged = true;
  // The layer is given by index, so 1 means the layer just pushed, given that the loaded document
  // has exactly one of its own.
  vyhost::doc::FindItem(Item("B"))->layer = 1;
  // Without B the order is A, C, H, D: H refers to C alone, and A moves from 5 back to 4.
  EXPECT_EQ("AC<&g(1)>D<&g(4,2,1)>", names(Write(Item("G"), TAGWRITE_OMIT_DEFAULTS)));
}

TEST_F(TagWriterItemsTest, AChainedExportSwitchesToPagePositions) {
  Build({{{"name", "A"}, {"kind", "empty"}, {"rect", vytest::Rect(0, 0, 10, 10)}},
         {{"name", "B"}, {"kind", "empty"}, {"rect", vytest::Rect(20, 30, 40, 50)}},
         {{"name", "C"}, {"kind", "line"}, {"rect", vytest::Rect(5, 5, 5, 25)}}});
  ASSERT_EQ(0, OpenTagWriter(&writer_, document_, TAGWRITE_OMIT_DEFAULTS, &stream_));
  // The chain writes the items after A but not A itself, and leaves the page-position option set
  // in the writer. A later WriteItem on the same writer thus gives (0,b) where it would have given
  // 0.
  ASSERT_EQ(0, WriteItemChain(&writer_, Item("A")));
  EXPECT_TRUE(writer_.options & TAGWRITE_PAGE_COORDS);
  ASSERT_EQ(0, WriteItem(&writer_, Item("A")));
  ASSERT_EQ(0, CloseTagWriter(&writer_));
  EXPECT_EQ("<&nbu2((30,b),20,20,20,,,,,,,,,,,,\"B\",)><&lbu((5,b),5,0,20,r,i,,,,,,,\"C\",)>"
            "<&nbu2((0,b),0,10,10,,,,,,,,,,,,\"A\",)>",
            Take());
}

TEST_F(TagWriterItemsTest, ItemListsGrowAndSortBackToFront) {
  std::vector<json> items;
  // 300 items are more than the 256 entries after which the list has to grow.
  for (int k = 0; k < 300; k++)
    items.push_back({{"name", "I" + std::to_string(k)}, {"kind", "empty"}, {"rect", vytest::Rect(k, 0, k + 1, 1)}});
  Build(items);
  HostHandle list = 0;
  ASSERT_EQ(0, NewItemList(&list));
  // Added front to back, the list comes out back to front.
  for (int k = 299; k >= 0; k--) ASSERT_EQ(0, AddItemWithParents(list, Item("I" + std::to_string(k))));
  EXPECT_EQ(300, ItemListCount(list));
  // The block's first word must be at least 301, one more than the entries held. The pointer is
  // read at once and not kept, as a handle's block may move.
  EXPECT_GE(RecGetI32((const uint8_t*)HostGetHandlePointer(list), 0), 301);
  ASSERT_EQ(0, SortItemList(list));
  // The items were built in the order I0 to I299, which is back to front, so after sorting
  // position k must hold item k.
  for (int k = 0; k < 300; k++) EXPECT_EQ(Item("I" + std::to_string(k)), ItemListItem(list, k)) << k;
  HostDisposeHandle(list);
}

// Memory for the list (its block, the group's members, its growth past
// 256 entries, the sort, the written marks) failing at each allocation in
// turn: the group reports -108, writes none of its tags and leaves nothing
// allocated, until the faults come late enough for the whole group.
TEST_F(TagWriterItemsTest, AGroupWithoutListMemoryWritesNothingAndLeaksNothing) {
  std::vector<json> members;
  for (int k = 0; k < 300; k++)
    members.push_back({{"name", "I" + std::to_string(k)}, {"kind", "empty"}, {"rect", vytest::Rect(k, 0, k + 1, 1)}});
  Build({vytest::Group("G", vytest::Rect(0, 0, 400, 50), members)});
  // The reference text from a run without faults. Finding the last member in it first ensures that
  // later runs are not compared with a shortened text.
  const std::string whole = Write(Item("G"), TAGWRITE_OMIT_DEFAULTS);
  ASSERT_NE(std::string::npos, whole.find("\"I299\"")) << whole;
  // Each turn makes the n-th allocation fail. The fault is armed only around WriteItem, so
  // opening, closing and collecting the text are not affected. The loop ends at the first n that
  // WriteItem gets through, and the limit of 100 stops it if none does.
  for (int n = 1;; n++) {
    ASSERT_EQ(0, OpenTagWriter(&writer_, document_, TAGWRITE_OMIT_DEFAULTS, &stream_));
    vyhost::FailAllocation(n);
    OSErr err = WriteItem(&writer_, Item("G"));
    vyhost::FailAllocation(0);
    ASSERT_EQ(0, CloseTagWriter(&writer_));
    std::string text = Take();
    if (err == 0) {
      // Compared as a plain condition so that a failure prints 80 characters instead of two texts
      // of 300 items.
      EXPECT_TRUE(text == whole) << "fault at allocation " << n << ": " << text.substr(0, 80);
      break;
    }
    EXPECT_EQ(kMemFullErr, err) << n;
    EXPECT_EQ("", text) << "fault at allocation " << n;
    EXPECT_TRUE(vyhost::LiveObjects().empty()) << n;
    ASSERT_LT(n, 100) << "no run got through";
  }
}

TEST_F(TagWriterItemsTest, ABlendJoinsTheBackground) {
  Build({{{"name", "B"}, {"kind", "empty"}, {"rect", vytest::Rect(0, 0, 10, 10)}}});
  std::vector<uint8_t> blend(vyhost::kItemBlendRecordSize, 0);
  RecPutI16(blend.data(), BLEND_STYLE, 10000);  // linear
  RecPutI32(blend.data(), BLEND_ANGLE, Pt(45));
  // Half shade gives the 50 in (,,50,), and the linear style and angle give (,,L,45). Colour 1 and
  // full opacity are left empty like other defaults.
  RecPutI32(blend.data(), BLEND_SHADE, kOne / 2);
  RecPutI32(blend.data(), BLEND_OPACITY, kOne);
  RecPutI16(blend.data(), BLEND_COLOR, 1);
  vyhost::SetItemBlend(Item("B"), blend);
  EXPECT_EQ("<&nbu2(0,0,10,10,,,,,,,,,(,,L,45),(,,50,),,\"B\",)>", Write(Item("B"), TAGWRITE_OMIT_DEFAULTS));
  // A style the host names but the tags do not know is no blend.
  RecPutI16(blend.data(), BLEND_STYLE, 5);
  vyhost::SetItemBlend(Item("B"), blend);
  EXPECT_EQ("<&nbu2(0,0,10,10,,,,,,,,,,,,\"B\",)>", Write(Item("B"), TAGWRITE_OMIT_DEFAULTS));
}

TEST_F(TagWriterItemsTest, WhatCannotBeWrittenWritesNothing) {
  Build({{{"name", "E"}, {"kind", "empty"}, {"rect", vytest::Rect(0, 0, 10, 10)}}});
  // A zero item is reported as an error. An existing item that cannot be exported is different:
  // Write below expects WriteItem to return 0 for it, with empty text.
  EXPECT_EQ(kParamErr, WriteItem(&writer_, 0));
  Rec(Item("E"))[R_SHAPE] = 3;  // a line shape on a box
  EXPECT_FALSE(IsItemExportable(Item("E")));
  EXPECT_EQ("", Write(Item("E")));
}

TEST_F(TagWriterItemsTest, ABoxLinkFollowsItsBox) {
  Build({vytest::PictureBox("P", vytest::Rect(0, 0, 10, 10))});
  uint8_t code[kMaxLinkCodeBytes];
  int32_t count = 0;
  LinkRecord link;
  ClearLinkRecord(&link);
  UStrCopy(link.dataDescriptorName, kLinkDescriptorNameUnits, UTEXT("Cat"));
  UStrCopy(link.key, kLinkKeyUnits, UTEXT("K1"));
  UStrCopy(link.fieldName, kLinkFieldNameUnits, UTEXT("Photo"));
  link.fitMode = 1;
  // Encoding returns 1 on success and sets count to the bytes used; only those are attached to the
  // item, not the whole buffer.
  ASSERT_EQ(1, EncodeLinkRecord(&link, code, kMaxLinkCodeBytes, &count));
  vyhost::doc::FindItem(Item("P"))->data[0x64504941] = std::vector<uint8_t>(code, code + count);
  const std::string boxAndLink = "<&pbu2(0,0,10,10,,,,,,,,,,,,m,,,,,,,\"\",,\"P\",)><&Cb(1,\"Cat\",,\"K1\",,\"Photo\",,,)>";
  EXPECT_EQ(boxAndLink, Write(Item("P"), TAGWRITE_OMIT_DEFAULTS));
  // The box's hyperlink follows its link: to a page by number, to a text quoted.
#if VY_HOST == 8
  const char16_t name[] = u"go \"on\"";
  const char16_t target[] = u"http://x";
  // The lengths are passed explicitly: go "on" is 7 units. A page link has no target text and
  // gives the page, here 12; a text link further down passes -1 as the page.
  ASSERT_EQ(0, HostSetItemHyperlink(Item("P"), name, 7, nullptr, 0, 12));
#elif VY_HOST == 7
  ASSERT_EQ(0, Host7SetItemHyperlink(Item("P"), "go \"on\"", "", 12));
#else
  // Host 6 takes strings with a leading length byte, so \x07 must equal the number of characters
  // after it.
  ASSERT_EQ(0, Host6SetItemHyperlink(Item("P"), (const uint8_t*)"\x07go \"on\"", (const uint8_t*)"", 12));
#endif
  // The quotes inside the name are escaped with a backslash, since a bare one would end the
  // argument.
  EXPECT_EQ(boxAndLink + "<&Yb(1,\"go \\\"on\\\"\",12)>", Write(Item("P"), TAGWRITE_OMIT_DEFAULTS));
#if VY_HOST == 8
  // The same array with length 2 gives just "go". Setting the link again replaces the page link,
  // so only one <&Yb> tag is expected.
  ASSERT_EQ(0, HostSetItemHyperlink(Item("P"), name, 2, target, 8, -1));
#elif VY_HOST == 7
  ASSERT_EQ(0, Host7SetItemHyperlink(Item("P"), "go", "http://x", -1));
#else
  ASSERT_EQ(0, Host6SetItemHyperlink(Item("P"), (const uint8_t*)"\x02go", (const uint8_t*)"\x08http://x", -1));
#endif
  EXPECT_EQ(boxAndLink + "<&Yb(1,\"go\",\"http://x\")>", Write(Item("P"), TAGWRITE_OMIT_DEFAULTS));
}

}  // namespace

