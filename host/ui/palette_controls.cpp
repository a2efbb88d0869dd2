// The palette's controls in the stand-in (see the header): focus, pressed
// buttons, icon buttons, list entries that can be disabled, the current
// page of a document, and the palette's own declarations. Control ids name
// a dialog's item.
#include "host/ui/palette_controls.h"

#include <map>
#include <set>
#include <string>
#include <utility>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/ui/dialog_windows.h"
#include "host/ui/document_access.h"
#include "host/ui/interface.h"
#include "host/ui/modal_dialogs.h"

namespace vyhost {
namespace {

// Item numbers repeat from one dialog to the next, so the records below are keyed by dialog and
// item together.
typedef std::pair<HostDialog, int16_t> ItemKey;

struct Icon {
  int32_t id = 0;
  int32_t flags = 0;
  // Counts every call that sets an icon, also one that sets the same icon again.
  int changes = 0;
};

KeyboardFocus gFocus;
std::vector<PressedButton> gPressed;
std::map<ItemKey, Icon> gIcons;
// Holds the disabled entries only; an entry that is absent counts as enabled, so lists need no
// setting up.
std::set<std::pair<ItemKey, int32_t>> gDisabledEntries;
// Leads from a control id to its item, and gControlOfItem leads back. HostGetItemControl fills
// both together, and they must stay in step.
std::map<int32_t, ItemKey> gControls;
std::map<ItemKey, int32_t> gControlOfItem;
std::map<HostDocument, int16_t> gCurrentPages;
std::map<ItemKey, PaletteItemDeclaration> gDeclarations;

// The item's model, or null with the misuse recorded.
DialogItemModel* Known(HostDialog dialog, int16_t item, const char* operation) {
  DialogItemModel* m = DialogItem(dialog, item);
  if (!m)
    RecordMisuse(std::string(operation) + " of item " + std::to_string(item) + " of dialog " +
                 std::to_string(dialog) + ", which is not up or has no such item");
  return m;
}

// The item's declaration record while the dialog declares its items; null
// with the misuse recorded at any other time.
PaletteItemDeclaration* Declaring(HostDialog dialog, int16_t item, const char* operation) {
  // Checked first, so a missing item is recorded as that and not also as a declaration at the
  // wrong time.
  if (!Known(dialog, item, operation)) return nullptr;
  if (!DialogDeclaring(dialog)) {
    RecordMisuse(std::string(operation) + " outside DLGMSG_DECLARE_ITEMS");
    return nullptr;
  }
  // Makes a record with default values the first time an item is named, so one exists even if the
  // caller then refuses its other arguments.
  return &gDeclarations[{dialog, item}];
}

}  // namespace

KeyboardFocus CurrentKeyboardFocus() { return gFocus; }
const std::vector<PressedButton>& PressedButtons() { return gPressed; }

// Reads the record without asking whether the dialog is up, so a test can look after the dialog
// has closed and no misuse is recorded. The readers below do the same.
int32_t ControlIcon(HostDialog dialog, int16_t item) {
  auto it = gIcons.find({dialog, item});
  return it == gIcons.end() ? 0 : it->second.id;
}

int ControlIconChanges(HostDialog dialog, int16_t item) {
  auto it = gIcons.find({dialog, item});
  return it == gIcons.end() ? 0 : it->second.changes;
}

int32_t ControlIconFlags(HostDialog dialog, int16_t item) {
  auto it = gIcons.find({dialog, item});
  return it == gIcons.end() ? 0 : it->second.flags;
}

// The pointer stays valid while other items are declared, because a map does not move its
// elements. ResetPaletteControls ends its life.
const PaletteItemDeclaration* PaletteDeclaration(HostDialog dialog, int16_t item) {
  auto it = gDeclarations.find({dialog, item});
  return it == gDeclarations.end() ? nullptr : &it->second;
}

// Looks only at the set of disabled entries and does not check that the item or the index exists.
bool ListEntryEnabled(HostDialog dialog, int16_t item, int32_t index) {
  return gDisabledEntries.count({{dialog, item}, index}) == 0;
}

void SetCurrentPage(HostDocument document, int16_t page) { gCurrentPages[document] = page; }

// Closing a dialog removes nothing from these records, so they last until this call. Both control
// maps have to be cleared together, or an item could keep an id that HostSetKeyboardFocus no
// longer knows.
void ResetPaletteControls() {
  gFocus = {};
  gPressed.clear();
  gIcons.clear();
  gDisabledEntries.clear();
  gControls.clear();
  gControlOfItem.clear();
  gCurrentPages.clear();
  gDeclarations.clear();
}

OSErr HostSetKeyboardFocus(int32_t control, int16_t item, int32_t value) {
  HostDialog dialog = 0;
  // With -1 the item number counts in the current dialog. With any other value the control id
  // decides both dialog and item, and the item passed in is overwritten.
  if (control == -1) {
    dialog = DialogForCalls();
    if (!dialog) {
      RecordMisuse("HostSetKeyboardFocus on the current dialog while there is none");
      return kParamErr;
    }
  } else {
    auto it = gControls.find(control);
    if (it == gControls.end()) {
      RecordMisuse("HostSetKeyboardFocus of an unknown control " + std::to_string(control));
      return kParamErr;
    }
    dialog = it->second.first;
    item = it->second.second;
  }
  // A missing item is no misuse here: the focus becomes dialog 0, item 0, and the call still
  // answers 0.
  if (DialogItem(dialog, item))
    gFocus = {dialog, item};
  else
    gFocus = {};  // no such item: the focus leaves the dialog
  // Also called with 0 and 0, so the windows follow when the focus leaves the dialog.
  FocusItemWindow(gFocus.dialog, gFocus.item);
  return 0;
}

// Gives an item its control id on the first request and the same id on later ones. 0 means there
// is no such item.
int32_t HostGetItemControl(HostDialog dialog, int16_t item) {
  if (!Known(dialog, item, "HostGetItemControl")) return 0;
  auto it = gControlOfItem.find({dialog, item});
  if (it != gControlOfItem.end()) return it->second;
  int32_t control = (int32_t)NewId();
  gControls[control] = {dialog, item};
  gControlOfItem[{dialog, item}] = control;
  return control;
}

void HostPressButton(HostDialog dialog, int16_t item) {
  // Repeated presses of one button are each kept, so a test can count them.
  if (Known(dialog, item, "HostPressButton")) gPressed.push_back({dialog, item});
}

OSErr HostGetControlIcon(HostDialog dialog, int16_t item, int32_t* outIcon) {
  // A missing item records a misuse, while a null outIcon only gets the error. Known is asked
  // first, so a missing item is recorded even when outIcon is null.
  if (!Known(dialog, item, "HostGetControlIcon") || !outIcon) return kParamErr;
  auto it = gIcons.find({dialog, item});
  if (it == gIcons.end()) return kParamErr;  // no icon set yet
  *outIcon = it->second.id;
  return 0;
}

OSErr HostSetControlIcon(HostDialog dialog, int16_t item, int32_t icon, int32_t flags) {
  if (!Known(dialog, item, "HostSetControlIcon")) return kParamErr;
  // The first set creates the record with 0 changes, so the count reads 1 afterwards.
  Icon& i = gIcons[{dialog, item}];
  i.id = icon;
  i.flags = flags;
  i.changes++;
  return 0;
}

OSErr HostDeclareComboBox(HostDialog dialog, int16_t item, int32_t maxLength) {
  PaletteItemDeclaration* d = Declaring(dialog, item, "HostDeclareComboBox");
  if (!d) return kParamErr;
  // A length of 0 is accepted. Negative ones are refused, as -1 in the record means that no combo
  // box was declared.
  if (maxLength < 0) {
    RecordMisuse("HostDeclareComboBox with a negative length");
    return kParamErr;
  }
  d->comboMaxLength = maxLength;
  return 0;
}

OSErr HostDeclareRadioGroup(HostDialog dialog, int16_t first, int16_t last) {
  if (first > last) {
    RecordMisuse("HostDeclareRadioGroup of items " + std::to_string(first) + " to " + std::to_string(last));
    return kParamErr;
  }
  // Every item of the group must be there before any is marked.
  for (int16_t item = first; item <= last; item++)
    if (!Declaring(dialog, item, "HostDeclareRadioGroup")) return kParamErr;
  // The loop above has made a record for each item, so nothing can fail halfway. For items 4 to 6,
  // all three get first 4 and last 6; a later group naming one of them overwrites its values.
  for (int16_t item = first; item <= last; item++) {
    gDeclarations[{dialog, item}].radioFirst = first;
    gDeclarations[{dialog, item}].radioLast = last;
  }
  return 0;
}

OSErr HostResetControlData(HostDialog dialog, int16_t item) {
  if (!Known(dialog, item, "HostResetControlData")) return kParamErr;
  gDeclarations[{dialog, item}].controlDataReset = true;
  // The change count goes with the icon, so ControlIconChanges starts again from 0.
  gIcons.erase({dialog, item});
  return 0;
}

OSErr HostSetItemControlData(HostDialog dialog, int16_t item) {
  if (!Known(dialog, item, "HostSetItemControlData")) return kParamErr;
  PaletteItemDeclaration& d = gDeclarations[{dialog, item}];
  // Each reset allows one set. After a reset, a first set brings the count to 1 and clears the
  // flag; a second set without a new reset is refused and the count stays 1.
  if (!d.controlDataReset) {
    RecordMisuse("HostSetItemControlData of item " + std::to_string(item) + " without its data reset first");
    return kParamErr;
  }
  d.controlDataReset = false;
  d.controlDataSets++;
  return 0;
}

OSErr HostSetItemTextStyle(HostDialog dialog, int16_t item, const int16_t* style) {
  if (!Known(dialog, item, "HostSetItemTextStyle") || !style) return kParamErr;
  PaletteItemDeclaration& d = gDeclarations[{dialog, item}];
  d.hasTextStyle = true;
  // Reads three values, the size of the record's array, so style must point to at least that many.
  for (size_t i = 0; i < d.textStyle.size(); i++) d.textStyle[i] = style[i];
  return 0;
}

OSErr HostEnableListEntry(HostDialog dialog, int16_t item, int32_t index, int16_t enable) {
  DialogItemModel* m = Known(dialog, item, "HostEnableListEntry");
  if (!m) return kParamErr;
  // Entries count from 0: a list of three takes 0 to 2.
  if (index < 0 || index >= (int32_t)m->entries.size()) {
    RecordMisuse("HostEnableListEntry of entry " + std::to_string(index) + ", which the list lacks");
    return kParamErr;
  }
  // Enabling an enabled entry or disabling a disabled one changes nothing, since the set holds
  // each entry at most once.
  if (enable)
    gDisabledEntries.erase({{dialog, item}, index});
  else
    gDisabledEntries.insert({{dialog, item}, index});
  return 0;
}

int16_t HostIsListEntryEnabled(HostDialog dialog, int16_t item, int32_t index) {
  // A missing item answers 0, the same as a disabled entry; only the recorded misuse tells them
  // apart.
  if (!Known(dialog, item, "HostIsListEntryEnabled")) return 0;
  return ListEntryEnabled(dialog, item, index) ? 1 : 0;
}

OSErr HostGetCurrentPage(uint32_t documentRef, int16_t* outPage) {
  if (!outPage) return kParamErr;
  if (!doc::DocumentFor((HostDocument)documentRef, "HostGetCurrentPage")) return kParamErr;
  // Uses find so that asking leaves no entry behind. A document whose page was never set answers
  // 1, its first page.
  auto it = gCurrentPages.find((HostDocument)documentRef);
  *outPage = it == gCurrentPages.end() ? 1 : it->second;
  return 0;
}

}  // namespace vyhost
