// Loading and dumping documents: the fixture survives a round trip, and
// malformed documents are refused with a message, leaving nothing behind.
#include "host/document/document_json.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "host/core/standin.h"
#include "host/document/model.h"
#include "host/testkit/document_builder.h"
#include "host/testkit/document_round_trip.h"

namespace {

using nlohmann::json;

class DocumentJsonTest : public ::testing::Test {
 protected:
  void SetUp() override { vyhost::ResetStandIn(); }
  void TearDown() override {
    // A misuse recorded during the test fails it here, even if its own expectations held. This has
    // to be read before the reset below, while the state is still that of the test.
    EXPECT_EQ(std::vector<std::string>{}, vyhost::Misuses());
    vyhost::ResetStandIn();
  }
};

// Two comparisons of different strength. The fixture is compared with its dump as parsed JSON, so
// the fixture's spacing and key order do not matter. The dump is then compared with the dump of
// its own reload as text, byte for byte.
TEST_F(DocumentJsonTest, FixtureRoundTripsExactly) {
  std::string text = vytest::ReadFixture("catalogue.json");
  std::string error;
  HostDocument doc = vyhost::doc::LoadDocumentJson(text, &error);
  ASSERT_NE(kNoDocument, doc) << error;
  // The first document stays loaded while the second is made from its dump, so the loader also has
  // to cope with another open document holding the same names.
  std::string dumped = vyhost::doc::DumpDocumentJson(doc);
  EXPECT_EQ(json::parse(text), json::parse(dumped));
  // The dump is canonical: loading it again gives the same text.
  HostDocument again = vyhost::doc::LoadDocumentJson(dumped, &error);
  ASSERT_NE(kNoDocument, again) << error;
  EXPECT_EQ(dumped, vyhost::doc::DumpDocumentJson(again));
}

// One text runs through each sort of escape, and the test checks both the units it becomes and the
// notation written back. The data byte 7D is a closing brace, written as an escape because a plain
// one would end the marker early.
TEST_F(DocumentJsonTest, StoryNotationKeepsMarkersAnchorsAndAttributes) {
  HostDocument doc = vytest::DocBuilder()
                         .Add(vytest::TextBox("t", vytest::Rect(0, 0, 100, 100)))
                         .Story({"t"}, "a{link}b{/link \\x00\\x7D}{marker 0x01020304}{c size=6}{page 5}{u D800}{{")
                         .Load();
  const vyhost::doc::Story* s = vyhost::doc::FindStory(vyhost::doc::FindItem(vytest::Named(doc, "t"))->story);
  // a, start marker, b, end marker + 2 data bytes, marker, page char, lone surrogate, brace
  ASSERT_EQ(10, s->Length());
  // The link's start and end and the plain marker are entries in markers. The page character is
  // not one of them: its number is found through the attributes at its position.
  ASSERT_EQ(3u, s->markers.size());
  EXPECT_EQ(0x41495044u, s->markers[0].kind);
  // The data bytes of an end marker take up units of the text itself. The end marker is unit 3,
  // its two bytes are units 4 and 5, and so the next marker is unit 6.
  EXPECT_EQ(2, s->markers[1].dataLength);
  EXPECT_EQ(0x7D, s->units[5]);
  EXPECT_EQ(0x01020304u, s->markers[2].kind);
  // Unit 7 is the page character: six units come before the plain marker at 6, and the page
  // follows it.
  EXPECT_EQ(5, vyhost::doc::AttrsAt(*vyhost::doc::FindDocument(doc), *s, 7).pageKind);
  EXPECT_EQ(u'\xD800', s->units[8]);
  EXPECT_EQ(u'{', s->units[9]);
  EXPECT_EQ("a{link}b{/link \\x00\\x7D}{marker 0x01020304}{c size=6}{page 5}{u D800}{{",
            vyhost::doc::StoryNotation(s->id));
}

// OpenType features are written by name in the story notation; a name the
// stand-in does not know, or one given twice, is refused.
TEST_F(DocumentJsonTest, OpenTypeFeaturesRoundTripByName) {
  HostDocument doc = vytest::DocBuilder()
                         .Add(vytest::TextBox("t", vytest::Rect(0, 0, 100, 100)))
                         .Story({"t"}, "{c features=\"smcp liga\"}ab{c}c")
                         .Load();
  const vyhost::doc::Story* s = vyhost::doc::FindStory(vyhost::doc::FindItem(vytest::Named(doc, "t"))->story);
  // Features are kept as one bit each, so the two names give two set bits, 0x1 and 0x4, whatever
  // order they were written in.
  EXPECT_EQ(0x5u, vyhost::doc::AttrsAt(*vyhost::doc::FindDocument(doc), *s, 0).features);  // liga, smcp
  // The input said "smcp liga" and the dump says "liga smcp": the order of writing is not kept,
  // which gives equal attributes one single spelling.
  EXPECT_EQ("{c features=\"liga smcp\"}ab{c}c", vyhost::doc::StoryNotation(s->id));
  // An unknown name, a repeated one and the beginning of a known one. The last shows that a name
  // has to match in full.
  for (const char* features : {"zzzz", "liga liga", "lig"}) {
    // The backslashes inside the raw strings reach the JSON text, where they escape the quotes
    // around the feature list. Without them the quotes would end the JSON string.
    std::string text = R"({"spreads": [{"pages": [], "items": [{"name": "t", "kind": "text"}]}], "stories": [{"chain": ["t"], "text": "{c features=\")" +
                       std::string(features) + R"(\"}x"}]})";
    std::string error;
    EXPECT_EQ(kNoDocument, vyhost::doc::LoadDocumentJson(text, &error)) << features;
    EXPECT_NE(std::string::npos, error.find("OpenType feature")) << error;
  }
}

TEST_F(DocumentJsonTest, MalformedDocumentsAreRefused) {
  // Each case breaks one rule. For example, a table of 2 rows and 1 column needs 2 cells but gets
  // none, and a selection of 1 to 5 runs past a text of 2 units. The label only serves to name the
  // case when it fails.
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"not json", "{"},
      {"no spreads", R"({"name": "x"})"},
      {"unknown kind", R"({"spreads": [{"pages": [], "items": [{"name": "a", "kind": "oval"}]}]})"},
      {"same name twice",
       R"({"spreads": [{"pages": [], "items": [{"name": "a", "kind": "line"}, {"name": "a", "kind": "line"}]}]})"},
      {"chain names a picture",
       R"({"spreads": [{"pages": [], "items": [{"name": "p", "kind": "picture"}]}], "stories": [{"chain": ["p"]}]})"},
      {"box in two chains",
       R"({"spreads": [{"pages": [], "items": [{"name": "t", "kind": "text"}]}], "stories": [{"chain": ["t"]}, {"chain": ["t"]}]})"},
      {"unterminated escape",
       R"({"spreads": [{"pages": [], "items": [{"name": "t", "kind": "text"}]}], "stories": [{"chain": ["t"], "text": "a{link"}]})"},
      {"bad byte escape",
       R"({"spreads": [{"pages": [], "items": [{"name": "t", "kind": "text"}]}], "stories": [{"chain": ["t"], "text": "{/link \\x4}"}]})"},
      {"table cell count",
       R"({"spreads": [{"pages": [], "items": [{"name": "tb", "kind": "table", "rows": 2, "columns": 1, "cells": []}]}]})"},
      {"selection outside story",
       R"({"spreads": [{"pages": [], "items": [{"name": "t", "kind": "text"}]}], "stories": [{"chain": ["t"], "text": "ab", "selection": [1, 5]}]})"},
      {"layer out of range", R"({"spreads": [{"pages": [], "items": [{"name": "t", "kind": "text", "layer": 3}]}]})"},
      // Only an item of an anchored list stands in text; it would be dumped twice.
      {"spread item anchored",
       R"({"spreads": [{"pages": [], "items": [{"name": "t", "kind": "text"}, {"name": "p", "kind": "picture"}]}],
           "stories": [{"chain": ["t"], "text": "{anchor p}"}]})"},
      {"anchored item anchored nowhere",
       R"({"spreads": [{"pages": [], "items": [{"name": "t", "kind": "text"}]}],
           "stories": [{"chain": ["t"], "text": "x", "anchored": [{"name": "p", "kind": "picture"}]}]})"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(kNoDocument, vyhost::doc::LoadDocumentJson(c.text, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  EXPECT_TRUE(vyhost::doc::DocumentIds().empty());
}

// A document of one text box "t" on one spread, with the box's fields and
// the document's own fields spliced in.
std::string OneBox(const std::string& boxFields, const std::string& docFields = "") {
  // Both fragments go in after existing fields, so each must begin with a comma: ', "columns": 2'
  // makes the box {"name": "t", "kind": "text", "columns": 2}. A fragment may also repeat "name";
  // the cases doing so rely on the later value counting.
  return R"({"spreads": [{"pages": [{"rect": [0, 0, 792, 612]}], "items": [{"name": "t", "kind": "text")" +
         boxFields + "}]}]" + docFields + "}";
}

// Loads a text that has to be refused and hands back the message for the caller to check. It also
// expects that no document at all is open, so a test may not keep one loaded while calling it.
std::string Refusal(const std::string& text) {
  std::string error;
  HostDocument doc = vyhost::doc::LoadDocumentJson(text, &error);
  // Only the start of the input is printed on failure, since some callers pass texts of a megabyte
  // or more.
  EXPECT_EQ(kNoDocument, doc) << text.substr(0, 200);
  EXPECT_TRUE(vyhost::doc::DocumentIds().empty()) << text.substr(0, 200);
  return error;
}

// A wrong type is refused with the path of the field, never thrown past
// the loader (the name is read before anything else).
TEST_F(DocumentJsonTest, WronglyTypedFieldsAreRefusedNamingTheField) {
  // The field is the path the message must begin with. Indices in it count from 0, so the bad
  // fourth number of a rect is "rect[3]:", and attached data is named by its tag, as in
  // "data.ABCD:".
  struct Case {
    std::string text, field;
  } cases[] = {
      {R"({"name": 5, "spreads": []})", "name:"},
      {R"({"name": "x", "spreads": {}})", "spreads:"},
      {R"({"spreads": [7]})", "spreads[0]:"},
      {OneBox(R"(, "name": 5)"), "spreads[0].items[0].name:"},
      {OneBox(R"(, "hidden": "yes")"), "spreads[0].items[0].hidden:"},
      {OneBox(R"(, "rect": [1, 2, 3, "4"])"), "spreads[0].items[0].rect[3]:"},
      {OneBox(R"(, "columns": "2")"), "spreads[0].items[0].columns:"},
      {OneBox(R"(, "data": {"ABCD": 5})"), "spreads[0].items[0].data.ABCD:"},
      {OneBox("", R"(, "firstPageIndex": null)"), "firstPageIndex:"},
      {OneBox("", R"(, "layers": [{"name": "a", "visible": 1}])"), "layers[0].visible:"},
      {OneBox("", R"(, "fonts": ["a", 2])"), "fonts[1]:"},
      {OneBox("", R"(, "paraStyles": [{"id": 0, "tabs": [{"position": "left"}]}])"), "paraStyles[0].tabs[0].position:"},
      {OneBox("", R"(, "stories": [{"chain": [1]}])"), "stories[0].chain[0]:"},
      {OneBox("", R"(, "stories": [{"chain": ["t"], "text": ["a"]}])"), "stories[0].text:"},
      {OneBox("", R"(, "stories": [{"chain": ["t"], "text": "a", "selection": {"start": 0}}])"),
       "stories[0].selection:"},
      {OneBox("", R"(, "currentBox": 1)"), "currentBox:"},
      {OneBox("", R"(, "masters": [{"name": "A", "items": [{"kind": 5}]}])"), "masters[0].items[0].kind:"},
  };
  for (const Case& c : cases) {
    std::string error = Refusal(c.text);
    // Finding the path at position 0 means the message starts with it; a path merely mentioned
    // further on would not pass.
    EXPECT_EQ(0u, error.find(c.field)) << c.text << "\n" << error.substr(0, 1000);
  }
}

// Numbers are refused outside what their field holds, never wrapped or
// converted with undefined behaviour; at the very edges they load and
// round-trip.
TEST_F(DocumentJsonTest, NumbersOutsideTheirFieldAreRefused) {
  // Many of the values would look valid if cut to the field's width: 4294967296 becomes 0 in 32
  // bits, and the unit 10041 becomes 0041 in 16 bits. The others are fractions, negative numbers,
  // "nan" or values just past the limit, such as 256 columns where 255 still loads.
  struct Case {
    std::string text, field;
  } cases[] = {
      {OneBox(R"(, "columns": 1e300)"), "spreads[0].items[0].columns:"},
      {OneBox(R"(, "columns": 256)"), "spreads[0].items[0].columns:"},
      {OneBox(R"(, "columns": 1.5)"), "spreads[0].items[0].columns:"},
      {OneBox("", R"(, "firstPageIndex": 1e23)"), "firstPageIndex:"},
      {OneBox("", R"(, "firstPageIndex": 32768)"), "firstPageIndex:"},
      {OneBox(R"(, "rect": [0, 0, 1e300, 0])"), "spreads[0].items[0].rect[2]:"},
      {OneBox(R"(, "frame": 32768)"), "spreads[0].items[0].frame:"},
      {OneBox(R"(, "layer": 4294967296)"), "spreads[0].items[0].layer:"},
      {OneBox("", R"(, "layers": [{"name": "a", "colour": -1}])"), "layers[0].colour:"},
      {OneBox("", R"(, "paraStyles": [{"id": 0, "tabs": [{"position": 1, "fill": 65536}]}])"),
       "paraStyles[0].tabs[0].fill:"},
      // A 33-bit row count once wrapped to 1 and matched the one cell.
      {R"({"spreads": [{"pages": [], "items": [{"name": "tb", "kind": "table", "rows": 4294967297, "columns": 1,
           "cells": [{"name": "c", "kind": "text"}]}]}]})",
       "spreads[0].items[0].rows:"},
      {R"({"spreads": [{"pages": [], "items": [{"name": "p", "kind": "picture", "import": [1, 256, 0]}]}]})",
       "spreads[0].items[0].import[1]:"},
      {OneBox("", R"(, "stories": [{"chain": ["t"], "text": "ab", "selection": [4294967296, 4294967296]}])"),
       "stories[0].selection[0]:"},
      {OneBox("", R"(, "stories": [{"chain": ["t"], "text": "{u 10041}"}])"), "stories[0].text:"},
      {OneBox("", R"(, "stories": [{"chain": ["t"], "text": "{u -1}"}])"), "stories[0].text:"},
      {OneBox("", R"(, "stories": [{"chain": ["t"], "text": "{page 99999}"}])"), "stories[0].text:"},
      {OneBox("", R"(, "stories": [{"chain": ["t"], "text": "{c size=1e300}a"}])"), "stories[0].text:"},
      {OneBox("", R"(, "stories": [{"chain": ["t"], "text": "{c hscale=nan}a"}])"), "stories[0].text:"},
      {OneBox("", R"(, "stories": [{"chain": ["t"], "text": "{marker 0x-0000001}"}])"), "stories[0].text:"},
  };
  for (const Case& c : cases) {
    std::string error = Refusal(c.text);
    EXPECT_EQ(0u, error.find(c.field)) << c.text << "\n" << error.substr(0, 1000);
  }
  // The accepted ends of the ranges. The rect value is 32768 less 1/65536, the largest number a
  // signed 16.16 fixed-point value can hold, and the frame of -32768 is the smallest.
  std::string edges = OneBox(R"(, "columns": 255, "valign": 255, "frame": -32768, "rect": [32767.9999847412109375, 0, 0, 0])",
                             R"(, "firstPageIndex": -32768, "layers": [{"name": "a", "colour": 4294967295}],
                                "stories": [{"chain": ["t"], "text": "{u FFFF}{page 32767}{c size=32767.99998}a"}])");
  // RoundTripProblem answers with a description of what went wrong, so an empty string is success.
  EXPECT_EQ("", vytest::RoundTripProblem(edges, true));
}

// Both items are in the "anchored" list and each is named once in the text. The loader needs the
// two to agree: an anchor to an item of the spread, or a listed item with no anchor, is refused.
TEST_F(DocumentJsonTest, AnchoredBoxesWithoutContentAndLinesRoundTrip) {
  std::string text = OneBox("", R"(, "stories": [{"chain": ["t"], "text": "a{anchor e}b{anchor l}",
      "anchored": [{"name": "e", "kind": "empty", "rect": [0, 0, 10, 20]},
                   {"name": "l", "kind": "line", "rect": [5, 0, 5, 30], "frame": 2}]}])");
  EXPECT_EQ("", vytest::RoundTripProblem(text, true));
}

// Nesting is bounded (the loader and the dump recurse once per level); up
// to the bound a document still round-trips.
TEST_F(DocumentJsonTest, DeeplyNestedGroupsAreRefused) {
  // Builds one line inside the given number of groups, g0 being the outermost. Each group adds
  // "]}" at the end, and the final "]}]}" closes the spread and the document.
  auto nested = [](int depth) {
    std::string text = R"({"spreads": [{"pages": [], "items": [)";
    for (int k = 0; k < depth; k++) text += R"({"name": "g)" + std::to_string(k) + R"(", "kind": "group", "items": [)";
    text += R"({"name": "leaf", "kind": "line"})";
    for (int k = 0; k < depth; k++) text += "]}";
    return text + "]}]}";
  };
  EXPECT_EQ("", vytest::RoundTripProblem(nested(256), true).substr(0, 1000));
  // One group more than the bound. Refusal expects no open documents, so this also shows that the
  // round trip before it left none.
  std::string error = Refusal(nested(257));
  EXPECT_NE(std::string::npos, error.find("256")) << error.substr(0, 1000);
  // Recursing to the bottom of this many levels could use up the stack, so the refusal has to come
  // from the bound on the way down.
  error = Refusal(nested(200000));
  EXPECT_NE(std::string::npos, error.find("256")) << error.substr(0, 1000);
  // A path spelled out through 256 levels would have ".items[0]" that many times, about 2300
  // characters, so the length limit matters for deep input as well as for long strings.
  EXPECT_LE(error.size(), vytest::kMaxLoadErrorLength);
}

// A message quotes a short excerpt of the input, however long the input.
TEST_F(DocumentJsonTest, ErrorsQuoteOnlyAnExcerpt) {
  // 1 << 20 characters, about a million, so a message that copied the input whole could not stay
  // within the limit.
  std::string huge(1 << 20, 'a');
  // The long run stands wherever a message might quote input: a string cut off, an item kind, a
  // chain's box name, a story escape and an anchor name. The last case puts a character of two
  // UTF-8 bytes before the run, so the quoted part is not plain ASCII.
  std::string cases[] = {
      // a file cut off inside a long string
      R"({"spreads": [{"pages": [], "items": [{"name": ")" + huge,
      R"({"spreads": [{"pages": [], "items": [{"name": "t", "kind": ")" + huge + R"("}]}]})",
      OneBox("", R"(, "stories": [{"chain": [")" + huge + R"("]}])"),
      OneBox("", R"(, "stories": [{"chain": ["t"], "text": "{)" + huge + R"(}"}])"),
      OneBox(R"(, "name": "é)" + huge + R"(")", R"(, "stories": [{"chain": ["t"], "text": "{anchor é)" + huge + R"(}"}])"),
  };
  for (const std::string& text : cases) {
    std::string error = Refusal(text);
    EXPECT_FALSE(error.empty());
    EXPECT_LE(error.size(), vytest::kMaxLoadErrorLength) << error.substr(0, 1000);
  }
}

// Quotes in marker kinds and data once came back unescaped, and the
// notation could not be read again.
TEST_F(DocumentJsonTest, MarkerKindsAndDataWithQuotesRoundTrip) {
  // The first text has the quote as a data byte, the second as the last byte of a marker kind,
  // 0x22. The doubled backslash is JSON's escape, so the notation itself reads \x22.
  for (const char* text : {R"({marker ABCD a\\x22b})", R"({marker 0x44434222})"})
    EXPECT_EQ("", vytest::RoundTripProblem(
                      OneBox("", R"(, "stories": [{"chain": ["t"], "text": ")" + std::string(text) + R"("}])"), true))
        << text;
}

// Inputs the fuzzer kept (testdata/fuzz/document_json_fuzz, its seeds in
// corpus/): each behaves as any input must.
TEST_F(DocumentJsonTest, KeptFuzzInputsRoundTripOrAreRefused) {
  std::string dir = std::string(VY_SOURCE_DIR) + "/testdata/fuzz/document_json_fuzz";
  int inputs = 0;
  // The walk is recursive so that the seeds in corpus/ are run too. A missing directory makes the
  // iterator throw, which fails the test.
  for (auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    // Binary mode passes the bytes on exactly as they were kept, with no change of line ends.
    std::ifstream in(entry.path(), std::ios::binary);
    EXPECT_EQ("", vytest::RoundTripProblem(std::string(std::istreambuf_iterator<char>(in), {}))) << entry.path();
    inputs++;
  }
  // An empty directory would otherwise let the test pass without trying anything.
  EXPECT_GT(inputs, 0);
}

}  // namespace
