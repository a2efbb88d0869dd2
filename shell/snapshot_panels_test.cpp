// The snapshot file dialogs' option panels as the user meets them: what
// they show for the options the command set, the re-create box following
// "Updateable", and what an accepted or cancelled dialog leaves behind.
#include "shell/snapshot_panels.h"

#include <gtest/gtest.h>

#include "shell/commands.h"
#include "shell/data_sources.h"
#include "shell/plugin_ids.h"
#include "shell/shell_test_support.h"

namespace {

using vyhost::CheckStep;
using vyhost::DialogStep;
using vyhost::FileDialogRuns;

// Scripts a file dialog first and then chooses the menu command that opens it, because the
// scripted steps run while the command is inside the dialog. Inspect steps copy an item's value
// and state into locals of the test, which are checked once Choose returns. The options are
// globals shared by command and panel: the command sets them, the panel shows them when it opens
// and writes them back on acceptance. A view still holding -1 was never filled.
struct ItemView {
  int32_t value = -1;
  int16_t state = -1;
};

ItemView Look(HostDialog dialog, int16_t item) {
  ItemView v;
  EXPECT_EQ(0, vyhost::HostGetControlValue(dialog, item, &v.value));
  EXPECT_EQ(0, vyhost::HostGetItemState(dialog, item, &v.state));
  return v;
}

class SnapshotPanelsTest : public RunningShellTest {
 protected:
  // The base must run first: it starts the plug-in and writes the descriptor file that is chosen
  // here.
  void SetUp() override {
    RunningShellTest::SetUp();
    OpenDocumentWithDescriptor();
  }
  // A panel is addressed by its callback id, the same sum that the attaching hook hands to the
  // host.
  int32_t OpenPanel() const { return gCallbackIdBase + CALLBACK_OPEN_SNAPSHOT_PANEL; }
  int32_t CreatePanel() const { return gCallbackIdBase + CALLBACK_CREATE_SNAPSHOT_PANEL; }
  DialogStep Inspect(int32_t panel, std::function<void(HostDialog)> look) const {
    return vyhost::InspectStep(std::move(look)).InPanel(panel);
  }
};

TEST_F(SnapshotPanelsTest, TheOpenPanelShowsTheOptionsAndKeepsWhatTheUserChose) {
  std::vector<ItemView> atStart, afterUpdateable;
  // The returned step keeps only a pointer, so the vector must outlive Choose. Items 1 to 3 land
  // at indexes 0 to 2.
  auto lookAll = [](std::vector<ItemView>* out) {
    return [out](HostDialog d) {
      for (int16_t item = 1; item <= 3; item++) out->push_back(Look(d, item));
    };
  };
  // The order matters: the second look comes after box 2 is checked but before the dialog is
  // accepted, so it catches the panel's reaction to the click itself. Only then is box 3 enabled
  // for the last step.
  vyhost::ScriptFileDialog("D:\\data\\items.tsv",
                           {Inspect(OpenPanel(), lookAll(&atStart)),
                            CheckStep(1, true).InPanel(OpenPanel()),
                            CheckStep(2, true).InPanel(OpenPanel()),
                            Inspect(OpenPanel(), lookAll(&afterUpdateable)),
                            CheckStep(3, true).InPanel(OpenPanel())});
  Choose("Velarion/Open Data File...");

  ASSERT_EQ(3u, atStart.size());
  // Open Data File asks for a read-only, whole snapshot re-created at close.
  EXPECT_EQ(0, atStart[0].value);
  EXPECT_EQ(0, atStart[1].value);
  EXPECT_EQ(0, atStart[2].value);
  EXPECT_EQ(ITEMSTATE_DISABLED, atStart[2].state) << "re-creating means nothing for a read-only snapshot";
  ASSERT_EQ(3u, afterUpdateable.size());
  EXPECT_EQ(ITEMSTATE_ENABLED, afterUpdateable[2].state) << "enabled as soon as Updateable is checked";

  EXPECT_EQ((std::vector<int32_t>{OpenPanel()}), FileDialogRuns().back().panels);
  EXPECT_EQ(1, gSnapshotPartial);
  EXPECT_EQ(1, gOpenSnapshotPartial) << "the partial option of the snapshot just opened";
  EXPECT_EQ(1, gSnapshotUpdateable);
  // The box reads "don't re-create", so checking it stores the opposite value, 0.
  EXPECT_EQ(0, gSnapshotRecreate);
  EXPECT_NE(nullptr, gOpenDataSources[0]);
}

TEST_F(SnapshotPanelsTest, UncheckingUpdateableDisablesTheRecreateBoxAtOnce) {
  // Create Data File asks for an updateable snapshot: the create dialog has
  // its own panel, so the open panel is met through Update Data's own open.
  ItemView before, after;
  vyhost::ScriptFileDialog("D:\\data\\items.tsv",
                           {Inspect(OpenPanel(), [&](HostDialog d) { before = Look(d, 3); }),
                            CheckStep(2, false).InPanel(OpenPanel()),
                            Inspect(OpenPanel(), [&](HostDialog d) { after = Look(d, 3); })});
  Choose("Velarion/Update Data...");
  // Update Data asks for an updateable snapshot, so box 3 starts out enabled.
  EXPECT_EQ(ITEMSTATE_ENABLED, before.state);
  EXPECT_EQ(ITEMSTATE_DISABLED, after.state);
  EXPECT_EQ(0, gSnapshotUpdateable) << "the user's choice reaches the command";
  // Disabling box 3 leaves it unchecked, and acceptance still reads it, which gives 1.
  EXPECT_EQ(1, gSnapshotRecreate);
}

TEST_F(SnapshotPanelsTest, TheCreatePanelSetsWhetherTheSnapshotIsRecreated) {
  ItemView shown;
  vyhost::ScriptFileDialog("D:\\data\\new.tsv",
                           {Inspect(CreatePanel(), [&](HostDialog d) { shown = Look(d, 1); }),
                            CheckStep(1, true).InPanel(CreatePanel())});
  Choose("Velarion/Create Data File...");
  // Item numbers belong to their panel: item 1 is the re-create box here but the partial box in
  // the open panel.
  EXPECT_EQ(0, shown.value) << "re-created unless the user says otherwise";
  EXPECT_EQ(ITEMSTATE_ENABLED, shown.state);
  EXPECT_EQ((std::vector<int32_t>{CreatePanel()}), FileDialogRuns().back().panels);
  EXPECT_EQ(0, gSnapshotRecreate);
  // The create panel has no box for this option, so the 1 is the command's own value.
  EXPECT_EQ(1, gSnapshotUpdateable);

  // The next dialog starts from the command's values again.
  vyhost::ScriptFileDialog("D:\\data\\new.tsv",
                           {Inspect(CreatePanel(), [&](HostDialog d) { shown = Look(d, 1); })});
  Choose("Velarion/Create Data File...");
  // The first run left gSnapshotRecreate at 0, which would show as a checked box if the command
  // did not set it again before the dialog opens.
  EXPECT_EQ(0, shown.value);
  EXPECT_EQ(1, gSnapshotRecreate);
}

TEST_F(SnapshotPanelsTest, ACancelledDialogLeavesTheOptionsAsTheCommandSetThem) {
  // Both boxes are really checked before the cancel, but the panel copies them to the options only
  // on acceptance, so the command's 0, 0 and 1 remain.
  vyhost::ScriptFileDialogCancel({CheckStep(1, true).InPanel(OpenPanel()), CheckStep(2, true).InPanel(OpenPanel())});
  Choose("Velarion/Open Data File...");
  EXPECT_EQ((std::vector<int32_t>{OpenPanel()}), FileDialogRuns().back().panels);
  EXPECT_EQ(nullptr, gOpenDataSources[0]);
  EXPECT_EQ(0, gSnapshotPartial);
  EXPECT_EQ(0, gSnapshotUpdateable);
  EXPECT_EQ(1, gSnapshotRecreate);
}

}  // namespace
