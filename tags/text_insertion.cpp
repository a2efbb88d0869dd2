// Insertion into host text: the run with its character record, character
// attributes sent one by one where they changed, paragraph attributes and
// tab stops, anchored items with their picture fit, index entries, and
// linking the host's index service.
#include "tags/text_insertion.h"

#include <cstring>

#include "support/box_fitting.h"
#include "support/document_helpers.h"
#include "support/host_interface.h"
#include "support/record.h"
#include "tags/box_tags.h"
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

bool AddIndexEntry(TagReaderState* state, int32_t* ioPosition) {
  if (!gIndexAvailable) return false;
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
