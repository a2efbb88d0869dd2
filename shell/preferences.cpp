// The preferences dialog (29670) and its panes: User Interface (29580), Data
// Snapshot (29590), Update Document from Data (29600) and Create/Update Data
// from Document (29610). Each pane fills its items from the working copy at
// init and reads them back at accept, which the host sends to the panes
// before the dialog that copies the working copy over the live record.
#include "shell/preferences.h"

#include <cassert>
#include <cstring>

#include "data/snapshot_format.h"
#include "links/link_markers.h"
#include "shell/dialogs.h"
#include "shell/palette.h"
#include "shell/plugin_ids.h"
#include "support/host_interface.h"
#include "support/host_strings.h"
#include "support/record.h"
#include "support/windows_services.h"

// The settings record the dialog and its panes edit. PreferencesDialogProc fills it when the
// dialog is created, from the live record or, when there is none, from the defaults; the panes
// read and write it through RunPane and their own init and accept functions; the dialog's accept
// copies it back whole. Until that last copy nothing here touches the live record, so a dialog
// closed without accept changes no setting, and the next creation overwrites whatever was left.
uint8_t gPrefsWorkingCopy[kSettingsSize];

namespace {

constexpr int32_t kPreferencesDialog = 29670;
constexpr int16_t kTabItem = 3;
constexpr int16_t kFirstPaneArgument = 3;  // OpenPreferences' pane 3 is the first tab
constexpr int16_t kPaneCount = 4;
constexpr int16_t kColorPromptList = 29560;
constexpr int16_t kColorPromptEntry = 5;
// Far more than the record holds: the field takes up to 1000 characters and PutKeySelectChars
// keeps the first 15.
constexpr int32_t kKeySelectFieldLength = 1000;
constexpr int kKeySelectUnits = 16;  // the record keeps 15 and a terminator
constexpr int16_t kUnicodeCharsetEntry = 2;

// Item numbers count within one pane's dialog, so the same number recurs across panes: 5 is
// UI_ON_HOT_KEY, SNAP_CHARSET and DOC_CHANGE_MARKS. Use a constant only with the dialog of the
// pane its prefix names.
enum : int16_t {
  UI_UPDATE_ON_LINK_EDIT = 1,
  UI_EDIT_HOT_KEY = 2,
  UI_ON_HOT_KEY = 5,
  UI_KEY_SELECT_CHARS = 7,
  UI_ALT_TAB_KEY = 10,
  UI_FIELD_HOT_KEYS = 12,
  UI_LINK_ON_FIELD_HOT_KEY = 13,
  UI_MARKER_COLOR = 16,
  UI_MARKER_WIDTH = 18,
  UI_MARKER_LENGTH = 20,
  UI_MARKER_HEIGHT = 23,
  UI_CHANGE_MARK_STYLE = 27,
  UI_ENHANCED_TEXT_LINKS = 28,
  SNAP_FORMAT = 2,
  SNAP_UNQUOTED = 3,
  SNAP_CHARSET = 5,
  DOC_CHANGE_MARKS = 5,
};

// Hot-key controls: unmodified keys are invalid and get Shift+Ctrl+Alt.
constexpr int32_t kHotKeyInvalidUnmodified = 1;
constexpr int32_t kHotKeyReplaceAll = 7;
constexpr int16_t kHotKeySetMarker = 256;

// Change-mark styles as stored, by pop-up entry.
constexpr int16_t kChangeMarkStyles[3] = {4, 0x1000, 0x200};

// Carries the pane argument from the dialog's creation event to its init event, where the tab is
// selected.
int16_t gRequestedPane = 0;

// A check box tied straight to the record. Any nonzero stored value shows as checked, and accept
// writes back exactly 1 or 0.
struct CheckBoxSetting {
  int16_t item;
  int offset;  // an i16 of the record: 1 when checked
};

// A pop-up whose entry index is the stored i32 value minus bias.
struct PopupSetting {
  int16_t item;
  int offset;
  int32_t bias;
};

// The label is the number of another item in the same dialog; menuId is the menu resource that
// FillPopupFromMenu takes the entries from.
struct PopupItem {
  int16_t item;
  int16_t label;
  int16_t menuId;
};

// The control's value is the stored fixed number itself, so it moves both ways without conversion.
struct NumericSetting {
  int16_t item;
  int offset;  // a 16.16 fixed of the record
  int32_t minimum, maximum;
  int16_t unitKind;
};

// What a pane holds besides its own special items.
struct PaneSpec {
  int32_t dialogId;
  const CheckBoxSetting* checks;
  int checkCount;
  const PopupItem* popups;
  int popupCount;
  const PopupSetting* indexed;
  int indexedCount;
};

// The host-6 dialog has no enhanced text link option: the setting stays as
// it is, and the engine follows it there too.
constexpr int kInterfaceCheckCount = kHostVersion == 6 ? 2 : 3;
// The enhanced text link entry must stay last: kInterfaceCheckCount drops it for host 6 by cutting
// the tail of the array.
const CheckBoxSetting kInterfaceChecks[3] = {{UI_UPDATE_ON_LINK_EDIT, SETTINGS_UPDATE_ON_LINK_EDIT},
                                             {UI_LINK_ON_FIELD_HOT_KEY, SETTINGS_LINK_ON_FIELD_HOT_KEY},
                                             {UI_ENHANCED_TEXT_LINKS, SETTINGS_ENHANCED_TEXT_LINKS}};
// UI_CHANGE_MARK_STYLE has no partner in kInterfaceIndexed because its stored values are not
// consecutive; kChangeMarkStyles and ChangeMarkStyleToIndex translate it.
const PopupItem kInterfacePopups[] = {{UI_ON_HOT_KEY, 4, 29600}, {UI_FIELD_HOT_KEYS, 11, 29630}, {UI_CHANGE_MARK_STYLE, 26, 29690}};
// The bias of 1 makes a stored 1 show as entry 0 and a stored 3 as entry 2. The field hot key
// setting is stored as the entry index itself.
const PopupSetting kInterfaceIndexed[] = {{UI_ON_HOT_KEY, SETTINGS_ON_HOT_KEY, 1}, {UI_FIELD_HOT_KEYS, SETTINGS_FIELD_HOT_KEYS, 0}};
// In 16.16 the width runs from 0x4000 (0.25) to 0x50000 (5), the length from 0x1999 (just under
// 0.1) to 0x20000 (2), and the height from 0x1999 to 0x10000 (1).
const NumericSetting kMarkerFields[] = {
    {UI_MARKER_WIDTH, SETTINGS_MARKER_WIDTH, 0x4000, 0x50000, 3},
    {UI_MARKER_LENGTH, SETTINGS_MARKER_LENGTH, 0x1999, 0x20000, 11},
    {UI_MARKER_HEIGHT, SETTINGS_MARKER_HEIGHT, 0x1999, 0x10000, 11},
};
const PaneSpec kInterfacePane = {29580, kInterfaceChecks, kInterfaceCheckCount, kInterfacePopups, 3, kInterfaceIndexed, 2};

// Neither value is a plain index plus bias, so InitSnapshotItems and AcceptSnapshotItems translate
// both.
const PopupItem kSnapshotPopups[] = {{SNAP_FORMAT, 1, 29580}, {SNAP_CHARSET, 4, 29740}};
const PaneSpec kSnapshotPane = {29590, nullptr, 0, kSnapshotPopups, 2, nullptr, 0};

const CheckBoxSetting kUpdateDocumentChecks[] = {{1, SETTINGS_SUPPRESS_DISPLAY},
                                                 {2, SETTINGS_FULL_RESOLUTION_PREVIEW},
                                                 {3, SETTINGS_FUZZY_PICTURE_LOOKUP}};
const PopupItem kUpdateDocumentPopups[] = {{DOC_CHANGE_MARKS, 4, 29680}};
const PaneSpec kUpdateDocumentPane = {29600, kUpdateDocumentChecks, 3, kUpdateDocumentPopups, 1, nullptr, 0};

const CheckBoxSetting kUpdateDataChecks[] = {{1, SETTINGS_CREATE_RECORDS}, {2, SETTINGS_DISABLE_INTERACTIVE_UPDATE}};
const PopupItem kUpdateDataPopups[] = {{4, 3, 29720}, {6, 5, 29730}};
const PopupSetting kUpdateDataIndexed[] = {{4, SETTINGS_PICTURE_PATH_LEVELS, 0}, {6, SETTINGS_ONLINE_UPDATE_ALERT, 0}};
const PaneSpec kUpdateDataPane = {29610, kUpdateDataChecks, 2, kUpdateDataPopups, 2, kUpdateDataIndexed, 2};

// A control the host cannot read keeps the working copy's value.
int32_t ControlValueOr(HostDialog dialog, int16_t item, int32_t fallback) {
  // The fallback must be in the control's terms, such as an entry index rather than the stored
  // setting, because callers convert the result the same way whichever source it came from.
  int32_t value = 0;
  return HostGetControlValue(dialog, item, &value) == 0 ? value : fallback;
}

// Items the host cannot set stay as the resource shows them; the working
// copy still holds the setting, and accepting keeps it.
void ShowValue(HostDialog dialog, int16_t item, int32_t value) {
  (void)HostSetControlValue(dialog, item, value);
}

// A pop-up's entries are the items of one of the plug-in's menus.
void FillPopupFromMenu(HostDialog dialog, int16_t item, int16_t menuId) {
  HMENU menu = LoadMenuA(gModuleInstance, MAKEINTRESOURCEA(menuId));
  HMENU popup = menu ? GetSubMenu(menu, 0) : nullptr;
  int count = popup ? GetMenuItemCount(popup) : 0;
  // A failed load leaves count at 0, and GetMenuItemCount reports failure as -1; either way the
  // loop adds nothing.
  for (int i = 0; i < count; i++) {
    char text[256];
    // An entry without text, such as a separator, is still appended as an empty string, which
    // keeps the pop-up's indexes in step with the menu's positions.
    if (GetMenuStringA(popup, (UINT)i, text, 255, MF_BYPOSITION) <= 0) text[0] = 0;
    UChar utext[256];
    (void)UStrFromCString(utext, 256, text);  // at most 255 bytes were fetched
    if (AppendListItemUText(dialog, item, utext) == kMemFullErr) break;  // a short pop-up still works
  }
  // Destroying the menu also destroys its submenu, so popup must not be used after this.
  if (menu) (void)DestroyMenu(menu);  // nothing to do when it will not go
}

// Splits the hot-key control's word into the record's fields: the low byte is the virtual key, the
// bits above it the modifiers. Shift (1) becomes 4, Ctrl (2) becomes 8 and Alt (4) becomes 0x20.
// Shift+Ctrl+F1 reads as 0x0370, which gives modifiers 0x0C and virtual key 0x70.
void ReadHotKey(HostDialog dialog, int16_t item, int offset) {
  uint8_t* spec = gPrefsWorkingCopy + offset;
  // This read has to precede the memset: its fallback is the raw value held in the very block that
  // is about to be cleared.
  int32_t raw = ControlValueOr(dialog, item, RecGetI32(spec, kHotKeyRawValueOffset)) & 0xFFFF;
  std::memset(spec, 0, kHotKeySpecSize);
  int32_t flags = raw >> 8;
  uint8_t modifiers = (uint8_t)(((flags & 1) ? 4 : 0) | ((flags & 2) ? 8 : 0) | ((flags & 4) ? 0x20 : 0));
  RecPutI16(spec, kHotKeyStoredOffset, kHotKeySetMarker);
  spec[kHotKeyModifiersOffset] = modifiers;
  RecPutI32(spec, kHotKeyVirtualKeyOffset, raw & 0xFF);
  // The raw word is kept whole, including flag bits that have no modifier above, because
  // ShowHotKey hands it back to the control.
  RecPutI32(spec, kHotKeyRawValueOffset, raw);
}

void ShowHotKey(HostDialog dialog, int16_t item, int offset) {
  (void)HostSetHotKeyRules(dialog, item, kHotKeyInvalidUnmodified, kHotKeyReplaceAll);  // as ShowValue
  ShowValue(dialog, item, RecGetI32(gPrefsWorkingCopy + offset, kHotKeyRawValueOffset) & 0xFFFF);
}

// The buffer must hold 16 units. Two-byte characters are read as 16-bit values, one-byte
// characters from consecutive bytes.
void GetKeySelectChars(UChar* out) {
  for (int i = 0; i < kKeySelectUnits; i++) {
    if constexpr (sizeof(UChar) == 2)
      out[i] = (UChar)RecGetU16(gPrefsWorkingCopy, SETTINGS_KEY_SELECT_CHARS + 2 * i);
    else
      out[i] = (UChar)gPrefsWorkingCopy[SETTINGS_KEY_SELECT_CHARS + i];
  }
  // Terminates the text even when the record's sixteenth unit is not zero.
  out[kKeySelectUnits - 1] = 0;
}

// Rewrites all 16 units, so no tail of a longer earlier text survives: "ABC" is stored as three
// characters and 13 zeros, and a text of 20 characters as its first 15 and a zero.
void PutKeySelectChars(const UChar* text) {
  bool ended = false;
  for (int i = 0; i < kKeySelectUnits; i++) {
    // Once ended is set the test stops there, so text is not read beyond its terminator.
    ended = ended || i == kKeySelectUnits - 1 || text[i] == 0;
    UChar c = ended ? (UChar)0 : text[i];
    if constexpr (sizeof(UChar) == 2)
      RecPutU16(gPrefsWorkingCopy, SETTINGS_KEY_SELECT_CHARS + 2 * i, (uint16_t)c);
    else
      gPrefsWorkingCopy[SETTINGS_KEY_SELECT_CHARS + i] = (uint8_t)c;
  }
}

void MarkerColorOf(uint16_t* rgb) {
  for (int c = 0; c < 3; c++) rgb[c] = RecGetU16(gPrefsWorkingCopy, SETTINGS_MARKER_COLOR + 2 * c);
}

// The chosen colour goes into the working copy at once, not at the pane's accept, which is why
// AcceptInterfaceItems has no step for it.
void ChooseMarkerColor(HostDialog dialog) {
  uint16_t rgb[3], chosen[3];
  MarkerColorOf(rgb);
  char prompt[256];
  LoadStrqCString(prompt, kColorPromptList, kColorPromptEntry);
  if (!PickColor(rgb, prompt, chosen)) return;  // cancelled or unchanged
  for (int c = 0; c < 3; c++) RecPutU16(gPrefsWorkingCopy, SETTINGS_MARKER_COLOR + 2 * c, chosen[c]);
  SetColorSwatchItem(dialog, UI_MARKER_COLOR, chosen);
  HostRedrawDialogItem(dialog, UI_MARKER_COLOR);
}

// The reverse of kChangeMarkStyles. A style other than 4 or 0x1000 shows as entry 2, and accepting
// the pane then stores it as 0x200.
int16_t ChangeMarkStyleToIndex(int16_t style) { return style == 4 ? 0 : style == 0x1000 ? 1 : 2; }

// ---- the panes' own items -----------------------------------------------------

void DeclareInterfaceItems(HostDialog dialog) {
  // Declarations only give the items their kinds and limits; the resource has them.
  (void)HostDeclareEditField(dialog, UI_KEY_SELECT_CHARS, 0, kKeySelectFieldLength, 0);
  (void)HostSetEditOption(dialog, UI_KEY_SELECT_CHARS, 1);
  (void)HostDeclareDialogItem(dialog, UI_MARKER_COLOR, DLGITEM_BUTTON);  // user item of kind 2
  for (const NumericSetting& n : kMarkerFields)
    (void)HostDeclareNumericField(dialog, n.item, n.minimum, n.maximum, n.unitKind);
}

void InitInterfaceItems(HostDialog dialog) {
  if constexpr (kHostVersion == 6) (void)HostSetItemState(dialog, UI_ENHANCED_TEXT_LINKS, ITEMSTATE_HIDDEN);  // as ShowValue
  ShowHotKey(dialog, UI_EDIT_HOT_KEY, SETTINGS_EDIT_HOT_KEY);
  ShowHotKey(dialog, UI_ALT_TAB_KEY, SETTINGS_ALT_TAB_KEY);
  UChar chars[kKeySelectUnits];
  GetKeySelectChars(chars);
  (void)SetControlUText(dialog, UI_KEY_SELECT_CHARS, chars, 0);  // as ShowValue
  uint16_t rgb[3];
  MarkerColorOf(rgb);
  SetColorSwatchItem(dialog, UI_MARKER_COLOR, rgb);
  for (const NumericSetting& n : kMarkerFields) ShowValue(dialog, n.item, RecGetI32(gPrefsWorkingCopy, n.offset));
  // This relies on RunPane having filled the pop-up before it calls init.
  ShowValue(dialog, UI_CHANGE_MARK_STYLE, ChangeMarkStyleToIndex(RecGetI16(gPrefsWorkingCopy, SETTINGS_CHANGE_MARK_STYLE)));
}

void AcceptInterfaceItems(HostDialog dialog) {
  ReadHotKey(dialog, UI_EDIT_HOT_KEY, SETTINGS_EDIT_HOT_KEY);
  ReadHotKey(dialog, UI_ALT_TAB_KEY, SETTINGS_ALT_TAB_KEY);
  // One unit more than the field's limit, for the terminator. If the text cannot be read, the
  // stored characters stay.
  UChar typed[kKeySelectFieldLength + 1];
  if (GetControlUText(dialog, UI_KEY_SELECT_CHARS, typed, kKeySelectFieldLength + 1, 0, 0) == 0)
    PutKeySelectChars(typed);
  for (const NumericSetting& n : kMarkerFields) {
    int32_t v = ControlValueOr(dialog, n.item, RecGetI32(gPrefsWorkingCopy, n.offset));
    // The host keeps the field in its range; a value from elsewhere is not stored.
    if (v >= n.minimum && v <= n.maximum) RecPutI32(gPrefsWorkingCopy, n.offset, v);
  }
  int16_t shown = ChangeMarkStyleToIndex(RecGetI16(gPrefsWorkingCopy, SETTINGS_CHANGE_MARK_STYLE));
  int32_t entry = ControlValueOr(dialog, UI_CHANGE_MARK_STYLE, shown);
  // The entry indexes a table of three, so a value outside 0 to 2 must not reach it; the stored
  // style then stays.
  if (entry >= 0 && entry < 3)
    RecPutI16(gPrefsWorkingCopy, SETTINGS_CHANGE_MARK_STYLE, kChangeMarkStyles[entry]);
}

// Entry 0 is any separator other than tab (9), whatever the flags say; with a tab, the FoxBase
// flag decides between entries 1 and 2.
int16_t SnapshotFormatToIndex(const SnapshotFormat& f) {
  if (f.fieldSeparator != 9) return 0;
  return (f.flags & SNAPSHOT_FOXBASE) ? 2 : 1;
}

void InitSnapshotItems(HostDialog dialog) {
  // Host 6 reads no Unicode snapshots.
  if constexpr (kHostVersion == 6) (void)HostDeleteListEntries(dialog, SNAP_CHARSET, kUnicodeCharsetEntry);  // as ShowValue
  SnapshotFormat f;
  GetSnapshotFormat(gPrefsWorkingCopy, SETTINGS_SNAPSHOT_FORMAT, &f);
  ShowValue(dialog, SNAP_FORMAT, SnapshotFormatToIndex(f));
  ShowValue(dialog, SNAP_UNQUOTED, f.quote == -1 ? 1 : 0);
  ShowValue(dialog, SNAP_CHARSET, SnapshotCharsetToIndex(RecGetI16(gPrefsWorkingCopy, SETTINGS_SNAPSHOT_CHARSET)));
}

void AcceptSnapshotItems(HostDialog dialog) {
  SnapshotFormat f;
  // Starting from the stored format lets the flag bits not offered here survive the write-back,
  // and supplies the fallbacks below.
  GetSnapshotFormat(gPrefsWorkingCopy, SETTINGS_SNAPSHOT_FORMAT, &f);
  int32_t entry = ControlValueOr(dialog, SNAP_FORMAT, SnapshotFormatToIndex(f));
  // Entry 0 stores a comma (44) without the FoxBase flag, entry 1 a tab without it, entry 2 a tab
  // with it. Reading the entry comes first, since its fallback is worked out from the separator
  // and flags changed here.
  f.fieldSeparator = entry == 0 ? 44 : 9;
  f.flags = (int16_t)(entry == 2 ? (f.flags | SNAPSHOT_FOXBASE) : (f.flags & ~SNAPSHOT_FOXBASE));
  // A quote of -1 means unquoted. With the box clear the quote becomes the double quote (34),
  // whatever other character was stored.
  f.quote = ControlValueOr(dialog, SNAP_UNQUOTED, f.quote == -1) ? -1 : 34;
  PutSnapshotFormat(gPrefsWorkingCopy, SETTINGS_SNAPSHOT_FORMAT, &f);
  int16_t charset = RecGetI16(gPrefsWorkingCopy, SETTINGS_SNAPSHOT_CHARSET);
  entry = ControlValueOr(dialog, SNAP_CHARSET, SnapshotCharsetToIndex(charset));
  RecPutI16(gPrefsWorkingCopy, SETTINGS_SNAPSHOT_CHARSET, IndexToSnapshotCharset((int16_t)entry));
}

// Folds two stored flags into one entry: 0 when marks are not changed on update, otherwise 1 with
// the off flag clear and 2 with it set.
int16_t ChangeMarksToIndex(void) {
  if (!RecGetI16(gPrefsWorkingCopy, SETTINGS_CHANGE_MARKS_ON_UPDATE)) return 0;
  return (int16_t)(1 + (RecGetI16(gPrefsWorkingCopy, SETTINGS_CHANGE_MARKS_OFF) ? 1 : 0));
}

void InitUpdateDocumentItems(HostDialog dialog) { ShowValue(dialog, DOC_CHANGE_MARKS, ChangeMarksToIndex()); }

void AcceptUpdateDocumentItems(HostDialog dialog) {
  int32_t entry = ControlValueOr(dialog, DOC_CHANGE_MARKS, ChangeMarksToIndex());
  RecPutI16(gPrefsWorkingCopy, SETTINGS_CHANGE_MARKS_ON_UPDATE, entry == 0 ? 0 : 1);
  // Entry 0 leaves the off flag alone; it has no effect on the entry shown while the first flag is
  // 0.
  if (entry != 0) RecPutI16(gPrefsWorkingCopy, SETTINGS_CHANGE_MARKS_OFF, entry == 2 ? 1 : 0);
}

// ---- what every pane does ------------------------------------------------------

using PaneItems = void (*)(HostDialog dialog);

// Common handler of the four panes. The tables in pane cover the regular items; declare, init and
// accept may be null and run after them. Messages without a case return with handled untouched.
int32_t RunPane(void* record, const PaneSpec& pane, PaneItems declare, PaneItems init, PaneItems accept) {
  DialogEvent* event = (DialogEvent*)record;
  HostDialog dialog = event->dialog;
  switch (event->message) {
    case DLGMSG_GET_RESOURCE:
      AnswerDialogResource(event, pane.dialogId);
      return 0;
    case DLGMSG_DECLARE_ITEMS:
      for (int i = 0; i < pane.checkCount; i++)
        (void)HostDeclareDialogItem(dialog, pane.checks[i].item, DLGITEM_CHECK_BOX);  // kinds only
      for (int i = 0; i < pane.popupCount; i++)
        (void)HostDeclarePopup(dialog, pane.popups[i].item, pane.popups[i].label);  // likewise
      if (declare) declare(dialog);
      break;
    case DLGMSG_INIT:
      // The entries must exist before a value can select one, so filling comes ahead of the
      // ShowValue calls here and in init.
      for (int i = 0; i < pane.popupCount; i++) FillPopupFromMenu(dialog, pane.popups[i].item, pane.popups[i].menuId);
      for (int i = 0; i < pane.checkCount; i++)
        ShowValue(dialog, pane.checks[i].item, RecGetI16(gPrefsWorkingCopy, pane.checks[i].offset) ? 1 : 0);
      for (int i = 0; i < pane.indexedCount; i++) {
        const PopupSetting& p = pane.indexed[i];
        ShowValue(dialog, p.item, RecGetI32(gPrefsWorkingCopy, p.offset) - p.bias);
      }
      if (init) init(dialog);
      break;
    case DLGMSG_ACCEPT:
      for (int i = 0; i < pane.checkCount; i++) {
        const CheckBoxSetting& c = pane.checks[i];
        int32_t checked = ControlValueOr(dialog, c.item, RecGetI16(gPrefsWorkingCopy, c.offset));
        RecPutI16(gPrefsWorkingCopy, c.offset, checked ? 1 : 0);
      }
      for (int i = 0; i < pane.indexedCount; i++) {
        const PopupSetting& p = pane.indexed[i];
        int32_t stored = RecGetI32(gPrefsWorkingCopy, p.offset);
        // The fallback has the bias taken off and the sum puts it back, so an unreadable control
        // leaves the setting unchanged: stored 3 with bias 1 gives 2, then 3 again.
        RecPutI32(gPrefsWorkingCopy, p.offset, ControlValueOr(dialog, p.item, stored - p.bias) + p.bias);
      }
      if (accept) accept(dialog);
      break;
    case DLGMSG_CREATED:
    case DLGMSG_RETURN:
      break;
    default:
      return 0;
  }
  event->handled = 1;
  return 0;
}

}  // namespace

// Stored 0 and 1 appear in swapped order, as entries 1 and 0; anything else is entry 2, the one
// that host 6 removes from the list.
int16_t SnapshotCharsetToIndex(int16_t stored) { return stored == 0 ? 1 : stored == 1 ? 0 : 2; }

// Undoes SnapshotCharsetToIndex for entries 0 to 2; an index outside that range also gives 2.
int16_t IndexToSnapshotCharset(int16_t index) { return index == 0 ? 1 : index == 1 ? 0 : 2; }

// Builds the colour block the host call takes: -4 at offset 4, the three 16-bit components at 6, 8
// and 10, and zeros elsewhere. rgb must point to three values.
void SetColorSwatchItem(HostDialog dialog, int16_t item, const uint16_t* rgb) {
  uint8_t color[32] = {};
  RecPutI16(color, 4, -4);
  for (int c = 0; c < 3; c++) RecPutU16(color, 6 + 2 * c, rgb[c]);
  (void)HostSetControlColor(dialog, item, 0x30000000, color);  // an unset swatch only looks wrong
}

int32_t PreferencesDialogProc(void* record) {
  DialogEvent* event = (DialogEvent*)record;
  HostDialog dialog = event->dialog;
  switch (event->message) {
    case DLGMSG_GET_RESOURCE:
      AnswerDialogResource(event, kPreferencesDialog);
      return 0;
    case DLGMSG_CREATED:
      if (const uint8_t* live = SettingsRecord())
        std::memcpy(gPrefsWorkingCopy, live, kSettingsSize);
      else
        FillDefaultSettings(gPrefsWorkingCopy);
      gRequestedPane = (int16_t)event->arg2;
      break;
    case DLGMSG_DECLARE_ITEMS:
      (void)HostDeclareTabControl(dialog, kTabItem, 0);  // the resource has the item
      break;
    case DLGMSG_INIT: {
      int16_t embedded = 0;
      // The pane callback ids are computed as offsets 3 to 6, so the four CALLBACK_PANE constants
      // must stay consecutive and in tab order.
      for (int16_t k = 0; k < kPaneCount; k++)
        if (HostEmbedSubDialog(dialog, kTabItem, gCallbackIdBase + CALLBACK_PANE_INTERFACE + k) == 0) embedded++;
      // Pane argument 3 gives tab 0 and 6 gives tab 3. Any other argument falls outside the range
      // and opens the first tab.
      int16_t tab = (int16_t)(gRequestedPane - kFirstPaneArgument);
      if (tab < 0 || tab >= kPaneCount) tab = 0;
      // A pane that would not embed shifts the tabs; its settings stay as they are.
      if (embedded == kPaneCount) (void)HostSelectTab(dialog, kTabItem, tab);
      break;
    }
    case DLGMSG_ACCEPT: {
      gPaletteRefresh |= PALREFRESH_DATA;
      uint8_t* live = SettingsRecord();
      // Without a live record the edits are dropped, though the refresh and the redraw still
      // happen. The copy precedes the redraw so that drawing sees the new settings.
      if (live) std::memcpy(live, gPrefsWorkingCopy, kSettingsSize);
      RedrawCurrentDocument();
      break;
    }
    default:
      return 0;
  }
  event->handled = 1;
  return 0;
}

// Takes the marker colour item's own event before RunPane, which has no case for item messages;
// the rest goes through unchanged.
int32_t UserInterfacePaneProc(void* record) {
  DialogEvent* event = (DialogEvent*)record;
  if (event->message == DLGMSG_ITEM && event->arg1 == UI_MARKER_COLOR && event->arg2 == 1) {
    ChooseMarkerColor(event->dialog);
    event->handled = 1;
    return 0;
  }
  return RunPane(record, kInterfacePane, DeclareInterfaceItems, InitInterfaceItems, AcceptInterfaceItems);
}

int32_t DataSnapshotPaneProc(void* record) {
  return RunPane(record, kSnapshotPane, nullptr, InitSnapshotItems, AcceptSnapshotItems);
}

int32_t UpdateDocumentPaneProc(void* record) {
  return RunPane(record, kUpdateDocumentPane, nullptr, InitUpdateDocumentItems, AcceptUpdateDocumentItems);
}

// The tables describe this pane completely, so it needs no functions of its own.
int32_t UpdateDataPaneProc(void* record) { return RunPane(record, kUpdateDataPane, nullptr, nullptr, nullptr); }
