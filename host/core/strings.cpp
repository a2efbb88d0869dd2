// String objects (UTF-16), string holders, and the host's 8-bit text
// converter, whose default encoding is Windows Latin (code page 1252).
#include <cstdlib>
#include <cstring>
#include <map>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "support/code_points.h"

namespace vyhost {
namespace {

// Keeps strings, holders, converters and converted texts in maps keyed by id or pointer, so a key
// that is not in its map is recorded as misuse and refused, never followed. A holder and its
// string are entered together in gStrings, gHolders and gHolderOfString, and these three must stay
// in step. Calls that create something for the plug-in check their arguments before asking
// AllocationShouldFail, so a rejected call does not use up a pending fault. Converted texts are
// malloc buffers, released by HostFreeConvertedText or by ResetStrings.
std::map<uint32_t, std::u16string> gStrings;
// A holder owns one string object, made with the holder.
std::map<uint32_t, uint32_t> gHolders;
// The value is always true; only the presence of the key is tested.
std::map<uint32_t, bool> gConverters;
// Buffer to byte count, the terminating zero included.
std::map<char*, int32_t> gConvertedTexts;
// Strings owned by holders may not be disposed by the plug-in.
std::map<uint32_t, uint32_t> gHolderOfString;

// Code page 1252 at 0x80-0x9F (0 = unmapped); 0xA0-0xFF are Latin-1.
const uint16_t kCp1252High[32] = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0000, 0x017D, 0x0000,
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178,};

// Returns the byte, or -1 when the page has none. 0x2019 stands at index 18 of the table and gives
// 0x92; units 0x80 to 0x9F themselves are not in the table and give -1.
int EncodeCp1252(char16_t unit) {
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return unit;
  for (int i = 0; i < 32; i++)
    if (kCp1252High[i] && kCp1252High[i] == unit) return 0x80 + i;
  return -1;
}

}  // namespace

// Does not consult the allocation fault; HostNewStringFromUnicode and HostNewStringHolderFromText
// do that before they call it.
uint32_t MakeString(const std::u16string& text) {
  uint32_t id = NewId();
  gStrings[id] = text;
  return id;
}

// Records no misuse itself, leaving that to the caller. A null out just tests whether the id is
// live.
bool StringText(uint32_t string, std::u16string* out) {
  auto it = gStrings.find(string);
  if (it == gStrings.end()) return false;
  if (out) *out = it->second;
  return true;
}

void SetHolderText(uint32_t holder, const std::u16string& text) {
  auto it = gHolders.find(holder);
  if (it == gHolders.end()) {
    RecordMisuse("text into a stale or unknown string holder");
    return;
  }
  // The text changes under the same id, so an id obtained from HostGetHolderString stays valid,
  // but a pointer from HostGetStringChars may not.
  gStrings[it->second] = text;
}

OSErr HostNewStringFromUnicode(const char16_t* units, int32_t count, HostString* outString) {
  if (!outString) return kParamErr;
  *outString = 0;
  // Null units are accepted with a count of 0 and give an empty string.
  if (count < 0 || (count > 0 && !units)) return kParamErr;
  if (AllocationShouldFail()) return kMemFullErr;
  *outString = MakeString(std::u16string(units ? units : u"", count));
  return 0;
}

void HostDisposeString(HostString string) {
  // Erasing an owned string would leave its holder pointing at an id that no longer exists.
  if (gHolderOfString.count(string)) {
    RecordMisuse("disposal of a string that belongs to a string holder");
    return;
  }
  if (!gStrings.erase(string))
    RecordMisuse("disposal of a stale or unknown string " + std::to_string(string));
}

OSErr HostGetStringLength(HostString string, int32_t* outLength) {
  auto it = gStrings.find(string);
  if (it == gStrings.end()) {
    RecordMisuse("length of a stale or unknown string " + std::to_string(string));
    return kParamErr;
  }
  if (!outLength) return kParamErr;
  *outLength = (int32_t)it->second.size();
  return 0;
}

OSErr HostCopyStringChars(HostString string, int32_t start, int32_t count, char16_t* out) {
  auto it = gStrings.find(string);
  if (it == gStrings.end()) {
    RecordMisuse("copy of a stale or unknown string " + std::to_string(string));
    return kParamErr;
  }
  // The sum is taken in 64 bits so that a large start plus count cannot overflow. A start equal to
  // the length is allowed when count is 0.
  if (start < 0 || count < 0 || (int64_t)start + count > (int64_t)it->second.size() ||
      (count > 0 && !out)) {
    RecordMisuse("copy outside a string's units");
    return kParamErr;
  }
  if (count) std::memcpy(out, it->second.data() + start, count * sizeof(char16_t));
  return 0;
}

// Hands out a zero-terminated pointer into the stored string, not a copy. It holds until that
// string is changed, disposed of or reset; adding other strings does not disturb it, since map
// entries do not move.
OSErr HostGetStringChars(HostString string, const char16_t** outUnits) {
  auto it = gStrings.find(string);
  if (it == gStrings.end()) {
    RecordMisuse("units of a stale or unknown string " + std::to_string(string));
    return kParamErr;
  }
  if (!outUnits) return kParamErr;
  *outUnits = it->second.c_str();
  return 0;
}

OSErr HostNewStringHolder(HostStringHolder* outHolder) {
  return HostNewStringHolderFromText(nullptr, 0, outHolder);
}

OSErr HostNewStringHolderFromText(const char16_t* units, int32_t count,
                                  HostStringHolder* outHolder) {
  if (!outHolder) return kParamErr;
  *outHolder = 0;
  if (count < 0 || (count > 0 && !units)) return kParamErr;
  // String and holder together count as one allocation, so a fault cannot leave half a pair
  // behind.
  if (AllocationShouldFail()) return kMemFullErr;
  uint32_t string = MakeString(std::u16string(units ? units : u"", count));
  uint32_t holder = NewId();
  gHolders[holder] = string;
  gHolderOfString[string] = holder;
  *outHolder = holder;
  return 0;
}

OSErr HostGetHolderString(HostStringHolder holder, HostString* outString) {
  auto it = gHolders.find(holder);
  if (it == gHolders.end()) {
    RecordMisuse("string of a stale or unknown holder " + std::to_string(holder));
    return kParamErr;
  }
  // The string still belongs to the holder: the caller may read it, but HostDisposeString will
  // refuse it.
  if (!outString) return kParamErr;
  *outString = it->second;
  return 0;
}

void HostDisposeStringHolder(HostStringHolder holder) {
  auto it = gHolders.find(holder);
  if (it == gHolders.end()) {
    RecordMisuse("disposal of a stale or unknown holder " + std::to_string(holder));
    return;
  }
  // The string's two entries go first, because their key is read through the holder entry that the
  // last erase destroys.
  gHolderOfString.erase(it->second);
  gStrings.erase(it->second);
  gHolders.erase(it);
}

OSErr HostNewTextConverter(HostTextConverter* outConverter) {
  if (!outConverter) return kParamErr;
  if (AllocationShouldFail()) return kMemFullErr;
  *outConverter = NewId();
  gConverters[*outConverter] = true;
  return 0;
}

OSErr HostConvertText(HostTextConverter converter, const char16_t* units, int32_t count,
                      int32_t* outByteCount, char** outText) {
  if (!gConverters.count(converter)) {
    RecordMisuse("conversion through a stale or unknown text converter");
    return kParamErr;
  }
  // Unlike the string calls, an empty text is refused here.
  if (!units || count <= 0 || !outByteCount || !outText) return kParamErr;
  *outText = nullptr;
  *outByteCount = 0;
  if (AllocationShouldFail()) return kMemFullErr;
  // Each unit gives at most one byte, so count + 1 leaves room for the zero.
  char* text = (char*)std::malloc(count + 1);
  if (!text) return kMemFullErr;
  int32_t n = 0;
  for (int32_t i = 0; i < count; i++) {
    char16_t u = units[i];
    // A surrogate pair is one character, which code page 1252 lacks.
    int32_t unitCount = 1;
    (void)CodePointAt(units + i, units + count, &unitCount);
    // Skips the second half of a pair, the loop's own step covering the first. "A" followed by a
    // pair becomes "A?" and, with the zero, 3 bytes.
    i += unitCount - 1;
    int b = IsSurrogate(u) ? -1 : EncodeCp1252(u);
    text[n++] = (char)(b < 0 ? '?' : b);
  }
  text[n++] = 0;
  gConvertedTexts[text] = n;
  *outText = text;
  *outByteCount = n;
  return 0;
}

void HostFreeConvertedText(char* text) {
  // The entry is removed before the buffer is freed, so a second call with the same pointer finds
  // nothing and never reaches free.
  if (!gConvertedTexts.erase(text)) {
    RecordMisuse("freeing text the converter did not make (or a double free)");
    return;
  }
  std::free(text);
}

void HostDisposeTextConverter(HostTextConverter converter) {
  if (!gConverters.erase(converter)) RecordMisuse("disposal of a stale or unknown converter");
}

std::u16string WinLatinToUnicode(const std::string& bytes) {
  std::u16string out;
  for (unsigned char b : bytes) {
    char16_t unit = b;
    // 0x80 becomes U+20AC, while an unmapped byte such as 0x81 keeps its own value, which
    // UnicodeToWinLatin will then refuse.
    if (b >= 0x80 && b < 0xA0) unit = kCp1252High[b - 0x80] ? kCp1252High[b - 0x80] : b;
    out.push_back(unit);
  }
  return out;
}

bool UnicodeToWinLatin(const std::u16string& text, std::string* out) {
  out->clear();
  for (char16_t unit : text) {
    int b = IsSurrogate(unit) ? -1 : EncodeCp1252(unit);
    // Stops at the first unit without a byte, where HostConvertText would write '?'; out then
    // holds the part converted so far.
    if (b < 0) return false;
    out->push_back((char)b);
  }
  return true;
}

// Each holder has exactly one string in gStrings, so the difference counts the free-standing ones.
int LiveStringCount() { return (int)(gStrings.size() - gHolderOfString.size()); }
int LiveHolderCount() { return (int)gHolders.size(); }

void ResetStrings() {
  gStrings.clear();
  gHolders.clear();
  gHolderOfString.clear();
  gConverters.clear();
  // The keys are the only record of these buffers, so they are freed before the map is cleared.
  for (auto& entry : gConvertedTexts) std::free(entry.first);
  gConvertedTexts.clear();
}

void LiveStringObjects(std::vector<std::string>& out) {
  // Owned strings are left out, as their holder gets a line of its own.
  for (auto& entry : gStrings)
    if (!gHolderOfString.count(entry.first))
      out.push_back("string " + std::to_string(entry.first) + " (" +
                    std::to_string(entry.second.size()) + " units)");
  for (auto& entry : gHolders) out.push_back("string holder " + std::to_string(entry.first));
  for (auto& entry : gConverters) out.push_back("text converter " + std::to_string(entry.first));
  for (auto& entry : gConvertedTexts)
    out.push_back("converted text (" + std::to_string(entry.second) + " bytes)");
}

}  // namespace vyhost
