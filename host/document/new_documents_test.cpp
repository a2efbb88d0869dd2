// New documents and plain-text import: the page and its automatic text box
// come from the settings, bad settings are refused, and a file goes into a
// text box character for character, line ends as CR, tags left as text.
#include <gtest/gtest.h>

#include <string>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/document/model.h"
#include "host/document/new_documents.h"
#include "host/files/files.h"
#include "host/testkit/temp_drives.h"
#include "support/box_record.h"

using namespace vyhost;

namespace {

class NewDocumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStandIn();
    ASSERT_TRUE(drives_.Map("C"));
  }
  void TearDown() override {
    // Both checks must come before the reset, so that they see the state the test left.
    EXPECT_EQ(std::vector<std::string>{}, Misuses());
    EXPECT_EQ(std::vector<std::string>{}, LiveObjects());
    ResetStandIn();
  }

  HostDocument NewLetterDocument() {
    HostDocSettings settings = 0;
    EXPECT_EQ(0, HostNewDocumentSettings(612 * kFixedOne, 792 * kFixedOne, 36 * kFixedOne,
                                         36 * kFixedOne, 36 * kFixedOne, 36 * kFixedOne, 1, 0, 1,
                                         12 * kFixedOne, 1, 1, 0, &settings));
    HostString name = MakeString(u"Log");
    HostDocument document = kNoDocument;
    EXPECT_EQ(0, HostNewDocument(0, name, 0x58444F43, settings, &document));
    HostDisposeString(name);
    // The document no longer needs its settings once made; leaving them would show up among the
    // live objects in TearDown.
    HostDisposeDocumentSettings(settings);
    return document;
  }

  std::u16string ImportText(const std::string& bytes) {
    drives_.Write("C:\\in.txt", bytes);
    // A new document for each call gives every import an empty story, so the returned units come
    // from this file alone.
    HostDocument document = NewLetterDocument();
    HostItem box = doc::FindDocument(document)->spreads[0].items[0];
    HostFileRef ref = 0;
    EXPECT_EQ(0, HostNewFileRef(&ref));
    EXPECT_TRUE(SetFileRefPath(ref, "C:\\in.txt"));
    // Starts at -1 so that the 0 expected below proves the call wrote it.
    int32_t result = -1;
    EXPECT_EQ(0, HostImportFileIntoBox(box, ref, kImportPlainText, 0, &result));
    EXPECT_EQ(0, result);
    HostDisposeFileRef(ref);
    return doc::FindStory(doc::FindItem(box)->story)->units;
  }

  TempDrives drives_;
};

TEST_F(NewDocumentsTest, NewDocumentHasItsPageAndAnAutomaticTextBoxInsideTheMargins) {
  HostDocument document = NewLetterDocument();
  ASSERT_NE(kNoDocument, document);
  EXPECT_EQ(document, doc::CurrentDocument());
  EXPECT_NE(0, HostGetCurrentDocWindow());
  const doc::Document* d = doc::FindDocument(document);
  EXPECT_EQ("Log", d->name);
  ASSERT_EQ(1u, d->spreads.size());
  EXPECT_EQ((std::array<Fixed, 4>{0, 0, 792 * kFixedOne, 612 * kFixedOne}), d->spreads[0].pages[0].rect);
  ASSERT_EQ(1u, d->spreads[0].items.size());
  const doc::Item* box = doc::FindItem(d->spreads[0].items[0]);
  EXPECT_TRUE(box->IsText());
  EXPECT_TRUE(box->rec[BOXREC_TEXT_FLAGS] & kAutoTextBoxBit);
  // Edges are top, left, bottom, right: 792 - 36 = 756 and 612 - 36 = 576.
  EXPECT_EQ((std::array<Fixed, 4>{36 * kFixedOne, 36 * kFixedOne, 756 * kFixedOne, 576 * kFixedOne}),
            doc::ItemRect(*box));
}

TEST_F(NewDocumentsTest, SettingsThatLeaveNoPageAreRefused) {
  // A nonzero start shows that a refused call clears the id; the margins of 36 + 36 use up the
  // whole 72.
  HostDocSettings settings = 7;
  EXPECT_EQ(kParamErr, HostNewDocumentSettings(72 * kFixedOne, 72 * kFixedOne, 36 * kFixedOne,
                                               36 * kFixedOne, 36 * kFixedOne, 36 * kFixedOne, 1,
                                               0, 1, 0, 1, 1, 0, &settings));
  EXPECT_EQ(0u, settings);
}

TEST_F(NewDocumentsTest, PlainTextImportTakesCharactersAsTheyAre) {
  struct Case {
    std::string bytes;
    std::u16string text;
  };
  // Literals are split after some escapes because a following "a" or "A" would be read as another
  // hex digit. The last case passes its length, 8, since its zero bytes would otherwise end the
  // string early. In the second, the stray FF becomes one replacement character.
  const Case cases[] = {
      {"\xEF\xBB\xBF\xE2\x80\xA2" "a<B>b\r\nc\nd\re", u"\u2022a<B>b\rc\rd\re"},
      {"\xEF\xBB\xBF\xF0\x9F\x98\x80\xFF", u"\U0001F600\uFFFD"},
      {"caf\xE9 \x93q\x94", u"caf\u00E9 \u201Cq\u201D"},
      {std::string("\xFF\xFE" "A\0\r\0\n\0", 8), u"A\r"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, ImportText(c.bytes));
}

TEST_F(NewDocumentsTest, ImportOfAMissingFileOrAnotherKindFails) {
  HostDocument document = NewLetterDocument();
  HostItem box = doc::FindDocument(document)->spreads[0].items[0];
  HostFileRef ref = 0;
  ASSERT_EQ(0, HostNewFileRef(&ref));
  ASSERT_TRUE(SetFileRefPath(ref, "C:\\missing.txt"));
  int32_t result = 0;
  EXPECT_EQ(kFileNotFoundErr, HostImportFileIntoBox(box, ref, kImportPlainText, 0, &result));
  // Kind 0 takes the picture path, which refuses a text box before it opens the file, so the
  // missing file plays no part.
  EXPECT_EQ(kParamErr, HostImportFileIntoBox(box, ref, 0, 0, &result));
  HostDisposeFileRef(ref);
  EXPECT_TRUE(doc::FindStory(doc::FindItem(box)->story)->units.empty());
}

}  // namespace
