// What the linking palette's window, actions and hot keys share: the items
// they address, the palette's state flags, and the small functions that read
// the selection and fill or set the palette's items.
#include "shell/palette_items.h"

#include <cassert>
#include <cctype>

#include "data/data_descriptor.h"
#include "data/set_folder_document.h"
#include "shell/data_sources.h"
#include "shell/palette_fields.h"
#include "support/document_queries.h"
#include "support/host_interface.h"
#include "support/host_strings.h"

int16_t gPaletteEditError = 0;
int16_t gPaletteRevertPending = 0;
int16_t gPaletteLinkGroupEnabled = 0;
int16_t gPalettePendingItem = 0;
int16_t gPaletteTextOptionsShown = 0;
int16_t gPalettePlacementShown = 0;
int16_t gPaletteDdSetMatches = 0;
int16_t gPaletteMouseDown = 0;
int16_t gPaletteListPick = 0;

namespace {
constexpr int32_t kLineUnits = kPaletteLineUnits;
}  // namespace

void AppendPaletteLine(UChar* line, const UChar* piece) {
  (void)UStrAppendN(line, kPaletteLineUnits, piece, UStrLen(piece));  // a long line is cut, as shown
}

void GetSelectionContext(int16_t* outTool, HostDocument* outDocument, HostItem* outBox) {
  *outTool = HostGetCurrentTool();
  *outDocument = CurrentHostDocument();
  *outBox = *outDocument == kNoDocument ? 0 : HostGetCurrentBox();
}

void SetPaletteText(HostDialog dialog, int16_t item, const UChar* text) {
  UChar shown[kLineUnits] = {};
  OSErr read = item == PALITEM_FIELD ? GetComboUText(dialog, item, shown, kLineUnits, 0, 0, 0)
                                     : GetControlUText(dialog, item, shown, kLineUnits, 0, 0);
  if (read == 0 && UStrCompare(shown, text) == 0) return;
  // An item the host cannot set keeps its text; the palette goes on.
  if (item == PALITEM_FIELD) {
    (void)SetComboUText(dialog, item, text, 0, 0);
  } else {
    (void)SetControlUText(dialog, item, text, 0);
    (void)HostSendDialogMessage(dialog, 1, item, 1);  // the palette's answer does not matter here
  }
}

OSErr GetCurrentPageNumber(int16_t* outPage) {
  *outPage = 0;
  HostDocument document = CurrentHostDocument();
  if (document == kNoDocument) return HostHandleResult(kParamErr);
  return HostHandleResult(HostGetCurrentPage(HostGetDocumentRef(document), outPage));
}

bool WindowClassIs(HWND window, const char* name) {
  char className[32] = {};
  if (!window || GetClassNameA(window, className, (int)sizeof className) <= 0) return false;
  for (size_t i = 0; name[i] || className[i]; i++)
    if (std::tolower((unsigned char)name[i]) != std::tolower((unsigned char)className[i])) return false;
  return true;
}

int32_t FindComboItem(HostDialog dialog, int32_t start, int16_t item, const UChar* text, bool exact) {
  assert(text);
  int32_t count = 0;
  if (HostCountListEntries(dialog, item, &count) != 0) return -1;
  int32_t length = UStrLen(text);
  for (int32_t i = start < 0 ? 0 : start; i < count; i++) {
    if (!HostIsListEntryEnabled(dialog, item, i)) continue;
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
    (void)AppendListItemUText(dialog, PALITEM_FIELD, field->name);  // as above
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
      AppendPaletteLine(line, UTEXT("DD set \""));
      AppendPaletteLine(line, set);
      AppendPaletteLine(line, UTEXT("\" (doc's \""));
      AppendPaletteLine(line, documentSet);
      AppendPaletteLine(line, UTEXT("\")"));
    } else {
      AppendPaletteLine(line, UTEXT("DD \""));
      AppendPaletteLine(line, name);
      AppendPaletteLine(line, UTEXT("\" set \""));
      AppendPaletteLine(line, set);
      AppendPaletteLine(line, UTEXT("\""));
    }
  }
  (void)SetItemUText(dialog, PALITEM_DD_LINE, line);  // a line the host cannot show stays empty
  (void)SetControlUHelp(dialog, PALITEM_DD_LINE, line);
}
