// Helpers of the link tests: link records and their codes in the story
// notation of the stand-in's documents, stories read back as notation, and
// a stand-in document whose current box and selection a test sets.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "data/link_record.h"
#include "host/document/document_json.h"
#include "host/document/model.h"
#include "host/testkit/document_builder.h"
#include "host/testkit/plugin_test.h"
#include "links/link_settings.h"
#include "support/ustr.h"

namespace vytest {

inline LinkRecord MakeLink(const std::u16string& key, int32_t keySource = KEY_FROM_LINK,
                           const std::u16string& field = u"Price") {
  LinkRecord link;
  ClearLinkRecord(&link);
  UStrCopyN(link.key, kLinkKeyUnits, key.data(), (int32_t)key.size());
  UStrCopyN(link.fieldName, kLinkFieldNameUnits, field.data(), (int32_t)field.size());
  link.keySource = keySource;
  return link;
}

// The link's code as the story notation writes marker data.
inline std::string CodeNotation(const LinkRecord& link) {
  uint8_t code[kMaxLinkCodeBytes];
  int32_t length = 0;
  EXPECT_EQ(1, EncodeLinkRecord(&link, code, kMaxLinkCodeBytes, &length));
  return vyhost::doc::DataNotation(code, (size_t)length);
}

// A whole selection link in the notation: start marker, text, end marker.
inline std::string LinkNotation(const std::string& text, const LinkRecord& link) {
  return "{link}" + text + "{/link " + CodeNotation(link) + "}";
}

inline std::string StoryOf(HostItem box) {
  const vyhost::doc::Item* item = vyhost::doc::FindItem(box);
  return item ? vyhost::doc::StoryNotation(item->story) : "";
}

inline vyhost::doc::Story* StoryModel(HostItem box) {
  const vyhost::doc::Item* item = vyhost::doc::FindItem(box);
  return item ? vyhost::doc::FindStory(item->story) : nullptr;
}

inline void Select(HostItem box, int32_t start, int32_t end) {
  vyhost::doc::Story* s = StoryModel(box);
  ASSERT_NE(nullptr, s);
  s->selStart = start;
  s->selEnd = end;
  vyhost::doc::SetCurrentBoxId(box);
}

inline std::pair<int32_t, int32_t> Selection(HostItem box) {
  vyhost::doc::Story* s = StoryModel(box);
  return s ? std::make_pair(s->selStart, s->selEnd) : std::make_pair(-1, -1);
}

inline std::u16string Key(const LinkRecord& link) { return std::u16string(link.key); }

class LinkTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    ResetLinkSettings();
  }
  void TearDown() override {
    ResetLinkSettings();
    PluginTest::TearDown();
  }

  // One page with one text box "t" holding the story text.
  HostItem OneTextBox(const std::string& text) {
    DocBuilder b;
    b.Add(TextBox("t", Rect(0, 0, 400, 400))).Story({"t"}, text);
    doc_ = b.Load();
    return Named(doc_, "t");
  }

  HostDocument doc_ = kNoDocument;
};

}  // namespace vytest
