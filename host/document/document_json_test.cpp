// Loading and dumping documents: the fixture survives a round trip, and
// malformed documents are refused with a message, leaving nothing behind.
#include "host/document/document_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "host/core/standin.h"
#include "host/document/model.h"
#include "host/testkit/document_builder.h"

namespace {

using nlohmann::json;

class DocumentJsonTest : public ::testing::Test {
 protected:
  void SetUp() override { vyhost::ResetStandIn(); }
  void TearDown() override {
    EXPECT_EQ(std::vector<std::string>{}, vyhost::Misuses());
    vyhost::ResetStandIn();
  }
};

TEST_F(DocumentJsonTest, FixtureRoundTripsExactly) {
  std::string text = vytest::ReadFixture("catalogue.json");
  std::string error;
  HostDocument doc = vyhost::doc::LoadDocumentJson(text, &error);
  ASSERT_NE(kNoDocument, doc) << error;
  std::string dumped = vyhost::doc::DumpDocumentJson(doc);
  EXPECT_EQ(json::parse(text), json::parse(dumped));
  // The dump is canonical: loading it again gives the same text.
  HostDocument again = vyhost::doc::LoadDocumentJson(dumped, &error);
  ASSERT_NE(kNoDocument, again) << error;
  EXPECT_EQ(dumped, vyhost::doc::DumpDocumentJson(again));
}

TEST_F(DocumentJsonTest, StoryNotationKeepsMarkersAnchorsAndAttributes) {
  HostDocument doc = vytest::DocBuilder()
                         .Add(vytest::TextBox("t", vytest::Rect(0, 0, 100, 100)))
                         .Story({"t"}, "a{link}b{/link \\x00\\x7D}{marker 0x01020304}{c size=6}{page 5}{u D800}{{")
                         .Load();
  const vyhost::doc::Story* s = vyhost::doc::FindStory(vyhost::doc::FindItem(vytest::Named(doc, "t"))->story);
  // a, start marker, b, end marker + 2 data bytes, marker, page char, lone surrogate, brace
  ASSERT_EQ(10, s->Length());
  ASSERT_EQ(3u, s->markers.size());
  EXPECT_EQ(0x41495044u, s->markers[0].kind);
  EXPECT_EQ(2, s->markers[1].dataLength);
  EXPECT_EQ(0x7D, s->units[5]);
  EXPECT_EQ(0x01020304u, s->markers[2].kind);
  EXPECT_EQ(5, vyhost::doc::AttrsAt(*vyhost::doc::FindDocument(doc), *s, 7).pageKind);
  EXPECT_EQ(u'\xD800', s->units[8]);
  EXPECT_EQ(u'{', s->units[9]);
  EXPECT_EQ("a{link}b{/link \\x00\\x7D}{marker 0x01020304}{c size=6}{page 5}{u D800}{{",
            vyhost::doc::StoryNotation(s->id));
}

TEST_F(DocumentJsonTest, MalformedDocumentsAreRefused) {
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
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(kNoDocument, vyhost::doc::LoadDocumentJson(c.text, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  EXPECT_TRUE(vyhost::doc::DocumentIds().empty());
}

}  // namespace
