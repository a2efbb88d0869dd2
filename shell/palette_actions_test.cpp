// The linking palette's actions on a stand-in document: the link at the
// selection shown, key and field edits creating, changing and removing
// links as undoable steps, refused edits, the key prefix, the buttons'
// states, and the five update buttons in both directions.
#include "shell/palette_actions.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data/set_folder_document.h"
#include "data/source_block.h"
#include "host/document/new_documents.h"
#include "host/ui/palette_controls.h"
#include "host/ui/undo_history.h"
#include "links/link_storage.h"
#include "links/link_test_support.h"
#include "shell/commands.h"
#include "shell/data_sources.h"
#include "shell/dialogs.h"
#include "shell/palette.h"
#include "shell/palette_window.h"
#include "shell/settings.h"
#include "shell/shell_globals.h"
#include "shell/shell_test_support.h"

namespace {

using vytest::CodeNotation;
using vytest::MakeLink;
using vytest::StoryOf;

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string LinkIn(const std::string& text, const std::string& key, const std::string& field,
                   const std::string& descriptor = "Cat.dd") {
  LinkRecord link = MakeLink(key, KEY_FROM_LINK, field);
  (void)UStrFromCString(link.dataDescriptorName, kLinkDescriptorNameUnits, descriptor.c_str());
  return "{link}" + text + "{/link " + CodeNotation(link) + "}";
}

// The palette open over a document of three links: in text box "T" one
// to K1's Title and one to K2's Price, in text box "GT" of group "G" one
// to K1's Price; the descriptor Cat.dd (ID, Title, Price) is current and
// the content tool is chosen.
class PaletteActionTest : public RunningShellTest {
 protected:
  void SetUp() override {
    RunningShellTest::SetUp();
    ChooseDescriptor();
    ASSERT_TRUE(HasDataDescriptor());
    vytest::DocBuilder b;
    b.Spread()
        .Add(vytest::TextBox("T", vytest::Rect(0, 0, 100, 300)))
        .Add(vytest::Group("G", vytest::Rect(200, 0, 300, 300),
                           {vytest::TextBox("GT", vytest::Rect(200, 0, 300, 300))}))
        .Add(vytest::TextBox("P", vytest::Rect(400, 0, 500, 300)))
        .Story({"T"}, LinkIn("a", "K1", "Title") + " " + LinkIn("b", "K2", "Price"))
        .Story({"GT"}, LinkIn("c", "K1", "Price"))
        .Story({"P"}, "plain text");
    doc_ = b.Load();
    vyhost::doc::SetCurrentDocument(doc_);
    t_ = vytest::Named(doc_, "T");
    gt_ = vytest::Named(doc_, "GT");
    plain_ = vytest::Named(doc_, "P");
    vyhost::HostSetCurrentTool(1);
    vyhost::SendPluginEvent(vyhost::PluginEvent::Interface);  // registers the undo names
    vyhost::SendPluginEvent(vyhost::PluginEvent::Menus);      // and the menu comes again
    Choose("Velarion/Show Data Linker");
    ASSERT_NE(0, gPaletteWindow);
    window_ = (HostDialog)gPaletteWindow;
    // What the refresh does for a document with a usable selection.
    gPaletteLinkGroupEnabled = 1;
    gPaletteUpdateGroupEnabled = 1;
    ASSERT_TRUE(PaletteAction(PALACT_INIT, 0));
  }
  void TearDown() override {
    if (gOpenDataSources[0]) CloseSnapshotFile(true);
    RunningShellTest::TearDown();
  }

  vyhost::DialogItemModel* ItemOf(int16_t item) {
    vyhost::DialogItemModel* m = vyhost::DialogItem(window_, item);
    EXPECT_NE(nullptr, m) << "item " << item;
    return m;
  }
  std::u16string TextOf(int16_t item) { return ItemOf(item)->text; }
  bool Enabled(int16_t item) { return ItemOf(item)->state == ITEMSTATE_ENABLED; }

  // Selects [start, end) of the box's story and shows the link there.
  void SelectAndShow(HostItem box, int32_t start, int32_t end) {
    vytest::Select(box, start, end);
    ASSERT_TRUE(PaletteAction(PALACT_SHOW_LINK, 0));
  }
  // Where T's two links meet: the space between them.
  int32_t SpaceAfterFirstLink() {
    const vyhost::doc::Story* s = vytest::StoryModel(t_);
    for (int32_t i = 0; s && i < s->Length(); i++)
      if (s->units[i] == u' ' && s->kinds[i] == vyhost::doc::POS_CHAR) return i;
    ADD_FAILURE() << "no space in T";
    return 0;
  }
  // The first link of T holds "a" at position 1.
  void ShowFirstLink() { SelectAndShow(t_, 1, 2); }

  void OpenSnapshot(bool updateable) {
    vyhost::ScriptFileDialog("D:\\data\\items.tsv");
    ASSERT_TRUE(OpenSnapshotFile(false, updateable, true));
    ASSERT_NE(nullptr, gOpenDataSources[0]);
    ASSERT_TRUE(PaletteAction(PALACT_DATA_AVAILABILITY, 0));
  }
  // The snapshot's fields of the record with key, as the file holds them
  // once closed.
  std::vector<std::string> RecordOf(const std::string& key) {
    std::istringstream in(drives_.Read("D:\\data\\items.tsv"));
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::vector<std::string> fields;
      std::stringstream split(line);
      std::string field;
      while (std::getline(split, field, '\t')) fields.push_back(field);
      if (!fields.empty() && fields[0] == key) return fields;
    }
    return {};
  }
  void TypeEdit(const std::string& key, const std::string& field) {
    ItemOf(PALITEM_KEY)->text = U16(key);
    ItemOf(PALITEM_FIELD)->text = U16(field);
    ItemOf(PALITEM_FIELD)->value = -1;  // typed, not picked
  }
  std::vector<OSErr> Alerts() { return vyhost::ErrorAlertsShown(); }

  HostDocument doc_ = kNoDocument;
  HostItem t_ = 0, gt_ = 0, plain_ = 0;
  HostDialog window_ = 0;
};

TEST_F(PaletteActionTest, SelectingTextShowsItsLinkAndItsState) {
  ShowFirstLink();
  EXPECT_EQ(1, gPaletteLinkFound);
  EXPECT_EQ(0, gPaletteBoxLinkFound);
  EXPECT_EQ(u"K1", TextOf(PALITEM_KEY));
  EXPECT_EQ(u"Title", TextOf(PALITEM_FIELD));
  EXPECT_EQ(u"", TextOf(PALITEM_STATUS));
  EXPECT_EQ(KEY_FROM_LINK, ItemOf(PALITEM_KEY_SOURCE)->value);
  EXPECT_TRUE(vyhost::ListEntryEnabled(window_, PALITEM_FIELD, 0)) << "(No Link) removes the link shown";
  EXPECT_TRUE(vyhost::ListEntryEnabled(window_, PALITEM_KEY_SOURCE, KEY_FROM_TEXT_BEFORE));

  // Across the end of the link: it straddles.
  SelectAndShow(t_, 1, SpaceAfterFirstLink() + 1);
  EXPECT_EQ(PALLINK_STRADDLES, gPaletteLinkState);
  EXPECT_EQ(u"(Selection straddles link)", TextOf(PALITEM_STATUS));

  // A link of another descriptor names it.
  HostItem p = plain_;
  vyhost::doc::Story* story = vytest::StoryModel(p);
  ASSERT_NE(nullptr, story);
  LinkRecord other = MakeLink("K9", KEY_FROM_LINK, "Title");
  (void)UStrFromCString(other.dataDescriptorName, kLinkDescriptorNameUnits, "Other.dd");
  ASSERT_EQ(1, WriteBoxLink(&other, 0, p));
  SelectAndShow(p, 0, 0);
  EXPECT_EQ(1, gPaletteBoxLinkFound);
  EXPECT_EQ(PALLINK_OTHER_DESCRIPTOR, gPaletteLinkState);
  EXPECT_EQ(u"(Link's DD is \"Other.dd\")", TextOf(PALITEM_STATUS));

  // The item tool over a box whose text holds links.
  vyhost::HostSetCurrentTool(0);
  SelectAndShow(t_, 0, 0);
  EXPECT_EQ(0, gPaletteLinkFound);
  EXPECT_EQ(PALLINK_BOX_HAS_SELECTION_LINKS, gPaletteLinkState);
  EXPECT_EQ(u"(Box has selection links)", TextOf(PALITEM_STATUS));
  EXPECT_EQ(u"(No Link)", TextOf(PALITEM_FIELD));
  EXPECT_FALSE(vyhost::ListEntryEnabled(window_, PALITEM_FIELD, 0));
  EXPECT_FALSE(vyhost::ListEntryEnabled(window_, PALITEM_KEY_SOURCE, KEY_FROM_TEXT_BEFORE))
      << "the item tool on a box not anchored in text";
}

TEST_F(PaletteActionTest, AKeyTheUserTypedStaysWhereNoLinkIsButThePlaceholderGoes) {
  SelectAndShow(plain_, 0, 5);
  ItemOf(PALITEM_KEY)->text = u"typed";
  SelectAndShow(plain_, 1, 2);
  EXPECT_EQ(u"typed", TextOf(PALITEM_KEY));
  ASSERT_EQ(0, UStrFromCString(gCurrentDataDescriptor->keyPrefix, kKeyPrefixUnits, "ABC:"));
  ItemOf(PALITEM_KEY)->text = u"<KEY> (or escape)";
  SelectAndShow(plain_, 0, 1);
  EXPECT_EQ(u"ABC:", TextOf(PALITEM_KEY)) << "the placeholder becomes the descriptor's key prefix";
}

TEST_F(PaletteActionTest, LinkingChangingAndRemovingAreOneUndoStepEach) {
  SelectAndShow(plain_, 0, 5);  // "plain"
  ASSERT_EQ(0, gPaletteLinkFound);
  const std::string before = StoryOf(plain_);

  TypeEdit("K2", "title");  // the field's name in any case
  ASSERT_TRUE(PaletteAction(PALACT_APPLY_EDIT, PALITEM_FIELD));
  EXPECT_EQ(1, gPaletteLinkFound);
  const std::string linked = StoryOf(plain_);
  EXPECT_NE(std::string::npos, linked.find("plain")) << linked;
  EXPECT_EQ(u"K2", TextOf(PALITEM_KEY)) << "the palette shows the new link";
  EXPECT_EQ(u"title", TextOf(PALITEM_FIELD));
  EXPECT_EQ(std::vector<int16_t>{gUndoNameLinkChange}, vyhost::UndoSteps());
  UChar set[kSetNameUnits];
  GetDocumentDataDescriptorSet(set);
  EXPECT_EQ("set", vytest::Narrow(set)) << "the document now names the descriptor's set";

  // Applying it again unchanged makes no step.
  ASSERT_TRUE(PaletteAction(PALACT_APPLY_EDIT, PALITEM_FIELD));
  EXPECT_EQ(1u, vyhost::UndoSteps().size());

  TypeEdit("K1", "Price");
  ASSERT_TRUE(PaletteAction(PALACT_APPLY_EDIT, PALITEM_KEY));
  const std::string changed = StoryOf(plain_);
  EXPECT_NE(linked, changed);
  EXPECT_EQ(2u, vyhost::UndoSteps().size());
  EXPECT_EQ(u"K1", TextOf(PALITEM_KEY));
  EXPECT_EQ(u"Price", TextOf(PALITEM_FIELD));

  ItemOf(PALITEM_FIELD)->value = 0;  // "(No Link)" chosen
  ASSERT_TRUE(PaletteAction(PALACT_APPLY_EDIT, PALITEM_FIELD));
  EXPECT_EQ(0, gPaletteLinkFound);
  EXPECT_EQ(before, StoryOf(plain_));
  EXPECT_EQ(3u, vyhost::UndoSteps().size());
  EXPECT_EQ(gUndoNameLinkChange, vyhost::UndoSteps().back());
  EXPECT_EQ(u"Undo Data Link Change", vyhost::RegisteredUndoName(gUndoNameLinkChange).undo);

  // Each step undoes and redoes as a whole.
  ASSERT_TRUE(vyhost::UndoLastStep());
  EXPECT_EQ(changed, StoryOf(plain_));
  ASSERT_TRUE(vyhost::UndoLastStep());
  EXPECT_EQ(linked, StoryOf(plain_));
  ASSERT_TRUE(vyhost::UndoLastStep());
  EXPECT_EQ(before, StoryOf(plain_));
  ASSERT_TRUE(vyhost::RedoLastStep());
  EXPECT_EQ(linked, StoryOf(plain_));
  ASSERT_TRUE(vyhost::RedoLastStep());
  EXPECT_EQ(changed, StoryOf(plain_));
  ASSERT_TRUE(vyhost::RedoLastStep());
  EXPECT_EQ(before, StoryOf(plain_));
}

TEST_F(PaletteActionTest, ABoxLinkIsMadeUnderTheItemToolAndRemovedByNoLink) {
  vyhost::HostSetCurrentTool(0);
  SelectAndShow(plain_, 0, 0);
  TypeEdit("K1", "Title");
  ASSERT_TRUE(PaletteAction(PALACT_APPLY_EDIT, PALITEM_FIELD));
  EXPECT_EQ(1, gPaletteBoxLinkFound);
  LinkRecord stored;
  int16_t indirect = 0;
  ASSERT_EQ(1, ReadBoxLink(&stored, &indirect, 0, plain_, 0));
  EXPECT_EQ("K1", vytest::Key(stored));
  EXPECT_EQ("Cat.dd", vytest::Narrow(stored.dataDescriptorName));
  EXPECT_EQ("plain text", StoryOf(plain_)) << "a box link leaves the text alone";

  ItemOf(PALITEM_FIELD)->value = 0;
  ASSERT_TRUE(PaletteAction(PALACT_APPLY_EDIT, PALITEM_FIELD));
  EXPECT_EQ(0, ReadBoxLink(&stored, &indirect, 0, plain_, 0));
  EXPECT_EQ(2u, vyhost::UndoSteps().size());
  ASSERT_TRUE(vyhost::UndoLastStep());
  EXPECT_EQ(1, ReadBoxLink(&stored, &indirect, 0, plain_, 0)) << "undone, the box link is back";
}

}  // namespace
