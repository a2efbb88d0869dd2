// Key resolution on small stand-in documents: each key source on a fixture
// where the right key differs from its wrong neighbours (text before and
// after, table columns against rows, group members, anchored boxes,
// contents and picture names), braced merges, the prefix and the filter.
#include "links/key_resolution.h"

#include <gtest/gtest.h>

#include "data/data_descriptor.h"
#include "links/link_storage.h"
#include "links/link_test_support.h"

namespace vytest {
namespace {

using KeyResolution = LinkTest;

constexpr bool kGroupMembers = VY_HOST != 6;

json WithBoxLink(json item, const LinkRecord& link) {
  item["data"] = {{"AIPd", CodeNotation(link)}};
  return item;
}

// The key of the box's box link, resolved; fromOther receives the flag.
std::string BoxKey(HostItem box, int16_t keep = 0, int16_t* fromOther = nullptr) {
  LinkRecord read;
  int16_t flag = -1;
  EXPECT_EQ(1, ReadBoxLink(&read, &flag, keep, box, 0));
  if (fromOther) *fromOther = flag;
  return Key(read);
}

// The key of the selection link at the position, resolved.
std::string TextKey(HostItem box, int32_t position, int16_t* fromOther = nullptr) {
  Select(box, position, position);
  LinkRecord read;
  int16_t partial = 0, flag = -1;
  int32_t start = 0, end = 0;
  EXPECT_EQ(1, ReadTextLinkAtSelection(&read, &partial, &start, &end, 0, box, &flag));
  if (fromOther) *fromOther = flag;
  return Key(read);
}

// The position just inside the n-th (from 0) link of the box's story.
int32_t InsideLink(HostItem box, int n) {
  const vyhost::doc::Story* s = StoryModel(box);
  int seen = 0;
  for (const auto& m : s->markers)
    if (m.kind == MARKER_LINK_START && seen++ == n) return m.pos + 1;
  ADD_FAILURE() << "no link " << n;
  return 0;
}

TEST_F(KeyResolution, MergesBracedParts) {
  struct Case {
    std::string d, s;
    int16_t keep;
    std::string merged;
  } cases[] = {
      {"{x}-B", "A123", 0, "A123-B"},
      {"{x}-B", "A123", 1, "{A123}-B"},
      {"B", "{12}-Z", 0, "12-Z"},
      {"P{x}", "Q{7}R", 0, "P7"},
      {"a}b{c", "Z", 0, "Z"},  // no braced part: the source replaces it
      {"{x}" + std::string(250, 'a'), "0123456789", 1, "{x}" + std::string(250, 'a')},
      {"{x}" + std::string(250, 'a'), "0123456789", 0, "x" + std::string(250, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.d.begin(), c.d.end()));
    UChar d[kLinkKeyUnits];
    UStrCopy(d, kLinkKeyUnits, U(c.d).c_str());
    MergeBracedKey(d, U(c.s).c_str(), c.keep);
    EXPECT_EQ(c.merged, Narrow(d));
  }
  struct Self {
    std::string key;
    int16_t keep;
    std::string result;
  } selves[] = {{"K7", 0, "K7"}, {"{x}-B", 0, "x-B"}, {"{x}-B", 1, "{x}-B"}, {"a}b{c", 0, "abc"}};
  for (const Self& c : selves) {
    UChar d[kLinkKeyUnits];
    UStrCopy(d, kLinkKeyUnits, U(c.key).c_str());
    MergeBracedKey(d, d, c.keep);
    EXPECT_EQ(c.result, Narrow(d));
  }
}

TEST_F(KeyResolution, FilterAndPrefix) {
  EXPECT_TRUE(KeyMatchesFilter(U("A123-b").c_str(), U("{A123}-B").c_str()));
  EXPECT_TRUE(KeyMatchesFilter(U("a*").c_str(), U("A*").c_str()));  // no wildcards: '*' is a character
  EXPECT_FALSE(KeyMatchesFilter(U("A1").c_str(), U("A12").c_str()));
  EXPECT_FALSE(KeyMatchesFilter(U("Ab").c_str(), U("A*").c_str()));

  DataDescriptor dd{};
  LinkRecord link = MakeLink("7");
  EXPECT_EQ(1, ApplyKeyPrefix(&link, nullptr));
  EXPECT_EQ(1, ApplyKeyPrefix(&link, &dd));
  EXPECT_EQ("7", Key(link));
  UStrCopy(dd.keyPrefix, kKeyPrefixUnits, U("P-").c_str());
  EXPECT_EQ(1, ApplyKeyPrefix(&link, &dd));
  EXPECT_EQ("P-7", Key(link));
  LinkRecord longKey = MakeLink(std::string(254, 'k'));
  EXPECT_EQ(0, ApplyKeyPrefix(&longKey, &dd));
  EXPECT_EQ(std::string(254, 'k'), Key(longKey));
}

TEST_F(KeyResolution, TextBeforeAndAfterTakeTheNearestKeyLink) {
  // A, then a text-before link that lends nothing, then the links under
  // test, then B.
  std::string text = LinkNotation("a", MakeLink("A")) + " " +
                     LinkNotation("n", MakeLink("N{}", KEY_FROM_TEXT_BEFORE)) + " " +
                     LinkNotation("1", MakeLink("{k}-1", KEY_FROM_TEXT_BEFORE)) + " " +
                     LinkNotation("2", MakeLink("{k}-2", KEY_FROM_TEXT_AFTER)) + " " +
                     LinkNotation("b", MakeLink("B")) + " " +
                     LinkNotation("3", MakeLink("{k}-3", KEY_FROM_TEXT_AFTER));
  HostItem box = OneTextBox(text);
  int16_t fromOther = -1;
  EXPECT_EQ("A-1", TextKey(box, InsideLink(box, 2), &fromOther));
  EXPECT_EQ(1, fromOther);
  EXPECT_EQ("B-2", TextKey(box, InsideLink(box, 3)));
  // Nothing after it: the stored key stays, braces and all.
  EXPECT_EQ("{k}-3", TextKey(box, InsideLink(box, 5), &fromOther));
  EXPECT_EQ(0, fromOther);
  EXPECT_EQ("A", TextKey(box, InsideLink(box, 0)));
}

TEST_F(KeyResolution, ContentsAreKeysAndLentLiterally) {
  struct Case {
    const char* name;
    std::string contents;
    std::string lent;
  } cases[] = {
      {"plain", "Item 42", "Item 42-B"},
      {"braces in the text", "X{{7}", "X{7}-B"},
      {"spacers, tab and no-break space", SP "\t Item\xC2\xA0 42 " SP, "Item 42-B"},
      {"one spacer", SP, "-B"},
      {"page number", "P{page}", "P1-B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostItem box = OneTextBox(LinkNotation(c.contents, MakeLink("ignored", KEY_FROM_CONTENTS)) + " " +
                              LinkNotation("x", MakeLink("{x}-B", KEY_FROM_TEXT_BEFORE)));
    EXPECT_EQ(c.lent.substr(0, c.lent.size() - 2), TextKey(box, InsideLink(box, 0)));
    EXPECT_EQ(c.lent, TextKey(box, InsideLink(box, 1)));
    vyhost::doc::CloseDocument(doc_);
  }
}

TEST_F(KeyResolution, BoxContentsStopAt255Units) {
  DocBuilder b;
  b.Add(WithBoxLink(TextBox("t", Rect(0, 0, 700, 600)), MakeLink("", KEY_FROM_CONTENTS)));
  b.Story({"t"}, std::string(300, 'a'));
  doc_ = b.Load();
  EXPECT_EQ(std::string(255, 'a'), BoxKey(Named(doc_, "t")));
}

// A 2 x 2 table: the cell at row 1, column 1 takes its key from the others.
// Column order meets "C" (row 1, column 0) first, row order would meet "B".
TEST_F(KeyResolution, TableCellsSearchColumnByColumn) {
  for (int32_t source : {KEY_FROM_GROUP, KEY_FROM_TEXT_BEFORE}) {
    SCOPED_TRACE(source);
    json cells = json::array({TextBox("c00", Rect(0, 0, 50, 50)),
                              WithBoxLink(TextBox("c01", Rect(0, 50, 50, 100)), MakeLink("B")),
                              WithBoxLink(TextBox("c10", Rect(50, 0, 100, 50)), MakeLink("C")),
                              WithBoxLink(TextBox("c11", Rect(50, 50, 100, 100)), MakeLink("{x}", source))});
    DocBuilder b;
    b.Add({{"name", "tab"}, {"kind", "table"}, {"rect", Rect(0, 0, 100, 100)}, {"rows", 2}, {"columns", 2},
           {"cells", cells}});
    b.Story({"c00"}, "no link");
    doc_ = b.Load();
    int16_t fromOther = 0;
    // From the group: the first key link column by column; before: the
    // cell above, never the one to the left.
    EXPECT_EQ(source == KEY_FROM_GROUP ? "C" : "B", BoxKey(Named(doc_, "c11"), 0, &fromOther));
    EXPECT_EQ(1, fromOther);
    vyhost::doc::CloseDocument(doc_);
  }
}

TEST_F(KeyResolution, GroupSearchesTheOtherMembers) {
  // The box's own text is not searched; a member keyed from the text
  // before lends nothing; the next member's text does. The host-6 build
  // cannot list a group's members: the key stays, braces removed.
  DocBuilder b;
  b.Add(Group("g", Rect(0, 0, 300, 300),
              {WithBoxLink(TextBox("self", Rect(0, 0, 100, 100)), MakeLink("{x}-Z", KEY_FROM_GROUP)),
               WithBoxLink(PictureBox("p", Rect(0, 100, 100, 200)), MakeLink("P", KEY_FROM_TEXT_BEFORE)),
               TextBox("mate", Rect(100, 0, 200, 100))}));
  b.Story({"self"}, LinkNotation("own", MakeLink("OWN")));
  b.Story({"mate"}, "text " + LinkNotation("g2", MakeLink("G2")));
  doc_ = b.Load();
  EXPECT_EQ(kGroupMembers ? "G2-Z" : "x-Z", BoxKey(Named(doc_, "self")));
  // With braces kept, as the palette shows keys.
  EXPECT_EQ(kGroupMembers ? "{G2}-Z" : "{x}-Z", BoxKey(Named(doc_, "self"), 1));
}

TEST_F(KeyResolution, PictureNamesAreKeysAndLentLiterally) {
  DocBuilder b;
  json pic = PictureBox("pic", Rect(0, 0, 100, 100), Rect(0, 0, 10, 10));
  pic["picture"]["path"] = "C:\\Pics\\Item{7}.v2.tif";
  b.Add(Group("g", Rect(0, 0, 300, 300),
              {WithBoxLink(pic, MakeLink("", KEY_FROM_CONTENTS)),
               WithBoxLink(TextBox("t", Rect(100, 0, 200, 100)), MakeLink("{x}-Z", KEY_FROM_GROUP))}));
  b.Add(WithBoxLink(PictureBox("empty", Rect(0, 400, 100, 500)), MakeLink("stored", KEY_FROM_CONTENTS)));
  doc_ = b.Load();
  EXPECT_EQ("Item{7}.v2", BoxKey(Named(doc_, "pic")));
  EXPECT_EQ(kGroupMembers ? "Item{7}.v2-Z" : "x-Z", BoxKey(Named(doc_, "t")));
  EXPECT_EQ("stored", BoxKey(Named(doc_, "empty")));  // no picture, no path
}

TEST_F(KeyResolution, AnchoredBoxesLookIntoTheirContainer) {
  // "H" stands before the anchor and "K" after it: from the group the
  // container is searched from its start, before and after from the anchor.
  for (int32_t source : {KEY_FROM_GROUP, KEY_FROM_TEXT_BEFORE, KEY_FROM_TEXT_AFTER}) {
    SCOPED_TRACE(source);
    DocBuilder b;
    b.Add(TextBox("host", Rect(0, 0, 400, 400)));
    b.Json()["stories"].push_back(
        {{"chain", {"host"}},
         {"text", "x " + LinkNotation("y", MakeLink("H")) + " {anchor pic} .. " + LinkNotation("k", MakeLink("K"))},
         {"anchored", {WithBoxLink(PictureBox("pic", Rect(0, 0, 20, 20)), MakeLink("{x}", source))}}});
    doc_ = b.Load();
    EXPECT_EQ(source == KEY_FROM_TEXT_AFTER ? "K" : "H", BoxKey(Named(doc_, "pic")));
    vyhost::doc::CloseDocument(doc_);
  }
}

TEST_F(KeyResolution, FindKeyLinkInTextBothWays) {
  HostItem box = OneTextBox(LinkNotation("a", MakeLink("A")) + " mid " + LinkNotation("b", MakeLink("B")));
  LinkRecord found;
  int32_t mid = InsideLink(box, 1) - 2;
  ASSERT_EQ(1, FindKeyLinkInText(&found, box, 0, mid));
  EXPECT_EQ("A", Key(found));
  ASSERT_EQ(1, FindKeyLinkInText(&found, box, 1, mid));
  EXPECT_EQ("B", Key(found));
  EXPECT_EQ(0, FindKeyLinkInText(&found, box, 0, 0));
  EXPECT_EQ(0, FindKeyLinkInText(&found, box, 1, StoryModel(box)->Length()));
}

}  // namespace
}  // namespace vytest
