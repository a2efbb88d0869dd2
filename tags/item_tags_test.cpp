// Object tags in, what the reader state carries with their events out:
// group lists, the first baseline, macros, private data, OpenType features
// (the story's attributes), link codes, hyperlinks and index entries.
#include "tags/item_tags.h"

#include <cstdio>

#include "tags/tag_list_test_support.h"
#include "tags/tag_writer.h"

namespace tagtest {
namespace {

// Adds a reader for the texts of the index record to the shared tag fixture.
class ItemTagsTest : public TagListTest {
 protected:
  std::string IndexText(int offset) {
    // One unit more than the longest text, for the terminator. The cast to char below suits the
    // plain ASCII texts used here.
    UChar text[kIndexEntryTextUnits + 1];
    GetIndexEntryText(state_->indexRecord, offset, text);
    std::string out;
    for (const UChar* p = text; *p; p++) out += (char)UCharCode(*p);
    return out;
  }
};

TEST_F(ItemTagsTest, GroupsFirstBaselineAndTheTagsSwitch) {
  // Joins the stored numbers with commas, so an empty list shows as an empty string.
  auto groups = [&] {
    std::string out;
    for (int k = 0; k < state_->groupCount; k++) out += (k ? "," : "") + std::to_string(state_->groupList[k]);
    return out;
  };
  // Builds a list of 101 numbers, enough to pass the limit of the group list.
  std::string hundred = "<&g(";
  for (int k = 0; k < 101; k++) hundred += k ? ",1" : "1";
  // Each row gives the input, the state expected afterwards and the events. 30000 shows the clamp,
  // and in the third row the 3 after the bad element is no longer added.
  Check({{"<&g(1,2,30000)>", "1,2,10000", {"GROUP"}},
         {"<&g()>", "", {"GROUP"}},
         {"<&g(1,x,3)>", "1,0", {"GROUP 9 &g"}},
         {"<&g5>", "", {"GROUP 1 &g"}}},
        groups);
  EXPECT_EQ((std::vector<std::string>{"GROUP 1 &g"}), Feed(hundred + ")>"));
  // The entries before the limit stay, and the refused one is not written.
  EXPECT_EQ(kTagGroupMax, state_->groupCount);

  auto baseline = [&] {
    const uint8_t* r = state_->itemSpec.record;
    // The shift drops the fraction of the fixed-point offset and leaves whole units.
    return std::to_string(RecGetU16(r, ITEMREC_TEXT_FLAGS)) + " " +
           std::to_string(RecGetI32(r, ITEMREC_FIRST_BASELINE) >> 16);
  };
  // 24 is both baseline bits and 8 is the cap bit alone. In the third row the offset stays 0
  // although 12 was given, since the kind failed first.
  Check({{"<^f(a,12)>", "24 12", {"FIRST_BASELINE"}},
         {"<^f(C,1000)>", "8 648", {"FIRST_BASELINE"}},
         {"<^f(x,12)>", "0 0", {"ERROR 1 ^f"}},
         {"<^f>", "0 0", {"ERROR 1 ^f"}}},
        baseline);

  auto tagsOn = [&] { return std::to_string(state_->tagsOn); };
  // The refused 2 and the form without parentheses both leave the switch at 1.
  Check({{"<&d(2)>", "1", {"ERROR 10 &d"}}, {"<&d0>", "1", {}}, {"<&d(1)>", "1", {}}}, tagsOn);
  // Once switched off, the rest of the input is text, so "B" in angle brackets arrives as typed.
  EXPECT_EQ(std::vector<std::string>{}, Feed("@Normal:<&d(0)>a<B>b"));
  EXPECT_EQ("{c style=1}a<B>b", Notation());
}

// Checks what is stored by looking the macro up again, then checks a call through the text it
// produces.
TEST_F(ItemTagsTest, MacroDefinitionsAndCalls) {
  // The body as defined: "separator body".
  auto macro = [&] {
    UChar body[kMacroExpansionSize];
    // Goes in as the room of the buffer and comes back as the length of the body, which is why the
    // terminator is added by hand below.
    int32_t length = kMacroExpansionSize;
    UChar separator = 0;
    // The lookup may record a problem of its own, so the one left by the input is put back
    // afterwards.
    TagProblem before = state_->problem;
    bool found = FindMacro(state_.get(), body, &length, UTEXT("m"), 1, &separator);
    state_->problem = before;
    if (!found) return std::string("none");
    body[length] = 0;
    return std::string(1, (char)UCharCode(separator)) + " " + Text(body);
  };
  // The first two rows show that elements are joined without a separator, and that blanks survive
  // inside quotes but not around a plain element. The fourth shows an empty separator falling back
  // to the comma.
  Check({{"<&!(m,\"a,\",b)>", ", a,b", {}},
         {"<&!(m,\" a \", b )>", ",  a b", {}},
         {"<&!2(m,;,x)>", "; x", {}},
         {"<&!2(m,,x)>", ", x", {}},
         {"<&!>", "none", {"ERROR 1 &!"}},
         {"<&!m>", "none", {"ERROR 1 &!"}}},
        macro);
  std::string big = "<&!(m";
  // 17 pieces of 250 units make 4250, more than a body may hold, although each piece fits a token.
  for (int k = 0; k < 17; k++) big += ",\"" + std::string(250, 'q') + "\"";
  EXPECT_EQ(std::vector<std::string>{"ERROR 33 &!"}, Feed(big + ")>"));
  EXPECT_EQ("none", macro());
  // A call expands inside its tag; the arguments go where the body says.
  EXPECT_EQ(std::vector<std::string>{}, Feed("@Normal:<&!2(m,;,\"z!1h!2\")><!m(14;50)>x"));
  EXPECT_EQ("{c size=14 hscale=0.5 style=1}x", Notation());
}

TEST_F(ItemTagsTest, TypedPrivateData) {
  auto data = [&] {
    char type[16];
    // Eight hex digits keep a type of 0 visible as 00000000.
    std::snprintf(type, sizeof type, "%08x ", (unsigned)state_->dataType);
    return type + std::string((const char*)state_->data, (size_t)state_->dataLength);
  };
  // The bracketed number is not compared with the data length, as the [0] row shows. Quotes around
  // the data are kept as data, and of several data elements the last one remains. The unclosed
  // bracket swallows the rest of the line, hence the extra END event.
  Check({{"<A(3,\"ABCD\",xyz)[3]>", "41424344 xyz", {"DATA"}},
         {"<A(3,\"ABCD\",\"xyz\")[3]>", "41424344 \"xyz\"", {"DATA"}},
         {"<A(3,\"ABCD\",a b,c)[0]>", "41424344 c", {"DATA"}},
         {"<A(3,\"ABC\",xyz)[3]>", "00000000 xyz", {"ERROR 1 A"}},
         {"<A(3,\"ABCD\",xyz)>", "41424344 xyz", {"ERROR 1 A"}},
         {"<A(3,\"ABCD\",xyz)[3>", "41424344 xyz", {"ERROR 1 A", "END 12 "}},
         {"<A(3)[3]>", "00000000 3", {"ERROR 1 A"}},
         {"<A3>", "00000000 ", {"ERROR 1 A"}}},
        data);
  // One byte more than the data buffer takes.
  EXPECT_EQ(std::vector<std::string>{"ERROR 39 A"},
            Feed("<A(3,\"ABCD\"," + std::string(kTagDataMax + 1, 'x') + ")[0]>"));
}

#if VY_HOST != 6
// Packs the first letter into the lowest byte, the order in which FeatureTag builds its tags.
uint32_t Tag(const char* name) {
  return (uint32_t)(uint8_t)name[0] | (uint32_t)(uint8_t)name[1] << 8 | (uint32_t)(uint8_t)name[2] << 16 |
         (uint32_t)(uint8_t)name[3] << 24;
}

TEST_F(ItemTagsTest, OpenTypeFeaturesToggleOrFollowTheStyleSheet) {
  vyhost::doc::Document& d = *vyhost::doc::FindDocument(doc_);
  uint32_t smcp = Tag("smcp");
  // Gives the character style a feature of its own, so that the "$$" row has something to restore.
  ASSERT_EQ(0, HostSetFeature(d.charStyles[1].record.data() + kCharStyleCharAttrsOffset, &smcp, 1, 0));  // "Emph"
  // A repeated tag toggles its feature off. "$" alone drops both features because the paragraph
  // style has none, and "$$" brings smcp back from the character style after the toggle removed
  // it.
  Check({
      {"@Normal:<o(\"liga\")>a<o(\"liga\")>b", "{c style=1 features=\"liga\"}a{c style=1}b", {}},
      {"@Normal:<o(\"liga\",\"smcp\")>a<o($)>b", "{c style=1 features=\"liga smcp\"}a{c style=1}b", {}},
      {"@Normal:<o(\"liga\")>a<o($\"liga\")>b", "{c style=1 features=\"liga\"}a{c style=1}b", {}},
      {"@Normal:<@Emph>a<o(\"smcp\")>b<o($$\"smcp\")>c",
       "{c font=\"Times\" size=14 face=1 style=3 features=\"smcp\"}a{c font=\"Times\" size=14 face=1 style=3}b"
       "{c font=\"Times\" size=14 face=1 style=3 features=\"smcp\"}c",
       {}},
      {"@Normal:<o(\"zzzz\")>a", "{c style=1}a", {}},  // unknown to the host: nothing changes
      {"@Normal:<o>a", "{c style=1}a", {"ERROR 1 o"}},
  }, [&] { return Notation(); });
  // More features than the host has are refused, not written past the list.
  std::string many = "<o(";
  // Repeats a single tag, which is enough because duplicates take up room in the list as well.
  for (int k = 0; k < 40; k++) many += k ? ",\"liga\"" : "\"liga\"";
  EXPECT_EQ(std::vector<std::string>{"ERROR 10 o"}, Feed(many + ")>"));
}
#else
// Where the handler is not compiled in, the tag is reported as a problem.
TEST_F(ItemTagsTest, OpenTypeFeaturesAreNoTagOfHost6) {
  std::vector<std::string> events = Feed("@Normal:<o(\"liga\")>x");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ("ERROR 2 o", events[0]);
}
#endif

TEST_F(ItemTagsTest, LinkTagsCarryTheLinkCode) {
  // Decodes the code again, so these rows test the encoding as well as the parsing. An empty code
  // shows as none.
  auto link = [&] {
    LinkRecord r;
    if (state_->dataLength == 0) return std::string("none");
    if (!DecodeLinkRecord(state_->data, state_->dataLength, &r)) return std::string("bad code");
    char type[8] = {};
    // Takes the type's letters from the lowest byte up.
    for (int k = 0; k < 4; k++) type[k] = (char)(state_->dataType >> (8 * k));
    return std::string(type) + " " + std::to_string(state_->dataFlag) + " a" + std::to_string(state_->dataAnchor) +
           " " + Text(r.dataDescriptorName) + "|" + std::to_string(r.flags) + "|" + Text(r.key) + "|" +
           std::to_string(r.keySource) + "|" + Text(r.fieldName) + "|" + std::to_string(r.subFieldIndex) + "|" +
           std::to_string(r.fitMode) + "|" + Text(r.priceStyleName);
  };
  // 64 units leave no room for the terminator in the field name.
  const std::string field64(64, 'f');
  // The two tag forms must give the same fields although their elements are numbered differently.
  // The refused rows end as none, which shows that a link with a bad or missing required element
  // is not encoded.
  Check({{"<&Cs>x<&Ce(Cat.dd,T,A1,L,Price,1,S,)>", "$PIA 1 a1 Cat.dd|2|A1|0|Price|1|0|", {"DATA", "DATA"}},
         {"<&Cs>x<&Ce(\"Cat.dd\",tu,\"A:1\",c,\"Price\",1,,\"S\")>", "$PIA 1 a1 Cat.dd|6|A:1|4|Price|1|0|S",
          {"DATA", "DATA"}},
         {"<&Cb(0,\"Cat.dd\",,\"A:1\",c,\"Price\",1,f,)>", "dPIA 0 a0 Cat.dd|0|A:1|4|Price|1|3|", {"DATA"}},
         {"<&Cb(1,\"Cat.dd\",p,\"A:1\",,\"Price\",,,)>", "dPIA 0 a1 Cat.dd|1|A:1|0|Price|0|0|", {"DATA"}},
         {"<&Cs>x<&Ce(Cat.dd,T,A1,L,Price,0,S,)>", "none", {"DATA", "ERROR 10 &Ce"}},
         {"<&Cs>x<&Ce(Cat.dd,Q,A1)>", "none", {"DATA", "ERROR 1 &Ce"}},
         {"<&Cs>x<&Ce(Cat.dd,T,,L,Price)>", "none", {"DATA", "ERROR 1 &Ce"}},
         {"<&Cb(1,Cat.dd,,K,z,Price)>", "none", {"ERROR 1 &Cb"}},
         {"<&Cb(1,Cat.dd,,K,l,Price,1,q)>", "none", {"ERROR 1 &Cb"}},
         {"<&Cb(101,Cat.dd,,K,l,Price)>", "none", {"ERROR 10 &Cb"}},
         {"<&Cb(1,Cat.dd,,K,l," + field64 + ")>", "none", {"ERROR 38 &Cb"}},
         {"<&Cb>", "none", {"ERROR 1 &Cb"}},
         {"<&Cs><&Cs>", "none", {"DATA", "ERROR 43 &Cs"}}},
        link);
}

TEST_F(ItemTagsTest, Hyperlinks) {
  // Shows name, target and page, with -1 where no page was given.
  auto hyperlink = [&] {
    return Text(state_->anchorName) + "|" + Text(state_->hyperlinkTarget) + "|" + std::to_string(state_->hyperlinkPage);
  };
  // An unquoted name is refused while an unquoted page is accepted. The row with x as the page
  // keeps the name already read and leaves the page at -1.
  Check({{"<&Yb(1,\"web\",12)>", "web||12", {"BOX_HYPERLINK"}},
         {"<&Yb(1,\"web\",32767.9)>", "web||32767", {"BOX_HYPERLINK"}},
         {"<&Yb(1,web,12)>", "||-1", {"ERROR 1 &Yb"}},
         {"<&Yb(1,\"web\",x)>", "web||-1", {"ERROR 1 &Yb"}},
         {"<&Ys>a<&Ye(\"n\",\"http://x.example/\")>", "n|http://x.example/|-1", {"HYPERLINK_START", "HYPERLINK_END"}},
         {"<&Ys>a<&Ye>", "||-1", {"HYPERLINK_START", "ERROR 1 &Ye"}},
         {"<&Ya\"There\">", "There||0", {"ANCHOR"}},
         // "$" asks for the anchor's default, the empty name.
         {"<&Ya$>", "||0", {"ANCHOR"}}},
        hyperlink);
}

TEST_F(ItemTagsTest, IndexEntries) {
  auto entry = [&] {
    const uint8_t* r = state_->indexRecord;
    std::string out;
    // Empty texts still print their bar, so a text stored in the wrong level shows up in the
    // comparison.
    for (int offset : {WINDEX_TEXT1, WINDEX_TEXT2, WINDEX_TEXT3, WINDEX_TEXT4, WINDEX_TEXT5})
      out += IndexText(offset) + "|";
    return out + std::to_string(RecGetI16(r, WINDEX_CHAR_STYLE)) + "|" + std::to_string((int8_t)r[WINDEX_SCOPE_KIND]) +
           "|" + std::to_string(RecGetI16(r, WINDEX_SCOPE_VALUE)) + "|" + IndexText(WINDEX_TEXT6);
  };
  // In the first row the empty second level sends sort to text 5. In the third, the empty third
  // level does the same for e, and 500 is clamped to 100. An unknown style or a scope kind of 7
  // keeps the texts read before it.
  Check({{"<XI,\"a\",\"\",sort,\"\",0,0,>", "a||||sort|0|0|0|", {"INDEX_POINT"}},
         {"<XI,\"a\",\"b\",\"c\",\"d\",\"e\",\"Emph\",2,\"Head\",\"z\">",
          "a|b|c|d|e|" + std::to_string(CharId(3)) + "|2|" + std::to_string(ParaId(2)) + "|z", {"INDEX_POINT"}},
         {"<XI,\"a\",\"b\",\"\",\"e\",\"\",1,500,>", "a|b|||e|0|1|100|", {"INDEX_POINT"}},
         {"<XI,\"a\",\"b\",\"c\",\"d\",\"e\",\"NoSuch\">", "a|b|c|d|e|0|0|0|", {"INDEX_POINT 1 XI"}},
         {"<XI,\"a\",\"b\",\"c\",\"d\",\"e\",,7>", "a|b|c|d|e|0|0|0|", {"INDEX_POINT 10 XI"}},
         {"<XC,\"a\">", "a|||||0|0|0|", {"INDEX_RANGE 1 XC"}},
         {"<XO>x<XC,\"a\">", "a|||||0|0|0|", {"INDEX_OPEN", "INDEX_RANGE"}}},
        entry);
}

}  // namespace
}  // namespace tagtest
