// The linking palette's dialog callback, its field list and descriptor
// line, and the field hot key's pick of a field (see the header).
#include "shell/palette_window.h"

#include <cassert>

#include "data/data_descriptor.h"
#include "data/set_folder_document.h"
#include "host6/host6_strings.h"
#include "shell/data_sources.h"
#include "shell/palette.h"
#include "shell/palette_fields.h"
#include "shell/settings.h"
#include "support/host_interface.h"
#include "support/host_strings.h"
#include "support/own_resources.h"
#include "support/record.h"
#include "support/win_api.h"
#include "support/windows_services.h"

int16_t gPaletteEditError = 0;
int16_t gPaletteRevertPending = 0;
int16_t gPaletteLinkGroupEnabled = 0;
int16_t gPalettePendingItem = 0;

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
constexpr int16_t kStaticItems[] = {30, 4, 5, 8, 3, 11, 19, 23};
constexpr int16_t kCheckBoxItems[] = {12, 14, 15, 22};

void Append(UChar* line, const UChar* piece) {
  (void)UStrAppendN(line, kLineUnits, piece, UStrLen(piece));  // a long line is cut, as shown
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
#if VY_HOST == 6
    uint8_t counted[kCountedSize];
    (void)SetCountedFromText(counted, 0, UStrLen(entry), entry);  // always 0
    (void)Host6AppendListEntry(dialog, item, counted);  // as the delete above
#else
    HostString name = 0;
    if (NewHostStringOfUText(entry, &name) != 0) continue;
    (void)HostAppendListEntry(dialog, item, name);  // as the delete above
    HostDisposeString(name);
#endif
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
  int16_t index = gCurrentDataDescriptor ? PaletteFieldAt(gCurrentDataDescriptor, n) : -1;
  if (index < 0) {
    gPaletteRevertPending = 1;
    return;
  }
  int32_t previous = -1;
  if (HostGetControlValue(dialog, PALITEM_FIELD, &previous) != 0) previous = -1;
  const FieldSpec* field = &gCurrentDataDescriptor->fields[index];
  (void)HostSetControlValue(dialog, PALITEM_FIELD, n + 1);   // an item the host lacks stays
  (void)SetComboUText(dialog, PALITEM_FIELD, field->name, 0, 0);  // as it is
  if (previous != n + 1) ShowFieldDefaults(dialog, field);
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

}  // namespace

int32_t FindComboItem(HostDialog dialog, int32_t start, int16_t item, const UChar* text, bool exact) {
  assert(text);
  int32_t count = 0;
  if (HostCountListEntries(dialog, item, &count) != 0) return -1;
  int32_t length = UStrLen(text);
  for (int32_t i = start < 0 ? 0 : start; i < count; i++) {
    UChar entry[kLineUnits];
    if (GetListItemUText(dialog, item, i, entry, kLineUnits) != 0) continue;
    if (exact ? UStrCompareNoCase(entry, text) == 0
              : UStrLen(entry) >= length && UStrCompareNNoCase(entry, text, length) == 0)
      return i;
  }
  return -1;
}

void FillPaletteFieldList(HostDialog dialog) {
  if (!gCurrentDataDescriptor) return;
  // Entry 0 "(No Link)" stays; entries the host cannot add are missing
  // from the list, and their hot keys beep.
  (void)HostDeleteListEntries(dialog, PALITEM_FIELD, 1);
  for (int16_t i = 0; i < gCurrentDataDescriptor->fieldCount; i++) {
    const FieldSpec* field = &gCurrentDataDescriptor->fields[i];
    if (!IsPaletteField(field)) continue;
#if VY_HOST == 6
    uint8_t counted[kCountedSize];
    (void)SetCountedFromText(counted, 0, UStrLen(field->name), field->name);  // always 0
    (void)Host6AppendListEntry(dialog, PALITEM_FIELD, counted);  // as above
#else
    HostString name = 0;
    if (NewHostStringOfUText(field->name, &name) != 0) continue;
    (void)HostAppendListEntry(dialog, PALITEM_FIELD, name);  // as above
    HostDisposeString(name);
#endif
  }
}

void SetPaletteDescriptorLine(HostDialog dialog) {
  UChar line[kLineUnits] = {};
  if (!gCurrentDataDescriptor) {
    LoadStrqUString(line, kLineUnits, 29580, 1);
  } else {
    UChar name[kDescriptorNameUnits], set[kSetNameUnits], documentSet[kSetNameUnits];
    GetDataDescriptorName(gCurrentDataDescriptor, name);
    GetDataDescriptorSetName(gCurrentDataDescriptor, set);
    GetDocumentDataDescriptorSet(documentSet);
    if (documentSet[0] && UStrCompareNoCase(documentSet, set) != 0) {
      Append(line, UTEXT("DD set \""));
      Append(line, set);
      Append(line, UTEXT("\" (doc's \""));
      Append(line, documentSet);
      Append(line, UTEXT("\")"));
    } else {
      Append(line, UTEXT("DD \""));
      Append(line, name);
      Append(line, UTEXT("\" set \""));
      Append(line, set);
      Append(line, UTEXT("\""));
    }
  }
  (void)SetItemUText(dialog, PALITEM_DD_LINE, line);  // a line the host cannot show stays empty
  (void)SetControlUHelp(dialog, PALITEM_DD_LINE, line);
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
      // Declarations only give the items their kinds; the resource has them.
      for (int16_t item : kStaticItems) (void)HostDeclareDialogItem(event->dialog, item, DLGITEM_STATIC_TEXT);
      for (int16_t item : kCheckBoxItems) (void)HostDeclareDialogItem(event->dialog, item, DLGITEM_CHECK_BOX);
      event->handled = 1;
      break;
    case DLGMSG_INIT:
      FillListFromMenu(event->dialog, PALITEM_KEY_SOURCE, kKeySourceMenu);
      FillListFromMenu(event->dialog, PALITEM_FIELD, kFieldMenu);
      FillListFromMenu(event->dialog, PALITEM_PRICE_STYLE, kPriceStyleMenu);
      FillListFromMenu(event->dialog, PALITEM_PLACEMENT, kPlacementMenu);
      (void)HostSetItemState(event->dialog, PALITEM_PRICE_STYLE, ITEMSTATE_DISABLED);  // as SetState
      gPaletteEditError = 0;
      gPaletteRevertPending = 0;
      gPalettePendingItem = 0;
      FillPaletteFieldList(event->dialog);
      SetPaletteDescriptorLine(event->dialog);
      gPaletteRefresh = PALREFRESH_OPENED;
      gPaletteLinkGroupEnabled = 1;  // the items start enabled
      event->handled = 1;
      break;
    case DLGMSG_ITEM:
      if (event->arg2 == 1 && (event->arg1 == PALITEM_PRICE || event->arg1 == PALITEM_TAGGED)) {
        TextOptionClicked(event->dialog, (int16_t)event->arg1);
        event->handled = 1;
      } else if (event->arg2 == 1 && (event->arg1 == PALITEM_KEY || event->arg1 == PALITEM_FIELD)) {
        gPalettePendingItem = (int16_t)event->arg1;
      }
      break;
    case DLGMSG_PRIVATE:
      if (event->arg1 == PALITEM_FIELD) PickHotKeyField(event->dialog, (int32_t)event->arg2);
      event->handled = 1;
      break;
    case DLGMSG_CLOSING:
      if ((int32_t)event->dialog == gPaletteWindow) gPaletteWindow = 0;
      event->handled = 1;
      break;
    default:
      break;
  }
  return 0;
}
