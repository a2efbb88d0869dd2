// The story driver: paragraphs and runs of a stand-in story exported with
// the field-text client's options and without them, style sheets met on the
// way, page numbers, and the link tag.
#include <nlohmann/json.hpp>

#include <cstdio>

#include "data/link_record.h"
#include "host/testkit/document_builder.h"
#include "host/ui/interface.h"
#include "support/host_strings.h"
#include "tags/tag_writer_test_support.h"

namespace {

// The host-6 build has no "p", "n", "o" and "G" items; elsewhere a run
// without features lists none.
constexpr const char* kFullRun = VY_HOST == 6 ? "<Ps100t0h100z12k0b0cKf\"Helvetica\">"
                                              : "<Ps100p0t0h100z12k0b0cKf\"Helvetica\"n0o()G0>";
constexpr const char* kFullPara = "<*L*kn0*kt0*ra0*rb0*d0*p(0,0,0,0,0,0,g)>";

class TagWriterStoryTest : public TagWriterTest {
 protected:
  void SetUp() override {
    TagWriterTest::SetUp();
    vyhost::AddFont(u"Helvetica");
  }

  // A document with one text box "T" holding text (the stand-in's notation).
  void Load(const std::string& text, nlohmann::json paragraphs = nullptr,
            nlohmann::json paraStyles = nullptr) {
    vytest::DocBuilder builder;
    builder.Add(vytest::TextBox("T", vytest::Rect(0, 0, 100, 100))).Story({"T"}, text);
    if (!paragraphs.is_null()) builder.Json()["stories"][0]["paragraphs"] = paragraphs;
    if (!paraStyles.is_null()) builder.Json()["paraStyles"] = paraStyles;
    document_ = builder.Load();
    box_ = vytest::Named(document_, "T");
  }

  std::string Export(uint32_t options, int32_t start, int32_t end) {
    EXPECT_EQ(0, OpenTagWriter(&writer_, document_, options, &stream_));
    EXPECT_EQ(0, WriteStoryRange(&writer_, box_, start, end, true));
    EXPECT_EQ(0, CloseTagWriter(&writer_));
    return Take();
  }

  HostDocument document_ = kNoDocument;
  HostItem box_ = 0;
};

TEST_F(TagWriterStoryTest, FieldTextOptionsWriteOnlyTheChangesInsideTheRange) {
  Load("Hello {c face=1}bold{c} world");
  EXPECT_EQ(std::string(kFullRun) + "Hello <B>bold<B> world", Export(0x880, 0, 100));
  EXPECT_EQ("Hello <B>bold<B> world", Export(0x1880, 0, 100));
  EXPECT_EQ("lo <B>bo", Export(0x1880, 3, 8));
  EXPECT_EQ("", Export(0x1880, 4, 4));
}

TEST_F(TagWriterStoryTest, ParagraphsGetTheirPrefixAndAttributesAsOneTag) {
  Load("One\rTwo\rThree", nlohmann::json::array({{{"align", 0}}, {{"align", 1}, {"keepWithNext", true}}, {{"align", 1}}}));
  std::string full = Export(0, 0, 100);
  EXPECT_EQ(std::string("@:") + kFullPara + kFullRun + "One\r<*C*kn1>Two\r<*kn0>Three", full);
  // Started inside the second paragraph: its prefix and attributes are still written.
  std::string inside = Export(0x1000, 5, 100);
  EXPECT_EQ("@:<*C*kn1*kt0*ra0*rb0*d0*p(0,0,0,0,0,0,g)>wo\r<*kn0>Three", inside);
  // Expanded: one tag per item and a prefix on every paragraph, the first
  // one too (its attributes stay the baseline).
  std::string expanded = Export(TAGWRITE_EXPANDED | 0x1800, 0, 100);
  EXPECT_EQ("@:One\r@:<*C><*kn1>Two\r@:<*kn0>Three", expanded);
}

TEST_F(TagWriterStoryTest, AStyleSheetIsNamedOnceAndItsAttributesAreTheBaseline) {
  std::vector<uint8_t> record(kParaStyleRecordSize, 0);
  SetStyleSheetUName(record.data(), UTEXT("Body"));
  RecPutI32(record.data(), kParaStyleCharStyleOffset, -2);
  uint8_t* chars = record.data() + kParaStyleCharAttrsOffset;
  RecPutU16(chars, kCharFontOffset, 1);
  RecPutI32(chars, kCharSizeOffset, 12 << 16);
  RecPutI32(chars, kCharScaleOffset, 0x10000);
  RecPutU16(chars, kCharColorOffset, 1);
  RecPutI32(chars, kCharShadeOffset, 0x10000);
  RecPutU16(record.data() + kParaStyleParaAttrsOffset, kParaAlignOffset, 2);
  std::string hex;
  for (size_t i = 0; i < 436; i++) {
    static const char kDigits[] = "0123456789abcdef";
    hex += kDigits[record[i] >> 4];
    hex += kDigits[record[i] & 15];
  }
  // "Normal" first: it is number 1, the "$" style sheet, of host 6.
  Load("A\rB{c size=9}C", nlohmann::json::array({{{"style", 5}, {"align", 2}}, {{"style", 5}, {"align", 2}}}),
       nlohmann::json::array({{{"id", 1}, {"name", "Normal"}}, {{"id", 5}, {"record", hex}}}));
  // Only what differs from the style sheet: the paragraphs are as the
  // style has them, the runs too but the size. The runs have no character
  // style of their own (<@>), where the style sheet brings its own.
  EXPECT_EQ("@Body:<@>A\rB<z9>C", Export(0, 0, 100));
}

TEST_F(TagWriterStoryTest, PageNumberCharacters) {
  Load("p{page 5}{page 6}{page 7}.");
  EXPECT_EQ("p<\\2><\\3><\\4>.", Export(0x1880, 0, 100));
}

TEST_F(TagWriterStoryTest, ABoxThatIsNoTextBoxIsAnError) {
  Load("x");
  EXPECT_EQ(0, OpenTagWriter(&writer_, document_, 0x880, &stream_));
  EXPECT_NE(0, WriteStoryRange(&writer_, 12345, 0, 1, true));
  EXPECT_EQ(0, CloseTagWriter(&writer_));
  EXPECT_EQ("", Take());
  vyhost::ClearMisuses();
}

std::string Notation(const uint8_t* bytes, int32_t count) {
  std::string s;
  for (int32_t i = 0; i < count; i++) {
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", bytes[i]);
    s += hex;
  }
  return s;
}

TEST_F(TagWriterStoryTest, LinkedRangesAndOtherMarkers) {
  LinkRecord link;
  ClearLinkRecord(&link);
  UStrCopy(link.dataDescriptorName, kLinkDescriptorNameUnits, UTEXT("Cat.dd"));
  UStrCopy(link.key, kLinkKeyUnits, UTEXT("K7"));
  UStrCopy(link.fieldName, kLinkFieldNameUnits, UTEXT("Name"));
  uint8_t code[kMaxLinkCodeBytes];
  int32_t length = 0;
  ASSERT_EQ(1, EncodeLinkRecord(&link, code, sizeof code, &length));
  Load("a{link}linked{/link " + Notation(code, length) + "}b{marker ABCD xy}{marker WXYZ}c");
  EXPECT_EQ("a<&Cs>linked<&Ce(\"Cat.dd\",,\"K7\",l,\"Name\",,,\"\")>b"
            "<A(3,\"DCBA\",xy)[241]><A(3,\"ZYXW\",)[0]>c",
            Export(0x1880, 0, 1000));
}

TEST_F(TagWriterStoryTest, LinkTagsCarryEveryArgument) {
  LinkRecord link;
  ClearLinkRecord(&link);
  UStrCopy(link.dataDescriptorName, kLinkDescriptorNameUnits, UTEXT("Cat.dd"));
  UStrCopy(link.key, kLinkKeyUnits, UTEXT("A:1"));
  UStrCopy(link.fieldName, kLinkFieldNameUnits, UTEXT("Price"));
  UStrCopy(link.priceStyleName, kLinkPriceStyleUnits, UTEXT("S"));
  link.flags = LINK_FLAG_TAGGED | LINK_FLAG_NOQUOTES;
  link.subFieldIndex = 1;
  link.keySource = KEY_FROM_CONTENTS;
  link.fitMode = 3;
  uint8_t code[kMaxLinkCodeBytes];
  int32_t length = 0;
  ASSERT_EQ(1, EncodeLinkRecord(&link, code, sizeof code, &length));
  ASSERT_EQ(0, OpenTagWriter(&writer_, 1, 0, &stream_));
  ASSERT_EQ(0, WriteLinkMarkerTag(&writer_, false, false, true, code, length));
  EXPECT_EQ("<&Ce(\"Cat.dd\",tu,\"A:1\",c,\"Price\",1,,\"S\")>", Take());
  ASSERT_EQ(0, WriteLinkMarkerTag(&writer_, true, true, false, code, length));
  EXPECT_EQ("<&Cb(0,\"Cat.dd\",,\"A:1\",c,\"Price\",1,f,)>", Take());

  link.flags = LINK_FLAG_PRICE;
  link.keySource = KEY_FROM_LINK;
  link.fitMode = 1;
  link.subFieldIndex = 0;
  link.priceStyleName[0] = 0;
  ASSERT_EQ(1, EncodeLinkRecord(&link, code, sizeof code, &length));
  writer_.options = TAGWRITE_OMIT_DEFAULTS;
  ASSERT_EQ(0, WriteLinkMarkerTag(&writer_, false, false, true, code, length));
  EXPECT_EQ("<&Ce(\"Cat.dd\",p,\"A:1\",,\"Price\",,,)>", Take());
  ASSERT_EQ(0, WriteLinkMarkerTag(&writer_, true, false, false, code, length));
  EXPECT_EQ("<&Cb(1,\"Cat.dd\",,\"A:1\",,\"Price\",,,)>", Take());
  // A code that does not decode writes nothing.
  const uint8_t junk[] = {0xFF, 0x01, 0x02};
  EXPECT_EQ(0, WriteLinkMarkerTag(&writer_, false, false, true, junk, sizeof junk));
  EXPECT_EQ("", Take());
  EXPECT_EQ(0, CloseTagWriter(&writer_));
}

}  // namespace
