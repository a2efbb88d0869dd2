// Insertion into host text: the run with its character record, character
// attributes sent one by one where they changed, paragraph attributes and
// tab stops, anchored items with their picture fit, index entries, linking
// the host's index service, and the client that puts a whole read story
// together (boxes, tables, groups, hyperlinks, anchors, private data).
#include "tags/text_insertion.h"

#include <cassert>
#include <cstring>

#include "support/box_fitting.h"
#include "support/document_helpers.h"
#include "support/document_queries.h"
#include "support/files.h"
#include "support/host_interface.h"
#include "support/record.h"
#include "support/ustr.h"
#include "tags/box_tags.h"
#include "tags/table_tags.h"
#include "tags/tag_names.h"

int32_t gIndexComponent = 0;
HostHandle gHostIndexService = 0;
int16_t gIndexAvailable = 0;

namespace {

constexpr int32_t kCharRecordSize = kCharAttributesSize + 2;
constexpr int32_t kParaRecordSize = 8 + kParaAttributesSize;

void SetAttribute(HostStory story, int32_t id, int32_t value) {
  (void)HostSetCharAttribute(story, -id, value);  // the setting calls report nothing
}

bool FieldDiffers(bool valid, const uint8_t* current, const uint8_t* cached, int offset, int width) {
  return !valid || std::memcmp(current + offset, cached + offset, width) != 0;
}

void CacheField(uint8_t* cached, const uint8_t* current, int offset, int width) {
  std::memcpy(cached + offset, current + offset, width);
}

HostHandle TabHandle(const uint8_t* tabs) { return RecGetU32(tabs, kTabListHandleOffset); }

// Sends count units at *ioPosition; the build's units become the host's.
OSErr SendUnits(HostStory story, int32_t position, int32_t count, const UChar* units, const uint8_t* record) {
#if VY_HOST == 6
  char16_t wide[kTagRunSize];
  int32_t done = 0;
  while (done < count) {
    int32_t n = count - done < kTagRunSize ? count - done : kTagRunSize;
    for (int32_t k = 0; k < n; k++) wide[k] = HostUnitOf(units[done + k]);
    OSErr err = HostInsertStoryText(story, position + done, n, wide, record, kCharAttributesSize);
    if (err != 0) return err;
    done += n;
  }
  return 0;
#else
  return HostInsertStoryText(story, position, count, units, record, kCharAttributesSize);
#endif
}

// The reader keeps the entry's fields in the form the writer reads; the
// service takes the same fields after story, start and end.
static_assert(kTagIndexRecordSize == kIndexReadRecordSize);

bool AddIndexEntry(TagReaderState* state, int32_t* ioPosition) {
  if (!gIndexAvailable) return false;
  std::memcpy(state->indexEntry + kIndexEntryFieldsOffset, state->indexRecord + kIndexReadFieldsOffset,
              kIndexFieldsSize);
  int32_t inserted = HostAddIndexEntry(gHostIndexService, state->indexEntry, kIndexEntrySize);
  state->appliedCharValid = 0;
  if (inserted <= 0) return false;
  *ioPosition += inserted;
  return true;
}

}  // namespace

void LinkIndexComponent(void) {
  gIndexAvailable = 0;
  if (HostGetServiceInterfaceId("IND", &gIndexComponent) != 0) return;
  if (HostAcquireServiceTable(gIndexComponent, &gHostIndexService) != 0 || !gHostIndexService) return;
  if constexpr (VY_HOST == 7) {
    if (HostGetHandleSize(gHostIndexService) <= 7) return;
  }
  gIndexAvailable = 1;
}

OSErr InsertTextRun(TagReaderState* state, HostStory story, bool applyParagraph, bool withoutAttributes,
                    int32_t* ioPosition, int32_t count, const UChar* units) {
  if (applyParagraph) ApplyParagraphAttributes(state, story);
  uint8_t record[kCharRecordSize];
  if (!withoutAttributes) {
    std::memcpy(record, state->charAttrs.bytes, kCharAttributesSize);
    RecPutI16(record, kCharAttributesSize, (int16_t)state->charStyleId);
  }
  OSErr err = SendUnits(story, *ioPosition, count, units, withoutAttributes ? nullptr : record);
  if (err != 0) return err;
  if (!withoutAttributes) {
    state->appliedChar = state->charAttrs;
    state->appliedCharStyleId = state->charStyleId;
    state->appliedCharValid = 1;
  }
  *ioPosition += count;
  return 0;
}

void ApplyCharAttributes(TagReaderState* state, HostStory story, bool applyParagraph, bool skipPageNumber) {
  if (applyParagraph) ApplyParagraphAttributes(state, story);
  bool valid = state->appliedCharValid != 0;
  const uint8_t* cur = state->charAttrs.bytes;
  uint8_t* cache = state->appliedChar.bytes;
  if (!valid || state->charStyleId != state->appliedCharStyleId) {
    SetAttribute(story, CHARATTR_CHAR_STYLE, state->charStyleId);
    state->appliedCharStyleId = state->charStyleId;
  }
  if (!skipPageNumber && FieldDiffers(valid, cur, cache, kCharPageNumberOffset, 4)) {
    SetAttribute(story, CHARATTR_PAGE_NUMBER, RecGetI32(cur, kCharPageNumberOffset));
    CacheField(cache, cur, kCharPageNumberOffset, 4);
  }
  if (FieldDiffers(valid, cur, cache, kCharFontOffset, 2)) {
    SetAttribute(story, CHARATTR_FONT, RecGetU16(cur, kCharFontOffset));
    CacheField(cache, cur, kCharFontOffset, 2);
  }
  uint16_t word = RecGetU16(cur, kCharStyleBitsOffset);
  if (valid) {
    uint16_t changed = (uint16_t)(word ^ RecGetU16(cache, kCharStyleBitsOffset));
    if (changed) SetAttribute(story, CHARATTR_STYLE_BITS, changed);
  } else {
    SetAttribute(story, CHARATTR_STYLE_BITS, 0);
    SetAttribute(story, CHARATTR_STYLE_BITS, word);
  }
  CacheField(cache, cur, kCharStyleBitsOffset, 2);
  if (FieldDiffers(valid, cur, cache, kCharSizeOffset, 4)) {
    SetAttribute(story, CHARATTR_SIZE, RecGetI32(cur, kCharSizeOffset));
    CacheField(cache, cur, kCharSizeOffset, 4);
  }
  uint16_t vertical = RecGetU16(cur, kCharFlagsOffset) & kCharVerticalScale;
  if (!valid || vertical != (RecGetU16(cache, kCharFlagsOffset) & kCharVerticalScale) ||
      RecGetI32(cur, kCharScaleOffset) != RecGetI32(cache, kCharScaleOffset)) {
    SetAttribute(story, vertical ? CHARATTR_VSCALE : CHARATTR_HSCALE, RecGetI32(cur, kCharScaleOffset));
    CacheField(cache, cur, kCharScaleOffset, 4);
    RecPutU16(cache, kCharFlagsOffset,
              (uint16_t)((RecGetU16(cache, kCharFlagsOffset) & ~kCharVerticalScale) | vertical));
  }
  if (FieldDiffers(valid, cur, cache, kCharColorOffset, 2)) {
    SetAttribute(story, CHARATTR_COLOR, RecGetU16(cur, kCharColorOffset));
    CacheField(cache, cur, kCharColorOffset, 2);
  }
  uint16_t value3 = RecGetU16(cur, kCharFlagsOffset) & kCharValue3Mask;
  if (!valid || value3 != (RecGetU16(cache, kCharFlagsOffset) & kCharValue3Mask)) {
    SetAttribute(story, CHARATTR_VALUE3, value3 >> 2);
    RecPutU16(cache, kCharFlagsOffset, (uint16_t)((RecGetU16(cache, kCharFlagsOffset) & ~kCharValue3Mask) | value3));
  }
  static const struct {
    int offset;
    int32_t id;
  } kFixedFields[] = {{kCharShadeOffset, CHARATTR_SHADE},
                      {kCharKernOffset, CHARATTR_KERN},
                      {kCharTrackOffset, CHARATTR_TRACK},
                      {kCharShiftOffset, CHARATTR_SHIFT}};
  for (const auto& f : kFixedFields)
    if (FieldDiffers(valid, cur, cache, f.offset, 4)) {
      SetAttribute(story, f.id, RecGetI32(cur, f.offset));
      CacheField(cache, cur, f.offset, 4);
    }
  state->appliedCharValid = 1;
}

bool SameTabList(const uint8_t* a, const uint8_t* b) {
  uint16_t count = RecGetU16(a, kTabListCountOffset);
  if (count != RecGetU16(b, kTabListCountOffset)) return false;
  HostHandle ha = TabHandle(a), hb = TabHandle(b);
  if ((ha == 0) != (hb == 0)) return false;
  if (!ha) return true;
  int32_t bytes = count * kTabStopSize;
  if (bytes == 0) return true;
  if (HostGetHandleSize(ha) < bytes || HostGetHandleSize(hb) < bytes) return false;
  return std::memcmp(HostGetHandlePointer(ha), HostGetHandlePointer(hb), bytes) == 0;
}

void ApplyParagraphAttributes(TagReaderState* state, HostStory story) {
  int32_t start = 0, end = 0;
  if (HostGetSelectionRange(story, &start, &end) != 0) return;
  HostHandle tabs = TabHandle(state->tabs.bytes);
  bool sent = false;
  if (state->appliedParaValid && state->paraStyleId == state->appliedParaStyleId &&
      std::memcmp(state->paraAttrs.bytes, state->appliedPara.bytes, kParaAttributesSize) == 0) {
    if (!SameTabList(state->tabs.bytes, state->appliedTabs.bytes)) {
      (void)HostSetParagraphAttributes(story, start, end, PARASET_TABS, tabs, nullptr, 0);  // reports nothing
      sent = true;
    }
  } else {
    uint8_t record[kParaRecordSize];
    RecPutI32(record, 0, 0);
    RecPutI32(record, 4, state->paraStyleId);
    std::memcpy(record + 8, state->paraAttrs.bytes, kParaAttributesSize);
    (void)HostSetParagraphAttributes(story, start, end, PARASET_ALL, tabs, record, kParaRecordSize);  // reports nothing
    state->appliedPara = state->paraAttrs;
    state->appliedParaStyleId = state->paraStyleId;
    // The host now holds these stops whether or not they are the style's,
    // so the cache takes them; else the next call sends the same stops again.
    sent = !SameTabList(state->tabs.bytes, state->appliedTabs.bytes);
  }
  if (sent) {
    // The host copies the stops it is given, so the current handle stays
    // the reader's; the cache keeps a copy of its own.
    FreeHeldHandle(state->appliedTabs.bytes);
    state->appliedTabs = state->tabs;
    RecPutU32(state->appliedTabs.bytes, kTabListHandleOffset, tabs ? HostDuplicateHandle(tabs) : 0);
  }
  state->appliedParaValid = 1;
}

OSErr InsertSpecItem(TagReaderState* state, HostStory story, int32_t* ioPosition, HostItem* outItem) {
  *outItem = 0;
  (void)HostSetTextSelection(story, *ioPosition, *ioPosition, 0);  // the client's position lies in the story
  ApplyCharAttributes(state, story, false, false);
  ItemPlacement placement{story, ioPosition, 0, nullptr, 0, nullptr, nullptr};
  OSErr err = CreateItemFromRecord(state, state->itemSpec.record, placement, true, 0, 0, nullptr, outItem);
  // The anchor moved the text after it and took attributes of its own.
  state->appliedCharValid = 0;
  state->appliedParaValid = 0;
  return err;
}

int16_t FitSpecPicture(const TagReaderState* state, HostItem box) {
  const ItemSpec& spec = state->itemSpec;
  int16_t fit = FIT_DONE;
  if (spec.fitWidth || spec.scalePictureToWidth || spec.fitHeight || spec.scalePictureToHeight) {
    fit = FitBoxToContentNoGrow(box, spec.fitWidth != 0, spec.scalePictureToWidth != 0, spec.horizontalMargin,
                                spec.minimumWidth, spec.fitHeight != 0, spec.scalePictureToHeight != 0,
                                spec.verticalMargin, spec.minimumHeight);
    if (fit != FIT_DONE && fit != FIT_NO_FIT) return fit;
  }
  ApplyPictureFit((int16_t)spec.pictureFit, box);
  return fit;
}

bool InsertIndexRangeEntry(TagReaderState* state, HostStory story, int32_t* ioPosition) {
  RecPutU32(state->indexEntry, kIndexEntryStoryOffset, story);
  RecPutI32(state->indexEntry, kIndexEntryEndOffset, *ioPosition);
  return AddIndexEntry(state, ioPosition);
}

bool InsertIndexPointEntry(TagReaderState* state, HostStory story, int32_t* ioPosition) {
  RecPutU32(state->indexEntry, kIndexEntryStoryOffset, story);
  RecPutI32(state->indexEntry, kIndexEntryStartOffset, *ioPosition);
  RecPutI32(state->indexEntry, kIndexEntryEndOffset, *ioPosition);
  return AddIndexEntry(state, ioPosition);
}

// ---- a story read from tagged text ------------------------------------------

namespace {

// The box link the links engine reads ("AIPd" as attached data); the
// reader's data type for it is the same code the other way round.
constexpr FourCharCode kBoxLinkDataTag = 0x64504941;
constexpr FourCharCode kBoxLinkDataType = 0x41495064;

InsertionContext& Top(StoryInsertion* in) { return in->contexts[in->depth - 1]; }

// The innermost story text goes into (a table's context holds none: text
// between its tags is dropped).
InsertionContext* TextContext(StoryInsertion* in) {
  InsertionContext& top = Top(in);
  return top.story ? &top : nullptr;
}

// The reader nests at most 32 text boxes and 8 tables with a cell each.
static_assert(kInsertionContextsMax > kTextBoxNestingMax + 2 * 8 + 1);

OSErr PushContext(StoryInsertion* in, uint8_t kind, HostStory story, HostItem table) {
  if (in->depth >= kInsertionContextsMax) return kParamErr;
  in->contexts[in->depth++] = InsertionContext{kind, story, 0, -1, -1, table, -1, 0};
  return 0;
}

void CachesStale(TagReaderState* state) {
  state->appliedCharValid = 0;
  state->appliedParaValid = 0;
}

// The reader closes contexts innermost first, so an end meets its own kind.
void PopContext(TagReaderState* state, StoryInsertion* in, uint8_t kind) {
  if (in->depth > 1 && Top(in).kind == kind) in->depth--;
  CachesStale(state);
}

OSErr RememberItem(StoryInsertion* in, HostItem item) {
  int32_t needed = (in->itemCount + 1) * (int32_t)sizeof(HostItem);
  if (!in->items) {
    in->items = HostNewHandle(64 * (int32_t)sizeof(HostItem));
    if (!in->items) return kMemFullErr;
  } else if (HostGetHandleSize(in->items) < needed) {
    HostSetHandleSize(in->items, 2 * HostGetHandleSize(in->items));
    OSErr err = HostGetMemoryError();
    if (err) return err;
  }
  ((HostItem*)HostGetHandlePointer(in->items))[in->itemCount++] = item;
  return 0;
}

// A picture the tags name, imported into box and fitted as they ask; the
// path was resolved with the refusals of any path from data.
OSErr PlaceSpecPicture(TagReaderState* state, StoryInsertion* in, HostItem box) {
  in->lastFit = FIT_DONE;
  const ItemSpec& spec = state->itemSpec;
  if (!spec.picturePath[0]) return 0;
  char path[kPicturePathBytes];
  if (!ResolvePicturePath(spec.picturePath, in->pictureFolders, in->folderCount, in->dataRoot, in->exists, path,
                          kPicturePathBytes))
    return -43;
  FileSpec file;
  OSErr err = MakeFileSpec(&file, 0, 0, path);
  if (err) return err;
  HostHandle stored = HostNewZeroedHandle(kStoredRefNameOffset + 1);
  if (!stored) return kMemFullErr;
  err = StoreFileRef(stored, &file);
  if (err == 0) {
    RecPutI16((uint8_t*)HostGetHandlePointer(stored), kStoredRefPreviewOffset, 1);
    err = ImportPictureIntoBox(box, stored);
  }
  HostDisposeHandle(stored);
  if (!err) err = ApplySpecPictureFields(state, box);
  if (err) return err;
  in->lastFit = FitSpecPicture(state, box);
  return 0;
}

// The item the last item tag described, in the text at the position when
// it is anchored, else on the spread (and then a place for group numbers).
OSErr MakeItem(TagReaderState* state, StoryInsertion* in, HostItem* outItem) {
  *outItem = 0;
  InsertionContext* text = TextContext(in);
  bool anchored = state->itemSpec.anchored != 0;
  if (anchored && !text) return kParamErr;
  OSErr err;
  if (anchored) {
    err = InsertSpecItem(state, text->story, &text->position, outItem);
  } else {
    ItemPlacement placement{0, nullptr, in->spread, nullptr, 0, nullptr, nullptr};
    err = CreateItemFromRecord(state, state->itemSpec.record, placement, false, 0, 0, nullptr, outItem);
  }
  if (err) return err;
  in->lastItem = *outItem;
  if (!anchored) err = RememberItem(in, *outItem);
  if (err) return err;
  if (state->itemSpec.tagKind == ITEMTAG_PICTURE_BOX) return PlaceSpecPicture(state, in, *outItem);
  return 0;
}

OSErr MakeTable(TagReaderState* state, StoryInsertion* in) {
  InsertionContext* text = TextContext(in);
  bool anchored = state->itemSpec.anchored != 0;
  if (anchored && !text) return kParamErr;
  int32_t at = text ? text->position : 0;
  ItemPlacement placement{text ? text->story : 0, text ? &text->position : &at, in->spread, nullptr, 0, nullptr,
                          nullptr};
  if (anchored) ApplyCharAttributes(state, text->story, false, false);
  HostItem table = 0;
  OSErr err = CreateSpecTable(state, placement, &table);
  if (anchored) CachesStale(state);
  if (err) return PushContext(in, INSERTCONTEXT_TABLE, 0, 0) != 0 ? (OSErr)kParamErr : err;  // its rows and cells still come
  in->lastItem = table;
  if (!anchored) err = RememberItem(in, table);
  OSErr pushed = PushContext(in, INSERTCONTEXT_TABLE, 0, table);
  return err ? err : pushed;
}

OSErr MakeCell(TagReaderState* state, StoryInsertion* in) {
  InsertionContext& table = Top(in);
  HostItem cell = 0;
  OSErr err = kParamErr;
  if (table.kind == INSERTCONTEXT_TABLE && table.table && table.row >= 0 &&
      HostGetTableCell(table.table, table.row, table.column, &cell) == 0 && cell) {
    table.column += state->cellSpec.columnSpan > 1 ? state->cellSpec.columnSpan : 1;
    if (state->cellSpec.flags & CELLFLAG_TEXT) {
      err = ApplyTextCellSpec(state, cell);
    } else {
      err = HostMakePictureCell(cell);
      if (err == 0) err = ApplySpecPictureFields(state, cell);
      if (err == 0) err = PlaceSpecPicture(state, in, cell);
    }
  }
  HostStory story = 0;
  if (cell && (state->cellSpec.flags & CELLFLAG_TEXT)) (void)HostGetBoxStory(cell, &story, nullptr, nullptr, nullptr);  // a text cell has one
  OSErr pushed = PushContext(in, INSERTCONTEXT_CELL, story, table.table);
  CachesStale(state);
  return err ? err : pushed;
}

OSErr MakeGroup(TagReaderState* state, StoryInsertion* in) {
  if (state->groupCount <= 0) return 0;
  HostItem members[kTagGroupMax];
  const HostItem* made = in->items ? (const HostItem*)HostGetHandlePointer(in->items) : nullptr;
  for (int16_t k = 0; k < state->groupCount; k++) {
    // A number counts back from the group's own place, which is the next one.
    int32_t back = state->groupList[k];
    if (back < 1 || back > in->itemCount) return kParamErr;
    members[k] = made[in->itemCount - back];
  }
  HostItem group = 0;
  OSErr err = HostGroupItems(state->document, members, state->groupCount, &group);
  if (err) return err;
  in->lastItem = group;
  return RememberItem(in, group);
}

OSErr InsertData(TagReaderState* state, StoryInsertion* in) {
  if (state->dataFlag == 0 && state->dataType == kBoxLinkDataType) {
    // A box link belongs to the box the tag follows.
    if (!in->lastItem) return kParamErr;
    HostHandle data = HostNewHandle(state->dataLength);
    if (!data) return kMemFullErr;
    std::memcpy(HostGetHandlePointer(data), state->data, (size_t)state->dataLength);
    OSErr err = SetAttachedData(ATTACHED_OWNER_BOX, in->lastItem, kBoxLinkDataTag, data);
    HostDisposeHandle(data);
    return err;
  }
  InsertionContext* text = TextContext(in);
  if (!text) return 0;  // private data between table tags has no text to go in
  OSErr err = HostInsertTextMarker(text->story, text->position, state->dataType, state->dataLength, state->data, 0);
  if (err) return err;
  text->position += 1 + state->dataLength;
  CachesStale(state);
  return 0;
}

// The name and target of the last hyperlink tag as the host takes them:
// UTF-16 units with their count in host 8, Windows Latin ("?" for what it
// lacks) zero-terminated in host 7 and counted in host 6.
struct HyperlinkTexts {
#if VY_HOST == 8
  char16_t name[kTagRunSize], target[kTagRunSize];
  int32_t nameLength, targetLength;
#else
  char name[kTagRunSize], target[kTagRunSize];
#endif
};
void TakeHyperlinkTexts(const TagReaderState* state, HyperlinkTexts* out) {
#if VY_HOST == 8
  out->nameLength = out->targetLength = 0;
  for (const UChar* p = state->anchorName; *p && out->nameLength < kTagRunSize - 1; p++)
    out->name[out->nameLength++] = HostUnitOf(*p);
  for (const UChar* p = state->hyperlinkTarget; *p && out->targetLength < kTagRunSize - 1; p++)
    out->target[out->targetLength++] = HostUnitOf(*p);
#else
  out->name[0] = out->target[0] = 0;
  // A text longer than the host's 255 bytes is cut there, as in host 8.
  (void)CStringAppendUStr(out->name, kTagRunSize, state->anchorName);
  (void)CStringAppendUStr(out->target, kTagRunSize, state->hyperlinkTarget);
#endif
}

#if VY_HOST == 6
// A host-6 counted copy of a zero-terminated text of at most 255 bytes.
struct Counted {
  uint8_t bytes[kTagRunSize];
  explicit Counted(const char* text) {
    size_t n = strnlen(text, kTagRunSize - 1);
    bytes[0] = (uint8_t)n;
    std::memcpy(bytes + 1, text, n);
  }
};
#endif

OSErr SetBoxHyperlink(HostItem item, const HyperlinkTexts& t, int16_t page) {
#if VY_HOST == 8
  return HostSetItemHyperlink(item, t.name, t.nameLength, t.target, t.targetLength, page);
#elif VY_HOST == 7
  return Host7SetItemHyperlink(item, t.name, t.target, page);
#else
  return Host6SetItemHyperlink(item, Counted(t.name).bytes, Counted(t.target).bytes, page);
#endif
}

OSErr InsertAnchor(HostStory story, int32_t position, const HyperlinkTexts& t, int32_t* inserted) {
#if VY_HOST == 8
  return HostInsertTextAnchor(story, position, t.name, t.nameLength, inserted);
#elif VY_HOST == 7
  return Host7InsertTextAnchor(story, position, t.name, inserted);
#else
  return Host6InsertTextAnchor(story, position, Counted(t.name).bytes, inserted);
#endif
}

// A page target carries no text.
OSErr InsertTextHyperlink(HostStory story, int32_t start, int32_t end, const HyperlinkTexts& t, int16_t page,
                          int32_t* id, int32_t* inserted) {
#if VY_HOST == 8
  return HostInsertHyperlink(story, start, end, t.name, t.nameLength, t.target, page >= 0 ? 0 : t.targetLength,
                             page, id, inserted);
#elif VY_HOST == 7
  return Host7InsertHyperlink(story, start, end, t.name, page >= 0 ? "" : t.target, page, id, inserted);
#else
  return Host6InsertHyperlink(story, start, end, Counted(t.name).bytes, Counted(page >= 0 ? "" : t.target).bytes,
                              page, id, inserted);
#endif
}

OSErr InsertHyperlinkObject(TagReaderState* state, StoryInsertion* in, TagEventKind kind) {
  HyperlinkTexts texts;
  TakeHyperlinkTexts(state, &texts);
  if (kind == TAGEVENT_BOX_HYPERLINK) {
    if (!in->lastItem) return kParamErr;
    return SetBoxHyperlink(in->lastItem, texts, state->hyperlinkPage);
  }
  InsertionContext* text = TextContext(in);
  if (!text) return 0;
  int32_t inserted = 0;
  OSErr err;
  if (kind == TAGEVENT_ANCHOR) {
    err = InsertAnchor(text->story, text->position, texts, &inserted);
  } else {
    // The reader pairs start and end; a start in another story is no range here.
    if (text->hyperlinkStart < 0) return kParamErr;
    int32_t start = text->hyperlinkStart;
    text->hyperlinkStart = -1;
    int32_t id = 0;
    err = InsertTextHyperlink(text->story, start, text->position, texts, state->hyperlinkPage, &id, &inserted);
  }
  if (err) return err;
  text->position += inserted;
  CachesStale(state);
  return 0;
}

OSErr InsertRun(TagReaderState* state, StoryInsertion* in) {
  InsertionContext* text = TextContext(in);
  if (!text) return 0;
  bool paragraph = state->runEndsLine != 0;
  if (paragraph) {
    (void)HostSetTextSelection(text->story, text->position, text->position, 0);  // the position lies in the story
    CachesStale(state);
  }
  return InsertTextRun(state, text->story, paragraph, false, &text->position, state->runLength, state->run);
}

}  // namespace

void BeginStoryInsertion(StoryInsertion* in, HostStory story, int32_t position, int16_t spread) {
  std::memset(in, 0, sizeof *in);
  in->contexts[0] = InsertionContext{INSERTCONTEXT_STORY, story, position, -1, -1, 0, -1, 0};
  in->depth = 1;
  in->spread = spread;
  in->lastFit = FIT_DONE;
}

void EndStoryInsertion(StoryInsertion* in) {
  if (in->items) HostDisposeHandle(in->items);
  in->items = 0;
  in->itemCount = 0;
}

int32_t StoryInsertionPosition(const StoryInsertion* in) { return in->contexts[0].position; }

OSErr InsertReaderEvent(TagReaderState* state, StoryInsertion* in) {
  assert(in->depth >= 1);
  InsertionContext* text = TextContext(in);
  HostItem item = 0;
  switch (state->pending) {
    case TAGEVENT_TEXT: return InsertRun(state, in);
    case TAGEVENT_TEXT_BOX: {
      OSErr err = MakeItem(state, in, &item);
      HostStory story = 0;
      if (item) (void)HostGetBoxStory(item, &story, nullptr, nullptr, nullptr);  // a text box has one
      OSErr pushed = PushContext(in, INSERTCONTEXT_BOX, story, 0);
      CachesStale(state);
      return err ? err : pushed;
    }
    case TAGEVENT_TEXT_BOX_END: return PopContext(state, in, INSERTCONTEXT_BOX), 0;
    case TAGEVENT_CELL_END: return PopContext(state, in, INSERTCONTEXT_CELL), 0;
    case TAGEVENT_ITEM: return MakeItem(state, in, &item);
    case TAGEVENT_TABLE: return MakeTable(state, in);
    case TAGEVENT_ROW:
      if (Top(in).kind == INSERTCONTEXT_TABLE) {
        Top(in).row++;
        Top(in).column = 0;
      }
      return 0;
    case TAGEVENT_CELL: return MakeCell(state, in);
    case TAGEVENT_TABLE_END: return PopContext(state, in, INSERTCONTEXT_TABLE), 0;
    case TAGEVENT_GROUP: return MakeGroup(state, in);
    case TAGEVENT_DATA: return InsertData(state, in);
    case TAGEVENT_ANCHOR:
    case TAGEVENT_HYPERLINK_END:
    case TAGEVENT_BOX_HYPERLINK: return InsertHyperlinkObject(state, in, state->pending);
    case TAGEVENT_HYPERLINK_START:
      if (text) text->hyperlinkStart = text->position;
      return 0;
    case TAGEVENT_INDEX_OPEN:
      if (text) text->indexStart = text->position;
      return 0;
    case TAGEVENT_INDEX_RANGE:
      if (!text) return 0;
      // A range opened in another story (or not at all) starts where it ends.
      RecPutI32(state->indexEntry, kIndexEntryStartOffset, text->indexStart >= 0 ? text->indexStart : text->position);
      text->indexStart = -1;
      (void)InsertIndexRangeEntry(state, text->story, &text->position);  // without the service nothing goes in
      return 0;
    case TAGEVENT_INDEX_POINT:
      if (text) (void)InsertIndexPointEntry(state, text->story, &text->position);  // as above
      return 0;
    default: return 0;
  }
}
