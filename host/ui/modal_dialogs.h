// Headless modal dialogs: the stand-in sends a dialog's messages in the
// host's order (get resource, declare items, created, init), embeds its
// panels, then plays the answers a test scripted for it. Meeting a dialog
// without a script is misuse in tests; velarion-host picks an answer.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/host_protocol.h"

namespace vyhost {

// Results of HostRunModalDialog besides kModalAccepted (2).
constexpr int16_t kModalCancelled = 1;
constexpr int16_t kModalClosed = 0;  // ended by HostCloseModalDialog

// The dialog callbacks HostRunModalDialog and HostEmbedSubDialog find by id.
void SetDialogCallback(int32_t callbackId, HostCallback handler);
// The callbacks of custom item kinds: registered by id, announced by their
// four-character code.
void SetCustomItemCallback(int32_t callbackId, HostCallback handler);
void AnnounceCustomItemKind(uint32_t code, int32_t callbackId);

// One scripted answer. A step may address a panel by its callback id.
struct DialogStep {
  enum Kind { SET_TEXT, SET_VALUE, CHECK, CHOOSE, CLICK, INSPECT, ACCEPT, CANCEL } kind = CANCEL;
  int16_t item = 0;
  int32_t value = 0;
  std::u16string text;
  int32_t panel = 0;  // 0: the dialog itself
  std::function<void(HostDialog)> inspect;

  DialogStep InPanel(int32_t callbackId) const {
    DialogStep s = *this;
    s.panel = callbackId;
    return s;
  }
};
DialogStep SetTextStep(int16_t item, const std::u16string& text);
DialogStep SetValueStep(int16_t item, int32_t value);
DialogStep CheckStep(int16_t item, bool checked);
DialogStep ChooseStep(int16_t item, int32_t entry);
DialogStep ClickStep(int16_t item);
// Runs while the dialog is up, with the dialog (or the panel) it addresses,
// so a test can look at the items as the user would see them.
DialogStep InspectStep(std::function<void(HostDialog)> inspect);
DialogStep AcceptStep();
DialogStep CancelStep();

// Queues the answers for the next modal dialog; it must be the dialog of
// resource dialogId.
void ScriptModalDialog(int32_t dialogId, std::vector<DialogStep> steps);
// Scripts not yet used.
size_t PendingDialogScripts();

// What a dialog without a script gets.
enum UnscriptedAnswer { UNSCRIPTED_MISUSE, UNSCRIPTED_ACCEPT, UNSCRIPTED_CANCEL };
void SetUnscriptedAnswer(UnscriptedAnswer answer);

// What each modal dialog that ran was and did.
struct ModalDialogRun {
  int32_t dialogId = 0;
  int32_t callbackId = 0;
  int16_t result = 0;
  int16_t closedBy = 0;  // the item given to HostCloseModalDialog
  std::vector<std::pair<int16_t, int16_t>> declaredItems;  // item, kind
  std::vector<int32_t> messages;  // the dialog's own messages, in order
  std::vector<int32_t> panels;    // callback ids of the embedded panels
  std::array<int16_t, 2> openedAt{};  // left, top once the dialog was initialised
  int refusedValues = 0;  // scripted values a numeric field would not take
};
const std::vector<ModalDialogRun>& ModalDialogRuns();

// A modeless window (a palette): opened as a dialog is (resource, items,
// created, init), then up until CloseModelessDialog, which sends it
// DLGMSG_CLOSING. 0 when it cannot open.
HostDialog OpenModelessDialog(int32_t callbackId);
void CloseModelessDialog(HostDialog dialog);
// Sends an open modeless window one message as the host's loop does (a
// periodic tick, Return, an item notification); the event's handled field
// as the callback left it (its result).
int32_t SendDialogMessage(HostDialog dialog, int32_t message, int32_t arg1, intptr_t arg2);
// Where a dialog's resource puts its items (dialog units); null for a
// dialog that is not up.
struct DialogItemPlace {
  int16_t item, kind, x, y, width, height;  // kind: the resource's item kind
  int16_t options = 0;                      // the resource's item options
};
struct DialogLayout {
  int16_t width = 0, height = 0;
  std::vector<DialogItemPlace> items;
};
const DialogLayout* LayoutOfDialog(HostDialog dialog);

// A custom item as the host keeps it. A picture item whose resource text
// is "{pict N}" is one of the custom item kind a plug-in announced as
// "pPIA", with parameter N and the resource's options as its flags; the
// kind's callback hears load when the dialog comes up, dispose when it goes.
struct CustomItemModel {
  int32_t parameter = 0;
  int32_t flags = 0;        // as the callback last handed them
  bool hasData = false;     // the callback handed the host the item's data
  std::array<uint8_t, kCustomItemDataSize> data{};
  int32_t width = -1, height = -1;  // as last measured
  int draws = 0;
};
// Null when the item is no custom item of an open dialog.
const CustomItemModel* CustomItemOf(HostDialog dialog, int16_t item);
// Draws every custom item of an open dialog into a device context, each
// measured first and drawn at its place (2 pixels a dialog unit).
void DrawCustomItems(HostDialog dialog, void* dc);

// Whether a modal dialog is up (its script playing).
bool ModalDialogUp();

// A key pressed while the user works in the document: the host's key
// event with the virtual key and modifier bits (4 Shift, 8 Ctrl, 0x20 Alt)
// goes to the plug-in's key handler; true when the plug-in consumed it.
bool PressKey(uint8_t keyCode, uint16_t modifiers);
// A file dialog's option panels: the hook hears of the file dialog once and
// attaches them, the steps play on them (each step names its panel), and a
// chosen file sends them accept before they close. The panels' callback ids.
std::vector<int32_t> RunFileDialogPanels(int32_t hookCallbackId, const std::vector<DialogStep>& steps,
                                         bool chosen);
// Where a new dialog appears when nobody moves it.
constexpr int16_t kDefaultDialogLeft = 100;
constexpr int16_t kDefaultDialogTop = 80;
// Moves a dialog that is up, as a user dragging it (keeps its size).
void MoveDialogTo(HostDialog dialog, int16_t left, int16_t top);
// Left, top, right, bottom; all 0 for a dialog that is not up.
std::array<int16_t, 4> DialogRect(HostDialog dialog);

// What a dialog declared and set for one of its controls.
struct DialogControlModel {
  enum Kind { NONE, TAB, EDIT, POPUP, NUMERIC, HOT_KEY } kind = NONE;
  int32_t tabValue = 0;
  int16_t selectedTab = -1;
  int32_t editOption = 0, maxLength = 0;
  int16_t editKind = 0;
  int16_t label = 0;
  int32_t minimum = 0, maximum = 0;
  int16_t unitKind = 0;
  int32_t hotKeyInvalid = 0, hotKeyReplacement = 0;
  int32_t itemOption = 0;  // of HostDeclareItemOption
  int16_t declaredKind = 0;  // of HostDeclareDialogItem (0: none declared)
  int32_t colorFlags = 0;
  std::vector<uint8_t> colorRecord;  // the last colour record set, 32 bytes
  int redraws = 0;
};
// Null when the dialog declared and set nothing for the item.
const DialogControlModel* DialogControl(HostDialog dialog, int16_t item);
// Whether the dialog is in its DLGMSG_DECLARE_ITEMS.
bool DialogDeclaring(HostDialog dialog);

}  // namespace vyhost
