// The linking palette's actions on a stand-in document: the link at the
// selection shown, key and field edits creating, changing and removing
// links as undoable steps, refused edits, the key prefix, the buttons'
// states, and the five update buttons in both directions.
#include "shell/palette_actions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data/set_folder_document.h"
#include "data/source_block.h"
#include "host/document/new_documents.h"
#include "host/ui/palette_controls.h"
#include "host/document/undo_history.h"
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

// Widens byte by byte, which is right for plain ASCII only. The keys, fields and prompts passed
// through here are all ASCII.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Builds the story notation of one link: an opening marker, the linked text, and a closing marker
// that carries the record. LinkIn("a", "K1", "Title") gives "{link}a{/link ...}". The default
// descriptor name is that of the current descriptor; with another name the palette would report
// the link as belonging to a different descriptor.
std::string LinkIn(const std::string& text, const std::string& key, const std::string& field,
                   const std::string& descriptor = "Cat.dd") {
  // The key is stored in the link itself, not taken from text, so an empty key counts as missing
  // for links made this way. The descriptor name is written into the record afterwards and must be
  // in place before the notation is made.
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
  // The descriptor and the document must exist before the palette is opened and filled. An ASSERT
  // that fails here ends SetUp, and googletest then skips the test body but still runs TearDown.
  void SetUp() override {
    RunningShellTest::SetUp();
    ChooseDescriptor();
    ASSERT_TRUE(HasDataDescriptor());
    LoadDocument();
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
  // Run by SetUp and again by the test that needs a fresh document for each round. It sets every
  // item handle anew, since handles from a closed document no longer name anything in the new one.
  void LoadDocument() {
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
  }
  // The story's text without link markers, their data and spacers.
  std::string TextOfStory(HostItem box) {
    // A box without a story model yields an empty string. Only positions of the character kind
    // count, so marker positions drop out even though they have units too, and 0x200B, the
    // zero-width space, is skipped as a spacer. The cast to char suits the ASCII texts used here.
    const vyhost::doc::Story* s = vytest::StoryModel(box);
    std::string out;
    for (int32_t i = 0; s && i < s->Length(); i++)
      if (s->kinds[i] == vyhost::doc::POS_CHAR && s->units[i] != 0x200B) out += (char)s->units[i];
    return out;
  }
  // Closes a snapshot the test left open before the base class tears the shell down. Tests that
  // close it themselves leave slot 0 empty and pass by this. Slot 1, the on-line source, is not
  // looked at, so a test that fills it has to clear it.
  void TearDown() override {
    if (gOpenDataSources[0]) CloseSnapshotFile(true);
    RunningShellTest::TearDown();
  }

  // The result points into the dialog's own model, so writing through it changes what the
  // palette's actions read. Callers dereference it straight away, so the item must be one the
  // palette has; the expectation names the item if it does not.
  vyhost::DialogItemModel* ItemOf(int16_t item) {
    vyhost::DialogItemModel* m = vyhost::DialogItem(window_, item);
    EXPECT_NE(nullptr, m) << "item " << item;
    return m;
  }
  std::u16string TextOf(int16_t item) { return ItemOf(item)->text; }
  bool Enabled(int16_t item) { return ItemOf(item)->state == ITEMSTATE_ENABLED; }

  // Selects [start, end) of the box's story and shows the link there.
  void SelectAndShow(HostItem box, int32_t start, int32_t end) {
    // Setting the selection and telling the palette are separate steps. The palette's globals and
    // items are read right after this call, so the show action has to come last.
    vytest::Select(box, start, end);
    ASSERT_TRUE(PaletteAction(PALACT_SHOW_LINK, 0));
  }
  // Where T's two links meet: the space between them.
  int32_t SpaceAfterFirstLink() {
    // T's story is the first link, a space, then the second link. The kind is tested along with
    // the unit so that a marker position cannot be taken for the space. Callers add 1 to use the
    // result as an exclusive end, which puts the link's end marker and the space inside the
    // selection.
    const vyhost::doc::Story* s = vytest::StoryModel(t_);
    for (int32_t i = 0; s && i < s->Length(); i++)
      if (s->units[i] == u' ' && s->kinds[i] == vyhost::doc::POS_CHAR) return i;
    // ASSERT macros need a function returning void, so the failure is recorded here and 0 is
    // returned instead.
    ADD_FAILURE() << "no space in T";
    return 0;
  }
  // The first link of T holds "a" at position 1.
  void ShowFirstLink() { SelectAndShow(t_, 1, 2); }

  // Scripts the answer to the file dialog first, because opening asks for the file. The
  // availability action afterwards brings the status line and the direction items in line with the
  // open data; the update buttons are checked only after a link is shown again.
  void OpenSnapshot(bool updateable) {
    vyhost::ScriptFileDialog("D:\\data\\items.tsv");
    ASSERT_TRUE(OpenSnapshotFile(false, updateable, true));
    ASSERT_NE(nullptr, gOpenDataSources[0]);
    ASSERT_TRUE(PaletteAction(PALACT_DATA_AVAILABILITY, 0));
  }
  // The snapshot's fields of the record with key, as the file holds them
  // once closed (a rewritten file quotes them).
  std::vector<std::string> RecordOf(const std::string& key) {
    // Reads the file, not the open snapshot, so it must be called after CloseSnapshotFile. The
    // first line whose first field equals the key wins, and an unknown key gives an empty vector,
    // which callers catch by requiring three fields.
    std::istringstream in(drives_.Read("D:\\data\\items.tsv"));
    std::string line;
    while (std::getline(in, line)) {
      // getline splits at the line feed only, so the carriage return of a Windows line end would
      // otherwise stay on the last field and spoil comparisons of Price.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::vector<std::string> fields;
      std::stringstream split(line);
      std::string field;
      while (std::getline(split, field, '\t')) {
        // Quotes go only when both ends have one: "First" in quotes becomes First, and an unquoted
        // 1.50 stays. The size check keeps a lone quote character from counting as both ends,
        // which would ask for a length of 1 - 2.
        if (field.size() >= 2 && field.front() == '"' && field.back() == '"') field = field.substr(1, field.size() - 2);
        fields.push_back(field);
      }
      if (!fields.empty() && fields[0] == key) return fields;
    }
    return {};
  }
  // Writes the items only; nothing is applied until action 9 or 10 runs. The value matters as much
  // as the text, because 0 in the Field item means "(No Link)" whatever the text says.
  void TypeEdit(const std::string& key, const std::string& field) {
    ItemOf(PALITEM_KEY)->text = U16(key);
    ItemOf(PALITEM_FIELD)->text = U16(field);
    ItemOf(PALITEM_FIELD)->value = -1;  // typed, not picked
  }
  // The list grows as alerts appear, so tests note its size before an action and compare
  // afterwards.
  std::vector<OSErr> Alerts() { return vyhost::ErrorAlertsShown(); }

  HostDocument doc_ = kNoDocument;
  HostItem t_ = 0, gt_ = 0, plain_ = 0;
  HostDialog window_ = 0;
};

// Takes the palette through its link states by changing the selection, the box and then the tool.
// Each state is checked both in the globals and in what the user sees: the status text and which
// list entries can be chosen.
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
  // The selection starts inside the first link, at "a", and ends one past the space, so it covers
  // the link's end marker and text outside it.
  EXPECT_EQ(PALLINK_STRADDLES, gPaletteLinkState);
  EXPECT_EQ(u"(Selection straddles link)", TextOf(PALITEM_STATUS));

  // A link of another descriptor names it.
  HostItem p = plain_;
  vyhost::doc::Story* story = vytest::StoryModel(p);
  ASSERT_NE(nullptr, story);
  LinkRecord other = MakeLink("K9", KEY_FROM_LINK, "Title");
  (void)UStrFromCString(other.dataDescriptorName, kLinkDescriptorNameUnits, "Other.dd");
  ASSERT_EQ(1, WriteBoxLink(&other, 0, p));
  // An empty selection in text without a selection link falls back to the link on the box itself,
  // even with the content tool. That is why the box link flag is expected here.
  SelectAndShow(p, 0, 0);
  EXPECT_EQ(1, gPaletteBoxLinkFound);
  EXPECT_EQ(PALLINK_OTHER_DESCRIPTOR, gPaletteLinkState);
  EXPECT_EQ(u"(Link's DD is \"Other.dd\")", TextOf(PALITEM_STATUS));

  // The item tool over a box whose text holds links.
  vyhost::HostSetCurrentTool(0);
  // Under the item tool the box counts and not the text selection. T has no link of its own, so
  // none is found, but the two links in its text are still reported by the state.
  SelectAndShow(t_, 0, 0);
  EXPECT_EQ(0, gPaletteLinkFound);
  EXPECT_EQ(PALLINK_BOX_HAS_SELECTION_LINKS, gPaletteLinkState);
  EXPECT_EQ(u"(Box has selection links)", TextOf(PALITEM_STATUS));
  EXPECT_EQ(u"(No Link)", TextOf(PALITEM_FIELD));
  // Entry 0 is "(No Link)"; with no link shown there is nothing for it to remove.
  EXPECT_FALSE(vyhost::ListEntryEnabled(window_, PALITEM_FIELD, 0));
  EXPECT_FALSE(vyhost::ListEntryEnabled(window_, PALITEM_KEY_SOURCE, KEY_FROM_TEXT_BEFORE))
      << "the item tool on a box not anchored in text";
}

TEST_F(PaletteActionTest, AKeyTheUserTypedStaysWhereNoLinkIsButThePlaceholderGoes) {
  SelectAndShow(plain_, 0, 5);
  ItemOf(PALITEM_KEY)->text = u"typed";
  // Moving to another place without a link must not wipe a key that is typed but not yet applied.
  SelectAndShow(plain_, 1, 2);
  EXPECT_EQ(u"typed", TextOf(PALITEM_KEY));
  ASSERT_EQ(0, UStrFromCString(gCurrentDataDescriptor->keyPrefix, kKeyPrefixUnits, "ABC:"));
  // The capitals differ from the palette's own "<key> (or Escape)", so this also checks that the
  // placeholder is recognised in any case. If it were not, it would be kept like a typed key.
  ItemOf(PALITEM_KEY)->text = u"<KEY> (or escape)";
  SelectAndShow(plain_, 0, 1);
  EXPECT_EQ(u"ABC:", TextOf(PALITEM_KEY)) << "the placeholder becomes the descriptor's key prefix";
}

// Follows one piece of text through three edits: no link, K2's title, K1's Price, no link again.
// The story's notation is saved at each stage, so the undo and redo chain at the end can be
// compared with exact earlier states, link records included.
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
  // Comparing the whole list shows both that there is exactly one step and that it bears the link
  // change name, though the edit also named the descriptor's set in the document.
  EXPECT_EQ(std::vector<int16_t>{gUndoNameLinkChange}, vyhost::UndoSteps());
  UChar set[kSetNameUnits];
  GetDocumentDataDescriptorSet(set);
  EXPECT_EQ("set", vytest::Narrow(set)) << "the document now names the descriptor's set";

  // Applying it again unchanged makes no step.
  ASSERT_TRUE(PaletteAction(PALACT_APPLY_EDIT, PALITEM_FIELD));
  EXPECT_EQ(1u, vyhost::UndoSteps().size());

  // The selection still lies on the link just made, so this edit changes that link and does not
  // add a second one.
  TypeEdit("K1", "Price");
  ASSERT_TRUE(PaletteAction(PALACT_APPLY_EDIT, PALITEM_KEY));
  const std::string changed = StoryOf(plain_);
  EXPECT_NE(linked, changed);
  EXPECT_EQ(2u, vyhost::UndoSteps().size());
  EXPECT_EQ(u"K1", TextOf(PALITEM_KEY));
  EXPECT_EQ(u"Price", TextOf(PALITEM_FIELD));

  // Only the value is set; the text still reads Price. The chosen entry therefore has to win over
  // the text, and the link is removed instead of being applied again.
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

// The same edit action makes a different kind of link depending on the tool: with the item tool it
// is attached to the box, so the story's notation stays as it was.
TEST_F(PaletteActionTest, ABoxLinkIsMadeUnderTheItemToolAndRemovedByNoLink) {
  vyhost::HostSetCurrentTool(0);
  SelectAndShow(plain_, 0, 0);
  TypeEdit("K1", "Title");
  ASSERT_TRUE(PaletteAction(PALACT_APPLY_EDIT, PALITEM_FIELD));
  EXPECT_EQ(1, gPaletteBoxLinkFound);
  LinkRecord stored;
  int16_t indirect = 0;
  // ReadBoxLink gives 1 when the box has a link and 0 when it has none; the same call below shows
  // the link gone after removal and back after the undo.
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

// Checks both ways an edit is refused: silently before an update, and with an alert, a prompt or a
// corrected text when the user applied it. Neither may change the story or leave an undo step.
TEST_F(PaletteActionTest, RefusedEditsAreShownAndReportedAsFailures) {
  // Fields are in the order ID, Title, Price, so index 2 is Price. A repeating field needs an
  // occurrence such as #1 after its name, which the cases below rely on.
  gCurrentDataDescriptor->fields[2].flagsB |= FIELDB_REPEATING;  // Price repeats
  struct Case {
    const char* key;
    const char* field;
    int16_t alert;             // entry of the error list, 0: none
    const char* fieldShown;    // what the Field text holds after
    int32_t selStart, selEnd;  // of the Field text, -1: not set
  };
  // Nope is undeclared (5), Title#2 gives an occurrence to a field that does not repeat (8), and
  // Price#0 has an occurrence below 1 (6). Nope#2 gives 5 as well, so the name is checked before
  // the occurrence. An empty field brings back the prompt without an alert. Plain Price is
  // completed to Price#1 with positions 6 to 7, the digit, selected for the user to change.
  const Case cases[] = {
      {"K1", "Nope", 5, "Nope", 0, 0x7FFF},
      {"K1", "Title#2", 8, "Title#2", 0, 0x7FFF},
      {"K1", "Price#0", 6, "Price#0", 0, 0x7FFF},
      {"K1", "Nope#2", 5, "Nope#2", 0, 0x7FFF},
      {"K1", "", 0, "<field> (or Escape)", 0, 0x7FFF},
      {"K1", "Price", 0, "Price#1", 6, 7},
  };
  for (const Case& c : cases) {
    SelectAndShow(plain_, 0, 5);
    const std::string before = StoryOf(plain_);
    size_t alerts = Alerts().size();
    // Cleared in each round because the previous case left it at 1. The silent action must leave
    // it at 0, so the 1 found after action 9 can come from that action alone.
    gPaletteEditError = 0;
    TypeEdit(c.key, c.field);
    // Silently before an update: nothing is shown, nothing changes.
    EXPECT_TRUE(PaletteAction(PALACT_APPLY_BEFORE_UPDATE, PALITEM_UPDATE_LINK)) << c.field;
    EXPECT_EQ(alerts, Alerts().size()) << c.field;
    EXPECT_EQ(0, gPaletteEditError) << c.field;

    EXPECT_FALSE(PaletteAction(PALACT_APPLY_EDIT, PALITEM_FIELD)) << c.field;
    EXPECT_EQ(1, gPaletteEditError) << c.field;
    EXPECT_EQ(before, StoryOf(plain_)) << c.field;
    if (c.alert) {
      ASSERT_EQ(alerts + 1, Alerts().size()) << c.field;
      // The table holds places in the palette's error list; GetErrorNumber turns them into the
      // numbers the host's alerts report.
      EXPECT_EQ(GetErrorNumber(c.alert), Alerts().back()) << c.field;
    } else {
      EXPECT_EQ(alerts, Alerts().size()) << c.field;
    }
    EXPECT_EQ(U16(c.fieldShown), TextOf(PALITEM_FIELD)) << c.field;
    EXPECT_EQ(c.selStart, ItemOf(PALITEM_FIELD)->selectionStart) << c.field;
    EXPECT_EQ(c.selEnd, ItemOf(PALITEM_FIELD)->selectionEnd) << c.field;
    EXPECT_EQ(PALITEM_FIELD, vyhost::CurrentKeyboardFocus().item) << c.field;
  }
  EXPECT_EQ(u"You can't use this field, as it's not declared in the current data descriptor.",
            vyhost::RegisteredErrorText(GetErrorNumber(5)));
  // Covers all the cases at once, the silent runs included: a refused edit must not leave an empty
  // step in the undo history.
  EXPECT_TRUE(vyhost::UndoSteps().empty());

  // A missing key where the link takes it from the link.
  gPaletteEditError = 0;
  // The selection is still "plain" from the last case and the key source still says the key is in
  // the link, so an empty key is refused with a prompt and no link is made.
  TypeEdit("", "Title");
  EXPECT_FALSE(PaletteAction(PALACT_APPLY_EDIT, PALITEM_KEY));
  EXPECT_EQ(u"<key> (or Escape)", TextOf(PALITEM_KEY));
  EXPECT_EQ(PALITEM_KEY, vyhost::CurrentKeyboardFocus().item);
  // With the key taken from the text, an empty key is a key.
  ItemOf(PALITEM_KEY_SOURCE)->value = KEY_FROM_CONTENTS;
  TypeEdit("", "ID");
  EXPECT_TRUE(PaletteAction(PALACT_APPLY_EDIT, PALITEM_KEY));
  EXPECT_EQ(1, gPaletteLinkFound);

  // A link the selection straddles cannot change: the user is told and
  // the caller learns that nothing was applied.
  SelectAndShow(t_, 1, SpaceAfterFirstLink() + 1);
  const std::string before = StoryOf(t_);
  size_t alerts = Alerts().size();
  gPaletteEditError = 0;
  // The edit itself is valid, with a known key and field, so the refusal can only be due to the
  // straddling selection.
  TypeEdit("K2", "Title");
  EXPECT_FALSE(PaletteAction(PALACT_APPLY_EDIT, PALITEM_KEY));
  EXPECT_EQ(1, gPaletteEditError);
  ASSERT_EQ(alerts + 1, Alerts().size());
  EXPECT_EQ(GetErrorNumber(10), Alerts().back());
  EXPECT_EQ(before, StoryOf(t_));
  EXPECT_EQ(u"K1", TextOf(PALITEM_KEY)) << "the link is shown again";
}

// The typed key is split right after the separator: ABC:123 becomes the prefix "ABC:", kept in the
// descriptor, and the key "123", kept in the link. The palette joins them again for display, so
// applying the shown text must split to the same two parts and count as unchanged.
TEST_F(PaletteActionTest, ADeclaredSeparatorMakesTheKeysPrefix) {
  gCurrentDataDescriptor->modifiers.keyPrefixSeparator = ':';
  SelectAndShow(plain_, 0, 5);
  TypeEdit("ABC:123", "Title");
  ASSERT_TRUE(PaletteAction(PALACT_APPLY_EDIT, PALITEM_KEY));
  EXPECT_EQ("123", vytest::Key(gPaletteLink));
  EXPECT_EQ("ABC:", vytest::Narrow(gCurrentDataDescriptor->keyPrefix));
  EXPECT_EQ(u"ABC:123", TextOf(PALITEM_KEY)) << "shown with its prefix again";
  // Shown so, applying it again changes nothing.
  ASSERT_TRUE(PaletteAction(PALACT_APPLY_EDIT, PALITEM_KEY));
  EXPECT_EQ(1u, vyhost::UndoSteps().size());
  // A separator in first place gives an empty prefix.
  TypeEdit(":77", "Title");
  ASSERT_TRUE(PaletteAction(PALACT_APPLY_EDIT, PALITEM_KEY));
  EXPECT_EQ("77", vytest::Key(gPaletteLink));
  // The prefix becomes empty, not ":", so the separator is dropped when nothing stands before it,
  // and the earlier "ABC:" does not linger.
  EXPECT_EQ("", vytest::Narrow(gCurrentDataDescriptor->keyPrefix));
}

// The status line is 50 dialog units (100 pixels) wide: 16 characters of
// the host's system font, one short of "D:\data\items.tsv".
TEST_F(PaletteActionTest, TheStatusLineShowsTheSnapshotPathShortenedToItsWidth) {
  ShowFirstLink();
  OpenSnapshot(false);
  // The folder gives way while the drive and the file name stay: 17 characters become 16, just
  // within the line.
  EXPECT_EQ(u"D:\\...\\items.tsv", TextOf(PALITEM_DATA_STATUS));
  EXPECT_LE(TextOf(PALITEM_DATA_STATUS).size() * vyhost::kSystemFontAdvance, 100u);
  EXPECT_EQ(u"D:\\data\\items.tsv", ItemOf(PALITEM_DATA_STATUS)->help) << "the tip keeps the whole path";
}

// Goes from no open data to a read-only snapshot, then moves the selection, and checks after each
// step which buttons can be pressed. Availability depends on the open data, the link shown and its
// state, and the box the selection is in.
TEST_F(PaletteActionTest, ButtonsFollowTheLinkItsStateAndTheOpenData) {
  ShowFirstLink();
  EXPECT_FALSE(Enabled(PALITEM_UPDATE_SPREAD)) << "no data open";
  EXPECT_FALSE(Enabled(PALITEM_UPDATE_LINK));
  EXPECT_EQ(u"(No data snapshot open.)", TextOf(PALITEM_DATA_STATUS));
  EXPECT_FALSE(Enabled(PALITEM_DIRECTION_DOCUMENT));
  OpenSnapshot(false);
  EXPECT_TRUE(Enabled(PALITEM_DIRECTION_DOCUMENT));
  EXPECT_TRUE(Enabled(PALITEM_DIRECTION_DATA));
  // A changed setting reaches the items only when the availability action runs, hence the call
  // right after it.
  RecPutI16(SettingsRecord(), SETTINGS_DISABLE_INTERACTIVE_UPDATE, 1);
  ASSERT_TRUE(PaletteAction(PALACT_DATA_AVAILABILITY, 0));
  EXPECT_FALSE(Enabled(PALITEM_DIRECTION_DATA)) << "Data is offered only while interactive updates are allowed";
  RecPutI16(SettingsRecord(), SETTINGS_DISABLE_INTERACTIVE_UPDATE, 0);
  EXPECT_EQ(u"D:\\data\\items.tsv", ItemOf(PALITEM_DATA_STATUS)->help);
  // Shown again now that data is open, so the buttons are worked out from both the link and the
  // snapshot.
  ShowFirstLink();
  for (int16_t button : {PALITEM_UPDATE_SPREAD, PALITEM_UPDATE_KEY, PALITEM_UPDATE_BOX, PALITEM_UPDATE_LINK})
    EXPECT_TRUE(Enabled(button)) << button;
  EXPECT_FALSE(Enabled(PALITEM_UPDATE_GROUP)) << "T is in no group";
  EXPECT_EQ(29555, vyhost::ControlIcon(window_, PALITEM_UPDATE_LINK));
  EXPECT_EQ(u"Update the selected link only.", ItemOf(PALITEM_UPDATE_LINK)->help);
  // Remembers how often the icon was set, so the refresh below can be shown to skip an icon that
  // is already in place.
  int changes = vyhost::ControlIconChanges(window_, PALITEM_UPDATE_LINK);
  ASSERT_TRUE(PaletteAction(PALACT_REFRESH_BUTTONS, 0));
  EXPECT_EQ(changes, vyhost::ControlIconChanges(window_, PALITEM_UPDATE_LINK)) << "the same icon is not set again";

  SelectAndShow(t_, 1, SpaceAfterFirstLink() + 1);
  EXPECT_FALSE(Enabled(PALITEM_UPDATE_LINK)) << "the selection straddles the link";
  // A straddled link is still found and its key is known, so the key update stays usable while the
  // update of that single link does not.
  EXPECT_TRUE(Enabled(PALITEM_UPDATE_KEY));
  SelectAndShow(plain_, 0, 1);
  EXPECT_FALSE(Enabled(PALITEM_UPDATE_KEY)) << "no link shown";
  EXPECT_FALSE(Enabled(PALITEM_UPDATE_LINK));
  EXPECT_TRUE(Enabled(PALITEM_UPDATE_BOX));
  SelectAndShow(gt_, 1, 2);
  EXPECT_TRUE(Enabled(PALITEM_UPDATE_GROUP));
  EXPECT_EQ(29553, vyhost::ControlIcon(window_, PALITEM_UPDATE_GROUP));

  // The Data direction without an updateable destination open leaves
  // nothing to run.
  ItemOf(PALITEM_CREATE_RECORDS)->value = 1;
  // Choosing Data works even though this snapshot was opened read-only. Create-records can be used
  // only in this direction, and the reset below turns it off again.
  ASSERT_TRUE(PaletteAction(PALACT_DIRECTION, PALITEM_DIRECTION_DATA));
  EXPECT_EQ(PALDIR_DATA, gPaletteDirection);
  EXPECT_TRUE(Enabled(PALITEM_CREATE_RECORDS));
  EXPECT_EQ(ITEMSTATE_HIDDEN, ItemOf(PALITEM_ONLINE_WARNING)->state) << "a snapshot is not on-line";
  ASSERT_TRUE(PaletteAction(PALACT_RESET_DIRECTION, 0));
  EXPECT_EQ(PALDIR_DOCUMENT, gPaletteDirection);
  EXPECT_EQ(1, ItemOf(PALITEM_DIRECTION_DOCUMENT)->value);
  EXPECT_FALSE(Enabled(PALITEM_CREATE_RECORDS));
}

// The five buttons in both directions. The snapshot holds K1 (First,
// 1.50) and K2 (Second, 2.50); T links "a" to K1's Title and "b" to K2's
// Price, GT in group G links "c" to K1's Price.
TEST_F(PaletteActionTest, EachUpdateButtonWalksItsPartInBothDirections) {
  // One row serves two runs. The texts t and gt are expected after updating the document, and the
  // three record fields after updating the data; in each run the other side must stay unchanged.
  struct Case {
    int16_t button;
    bool inGroup;  // the selection in GT's link, else in T's first
    const char* t;
    const char* gt;
    // Record fields after the Data direction: K1 Title, K1 Price, K2 Price.
    const char* k1Title;
    const char* k1Price;
    const char* k2Price;
  };
  // From "a" in T, the link button touches "a" alone and the box button "a" and "b". From GT, the
  // group button reaches only "c". The key button follows K1 across boxes, so "a" and "c" change
  // while "b", which belongs to K2, stays. The spread button takes all three.
  const Case cases[] = {
      {PALITEM_UPDATE_LINK, false, "First b", "c", "a", "1.50", "2.50"},
      {PALITEM_UPDATE_BOX, false, "First 2.50", "c", "a", "1.50", "b"},
      {PALITEM_UPDATE_GROUP, true, "a b", "1.50", "First", "c", "2.50"},
      {PALITEM_UPDATE_KEY, false, "First b", "1.50", "a", "c", "2.50"},
      {PALITEM_UPDATE_SPREAD, false, "First 2.50", "1.50", "a", "c", "b"},
  };
  // Kept because the Data runs rewrite the file; each run starts from this content.
  const std::string original = drives_.Read("D:\\data\\items.tsv");
  for (const Case& c : cases) {
    for (int16_t direction : {PALDIR_DOCUMENT, PALDIR_DATA}) {
      SCOPED_TRACE("button " + std::to_string(c.button) + (direction == PALDIR_DATA ? " to data" : " to document"));
      // The snapshot as it was, without the index an earlier run made of it.
      std::filesystem::remove_all(drives_.Real("D:\\data"));
      drives_.Write("D:\\data\\items.tsv", original);
      // Updates replace the linked text, so each run needs a new document. The handles and the
      // selection are set again after it.
      vyhost::doc::CloseDocument(doc_);
      LoadDocument();
      // Only the Data direction writes to the snapshot, so only then is it opened for updating.
      OpenSnapshot(direction == PALDIR_DATA);
      ASSERT_TRUE(PaletteAction(PALACT_DIRECTION, direction == PALDIR_DATA ? PALITEM_DIRECTION_DATA
                                                                           : PALITEM_DIRECTION_DOCUMENT));
      if (c.inGroup)
        SelectAndShow(gt_, 1, 2);
      else
        ShowFirstLink();
      ASSERT_TRUE(Enabled(c.button));
      size_t steps = vyhost::UndoSteps().size();
      int walks = WalkDoneMessages();
      // Cleared first, so that the links bit found after the click was set by this update.
      gPaletteRefresh = 0;
      // Clicked: pending edits first (none here), then the update.
      vyhost::SendDialogMessage(window_, DLGMSG_ITEM, c.button, 1);
      EXPECT_EQ(walks + 1, WalkDoneMessages());
      EXPECT_EQ(PALREFRESH_LINKS, gPaletteRefresh & PALREFRESH_LINKS);
      ASSERT_EQ(steps + 1, vyhost::UndoSteps().size());
      EXPECT_EQ(gUndoNameUpdate, vyhost::UndoSteps().back());
      // Closed before the checks, because the file is compared only in its finished state;
      // TearDown then finds nothing left to close.
      CloseSnapshotFile(true);
      if (direction == PALDIR_DOCUMENT) {
        EXPECT_EQ(c.t, TextOfStory(t_));
        EXPECT_EQ(c.gt, TextOfStory(gt_));
        EXPECT_EQ(original, drives_.Read("D:\\data\\items.tsv"));
        // The whole walk is one step, so a single undo must bring back both boxes, even after the
        // spread and key updates that changed text in both.
        ASSERT_TRUE(vyhost::UndoLastStep());
        EXPECT_EQ("a b", TextOfStory(t_)) << "undone";
        EXPECT_EQ("c", TextOfStory(gt_)) << "undone";
      } else {
        EXPECT_EQ("a b", TextOfStory(t_));
        std::vector<std::string> k1 = RecordOf("K1"), k2 = RecordOf("K2");
        ASSERT_EQ(3u, k1.size()) << drives_.Read("D:\\data\\items.tsv");
        ASSERT_EQ(3u, k2.size());
        EXPECT_EQ(c.k1Title, k1[1]);
        EXPECT_EQ(c.k1Price, k1[2]);
        EXPECT_EQ(c.k2Price, k2[2]);
        // No link points to K2's Title, so it must survive every button; a changed value would
        // mean the update wrote to the wrong field.
        EXPECT_EQ("Second", k2[1]);
      }
    }
  }
}

// With this setting, applying an edit also presses an update button, and the update joins the
// edit's undo step instead of adding its own.
TEST_F(PaletteActionTest, WithUpdateOnEditANewLinkIsFilledAtOnceInTheSameStep) {
  RecPutI16(SettingsRecord(), SETTINGS_UPDATE_ON_LINK_EDIT, 1);
  OpenSnapshot(false);
  SelectAndShow(plain_, 0, 5);  // "plain"
  TypeEdit("K2", "Title");
  ASSERT_TRUE(PaletteAction(PALACT_APPLY_EDIT, PALITEM_FIELD));
  // The linked word "plain" is replaced by K2's Title, "Second", and the rest of the text stays.
  EXPECT_EQ("Second text", TextOfStory(plain_));
  ASSERT_FALSE(vyhost::PressedButtons().empty());
  EXPECT_EQ(PALITEM_UPDATE_LINK, vyhost::PressedButtons().back().item);
  EXPECT_EQ(std::vector<int16_t>{gUndoNameLinkChange}, vyhost::UndoSteps()) << "link and update: one step";
  ASSERT_TRUE(vyhost::UndoLastStep());
  EXPECT_EQ("plain text", StoryOf(plain_));

  // Inside a group the group update runs instead.
  ASSERT_TRUE(vyhost::RedoLastStep());
  SelectAndShow(gt_, 1, 2);
  TypeEdit("K2", "Price");
  ASSERT_TRUE(PaletteAction(PALACT_APPLY_EDIT, PALITEM_KEY));
  EXPECT_EQ(PALITEM_UPDATE_GROUP, vyhost::PressedButtons().back().item);
  EXPECT_EQ("2.50", TextOfStory(gt_));

  // Not from an update button, and not in the Data direction.
  size_t pressed = vyhost::PressedButtons().size();
  SelectAndShow(plain_, 7, 9);
  TypeEdit("K1", "Title");
  // The item is an update button here, not an edited field. The edit is applied but no further
  // button is pressed, since a clicked button runs its own update after the pending edits.
  ASSERT_TRUE(PaletteAction(PALACT_APPLY_EDIT, PALITEM_UPDATE_BOX));
  EXPECT_EQ(pressed, vyhost::PressedButtons().size());
}

// An on-line destination: its status line names the data source without
// the password, a warning is shown, and a declined question runs nothing.
TEST_F(PaletteActionTest, AnOnlineDestinationIsNamedWithoutItsPasswordAndAskedFirst) {
  // Owned by this test, while the slot in gOpenDataSources gets only the bare pointer. The slot
  // must be emptied before the test ends and the source is destroyed.
  auto online = std::make_unique<DataSource>();
  online->kind = 1;
  ASSERT_EQ(0, UStrFromCString(online->odbc.dataSourceName, kOdbcNameUnits, "DSN=Shop;UID=ann;PWD=secret;"));
  gOpenDataSources[1] = online.get();
  SetDataDestinationKind(1);
  RecPutI32(SettingsRecord(), SETTINGS_ONLINE_UPDATE_ALERT, 1);
  ASSERT_TRUE(PaletteAction(PALACT_DATA_AVAILABILITY, 0));
  ItemOf(PALITEM_DIRECTION_DATA)->value = 1;
  vyhost::SendDialogMessage(window_, DLGMSG_ITEM, PALITEM_DIRECTION_DATA, 1);
  EXPECT_EQ(PALDIR_DATA, gPaletteDirection);
  std::string status = vyhost::ToUtf8(TextOf(PALITEM_DATA_STATUS));
  // Only the beginning is compared, because the line may be shortened to its width. The password
  // is searched for separately, here and in the help text, which can hold more than the line
  // shows.
  EXPECT_EQ(0u, status.find("Online w/ODBC DSN \"DSN=Shop;UID=ann")) << status;
  EXPECT_EQ(std::string::npos, status.find("secret")) << status;
  EXPECT_EQ(std::string::npos, vyhost::ToUtf8(ItemOf(PALITEM_DATA_STATUS)->help).find("secret"));
  EXPECT_EQ(ITEMSTATE_ENABLED, ItemOf(PALITEM_ONLINE_WARNING)->state);

  ShowFirstLink();
  ASSERT_TRUE(Enabled(PALITEM_UPDATE_BOX));
  std::u16string asked;
  // Two scripted steps answer the question: the first copies the text of item 3, the second
  // cancels. The text is checked afterwards to show that the question matched the button pressed.
  vyhost::ScriptModalDialog(29650, {vyhost::InspectStep([&](HostDialog d) { asked = vyhost::DialogItem(d, 3)->text; }),
                                    vyhost::CancelStep()});
  int walks = WalkDoneMessages();
  vyhost::SendDialogMessage(window_, DLGMSG_ITEM, PALITEM_UPDATE_BOX, 1);
  EXPECT_EQ(u"Are you sure you want to update your on-line data with ALL the linked content in this box?", asked);
  EXPECT_EQ(walks, WalkDoneMessages()) << "declined: nothing ran";
  EXPECT_TRUE(vyhost::UndoSteps().empty());
  gOpenDataSources[1] = nullptr;  // never connected: nothing to close
}

// The hot key arrives as a private message with the place of the field in the list, counted from
// 0, so 1 is Title. With the setting on, it picks the field and applies the link in one go.
TEST_F(PaletteActionTest, AFieldHotKeyLinksAtOnceWhenTheSettingsSaySo) {
  RecPutI16(SettingsRecord(), SETTINGS_LINK_ON_FIELD_HOT_KEY, 1);
  SelectAndShow(plain_, 0, 5);
  ItemOf(PALITEM_KEY)->text = u"K1";
  vyhost::SendDialogMessage(window_, DLGMSG_PRIVATE, PALITEM_FIELD, 1);  // the second field: Title
  EXPECT_EQ(1, gPaletteLinkFound);
  EXPECT_EQ("Title", vytest::Narrow(gPaletteLink.fieldName));
  EXPECT_EQ(0, vyhost::CurrentKeyboardFocus().dialog) << "linked: the focus goes back to the document";

  // A refused link keeps the focus where the user mends it.
  SelectAndShow(plain_, 7, 9);
  // Without a key the same hot key cannot make a link, so the edit error is set and the focus goes
  // to the Key item.
  ItemOf(PALITEM_KEY)->text = u"";
  vyhost::SendDialogMessage(window_, DLGMSG_PRIVATE, PALITEM_FIELD, 1);
  EXPECT_EQ(1, gPaletteEditError);
  EXPECT_EQ(PALITEM_KEY, vyhost::CurrentKeyboardFocus().item);
}

TEST_F(PaletteActionTest, AnUpdateAfterARefusedEditStillRunsAndLeadsBackToTheKey) {
  OpenSnapshot(false);
  ShowFirstLink();
  // Set by hand to stand for an earlier refusal. The click must still run the update, then leave a
  // revert pending and put the focus on the key, so that the user returns to the unfinished edit.
  gPaletteEditError = 1;  // an edit refused before
  gPaletteRevertPending = 0;
  int walks = WalkDoneMessages();
  vyhost::SendDialogMessage(window_, DLGMSG_ITEM, PALITEM_UPDATE_LINK, 1);
  EXPECT_EQ(walks + 1, WalkDoneMessages());
  EXPECT_EQ("First b", TextOfStory(t_));
  EXPECT_EQ(1, gPaletteRevertPending);
  EXPECT_EQ(window_, vyhost::CurrentKeyboardFocus().dialog);
  EXPECT_EQ(PALITEM_KEY, vyhost::CurrentKeyboardFocus().item);
}

// Inside a table the group and box buttons change their meaning, and with it their icon and help
// text: the group button covers the table and the box button one cell.
TEST_F(PaletteActionTest, InATableTheGroupButtonWalksTheTableAndTheBoxButtonTheCell) {
  // This test builds its own document, so the fixture's handles for T, GT and P are stale from
  // here on and are not used below.
  vyhost::doc::CloseDocument(doc_);
  vytest::DocBuilder b;
  nlohmann::json table = {{"name", "Tab"}, {"kind", "table"}, {"rect", vytest::Rect(0, 0, 100, 200)},
                          {"rows", 1}, {"columns", 2},
                          {"cells", {vytest::TextBox("C1", vytest::Rect(0, 0, 100, 100)),
                                     vytest::TextBox("C2", vytest::Rect(0, 100, 100, 200))}}};
  b.Spread().Add(table).Story({"C1"}, LinkIn("x", "K1", "Title")).Story({"C2"}, LinkIn("y", "K2", "Title"));
  doc_ = b.Load();
  vyhost::doc::SetCurrentDocument(doc_);
  HostItem c1 = vytest::Named(doc_, "C1"), c2 = vytest::Named(doc_, "C2");
  OpenSnapshot(false);
  SelectAndShow(c1, 1, 2);
  ASSERT_TRUE(Enabled(PALITEM_UPDATE_GROUP));
  EXPECT_EQ(29556, vyhost::ControlIcon(window_, PALITEM_UPDATE_GROUP));
  EXPECT_EQ(u"Update all linked elements in the selected table.", ItemOf(PALITEM_UPDATE_GROUP)->help);
  EXPECT_EQ(29557, vyhost::ControlIcon(window_, PALITEM_UPDATE_BOX));
  EXPECT_EQ(u"Update all links on or in the selected table cell.", ItemOf(PALITEM_UPDATE_BOX)->help);

  vyhost::SendDialogMessage(window_, DLGMSG_ITEM, PALITEM_UPDATE_BOX, 1);
  EXPECT_EQ("First", TextOfStory(c1));
  EXPECT_EQ("y", TextOfStory(c2)) << "the cell alone";
  // The first update replaced the text in C1, so the selection is set again before the next button
  // is pressed.
  SelectAndShow(c1, 1, 2);
  vyhost::SendDialogMessage(window_, DLGMSG_ITEM, PALITEM_UPDATE_GROUP, 1);
  // C2 was left at "y" by the cell update, so its new text shows that the walk started in C1
  // reached the neighbouring cell.
  EXPECT_EQ("Second", TextOfStory(c2)) << "the whole table";
}

TEST_F(PaletteActionTest, APictureBoxTakesItsPlacementAndABoxLink) {
  vyhost::doc::CloseDocument(doc_);
  vytest::DocBuilder b;
  b.Spread().Add(vytest::PictureBox("Pic", vytest::Rect(0, 0, 100, 100)));
  doc_ = b.Load();
  vyhost::doc::SetCurrentDocument(doc_);
  HostItem picture = vytest::Named(doc_, "Pic");
  // A picture box has no text to select, so it is made the current box directly. The content tool
  // from SetUp is still active, yet the link made below is a box link.
  vyhost::doc::SetCurrentBoxId(picture);
  ASSERT_TRUE(PaletteAction(PALACT_SHOW_LINK, 0));
  EXPECT_EQ(0, gPaletteLinkFound);
  TypeEdit("K1", "Title");
  ItemOf(PALITEM_PLACEMENT)->value = 3;  // "Fit to box"
  ASSERT_TRUE(PaletteAction(PALACT_APPLY_EDIT, PALITEM_PLACEMENT));
  LinkRecord stored;
  int16_t indirect = 0;
  ASSERT_EQ(1, ReadBoxLink(&stored, &indirect, 0, picture, 0));
  EXPECT_EQ(3, stored.fitMode);
  // Spoiled on purpose: the 3 expected after the show action can then only have come from the
  // stored link.
  ItemOf(PALITEM_PLACEMENT)->value = 0;
  ASSERT_TRUE(PaletteAction(PALACT_SHOW_LINK, 0));
  EXPECT_EQ(3, ItemOf(PALITEM_PLACEMENT)->value) << "shown from the link";
  EXPECT_FALSE(vyhost::ListEntryEnabled(window_, PALITEM_KEY_SOURCE, KEY_FROM_TEXT_BEFORE))
      << "a picture box not anchored in text takes no key from text";
}

}  // namespace
