// Paragraph tag lists in, the paragraph record, its tab stops or the item
// offset out, with the problems each list gives, in this build's layout.
#include "tags/paragraph_lists.h"

#include <cstdio>

#include "tags/tag_list_test_support.h"
#include "tags/tag_writer_records.h"
#if VY_HOST != 8
#include "host7/tab_stops.h"
#endif

namespace tagtest {
namespace {

// Prints the raw tab list, paragraph record and item offset in state_ as short strings, so a case
// can set a tag text beside the result and the problems expected from it. Most tests hand Check a
// table of cases and a lambda that reads state_ when called, by way of Tabs, Rule, Flags or Pt.
// Tests about "$" first write distinct values into the "Head" style of the document, and the tags
// then have to bring them back.
class ParagraphListsTest : public TagListTest {
 protected:
  // Zero and a blank get visible marks, since "no fill" and "filled with blanks" are different
  // results. Codes outside printable ASCII come out as a number: 9 gives "#9".
  static std::string Char(int32_t c) {
    if (c == 0) return "-";
    if (c == ' ') return "_";
    if (c < 0x20 || c > 0x7E) return "#" + std::to_string(c);
    return std::string(1, (char)c);
  }

  // "72 a3 x. l_ f-": position, alignment, align character, leader, first
  // leader of each stop.
  std::string Tabs() {
    const uint8_t* list = state_->tabs.bytes;
    int32_t count = RecGetU16(list, kTabListCountOffset);
    HostHandle handle = RecGetU32(list, kTabListHandleOffset);
    // A list without stops must hold no handle either. One left behind is returned as text, so a
    // case that expects "" fails on it.
    if (count == 0) return handle ? "stray handle" : "";
    // Checked before the stops are read, so the loop below stays inside the block.
    if (HostGetHandleSize(handle) != count * kTabStopSize) return "handle of the wrong size";
    const uint8_t* stops = (const uint8_t*)HostGetHandlePointer(handle);
    std::string out;
    for (int32_t k = 0; k < count; k++) {
      const uint8_t* e = stops + k * kTabStopSize;
#if VY_HOST == 8
      // In this layout the align character is a 32-bit field and the alignment and both fills are
      // 16-bit; in the other one each of the four is a single byte.
      Fixed position = RecGetI32(e, kTabStopPositionOffset);
      int32_t align = RecGetU16(e, kTabStopAlignOffset), alignChar = RecGetI32(e, kTabStopAlignCharOffset);
      int32_t leader = RecGetU16(e, kTabStopFillOffset), first = RecGetU16(e, kTabStopLeadFillOffset);
#else
      Fixed position = RecGetI32(e, kTabStopPositionOffset);
      int32_t align = e[kTabStopAlignOffset], alignChar = e[kTabStopAlignCodeOffset];
      // The second fill is the leader and the first fill the first leader, so both layouts print
      // the same string for the same stop.
      int32_t leader = e[kTabStopSecondFillOffset], first = e[kTabStopFirstFillOffset];
#endif
      char head[64];
      std::snprintf(head, sizeof head, "%s%g a%d x", k ? ", " : "", position / 65536.0, align);
      // Align characters 1 and 2 print as plain digits, where Char would give "#1" and "#2".
      // Alignment 4 in a tag comes out as "a3 x1" and 5 as "a3 x2".
      out += head + (alignChar == 1 || alignChar == 2 ? std::to_string(alignChar) : Char(alignChar)) + " l" +
             Char(leader) + " f" + Char(first);
    }
    return out;
  }

  const uint8_t* Para() { return state_->paraAttrs.bytes; }
  // Fixed holds 16 fraction bits, so 0x18000 prints as "1.5"; %g drops trailing zeros and 10.0
  // prints as "10".
  static std::string Pt(Fixed v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v / 65536.0);
    return text;
  }
  uint16_t Flags() { return RecGetU16(Para(), kParaFlagsOffset); }

  // The offset picks the rule above or the rule below. The order is width, style, colour, shade,
  // opacity, left, right, offset, as in "2 s0 c1 1 0.5 0 0 4".
  std::string Rule(int offset) {
    const uint8_t* r = Para() + offset;
    return Pt(RecGetI32(r, kRuleWidthOffset)) + " s" + std::to_string(RecGetI32(r, kRuleStyleOffset)) + " c" +
           std::to_string(RecGetI32(r, kRuleColorOffset)) + " " + Pt(RecGetI32(r, kRuleShadeOffset)) + " " +
           Pt(RecGetI32(r, kRuleOpacityOffset)) + " " + Pt(RecGetI32(r, kRuleLeftOffset)) + " " +
           Pt(RecGetI32(r, kRuleRightOffset)) + " " + Pt(RecGetI32(r, kRuleOffsetOffset));
  }
  std::string RuleFlags() {
    char text[16];
    // The mask keeps bits 5 to 12 and so leaves out 0x18, the keep-together bits that have their
    // own test.
    std::snprintf(text, sizeof text, "%04x", Flags() & 0x1FE0);
    return text;
  }
};

TEST_F(ParagraphListsTest, TabStops) {
  // The digit in a fill string counts the characters after it. "1." makes "." the leader, while
  // "2.-" makes "." the first leader and "-" the leader; "3ab" is refused. A position of 5000 is
  // held to 3456.
  std::vector<Case> cases = {
      {"<*t(72,4,\"1.\")>", "72 a3 x1 l. f-", {}},
      {"<*t(72,\"x\")>", "72 a3 xx l_ f_", {}},
      {"<*t(10,5,\"2.-\",20,1,\"1*\")>", "10 a3 x2 l- f., 20 a1 x- l* f-", {}},
      // A quoted fill keeps its blanks: the writer's form of a space leader.
      {"<*t(36,0,\"1  \",48,0,\"2. \")>", "36 a0 x- l_ f-, 48 a0 x- l_ f.", {}},
      // An empty element is not passed: the stop stays blank and is dropped.
      {"<*t(0,0,\"\")>", "", {}},
      {"<*t(0)>", "", {}},
      {"<*t0>", "", {}},
      {"<*t(5000,0,\"\")>", "3456 a0 x- l_ f_", {}},
      {"<*t(72,0,\"1.\",0)>", "72 a0 x- l. f-", {}},  // a trailing blank stop is dropped
      {"<*t1>", "", {"ERROR 10 *t"}},
      {"<*tx>", "", {"ERROR 9 *t"}},
      {"<*t$>", "", {}},  // a style sheet without stops
      {"<*t>", "", {"ERROR 1 *t"}},
      {"<*t(72,7)>", "", {"ERROR 10 *t"}},
      // The rest of a refused list is read and dropped, not taken for tags.
      {"<*t(72,9,\"1.\",100,0,\"1.\")>", "", {"ERROR 10 *t"}},
      {"<*t(72,0,\"3ab\")>", "", {"ERROR 23 *t"}},
      // The style sheet's stops as the host keeps them: a one-character
      // fill is the leader in every build (the second fill byte in 7 and 6).
      {"@Head:<*t$>", "72 a0 x- l_ f-", {}},
      {"<v1.5>\r<*t(72,\".\")>", "72 a3 x1 l_ f_", {}},
      {"<v2>\r<*t(72,\".\")>", "72 a3 x. l_ f_", {}},
  };
  Check(cases, [&] { return Tabs(); });
}

TEST_F(ParagraphListsTest, TabListsStopAtTheirCap) {
  std::string many = "<*t(";
  // Each stop has a position and a leader, so none is dropped as blank. The list is left open, so
  // the second feed can add one stop more.
  for (int k = 1; k <= kTabStopMax; k++) many += (k > 1 ? "," : "") + std::to_string(k) + ",0,\"1.\"";
  EXPECT_EQ(std::vector<std::string>{}, Feed(many + ")>"));
  int32_t count = RecGetU16(state_->tabs.bytes, kTabListCountOffset);
  EXPECT_EQ(kTabStopMax, count);
  EXPECT_EQ(kTabStopMax * kTabStopSize, HostGetHandleSize(RecGetU32(state_->tabs.bytes, kTabListHandleOffset)));
  Restart();
  // One stop over the cap costs the whole list, not just the last stop: Tabs must find neither a
  // count nor a handle.
  EXPECT_EQ(std::vector<std::string>{"ERROR 11 *t"}, Feed(many + ",65,0,\"1.\")>"));
  EXPECT_EQ("", Tabs());
}

TEST_F(ParagraphListsTest, ParagraphFormat) {
  vyhost::doc::Document& d = *vyhost::doc::FindDocument(doc_);
  // The pointer goes into the document's own style record, so what is written here is what "$"
  // finds in the cases that start with "@Head:".
  uint8_t* head = d.paraStyles[1].record.data() + kParaStyleParaAttrsOffset;  // "Head"
  // Leading 3 and left indent 9 differ from each other and from 0, so a value taken from the style
  // can't pass for a default.
  RecPutI32(head, kParaLeadingOffset, 3 << 16);
  RecPutU16(head, kParaFlagsOffset, PARAFLAG_INCREMENTAL_LEADING | PARAFLAG_LOCK_TO_GRID);
  RecPutI32(head, kParaLeftIndentOffset, 9 << 16);
  auto describe = [&] {
    std::string out;
    for (int offset : {kParaLeftIndentOffset, kParaFirstIndentOffset, kParaRightIndentOffset, kParaLeadingOffset,
                       kParaSpaceBeforeOffset, kParaSpaceAfterOffset})
      out += Pt(RecGetI32(Para(), offset)) + " ";
    // The flag letters follow the blank after the last number, which is why cases without flags
    // end in a blank.
    if (Flags() & PARAFLAG_INCREMENTAL_LEADING) out += "+";
    if (Flags() & PARAFLAG_LOCK_TO_GRID) out += "G";
    return out;
  };
  // A first indent can't reach left of the margin: with a left indent of 10, -20 is raised to -10.
  // A signed leading sets the incremental flag and a plain one clears it again. Leading and
  // spacing stop at 1080 and a negative space becomes 0.
  std::vector<Case> cases = {
      {"<*p(10,-20,0,0,0,0)>", "10 -10 0 0 0 0 ", {}},
      {"<*p(0,0,0,+2,0,0)>", "0 0 0 2 0 0 +", {}},
      {"<*p(0,0,0,-2,0,0)>", "0 0 0 -2 0 0 +", {}},
      {"<*p(0,0,0,+2,0,0)*p(0,0,0,12,0,0)>", "0 0 0 12 0 0 ", {}},
      {"<*p(0,0,0,0,0,0,\"g\")>", "0 0 0 0 0 0 ", {}},
      {"<*p(0,0,0,0,0,0,G)>", "0 0 0 0 0 0 G", {}},
      {"<*p(5000,0,4000,2000,2000,-1)>", "3456 0 3456 1080 1080 0 ", {}},
      {"<*p(4,.+2,0,0,0,0)>", "4 2 0 0 0 0 ", {}},
      {"<*p(4,.-6,0,0,0,0)>", "4 -4 0 0 0 0 ", {}},  // relative to 0, then raised
      {"@Head:<*p(0,0,0,$,0,0,$)>", "0 0 0 3 0 0 +G", {}},
      {"@Head:<*p$>", "9 0 0 3 0 0 +G", {}},
      {"<*p(x)>", "0 0 0 0 0 0 ", {"ERROR 9 *p"}},
      {"<*p1>", "0 0 0 0 0 0 ", {"ERROR 1 *p"}},
      {"<*p>", "0 0 0 0 0 0 ", {"ERROR 1 *p"}},
  };
  Check(cases, describe);
}

TEST_F(ParagraphListsTest, Rules) {
  vyhost::doc::Document& d = *vyhost::doc::FindDocument(doc_);
  uint8_t* head = d.paraStyles[1].record.data() + kParaStyleParaAttrsOffset;  // "Head": a rule below
  // The bit 0x200 must survive "*rb$", which the last case below shows as 0240.
  RecPutU16(head, kParaFlagsOffset, PARAFLAG_RULE_BELOW | 0x200);
  RecPutI32(head + kParaRuleBelowOffset, kRuleWidthOffset, 3 << 16);
  RecPutI32(head + kParaRuleBelowOffset, kRuleColorOffset, kRed);
  // In build 6 an opacity of 50 is still expected to read as 1.
  const std::string opacity = VY_HOST == 6 ? "1" : "0.5";
  // Lists under version 6 have no opacity element, so there the fifth value is already the left
  // indent. A refused list leaves all fields zero, while "*ra0" clears the flag and keeps the
  // fields. With the offset left out, 0x800 is set and the offset is 0.
  std::vector<Case> cases = {
      {"<*ra(2,0,\"K\",100,50,0,0,4)>", "0020 2 s0 c1 1 " + opacity + " 0 0 4", {}},
      {"<v6>\r<*ra(2,0,\"K\",100,0,0,4)>", "0020 2 s0 c1 1 1 0 0 4", {}},
      {"<*ra(1,130)>", "0820 1 s7 c1 1 1 0 0 0", {}},
      {"<*ra(1,0,\"Red\",50,100,T5,-4000)>", "08a0 1 s0 c10 0.5 1 5 -3456 0", {}},
      {"<*ra(1,\"No Such Style\")>", "0000 0 s0 c0 0 0 0 0 0", {"ERROR 24 *ra"}},
      {"<*ra(1,300)>", "0000 0 s0 c0 0 0 0 0 0", {"ERROR 10 *ra"}},
      {"<*ra(1,0,\"Mauve\")>", "0000 0 s0 c0 0 0 0 0 0", {"ERROR 5 *ra"}},
      {"<*ra($)>", "0000 0 s0 c0 0 0 0 0 0", {"ERROR 30 *ra"}},
      {"<*ra(2,0,\"K\",100,50,0,0,4)*ra0>", "0000 2 s0 c1 1 " + opacity + " 0 0 4", {}},
      {"<*ra>", "0000 0 s0 c0 0 0 0 0 0", {"ERROR 1 *ra"}},
      {"<*ra2>", "0000 0 s0 c0 0 0 0 0 0", {"ERROR 10 *ra"}},
  };
  Check(cases, [&] { return RuleFlags() + " " + Rule(kParaRuleAboveOffset); });
  // The rule below refuses an offset of -4, though its percent form is taken. "$" brings width 3
  // and colour 10 from "Head" for just the elements that hold it.
  std::vector<Case> below = {
      {"<*rb(6,0,\"K\",100,100,0,0,-4)>", "0000 0 s0 c0 0 0 0 0 0", {"ERROR 10 *rb"}},
      // A percentage sets the rule below's own percent flag.
      {"<*rb(6,0,\"K\",100,100,0,0,50%)>", "1040 6 s0 c1 1 1 0 0 0.5", {}},
      {"<*rb(6,0,\"K\",100,100,0,0,5)>", "0040 6 s0 c1 1 1 0 0 5", {}},
      {"@Head:<*rb($,0,$,100,100,$)>", "1240 3 s0 c10 1 1 0 0 0", {}},
      {"@Head:<*rb$>", "0240 3 s0 c10 0 0 0 0 0", {}},
  };
  Check(below, [&] { return RuleFlags() + " " + Rule(kParaRuleBelowOffset); });
}

TEST_F(ParagraphListsTest, DropCapsAndKeepTogether) {
  auto drop = [&] {
    return std::to_string(Para()[kParaDropCharsOffset]) + "/" + std::to_string(Para()[kParaDropLinesOffset]);
  };
  // A bare number counts lines and a list starts with characters: "*d3" is 1/3, "*d(3)" is 3/1.
  // Characters are capped at 8, and a given line count of 1 is raised to 2.
  Check({{"<*d(3)>", "3/1", {}},
         {"<*d3>", "1/3", {}},
         {"<*d(9,1)>", "8/2", {}},
         {"<*d3*d0>", "0/0", {}},
         {"<*dx>", "0/0", {"ERROR 9 *d"}},
         {"<*d>", "0/0", {"ERROR 1 *d"}}},
        drop);
  auto keep = [&] {
    return std::to_string(Flags() & 0x18) + " " + std::to_string(Para()[kParaKeepStartOffset]) + "/" +
           std::to_string(Para()[kParaKeepEndOffset]);
  };
  // "A" sets both bits (24) and a range sets one (8). The range is held to 1 and 50, so (0,60)
  // reads 1/50. "*kt0" clears the bits but leaves 2/2 in the record.
  Check({{"<*kt(A)>", "24 2/2", {}},
         {"<*kt(0,60)>", "8 1/50", {}},
         {"<*ktA>", "24 2/2", {}},
         {"<*kt(3,4)*kt0>", "0 2/2", {}},
         {"<*kt5>", "0 0/0", {"ERROR 10 *kt"}},
         {"<*kt>", "0 0/0", {"ERROR 1 *kt"}}},
        keep);
}

TEST_F(ParagraphListsTest, OffsetsAccumulateUnlessLocked) {
  auto offset = [&] {
    return std::string(state_->offsetActive ? "on " : "off ") + Pt(state_->followingOffset[0]) + "," +
           Pt(state_->followingOffset[1]);
  };
  // An "s" locks the offset: the next "&o(1,1)" changes nothing until "&o0" clears both lock and
  // sum. A single value sets the first offset and leaves the second at 0.
  Check({{"<&o(10,5)>", "on 10,5", {}},
         {"<&o(10,5)&o(1,1)>", "on 11,6", {}},
         {"<&o(10,5,s)&o(1,1)>", "on 10,5", {}},
         {"<&o(10,5,s)&o0&o(1,1)>", "on 1,1", {}},
         {"<&o(10,5)&o0>", "off 0,0", {}},
         // The sum stays inside the measure range.
         {"<&o(3000,-3000)&o(3000,-3000)>", "on 3456,-3456", {}},
         {"<&o(9000)>", "on 3456,0", {}},
         {"<&o($)>", "off 0,0", {"ERROR 30 &o"}},
         {"<&o>", "off 0,0", {"ERROR 1 &o"}}},
        offset);
}

}  // namespace
}  // namespace tagtest
