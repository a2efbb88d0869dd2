// Dialog items: texts, control values, states (4 enabled, 2 disabled,
// 1 hidden), help tips, and the entries of combo boxes and lists; the
// dialog that the operations naming none are for; items' native windows
// and texts shortened to an item's width.
#include <algorithm>
#include <map>
#include <vector>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/ui/dialog_windows.h"
#include "host/ui/interface.h"
#include "host/win/win.h"

namespace vyhost {
namespace {

// Keeps a model of each open dialog in gDialogs: a title and, by item number, the texts, value,
// state and list entries that the Host operations read and write. Those operations find their item
// through Item, which records a misuse for a stale dialog or a missing item, while DialogItem
// answers null quietly. Operations that name no dialog act on the dialog of the innermost
// callback, else on gCurrentDialog, so EnterDialogCallback and LeaveDialogCallback must be called
// in pairs. An item can be reached only if NewDialog was given its number.
struct Dialog {
  std::u16string title;
  std::map<int16_t, DialogItemModel> items;
};

std::map<HostDialog, Dialog> gDialogs;
HostDialog gCurrentDialog = 0;           // the one created last
std::vector<HostDialog> gCallbackDialogs;  // innermost callback last

// A running callback outranks the dialog created last: if a callback of dialog 5 creates dialog 7,
// calls still go to 5 until 7 has a callback of its own or SetCurrentDialog names it.
HostDialog DialogCalledFor() { return gCallbackDialogs.empty() ? gCurrentDialog : gCallbackDialogs.back(); }

// The pointer leads into a std::map, so it stays valid while other dialogs come and go, and ends
// with CloseDialog or ResetDialogItems. A null answer means the misuse is already recorded, and
// callers just return kParamErr.
DialogItemModel* Item(HostDialog dialog, int16_t item, const char* operation) {
  auto d = gDialogs.find(dialog);
  if (d == gDialogs.end()) {
    RecordMisuse(std::string(operation) + " in a stale or unknown dialog " + std::to_string(dialog));
    return nullptr;
  }
  auto it = d->second.items.find(item);
  if (it == d->second.items.end()) {
    RecordMisuse(std::string(operation) + " of item " + std::to_string(item) +
                 ", which the dialog does not have");
    return nullptr;
  }
  return &it->second;
}

// The text of a string passed in; false (and misuse) for a stale one. A
// null string stands for no text.
bool TextOf(HostString s, std::u16string* out) {
  // Cleared first, so a null string leaves an empty text and no earlier content stays in out.
  out->clear();
  if (!s) return true;
  if (StringText(s, out)) return true;
  RecordMisuse("a stale or unknown string passed to a dialog item");
  return false;
}

// A missing place for the answer is refused before AllocationShouldFail is asked, so such a call
// does not reach the simulated memory failure. On that failure the caller gets 0 as its string
// along with kMemFullErr.
OSErr GiveText(const std::u16string& text, HostString* out) {
  if (!out) return kParamErr;
  if (AllocationShouldFail()) {
    *out = 0;
    return kMemFullErr;
  }
  *out = MakeString(text);
  return 0;
}

// Shared by the text setters; field chooses which text of the model is written, the item's own
// text unless the caller names another, as HostSetControlHelp does.
OSErr SetText(HostDialog dialog, int16_t item, HostString text, const char* operation,
              std::u16string DialogItemModel::*field = &DialogItemModel::text) {
  DialogItemModel* m = Item(dialog, item, operation);
  std::u16string t;
  // The string is read before the model is touched, so a stale one leaves the old text in place. A
  // missing item ends the test early and is recorded as one misuse, not two.
  if (!m || !TextOf(text, &t)) return kParamErr;
  m->*field = t;
  return 0;
}

OSErr GetText(HostDialog dialog, int16_t item, HostString* outText, const char* operation) {
  // Zeroed before the lookup, so the caller never reads an old string after a failure.
  if (outText) *outText = 0;
  DialogItemModel* m = Item(dialog, item, operation);
  if (!m) return kParamErr;
  return GiveText(m->text, outText);
}

}  // namespace

HostDialog NewDialog(const std::vector<int16_t>& items) {
  HostDialog id = NewId();
  Dialog& d = gDialogs[id];
  // Indexing alone creates the item with its default model; a number listed twice gives one item.
  for (int16_t item : items) d.items[item];
  gCurrentDialog = id;
  return id;
}

// The dialog that was current before this one does not come back: the current dialog becomes 0.
// The callback stack is left alone, since its entries go with LeaveDialogCallback.
void CloseDialog(HostDialog dialog) {
  gDialogs.erase(dialog);
  if (gCurrentDialog == dialog) gCurrentDialog = 0;
}

// For callers that may ask about a dialog or item that is gone: null is an ordinary answer here
// and no misuse is recorded.
DialogItemModel* DialogItem(HostDialog dialog, int16_t item) {
  auto d = gDialogs.find(dialog);
  if (d == gDialogs.end()) return nullptr;
  auto it = d->second.items.find(item);
  return it == d->second.items.end() ? nullptr : &it->second;
}

std::u16string DialogTitle(HostDialog dialog) {
  auto d = gDialogs.find(dialog);
  return d == gDialogs.end() ? u"" : d->second.title;
}

void SetDialogTitle(HostDialog dialog, const std::u16string& title) {
  auto d = gDialogs.find(dialog);
  if (d != gDialogs.end()) d->second.title = title;
}

void EnterDialogCallback(HostDialog dialog) { gCallbackDialogs.push_back(dialog); }
HostDialog DialogForCalls() { return DialogCalledFor(); }

void LeaveDialogCallback() {
  // The check allows a leave after ResetDialogItems has already emptied the stack.
  if (!gCallbackDialogs.empty()) gCallbackDialogs.pop_back();
}

// Inside a callback only the innermost entry is replaced, so the change ends with that callback
// and gCurrentDialog keeps its value.
void SetCurrentDialog(HostDialog dialog) {
  if (gCallbackDialogs.empty()) gCurrentDialog = dialog;
  else gCallbackDialogs.back() = dialog;
}

OSErr HostSetItemText(HostDialog dialog, int16_t item, HostString text) {
  return SetText(dialog, item, text, "static text");
}

OSErr HostSetControlText(HostDialog dialog, int16_t item, HostString text, int32_t flag) {
  return SetText(dialog, item, text, "control text");
}

OSErr HostGetControlText(HostDialog dialog, int16_t item, HostString* outText, int32_t value1,
                         int32_t value2) {
  return GetText(dialog, item, outText, "reading the text");
}

OSErr HostSetComboText(HostDialog dialog, int16_t item, HostString text, int32_t value1,
                       int32_t value2) {
  return SetText(dialog, item, text, "combo text");
}

OSErr HostGetComboText(HostDialog dialog, int16_t item, HostString* outText, int32_t value1,
                       int32_t value2, int32_t value3) {
  return GetText(dialog, item, outText, "reading the combo text");
}

OSErr HostSetListItemText(HostDialog dialog, int16_t item, int32_t index, HostString text) {
  DialogItemModel* m = Item(dialog, item, "list entry text");
  std::u16string t;
  if (!m || !TextOf(text, &t)) return kParamErr;
  // An index outside the list is answered with kParamErr but is not recorded as a misuse, unlike a
  // missing item. Entries count from 0, and setting a text cannot add one.
  if (index < 0 || index >= (int32_t)m->entries.size()) return kParamErr;
  m->entries[index] = t;
  return 0;
}

OSErr HostGetListItemText(HostDialog dialog, int16_t item, int32_t index, HostString* outText) {
  if (outText) *outText = 0;
  DialogItemModel* m = Item(dialog, item, "reading a list entry");
  if (!m) return kParamErr;
  if (index < 0 || index >= (int32_t)m->entries.size()) return kParamErr;
  return GiveText(m->entries[index], outText);
}

OSErr HostSetDialogTitle(HostString title) {
  // The operation names no dialog, so the title goes to the one whose callback is running, else to
  // the current one.
  auto d = gDialogs.find(DialogCalledFor());
  if (d == gDialogs.end()) {
    RecordMisuse("dialog title set with no dialog up");
    return kParamErr;
  }
  std::u16string t;
  if (!TextOf(title, &t)) return kParamErr;
  d->second.title = t;
  return 0;
}

OSErr HostSetControlHelp(HostDialog dialog, int16_t item, HostString help) {
  return SetText(dialog, item, help, "help tip", &DialogItemModel::help);
}

OSErr HostSetControlValue(HostDialog dialog, int16_t item, int32_t value) {
  DialogItemModel* m = Item(dialog, item, "control value");
  if (!m) return kParamErr;
  m->value = value;
  return 0;
}

OSErr HostGetControlValue(HostDialog dialog, int16_t item, int32_t* outValue) {
  return AnswerAbout(Item(dialog, item, "reading a control value"), outValue,
                     [](const DialogItemModel& m) { return m.value; });
}

OSErr HostSetItemState(HostDialog dialog, int16_t item, int16_t state) {
  DialogItemModel* m = Item(dialog, item, "item state");
  if (!m) return kParamErr;
  // The three states are single values and not flags to combine: 6, for instance, is refused and
  // the item keeps its state.
  if (state != ITEMSTATE_ENABLED && state != ITEMSTATE_DISABLED && state != ITEMSTATE_HIDDEN) {
    RecordMisuse("item state " + std::to_string(state) + " is none of 4, 2, 1");
    return kParamErr;
  }
  m->state = state;
  return 0;
}

OSErr HostGetItemState(HostDialog dialog, int16_t item, int16_t* outState) {
  return AnswerAbout(Item(dialog, item, "reading an item state"), outState,
                     [](const DialogItemModel& m) { return m.state; });
}

OSErr HostAppendListEntry(HostDialog dialog, int16_t item, HostString text) {
  DialogItemModel* m = Item(dialog, item, "appending a list entry");
  std::u16string t;
  if (!m || !TextOf(text, &t)) return kParamErr;
  m->entries.push_back(t);
  return 0;
}

OSErr HostCountListEntries(HostDialog dialog, int16_t item, int32_t* outCount) {
  return AnswerAbout(Item(dialog, item, "counting list entries"), outCount,
                     [](const DialogItemModel& m) { return (int32_t)m.entries.size(); });
}

OSErr HostDeleteListEntries(HostDialog dialog, int16_t item, int32_t first) {
  DialogItemModel* m = Item(dialog, item, "deleting list entries");
  if (!m) return kParamErr;
  // first equal to the count is allowed and deletes nothing; a larger one would make resize add
  // empty entries.
  if (first < 0 || first > (int32_t)m->entries.size()) return kParamErr;
  // Deletes from first to the end: with five entries and first 2, entries 0 and 1 stay. The item's
  // value is not adjusted.
  m->entries.resize(first);
  return 0;
}

// Shortens a path in its middle and other text at its start. With room for 12 characters,
// "C:\Docs\Old\a.txt" (17) first tries "C:\...\Old\a.txt" (16), then returns "C:\...\a.txt" (12).
std::u16string FitTextToWidth(const std::u16string& text, int32_t width) {
  // Each character counts as equally wide; the 64-bit product cannot overflow for a long text.
  auto fits = [width](const std::u16string& t) { return (int64_t)t.size() * kSystemFontAdvance <= width; };
  if (fits(text)) return text;
  const std::u16string ellipsis = u"...";
  size_t root = text.find(u'\\');
  if (root != std::u16string::npos) {
    // The longest end that fits, from a separator on, after the root.
    std::u16string head = text.substr(0, root + 1) + ellipsis;
    // The separators are tried from left to right, so the first end that fits is also the longest.
    for (size_t at = text.find(u'\\', root + 1); at != std::u16string::npos; at = text.find(u'\\', at + 1))
      if (fits(head + text.substr(at))) return head + text.substr(at);
  }
  int64_t room = width / kSystemFontAdvance;
  // With room for three characters or fewer only dots are left, two of them for room 2 and none
  // for a negative width.
  if (room <= (int64_t)ellipsis.size()) return ellipsis.substr(0, (size_t)std::max<int64_t>(room, 0));
  // The text did not fit, so it is longer than room and the start position cannot fall below 0.
  // With room 6, "abcdefghij" becomes "...hij".
  return ellipsis + text.substr(text.size() - (size_t)(room - (int64_t)ellipsis.size()));
}

HostPointer HostGetItemWindow(HostDialog dialog, int16_t item) {
  // This lookup serves to record the misuse; the window itself comes from the dialog's window
  // table.
  if (!Item(dialog, item, "HostGetItemWindow")) return nullptr;
  return (HostPointer)ItemWindowOf(dialog, item);
}

OSErr HostFitTextToWidth(HostStringHolder holder, void* dc, int32_t width) {
  HostString s = 0;
  std::u16string text;
  if (HostGetHolderString(holder, &s) != 0 || !StringText(s, &text)) return kParamErr;
  // The device context is required but not measured with, since FitTextToWidth uses a fixed
  // advance.
  if (!dc) {
    RecordMisuse("HostFitTextToWidth without a device context");
    return kParamErr;
  }
  SetHolderText(holder, FitTextToWidth(text, width));
  return 0;
}

void ResetDialogItems() {
  gDialogs.clear();
  gCurrentDialog = 0;
  gCallbackDialogs.clear();
}

}  // namespace vyhost
