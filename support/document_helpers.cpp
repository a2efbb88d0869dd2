// Document helpers over a few host operations each; none keeps state
// beyond the scratch style records.
#include "support/document_helpers.h"

#include <cstring>

#include "support/box_record.h"
#include "support/document_queries.h"
#include "support/document_view.h"
#include "support/host_interface.h"
#include "support/host_strings.h"
#include "support/line_record.h"
#include "support/page_record.h"
#include "support/record.h"
#include "support/style_records.h"

#if VY_HOST == 6
#include "host6/host6_strings.h"
#endif

namespace {

constexpr Fixed kMinPictureRatio = 0x1999;  // 0.1
constexpr Fixed kMaxPictureRatio = 0xA0000; // 10.0

uint8_t gScratchCharStyle[kCharStyleRecordSize];
uint8_t gScratchParaStyle[kParaStyleRecordSize];
uint8_t gScratchHyphJust[kHyphJustRecordSize];

Fixed ClampRatio(Fixed r) {
  return r < kMinPictureRatio ? kMinPictureRatio : r > kMaxPictureRatio ? kMaxPictureRatio : r;
}

// The tab stops handle of a paragraph style record stays the host's; the
// caller gets its own copy.
void CopyStyleTabs(uint8_t* record) {
  HostHandle tabs = RecGetU32(record, kParaStyleTabsOffset);
  RecPutU32(record, kParaStyleTabsOffset, tabs ? HostDuplicateHandle(tabs) : 0);
}

#if VY_HOST == 6
// Host 6 names style sheets by position in its current document's lists:
// an id is the 1-based number, an index the 0-based position.
bool FetchStyleAt(int16_t kind, uint8_t* outRecord, int16_t position) {
  if (position < 0) return false;
  switch (kind) {
    case DOCLIST_CHAR_STYLES:
      return Host6GetCharStyleAt(position, outRecord ? outRecord : gScratchCharStyle) != 0;
    case DOCLIST_HYPH_JUST:
      return Host6GetHyphJustAt(position, outRecord ? outRecord : gScratchHyphJust) != 0;
  }
  if (Host6GetParaStyleAt(position, outRecord ? outRecord : gScratchParaStyle) == 0) return false;
  if (outRecord) CopyStyleTabs(outRecord);
  return true;
}

bool StyleById(int16_t kind, uint8_t* outRecord, int16_t id, HostDocument doc) {
  return doc != kNoDocument && id > 0 && FetchStyleAt(kind, outRecord, (int16_t)(id - 1));
}

bool StyleByIndex(int16_t kind, uint8_t* outRecord, int16_t index, HostDocument doc) {
  return doc != kNoDocument && FetchStyleAt(kind, outRecord, index);
}

// The range becomes the selection (unless it is already) so that the host
// can name the selection's style sheet.
void SelectRange(HostStory story, int32_t start, int32_t end) {
  int32_t selStart = 0, selEnd = 0;
  if (Host6GetSelection(story, &selStart, &selEnd) == 0 && selStart == start && selEnd == end) return;
  (void)Host6SetSelection(story, start, end);  // the style asked next is then the old selection's
}
#else
bool ListsOf(HostDocument doc, HostDocLists* lists) {
  if (doc == -1) return false;
  return HostGetDocumentLists(doc, lists) == 0 && *lists != 0;
}

bool FetchStyle(int16_t kind, uint8_t* outRecord, int32_t id, HostDocLists lists) {
  switch (kind) {
    case DOCLIST_CHAR_STYLES:
      return HostGetCharStyleRecord(lists, id, outRecord ? outRecord : gScratchCharStyle) == 0;
    case DOCLIST_HYPH_JUST:
      return HostGetHyphJustRecord(lists, id, outRecord ? outRecord : gScratchHyphJust) == 0;
  }
  if (HostGetParaStyleRecord(lists, id, outRecord ? outRecord : gScratchParaStyle) != 0) return false;
  if (outRecord) CopyStyleTabs(outRecord);
  return true;
}

bool StyleById(int16_t kind, uint8_t* outRecord, int16_t id, HostDocument doc) {
  HostDocLists lists = 0;
  if (id == -1 || id == -2 || !ListsOf(doc, &lists)) return false;
  return FetchStyle(kind, outRecord, id, lists);
}

int16_t StyleIndex(int16_t kind, int16_t id, HostDocument doc) {
  HostDocLists lists = 0;
  int32_t count = 0;
  if (id == -1 || !ListsOf(doc, &lists) || HostCountDocListEntries(lists, kind, &count) != 0) return -1;
  for (int32_t k = 0; k < count && k <= INT16_MAX; k++) {
    int32_t entry = 0;
    if (HostGetListEntryId(lists, kind, k, &entry) == 0 && entry == id) return (int16_t)k;
  }
  return -1;
}

bool StyleByIndex(int16_t kind, uint8_t* outRecord, int16_t index, HostDocument doc) {
  HostDocLists lists = 0;
  int32_t id = -1;
  if (index < 0 || !ListsOf(doc, &lists)) return false;
  if (HostGetListEntryId(lists, kind, index, &id) != 0 || id == -1) return false;
  return FetchStyle(kind, outRecord, id, lists);
}
#endif

// The box record's fields; false when the host has no record for the box.
bool ReadBoxRecord(HostItem box, uint8_t* out) {
  uint8_t* record = HostGetBoxRecord(nullptr, box, 0);
  if (!record) return false;
  std::memcpy(out, record, kBoxRecordSize);
  HostFreeBoxRecord(record, 1);
  return true;
}

#if VY_HOST != 6
OSErr PictureOffset(HostItem box, Fixed* outOffset, bool across) {
  HostSetErrorState(0, 0);
  OSErr result = 0;
  HostPicture picture = 0;
  if (HostGetBoxPicture(box, &picture) != 0 || picture == 0) {
    result = 4;
  } else if (!outOffset) {
    result = 5;
  } else {
    result = across ? HostGetPictureOffsetAcross(picture, outOffset) : HostGetPictureOffsetDown(picture, outOffset);
  }
  if (result == 4 || result == 5) {
    HostSetErrorState(result, 0);
    HostSignalError();
  }
  HostRestoreErrorState();
  return result;
}
#endif

#if VY_HOST == 6
// The picture reference handle that a host-6 box record holds (0: none),
// with its size.
HostHandle PictureRefOf(const uint8_t* record, int32_t* outSize) {
  HostHandle ref = RecGetU32(record, BOXREC_PICTURE_REF);
  *outSize = ref ? HostGetHandleSize(ref) : 0;
  return ref;
}
#endif

// Mode 5: the larger of the two ratios of box to picture becomes both
// scales, so the picture covers the box; then it is centred. Host 6 takes
// the picture's bounds from its reference handle and sets the scales in
// the box record.
#if VY_HOST == 6
void FillBoxWithPicture(HostItem box) {
  uint8_t* record = HostGetBoxRecord(nullptr, box, 0);
  if (record) {
    int32_t size = 0;
    HostHandle ref = PictureRefOf(record, &size);
    HostPicture picture = 0;
    HostTransform transform = 0;
    Fixed matrix[6];
    if (ref && size >= kPictureRefBoundsOffset + 16 && HostGetBoxPicture(box, &picture) == 0 && picture &&
        HostGetPictureTransform(picture, &transform) == 0 && HostGetTransformMatrix(transform, matrix) == 0) {
      const uint8_t* bytes = (const uint8_t*)HostGetHandlePointer(ref);
      Fixed bounds[4];
      for (int k = 0; k < 4; k++) bounds[k] = RecGetI32(bytes, kPictureRefBoundsOffset + 4 * k);
      HostTransformRect(matrix, bounds);
      Fixed pw = bounds[3] - bounds[1], ph = bounds[2] - bounds[0];
      // A picture without width or height has no ratio to take.
      if (pw > 0 && ph > 0) {
        Fixed across = ClampRatio(
            HostFixedDivide(RecGetI32(record, BOXREC_RIGHT) - RecGetI32(record, BOXREC_LEFT), pw));
        Fixed down = ClampRatio(
            HostFixedDivide(RecGetI32(record, BOXREC_BOTTOM) - RecGetI32(record, BOXREC_TOP), ph));
        Fixed scale = across > down ? across : down;
        RecPutI32(record, BOXREC_SCALE_ACROSS, scale);
        RecPutI32(record, BOXREC_SCALE_DOWN, scale);
        // Refused, the picture keeps its scale; the fit below still runs.
        (void)HostSetBoxRecord(record, box, 0, 0);
      }
    }
    HostFreeBoxRecord(record, 1);
  }
  (void)HostFitPictureInBox(box, 1, 0);  // fitting is a look: refused, the picture stays
}
#else
void FillBoxWithPicture(HostItem box) {
  Fixed rect[4];
  HostPicture picture = 0;
  uint8_t empty = 1;
  if (HostGetItemRect(box, rect) == 0 && HostGetBoxPicture(box, &picture) == 0 && picture &&
      HostIsPictureEmpty(picture, &empty) == 0 && !empty) {
    HostTransform transform = 0;
    Fixed matrix[6];
    Fixed bounds[4];
    if (HostGetPictureTransform(picture, &transform) == 0 && HostGetTransformMatrix(transform, matrix) == 0 &&
        HostGetPictureBounds(picture, bounds) == 0) {
      HostTransformRect(matrix, rect);
      Fixed pw = bounds[3] - bounds[1], ph = bounds[2] - bounds[0];
      // A picture without width or height has no ratio to take.
      if (pw > 0 && ph > 0) {
        Fixed across = ClampRatio(HostFixedDivide(rect[3] - rect[1], pw));
        Fixed down = ClampRatio(HostFixedDivide(rect[2] - rect[0], ph));
        Fixed scale = across > down ? across : down;
        // A scale the host refuses leaves the picture as it was; the fit below still runs.
        (void)HostSetPictureScaleAcross(picture, scale);
        (void)HostSetPictureScaleDown(picture, scale);
      }
    }
  }
  (void)HostFitPictureInBox(box, 1, 0);  // fitting is a look: refused, the picture stays
}
#endif

}  // namespace

bool GetTextOffsetPage(uint8_t* outPageInfo, HostStory story, int32_t offset, HostItem* outBox) {
  std::memset(outPageInfo, 0, kPageInfoSize);
  *outBox = 0;
  HostUpdateTextLayout(2);
  HostItem box = 0;
  Fixed across = 0, down = 0;
  if (HostLocateTextOffset(story, offset, &box, &across, &down) != 0 || box == 0) return false;
  if (HostGetBoxPage(box, 0, outPageInfo) != 0) return false;
  *outBox = box;
  return true;
}

OSErr GetBoxTextRange(HostItem box, int32_t* outFirst, int32_t* outLast) {
  HostStory story = 0;
  int32_t length = 0;
  *outFirst = 0;
  *outLast = 0;
  OSErr err = HostGetBoxStory(box, &story, nullptr, nullptr, &length);
  if (err) return err;
  bool hasPrev = HostGetPrevChainBox(box) != 0, hasNext = HostGetNextChainBox(box) != 0;
  *outLast = length;
  if (!hasPrev && !hasNext) return 0;
  HostUpdateTextLayout(2);
  HostHandle table = HostNewHandle(0);
  int32_t first = 0;
  if (!table || HostGetLineTable(box, table, &first) != 0) {
    HostDisposeHandle(table);
    return 0;
  }
  int32_t count = HostGetHandleSize(table) / kLineRecordSize;
  const uint8_t* lines = (const uint8_t*)HostLockHandle(table);
  if (!hasPrev) first = 0;
  int32_t last = first;
  for (int32_t k = 0; k < count; k++) {
    const uint8_t* rec = lines + k * kLineRecordSize;
    int32_t mark = RecGetI32(rec, LINEREC_MARK);
    last = first + RecGetI32(rec, LINEREC_START);
    if (mark == LINEMARK_CONTINUED || mark == LINEMARK_OVERFLOW || mark == LINEMARK_END) break;
  }
  HostUnlockHandle(table);
  HostDisposeHandle(table);
  *outFirst = first;
  *outLast = hasNext ? last : length;
  return 0;
}

bool FindAutoTextBox(HostItem* outBox) {
  *outBox = 0;
  for (HostItem item = GetFirstBoxOfSpread(1, 1); item; item = HostGetNextItem(item, 1)) {
    if (!HostIsTextBox(item)) continue;
    uint8_t record[kBoxRecordSize];
    if (!ReadBoxRecord(item, record)) continue;
    if (record[BOXREC_KIND] != BOXKIND_TEXT || !(record[BOXREC_TEXT_FLAGS] & kAutoTextBoxBit)) continue;
    HostItem first = item;
    for (HostItem prev = HostGetPrevChainBox(first); prev; prev = HostGetPrevChainBox(first)) first = prev;
    *outBox = first;
    return true;
  }
  return false;
}

bool SelectAutoTextBox(HostItem* outBox) {
  if (!FindAutoTextBox(outBox)) return false;
  HostSetCurrentBox(*outBox);
  return true;
}

// The host's import kind for pictures.
[[maybe_unused]] constexpr int16_t kImportPicture = 0;

OSErr ImportPictureIntoBox(HostItem box, HostHandle storedRef) {
  uint8_t* record = HostGetBoxRecord(nullptr, box, 0);
  if (record) {
    if (record[BOXREC_IMPORT_MODE] == 1) {
      record[BOXREC_IMPORT_MODE] = 3;
      record[BOXREC_IMPORT_FLAG] = 1;
      record[BOXREC_IMPORT_DEPTH] = 0xFF;
      // Refused, the import runs with the box's own settings.
      (void)HostSetBoxRecord(record, box, 0, 0);
    }
    HostFreeBoxRecord(record, 1);
  }
  int16_t resFile = HostGetCurResFile();
  int32_t result = 0;
  // Host 6 has a picture import of its own that reads the stored reference
  // (its leading word, the volume, the folder id and the name) and answers
  // the import's result.
#if VY_HOST == 6
  OSErr err = 0;
  result = Host6ImportPicture(box, storedRef, 0);
#else
  OSErr err = ImportFileRefIntoBox(box, storedRef, kImportPicture, 0, &result);
#endif
  HostUseResFile(resFile);
  return err ? (OSErr)kParamErr : (OSErr)result;
}

void GetBoxPicturePath(char* outPath, HostItem box) {
  outPath[0] = 0;
#if VY_HOST == 6
  // Host 6 keeps the path in the picture reference its box record holds.
  uint8_t* record = HostGetBoxRecord(nullptr, box, 0);
  if (!record) return;
  int32_t size = 0;
  HostHandle ref = PictureRefOf(record, &size);
  if (ref && size > kPictureRefPathOffset) {
    const uint8_t* bytes = (const uint8_t*)HostGetHandlePointer(ref);
    int32_t length = 0;
    // Within the handle and the 256-byte path, whatever the bytes claim.
    while (length < size - kPictureRefPathOffset && length < 255 && bytes[kPictureRefPathOffset + length])
      length++;
    std::memcpy(outPath, bytes + kPictureRefPathOffset, length);
    outPath[length] = 0;
  }
  HostFreeBoxRecord(record, 1);
#else
  HostString path = 0;
  uint8_t found = 0;
  // A path cut to the room names no file, which is how callers see a missing picture.
  if (HostGetPicturePath(box, &path, &found) == 0 && found && path)
    (void)CStringAppendHostString(outPath, 256, path);
  if (path) HostDisposeString(path);
#endif
}

void ApplyPictureFit(int16_t mode, HostItem box) {
  switch (mode) {
    // Fitting is a look: refused, the picture stays as it is.
    case 2: (void)HostFitPictureInBox(box, 1, 0); break;
    case 3: (void)HostFitPictureInBox(box, 0, 0); break;
    case 4: (void)HostFitPictureInBox(box, 2, 0); break;
    case 5: FillBoxWithPicture(box); break;
    default: break;
  }
}

#if VY_HOST == 6
// Host 6 answers both offsets of a box itself.
OSErr GetBoxPictureOffsets(HostItem box, Fixed* outAcross, Fixed* outDown) {
  OSErr err = Host6GetBoxPictureOffset(box, 0, outAcross);
  if (err) return err;
  return Host6GetBoxPictureOffset(box, 1, outDown);
}
#else
OSErr GetPictureOffsetAcross(HostItem box, Fixed* outOffset) { return PictureOffset(box, outOffset, true); }
OSErr GetPictureOffsetDown(HostItem box, Fixed* outOffset) { return PictureOffset(box, outOffset, false); }

OSErr GetBoxPictureOffsets(HostItem box, Fixed* outAcross, Fixed* outDown) {
  OSErr err = HostHandleResult(GetPictureOffsetAcross(box, outAcross));
  if (err) return err;
  return HostHandleResult(GetPictureOffsetDown(box, outDown));
}
#endif

void LocateInsertionPoint(void) {
  HostUpdateTextLayout(2);
  HostItem box = HostGetCurrentBox();
  if (!box || !HostIsTextBox(box)) return;
  HostStory story = 0;
  int32_t length = 0;
  if (HostGetBoxStory(box, &story, nullptr, nullptr, &length) != 0) return;
  HostItem shown = 0;
  Fixed across = 0, down = 0;
  // Asked only so that the host lays the story out to its end.
  (void)HostLocateTextOffset(story, length, &shown, &across, &down);
}

HostDocument GetFrontDocument(void) { return CurrentHostDocument(); }

bool GetCharStyleById(uint8_t* outRecord, int16_t id, HostDocument doc) {
  return StyleById(DOCLIST_CHAR_STYLES, outRecord, id, doc);
}
bool GetParaStyleById(uint8_t* outRecord, int16_t id, HostDocument doc) {
  return StyleById(DOCLIST_PARA_STYLES, outRecord, id, doc);
}
#if VY_HOST != 6
int16_t FindCharStyleIndex(int16_t id, HostDocument doc) { return StyleIndex(DOCLIST_CHAR_STYLES, id, doc); }
int16_t FindParaStyleIndex(int16_t id, HostDocument doc) { return StyleIndex(DOCLIST_PARA_STYLES, id, doc); }
#endif
bool GetCharStyleByIndex(uint8_t* outRecord, int16_t index, HostDocument doc) {
  return StyleByIndex(DOCLIST_CHAR_STYLES, outRecord, index, doc);
}
bool GetParaStyleByIndex(uint8_t* outRecord, int16_t index, HostDocument doc) {
  return StyleByIndex(DOCLIST_PARA_STYLES, outRecord, index, doc);
}
bool GetHyphJustByIndex(uint8_t* outRecord, int16_t index, HostDocument doc) {
  return StyleByIndex(DOCLIST_HYPH_JUST, outRecord, index, doc);
}

#if VY_HOST == 6
bool GetRangeCharStyle(HostStory story, int32_t start, int32_t end, int16_t* outId) {
  SelectRange(story, start, end);
  *outId = Host6GetSelectionCharStyle(story);
  return true;
}

bool GetRangeParaStyle(HostStory story, int32_t start, int32_t end, int16_t* outId) {
  SelectRange(story, start, end);
  *outId = GetSelectionParaStyle(story, 0, 0);
  return true;
}
#else
bool GetRangeCharStyle(HostStory story, int32_t start, int32_t end, int16_t* outId) {
  int16_t id = 0;
  if (HostGetRangeCharStyle(story, start, end, &id) != 0) return false;
  *outId = id;
  return true;
}

bool GetRangeParaStyle(HostStory story, int32_t start, int32_t end, int16_t* outId) {
  int16_t id = 0;
  if (HostGetRangeParaStyle(story, start, end, &id) != 0) return false;
  *outId = id;
  return true;
}

#endif

int16_t GetCharKindAt(HostStory story, int32_t offset) {
  int32_t value = 0;
  (void)HostGetCharAttribute(story, offset, 1, &value, 0, 0, 0x800);  // unknown: kind 0
  return (int16_t)value;
}
