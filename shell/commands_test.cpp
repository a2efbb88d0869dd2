// The menu commands as a user runs them from the menu: toggles and their
// settings, the data descriptor and snapshot dialogs, the update commands'
// own sources, busy indicator, tool and message 2026, change marks, the
// ODBC Login dialog, About and the preferences panes.
#include "shell/commands.h"

#include <gtest/gtest.h>

#include "data/data_source.h"
#include "data/snapshot_format.h"
#include "links/link_settings.h"
#include "shell/data_sources.h"
#include "shell/dialogs.h"
#include "shell/menus.h"
#include "shell/palette.h"
#include "shell/plugin_ids.h"
#include "shell/settings.h"
#include "shell/shell_test_support.h"

namespace {

using vyhost::FileDialogRuns;

// The descriptor name the settings keep (ASCII names).
std::string SavedDescriptorName() {
  // The settings record is raw bytes, so the name is found by adding the name's offset inside a
  // saved reference to the offset of the descriptor's reference.
  const uint8_t* ref = SettingsRecord() + SETTINGS_SAVED_DATA_DESCRIPTOR + kRefNameOffset;
  std::string out;
  for (int i = 0; i < 256; i++) {
    // A unit is one or two bytes wide: unit 3 is read at byte 6 when kRefUnitBytes is 2, else at
    // byte 3. A zero unit ends the name, and the loop bound ends one that has no zero.
    int c = kRefUnitBytes == 2 ? RecGetU16(ref, 2 * i) : ref[i];
    if (!c) break;
    out += (char)c;
  }
  return out;
}

// Gives each test a running shell with a document and the descriptor Cat.dd in place. The recorded
// window calls are cleared last, so what the set-up caused is not counted as the work of a
// command.
class CommandsTest : public RunningShellTest {
 protected:
  void SetUp() override {
    RunningShellTest::SetUp();
    OpenDocumentWithDescriptor();
    vyhost::ClearWindowCalls();
  }
  // Has to be called before the command that shows the Log dialog, because the dialog runs and is
  // answered inside that command.
  void AcceptLogDialog() { vyhost::ScriptModalDialog(29620, {vyhost::AcceptStep()}); }
};

TEST_F(CommandsTest, TogglesFlipTheirSettingsAndTheMenuFollows) {
  // The item's text depends on the setting: it reads Hide while markers are shown, so the next
  // line finds its item only from this state.
  ASSERT_EQ(1, gLinkSettings.showLinkMarkers);
  Choose("Velarion/Hide Link Markers");
  EXPECT_EQ(0, RecGetI16(SettingsRecord(), SETTINGS_SHOW_LINK_MARKERS));
  EXPECT_EQ(0, gLinkSettings.showLinkMarkers) << "the link engine reads the settings";
  EXPECT_NE(nullptr, Item("Velarion/Show Link Markers"));

  EXPECT_FALSE(Checked("Velarion/Ignore Pictures"));
  Choose("Velarion/Ignore Pictures");
  EXPECT_TRUE(Checked("Velarion/Ignore Pictures"));
  EXPECT_EQ(1, RecGetI16(SettingsRecord(), SETTINGS_IGNORE_PICTURES));
  // One choice must leave this item unchecked, so the test counts on the setting being on at the
  // start, the reverse of Ignore Pictures above.
  Choose("Velarion/Ignore Hidden Layers");
  EXPECT_FALSE(Checked("Velarion/Ignore Hidden Layers"));

  // Each change is written at once, not only at shutdown: what was written
  // last is the record as it stands.
  ASSERT_NE(0u, gSettingsAtLoad);
  // Compares all kSettingsSize bytes, so a change made in memory but not yet written would show up
  // wherever it lies in the record.
  EXPECT_EQ(0, std::memcmp(HostGetHandlePointer(gSettingsAtLoad), SettingsRecord(), kSettingsSize));
}

TEST_F(CommandsTest, ThePaletteItemOpensAndClosesThePalette) {
  Choose("Velarion/Show Data Linker");
  EXPECT_TRUE(vyhost::IsPaletteWindowOpen());
  EXPECT_EQ(1, RecGetI16(SettingsRecord(), SETTINGS_PALETTE_SHOWN));
  Choose("Velarion/Hide Data Linker");
  EXPECT_FALSE(vyhost::IsPaletteWindowOpen());
  EXPECT_EQ(0, RecGetI16(SettingsRecord(), SETTINGS_PALETTE_SHOWN));
  EXPECT_NE(nullptr, Item("Velarion/Show Data Linker"));
}

TEST_F(CommandsTest, UpdateDocumentWithTheDialogCancelledWalksNothing) {
  // No snapshot is open yet, so the command has to ask for one; the cancel is queued first because
  // the dialog runs inside Choose.
  vyhost::ScriptFileDialogCancel();
  Choose("Velarion/Update Document...");
  ASSERT_EQ(2u, FileDialogRuns().size());
  const vyhost::FileDialogRun& run = FileDialogRuns().back();
  EXPECT_FALSE(run.save);
  EXPECT_EQ("Get Data Snapshot", run.prompt);
  EXPECT_EQ(gCallbackIdBase + CALLBACK_OPEN_SNAPSHOT_HOOK, run.panelCallbackId);
  EXPECT_EQ(nullptr, gOpenDataSources[0]);
  EXPECT_EQ(0, WalkDoneMessages());
  // -1 turns the busy indicator on and 0 turns it off. The pair must be complete even when the
  // command stops at its dialog, or the host would stay busy.
  EXPECT_EQ((std::vector<int16_t>{-1, 0}), vyhost::BusyCalls());
}

TEST_F(CommandsTest, AnUpdateClosesTheSnapshotItOpenedAndKeepsOneItFound) {
  // The tool is set to a known value beforehand, so that the check after the walk can tell that it
  // was put back.
  vyhost::HostSetCurrentTool(2);
  vyhost::ScriptFileDialog("D:\\data\\items.tsv");
  Choose("Velarion/Update Document...");
  EXPECT_EQ(nullptr, gOpenDataSources[0]) << "opened for the run, closed after it";
  EXPECT_EQ(1, WalkDoneMessages());
  EXPECT_EQ(2, vyhost::HostGetCurrentTool()) << "the tool comes back";
  EXPECT_EQ((std::vector<int16_t>{-1, 0}), vyhost::BusyCalls());

  // Second half: the snapshot is now opened by its own command, so the update finds slot 0 filled
  // and must neither ask for a file nor close it.
  vyhost::ScriptFileDialog("D:\\data\\items.tsv");
  Choose("Velarion/Open Data File...");
  ASSERT_NE(nullptr, gOpenDataSources[0]);
  size_t dialogs = FileDialogRuns().size();
  Choose("Velarion/Update Data...");
  EXPECT_EQ(dialogs, FileDialogRuns().size()) << "the open snapshot is used";
  EXPECT_NE(nullptr, gOpenDataSources[0]) << "and stays open";
  // The count runs on through the test: one message from Update Document and one from Update Data.
  EXPECT_EQ(2, WalkDoneMessages());
}

TEST_F(CommandsTest, CreateDataFileProposesANameAfterTheSeparatorAndCreatesTheFile) {
  vyhost::ScriptFileDialog("D:\\data\\new.tsv");
  Choose("Velarion/Create Data File...");
  const vyhost::FileDialogRun& run = FileDialogRuns().back();
  EXPECT_TRUE(run.save);
  EXPECT_EQ("Create data snapshot:", run.prompt);
  EXPECT_EQ("data.tsv", run.defaultName);
  EXPECT_EQ(gCallbackIdBase + CALLBACK_CREATE_SNAPSHOT_HOOK, run.panelCallbackId);
  EXPECT_TRUE(std::filesystem::exists(drives_.Real("D:\\data\\new.tsv")));
  EXPECT_NE(nullptr, gOpenDataSources[0]);

  // The separator is changed straight in the settings record by reading the format, altering one
  // field and putting it back. Code 44 is a comma, which turns the proposed name from data.tsv
  // into data.csv.
  SnapshotFormat format;
  GetSnapshotFormat(SettingsRecord(), SETTINGS_SNAPSHOT_FORMAT, &format);
  format.fieldSeparator = 44;
  PutSnapshotFormat(SettingsRecord(), SETTINGS_SNAPSHOT_FORMAT, &format);
  // An existing file is taken as it is.
  vyhost::ScriptFileDialog("D:\\data\\items.tsv");
  Choose("Velarion/Create Data File...");
  EXPECT_EQ("data.csv", FileDialogRuns().back().defaultName);
  EXPECT_NE(nullptr, gOpenDataSources[0]);
  // Choosing an existing file in the create dialog must not empty it: the content is still the
  // snapshot the test set-up wrote.
  EXPECT_EQ(kSnapshot, drives_.Read("D:\\data\\items.tsv"));
}

TEST_F(CommandsTest, ChangeMarksRunASessionAndTellTheHostWithoutBusyOrTool) {
  vyhost::HostSetCurrentTool(3);
  Choose("Velarion/Turn Change Marks/On for All Links");
  // In the sub-command bits of SetChangeMarks, on for all links is 1 and off for the current
  // descriptor's links is 2, so the two choices differ in both bits.
  Choose("Velarion/Turn Change Marks/Off for Links Using Current Data Descriptor");
  EXPECT_EQ(2, WalkDoneMessages());
  EXPECT_TRUE(vyhost::BusyCalls().empty());
  EXPECT_EQ(3, vyhost::HostGetCurrentTool());
}

TEST_F(CommandsTest, ADescriptorThatCannotBeReadLeavesNoneWhileTheSettingsKeepThePrevious) {
  EXPECT_EQ("Cat.dd", SavedDescriptorName());
  drives_.Write("D:\\set\\Broken.dd", "\r\n");  // no fields at all
  AcceptLogDialog();
  // Cleared just before the choice, so the descriptor bit found afterwards can only have been set
  // by the failed read.
  gPaletteRefresh = 0;
  ChooseDescriptor("D:\\set\\Broken.dd");
  EXPECT_FALSE(HasDataDescriptor());
  EXPECT_EQ(nullptr, gCurrentDataDescriptor);
  EXPECT_EQ(PALREFRESH_DATA_DESCRIPTOR, gPaletteRefresh & PALREFRESH_DATA_DESCRIPTOR);
  // The descriptor in memory is gone, but the saved name is replaced only by one that could be
  // read.
  EXPECT_EQ("Cat.dd", SavedDescriptorName());
  EXPECT_FALSE(Enabled("Velarion/Update Document..."));
}

TEST_F(CommandsTest, TheDescriptorDialogStartsInTheCurrentDescriptorsFolder) {
  gPaletteRefresh = PALREFRESH_DATA_DESCRIPTOR;  // not taken by the palette yet
  vyhost::ScriptFileDialogCancel();
  Choose("Velarion/Select Data Descriptor...");
  // The whole value is compared, not just the one bit: a cancel may neither drop the pending
  // request nor add another.
  EXPECT_EQ(PALREFRESH_DATA_DESCRIPTOR, gPaletteRefresh) << "a pending request stays";
  const vyhost::FileDialogRun& run = FileDialogRuns().back();
  EXPECT_EQ("Select Data Descriptor", run.prompt);
  EXPECT_EQ(FileSpecVolume(&gCurrentDataDescriptor->setFolder), run.startVolume);
  EXPECT_NE(0, run.startFolder);
  EXPECT_TRUE(HasDataDescriptor()) << "a cancel keeps the descriptor";
}

TEST_F(CommandsTest, AboutAndThePreferencesPanesRunTheirDialogs) {
  vyhost::ScriptModalDialog(29550, {vyhost::AcceptStep()});
  Choose("Velarion/About");
  // Each script answers the dialog of the Choose that follows it. The pane is cancelled, so no
  // settings are accepted here.
  vyhost::ScriptModalDialog(29670, {vyhost::CancelStep()});
  Choose("Velarion/Edit Preferences/Data Snapshot...");
  const std::vector<vyhost::ModalDialogRun>& runs = vyhost::ModalDialogRuns();
  // Must hold before the entries are indexed below; a missing run ends the test here instead of
  // reading past the vector.
  ASSERT_EQ(2u, runs.size());
  EXPECT_EQ(29550, runs[0].dialogId);
  EXPECT_EQ(gCallbackIdBase + CALLBACK_ABOUT, runs[0].callbackId);
  EXPECT_EQ(29670, runs[1].dialogId);
  EXPECT_EQ(gCallbackIdBase + CALLBACK_PREFERENCES, runs[1].callbackId);
}

TEST_F(CommandsTest, AWriteBackThatFailsAtShutdownIsShownAndLosesNoData) {
  vyhost::ScriptFileDialog("D:\\data\\items.tsv");
  Choose("Velarion/Create Data File...");  // updateable, re-created at close
  ASSERT_NE(nullptr, gOpenDataSources[0]);
  // An update from a document waits in the data/index file for the write-back.
  UChar changed[8], key[8], field[8];
  (void)UStrFromCString(changed, 8, "Changed");
  (void)UStrFromCString(key, 8, "K1");
  (void)UStrFromCString(field, 8, "Title");
  // The length leaves out the closing zero: "Changed" gives 7 units, so the handle holds 7 *
  // sizeof(UChar) bytes and the value covers units 0 to 7.
  int32_t units = UStrLen(changed);
  FieldValue value{HostNewHandle(units * (int32_t)sizeof(UChar)), 0, units};
  std::memcpy(HostGetHandlePointer(value.text), changed, units * sizeof(UChar));
  int32_t errorNumber = 0;
  char errorText[256] = "";
  int16_t set = SetFieldWithKey(&errorNumber, errorText, &value, key, field, -1, nullptr, gOpenDataSources[0],
                                gCurrentDataDescriptor, false);
  // The test owns this handle and frees it before the assertion, so a failed assertion does not
  // leave it behind.
  HostDisposeHandle(value.text);
  ASSERT_EQ(SFWK_OK, set) << errorText;
  // Armed only after the field is set, so that the update itself succeeds and the failure falls on
  // the write-back in Stop.
  vyhost::FailWrite(1);  // the disk is full when the snapshot is written back
  std::u16string shown;
  vyhost::ScriptModalDialog(29620, {vyhost::InspectStep([&](HostDialog d) { shown = vyhost::DialogItem(d, 4)->text; }),
                                    vyhost::AcceptStep()});
  // Shutdown is run here, not left to the fixture's end, so that the log text and the file can
  // still be checked.
  Stop();
  EXPECT_FALSE(shown.empty()) << "the failure is shown at shutdown";
  EXPECT_EQ(kSnapshot, drives_.Read("D:\\data\\items.tsv")) << "the snapshot stays as it was";
}

TEST_F(CommandsTest, TheOnlineUpdateConfirmationHasItsDialog) {
  UChar question[64];
  (void)UStrFromCString(question, 64, "Update the data?");
  std::u16string shown;
  // Item 3 is the question. ConfirmDialogProc keeps the pointer when the dialog is created and
  // fills the item at init, so the buffer must outlive the modal call.
  vyhost::ScriptModalDialog(29650, {vyhost::InspectStep([&](HostDialog d) { shown = vyhost::DialogItem(d, 3)->text; }),
                                    vyhost::AcceptStep()});
  EXPECT_TRUE(ConfirmOnlineUpdate(question));
  EXPECT_EQ(u"Update the data?", shown);
  vyhost::ScriptModalDialog(29650, {vyhost::CancelStep()});
  // Cancel gives false, as would an error from the host: only an accepted dialog counts as
  // consent.
  EXPECT_FALSE(ConfirmOnlineUpdate(question));
}

// The catalogue of the update engine's tests, worked from the menu.
class CatalogueCommandTest : public CatalogueShellTest {
 protected:
  // Runs the command over a snapshot the command's own dialog opens; the
  // messages of the walk are in the Log dialog it ends with.
  std::u16string Run(const std::string& item) {
    vyhost::ScriptFileDialog(kCatalogueSnapshot);
    std::u16string shown;
    vyhost::ScriptModalDialog(29620, {vyhost::InspectStep([&](HostDialog d) { shown = vyhost::DialogItem(d, 4)->text; }),
                                      vyhost::AcceptStep()});
    Choose(item);
    // A log that never came would leave its script waiting, so zero pending scripts proves that
    // the dialog was shown.
    EXPECT_EQ(0u, vyhost::PendingDialogScripts()) << item << " showed no log";
    EXPECT_EQ(nullptr, gOpenDataSources[0]) << "the command's own snapshot is closed";
    // The count adds up over a test, so this helper fits one call per test; a second would find 2.
    EXPECT_EQ(1, WalkDoneMessages());
    return shown;
  }
};

TEST_F(CatalogueCommandTest, UpdateDataWritesTheDocumentsValuesBack) {
  Run("Velarion/Update Data...");
  // The whole file is compared, which also catches changes to records and fields the update should
  // have left alone.
  EXPECT_EQ(CatalogueFile("after_update_data.txt"), drives_.Read(kCatalogueSnapshot));
}

TEST_F(CatalogueCommandTest, CreateDataAlsoMakesTheMissingRecords) {
  Run("Velarion/Create Data...");
  EXPECT_EQ(CatalogueFile("after_create_data.txt"), drives_.Read(kCatalogueSnapshot));
}

TEST_F(CatalogueCommandTest, UpdateDocumentFillsTheLinksFromTheData) {
  std::string before = vyhost::doc::DumpDocumentJson(doc_);
  std::u16string shown = Run("Velarion/Update Document...");
  EXPECT_NE(before, vyhost::doc::DumpDocumentJson(doc_));
  EXPECT_NE(std::u16string::npos, shown.find(u"Z999")) << vyhost::ToUtf8(shown);
  // Here the data flows the other way, from snapshot to document, so the file must match the
  // catalogue it began as.
  EXPECT_EQ(CatalogueFile("Catalogue.txt"), drives_.Read(kCatalogueSnapshot)) << "the data is only read";
}

// The ODBC descriptor: a connection text with a password of its own, and
// the user name or password asked with a lone "?".
class OdbcCommandTest : public CommandsTest {
 protected:
  void UseOdbcDescriptor(const std::string& user, const std::string& password) {
    // The user name follows the $ and the password the !. With "?" and "pw" the key part reads
    // ID[K&"Driver=None;PWD=hush;Server=x"$"?"!"pw"].
    drives_.Write("D:\\set\\Odbc.dd", "\tID[K&\"Driver=None;PWD=hush;Server=x\"$\"" + user + "\"!\"" + password +
                                          "\"]\tTitle\r\n");
    ChooseDescriptor("D:\\set\\Odbc.dd");
    // A fatal assertion leaves only this helper, not the test that called it.
    ASSERT_TRUE(HasDataDescriptor());
  }
};

TEST_F(OdbcCommandTest, ALoneQuestionMarkAsksWithTheConnectionTextShownWithoutItsPassword) {
  // PromptOdbcLogin takes the lone "?" as a request: it empties the name and puts the focus there.
  // "pw" is not a request, so passwordAsked stays 0, yet the dialog still comes.
  UseOdbcDescriptor("?", "pw");
  std::u16string connection, user, password;
  vyhost::ScriptModalDialog(29660, {vyhost::InspectStep([&](HostDialog d) {
                                      connection = vyhost::DialogItem(d, 4)->text;
                                      user = vyhost::DialogItem(d, 6)->text;
                                      password = vyhost::DialogItem(d, 8)->text;
                                    }),
                                    vyhost::CancelStep()});
  Choose("Velarion/Open ODBC Connection...");
  // CopyWithoutPassword removes the whole PWD=hush; part, not just its value.
  EXPECT_EQ(u"Driver=None;Server=x", connection);
  EXPECT_EQ(u"", user) << "the asked field starts empty";
  EXPECT_EQ(u"", password) << "a stored password is never shown";
  EXPECT_EQ(nullptr, gOpenDataSources[1]) << "a cancelled login connects nothing";
}

TEST_F(OdbcCommandTest, WithoutAQuestionMarkNoDialogComes) {
  // Neither value is a lone "?", so PromptOdbcLogin returns true before it runs any dialog.
  UseOdbcDescriptor("user", "pw");
  AcceptLogDialog();  // the driver cannot be found: the session says so
  Choose("Velarion/Open ODBC Connection...");
  // The Log dialog is among the runs too, so each run is checked for the Login dialog's id instead
  // of expecting an empty list.
  for (const vyhost::ModalDialogRun& run : vyhost::ModalDialogRuns()) EXPECT_NE(29660, run.dialogId);
  EXPECT_EQ(nullptr, gOpenDataSources[1]);
}

}  // namespace
