// Headless modal dialogs and their embedded panels: the message order, the
// scripted answers, accept sent to panels before their parent, and the
// record of every dialog that ran.
#include "host/ui/modal_dialogs.h"

#include <deque>
#include <map>
#include <memory>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/resources/resources.h"
#include "host/ui/interface.h"
#include "support/record.h"

namespace vyhost {
namespace {

struct DialogInstance {
  HostDialog id = 0;
  int32_t callbackId = 0;
  HostCallback handler = nullptr;
  int32_t dialogId = 0;
  bool modal = false;
  bool closed = false;
  int16_t closeItem = 0;
  bool declaring = false;
  std::vector<DialogInstance*> panels;
  int runIndex = -1;  // in gRuns, for a modal dialog (nested runs grow the list)
};

struct Script {
  int32_t dialogId;
  std::vector<DialogStep> steps;
};

std::map<int32_t, HostCallback> gCallbacks;
std::map<HostDialog, std::unique_ptr<DialogInstance>> gDialogs;
std::deque<Script> gScripts;
std::vector<ModalDialogRun> gRuns;
UnscriptedAnswer gUnscripted = UNSCRIPTED_MISUSE;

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
  if (d->runIndex >= 0) gRuns[d->runIndex].messages.push_back(message);
  d->declaring = message == DLGMSG_DECLARE_ITEMS;
  EnterDialogCallback(d->id);
  d->handler(&event);
  LeaveDialogCallback();
  d->declaring = false;
}

// A dialog resource: u16 width, u16 height, u16 item count, u16 default
// item, zero-terminated title; then per item u16 number, u16 kind, four i16
// for the rectangle, u16 options and its zero-terminated text.
struct DialogResource {
  std::u16string title;
  std::vector<std::pair<int16_t, std::u16string>> items;
};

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
  int16_t current = HostGetCurResFile();
  HostUseResFile(PluginResFile());
  HostHandle h = HostGetResource(vyres::kTypeDialog, dialogId);
  HostUseResFile(current);
  if (!h) return false;
  const uint8_t* p = (const uint8_t*)HostGetHandlePointer(h);
  std::vector<uint8_t> bytes(p, p + HostGetHandleSize(h));
  HostReleaseResource(h);
  auto u16 = [&](size_t at) { return RecGetU16(bytes.data(), (int)at); };
  if (bytes.size() < 8) return false;
  size_t count = u16(4), at = 8;
  if (!ReadZeroTerminated(bytes, &at, &out->title)) return false;
  for (size_t k = 0; k < count; k++) {
    if (at + 14 > bytes.size()) return false;
    int16_t number = (int16_t)u16(at);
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
  DialogEvent ask{DLGMSG_GET_RESOURCE, 0, (intptr_t)reply, 0, 0};
  found->second(&ask);
  int32_t dialogId = (int32_t)reply[kResourceReplyDialogId];
  DialogResource resource;
  if (!LoadDialogResource(dialogId, &resource))
    RecordMisuse("dialog resource " + std::to_string(dialogId) + " is missing or damaged");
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
  gDialogs[d->id] = std::move(owned);
  for (auto& item : resource.items) DialogItem(d->id, item.first)->text = item.second;
  SetDialogTitle(d->id, resource.title);
  if (runIndex >= 0) {
    gRuns[runIndex].dialogId = dialogId;
    gRuns[runIndex].messages.push_back(DLGMSG_GET_RESOURCE);
  }

  Send(d, DLGMSG_DECLARE_ITEMS, 0, 0);
  Send(d, DLGMSG_CREATED, (int32_t)(intptr_t)argument, (intptr_t)argument);
  Send(d, DLGMSG_INIT, 0, 0);
  return d;
}

void EndDialog(DialogInstance* d) {
  for (DialogInstance* panel : d->panels) EndDialog(panel);
  Send(d, DLGMSG_CLOSING, 0, 0);
  vyhost::CloseDialog(d->id);
  gDialogs.erase(d->id);
}

// Panels hear of the accept before the dialog that holds them.
void SendAccept(DialogInstance* d) {
  for (DialogInstance* panel : d->panels) SendAccept(panel);
  Send(d, DLGMSG_ACCEPT, 0, 0);
}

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

// Plays one step; false when the step ended the dialog.
bool PlayStep(DialogInstance* d, const DialogStep& step, int16_t* result) {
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
      Send(target, DLGMSG_ITEM, step.item, 1);
      break;
    }
    case DialogStep::SET_VALUE:
    case DialogStep::CHECK:
    case DialogStep::CHOOSE:
      if (!Usable(target, step.item)) return true;
      HostSetControlValue(target->id, step.item, step.value);
      Send(target, DLGMSG_ITEM, step.item, 1);
      break;
    case DialogStep::CLICK:
      if (!Usable(target, step.item)) return true;
      Send(target, DLGMSG_ITEM, step.item, 1);
      break;
    case DialogStep::INSPECT:
      if (step.inspect) step.inspect(target->id);
      break;
    case DialogStep::ACCEPT:
      SendAccept(d);
      *result = kModalAccepted;
      return false;
    case DialogStep::CANCEL:
      *result = kModalCancelled;
      return false;
  }
  if (d->closed) {
    *result = kModalClosed;
    return false;
  }
  return true;
}

DialogStep StepOf(DialogStep::Kind kind, int16_t item = 0, int32_t value = 0) {
  DialogStep s;
  s.kind = kind;
  s.item = item;
  s.value = value;
  return s;
}

}  // namespace

void SetDialogCallback(int32_t callbackId, HostCallback handler) { gCallbacks[callbackId] = handler; }

DialogStep SetTextStep(int16_t item, const std::u16string& text) {
  DialogStep s = StepOf(DialogStep::SET_TEXT, item);
  s.text = text;
  return s;
}
DialogStep SetValueStep(int16_t item, int32_t value) { return StepOf(DialogStep::SET_VALUE, item, value); }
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
  gScripts.push_back(Script{dialogId, std::move(steps)});
}
size_t PendingDialogScripts() { return gScripts.size(); }
void SetUnscriptedAnswer(UnscriptedAnswer answer) { gUnscripted = answer; }
const std::vector<ModalDialogRun>& ModalDialogRuns() { return gRuns; }

void ResetModalDialogs() {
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
  gRuns.push_back(ModalDialogRun{});
  gRuns[runIndex].callbackId = callbackId;
  std::vector<DialogStep> steps;
  bool scripted = false;
  auto run = [&]() -> ModalDialogRun* { return &gRuns[runIndex]; };

  DialogInstance* d = OpenDialog(callbackId, argument, true, runIndex);
  if (!d) {
    gRuns.pop_back();
    return kParamErr;
  }
  if (!gScripts.empty()) {
    Script script = std::move(gScripts.front());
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
    steps.push_back(gUnscripted == UNSCRIPTED_ACCEPT ? AcceptStep() : CancelStep());
  }

  int16_t result = kModalCancelled;
  bool open = true;
  for (size_t i = 0; i < steps.size() && open; i++) {
    open = PlayStep(d, steps[i], &result);
    if (!open && i + 1 < steps.size())
      RecordMisuse("script of dialog " + std::to_string(d->dialogId) +
                   " goes on after the dialog ended");
  }
  if (open) {
    RecordMisuse("script of dialog " + std::to_string(d->dialogId) +
                 " ends with the dialog still up");
    result = kModalCancelled;
  }
  run()->result = result;
  run()->closedBy = d->closeItem;
  for (DialogInstance* panel : d->panels) run()->panels.push_back(panel->callbackId);
  EndDialog(d);
  if (outResult) *outResult = result;
  return 0;
}

int16_t HostGetModalState() {
  for (const auto& [id, d] : gDialogs)
    if (d->modal && !d->closed) return 1;
  return 0;
}

void HostCloseModalDialog(HostDialog dialog, int16_t item) {
  DialogInstance* d = DialogFor(dialog, "HostCloseModalDialog");
  if (!d) return;
  if (!d->modal) {
    RecordMisuse("HostCloseModalDialog of a panel");
    return;
  }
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
  if (d->runIndex >= 0) gRuns[d->runIndex].declaredItems.push_back({item, kind});
  return 0;
}

OSErr HostEmbedSubDialog(HostDialog dialog, int16_t item, int32_t callbackId) {
  DialogInstance* d = DialogFor(dialog, "HostEmbedSubDialog");
  if (!d) return kParamErr;
  DialogInstance* panel = OpenDialog(callbackId, nullptr, false, -1);
  if (!panel) return kParamErr;
  d->panels.push_back(panel);
  return 0;
}

}  // namespace vyhost
