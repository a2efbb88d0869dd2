// The preferences dialog as a user meets it from the Edit Preferences menu:
// each pane shows the settings, stores what was changed, keeps values in
// their bounds, and a cancel (or a cancelled colour) changes nothing.
#include "shell/preferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "data/snapshot_format.h"
#include "shell/commands.h"
#include "shell/palette.h"
#include "shell/plugin_ids.h"
#include "shell/settings.h"
#include "shell/shell_test_support.h"

namespace {

using vyhost::DialogStep;

// COLORREF keeps red in its lowest byte. Each 8-bit channel becomes the high byte of a 16-bit one,
// so FF is later expected as 0xFF00, not 0xFFFF, and 40 as 0x4000.
constexpr COLORREF kPink = 0x4000FF;  // red FF, green 00, blue 40

class PreferencesTest : public RunningShellTest {
 protected:
  // Panes are told apart by callback id, so the offsets 3 to 6 used throughout are the same
  // numbers OpenPreferences takes.
  static int32_t Pane(int32_t offset) { return gCallbackIdBase + offset; }
  // Asks for the pointer anew on each call, because the record lives in a host handle whose
  // address need not stay the same across a dialog run.
  uint8_t* Live() { return SettingsRecord(); }
  // Runs the dialog from the menu item of a pane with the steps given.
  void Run(const char* pane, std::vector<DialogStep> steps) {
    // The steps must be queued before the menu choice, since the modal dialog runs to its end
    // inside Choose and the tests check the results right after it.
    vyhost::ScriptModalDialog(29670, std::move(steps));
    Choose(std::string("Velarion/Edit Preferences/") + pane);
  }
  // The value a pane's item shows, read while the dialog is up.
  DialogStep Read(int32_t offset, int16_t item, int32_t* out) {
    // Captured by copy because the lambda runs long after Read has returned, when references to
    // its parameters would dangle. The variable behind out must itself outlive the run.
    return vyhost::InspectStep([=](HostDialog d) { *out = vyhost::DialogItem(d, item)->value; }).InPanel(Pane(offset));
  }
  // Binary mode keeps Windows from translating line-end bytes inside the record. A file that
  // cannot be opened gives an empty vector.
  std::vector<uint8_t> PrefsFile() {
    std::ifstream in(prefsFolder_ + "/Velarion.prf", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  // The record is one resource among the file's other bytes, so it is searched for rather than
  // read at a fixed offset. All kSettingsSize bytes must match in one stretch; an empty file
  // therefore gives false.
  bool FileHoldsLiveRecord() {
    std::vector<uint8_t> file = PrefsFile();
    return std::search(file.begin(), file.end(), Live(), Live() + kSettingsSize) != file.end();
  }
};

TEST_F(PreferencesTest, OpensOnTheTabOfTheRequestedPaneOrTheFirst) {
  // The menu asks for panes 3 to 6; anything else shows the first tab.
  const int16_t kPanes[] = {3, 4, 5, 6, 7, 2, 0};
  // A valid pane's tab is its number less 3, so pane 5 gives tab 2; 7, 2 and 0 fall outside and
  // give tab 0.
  const int16_t kTabs[] = {0, 1, 2, 3, 0, 0, 0};
  for (int i = 0; i < 7; i++) {
    // Starts at a value no tab has, so a step that never ran fails the check.
    int16_t tab = -1;
    vyhost::ScriptModalDialog(29670, {vyhost::InspectStep([&](HostDialog d) { tab = vyhost::DialogControl(d, 3)->selectedTab; }),
                                      vyhost::CancelStep()});
    // Called directly because the menu could not supply the numbers outside 3 to 6.
    OpenPreferences(kPanes[i]);
    EXPECT_EQ(kTabs[i], tab) << "pane " << kPanes[i];
  }
  // The last run asked for pane 0, yet all four panes were made, in tab order: the requested pane
  // decides only which tab is in front.
  const vyhost::ModalDialogRun& run = vyhost::ModalDialogRuns().back();
  EXPECT_EQ((std::vector<int32_t>{Pane(3), Pane(4), Pane(5), Pane(6)}), run.panels);
}

TEST_F(PreferencesTest, EachPaneShowsTheSettings) {
  RecPutI16(Live(), SETTINGS_UPDATE_ON_LINK_EDIT, 1);
  RecPutI32(Live(), SETTINGS_ON_HOT_KEY, 3);
  RecPutI32(Live(), SETTINGS_FIELD_HOT_KEYS, 2);
  RecPutI32(Live(), SETTINGS_MARKER_WIDTH, 0x20000);
  RecPutI16(Live(), SETTINGS_CHANGE_MARK_STYLE, 8);  // unknown: shown as strike-through
  RecPutI32(Live(), SETTINGS_EDIT_HOT_KEY + kHotKeyRawValueOffset, 0x0341);
  SnapshotFormat f;
  // The format is packed inside the record, so it is unpacked, changed and put back whole, which
  // keeps the words not touched here.
  GetSnapshotFormat(Live(), SETTINGS_SNAPSHOT_FORMAT, &f);
  f.fieldSeparator = 9;
  f.flags |= SNAPSHOT_FOXBASE;
  f.quote = -1;
  PutSnapshotFormat(Live(), SETTINGS_SNAPSHOT_FORMAT, &f);
  RecPutI16(Live(), SETTINGS_SNAPSHOT_CHARSET, 7);
  RecPutI16(Live(), SETTINGS_FUZZY_PICTURE_LOOKUP, 1);
  // With both flags set the pop-up is expected to show entry 2, so "off" outranks "on update".
  // Entry 1, chosen in the next test, stores 1 and 0.
  RecPutI16(Live(), SETTINGS_CHANGE_MARKS_ON_UPDATE, 1);
  RecPutI16(Live(), SETTINGS_CHANGE_MARKS_OFF, 1);
  RecPutI32(Live(), SETTINGS_PICTURE_PATH_LEVELS, 4);
  RecPutI32(Live(), SETTINGS_ONLINE_UPDATE_ALERT, 1);
  // Taken after the writes above and before the dialog opens, so the comparison at the end sees
  // only what the dialog did.
  std::vector<uint8_t> before(Live(), Live() + kSettingsSize);

  // Every value expected below is non-zero, so an item that was never read cannot pass by
  // accident.
  int32_t update = 0, onHotKey = 0, fieldKeys = 0, width = 0, style = 0, hotKey = 0, format = 0, unquoted = 0,
          charset = 0, fuzzy = 0, marks = 0, levels = 0, alert = 0, suppress = 0;
  std::vector<std::u16string> charsets;
  Run("User Interface...",
      {Read(3, 1, &update), Read(3, 5, &onHotKey), Read(3, 12, &fieldKeys), Read(3, 18, &width), Read(3, 27, &style),
       Read(3, 2, &hotKey), Read(4, 2, &format), Read(4, 3, &unquoted), Read(4, 5, &charset),
       vyhost::InspectStep([&](HostDialog d) { charsets = vyhost::DialogItem(d, 5)->entries; }).InPanel(Pane(4)),
       Read(5, 1, &suppress), Read(5, 3, &fuzzy), Read(5, 5, &marks), Read(6, 4, &levels), Read(6, 6, &alert),
       vyhost::CancelStep()});
  EXPECT_EQ(1, update);
  EXPECT_EQ(2, onHotKey) << "entry index + 1 is stored";
  EXPECT_EQ(2, fieldKeys);
  EXPECT_EQ(0x20000, width);
  EXPECT_EQ(2, style);
  EXPECT_EQ(0x0341, hotKey);
  EXPECT_EQ(2, format);
  EXPECT_EQ(1, unquoted);
  EXPECT_EQ(2, charset) << "an unknown character set shows the last entry";
  EXPECT_EQ(kHostVersion == 6 ? 2u : 3u, charsets.size()) << "host 6 has no Unicode snapshots";
  EXPECT_EQ(1, suppress);
  EXPECT_EQ(1, fuzzy);
  EXPECT_EQ(2, marks);
  EXPECT_EQ(4, levels);
  EXPECT_EQ(1, alert);
  EXPECT_EQ(before, std::vector<uint8_t>(Live(), Live() + kSettingsSize)) << "a cancel changes nothing";
}

TEST_F(PreferencesTest, AcceptStoresEveryPaneAndWritesTheFile) {
  SnapshotFormat f0;
  // Kept from before the run, to show that only the chosen parts of the format change.
  GetSnapshotFormat(Live(), SETTINGS_SNAPSHOT_FORMAT, &f0);
  // Cleared so that the data bit checked below can only come from this run.
  gPaletteRefresh = 0;
  Run("Data Snapshot...",
      {vyhost::CheckStep(1, false).InPanel(Pane(3)), vyhost::ChooseStep(5, 3).InPanel(Pane(3)),
       vyhost::SetTextStep(7, u"abcdefghijklmnopqrstuvwxyz").InPanel(Pane(3)),
       vyhost::SetValueStep(10, 0x0070).InPanel(Pane(3)),  // F1 alone: Shift+Ctrl+Alt put in
       vyhost::ChooseStep(12, 1).InPanel(Pane(3)), vyhost::CheckStep(13, true).InPanel(Pane(3)),
       vyhost::SetValueStep(20, 0x8000).InPanel(Pane(3)), vyhost::ChooseStep(27, 1).InPanel(Pane(3)),
       vyhost::ChooseStep(2, 2).InPanel(Pane(4)), vyhost::CheckStep(3, true).InPanel(Pane(4)),
       vyhost::ChooseStep(5, 0).InPanel(Pane(4)), vyhost::CheckStep(2, true).InPanel(Pane(5)),
       vyhost::ChooseStep(5, 1).InPanel(Pane(5)), vyhost::CheckStep(1, true).InPanel(Pane(6)),
       vyhost::CheckStep(2, true).InPanel(Pane(6)), vyhost::ChooseStep(4, 5).InPanel(Pane(6)),
       vyhost::ChooseStep(6, 1).InPanel(Pane(6)), vyhost::AcceptStep()});
  uint8_t* rec = Live();
  EXPECT_EQ(0, RecGetI16(rec, SETTINGS_UPDATE_ON_LINK_EDIT));
  // Entry 3 was chosen, and 3 + 1 is stored.
  EXPECT_EQ(4, RecGetI32(rec, SETTINGS_ON_HOT_KEY));
  UChar expected[16];
  (void)UStrFromCString(expected, 16, "abcdefghijklmno");
  for (int i = 0; i < 16; i++) {
    // The field holds 16 units, two bytes each or one in host 6. The loop also covers the last
    // unit, which must be the terminating zero after 15 letters.
    int stored = sizeof(UChar) == 2 ? RecGetU16(rec, SETTINGS_KEY_SELECT_CHARS + 2 * i) : rec[SETTINGS_KEY_SELECT_CHARS + i];
    EXPECT_EQ(UCharCode(expected[i]), stored) << "the first 15 characters are kept, at " << i;
  }
  // The key alone was 0x70. The three added modifiers are 7 in the raw value's second byte, giving
  // 0x0770, while the separate modifier byte uses other bits: 4 + 8 + 0x20 = 0x2C.
  const uint8_t* alt = rec + SETTINGS_ALT_TAB_KEY;
  EXPECT_EQ(0x0770, RecGetI32(alt, kHotKeyRawValueOffset));
  EXPECT_EQ(0x70, RecGetI32(alt, kHotKeyVirtualKeyOffset));
  EXPECT_EQ(256, RecGetI16(alt, kHotKeyStoredOffset));
  EXPECT_EQ(0x2C, alt[kHotKeyModifiersOffset]);
  // The edit hot key was left empty: raw 0 with the set marker, matching no key.
  const uint8_t* edit = rec + SETTINGS_EDIT_HOT_KEY;
  EXPECT_EQ(0, RecGetI32(edit, kHotKeyRawValueOffset));
  EXPECT_EQ(256, RecGetI16(edit, kHotKeyStoredOffset));
  EXPECT_EQ(0, edit[kHotKeyModifiersOffset]);
  EXPECT_EQ(1, RecGetI32(rec, SETTINGS_FIELD_HOT_KEYS));
  EXPECT_EQ(1, RecGetI16(rec, SETTINGS_LINK_ON_FIELD_HOT_KEY));
  EXPECT_EQ(0x8000, RecGetI32(rec, SETTINGS_MARKER_LENGTH));
  EXPECT_EQ(0x1000, RecGetI16(rec, SETTINGS_CHANGE_MARK_STYLE));
  SnapshotFormat f;
  GetSnapshotFormat(rec, SETTINGS_SNAPSHOT_FORMAT, &f);
  EXPECT_EQ(9, f.fieldSeparator);
  EXPECT_EQ(f0.flags | SNAPSHOT_FOXBASE, f.flags);
  EXPECT_EQ(-1, f.quote);
  EXPECT_EQ(f0.subFieldSeparator, f.subFieldSeparator) << "the other words are kept";
  EXPECT_EQ(f0.recordSeparator, f.recordSeparator);
  EXPECT_EQ(1, RecGetI16(rec, SETTINGS_SNAPSHOT_CHARSET)) << "Mac Roman";
  EXPECT_EQ(1, RecGetI16(rec, SETTINGS_FULL_RESOLUTION_PREVIEW));
  EXPECT_EQ(1, RecGetI16(rec, SETTINGS_CHANGE_MARKS_ON_UPDATE));
  EXPECT_EQ(0, RecGetI16(rec, SETTINGS_CHANGE_MARKS_OFF));
  EXPECT_EQ(1, RecGetI16(rec, SETTINGS_CREATE_RECORDS));
  EXPECT_EQ(1, RecGetI16(rec, SETTINGS_DISABLE_INTERACTIVE_UPDATE));
  EXPECT_EQ(5, RecGetI32(rec, SETTINGS_PICTURE_PATH_LEVELS));
  EXPECT_EQ(1, RecGetI32(rec, SETTINGS_ONLINE_UPDATE_ALERT));
  EXPECT_NE(0, gPaletteRefresh & PALREFRESH_DATA);
  // Checked while the shell still runs, so the write belongs to accepting and does not wait for
  // shutdown.
  EXPECT_TRUE(FileHoldsLiveRecord()) << "the accepted settings are written";

  // Comma-delimited afterwards clears the FoxBase bit again.
  Run("Data Snapshot...", {vyhost::ChooseStep(2, 0).InPanel(Pane(4)), vyhost::AcceptStep()});
  GetSnapshotFormat(Live(), SETTINGS_SNAPSHOT_FORMAT, &f);
  EXPECT_EQ(44, f.fieldSeparator);
  EXPECT_EQ(f0.flags & ~SNAPSHOT_FOXBASE, f.flags);
  EXPECT_TRUE(FileHoldsLiveRecord());
}

TEST_F(PreferencesTest, MarkerFieldsRefuseValuesOutsideTheirBounds) {
  const struct {
    int16_t item;
    int offset;
    int32_t low, high;
  } kFields[] = {{18, SETTINGS_MARKER_WIDTH, 0x4000, 0x50000},
                 {20, SETTINGS_MARKER_LENGTH, 0x1999, 0x20000},
                 {23, SETTINGS_MARKER_HEIGHT, 0x1999, 0x10000}};
  // The bounds are 16.16 fixed values: 0x4000 is 0.25, 0x50000 is 5, and 0x1999 is just under 0.1.
  for (const auto& c : kFields) {
    int32_t before = RecGetI32(Live(), c.offset);
    // One step below and one above the range are each refused, hence the count of 2. The accept
    // still goes through and must store the earlier value.
    Run("User Interface...", {vyhost::SetValueStep(c.item, c.low - 1).InPanel(Pane(3)),
                              vyhost::SetValueStep(c.item, c.high + 1).InPanel(Pane(3)), vyhost::AcceptStep()});
    EXPECT_EQ(2, vyhost::ModalDialogRuns().back().refusedValues) << c.item;
    EXPECT_EQ(before, RecGetI32(Live(), c.offset)) << c.item;
    Run("User Interface...", {vyhost::SetValueStep(c.item, c.low).InPanel(Pane(3)), vyhost::AcceptStep()});
    EXPECT_EQ(c.low, RecGetI32(Live(), c.offset)) << "the bound itself is taken, item " << c.item;
    // The low bound was stored first, so this is a real change even for the height, whose default
    // 0x10000 is already its high bound.
    Run("User Interface...", {vyhost::SetValueStep(c.item, c.high).InPanel(Pane(3)), vyhost::AcceptStep()});
    EXPECT_EQ(c.high, RecGetI32(Live(), c.offset)) << c.item;
  }
}

TEST_F(PreferencesTest, TheColourIsChosenAtOnceAndACancelKeepsTheOldOne) {
  uint16_t old[3];
  for (int c = 0; c < 3; c++) old[c] = RecGetU16(Live(), SETTINGS_MARKER_COLOR + 2 * c);
  std::vector<uint8_t> swatch;
  vyhost::ScriptColorChooser(true, kPink);
  Run("User Interface...",
      {vyhost::ClickStep(16).InPanel(Pane(3)),
       vyhost::InspectStep([&](HostDialog d) { swatch = vyhost::DialogControl(d, 16)->colorRecord; }).InPanel(Pane(3)),
       vyhost::CancelStep()});
  EXPECT_EQ("Choose link marker color:", vyhost::LastColorChooser().title);
  // Must be an ASSERT: the reads below index into the bytes and would run past an empty vector.
  ASSERT_EQ(32u, swatch.size());
  EXPECT_EQ(-4, RecGetI16(swatch.data(), 4));
  EXPECT_EQ(0xFF00, RecGetU16(swatch.data(), 6)) << "the swatch shows the new colour";
  EXPECT_EQ(0x4000, RecGetU16(swatch.data(), 10));
  // The swatch already showed pink, but the choice had reached only the working copy, which the
  // cancel dropped.
  for (int c = 0; c < 3; c++) EXPECT_EQ(old[c], RecGetU16(Live(), SETTINGS_MARKER_COLOR + 2 * c)) << c;

  vyhost::ScriptColorChooser(true, kPink);
  Run("User Interface...", {vyhost::ClickStep(16).InPanel(Pane(3)), vyhost::AcceptStep()});
  EXPECT_EQ(0xFF00, RecGetU16(Live(), SETTINGS_MARKER_COLOR));
  EXPECT_EQ(0x0000, RecGetU16(Live(), SETTINGS_MARKER_COLOR + 2));
  EXPECT_EQ(0x4000, RecGetU16(Live(), SETTINGS_MARKER_COLOR + 4));

  // The cancelled chooser carries colour 0, so if it were taken by mistake red would read 0
  // instead of the 0xFF00 stored by the run before.
  vyhost::ScriptColorChooser(false, 0);
  Run("User Interface...", {vyhost::ClickStep(16).InPanel(Pane(3)), vyhost::AcceptStep()});
  EXPECT_EQ(0xFF00, RecGetU16(Live(), SETTINGS_MARKER_COLOR)) << "a cancelled colour dialog keeps the colour";
}

TEST_F(PreferencesTest, TheEnhancedLinkOptionIsShownExceptInHostSix) {
  // Host 6 resets this field only at load, so a 1 written now stays and can show whether the
  // dialog preserves it.
  RecPutI16(Live(), SETTINGS_ENHANCED_TEXT_LINKS, 1);
  int16_t state = 0;
  std::vector<DialogStep> steps = {
      vyhost::InspectStep([&](HostDialog d) { state = vyhost::DialogItem(d, 28)->state; }).InPanel(Pane(3))};
  // Host 6 hides the item, so there the box is left alone and the dialog is simply accepted.
  if (kHostVersion != 6) steps.push_back(vyhost::CheckStep(28, false).InPanel(Pane(3)));
  steps.push_back(vyhost::AcceptStep());
  Run("User Interface...", steps);
  EXPECT_EQ(kHostVersion == 6 ? ITEMSTATE_HIDDEN : ITEMSTATE_ENABLED, state);
  EXPECT_EQ(kHostVersion == 6 ? 1 : 0, RecGetI16(Live(), SETTINGS_ENHANCED_TEXT_LINKS))
      << "host 6 keeps the setting it cannot show";
}

// Stored values 0 and 1 swap places in the pop-up, and anything else becomes 2 in both directions.
// An unknown stored 9 thus shows as entry 2 and would come back as 2, not 9.
TEST(SnapshotCharsetTest, MapsBothWays) {
  const int16_t kStored[] = {0, 1, 2, 9};
  const int16_t kIndex[] = {1, 0, 2, 2};
  for (int i = 0; i < 4; i++) EXPECT_EQ(kIndex[i], SnapshotCharsetToIndex(kStored[i])) << kStored[i];
  const int16_t kBack[] = {1, 0, 2, 2};
  for (int16_t index = 0; index < 4; index++) EXPECT_EQ(kBack[index], IndexToSnapshotCharset(index)) << index;
}

}  // namespace
