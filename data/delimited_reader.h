// The delimited record reader: one record of a snapshot (or of any delimited
// text, such as a data descriptor) read from a TextStream into UTF-16 record
// text and a table of field ranges, quotes removed, sub-field separators
// stored as U+001D and control characters filtered.
#pragma once
#include <cstdint>

#include "data/snapshot_format.h"
#include "support/host_types.h"
#include "support/text_stream.h"
#include "support/ustr.h"

// Results of ReadDelimitedRecord.
enum : int16_t {
  IOCI_DIERR_OK = 0,
  IOCI_DIERR_EOF = -1,
  IOCI_DIERR_IOERR = -2,
  IOCI_DIERR_BADSYNTAX = -3,  // never returned
  IOCI_DIERR_TOOMANYFIELDS = -4,
  IOCI_DIERR_NOMEM = -5,
};

// What the record text holds for every sub-field separator of the data.
constexpr UChar kStoredSubFieldSeparator = 0x001D;

// One field of a record, in UTF-16 units of the record text.
struct FieldRange {
  int32_t length;
  int32_t start;
};

struct DelimitedReader {
  SnapshotFormat format;
  int16_t headerPending;   // set when the snapshot is opened
  UChar* output;           // the record text's units, valid until it grows
  int32_t outputPosition;  // where the next unit goes
  int32_t room;            // units left in the record text
  TextStream stream;
};

// Reads one record into the table (capacity entries) and the record text
// handle, which grows by doubling. *outEnd is the stream position after the
// record, where the next record starts. Running out of memory or out of
// table entries stops storing but reads the record to its end.
[[nodiscard]] int16_t ReadDelimitedRecord(DelimitedReader* reader, FieldRange* table, int32_t capacity,
                            HostHandle recordText, int32_t* outEnd);

// The same, but it stops splitting once `wanted` (1..capacity) entries
// are filled and the record goes on: then *outWhole is false, only those
// entries are set (the others mean nothing) and *outEnd is where
// the reading stopped. They hold exactly what a whole read would put there.
[[nodiscard]] int16_t ReadDelimitedFields(DelimitedReader* reader, FieldRange* table, int32_t capacity,
                            int32_t wanted, HostHandle recordText, int32_t* outEnd, bool* outWhole);

void BeginRecordOutput(DelimitedReader* reader, HostHandle recordText);
// Doubles the record text (as often as needed for one spare unit after the
// character) and stores the character; false when memory fails.
[[nodiscard]] bool GrowRecordOutput(DelimitedReader* reader, int32_t codePoint, HostHandle recordText);
