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

json WithBoxLink(json item, const LinkRecord& link) {
  item["data"] = {{"AIPd", CodeNotation(link)}};
  return item;
}

// The key of the box's box link, resolved; fromOther receives the flag.
std::u16string BoxKey(HostItem box, int16_t keep = 0, int16_t* fromOther = nullptr) {
  LinkRecord read;
  int16_t flag = -1;
  EXPECT_EQ(1, ReadBoxLink(&read, &flag, keep, box, 0));
  if (fromOther) *fromOther = flag;
  return Key(read);
}

// The key of the selection link at the position, resolved.
std::u16string TextKey(HostItem box, int32_t position, int16_t* fromOther = nullptr) {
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
    std::u16string d, s;
    int16_t keep;
    std::u16string merged;
  } cases[] = {
      {u"{x}-B", u"A123", 0, u"A123-B"},
      {u"{x}-B", u"A123", 1, u"{A123}-B"},
      {u"B", u"{12}-Z", 0, u"12-Z"},
      {u"P{x}", u"Q{7}R", 0, u"P7"},
      {u"a}b{c", u"Z", 0, u"Z"},  // no braced part: the source replaces it
      {u"{x}" + std::u16string(250, u'a'), u"0123456789", 1, u"{x}" + std::u16string(250, u'a')},
      {u"{x}" + std::u16string(250, u'a'), u"0123456789", 0, u"x" + std::u16string(250, u'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.d.begin(), c.d.end()));
    UChar d[kLinkKeyUnits];
    UStrCopy(d, kLinkKeyUnits, c.d.c_str());
    MergeBracedKey(d, c.s.c_str(), c.keep);
    EXPECT_EQ(c.merged, std::u16string(d));
  }
  struct Self {
    std::u16string key;
    int16_t keep;
    std::u16string result;
  } selves[] = {{u"K7", 0, u"K7"}, {u"{x}-B", 0, u"x-B"}, {u"{x}-B", 1, u"{x}-B"}, {u"a}b{c", 0, u"abc"}};
  for (const Self& c : selves) {
    UChar d[kLinkKeyUnits];
    UStrCopy(d, kLinkKeyUnits, c.key.c_str());
    MergeBracedKey(d, d, c.keep);
    EXPECT_EQ(c.result, std::u16string(d));
  }
}

TEST_F(KeyResolution, FilterAndPrefix) {
  EXPECT_TRUE(KeyMatchesFilter(u"A123-b", u"{A123}-B"));
  EXPECT_TRUE(KeyMatchesFilter(u"a*", u"A*"));  // no wildcards: '*' is a character
  EXPECT_FALSE(KeyMatchesFilter(u"A1", u"A12"));
  EXPECT_FALSE(KeyMatchesFilter(u"Ab", u"A*"));

  DataDescriptor dd{};
  LinkRecord link = MakeLink(u"7");
  EXPECT_EQ(1, ApplyKeyPrefix(&link, nullptr));
  EXPECT_EQ(1, ApplyKeyPrefix(&link, &dd));
  EXPECT_EQ(u"7", Key(link));
  UStrCopy(dd.keyPrefix, kKeyPrefixUnits, u"P-");
  EXPECT_EQ(1, ApplyKeyPrefix(&link, &dd));
  EXPECT_EQ(u"P-7", Key(link));
  LinkRecord longKey = MakeLink(std::u16string(254, u'k'));
  EXPECT_EQ(0, ApplyKeyPrefix(&longKey, &dd));
  EXPECT_EQ(std::u16string(254, u'k'), Key(longKey));
}

TEST_F(KeyResolution, TextBeforeAndAfterTakeTheNearestKeyLink) {
  // A, then a text-before link that lends nothing, then the links under
  // test, then B.
  std::string text = LinkNotation("a", MakeLink(u"A")) + " " +
                     LinkNotation("n", MakeLink(u"N{}", KEY_FROM_TEXT_BEFORE)) + " " +
                     LinkNotation("1", MakeLink(u"{k}-1", KEY_FROM_TEXT_BEFORE)) + " " +
                     LinkNotation("2", MakeLink(u"{k}-2", KEY_FROM_TEXT_AFTER)) + " " +
                     LinkNotation("b", MakeLink(u"B")) + " " +
                     LinkNotation("3", MakeLink(u"{k}-3", KEY_FROM_TEXT_AFTER));
  HostItem box = OneTextBox(text);
  int16_t fromOther = -1;
  EXPECT_EQ(u"A-1", TextKey(box, InsideLink(box, 2), &fromOther));
  EXPECT_EQ(1, fromOther);
  EXPECT_EQ(u"B-2", TextKey(box, InsideLink(box, 3)));
  // Nothing after it: the stored key stays, braces and all.
  EXPECT_EQ(u"{k}-3", TextKey(box, InsideLink(box, 5), &fromOther));
  EXPECT_EQ(0, fromOther);
  EXPECT_EQ(u"A", TextKey(box, InsideLink(box, 0)));
}

TEST_F(KeyResolution, ContentsAreKeysAndLentLiterally) {
  struct Case {
    const char* name;
    std::string contents;
    std::u16string lent;
  } cases[] = {
      {"plain", "Item 42", u"Item 42-B"},
      {"braces in the text", "X{{7}", u"X{7}-B"},
      {"spacers, tab and no-break space", "{u 200B}\t Item\xC2\xA0 42 {u 200B}", u"Item 42-B"},
      {"one spacer", "{u 200B}", u"-B"},
      {"page number", "P{page}", u"P1-B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostItem box = OneTextBox(LinkNotation(c.contents, MakeLink(u"ignored", KEY_FROM_CONTENTS)) + " " +
                              LinkNotation("x", MakeLink(u"{x}-B", KEY_FROM_TEXT_BEFORE)));
    EXPECT_EQ(c.lent.substr(0, c.lent.size() - 2), TextKey(box, InsideLink(box, 0)));
    EXPECT_EQ(c.lent, TextKey(box, InsideLink(box, 1)));
    vyhost::doc::CloseDocument(doc_);
  }
}

TEST_F(KeyResolution, BoxContentsStopAt255Units) {
  DocBuilder b;
  b.Add(WithBoxLink(TextBox("t", Rect(0, 0, 700, 600)), MakeLink(u"", KEY_FROM_CONTENTS)));
  b.Story({"t"}, std::string(300, 'a'));
  doc_ = b.Load();
  EXPECT_EQ(std::u16string(255, u'a'), BoxKey(Named(doc_, "t")));
}

// A 2 x 2 table: the cell at row 1, column 1 takes its key from the others.
// Column order meets "C" (row 1, column 0) first, row order would meet "B".
TEST_F(KeyResolution, TableCellsSearchColumnByColumn) {
  for (int32_t source : {KEY_FROM_GROUP, KEY_FROM_TEXT_BEFORE}) {
    SCOPED_TRACE(source);
    json cells = json::array({TextBox("c00", Rect(0, 0, 50, 50)),
                              WithBoxLink(TextBox("c01", Rect(0, 50, 50, 100)), MakeLink(u"B")),
                              WithBoxLink(TextBox("c10", Rect(50, 0, 100, 50)), MakeLink(u"C")),
                              WithBoxLink(TextBox("c11", Rect(50, 50, 100, 100)), MakeLink(u"{x}", source))});
    DocBuilder b;
    b.Add({{"name", "tab"}, {"kind", "table"}, {"rect", Rect(0, 0, 100, 100)}, {"rows", 2}, {"columns", 2},
           {"cells", cells}});
    b.Story({"c00"}, "no link");
    doc_ = b.Load();
    int16_t fromOther = 0;
    // From the group: the first key link column by column; before: the
    // cell above, never the one to the left.
    EXPECT_EQ(source == KEY_FROM_GROUP ? u"C" : u"B", BoxKey(Named(doc_, "c11"), 0, &fromOther));
    EXPECT_EQ(1, fromOther);
    vyhost::doc::CloseDocument(doc_);
  }
}

TEST_F(KeyResolution, GroupSearchesTheOtherMembers) {
  // The box's own text is not searched; a member keyed from the text
  // before lends nothing; the next member's text does.
  DocBuilder b;
  b.Add(Group("g", Rect(0, 0, 300, 300),
              {WithBoxLink(TextBox("self", Rect(0, 0, 100, 100)), MakeLink(u"{x}-Z", KEY_FROM_GROUP)),
               WithBoxLink(PictureBox("p", Rect(0, 100, 100, 200)), MakeLink(u"P", KEY_FROM_TEXT_BEFORE)),
               TextBox("mate", Rect(100, 0, 200, 100))}));
  b.Story({"self"}, LinkNotation("own", MakeLink(u"OWN")));
  b.Story({"mate"}, "text " + LinkNotation("g2", MakeLink(u"G2")));
  doc_ = b.Load();
  EXPECT_EQ(u"G2-Z", BoxKey(Named(doc_, "self")));
  // With braces kept, as the palette shows keys.
  EXPECT_EQ(u"{G2}-Z", BoxKey(Named(doc_, "self"), 1));
}

TEST_F(KeyResolution, PictureNamesAreKeysAndLentLiterally) {
  DocBuilder b;
  json pic = PictureBox("pic", Rect(0, 0, 100, 100), Rect(0, 0, 10, 10));
  pic["picture"]["path"] = "C:\\Pics\\Item{7}.v2.tif";
  b.Add(Group("g", Rect(0, 0, 300, 300),
              {WithBoxLink(pic, MakeLink(u"", KEY_FROM_CONTENTS)),
               WithBoxLink(TextBox("t", Rect(100, 0, 200, 100)), MakeLink(u"{x}-Z", KEY_FROM_GROUP))}));
  b.Add(WithBoxLink(PictureBox("empty", Rect(0, 400, 100, 500)), MakeLink(u"stored", KEY_FROM_CONTENTS)));
  doc_ = b.Load();
  EXPECT_EQ(u"Item{7}.v2", BoxKey(Named(doc_, "pic")));
  EXPECT_EQ(u"Item{7}.v2-Z", BoxKey(Named(doc_, "t")));
  EXPECT_EQ(u"stored", BoxKey(Named(doc_, "empty")));  // no picture, no path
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
         {"text", "x " + LinkNotation("y", MakeLink(u"H")) + " {anchor pic} .. " + LinkNotation("k", MakeLink(u"K"))},
         {"anchored", {WithBoxLink(PictureBox("pic", Rect(0, 0, 20, 20)), MakeLink(u"{x}", source))}}});
    doc_ = b.Load();
    EXPECT_EQ(source == KEY_FROM_TEXT_AFTER ? u"K" : u"H", BoxKey(Named(doc_, "pic")));
    vyhost::doc::CloseDocument(doc_);
  }
}

TEST_F(KeyResolution, FindKeyLinkInTextBothWays) {
  HostItem box = OneTextBox(LinkNotation("a", MakeLink(u"A")) + " mid " + LinkNotation("b", MakeLink(u"B")));
  LinkRecord found;
  int32_t mid = InsideLink(box, 1) - 2;
  ASSERT_EQ(1, FindKeyLinkInText(&found, box, 0, mid));
  EXPECT_EQ(u"A", Key(found));
  ASSERT_EQ(1, FindKeyLinkInText(&found, box, 1, mid));
  EXPECT_EQ(u"B", Key(found));
  EXPECT_EQ(0, FindKeyLinkInText(&found, box, 0, 0));
  EXPECT_EQ(0, FindKeyLinkInText(&found, box, 1, StoryModel(box)->Length()));
}

}  // namespace
}  // namespace vytest
