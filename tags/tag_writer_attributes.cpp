// The writer's formatting items: the paragraph style prefix and character
// style tag, the character and paragraph attributes and the tab stops, each
// written only where it differs from the set before it.
#include <cstring>
#include <initializer_list>

#include "support/attribute_records.h"
#include "support/document_helpers.h"
#include "support/host_interface.h"
#include "support/host_strings.h"
#include "support/tab_stop_entries.h"
#include "tags/tag_names.h"
#include "tags/tag_writer.h"
#include "tags/tag_writer_records.h"

namespace {

constexpr int32_t kNameUnits = 64;

void Put(TagWriter* writer, int32_t c) { WriteStreamChar(writer->stream, c); }

// One item by the framing rules: its name, then what the caller adds.
void Item(TagWriter* writer, const char* name) {
  OpenTagItem(writer);
  WriteAscii(writer, name);
}

void MeasureItem(TagWriter* writer, const char* name, Fixed value) {
  Item(writer, name);
  WriteMeasure(writer, value, 100);
  CloseTagItem(writer);
}

void PercentItem(TagWriter* writer, const char* name, Fixed value) {
  Item(writer, name);
  WritePercent(writer, value);
  CloseTagItem(writer);
}

// A paragraph style record read by id; its tab handle is the reader's copy.
bool ReadParaStyle(ParaStyleRecord* record, int32_t id, HostDocument document) {
  if (id < INT16_MIN || id > INT16_MAX || !GetParaStyleById(record->bytes, (int16_t)id, document))
    return false;
  HostHandle tabs = RecGetU32(record->bytes, kParaStyleTabsOffset);
  if (tabs) HostDisposeHandle(tabs);
  RecPutU32(record->bytes, kParaStyleTabsOffset, 0);
  return true;
}

bool ReadCharStyle(CharStyleRecord* record, int32_t id, HostDocument document) {
  return id >= INT16_MIN && id <= INT16_MAX &&
         GetCharStyleById(record->bytes, (int16_t)id, document);
}

void WriteStyleName(TagWriter* writer, const uint8_t* record) {
  UChar name[kStyleNameUnits];
  GetStyleSheetUName(record, name);
  WriteUnicodeString(writer, name, false, true);
}

// The font's primary name, "?" when the host has none. It comes through
// the host's name operation rather than as 8-bit text so that a name
// beyond Windows Latin survives in the builds with 16-bit text.
void WriteFontName(TagWriter* writer, uint16_t font) {
  UChar name[256] = {};
  bool found = false;
#if VY_HOST == 6
  // Host 6 answers the name as bytes, which are this build's text.
  GetFontName(name, (int16_t)font);
  found = name[0] != 0;
#else
  HostStringHolder holder = 0;
  if (HostNewStringHolder(&holder) == 0) {
    HostString s = 0;
    found = HostGetFontName(font, holder) == 0 && HostGetHolderString(holder, &s) == 0 && s &&
            UStrFromHostString(name, 256, s) == 0 && name[0] != 0;
    HostDisposeStringHolder(holder);
  }
#endif
  if (!found) UStrCopy(name, 256, UTEXT("?"));
  WriteUnicodeString(writer, name, true, true);
}

constexpr int32_t kFontNameFormHost = 4;
constexpr int32_t kFontNameFormAlternate = 7;

// The font's name in a host name form: asked first of the host alone, then
// again with the host's font list; false when both fail.
bool FontNameInForm(uint16_t font, int32_t form, char* outName) {
  outName[0] = 0;
  if (FindFontByCName(0, outName, form, font) && outName[0]) return true;
  int32_t list = 0;
  if (HostGetFontList(&list) != 0) return false;
  outName[0] = 0;
  return FindFontByCName(list, outName, form, font) && outName[0];
}

// The "f" item's name, then the "&f" item when the options ask for one and
// the font has an alternate.
void WriteFontItems(TagWriter* writer, uint16_t font) {
  Item(writer, "f");
  char formName[256];
  const bool hostForm = (writer->options & TAGWRITE_FONT_NAME_FORM) != 0;
  if (!hostForm) WriteFontName(writer, font);
  else WriteCString(writer, FontNameInForm(font, kFontNameFormHost, formName) ? formName : "?", true, true);
  CloseTagItem(writer);
  if (!(writer->options & TAGWRITE_ALT_FONT_NAMES)) return;
  char alternate[256];
  if (!FindFontAlternateName((int16_t)font, alternate)) return;
  // The host's own form of the run font stands in for the list's alternate.
  if (hostForm && !FontNameInForm(font, kFontNameFormAlternate, alternate)) return;
  Item(writer, "&f");
  WriteCString(writer, alternate, true, true);
  CloseTagItem(writer);
}

// The style letters in the order the tags give them, with the bit each
// stands for and the bit of the new set that makes it unnecessary (the
// reader's exclusive pairs: setting one clears the other).
struct StyleLetter {
  char letter;
  uint16_t bit;
  uint16_t unlessNew;
};
constexpr StyleLetter kStyleLetters[] = {
    {'B', 0x1, 0},       {'I', 0x2, 0},     {'O', 0x8, 0},       {'S', 0x10, 0},
    {'U', 0x4, 0x1000},  {'W', 0x1000, 0x4}, {'/', 0x200, 0},    {'K', 0x400, 0x800},
    {'H', 0x800, 0x400}, {'+', 0x20, 0x40}, {'-', 0x40, 0x20},  {'V', 0x100, 0},
};

void WriteStyleLetters(TagWriter* writer, uint16_t now, uint16_t before, bool havePrevious) {
  // No-break shows in the character escapes, never as a letter: a change of
  // it alone is no change of style (a "P" here would reset the others).
  now &= (uint16_t)~CHARSTYLE_NO_BREAK;
  before &= (uint16_t)~CHARSTYLE_NO_BREAK;
  if (havePrevious && now == before) return;
  uint16_t bits = havePrevious ? (uint16_t)(now ^ before) : now;
  if (bits == 0) {
    Item(writer, "P");
    CloseTagItem(writer);
    return;
  }
  bool expanded = (writer->options & TAGWRITE_EXPANDED) != 0;
  bool open = false;
  for (const StyleLetter& s : kStyleLetters) {
    if (!(bits & s.bit) || (now & s.unlessNew)) continue;
    if (!open || expanded) {
      if (open) CloseTagItem(writer);
      OpenTagItem(writer);
      open = true;
    }
    Put(writer, s.letter);
  }
  if (open) CloseTagItem(writer);
}

#if VY_HOST != 6
// The "o" item: every feature of the run when there is no previous run,
// else those switched on or off since it (the reader's "o" turns the listed
// ones over). A list that cannot be read writes nothing: a wrong list would
// turn the wrong features over.
void WriteFeatureItem(TagWriter* writer, const CharAttributes* now, const CharAttributes* before) {
  if (!writer->prevFeatures || !writer->newFeatures) return;
  int32_t capacity = writer->featureCapacity;
  int32_t count = 0;
  if (HostGetFeatureList(now->bytes, capacity, &count, writer->newFeatures) != 0 || count < 0 ||
      count > capacity)
    return;
  if (before) {
    int32_t beforeCount = 0;
    if (HostGetFeatureList(before->bytes, capacity, &beforeCount, writer->prevFeatures) != 0 ||
        beforeCount < 0 || beforeCount > capacity)
      return;
    count = MergeFeatureLists(writer->newFeatures, count, writer->prevFeatures, beforeCount, capacity);
    if (count == 0) return;
  }
  Item(writer, "o(");
  for (int32_t i = 0; i < count; i++) {
    if (i > 0) Put(writer, ',');
    Put(writer, '"');
    uint32_t code = writer->newFeatures[i];
    for (int shift = 0; shift < 32; shift += 8) WriteCodedByte(writer, (uint8_t)(code >> shift));
    Put(writer, '"');
  }
  Put(writer, ')');
  CloseTagItem(writer);
}
#endif

bool Differs(const uint8_t* a, const uint8_t* b, int offset, int width) {
  return std::memcmp(a + offset, b + offset, width) != 0;
}


void WriteRuleItem(TagWriter* writer, const char* name, const ParaAttributes* now,
                   const ParaAttributes* before, bool havePrevious, uint16_t onFlag,
                   uint16_t modeBits, uint16_t percentFlag, int ruleOffset) {
  const uint8_t* n = now->bytes;
  const uint8_t* b = before ? before->bytes : nullptr;
  uint16_t nowFlags = RecGetU16(n, kParaFlagsOffset);
  bool on = (nowFlags & onFlag) != 0;
  if (havePrevious) {
    uint16_t beforeFlags = RecGetU16(b, kParaFlagsOffset);
    bool wasOn = (beforeFlags & onFlag) != 0;
    if (!on && !wasOn) return;
    if (on == wasOn && ((nowFlags ^ beforeFlags) & (modeBits | percentFlag)) == 0 &&
        !Differs(n, b, ruleOffset, 32))
      return;
  }
  Item(writer, name);
  if (!on) {
    Put(writer, '0');
    CloseTagItem(writer);
    return;
  }
  const uint8_t* rule = n + ruleOffset;
  Put(writer, '(');
  writer->argCount = 0;
  NextTagArgument(writer);
  WriteMeasure(writer, RecGetI32(rule, kRuleWidthOffset), 100);
  NextTagArgument(writer);
  UChar styleName[kNameUnits];
  GetLineStyleName(styleName, RecGetI32(rule, kRuleStyleOffset), writer->document);
  // An unnamed style is left to the reader's default.
  if (styleName[0]) WriteUnicodeString(writer, styleName, true, true);
  NextTagArgument(writer);
  WriteColorRef(writer, (int16_t)RecGetI32(rule, kRuleColorOffset), true);
  NextTagArgument(writer);
  WritePercent(writer, RecGetI32(rule, kRuleShadeOffset));
  NextTagArgument(writer);
  // The host-6 reader takes the opacity argument too; that host has no
  // opacity, so it is written full.
  WritePercent(writer, VY_HOST == 6 ? 0x10000 : RecGetI32(rule, kRuleOpacityOffset));
  NextTagArgument(writer);
  if (nowFlags & modeBits) Put(writer, 'T');
  WriteMeasure(writer, RecGetI32(rule, kRuleLeftOffset), 100);
  NextTagArgument(writer);
  WriteMeasure(writer, RecGetI32(rule, kRuleRightOffset), 100);
  NextTagArgument(writer);
  if (nowFlags & percentFlag) {
    WritePercent(writer, RecGetI32(rule, kRuleOffsetOffset));
    Put(writer, '%');
  } else {
    WriteMeasure(writer, RecGetI32(rule, kRuleOffsetOffset), 100);
  }
  Put(writer, ')');
  CloseTagItem(writer);
}

// The stops of a tab list (the handle's bytes), and their count.
const uint8_t* TabStops(const TabList* list, int32_t* outCount) {
  int32_t count = RecGetU16(list->bytes, kTabListCountOffset);
  HostHandle handle = RecGetU32(list->bytes, kTabListHandleOffset);
  if (count <= 0 || !handle) {
    *outCount = 0;
    return nullptr;
  }
  int32_t held = HostGetHandleSize(handle) / kTabStopSize;
  *outCount = count < held ? count : held;
  return (const uint8_t*)HostGetHandlePointer(handle);
}

void PutTabChar(TagWriter* writer, int32_t c) {
  const UChar one[2] = {(UChar)c, 0};
  WriteUnicodeString(writer, one, false, true);
}

}  // namespace

// ---- style sheets ----------------------------------------------------------------

void WriteParaStyleTag(TagWriter* writer, int32_t paraStyle) {
  Put(writer, '@');
  if (paraStyle == 1) {
    Put(writer, '$');
  } else if (paraStyle != 0) {
    ParaStyleRecord record;
    if (ReadParaStyle(&record, paraStyle, writer->document)) WriteStyleName(writer, record.bytes);
  }
  Put(writer, ':');
}

void WriteCharStyleTag(TagWriter* writer, int32_t charStyle, int32_t paraStyle) {
  WriteAscii(writer, "<@");
  if (charStyle == 1) {
    Put(writer, '$');
  } else if (charStyle == -2) {
    WriteAscii(writer, "$p");
  } else if (charStyle != 0) {
    ParaStyleRecord para;
    CharStyleRecord record;
    if (paraStyle != 0 && ReadParaStyle(&para, paraStyle, writer->document) &&
        RecGetI32(para.bytes, kParaStyleCharStyleOffset) == charStyle) {
      WriteAscii(writer, "$p");
    } else if (ReadCharStyle(&record, charStyle, writer->document)) {
      WriteStyleName(writer, record.bytes);
    }
  }
  Put(writer, '>');
}

// ---- character attributes ----------------------------------------------------------

namespace {
bool SameNameIgnoringCase(const char* a, const char* b) {
  auto fold = [](char ch) { return ch >= 'A' && ch <= 'Z' ? (char)(ch - 'A' + 'a') : ch; };
  for (; *a && *b; a++, b++)
    if (fold(*a) != fold(*b)) return false;
  return *a == *b;
}
}  // namespace

bool FindFontAlternateName(int16_t fontId, char* outName) {
  outName[0] = 0;
  int32_t list = 0, context = 0;
  if (HostGetFontList(&list) != 0 || HostGetFontNameContext(list, &context) != 0) return false;
  uint8_t entry[kFontEntrySize];
  auto nameAt = [&](int offset, char* out) {
    std::memcpy(out, entry + offset, kFontEntryNameBytes);
    out[kFontEntryNameBytes - 1] = 0;  // the host's terminator is not trusted
  };
  char primary[kFontEntryNameBytes] = "";
  for (int32_t i = 0; HostGetFontListEntry(list, context, i, entry, kFontEntrySize) == 0; i++)
    if (RecGetI16(entry, kFontEntryIdOffset) == fontId) {
      nameAt(kFontEntryPrimaryOffset, primary);
      break;
    }
  if (!primary[0]) return false;
  for (int32_t i = 0; HostGetFontListEntry(list, context, i, entry, kFontEntrySize) == 0; i++) {
    const uint8_t* c = entry + kFontEntryCodesOffset;
    if (c[0] == c[1] || c[1] == c[2] || c[2] == c[3]) continue;
    for (int k = 0; k < 3; k++) {
      char form[kFontEntryNameBytes];
      nameAt(FontEntryFormOffset(k), form);
      if (SameNameIgnoringCase(form, primary)) {
        nameAt(kFontEntryPrimaryOffset, outName);
        return true;
      }
    }
  }
  return false;
}

void WriteCharAttributes(TagWriter* writer, const CharAttributes* now, const CharAttributes* before,
                         bool havePrevious) {
  const uint8_t* n = now->bytes;
  const uint8_t* b = havePrevious ? before->bytes : nullptr;
  auto changed = [&](int offset, int width) { return !havePrevious || Differs(n, b, offset, width); };

  WriteStyleLetters(writer, RecGetU16(n, kCharStyleBitsOffset),
                    havePrevious ? RecGetU16(b, kCharStyleBitsOffset) : 0, havePrevious);
  if (changed(kCharShadeOffset, 4)) PercentItem(writer, "s", RecGetI32(n, kCharShadeOffset));
  if constexpr (VY_HOST != 6) {
    if (changed(kCharPValueOffset, 4)) PercentItem(writer, "p", RecGetI32(n, kCharPValueOffset));
  }
  if (changed(kCharTrackOffset, 4)) MeasureItem(writer, "t", RecGetI32(n, kCharTrackOffset));
  bool vertical = (RecGetU16(n, kCharFlagsOffset) & kCharVerticalScale) != 0;
  if (changed(kCharScaleOffset, 4) ||
      (havePrevious && vertical != ((RecGetU16(b, kCharFlagsOffset) & kCharVerticalScale) != 0)))
    PercentItem(writer, vertical ? "y" : "h", RecGetI32(n, kCharScaleOffset));
  if (changed(kCharSizeOffset, 4)) MeasureItem(writer, "z", RecGetI32(n, kCharSizeOffset));
  if (changed(kCharKernOffset, 4)) MeasureItem(writer, "k", RecGetI32(n, kCharKernOffset));
  if (changed(kCharShiftOffset, 4)) {
    // Kept as a ratio of the size, written in points; negated in 64 bits so
    // the most negative product does not overflow.
    int64_t points = -(int64_t)HostFixedMultiply(RecGetI32(n, kCharShiftOffset),
                                                 RecGetI32(n, kCharSizeOffset));
    MeasureItem(writer, "b", (Fixed)(points > INT32_MAX ? INT32_MAX : points));
  }
  if (changed(kCharColorOffset, 2)) {
    Item(writer, "c");
    WriteColorRef(writer, (int16_t)RecGetU16(n, kCharColorOffset), true);
    CloseTagItem(writer);
  }
  if (changed(kCharFontOffset, 2)) WriteFontItems(writer, RecGetU16(n, kCharFontOffset));
  if constexpr (VY_HOST != 6) {
    if (changed(kCharNOffset, 1)) {
      Item(writer, "n");
      WriteDecimal(writer, RecGetU8(n, kCharNOffset));
      CloseTagItem(writer);
    }
#if VY_HOST != 6
    WriteFeatureItem(writer, now, havePrevious ? before : nullptr);
#endif
    if (!havePrevious || ((RecGetU16(n, kCharGOffset) ^ RecGetU16(b, kCharGOffset)) & 0x3)) {
      Item(writer, "G");
      WriteDecimal(writer, RecGetU16(n, kCharGOffset) & 0x3);
      CloseTagItem(writer);
    }
  }
}

int32_t MergeFeatureLists(uint32_t* now, int32_t nowCount, const uint32_t* before,
                          int32_t beforeCount, int32_t capacity) {
  if (nowCount > capacity) nowCount = capacity;
  if (nowCount < 0) nowCount = 0;
  if (beforeCount < 0) beforeCount = 0;
  // Merged from a copy: the result is written over the new list.
  uint32_t scratch[kWriterFeatureMax];
  if (nowCount > kWriterFeatureMax) nowCount = kWriterFeatureMax;
  std::memcpy(scratch, now, (size_t)nowCount * sizeof(uint32_t));
  auto has = [](const uint32_t* list, int32_t count, uint32_t code) {
    for (int32_t i = 0; i < count; i++)
      if (list[i] == code) return true;
    return false;
  };
  int32_t count = 0;
  for (int32_t i = 0; i < nowCount && count < capacity; i++)
    if (!has(before, beforeCount, scratch[i])) now[count++] = scratch[i];
  for (int32_t i = 0; i < beforeCount && count < capacity; i++)
    if (!has(scratch, nowCount, before[i])) now[count++] = before[i];
  return count;
}

// ---- paragraph attributes ------------------------------------------------------------

bool GetHJName(UChar* out, int32_t hjValue, HostDocument document) {
  out[0] = 0;
  uint8_t record[kHyphJustRecordSize];
  if (hjValue < 0 || hjValue > INT16_MAX || !GetHyphJustByIndex(record, (int16_t)hjValue, document))
    return false;
  GetStyleSheetUName(record, out);
  return true;
}

void GetLineStyleName(UChar* out, int32_t lineStyle, HostDocument document) {
  // A style the document does not list has no name: the reader keeps its own.
  (void)GetListEntryNameById(out, kNameUnits, DOCLIST_LINE_STYLES, lineStyle, document);
}

void WriteParaAttributes(TagWriter* writer, const ParaAttributes* now, const ParaAttributes* before,
                         bool havePrevious) {
  const uint8_t* n = now->bytes;
  const uint8_t* b = havePrevious ? before->bytes : nullptr;
  auto changed = [&](int offset, int width) { return !havePrevious || Differs(n, b, offset, width); };
  uint16_t flags = RecGetU16(n, kParaFlagsOffset);
  uint16_t oldFlags = havePrevious ? RecGetU16(b, kParaFlagsOffset) : (uint16_t)~flags;
  auto flagChanged = [&](uint16_t mask) { return ((flags ^ oldFlags) & mask) != 0; };

  if (changed(kParaAlignOffset, 2)) {
    static const char* const kAlign[] = {"*L", "*C", "*R", "*J", "*F"};
    uint16_t align = RecGetU16(n, kParaAlignOffset);
    // An alignment without a tag is left out: an empty item would be "<>".
    if (align < 5) {
      Item(writer, kAlign[align]);
      CloseTagItem(writer);
    }
  }
  if (changed(kParaHJOffset, 4)) {
    UChar name[kNameUnits];
    if (GetHJName(name, RecGetI32(n, kParaHJOffset), writer->document)) {
      Item(writer, "*h");
      WriteUnicodeString(writer, name, true, true);
      CloseTagItem(writer);
    }
  }
  if (flagChanged(PARAFLAG_KEEP_WITH_NEXT)) {
    Item(writer, flags & PARAFLAG_KEEP_WITH_NEXT ? "*kn1" : "*kn0");
    CloseTagItem(writer);
  }
  if (flagChanged(PARAFLAG_KEEP_TOGETHER | PARAFLAG_KEEP_ALL_LINES) ||
      (!(flags & PARAFLAG_KEEP_ALL_LINES) && (flags & PARAFLAG_KEEP_TOGETHER) &&
       (changed(kParaKeepStartOffset, 1) || changed(kParaKeepEndOffset, 1)))) {
    if (flags & PARAFLAG_KEEP_TOGETHER) {
      Item(writer, "*kt(");
      if (flags & PARAFLAG_KEEP_ALL_LINES) {
        Put(writer, 'A');
      } else {
        WriteDecimal(writer, RecGetU8(n, kParaKeepStartOffset));
        Put(writer, ',');
        WriteDecimal(writer, RecGetU8(n, kParaKeepEndOffset));
      }
      Put(writer, ')');
    } else {
      Item(writer, "*kt0");
    }
    CloseTagItem(writer);
  }
  WriteRuleItem(writer, "*ra", now, before, havePrevious, PARAFLAG_RULE_ABOVE,
                PARAFLAG_RULE_ABOVE_MODE, PARAFLAG_RULE_ABOVE_PERCENT, kParaRuleAboveOffset);
  WriteRuleItem(writer, "*rb", now, before, havePrevious, PARAFLAG_RULE_BELOW,
                PARAFLAG_RULE_BELOW_MODE, PARAFLAG_RULE_BELOW_PERCENT, kParaRuleBelowOffset);
  if (changed(kParaDropLinesOffset, 2)) {
    int32_t lines = RecGetU8(n, kParaDropLinesOffset);
    if (lines > 0) {
      Item(writer, "*d(");
      WriteDecimal(writer, RecGetU8(n, kParaDropCharsOffset));
      Put(writer, ',');
      WriteDecimal(writer, lines);
      Put(writer, ')');
    } else {
      Item(writer, "*d0");
    }
    CloseTagItem(writer);
  }
  if (flagChanged(PARAFLAG_INCREMENTAL_LEADING | PARAFLAG_LOCK_TO_GRID) ||
      changed(kParaLeftIndentOffset, 24)) {
    Item(writer, "*p(");
    writer->argCount = 0;
    for (int offset : {kParaLeftIndentOffset, kParaFirstIndentOffset, kParaRightIndentOffset,
                       kParaLeadingOffset, kParaSpaceBeforeOffset, kParaSpaceAfterOffset}) {
      NextTagArgument(writer);
      if (offset == kParaLeadingOffset && (flags & PARAFLAG_INCREMENTAL_LEADING)) Put(writer, '+');
      WriteMeasure(writer, RecGetI32(n, offset), 100);
    }
    NextTagArgument(writer);
    Put(writer, flags & PARAFLAG_LOCK_TO_GRID ? 'G' : 'g');
    Put(writer, ')');
    CloseTagItem(writer);
  }
}

// ---- tabs ------------------------------------------------------------------------------

void WriteTabStops(TagWriter* writer, const TabList* now, const TabList* before, bool havePrevious) {
  int32_t count = 0;
  int32_t beforeCount = 0;
  HostHandle handle = RecGetU32(now->bytes, kTabListHandleOffset);
  if (handle) (void)HostLockHandle(handle);  // kept still while read; TabStops reads through the pointer
  const uint8_t* stops = TabStops(now, &count);
  const uint8_t* beforeStops = havePrevious ? TabStops(before, &beforeCount) : nullptr;
  bool same = havePrevious
                  ? count == beforeCount &&
                        (count == 0 ||
                         std::memcmp(stops, beforeStops, (size_t)count * kTabStopSize) == 0)
                  : count == 0;
  if (!same) {
    writer->argCount = 0;
    OpenTagItem(writer);
    if (count == 0) {
      // The reader's form for no tabs: an entry at 0 would stay a tab.
      WriteAscii(writer, "*t0");
    } else {
      WriteAscii(writer, "*t(");
      for (int32_t i = 0; i < count; i++) {
        TabStopFields stop;
        ReadTabStop(stops + i * kTabStopSize, &stop);
        int32_t alignChar = stop.alignChar, leadFill = stop.firstLeader;
        NextTagArgument(writer);
        WriteMeasure(writer, stop.position, 100);
        NextTagArgument(writer);
        int32_t align = stop.alignment;
        if (align == 3 && alignChar == 1) {
          Put(writer, '4');
        } else if (align == 3 && alignChar == 2) {
          Put(writer, '5');
        } else if (align == 3) {
          Put(writer, '"');
          PutTabChar(writer, alignChar < 0x20 ? '?' : alignChar);
          Put(writer, '"');
        } else {
          WriteDecimal(writer, align);
        }
        NextTagArgument(writer);
        int32_t fill = stop.leader;
        if (fill < 0x20) fill = ' ';
        Put(writer, '"');
        if (leadFill != 0) {
          // A leading fill the tags cannot carry is the nearest they can: a space.
          Put(writer, '2');
          PutTabChar(writer, leadFill < 0x20 ? ' ' : leadFill);
          PutTabChar(writer, fill);
        } else {
          Put(writer, '1');
          PutTabChar(writer, fill);
          PutTabChar(writer, fill);
        }
        Put(writer, '"');
      }
      Put(writer, ')');
    }
    CloseTagItem(writer);
  }
  if (handle) HostUnlockHandle(handle);
}
