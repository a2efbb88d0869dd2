// The block of one open data source (a snapshot or an ODBC connection) that
// the data source, the snapshot and ODBC sides and the data/index file all
// work on: the value range, the result codes of the field operations, and
// the helpers they share on the block.
#pragma once
#include <cstdint>

#include "data/delimited_reader.h"
#include "data/index_record.h"
#include "support/file_spec.h"
#include "support/host_types.h"
#include "support/text_stream.h"
#include "support/ustr.h"

// Data kinds, one slot each in the table of open sources.
enum : int32_t {
  DATA_KIND_SNAPSHOT = 0,
  DATA_KIND_ODBC = 1,
};
constexpr int32_t kDataKindCount = 4;  // kinds 2 and 3 have slots and no sources

// A value of a field: units [start, start + length) of a UTF-16 text handle
// that the source owns; valid until the next operation on that source.
struct FieldValue {
  HostHandle text;  // UTF-16, not terminated
  int32_t start;
  int32_t length;
};

// Results of get field with key.
enum : int16_t {
  GFWK_OK = 0,
  GFWK_NOSUCHFIELD = 1,
  GFWK_NOTREPEATING = 2,
  GFWK_ISREPEATING = 3,
  GFWK_NOTMAPPED = 4,
  GFWK_WRITEONLY = 5,
  GFWK_KEYNOTFOUND = 6,
  GFWK_INDIRKEYTOOLONG = 7,
  GFWK_DIFILEFAILURE = 8,
  GFWK_DATAFILEFAILURE = 9,
  GFWK_ONLINEERRNUM = 10,
  GFWK_ONLINEERR = 11,
  GFWK_NOMEM = 12,
};

// Results of set field with key.
enum : int16_t {
  SFWK_OK = 0,
  SFWK_NOTUPDATEABLE = 1,
  SFWK_MULTIPLEVALUES = 2,
  SFWK_NOSUCHFIELD = 3,
  SFWK_NOSUBFIELDS = 4,
  SFWK_NOTREPEATING = 5,
  SFWK_ISREPEATING = 6,
  SFWK_NOTMAPPED = 7,
  SFWK_READONLY = 8,
  SFWK_KEYNOTFOUND = 9,
  SFWK_NOINDIRSOURCE = 10,
  SFWK_INDIRKEYTOOLONG = 11,
  SFWK_DIFILEFAILURE = 12,
  SFWK_DATAFILEFAILURE = 13,
  SFWK_ONLINEERRNUM = 14,
  SFWK_ONLINEERR = 15,
  SFWK_NOMEM = 16,
  SFWK_UNCHANGED = 17,  // the stored value already equals the new one
};

// Flags of a source; 0x08 is reserved and never set.
enum : uint16_t {
  SOURCE_OPEN = 0x01,
  SOURCE_OWNS_STREAM = 0x02,
  SOURCE_INDEX_OPEN = 0x04,
  SOURCE_UPDATEABLE = 0x10,
  SOURCE_RECORDS_IN_INDEX = 0x20,
  SOURCE_RECREATE = 0x40,
};

constexpr int32_t kSourceFieldTableSize = 512;
constexpr int32_t kRecordTextInitialBytes = 2048;
constexpr int32_t kCachedKeyUnits = 64;
constexpr int32_t kRecordHeaderBytes = 16;
constexpr int32_t kOdbcNameUnits = 64;
constexpr int32_t kSqlBufferInitialBytes = 1024;

// One growable byte buffer of an ODBC source.
struct SqlBuffer {
  HostHandle bytes;
  int32_t capacity;  // bytes, doubled on demand
  int32_t used;      // for statement text: where its NUL is and the next piece goes
};

// The ODBC part of a source. The handles are the driver manager's (opaque
// pointers); the statement handle is made on first use and kept.
struct OdbcConnection {
  UChar dataSourceName[kOdbcNameUnits];  // kept for display; never holds a password
  UChar userName[kOdbcNameUnits];
  void* environment;
  void* connection;
  void* statement;
  SqlBuffer sqlText;      // 8-bit Windows Latin statement text
  SqlBuffer value;        // one fetched value or one prepared parameter
  SqlBuffer prepared;     // the statement text prepared on the statement handle
  int16_t accessDriver;   // 1: listed with the driver description of the Access driver
  char identifierQuote;   // the driver's identifier quote, 0 when it has none
  char identifierFold;    // 'l' or 'u': the case unquoted names mean, 0: as written
};

// One zero-filled block from HostNewZeroedPointer, freed by CloseDataSource.
struct DataSource {
  int32_t kind;
  TextStream stream;       // reads the snapshot file
  DelimitedReader reader;  // its format's sub-field separator is the source's default
  FieldRange fieldTable[kSourceFieldTableSize];
  HostHandle recordText;   // UTF-16 fields of the current record; grows by doubling
  uint16_t flags;
  FileSpec snapshotFile;
  FileSpec indexFile;
  HostHandle keyedFile;
  int16_t cachedRecordValid;
  UChar cachedKey[kCachedKeyUnits];
  int32_t recordPosition;
  uint8_t recordHeader[kRecordHeaderBytes];
  uint8_t fieldMarks[kSourceFieldTableSize];
  OdbcConnection odbc;
};

// Disposes the block's record text and the block itself and clears the
// slot; what the kind holds open is closed by its own side first.
void DisposeSourceBlock(DataSource** slot);

struct DataDescriptor;

// The record part of the source as the stored-record functions take it,
// and back (the field table only when withFields).
void LoadSourceRecord(const DataSource* source, SourceRecord* record);
void StoreSourceRecord(DataSource* source, const SourceRecord* record, bool withFields);

// The key field and how its keys are made and compared.
struct KeyRules {
  int16_t field;         // -1 without a key field
  int32_t column;        // its column in the current map, -1 none
  bool keepSpaces;       // 'S'
  bool caseSensitive;    // 'A'
  bool reportBlank;      // 'E'
  BTreeComparison compare;
};
KeyRules GetKeyRules(const DataDescriptor* descriptor);
