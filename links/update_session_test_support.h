// The fixture of the field-text and global-field tests: a snapshot source
// and data descriptor (data/snapshot_test_support.h), a stand-in document
// of one spread with a text box "t", and an update session on it.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "data/snapshot_test_support.h"
#include "host/document/document_json.h"
#include "host/document/model.h"
#include "host/testkit/document_builder.h"
#include "links/link_settings.h"
#include "links/update_session.h"

class UpdateSessionTest : public SnapshotTest {
 protected:
  void SetUp() override {
    SnapshotTest::SetUp();
    ResetLinkSettings();
  }
  void TearDown() override {
    EndUpdateSession(&session_);
    ResetLinkSettings();
    SnapshotTest::TearDown();
  }

  // A document of a spread of pages with the text box on the first, and a
  // new session on it; prepare runs on the document before the session.
  template <typename Prepare>
  void LoadDocument(int pages, const std::string& text, Prepare prepare) {
    EndUpdateSession(&session_);
    vytest::DocBuilder b;
    b.Spread(pages);
    b.Add(vytest::TextBox("t", vytest::Rect(0, 0, 400, 400))).Story({"t"}, text);
    doc_ = b.Load();
    vyhost::doc::SetCurrentDocument(doc_);
    prepare();
    box_ = vytest::Named(doc_, "t");
    story_ = vyhost::doc::FindItem(box_)->story;
    EXPECT_EQ(1, BeginUpdateSession(&session_, descriptor_, doc_));
  }
  int32_t Length() { return vyhost::doc::FindStory(story_)->Length(); }
  std::string Story() { return vyhost::doc::StoryNotation(story_); }

  HostDocument doc_ = kNoDocument;
  HostItem box_ = 0;
  HostStory story_ = 0;
  UpdateSession* session_ = nullptr;
};
