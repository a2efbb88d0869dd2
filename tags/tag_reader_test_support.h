// What the reader's tests share: a zero-filled state, the test tag parser,
// and the events of a whole text written as one line each, "TEXT a b",
// "ERROR 12", "TEXT_BOX_END +47" (a problem that rides with an event).
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/testkit/plugin_test.h"
#include "tags/tag_reader.h"
#include "tags/tag_test_parser.h"

namespace tagtest {

inline const char* EventName(TagEventKind kind) {
  switch (kind) {
    case TAGEVENT_NONE: return "NONE";
    case TAGEVENT_ERROR: return "ERROR";
    case TAGEVENT_START: return "START";
    case TAGEVENT_TEXT: return "TEXT";
    case TAGEVENT_END_PARA_STYLE_DEF: return "END_PARA_STYLE_DEF";
    case TAGEVENT_PARA_STYLE: return "PARA_STYLE";
    case TAGEVENT_TEXT_BOX: return "TEXT_BOX";
    case TAGEVENT_TEXT_BOX_END: return "TEXT_BOX_END";
    case TAGEVENT_TABLE: return "TABLE";
    case TAGEVENT_TABLE_END: return "TABLE_END";
    case TAGEVENT_ROW: return "ROW";
    case TAGEVENT_ROW_END: return "ROW_END";
    case TAGEVENT_CELL: return "CELL";
    case TAGEVENT_CELL_END: return "CELL_END";
    case TAGEVENT_END: return "END";
    default: return "OTHER";
  }
}

// A run as text: ASCII as it is, anything else as \uXXXX.
inline std::string RunText(const TagReaderState* state) {
  std::string out;
  for (int16_t k = 0; k < state->runLength; k++) {
    int32_t u = UCharCode(state->run[k]);
    if (u >= 0x20 && u < 0x7F) {
      out += (char)u;
    } else {
      char hex[12];
      snprintf(hex, sizeof hex, "\\u%04X", (unsigned)u);
      out += hex;
    }
  }
  return out;
}

inline std::string DescribeEvent(const TagReaderState* state) {
  std::string line = EventName(state->pending);
  if (state->pending == TAGEVENT_TEXT) line += " " + RunText(state);
  if (state->pending == TAGEVENT_ERROR) line += " " + std::to_string(state->problem);
  else if (state->problem != TAGPROBLEM_NONE) line += " +" + std::to_string(state->problem);
  return line;
}

class TagReaderTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    state_ = std::make_unique<TagReaderState>();
  }
  void TearDown() override {
    DisposeTagReader(state_.get());
    state_.reset();
    PluginTest::TearDown();
  }

  void Install() {
    state_->parseTag = ParseTestTag;
    state_->parsePrefix = usePrefixParser_ ? ParseTestPrefix : nullptr;
  }

  // Every event after START up to and including END (or until a stop
  // limit, so a reader that never ends fails instead of hanging).
  std::vector<std::string> Drain(int limit = 100000) {
    std::vector<std::string> events;
    while ((int)events.size() < limit) {
      ReadTaggedTextEvents(state_.get());
      events.push_back(DescribeEvent(state_.get()));
      if (state_->pending == TAGEVENT_END) break;
    }
    return events;
  }

  // Opens a full session on the text (8-bit Windows Latin, tags on).
  std::vector<std::string> Read(const std::string& text, TagReaderOptions options = TAGREAD_TAGS_ON) {
    text_ = text;
    StartTagReaderOnBytes(state_.get(), options, (const uint8_t*)text_.data(), 0,
                          (int32_t)text_.size(), kNoDocument);
    Install();
    EXPECT_EQ(TAGEVENT_START, state_->pending);
    return Drain();
  }

#if VY_HOST != 6
  // A nested open of UTF-16 text, as for each field value.
  std::vector<std::string> Reread(const std::u16string& text, TagReaderOptions options = TAGREAD_TAGS_ON) {
    unicode_ = text;
    ReopenTagReaderOnUnicode(state_.get(), options, (const UChar*)unicode_.data(), 0,
                             (int32_t)unicode_.size());
    Install();
    return Drain();
  }
#endif

  std::unique_ptr<TagReaderState> state_;
  std::string text_;
  std::u16string unicode_;
  bool usePrefixParser_ = true;
};

}  // namespace tagtest
