// Snapshot record keys and the records a data/index file stores. The key a
// record is indexed under is its key text with runs of blanks collapsed;
// from 64 units on it keeps 55 units and the FNV-1a hash of the bytes of
// the rest in 8 hexadecimal digits. A stored record (IndexRecord,
// little-endian):
//   0 int32 allocated size (power of two >= 32)   4 int32 text bytes
//   8 uint16 0xDEAD   10 uint16 field count (<= 512)   12 uint16 list bytes
//   14 uint16 0   16 length list (1-5 bytes per field)   then the text:
//   UTF-16LE, or in the host-6 build Windows Latin (a byte per character)
// Keys and text are the build's units, so a host-6 key is 64 bytes.
#pragma once
#include <cstdint>

#include "data/keyed_file.h"
#include "data/keyed_index.h"
#include "support/ustr.h"

constexpr int kIndexKeyUnits = 64;
constexpr int16_t INDEX_KEY_BYTES = kIndexKeyUnits * (int16_t)sizeof(UChar);
constexpr int kRecordFieldCapacity = 512;
constexpr int kIndexRecordHeaderBytes = 16;
constexpr uint16_t kIndexRecordMagic = 0xDEAD;
// Room for the length list of a full record: 512 fields of at most 5 bytes.
constexpr int kLengthListRoom = kRecordFieldCapacity * 5;

enum : int {
  IREC_ALLOCATED = 0,   // int32
  IREC_TEXT_BYTES = 4,  // int32
  IREC_MAGIC = 8,       // uint16
  IREC_FIELDS = 10,     // uint16
  IREC_LIST_BYTES = 12, // uint16
  IREC_RESERVED = 14,   // uint16
};

// One field of the current record: units of the record text.
struct RecordField {
  int32_t length;
  int32_t start;
};

// The record part of a data source: the current record's fields, text,
// position and stored header, with the keyed file that holds it.
struct SourceRecord {
  RecordField fields[kRecordFieldCapacity];
  HostHandle text;       // UTF-16 record text, grown by doubling
  int32_t position;      // offset of its IndexRecord, -1 when not yet stored
  uint8_t header[kIndexRecordHeaderBytes];
  uint8_t marks[kRecordFieldCapacity];  // bit 0: the field's mark bit
  KeyedFile keyedFile;
};

// The key under which a key text is indexed, terminated in outKey (64
// units). False when the text is too long to be a key (256 units or more
// without keepSpaces).
[[nodiscard]] bool MakeIndexKey(const UChar* text, int32_t length, bool keepSpaces, UChar* outKey);
// Drops leading blanks, turns runs of blanks into one and drops a trailing
// one; the new length.
int32_t CollapseSpaces(UChar* text);
// The B-tree comparisons of snapshot keys. The keys are read as terminated
// text, never past keyBytes bytes (a key without a terminator there ends
// at that point).
int16_t CompareKeysExact(const void* a, const void* b, int16_t keyBytes);
int16_t CompareKeysNoCase(const void* a, const void* b, int16_t keyBytes);
// A key's first 18 units, 7 bits each and A-Z folded when noCase, as the
// comparisons fold them, in two words; the units from its end on count as
// zeros, which sort first as an ended key does. False when one of them is
// not plain ASCII (the comparisons then go by the text).
bool AsciiKeyPrefix(const UChar* key, int32_t units, bool noCase, uint64_t outPrefix[2]);
// Lets the tree's searches compare prefixes of keys where they can.
void DeclareIndexKeyPrefixes();

// Whether the record's key column names the same record as keyText: the
// check that tells apart long keys whose index keys agree.
bool RecordKeyMatches(const SourceRecord* record, int32_t keyColumn, const UChar* keyText,
                      int32_t length, bool keepSpaces, bool caseSensitive);

// Reads the IndexRecord at record->position into the fields and text.
// 4 for a record that does not add up, -39 for a short read.
[[nodiscard]] OSErr ReadIndexRecord(SourceRecord* record);
// Stores the record. When it no longer fits its place it is written to new
// space first, then the index entry under indexKey is pointed at it (or
// inserted for a new record), and only then the old space is freed; so a
// failure at any step leaves the old record stored and indexed. indexKey
// may be null only for a new record that the caller indexes itself.
[[nodiscard]] OSErr WriteIndexRecord(SourceRecord* record, const UChar* indexKey, BTreeComparison compare);
