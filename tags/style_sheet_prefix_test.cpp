// Style-sheet prefixes: applications, definition lines in every form, and
// the prefixes that decline and stay text.
#include "tags/style_sheet_prefix.h"

#include "tags/tag_story_test_support.h"

namespace tagtest {
namespace {

// Feeds whole lines with style prefixes and checks three results: the events and problems Feed
// returns, the definition records in state_, and the text and styles that reach the story. DefName
// reads the name back from either kind of definition record. Definition lines must leave no text
// behind, and prefixes that are declined must stay in the text unchanged.
class StyleSheetPrefixTest : public TagStoryTest {
 protected:
  std::string DefName(const uint8_t* record) {
    UChar name[kStyleNameUnits];
    GetStyleSheetUName(record, name);
    std::string out;
    // Each unit is narrowed to a char, which suits the ASCII names used here.
    for (const UChar* p = name; *p; p++) out += (char)UCharCode(*p);
    return out;
  }
};

TEST_F(StyleSheetPrefixTest, APrefixThatDoesNotFitIsText) {
  EXPECT_EQ(std::vector<std::string>{}, Feed("@Normal:@ no colon\r@\rx@y<B>z"));
  // "@Normal:" is gone while the other three prefixes stay. The "<" that ends "@y" is still read
  // as a tag, which the next check sees as face=1 on the "z".
  EXPECT_EQ(u"@ no colon\r@\rx@yz", StoryModel().units);
  EXPECT_NE(std::string::npos, Notation().find("face=1 style=1}z"));
}

TEST_F(StyleSheetPrefixTest, AnApplicationTakesTheStylesAttributesAndTabs) {
  EXPECT_EQ(std::vector<std::string>{}, Feed("@Head:a\r@$:b\r@:c"));
  const auto& paras = StoryModel().paras;
  // The size is asserted because the lines below index the paragraphs.
  ASSERT_EQ(3u, paras.size());
  EXPECT_EQ(2, paras[0].style);
  EXPECT_EQ(1, paras[0].align);
  ASSERT_EQ(1u, paras[0].tabs.size());
  EXPECT_EQ(72 * kPt, paras[0].tabs[0].position);
  EXPECT_EQ(1, paras[1].style);
  // The stop from "Head" must not carry over into the next paragraph's style.
  EXPECT_TRUE(paras[1].tabs.empty());
  EXPECT_EQ(0, paras[2].style);
  EXPECT_EQ(0, state_->charStyleId);
  EXPECT_EQ("{c font=\"Times\" size=14 face=1 style=3}a\r{c style=1}b\r{c}c", Notation());  // no character style
}

TEST_F(StyleSheetPrefixTest, InTheMiddleOfALineAnEqualsSignIsPartOfTheName) {
  // Unknown names raise the event, and the text on both sides of the prefix joins up.
  EXPECT_EQ(std::vector<std::string>{"PARA_STYLE"}, Feed("x@a=b:y"));
  EXPECT_EQ("a=b", DefName(state_->paraStyleDef.bytes));
  EXPECT_EQ(u"xy", StoryModel().units);
}

TEST_F(StyleSheetPrefixTest, AnUnknownLongNameIsKeptCutForTheClient) {
  EXPECT_EQ(std::vector<std::string>{"PARA_STYLE 41 @...:"}, Feed("@" + std::string(70, 'q') + ":x"));
  EXPECT_EQ(std::string(63, 'q'), DefName(state_->paraStyleDef.bytes));
}

TEST_F(StyleSheetPrefixTest, APlainDefinitionLineDependsOnTheTagsVersion) {
  // Below version 2 the size tag goes to the character attributes inside the paragraph record, and
  // the plain word on the line is dropped.
  EXPECT_EQ(std::vector<std::string>{"END_PARA_STYLE_DEF"}, Feed("<v1>\r@Old=<z20>ignored\r"));
  EXPECT_EQ("Old", DefName(state_->paraStyleDef.bytes));
  EXPECT_EQ(20 * kPt, RecGetI32(state_->paraStyleDef.bytes + kParaStyleCharAttrsOffset, kCharSizeOffset));
  EXPECT_EQ(-2, RecGetI32(state_->paraStyleDef.bytes, kParaStyleCharStyleOffset));

  // This feed has no version tag and gets the later rule: the same form now defines a character
  // style.
  EXPECT_EQ(std::vector<std::string>{"END_CHAR_STYLE_DEF"}, Feed("@New=<z20>\r"));
  EXPECT_EQ("New", DefName(state_->charStyleDef.bytes));
  EXPECT_EQ(20 * kPt, RecGetI32(state_->charStyleDef.bytes + kCharStyleCharAttrsOffset, kCharSizeOffset));
  EXPECT_EQ(u"", StoryModel().units);
}

TEST_F(StyleSheetPrefixTest, TheFieldFormNamesBasedOnNextAndCharacterStyles) {
  // "MINE" differs from the style's own name in case alone, so next stays -1 and no problem is
  // reported.
  EXPECT_EQ(std::vector<std::string>{"END_PARA_STYLE_DEF"}, Feed("@Mine=[S\"Head\",\"MINE\",\"Emph\"]<*R>\r"));
  const uint8_t* def = state_->paraStyleDef.bytes;
  EXPECT_EQ(ParaId(2), RecGetI32(def, kStyleBasedOnOffset));
  EXPECT_EQ(-1, RecGetI32(def, kStyleNextOffset));
  EXPECT_EQ(CharId(3), RecGetI32(def, kParaStyleCharStyleOffset));
  EXPECT_EQ(2, RecGetU16(def + kParaStyleParaAttrsOffset, kParaAlignOffset));
  // The font comes from "Head", the based-on style, since the line itself sets none.
  EXPECT_EQ(kTimes, RecGetU16(def + kParaStyleCharAttrsOffset, kCharFontOffset));

  EXPECT_EQ(std::vector<std::string>{"END_CHAR_STYLE_DEF"}, Feed("@Em2=[S\"\",\"Normal\",\"\",\"Emph\"]<B>\r"));
  // The fourth field makes this a character style, yet the next style from the second field
  // remains in the paragraph record.
  EXPECT_EQ(1, RecGetI32(state_->paraStyleDef.bytes, kStyleNextOffset));
  EXPECT_EQ(CharId(3), RecGetI32(state_->charStyleDef.bytes, kStyleBasedOnOffset));
  EXPECT_EQ("Em2", DefName(state_->charStyleDef.bytes));
  EXPECT_EQ(0, RecGetU16(state_->charStyleDef.bytes + kCharStyleCharAttrsOffset, kCharStyleBitsOffset));
}

TEST_F(StyleSheetPrefixTest, MalformedDefinitionsReportTheirProblem) {
  // An unknown name is reported and the definition goes on, so its end event follows. "[Q]" opens
  // no definition, so no end event is expected after the problem.
  const struct {
    const char* text;
    std::vector<std::string> events;
  } cases[] = {
      {"@x=[S\"Nope\"]\r", {"ERROR 21 @...=[S]", "END_PARA_STYLE_DEF"}},
      {"@x=[S,\"Nope\"]\r", {"ERROR 29 @...=[S]", "END_PARA_STYLE_DEF"}},
      {"@x=[S,\"\",\"Nope\"]\r", {"ERROR 6 @...=[S]", "END_PARA_STYLE_DEF"}},
      {"@x=[C\r", {"ERROR 20 @...=", "END_C_DEF"}},
      {"@x=[Q]\r", {"ERROR 20 @...="}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.events, Feed(c.text));
  }
}

TEST_F(StyleSheetPrefixTest, ParagraphTagsInACharacterStyleDefinitionAreReported) {
  // The paragraph tag is reported and the definition still ends in the normal way.
  EXPECT_EQ((std::vector<std::string>{"ERROR 45 *C", "END_CHAR_STYLE_DEF"}), Feed("@Ch=<*C>\r"));
}

}  // namespace
}  // namespace tagtest
