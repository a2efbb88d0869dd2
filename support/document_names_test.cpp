// Names of documents, master pages (both forms), page numbers, layers and
// anchors, read from a stand-in document and cut to the caller's capacity.
#include "support/document_names.h"

#include <string>

#include "host/testkit/document_builder.h"
#include "host/testkit/plugin_test.h"
#include "support/text_test_support.h"

using vytest::UString;
using vytest::UText;
using vytest::Utf8;

namespace {

// Runs the name getters against a small built document and compares what they leave in out_, the
// one buffer the tests here share. Each test loads its document first, because the getters need
// its handle or, for layers, a current document. Text() reads the buffer up to its terminator, so
// it shows the latest call only.
class DocumentNamesTest : public PluginTest {
 protected:
  // Three pages numbered from 7, the second with its own text; two masters
  // and two layers.
  HostDocument Load() {
    // The builder's name is UTF-8: C3 A9 is the single character U+00E9, which the getter must
    // return as one unit.
    vytest::DocBuilder b("Caf\xC3\xA9 list");
    b.Spread(1).Spread(2);
    auto& j = b.Json();
    j["firstPageIndex"] = 7;
    // The first text is empty and the third page has none, so both fall back to counted numbers: 7
    // + 0 gives "7" and 7 + 2 gives "9".
    j["pageNumberTexts"] = {"", "viii"};
    // The second master has no altName on purpose: asking for it must succeed with an empty name,
    // not fail.
    j["masters"] = {{{"name", "A-Master A"}, {"altName", "A"}}, {{"name", "B-Prices"}}};
    j["layers"] = {{{"name", "Default"}}, {{"name", "Prices"}}};
    return b.Load();
  }
  UString Text() const { return UString(out_); }
  UChar out_[64];
};

TEST_F(DocumentNamesTest, DocumentMasterPageAndLayerNames) {
  HostDocument doc = Load();
  ASSERT_EQ(0, GetDocUName(doc, out_, 64));
  EXPECT_EQ(UText(u"Caf\u00E9 list"), Text());
  ASSERT_EQ(0, GetMasterPageUName(doc, 1, out_, 64));
  EXPECT_EQ(UTEXT("A-Master A"), Text());
  ASSERT_EQ(0, GetMasterPageUAltName(doc, 1, out_, 64));
  EXPECT_EQ(UTEXT("A"), Text());
  ASSERT_EQ(0, GetMasterPageUAltName(doc, 2, out_, 64));
  EXPECT_EQ(UTEXT(""), Text()) << "a master page without another form";
  ASSERT_EQ(0, GetLayerUName(1, out_, 64));
  EXPECT_EQ(UTEXT("Prices"), Text());

  // Failures leave the output empty and give the host's result.
  out_[0] = u'x';
  // Masters count from 1, so 3 is the first number past the two loaded.
  EXPECT_NE(0, GetMasterPageUName(doc, 3, out_, 64));
  EXPECT_EQ(UTEXT(""), Text());
  out_[0] = u'x';
  // Layers count from 0, so here 2 is already past the end.
  EXPECT_NE(0, GetLayerUName(2, out_, 64));
  EXPECT_EQ(UTEXT(""), Text());
}

TEST_F(DocumentNamesTest, PageNumbersCountFromTheFirstPage) {
  HostDocument doc = Load();
  struct {
    int16_t page;
    const UChar* text;
  } cases[] = {{0, UTEXT("7")}, {1, UTEXT("viii")}, {2, UTEXT("9")}};
  for (auto& c : cases) {
    ASSERT_EQ(0, GetPageNumberUText(doc, c.page, out_, 64)) << c.page;
    EXPECT_EQ(c.text, Text()) << c.page;
  }
  // The buffer still holds "9" from the loop, so the empty text below proves that the failed call
  // cleared it.
  EXPECT_NE(0, GetPageNumberUText(doc, 3, out_, 64)) << "past the last page";
  EXPECT_EQ(UTEXT(""), Text());
  EXPECT_NE(0, GetPageNumberUText(doc, -1, out_, 64)) << "before the first page";
}

TEST_F(DocumentNamesTest, NamesAreCutToTheCapacity) {
  HostDocument doc = Load();
  EXPECT_EQ(0, GetMasterPageUName(doc, 1, out_, 64));
  // "A-Master A" is 10 units: 10 fit in 11, 9 in 10.
  EXPECT_EQ(0, GetMasterPageUName(doc, 1, out_, 11));
  EXPECT_EQ(UTEXT("A-Master A"), Text());
  EXPECT_EQ(0, GetMasterPageUName(doc, 1, out_, 10)) << "the host's result, not the cut";
  EXPECT_EQ(UTEXT("A-Master "), Text());
}

TEST_F(DocumentNamesTest, AnchorNamesAtTheirPlaceInTheText) {
  vytest::DocBuilder b("Anchors");
  b.Add(vytest::TextBox("T", vytest::Rect(0, 0, 100, 100))).Story({"T"}, "ab");
  HostDocument doc = b.Load();
  HostStory story = 0;
  // The anchor goes in at offset 1, between "a" and "b", and then takes up the range 1 to 2.
  ASSERT_EQ(0, HostGetBoxStory(vytest::Named(doc, "T"), &story, nullptr, nullptr, nullptr));
  int32_t inserted = 0;
#if VY_HOST == 8
  ASSERT_EQ(0, HostInsertTextAnchor(story, 1, u"Caf\u00E9 top", 8, &inserted));
#elif VY_HOST == 7
  ASSERT_EQ(0, Host7InsertTextAnchor(story, 1, "Caf\xE9 top", &inserted));
#else
  // The length byte 8 counts the name's characters. The literal is split after it because C, a and
  // f are hex digits and would otherwise join the escape.
  ASSERT_EQ(0, Host6InsertTextAnchor(story, 1, (const uint8_t*)"\x08" "Caf\xE9 top", &inserted));
#endif
  ASSERT_EQ(0, GetAnchorUName(story, 1, 2, out_, 64));
  EXPECT_EQ(UText(u"Caf\u00E9 top"), Text());
  ASSERT_EQ(0, GetAnchorUName(story, 1, 2, out_, 4));  // cut to the room
  EXPECT_EQ(UTEXT("Caf"), Text());
  out_[0] = u'x';
  // The range 0 to 1 covers only the "a", which carries no anchor.
  EXPECT_EQ(kNoAnchorErr, GetAnchorUName(story, 0, 1, out_, 64));
  EXPECT_EQ(UTEXT(""), Text());
}

}  // namespace
