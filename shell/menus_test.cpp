// The plug-in's menu as the host shows it: the tree and its states with no
// document, no data descriptor and a snapshot open, the map submenu in step
// with the data descriptor, and dispatch of the submenus' entries.
#include "shell/menus.h"

#include <gtest/gtest.h>

#include "host/ui/events.h"
#include "shell/commands.h"
#include "shell/data_sources.h"
#include "shell/events.h"
#include "shell/palette.h"
#include "shell/settings.h"
#include "shell/shell_test_support.h"

namespace {

// Checks the host's view of the menu by driving the running shell: the tests open documents, write
// descriptor files, choose entries by path or send raw events, then read back the tree, the
// enabled states and the check marks. Where a command also changes the settings, the current
// descriptor or the undo list, those are read too. The text below is the starting point and is
// compared whole: two spaces indent each level, "-" is a separator, and a bracketed word marks a
// disabled or checked item. A disabled parent leaves the entries under it unmarked.
const char* const kTreeWithoutDocument = R"(Velarion
  Show Data Linker
  Hide Link Markers
  Turn Change Marks [disabled]
    On for Links Using Current Data Descriptor
    On for All Links
    Off for Links Using Current Data Descriptor
    Off for All Links
  Clear All Links [disabled]
    In Selection
  -
  Select Data Descriptor...
  Select Data Descriptor Map [disabled]
    Default
  -
  Ignore Pictures
  Ignore Hidden Layers [checked]
  -
  Select Data Source
    Snapshot File [checked]
    ODBC Online
  Update Document... [disabled]
  -
  Select Data Destination
    Snapshot File [checked]
    ODBC Online
  Create Data... [disabled]
  Update Data... [disabled]
  -
  Create Data File... [disabled]
  Open Data File... [disabled]
  Close Data File [disabled]
  -
  Open ODBC Connection... [disabled]
  Close ODBC Connection [disabled]
  -
  Edit Preferences
    User Interface...
    Data Snapshot...
    Update Document from Data...
    Create/Update Data from Document...
  About
)";

TEST_F(RunningShellTest, WithoutADocumentTheItemsThatNeedOneAreDisabled) {
  EXPECT_EQ(kTreeWithoutDocument, Tree());
  // Exactly one menu stands in the bar; a second would mean the build had run twice without taking
  // the first one out.
  EXPECT_EQ(1u, vyhost::MenuBar().size());
}

// The submenu's parent is enabled as soon as a document is open, while its entries are judged one
// by one: those for all links need no descriptor, those for the current descriptor do.
TEST_F(RunningShellTest, ADocumentWithoutADescriptorEnablesOnlyTheAllLinksMarks) {
  OpenDocument();
  EXPECT_TRUE(Enabled("Velarion/Turn Change Marks"));
  EXPECT_FALSE(Enabled("Velarion/Turn Change Marks/On for Links Using Current Data Descriptor"));
  EXPECT_TRUE(Enabled("Velarion/Turn Change Marks/On for All Links"));
  EXPECT_FALSE(Enabled("Velarion/Turn Change Marks/Off for Links Using Current Data Descriptor"));
  EXPECT_TRUE(Enabled("Velarion/Turn Change Marks/Off for All Links"));
  EXPECT_TRUE(Enabled("Velarion/Clear All Links"));
  for (const char* item : {"Update Document...", "Create Data...", "Update Data...", "Select Data Descriptor Map",
                           "Create Data File...", "Open Data File...", "Open ODBC Connection..."})
    EXPECT_FALSE(Enabled(std::string("Velarion/") + item)) << item;
}

// Walks one snapshot through its life: nothing open, opened by command, closed by command. The
// check mark on the open command and the enabled state of the close command must change together.
TEST_F(RunningShellTest, ADescriptorAndAnOpenSnapshotEnableTheirItems) {
  OpenDocument();
  ChooseDescriptor();
  ASSERT_TRUE(HasDataDescriptor());
  for (const char* item : {"Update Document...", "Create Data...", "Update Data...", "Select Data Descriptor Map",
                           "Create Data File...", "Open Data File...", "Open ODBC Connection...",
                           "Turn Change Marks/On for Links Using Current Data Descriptor"})
    EXPECT_TRUE(Enabled(std::string("Velarion/") + item)) << item;
  // A descriptor alone opens no file, so there is nothing to close or to check yet.
  EXPECT_FALSE(Enabled("Velarion/Close Data File"));
  EXPECT_FALSE(Checked("Velarion/Open Data File..."));

  // The dialog's answer has to be scripted before the command is chosen, because the command asks
  // for the file while it runs.
  vyhost::ScriptFileDialog("D:\\data\\items.tsv");
  Choose("Velarion/Open Data File...");
  // Slot 0 belongs to snapshots, the kind with index 0.
  ASSERT_NE(nullptr, gOpenDataSources[0]);
  EXPECT_TRUE(Checked("Velarion/Open Data File..."));
  EXPECT_TRUE(Enabled("Velarion/Close Data File"));
  // Each kind has a slot of its own, so an open snapshot leaves the ODBC close command disabled.
  EXPECT_FALSE(Enabled("Velarion/Close ODBC Connection"));

  Choose("Velarion/Close Data File");
  EXPECT_EQ(nullptr, gOpenDataSources[0]);
  EXPECT_FALSE(Checked("Velarion/Open Data File..."));
  EXPECT_FALSE(Enabled("Velarion/Close Data File"));
}

// Three conditions are varied in turn: the current box, the tool (1 is the text tool) and a
// selection that is not empty.
TEST_F(RunningShellTest, ClearAllLinksInSelectionNeedsATextSelectionUnderTheTextTool) {
  uint8_t interface[16] = {};
  vyhost::SendPluginEvent(vyhost::PluginEvent::Interface, interface);  // registers the undo names
  // The interface event took the menu down, so it must be built again before an item can be looked
  // up.
  vyhost::SendPluginEvent(vyhost::PluginEvent::Menus);
  HostDocument doc = OpenDocument("Hello world");
  HostItem box = vytest::Named(doc, "T");
  vyhost::doc::SetCurrentBoxId(box);
  vyhost::HostSetCurrentTool(1);
  EXPECT_FALSE(Enabled("Velarion/Clear All Links/In Selection")) << "an empty selection";
  HostStory story = 0;
  int32_t start = 0, end = 0, length = 0;
  ASSERT_EQ(0, HostGetBoxStory(box, &story, &start, &end, &length));
  // Units 0 to 5 select "Hello", so the next check fails on the tool alone and not on an empty
  // selection.
  ASSERT_EQ(0, HostSetTextSelection(story, 0, 5, 0));
  vyhost::HostSetCurrentTool(2);
  EXPECT_FALSE(Enabled("Velarion/Clear All Links/In Selection")) << "another tool";
  vyhost::HostSetCurrentTool(1);
  EXPECT_TRUE(Enabled("Velarion/Clear All Links/In Selection"));

  Choose("Velarion/Clear All Links/In Selection");
  // A name of 0 would mean the undo names were not registered, and the comparison below would
  // prove nothing.
  ASSERT_NE(0, gUndoNameClearLinks);
  // The whole command makes one undo action, and the next line checks that it was closed again.
  EXPECT_EQ(std::vector<int16_t>{gUndoNameClearLinks}, vyhost::UndoActions());
  EXPECT_FALSE(vyhost::UndoActionOpen());
}

TEST_F(RunningShellTest, TheMapSubmenuFollowsTheDescriptorAndMovesItsCheckMark) {
  OpenDocument();
  // The first row declares the fields; each later row is a map, its name first and then a column
  // for each field. A reads Title from column 2, B from column 3.
  drives_.Write("D:\\set\\Cat.dd", "\tID[K]\tTitle\r\nA\t1\t2\r\nB\t1\t3\r\n");
  ChooseDescriptor();
  // The lower-case "b" finds map B, so names are matched without regard to case.
  ASSERT_TRUE(SelectMapByName(UTEXT("b")));
  // Clearing the flag makes the submenu fill itself again before it is next shown, with the check
  // mark on the map chosen above.
  gMapMenu.mapMenuBuilt = 0;  // as after a descriptor was chosen
  EXPECT_TRUE(Checked("Velarion/Select Data Descriptor Map/B"));
  EXPECT_FALSE(Checked("Velarion/Select Data Descriptor Map/Default"));
  EXPECT_TRUE(Item("Velarion/Select Data Descriptor Map/A") != nullptr);

  Choose("Velarion/Select Data Descriptor Map/Default");
  UChar current[64];
  GetCurrentMapName(gCurrentDataDescriptor, current);
  EXPECT_EQ(0, current[0]) << "the default map has the empty name";
  EXPECT_TRUE(Checked("Velarion/Select Data Descriptor Map/Default"));
  EXPECT_FALSE(Checked("Velarion/Select Data Descriptor Map/B"));

  Choose("Velarion/Select Data Descriptor Map/A");
  GetCurrentMapName(gCurrentDataDescriptor, current);
  EXPECT_EQ(0, UStrCompare(current, UTEXT("A")));
  DataDescriptorRef saved;
  // Copied out of the settings record so that the reference is read at its own offsets.
  std::memcpy(saved.bytes, SettingsRecord() + SETTINGS_SAVED_DATA_DESCRIPTOR, kDataDescriptorRefSize);
  // 0x41 is the letter A; the mask keeps the low byte, so the other byte read with it does not
  // matter.
  EXPECT_EQ(0x41, RecGetU16(saved.bytes, kRefMapNameOffset) & 0xFF) << "the map is kept in the settings";
}

TEST_F(RunningShellTest, AnotherDescriptorRefillsTheMapSubmenu) {
  OpenDocument();
  ChooseDescriptor();
  // The separator at the end of the searched text matters: it proves that no entry follows B.
  EXPECT_NE(std::string::npos, Tree().find("    Default [checked]\n    A\n    B\n  -\n"));
  drives_.Write("D:\\set\\Other.dd", "\tID[K]\tTitle\r\nC\t1\t2\r\n");
  ChooseDescriptor("D:\\set\\Other.dd");
  // C directly between "Default" and the separator shows that A and B went with the old
  // descriptor.
  EXPECT_NE(std::string::npos, Tree().find("    Default [checked]\n    C\n  -\n"));
}

// Entry 0 stands for the default map by its position and not by its word, so a descriptor may have
// a map with the same name.
TEST_F(RunningShellTest, AMapNamedDefaultIsAMapLikeAnyOther) {
  OpenDocument();
  drives_.Write("D:\\set\\Cat.dd", "\tID[K]\tTitle\r\nA\t1\t2\r\nDefault\t1\t3\r\n");
  ChooseDescriptor();
  std::string tree = Tree();
  EXPECT_NE(std::string::npos, tree.find("    Default [checked]\n    A\n    Default\n")) << tree;
  // The second "Default" entry is the descriptor's own map.
  const vyhost::MenuModel* maps = vyhost::FindMenu(gMapMenu.menu);
  ASSERT_NE(nullptr, maps);
  ASSERT_EQ(3u, maps->items.size());
  uint8_t record[16] = {};
  // The command id is sent directly, at offset 8 of the event record, because a path ending in
  // "Default" could not tell the two entries apart.
  RecPutI16(record, 8, maps->items[2].commandId);
  vyhost::SendPluginEvent(vyhost::PluginEvent::MenuCommand, record);
  UChar current[64];
  GetCurrentMapName(gCurrentDataDescriptor, current);
  EXPECT_EQ(0, UStrCompare(current, UTEXT("Default")));
  // Kept as the mark of the descriptor's own "Default" map: fields[1] is Title, which that map
  // reads from column 3.
  int32_t column = gCurrentDataDescriptor->fields[1].dataColumn;
  EXPECT_TRUE(vyhost::FindMenuItem(maps->items[2].commandId)->checked);
  EXPECT_FALSE(vyhost::FindMenuItem(maps->items[0].commandId)->checked);
  // By name the word means that map too, while the descriptor has one.
  ASSERT_TRUE(SelectMapByName(UTEXT("A")));
  // Map A reads Title from column 2 and "Default" from column 3, hence one less.
  EXPECT_EQ(column - 1, gCurrentDataDescriptor->fields[1].dataColumn) << "the map's own columns";
  ASSERT_TRUE(SelectMapByName(UTEXT("default")));
  GetCurrentMapName(gCurrentDataDescriptor, current);
  EXPECT_EQ(0, UStrCompareNoCase(current, UTEXT("Default")));
  EXPECT_EQ(column, gCurrentDataDescriptor->fields[1].dataColumn);
}

// The counterpart of the test above: with no map of that name, the word falls back to the default
// map, whose name is empty.
TEST_F(RunningShellTest, DefaultByNameSelectsTheDefaultMapWhenNoMapBearsIt) {
  OpenDocument();
  ChooseDescriptor();
  ASSERT_TRUE(SelectMapByName(UTEXT("A")));
  ASSERT_TRUE(SelectMapByName(UTEXT("default")));
  UChar current[64];
  GetCurrentMapName(gCurrentDataDescriptor, current);
  EXPECT_EQ(0, current[0]);
  EXPECT_FALSE(SelectMapByName(UTEXT("Nowhere"))) << "an unknown map changes nothing";
  GetCurrentMapName(gCurrentDataDescriptor, current);
  EXPECT_EQ(0, current[0]);
}

TEST_F(RunningShellTest, MoreMapsThanTheSubmenuHoldsShowTheOnesThatFitAndSaySo) {
  OpenDocument();
  // 300 maps and the default map make the 301 counted below.
  std::string dd = "\tID[K]\tTitle\r\n";
  for (int n = 1; n <= 300; n++) dd += "M" + std::to_string(n) + "\t1\t2\r\n";
  drives_.Write("D:\\set\\Cat.dd", dd);
  ChooseDescriptor();
  ASSERT_EQ(301, GetMapCount(gCurrentDataDescriptor));
  // Called for its effect: the submenu is filled before its model is read.
  Tree();
  const vyhost::MenuModel* maps = vyhost::FindMenu(gMapMenu.menu);
  ASSERT_NE(nullptr, maps);
  // 128 entries hold "Default" and M1 to M127; the notice comes on top as the 129th, at index 128.
  ASSERT_EQ((size_t)kMapMenuEntries + 1, maps->items.size());
  EXPECT_EQ(u"M127", maps->items[127].text);
  EXPECT_EQ(u"Further maps not shown", maps->items[128].text);
  EXPECT_FALSE(maps->items[128].enabled);
  // The notice has a command id too, but it must not be taken for a map.
  EXPECT_FALSE(IsMapMenuItem(maps->items[128].commandId));
  // The count covers the entries that select a map and leaves the notice out.
  EXPECT_EQ(kMapMenuEntries, gMapMenu.mapItemCount);
  // Built again, the submenu holds as many entries, none twice.
  gMapMenu.mapMenuBuilt = 0;
  Tree();
  EXPECT_EQ((size_t)kMapMenuEntries + 1, vyhost::FindMenu(gMapMenu.menu)->items.size());
}

TEST_F(RunningShellTest, KindEntriesMoveTheirCheckAndAlwaysAskThePaletteToRefresh) {
  Choose("Velarion/Select Data Source/ODBC Online");
  EXPECT_EQ(1, RecGetI32(SettingsRecord(), SETTINGS_SOURCE_KIND));
  EXPECT_TRUE(Checked("Velarion/Select Data Source/ODBC Online"));
  EXPECT_FALSE(Checked("Velarion/Select Data Source/Snapshot File"));
  EXPECT_TRUE(Checked("Velarion/Select Data Destination/Snapshot File"));
  // Cleared so that the bits read below come from the second choice alone.
  gPaletteRefresh = 0;
  std::vector<uint8_t> before(SettingsRecord(), SettingsRecord() + kSettingsSize);
  Choose("Velarion/Select Data Source/ODBC Online");
  // Choosing the kind already set leaves the settings the same byte for byte, yet the palette is
  // still asked to refresh.
  EXPECT_EQ(before, std::vector<uint8_t>(SettingsRecord(), SettingsRecord() + kSettingsSize));
  EXPECT_EQ(PALREFRESH_DATA, gPaletteRefresh);
  Choose("Velarion/Select Data Destination/ODBC Online");
  EXPECT_EQ(1, GetDataDestinationKind());
  // A stored kind out of range is read as the nearest slot.
  RecPutI32(SettingsRecord(), SETTINGS_SOURCE_KIND, 9);
  EXPECT_EQ(3, GetDataSourceKind());
  RecPutI32(SettingsRecord(), SETTINGS_SOURCE_KIND, -4);
  EXPECT_EQ(0, GetDataSourceKind());
}

TEST_F(RunningShellTest, AnInterfaceEventRebuildsTheMenuWithoutLeavingMenusBehind) {
  uint8_t record[16] = {};
  vyhost::SendPluginEvent(vyhost::PluginEvent::Interface, record);
  // The interface event only takes the menu down; the menu-build event after it makes the new one.
  EXPECT_EQ(0u, gMainMenu);
  EXPECT_TRUE(vyhost::MenuBar().empty());
  vyhost::SendPluginEvent(vyhost::PluginEvent::Menus);
  EXPECT_EQ(kTreeWithoutDocument, Tree());
  // The shell is stopped first, so whatever the host still counts as live was left behind by the
  // rebuild.
  Stop();
  EXPECT_EQ(std::vector<std::string>{}, vyhost::LiveObjects());
  EXPECT_TRUE(vyhost::MenuBar().empty());
}

TEST(MenuItemIndex, IsSearchedFromTheLastEntryAndSkipsEmptyIds) {
  // 7 stands at both ends, so the answer 3 proves the search runs backwards. The 0 at index 1
  // means "no item", and a search for 0 must not find it.
  const int16_t ids[4] = {7, 0, 9, 7};
  EXPECT_EQ(3, FindMenuItemIndex(7, ids));
  EXPECT_EQ(2, FindMenuItemIndex(9, ids));
  EXPECT_EQ(-1, FindMenuItemIndex(0, ids));
  EXPECT_EQ(-1, FindMenuItemIndex(8, ids));
}

}  // namespace
