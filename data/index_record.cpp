// Record keys, their comparisons, and reading and writing the IndexRecord of
// the current record through the keyed file (format in index_record.h).
#include "data/index_record.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/host_interface.h"
#include "support/record.h"

namespace {

constexpr int32_t kKeyTextLimit = 256;
constexpr int kHashedHeadUnits = 55;

// Over the bytes of the units, low byte first (one byte each in host 6).
uint32_t Fnv1a(const UChar* units, int32_t count) {
  uint32_t hash = 0x811C9DC5u;
  for (int32_t i = 0; i < count; i++) {
    uint32_t unit = (uint32_t)UCharCode(units[i]);
    for (size_t k = 0; k < sizeof(UChar); k++) hash = (hash ^ ((unit >> (8 * k)) & 0xFF)) * 0x01000193u;
  }
  return hash;
}

// Keys from a node may lack a terminator within their bytes: such a key is
// compared as if it ended there.
// Inlined into both comparisons: the tree calls one for every probe.
[[gnu::always_inline]] inline int16_t CompareBounded(const void* a, const void* b, int16_t keyBytes, bool noCase) {
  const UChar* ka = (const UChar*)a;
  const UChar* kb = (const UChar*)b;
  // Plain ASCII is compared here, folding A-Z as the text comparison does;
  // from the first other unit on the general comparison takes over.
  constexpr int kUnit = (int)sizeof(UChar);
  int32_t units = keyBytes > 0 ? keyBytes / kUnit : INT32_MAX;
  int32_t i = 0;
  // Groups of ASCII units at a time; the first unit that differs or ends
  // the keys decides. A group with other units goes unit by unit. Only
  // within known bounds: an unbounded key may end at its terminator.
#if defined(__SSE2__)
  // Eight units at a time where the processor has the vectors; what
  // remains goes on four at a time.
  if (kUnit == 2 && keyBytes > 0) {
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= units; i += 8) {
      __m128i va = _mm_loadu_si128((const __m128i*)(ka + i));
      __m128i vb = _mm_loadu_si128((const __m128i*)(kb + i));
      __m128i high = _mm_and_si128(_mm_or_si128(va, vb), _mm_set1_epi16((int16_t)0xFF80));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, zero)) != 0xFFFF) break;
      // The groups before the one that decides are most often the same in
      // both keys: no folding for them.
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(va, vb)) == 0xFFFF) {
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(va, zero))) return 0;  // both end here
        continue;
      }
      if (noCase) {
        const __m128i beforeA = _mm_set1_epi16('A' - 1), afterZ = _mm_set1_epi16('Z' + 1);
        const __m128i bit = _mm_set1_epi16(0x20);
        va = _mm_or_si128(va, _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi16(va, beforeA), _mm_cmplt_epi16(va, afterZ)), bit));
        vb = _mm_or_si128(vb, _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi16(vb, beforeA), _mm_cmplt_epi16(vb, afterZ)), bit));
      }
      int differs = ~_mm_movemask_epi8(_mm_cmpeq_epi16(va, vb)) & 0xFFFF;
      int ends = _mm_movemask_epi8(_mm_cmpeq_epi16(va, zero));
      if (!differs && !ends) continue;
      int d = differs ? std::countr_zero((unsigned)differs) / 2 : 8;
      int z = ends ? std::countr_zero((unsigned)ends) / 2 : 8;
      if (z < d) return 0;  // both ended before any difference
      uint32_t ca = (uint32_t)UCharCode(ka[i + d]), cb = (uint32_t)UCharCode(kb[i + d]);
      if (noCase) {
        ca += ca - 'A' < 26u ? 32 : 0;
        cb += cb - 'A' < 26u ? 32 : 0;
      }
      return ca < cb ? -1 : 1;
    }
  }
#endif
  if (kUnit == 2 && std::endian::native == std::endian::little && keyBytes > 0) {
    constexpr uint64_t kLanes = 0x0001000100010001ull;
    for (; i + 4 <= units; i += 4) {
      uint64_t wa, wb;
      std::memcpy(&wa, ka + i, 8);
      std::memcpy(&wb, kb + i, 8);
      if ((wa | wb) & (0xFF80 * kLanes)) break;
      // Most groups before the one that decides are the same in both keys.
      if (wa == wb) {
        if ((wa - kLanes) & ~wa & (0x8000 * kLanes)) return 0;  // both end here
        continue;
      }
      if (noCase) {
        // Bit 7 of a lane is set for 'A'..'Z' (each lane is below 0x80 here).
        uint64_t upperA = ((wa + 0x3F * kLanes) ^ (wa + 0x25 * kLanes)) & (0x80 * kLanes);
        uint64_t upperB = ((wb + 0x3F * kLanes) ^ (wb + 0x25 * kLanes)) & (0x80 * kLanes);
        wa |= upperA >> 2;
        wb |= upperB >> 2;
      }
      // Lanes below 0x80 borrow only from a 0 lane: the lowest flagged is exact.
      uint64_t ends = (wa - kLanes) & ~wa & (0x8000 * kLanes);
      uint64_t differs = wa ^ wb;
      if (!differs && !ends) continue;
      int d = differs ? std::countr_zero(differs) / 16 : 4;
      int z = ends ? std::countr_zero(ends) / 16 : 4;
      if (z < d) return 0;  // both ended before any difference
      uint32_t ca = (uint32_t)(wa >> (16 * d)) & 0xFFFF, cb = (uint32_t)(wb >> (16 * d)) & 0xFFFF;
      return ca < cb ? -1 : 1;
    }
  }
  for (; i < units; i++) {
    uint32_t ca = (uint32_t)UCharCode(ka[i]), cb = (uint32_t)UCharCode(kb[i]);
    if (ca >= 0x80 || cb >= 0x80) break;
    if (noCase) {
      ca += (ca - 'A' < 26u) ? 32 : 0;
      cb += (cb - 'A' < 26u) ? 32 : 0;
    }
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  if (i == units) return 0;
  ka += i;
  kb += i;
  if (keyBytes > 0) keyBytes = (int16_t)(keyBytes - kUnit * i);
  UChar copyA[kMaxBlockBytes / kUnit + 1], copyB[kMaxBlockBytes / kUnit + 1];
  int32_t limit = keyBytes > 0 ? keyBytes / kUnit : 0;
  if (limit > 0) {
    const UChar* keys[2] = {ka, kb};
    UChar* copies[2] = {copyA, copyB};
    for (int side = 0; side < 2; side++) {
      int32_t n = 0;
      while (n < limit && keys[side][n]) n++;
      if (n == limit) {
        std::memcpy(copies[side], keys[side], limit * sizeof(UChar));
        copies[side][limit] = 0;
        keys[side] = copies[side];
      }
    }
    ka = keys[0];
    kb = keys[1];
  }
  return noCase ? UStrCompareNoCase(ka, kb) : UStrCompare(ka, kb);
}

// A key text in its comparable form: copied, terminated and, without
// keepSpaces, collapsed. A new host pointer, or null when memory fails.
UChar* NormalizedCopy(const UChar* text, int32_t length, bool keepSpaces) {
  UChar* copy = (UChar*)HostNewPointer((length + 1) * (int32_t)sizeof(UChar));
  if (!copy) return nullptr;
  if (length) std::memcpy(copy, text, length * sizeof(UChar));
  copy[length] = 0;
  if (!keepSpaces) CollapseSpaces(copy);
  return copy;
}

// Grows the record text by doubling until it holds bytes.
OSErr GrowRecordText(SourceRecord* record, int32_t bytes) {
  if (!record->text) {
    record->text = HostNewHandle(2048);
    if (!record->text) return kMemFullErr;
  }
  int32_t size = HostGetHandleSize(record->text);
  if (size >= bytes) return 0;
  int64_t want = size > 0 ? size : 2048;
  while (want < bytes) want *= 2;
  if (want > 0x7FFFFFFF) return kMemFullErr;
  HostSetHandleSize(record->text, (int32_t)want);
  return HostGetMemoryError();
}

int32_t EncodeLength(uint8_t* out, int32_t value, uint8_t mark) {
  int32_t n = 0;
  uint8_t first = (uint8_t)((value & 0x3F) | (mark ? 0x40 : 0));
  value >>= 6;
  out[n++] = (uint8_t)(first | (value ? 0x80 : 0));
  while (value) {
    uint8_t next = (uint8_t)(value & 0x7F);
    value >>= 7;
    out[n++] = (uint8_t)(next | (value ? 0x80 : 0));
  }
  return n;
}

int32_t AllocationFor(int32_t bytes) {
  int32_t size = 32;
  while (size < bytes && size < (1 << 30)) size *= 2;
  return size;
}

OSErr WriteAll(KeyedFile file, int32_t offset, const uint8_t* bytes, int32_t count) {
  int32_t n = count;
  OSErr err = WriteFileAt(KeyedFileRef(file), &n, offset, bytes);
  if (err == 0 && n != count) err = kEofErr;
  return err;
}

}  // namespace

int32_t CollapseSpaces(UChar* text) {
  int32_t out = 0;
  bool pendingBlank = false;
  for (int32_t in = 0; text[in]; in++) {
    if (text[in] == ' ') {
      pendingBlank = out > 0;
      continue;
    }
    if (pendingBlank) text[out++] = ' ';
    pendingBlank = false;
    text[out++] = text[in];
  }
  text[out] = 0;
  return out;
}

bool MakeIndexKey(const UChar* text, int32_t length, bool keepSpaces, UChar* outKey) {
  if (length < 0) return false;
  UChar collapsed[kKeyTextLimit];
  const UChar* key = text;
  // Most keys have no blank (nor a terminator) within them: nothing to
  // collapse, and the text is the key as it stands.
  if (!keepSpaces && length >= kKeyTextLimit) return false;
  int32_t plain = 0;
  if (!keepSpaces)
    while (plain < length && text[plain] != ' ' && text[plain] != 0) plain++;
  if (!keepSpaces && plain < length) {
    if (length) std::memcpy(collapsed, text, length * sizeof(UChar));
    collapsed[length] = 0;
    length = CollapseSpaces(collapsed);
    key = collapsed;
  }
  if (length < kIndexKeyUnits) {
    if (length) std::memcpy(outKey, key, length * sizeof(UChar));
    std::memset(outKey + length, 0, (kIndexKeyUnits - length) * sizeof(UChar));
    return true;
  }
  std::memset(outKey, 0, kIndexKeyUnits * sizeof(UChar));
  std::memcpy(outKey, key, kHashedHeadUnits * sizeof(UChar));
  uint32_t hash = Fnv1a(key + kHashedHeadUnits, length - kHashedHeadUnits);
  for (int i = 0; i < 8; i++) outKey[kHashedHeadUnits + i] = (UChar)"0123456789ABCDEF"[(hash >> (28 - 4 * i)) & 0xF];
  return true;
}

int16_t CompareKeysExact(const void* a, const void* b, int16_t keyBytes) {
  return CompareBounded(a, b, keyBytes, false);
}

int16_t CompareKeysNoCase(const void* a, const void* b, int16_t keyBytes) {
  return CompareBounded(a, b, keyBytes, true);
}

namespace {

#if defined(__SSE2__)
// Eight 7-bit units, one a byte with the first lowest in memory, packed
// into 56 bits with the first highest.
uint64_t PackSevenBitUnits(uint64_t bytes) {
  uint64_t x = __builtin_bswap64(bytes);
  x = ((x & 0x7F007F007F007F00ull) >> 1) | (x & 0x007F007F007F007Full);
  x = ((x & 0x3FFF00003FFF0000ull) >> 2) | (x & 0x00003FFF00003FFFull);
  return ((x & 0x0FFFFFFF00000000ull) >> 4) | (x & 0x000000000FFFFFFFull);
}

// The prefix from the vectors, when 24 units can be read: the units are
// checked as units, then narrowed to bytes (exact for those before the
// end, which are ASCII), the bytes from the end on cleared and A-Z folded
// as bytes.
[[gnu::always_inline]] inline bool AsciiKeyPrefixWide(const UChar* key, bool noCase, uint64_t outPrefix[2]) {
  const __m128i* at = (const __m128i*)key;
  const __m128i v0 = _mm_loadu_si128(at), v1 = _mm_loadu_si128(at + 1), v2 = _mm_loadu_si128(at + 2);
  const __m128i zero = _mm_setzero_si128();
  const __m128i high = _mm_set1_epi16((int16_t)0xFF80);
  auto lanes = [&](__m128i a, __m128i b) { return (uint32_t)_mm_movemask_epi8(_mm_packs_epi16(a, b)); };
  uint32_t zeros = lanes(_mm_cmpeq_epi16(v0, zero), _mm_cmpeq_epi16(v1, zero)) |
                   lanes(_mm_cmpeq_epi16(v2, zero), zero) << 16;
  uint32_t ascii = lanes(_mm_cmpeq_epi16(_mm_and_si128(v0, high), zero),
                         _mm_cmpeq_epi16(_mm_and_si128(v1, high), zero)) |
                   lanes(_mm_cmpeq_epi16(_mm_and_si128(v2, high), zero), zero) << 16;
  int end = zeros ? std::countr_zero(zeros) : 24;
  if (end > 18) end = 18;
  uint32_t before = (1u << end) - 1;
  if ((ascii & before) != before) return false;
  const __m128i ends = _mm_set1_epi8((char)end);
  const __m128i first16 = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m128i b0 = _mm_and_si128(_mm_packus_epi16(v0, v1), _mm_cmpgt_epi8(ends, first16));
  __m128i b1 = _mm_and_si128(_mm_packus_epi16(v2, zero), _mm_cmpgt_epi8(ends, _mm_add_epi8(first16, _mm_set1_epi8(16))));
  if (noCase) {
    const __m128i beforeA = _mm_set1_epi8('A' - 1), afterZ = _mm_set1_epi8('Z' + 1), bit = _mm_set1_epi8(0x20);
    b0 = _mm_or_si128(b0, _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi8(b0, beforeA), _mm_cmplt_epi8(b0, afterZ)), bit));
    b1 = _mm_or_si128(b1, _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi8(b1, beforeA), _mm_cmplt_epi8(b1, afterZ)), bit));
  }
  // Units 0-7, 8, 9-16 and 17.
  uint64_t first = (uint64_t)_mm_cvtsi128_si64(b0);
  uint64_t unit8 = (uint64_t)_mm_extract_epi16(b0, 4) & 0xFF;
  uint64_t tail = (uint64_t)_mm_cvtsi128_si32(b1);
  uint64_t second = (uint64_t)_mm_cvtsi128_si64(_mm_srli_si128(b0, 9)) | (tail & 0xFF) << 56;
  outPrefix[0] = (PackSevenBitUnits(first) << 7 | unit8) << 1;
  outPrefix[1] = (PackSevenBitUnits(second) << 7 | (tail >> 8 & 0xFF)) << 1;
  return true;
}
#endif

// Unit by unit, where fewer than the vectors take can be read.
[[gnu::always_inline]] inline bool AsciiKeyPrefixUnits(const UChar* key, int32_t units, bool noCase,
                                                       uint64_t outPrefix[2]) {
  constexpr int kUnitsPerWord = 9;
  const int32_t n = units < 2 * kUnitsPerWord ? units : 2 * kUnitsPerWord;
  const uint32_t fold = noCase ? 32 : 0;
  unsigned __int128 packed = 0;  // 7 bits a unit, the first highest
  int32_t i = 0;
  for (; i < n; i++) {
    uint32_t c = (uint32_t)UCharCode(key[i]);
    if (c - 1 >= 0x7F) {
      if (c) return false;  // not plain ASCII
      break;                // ended: zeros from here on
    }
    c += c - 'A' < 26u ? fold : 0;
    packed = packed << 7 | c;
  }
  packed <<= 7 * (2 * kUnitsPerWord - i);
  outPrefix[0] = (uint64_t)(packed >> (7 * kUnitsPerWord)) << 1;
  outPrefix[1] = ((uint64_t)packed & ((1ull << (7 * kUnitsPerWord)) - 1)) << 1;
  return true;
}

[[gnu::always_inline]] inline bool Prefix(const UChar* key, int32_t units, bool noCase, uint64_t outPrefix[2]) {
#if defined(__SSE2__)
  if (sizeof(UChar) == 2 && units >= 24) return AsciiKeyPrefixWide(key, noCase, outPrefix);
#endif
  return AsciiKeyPrefixUnits(key, units, noCase, outPrefix);
}

}  // namespace

bool AsciiKeyPrefix(const UChar* key, int32_t units, bool noCase, uint64_t outPrefix[2]) {
  return Prefix(key, units, noCase, outPrefix);
}

namespace {

int32_t UnitsOf(int16_t keyBytes) { return keyBytes > 0 ? keyBytes / (int32_t)sizeof(UChar) : INT32_MAX; }
bool PrefixNoCase(const void* key, int16_t keyBytes, uint64_t outPrefix[2]) {
  return Prefix((const UChar*)key, UnitsOf(keyBytes), true, outPrefix);
}
bool PrefixExact(const void* key, int16_t keyBytes, uint64_t outPrefix[2]) {
  return Prefix((const UChar*)key, UnitsOf(keyBytes), false, outPrefix);
}

}  // namespace

void DeclareIndexKeyPrefixes() {
  SetKeyPrefix(CompareKeysNoCase, PrefixNoCase);
  SetKeyPrefix(CompareKeysExact, PrefixExact);
}

bool RecordKeyMatches(const SourceRecord* record, int32_t keyColumn, const UChar* keyText,
                      int32_t length, bool keepSpaces, bool caseSensitive) {
  if (keyColumn < 0 || keyColumn >= kRecordFieldCapacity || !record->text) return false;
  const RecordField& field = record->fields[keyColumn];
  int32_t textUnits = HostGetHandleSize(record->text) / (int32_t)sizeof(UChar);
  if (field.start < 0 || field.length < 0 || field.start > textUnits - field.length) return false;
  const UChar* stored = (const UChar*)HostGetHandlePointer(record->text) + field.start;
  UChar* wanted = NormalizedCopy(keyText, length, keepSpaces);
  UChar* found = NormalizedCopy(stored, field.length, keepSpaces);
  bool same = wanted && found &&
              (caseSensitive ? UStrCompare(wanted, found) : UStrCompareNoCase(wanted, found)) == 0;
  if (wanted) HostDisposePointer(wanted);
  if (found) HostDisposePointer(found);
  return same;
}

OSErr ReadIndexRecord(SourceRecord* record) {
  KeyedFile file = record->keyedFile;
  if (!file) return kParamErr;
  if (!IsKeyedSpaceInFile(file, record->position, kIndexRecordHeaderBytes))
    return KEYED_DAMAGED_RECORD;
  uint8_t header[kIndexRecordHeaderBytes];
  int32_t n = kIndexRecordHeaderBytes;
  OSErr err = ReadFileAt(KeyedFileRef(file), &n, record->position, header);
  if (n != kIndexRecordHeaderBytes) return err && err != kEofErr ? err : (OSErr)kEofErr;
  if (err && err != kEofErr) return err;
  int32_t allocated = RecGetI32(header, IREC_ALLOCATED);
  int32_t textBytes = RecGetI32(header, IREC_TEXT_BYTES);
  int32_t fieldCount = RecGetU16(header, IREC_FIELDS);
  int32_t listBytes = RecGetU16(header, IREC_LIST_BYTES);
  if (RecGetU16(header, IREC_MAGIC) != kIndexRecordMagic || fieldCount > kRecordFieldCapacity ||
      textBytes < 0 || textBytes % (int32_t)sizeof(UChar) != 0 ||
      (int64_t)listBytes + textBytes > allocated ||
      !IsKeyedSpaceInFile(file, record->position, allocated))
    return KEYED_DAMAGED_RECORD;
  int32_t bodyBytes = listBytes + textBytes;
  err = GrowRecordText(record, bodyBytes);
  if (err) return err;
  uint8_t* body = (uint8_t*)HostGetHandlePointer(record->text);
  n = bodyBytes;
  if (bodyBytes) {
    err = ReadFileAt(KeyedFileRef(file), &n, record->position + kIndexRecordHeaderBytes, body);
    if (n != bodyBytes) return err && err != kEofErr ? err : (OSErr)kEofErr;
    if (err && err != kEofErr) return err;
  }
  ByteCursor list = MakeByteCursor(body, listBytes);
  int64_t total = 0;
  for (int32_t i = 0; i < fieldCount; i++) {
    uint8_t b = 0;
    if (!CursorGetU8(&list, &b)) return KEYED_DAMAGED_RECORD;
    int64_t value = b & 0x3F;
    record->marks[i] = (b >> 6) & 1;
    int shift = 6;
    for (int more = 0; (b & 0x80) && more < 4; more++) {
      if (!CursorGetU8(&list, &b)) return KEYED_DAMAGED_RECORD;
      value |= (int64_t)(b & 0x7F) << shift;
      shift += 7;
    }
    if (total + value > textBytes / (int32_t)sizeof(UChar)) return KEYED_DAMAGED_RECORD;
    record->fields[i].start = (int32_t)total;
    record->fields[i].length = (int32_t)value;
    total += value;
  }
  if (!CursorAtEnd(&list) || total * (int32_t)sizeof(UChar) != textBytes) return KEYED_DAMAGED_RECORD;
  for (int32_t i = fieldCount; i < kRecordFieldCapacity; i++) {
    record->fields[i].start = (int32_t)total;
    record->fields[i].length = 0;
    record->marks[i] = 0;
  }
  std::memmove(body, body + listBytes, textBytes);
  std::memcpy(record->header, header, kIndexRecordHeaderBytes);
  return 0;
}

OSErr WriteIndexRecord(SourceRecord* record, const UChar* indexKey, BTreeComparison compare) {
  KeyedFile file = record->keyedFile;
  if (!file || !record->text) return kParamErr;
  const RecordField& last = record->fields[kRecordFieldCapacity - 1];
  int64_t textBytes = (int64_t)sizeof(UChar) * ((int64_t)last.start + last.length);
  if (textBytes < 0 || textBytes > HostGetHandleSize(record->text)) return kParamErr;
  if (record->position >= 0 && !indexKey) return kParamErr;
  int32_t fieldCount = 0;
  for (int32_t i = 0; i < kRecordFieldCapacity; i++)
    if (record->fields[i].length > 0 || (record->marks[i] & 1)) fieldCount = i + 1;
  int64_t room = kIndexRecordHeaderBytes + kLengthListRoom + textBytes;
  if (room > 0x7FFFFFFF) return kParamErr;
  uint8_t* image = (uint8_t*)HostNewPointer((int32_t)room);
  if (!image) return kMemFullErr;
  int32_t listBytes = 0;
  for (int32_t i = 0; i < fieldCount; i++)
    listBytes += EncodeLength(image + kIndexRecordHeaderBytes + listBytes,
                              record->fields[i].length, record->marks[i] & 1);
  int32_t total = kIndexRecordHeaderBytes + listBytes + (int32_t)textBytes;
  std::memcpy(image + kIndexRecordHeaderBytes + listBytes, HostGetHandlePointer(record->text),
              (size_t)textBytes);
  int32_t oldPosition = record->position;
  int32_t oldAllocated = RecGetI32(record->header, IREC_ALLOCATED);
  bool inPlace = oldPosition >= 0 && oldAllocated >= total;
  int32_t allocated = inPlace ? oldAllocated : AllocationFor(total);
  RecPutI32(image, IREC_ALLOCATED, allocated);
  RecPutI32(image, IREC_TEXT_BYTES, (int32_t)textBytes);
  RecPutU16(image, IREC_MAGIC, kIndexRecordMagic);
  RecPutU16(image, IREC_FIELDS, (uint16_t)fieldCount);
  RecPutU16(image, IREC_LIST_BYTES, (uint16_t)listBytes);
  RecPutU16(image, IREC_RESERVED, 0);
  OSErr err = 0;
  int32_t position = oldPosition;
  if (!inPlace) {
    err = AllocateFileSpace(file, allocated, &position);
    if (err == 0 && position < 0) err = KEYED_FILE_FULL;
  }
  if (err == 0) err = WriteAll(file, position, image, total);
  bool moved = err == 0 && !inPlace;
  if (moved && indexKey) {
    // The index follows the record to its new place before the old place
    // is given up.
    int16_t outcome = KEYRES_FAILED;
    if (oldPosition < 0) {
      int16_t op = KEYOP_INSERT;
      int32_t value = position;
      void* key = const_cast<UChar*>(indexKey);
      err = KeyedIndexOp(file, 0, &op, &value, &key, INDEX_KEY_BYTES, compare);
      outcome = op == KEYRES_INSERTED ? KEYRES_FOUND : op;
    } else {
      err = SetIndexEntryValue(file, 0, indexKey, INDEX_KEY_BYTES, oldPosition, position, compare,
                               &outcome);
    }
    if (err == 0 && outcome != KEYRES_FOUND) err = KEYED_DAMAGED_RECORD;
    moved = err == 0;
  }
  // Giving the new space back is tidying: refused, it stays unused, and the
  // write's own error is what the caller hears.
  if (!moved && !inPlace && position >= 0) (void)FreeFileSpace(file, allocated, position);
  if (err == 0 || moved) {
    record->position = position;
    std::memcpy(record->header, image, kIndexRecordHeaderBytes);
  }
  if (moved && oldPosition >= 0) err = FreeFileSpace(file, oldAllocated, oldPosition);
  HostDisposePointer(image);
  return err;
}
