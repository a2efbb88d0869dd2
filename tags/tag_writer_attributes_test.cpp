// The writer's formatting items: style-sheet prefixes and tags, character
// and paragraph attributes against a previous set, tab stops, the feature
// merge.
#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

#include "host/adapters/plugin_style_ids.h"
#include "host/testkit/document_builder.h"
#include "host/ui/interface.h"
#include "support/host_strings.h"
#include "tags/tag_writer_records.h"
#include "host7/tab_stops.h"
#include "tags/tag_writer_test_support.h"
#include "support/text_test_support.h"

namespace {

// Two lowercase digits per byte, high half first, so 0x1F gives "1f" and n bytes give 2n
// characters. Style uses it to carry a binary record inside the JSON.
std::string Hex(const uint8_t* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += kDigits[bytes[i] >> 4];
    s += kDigits[bytes[i] & 15];
  }
  return s;
}

// The fixture loads a small document of known style sheets into writer_, and its helpers run one
// writer function and return the text through Take. Cases run in loops on the same writer_, so a
// helper must take its text before the next case writes.
class TagWriterAttributesTest : public TagWriterTest {
 protected:
  void SetUp() override {
    TagWriterTest::SetUp();
    vyhost::AddFont(u"Helvetica");  // id 1
    // Gets id 2. The quotes in the name are there to be escaped in the written tag, and the tests
    // name both fonts by number, so the order of the two calls matters.
    vyhost::AddFont(u"Times \"New\"");
    vytest::DocBuilder builder;
    builder.Spread();
    nlohmann::json& j = builder.Json();
    // "Normal" comes first: host 6 names style sheets by number, and its
    // first, number 1, is the "$" one.
    j["paraStyles"] = {Style(1, u"Normal", 0), Style(5, u"Body", 7), Style(6, u"Head: 1", -2)};
    j["charStyles"] = {Style(1, u"Normal", 0), Style(7, u"Emph", 0), Style(8, u"A=B", 0)};
    // The ids 0 and 3 differ from the positions 0 and 1 on purpose: a paragraph's H&J value is
    // looked up by index, so the value 1 finds the entry with id 3.
    j["hyphJusts"] = {Style(0, u"Standard", 0), Style(3, u"Tight \"x\"", 0)};
    // Id 0 is the style a zeroed rule record names, so rules that set no style of their own are
    // written with "Solid".
    j["lineStyles"] = {{{"id", 0}, {"name", "Solid"}}};
    writer_.document = builder.Load();
    // Needs the loaded document. Colour 2 is written as a quoted name, where colours 1 and 6 come
    // out as the bare letters K and M.
    vyhost::AddColor(writer_.document, 2, u"Red");
  }

  // The id by which the plug-in knows a style sheet given here by its host id.
  int32_t ParaStyleId(int32_t hostId) const {
    return vyhost::PlugInStyleId(writer_.document, DOCLIST_PARA_STYLES, hostId);
  }
  int32_t CharStyleId(int32_t hostId) const {
    return vyhost::PlugInStyleId(writer_.document, DOCLIST_CHAR_STYLES, hostId);
  }

  // One record layout serves the paragraph, character and H&J lists here. The linked character
  // style counts for paragraph styles: Body names 7 and Head: 1 names -2, which decides between
  // "$p" and a name in the character style tag. Hex reads 220 bytes, so the record must be at
  // least that long.
  static nlohmann::json Style(int32_t id, const char16_t* name, int32_t charStyle) {
    std::vector<uint8_t> record(kParaStyleRecordSize, 0);
    SetStyleSheetUName(record.data(), vytest::UText(name));
    RecPutI32(record.data(), kParaStyleCharStyleOffset, charStyle);
    return {{"id", id}, {"record", Hex(record.data(), 220)}};
  }

  // Helvetica at 12 pt, with scale, shade and the "p" value at 100 percent and colour 1. Values
  // are 16.16 fixed point, so 0x10000 is 1 or 100 percent and 12 << 16 is 12 pt. The remaining
  // bytes are zero, hence no style bits and a "P" when there is no previous set.
  static CharAttributes Plain() {
    CharAttributes a{};
    RecPutU16(a.bytes, kCharFontOffset, 1);
    RecPutI32(a.bytes, kCharSizeOffset, 12 << 16);
    RecPutI32(a.bytes, kCharScaleOffset, 0x10000);
    RecPutU16(a.bytes, kCharColorOffset, 1);
    RecPutI32(a.bytes, kCharShadeOffset, 0x10000);
    RecPutI32(a.bytes, kCharPValueOffset, 0x10000);
    return a;
  }

  // A null before means no previous set, and then the attributes are written in full. With combine
  // set the items share one pair of angle brackets; otherwise they stand in tags of their own. The
  // block is ended before the text is taken, so that the tag is complete.
  std::string Char(const CharAttributes& now, const CharAttributes* before, bool combine = false) {
    BeginCombinedTags(&writer_, combine);
    WriteCharAttributes(&writer_, &now, before, before != nullptr);
    EndCombinedTags(&writer_);
    return Take();
  }
  // The same as Char for paragraphs, but combining is the default here.
  std::string Para(const ParaAttributes& now, const ParaAttributes* before, bool combine = true) {
    BeginCombinedTags(&writer_, combine);
    WriteParaAttributes(&writer_, &now, before, before != nullptr);
    EndCombinedTags(&writer_);
    return Take();
  }
};

// Style 99 is not in the document, so the record read fails and the prefix is the same "@:" as for
// no style. The colon inside "Head: 1" is escaped because a bare one ends the prefix.
TEST_F(TagWriterAttributesTest, StylePrefixAndCharacterStyleTag) {
  struct Case {
    int32_t para;
    const char* text;
  } prefixes[] = {{0, "@:"}, {1, "@$:"}, {5, "@Body:"}, {6, "@Head\\: 1:"}, {99, "@:"}};
  for (const Case& c : prefixes) {
    WriteParaStyleTag(&writer_, ParaStyleId(c.para));
    EXPECT_EQ(c.text, Take()) << c.para;
  }
  // Style 7 gives "$p" under paragraph style 5, whose record links to 7, but its own name under 6,
  // whose link is -2. A character style of -2 is "$p" without reading a record. An unknown style,
  // 42, leaves the name empty and reads like no style.
  struct CharCase {
    int32_t charStyle, para;
    const char* text;
  } tags[] = {{0, 5, "<@>"},     {1, 0, "<@$>"},      {-2, 6, "<@$p>"},  {7, 5, "<@$p>"},
              {7, 6, "<@Emph>"}, {8, 0, "<@A\\=B>"},  {42, 0, "<@>"}};
  for (const CharCase& c : tags) {
    // The tag stands alone even inside a combining block.
    BeginCombinedTags(&writer_, true);
    WriteCharStyleTag(&writer_, CharStyleId(c.charStyle), ParaStyleId(c.para));
    EndCombinedTags(&writer_);
    EXPECT_EQ(c.text, Take()) << c.charStyle;
  }
}

TEST_F(TagWriterAttributesTest, CharacterItemsWithoutAPreviousSet) {
  CharAttributes a = Plain();
  // The host-6 build has no "p", "n" and "G" items.
  EXPECT_EQ(VY_HOST == 6 ? "<Ps100t0h100z12k0b0cKf\"Helvetica\">" : "<Ps100p100t0h100z12k0b0cKf\"Helvetica\"n0G0>",
            Char(a, nullptr, true));
  // Bits 0x1 and 0x2 give "BI". The no-break bit is masked off before the letters are chosen, so
  // it adds nothing.
  RecPutU16(a.bytes, kCharStyleBitsOffset, 0x1 | 0x2 | CHARSTYLE_NO_BREAK);
  RecPutU16(a.bytes, kCharFontOffset, 2);
  RecPutU16(a.bytes, kCharColorOffset, 2);
  EXPECT_EQ(VY_HOST == 6 ? "<BIs100t0h100z12k0b0c\"Red\"f\"Times \\\"New\\\"\">"
                         : "<BIs100p100t0h100z12k0b0c\"Red\"f\"Times \\\"New\\\"\"n0G0>",
            Char(a, nullptr, true));
  writer_.options = TAGWRITE_EXPANDED;
  // Expanded output closes the tag between style letters, so "<BI>" becomes "<B><I>". The first 12
  // characters cover both letters and the shade item after them.
  std::string expanded = Char(a, nullptr);
  EXPECT_EQ("<B><I><s100>", expanded.substr(0, 12));
}

// Each case edits a copy of the base set and expects just the items of the edited fields. The text
// follows the writer's fixed order of items, not the order of the edits. The vertical case leaves
// the scale number alone, yet the item is written again since the flag changes its name from "h"
// to "y".
TEST_F(TagWriterAttributesTest, CharacterItemsOnlyWhereTheyDiffer) {
  const CharAttributes base = Plain();
  struct Case {
    const char* what;
    void (*edit)(CharAttributes*);
    const char* text;
  } cases[] = {
      {"equal", [](CharAttributes*) {}, ""},
      {"no-break alone", [](CharAttributes* a) { RecPutU16(a->bytes, kCharStyleBitsOffset, CHARSTYLE_NO_BREAK); }, ""},
      {"bold", [](CharAttributes* a) { RecPutU16(a->bytes, kCharStyleBitsOffset, 0x1); }, "<B>"},
      {"shade", [](CharAttributes* a) { RecPutI32(a->bytes, kCharShadeOffset, 0x8000); }, "<s50>"},
      {"vertical", [](CharAttributes* a) { RecPutU16(a->bytes, kCharFlagsOffset, kCharVerticalScale); }, "<y100>"},
      {"scale", [](CharAttributes* a) { RecPutI32(a->bytes, kCharScaleOffset, 0x18000); }, "<h150>"},
      {"track kern", [](CharAttributes* a) {
         // 0x28000 is 2.5 and -0x10000 is -1 in 16.16.
         RecPutI32(a->bytes, kCharTrackOffset, 0x28000);
         RecPutI32(a->bytes, kCharKernOffset, -0x10000);
       }, "<t2.5k-1>"},
      // A ratio of -0.25 at 12 pt is 3 pt up.
      {"shift", [](CharAttributes* a) { RecPutI32(a->bytes, kCharShiftOffset, -0x4000); }, "<b3>"},
      {"size", [](CharAttributes* a) { RecPutI32(a->bytes, kCharSizeOffset, 9 << 16); }, "<z9>"},
      {"colour", [](CharAttributes* a) { RecPutU16(a->bytes, kCharColorOffset, 6); }, "<cM>"},
      {"font", [](CharAttributes* a) { RecPutU16(a->bytes, kCharFontOffset, 9); }, "<f\"?\">"},
      {"n and G", [](CharAttributes* a) {
         RecPutU8(a->bytes, kCharNOffset, 4);
         // 0x5 & 0x3 is 1, hence "G1". The next case sets 0x4 alone, which the mask removes, so
         // the two sets count as equal.
         RecPutU16(a->bytes, kCharGOffset, 0x5);  // only bits 0-1 count
       }, "<n4G1>"},
      {"G above bit 1", [](CharAttributes* a) { RecPutU16(a->bytes, kCharGOffset, 0x4); }, ""},
  };
  for (const Case& c : cases) {
    CharAttributes now = base;
    c.edit(&now);
    // The text is taken before the host 6 skip below, so a skipped case leaves nothing in the
    // stream for the next one.
    std::string text = Char(now, &base, true);
    if constexpr (VY_HOST == 6) {
      if (std::string(c.what) == "n and G") continue;  // no such items
    }
    EXPECT_EQ(c.text, text) << c.what;
  }
}

// Fonts with further name forms and codes. After Helvetica (1) and
// Times "New" (2): Arial (3), a decoy whose codes rule it out (4), the true
// alternate of Arial (5), a later one that the first hides (6), an alternate
// of Times "New" with quotes to escape (7).
class TagWriterFontNamesTest : public TagWriterAttributesTest {
 protected:
  // The base set-up must run first: it takes font ids 1 and 2, and the fonts added here are
  // expected to follow as 3 to 7.
  void SetUp() override {
    TagWriterAttributesTest::SetUp();
    struct Font {
      // The three forms are what the search for an alternate compares with the run font's primary
      // name, ignoring case: "ARIAL" in form 4 makes font 5 an alternate of Arial. Forms 4 and 7
      // are also the ones written when the name form option is set.
      const char16_t *name, *form4, *form6, *form7;
      // A font is ruled out when two neighbouring codes are equal, as in 1, 1, 2, 3. The codes 1,
      // 2, 1, 2 pass, because equal codes that are not neighbours do not count.
      uint8_t codes[4];
    } fonts[] = {
        {u"Arial", u"Arial MT", u"Arial W", u"Arial Seven", {1, 2, 3, 4}},
        {u"Decoy", u"x", u"arial", u"z", {1, 1, 2, 3}},
        {u"Arial Alt", u"ARIAL", u"x", u"y", {1, 2, 1, 2}},
        {u"Second Alt", u"x", u"y", u"Arial", {1, 2, 3, 4}},
        {u"Times \"Alt\"", u"x", u"TIMES \"NEW\"", u"y", {0, 1, 2, 3}},
    };
    // Counted by hand alongside AddFont. It must start at the first free id, or the forms and
    // codes would go to the wrong fonts.
    int32_t id = 3;
    for (const Font& f : fonts) {
      vyhost::AddFont(f.name);
      vyhost::SetFontForms(id++, f.form4, f.form6, f.form7, f.codes);
    }
  }
  // The previous set has font 0, so even font 1, which Plain already holds, counts as changed. The
  // other fields are equal, which leaves the font items alone in the text. Passing 0 would give an
  // empty text.
  std::string FontOnly(uint16_t font) {
    CharAttributes before = Plain(), now = Plain();
    RecPutU16(before.bytes, kCharFontOffset, 0);
    RecPutU16(now.bytes, kCharFontOffset, font);
    return Char(now, &before, true);
  }
};

// For Arial, font 4 matches by name but fails on its codes, font 5 matches, and font 6 is never
// reached. Font 5 has no alternate, since no form equals "Arial Alt". An id without a list entry,
// such as 99, has no primary name to search for.
TEST_F(TagWriterFontNamesTest, AlternateNameIsTheFirstTrueAlternateInListOrder) {
  struct Case {
    int16_t font;
    const char* alternate;  // nullptr: none
  } cases[] = {{3, "Arial Alt"}, {2, "Times \"Alt\""}, {1, nullptr}, {5, nullptr}, {99, nullptr}, {0, nullptr}};
  for (const Case& c : cases) {
    // Filled beforehand, so that a match shows the name was really written.
    char name[256] = "junk";
    bool found = FindFontAlternateName(c.font, name);
    EXPECT_EQ(c.alternate != nullptr, found) << c.font;
    if (c.alternate) {
      EXPECT_STREQ(c.alternate, name) << c.font;
    }
  }
}

// Font 5 has a form 7 but gets no "&f": the list search runs first and finds no alternate for it.
// Font 1 was given no forms here, and its own name is the answer for form 4.
TEST_F(TagWriterFontNamesTest, FontItemsForEachOptionAndNameForm) {
  struct Case {
    uint32_t options;
    uint16_t font;
    const char* text;
  } cases[] = {
      {0, 3, "<f\"Arial\">"},
      {TAGWRITE_ALT_FONT_NAMES, 3, "<f\"Arial\"&f\"Arial Alt\">"},
      {TAGWRITE_ALT_FONT_NAMES, 2, "<f\"Times \\\"New\\\"\"&f\"Times \\\"Alt\\\"\">"},
      {TAGWRITE_ALT_FONT_NAMES, 1, "<f\"Helvetica\">"},  // no alternate
      {TAGWRITE_ALT_FONT_NAMES, 99, "<f\"?\">"},
      // The host's form 4 for "f"; the run font's form 7 replaces the list's
      // alternate, and only where the list has one.
      {TAGWRITE_FONT_NAME_FORM, 3, "<f\"Arial MT\">"},
      {TAGWRITE_FONT_NAME_FORM | TAGWRITE_ALT_FONT_NAMES, 3, "<f\"Arial MT\"&f\"Arial Seven\">"},
      {TAGWRITE_FONT_NAME_FORM | TAGWRITE_ALT_FONT_NAMES, 5, "<f\"ARIAL\">"},
      {TAGWRITE_FONT_NAME_FORM | TAGWRITE_ALT_FONT_NAMES, 1, "<f\"Helvetica\">"},
      {TAGWRITE_FONT_NAME_FORM | TAGWRITE_ALT_FONT_NAMES, 99, "<f\"?\">"},
  };
  for (const Case& c : cases) {
    writer_.options = c.options;
    EXPECT_EQ(c.text, FontOnly(c.font)) << c.options << " font " << c.font;
  }
  // Not combining, "&f" is a tag of its own right after "f".
  writer_.options = TAGWRITE_ALT_FONT_NAMES;
  CharAttributes now = Plain();
  RecPutU16(now.bytes, kCharFontOffset, 3);
  // Without a previous set the other character items are written too, so the pair of font tags is
  // searched for within the text.
  std::string all = Char(now, nullptr, false);
  EXPECT_NE(std::string::npos, all.find("<f\"Arial\"><&f\"Arial Alt\">")) << all;
}

TEST_F(TagWriterFontNamesTest, FailingFontListWritesNoAlternate) {
  vyhost::FailFontList(true);
  // Left unset on purpose: the function must empty the name before its first host call can fail,
  // and the check for "" below relies on that.
  char name[256];
  EXPECT_FALSE(FindFontAlternateName(3, name));
  EXPECT_STREQ("", name);
  writer_.options = TAGWRITE_ALT_FONT_NAMES;
  // The plain "f" name does not come from the font list, so it survives the failure. The alternate
  // needs the list and is dropped.
  EXPECT_EQ("<f\"Arial\">", FontOnly(3));
  // The host still answers the form itself without its list.
  writer_.options = TAGWRITE_FONT_NAME_FORM | TAGWRITE_ALT_FONT_NAMES;
  // Form 4 is asked with list 0 first, and that answer is enough. The "&f" item still depends on
  // the list search and is left out.
  EXPECT_EQ("<f\"Arial MT\">", FontOnly(3));
}

// The letters come from the bits that changed, on or off: 0x3 to 0x1 writes "I" to turn italic
// off. From 0x4 to 0x1000 both U and W changed, but U is skipped because W is in the new set.
// Several letters share one tag even without combining, in the order of the writer's table, not of
// the bit values.
TEST_F(TagWriterAttributesTest, StyleLettersFollowTheExclusivePairs) {
  struct Case {
    uint16_t before, now;
    const char* text;
  } cases[] = {
      {0x0, 0x0, ""},          {0x4, 0x1000, "<W>"},   // only W: setting it clears U
      {0x1000, 0x4, "<U>"},    {0x400, 0x800, "<H>"},  {0x20, 0x40, "<->"},
      {0x3, 0x1, "<I>"},       {0x0, 0x1 | 0x8 | 0x10 | 0x200 | 0x100, "<BOS/V>"},
  };
  for (const Case& c : cases) {
    CharAttributes before = Plain(), now = Plain();
    RecPutU16(before.bytes, kCharStyleBitsOffset, c.before);
    RecPutU16(now.bytes, kCharStyleBitsOffset, c.now);
    EXPECT_EQ(c.text, Char(now, &before)) << c.before << " -> " << c.now;
  }
}

// All zero: alignment 0, no flags, no rules, no drop cap and zero measures.
ParaAttributes PlainPara() {
  ParaAttributes p{};
  return p;
}

TEST_F(TagWriterAttributesTest, ParagraphItemsWithoutAPreviousSet) {
  ParaAttributes p = PlainPara();
  RecPutU16(p.bytes, kParaAlignOffset, 1);
  // An index, not an id: position 1 in the list is the entry with id 3.
  RecPutI32(p.bytes, kParaHJOffset, 1);
  RecPutU16(p.bytes, kParaFlagsOffset, PARAFLAG_KEEP_WITH_NEXT | PARAFLAG_INCREMENTAL_LEADING);
  RecPutI32(p.bytes, kParaLeadingOffset, 2 << 16);
  // 0x48000 is 4.5 in 16.16.
  RecPutI32(p.bytes, kParaLeftIndentOffset, 0x48000);
  // With no previous set the old flags are taken as the inverse of the new ones, so flags that are
  // off are written too, as in "*kt0" and the final "g". The "*p" arguments are left, first and
  // right indent, leading, space before, space after and grid. The "+" marks incremental leading.
  EXPECT_EQ("<*C*h\"Tight \\\"x\\\"\"*kn1*kt0*ra0*rb0*d0*p(4.5,0,0,+2,0,0,g)>", Para(p, nullptr));
  // Not combining: one tag each.
  EXPECT_EQ("<*C>", Para(p, nullptr, false).substr(0, 4));
}

// A change within a group rewrites the whole group: one new space after repeats the seven "*p"
// arguments, and one rule field repeats the rule. Values without a tag or name, such as alignment
// 9 or H&J 5, write nothing rather than an empty item.
TEST_F(TagWriterAttributesTest, ParagraphItemsOnlyWhereTheyDiffer) {
  ParaAttributes base = PlainPara();
  // The rule above is on in the base because changes to a rule that is off in both sets are not
  // written, as the case for the rule below shows.
  RecPutU16(base.bytes, kParaFlagsOffset, PARAFLAG_RULE_ABOVE);
  uint8_t* rule = base.bytes + kParaRuleAboveOffset;
  RecPutI32(rule, kRuleWidthOffset, 2 << 16);
  RecPutI32(rule, kRuleColorOffset, 1);
  RecPutI32(rule, kRuleShadeOffset, 0x10000);
  RecPutI32(rule, kRuleOpacityOffset, 0x10000);
  RecPutI32(rule, kRuleOffsetOffset, 4 << 16);
  struct Case {
    const char* what;
    void (*edit)(ParaAttributes*);
    const char* text;
  } cases[] = {
      {"equal", [](ParaAttributes*) {}, ""},
      {"unknown alignment", [](ParaAttributes* p) { RecPutU16(p->bytes, kParaAlignOffset, 9); }, ""},
      {"justified", [](ParaAttributes* p) { RecPutU16(p->bytes, kParaAlignOffset, 3); }, "<*J>"},
      {"unknown H&J", [](ParaAttributes* p) { RecPutI32(p->bytes, kParaHJOffset, 5); }, ""},
      {"keep all lines", [](ParaAttributes* p) {
         // The rule bit is repeated whenever a case sets the flags. Without it the rule would
         // count as switched off and "*ra0" would join the text.
         RecPutU16(p->bytes, kParaFlagsOffset, PARAFLAG_RULE_ABOVE | PARAFLAG_KEEP_TOGETHER | PARAFLAG_KEEP_ALL_LINES);
       }, "<*kt(A)>"},
      {"keep 2 and 3", [](ParaAttributes* p) {
         // The two line counts are written because the keep-all-lines flag is off; with it on, "A"
         // takes their place.
         RecPutU16(p->bytes, kParaFlagsOffset, PARAFLAG_RULE_ABOVE | PARAFLAG_KEEP_TOGETHER);
         RecPutU8(p->bytes, kParaKeepStartOffset, 2);
         RecPutU8(p->bytes, kParaKeepEndOffset, 3);
       }, "<*kt(2,3)>"},
      {"rule opacity", [](ParaAttributes* p) { RecPutI32(p->bytes + kParaRuleAboveOffset + kRuleOpacityOffset, 0, 0x8000); },
       VY_HOST == 6 ? "<*ra(2,\"Solid\",K,100,100,0,0,4)>" : "<*ra(2,\"Solid\",K,100,50,0,0,4)>"},
      {"rule mode and percent", [](ParaAttributes* p) {
         // The 0x80 bit falls within the rule's mode bits and puts the "T" before the left indent.
         RecPutU16(p->bytes, kParaFlagsOffset, PARAFLAG_RULE_ABOVE | 0x80 | PARAFLAG_RULE_ABOVE_PERCENT);
         // With the percent flag the offset is a ratio, so 0x4000 is written as 25%. The same
         // field without the flag is a measure, like the 4 in the base.
         RecPutI32(p->bytes + kParaRuleAboveOffset + kRuleOffsetOffset, 0, 0x4000);
       }, "<*ra(2,\"Solid\",K,100,100,T0,0,25%)>"},
      {"rule off", [](ParaAttributes* p) { RecPutU16(p->bytes, kParaFlagsOffset, 0); }, "<*ra0>"},
      {"rule below width while off", [](ParaAttributes* p) { RecPutI32(p->bytes + kParaRuleBelowOffset, 0, 7 << 16); }, ""},
      {"drop cap", [](ParaAttributes* p) {
         // The tag gives the characters first: 2 lines and 3 characters become "(3,2)".
         RecPutU8(p->bytes, kParaDropLinesOffset, 2);
         RecPutU8(p->bytes, kParaDropCharsOffset, 3);
       }, "<*d(3,2)>"},
      {"grid", [](ParaAttributes* p) { RecPutU16(p->bytes, kParaFlagsOffset, PARAFLAG_RULE_ABOVE | PARAFLAG_LOCK_TO_GRID); },
       "<*p(0,0,0,0,0,0,G)>"},
      {"space after", [](ParaAttributes* p) { RecPutI32(p->bytes, kParaSpaceAfterOffset, 6 << 16); },
       "<*p(0,0,0,0,0,6,g)>"},
  };
  for (const Case& c : cases) {
    ParaAttributes now = base;
    c.edit(&now);
    if (VY_HOST == 6 && std::string(c.what) == "rule opacity") continue;  // the host has none
    EXPECT_EQ(c.text, Para(now, &base)) << c.what;
  }
}

class TagWriterTabsTest : public TagWriterAttributesTest {
 protected:
  // The fixture owns the tab handles. They are released before the base class tears down.
  void TearDown() override {
    for (HostHandle h : handles_) HostDisposeHandle(h);
    TagWriterAttributesTest::TearDown();
  }
  // The align character matters when align is 3. There the values 1 and 2 stand for the tag's
  // alignments 4 and 5, and other values are written as a quoted character.
  struct Stop {
    Fixed position;
    uint16_t align;
    int32_t alignChar;
    uint16_t fill, leadFill;
  };
  // The list record holds a count and a handle, not the stops themselves, so copies of it share
  // one block. An empty list has no handle at all.
  TabList List(std::vector<Stop> stops) {
    TabList list{};
    RecPutU16(list.bytes, kTabListCountOffset, (uint16_t)stops.size());
    if (stops.empty()) return list;
    // The size has to match the count, since the writer reads no more stops than the block holds.
    HostHandle h = HostNewHandle((int32_t)stops.size() * kTabStopSize);
    handles_.push_back(h);
    uint8_t* bytes = (uint8_t*)HostGetHandlePointer(h);
    // The writer compares whole lists byte by byte, so bytes that no field below sets must be
    // zero, or equal lists could look different.
    std::memset(bytes, 0, stops.size() * kTabStopSize);
    for (size_t i = 0; i < stops.size(); i++) {
      uint8_t* s = bytes + i * kTabStopSize;
      RecPutI32(s, kTabStopPositionOffset, stops[i].position);
#if VY_HOST == 8
      RecPutU16(s, kTabStopAlignOffset, stops[i].align);
      RecPutU16(s, kTabStopFillOffset, stops[i].fill);
      RecPutI32(s, kTabStopAlignCharOffset, stops[i].alignChar);
      RecPutU16(s, kTabStopLeadFillOffset, stops[i].leadFill);
#else
      // The older hosts' 8-byte entries hold the characters as Windows Latin codes.
      s[kTabStopAlignOffset] = (uint8_t)stops[i].align;
      (void)SetTabAlignChar(stops[i].alignChar, s);  // every character here has a code
      // The leading fill goes first here, before the main fill.
      PackTabLeaderChars(stops[i].leadFill, stops[i].fill, s);
#endif
    }
    RecPutU32(list.bytes, kTabListHandleOffset, h);
    return list;
  }
  std::string Tabs(const TabList& now, const TabList* before) {
    WriteTabStops(&writer_, &now, before, before != nullptr);
    return Take();
  }
  std::vector<HostHandle> handles_;
};

TEST_F(TagWriterTabsTest, TabStopsAndTheirForms) {
  TabList none = List({});
  TabList some = List({{72 << 16, 0, 0, ' ', 0}, {0x244000, 1, 0, 0x01, 0}});
  // Equal stops in a block of their own, so an empty text shows that contents are compared and not
  // handles.
  TabList same = List({{72 << 16, 0, 0, ' ', 0}, {0x244000, 1, 0, 0x01, 0}});
  EXPECT_EQ("", Tabs(none, nullptr));
  EXPECT_EQ("", Tabs(none, &none));
  EXPECT_EQ("", Tabs(same, &some));
  // A fill below 0x20 is a space.
  EXPECT_EQ("<*t(72,0,\"1  \",36.25,1,\"1  \")>", Tabs(some, nullptr));
  EXPECT_EQ("<*t0>", Tabs(none, &some));  // the reader's form of no tabs
  // The same in every build, whichever entries its host keeps (the writer's
  // stream here is Windows Latin).
  TabList aligned = List({{10 << 16, 3, 1, '.', 0},
                          {20 << 16, 3, 2, ' ', 0},
                          {30 << 16, 3, 'x', '-', '*'},
                          {40 << 16, 3, 0x05, '"', 0x07},
                          {50 << 16, 3, 0xE9, 0xE9, 0}});
  // Alignment characters 1 and 2 give 4 and 5, and 0x05, below a space, gives "?". In the fill
  // string a leading 1 means one fill, written twice; a leading 2 means the leading fill and then
  // the main one, as in "2*-". The leading fill 0x07 becomes a space, and a quote used as a fill
  // is escaped.
  EXPECT_EQ("<*t(10,4,\"1..\",20,5,\"1  \",30,\"x\",\"2*-\",40,\"?\",\"2 \\\"\",50,\"\xE9\",\"1\xE9\xE9\")>",
            Tabs(aligned, &some));
}

// The result is what changed: 2 is in both lists and drops out, 1 and 3 come from the new list,
// then 4 and 5 from the old.
TEST(TagWriterFeatures, MergeKeepsTheChangesOfBothSidesWithinTheCapacity) {
  // The result is written over this list, so it needs room for the capacity passed, not just for
  // its own three entries.
  uint32_t now[6] = {1, 2, 3};
  const uint32_t before[] = {2, 4, 5};
  EXPECT_EQ(4, MergeFeatureLists(now, 3, before, 3, 6));
  EXPECT_EQ((std::vector<uint32_t>{1, 3, 4, 5}), std::vector<uint32_t>(now, now + 4));
  uint32_t small[3] = {1, 2, 3};
  // The changes are 1, 3, 4 and 5, but the capacity of 3 cuts off the 5.
  EXPECT_EQ(3, MergeFeatureLists(small, 3, before, 3, 3));  // stops at the capacity
  EXPECT_EQ((std::vector<uint32_t>{1, 3, 4}), std::vector<uint32_t>(small, small + 3));
  uint32_t same[2] = {7, 8};
  const uint32_t again[] = {8, 7};
  // The order of the codes does not count, so there is no change to write.
  EXPECT_EQ(0, MergeFeatureLists(same, 2, again, 2, 2));
}

#if VY_HOST != 6
// The first letter goes into the lowest byte, because the writer puts out the code from the low
// byte up: "liga" is 0x6167696C. The casts to uint8_t keep a negative char from setting the higher
// bytes.
uint32_t Feature(const char* name) {
  return (uint32_t)(uint8_t)name[0] | (uint32_t)(uint8_t)name[1] << 8 | (uint32_t)(uint8_t)name[2] << 16 |
         (uint32_t)(uint8_t)name[3] << 24;
}

// The "o" item of a run, against no previous run and against one; the
// feature arrays come from opening the writer.
TEST_F(TagWriterAttributesTest, FeatureItemListsWhatTheReaderMustTurnOver) {
  // Opening the writer allocates the two feature arrays. The tests that do not open it expect no
  // "o" item, since the item is skipped while the arrays are null.
  ASSERT_EQ(0, OpenTagWriter(&writer_, writer_.document, 0, &stream_));
  ASSERT_NE(nullptr, writer_.newFeatures);
  auto with = [](std::initializer_list<const char*> names) {
    CharAttributes a = Plain();
    for (const char* n : names) {
      uint32_t code = Feature(n);
      EXPECT_EQ(0, HostSetFeature(a.bytes, &code, 1, 0));
    }
    return a;
  };
  struct Case {
    CharAttributes now;
    // Empty means no previous run. Then even a run without features writes "o()", whereas an
    // unchanged one writes nothing. Going from liga to smcp lists both, the new one to turn on and
    // the old one to turn off.
    std::optional<CharAttributes> before;
    const char* text;
  } cases[] = {
      {with({"liga", "smcp"}), std::nullopt, "o(\"liga\",\"smcp\")"},
      {with({}), std::nullopt, "o()"},
      {with({"smcp"}), with({"liga"}), "<o(\"smcp\",\"liga\")>"},
      {with({"liga", "frac"}), with({"liga"}), "<o(\"frac\")>"},
      {with({"liga"}), with({"liga"}), ""},
  };
  for (const Case& c : cases) {
    std::string text = Char(c.now, c.before ? &*c.before : nullptr, true);
    if (!c.before) {
      // Without a previous run everything is written; only the "o" item matters here.
      size_t at = text.find("o(");
      ASSERT_NE(std::string::npos, at) << text;
      // Cuts from "o(" through the closing bracket. None of the feature names here contains a
      // bracket.
      text = text.substr(at, text.find(')', at) + 1 - at);
    }
    EXPECT_EQ(c.text, text);
  }
  EXPECT_EQ(0, CloseTagWriter(&writer_));
  EXPECT_EQ(nullptr, writer_.newFeatures);
}

// Without the block for the feature arrays the export goes on without
// "o" items, and nothing is left allocated.
TEST_F(TagWriterAttributesTest, NoFeatureArraysNoFeatureItem) {
  // The failure is set up just before the open and lifted right after it, so the later host calls
  // work normally.
  vyhost::FailAllocation(1);
  ASSERT_EQ(0, OpenTagWriter(&writer_, writer_.document, 0, &stream_));
  vyhost::FailAllocation(0);
  EXPECT_EQ(nullptr, writer_.prevFeatures);
  CharAttributes a = Plain();
  uint32_t code = Feature("liga");
  ASSERT_EQ(0, HostSetFeature(a.bytes, &code, 1, 0));
  CharAttributes b = Plain();
  // The sets differ in one feature, which would give an "o" item if the arrays were there.
  EXPECT_EQ("", Char(a, &b));
  EXPECT_EQ(0, CloseTagWriter(&writer_));
}
#endif

}  // namespace

namespace {

// The index item (the story driver's), here for the fixture's style sheets.
class TagWriterIndexTest : public TagWriterAttributesTest {
 protected:
  // Writes a text field of the index entry in the host's own form. A storedLength of -1 means the
  // text's full length.
  void Text(int offset, const char16_t* text, int32_t storedLength = -1) {
    int32_t n = 0;
    if constexpr (VY_HOST == 6) {  // bytes up to a terminator
      // The default of -1 never equals n, so the loop then runs to the end of the text.
      for (; text[n] && n != storedLength; n++) writer_.indexEntry[offset + n] = (uint8_t)text[n];
      writer_.indexEntry[offset + n] = 0;
      return;
    }
    // The units start after the 16-bit length. The whole text is stored even when the length given
    // is shorter, so a reader that ignored the length would show the extra characters.
    for (; text[n]; n++) RecPutU16(writer_.indexEntry, offset + 2 + 2 * n, text[n]);
    RecPutU16(writer_.indexEntry, offset, (uint16_t)(storedLength >= 0 ? storedLength : n));
  }
};

TEST_F(TagWriterIndexTest, EntriesWithTheirLevelsStylesAndScope) {
  Text(WINDEX_TEXT1, u"Cats");
  Text(WINDEX_TEXT2, u"Big");
  Text(WINDEX_TEXT5, u"sort");
  Text(WINDEX_TEXT6, u"x\"y");
  RecPutI16(writer_.indexEntry, WINDEX_CHAR_STYLE, (int16_t)CharStyleId(7));
  // With scope 2 the scope value is a paragraph style id, written as the style's name.
  writer_.indexEntry[WINDEX_SCOPE_KIND] = 2;
  RecPutI16(writer_.indexEntry, WINDEX_SCOPE_VALUE, (int16_t)ParaStyleId(5));
  WriteIndexItem(&writer_, TAGRUN_INDEX_ENTRY);
  EXPECT_EQ("<XC,\"Cats\",\"Big\",\"\",\"sort\",\"Emph\",2,\"Body\",\"x\\\"y\">", Take());

  // All four level texts: no empty one. Unknown styles are empty names; a
  // scope other than 2 is its value; a text ends at its stored length.
  Text(WINDEX_TEXT3, u"Small");
  Text(WINDEX_TEXT4, u"Tabby");
  RecPutI16(writer_.indexEntry, WINDEX_CHAR_STYLE, 42);
  writer_.indexEntry[WINDEX_SCOPE_KIND] = 1;
  RecPutI16(writer_.indexEntry, WINDEX_SCOPE_VALUE, 3);
  // Stored as length 2, so just "ab" may appear.
  Text(WINDEX_TEXT6, u"abc", 2);
  // The entry keeps the fields of the first part that were not set again, which is why "Cats",
  // "Big" and "sort" return.
  WriteIndexItem(&writer_, TAGRUN_INDEX_POINT);
  EXPECT_EQ("<XI,\"Cats\",\"Big\",\"Small\",\"Tabby\",\"sort\",\"\",1,3,\"ab\">", Take());
}

}  // namespace
