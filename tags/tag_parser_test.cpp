// Tag items in, attributes out: what the story shows after tagged text is
// read into it, and the problems and events the items give.
#include "tags/tag_story_test_support.h"

namespace tagtest {
namespace {

// Feeds short tagged texts to the parser and checks what comes out: the events Feed returns, the
// story as Notation prints it, and values left in state_. An event string is a name, followed by a
// problem number and the item's tag when something went wrong, so an empty list means every item
// was applied quietly. Notation puts a {c ...} group before the text it governs. Within one test
// the story, position_ and state_ carry over from one Feed to the next, so a test that compares
// the whole story again must first empty the model and set position_ to 0.
class TagParserTest : public TagStoryTest {};

struct AttributeCase {
  const char* tagged;
  const char* story;
};

TEST_F(TagParserTest, CharacterTagsSetTheRunsAttributes) {
  // Sizes are checked in points: 25.4 mm is one inch, so 72; 1p6 is 12 + 6 = 18; (.+6) adds to the
  // current 12. Values out of range are clamped, 1 to 2 and 800 to 720. A baseline shift is kept
  // as a fraction of the size in 1/65536 steps: 2 on size 10 is 0.2, cut to 13107/65536 =
  // 0.1999969482, and <v0> turns its sign. Face is a sum of bits, so B (1) and I (2) give 3; ~B
  // given twice still leaves bold on, so it sets and does not toggle.
  const AttributeCase cases[] = {
      {"@Normal:<BI>x", "{c face=3 style=1}x"},
      {"@Normal:<~B~B>x", "{c face=1 style=1}x"},
      {"@Normal:<KH>x", "{c face=2048 style=1}x"},
      {"@Normal:<UW>x", "{c face=4096 style=1}x"},
      {"@Normal:<+->x", "{c face=64 style=1}x"},
      {"@Normal:<B>a<P>b", "{c face=1 style=1}a{c style=1}b"},
      {"@Normal:<BI$>x", "{c style=1}x"},
      {"@Normal:<N1>x<N0>y", "{c face=128 style=1}x{c style=1}y"},
      {"@Normal:<z1>x", "{c size=2 style=1}x"},
      {"@Normal:<z>x", "{c size=2 style=1}x"},
      {"@Normal:<z800>x", "{c size=720 style=1}x"},
      {"@Normal:<z(.+6)>x", "{c size=18 style=1}x"},
      {"@Normal:<z24z$>x", "{c style=1}x"},
      {"@Normal:<z(1in)>x", "{c size=72 style=1}x"},
      {"@Normal:<z(25.4mm)>x", "{c size=72 style=1}x"},
      {"@Normal:<z(2p)>x", "{c size=24 style=1}x"},
      {"@Normal:<z(1p6)>x", "{c size=18 style=1}x"},
      {"@Normal:<z(30pt)>x", "{c size=30 style=1}x"},
      {"@Normal:<z(0.5\")>x", "{c size=36 style=1}x"},
      {"@Normal:<h50>x", "{c hscale=0.5 style=1}x"},
      {"@Normal:<y200>x", "{c hscale=2 style=1 vertical=1}x"},
      {"@Normal:<y200h.>x", "{c style=1}x"},
      {"@Normal:<s50>x", "{c style=1 shade=0.5}x"},
      {"@Normal:<k10t-20>x", "{c style=1 kern=10 track=-20}x"},
      {"@Normal:<z10b2>x", "{c size=10 style=1 shift=-0.1999969482}x"},
      {"<v0>\r@Normal:<z10b2>x", "{c size=10 style=1 shift=0.1999969482}x"},
      {"@Normal:<br50>x", "{c style=1 shift=-0.5}x"},
      {"@Normal:<f\"Times\">x", "{c font=\"Times\" style=1}x"},
      {"@Normal:<f\"times\">x", "{c font=\"Times\" style=1}x"},
      {"@Normal:<c\"Red\">x", "{c colour=\"Red\" style=1}x"},
      {"@Normal:<cM>x", "{c colour=\"Magenta\" style=1}x"},
      {"@Orphan:<B><a$>x", "{c size=10 face=2 style=99}x"},
      {"@Head:<a$$>x", "{c font=\"Times\" size=14 face=1 style=3}x"},
      {"@Normal:<B'a comment \\' with a quote'I>x", "{c face=3 style=1}x"},
      {"@Normal:<B:\r\nI>x", "{c face=3 style=1}x"},
  };
  for (const AttributeCase& c : cases) {
    SCOPED_TRACE(c.tagged);
    // Without this reset the text and runs of earlier cases would show up in Notation. One default
    // paragraph is put back, not none, and both the selection and position_ return to the start so
    // that insertion begins at 0.
    vyhost::doc::FindStory(story_)->units.clear();
    vyhost::doc::FindStory(story_)->kinds.clear();
    vyhost::doc::FindStory(story_)->runs.clear();
    vyhost::doc::FindStory(story_)->paras.assign(1, {});
    vyhost::doc::FindStory(story_)->selStart = vyhost::doc::FindStory(story_)->selEnd = 0;
    position_ = 0;
    EXPECT_EQ(std::vector<std::string>{}, Feed(c.tagged));
    EXPECT_EQ(c.story, Notation());
  }
}

struct ProblemCase {
  const char* tagged;
  // In the order posted; one tag can give several, since parsing may go on after a refused item.
  std::vector<std::string> events;
};

TEST_F(TagParserTest, ItemsThatCannotBeAppliedReportTheirProblem) {
  // A refused argument is not swallowed: after <N7> reports N, the 7 is read as the next item and
  // reported as well. The same happens to the 1 of <a1>. The story is not reset between these
  // cases because only events are compared.
  const ProblemCase cases[] = {
      {"<q>", {"ERROR 2 q"}},
      {"<\x01>", {"ERROR 2 ?"}},
      {"<f\"NoSuch\">", {"ERROR 3 f"}},
      {"<f\"A Font Name Of Sixty Four Bytes Or More Is Never Found At All!\">", {"ERROR 3 f"}},
      {"<c\"NoSuch\">", {"ERROR 5 c"}},
      {"<~>", {"ERROR 2 >"}},
      {"<~q>", {"ERROR 2 q"}},
      {"<N7>", {"ERROR 10 N", "ERROR 2 7"}},
      {"<a1>", {"ERROR 1 a", "ERROR 2 1"}},
      {"<:>", {"ERROR 1 "}},
      {"<*h\"NoSuch\">", {"ERROR 7 *h"}},
      {"<*q>", {"ERROR 2 q"}},
      {"<&q>", {"ERROR 2 q"}},
      {"<Xq>", {"ERROR 1 X..."}},
      {"<&m\"NoMaster\">", {"ERROR 19 &m"}},
      {"<&m1>", {"ERROR 19 &m"}},
      {"<B\rI>", {"ERROR 13 "}},
      {"<B", {"END 12 "}},
      {"<@Emph:fq>", {"ERROR 1 @"}},
      {"<XC\"entry\">", {"INDEX_RANGE 1 XC"}},
      {"<&Ye>", {"ERROR 49 &Ye"}},
      {"<&Ce>", {"ERROR 43 &Ce"}},
  };
  for (const ProblemCase& c : cases) {
    SCOPED_TRACE(c.tagged);
    EXPECT_EQ(c.events, Feed(c.tagged));
  }
}

TEST_F(TagParserTest, ItemsThatCarryObjectsPostTheirEvents) {
  // Hyperlink and &C starts do not nest: a second start while one is open reports the same number
  // (49, 43) that an end without a start gives.
  const ProblemCase cases[] = {
      {"<w\"Here\">", {"ANCHOR"}},
      {"<&Ya\"There\">", {"ANCHOR"}},
      {"<&Ys>a<&Ys>", {"HYPERLINK_START", "ERROR 49 &Ys"}},
      {"<&Cs><&Cs>", {"DATA", "ERROR 43 &Cs"}},
      {"<#raw bytes>", {"DATA"}},
      {"<&tb()>x<&te>", {"TEXT_BOX", "TEXT_BOX_END"}},
      {"<&tb()>", {"TEXT_BOX", "TEXT_BOX_END 47 "}},  // closed by the end of input
      {"<&pb()><&nbu2()><&lbu()>", {"ITEM", "ITEM", "ITEM"}},
      {"<&g()>", {"GROUP"}},
      {"<A(x,\"ABCD\",y)[1]>", {"DATA"}},
  };
  for (const ProblemCase& c : cases) {
    SCOPED_TRACE(c.tagged);
    EXPECT_EQ(c.events, Feed(c.tagged));
  }
  (void)Feed("<#raw bytes>");
  EXPECT_EQ(0x416D417Au, state_->dataType);
  // The bytes after # arrive unparsed, blank included; the length is taken from dataLength, so no
  // terminator is relied on.
  EXPECT_EQ("raw bytes", std::string((const char*)state_->data, state_->dataLength));
  (void)Feed("<&Ya\"There\">");
  EXPECT_EQ(0, UStrCompare(state_->anchorName, UTEXT("There")));
}

TEST_F(TagParserTest, EscapesAndLiteralAngleBracketsGoIntoTheText) {
  // Both << and \< give one literal bracket, and \#65 is the character with code 65, A. The same
  // \m is fed before and after <v6> to show that the switch changes its meaning, from em space to
  // em dash. The return after <v6> adds nothing to the text.
  EXPECT_EQ(std::vector<std::string>{}, Feed("@Normal:a<<b<\\<>c<\\#65><\\m><v6>\r<\\m>"));
#if VY_HOST != 6
  EXPECT_EQ(u"a<b<cA\u2003\u2014", StoryModel().units);
#else
  EXPECT_EQ(u"a<b<cA\u2014\u2014", StoryModel().units);  // 151 in Windows Latin
#endif
}

TEST_F(TagParserTest, EscapesOfTheBuildsCharacters) {
#if VY_HOST != 6
  EXPECT_EQ(std::vector<std::string>{}, Feed("@Normal:<\\_\\e\\h\\z>"));
  EXPECT_EQ(u"\u2014\u2002\u00AD\u200B", StoryModel().units);
#else
  // The error on \_ does not end the tag: \f after it still gives its no-break space.
  EXPECT_EQ((std::vector<std::string>{"ERROR 2 _"}), Feed("@Normal:<\\_\\f>"));  // the unknown unit names itself
  EXPECT_EQ(u"\u00A0", StoryModel().units);
#endif
}

TEST_F(TagParserTest, ANoBreakEscapeMarksOneCharacterInARunOfItsOwn) {
  EXPECT_EQ(std::vector<std::string>{}, Feed("@Normal:a<\\!s>b<\\t>c"));
  // Face 128 is the bit <N1> sets. It covers just the escaped character, and the next letter is
  // back to the plain attributes. The tab gets the bit without a "!".
  EXPECT_EQ("{c style=1}a{c face=128 style=1} {c style=1}b{c face=128 style=1}\t{c style=1}c", Notation());
}

TEST_F(TagParserTest, PageNumberEscapesAreMarkedInTheCurrentAttributes) {
  EXPECT_EQ(std::vector<std::string>{}, Feed("@Normal:<\\3>"));
  EXPECT_EQ("{c style=1}{page}", Notation());
}

TEST_F(TagParserTest, TheCharacterStyleTagAppliesAStyleSheetOrNamedParts) {
  // $P takes the attributes of the paragraph's style and is recorded as style -2. The list after
  // the colon names the parts to take, blanks allowed; here f, z and P together bring over
  // everything Emph shows.
  EXPECT_EQ(std::vector<std::string>{}, Feed("@Normal:<@Emph>a<@$P>b<@Emph:fz P>c"));
  EXPECT_EQ("{c font=\"Times\" size=14 face=1 style=3}a{c style=-2}b{c font=\"Times\" size=14 face=1 style=3}c",
            Notation());
  EXPECT_EQ(3, state_->charStyleId);
}

TEST_F(TagParserTest, ACharacterStyleOfAParagraphStyleThatIsMissingGivesItsOwnAttributes) {
  EXPECT_EQ(std::vector<std::string>{}, Feed("@Orphan:<B@$P>x"));
  // The paragraph style's own size 10 and face 2 are used, and the bold set just before is
  // dropped.
  EXPECT_EQ("{c size=10 face=2 style=-2}x", Notation());
}

TEST_F(TagParserTest, AnUnknownCharacterStyleIsPostedWithItsNameAndLookedUpOnResuming) {
  // 70 units are more than a style name holds. The name is cut to 63, and the second event carries
  // problem 41, which the short name does not.
  std::string longName(70, 'n');
  EXPECT_EQ((std::vector<std::string>{"CHAR_STYLE", "CHAR_STYLE 41 @"}),
            Feed("@Normal:<@Missing>a<@" + longName + ">b"));
  UChar name[kStyleNameUnits];
  GetStyleSheetUName(state_->charStyleDef.bytes, name);
  EXPECT_EQ(63, UStrLen(name));
  // Neither missing name changes the run, so a and b share one.
  EXPECT_EQ("{c style=1}ab", Notation());
}

TEST_F(TagParserTest, ParagraphTagsChangeTheParagraphBeingWritten) {
  // The tags come before the letter, yet apply to the whole paragraph. After the return, *R
  // changes the new paragraph alone, while the style, 1, carries over.
  EXPECT_EQ(std::vector<std::string>{}, Feed("@Normal:<*C*kn1*h\"Tight\">a\r<*R>b"));
  const auto& paras = StoryModel().paras;
  ASSERT_EQ(2u, paras.size());
  EXPECT_EQ(1, paras[0].align);
  EXPECT_TRUE(paras[0].keepWithNext);
  EXPECT_EQ(2, paras[0].hj);
  EXPECT_EQ(2, paras[1].align);
  EXPECT_EQ(1, paras[1].style);
}

TEST_F(TagParserTest, TheNinthNestedTableIsRefused) {
  std::string text;
  for (int k = 0; k < 9; k++) text += "<&ts>";
  std::vector<std::string> events = Feed(text);
  // Stops the test on a wrong count, since the loops below index up to events[16]. The refused
  // ninth table is never opened and so has no end event.
  ASSERT_EQ(9 + 8u, events.size());  // eight tables, the refusal, eight ends
  for (int k = 0; k < 8; k++) EXPECT_EQ("TABLE", events[k]);
  EXPECT_EQ("ERROR 1 &ts", events[8]);
  for (int k = 9; k < 17; k++) EXPECT_EQ("TABLE_END 48 ", events[k]);  // closed by the end of input
}

TEST_F(TagParserTest, IndexEntriesReachTheIndexServiceWhenTheHostHasOne) {
  const std::string text = "@Normal:a<XO>bc<XC,\"Range\">d<XI,\"Point\">";
  EXPECT_EQ((std::vector<std::string>{"INDEX_OPEN", "INDEX_RANGE", "INDEX_POINT"}), Feed(text));
  // The events are posted even without a service, but no entry is stored.
  EXPECT_TRUE(StoryModel().index.empty());

  vyhost::doc::SetIndexServiceOffered(true);
  // The service has to be offered before this call, which is what sets gIndexAvailable.
  LinkIndexComponent();
  ASSERT_EQ(1, gIndexAvailable);
  auto& s = *vyhost::doc::FindStory(story_);
  s.units.clear();
  s.kinds.clear();
  s.runs.clear();
  s.selStart = s.selEnd = 0;
  position_ = 0;
  EXPECT_EQ((std::vector<std::string>{"INDEX_OPEN", "INDEX_RANGE", "INDEX_POINT"}), Feed(text));
  // The service marks each entry in the text: a range start and its entry,
  // or a point, each with the entry's id.
  EXPECT_EQ("{c style=1}a{marker CDNI \\x01\\x00\\x00\\x00}bc{marker #DNI \\x01\\x00\\x00\\x00}d"
            "{marker cDNI \\x02\\x00\\x00\\x00}", Notation());
  // The letters a, b, c and d take 4 positions; the three markers take up the other 15.
  EXPECT_EQ(19, position_);
  // Two entries from three tags: XO and XC mark the two ends of entry 1, and XI makes entry 2.
  ASSERT_EQ(2u, StoryModel().index.size());
  EXPECT_EQ(u"Range", StoryModel().index[0].texts[0]);
  EXPECT_EQ(u"Point", StoryModel().index[1].texts[0]);
  EXPECT_NE(std::string::npos, vyhost::doc::DumpDocumentJson(doc_).find("\"texts\": [\n"));
  // These globals outlive the test, so the handle is released and both are zeroed to let later
  // tests start without a service.
  HostDisposeHandle(gHostIndexService);
  gHostIndexService = 0;
  gIndexAvailable = 0;
}

TEST_F(TagParserTest, DefinitionLinesMarkedCOrHSkipTheirTagsWhole) {
  // The unknown font in the second line reports nothing, which shows that its tags are not parsed.
  // The word "text" stays out of the story too, and the mark is accepted in either case.
  EXPECT_EQ((std::vector<std::string>{"END_C_DEF", "END_H_DEF"}), Feed("@x=[C]<B>text\r@y=[h]<fNoSuch>\r@Normal:z"));
  EXPECT_EQ("{c style=1}z", Notation());
}

TEST_F(TagParserTest, MasterPagesAreFoundByNumberOrName) {
  vyhost::doc::Document* d = vyhost::doc::FindDocument(doc_);
  d->masters.push_back({"A-Master", "A", {}});
  d->masters.push_back({"B-Other", "B", {}});
  EXPECT_EQ(std::vector<std::string>{"NEW_PAGE"}, Feed("<&m2>"));
  // The index is the master's number plus 2: number 2 gives 4, and the first master gives 3 below.
  EXPECT_EQ(4, state_->masterPageIndex);
  // The name matches the short "A" of the first master without regard to case; the p and f before
  // it set the two flags checked below.
  EXPECT_EQ(std::vector<std::string>{"NEW_PAGE"}, Feed("<^mpf\"a\">"));
  EXPECT_EQ(3, state_->masterPageIndex);
  EXPECT_EQ(1, state_->masterPageP);
  EXPECT_EQ(1, state_->masterPageF);
  EXPECT_EQ(std::vector<std::string>{"ERROR 19 &m"}, Feed("<&m3>"));
}

}  // namespace
}  // namespace tagtest
