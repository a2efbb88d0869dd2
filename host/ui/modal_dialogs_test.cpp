// Headless modal dialogs: the order of the messages, the scripted answers
// reaching the items and the callbacks, accept reaching panels before their
// dialog, and every way a script and a dialog can disagree.
#include "host/ui/modal_dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/resources/resources.h"
#include "host/ui/interface.h"

using namespace vyhost;

namespace {

constexpr int32_t kDialogCallback = 900;
constexpr int32_t kPanelA = 901;
constexpr int32_t kPanelB = 902;
constexpr int32_t kDialogId = 28000;
constexpr int32_t kPanelDialogId = 28001;

// Every message a callback heard: who, what, item.
struct Heard {
  // The callback id the message was delivered to. It tells the dialog's messages from those of its
  // panels, since all of them go into one list.
  int32_t callback;
  int32_t message;
  // Stays 0 for every message but DLGMSG_ITEM, which is why the expected accept entries below are
  // written with item 0.
  int32_t item;
  bool operator==(const Heard&) const = default;
};
// Shared by the dialog and its panels, in the order heard. Only SetUp clears it, so a test that
// runs several dialogs finds all their messages here.
std::vector<Heard> gHeard;
// The pointer that came with DLGMSG_CREATED to the main dialog's callback. Run compares it with
// the address it passed in.
void* gCreatedWith = nullptr;
bool gEmbedPanels = false;
bool gCloseOnClick = false;

// Writes the low byte first whatever the machine's own byte order: 200 becomes C8 00.
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back((uint8_t)v);
  out.push_back((uint8_t)(v >> 8));
}

// A dialog resource with buttons 1 and 2 and a check box 3.
std::vector<uint8_t> DialogBytes(const char* title) {
  // The bytes are four 16-bit values, the title with its terminating zero, then for each item
  // seven 16-bit values and its text with a zero. "Choices" takes 16 bytes and the items 17, 20
  // and 21, so 74 in all; an empty title still writes its zero and gives 67.
  std::vector<uint8_t> out;
  PutU16(out, 200);
  PutU16(out, 100);
  PutU16(out, 3);
  PutU16(out, 1);
  for (const char* p = title; *p; p++) out.push_back((uint8_t)*p);
  out.push_back(0);
  const char* texts[] = {"OK", "Other", "Option"};
  for (uint16_t item = 1; item <= 3; item++) {
    PutU16(out, item);
    PutU16(out, item == 3 ? 3 : 2);
    for (int k = 0; k < 4; k++) PutU16(out, 10);
    PutU16(out, 0);
    for (const char* p = texts[item - 1]; *p; p++) out.push_back((uint8_t)*p);
    out.push_back(0);
  }
  return out;
}

// The one body behind all three callbacks, with self saying which of them is speaking. It records
// the message before acting on it, so messages without a case are heard too, and it marks every
// message handled and answers 0.
int32_t Callback(int32_t self, int32_t dialogId, DialogEvent* e) {
  gHeard.push_back({self, e->message, e->message == DLGMSG_ITEM ? e->arg1 : 0});
  switch (e->message) {
    case DLGMSG_GET_RESOURCE:
      ((uint32_t*)e->arg2)[kResourceReplyDialogId] = (uint32_t)dialogId;
      break;
    case DLGMSG_DECLARE_ITEMS:
      // Panels run this as well, so each of them declares its own item 3.
      HostDeclareDialogItem(e->dialog, 3, DLGITEM_CHECK_BOX);
      break;
    case DLGMSG_CREATED:
      // Panels hear DLGMSG_CREATED too; without the test of self they could overwrite the pointer
      // Run checks.
      if (self == kDialogCallback) gCreatedWith = (void*)e->arg2;
      break;
    case DLGMSG_INIT:
      // The test of self keeps a panel, which gets its own DLGMSG_INIT through this same function,
      // from embedding further panels in turn.
      if (self == kDialogCallback && gEmbedPanels) {
        HostEmbedSubDialog(e->dialog, 3, kPanelA);
        HostEmbedSubDialog(e->dialog, 3, kPanelB);
      }
      break;
    case DLGMSG_ITEM:
      // The second argument, 2, is the value CancelAndCloseEndWithoutAccept reads back as
      // closedBy.
      if (gCloseOnClick && e->arg1 == 2) HostCloseModalDialog(e->dialog, 2);
      break;
  }
  e->handled = 1;
  return 0;
}
// A registered callback receives only the record, so each of these three wrappers adds the
// callback id and the resource id that Callback needs.
int32_t DialogProc(void* r) { return Callback(kDialogCallback, kDialogId, (DialogEvent*)r); }
int32_t PanelAProc(void* r) { return Callback(kPanelA, kPanelDialogId, (DialogEvent*)r); }
int32_t PanelBProc(void* r) { return Callback(kPanelB, kPanelDialogId, (DialogEvent*)r); }

class ModalDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStandIn();
    gHeard.clear();
    gCreatedWith = nullptr;
    // Tests switch these flags on and leave them on, so they have to be put back here.
    gEmbedPanels = gCloseOnClick = false;
    AddHostResource(vyres::kTypeDialog, kDialogId, DialogBytes("Choices"));
    // Both panels share this resource. Its empty title lets the title test see that panel B never
    // got one.
    AddHostResource(vyres::kTypeDialog, kPanelDialogId, DialogBytes(""));
    SetDialogCallback(kDialogCallback, DialogProc);
    SetDialogCallback(kPanelA, PanelAProc);
    SetDialogCallback(kPanelB, PanelBProc);
  }
  void TearDown() override {
    // Has to be read before the reset below, so that it sees what the test itself left alive.
    EXPECT_EQ(std::vector<std::string>{}, LiveObjects());
    ResetStandIn();
  }
  // Runs the main dialog against whatever script is set and returns how it ended. The call must
  // answer 0 even when script and dialog disagree: such a disagreement shows up in Misuses, not in
  // the return code.
  int16_t Run() {
    int argument = 0;
    int16_t result = -1;
    EXPECT_EQ(0, HostRunModalDialog(kDialogCallback, &argument, &result));
    EXPECT_EQ(&argument, gCreatedWith);
    return result;
  }
  std::vector<int32_t> MessagesOf(int32_t callback) {
    std::vector<int32_t> out;
    for (const Heard& h : gHeard)
      if (h.callback == callback) out.push_back(h.message);
    return out;
  }
};

TEST_F(ModalDialogsTest, MessagesComeInTheHostsOrderAndAcceptEndsWith2) {
  std::u16string title;
  int32_t option = -1;
  std::u16string otherText;
  // The inspect step stands between the check and the accept, so it reads item 3 after the
  // scripted change and while the dialog is still up.
  ScriptModalDialog(kDialogId, {CheckStep(3, true), InspectStep([&](HostDialog d) {
                                  title = DialogTitle(d);
                                  option = DialogItem(d, 3)->value;
                                  otherText = DialogItem(d, 2)->text;
                                }),
                                AcceptStep()});
  EXPECT_EQ(kModalAccepted, Run());
  // The single DLGMSG_ITEM comes from the check step; inspecting sends the callback nothing.
  EXPECT_EQ((std::vector<int32_t>{DLGMSG_GET_RESOURCE, DLGMSG_DECLARE_ITEMS, DLGMSG_CREATED,
                                  DLGMSG_INIT, DLGMSG_ITEM, DLGMSG_ACCEPT, DLGMSG_CLOSING}),
            MessagesOf(kDialogCallback));
  EXPECT_EQ(u"Choices", title);
  EXPECT_EQ(1, option);
  EXPECT_EQ(u"Other", otherText);
  ASSERT_EQ(1u, ModalDialogRuns().size());
  EXPECT_EQ(kDialogId, ModalDialogRuns()[0].dialogId);
  // Only item 3 is listed because it is the only one Callback declares. Items 1 and 2 come from
  // the resource alone.
  EXPECT_EQ((std::vector<std::pair<int16_t, int16_t>>{{3, DLGITEM_CHECK_BOX}}),
            ModalDialogRuns()[0].declaredItems);
  EXPECT_TRUE(Misuses().empty());
}

TEST_F(ModalDialogsTest, PanelsHearAcceptBeforeTheirDialogAndTakeTheirOwnSteps) {
  gEmbedPanels = true;
  // InPanel picks the panel by its callback id. The resource id could not do it, as both panels
  // use the same one.
  ScriptModalDialog(kDialogId, {ClickStep(3).InPanel(kPanelB), AcceptStep()});
  EXPECT_EQ(kModalAccepted, Run());
  std::vector<Heard> accepts, items;
  for (const Heard& h : gHeard) {
    if (h.message == DLGMSG_ACCEPT) accepts.push_back(h);
    if (h.message == DLGMSG_ITEM) items.push_back(h);
  }
  // Panels accept in the order they were embedded, A then B, and the dialog comes last.
  EXPECT_EQ((std::vector<Heard>{{kPanelA, DLGMSG_ACCEPT, 0},
                                {kPanelB, DLGMSG_ACCEPT, 0},
                                {kDialogCallback, DLGMSG_ACCEPT, 0}}),
            accepts);
  EXPECT_EQ((std::vector<Heard>{{kPanelB, DLGMSG_ITEM, 3}}), items);
  // Panel A has no DLGMSG_ITEM here because the click went to panel B's item 3.
  EXPECT_EQ((std::vector<int32_t>{DLGMSG_GET_RESOURCE, DLGMSG_DECLARE_ITEMS, DLGMSG_CREATED,
                                  DLGMSG_INIT, DLGMSG_ACCEPT, DLGMSG_CLOSING}),
            MessagesOf(kPanelA));
  EXPECT_EQ((std::vector<int32_t>{kPanelA, kPanelB}), ModalDialogRuns()[0].panels);
  EXPECT_TRUE(Misuses().empty());
}

// A title set by a callback goes to that callback's dialog, however many
// panels were embedded since.
TEST_F(ModalDialogsTest, TitlesGoToTheDialogWhoseCallbackSetsThem) {
  struct Titler {
    static void Title(const char16_t* text) {
      HostString s = MakeString(text);
      EXPECT_EQ(0, HostSetDialogTitle(s));
      HostDisposeString(s);
    }
    static int32_t Dialog(void* r) {
      DialogEvent* e = (DialogEvent*)r;
      int32_t result = Callback(kDialogCallback, kDialogId, e);  // embeds the panels on init
      // Runs after Callback has embedded both panels, so the title would land on a panel if it
      // simply went to the newest dialog.
      if (e->message == DLGMSG_INIT) Title(u"Chosen");
      if (e->message == DLGMSG_ITEM) Title(u"Checked");
      return result;
    }
    static int32_t PanelA(void* r) {
      DialogEvent* e = (DialogEvent*)r;
      if (e->message == DLGMSG_INIT) Title(u"Panel A");
      return Callback(kPanelA, kPanelDialogId, e);
    }
  };
  // Replaces two of the registrations made in SetUp. Panel B keeps PanelBProc, which sets no
  // title.
  SetDialogCallback(kDialogCallback, Titler::Dialog);
  SetDialogCallback(kPanelA, Titler::PanelA);
  gEmbedPanels = true;
  // panelB starts as a text no dialog has, so finding it empty afterwards proves that its inspect
  // step ran.
  std::u16string afterInit, afterClick, panelA, panelB = u"unread";
  auto titleInto = [](std::u16string* out) { return [out](HostDialog d) { *out = DialogTitle(d); }; };
  ScriptModalDialog(kDialogId, {InspectStep(titleInto(&afterInit)), InspectStep(titleInto(&panelA)).InPanel(kPanelA),
                                InspectStep(titleInto(&panelB)).InPanel(kPanelB), ClickStep(3),
                                InspectStep(titleInto(&afterClick)), AcceptStep()});
  EXPECT_EQ(kModalAccepted, Run());
  EXPECT_EQ(u"Chosen", afterInit);
  EXPECT_EQ(u"Checked", afterClick);
  EXPECT_EQ(u"Panel A", panelA);
  EXPECT_EQ(u"", panelB) << "its resource has no title and it set none";
  EXPECT_TRUE(Misuses().empty());
}

TEST_F(ModalDialogsTest, CancelAndCloseEndWithoutAccept) {
  ScriptModalDialog(kDialogId, {CancelStep()});
  EXPECT_EQ(kModalCancelled, Run());
  gCloseOnClick = true;
  ScriptModalDialog(kDialogId, {ClickStep(2)});
  EXPECT_EQ(kModalClosed, Run());
  // Runs add up within a test: index 0 is the cancelled one and index 1 the closed one.
  EXPECT_EQ(2, ModalDialogRuns()[1].closedBy);
  for (const Heard& h : gHeard) EXPECT_NE(DLGMSG_ACCEPT, h.message);
  EXPECT_TRUE(Misuses().empty());
}

TEST_F(ModalDialogsTest, UnscriptedDialogsAreMisuseUnlessAnAnswerIsSet) {
  EXPECT_EQ(kModalCancelled, Run());
  ASSERT_EQ(1u, Misuses().size());
  EXPECT_NE(std::string::npos, Misuses()[0].find("without a script"));
  // Drops the misuse of the first run, so that the empty list at the end speaks for the two runs
  // with an answer set.
  ClearMisuses();
  SetUnscriptedAnswer(UNSCRIPTED_ACCEPT);
  EXPECT_EQ(kModalAccepted, Run());
  SetUnscriptedAnswer(UNSCRIPTED_CANCEL);
  EXPECT_EQ(kModalCancelled, Run());
  EXPECT_TRUE(Misuses().empty());
}

TEST_F(ModalDialogsTest, ScriptsThatDoNotFitTheDialogAreMisuse) {
  struct Case {
    int32_t scriptFor;
    std::vector<DialogStep> steps;
    const char* misuse;
  };
  std::vector<Case> cases;
  cases.push_back({kPanelDialogId, {AcceptStep()}, "met the script for dialog"});
  // The script runs out without ending the dialog.
  cases.push_back({kDialogId, {CheckStep(3, true)}, "still up"});
  cases.push_back({kDialogId, {ClickStep(9), CancelStep()}, "does not have"});
  // gEmbedPanels is still false, so panel A is not part of the dialog although its callback is
  // registered.
  cases.push_back({kDialogId, {ClickStep(3).InPanel(kPanelA), CancelStep()}, "does not hold"});
  cases.push_back({kDialogId, {CancelStep(), AcceptStep()}, "after the dialog ended"});
  for (Case& c : cases) {
    // Moving empties only c.steps; c.misuse is still needed below.
    ScriptModalDialog(c.scriptFor, std::move(c.steps));
    Run();
    ASSERT_FALSE(Misuses().empty()) << c.misuse;
    // Only the first misuse is compared, since a case may record more than one. Clearing them
    // afterwards makes index 0 belong to the next case.
    EXPECT_NE(std::string::npos, Misuses()[0].find(c.misuse)) << Misuses()[0];
    ClearMisuses();
  }
}

TEST_F(ModalDialogsTest, DisabledItemsCannotBeUsed) {
  struct Disabler {
    static int32_t Proc(void* r) {
      DialogEvent* e = (DialogEvent*)r;
      // Init comes before the first script step, so the click already meets a disabled item.
      if (e->message == DLGMSG_INIT) HostSetItemState(e->dialog, 2, ITEMSTATE_DISABLED);
      return Callback(kDialogCallback, kDialogId, e);
    }
  };
  SetDialogCallback(kDialogCallback, Disabler::Proc);
  // The refused click leaves the dialog up, so the script still needs a step that ends it.
  ScriptModalDialog(kDialogId, {ClickStep(2), CancelStep()});
  Run();
  ASSERT_EQ(1u, Misuses().size());
  EXPECT_NE(std::string::npos, Misuses()[0].find("disabled or hidden"));
  ClearMisuses();
  for (const Heard& h : gHeard) EXPECT_NE(DLGMSG_ITEM, h.message);
}

TEST_F(ModalDialogsTest, ItemsAreDeclaredOnlyWhenAsked) {
  // Steps run once the dialog is up, after DLGMSG_DECLARE_ITEMS has passed, so this declaration is
  // refused and recorded.
  ScriptModalDialog(kDialogId, {InspectStep([](HostDialog d) {
                                  EXPECT_EQ(kParamErr, HostDeclareDialogItem(d, 1, DLGITEM_BUTTON));
                                }),
                                CancelStep()});
  Run();
  ASSERT_EQ(1u, Misuses().size());
  ClearMisuses();
  // No dialog with this id is up, and closing it is a misuse of its own.
  HostCloseModalDialog(12345, 1);
  EXPECT_EQ(1u, Misuses().size());
  ClearMisuses();
}

// Widths in characters of the system font.
TEST(FitTextToWidthTest, APathLosesFoldersFromItsMiddleThenKeepsItsEnd) {
  const std::u16string path = u"C:\\one\\two\\three\\name.txt";  // 25 characters
  // At 24 the full path is one too long, and dropping "one" and "two" leaves 21 characters. That
  // form serves down to 21; at 20 "three" goes too, leaving 15. At 14 the dots take 3 and the last
  // 11 characters of the path fill the rest.
  const struct {
    int32_t chars;
    const char16_t* shown;
  } kCases[] = {
      {25, u"C:\\one\\two\\three\\name.txt"},
      {24, u"C:\\...\\three\\name.txt"},
      {21, u"C:\\...\\three\\name.txt"},
      {20, u"C:\\...\\name.txt"},
      {15, u"C:\\...\\name.txt"},
      {14, u"...ee\\name.txt"},  // not even the root: the end after "..."
      {7, u"....txt"},
      {3, u"..."},
      {2, u".."},
      {0, u""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.chars);
    // Adds one unit less than another character needs, so the width must be rounded down to whole
    // characters.
    std::u16string shown = FitTextToWidth(path, c.chars * kSystemFontAdvance + kSystemFontAdvance - 1);
    EXPECT_EQ(c.shown, shown);
    EXPECT_LE((int32_t)shown.size(), c.chars);
  }
  // Five characters leave room for two after the dots, hence "ng".
  EXPECT_EQ(u"...ng", FitTextToWidth(u"a long string", 5 * kSystemFontAdvance)) << "text without folders";
}

}  // namespace
