// The data/index file of a snapshot ("<snapshot name>.x" beside it): a keyed
// file with one key (capacity 12, 128-byte keys) mapping each record's index
// key to its byte offset in the snapshot or, for an updateable snapshot, to
// its IndexRecord in this file. Owner words of the keyed-file header:
//   54 i32 building (1 until a build completes)   58 i32 unsaved updates
//   62 i32 records in file   66 u8 format mark 0x80   67 u8 0
//   68 u8 the snapshot's TextEncoding   69 u8 the SnapshotFormat's stamp
// A completed build gives this file both dates of the snapshot; a completed
// write-back gives the snapshot both dates of this file.
#pragma once
#include <cstdint>

#include "support/file_spec.h"
#include "support/host_types.h"

struct DataSource;
struct DataDescriptor;
struct SessionLog;

// Offsets of the owner words in the keyed-file header.
enum : int {
  INDEXHDR_BUILDING = 54,
  INDEXHDR_UNSAVED = 58,
  INDEXHDR_RECORDS_IN_FILE = 62,
  INDEXHDR_FORMAT_MARK = 66,
  INDEXHDR_ENCODING = 68,
  INDEXHDR_STAMP = 69,
};
constexpr uint8_t kIndexFormatMark = 0x80;

constexpr FourCharCode kIndexFileCreator = 0x5659564C;  // "VYVL"
constexpr FourCharCode kIndexFileType = 0x56794958;     // "VyIX"
constexpr FourCharCode kTextFileType = 0x54455854;      // "TEXT"
constexpr int32_t kMaxSnapshotNameBytes = 253;
constexpr int16_t kIndexBlockBytes = 512;
constexpr int32_t kIndexGrowthStep = 32;
constexpr int16_t kIndexNodeCapacity = 12;

// Entries of the session messages list (29590) that the data/index file
// and the snapshot source log.
enum : int16_t {
  SNAPMSG_CANT_OPEN = 152,          // "xsd" descriptor, snapshot, error
  SNAPMSG_OUT_OF_MEMORY = 153,      // "x" descriptor
  SNAPMSG_NAME_TOO_LONG = 155,      // "xsd" descriptor, snapshot, 253
  SNAPMSG_NO_SNAPSHOT_INFO = 156,   // "xsd" descriptor, snapshot, error
  SNAPMSG_CANT_CREATE_INDEX = 157,  // "xsd" descriptor, snapshot, error
  SNAPMSG_KEY_TOO_LONG = 160,       // "xsxdd" descriptor, snapshot, key, record, 63
  SNAPMSG_KEY_EMPTY = 161,          // "xsd" descriptor, snapshot, record
  SNAPMSG_RECORD_WRITE = 162,       // "xsxdd" descriptor, snapshot, key, record, error
  SNAPMSG_INSERT_FAILED = 163,      // "xsxdd" descriptor, snapshot, key, record, error
  SNAPMSG_DUPLICATE_KEY = 164,      // "xsxd" descriptor, snapshot, key, record
  SNAPMSG_INSERT_OUTCOME = 165,     // "xsxd" descriptor, snapshot, key, record
  SNAPMSG_READER_BASE = 166,        // minus the reader's code: "xsdd" descriptor, snapshot, record, 512
  SNAPMSG_SET_INDEX_INFO = 173,     // "xsd" descriptor, data/index file, error
  SNAPMSG_REOPEN_INDEX = 174,       // "xsd" descriptor, data/index file, error
  SNAPMSG_NO_KEY_TABLE = 175,       // "xs" descriptor, snapshot
  SNAPMSG_UNSAVED_LOST = 176,       // "ss" data/index file, snapshot
  SNAPMSG_CANT_OPEN_INDEX = 177,    // "sd" data/index file, error
  SNAPMSG_CANT_WRITE_OPEN = 178,    // "sd" snapshot, error
  SNAPMSG_NEXT_KEY = 179,           // "sdd" data/index file, record, error
  SNAPMSG_READ_RECORD = 180,        // "sxdd" data/index file, key, record, error
  SNAPMSG_SNAPSHOT_INFO = 181,      // "sd" snapshot, error
  SNAPMSG_NO_DESCRIPTOR = 182,      // "s" snapshot
  SNAPMSG_UNSAVED_KEPT = 220,       // "ss" data/index file, snapshot
  SNAPMSG_NOT_AN_INDEX = 221,       // "sd" file, error
  SNAPMSG_UPDATE_LOSES_RECORD = 222,  // "xsd" descriptor, snapshot, record
  SNAPMSG_UPDATE_LOSES_HEADER = 223,  // "xs" descriptor, snapshot
  SNAPMSG_CANT_WRITE = 224,         // "sd" snapshot, error
  SNAPMSG_KEY_NOT_MAPPED = 225,     // "xs" descriptor, snapshot
};

// Reuses the snapshot's data/index file when it still describes the
// snapshot, else builds it anew; logs its own failures. A data/index file
// that holds updates not yet written back is never deleted (except when the
// snapshot was modified after it, which is logged), and a file of that name
// that is not a data/index file is left alone: the open then fails, as it
// does when another process has the data/index file open (busy or locked).
[[nodiscard]] bool BuildOrOpenIndexFile(DataSource* source, const DataDescriptor* descriptor, SessionLog* log);

// Writes the snapshot again from the data/index file, in key order, through
// a new file beside it ("<name>~<digit>", whose leftovers from write-backs
// that died are removed first) that then takes the snapshot's place in one
// rename, carrying the data/index file's dates; only then is the
// unsaved-updates word cleared. Any failure leaves the old
// snapshot and the updates as they were. Closes the keyed file in every
// case. True when the snapshot was rewritten.
[[nodiscard]] bool RecreateSnapshot(DataSource* source, const DataDescriptor* descriptor, SessionLog* log);

// Memory a build's sorts of the records' keys and of its messages may take
// before they spill beside the snapshot (32 MiB and 1 MiB by default).
void SetIndexBuildSortBytes(int64_t records, int64_t messages);

[[nodiscard]] OSErr GetFileDates(const FileSpec* spec, uint32_t* outCreated, uint32_t* outModified);
[[nodiscard]] OSErr SetFileDates(const FileSpec* spec, uint32_t created, uint32_t modified);
