// The linking palette's dialog callback, its refresh, its subclassed native
// windows, its field list and descriptor line, and the field hot key's pick
// of a field (see the header).
#include "shell/palette_window.h"

#include <cassert>
#include <cctype>
#include <cstring>

#include "data/data_descriptor.h"
#include "data/set_folder_document.h"
#include "shell/combo_type_ahead.h"
#include "shell/commands.h"
#include "shell/data_sources.h"
#include "shell/palette.h"
#include "shell/palette_actions.h"
#include "shell/palette_fields.h"
#include "shell/palette_keys.h"
#include "shell/settings.h"
#include "support/host_interface.h"
#include "support/document_queries.h"
#include "support/host_strings.h"
#include "support/document_helpers.h"
#include "support/own_resources.h"
#include "support/record.h"
#include "support/win_api.h"
#include "support/windows_services.h"

namespace {

constexpr int32_t kPaletteDialog = 29570;
constexpr int16_t kPriceStyleNone = 0;
constexpr int16_t kPriceStyleUnknown = 1;
constexpr int32_t kFirstPriceStyleEntry = 2;
constexpr int32_t kLineUnits = 256;
constexpr int16_t kFieldMenu = 29570;
constexpr int16_t kPlacementMenu = 29590;
constexpr int16_t kKeySourceMenu = 29610;
constexpr int16_t kPriceStyleMenu = 29620;
// Declared as the resource orders them: labels that keep their one line
// (option 1), the key's edit field, plain labels, the field combo box.
constexpr int16_t kLineTexts[] = {30, 4, 5};
constexpr int32_t kLineTextOption = 1;
constexpr int32_t kKeyFieldOption = 0x2011;
constexpr int32_t kEditUnits = 1000;  // key and field texts
constexpr int16_t kLabels[] = {8, 3};
constexpr int32_t kWarningIconOption = 10;
constexpr int16_t kUpdateLabel = 19;
constexpr int16_t kSeparators[] = {17, 18};
constexpr int16_t kFirstButtonIcon = 29551;
constexpr int32_t kIconFlags = 0x30000000;
// Font and size of the dialog's own, plain face.
constexpr int16_t kStatusTextStyle[3] = {-1, 0, 0};
constexpr int16_t kPaletteTips = 29640;
constexpr int16_t kWarningTip = 1, kFirstButtonTip = 2;
constexpr int32_t kPathBytes = 256;
constexpr HostItem kNoBox = 0x7FFF;
constexpr int16_t kItemTool = 0, kContentTool = 1;
// The groups the refresh enables, shows and hides together ("items 4 to
// 11" and so on: the palette has no item 10).
constexpr int16_t kLinkItems[] = {4, 5, 6, 7, 8, 9, 11};
constexpr int16_t kTextOptions[] = {12, 13, 14, 15};
constexpr int16_t kOptionItems[] = {12, 13, 14, 15, 16};
constexpr int16_t kUpdateItems[] = {19, 20, 21, 22, 23, 24, 25, 26, 27, 28};
constexpr int16_t kFirstUpdateButton = 24, kLastUpdateButton = 28;
constexpr int16_t kFocusAway = 10;  // no palette item: the focus goes back to the document
constexpr int32_t kItemChanged = 1, kListChanged = 21;
constexpr int32_t kMessageEditAccepted = 3, kMessageEditRejected = 4, kMessageWindowFlag = 0x20;
constexpr int32_t kReturnApplied = 1, kReturnFailed = 2;
// A left button press in a client area, as WM_SETCURSOR reports it.
constexpr LPARAM kLeftPressInClient = 0x02010001;
constexpr const char* kPaletteProperty = "Vy040218";
constexpr const char* kComboProperty = "Vy040220";
constexpr const char* kEditProperty = "Vy040221";
// Stands for a picture path after opening: no path compares equal to it,
// so the first refresh over a picture box reads its link.
constexpr char kNoPicturePath[] = "\x01";

// What the refresh saw last; it reads the link again only when this changes.
struct LastSelection {
  int16_t tool;
  HostItem box;
  int32_t selStart, selEnd;
  char picturePath[kPathBytes];
  int32_t changeCount;
};
LastSelection gLast = {0, kNoBox, -1, -1, {}, -1};
int16_t gLastDocId = -2;

void ResetLastSelection(bool keepPicturePath) {
  gLast.box = kNoBox;
  gLast.tool = HostGetCurrentTool();
  gLast.selStart = gLast.selEnd = -1;
  gLast.changeCount = -1;
  if (!keepPicturePath) std::strcpy(gLast.picturePath, kNoPicturePath);
}

// Runs an action whose answer only matters for an edit; the actions report
// their own errors.
void Act(int16_t action, int16_t item = 0) { (void)PaletteAction(action, item); }

template <size_t N>
void SetStates(HostDialog dialog, const int16_t (&items)[N], int16_t state) {
  for (int16_t item : items) (void)HostSetItemState(dialog, item, state);  // as SetState
}

// Fills the list item with the entries of the first pop-up of menu
// resourceId and selects entry 0. A menu the module lacks leaves the list
// empty; the palette still opens.
void FillListFromMenu(HostDialog dialog, int16_t item, int16_t resourceId) {
  (void)HostDeleteListEntries(dialog, item, 0);  // an item the host lacks stays as it is
  HMENU menu = LoadMenuA(gModuleInstance, (LPCSTR)(uintptr_t)resourceId);
  if (!menu) return;
  HMENU popup = GetSubMenu(menu, 0);
  int count = popup ? GetMenuItemCount(popup) : 0;
  for (int i = 0; i < count; i++) {
    char text[kLineUnits];
    if (GetMenuStringA(popup, (UINT)i, text, kLineUnits, MF_BYPOSITION) <= 0) continue;
    UChar entry[kLineUnits];
    if (UStrFromCString(entry, kLineUnits, text) != 0) continue;  // a menu text is short
    (void)AppendListItemUText(dialog, item, entry);  // as the delete above
  }
  (void)DestroyMenu(menu);
  (void)HostSetControlValue(dialog, item, 0);  // as the delete above
}

void SetState(HostDialog dialog, int16_t item, bool enabled) {
  // An item the host cannot set keeps its state; the palette goes on.
  (void)HostSetItemState(dialog, item, enabled ? ITEMSTATE_ENABLED : ITEMSTATE_DISABLED);
}

// Shows what linking field gives by default, as a new link to it would be
// made: its key source, price, tagged and quote options.
void ShowFieldDefaults(HostDialog dialog, const FieldSpec* field) {
  if (field->defaultKeySource != kNoKeySource)
    (void)HostSetControlValue(dialog, PALITEM_KEY_SOURCE, field->defaultKeySource);  // as SetState
  bool price = (field->flagsA & FIELDA_PRICE) != 0;
  bool tagged = (field->flagsA & FIELDA_TAGGED) != 0;
  (void)HostSetControlValue(dialog, PALITEM_PRICE, price ? 1 : 0);
  (void)HostSetControlValue(dialog, PALITEM_TAGGED, tagged ? 1 : 0);
  (void)HostSetControlValue(dialog, PALITEM_QUOTES, (field->flagsA & FIELDA_NO_QUOTE_CONVERSION) ? 0 : 1);
  SetState(dialog, PALITEM_QUOTES, tagged);
  int32_t style = kPriceStyleNone;
  if (field->priceStyleName[0]) {
    style = FindComboItem(dialog, kFirstPriceStyleEntry, PALITEM_PRICE_STYLE, field->priceStyleName, true);
    if (style < 0) style = kPriceStyleUnknown;
  }
  (void)HostSetControlValue(dialog, PALITEM_PRICE_STYLE, style);
  SetState(dialog, PALITEM_PRICE_STYLE, price);
}

// The field hot key for field n of the list: picks its entry, or beeps
// the user back to the Key field when the list has no such field. The
// index counts the fields the list shows, so a hot key always gives the
// entry the user sees at that place.
void PickHotKeyField(HostDialog dialog, int32_t n) {
  (void)HostSetEditSelection(dialog, PALITEM_FIELD, 0, 0);  // a selection the host cannot clear stays
  int16_t index = gCurrentDataDescriptor ? PaletteFieldAt(gCurrentDataDescriptor, n) : -1;
  if (index < 0) {
    (void)MessageBeep(MB_OK);  // a beep that cannot sound changes nothing
    gPaletteRevertPending = 1;
    (void)HostSetKeyboardFocus(-1, PALITEM_KEY, 0);  // the focus stays where it was
    return;
  }
  int32_t previous = -1;
  if (HostGetControlValue(dialog, PALITEM_FIELD, &previous) != 0) previous = -1;
  const FieldSpec* field = &gCurrentDataDescriptor->fields[index];
  (void)HostSetControlValue(dialog, PALITEM_FIELD, n + 1);   // an item the host lacks stays
  (void)SetComboUText(dialog, PALITEM_FIELD, field->name, 0, 0);  // as it is
  const uint8_t* rec = SettingsRecord();
  if (rec && RecGetI16(rec, SETTINGS_LINK_ON_FIELD_HOT_KEY)) {
    if (PaletteAction(PALACT_APPLY_EDIT, PALITEM_FIELD)) (void)HostSetKeyboardFocus(-1, kFocusAway, 0);  // as above
    return;
  }
  if (previous != n + 1) ShowFieldDefaults(dialog, field);
  FocusKeyOrField();
}

// Price and tagged text exclude each other; each one's option follows it.
void TextOptionClicked(HostDialog dialog, int16_t item) {
  int32_t checked = 0;
  if (HostGetControlValue(dialog, item, &checked) != 0) return;
  if (checked) (void)HostSetControlValue(dialog, item == PALITEM_PRICE ? PALITEM_TAGGED : PALITEM_PRICE, 0);  // as SetState
  int32_t price = 0, tagged = 0;
  if (HostGetControlValue(dialog, PALITEM_PRICE, &price) != 0) price = 0;
  if (HostGetControlValue(dialog, PALITEM_TAGGED, &tagged) != 0) tagged = 0;
  SetState(dialog, PALITEM_PRICE_STYLE, price != 0);
  SetState(dialog, PALITEM_QUOTES, tagged != 0);
  gPalettePendingItem = item;
}

// A list pick or an edit the user finished: it becomes the pending edit,
// and is applied at once when a click made it.
void ListOrEditChanged(HostDialog dialog, int16_t item) {
  HWND palette = (HWND)HostGetDialogWindow(dialog);
  HWND control = palette ? GetDlgItem(palette, item) : nullptr;
  if (control && SendMessageA(control, CB_GETDROPPEDSTATE, 0, 0)) gPaletteMouseDown = 0;
  gPalettePendingItem = item;
  if (!gPaletteMouseDown) return;
  gPaletteMouseDown = 0;
  if (PaletteAction(PALACT_APPLY_EDIT, item)) (void)HostSetKeyboardFocus(-1, kFocusAway, 0);  // as above
}

void ItemNotified(DialogEvent* event) {
  HostDialog dialog = event->dialog;
  int16_t item = (int16_t)event->arg1;
  int32_t code = (int32_t)event->arg2;
  if (code == kListChanged) {
    if (item == PALITEM_KEY_SOURCE || item == PALITEM_KEY || item == PALITEM_FIELD ||
        item == PALITEM_PRICE_STYLE || item == PALITEM_PLACEMENT)
      ListOrEditChanged(dialog, item);
    return;
  }
  if (code != kItemChanged) return;
  switch (item) {
    case PALITEM_KEY:
    case PALITEM_FIELD: gPalettePendingItem = item; break;
    case PALITEM_QUOTES: ListOrEditChanged(dialog, item); break;
    case PALITEM_PRICE:
    case PALITEM_TAGGED:
      TextOptionClicked(dialog, item);
      ListOrEditChanged(dialog, item);
      event->handled = 1;
      break;
    case PALITEM_DIRECTION_DOCUMENT:
    case PALITEM_DIRECTION_DATA:
    case PALITEM_CREATE_RECORDS:
      Act(PALACT_DIRECTION, item);
      if (gPaletteMouseDown) {
        gPaletteMouseDown = 0;
        (void)HostSetKeyboardFocus(-1, kFocusAway, 0);  // as above
      }
      break;
    default:
      if (item < kFirstUpdateButton || item > kLastUpdateButton) break;
      if (gPaletteLinkGroupEnabled) Act(PALACT_APPLY_BEFORE_UPDATE, item);
      Act(PALACT_UPDATE, item);
      if (gPaletteEditError) {
        gPaletteRevertPending = 1;
        (void)HostSetKeyboardFocus(-1, PALITEM_KEY, 0);  // as above
      }
      break;
  }
}

// Return applies the pending edit, or, after Escape or a failed edit,
// shows the link again. The result tells the host whether it was applied.
void ReturnPressed(DialogEvent* event) {
  event->handled = kReturnApplied;
  if (HostGetAppFlag()) return;
  if (gPaletteLinkGroupEnabled) {
    if (gPaletteRevertPending) {
      Act(PALACT_SHOW_LINK);
      gPaletteRevertPending = 0;
    } else if (!PaletteAction(PALACT_APPLY_EDIT, gPalettePendingItem)) {
      event->handled = kReturnFailed;
    }
  }
  gPalettePendingItem = 0;
}

void NoteShown(int16_t shown) {
  uint8_t* rec = SettingsRecord();
  if (!rec) return;
  RecPutI16(rec, SETTINGS_PALETTE_SHOWN, shown);
  (void)SaveSettingsIfChanged(0);  // a settings file that cannot be written keeps the old value
}

// The periodic tick: a new front document is taken only once the host has
// it ready; until then the palette waits for the next tick.
void PeriodicTick(void) {
  int16_t docId = HostGetCurrentDocId();
  if (docId != gLastDocId) {
    if (HostGetDocumentFlag(docId)) return;
    gPaletteRefresh |= PALREFRESH_DOCUMENT;
    gLastDocId = docId;
  }
  RefreshPalette();
}

// The saved procedure of a subclass, or null.
WNDPROC SavedProc(HWND window, const char* property) { return (WNDPROC)GetPropA(window, property); }

// Installs proc on window under property unless it has its procedure saved
// already; 0.
LRESULT InstallSubclass(HWND window, const char* property, WNDPROC proc) {
  if (SavedProc(window, property)) return 0;
  WNDPROC old = (WNDPROC)SetWindowLongPtrA(window, GWLP_WNDPROC, (LONG_PTR)proc);
  if (!old) return 0;
  if (!SetPropA(window, property, (HANDLE)old)) (void)SetWindowLongPtrA(window, GWLP_WNDPROC, (LONG_PTR)old);  // not kept: undone
  return 0;
}

LRESULT RemoveSubclass(HWND window, const char* property, WNDPROC old, WPARAM wParam, LPARAM lParam) {
  (void)SetWindowLongPtrA(window, GWLP_WNDPROC, (LONG_PTR)old);  // the window goes: its procedure is back
  (void)RemovePropA(window, property);
  return CallWindowProcA(old, window, WM_DESTROY, wParam, lParam);
}


// The resource places the items; the declarations give each its kind,
// options and limits, the update buttons their first icons.
void DeclareItems(HostDialog dialog) {
  // A declaration the host refuses leaves the item as the resource has it.
  for (int16_t item : kLineTexts) (void)HostDeclareItemOption(dialog, item, DLGITEM_STATIC_TEXT, kLineTextOption);
  (void)HostDeclareEditField(dialog, PALITEM_KEY, kKeyFieldOption, kEditUnits, 0);
  for (int16_t item : kLabels) (void)HostDeclareDialogItem(dialog, item, DLGITEM_STATIC_TEXT);
  (void)HostDeclareComboBox(dialog, PALITEM_FIELD, kEditUnits);
  (void)HostDeclarePopup(dialog, PALITEM_KEY_SOURCE, 0);
  (void)HostDeclareDialogItem(dialog, PALITEM_STATUS, DLGITEM_STATIC_TEXT);
  (void)HostDeclareDialogItem(dialog, PALITEM_PRICE, DLGITEM_CHECK_BOX);
  (void)HostDeclarePopup(dialog, PALITEM_PRICE_STYLE, 0);
  (void)HostDeclareDialogItem(dialog, PALITEM_TAGGED, DLGITEM_CHECK_BOX);
  (void)HostDeclareDialogItem(dialog, PALITEM_QUOTES, DLGITEM_CHECK_BOX);
  (void)HostDeclarePopup(dialog, PALITEM_PLACEMENT, 0);
  for (int16_t item : kSeparators) (void)HostDeclareDialogItem(dialog, item, DLGITEM_SEPARATOR);
  (void)HostDeclareDialogItem(dialog, kUpdateLabel, DLGITEM_STATIC_TEXT);
  (void)HostDeclareRadioGroup(dialog, PALITEM_DIRECTION_DOCUMENT, PALITEM_DIRECTION_DATA);
  (void)HostDeclareDialogItem(dialog, PALITEM_CREATE_RECORDS, DLGITEM_CHECK_BOX);
  (void)HostDeclareDialogItem(dialog, PALITEM_DATA_STATUS, DLGITEM_STATIC_TEXT);
  (void)HostDeclareItemOption(dialog, PALITEM_ONLINE_WARNING, DLGITEM_STATIC_TEXT, kWarningIconOption);
  for (int16_t item = kFirstUpdateButton; item <= kLastUpdateButton; item++) {
    (void)HostDeclareDialogItem(dialog, item, DLGITEM_USER);
    if (HostResetControlData(dialog, item) != 0) continue;  // the button shows no icon until the refresh
    (void)HostSetControlIcon(dialog, item, kFirstButtonIcon + (item - kFirstUpdateButton), kIconFlags);
    (void)HostSetItemControlData(dialog, item);
  }
  (void)HostSetItemTextStyle(dialog, PALITEM_STATUS, kStatusTextStyle);
}

void SetTipFromList(HostDialog dialog, int16_t item, int16_t entry) {
  UChar tip[kLineUnits] = {};
  LoadStrqUString(tip, kLineUnits, kPaletteTips, entry);
  (void)SetControlUHelp(dialog, item, tip);  // an item without a tip still works
}

// The warning's and the update buttons' tips; the actions change the
// buttons' later, when a table's replace a box's.
void SetInitialTips(HostDialog dialog) {
  SetTipFromList(dialog, PALITEM_ONLINE_WARNING, kWarningTip);
  for (int16_t item = kFirstUpdateButton; item <= kLastUpdateButton; item++)
    SetTipFromList(dialog, item, (int16_t)(kFirstButtonTip + (item - kFirstUpdateButton)));
}

void InstallSubclasses(HostDialog dialog) {
  HWND palette = (HWND)HostGetDialogWindow(dialog);
  if (!palette) return;  // a host without native windows: the palette works without them
  HWND combo = GetDlgItem(palette, PALITEM_FIELD);
  HWND edit = combo ? GetWindow(combo, GW_CHILD) : nullptr;
  if (combo) (void)ComboEditWndProc(combo, WM_APP, 0, 0);  // installing answers 0
  (void)PaletteSubclassProc(palette, WM_APP, 0, 0);       // as above
  if (combo) (void)FieldComboSubclassProc(combo, WM_APP, 0, 0);
  if (edit) (void)FieldEditSubclassProc(edit, WM_APP, 0, 0);
}

}  // namespace

LRESULT PaletteSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC old = SavedProc(window, kPaletteProperty);
  if (message == WM_APP && !old) return InstallSubclass(window, kPaletteProperty, PaletteSubclassProc);
  if (!old) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_SETCURSOR:
      // A press on a button or combo box applies what it changes at once.
      if (lParam == kLeftPressInClient && (HWND)wParam != window)
        gPaletteMouseDown = WindowClassIs((HWND)wParam, "button") || WindowClassIs((HWND)wParam, "combobox") ? 1 : 0;
      break;
    case WM_COMMAND:
      if (LOWORD(wParam) == PALITEM_FIELD && HIWORD(wParam) == CBN_SELCHANGE) {
        // The host shows the chosen entry and tells the palette, which may
        // show another text; the combo box's own copy of the entry into
        // its edit is then kept out until the pick is over.
        (void)CallWindowProcA(old, window, message, wParam, lParam);  // a notification's answer is 0
        gPaletteListPick = 1;
      }
      break;
    case WM_DESTROY: return RemoveSubclass(window, kPaletteProperty, old, wParam, lParam);
    default: break;
  }
  return CallWindowProcA(old, window, message, wParam, lParam);
}

LRESULT FieldComboSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC old = SavedProc(window, kComboProperty);
  if (message == WM_APP && !old) return InstallSubclass(window, kComboProperty, FieldComboSubclassProc);
  if (!old) return DefWindowProcA(window, message, wParam, lParam);
  if (message == WM_DESTROY) return RemoveSubclass(window, kComboProperty, old, wParam, lParam);
  LRESULT result = CallWindowProcA(old, window, message, wParam, lParam);
  if (message == WM_COMMAND && HIWORD(wParam) == CBN_SELCHANGE) gPaletteListPick = 0;  // the pick is over
  return result;
}

LRESULT FieldEditSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC old = SavedProc(window, kEditProperty);
  if (message == WM_APP && !old) return InstallSubclass(window, kEditProperty, FieldEditSubclassProc);
  if (!old) return DefWindowProcA(window, message, wParam, lParam);
  if (message == WM_DESTROY) return RemoveSubclass(window, kEditProperty, old, wParam, lParam);
  if (gPaletteListPick && message == WM_SETTEXT) return 1;
  if (gPaletteListPick && message == EM_SETSEL) return 0;
  return CallWindowProcA(old, window, message, wParam, lParam);
}

void RefreshPalette(void) {
  HostDialog dialog = HostGetCurrentDialog();
  uint16_t r = gPaletteRefresh;
  if (r & PALREFRESH_OPENED) {
    gPaletteLinkGroupEnabled = gPaletteTextOptionsShown = gPalettePlacementShown = gPaletteUpdateGroupEnabled = 1;
    ResetLastSelection(false);
    Act(PALACT_INIT);
    r &= (uint16_t)~PALREFRESH_OPENED;
  }
  if (r & PALREFRESH_DOCUMENT) {
    Act(PALACT_DOCUMENT);
    ResetLastSelection(true);
  }
  if (r & PALREFRESH_DATA_DESCRIPTOR) {
    Act(PALACT_DATA_DESCRIPTOR);
    r |= PALREFRESH_LINKS;
  }
  if (r & PALREFRESH_DATA) Act(PALACT_RESET_DIRECTION);
  if (r & (PALREFRESH_DOCUMENT | PALREFRESH_DATA_DESCRIPTOR)) {
    UChar documentSet[kSetNameUnits], set[kSetNameUnits];
    GetDocumentDataDescriptorSet(documentSet);
    bool matches = !HasDataDescriptor() || !documentSet[0];
    if (!matches) {
      GetDataDescriptorSetName(gCurrentDataDescriptor, set);
      matches = UStrCompareNoCase(documentSet, set) == 0;
    }
    gPaletteDdSetMatches = matches ? 1 : 0;
  }
  r &= (uint16_t)~(PALREFRESH_DOCUMENT | PALREFRESH_DATA_DESCRIPTOR | PALREFRESH_DATA);

  int16_t tool = 0;
  HostDocument document = -1;
  HostItem box = 0;
  GetSelectionContext(&tool, &document, &box);
  bool usableTool = tool == kItemTool || tool == kContentTool;
  bool linkable = usableTool && HasDataDescriptor() && gPaletteDdSetMatches;
  if (document == -1) {
    if (gPaletteLinkGroupEnabled) {
      SetStates(dialog, kLinkItems, ITEMSTATE_DISABLED);
      SetStates(dialog, kOptionItems, ITEMSTATE_HIDDEN);
    }
    if (gPaletteUpdateGroupEnabled) SetStates(dialog, kUpdateItems, ITEMSTATE_DISABLED);
    gPaletteLinkGroupEnabled = gPaletteTextOptionsShown = gPalettePlacementShown = gPaletteUpdateGroupEnabled = 0;
    gLast.box = kNoBox;
  } else {
    bool textBox = box && HostIsTextBox(box);
    bool pictureBox = box && !textBox && HostIsPictureBox(box);
    if ((textBox || pictureBox) && linkable) {
      if (!gPaletteLinkGroupEnabled) {
        SetStates(dialog, kLinkItems, ITEMSTATE_ENABLED);
        gPaletteLinkGroupEnabled = 1;
        Act(PALACT_REFRESH_BUTTONS);
      }
      if (textBox != (bool)gPaletteTextOptionsShown)
        SetStates(dialog, kTextOptions, textBox ? ITEMSTATE_ENABLED : ITEMSTATE_HIDDEN);
      if (pictureBox != (bool)gPalettePlacementShown)
        (void)HostSetItemState(dialog, PALITEM_PLACEMENT, pictureBox ? ITEMSTATE_ENABLED : ITEMSTATE_HIDDEN);  // as SetState
      gPaletteTextOptionsShown = textBox ? 1 : 0;
      gPalettePlacementShown = pictureBox ? 1 : 0;
      int32_t selStart = -1, selEnd = -1;
      char picturePath[kPathBytes] = {};
      if (textBox && tool == kContentTool) {
        HostStory story = 0;
        int32_t length = 0;
        if (HostGetBoxStory(box, &story, &selStart, &selEnd, &length) != 0) selStart = selEnd = -1;
      }
      if (pictureBox) GetBoxPicturePath(picturePath, box);
      int32_t changes = -1;
      if (HostGetChangeCount(document, &changes) != 0) changes = -1;
      bool same = tool == gLast.tool && box == gLast.box && changes == gLast.changeCount &&
                  (!textBox || tool != kContentTool || (selStart == gLast.selStart && selEnd == gLast.selEnd)) &&
                  (!pictureBox || std::strcmp(picturePath, gLast.picturePath) == 0);
      if (!same || (r & PALREFRESH_LINKS)) {
        gLast.tool = tool;
        gLast.box = box;
        gLast.selStart = selStart;
        gLast.selEnd = selEnd;
        gLast.changeCount = changes;
        if (pictureBox) std::memcpy(gLast.picturePath, picturePath, kPathBytes);
        Act(PALACT_SHOW_LINK);
        r &= (uint16_t)~PALREFRESH_LINKS;
      }
    } else if (gPaletteLinkGroupEnabled) {
      SetStates(dialog, kLinkItems, ITEMSTATE_DISABLED);
      SetStates(dialog, kOptionItems, ITEMSTATE_HIDDEN);
      gPaletteLinkGroupEnabled = gPaletteTextOptionsShown = gPalettePlacementShown = 0;
      Act(PALACT_REFRESH_BUTTONS);
    }
    if (linkable) {
      if (!gPaletteUpdateGroupEnabled) {
        SetStates(dialog, kUpdateItems, ITEMSTATE_ENABLED);
        gPaletteUpdateGroupEnabled = 1;
      }
      Act(PALACT_DATA_AVAILABILITY);
    } else if (gPaletteUpdateGroupEnabled) {
      SetStates(dialog, kUpdateItems, ITEMSTATE_DISABLED);
      gPaletteUpdateGroupEnabled = 0;
    }
    gLast.box = box;
  }
  HostFlushDialog(dialog);
  gLast.tool = tool;
  if (r & PALREFRESH_CLOSING) {
    Act(PALACT_CLOSE);
    r &= (uint16_t)~PALREFRESH_CLOSING;
  }
  gPaletteRefresh = r;
}

int32_t PaletteDialogProc(void* dialogEvent) {
  DialogEvent* event = (DialogEvent*)dialogEvent;
  if (!event) return 0;
  switch (event->message) {
    case DLGMSG_GET_RESOURCE: {
      uint32_t* reply = (uint32_t*)event->arg2;
      reply[kResourceReplyDialogId] = (uint32_t)kPaletteDialog;
      reply[kResourceReplyOwnResources] = gOwnResources;
      event->handled = 1;
      break;
    }
    case DLGMSG_DECLARE_ITEMS:
      DeclareItems(event->dialog);
      event->handled = 1;
      break;
    case DLGMSG_CREATED:
      NoteShown(1);
      event->handled = 1;
      break;
    case DLGMSG_INIT:
      FillListFromMenu(event->dialog, PALITEM_KEY_SOURCE, kKeySourceMenu);
      FillListFromMenu(event->dialog, PALITEM_FIELD, kFieldMenu);
      FillListFromMenu(event->dialog, PALITEM_PRICE_STYLE, kPriceStyleMenu);
      FillListFromMenu(event->dialog, PALITEM_PLACEMENT, kPlacementMenu);
      SetInitialTips(event->dialog);
      (void)HostSetItemState(event->dialog, PALITEM_PRICE_STYLE, ITEMSTATE_DISABLED);  // as SetState
      gPaletteEditError = 0;
      gPaletteRevertPending = 0;
      gPalettePendingItem = 0;
      gPaletteMouseDown = gPaletteListPick = 0;
      gLastDocId = -2;
      FillPaletteFieldList(event->dialog);
      SetPaletteDescriptorLine(event->dialog);
      gPaletteRefresh = PALREFRESH_OPENED;
      InstallSubclasses(event->dialog);
      RefreshPalette();
      event->handled = 1;
      break;
    case DLGMSG_ITEM:
      ItemNotified(event);
      break;
    case kMessageEditAccepted:
      gPaletteEditError = 0;
      break;
    case kMessageEditRejected:
      gPaletteEditError = 1;
      break;
    case kMessageWindowFlag:
      // The host asks whether the window is one to keep a flag for; the
      // palette's is not.
      if ((int32_t)event->dialog == gPaletteWindow && event->arg2) *(uint8_t*)event->arg2 = 0;
      event->handled = 1;
      break;
    case DLGMSG_PERIODIC:
      PeriodicTick();
      break;
    case DLGMSG_RETURN:
      ReturnPressed(event);
      break;
    case DLGMSG_PRIVATE:
      if (event->arg1 == PALITEM_FIELD) PickHotKeyField(event->dialog, (int32_t)event->arg2);
      event->handled = 1;
      break;
    case DLGMSG_CLOSING:
      if (!HostGetAppFlag()) {
        gPaletteRefresh = PALREFRESH_CLOSING;
        RefreshPalette();
        NoteShown(0);
      }
      if ((int32_t)event->dialog == gPaletteWindow) gPaletteWindow = 0;
      event->handled = 1;
      break;
    default:
      break;
  }
  return 0;
}
