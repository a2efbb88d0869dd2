// The writer's story driver: opening and closing an export, and a story
// range walked paragraph by paragraph and run by run, each paragraph's
// prefix, attributes and tabs and each run's style and attributes written
// against what the reader holds by then; the link and hyperlink tags.
#include <cstring>
#include <initializer_list>

#include "data/link_record.h"
#include "support/document_helpers.h"
#include "support/document_names.h"
#include "support/host_interface.h"
#include "support/host_strings.h"
#include "support/record.h"
#include "tags/tag_writer.h"
#include "tags/tag_writer_items.h"
#include "tags/text_insertion.h"

namespace {

constexpr OSErr kMemFull = -108;

void Put(TagWriter* writer, int32_t c) { WriteStreamChar(writer->stream, c); }
// The reader takes an "A" element of at most this many bytes.
constexpr int32_t kPrivateDataMax = kTagWriterPrivateDataSize - 1;

struct StoryWalk {
  HostStory story;
  int32_t length;
  // Paragraph side.
  ParaAttributes para, prevPara;
  int32_t paraStyle, prevParaStyle;
  bool haveParagraph, prevParaValid;
  TabList tabs, prevTabs;
  bool tabsRead, prevTabsValid;
  ParaStyleRecord paraStyleRecord;  // of the style in force; its tab handle is ours
  bool paraStyleRead;
  CharAttributes paraStyleChars;  // the character attributes "$p" stands for
  // Character side.
  CharAttributes chars, snapshot;
  int32_t charStyle, snapshotStyle;
  bool haveCharBaseline, snapshotValid;
  int32_t prevKind;
  int32_t pendingHyperlink;  // the id of a hyperlink whose end is to come, 0 for none
};

void FreeTabs(TabList* list) {
  HostHandle h = RecGetU32(list->bytes, kTabListHandleOffset);
  if (h) HostDisposeHandle(h);
  std::memset(list->bytes, 0, sizeof list->bytes);
}

// A tab list that owns handle (its count from the handle's size).
void TakeTabs(TabList* list, HostHandle handle) {
  std::memset(list->bytes, 0, sizeof list->bytes);
  if (!handle) return;
  RecPutU16(list->bytes, kTabListCountOffset, (uint16_t)(HostGetHandleSize(handle) / kTabStopSize));
  RecPutU32(list->bytes, kTabListHandleOffset, handle);
}

void FreeStyleTabs(StoryWalk* w) {
  HostHandle h = RecGetU32(w->paraStyleRecord.bytes, kParaStyleTabsOffset);
  if (h) HostDisposeHandle(h);
  RecPutU32(w->paraStyleRecord.bytes, kParaStyleTabsOffset, 0);
}

// Reads the paragraph style sheet in force and the character attributes it
// gives ("$p"); false when it cannot be read.
bool ReadParaStyleInForce(TagWriter* writer, StoryWalk* w, int32_t id) {
  FreeStyleTabs(w);
  w->paraStyleRead = id > 0 && id <= INT16_MAX &&
                     GetParaStyleById(w->paraStyleRecord.bytes, (int16_t)id, writer->document);
  if (!w->paraStyleRead) return false;
  std::memcpy(w->paraStyleChars.bytes, w->paraStyleRecord.bytes + kParaStyleCharAttrsOffset,
              kCharAttributesSize);
  int32_t own = RecGetI32(w->paraStyleRecord.bytes, kParaStyleCharStyleOffset);
  CharStyleRecord record;
  if (own != -2 && own > 0 && own <= INT16_MAX &&
      GetCharStyleById(record.bytes, (int16_t)own, writer->document))
    std::memcpy(w->paraStyleChars.bytes, record.bytes + kCharStyleCharAttrsOffset,
                kCharAttributesSize);
  return true;
}

// The character attributes of a character style id (-2: the paragraph
// style's); false when there are none.
bool CharStyleAttributes(TagWriter* writer, StoryWalk* w, int32_t id, CharAttributes* out) {
  if (id == -2) {
    // Without a paragraph style sheet the reader's "$p" attributes are an
    // empty record.
    if (w->paraStyleRead) *out = w->paraStyleChars;
    else std::memset(out->bytes, 0, sizeof out->bytes);
    return true;
  }
  CharStyleRecord record;
  if (id <= 0 || id > INT16_MAX || !GetCharStyleById(record.bytes, (int16_t)id, writer->document))
    return false;
  std::memcpy(out->bytes, record.bytes + kCharStyleCharAttrsOffset, kCharAttributesSize);
  return true;
}

// The hyperlink information the host hands out: i32 kind (4: the target is
// a page), i16 page, then the name and the target text; in host 8 each an
// i16 count and 256 UTF-16 units, in hosts 7 and 6 each 256 zero-terminated
// Windows Latin bytes.
constexpr int32_t kHyperlinkTextUnits = 256;
constexpr int kHyperlinkInfoKind = 0;
constexpr int kHyperlinkInfoPage = 4;
constexpr int kHyperlinkInfoName = 6;
constexpr int32_t kHyperlinkKindPage = 4;
#if VY_HOST == 8
constexpr int kHyperlinkInfoTarget = kHyperlinkInfoName + 2 + 2 * kHyperlinkTextUnits;
constexpr int32_t kHyperlinkInfoSize = kHyperlinkInfoTarget + 2 + 2 * kHyperlinkTextUnits;

// A text of the information, cut at its room and at a terminator.
void HyperlinkInfoText(const uint8_t* info, int offset, UChar* out) {
  int32_t length = RecGetU16(info, offset);
  if (length > kHyperlinkTextUnits) length = kHyperlinkTextUnits;
  int32_t n = 0;
  for (; n < length; n++) {
    char16_t unit = (char16_t)RecGetU16(info, offset + 2 + 2 * n);
    if (unit == 0) break;
    out[n] = UCharOfHostUnit(unit);
  }
  out[n] = 0;
}

void WriteHyperlinkInfoText(TagWriter* writer, const uint8_t* info, int offset) {
  UChar text[kHyperlinkTextUnits + 1];
  HyperlinkInfoText(info, offset, text);
  WriteUnicodeString(writer, text, true, true);
}

OSErr GetHyperlinkInfo(HostDocument document, int32_t id, HostHandle* outInfo) {
  return HostGetHyperlinkInfo(document, id, outInfo);
}
#else
constexpr int kHyperlinkInfoTarget = kHyperlinkInfoName + kHyperlinkTextUnits;
constexpr int32_t kHyperlinkInfoSize = kHyperlinkInfoTarget + kHyperlinkTextUnits;

// The bytes are cut at the text's room whether or not the host ended them.
void WriteHyperlinkInfoText(TagWriter* writer, const uint8_t* info, int offset) {
  char text[kHyperlinkTextUnits + 1];
  std::memcpy(text, info + offset, kHyperlinkTextUnits);
  text[kHyperlinkTextUnits] = 0;
  WriteCString(writer, text, true, true);
}

OSErr GetHyperlinkInfo(HostDocument document, int32_t id, HostHandle* outInfo) {
  return HostGetHyperlinkInfoBytes(document, id, outInfo);
}
#endif

void WriteItemAlone(TagWriter* writer, const char* item) {
  OpenTagItem(writer);
  WriteAscii(writer, item);
  CloseTagItem(writer);
}

// The paragraph's prefix, attributes and tabs (start of a paragraph run).
OSErr BeginParagraph(TagWriter* writer, StoryWalk* w, int32_t at, int32_t* outEnd) {
  w->prevPara = w->para;
  w->prevParaStyle = w->paraStyle;
  w->prevParaValid = w->haveParagraph;
  HostHandle tabs = 0;
  int32_t start = 0;
  OSErr err = HostGetParagraphRecord(w->story, at, w->para.bytes, kParaAttributesSize,
                                     &w->paraStyle, &tabs, &start, outEnd);
  if (err) return err;
  w->haveParagraph = true;
  FreeTabs(&w->prevTabs);
  w->prevTabs = w->tabs;
  w->prevTabsValid = w->tabsRead;
  TakeTabs(&w->tabs, tabs);
  w->tabsRead = true;
  bool expanded = (writer->options & TAGWRITE_EXPANDED) != 0;

  if ((writer->options & TAGWRITE_FIRST_PARA_BASE) && !w->prevParaValid) {
    w->prevPara = w->para;
    w->prevParaStyle = w->paraStyle;
    w->prevParaValid = true;
    FreeTabs(&w->prevTabs);
    HostHandle own = RecGetU32(w->tabs.bytes, kTabListHandleOffset);
    w->prevTabs = w->tabs;
    if (own) {
      HostHandle copy = HostDuplicateHandle(own);
      if (!copy) return kMemFull;
      RecPutU32(w->prevTabs.bytes, kTabListHandleOffset, copy);
    }
    w->prevTabsValid = true;
  }

  // Expanded: back to the previous style sheet's character attributes
  // before the style changes.
  if (expanded && w->haveCharBaseline && w->prevParaValid && w->prevParaStyle > 0 &&
      w->paraStyleRead) {
    CharAttributes base = w->paraStyleChars;
    WriteCharAttributes(writer, &base, &w->chars, true);
    w->chars = base;
  }

  bool prefix = !(w->prevParaValid && w->prevParaStyle == w->paraStyle && !expanded);
  bool styleRead = w->paraStyleRead && !prefix;
  if (prefix) {
    WriteParaStyleTag(writer, w->paraStyle);
    styleRead = ReadParaStyleInForce(writer, w, w->paraStyle);
    if (w->paraStyle == 0) {
      w->charStyle = 0;
    } else if (styleRead) {
      w->haveCharBaseline = true;
      w->charStyle = RecGetI32(w->paraStyleRecord.bytes, kParaStyleCharStyleOffset);
      w->chars = w->paraStyleChars;
    }
  }

  BeginCombinedTags(writer, !expanded);
  bool fromStyle = prefix && styleRead;
  ParaAttributes styleAttrs;
  TabList styleTabs;
  if (fromStyle) {
    std::memcpy(styleAttrs.bytes, w->paraStyleRecord.bytes + kParaStyleParaAttrsOffset,
                kParaAttributesSize);
    std::memcpy(styleTabs.bytes, w->paraStyleRecord.bytes + kParaStyleTabListOffset, kTabListSize);
  }
  WriteParaAttributes(writer, &w->para, fromStyle ? &styleAttrs : &w->prevPara,
                      fromStyle || w->prevParaValid);
  WriteTabStops(writer, &w->tabs, fromStyle ? &styleTabs : &w->prevTabs,
                fromStyle || w->prevTabsValid);
  EndCombinedTags(writer);
  return 0;
}

bool IsKnownRunKind(int32_t kind) {
  switch (kind) {
    case TAGRUN_TEXT: case TAGRUN_ANCHORED: case 5: case 6: case 7: case TAGRUN_DATA:
    case TAGRUN_LINK_START: case TAGRUN_LINK_END: case TAGRUN_HYPERLINK_START:
    case TAGRUN_HYPERLINK_END: case TAGRUN_HYPERLINK_ANCHOR: case TAGRUN_INDEX_ENTRY:
    case TAGRUN_INDEX_POINT: case TAGRUN_INDEX_END: return true;
    default: return false;
  }
}

// The content of a chunk of kind from at to end.
OSErr WriteChunk(TagWriter* writer, StoryWalk* w, int32_t kind, int32_t at, int32_t end,
                 bool nextIsData) {
  switch (kind) {
    case TAGRUN_TEXT: WriteStoryChars(writer, w->story, at, end, &w->chars); return 0;
    case 5:
    case 6:
    case 7:
      for (int32_t i = at; i < end; i++) WritePageNumberChar(writer, kind);
      return 0;
    case TAGRUN_DATA: {
      // A link's code is read as long as link codes are (the reader
      // encodes into the same room); other data as long as an "A" element
      // the reader takes.
      int32_t room = w->prevKind == TAGRUN_LINK_END ? kMaxLinkCodeBytes : kPrivateDataMax;
      static_assert(kMaxLinkCodeBytes <= kTagWriterPrivateDataSize);
      int32_t count = end - at < room ? end - at : room;
      OSErr err = GetStoryBytes(w->story, at, count, writer->privateData);
      if (err) return err;
      if (w->prevKind == TAGRUN_LINK_END)
        return WriteLinkMarkerTag(writer, false, false, true, writer->privateData, count);
      // The data of hyperlink, anchor and index markers is the host's own.
      if (w->prevKind == TAGRUN_HYPERLINK_START || w->prevKind == TAGRUN_HYPERLINK_END ||
          w->prevKind == TAGRUN_HYPERLINK_ANCHOR ||
          w->prevKind == TAGRUN_INDEX_ENTRY || w->prevKind == TAGRUN_INDEX_POINT ||
          w->prevKind == TAGRUN_INDEX_END || w->prevKind == TAGRUN_ANCHORED)
        return 0;
      WritePrivateDataTag(writer, (uint32_t)w->prevKind, writer->privateData, count);
      return 0;
    }
    case TAGRUN_LINK_END: return 0;  // its data run follows
    case TAGRUN_LINK_START: WriteItemAlone(writer, "&Cs"); return 0;
    // Hyperlinks change no attributes on reading: the writer's picture of
    // the reader's attributes stays as it is (no underline turned over).
    case TAGRUN_HYPERLINK_START: {
      int32_t id = 0;
      if (HostGetHyperlinkAt(w->story, at, at + 1, &id) != 0 || id == 0) return 0;  // none there: nothing
      WriteHyperlinkTag(writer, false, false, true, id);
      w->pendingHyperlink = id;
      return 0;
    }
    case TAGRUN_HYPERLINK_END:
      if (w->pendingHyperlink != 0) WriteHyperlinkTag(writer, false, false, false, w->pendingHyperlink);
      w->pendingHyperlink = 0;
      return 0;
    case TAGRUN_HYPERLINK_ANCHOR: {
      UChar name[kHyperlinkTextUnits + 1];
      if (GetAnchorUName(w->story, at, at + 1, name, kHyperlinkTextUnits + 1) != 0 || name[0] == 0) return 0;
      OpenTagItem(writer);
      WriteAscii(writer, "&Ya");
      WriteUnicodeString(writer, name, true, true);
      CloseTagItem(writer);
      return 0;
    }
    case TAGRUN_INDEX_END:
      if (gIndexAvailable) WriteItemAlone(writer, "XO");
      return 0;
    case TAGRUN_INDEX_ENTRY:
    case TAGRUN_INDEX_POINT:
      if (gIndexAvailable &&
          HostReadIndexEntry(gHostIndexService, w->story, at, writer->indexEntry, kWriterIndexEntrySize) == 0)
        WriteIndexItem(writer, kind);
      return 0;
    case TAGRUN_ANCHORED:
      // One item per position: a run of two anchored items writes both.
      for (int32_t i = at; i < end; i++) {
        HostItem item = 0;
        if (HostGetAnchoredBox(w->story, i, &item) != 0 || !item) continue;
        OSErr err = WriteItem(writer, item);
        if (err) return err;
      }
      return 0;
    default:
      if (!nextIsData)
        for (int32_t i = at; i < end; i++) WritePrivateDataTag(writer, (uint32_t)kind, nullptr, 0);
      return 0;
  }
}

// The chunks of one paragraph from at to end.
OSErr WriteParagraphChunks(TagWriter* writer, StoryWalk* w, int32_t at, int32_t end) {
  bool expanded = (writer->options & TAGWRITE_EXPANDED) != 0;
  while (at < end) {
    CharAttributes run;
    int16_t runStyle = 0;
    int32_t runEnd = 0;
    OSErr err = HostGetCharRunRecord(w->story, at, run.bytes, kCharAttributesSize, &runStyle, &runEnd);
    if (err) return err;
    w->snapshot = w->chars;
    w->snapshotStyle = w->charStyle;
    w->snapshotValid = w->haveCharBaseline;
    w->chars = run;
    w->charStyle = runStyle;
    w->haveCharBaseline = true;
    if ((writer->options & TAGWRITE_FIRST_RUN_BASE) && !w->snapshotValid) {
      w->snapshot = run;
      w->snapshotStyle = runStyle;
      w->snapshotValid = true;
    }
    int32_t chunkEnd = runEnd < end ? runEnd : end;
    if (chunkEnd <= at) chunkEnd = at + 1;  // a host that answers no progress still moves on

    CharAttributes styleBase;
    if (expanded && w->snapshotValid && w->snapshotStyle > 0 && w->snapshotStyle != runStyle &&
        CharStyleAttributes(writer, w, w->snapshotStyle, &styleBase)) {
      WriteCharAttributes(writer, &styleBase, &w->snapshot, true);
      w->snapshot = styleBase;
    }
    bool haveStyleBase = false;
    if (runStyle != w->snapshotStyle) {
      WriteCharStyleTag(writer, runStyle, w->paraStyle);
      haveStyleBase = CharStyleAttributes(writer, w, runStyle, &styleBase);
    }
    BeginCombinedTags(writer, !expanded);
    WriteCharAttributes(writer, &w->chars, haveStyleBase ? &styleBase : &w->snapshot,
                        haveStyleBase || w->snapshotValid);
    EndCombinedTags(writer);

    int32_t kind = RecGetI32(run.bytes, kCharPageNumberOffset);
    bool nextIsData = false;
    if (!IsKnownRunKind(kind) && chunkEnd < w->length) {
      CharAttributes next;
      int32_t nextEnd = 0;
      nextIsData = HostGetCharRunRecord(w->story, chunkEnd, next.bytes, kCharAttributesSize,
                                        nullptr, &nextEnd) == 0 &&
                   RecGetI32(next.bytes, kCharPageNumberOffset) == TAGRUN_DATA;
    }
    err = WriteChunk(writer, w, kind, at, chunkEnd, nextIsData);
    if (err) return err;
    w->prevKind = kind;
    at = chunkEnd;
  }
  return 0;
}

}  // namespace

// ---- story characters -------------------------------------------------------------

void WriteStoryChars(TagWriter* writer, HostStory story, int32_t start, int32_t end,
                     const CharAttributes* attributes) {
  char16_t units[kTagWriterChunkUnits];
  while (start < end) {
    int32_t count = end - start < kTagWriterChunkUnits ? end - start : kTagWriterChunkUnits;
    // A pair is not split between chunks where the stream needs it whole.
    if (HostGetStoryUnits(story, start, count, units) != 0) return;
    if (count == kTagWriterChunkUnits && count < end - start && units[count - 1] >= 0xD800 &&
        units[count - 1] <= 0xDBFF)
      count--;
    WriteRunUnits(writer, units, count, attributes);
    start += count;
  }
}

OSErr GetStoryBytes(HostStory story, int32_t position, int32_t count, uint8_t* bytes) {
  if (count <= 0) return 0;
  char16_t* units = (char16_t*)HostNewPointer(2 * count);
  if (!units) return kMemFull;
  OSErr err = HostGetStoryUnits(story, position, count, units);
  if (err == 0)
    for (int32_t i = 0; i < count; i++) bytes[i] = (uint8_t)units[i];
  HostDisposePointer(units);
  return err;
}

// ---- the export ----------------------------------------------------------------------

OSErr OpenTagWriter(TagWriter* writer, HostDocument document, uint32_t options, TextStream* stream) {
  writer->document = document;
  writer->options = options;
  writer->stream = stream;
  writer->combineTags = 0;
  writer->tagOpen = 0;
  writer->groupOriginMode = 0;
  writer->groupItemCount = 0;
  writer->storyDepth = 0;
  writer->prevFeatures = nullptr;
  writer->newFeatures = nullptr;
  writer->featureCapacity = 0;
#if VY_HOST != 6
  // One block for both feature arrays, each as long as the host's longest
  // list; without it the export writes no "o" items. Host 6 has no features.
  int32_t count = 0;
  if (HostGetMaxFeatureCount(&count) == 0 && count > 0 && count <= kWriterFeatureMax) {
    uint32_t* block = (uint32_t*)HostNewPointer(2 * count * (int32_t)sizeof(uint32_t));
    if (block) {
      writer->prevFeatures = block;
      writer->newFeatures = block + count;
      writer->featureCapacity = count;
    }
  }
#endif
  return 0;
}

OSErr CloseTagWriter(TagWriter* writer) {
  FlushStream(writer->stream);
  if (writer->prevFeatures) HostDisposePointer(writer->prevFeatures);
  writer->prevFeatures = nullptr;
  writer->newFeatures = nullptr;
  writer->featureCapacity = 0;
  return 0;
}

OSErr WriteStoryRange(TagWriter* writer, HostItem box, int32_t start, int32_t end, bool textOnly) {
  StoryWalk* w = (StoryWalk*)HostNewZeroedPointer((int32_t)sizeof(StoryWalk));
  if (!w) return kMemFull;
  OSErr err = HostGetBoxStory(box, &w->story, nullptr, nullptr, &w->length);
  bool boxTag = false;
  if (err == 0 && !textOnly) {
    uint8_t* record = HostGetBoxRecord(nullptr, box, 0);
    if (!record) {
      // A box whose record cannot be read is left out whole.
      HostDisposePointer(w);
      return 0;
    }
    err = WriteItemHeader(writer, box, record, "&tb");
    WriteTextBoxArguments(writer, record);
    WriteItemNameAndLayer(writer, box);
    HostFreeBoxRecord(record, 0);
    boxTag = true;
  }
  if (err == 0) {
    if (end > w->length) end = w->length;
    if (start < 0) start = 0;
    // The baseline options shape the outermost story only: an anchored
    // story inside it is written in full.
    uint32_t options = writer->options;
    if (writer->storyDepth++ > 0)
      writer->options &= ~(uint32_t)(TAGWRITE_FIRST_PARA_BASE | TAGWRITE_FIRST_RUN_BASE);
    int32_t at = start;
    while (err == 0 && at < end) {
      int32_t paraEnd = 0;
      err = BeginParagraph(writer, w, at, &paraEnd);
      if (err) break;
      if (paraEnd <= at) paraEnd = at + 1;
      err = WriteParagraphChunks(writer, w, at, paraEnd < end ? paraEnd : end);
      at = paraEnd;
    }
    // A chained export met inside the story switches the page form on for
    // the rest of the export; the baseline options come back as they were.
    writer->options = options | (writer->options & TAGWRITE_PAGE_COORDS);
    writer->storyDepth--;
  }
  if (boxTag) WriteItemAlone(writer, "&te");
  FreeTabs(&w->tabs);
  FreeTabs(&w->prevTabs);
  FreeStyleTabs(w);
  HostDisposePointer(w);
  return err;
}

// ---- links and hyperlinks ---------------------------------------------------------------

OSErr WriteLinkMarkerTag(TagWriter* writer, bool box, bool anchored, bool text,
                         const uint8_t* code, int32_t count) {
  LinkRecord* link = (LinkRecord*)HostNewPointer((int32_t)sizeof(LinkRecord));
  if (!link) return kMemFull;
  if (DecodeLinkRecord(code, count, link) != 1) {
    HostDisposePointer(link);
    return 0;
  }
  bool omit = (writer->options & TAGWRITE_OMIT_DEFAULTS) != 0;
  writer->argCount = 0;
  OpenTagItem(writer);
  BeginTagArguments(writer, box ? "&Cb" : "&Ce");
  if (box) {
    NextTagArgument(writer);
    WriteAscii(writer, anchored ? "0" : "1");
  }
  NextTagArgument(writer);
  WriteUnicodeString(writer, link->dataDescriptorName, true, true);
  NextTagArgument(writer);
  if (text) {
    if (link->flags & LINK_FLAG_PRICE) WriteAscii(writer, "p");
    if (link->flags & LINK_FLAG_TAGGED) WriteAscii(writer, "t");
    // The reader's "u" stands for no quote conversion in a tagged link.
    if (link->flags & LINK_FLAG_NOQUOTES) WriteAscii(writer, "u");
  }
  NextTagArgument(writer);
  WriteUnicodeString(writer, link->key, true, true);
  NextTagArgument(writer);
  static const char* const kSources[] = {"l", "g", "b", "f", "c"};
  int32_t source = link->keySource >= 0 && link->keySource <= 4 ? link->keySource : 0;
  if (!(omit && source == 0)) WriteAscii(writer, kSources[source]);
  NextTagArgument(writer);
  WriteUnicodeString(writer, link->fieldName, true, true);
  NextTagArgument(writer);
  if (link->subFieldIndex > 0) WriteDecimal(writer, link->subFieldIndex);
  NextTagArgument(writer);
  if (!text) {
    static const char kFits[] = "smcfalxw";
    int32_t fit = link->fitMode >= 0 && link->fitMode <= 7 ? link->fitMode : 1;
    if (!(omit && fit == 1)) {
      char letter[2] = {kFits[fit], 0};
      WriteAscii(writer, letter);
    }
  }
  NextTagArgument(writer);
  if (text && !(omit && link->priceStyleName[0] == 0))
    WriteUnicodeString(writer, link->priceStyleName, true, true);
  EndTagArguments(writer);
  CloseTagItem(writer);
  HostDisposePointer(link);
  return 0;
}

void WriteHyperlinkTag(TagWriter* writer, bool box, bool anchored, bool start, int32_t id) {
  if (start) {
    WriteItemAlone(writer, "&Ys");
    return;
  }
  HostHandle info = 0;
  if (GetHyperlinkInfo(writer->document, id, &info) != 0 || !info) return;
  if (HostGetHandleSize(info) < kHyperlinkInfoSize) {
    HostReleaseHyperlinkInfo(info);
    return;
  }
  // Kept still while its texts are read out between writes.
  const uint8_t* p = (const uint8_t*)HostLockHandle(info);
  writer->argCount = 0;
  OpenTagItem(writer);
  if (box) {
    BeginTagArguments(writer, "&Yb");
    NextTagArgument(writer);
    WriteAscii(writer, anchored ? "0" : "1");
  } else {
    BeginTagArguments(writer, "&Ye");
  }
  NextTagArgument(writer);
  WriteHyperlinkInfoText(writer, p, kHyperlinkInfoName);
  NextTagArgument(writer);
  if (RecGetI32(p, kHyperlinkInfoKind) == kHyperlinkKindPage)
    WriteDecimal(writer, RecGetI16(p, kHyperlinkInfoPage));
  else
    WriteHyperlinkInfoText(writer, p, kHyperlinkInfoTarget);
  EndTagArguments(writer);
  CloseTagItem(writer);
  HostUnlockHandle(info);
  HostReleaseHyperlinkInfo(info);
}

// ---- index entries -----------------------------------------------------------------

namespace {

// Answers whether the text was there (not empty).
bool WriteIndexText(TagWriter* writer, int offset) {
  UChar text[kWriterIndexTextUnits + 1];
  GetIndexEntryText(writer->indexEntry, offset, text);
  WriteUnicodeString(writer, text, true, true);
  return text[0] != 0;
}

}  // namespace

void WriteIndexItem(TagWriter* writer, int32_t kind) {
  const uint8_t* entry = writer->indexEntry;
  OpenTagItem(writer);
  WriteAscii(writer, kind == TAGRUN_INDEX_POINT ? "XI," : "XC,");
  (void)WriteIndexText(writer, WINDEX_TEXT1);  // there or not, text 1 has its place
  // The level texts while they are there; the first empty one ends them.
  for (int offset : {WINDEX_TEXT2, WINDEX_TEXT3, WINDEX_TEXT4}) {
    Put(writer, ',');
    if (!WriteIndexText(writer, offset)) break;
  }
  Put(writer, ',');
  (void)WriteIndexText(writer, WINDEX_TEXT5);  // likewise
  Put(writer, ',');
  CharStyleRecord charStyle;
  int16_t charStyleId = RecGetI16(entry, WINDEX_CHAR_STYLE);
  UChar name[kStyleNameUnits] = {};
  if (charStyleId != 0 && GetCharStyleById(charStyle.bytes, charStyleId, writer->document))
    GetStyleSheetUName(charStyle.bytes, name);
  WriteUnicodeString(writer, name, true, true);
  Put(writer, ',');
  int8_t scopeKind = (int8_t)entry[WINDEX_SCOPE_KIND];
  WriteDecimal(writer, scopeKind);
  Put(writer, ',');
  int16_t scopeValue = RecGetI16(entry, WINDEX_SCOPE_VALUE);
  if (scopeKind == 2) {
    ParaStyleRecord paraStyle;
    name[0] = 0;
    if (GetParaStyleById(paraStyle.bytes, scopeValue, writer->document)) {
      GetStyleSheetUName(paraStyle.bytes, name);
      HostHandle tabs = RecGetU32(paraStyle.bytes, kParaStyleTabsOffset);
      if (tabs) HostDisposeHandle(tabs);
    }
    WriteUnicodeString(writer, name, true, true);
  } else {
    WriteDecimal(writer, scopeValue);
  }
  Put(writer, ',');
  (void)WriteIndexText(writer, WINDEX_TEXT6);  // likewise
  CloseTagItem(writer);
}
