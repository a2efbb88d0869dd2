// Hyperlinks, anchors, box hyperlinks, groups and index entries as tagged
// text makes them: where their markers go, what reading them back answers,
// what is refused, and that the JSON form loads back to the same dump.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/document/document_json.h"
#include "host/document/model.h"
#include "host/testkit/document_builder.h"
#include "support/attribute_records.h"
#include "support/record.h"

namespace {

using namespace vyhost;
using namespace vyhost::doc;

class TagObjectOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStandIn();
    doc_ = vytest::DocBuilder()
               .Spread()
               .Add(vytest::TextBox("t", vytest::Rect(0, 0, 100, 200)))
               .Add(vytest::TextBox("a", vytest::Rect(10, 10, 20, 20)))
               .Add(vytest::TextBox("b", vytest::Rect(30, 5, 40, 15)))
               .Add(vytest::TextBox("c", vytest::Rect(50, 50, 60, 60)))
               .Spread()
               .Add(vytest::TextBox("far", vytest::Rect(0, 0, 10, 10)))
               .Story({"t"}, "abcdef")
               .Load();
    story_ = FindItem(vytest::Named(doc_, "t"))->story;
  }
  void TearDown() override { ResetStandIn(); }

  HostItem Named(const char* name) { return vytest::Named(doc_, name); }
  // Dumping, loading the dump and dumping again gives the same text.
  void ExpectJsonRoundTrip() {
    std::string dump = DumpDocumentJson(doc_), error;
    HostDocument again = LoadDocumentJson(dump, &error);
    // A fatal assertion in a helper ends the helper, not the test that called it.
    ASSERT_NE(kNoDocument, again) << error;
    std::string second = DumpDocumentJson(again);
    // The dump names its document; everything else must agree.
    EXPECT_EQ(dump.substr(dump.find('\n')), second.substr(second.find('\n')));
  }

  HostDocument doc_ = kNoDocument;
  HostStory story_ = 0;
};

TEST_F(TagObjectOpsTest, TextHyperlinksAndAnchorsAreMarkersWithTheirIds) {
  int32_t id = 0, inserted = 0;
  // Covers "bc". Afterwards a is at 0, the start marker at 1 to 5, b and c at 6 and 7, the end
  // marker at 8 to 12, and d, e and f at 13 to 15.
  ASSERT_EQ(0, HostInsertHyperlink(story_, 1, 3, u"web", 3, u"http://x", 8, -1, &id, &inserted));
  EXPECT_EQ(1, id);
  EXPECT_EQ(10, inserted);
  // Covers "f", moved from 5 to 15 by the 10 units just inserted. A null target of length 0 is
  // accepted, and page 12 makes this a page hyperlink.
  ASSERT_EQ(0, HostInsertHyperlink(story_, 15, 16, u"p", 1, nullptr, 0, 12, &id, &inserted));
  EXPECT_EQ(2, id);
  // Inserted at the very start, so everything made so far moves on by 5 units.
  ASSERT_EQ(0, HostInsertTextAnchor(story_, 0, u"top", 3, &inserted));
  EXPECT_EQ(5, inserted);
  EXPECT_EQ("{marker cPYH \\x01\\x00\\x00\\x00}a{marker BPYH \\x01\\x00\\x00\\x00}bc"
            "{marker 0x48595022 \\x01\\x00\\x00\\x00}de{marker BPYH \\x02\\x00\\x00\\x00}f"
            "{marker 0x48595022 \\x02\\x00\\x00\\x00}",
            StoryNotation(story_));

  int32_t found = 0;
  // The first hyperlink's start marker went in at 1 and now stands at 6, behind the anchor.
  ASSERT_EQ(0, HostGetHyperlinkAt(story_, 6, 7, &found));
  EXPECT_EQ(1, found);
  EXPECT_EQ(kParamErr, HostGetHyperlinkAt(story_, 7, 8, &found));  // a data position, no start
  char16_t name[8];
  int32_t length = 0;
  ASSERT_EQ(0, HostGetAnchorName(story_, 0, 1, name, 3, &length));
  EXPECT_EQ(std::u16string(u"to"), std::u16string(name, length));  // cut to the room, terminated
  // Places 1 to 4 hold the anchor marker's data; its head at 0 is outside the range.
  EXPECT_EQ(kParamErr, HostGetAnchorName(story_, 1, 5, name, 8, &length));

  const struct {
    int32_t id;
    int32_t kind;
    int16_t page;
    std::u16string name, target;
  } infos[] = {{1, 1, -1, u"web", u"http://x"}, {2, 4, 12, u"p", u""}};
  // The offsets are those of the information record: kind at 0, page at 4, the name's count at 6
  // with its units from 8, and the target's count at 520.
  for (const auto& c : infos) {
    HostHandle info = 0;
    ASSERT_EQ(0, HostGetHyperlinkInfo(doc_, c.id, &info));
    const uint8_t* p = (const uint8_t*)HostGetHandlePointer(info);
    EXPECT_EQ(c.kind, RecGetI32(p, 0));
    EXPECT_EQ(c.page, RecGetI16(p, 4));
    EXPECT_EQ(c.name.size(), RecGetU16(p, 6));
    EXPECT_EQ(c.name[0], RecGetU16(p, 8));
    EXPECT_EQ(c.target.size(), RecGetU16(p, 520));
    HostReleaseHyperlinkInfo(info);
  }
  HostHandle none = 0;
  // Two hyperlinks exist so far, so id 3 is the first one past the list.
  EXPECT_EQ(kParamErr, HostGetHyperlinkInfo(doc_, 3, &none));
  EXPECT_EQ(0u, none);

  ASSERT_EQ(0, HostSetItemHyperlink(Named("a"), u"box", 3, u"#top", 4, -1));
  int32_t boxLink = 0;
  ASSERT_EQ(0, HostGetItemHyperlink(Named("a"), &boxLink));
  // The box's hyperlink continues the numbering of the two in the text.
  EXPECT_EQ(3, boxLink);
  ASSERT_EQ(0, HostGetItemHyperlink(Named("b"), &boxLink));
  // A box without a hyperlink is answered with success and id 0, not with an error.
  EXPECT_EQ(0, boxLink);
  ExpectJsonRoundTrip();
  EXPECT_TRUE(Misuses().empty());
}

// Hosts 7 and 6 put and read names as Windows Latin: what it lacks is "?"
// on the way out; the information record holds 8-bit texts.
TEST_F(TagObjectOpsTest, EightBitHostsPassNamesAsWindowsLatin) {
  int32_t id = 0, inserted = 0;
  // In Windows Latin 0x80 is the euro sign, which has a different number in Unicode, while 0xE9 is
  // the same in both; the first shows that a real conversion takes place.
  ASSERT_EQ(0, Host7InsertHyperlink(story_, 1, 3, "\x80 caf\xE9", "http://x/\xE9", -1, &id, &inserted));
  ASSERT_EQ(1u, FindDocument(doc_)->hyperlinks.size());
  EXPECT_EQ(u"\u20AC caf\u00E9", FindDocument(doc_)->hyperlinks[0].name);
  EXPECT_EQ(u"http://x/\u00E9", FindDocument(doc_)->hyperlinks[0].target);
  // A counted string: the first byte is the length 4, and no terminator follows.
  const uint8_t countedName[] = {4, 'p', 0xE9, 'g', 'e'};
  ASSERT_EQ(0, Host6InsertHyperlink(story_, 0, 1, countedName, (const uint8_t*)"", 3, &id, &inserted));
  EXPECT_EQ(u"p\u00E9ge", FindDocument(doc_)->hyperlinks[1].name);

  // The Cyrillic letter has no place in Windows Latin, so the 8-bit hosts must answer "?" for it,
  // while the accented e comes through as 0xE9.
  ASSERT_EQ(0, HostInsertTextAnchor(story_, 0, u"\u00E9 \u0416", 3, &inserted));
  char name[256];
  ASSERT_EQ(0, Host7GetAnchorName(story_, 0, 1, name));
  EXPECT_STREQ("\xE9 ?", name);
  ASSERT_EQ(0, Host6GetAnchorName(story_, 0, 1));
  const uint8_t counted[] = {3, 0xE9, ' ', '?'};
  // The Host6 call has no output argument; its answer is read from the shared text, with the
  // length in front.
  EXPECT_EQ(0, std::memcmp(counted, Host6SharedText(), sizeof counted));
  EXPECT_EQ(kParamErr, Host7GetAnchorName(story_, 2, 3, name));  // no anchor there
  // The failed call has emptied the buffer, so the name read before does not linger.
  EXPECT_STREQ("", name);

  HostHandle info = 0;
  ASSERT_EQ(0, HostGetHyperlinkInfoBytes(doc_, 1, &info));
  const uint8_t* p = (const uint8_t*)HostGetHandlePointer(info);
  EXPECT_EQ(1, RecGetI32(p, 0));
  // The 8-bit record holds zero-terminated texts without counts, the name at 6 and the target 256
  // bytes further on at 262.
  EXPECT_STREQ("\x80 caf\xE9", (const char*)p + 6);
  EXPECT_STREQ("http://x/\xE9", (const char*)p + 6 + 256);
  HostReleaseHyperlinkInfo(info);
  ASSERT_EQ(0, HostGetHyperlinkInfoBytes(doc_, 2, &info));
  p = (const uint8_t*)HostGetHandlePointer(info);
  EXPECT_EQ(4, RecGetI32(p, 0));
  EXPECT_EQ(3, RecGetI16(p, 4));
  EXPECT_STREQ("p\xE9ge", (const char*)p + 6);
  HostReleaseHyperlinkInfo(info);
  EXPECT_EQ(kParamErr, HostGetHyperlinkInfoBytes(doc_, 3, &info));
  EXPECT_EQ(0, info);
}

TEST_F(TagObjectOpsTest, HyperlinksOutsideTheTextOrWithOverlongNamesAreRefused) {
  // The marker's head is at 2 and its data at 3 and 4, so offsets 3 and 4 are barred while 2 and 5
  // are allowed.
  ASSERT_EQ(0, HostInsertTextMarker(story_, 2, 0x41424344, 2, (const uint8_t*)"xy", 0));
  std::u16string longName(256, u'n');
  int32_t id = 0, inserted = 0;
  const struct {
    int32_t start, end;
    const std::u16string* name;
  } cases[] = {{3, 5, nullptr}, {1, 4, nullptr}, {5, 4, nullptr}, {0, 99, nullptr}, {0, 1, &longName}};
  // The cases in turn: a start inside the marker's data, an end inside it, a start behind the end,
  // an end past the text, and a name of 256 units, one more than is taken.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    // The conditional yields a temporary, which this reference keeps alive to the end of the loop
    // body, so name.data() stays valid during the call.
    const std::u16string& name = c.name ? *c.name : std::u16string(u"n");
    EXPECT_EQ(kParamErr, HostInsertHyperlink(story_, c.start, c.end, name.data(), (int32_t)name.size(), nullptr, 0,
                                             -1, &id, &inserted));
    EXPECT_EQ(0, inserted);
  }
  EXPECT_EQ(kParamErr, HostInsertTextAnchor(story_, 4, u"x", 1, &inserted));  // between a marker and its data
  EXPECT_EQ("ab{marker DCBA xy}cdef", StoryNotation(story_));
  EXPECT_TRUE(FindDocument(doc_)->hyperlinks.empty());
  EXPECT_TRUE(FindDocument(doc_)->textAnchors.empty());
  // One misuse for each of the five cases and one for the anchor.
  EXPECT_EQ(6u, Misuses().size());
  ClearMisuses();
}

TEST_F(TagObjectOpsTest, GroupsTakeTheFrontmostMembersPlaceAndNest) {
  HostItem inner = 0, outer = 0;
  // Listed against the stacking order on purpose, so the check of members below shows that they
  // are sorted.
  const HostItem ab[] = {Named("b"), Named("a")};
  ASSERT_EQ(0, HostGroupItems(doc_, ab, 2, &inner));
  const Spread& sp = FindDocument(doc_)->spreads[0];
  // The group stands where b stood, the higher of the two, and a's place is gone.
  EXPECT_EQ((std::vector<HostItem>{Named("t"), inner, Named("c")}), sp.items);
  const Item& g = *FindItem(inner);
  EXPECT_EQ((std::vector<HostItem>{Named("a"), Named("b")}), g.members);  // in stacking order
  EXPECT_EQ(inner, FindItem(Named("a"))->parent);
  // Rectangles run top, left, bottom, right: top 10 and right 20 come from a, left 5 and bottom 40
  // from b.
  EXPECT_EQ((std::array<Fixed, 4>{10 * kFixedOne, 5 * kFixedOne, 40 * kFixedOne, 20 * kFixedOne}), ItemRect(g));

  // The inner group is an ordinary top-level member here. It lies below c, so it comes first among
  // the members although it is listed second.
  const HostItem cg[] = {Named("c"), inner};
  ASSERT_EQ(0, HostGroupItems(doc_, cg, 2, &outer));
  EXPECT_EQ((std::vector<HostItem>{Named("t"), outer}), sp.items);
  EXPECT_EQ((std::vector<HostItem>{inner, Named("c")}), FindItem(outer)->members);
  EXPECT_EQ(1, HostIsGroup(outer));
  EXPECT_EQ(outer, HostGetParentGroup(inner));
  ExpectJsonRoundTrip();
  EXPECT_TRUE(Misuses().empty());
}

TEST_F(TagObjectOpsTest, GroupingRefusesItemsThatCannotBeMembers) {
  HostItem g = 0;
  const HostItem ab[] = {Named("a"), Named("b")};
  ASSERT_EQ(0, HostGroupItems(doc_, ab, 2, &g));
  ClearMisuses();
  const struct {
    const char* what;
    std::vector<HostItem> items;
  } cases[] = {
      {"twice", {Named("c"), Named("c")}},
      {"already grouped", {Named("a"), Named("c")}},
      {"two spreads", {Named("c"), Named("far")}},
      {"none", {}},
  };
  // The second c is caught by its repeated place, a by the parent it already has, and far because
  // the first item fixes the spread.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts as 1 so that the 0 expected below must have been written by the refused call.
    HostItem out = 1;
    EXPECT_EQ(kParamErr, HostGroupItems(doc_, c.items.data(), (int32_t)c.items.size(), &out));
    EXPECT_EQ(0u, out);
  }
  EXPECT_EQ((std::vector<HostItem>{Named("t"), g, Named("c")}), FindDocument(doc_)->spreads[0].items);
  // Three for four cases: an empty list is refused without a recorded misuse.
  EXPECT_EQ(3u, Misuses().size());
  ClearMisuses();
}

TEST_F(TagObjectOpsTest, IndexEntriesKeepEveryFieldAndReadBackAtTheirMarker) {
  SetIndexServiceOffered(true);
  int32_t service = 0;
  HostHandle table = 0;
  ASSERT_EQ(0, HostGetServiceInterfaceId("IND", &service));
  ASSERT_EQ(0, HostAcquireServiceTable(service, &table));
  std::vector<uint8_t> entry(kIndexEntrySize, 0);
  RecPutU32(entry.data(), kIndexEntryStoryOffset, story_);
  RecPutI32(entry.data(), kIndexEntryStartOffset, 1);
  RecPutI32(entry.data(), kIndexEntryEndOffset, 3);
  uint8_t* fields = entry.data() + kIndexEntryFieldsOffset;
  // The six texts differ in their digit ("1x" to "6x"), so fields swapped on the way would show in
  // the comparison below.
  for (int k = 1; k <= 6; k++) {
    RecPutU16(fields, IndexFieldText(k), 2);
    RecPutU16(fields, IndexFieldText(k) + 2, (uint16_t)('0' + k));
    RecPutU16(fields, IndexFieldText(k) + 4, u'x');
  }
  RecPutI16(fields, kIndexFieldCharStyle, 7);
  fields[kIndexFieldScopeKind] = 2;
  RecPutI16(fields, kIndexFieldScopeValue, 4);
  // The entry spans 1 to 3, so it gets a marker at either end, 5 units each.
  EXPECT_EQ(10, HostAddIndexEntry(table, entry.data(), kIndexEntrySize));
  EXPECT_EQ("a{marker CDNI \\x01\\x00\\x00\\x00}bc{marker #DNI \\x01\\x00\\x00\\x00}def", StoryNotation(story_));

  // Filled with 0xEE so that bytes the call fails to write differ from the zeros in the entry.
  std::vector<uint8_t> read(kIndexReadRecordSize, 0xEE);
  EXPECT_EQ(kParamErr, HostReadIndexEntry(table, story_, 1, read.data(), kIndexReadRecordSize));  // the range start
  // The second marker: it went in at 3 and stands at 8 behind the 5 units of the first. The entry
  // is read back here, not at the range start.
  ASSERT_EQ(0, HostReadIndexEntry(table, story_, 8, read.data(), kIndexReadRecordSize));
  EXPECT_EQ(story_, RecGetU32(read.data(), 0));
  EXPECT_EQ(8, RecGetI32(read.data(), 4));
  // The fields come back as they went in.
  EXPECT_EQ(0, std::memcmp(fields, read.data() + kIndexReadFieldsOffset, kIndexFieldsSize));
  // A buffer one byte too small is refused.
  EXPECT_EQ(kParamErr, HostReadIndexEntry(table, story_, 8, read.data(), kIndexReadRecordSize - 1));
  ExpectJsonRoundTrip();
  ClearMisuses();
  HostDisposeHandle(table);
}

TEST_F(TagObjectOpsTest, TheJsonFormRefusesObjectsThatDoNotHold) {
  const struct {
    const char* what;
    const char* json;
  } cases[] = {
      {"ids out of order", R"({"name":"d","hyperlinks":[{"id":2,"name":"x"}],"spreads":[]})"},
      {"a target and a page", R"({"name":"d","hyperlinks":[{"id":1,"name":"x","target":"y","page":3}],"spreads":[]})"},
      {"an item naming no hyperlink",
       R"({"name":"d","spreads":[{"pages":[{"rect":[0,0,10,10]}],"items":[{"kind":"text","hyperlink":1}]}]})"},
      {"seven index texts",
       R"({"name":"d","spreads":[{"pages":[{"rect":[0,0,10,10]}],"items":[{"name":"t","kind":"text"}]}],)"
       R"("stories":[{"chain":["t"],"text":"a","index":[{"id":1,"texts":["1","2","3","4","5","6","7"]}]}]})"},
      {"a scope kind of 7",
       R"({"name":"d","spreads":[{"pages":[{"rect":[0,0,10,10]}],"items":[{"name":"t","kind":"text"}]}],)"
       R"("stories":[{"chain":["t"],"text":"a","index":[{"id":1,"scope":[7,0]}]}]})"},
  };
  // The cases break rules the host operations rely on: hyperlink ids count up from 1, a hyperlink
  // has a target or a page but not both, and an item's hyperlink id must exist. The last two
  // exceed the six index texts and use a scope kind that is not accepted.
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(kNoDocument, LoadDocumentJson(c.json, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

}  // namespace
