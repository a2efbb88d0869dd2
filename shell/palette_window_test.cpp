// The linking palette's window as a user works it: the refresh following
// the selection on the host's ticks, Return and Escape, the alternative tab
// key, clicks and list picks through the subclassed native windows, and the
// subclasses themselves.
#include "shell/palette_window.h"

#include <gtest/gtest.h>

#include <string>

#include "host/document/new_documents.h"
#include "host/ui/dialog_picture.h"
#include "host/ui/dialog_windows.h"
#include "host/ui/modal_dialogs.h"
#include "host/ui/palette_controls.h"
#include "host/ui/plugin_shell.h"
#include "host/win/native_windows.h"
#include "links/link_test_support.h"
#include "shell/commands.h"
#include "shell/data_sources.h"
#include "shell/palette.h"
#include "shell/palette_actions.h"
#include "shell/palette_keys.h"
#include "shell/settings.h"
#include "shell/shell_test_support.h"

namespace {

// The palette over a document whose text box "T" holds "a" linked to K1's
// Title, then " plain"; text box "U" holds no link. The descriptor Cat.dd
// (ID, Title, Price) is current and the content tool chosen.
class PaletteRefreshTest : public RunningShellTest {
 protected:
  void SetUp() override {
    RunningShellTest::SetUp();
    ChooseDescriptor();
    ASSERT_TRUE(HasDataDescriptor());
    LinkRecord link = vytest::MakeLink("K1", KEY_FROM_LINK, "Title");
    (void)UStrFromCString(link.dataDescriptorName, kLinkDescriptorNameUnits, "Cat.dd");
    doc_ = vytest::DocBuilder()
               .Spread()
               .Add(vytest::TextBox("T", vytest::Rect(0, 0, 100, 300)))
               .Add(vytest::TextBox("U", vytest::Rect(200, 0, 300, 300)))
               .Story({"T"}, vytest::LinkNotation("a", link) + " plain")
               .Story({"U"}, "other")
               .Load();
    vyhost::doc::SetCurrentDocument(doc_);
    t_ = vytest::Named(doc_, "T");
    u_ = vytest::Named(doc_, "U");
    vyhost::HostSetCurrentTool(1);
    vyhost::SendPluginEvent(vyhost::PluginEvent::Interface);  // registers the undo names
    vyhost::SendPluginEvent(vyhost::PluginEvent::Menus);
    vytest::Select(u_, 0, 0);
    Choose("Velarion/Show Data Linker");
    ASSERT_NE(0, gPaletteWindow);
    window_ = (HostDialog)gPaletteWindow;
    hwnd_ = vyhost::DialogWindowOf(window_);
    ASSERT_NE(nullptr, hwnd_);
    Tick();
  }

  void Tick() { vyhost::SendDialogMessage(window_, DLGMSG_PERIODIC, 0, 0); }
  int32_t Return() { return vyhost::SendDialogMessage(window_, DLGMSG_RETURN, 0, 0); }
  void ShowFirstLink() {
    vytest::Select(t_, 1, 2);
    Tick();
  }
  vyhost::DialogItemModel* ItemOf(int16_t item) { return vyhost::DialogItem(window_, item); }
  std::u16string TextOf(int16_t item) { return ItemOf(item)->text; }
  // Types into the item as the user does: a click into it, all of its text
  // selected, then the characters.
  void Retype(int16_t item, const std::string& text) {
    vyhost::FocusItem(window_, item);
    ItemOf(item)->selectionStart = 0;
    ItemOf(item)->selectionEnd = kSelectionEnd;
    vyhost::TypeCharacters(text);
  }
  bool FocusInPalette() { return IsChild(hwnd_, GetFocus()) != 0; }
  int32_t EntryOf(const std::u16string& name) {
    const std::vector<std::u16string>& entries = ItemOf(PALITEM_FIELD)->entries;
    for (size_t i = 0; i < entries.size(); i++)
      if (entries[i] == name) return (int32_t)i;
    ADD_FAILURE() << "no such field entry";
    return -1;
  }
  size_t UndoSteps() { return vyhost::UndoActions().size(); }

  HostDocument doc_ = kNoDocument;
  HostItem t_ = 0, u_ = 0;
  HostDialog window_ = 0;
  HWND hwnd_ = nullptr;
};

TEST_F(PaletteRefreshTest, EveryItemIsDeclaredWithItsKindOptionsAndLimits) {
  using Control = vyhost::DialogControlModel;
  // kind: as HostDeclareDialogItem took it (0: declared by a control's own
  // declaration); option: of HostDeclareItemOption or the edit field's.
  struct Case {
    int16_t item, kind;
    int32_t option;
    Control::Kind control;
    int32_t limit;  // edit field or combo box; -1: none
  };
  const Case cases[] = {
      {30, DLGITEM_STATIC_TEXT, 1, Control::NONE, -1},  {4, DLGITEM_STATIC_TEXT, 1, Control::NONE, -1},
      {5, DLGITEM_STATIC_TEXT, 1, Control::NONE, -1},   {7, 0, 0x2011, Control::EDIT, 1000},
      {8, DLGITEM_STATIC_TEXT, 0, Control::NONE, -1},   {3, DLGITEM_STATIC_TEXT, 0, Control::NONE, -1},
      {9, 0, 0, Control::NONE, 1000},                   {6, 0, 0, Control::POPUP, -1},
      {11, DLGITEM_STATIC_TEXT, 0, Control::NONE, -1},  {12, DLGITEM_CHECK_BOX, 0, Control::NONE, -1},
      {13, 0, 0, Control::POPUP, -1},                   {14, DLGITEM_CHECK_BOX, 0, Control::NONE, -1},
      {15, DLGITEM_CHECK_BOX, 0, Control::NONE, -1},    {16, 0, 0, Control::POPUP, -1},
      {17, DLGITEM_SEPARATOR, 0, Control::NONE, -1},    {18, DLGITEM_SEPARATOR, 0, Control::NONE, -1},
      {19, DLGITEM_STATIC_TEXT, 0, Control::NONE, -1},  {22, DLGITEM_CHECK_BOX, 0, Control::NONE, -1},
      {23, DLGITEM_STATIC_TEXT, 0, Control::NONE, -1},  {29, DLGITEM_STATIC_TEXT, 10, Control::NONE, -1},
      {24, DLGITEM_USER, 0, Control::NONE, -1},         {28, DLGITEM_USER, 0, Control::NONE, -1},
  };
  for (const Case& c : cases) {
    const Control undeclared;
    const Control* control = vyhost::DialogControl(window_, c.item);
    const vyhost::PaletteItemDeclaration* declared = vyhost::PaletteDeclaration(window_, c.item);
    ASSERT_TRUE(control || declared) << "item " << c.item << " was not declared";
    if (!control) control = &undeclared;
    EXPECT_EQ(c.kind, control->declaredKind) << c.item;
    EXPECT_EQ(c.control, control->kind) << c.item;
    EXPECT_EQ(c.option, c.control == Control::EDIT ? control->editOption : control->itemOption) << c.item;
    int32_t limit = c.control == Control::EDIT ? control->maxLength : declared ? declared->comboMaxLength : -1;
    EXPECT_EQ(c.limit, limit) << c.item;
  }
  for (int16_t item : {20, 21}) {
    const vyhost::PaletteItemDeclaration* radio = vyhost::PaletteDeclaration(window_, item);
    ASSERT_NE(nullptr, radio) << item;
    EXPECT_EQ(20, radio->radioFirst);
    EXPECT_EQ(21, radio->radioLast);
  }
  const vyhost::PaletteItemDeclaration* status = vyhost::PaletteDeclaration(window_, PALITEM_STATUS);
  ASSERT_NE(nullptr, status);
  ASSERT_TRUE(status->hasTextStyle);
  EXPECT_EQ((std::array<int16_t, 3>{-1, 0, 0}), status->textStyle);

  // The update buttons' icons go through their control data, each handed
  // over once; their tips and the warning's come from the tips list.
  const char* const tips[] = {"Update all linked elements on the current spread.",
                              "Update only linked document elements sharing the current key value.",
                              "Update all linked elements in the selected group.",
                              "Update all links on or in the selected box.", "Update the selected link only."};
  for (int16_t item = 24; item <= 28; item++) {
    EXPECT_EQ(29551 + (item - 24), vyhost::ControlIcon(window_, item)) << item;
    EXPECT_EQ(0x30000000, vyhost::ControlIconFlags(window_, item)) << item;
    const vyhost::PaletteItemDeclaration* button = vyhost::PaletteDeclaration(window_, item);
    ASSERT_NE(nullptr, button) << item;
    EXPECT_EQ(1, button->controlDataSets) << item;
    const std::string tip = tips[item - 24];
    EXPECT_EQ(std::u16string(tip.begin(), tip.end()), ItemOf(item)->help) << item;
  }
  EXPECT_EQ(u"The active data destination is on-line.", ItemOf(PALITEM_ONLINE_WARNING)->help);
  EXPECT_EQ(0u, vyhost::Misuses().size()) << vyhost::Misuses().front();
}

// Hosts 8 and 7 keep a registered palette the host shows on events 724
// and 725; host 6 has none, and opens the palette dialog itself in a
// window of its palette class.
TEST_F(PaletteRefreshTest, HostSixShowsThePaletteAsADialogOfItsPaletteClass) {
  bool six = kHostVersion == 6;
  EXPECT_EQ(six ? "QFPalette" : "#32770", vyhost::NativeClassName(hwnd_));
  EXPECT_EQ(six ? 0x81u : 0u, vyhost::NativeWindowStyle(hwnd_));
  EXPECT_EQ(six ? 0 : 1, vyhost::RegisteredPaletteCount());
  for (int32_t event : {724, 725}) EXPECT_EQ(six ? 0 : 1, vyhost::HandlerCount(event)) << event;
  // The palette's own window procedure runs there as on any palette.
  EXPECT_EQ((WNDPROC)PaletteSubclassProc, vyhost::NativeWindowProc(hwnd_));
  ShowFirstLink();
  EXPECT_EQ(u"K1", TextOf(PALITEM_KEY));

  Choose("Velarion/Hide Data Linker");
  EXPECT_EQ(0, gPaletteWindow);
  EXPECT_FALSE(vyhost::IsPaletteWindowOpen());
  EXPECT_FALSE(vyhost::IsNativeWindow(hwnd_)) << "the window goes with the dialog";
  // Opened again, it is again of that class (the host asks for it anew).
  Choose("Velarion/Show Data Linker");
  ASSERT_NE(0, gPaletteWindow);
  EXPECT_EQ(six ? "QFPalette" : "#32770", vyhost::NativeClassName(vyhost::DialogWindowOf((HostDialog)gPaletteWindow)));
}

TEST_F(PaletteRefreshTest, TheRefreshFollowsTheSelection) {
  EXPECT_EQ(u"(No Link)", TextOf(PALITEM_FIELD)) << "U has no link";
  ShowFirstLink();
  EXPECT_EQ(u"K1", TextOf(PALITEM_KEY));
  EXPECT_EQ(u"Title", TextOf(PALITEM_FIELD));
  vytest::Select(u_, 1, 3);
  Tick();
  EXPECT_EQ(u"(No Link)", TextOf(PALITEM_FIELD));
  EXPECT_EQ(0, ItemOf(PALITEM_FIELD)->value);

  // The item tool over a picture box: the placement shows, the text
  // options go.
  HostDocument pictures = vytest::DocBuilder("Pictures")
                              .Spread()
                              .Add(vytest::PictureBox("P", vytest::Rect(0, 0, 100, 100), vytest::Rect(0, 0, 50, 50)))
                              .Load();
  vyhost::doc::SetCurrentDocument(pictures);
  vyhost::doc::SetCurrentBoxId(vytest::Named(pictures, "P"));
  vyhost::HostSetCurrentTool(0);
  Tick();
  EXPECT_EQ(ITEMSTATE_ENABLED, ItemOf(PALITEM_PLACEMENT)->state);
  EXPECT_EQ(ITEMSTATE_HIDDEN, ItemOf(PALITEM_PRICE)->state);
  EXPECT_EQ(ITEMSTATE_ENABLED, ItemOf(PALITEM_KEY)->state);
}

TEST_F(PaletteRefreshTest, ATickReadsTheLinkAgainOnlyWhenSomethingChangedOrItIsAsked) {
  ShowFirstLink();
  ItemOf(PALITEM_KEY)->text = u"typed";  // as the user leaves it, unapplied
  Tick();
  EXPECT_EQ(u"typed", TextOf(PALITEM_KEY)) << "nothing changed: the link is not read again";

  gPaletteRefresh |= PALREFRESH_LINKS;
  Tick();
  EXPECT_EQ(u"K1", TextOf(PALITEM_KEY));
  EXPECT_EQ(0, gPaletteRefresh & PALREFRESH_LINKS) << "the request is consumed";

  ItemOf(PALITEM_KEY)->text = u"typed";
  vyhost::NoteDocumentChanged(doc_);
  Tick();
  EXPECT_EQ(u"K1", TextOf(PALITEM_KEY)) << "the document changed";

  ItemOf(PALITEM_KEY)->text = u"typed";
  vytest::Select(t_, 1, 1);
  Tick();
  EXPECT_EQ(u"K1", TextOf(PALITEM_KEY)) << "the selection moved";
}

TEST_F(PaletteRefreshTest, ReopenedThePaletteStartsAfresh) {
  ShowFirstLink();
  vyhost::doc::CloseDocument(doc_);
  Tick();
  ASSERT_EQ(ITEMSTATE_DISABLED, ItemOf(PALITEM_KEY)->state);
  TogglePalette();
  ASSERT_EQ(0, gPaletteWindow);

  doc_ = OpenDocument("fresh");
  HostItem t = vytest::Named(doc_, "T");
  vytest::Select(t, 0, 0);
  Choose("Velarion/Show Data Linker");
  window_ = (HostDialog)gPaletteWindow;
  ASSERT_NE(0u, window_);
  Tick();
  EXPECT_EQ(ITEMSTATE_ENABLED, ItemOf(PALITEM_KEY)->state);
  EXPECT_EQ(ITEMSTATE_ENABLED, ItemOf(PALITEM_PRICE)->state);
  EXPECT_EQ(u"(No Link)", TextOf(PALITEM_FIELD)) << "the link is read for the new selection";
}

TEST_F(PaletteRefreshTest, ANewDocumentIsTakenOnlyOnceTheHostHasItReady) {
  HostDocument second = OpenDocument("second");
  int16_t docId = vyhost::doc::FindDocument(second)->docId;
  vyhost::SetDocumentNotReady(docId, true);
  int flushes = vyhost::DialogFlushes(window_);
  Tick();
  Tick();
  EXPECT_EQ(flushes, vyhost::DialogFlushes(window_)) << "no refresh while the document is not ready";
  vyhost::SetDocumentNotReady(docId, false);
  Tick();
  EXPECT_EQ(flushes + 1, vyhost::DialogFlushes(window_));
}

TEST_F(PaletteRefreshTest, WithoutADocumentTheLinkAndUpdateItemsAreOff) {
  vyhost::doc::CloseDocument(doc_);
  Tick();
  for (int16_t item : {4, 5, 6, 7, 8, 9, 11, 19, 20, 21, 24, 28})
    EXPECT_EQ(ITEMSTATE_DISABLED, ItemOf(item)->state) << "item " << item;
  for (int16_t item : {12, 13, 14, 15, 16}) EXPECT_EQ(ITEMSTATE_HIDDEN, ItemOf(item)->state) << "item " << item;
  EXPECT_EQ(0, gPaletteLinkGroupEnabled);

  // As the picture shows it: the Key field grey, no options at all.
  std::vector<vyhost::DrawnItem> drawn = vyhost::DrawDialog(window_);
  bool keyDrawn = false;
  for (const vyhost::DrawnItem& d : drawn) {
    EXPECT_FALSE(d.item >= 12 && d.item <= 16) << "item " << d.item << " is hidden";
    if (d.item == PALITEM_KEY) {
      keyDrawn = true;
      EXPECT_FALSE(d.enabled);
    }
  }
  EXPECT_TRUE(keyDrawn);

  // A field hot key does nothing with the link items off.
  RecPutI32(SettingsRecord(), SETTINGS_FIELD_HOT_KEYS, FIELDHOTKEYS_FUNCTION);
  std::u16string field = TextOf(PALITEM_FIELD);
  EXPECT_TRUE(vyhost::PressKey(0x71, 0));
  EXPECT_EQ(field, TextOf(PALITEM_FIELD));
}

TEST_F(PaletteRefreshTest, ReturnAppliesTheEditAndAfterEscapeShowsTheLinkAgain) {
  ShowFirstLink();
  size_t steps = UndoSteps();
  Retype(PALITEM_KEY, "K2");
  ASSERT_EQ(u"K2", TextOf(PALITEM_KEY));
  EXPECT_FALSE(vyhost::PressKey(27, 0)) << "Escape is the host's as well";
  EXPECT_EQ(1, gPaletteRevertPending);
  EXPECT_EQ(1, Return());
  EXPECT_EQ(u"K1", TextOf(PALITEM_KEY)) << "reverted";
  EXPECT_EQ(steps, UndoSteps()) << "nothing applied";
  EXPECT_EQ(0, gPaletteRevertPending);

  Retype(PALITEM_KEY, "K2");
  EXPECT_EQ(1, Return());
  EXPECT_EQ(steps + 1, UndoSteps());
  EXPECT_EQ("K2", vytest::Key(gPaletteLink));
  EXPECT_EQ(0, gPalettePendingItem);

  // A field the descriptor lacks: the edit fails, and Return says so.
  Retype(PALITEM_FIELD, "Nope");
  ASSERT_EQ(u"Nope", TextOf(PALITEM_FIELD));
  ASSERT_EQ(PALITEM_FIELD, gPalettePendingItem);
  EXPECT_EQ(2, Return());
  EXPECT_EQ(steps + 1, UndoSteps());
  EXPECT_FALSE(vyhost::ErrorAlertsShown().empty());

  // Escape with the focus in the document marks nothing.
  gPaletteRevertPending = 0;
  ASSERT_EQ(0, HostSetKeyboardFocus(-1, 10, 0));
  EXPECT_FALSE(vyhost::PressKey(27, 0));
  EXPECT_EQ(0, gPaletteRevertPending);
}

TEST_F(PaletteRefreshTest, TheAlternativeTabKeyMovesBetweenThePalettesFields) {
  constexpr uint8_t kTab = 0x09;
  constexpr uint16_t kCtrl = 0x08;
  uint8_t* rec = SettingsRecord();
  RecPutI16(rec, SETTINGS_ALT_TAB_KEY + kHotKeyStoredOffset, 256);
  rec[SETTINGS_ALT_TAB_KEY + kHotKeyModifiersOffset] = kCtrl;
  RecPutU16(rec, SETTINGS_ALT_TAB_KEY + kHotKeyVirtualKeyOffset, kTab);

  vyhost::FocusItem(window_, PALITEM_KEY);
  EXPECT_TRUE(vyhost::PressKey(kTab, kCtrl));
  EXPECT_EQ(vyhost::ItemEditOf(window_, PALITEM_FIELD), GetFocus());
  EXPECT_TRUE(vyhost::PressKey(kTab, kCtrl));
  EXPECT_EQ(vyhost::ItemWindowOf(window_, PALITEM_KEY), GetFocus()) << "round again";
  EXPECT_FALSE(vyhost::PressKey(kTab, 0)) << "without its modifier it is another key";

  // The field combo with its list open keeps the keys.
  vyhost::ClickItem(window_, PALITEM_FIELD);
  ASSERT_EQ(vyhost::ItemEditOf(window_, PALITEM_FIELD), GetFocus());
  EXPECT_FALSE(vyhost::PressKey(kTab, kCtrl));
  vyhost::ClickItem(window_, PALITEM_FIELD);  // closed again
  EXPECT_TRUE(vyhost::PressKey(kTab, kCtrl));

  ASSERT_EQ(0, HostSetKeyboardFocus(-1, 10, 0));
  EXPECT_FALSE(FocusInPalette());
  EXPECT_FALSE(vyhost::PressKey(kTab, kCtrl)) << "the focus is in the document";
}

TEST_F(PaletteRefreshTest, AClickedListPickIsAppliedAtOnceAndAKeyboardPickWaitsForReturn) {
  ShowFirstLink();
  size_t steps = UndoSteps();
  vyhost::PickListEntry(window_, PALITEM_FIELD, EntryOf(u"Price"));  // arrow keys, list closed
  EXPECT_EQ(steps, UndoSteps());
  EXPECT_EQ(PALITEM_FIELD, gPalettePendingItem);
  EXPECT_EQ(u"Price", TextOf(PALITEM_FIELD));

  vyhost::ClickItem(window_, PALITEM_FIELD);  // opens the list
  EXPECT_EQ(1, gPaletteMouseDown);
  vyhost::PickListEntry(window_, PALITEM_FIELD, EntryOf(u"Price"));
  EXPECT_EQ(steps + 1, UndoSteps());
  EXPECT_EQ("Price", vytest::Narrow(gPaletteLink.fieldName));
  EXPECT_EQ(0, gPaletteMouseDown);
  EXPECT_FALSE(FocusInPalette()) << "the focus goes back to the document";

  // A click into the Key field is no press on a button or combo box.
  vyhost::ClickItem(window_, PALITEM_KEY);
  EXPECT_EQ(0, gPaletteMouseDown);
}

TEST_F(PaletteRefreshTest, AListPickKeepsTheTextThePaletteGaveTheField) {
  ShowFirstLink();
  gCurrentDataDescriptor->fields[2].flagsB |= FIELDB_REPEATING;  // Price: used only with a sub-field
  vyhost::ClickItem(window_, PALITEM_FIELD);
  vyhost::PickListEntry(window_, PALITEM_FIELD, EntryOf(u"Price"));
  // The palette asks for the sub-field; the combo box's own copy of the
  // entry, which comes after, does not undo that.
  EXPECT_EQ(u"Price#1", TextOf(PALITEM_FIELD));
  EXPECT_EQ(6, ItemOf(PALITEM_FIELD)->selectionStart);
  EXPECT_EQ(7, ItemOf(PALITEM_FIELD)->selectionEnd);
  EXPECT_EQ(0, gPaletteListPick) << "the pick is over";
  EXPECT_EQ(1, gPaletteEditError);

  // Outside a pick the edit takes texts as usual.
  HWND edit = vyhost::ItemEditOf(window_, PALITEM_FIELD);
  EXPECT_EQ(1, SendMessageA(edit, WM_SETTEXT, 0, (LPARAM) "ID"));
  EXPECT_EQ(u"ID", TextOf(PALITEM_FIELD));
}

TEST_F(PaletteRefreshTest, AnUpdateAfterARejectedEditLeavesTheUserAtTheKeyToRevert) {
  ShowFirstLink();
  vyhost::SendDialogMessage(window_, 4, 0, 0);  // the host: the last edit was rejected
  ASSERT_EQ(1, gPaletteEditError);
  gPaletteRevertPending = 0;
  vyhost::SendDialogMessage(window_, DLGMSG_ITEM, PALITEM_UPDATE_LINK, 1);
  EXPECT_EQ(1, gPaletteRevertPending);
  EXPECT_EQ(vyhost::ItemWindowOf(window_, PALITEM_KEY), GetFocus());
  vyhost::SendDialogMessage(window_, 3, 0, 0);  // and accepted again
  EXPECT_EQ(0, gPaletteEditError);
}

TEST_F(PaletteRefreshTest, TheSubclassesInstallOnceAndLeaveWithTheWindow) {
  HWND combo = vyhost::ItemWindowOf(window_, PALITEM_FIELD);
  HWND edit = vyhost::ItemEditOf(window_, PALITEM_FIELD);
  EXPECT_EQ(&PaletteSubclassProc, vyhost::NativeWindowProc(hwnd_));
  EXPECT_EQ(&FieldComboSubclassProc, vyhost::NativeWindowProc(combo));
  EXPECT_EQ(&FieldEditSubclassProc, vyhost::NativeWindowProc(edit));
  HANDLE saved = GetPropA(hwnd_, "Vy040218");
  ASSERT_NE(nullptr, saved);
  // Asked again, each keeps the procedure it replaced (not itself).
  EXPECT_EQ(0, PaletteSubclassProc(hwnd_, WM_APP, 0, 0));
  EXPECT_EQ(0, FieldEditSubclassProc(edit, WM_APP, 0, 0));
  EXPECT_EQ(saved, GetPropA(hwnd_, "Vy040218"));
  EXPECT_EQ(&PaletteSubclassProc, vyhost::NativeWindowProc(hwnd_));
  vyhost::ClickItem(window_, PALITEM_PRICE);  // still reaches the palette
  EXPECT_EQ(PALITEM_PRICE, gPalettePendingItem);

  TogglePalette();
  ASSERT_EQ(0, gPaletteWindow);
  EXPECT_FALSE(vyhost::IsNativeWindow(hwnd_));
  for (const std::string& live : vyhost::LiveObjects())
    EXPECT_EQ(std::string::npos, live.find("global memory block")) << "the type-ahead state is freed";
}

}  // namespace
