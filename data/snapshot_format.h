// SnapshotFormat: the delimiters of a data snapshot (a delimited text file),
// kept in the settings record and copied by every open snapshot, and the
// one-byte stamp of a format that the data/index file records. Stored form:
// nine little-endian int16 in the order of the struct, 18 bytes.
#pragma once
#include <cstdint>

enum : int16_t {
  SNAPSHOT_SKIP_HEADER = 0x0001,  // the file's first record is no data
  SNAPSHOT_FOXBASE = 0x0002,      // a doubled quote inside quotes stays doubled
};

struct SnapshotFormat {
  int16_t flags;
  int16_t fieldSeparator;     // 9 tab, 44 comma
  int16_t subFieldSeparator;  // 29
  int16_t recordSeparator;    // 13 CR
  int16_t quote;              // 34, or -1 for unquoted fields
  int16_t crReplacement;      // what a CR inside a field becomes; <= 0 drops it
  int16_t vtReplacement;      // likewise for a vertical tab (11)
  int16_t lfReplacement;      // likewise for an LF
  int16_t reserved;
};
static_assert(sizeof(SnapshotFormat) == 18, "SnapshotFormat is nine int16");

constexpr int32_t kSnapshotFormatBytes = 18;

// The defaults: tab-delimited, quoted, sub-fields U+001D, records at CR.
void InitSnapshotFormat(SnapshotFormat* format);

// The format of the plug-in's own tab-delimited files (data descriptors,
// price styles): columns at every TAB, lines at CR, CR LF or LF, no quoting
// and no sub-fields.
void InitTabTextFormat(SnapshotFormat* format);

// The stored form at rec + off.
void GetSnapshotFormat(const uint8_t* rec, int off, SnapshotFormat* format);
void PutSnapshotFormat(uint8_t* rec, int off, const SnapshotFormat* format);

// Two running 4-bit sums over the flag bits and every delimiter's nibbles;
// the reserved field takes no part.
uint8_t ComputeFileStamp(const SnapshotFormat* format);
