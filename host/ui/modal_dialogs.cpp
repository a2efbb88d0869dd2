// Headless modal dialogs and their embedded panels: the message order, the
// scripted answers, accept sent to panels before their parent, the record
// of every dialog that ran, and the declared controls (tabs, edit, numeric
// and hot-key fields, pop-ups) with the rules a user meets in them.
#include "host/ui/modal_dialogs.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/resources/resources.h"
#include "host/ui/interface.h"
#include "host/win/win.h"
#include "support/record.h"

namespace vyhost {

// The dialogs' native windows (dialog_windows.h, which includes this
// file's header): made as a dialog opens, gone as it closes.
void CreateDialogWindows(HostDialog dialog, const DialogLayout& layout);
void DestroyDialogWindows(HostDialog dialog);
void ResetDialogWindows();
namespace {

// One open dialog, panel or modeless window. gDialogs owns it and frees it when its id is erased,
// so the pointers in a parent's panels list are borrowed and hold just until EndDialog has run on
// the panel.
struct DialogInstance {
  HostDialog id = 0;
  int32_t callbackId = 0;
  HostCallback handler = nullptr;
  int32_t dialogId = 0;
  bool modal = false;
  // Set by HostCloseModalDialog while a handler runs. PlayStep looks at it after the step, so the
  // dialog is torn down once the callback has returned, not from inside it.
  bool closed = false;
  int16_t closeItem = 0;
  // True just while the handler hears DLGMSG_DECLARE_ITEMS; the declaring host calls refuse to
  // work outside that time.
  bool declaring = false;
  std::vector<DialogInstance*> panels;
  // Left, top, right, bottom in pixels, whereas layout is in dialog units.
  std::array<int16_t, 4> rect{};
  int runIndex = -1;  // in gRuns, for a modal dialog (nested runs grow the list)
  DialogLayout layout;
};

// The answers queued for one modal dialog. Scripts are used first in, first out, and dialogId is
// checked against the dialog that takes the script.
struct Script {
  int32_t dialogId;
  std::vector<DialogStep> steps;
};

std::map<int32_t, HostCallback> gCallbacks;
// Owner of all open dialogs, panels included. The unique_ptr keeps a DialogInstance at one address
// while other dialogs come and go, which the raw pointers in panels and on the call stack depend
// on.
std::map<HostDialog, std::unique_ptr<DialogInstance>> gDialogs;
std::deque<Script> gScripts;
std::vector<ModalDialogRun> gRuns;
UnscriptedAnswer gUnscripted = UNSCRIPTED_MISUSE;
// Keyed by dialog, then item, so all controls of one dialog lie side by side and EndDialog can
// erase them as one range.
std::map<std::pair<HostDialog, int16_t>, DialogControlModel> gControls;

// The custom item kind of "{pict N}" picture items.
constexpr uint32_t kPictureItemKind = 0x41495070;  // "pPIA"
struct CustomItem {
  HostCallback handler = nullptr;
  CustomItemModel model;
};
// Same key order as gControls. Map entries do not move when others are inserted, so a CustomItem
// pointer stays good if a callback opens another dialog with custom items.
std::map<std::pair<HostDialog, int16_t>, CustomItem> gCustomItems;
std::map<int32_t, HostCallback> gCustomItemCallbacks;
// A code leads to a callback id and gCustomItemCallbacks leads from the id to the handler. The two
// halves may be registered in either order, as long as both are there when the dialog opens.
std::map<uint32_t, int32_t> gCustomItemKinds;  // announced code -> callback id

// The common check of the host calls: an id that is not up is recorded as misuse under the
// operation's name and gives null, so callers just return their own failure value.
DialogInstance* DialogFor(HostDialog dialog, const char* operation) {
  auto it = gDialogs.find(dialog);
  if (it == gDialogs.end()) {
    RecordMisuse(std::string(operation) + " of a dialog that is not up (" +
                 std::to_string(dialog) + ")");
    return nullptr;
  }
  return it->second.get();
}

void Send(DialogInstance* d, int32_t message, int32_t arg1, intptr_t arg2) {
  DialogEvent event{message, arg1, arg2, d->id, 0};
  // Noted before the handler runs, and through the index, because the handler may run a nested
  // modal dialog that grows gRuns and moves its elements. Panels and modeless windows have
  // runIndex -1 and leave no trace here.
  if (d->runIndex >= 0) gRuns[d->runIndex].messages.push_back(message);
  // Raised for this one message and lowered again below, which is what confines declarations to
  // DLGMSG_DECLARE_ITEMS.
  d->declaring = message == DLGMSG_DECLARE_ITEMS;
  EnterDialogCallback(d->id);
  d->handler(&event);
  LeaveDialogCallback();
  d->declaring = false;
}

// Builds a fresh event from the stored model for each message. What the callback writes into the
// event is dropped, except the size after CUSTOMMSG_MEASURE; lasting data has to come through
// HostSetCustomItemData.
void SendCustom(HostDialog dialog, int16_t item, CustomItem* custom, int32_t message, void* dc = nullptr,
                int32_t left = 0, int32_t top = 0) {
  CustomItemEvent event{};
  event.message = message;
  event.dialog = dialog;
  event.item = item;
  event.dc = dc;
  event.left = left;
  event.top = top;
  event.parameter = custom->model.parameter;
  event.flags = custom->model.flags;
  std::copy(custom->model.data.begin(), custom->model.data.end(), event.data);
  EnterDialogCallback(dialog);
  (void)custom->handler(&event);  // a custom kind's callback answers 0
  LeaveDialogCallback();
  if (message == CUSTOMMSG_MEASURE) {
    custom->model.width = event.width;
    custom->model.height = event.height;
  }
}

// The "{pict N}" items of a dialog that comes up, as its items are made.
void LoadCustomItems(DialogInstance* d, const std::vector<std::pair<int16_t, std::u16string>>& texts) {
  // Looked up once for the whole dialog. A missing handler is not reported yet, since a dialog
  // without picture items has no need of one.
  HostCallback handler = nullptr;
  auto kind = gCustomItemKinds.find(kPictureItemKind);
  if (kind != gCustomItemKinds.end()) {
    auto callback = gCustomItemCallbacks.find(kind->second);
    if (callback != gCustomItemCallbacks.end()) handler = callback->second;
  }
  for (const DialogItemPlace& place : d->layout.items) {
    if (place.kind != vyres::kItemPicture) continue;
    std::u16string text;
    // No break, so if an item number occurs twice in the resource the last text wins.
    for (auto& entry : texts)
      if (entry.first == place.item) text = entry.second;
    const std::u16string prefix = u"{pict ";
    // Picture items with other text are passed over without a misuse record. An empty text already
    // fails the prefix comparison, so back() is not reached for it.
    if (text.compare(0, prefix.size(), prefix) != 0 || text.back() != u'}') continue;
    int32_t parameter = 0;
    // Reads the digits between the prefix and the closing brace: "{pict 128}" goes 1, 12, 128. A
    // character that is no digit sets -1, which sticks because later digits are added only to a
    // value of at least 0. "{pict }" leaves 0, and both are refused below.
    for (size_t i = prefix.size(); i + 1 < text.size(); i++) {
      if (text[i] < u'0' || text[i] > u'9') parameter = -1;
      if (parameter >= 0) parameter = parameter * 10 + (text[i] - u'0');
    }
    if (parameter <= 0 || parameter > 0x7FFF) {
      RecordMisuse("picture item " + std::to_string(place.item) + " names no resource id");
      continue;
    }
    if (!handler) {
      RecordMisuse("picture item " + std::to_string(place.item) + " of a kind nobody announced");
      continue;
    }
    // The entry is filled before CUSTOMMSG_LOAD goes out, so the callback can already call
    // HostSetCustomItemData for this item.
    CustomItem& custom = gCustomItems[{d->id, place.item}];
    custom.handler = handler;
    custom.model.parameter = parameter;
    custom.model.flags = (uint16_t)place.options;
    SendCustom(d->id, place.item, &custom, CUSTOMMSG_LOAD);
  }
}

void DisposeCustomItems(HostDialog dialog) {
  // INT16_MIN to INT16_MAX spans every possible item number, so the range is exactly this dialog's
  // items.
  auto first = gCustomItems.lower_bound({dialog, INT16_MIN});
  auto last = gCustomItems.upper_bound({dialog, INT16_MAX});
  // All items hear the dispose before any entry is erased, because SendCustom hands each callback
  // its data from the model.
  for (auto it = first; it != last; ++it) SendCustom(dialog, it->first.second, &it->second, CUSTOMMSG_DISPOSE);
  gCustomItems.erase(first, last);
}

// A dialog resource: u16 width, u16 height, u16 item count, u16 default
// item, zero-terminated title; then per item u16 number, u16 kind, four i16
// for the rectangle, u16 options and its zero-terminated text.
struct DialogResource {
  uint16_t width = 0, height = 0;
  std::u16string title;
  // Item number and text, in the same order as layout.items, which holds the places and kinds.
  std::vector<std::pair<int16_t, std::u16string>> items;
  DialogLayout layout;
};

// Moves *at past the terminator. If the bytes run out before a zero is found it returns false and
// leaves *out as it was.
bool ReadZeroTerminated(const std::vector<uint8_t>& bytes, size_t* at, std::u16string* out) {
  std::string latin;
  while (*at < bytes.size() && bytes[*at]) latin.push_back((char)bytes[(*at)++]);
  if (*at >= bytes.size()) return false;
  (*at)++;
  *out = WinLatinToUnicode(latin);
  return true;
}

// The plug-in's dialog resources are its own resources, which it chains to
// its installed resource file.
bool LoadDialogResource(int32_t dialogId, DialogResource* out) {
  // The current resource file is put back before the handle is tested, so a missing resource does
  // not leave the plug-in's file selected.
  int16_t current = HostGetCurResFile();
  HostUseResFile(PluginResFile());
  HostHandle h = HostGetResource(vyres::kTypeDialog, dialogId);
  HostUseResFile(current);
  if (!h) return false;
  const uint8_t* p = (const uint8_t*)HostGetHandlePointer(h);
  // Copied because the handle is released on the next line; the parsing below works on the copy.
  std::vector<uint8_t> bytes(p, p + HostGetHandleSize(h));
  HostReleaseResource(h);
  auto u16 = [&](size_t at) { return RecGetU16(bytes.data(), (int)at); };
  // The four u16 of the header take 8 bytes, and the title starts right after them.
  if (bytes.size() < 8) return false;
  out->width = u16(0);
  out->height = u16(2);
  size_t count = u16(4), at = 8;
  out->layout.width = u16(0);
  out->layout.height = u16(2);
  if (!ReadZeroTerminated(bytes, &at, &out->title)) return false;
  // Returning false midway leaves the items read so far in *out, and OpenDialog goes on with them
  // after recording the misuse.
  for (size_t k = 0; k < count; k++) {
    // Seven 16-bit fields make the 14 fixed bytes of an item; the text after them has its own
    // length.
    if (at + 14 > bytes.size()) return false;
    int16_t number = (int16_t)u16(at);
    out->layout.items.push_back(DialogItemPlace{number, (int16_t)u16(at + 2), (int16_t)u16(at + 4),
                                                (int16_t)u16(at + 6), (int16_t)u16(at + 8),
                                                (int16_t)u16(at + 10), (int16_t)u16(at + 12)});
    at += 14;
    std::u16string text;
    if (!ReadZeroTerminated(bytes, &at, &text)) return false;
    out->items.push_back({number, text});
  }
  return true;
}

// Opens a dialog or panel: its resource, items, creation and init.
DialogInstance* OpenDialog(int32_t callbackId, void* argument, bool modal, int runIndex) {
  auto found = gCallbacks.find(callbackId);
  if (found == gCallbacks.end() || !found->second) {
    RecordMisuse("dialog callback " + std::to_string(callbackId) + " is not registered");
    return nullptr;
  }
  // The resource is asked for before the dialog exists.
  uint32_t reply[kResourceReplyWords] = {};
  // The handler is called directly because there is no DialogInstance to Send to yet: the event
  // carries dialog id 0, and arg2 is the address of the reply words the handler fills in.
  DialogEvent ask{DLGMSG_GET_RESOURCE, 0, (intptr_t)reply, 0, 0};
  found->second(&ask);
  int32_t dialogId = (int32_t)reply[kResourceReplyDialogId];
  DialogResource resource;
  if (!LoadDialogResource(dialogId, &resource))
    RecordMisuse("dialog resource " + std::to_string(dialogId) + " is missing or damaged");
  // A missing or damaged resource is recorded but does not stop the opening. With nothing read,
  // the dialog comes up without items and with a rectangle of no size.
  std::vector<int16_t> numbers;
  for (auto& item : resource.items) numbers.push_back(item.first);

  auto owned = std::make_unique<DialogInstance>();
  DialogInstance* d = owned.get();
  d->id = NewDialog(numbers);
  d->callbackId = callbackId;
  d->handler = found->second;
  d->modal = modal;
  d->runIndex = runIndex;
  d->dialogId = dialogId;
  d->layout = resource.layout;
  // Dialog units are taken as two pixels.
  d->rect = {kDefaultDialogLeft, kDefaultDialogTop, (int16_t)(kDefaultDialogLeft + 2 * resource.width),
             (int16_t)(kDefaultDialogTop + 2 * resource.height)};
  // Registered before the first Send, because the host calls a handler makes find their dialog
  // through gDialogs. For a resource of 200 by 100 units the rectangle is now 100, 80, 500, 280.
  gDialogs[d->id] = std::move(owned);
  for (auto& item : resource.items) DialogItem(d->id, item.first)->text = item.second;
  SetDialogTitle(d->id, resource.title);
  CreateDialogWindows(d->id, d->layout);
  // DLGMSG_GET_RESOURCE did not pass through Send, so it is added to the run's messages by hand,
  // ahead of those that follow.
  if (runIndex >= 0) {
    gRuns[runIndex].dialogId = dialogId;
    gRuns[runIndex].messages.push_back(DLGMSG_GET_RESOURCE);
  }

  // Controls are declared first, then custom items load, and the dialog hears created and init
  // last, so its init code finds the controls and custom items in place.
  Send(d, DLGMSG_DECLARE_ITEMS, 0, 0);
  LoadCustomItems(d, resource.items);
  // arg2 carries the whole pointer; arg1 holds the same value cut to 32 bits.
  Send(d, DLGMSG_CREATED, (int32_t)(intptr_t)argument, (intptr_t)argument);
  Send(d, DLGMSG_INIT, 0, 0);
  // Taken after DLGMSG_INIT, so a move made by the handler during init, for instance with
  // HostSetDialogRect, shows in openedAt.
  if (runIndex >= 0) gRuns[runIndex].openedAt = {d->rect[0], d->rect[1]};
  return d;
}

// Ends panels first, depth first, then the dialog itself. DLGMSG_CLOSING goes out while items,
// controls and custom items still exist, so the handler can read them. The last erase frees d, so
// callers must take what they need from it beforehand.
void EndDialog(DialogInstance* d) {
  for (DialogInstance* panel : d->panels) EndDialog(panel);
  Send(d, DLGMSG_CLOSING, 0, 0);
  DisposeCustomItems(d->id);
  DestroyDialogWindows(d->id);
  gControls.erase(gControls.lower_bound({d->id, INT16_MIN}), gControls.upper_bound({d->id, INT16_MAX}));
  vyhost::CloseDialog(d->id);
  gDialogs.erase(d->id);
}

// Panels hear of the accept before the dialog that holds them.
void SendAccept(DialogInstance* d) {
  // Recursive, so a panel inside a panel hears the accept before the panel that holds it.
  for (DialogInstance* panel : d->panels) SendAccept(panel);
  Send(d, DLGMSG_ACCEPT, 0, 0);
}

// Searches depth first in embedding order and takes the first panel with the callback id. Panel 0
// means d itself; null means that no panel at any depth matches.
DialogInstance* StepTarget(DialogInstance* d, const DialogStep& step) {
  if (!step.panel) return d;
  for (DialogInstance* panel : d->panels) {
    if (panel->callbackId == step.panel) return panel;
    if (DialogInstance* inner = StepTarget(panel, step)) return inner;
  }
  return nullptr;
}

// A user can only use an item that is shown and enabled.
bool Usable(DialogInstance* d, int16_t item) {
  // A failed check is recorded and the step is skipped, but PlayStep lets the script go on with
  // its next step.
  int16_t state = 0;
  if (HostGetItemState(d->id, item, &state) != 0) {
    RecordMisuse("script uses item " + std::to_string(item) + " that dialog " +
                 std::to_string(d->dialogId) + " does not have");
    return false;
  }
  if (state != ITEMSTATE_ENABLED) {
    RecordMisuse("script uses item " + std::to_string(item) + " of dialog " +
                 std::to_string(d->dialogId) + " that is disabled or hidden");
    return false;
  }
  return true;
}

// Lookup that creates nothing, unlike ControlFor. A null here is how DialogControl reports that an
// item has no record.
DialogControlModel* ControlOf(HostDialog dialog, int16_t item) {
  auto it = gControls.find({dialog, item});
  return it == gControls.end() ? nullptr : &it->second;
}

// The control for a declaration or setting: the dialog must be up and have
// the item.
DialogControlModel* ControlFor(HostDialog dialog, int16_t item, const char* operation) {
  if (!DialogFor(dialog, operation)) return nullptr;
  if (!DialogItem(dialog, item)) {
    RecordMisuse(std::string(operation) + " of item " + std::to_string(item) +
                 ", which the dialog does not have");
    return nullptr;
  }
  // Creates an empty model at first use. Any call that gets this far, even a redraw, therefore
  // makes DialogControl return non-null for the item.
  return &gControls[{dialog, item}];
}

// For calls that are allowed just during DLGMSG_DECLARE_ITEMS. It also sets the control's kind, so
// declaring an item a second time replaces the kind but keeps fields the new declaration does not
// write.
DialogControlModel* DeclaredControl(HostDialog dialog, int16_t item, DialogControlModel::Kind kind,
                                    const char* operation) {
  DialogInstance* d = DialogFor(dialog, operation);
  if (!d) return nullptr;
  if (!d->declaring) {
    RecordMisuse(std::string(operation) + " outside DLGMSG_DECLARE_ITEMS");
    return nullptr;
  }
  DialogControlModel* c = ControlFor(dialog, item, operation);
  if (c) c->kind = kind;
  return c;
}

// The hot-key rules' combination bit of a modifier set (1 Shift, 2 Ctrl,
// 4 Alt): 1 none, 2 S, 4 C, 8 A, 0x10 SC, 0x20 SA, 0x40 CA, 0x80 SCA.
int32_t CombinationBit(int32_t modifiers) {
  // Indexed by the modifier set, not by the order of the bits: Shift+Ctrl is 3 and gives 0x10,
  // while Alt alone is 4 and gives 8.
  static const int32_t kBits[8] = {1, 2, 4, 0x10, 8, 0x20, 0x40, 0x80};
  return kBits[modifiers & 7];
}

// What a control makes of a value the user gives it; false when it refuses it.
bool TakeValue(DialogInstance* target, int16_t item, int32_t* value) {
  // Items without a model, and kinds without a rule below, take whatever value the script gives.
  const DialogControlModel* c = ControlOf(target->id, item);
  if (!c) return true;
  switch (c->kind) {
    case DialogControlModel::NUMERIC:
      // Both ends belong to the range: with 1 to 100, the values 1 and 100 pass and 0 and 101 are
      // refused.
      return *value >= c->minimum && *value <= c->maximum;
    case DialogControlModel::POPUP: {
      int32_t count = 0;
      if (HostCountListEntries(target->id, item, &count) != 0) return false;
      // Entries count from 0, so a pop-up with 3 entries takes 0, 1 and 2.
      if (*value < 0 || *value >= count) {
        RecordMisuse("script chooses entry " + std::to_string(*value) + " of pop-up " +
                     std::to_string(item) + ", which has " + std::to_string(count));
        return false;
      }
      return true;
    }
    case DialogControlModel::HOT_KEY: {
      // The low byte is the key and the next three bits are the modifiers. With invalid 0x02 and
      // replacement 6, the value 0x0141 has Shift alone, whose bit is 2, and becomes 0x0641, the
      // same key with Ctrl and Alt. A value without a key is left alone. The hot key is altered
      // rather than refused.
      int32_t modifiers = (*value >> 8) & 7;
      if ((*value & 0xFF) && (c->hotKeyInvalid & CombinationBit(modifiers)))
        *value = (*value & 0xFF) | ((c->hotKeyReplacement & 7) << 8);
      return true;
    }
    default:
      return true;
  }
}

// Plays one step; false when the step ended the dialog.
bool PlayStep(DialogInstance* d, const DialogStep& step, int16_t* result) {
  // Notifications go to the panel the step names, while accept, cancel and the closed flag belong
  // to d, the dialog whose script is playing.
  DialogInstance* target = StepTarget(d, step);
  if (!target) {
    RecordMisuse("script names panel " + std::to_string(step.panel) + " that dialog " +
                 std::to_string(d->dialogId) + " does not hold");
    return true;
  }
  switch (step.kind) {
    case DialogStep::SET_TEXT: {
      if (!Usable(target, step.item)) return true;
      HostString text = MakeString(step.text);
      HostSetControlText(target->id, step.item, text, 0);
      HostDisposeString(text);
      // The control is changed first and the notification follows, so a handler that reads the
      // item sees the new content.
      Send(target, DLGMSG_ITEM, step.item, 1);
      break;
    }
    case DialogStep::SET_VALUE:
    case DialogStep::CHECK:
    case DialogStep::CHOOSE: {
      if (!Usable(target, step.item)) return true;
      int32_t value = step.value;
      if (!TakeValue(target, step.item, &value)) {
        // The host keeps the old value, as a user sees when a field will not take a number.
        gRuns[d->runIndex].refusedValues++;
        break;
      }
      HostSetControlValue(target->id, step.item, value);
      Send(target, DLGMSG_ITEM, step.item, 1);
      break;
    }
    case DialogStep::CLICK:
      if (!Usable(target, step.item)) return true;
      Send(target, DLGMSG_ITEM, step.item, 1);
      break;
    case DialogStep::INSPECT:
      // Gets the panel's id when the step names one. Steps without a function do nothing.
      if (step.inspect) step.inspect(target->id);
      break;
    case DialogStep::ACCEPT:
      // The result is accepted even if a handler calls HostCloseModalDialog while it hears the
      // accept; the item it gave still ends up in the run's closedBy.
      SendAccept(d);
      *result = kModalAccepted;
      return false;
    case DialogStep::CANCEL:
      *result = kModalCancelled;
      return false;
  }
  // The handler may have asked to close during the step just played. Steps skipped above return
  // before this test, since no handler ran for them.
  if (d->closed) {
    *result = kModalClosed;
    return false;
  }
  return true;
}

// Common base of the public step makers. The panel stays 0, the dialog itself, until InPanel makes
// a copy addressed to a panel.
DialogStep StepOf(DialogStep::Kind kind, int16_t item = 0, int32_t value = 0) {
  DialogStep s;
  s.kind = kind;
  s.item = item;
  s.value = value;
  return s;
}

// The file dialog itself is the host's: it hears nothing of its own.
int32_t FileDialogItself(void*) { return 0; }

}  // namespace

void SetDialogCallback(int32_t callbackId, HostCallback handler) { gCallbacks[callbackId] = handler; }
void SetCustomItemCallback(int32_t callbackId, HostCallback handler) { gCustomItemCallbacks[callbackId] = handler; }
void AnnounceCustomItemKind(uint32_t code, int32_t callbackId) { gCustomItemKinds[code] = callbackId; }

DialogStep SetTextStep(int16_t item, const std::u16string& text) {
  DialogStep s = StepOf(DialogStep::SET_TEXT, item);
  s.text = text;
  return s;
}
DialogStep SetValueStep(int16_t item, int32_t value) { return StepOf(DialogStep::SET_VALUE, item, value); }
// A check box is set through the same value path as the other controls, as 1 or 0.
DialogStep CheckStep(int16_t item, bool checked) { return StepOf(DialogStep::CHECK, item, checked ? 1 : 0); }
DialogStep ChooseStep(int16_t item, int32_t entry) { return StepOf(DialogStep::CHOOSE, item, entry); }
DialogStep ClickStep(int16_t item) { return StepOf(DialogStep::CLICK, item); }
DialogStep InspectStep(std::function<void(HostDialog)> inspect) {
  DialogStep s = StepOf(DialogStep::INSPECT);
  s.inspect = std::move(inspect);
  return s;
}
DialogStep AcceptStep() { return StepOf(DialogStep::ACCEPT); }
DialogStep CancelStep() { return StepOf(DialogStep::CANCEL); }

void ScriptModalDialog(int32_t dialogId, std::vector<DialogStep> steps) {
  // One script serves one modal dialog. Panels take none of their own, as their steps belong to
  // the script of the dialog that holds them.
  gScripts.push_back(Script{dialogId, std::move(steps)});
}
size_t PendingDialogScripts() { return gScripts.size(); }
void SetUnscriptedAnswer(UnscriptedAnswer answer) { gUnscripted = answer; }
const std::vector<ModalDialogRun>& ModalDialogRuns() { return gRuns; }

void MoveDialogTo(HostDialog dialog, int16_t left, int16_t top) {
  DialogInstance* d = DialogFor(dialog, "moving");
  if (!d) return;
  // Size is worked out before the corner changes. The dialog gets no message about the move.
  int16_t width = (int16_t)(d->rect[2] - d->rect[0]), height = (int16_t)(d->rect[3] - d->rect[1]);
  d->rect = {left, top, (int16_t)(left + width), (int16_t)(top + height)};
}

std::array<int16_t, 4> DialogRect(HostDialog dialog) {
  auto it = gDialogs.find(dialog);
  return it == gDialogs.end() ? std::array<int16_t, 4>{} : it->second->rect;
}

const DialogControlModel* DialogControl(HostDialog dialog, int16_t item) { return ControlOf(dialog, item); }

// The pointer leads into gCustomItems and ends with the dialog, when DisposeCustomItems erases the
// entry.
const CustomItemModel* CustomItemOf(HostDialog dialog, int16_t item) {
  auto it = gCustomItems.find({dialog, item});
  return it == gCustomItems.end() ? nullptr : &it->second.model;
}

void DrawCustomItems(HostDialog dialog, void* dc) {
  DialogInstance* d = DialogFor(dialog, "drawing custom items");
  if (!d) return;
  // Goes through the layout rather than gCustomItems, so items are drawn in resource order.
  // Ordinary items are not in the map and are skipped.
  for (const DialogItemPlace& place : d->layout.items) {
    auto it = gCustomItems.find({dialog, place.item});
    if (it == gCustomItems.end()) continue;
    // Measured without a device context, and on every draw, so the size in the model follows data
    // the plug-in has changed since. An item at 10, 5 is then drawn at pixel 20, 10.
    SendCustom(dialog, place.item, &it->second, CUSTOMMSG_MEASURE);
    SendCustom(dialog, place.item, &it->second, CUSTOMMSG_DRAW, dc, 2 * place.x, 2 * place.y);
    it->second.model.draws++;
  }
}

// Drops all state at once: dialogs still up hear no closing and custom items no dispose.
// Registered callbacks go too, so they must be set again before the next dialog.
void ResetModalDialogs() {
  gCustomItems.clear();
  gCustomItemCallbacks.clear();
  gCustomItemKinds.clear();
  ResetDialogWindows();
  gControls.clear();
  gCallbacks.clear();
  gDialogs.clear();
  gScripts.clear();
  gRuns.clear();
  gUnscripted = UNSCRIPTED_MISUSE;
}

OSErr HostRunModalDialog(int32_t callbackId, void* argument, int16_t* outResult) {
  if (outResult) *outResult = 0;
  // Runs are recorded by index: a nested dialog may grow the list.
  int runIndex = (int)gRuns.size();
  // Added before the dialog opens, so that outer runs come before the nested ones they start and
  // Send has a record to write to.
  gRuns.push_back(ModalDialogRun{});
  gRuns[runIndex].callbackId = callbackId;
  std::vector<DialogStep> steps;
  bool scripted = false;
  // Fetches the record anew at each use; a pointer kept across a step could dangle once a nested
  // run has grown the vector.
  auto run = [&]() -> ModalDialogRun* { return &gRuns[runIndex]; };

  DialogInstance* d = OpenDialog(callbackId, argument, true, runIndex);
  if (!d) {
    // OpenDialog gives null just when the callback is not registered, before any handler has run,
    // so the last record is still this one.
    gRuns.pop_back();
    return kParamErr;
  }
  // The script is taken after the dialog has opened. A modal dialog that this one's handler runs
  // during its init therefore takes the front script first, and its script has to be queued ahead
  // of this one's.
  if (!gScripts.empty()) {
    Script script = std::move(gScripts.front());
    // A script for another dialog is used up as well: it is dropped, and this dialog is answered
    // as an unscripted one.
    gScripts.pop_front();
    if (script.dialogId != d->dialogId) {
      RecordMisuse("modal dialog " + std::to_string(d->dialogId) + " met the script for dialog " +
                   std::to_string(script.dialogId));
    } else {
      steps = std::move(script.steps);
      scripted = true;
    }
  } else if (gUnscripted == UNSCRIPTED_MISUSE) {
    RecordMisuse("modal dialog " + std::to_string(d->dialogId) + " without a script");
  }
  if (!scripted) {
    // UNSCRIPTED_MISUSE cancels too, after the record above, so the caller still gets an answer.
    steps.push_back(gUnscripted == UNSCRIPTED_ACCEPT ? AcceptStep() : CancelStep());
  }

  int16_t result = kModalCancelled;
  bool open = true;
  for (size_t i = 0; i < steps.size() && open; i++) {
    open = PlayStep(d, steps[i], &result);
    // Steps left over after accept, cancel or a close by the handler are reported and not played.
    if (!open && i + 1 < steps.size())
      RecordMisuse("script of dialog " + std::to_string(d->dialogId) +
                   " goes on after the dialog ended");
  }
  // With no accept, cancel or close in the script there is no user to wait for, so the dialog is
  // recorded and cancelled.
  if (open) {
    RecordMisuse("script of dialog " + std::to_string(d->dialogId) +
                 " ends with the dialog still up");
    result = kModalCancelled;
  }
  // The run is completed before EndDialog, which frees d and its panels. The DLGMSG_CLOSING sent
  // there is still added to the run's messages through the index.
  run()->result = result;
  run()->closedBy = d->closeItem;
  // Lists the panels embedded directly in the dialog; panels within panels are not in it.
  for (DialogInstance* panel : d->panels) run()->panels.push_back(panel->callbackId);
  EndDialog(d);
  if (outResult) *outResult = result;
  return 0;
}

const DialogLayout* LayoutOfDialog(HostDialog dialog) {
  auto it = gDialogs.find(dialog);
  return it == gDialogs.end() ? nullptr : &it->second->layout;
}

// A dialog marked closed no longer counts, although its closing message may still be to come.
// Panels, modeless windows and the file dialog are opened as not modal and do not count either.
bool ModalDialogUp() {
  for (auto& entry : gDialogs)
    if (entry.second->modal && !entry.second->closed) return true;
  return false;
}

int16_t HostGetModalState() { return ModalDialogUp() ? 1 : 0; }

int32_t HostSendDialogMessage(HostDialog dialog, int32_t message, int32_t arg1, int32_t arg2) {
  return SendDialogMessage(dialog, message, arg1, arg2);
}

HostDialog OpenModelessDialog(int32_t callbackId) {
  // Run index -1 keeps modeless windows out of ModalDialogRuns.
  DialogInstance* d = OpenDialog(callbackId, nullptr, false, -1);
  return d ? d->id : 0;
}

void CloseModelessDialog(HostDialog dialog) {
  DialogInstance* d = DialogFor(dialog, "closing a modeless window");
  if (d) EndDialog(d);
}

int32_t SendDialogMessage(HostDialog dialog, int32_t message, int32_t arg1, intptr_t arg2) {
  DialogInstance* d = DialogFor(dialog, "a message to a modeless window");
  if (!d) return 0;
  // Goes round Send because the caller wants the handled field back. For a modal dialog this also
  // means that the message is not added to its run.
  DialogEvent event{message, arg1, arg2, d->id, 0};
  EnterDialogCallback(d->id);
  d->handler(&event);
  LeaveDialogCallback();
  return event.handled;
}

void HostCloseModalDialog(HostDialog dialog, int16_t item) {
  DialogInstance* d = DialogFor(dialog, "HostCloseModalDialog");
  if (!d) return;
  if (!d->modal) {
    RecordMisuse("HostCloseModalDialog of a panel");
    return;
  }
  // Marks the dialog and returns, since the caller is usually a handler of that very dialog. The
  // script loop ends it after the current step, with result kModalClosed.
  d->closed = true;
  d->closeItem = item;
}

OSErr HostDeclareDialogItem(HostDialog dialog, int16_t item, int16_t kind) {
  DialogInstance* d = DialogFor(dialog, "HostDeclareDialogItem");
  if (!d) return kParamErr;
  if (!d->declaring) {
    RecordMisuse("HostDeclareDialogItem outside DLGMSG_DECLARE_ITEMS");
    return kParamErr;
  }
  // The run lists every declaration, even of an item the dialog lacks; the control model is kept
  // for existing items alone.
  if (d->runIndex >= 0) gRuns[d->runIndex].declaredItems.push_back({item, kind});
  if (DialogItem(dialog, item)) gControls[{dialog, item}].declaredKind = kind;  // modeless ones too
  return 0;
}

bool DialogDeclaring(HostDialog dialog) {
  auto it = gDialogs.find(dialog);
  return it != gDialogs.end() && it->second->declaring;
}

OSErr HostEmbedSubDialog(HostDialog dialog, int16_t item, int32_t callbackId) {
  DialogInstance* d = DialogFor(dialog, "HostEmbedSubDialog");
  if (!d) return kParamErr;
  // The panel goes through its whole opening, init included, before it joins d->panels, so steps
  // and accept cannot reach it until it is ready. A failed opening leaves the parent unchanged.
  DialogInstance* panel = OpenDialog(callbackId, nullptr, false, -1);
  if (!panel) return kParamErr;
  d->panels.push_back(panel);
  return 0;
}

std::vector<int32_t> RunFileDialogPanels(int32_t hookCallbackId, const std::vector<DialogStep>& steps,
                                         bool chosen) {
  std::vector<int32_t> panels;
  auto hook = gCallbacks.find(hookCallbackId);
  if (hook == gCallbacks.end() || !hook->second) {
    RecordMisuse("file dialog hook " + std::to_string(hookCallbackId) + " is not registered");
    return panels;
  }
  auto owned = std::make_unique<DialogInstance>();
  DialogInstance* d = owned.get();
  d->id = NewDialog({});
  d->handler = FileDialogItself;
  gDialogs[d->id] = std::move(owned);
  // Sent to the hook directly: the hook is not the dialog's handler and hears this one message,
  // not the accept or the closing.
  DialogEvent attach{DLGMSG_INIT, 0, 0, d->id, 0};
  EnterDialogCallback(d->id);
  (void)hook->second(&attach);  // a hook answers 0; what it attached is what counts
  LeaveDialogCallback();
  for (const DialogStep& step : steps) {
    // The chosen argument decides between accept and cancel here, so such steps are recorded and
    // skipped while the rest still play.
    if (step.kind == DialogStep::ACCEPT || step.kind == DialogStep::CANCEL) {
      RecordMisuse("a file dialog's panels are ended by the file answer, not by a step");
      continue;
    }
    int16_t ignored = 0;
    (void)PlayStep(d, step, &ignored);  // a panel step never ends the file dialog
  }
  if (chosen) SendAccept(d);
  // Collected before EndDialog frees the panels.
  for (DialogInstance* panel : d->panels) panels.push_back(panel->callbackId);
  EndDialog(d);
  return panels;
}

}  // namespace vyhost

namespace vyhost {

OSErr HostDeclareTabControl(HostDialog dialog, int16_t item, int32_t value) {
  DialogControlModel* c = DeclaredControl(dialog, item, DialogControlModel::TAB, "HostDeclareTabControl");
  if (!c) return kParamErr;
  c->tabValue = value;
  return 0;
}

OSErr HostDeclareItemOption(HostDialog dialog, int16_t item, int16_t kind, int32_t option) {
  // This enforces the DLGMSG_DECLARE_ITEMS rule. It answers 0 for an item the dialog lacks, so the
  // ControlFor below is what turns that case into an error.
  OSErr err = HostDeclareDialogItem(dialog, item, kind);
  if (err) return err;
  DialogControlModel* c = ControlFor(dialog, item, "HostDeclareItemOption");
  if (!c) return kParamErr;
  c->itemOption = option;
  return 0;
}

OSErr HostSelectTab(HostDialog dialog, int16_t item, int16_t tab) {
  DialogInstance* d = DialogFor(dialog, "HostSelectTab");
  DialogControlModel* c = d ? ControlOf(dialog, item) : nullptr;
  if (!c || c->kind != DialogControlModel::TAB) {
    RecordMisuse("HostSelectTab of item " + std::to_string(item) + ", which is no tab control");
    return kParamErr;
  }
  // Tabs are counted by the dialog's embedded panels: with three of them, 0 to 2 are valid, and
  // before any is embedded no tab can be selected.
  if (tab < 0 || tab >= (int16_t)d->panels.size()) {
    RecordMisuse("HostSelectTab of tab " + std::to_string(tab) + " of " + std::to_string(d->panels.size()));
    return kParamErr;
  }
  c->selectedTab = tab;
  return 0;
}

OSErr HostDeclareEditField(HostDialog dialog, int16_t item, int32_t option, int32_t maxLength, int16_t kind) {
  // The limits are kept for tests to look at. A SET_TEXT step does not ask TakeValue, so maxLength
  // does not cut or refuse scripted text there.
  DialogControlModel* c = DeclaredControl(dialog, item, DialogControlModel::EDIT, "HostDeclareEditField");
  if (!c) return kParamErr;
  c->editOption = option;
  c->maxLength = maxLength;
  c->editKind = kind;
  return 0;
}

OSErr HostSetEditOption(HostDialog dialog, int16_t item, int32_t option) {
  // Usable at any time while the dialog is up, and it leaves the control's kind as it was.
  DialogControlModel* c = ControlFor(dialog, item, "HostSetEditOption");
  if (!c) return kParamErr;
  c->editOption = option;
  return 0;
}

OSErr HostDeclarePopup(HostDialog dialog, int16_t item, int16_t labelItem) {
  // Checked before the declaration, so a bad label leaves no pop-up model behind. Label 0 means no
  // label.
  if (labelItem && !DialogItem(dialog, labelItem)) {
    RecordMisuse("pop-up " + std::to_string(item) + " labelled by missing item " + std::to_string(labelItem));
    return kParamErr;
  }
  DialogControlModel* c = DeclaredControl(dialog, item, DialogControlModel::POPUP, "HostDeclarePopup");
  if (!c) return kParamErr;
  c->label = labelItem;
  return 0;
}

OSErr HostDeclareNumericField(HostDialog dialog, int16_t item, int32_t minimum, int32_t maximum,
                              int16_t unitKind) {
  // Equal ends are allowed and leave one valid value. TakeValue relies on this order, since an
  // inverted range would refuse every number.
  if (minimum > maximum) {
    RecordMisuse("numeric field " + std::to_string(item) + " with an empty range");
    return kParamErr;
  }
  DialogControlModel* c = DeclaredControl(dialog, item, DialogControlModel::NUMERIC, "HostDeclareNumericField");
  if (!c) return kParamErr;
  c->minimum = minimum;
  c->maximum = maximum;
  c->unitKind = unitKind;
  return 0;
}

OSErr HostSetHotKeyRules(HostDialog dialog, int16_t item, int32_t invalid, int32_t replacement) {
  // Not tied to the declaring phase, so rules can change while the dialog is up. A bit in invalid
  // follows CombinationBit, while replacement is a plain modifier set of which TakeValue uses the
  // low three bits.
  DialogControlModel* c = ControlFor(dialog, item, "HostSetHotKeyRules");
  if (!c) return kParamErr;
  c->kind = DialogControlModel::HOT_KEY;
  c->hotKeyInvalid = invalid;
  c->hotKeyReplacement = replacement;
  return 0;
}

OSErr HostGetDialogRect(HostDialog dialog, int16_t* outRect) {
  DialogInstance* d = DialogFor(dialog, "HostGetDialogRect");
  if (!d || !outRect) return kParamErr;
  // The caller provides room for four values: left, top, right, bottom in pixels.
  for (int i = 0; i < 4; i++) outRect[i] = d->rect[i];
  return 0;
}

OSErr HostSetDialogRect(HostDialog dialog, const int16_t* rect) {
  DialogInstance* d = DialogFor(dialog, "HostSetDialogRect");
  if (!d || !rect) return kParamErr;
  // A rectangle of no width or height is accepted; just right before left or bottom above top is
  // refused.
  if (rect[2] < rect[0] || rect[3] < rect[1]) {
    RecordMisuse("HostSetDialogRect with an inverted rectangle");
    return kParamErr;
  }
  d->rect = {rect[0], rect[1], rect[2], rect[3]};
  return 0;
}

OSErr HostSetControlColor(HostDialog dialog, int16_t item, int32_t flags, const uint8_t* colorRecord) {
  DialogControlModel* c = ControlFor(dialog, item, "HostSetControlColor");
  if (!c || !colorRecord) return kParamErr;
  c->colorFlags = flags;
  // Copies 32 bytes, so the caller's record must be at least that long and may go away afterwards.
  c->colorRecord.assign(colorRecord, colorRecord + 32);
  return 0;
}

void HostRedrawDialogItem(HostDialog dialog, int16_t item) {
  DialogControlModel* c = ControlFor(dialog, item, "HostRedrawDialogItem");
  // Nothing is painted here; the count lets a test see that a redraw was asked for.
  if (c) c->redraws++;
}

OSErr HostGetDialogItemRect(HostDialog dialog, int16_t item, int16_t* outRect) {
  DialogInstance* d = DialogFor(dialog, "HostGetDialogItemRect");
  if (!d || !outRect) return kParamErr;
  // Measured from the dialog's own corner, not the screen, at two pixels a unit: x 10 and width 50
  // give left 20 and right 120. The first item with the number is taken.
  for (const DialogItemPlace& place : d->layout.items)
    if (place.item == item) {
      outRect[0] = (int16_t)(2 * place.x);
      outRect[1] = (int16_t)(2 * place.y);
      outRect[2] = (int16_t)(2 * (place.x + place.width));
      outRect[3] = (int16_t)(2 * (place.y + place.height));
      return 0;
    }
  RecordMisuse("HostGetDialogItemRect of item " + std::to_string(item) + ", which the dialog does not have");
  return kParamErr;
}

OSErr HostSetCustomItemData(HostDialog dialog, int16_t item, const void* data, int32_t size, int32_t flags) {
  auto it = gCustomItems.find({dialog, item});
  if (it == gCustomItems.end()) {
    RecordMisuse("HostSetCustomItemData of item " + std::to_string(item) + ", which is no custom item");
    return kParamErr;
  }
  if (!data || size < 0 || size > kCustomItemDataSize) {
    RecordMisuse("HostSetCustomItemData of " + std::to_string(size) + " bytes (at most " +
                 std::to_string(kCustomItemDataSize) + ")");
    return kParamErr;
  }
  CustomItemModel& m = it->second.model;
  // Cleared first, so shorter data does not leave the end of a longer earlier block behind it.
  m.data.fill(0);
  std::memcpy(m.data.data(), data, (size_t)size);
  // Replaces the flags that came from the resource's options. The next message to the callback
  // carries the new flags and data; an event already being handled keeps its own copy.
  m.flags = flags;
  m.hasData = true;
  return 0;
}

}  // namespace vyhost
