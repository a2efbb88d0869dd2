// Links in stories and boxes on small stand-in documents: writing at a
// selection (with and without spacers), finding and reading back,
// rewriting, removing, and box links with damaged data.
#include "links/link_storage.h"

#include <gtest/gtest.h>

#include "data/data_descriptor.h"
#include "host/document/model.h"
#include "links/link_test_support.h"
#include "support/host_interface.h"

namespace vytest {
namespace {

using LinkStorage = LinkTest;

constexpr int32_t kHello = 6;  // "Hello " before "world"

struct NewLinkCase {
  const char* name;
  int16_t spacers;
  int32_t selStart, selEnd;
  const char* expected;  // {code} stands for the end marker with the link's code
  int32_t caretStart, caretEnd;
};

std::string WithCode(std::string text, const LinkRecord& link) {
  size_t at = text.find("{code}");
  return at == std::string::npos ? text : text.replace(at, 6, "{/link " + CodeNotation(link) + "}");
}

TEST_F(LinkStorage, SelectionBecomesLinkAndStaysSelected) {
  const NewLinkCase cases[] = {
      {"plain", 0, kHello, 11, "Hello {link}world{code}", 7, 12},
      {"spacers", 1, kHello, 11, "Hello {link}" SP "world" SP "{code}", 8, 13},
      {"empty", 0, kHello, kHello, "Hello {link}{code}world", 7, 7},
      {"empty with spacers", 1, kHello, kHello, "Hello {link}" SP SP "{code}world", 8, 8},
  };
  for (const NewLinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    HostItem box = OneTextBox("Hello world");
    gLinkSettings.enhancedTextLinks = c.spacers;
    Select(box, c.selStart, c.selEnd);
    LinkRecord link = MakeLink("A1");
    int32_t start = -1, end = -1;
    ASSERT_EQ(1, WriteTextLinkAtSelection(&start, &end, &link, 0, nullptr, box));
    EXPECT_EQ(WithCode(c.expected, link), StoryOf(box));
    EXPECT_EQ(kHello, start);
    EXPECT_EQ(StoryModel(box)->Length() - (11 - c.selEnd), end);
    EXPECT_EQ(std::make_pair(c.caretStart, c.caretEnd), Selection(box));
    vyhost::doc::CloseDocument(doc_);
  }
}

TEST_F(LinkStorage, FieldWithoutSpacersGetsNone) {
  HostItem box = OneTextBox("Hello world");
  DataDescriptor dd{};
  FieldSpec fields[1]{};
  UStrCopy(fields[0].name, kFieldNameUnits, U("Price").c_str());
  fields[0].flagsC = FIELDC_NO_SPACERS;
  dd.fieldCount = 1;
  dd.fields = fields;
  gLinkSettings.enhancedTextLinks = 1;
  Select(box, kHello, 11);
  LinkRecord link = MakeLink("A1");
  int32_t start = 0, end = 0;
  ASSERT_EQ(1, WriteTextLinkAtSelection(&start, &end, &link, 0, &dd, box));
  EXPECT_EQ("Hello " + LinkNotation("world", link), StoryOf(box));
  // A field the descriptor does not define follows the setting.
  LinkRecord other = MakeLink("A1", KEY_FROM_LINK, "Name");
  Select(box, 0, 5);
  ASSERT_EQ(1, WriteTextLinkAtSelection(&start, &end, &other, 0, &dd, box));
  EXPECT_EQ(LinkNotation(SP "Hello" SP, other) + " " + LinkNotation("world", link), StoryOf(box));
}

// "ab" [cd] "ef" [gh] "ij": which selections find which link.
TEST_F(LinkStorage, FindsTheLinkAroundTheSelection) {
  LinkRecord one = MakeLink("one"), two = MakeLink("two");
  HostItem box = OneTextBox("ab" + LinkNotation("cd", one) + "ef" + LinkNotation("gh", two) + "ij");
  int32_t r1 = 6 + (int32_t)CodeNotation(one).size();
  int32_t s2 = r1 + 2;
  struct Case {
    const char* name;
    int32_t a, b;
    int16_t found;
    const char* key;
    int16_t partial;
  } cases[] = {
      {"caret before the start marker", 2, 2, 1, "one", 0},
      {"inside the text", 3, 5, 1, "one", 0},
      {"the whole extent", 2, r1, 1, "one", 0},
      {"from before the link", 1, 4, 1, "one", 1},
      {"beyond its end", 4, r1 + 1, 1, "one", 1},
      {"between the links", r1 + 1, r1 + 1, 0, "", 0},
      {"the text between", r1, r1 + 1, 0, "", 0},
      {"caret before the second", s2, s2, 1, "two", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Select(box, c.a, c.b);
    LinkRecord read;
    int16_t partial = -1, fromOther = -1;
    int32_t start = -1, runEnd = -1;
    ASSERT_EQ(c.found, ReadTextLinkAtSelection(&read, &partial, &start, &runEnd, 0, box, &fromOther));
    if (!c.found) continue;
    EXPECT_EQ(std::string(c.key), Key(read));
    EXPECT_EQ(c.partial, partial);
    EXPECT_EQ(0, fromOther);
    EXPECT_EQ(c.key[0] == 'o' ? 2 : s2, start);
  }
  EXPECT_EQ(1, HasTextLinkStart(box));
}

TEST_F(LinkStorage, UnreadableLinksAreNoLinks) {
  // An end marker whose code is malformed does not decode.
  HostItem box = OneTextBox("a{link}b{/link Q1}c");
  Select(box, 2, 2);
  LinkRecord read;
  int16_t partial = 0, fromOther = 0;
  int32_t start = 0, end = 0;
  EXPECT_EQ(0, ReadTextLinkAtSelection(&read, &partial, &start, &end, 0, box, &fromOther));
  HostItem plain = OneTextBox("no links here");
  EXPECT_EQ(0, HasTextLinkStart(plain));
}

TEST_F(LinkStorage, RewritingKeepsTheTextAndTheCaretInIt) {
  LinkRecord old = MakeLink("old"), fresh = MakeLink("new");
  const std::string text = "Hello " + LinkNotation(SP "world" SP, old) + "!";
  // Spacers dropped by the rewrite: the caret between "wo" and "rld", and a
  // selection from before the leading spacer to after the trailing one,
  // stay where they were in the text.
  struct Case {
    int32_t a, b;
    std::pair<int32_t, int32_t> after;
  } cases[] = {{kHello + 4, kHello + 4, {kHello + 3, kHello + 3}}, {kHello + 1, kHello + 8, {kHello + 1, kHello + 6}}};
  for (const Case& c : cases) {
    HostItem box = OneTextBox(text);
    gLinkSettings.enhancedTextLinks = 0;
    Select(box, c.a, c.b);
    int32_t start = 0, end = 0;
    ASSERT_EQ(1, WriteTextLinkAtSelection(&start, &end, &fresh, 0, nullptr, box));
    EXPECT_EQ("Hello " + LinkNotation("world", fresh) + "!", StoryOf(box));
    EXPECT_EQ(c.after, Selection(box));
    // With spacers asked for they come back; the whole link can be selected.
    gLinkSettings.enhancedTextLinks = 1;
    ASSERT_EQ(1, WriteTextLinkAtSelection(&start, &end, &old, 1, nullptr, box));
    EXPECT_EQ(text, StoryOf(box));
    EXPECT_EQ(std::make_pair(start, end), Selection(box));
    EXPECT_EQ(StoryModel(box)->Length() - 1, end);
    vyhost::doc::CloseDocument(doc_);
  }
}

#if VY_HOST != 6
TEST_F(LinkStorage, ALinkThatCannotBeEncodedLeavesTheTextAsItWas) {
  LinkRecord old = MakeLink("old");
  std::string text = "Hello " + LinkNotation(SP "world" SP, old);
  HostItem box = OneTextBox(text);
  LinkRecord bad = MakeLinkOf({u'x', 0xD800, u'y'});  // a lone surrogate has no UTF-8 form
  gLinkSettings.enhancedTextLinks = 0;
  for (int32_t caret : {kHello + 3, 2}) {
    Select(box, caret, caret);
    int32_t start = 0, end = 0;
    EXPECT_EQ(0, WriteTextLinkAtSelection(&start, &end, &bad, 0, nullptr, box));
    EXPECT_EQ(text, StoryOf(box));
  }
}
#endif

TEST_F(LinkStorage, RemovingLinksKeepsTheSelectionOnItsText) {
  LinkRecord one = MakeLink("one"), two = MakeLink("two");
  std::string text = "A" + LinkNotation(SP "bc" SP, one) + "D" + LinkNotation("ef", two) + "G";
  HostItem box = OneTextBox(text);
  // From "c" in the first link to after "f" in the second: both go, and
  // "cDef" stays selected.
  Select(box, 4, 1 + 4 + (int32_t)CodeNotation(one).size() + 1 + 1 + 3 + 1);
  ASSERT_EQ(1, RemoveAllTextLinks(box));
  EXPECT_EQ("AbcDefG", StoryOf(box));
  EXPECT_EQ(std::make_pair(2, 6), Selection(box));
  EXPECT_EQ(0, RemoveTextLinks(box, 1));

  // One at a time; a caret after the trailing spacer stays after the text.
  vyhost::doc::CloseDocument(doc_);
  box = OneTextBox(text);
  Select(box, 6, 6);
  ASSERT_EQ(1, RemoveTextLinks(box, 0));
  EXPECT_EQ("AbcD" + LinkNotation("ef", two) + "G", StoryOf(box));
  EXPECT_EQ(std::make_pair(3, 3), Selection(box));
}

TEST_F(LinkStorage, ALinkWithAnUnreadableCodeIsRemovedOnce) {
  HostItem box = OneTextBox("a{link}b{/link Q1}c{link}d{/link Q2}e");
  Select(box, 0, 13);
  ASSERT_EQ(1, RemoveTextLinks(box, 1));
  EXPECT_EQ("abcde", StoryOf(box));
}

TEST_F(LinkStorage, SpacersGoOnlyFromTheirOwnRange) {
  // A range that is one spacer: removing it leaves the next spacer alone
  // and reads nothing past the story's end.
  struct Case {
    const char* text;
    int32_t start, end;
    const char* after;
    int32_t end2, change;
  } cases[] = {
      {SP SP "", 0, 1, SP, 0, SPACER_CHANGE_REMOVED},
      {"x" SP, 1, 2, "x", 1, SPACER_CHANGE_REMOVED},
      {SP "ab" SP, 0, 4, "ab", 2, SPACER_CHANGE_REMOVED},
      {"ab", 0, 2, "ab", 2, SPACER_CHANGE_NONE},
      {"ab", 1, 1, "ab", 1, SPACER_CHANGE_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    HostItem box = OneTextBox(c.text);
    int32_t end = c.end, change = -1;
    RemoveLinkSpacers(StoryModel(box)->id, c.start, &end, &change);
    EXPECT_EQ(c.after, StoryOf(box));
    EXPECT_EQ(c.end2, end);
    EXPECT_EQ(c.change, change);
    vyhost::doc::CloseDocument(doc_);
  }
}

TEST_F(LinkStorage, LinkTextWithoutSpacersIsNeverInverted) {
  struct Case {
    const char* text;
    int32_t start, end, textStart, textEnd;
  } cases[] = {
      {SP, 0, 1, 1, 1},
      {SP SP "", 0, 2, 1, 1},
      {SP "ab" SP, 0, 4, 1, 3},
      {"ab", 0, 2, 0, 2},
      {"ab", 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    HostItem box = OneTextBox(c.text);
    int32_t s = -1, e = -1;
    LinkTextWithoutSpacers(StoryModel(box)->id, c.start, c.end, &s, &e);
    EXPECT_EQ(std::make_pair(c.textStart, c.textEnd), std::make_pair(s, e));
    vyhost::doc::CloseDocument(doc_);
  }
}

TEST_F(LinkStorage, BoxLinksAreWrittenReadAndRemoved) {
  DocBuilder b;
  b.Add(TextBox("t", Rect(0, 0, 100, 100))).Add(PictureBox("p", Rect(0, 200, 100, 300)));
  b.Story({"t"}, "Some text");
  doc_ = b.Load();
  HostItem text = Named(doc_, "t"), picture = Named(doc_, "p");
  LinkRecord link = MakeLink("K9", KEY_FROM_LINK, "Photo");
  link.fitMode = 3;
  vyhost::doc::SetCurrentBoxId(text);
  ASSERT_EQ(1, WriteBoxLink(&link, 1, text));
  ASSERT_EQ(1, WriteBoxLink(&link, 0, picture));
  EXPECT_EQ(std::make_pair(0, 9), Selection(text));
  for (HostItem box : {text, picture}) {
    LinkRecord read;
    int16_t fromOther = -1;
    ASSERT_EQ(1, ReadBoxLink(&read, &fromOther, 0, box, 0));
    EXPECT_EQ("K9", Key(read));
    EXPECT_EQ(3, read.fitMode);
    EXPECT_EQ(0, fromOther);
  }
  const auto& data = vyhost::doc::FindItem(picture)->data;
  ASSERT_EQ(1u, data.count(DATA_BOX_LINK));
  EXPECT_EQ(1, RemoveBoxLink(picture));
  EXPECT_EQ(0u, vyhost::doc::FindItem(picture)->data.count(DATA_BOX_LINK));
  // Nothing to remove: nothing changes, and the answer is still 1.
  EXPECT_EQ(1, RemoveBoxLink(picture));
  LinkRecord read;
  EXPECT_EQ(0, ReadBoxLink(&read, nullptr, 0, picture, 1));
}

TEST_F(LinkStorage, ABoxLinkThatCannotBeStoredAttachesNothing) {
  DocBuilder b;
  b.Add(TextBox("t", Rect(0, 0, 100, 100)));
  doc_ = b.Load();
  HostItem box = Named(doc_, "t");
  LinkRecord link = MakeLink("K1");
  vyhost::FailAllocation(1);  // the data handle
  EXPECT_EQ(0, WriteBoxLink(&link, 0, box));
#if VY_HOST != 6
  LinkRecord bad = MakeLinkOf({u'x', 0xD800});
  EXPECT_EQ(0, WriteBoxLink(&bad, 0, box));
#endif
  EXPECT_TRUE(vyhost::doc::FindItem(box)->data.empty());
}

TEST_F(LinkStorage, DamagedBoxDataIsNoLink) {
  std::string tooLong;
  for (int k = 0; k < 1100; k++) tooLong += "BP";  // well-formed, but longer than any link
  const std::string cases[] = {"Q1", "ZK9abc", tooLong};
  for (const std::string& data : cases) {
    SCOPED_TRACE(data.substr(0, 16));
    DocBuilder b;
    json box = TextBox("t", Rect(0, 0, 100, 100));
    box["data"] = {{"AIPd", data}};
    b.Add(box);
    doc_ = b.Load();
    HostItem t = Named(doc_, "t");
    LinkRecord read;
    EXPECT_EQ(0, ReadBoxLink(&read, nullptr, 0, t, 0));
    // An unreadable box link is left in place.
    EXPECT_EQ(1, RemoveBoxLink(t));
    EXPECT_EQ(1u, vyhost::doc::FindItem(t)->data.count(DATA_BOX_LINK));
    vyhost::doc::CloseDocument(doc_);
  }
}

// A document with selection links (one with spacers), a link in a table
// cell and box links: loaded and dumped again byte for byte, the links in
// their readable notation.
TEST_F(LinkStorage, DocumentsKeepTheirLinksThroughJson) {
  std::string text = ReadFixture("links.dump.json");
  ASSERT_FALSE(text.empty());
  std::string error;
  HostDocument doc = vyhost::doc::LoadDocumentJson(text, &error);
  ASSERT_NE(kNoDocument, doc) << error;
  EXPECT_EQ(text, vyhost::doc::DumpDocumentJson(doc));
  LinkRecord read;
  EXPECT_EQ(1, ReadBoxLink(&read, nullptr, 0, Named(doc, "photo"), 0));
  EXPECT_EQ("Item 42", Key(read));  // the picture's file name
  Select(Named(doc, "body"), 27, 27);  // in "red"
  int16_t partial = 0, fromOther = 0;
  int32_t start = 0, end = 0;
  ASSERT_EQ(1, ReadTextLinkAtSelection(&read, &partial, &start, &end, 0, Named(doc, "body"), &fromOther));
  EXPECT_EQ("A7-2", Key(read));
}

}  // namespace
}  // namespace vytest
