// What the tests of the list handlers share: a table of tagged texts, each
// read by a fresh reader into an emptied story, with the events expected
// and a description of what the reader state or the story holds after it.
#pragma once
#include <string>
#include <vector>

#include "tags/tag_story_test_support.h"

namespace tagtest {

class TagListTest : public TagStoryTest {
 protected:
  struct Case {
    std::string tagged;
    std::string out;
    std::vector<std::string> events;
  };

  // A fresh reader state and an empty story.
  void Restart() {
    DisposeTagReader(state_.get());
    *state_ = TagReaderState{};
    vyhost::doc::Story& s = *vyhost::doc::FindStory(story_);
    s.units.clear();
    s.kinds.clear();
    s.runs.clear();
    s.paras.assign(1, {});
    s.selStart = s.selEnd = 0;
    position_ = 0;
  }

  template <class Describe>
  void Check(const std::vector<Case>& cases, Describe describe) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.tagged);
      Restart();
      EXPECT_EQ(c.events, Feed(c.tagged));
      EXPECT_EQ(c.out, describe());
    }
  }

  static std::string Text(const UChar* units) {
    std::string out;
    for (; *units; units++) out += (char)UCharCode(*units);
    return out;
  }
};

}  // namespace tagtest
