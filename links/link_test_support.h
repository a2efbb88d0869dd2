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

// The spacer of selection links in the story notation.
#if VY_HOST == 6
#define SP "\x1D"
#else
#define SP "{u 200B}"
#endif

typedef std::basic_string<UChar> UString;

// ASCII text as the build's text, and back.
inline UString U(const std::string& ascii) {
  UString out;
  for (char c : ascii) out += (UChar)(uint8_t)c;
  return out;
}
inline std::string Narrow(const UChar* s) {
  std::string out;
  for (; *s; s++) out += UCharCode(*s) < 0x100 ? (char)UCharCode(*s) : '?';
  return out;
}

inline LinkRecord MakeLinkOf(const UString& key, int32_t keySource = KEY_FROM_LINK,
                             const std::string& field = "Price") {
  LinkRecord link;
  ClearLinkRecord(&link);
  UStrCopyRun(link.key, kLinkKeyUnits, key.data(), (int32_t)key.size());
  UString f = U(field);
  UStrCopyRun(link.fieldName, kLinkFieldNameUnits, f.data(), (int32_t)f.size());
  link.keySource = keySource;
  return link;
}

inline LinkRecord MakeLink(const std::string& key, int32_t keySource = KEY_FROM_LINK,
                           const std::string& field = "Price") {
  return MakeLinkOf(U(key), keySource, field);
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

inline std::string Key(const LinkRecord& link) { return Narrow(link.key); }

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
