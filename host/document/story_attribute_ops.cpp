// Host operations on a story's attributes: text inserted with a character
// record, character attributes set on the selection, paragraph attributes
// and tab stops, reading runs and paragraphs back, the index service, list
// name comparison and the last master page.
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/document/model.h"
#include "host/ui/interface.h"
#include "support/attribute_records.h"
#include "support/record.h"

namespace vyhost {
using namespace doc;

namespace {

// Translates between the host's byte records and the story model, where attributes are interned in
// a table of the document and runs hold indexes into it. Setting calls check the ids, ranges and
// record sizes they are given, turn ids into names and rewrite runs or paragraphs; reading calls
// turn names back into ids and work out where a run or paragraph ends. The index service is
// reached in order: get its interface id, acquire its table, then pass that table to each entry
// call. Misuse is recorded and answered with an error or zero.
constexpr int32_t kIndexInterfaceId = 0x494E4400;  // "IND"
constexpr uint32_t kIndexTableMagic = 0x494E4454;

// Indexed by colour id and used in both directions. A null entry is an id without a fixed name,
// which then falls through to the numbered form.
const char16_t* const kFixedColours[8] = {u"White", u"Black", nullptr, nullptr,
                                          nullptr, u"Cyan",  u"Magenta", u"Yellow"};

// The document's own colour table comes first, then the fixed names. An id that neither knows
// becomes a numbered name, so 300 turns into "#300" and ColourIdOfName can turn it back into 300.
std::string ColourName(HostDocument doc, int32_t id) {
  std::u16string name = ColorNameOfId((int32_t)doc, id);
  if (name.empty() && id >= 0 && id < 8 && kFixedColours[id]) name = kFixedColours[id];
  if (name.empty()) return "#" + std::to_string(id);
  return ToUtf8(name);
}

// Attributes keep fonts and colours by name and records by id: every run
// read converts them. The ids found are kept until the tables change.
struct IdMemo {
  uint32_t generation = 0;
  std::map<std::pair<HostDocument, std::string>, int32_t> ids;
  // The memo is emptied as soon as the tables' generation differs from the one it was filled
  // under. New ids are stored only after a call to Find, so they belong to the current generation.
  // The pointer is good until the memo is next emptied.
  int32_t* Find(HostDocument doc, const std::string& name) {
    if (generation != FontColorTablesGeneration()) {
      ids.clear();
      generation = FontColorTablesGeneration();
    }
    auto it = ids.find({doc, name});
    return it == ids.end() ? nullptr : &it->second;
  }
};
// Fonts and colours have separate memos, so a font and a colour of the same name cannot be
// confused.
IdMemo gFontIds, gColourIds;

int32_t ColourIdOfName(HostDocument doc, const std::string& name);

int32_t ColourId(HostDocument doc, const std::string& name) {
  if (int32_t* id = gColourIds.Find(doc, name)) return *id;
  // The fallback answer is remembered too, so an unknown name is searched for once per generation
  // of the tables.
  return gColourIds.ids[{doc, name}] = ColourIdOfName(doc, name);
}

// Tries the sources in the order ColourName uses, so that a name made from an id leads back to it.
// The numbered form needs at least one character after the "#". A name that matches nothing gets
// id 1, which is Black among the fixed colours.
int32_t ColourIdOfName(HostDocument doc, const std::string& name) {
  std::u16string u = FromUtf8(name);
  int32_t id = ColorIdOfName((int32_t)doc, u);
  if (id >= 0) return id;
  for (int32_t k = 0; k < 8; k++)
    if (kFixedColours[k] && u == kFixedColours[k]) return k;
  if (name.size() > 1 && name[0] == '#') return std::atoi(name.c_str() + 1);
  return 1;
}

std::string FontName(int32_t id) {
  std::u16string name = FontNameOfId(id);
  if (!name.empty()) return ToUtf8(name);
  // Font 0 without a table entry reads as the default font of CharAttrs; other unknown ids keep
  // their number in the name, as "#12" for 12.
  return id == 0 ? CharAttrs{}.font : "#" + std::to_string(id);
}

int32_t FontId(const std::string& name) {
  // A numbered name carries its id in itself and needs neither table nor memo.
  if (name.size() > 1 && name[0] == '#') return std::atoi(name.c_str() + 1);
  // Font ids do not depend on a document, so they are stored under kNoDocument.
  if (int32_t* id = gFontIds.Find(kNoDocument, name)) return *id;
  return gFontIds.ids[{kNoDocument, name}] = FontIdOfName(FromUtf8(name));
}

// The stand-in keeps a record's OpenType features as a bit set of its
// feature table, in bytes the shared layout leaves to the host.
constexpr int kCharFeaturesOffset = 44;

// Two record sizes are accepted. The size must pass here before a record is read or written,
// because the conversions below do not check it themselves.
bool CharRecordSizeOk(int32_t size) {
  return size == kCharAttributesSize8 || size == kCharAttributesSizeOld;
}
bool ParaRecordSizeOk(int32_t size) {
  return size == kParaAttributesSize8 || size == kParaAttributesSizeOld;
}

// The character style is not part of the record, so a.style keeps its default here and the caller
// fills it in. The document is needed to turn the colour id into a name.
CharAttrs CharFromRecord(HostDocument doc, const uint8_t* r) {
  CharAttrs a;
  a.font = FontName(RecGetU16(r, kCharFontOffset));
  a.face = RecGetU16(r, kCharStyleBitsOffset);
  a.size = RecGetI32(r, kCharSizeOffset);
  a.hscale = RecGetI32(r, kCharScaleOffset);
  uint16_t flags = RecGetU16(r, kCharFlagsOffset);
  a.vertical = (flags & kCharVerticalScale) != 0;
  // The small value lies two bits up in the flags word, beside the vertical flag. CharToRecord
  // shifts it the other way, so a 5 is moved up to 20 before the mask.
  a.value3 = (flags & kCharValue3Mask) >> 2;
  a.colour = ColourName(doc, RecGetU16(r, kCharColorOffset));
  a.kern = RecGetI32(r, kCharKernOffset);
  a.track = RecGetI32(r, kCharTrackOffset);
  a.shift = RecGetI32(r, kCharShiftOffset);
  a.pageKind = RecGetI32(r, kCharPageNumberOffset);
  a.shade = RecGetI32(r, kCharShadeOffset);
  a.features = RecGetU32(r, kCharFeaturesOffset);
  return a;
}

void CharToRecord(HostDocument doc, const CharAttrs& a, uint8_t* r, int32_t size) {
  // Clearing first gives a defined zero to the bytes no field below covers.
  std::memset(r, 0, size);
  RecPutU16(r, kCharFontOffset, (uint16_t)FontId(a.font));
  RecPutU16(r, kCharStyleBitsOffset, (uint16_t)a.face);
  RecPutI32(r, kCharSizeOffset, a.size);
  RecPutI32(r, kCharScaleOffset, a.hscale);
  RecPutU16(r, kCharFlagsOffset, (uint16_t)((a.vertical ? kCharVerticalScale : 0) | ((a.value3 << 2) & kCharValue3Mask)));
  RecPutU16(r, kCharColorOffset, (uint16_t)ColourId(doc, a.colour));
  RecPutI32(r, kCharKernOffset, a.kern);
  RecPutI32(r, kCharTrackOffset, a.track);
  RecPutI32(r, kCharShiftOffset, a.shift);
  RecPutI32(r, kCharPageNumberOffset, a.pageKind);
  RecPutI32(r, kCharShadeOffset, a.shade);
  RecPutU32(r, kCharFeaturesOffset, a.features);
}

// Writes into an existing paragraph and leaves its style and tabs alone, as those come from
// outside the record.
void ParaFromRecord(const uint8_t* r, ParaAttrs* p) {
  p->align = RecGetU16(r, kParaAlignOffset);
  p->keepWithNext = (RecGetU16(r, kParaFlagsOffset) & kParaKeepWithNext) != 0;
  p->hj = RecGetI32(r, kParaHJOffset);
  p->leftIndent = RecGetI32(r, kParaLeftIndentOffset);
  p->firstIndent = RecGetI32(r, kParaFirstIndentOffset);
  p->rightIndent = RecGetI32(r, kParaRightIndentOffset);
  p->leading = RecGetI32(r, kParaLeadingOffset);
  p->spaceBefore = RecGetI32(r, kParaSpaceBeforeOffset);
  p->spaceAfter = RecGetI32(r, kParaSpaceAfterOffset);
}

void ParaToRecord(const ParaAttrs& p, uint8_t* r, int32_t size) {
  std::memset(r, 0, size);
  RecPutU16(r, kParaAlignOffset, (uint16_t)p.align);
  // Keep-with-next is the one paragraph flag carried over; the other bits of the word read back as
  // zero.
  RecPutU16(r, kParaFlagsOffset, p.keepWithNext ? kParaKeepWithNext : 0);
  RecPutI32(r, kParaHJOffset, p.hj);
  RecPutI32(r, kParaLeftIndentOffset, p.leftIndent);
  RecPutI32(r, kParaFirstIndentOffset, p.firstIndent);
  RecPutI32(r, kParaRightIndentOffset, p.rightIndent);
  RecPutI32(r, kParaLeadingOffset, p.leading);
  RecPutI32(r, kParaSpaceBeforeOffset, p.spaceBefore);
  RecPutI32(r, kParaSpaceAfterOffset, p.spaceAfter);
}

std::vector<TabStop> TabsOfHandle(HostHandle tabs) {
  // No handle means an empty list, which removes the tab stops of the paragraphs it is then
  // applied to. The handle itself is not released here.
  if (!tabs) return {};
  return TabStopsFromBytes((const uint8_t*)HostGetHandlePointer(tabs), HostGetHandleSize(tabs));
}

// The paragraph index range [first, last] that [start, end] touches.
void ParagraphSpan(const Story& s, int32_t start, int32_t end, int32_t* first, int32_t* last) {
  *first = ParagraphAt(s, start);
  *last = ParagraphAt(s, end > start ? end - 1 : start);
}

// Sets one attribute of the attributes a and says whether it knew the id.
bool SetCharValue(HostDocument doc, CharAttrs& a, int32_t id, int32_t value) {
  switch (id) {
    case CHARATTR_FONT: a.font = FontName(value); return true;
    // A value other than zero toggles bits: face 3 with value 1 gives 2, and the same call again
    // gives 3.
    case CHARATTR_STYLE_BITS: a.face = value == 0 ? 0 : a.face ^ value; return true;  // 0 resets
    case CHARATTR_SIZE: a.size = value; return true;
    // Both scales share one number and the flag says which axis it is for, so setting one replaces
    // the other.
    case CHARATTR_HSCALE: a.hscale = value; a.vertical = false; return true;
    case CHARATTR_VSCALE: a.hscale = value; a.vertical = true; return true;
    case CHARATTR_COLOR: a.colour = ColourName(doc, value); return true;
    // Kept to three bits, so 9 becomes 1.
    case CHARATTR_VALUE3: a.value3 = value & 7; return true;
    case CHARATTR_SHADE: a.shade = value; return true;
    case CHARATTR_KERN: a.kern = value; return true;
    case CHARATTR_TRACK: a.track = value; return true;
    case CHARATTR_SHIFT: a.shift = value; return true;
    case CHARATTR_PAGE_NUMBER: a.pageKind = value; return true;
    case CHARATTR_CHAR_STYLE: a.style = value; return true;
  }
  return false;
}

}  // namespace

// Strings are ordered by their UTF-16 units, without regard to language or case: "Z" comes before
// "a". A string that cannot be read is an error rather than an empty text.
OSErr HostCompareStrings(HostString a, HostString b, int32_t* outOrder) {
  std::u16string x, y;
  if (!outOrder) return kParamErr;
  if (!StringText(a, &x) || !StringText(b, &y)) {
    RecordMisuse("comparison of a stale or unknown string");
    return kParamErr;
  }
  *outOrder = x == y ? 0 : (x < y ? -1 : 1);
  return 0;
}

int16_t HostGetLastMasterPageIndex(HostDocument document) {
  Document* d = DocumentFor(document, "last master page query");
  // The index is the number of masters plus two, so three masters give 5. An unknown document
  // gives 0.
  return d ? (int16_t)(d->masters.size() + 2) : 0;
}

// The buffer at charRecord must be two bytes longer than recordSize, as the character style
// follows the record. Without a record the units are inserted with attribute index -1.
OSErr HostInsertStoryText(HostStory storyId, int32_t position, int32_t count, const char16_t* units,
                          const uint8_t* charRecord, int32_t recordSize) {
  Story* s = StoryFor(storyId, "text insertion");
  if (!s || count < 0 || (count > 0 && !units)) return kParamErr;
  Document* d = FindDocument(s->doc);
  int32_t attr = -1;
  if (charRecord) {
    if (!CharRecordSizeOk(recordSize)) {
      RecordMisuse("text insertion with a character record of " + std::to_string(recordSize) + " bytes");
      return kParamErr;
    }
    // Runs mostly repeat a few records: each is decoded once.
    std::string_view key((const char*)charRecord, recordSize + 2);
    // The key spans the record and the style behind it, so equal records with different styles
    // stay apart. The memo belongs to the document, which the colour names and the attribute
    // indexes depend on.
    auto known = d->recordAttrs.find(key);
    if (known != d->recordAttrs.end()) {
      attr = known->second;
    } else {
      CharAttrs a = CharFromRecord(s->doc, charRecord);
      a.style = RecGetI16(charRecord, recordSize);
      attr = InternAttrs(*d, a);
      // The key is copied into the map because the view points into the caller's buffer.
      d->recordAttrs.emplace(std::string(key), attr);
    }
  }
  if (!InsertUnits(*d, *s, position, units, count, attr, "text insertion"))
    return kParamErr;
  return 0;
}

// Attribute ids arrive negated, so each use flips the sign. An empty selection changes what is
// typed next, a range changes its runs.
OSErr HostSetCharAttribute(HostStory storyId, int32_t attribute, int32_t value) {
  Story* s = StoryFor(storyId, "character attribute setting");
  if (!s) return kParamErr;
  // Attribute 11 (in either sign) is a host flag of the typing attributes
  // that marks inserted link spacers; the stand-in accepts it and does not
  // model it.
  if (attribute == 11 || attribute == -11) return 0;
  // Logged before the id is checked, so an unknown attribute shows up among the calls as well.
  AttributeCalls().push_back("char " + std::to_string(-attribute) + " " + std::to_string(value));
  Document* d = FindDocument(s->doc);
  // The id is tried on a throwaway set of attributes first; an unknown one then fails before the
  // story or the table is touched.
  CharAttrs probe;
  if (!SetCharValue(s->doc, probe, -attribute, value)) {
    RecordMisuse("character attribute " + std::to_string(attribute) + " is none the host knows");
    return kParamErr;
  }
  if (s->selStart == s->selEnd) {
    // Typing continues the character before the caret, or the first one at the start of the story.
    CharAttrs a = d->attrTable[AttrIndexAt(*s, s->selStart > 0 ? s->selStart - 1 : 0)];
    // Typing attributes already set take over, so several settings in a row add up instead of each
    // starting afresh.
    if (s->typingAttr >= 0) a = d->attrTable[s->typingAttr];
    (void)SetCharValue(s->doc, a, -attribute, value);  // the id was checked above
    s->typingAttr = InternAttrs(*d, a);
    return 0;
  }
  // Every position of the selection gets the value on top of what it has:
  // run by run, so a long story costs its runs and not its length.
  std::vector<AttrRun> runs;
  // Drops empty pieces and joins neighbours of equal attributes, so the new list does not grow
  // when a change makes two runs alike.
  auto emit = [&runs](int32_t from, int32_t to, int32_t attr) {
    if (from >= to) return;
    if (runs.empty() || runs.back().attr != attr) runs.push_back({from, attr});
  };
  int32_t length = s->Length();
  std::vector<AttrRun> old = s->runs;
  // A story without runs is treated as one run over its whole length.
  if (old.empty()) old.push_back({0, AttrIndexAt(*s, 0)});
  old.front().start = 0;  // positions before the first run read as it
  for (size_t k = 0; k < old.size(); k++) {
    int32_t from = old[k].start, to = k + 1 < old.size() ? old[k + 1].start : length;
    int32_t attr = old[k].attr;
    // The part of the run inside the selection. With a run of 0 to 10 and a selection of 3 to 7,
    // the old attributes cover 0 to 3 and 7 to 10 and the changed ones 3 to 7.
    int32_t a = std::max(from, s->selStart), b = std::min(to, s->selEnd);
    if (a >= b) {
      emit(from, to, attr);
      continue;
    }
    // A copy is changed and interned, since other runs may share the table entry.
    CharAttrs changed = d->attrTable[attr];
    (void)SetCharValue(s->doc, changed, -attribute, value);  // the id was checked above
    emit(from, a, attr);
    emit(a, b, InternAttrs(*d, changed));
    emit(b, to, attr);
  }
  s->runs = std::move(runs);
  MarkStale(*s);
  return 0;
}

OSErr HostGetSelectionRange(HostStory storyId, int32_t* outStart, int32_t* outEnd) {
  Story* s = StoryFor(storyId, "selection query");
  if (!s || !outStart || !outEnd) return kParamErr;
  *outStart = s->selStart;
  *outEnd = s->selEnd;
  return 0;
}

// The record has a head of 8 bytes with the paragraph style at byte 4, and the paragraph
// attributes follow. recordSize counts both.
OSErr HostSetParagraphAttributes(HostStory storyId, int32_t start, int32_t end, int32_t selector,
                                 HostHandle tabs, const uint8_t* record, int32_t recordSize) {
  Story* s = StoryFor(storyId, "paragraph attribute setting");
  if (!s) return kParamErr;
  AttributeCalls().push_back("para " + std::to_string(selector));
  if (start < 0 || end < start || end > s->Length()) {
    RecordMisuse("paragraph attribute setting outside the story");
    return kParamErr;
  }
  if (selector != PARASET_ALL && selector != PARASET_TABS) {
    RecordMisuse("paragraph attribute selector " + std::to_string(selector) + " is none the host knows");
    return kParamErr;
  }
  if (selector == PARASET_ALL && (!record || !ParaRecordSizeOk(recordSize - 8))) {
    RecordMisuse("paragraph attribute setting without a record of the host's size");
    return kParamErr;
  }
  // Decoded once and then given to each paragraph in the range.
  std::vector<TabStop> stops = TabsOfHandle(tabs);
  int32_t first, last;
  // The end is exclusive, so a range that stops right after a return does not reach the next
  // paragraph. An empty range still takes the paragraph it stands in.
  ParagraphSpan(*s, start, end, &first, &last);
  for (int32_t p = first; p <= last; p++) {
    ParaAttrs& para = s->paras[p];
    if (selector == PARASET_ALL) {
      para.style = RecGetI32(record, 4);
      ParaFromRecord(record + 8, &para);
    }
    // Tabs are replaced for both selectors: setting all attributes without a tab handle clears
    // them.
    para.tabs = stops;
  }
  MarkStale(*s);
  return 0;
}

OSErr HostGetServiceInterfaceId(const char* service, int32_t* outId) {
  if (!outId) return kParamErr;
  *outId = 0;
  // The name must match exactly, and the service must be offered at the moment of the call.
  if (!service || std::strcmp(service, "IND") != 0 || !IndexServiceOffered()) return kParamErr;
  *outId = kIndexInterfaceId;
  return 0;
}

OSErr HostAcquireServiceTable(int32_t interfaceId, HostHandle* outTable) {
  if (!outTable) return kParamErr;
  *outTable = 0;
  if (interfaceId != kIndexInterfaceId || !IndexServiceOffered()) return kParamErr;
  HostHandle table = HostNewZeroedHandle(8);
  if (!table) return kMemFullErr;
  // The mark in the first four bytes is what IsIndexService looks for later; the other four stay
  // zero.
  RecPutU32((uint8_t*)HostGetHandlePointer(table), 0, kIndexTableMagic);
  *outTable = table;
  return 0;
}

namespace {

bool IsIndexService(HostHandle serviceTable) {
  // The size is tested before the mark is read, so a shorter handle is not read past its end.
  if (serviceTable && HostGetHandleSize(serviceTable) >= 8 &&
      RecGetU32((const uint8_t*)HostGetHandlePointer(serviceTable), 0) == kIndexTableMagic)
    return true;
  RecordMisuse("index entry asked of no index service");
  return false;
}

// Host 6 passes its index texts as 8-bit Windows Latin ending at a zero
// byte or the text's room, the others as a count and UTF-16 units.
bool IndexTextsEightBit() { return HostVersion() == 6; }

// The version decides the layout: in the 8-bit form a text that fills its room needs no ending
// zero, since the search stops at kIndexEntryTextUnits.
std::u16string IndexText(const uint8_t* fields, int offset) {
  if (IndexTextsEightBit())
    return WinLatinToUnicode(std::string((const char*)fields + offset, strnlen((const char*)fields + offset,
                                                                               kIndexEntryTextUnits)));
  // The stored count is capped at the text's room, so a count too large cannot lead the loop
  // beyond the field.
  int32_t n = std::min<int32_t>(RecGetU16(fields, offset), kIndexEntryTextUnits);
  std::u16string text;
  for (int32_t k = 0; k < n; k++) text += (char16_t)RecGetU16(fields, offset + 2 + 2 * k);
  return text;
}

void PutIndexText(uint8_t* fields, int offset, const std::u16string& text) {
  if (IndexTextsEightBit()) {
    std::string bytes, one;  // "?" for what Windows Latin lacks, as host 6 shows it
    // Each unit is converted alone, so one that has no counterpart costs a single "?" and not the
    // whole text.
    for (char16_t unit : text) bytes += UnicodeToWinLatin(std::u16string(1, unit), &one) ? one : "?";
    // One byte is kept back for the ending zero that the copy below includes.
    if (bytes.size() > kIndexEntryTextUnits - 1) bytes.resize(kIndexEntryTextUnits - 1);
    std::memcpy(fields + offset, bytes.c_str(), bytes.size() + 1);
    return;
  }
  // A longer text is cut to the room, and the count written is that of the units kept.
  int32_t n = std::min<int32_t>((int32_t)text.size(), kIndexEntryTextUnits);
  RecPutU16(fields, offset, (uint16_t)n);
  for (int32_t k = 0; k < n; k++) RecPutU16(fields, offset + 2 + 2 * k, text[k]);
}

}  // namespace

// The stand-in's index service keeps the entry with the story and marks its
// place in the text: a range gets a start marker and an entry marker, a
// point one point marker, each with the entry's id. It answers the
// positions it inserted, all at or before the entry's end.
int32_t HostAddIndexEntry(HostHandle serviceTable, const uint8_t* entry, int32_t entrySize) {
  if (!IsIndexService(serviceTable)) return 0;
  const bool eightBit = IndexTextsEightBit();
  // The fields differ in size between the 8-bit and the UTF-16 form, so the smallest size accepted
  // depends on the host version.
  if (!entry || entrySize < kIndexEntryFieldsOffset + IndexFieldsSizeAt(eightBit)) {
    RecordMisuse("index entry of " + std::to_string(entrySize) + " bytes");
    return 0;
  }
  Story* s = StoryFor(RecGetU32(entry, kIndexEntryStoryOffset), "index entry");
  if (!s) return 0;
  int32_t start = RecGetI32(entry, kIndexEntryStartOffset), end = RecGetI32(entry, kIndexEntryEndOffset);
  // Both ends must be real text positions: inserting inside a marker's data would tear the marker
  // apart.
  if (start < 0 || end < start || end > s->Length() || InsideMarkerData(*s, start) || InsideMarkerData(*s, end)) {
    RecordMisuse("index entry outside its story");
    return 0;
  }
  const uint8_t* fields = entry + kIndexEntryFieldsOffset;
  IndexEntry e;
  // New entries go to the end of the list with the last id plus one, starting at 1.
  e.id = s->index.empty() ? 1 : s->index.back().id + 1;
  for (int k = 1; k <= 6; k++) e.texts[k - 1] = IndexText(fields, IndexFieldTextAt(IndexTextsEightBit(), k));
  e.charStyle = RecGetI16(fields, IndexFieldCharStyleAt(eightBit));
  e.scopeKind = (int8_t)fields[IndexFieldScopeKindAt(eightBit)];
  e.scopeValue = RecGetI16(fields, IndexFieldScopeValueAt(eightBit));
  uint8_t id[kObjectMarkerDataBytes];
  RecPutU32(id, 0, (uint32_t)e.id);
  bool point = start == end;
  int32_t inserted = 0;
  // The end is marked first. For a range of 4 to 10, inserting at 10 leaves 4 where it is, while
  // the other order would push the end along.
  for (int32_t at : point ? std::vector<int32_t>{end} : std::vector<int32_t>{end, start}) {
    FourCharCode kind = point ? kIndexPointMarker : at == end ? kIndexEntryMarker : kIndexRangeStartMarker;
    if (HostInsertTextMarker(s->id, at, kind, kObjectMarkerDataBytes, id, 0) != 0) break;
    // A marker takes one position and its data bytes follow it, so a range adds twice what a point
    // does.
    inserted += 1 + kObjectMarkerDataBytes;
  }
  s->index.push_back(e);
  return inserted;
}

// The position must be that of an entry marker or a point marker; the start marker of a range is
// not accepted.
OSErr HostReadIndexEntry(HostHandle serviceTable, HostStory storyId, int32_t position, uint8_t* outRecord,
                         int32_t recordSize) {
  if (!IsIndexService(serviceTable)) return kParamErr;
  const bool eightBit = IndexTextsEightBit();
  const int32_t size = kIndexReadFieldsOffset + IndexFieldsSizeAt(eightBit);
  if (!outRecord || recordSize < size) {
    RecordMisuse("index entry read into " + std::to_string(recordSize) + " bytes");
    return kParamErr;
  }
  const Story* s = StoryFor(storyId, "HostReadIndexEntry");
  const Marker* m = s ? MarkerAt(*s, position) : nullptr;
  if (!m || (m->kind != kIndexEntryMarker && m->kind != kIndexPointMarker)) return kParamErr;
  // The marker's data holds the id under which the entry was stored with the story.
  const IndexEntry* e = FindIndexEntry(*s, ObjectMarkerId(*s, *m));
  if (!e) return kParamErr;
  // Clears the size the host version uses, not the whole of a larger buffer.
  std::memset(outRecord, 0, size);
  RecPutU32(outRecord, 0, storyId);
  RecPutI32(outRecord, 4, position);
  uint8_t* fields = outRecord + kIndexReadFieldsOffset;
  for (int k = 1; k <= 6; k++) PutIndexText(fields, IndexFieldTextAt(IndexTextsEightBit(), k), e->texts[k - 1]);
  RecPutI16(fields, IndexFieldCharStyleAt(eightBit), (int16_t)e->charStyle);
  fields[IndexFieldScopeKindAt(eightBit)] = (uint8_t)(int8_t)e->scopeKind;
  RecPutI16(fields, IndexFieldScopeValueAt(eightBit), (int16_t)e->scopeValue);
  return 0;
}

OSErr HostGetMaxFeatureCount(int32_t* outCount) {
  if (!outCount) return kParamErr;
  *outCount = (int32_t)OpenTypeFeatureTags().size();
  return 0;
}

OSErr HostGetFeatureList(const uint8_t* charRecord, int32_t capacity, int32_t* outCount, uint32_t* outList) {
  if (!charRecord || !outCount || capacity < 0 || (capacity > 0 && !outList)) {
    RecordMisuse("feature list of no record or into no list");
    return kParamErr;
  }
  uint32_t bits = RecGetU32(charRecord, kCharFeaturesOffset);
  const std::vector<uint32_t>& tags = OpenTypeFeatureTags();
  int32_t count = 0;
  // Bit k stands for tag k of the feature table, so bits 5 list the first and the third tag. The
  // count is written after the loop, and a list that is too short leaves it untouched.
  for (size_t k = 0; k < tags.size(); k++)
    if (bits & (1u << k)) {
      if (count >= capacity) return kParamErr;  // the caller asked for less room than the host's count
      outList[count++] = tags[k];
    }
  *outCount = count;
  return 0;
}

OSErr HostSetFeature(uint8_t* charRecord, const uint32_t* list, int32_t count, int32_t off) {
  if (!charRecord || count < 0 || (count > 0 && !list)) {
    RecordMisuse("features set on no record");
    return kParamErr;
  }
  uint32_t bits = RecGetU32(charRecord, kCharFeaturesOffset);
  for (int32_t k = 0; k < count; k++) {
    int32_t bit = OpenTypeFeatureBit(list[k]);
    // A tag the table does not have is skipped without an error, and the rest of the list still
    // applies.
    if (bit < 0) continue;
    // Clearing or setting leaves the other features as they are: taking bit 0 out of 5 leaves 4.
    bits = off ? bits & ~(1u << bit) : bits | (1u << bit);
  }
  RecPutU32(charRecord, kCharFeaturesOffset, bits);
  return 0;
}

void HostSetBlendStyle(int32_t hostBlendId, uint8_t* target) {
  if (!target) {
    RecordMisuse("blend style set on no record");
    return;
  }
  // The low 16 bits of the id go into the first two bytes of the target; the rest of it is not
  // touched.
  RecPutI16(target, 0, (int16_t)hostBlendId);
}

OSErr HostGetCharRunRecord(HostStory storyId, int32_t offset, uint8_t* outRecord, int32_t recordSize,
                           int16_t* outCharStyle, int32_t* outRunEnd) {
  Story* s = StoryFor(storyId, "character run query");
  if (!s || !outRecord || !CharRecordSizeOk(recordSize)) return kParamErr;
  // The end of the story is refused, as no character stands there to have attributes. The
  // paragraph query below does accept it.
  if (offset < 0 || offset >= s->Length()) {
    RecordMisuse("character run query at offset " + std::to_string(offset) + " outside the story");
    return kParamErr;
  }
  const CharAttrs& a = AttrsAt(*FindDocument(s->doc), *s, offset);
  CharToRecord(s->doc, a, outRecord, recordSize);
  // Markers, their data and anchors are runs of their own, their kind where
  // the page-number kind stands: the marker's tag, 0x80 for data, 1 for an
  // anchored item.
  uint8_t kind = s->kinds[offset];
  if (kind == POS_MARKER) {
    // The marker's position is compared with the offset before its kind is used, so another
    // marker's tag is not reported.
    if (const Marker* m = MarkerFrom(*s, offset); m && m->pos == offset)
      RecPutI32(outRecord, kCharPageNumberOffset, (int32_t)m->kind);
  } else if (kind == POS_MARKER_DATA) {
    RecPutI32(outRecord, kCharPageNumberOffset, 0x80);
  } else if (kind == POS_ANCHOR) {
    RecPutI32(outRecord, kCharPageNumberOffset, 1);
  }
  if (outCharStyle) *outCharStyle = (int16_t)a.style;
  if (outRunEnd) {
    // Finds the first run that starts after the offset, which relies on the runs being in order.
    // With runs at 0, 5 and 9, offset 5 ends at 9, and the last run ends with the story.
    auto it = std::upper_bound(s->runs.begin(), s->runs.end(), offset,
                               [](int32_t p, const AttrRun& r) { return p < r.start; });
    int32_t end = it == s->runs.end() ? s->Length() : it->start;
    if (kind == POS_MARKER || kind == POS_ANCHOR) {
      // A marker or an anchor is a run of one position, even where its neighbours share its
      // attributes.
      end = offset + 1;
    } else if (kind == POS_MARKER_DATA) {
      // Data ends at the first position of another kind; lowering the end also stops the loop.
      for (int32_t k = offset + 1; k < end; k++)
        if (s->kinds[k] != kind) end = k;
    } else {
      // Text ends at the next marker or anchor.
      if (const Marker* m = MarkerFrom(*s, offset); m && m->pos < end) end = m->pos;
      // The anchors are kept in order of position, which this binary search needs. It finds the
      // first one at or after the offset.
      auto a = std::lower_bound(s->anchors.begin(), s->anchors.end(), offset,
                                [](const std::pair<int32_t, HostItem>& x, int32_t p) { return x.first < p; });
      if (a != s->anchors.end() && a->first < end) end = a->first;
    }
    *outRunEnd = end;
  }
  return 0;
}

// The offset may equal the story's length, so the last paragraph can be asked for from its end,
// even when it is empty.
OSErr HostGetParagraphRecord(HostStory storyId, int32_t offset, uint8_t* outRecord, int32_t recordSize,
                             int32_t* outParaStyle, HostHandle* outTabs, int32_t* outStart, int32_t* outEnd) {
  Story* s = StoryFor(storyId, "paragraph query");
  if (!s || !outRecord || !ParaRecordSizeOk(recordSize)) return kParamErr;
  if (offset < 0 || offset > s->Length()) {
    RecordMisuse("paragraph query at offset " + std::to_string(offset) + " outside the story");
    return kParamErr;
  }
  const ParaAttrs& p = s->paras[ParagraphAt(*s, offset)];
  ParaToRecord(p, outRecord, recordSize);
  if (outParaStyle) *outParaStyle = p.style;
  if (outTabs) {
    *outTabs = 0;
    // A paragraph without tab stops answers with handle 0 and not with an empty handle.
    if (!p.tabs.empty()) {
      std::vector<uint8_t> bytes = TabStopsToBytes(p.tabs);
      HostHandle h = HostNewHandle((int32_t)bytes.size());
      if (!h) return kMemFullErr;
      std::memcpy(HostGetHandlePointer(h), bytes.data(), bytes.size());
      *outTabs = h;
    }
  }
  // The bounds are found by walking to the nearest returns. A unit counts as a return only where
  // its kind is a character, since marker data can hold the same value. In "ab\rcd\r", offset 4
  // gives 3 to 6.
  int32_t start = offset, end = offset;
  while (start > 0 && !(s->kinds[start - 1] == POS_CHAR && s->units[start - 1] == u'\r')) start--;
  while (end < s->Length() && !(s->kinds[end] == POS_CHAR && s->units[end] == u'\r')) end++;
  // The closing return belongs to the paragraph; the last one may have none and then ends with the
  // story.
  if (end < s->Length()) end++;
  if (outStart) *outStart = start;
  if (outEnd) *outEnd = end;
  return 0;
}

OSErr HostGetStoryUnits(HostStory storyId, int32_t start, int32_t count, char16_t* out) {
  Story* s = StoryFor(storyId, "story text query");
  // The count is compared with what is left after start, because start plus count could overflow.
  // A start past the end leaves a negative rest and is refused as well.
  if (!s || !out || start < 0 || count < 0 || count > s->Length() - start) return kParamErr;
  // Exactly count units are copied, markers and their data included, and no ending zero is added.
  std::memcpy(out, s->units.data() + start, count * sizeof(char16_t));
  return 0;
}

}  // namespace vyhost
