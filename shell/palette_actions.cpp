// The linking palette's actions (see the header). Each action reads the
// host's selection afresh; the link shown, its state and the direction are
// the palette's own state between actions.
#include "shell/palette_actions.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "data/data_descriptor.h"
#include "data/index_record.h"
#include "data/price_styles.h"
#include "data/set_folder_document.h"
#include "links/link_storage.h"
#include "links/update_session.h"
#include "links/update_walkers.h"
#include "shell/commands.h"
#include "shell/data_sources.h"
#include "shell/dialogs.h"
#include "shell/palette.h"
#include "shell/palette_fields.h"
#include "shell/palette_items.h"
#include "shell/settings.h"
#include "shell/shell_globals.h"
#include "support/document_helpers.h"
#include "support/document_queries.h"
#include "support/host_interface.h"
#include "support/host_strings.h"
#include "support/record.h"
#include "support/session_log.h"
#include "support/win_api.h"
#include "support/windows_services.h"

// Shows the link at the host's selection in the palette, turns edits of the palette's items into
// stored links, and runs the update buttons. Everything enters through PaletteAction, and the
// actions call one another through the same dispatcher, so each step takes a fresh context.
// Showing a link fills the globals below; applying an edit compares the items with them, writes
// the link and shows it again; an update reads them to choose what to walk. An edit and the update
// it starts share one undo step.
LinkRecord gPaletteLink;
// Set when a link is shown and again after one is written; it covers links on a box and links in
// text alike.
int16_t gPaletteLinkFound = 0;
// Nonzero when the link belongs to the box as a whole. It decides whether removing and writing go
// to the box or to the text, and which walk the link button uses.
int16_t gPaletteBoxLinkFound = 0;
// The text range of the shown link, filled when a link is read at a text selection; the link
// button's walk takes it as its bounds.
int32_t gPaletteLinkStart = 0;
int32_t gPaletteLinkEnd = 0;
int16_t gPaletteStraddles = 0;
// A state other than normal stops an edit from being written and disables the link button.
int16_t gPaletteLinkState = PALLINK_NORMAL;
// Decides whether the source's slot or the destination's counts for the status line, the buttons
// and the update.
int16_t gPaletteDirection = PALDIR_DOCUMENT;
int16_t gPaletteCreateRecords = 0;
int16_t gPaletteUpdateGroupEnabled = 0;

namespace {

constexpr int16_t kPaletteTexts = 29580;
constexpr int16_t kButtonTips = 29640;
constexpr int32_t kUnits = kPaletteLineUnits;  // the palette's texts and lines
// An end position meant to lie beyond the text, so that a selection from 0 takes in all of it.
constexpr int32_t kWholeText = 0x7FFF;
constexpr int32_t kIconFlags = 0x30000000;
constexpr int32_t kFocusAway = 10;

// Entries of list 29580.
enum : int16_t {
  // These are positions in the string list, so the numbers have to match the order of its entries.
  TEXT_BOX_HAS_SELECTION_LINKS = 2,
  TEXT_INDIRECT = 3,
  TEXT_LINKS_DD_OPEN = 4,
  TEXT_LINKS_DD_CLOSE = 5,
  TEXT_STRADDLES = 6,
  TEXT_KEY_PLACEHOLDER = 13,
  TEXT_FIELD_PLACEHOLDER = 14,
  TEXT_ASK_SPREAD = 16,
  TEXT_ASK_KEY = 17,
  TEXT_ASK_GROUP = 18,
  TEXT_ASK_BOX = 19,
  TEXT_ASK_LINK = 20,
  TEXT_ASK_TABLE = 21,
  TEXT_ASK_CELL = 22,
};

// Entries of the palette's error list.
enum : int16_t {
  ERROR_FIELD_UNDECLARED = 5,
  ERROR_BAD_SUBFIELD = 6,
  ERROR_NOT_REPEATING = 8,
  // Link state 2, for example, gives entry 11.
  ERROR_STATE_BASE = 9,  // + link state 1 to 3: entries 10 to 12
};

// Interactive log session names (list 29590).
constexpr int16_t kSessionDocumentFromData = 9;
constexpr int16_t kSessionDataFromDocument = 10;

// What one action works on. It is a snapshot: a nested action takes its own, and the caller's copy
// is not brought up to date by it.
struct Context {
  int16_t tool;
  HostDocument document;
  HostItem box;
  int16_t docWindow;
  HostDialog dialog;
  DataDescriptor* descriptor;  // null unless one was read whole
};

// An update step begun by an edit holds the update it runs: one undo step.
bool gUndoStepOpen = false;

// A missing descriptor is handed on as null, so the actions test one pointer instead of asking
// again.
Context TakeContext(void) {
  Context c;
  GetSelectionContext(&c.tool, &c.document, &c.box);
  c.docWindow = HostGetCurrentDocWindow();
  c.dialog = (HostDialog)gPaletteWindow;
  c.descriptor = HasDataDescriptor() ? gCurrentDataDescriptor : nullptr;
  return c;
}

// Without a settings record every setting reads as 0, that is, as switched off.
int16_t SettingI16(int offset) {
  const uint8_t* rec = SettingsRecord();
  return rec ? RecGetI16(rec, offset) : 0;
}

int32_t SettingI32(int offset) {
  const uint8_t* rec = SettingsRecord();
  return rec ? RecGetI32(rec, offset) : 0;
}

// Item calls: an item the host cannot set keeps what it shows, and the
// palette goes on; an item it cannot read reads as 0 or empty.
void SetState(const Context& c, int16_t item, int16_t state) { (void)HostSetItemState(c.dialog, item, state); }
void Enable(const Context& c, int16_t item, bool enabled) {
  SetState(c, item, enabled ? ITEMSTATE_ENABLED : ITEMSTATE_DISABLED);
}
void SetValue(const Context& c, int16_t item, int32_t value) { (void)HostSetControlValue(c.dialog, item, value); }
// A failed read cannot be told from a real 0, which is why callers treat 0 as the plain choice: no
// style, not ticked, entry 0.
int32_t ValueOf(const Context& c, int16_t item) {
  int32_t value = 0;
  return HostGetControlValue(c.dialog, item, &value) == 0 ? value : 0;
}
void SetTip(const Context& c, int16_t item, const UChar* tip) { (void)SetControlUHelp(c.dialog, item, tip); }
void SetStaticText(const Context& c, int16_t item, const UChar* text) { (void)SetItemUText(c.dialog, item, text); }

void PaletteText(UChar* out, int16_t entry) { LoadStrqUString(out, kUnits, kPaletteTexts, entry); }

void Beep(void) {
  (void)MessageBeep(MB_OK);  // a beep that cannot sound changes nothing
}

// These tests accept a null box and answer false without asking the host.
bool IsText(HostItem box) { return box && HostIsTextBox(box); }
bool IsPicture(HostItem box) { return box && HostIsPictureBox(box); }
bool IsTableCell(HostItem box) { return box && HostIsTableCell(box); }
bool IsTableOrCell(HostItem box) { return box && (HostIsTableBox(box) || HostIsTableCell(box)); }
bool InGroup(HostItem box) { return box && HostGetParentGroup(box) != 0; }

int32_t SourceKind(void) { return GetDataSourceKind(); }
int32_t DestinationKind(void) { return GetDataDestinationKind(); }
int32_t DirectionKind(void) { return gPaletteDirection == PALDIR_DATA ? DestinationKind() : SourceKind(); }
// The kind is clamped first, so the index stays within the slots; the answer is null when nothing
// of that kind is open.
DataSource* SlotOf(int32_t kind) { return gOpenDataSources[ClampDataKind(kind)]; }

// Compares everything an edit can change, and exactly: a key that differs only in case counts as a
// new link and is written.
bool SameLink(const LinkRecord* a, const LinkRecord* b) {
  return UStrCompare(a->dataDescriptorName, b->dataDescriptorName) == 0 && a->flags == b->flags &&
         UStrCompare(a->key, b->key) == 0 && UStrCompare(a->fieldName, b->fieldName) == 0 &&
         a->subFieldIndex == b->subFieldIndex && a->keySource == b->keySource && a->fitMode == b->fitMode &&
         UStrCompare(a->priceStyleName, b->priceStyleName) == 0;
}

// Declared ahead because the helpers below start further actions while the dispatcher calls these
// same helpers.
bool Action(int16_t action, int16_t item);

// ---- actions 3, 12, 4, 8, 5, 13: lists, lines, direction, buttons ---------

void FillPriceStyles(const Context& c) {
  (void)HostDeleteListEntries(c.dialog, PALITEM_PRICE_STYLE, 2);  // "None" and "Unknown" stay
  UChar name[kUnits];
  // Styles are counted from 1 and the two fixed entries stay in front, so style 1 becomes list
  // entry 2. The loop ends at the first index without a name. The caller makes sure there is a
  // descriptor.
  for (int32_t i = 1; GetPriceStyleNameAt(c.descriptor->priceStyles, i, name); i++) {
    (void)AppendListItemUText(c.dialog, PALITEM_PRICE_STYLE, name);  // a style the host cannot hold is not offered
  }
}

void ShowDataStatus(const Context& c) {
  int32_t kind = DirectionKind();
  const DataSource* source = SlotOf(kind);
  UChar text[kUnits], tip[kUnits];
  // False means there is nothing to say for this kind; the tip is then emptied so that it does not
  // speak of an earlier source.
  if (!PaletteStatusText(kind, source, text, tip, kUnits)) {
    SetTip(c, PALITEM_DATA_STATUS, UTEXT(""));
    return;
  }
  // A snapshot's path is shortened to the line by the host; its tip keeps
  // the whole path.
  if (kind == 0 && source)
    SetPathItemText(c.dialog, &source->snapshotFile, PALITEM_DATA_STATUS);
  else
    SetStaticText(c, PALITEM_DATA_STATUS, text);
  SetTip(c, PALITEM_DATA_STATUS, tip);
}

// Item 0 changes no choice and only brings the dependent items up to date, which is how the other
// actions use it.
void SetDirection(const Context& c, int16_t item) {
  if (item == PALITEM_DIRECTION_DOCUMENT) gPaletteDirection = PALDIR_DOCUMENT;
  if (item == PALITEM_DIRECTION_DATA) gPaletteDirection = PALDIR_DATA;
  // The control is read only when it was the item clicked; at other times the stored choice
  // stands.
  if (item == PALITEM_CREATE_RECORDS) gPaletteCreateRecords = ValueOf(c, PALITEM_CREATE_RECORDS) ? 1 : 0;
  // Creating records has a meaning only when data is written.
  Enable(c, PALITEM_CREATE_RECORDS, gPaletteDirection == PALDIR_DATA);
  ShowDataStatus(c);
  (void)Action(PALACT_ENABLE_BUTTONS, 0);
  // The warning shows only while an update would write to an online destination; in the other
  // direction it is hidden even if that destination is open.
  bool online = gPaletteDirection == PALDIR_DATA && IsOnlineKind(DestinationKind()) == 1;
  SetState(c, PALITEM_ONLINE_WARNING, online ? ITEMSTATE_ENABLED : ITEMSTATE_HIDDEN);
}

// Each direction needs an open source of its own kind. The setting that disables interactive
// updates blocks only the one that writes data. The closing action then refreshes the status line
// and the buttons.
void ShowDataAvailability(const Context& c) {
  bool group = gPaletteUpdateGroupEnabled != 0;
  Enable(c, PALITEM_DIRECTION_DOCUMENT, group && SlotOf(SourceKind()));
  Enable(c, PALITEM_DIRECTION_DATA,
         group && !SettingI16(SETTINGS_DISABLE_INTERACTIVE_UPDATE) && SlotOf(DestinationKind()));
  (void)Action(PALACT_DIRECTION, 0);
}

// Sets an icon button's icon and tooltip, only when its icon changes.
void SetButton(const Context& c, int16_t item, bool enabled, int32_t icon, int16_t tipEntry) {
  // The enabled state is set on each call, before the early return, because it can change while
  // the icon stays the same.
  Enable(c, item, enabled);
  int32_t current = 0;
  // Icon and tip change together, so an unchanged icon means the tip is right too and the redraw
  // can be spared. An icon that cannot be read is set again.
  if (HostGetControlIcon(c.dialog, item, &current) == 0 && current == icon) return;
  (void)HostSetControlIcon(c.dialog, item, icon, kIconFlags);  // as the item calls above
  HostRedrawDialogItem(c.dialog, item);
  UChar tip[kUnits];
  LoadStrqUString(tip, kUnits, kButtonTips, tipEntry);
  SetTip(c, item, tip);
}

// The conditions build on one another: a descriptor and an open source, then the update group,
// then the link group. The spread button needs only the first two, since it does not depend on a
// link.
void EnableButtons(const Context& c) {
  bool ready = c.descriptor && SlotOf(DirectionKind());
  bool update = ready && gPaletteUpdateGroupEnabled;
  bool links = update && gPaletteLinkGroupEnabled;
  bool table = IsTableOrCell(c.box);
  SetButton(c, PALITEM_UPDATE_SPREAD, update, 29551, 2);
  // This button updates by the shown link's key, so it needs a link.
  SetButton(c, PALITEM_UPDATE_KEY, links && gPaletteLinkFound, 29552, 3);
  // Inside a table this button stands for the whole table and the next one for the cell, with
  // icons and tips to match. A table box that is neither a cell nor in a group leaves this one
  // disabled.
  SetButton(c, PALITEM_UPDATE_GROUP, links && (IsTableCell(c.box) || InGroup(c.box)), table ? 29556 : 29553,
            table ? 7 : 4);
  SetButton(c, PALITEM_UPDATE_BOX, links, table ? 29557 : 29554, table ? 8 : 5);
  // The strictest case: the link must also be whole and belong to the current descriptor.
  SetButton(c, PALITEM_UPDATE_LINK, links && gPaletteLinkFound && gPaletteLinkState == PALLINK_NORMAL, 29555, 6);
}

// ---- action 6: the link at the selection -----------------------------------

bool KeyTextIsPlaceholder(const Context& c) {
  UChar shown[kUnits], placeholder[kUnits];
  // Text that cannot be read is taken as the user's own, so that it is not overwritten.
  if (GetControlUText(c.dialog, PALITEM_KEY, shown, kUnits, 0, 0) != 0) return false;
  PaletteText(placeholder, TEXT_KEY_PLACEHOLDER);
  return UStrCompareNoCase(shown, placeholder) == 0;
}

// The line is set in every state. In the normal one it is set to empty, which clears a message
// left by the last selection.
void ShowLinkStatus(const Context& c, const LinkRecord* link, int16_t keyFromOther) {
  UChar line[kUnits] = {};
  if (gPaletteLinkState == PALLINK_STRADDLES) {
    PaletteText(line, TEXT_STRADDLES);
  } else if (gPaletteLinkState == PALLINK_OTHER_DESCRIPTOR) {
    // The message is put together from an opening text, the name of the link's descriptor and a
    // closing text.
    UChar piece[kUnits];
    PaletteText(piece, TEXT_LINKS_DD_OPEN);
    AppendPaletteLine(line, piece);
    AppendPaletteLine(line, link->dataDescriptorName);
    PaletteText(piece, TEXT_LINKS_DD_CLOSE);
    AppendPaletteLine(line, piece);
  } else if (gPaletteLinkState == PALLINK_BOX_HAS_SELECTION_LINKS) {
    PaletteText(line, TEXT_BOX_HAS_SELECTION_LINKS);
  }
  SetStaticText(c, PALITEM_STATUS, line);
  UChar indirect[kUnits] = {};
  // Shown when the link was read but its key came from elsewhere than the link itself.
  if (gPaletteLinkFound && keyFromOther) PaletteText(indirect, TEXT_INDIRECT);
  SetStaticText(c, PALITEM_INDIRECT, indirect);
}

void ShowLinkField(const Context& c, const LinkRecord* link) {
  // Without a link the field shows list entry 0, the "no link" text; the same text typed by hand
  // is recognised when an edit is applied.
  if (!gPaletteLinkFound) {
    SetValue(c, PALITEM_FIELD, 0);
    UChar entry[kUnits];
    if (GetListItemUText(c.dialog, PALITEM_FIELD, 0, entry, kUnits) == 0) SetPaletteText(c.dialog, PALITEM_FIELD, entry);
    return;
  }
  UChar text[kUnits] = {};
  AppendPaletteLine(text, link->fieldName);
  // An index above 0 follows the name: field "Pic" with index 2 shows as "Pic#2", the form that
  // TakeField reads back.
  if (link->subFieldIndex > 0) {
    char number[16];
    std::snprintf(number, sizeof number, "#%d", (int)link->subFieldIndex);
    UChar piece[16];
    if (UStrFromCString(piece, 16, number) == 0) AppendPaletteLine(text, piece);
  }
  SetPaletteText(c.dialog, PALITEM_FIELD, text);
}

// Text boxes have price, tag, quote and style options, picture boxes a placement; for any other
// box the items stay as they are.
void ShowLinkOptions(const Context& c, const LinkRecord* link) {
  if (IsText(c.box)) {
    bool price = (link->flags & LINK_FLAG_PRICE) != 0;
    bool tagged = (link->flags & LINK_FLAG_TAGGED) != 0;
    SetValue(c, PALITEM_PRICE, price ? 1 : 0);
    SetValue(c, PALITEM_TAGGED, tagged ? 1 : 0);
    // The control is the opposite of the flag: a link with the no-quotes flag shows it unticked.
    SetValue(c, PALITEM_QUOTES, (link->flags & LINK_FLAG_NOQUOTES) ? 0 : 1);
    Enable(c, PALITEM_QUOTES, tagged);
    int32_t style = 0;  // "None"
    if (link->priceStyleName[0]) {
      style = FindComboItem(c.dialog, 2, PALITEM_PRICE_STYLE, link->priceStyleName, true);
      // The link names a style that the list does not have. "Unknown" shows that, where "None"
      // would claim the link has no style.
      if (style < 0) style = 1;  // "Unknown"
    }
    SetValue(c, PALITEM_PRICE_STYLE, style);
    Enable(c, PALITEM_PRICE_STYLE, price);
  } else if (IsPicture(c.box)) {
    SetValue(c, PALITEM_PLACEMENT, link->fitMode);
  }
}

// A link on the whole box is looked for first, and the text is searched only when there is none.
// The globals are filled before the helpers run, because they read the found flag and the state
// from there.
void ShowLink(const Context& c) {
  if (!c.descriptor) return;
  gPaletteLinkState = PALLINK_NORMAL;
  gPaletteStraddles = 0;
  LinkRecord link;
  ClearLinkRecord(&link);
  int16_t keyFromOther = 0;
  int16_t found = c.box ? ReadBoxLink(&link, &keyFromOther, 0, c.box, 0) : 0;
  gPaletteBoxLinkFound = found;
  if (!found) {
    if (c.tool == 0 && IsText(c.box)) {
      // The box has no link of its own but its text does; the state tells the user so and blocks
      // writing a box link over them.
      if (HasTextLinkStart(c.box)) gPaletteLinkState = PALLINK_BOX_HAS_SELECTION_LINKS;
    } else if (c.tool == 1 && IsText(c.box)) {
      int16_t partial = 0;
      // Under the text tool the link is read at the selection, and its range goes into the globals
      // for the link button.
      found = ReadTextLinkAtSelection(&link, &partial, &gPaletteLinkStart, &gPaletteLinkEnd, 0, c.box,
                                      &keyFromOther);
      gPaletteStraddles = found ? partial : 0;
      // The selection runs over the edge of a link, so it is not clear which text an edit would
      // mean.
      if (found && partial) gPaletteLinkState = PALLINK_STRADDLES;
    }
    // A search that found nothing must leave no half-filled record, as the record is shown and
    // stored below.
    if (!found) ClearLinkRecord(&link);
  }
  // Checked last and only in the normal state, so the message about straddling wins when both
  // apply.
  if (found && gPaletteLinkState == PALLINK_NORMAL && !LinkUsesDataDescriptor(link.dataDescriptorName, c.descriptor))
    gPaletteLinkState = PALLINK_OTHER_DESCRIPTOR;
  gPaletteLinkFound = found;
  gPaletteLink = link;

  // A key the user typed stays while the selection shows no link.
  if (found || link.key[0] || KeyTextIsPlaceholder(c)) {
    // The key is shown with the descriptor's prefix in front: prefix "AB-" and key "17" show as
    // "AB-17", which TakeKey splits again.
    UChar key[kUnits] = {};
    AppendPaletteLine(key, c.descriptor->keyPrefix);
    AppendPaletteLine(key, link.key);
    SetPaletteText(c.dialog, PALITEM_KEY, key);
  }
  // The list's entries stand in the order of the key source values, so the value serves as the
  // entry number here and below.
  SetValue(c, PALITEM_KEY_SOURCE, link.keySource);
  ShowLinkStatus(c, &link, keyFromOther);
  ShowLinkField(c, &link);
  ShowLinkOptions(c, &link);
  (void)HostEnableListEntry(c.dialog, PALITEM_FIELD, 0, found ? 1 : 0);  // as the item calls above
  (void)Action(PALACT_ENABLE_BUTTONS, 0);
  // A key can come from neighbouring text only where there is some: at a text selection, or around
  // an anchored box, which stands in the text of another.
  bool fromText = (IsText(c.box) && c.tool == 1) ||
                  (c.box && HostIsAnchoredBox(c.box) && ((IsText(c.box) && c.tool == 0) || IsPicture(c.box)));
  (void)HostEnableListEntry(c.dialog, PALITEM_KEY_SOURCE, KEY_FROM_TEXT_BEFORE, fromText ? 1 : 0);
  (void)HostEnableListEntry(c.dialog, PALITEM_KEY_SOURCE, KEY_FROM_TEXT_AFTER, fromText ? 1 : 0);
}

// ---- actions 9 and 10: applying the edit -----------------------------------

// A rejected edit without an alert: the placeholder text (or the given
// text) in the item, focused, with [start, end) of it selected.
void RefuseInItem(const Context& c, int16_t item, const UChar* text, int32_t start, int32_t end) {
  if (item == PALITEM_FIELD)
    (void)SetComboUText(c.dialog, item, text, 0, 0);  // as the item calls above
  else
    (void)SetControlUText(c.dialog, item, text, 0);
  (void)HostSetKeyboardFocus(HostGetItemControl(c.dialog, item), kFocusAway, 0);
  (void)HostSetEditSelection(c.dialog, item, start, end);
  Beep();
  // Tells the palette that the last edit was refused, so the item still holds text that has not
  // been stored.
  gPaletteEditError = 1;
}

void RefusePlaceholder(const Context& c, int16_t item, int16_t placeholderEntry) {
  UChar placeholder[kUnits];
  PaletteText(placeholder, placeholderEntry);
  RefuseInItem(c, item, placeholder, 0, kWholeText);
}

// For errors in the Field text: the alert comes first, then the focus goes back to that item with
// its text selected for typing over.
void RefuseWithAlert(const Context& c, int16_t errorEntry) {
  HostShowErrorAlert(GetErrorNumber(errorEntry));
  (void)HostSetKeyboardFocus(HostGetItemControl(c.dialog, PALITEM_FIELD), kFocusAway, 0);
  (void)HostSetEditSelection(c.dialog, PALITEM_FIELD, 0, kWholeText);
  gPaletteEditError = 1;
}

// The field of the Field text into the link. 0 accepted (outIndex the
// field), else the error entry to show, or -1 for a refusal already shown.
int16_t TakeField(const Context& c, const UChar* text, LinkRecord* link, int16_t* outIndex, bool silent) {
  // The whole text is tried as a field name first, so a declared name that itself looks like a
  // name with an index is found as it stands.
  int16_t index = FindFieldIndex(c.descriptor, text);
  if (index >= 0) {
    const FieldSpec* field = &c.descriptor->fields[index];
    // A repeating field needs an index unless it may add subfields by itself. The text is
    // completed with "#1" and refused, so the user only has to confirm or change the number.
    if ((field->flagsB & FIELDB_REPEATING) && !(field->flagsB & FIELDB_ADD_SUBFIELD)) {
      // In silent mode the item must stay untouched; the caller drops the edit.
      if (silent) return -1;
      UChar withIndex[kUnits] = {};
      AppendPaletteLine(withIndex, field->name);
      // The digit's position: "Pic" is 3 units long, "#" lands at 3 and "1" at 4, so units 4 to 5
      // are selected.
      int32_t at = UStrLen(withIndex) + 1;
      AppendPaletteLine(withIndex, UTEXT("#1"));
      RefuseInItem(c, PALITEM_FIELD, withIndex, at, at + 1);
      return -1;
    }
    (void)UStrCopyRun(link->fieldName, kLinkFieldNameUnits, text, UStrLen(text));  // at most 63 units
    *outIndex = index;
    return 0;
  }
  UChar name[kFieldNameUnits];
  int32_t subField = 0;
  // Only now is the text split into a name and an index. Text without an index is simply an
  // undeclared field, while a malformed index gets an error of its own.
  int16_t parsed = ParseFieldIndex(text, name, &subField);
  if (parsed == FIELDINDEX_NONE) return ERROR_FIELD_UNDECLARED;
  if (parsed == FIELDINDEX_BAD) return ERROR_BAD_SUBFIELD;
  index = FindFieldIndex(c.descriptor, name);
  if (index < 0) return ERROR_FIELD_UNDECLARED;
  // An index is accepted only on a field that repeats.
  if (!(c.descriptor->fields[index].flagsB & FIELDB_REPEATING)) return ERROR_NOT_REPEATING;
  (void)UStrCopyRun(link->fieldName, kLinkFieldNameUnits, name, UStrLen(name));
  link->subFieldIndex = subField;
  *outIndex = index;
  return 0;
}

// The flags are replaced as a whole by the field's own, while the key source and the price style
// change only where the field declares one.
void TakeFieldDefaults(const FieldSpec* field, LinkRecord* link) {
  if (field->defaultKeySource != kNoKeySource) link->keySource = field->defaultKeySource;
  link->flags = (uint8_t)(((field->flagsA & FIELDA_PRICE) ? LINK_FLAG_PRICE : 0) |
                          ((field->flagsA & FIELDA_TAGGED) ? LINK_FLAG_TAGGED : 0) |
                          ((field->flagsA & FIELDA_NO_QUOTE_CONVERSION) ? LINK_FLAG_NOQUOTES : 0));
  if (field->priceStyleName[0])
    (void)UStrCopy(link->priceStyleName, kLinkPriceStyleUnits, field->priceStyleName);  // both hold a name
}

// Where the separator first stands in the key, and how many units it
// takes; -1 when it does not.
int32_t FindSeparator(const UChar* key, int32_t separator, int32_t* outUnits) {
  *outUnits = 1;
#if VY_HOST != 6
  // A separator above 0xFFFF stands in the key as two units. 0x1F600 less 0x10000 is 0xF600; its
  // upper bits give 0xD83D and its lower ten 0xDE00, and both must match side by side.
  if (separator > 0xFFFF) {
    *outUnits = 2;
    UChar high = (UChar)(0xD800 + ((separator - 0x10000) >> 10));
    UChar low = (UChar)(0xDC00 + ((separator - 0x10000) & 0x3FF));
    // The loop stops one unit before the end, as a pair cannot begin at the last unit.
    for (int32_t i = 0; key[i] && key[i + 1]; i++)
      if (key[i] == high && key[i + 1] == low) return i;
    return -1;
  }
#endif
  for (int32_t i = 0; key[i]; i++)
    if ((int32_t)UCharCode(key[i]) == separator) return i;
  return -1;
}

// The key text into the link (a declared prefix split off into the
// descriptor); false when the key is missing where the link needs one.
bool TakeKey(const Context& c, LinkRecord* link, bool silent) {
  UChar key[kUnits] = {};
  if (GetControlUText(c.dialog, PALITEM_KEY, key, kUnits, 0, 0) != 0) key[0] = 0;
  int16_t keyField = c.descriptor->modifiers.keyField;
  // The key field's index is checked against the field count before it is used. Spaces are
  // collapsed unless that field declares that they count.
  bool keepSpaces = keyField >= 0 && keyField < c.descriptor->fieldCount &&
                    (c.descriptor->fields[keyField].flagsC & FIELDC_KEEP_SPACES);
  if (!keepSpaces) (void)CollapseSpaces(key);
  UChar placeholder[kUnits];
  PaletteText(placeholder, TEXT_KEY_PLACEHOLDER);
  if (!key[0] || UStrCompareNoCase(key, placeholder) == 0) {
    // The placeholder counts as no key. Only a link that carries its own key needs one; for the
    // other sources the key is stored empty and the edit goes on.
    if (link->keySource == KEY_FROM_LINK) {
      if (!silent) RefusePlaceholder(c, PALITEM_KEY, TEXT_KEY_PLACEHOLDER);
      return false;
    }
    link->key[0] = 0;
    return true;
  }
  const UChar* rest = key;
  int32_t separator = c.descriptor->modifiers.keyPrefixSeparator;
  int32_t units = 1;
  // A separator of 0 means that the descriptor uses no prefix, and the key is then taken whole.
  int32_t at = separator ? FindSeparator(key, separator, &units) : -1;
  // A prefix longer than the descriptor holds stays part of the key rather
  // than being cut.
  if (at >= 0 && (at == 0 || at + units < kKeyPrefixUnits)) {
    // Split at the first separator: "AB-1-2" gives the prefix "AB-" and the key "1-2", and "-17"
    // gives an empty prefix and "17". A key without the separator leaves the descriptor's prefix
    // as it was.
    c.descriptor->keyPrefix[0] = 0;
    if (at > 0) (void)UStrCopyRun(c.descriptor->keyPrefix, kKeyPrefixUnits, key, at + units);
    rest = key + at + units;
  }
  (void)UStrCopyRun(link->key, kLinkKeyUnits, rest, UStrLen(rest));  // at most 255 units
  return true;
}

// Answers true only to the caller that opened the step. A nested caller gets false, and so does
// one the host refuses; both do their work all the same.
bool BeginUndoStep(int16_t undoName) {
  if (gUndoStepOpen) return false;  // already inside the edit's step
  gUndoStepOpen = HostBeginUndoAction(undoName, 0) == 1;
  return gUndoStepOpen;
}

void EndUndoStep(bool begun) {
  // Only the caller that opened the step closes it, so an update inside an edit does not end the
  // edit's step early.
  if (!begun) return;
  HostEndUndoAction();
  gUndoStepOpen = false;
}

bool RemoveLink(const Context& c) {
  // Removal follows the way the link was found: on the box, or in the text.
  bool begun = BeginUndoStep(gUndoNameLinkChange);
  // Either answers whether a link was there; the palette shows what is left.
  if (gPaletteBoxLinkFound)
    (void)RemoveBoxLink(c.box);
  else
    (void)RemoveTextLinks(c.box, 0);
  EndUndoStep(begun);
  (void)Action(PALACT_SHOW_LINK, 0);
  return true;
}

// Collects a link from the items, checks it against the descriptor and the shown link, and writes
// it only if it differs. False means that the edit was refused and the user told. In silent mode,
// used before an update, an edit that cannot be taken is dropped and the answer is true, so the
// update goes on.
bool ApplyEdit(const Context& c, int16_t item, bool silent) {
  if (!c.descriptor || !c.box) return true;  // no link items to apply
  bool text = IsText(c.box);
  int32_t entry = ValueOf(c, PALITEM_FIELD);
  // Choosing entry 0 for an existing link removes it; without a link the same choice has nothing
  // to do.
  if (gPaletteLinkFound && item == PALITEM_FIELD && entry == 0) return RemoveLink(c);

  LinkRecord old = gPaletteLink;
  LinkRecord link;
  ClearLinkRecord(&link);
  // An existing link keeps the descriptor it names; a new one gets the current descriptor's name.
  if (gPaletteLinkFound)
    (void)UStrCopy(link.dataDescriptorName, kLinkDescriptorNameUnits, old.dataDescriptorName);  // same size
  else
    GetDataDescriptorName(c.descriptor, link.dataDescriptorName);
  link.keySource = ValueOf(c, PALITEM_KEY_SOURCE);
  if (text) {
    bool price = ValueOf(c, PALITEM_PRICE) != 0;
    link.flags = (uint8_t)((price ? LINK_FLAG_PRICE : 0) | (ValueOf(c, PALITEM_TAGGED) ? LINK_FLAG_TAGGED : 0) |
                           (ValueOf(c, PALITEM_QUOTES) ? 0 : LINK_FLAG_NOQUOTES));
    int32_t style = ValueOf(c, PALITEM_PRICE_STYLE);
    // The style counts only with the price option; otherwise, or when the entry cannot be read,
    // the name stays empty.
    if (style != 0 && price &&
        GetListItemUText(c.dialog, PALITEM_PRICE_STYLE, style, link.priceStyleName, kLinkPriceStyleUnits) != 0)
      link.priceStyleName[0] = 0;
  } else {
    link.fitMode = ValueOf(c, PALITEM_PLACEMENT);
  }

  UChar field[kUnits] = {};
  if (GetComboUText(c.dialog, PALITEM_FIELD, field, kUnits, 0, 0, 0) != 0) field[0] = 0;
  (void)CollapseSpaces(field);
  UChar noLink[kUnits] = {};
  // The "no link" text typed into the field asks for no link, so there is nothing to apply or to
  // refuse.
  if (GetListItemUText(c.dialog, PALITEM_FIELD, 0, noLink, kUnits) == 0 && UStrCompareNoCase(field, noLink) == 0)
    return true;
  UChar placeholder[kUnits];
  PaletteText(placeholder, TEXT_FIELD_PLACEHOLDER);
  if (!field[0] || UStrCompareNoCase(field, placeholder) == 0) {
    if (silent) return true;
    RefusePlaceholder(c, PALITEM_FIELD, TEXT_FIELD_PLACEHOLDER);
    return false;
  }
  int16_t fieldIndex = -1;
  int16_t refused = TakeField(c, field, &link, &fieldIndex, silent);
  if (refused != 0) {
    if (silent) return true;
    // A negative answer means the item already shows the refusal, so a second message is left out.
    if (refused > 0) RefuseWithAlert(c, refused);
    return false;
  }
  // Defaults apply to a new link or another field. Editing only the key or an option keeps what
  // the user has set.
  if (!gPaletteLinkFound || UStrCompareNoCase(link.fieldName, old.fieldName) != 0)
    TakeFieldDefaults(&c.descriptor->fields[fieldIndex], &link);
  if (!TakeKey(c, &link, silent)) return silent;

  // An unchanged link ends here, before an undo step is begun, so leaving an item untouched adds
  // nothing to the undo list.
  if (gPaletteLinkFound && SameLink(&link, &old)) return true;
  // Placed after the comparison, so only a real change to a link in such a state brings up the
  // alert.
  if (gPaletteLinkState != PALLINK_NORMAL) {
    if (silent) return true;
    // The link cannot be changed here: the user is told, and the caller
    // learns that the edit was not applied.
    HostShowErrorAlert(GetErrorNumber((int16_t)(ERROR_STATE_BASE + gPaletteLinkState)));
    gPaletteEditError = 1;
    (void)Action(PALACT_SHOW_LINK, 0);
    return false;
  }

  bool begun = BeginUndoStep(gUndoNameLinkChange);
  gPaletteLinkState = PALLINK_NORMAL;
  int16_t written = 0;
  // A text selection gets a link in the text, unless the box already has a link of its own, which
  // is then the one changed.
  if (c.tool == 1 && text && !gPaletteBoxLinkFound) {
    int32_t start = 0, end = 0;
    written = WriteTextLinkAtSelection(&start, &end, &link, 0, c.descriptor, c.box);
  } else {
    written = WriteBoxLink(&link, 0, c.box);
  }
  gPaletteLinkFound = written;
  UChar documentSet[kSetNameUnits];
  GetDocumentDataDescriptorSet(documentSet);
  // The first link written gives the document its descriptor set; a set already there is kept.
  if (written && !documentSet[0]) SetDocumentDataDescriptorSet(c.descriptor);

  // The edit is followed by an update at once if the setting asks for it, the document is being
  // updated and a source is open. An edit applied for one of the update buttons is left out.
  if (written && gPaletteDirection == PALDIR_DOCUMENT && SettingI16(SETTINGS_UPDATE_ON_LINK_EDIT) &&
      SlotOf(SourceKind()) && (item < PALITEM_UPDATE_SPREAD || item > PALITEM_UPDATE_LINK)) {
    int16_t button = PALITEM_UPDATE_LINK;
    // With its key in the link or in the box's contents, a link in a group or a table cell has the
    // whole group or table updated.
    if ((link.keySource == KEY_FROM_LINK || link.keySource == KEY_FROM_CONTENTS) &&
        (InGroup(c.box) || IsTableCell(c.box)))
      button = PALITEM_UPDATE_GROUP;
    HostPressButton(c.dialog, button);
    (void)Action(PALACT_UPDATE, button);
  }
  // Closed after the update, so a single undo takes back the link and the text it brought in.
  EndUndoStep(begun);
  (void)Action(PALACT_SHOW_LINK, 0);
  if (!written && !silent) {
    // The shown link was read again just above, so the items already show what is really stored.
    gPaletteEditError = 1;  // nothing was stored: the next Return shows the link as it is
    return false;
  }
  return true;
}

// ---- action 11: the update buttons -----------------------------------------

bool ConfirmOnline(const Context& c, int16_t button) {
  // The link's question is the fallback. In a table, the group button asks about the table and the
  // box button about the cell, in line with the buttons' icons.
  int16_t entry = TEXT_ASK_LINK;
  switch (button) {
    case PALITEM_UPDATE_SPREAD: entry = TEXT_ASK_SPREAD; break;
    case PALITEM_UPDATE_KEY: entry = TEXT_ASK_KEY; break;
    case PALITEM_UPDATE_GROUP: entry = IsTableOrCell(c.box) ? TEXT_ASK_TABLE : TEXT_ASK_GROUP; break;
    case PALITEM_UPDATE_BOX: entry = IsTableCell(c.box) ? TEXT_ASK_CELL : TEXT_ASK_BOX; break;
    default: break;
  }
  UChar question[kUnits];
  PaletteText(question, entry);
  return ConfirmOnlineUpdate(question);
}

// Climbs from parent to parent until there is none: for a box in a group inside another group the
// answer is the outer one. A box in no group is its own answer.
HostItem OutermostGroupOf(HostItem box) {
  HostItem outer = box;
  for (HostItem parent = HostGetParentGroup(outer); parent; parent = HostGetParentGroup(outer)) outer = parent;
  return outer;
}

void Walk(const Context& c, int16_t button, int16_t spread, int32_t flags, DataSource* source,
          DataSource* destination) {
  int32_t op = gPaletteDirection == PALDIR_DATA ? UPDATE_OP_DATA_FROM_DOC : UPDATE_OP_DOC_FROM_DATA;
  int32_t count = 0;
  // A walk that stopped has logged why; the session's end shows it.
  switch (button) {
    case PALITEM_UPDATE_SPREAD:
      (void)UpdateSpread(c.document, spread, op, flags, c.descriptor, source, destination, gInteractiveLog, &count);
      break;
    case PALITEM_UPDATE_KEY:
      (void)UpdatePageRange(c.document, 1, 1, GetLastSpreadNumber(), gPaletteLink.key, op, flags, c.descriptor,
                            source, destination, gInteractiveLog, &count);
      break;
    case PALITEM_UPDATE_GROUP: {
      // A cell stands for its whole table here; any other box goes by its outermost group.
      HostItem target = IsTableCell(c.box) ? HostGetTableOfCell(c.box) : c.box;
      if (target && HostIsTableBox(target))
        (void)UpdateTable(target, op, flags, c.descriptor, source, destination, &count, gInteractiveLog);
      else
        (void)UpdateGroup(OutermostGroupOf(c.box), op, flags, c.descriptor, source, destination, &count,
                          gInteractiveLog);
      break;
    }
    case PALITEM_UPDATE_BOX:
      // Cells and boxes without text are updated as boxes. A text box goes by the range of its own
      // text instead, and nothing is walked when that range cannot be read.
      if (IsTableCell(c.box) || !IsText(c.box)) {
        (void)UpdateBox(c.box, op, flags, c.descriptor, source, destination, &count, gInteractiveLog);
      } else {
        int32_t first = 0, last = 0;
        if (GetBoxTextRange(c.box, &first, &last) == 0)
          (void)UpdateSelection(c.box, first, last, op, flags, c.descriptor, source, destination, &count,
                                gInteractiveLog);
      }
      break;
    case PALITEM_UPDATE_LINK:
      (void)UpdateSelection(c.box, gPaletteLinkStart, gPaletteLinkEnd, op, flags, c.descriptor, source,
                            destination, &count, gInteractiveLog);
      break;
    default:
      break;
  }
}

// All checks that can end the call come before the log session begins, so a session once begun is
// also ended, even if the walk itself is skipped.
bool Update(const Context& c, int16_t button) {
  if (button < PALITEM_UPDATE_SPREAD || button > PALITEM_UPDATE_LINK) return true;
  bool toData = gPaletteDirection == PALDIR_DATA;
  // Nothing to walk with, or nothing to walk: the buttons are disabled then.
  if (!c.descriptor || !SlotOf(DirectionKind()) || c.document == kNoDocument) return true;
  // The spread and key buttons work without a selected box; the other three start from one.
  if (button != PALITEM_UPDATE_SPREAD && button != PALITEM_UPDATE_KEY && !c.box) return true;
  // The question comes only when the destination is online and the setting is exactly 1; a refusal
  // ends the call before anything has been touched.
  if (toData && IsOnlineKind(DestinationKind()) == 1 && SettingI32(SETTINGS_ONLINE_UPDATE_ALERT) == 1 &&
      !ConfirmOnline(c, button))
    return true;
  int32_t flags = 0;
  // A snapshot opened only in part may well lack keys that the document uses, so missing ones are
  // accepted.
  if (!toData && SourceKind() == 0 && gOpenSnapshotPartial) flags = UPDATE_FLAG_MISSING_KEYS_OK;
  if (toData && gPaletteCreateRecords) flags = UPDATE_FLAG_CREATE_RECORDS;
  DataSource* source = SlotOf(SourceKind());
  DataSource* destination = SlotOf(DestinationKind());
  BeginCommandSession(toData ? kSessionDataFromDocument : kSessionDocumentFromData);

  int16_t spread = 0;
  bool suppress = false;
  if (button == PALITEM_UPDATE_SPREAD) {
    int16_t page = 0;
    // 0 marks a spread that could not be found. The walk is then skipped, while the session and
    // the busy state are still closed below.
    if (GetCurrentPageNumber(&page) != 0 || GetSpreadOfPage(page, 0, &spread) != 0) spread = 0;
    // Redraw is held back only when a spread of the document is being updated; it must be resumed
    // for the same window, hence the remembered flag.
    suppress = !toData && SettingI16(SETTINGS_SUPPRESS_DISPLAY) != 0;
    if (suppress) SuspendWindowRedraw(c.docWindow);
  }
  // A link on the whole box has no text range, so the link button updates the box instead.
  if (button == PALITEM_UPDATE_LINK && gPaletteBoxLinkFound) button = PALITEM_UPDATE_BOX;

  HostSetBusy(-1);
  // Inside an edit this answers false, and the update joins the edit's undo step.
  bool begun = BeginUndoStep(gUndoNameUpdate);
  BeginHostOperation();
  if (button != PALITEM_UPDATE_SPREAD || spread > 0) Walk(c, button, spread, flags, source, destination);
  EndHostOperation();
  EndUndoStep(begun);
  HostSetBusy(0);
  if (suppress) ResumeWindowRedraw(c.docWindow);

  EndLogSession(gInteractiveLog);
  // Asks the palette's next refresh to show the links again, because the walk may have changed
  // them.
  gPaletteRefresh |= PALREFRESH_LINKS;
  // The host's answer to the message is its own; a window that takes none loses nothing.
  (void)PostMessageA((HWND)gMainWindow, kWalkDoneMessage, 0, 0);
  return true;
}

// ---- the dispatcher -----------------------------------------------------------

bool Action(int16_t action, int16_t item) {
  Context c = TakeContext();
  // Keeps every action harmless while the palette is closed: no item is set and true is answered.
  if (!c.dialog) return true;  // no palette: nothing to show or apply
  switch (action) {
    // The descriptor's action goes first, since it fills the lists and sets the direction; the
    // create-records choice is then taken from the settings.
    case PALACT_INIT:
      (void)Action(PALACT_DATA_DESCRIPTOR, 0);
      SetState(c, PALITEM_ONLINE_WARNING, ITEMSTATE_HIDDEN);
      gPaletteCreateRecords = SettingI16(SETTINGS_CREATE_RECORDS) ? 1 : 0;
      SetValue(c, PALITEM_CREATE_RECORDS, gPaletteCreateRecords);
      return true;
    case PALACT_CLOSE:
      return true;
    case PALACT_DOCUMENT:
      (void)Action(PALACT_DD_LINE, 0);
      return Action(PALACT_RESET_DIRECTION, 0);
    case PALACT_DATA_DESCRIPTOR:
      // Without a descriptor the lists keep their entries; the line and the direction are still
      // brought up to date.
      if (c.descriptor) {
        FillPaletteFieldList(c.dialog);
        FillPriceStyles(c);
      }
      (void)Action(PALACT_DD_LINE, 0);
      return Action(PALACT_RESET_DIRECTION, 0);
    case PALACT_RESET_DIRECTION:
      // Each reset returns to updating the document, so a new document or descriptor does not
      // inherit the direction that writes data. From here the actions run on in a chain:
      // availability, direction, buttons.
      gPaletteDirection = PALDIR_DOCUMENT;
      SetValue(c, PALITEM_DIRECTION_DOCUMENT, 1);
      SetValue(c, PALITEM_DIRECTION_DATA, 0);
      return Action(PALACT_DATA_AVAILABILITY, 0);
    case PALACT_DIRECTION:
      SetDirection(c, item);
      return true;
    case PALACT_SHOW_LINK:
      ShowLink(c);
      return true;
    case PALACT_REFRESH_BUTTONS:
      return Action(PALACT_ENABLE_BUTTONS, 0);
    case PALACT_DATA_AVAILABILITY:
      ShowDataAvailability(c);
      return true;
    case PALACT_APPLY_EDIT:
      return ApplyEdit(c, item, false);
    // The silent form, used ahead of an update button's own action: the edit is stored if it can
    // be, with no beep or alert.
    case PALACT_APPLY_BEFORE_UPDATE:
      return ApplyEdit(c, item, true);
    case PALACT_UPDATE:
      return Update(c, item);
    case PALACT_DD_LINE:
      SetPaletteDescriptorLine(c.dialog);
      return true;
    case PALACT_ENABLE_BUTTONS:
      EnableButtons(c);
      return true;
    default:
      return true;
  }
}

}  // namespace

// The one way in from outside. False comes only from an edit that was refused, and the caller
// should then leave the item as it is.
bool PaletteAction(int16_t action, int16_t item) { return Action(action, item); }
