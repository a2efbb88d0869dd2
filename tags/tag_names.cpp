// Name lookups of tagged text: list searches through the host's string
// comparison, the fixed colour letters, the bitmap frame, arrowhead and
// blend tables searched ignoring case.
#include "tags/tag_names.h"

#include <cstring>

#include "support/document_helpers.h"
#include "support/encodings.h"
#include "support/host_interface.h"
#include "support/host_strings.h"
#include "support/record.h"
#include "support/style_records.h"

#if VY_HOST == 6
#include "host6/host6_strings.h"
#endif

namespace {

// Maps the names used in tagged text to host ids and back. Style sheets, H&Js and line styles are
// sought in the document's lists: host 6 is handed a counted string and searches itself, while the
// other builds walk the list in FindListItemByName and compare host strings. Colour and font names
// pass through NameToHostBytes before the host sees them. Bitmap frames, arrowheads and blends
// come from the constant tables here, where a name may be spelled in either case. No state is kept
// between calls, and a failed lookup is told by false, -1 or null.
struct FrameRow {
  const char* name;
  int16_t id;
};
// The ids have gaps (there is no 14, for one), so the table is searched by id as well as by name
// and never indexed by id.
constexpr FrameRow kBitmapFrames[] = {
    {"Yearbook", 5},  {"Certificate", 10}, {"Coupon", 13}, {"Deco Shadow", 15}, {"Deco Plain", 16},
    {"Maze", 17},     {"Ornate", 18},      {"Op Art1", 19}, {"Op Art2", 20},
};
constexpr int kBitmapFrameCount = sizeof kBitmapFrames / sizeof kBitmapFrames[0];

// The position is the index that FindArrowhead answers, "Plain" 0 to "Double" 5, so reordering the
// names changes what an index means. kArrowheadCount has to follow the number of names.
constexpr const char* kArrowheads[] = {"Plain", "Right", "Left", "Right Feathered", "Left Feathered", "Double"};
constexpr int kArrowheadCount = 6;

struct BlendRow {
  const char* name;
  const char* letter;
  int16_t hostId;
};
// The position is the blend index used by the functions below, while hostId is the number kept in
// a host record: "Mid-Linear" is index 2 here and 27672 there.
constexpr BlendRow kBlends[] = {
    {"Solid", "S", 0},           {"Linear", "L", 10000},    {"Mid-Linear", "M", 27672},
    {"Rectangular", "R", 27673}, {"Diamond", "D", 27674},   {"Circular", "C", 27675},
    {"Full Circular", "F", 27676},
};
constexpr int kBlendCount = 7;

struct ColorLetter {
  int32_t letter;
  int16_t id;
};
// Capitals only, because FindColorByName raises a small letter before it compares.
constexpr ColorLetter kFixedColors[] = {{'W', 0}, {'K', 1}, {'C', 5}, {'M', 6}, {'Y', 7}};

#if VY_HOST != 6
constexpr int32_t kNameUnitsMax = 256;

// The name as the host's UTF-16; false when it does not fit.
bool NameToHostUnits(const UChar* name, int32_t length, char16_t* out, int32_t capacity) {
  // An overlong name is refused, not cut, since a cut one could match another entry. No terminator
  // is written; the length travels beside the buffer.
  if (length < 0 || length > capacity) return false;
  for (int32_t i = 0; i < length; i++) out[i] = HostUnitOf(name[i]);
  return true;
}

#endif

// The name as Windows Latin of at most 63 bytes; false when longer.
bool NameToHostBytes(const UChar* name, char* out) {
  int32_t n = UStrLen(name);
  if (n > kHostNameMaxBytes) return false;
  // The conversion appends, so the buffer has to start as an empty string.
  out[0] = 0;
  if (CStringAppendUStr(out, kHostNameMaxBytes + 1, name) != 0) return false;
  // A name of n units must have become exactly n bytes; with any other length it is treated as not
  // convertible.
  return (int32_t)std::strlen(out) == n;
}

#if VY_HOST == 6
// Host 6 looks names up itself, given at most 63 bytes of them.
void CountedName(const UChar* name, uint8_t* counted) {
  // A longer name is cut, so 70 units are looked up by their first 63.
  int32_t n = UStrLen(name);
  (void)SetCountedFromText(counted, 0, n < kHostNameMaxBytes ? n : kHostNameMaxBytes, name);  // always 0
}

// The 1-based number of the style sheet named so in list 1 or 2, 0 for none.
int32_t StyleNumberByName(int16_t kind, const UChar* name, HostDocument document) {
  if (document == kNoDocument) return 0;
  uint8_t counted[kCountedSize];
  CountedName(name, counted);
  // The host counts from 0 and answers a negative number for none; adding 1 frees 0 to mean "not
  // found", so position 2 becomes number 3.
  int16_t position = Host6FindStyleSheetByName((int32_t)document, kind, counted);
  return position < 0 ? 0 : position + 1;
}

bool ListIdByName(int16_t kind, const UChar* name, HostDocument document, int16_t* outId) {
  if (document == kNoDocument) return false;
  uint8_t counted[kCountedSize];
  CountedName(name, counted);
  int32_t id = 0;
  if (Host6FindListIdByName((int32_t)document, kind, counted, &id) != 0) return false;
  if (outId) *outId = (int16_t)id;
  return true;
}
#else
// Answers 0 when the text exceeds 255 bytes or the host makes no string. The caller owns the
// string and has to dispose of it.
HostString HostStringOfBytes(const char* bytes) {
  char16_t units[256];
  int32_t n = (int32_t)std::strlen(bytes), room = n;
  if (n > 255) return 0;
  for (int32_t i = 0; i < n; i++) units[i] = (char16_t)DecodeWinLatinByte((uint8_t)bytes[i]);
  HostString s = 0;
  return HostNewStringFromUnicode(units, room, &s) == 0 ? s : 0;
}

#endif

}  // namespace

char16_t HostUnitOf(UChar unit) {
  int32_t c = UCharCode(unit);
  if constexpr (VY_HOST == 6) {
    // Below 0x80 Windows Latin and UTF-16 agree, so the upper half alone needs decoding: byte 0x97
    // becomes 0x2014, the em dash.
    if (c >= 0x80 && c <= 0xFF) return (char16_t)DecodeWinLatinByte((uint8_t)c);
  }
  return (char16_t)c;
}

#if VY_HOST == 6
bool FindCharStyleByName(uint8_t* outRecord, const UChar* name, HostDocument document, int32_t* outId) {
  int32_t number = StyleNumberByName(DOCLIST_CHAR_STYLES, name, document);
  if (number == 0) return false;
  // The id is stored before the record is read, so it can be set although the function then
  // answers false.
  if (outId) *outId = number;
  return !outRecord || GetCharStyleById(outRecord, (int16_t)number, document);
}

bool FindParaStyleByName(uint8_t* outRecord, const UChar* name, HostDocument document, int32_t* outId) {
  int32_t number = StyleNumberByName(DOCLIST_PARA_STYLES, name, document);
  if (number == 0) return false;
  if (outId) *outId = number;
  return !outRecord || GetParaStyleById(outRecord, (int16_t)number, document);
}

bool FindLineStyleByName(const UChar* name, HostDocument document, int16_t* outId) {
  return ListIdByName(DOCLIST_LINE_STYLES, name, document, outId);
}

bool FindHJByName(const UChar* name, HostDocument document, int16_t* outId) {
  return ListIdByName(DOCLIST_HYPH_JUST, name, document, outId);
}
#else
// The first entry that compares equal wins. The name is measured by length, not by a terminator,
// and the outputs are written only on a match. A failing host call for the lists or their count
// ends as "not found".
bool FindListItemByName(int32_t* outId, int16_t* outIndex, int16_t kind, const UChar* name, int32_t length,
                        HostDocument document) {
  char16_t units[kNameUnitsMax];
  if (document == kNoDocument || !NameToHostUnits(name, length, units, kNameUnitsMax)) return false;
  HostString wanted = 0;
  if (HostNewStringFromUnicode(units, length, &wanted) != 0 || !wanted) return false;
  bool found = false;
  HostDocLists lists = 0;
  int32_t count = 0;
  if (HostGetDocumentLists(document, &lists) == 0 && HostCountDocListEntries(lists, kind, &count) == 0) {
    for (int32_t index = 0; index < count && !found; index++) {
      int32_t id = 0;
      HostString entry = 0;
      // An entry whose id or name cannot be read is passed over, so it does not hide later ones.
      if (HostGetListEntryId(lists, kind, index, &id) != 0) continue;
      if (HostGetListEntryName(lists, kind, index, &entry) != 0 || !entry) continue;
      // Starts as "different", so a comparison that leaves it unwritten is no match.
      int32_t order = 1;
      if (HostCompareStrings(wanted, entry, &order) == 0 && order == 0) {
        found = true;
        if (outId) *outId = id;
        if (outIndex) *outIndex = (int16_t)index;
      }
      // Each name fetched in the loop is owned here and released, matched or not; the wanted
      // string follows after the loop.
      HostDisposeString(entry);
    }
  }
  HostDisposeString(wanted);
  return found;
}

bool FindCharStyleByName(uint8_t* outRecord, const UChar* name, HostDocument document, int32_t* outId) {
  int32_t id = 0;
  if (!FindListItemByName(&id, nullptr, DOCLIST_CHAR_STYLES, name, UStrLen(name), document)) return false;
  if (outId) *outId = id;
  return !outRecord || GetCharStyleById(outRecord, (int16_t)id, document);
}

bool FindParaStyleByName(uint8_t* outRecord, const UChar* name, HostDocument document, int32_t* outId) {
  int32_t id = 0;
  if (!FindListItemByName(&id, nullptr, DOCLIST_PARA_STYLES, name, UStrLen(name), document)) return false;
  if (outId) *outId = id;
  return !outRecord || GetParaStyleById(outRecord, (int16_t)id, document);
}

bool FindLineStyleByName(const UChar* name, HostDocument document, int16_t* outId) {
  int32_t id = 0;
  if (!FindListItemByName(&id, nullptr, DOCLIST_LINE_STYLES, name, UStrLen(name), document)) return false;
  if (outId) *outId = (int16_t)id;
  return true;
}

bool FindHJByName(const UChar* name, HostDocument document, int16_t* outId) {
  int32_t id = 0;
  if (!FindListItemByName(&id, nullptr, DOCLIST_HYPH_JUST, name, UStrLen(name), document)) return false;
  if (outId) *outId = (int16_t)id;
  return true;
}

#endif

// The document's line styles come first, so one called "Maze" answers {0, its id}; without it the
// bitmap table answers {1, 17}.
bool FindFrameStyle(const UChar* name, HostDocument document, FrameStyleRef* outRef) {
  int16_t id = 0;
  if (FindLineStyleByName(name, document, &id)) {
    if (outRef) *outRef = FrameStyleRef{0, id};
    return true;
  }
  for (int k = kBitmapFrameCount - 1; k >= 0; k--)
    if (UStrCompareCStringNoCase(name, kBitmapFrames[k].name) == 0) {
      if (outRef) *outRef = FrameStyleRef{1, kBitmapFrames[k].id};
      return true;
    }
  return false;
}

// Takes bitmap frame ids alone. A line style may carry the same number, so check the bitmap field
// of a FrameStyleRef before asking.
bool GetFrameStyleName(char* outName, int16_t frameId) {
  for (int k = kBitmapFrameCount - 1; k >= 0; k--)
    if (kBitmapFrames[k].id == frameId) {
      if (outName) std::strcpy(outName, kBitmapFrames[k].name);
      return true;
    }
  return false;
}

const char* GetArrowheadName(int32_t index) {
  return index >= 0 && index < kArrowheadCount ? kArrowheads[index] : nullptr;
}

bool FindArrowhead(const UChar* name, uint8_t* outIndex) {
  // An empty name means the first arrowhead, "Plain", and counts as found.
  if (!name[0]) {
    *outIndex = 0;
    return true;
  }
  for (int k = kArrowheadCount - 1; k >= 0; k--)
    if (UStrCompareCStringNoCase(name, kArrowheads[k]) == 0) {
      *outIndex = (uint8_t)k;
      return true;
    }
  return false;
}

// The full name and the one-letter form are equal in standing: "Mid-Linear" and "m" both answer 2.
int16_t FindBlendStyle(const UChar* name) {
  for (int k = 0; k < kBlendCount; k++)
    if (UStrCompareCStringNoCase(name, kBlends[k].name) == 0 ||
        UStrCompareCStringNoCase(name, kBlends[k].letter) == 0)
      return (int16_t)k;
  return -1;
}

// The reverse of SetBoxBlend: the record's first 16-bit word is matched against hostId, so 27673
// answers 3.
int16_t BlendIndexFromHost(const uint8_t* record) {
  int16_t hostId = RecGetI16(record, 0);
  for (int k = 0; k < kBlendCount; k++)
    if (kBlends[k].hostId == hostId) return (int16_t)k;
  return -1;
}

const char* GetBlendShortName(int32_t index) {
  return index >= 0 && index < kBlendCount ? kBlends[index].letter : nullptr;
}

void SetBoxBlend(int16_t index, uint8_t* target) {
  // The -1 of a failed FindBlendStyle may be passed on here; the target then stays as it was.
  if (index < 0 || index >= kBlendCount) return;
  HostSetBlendStyle(kBlends[index].hostId, target);
}

bool FindColorByName(const UChar* name, HostDocument document, int16_t* outId) {
  // A single fixed letter is settled before the document is asked, so "k" is 1 even if the
  // document has a colour of that name. "K1" and letters outside the table go on to the document's
  // colours.
  if (name[0] && !name[1]) {
    int32_t letter = UCharCode(name[0]);
    if (letter >= 'a' && letter <= 'z') letter -= 'a' - 'A';
    for (const ColorLetter& fixed : kFixedColors)
      if (fixed.letter == letter) {
        *outId = fixed.id;
        return true;
      }
  }
  char bytes[kHostNameMaxBytes + 1];
  if (!NameToHostBytes(name, bytes)) return false;
  // -4 marks "nothing written": a call that reports success but leaves it in place counts as not
  // found.
  int32_t color = -4;
  if (FindColorByCName((int32_t)document, bytes, &color) != 0 || color == -4) return false;
  *outId = (int16_t)color;
  return true;
}

bool GetColorName(char* outName, int16_t colorId, HostDocument document) {
  outName[0] = 0;
  return GetColorCName((int32_t)document, colorId, 0, 0, outName) == 0 && outName[0] != 0;
}

#if VY_HOST == 6
bool FindFontByName(int16_t* outId, const UChar* name) {
  char bytes[256];
  if (!NameToHostBytes(name, bytes)) return false;
  if (!FindFontByCName(0, bytes, 0x103, 0)) return false;
  uint8_t counted[kCountedSize];
  (void)SetCountedFromText(counted, 0, (int32_t)std::strlen(bytes), bytes);  // always 0
  int32_t id = 0;
  if (Host6GetFontIdByName(counted, &id) != 0) return false;
  *outId = (int16_t)id;
  return true;
}

void GetFontName(char* outName, int16_t fontId) {
  outName[0] = 0;
  if (Host6GetFontName(fontId) != 0) return;
  const uint8_t* shared = Host6SharedText();
  // The shared text is counted, its length in the first byte. At most 255 bytes and the terminator
  // are written, which fits the caller's 256.
  std::memcpy(outName, shared + 1, shared[0]);
  outName[shared[0]] = 0;
}
#else
bool FindFontByName(int16_t* outId, const UChar* name) {
  char bytes[256];
  if (!NameToHostBytes(name, bytes)) return false;
  // The host is asked for an id only once this lookup has accepted the name.
  if (!FindFontByCName(0, bytes, 0x103, 0)) return false;
  HostString spelled = HostStringOfBytes(bytes);
  if (!spelled) return false;
  int32_t id = 0;
  OSErr err = HostGetFontIdByName(spelled, &id);
  HostDisposeString(spelled);
  if (err != 0) return false;
  *outId = (int16_t)id;
  return true;
}

void GetFontName(char* outName, int16_t fontId) {
  outName[0] = 0;
  HostStringHolder holder = 0;
  // From here on the holder has to be disposed of on each path, which is why the calls below are
  // chained in one condition.
  if (HostNewStringHolder(&holder) != 0) return;
  HostString s = 0;
  if (HostGetFontName(fontId, holder) == 0 && HostGetHolderString(holder, &s) == 0 && s)
    (void)CStringFromHostString(outName, 256, s);  // a cut name is still the best answer
  HostDisposeStringHolder(holder);
}

#endif

bool GetListEntryNameById(UChar* outName, int32_t capacity, int16_t kind, int32_t id, HostDocument document) {
  outName[0] = 0;
  HostDocLists lists = 0;
  int32_t count = 0;
  if (document == kNoDocument || HostGetDocumentLists(document, &lists) != 0 || HostCountDocListEntries(lists, kind, &count) != 0)
    return false;
  for (int32_t index = 0; index < count; index++) {
    int32_t entryId = 0;
#if VY_HOST != 6
    HostString s = 0;
#endif
    if (HostGetListEntryId(lists, kind, index, &entryId) != 0 || entryId != id) continue;
#if VY_HOST == 6
    if (Host6GetListEntryName(lists, kind, index) != 0) return false;
    (void)UStrFromHostString(outName, capacity, Host6SharedText());  // a cut name is still the best default
#else
    // The id has matched, so a name that cannot be read ends the search instead of moving on to
    // the next entry.
    if (HostGetListEntryName(lists, kind, index, &s) != 0 || !s) return false;
    (void)UStrFromHostString(outName, capacity, s);  // a cut name is still the best default
    HostDisposeString(s);
#endif
    return outName[0] != 0;
  }
  return false;
}

bool GetHJNameById(UChar* outName, int32_t capacity, int32_t id, HostDocument document) {
  return GetListEntryNameById(outName, capacity, DOCLIST_HYPH_JUST, id, document);
}

void FreeHeldHandle(uint8_t* record) {
  HostHandle handle = RecGetU32(record, 4);
  if (handle) HostDisposeHandle(handle);
  // With the word cleared, a second call on the same record disposes of nothing.
  RecPutU32(record, 4, 0);
}
