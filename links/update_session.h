// The update session: what every link of one update walk shares (buffers,
// the locale's separators, the tagged-text reader primed with the set's
// initialization text, the writer, the value set field with key writes, the
// collected global-field values and the page-key list), the operations and
// flags a walk carries, and moving a selection over a replaced range.
#pragma once
#include <cstdint>

#include "data/source_block.h"
#include "support/file_spec.h"
#include "support/host_types.h"
#include "support/ustr.h"

struct DataDescriptor;
struct PictureFolderCache;
struct TagReaderState;
struct TagWriter;

// Update operations.
enum : int32_t {
  UPDATE_OP_DOC_FROM_DATA = 0,
  UPDATE_OP_REKEY = 1,
  UPDATE_OP_DATA_FROM_DOC = 2,
  UPDATE_OP_COLLECT_GLOBALS = 3,
  UPDATE_OP_NONE = 4,
  UPDATE_OP_CHANGE_MARKS = 5,
};

// Update flags.
enum : int32_t {
  UPDATE_FLAG_MARKS_ON = 1,
  UPDATE_FLAG_CURRENT_DD_ONLY = 2,
  UPDATE_FLAG_MISSING_KEYS_OK = 4,
  UPDATE_FLAG_CREATE_RECORDS = 8,
};

constexpr int32_t kRunBufferStartUnits = 2048;
constexpr int32_t kValueStartUnits = 1024;
constexpr int32_t kBufferStepUnits = 1024;
constexpr int32_t kGlobalValuesStart = 50;
constexpr int32_t kPageKeysStart = 100;
constexpr int32_t kPageKeyUnits = 256;

// One value of a global field on a page; its text handle is the session's.
struct GlobalFieldValue {
  int16_t fieldIndex;
  int16_t page;
  FieldValue value;  // start 0
};

struct PageKeyEntry {
  int16_t page;
  UChar key[kPageKeyUnits];
};

// One zero-filled block (HostNewZeroedPointer) per walk.
struct UpdateSession {
  HostDocument document;
  UChar decimalSeparator;
  UChar thousandsSeparator;
  UChar centsSign;
  TagReaderState* reader;  // zero-filled block, primed by the initialization text
  TagWriter* writer;       // zero-filled block for tagged export
  int32_t runCapacity;     // units of runBuffer
  UChar* runBuffer;        // scratch for characters read from stories
  FileSpec documentFile;   // all zero when the document was never saved
  HostHandle pictureFile;  // a StoredFileRef
  HostHandle runs;         // style-run lists: 8-byte entries {run, length}
  FieldValue value;        // what set field with key writes
  int32_t valueCapacity;   // units of value.text
  int32_t globalCount;
  int32_t globalCapacity;
  HostHandle globals;      // GlobalFieldValue entries
  int16_t pageKeySpread;   // the spread the page-key list holds
  int32_t pageKeyCount;
  int32_t pageKeyCapacity;
  HostHandle pageKeys;     // PageKeyEntry entries
  PictureFolderCache* pictureFolders;  // the set folder as listed once per walk, or null
};

// 1 with *outSession ready, 0 when memory failed (nothing left behind).
[[nodiscard]] int16_t BeginUpdateSession(UpdateSession** outSession, DataDescriptor* descriptor,
                                         HostDocument document);
// Takes down a whole or half-built session; *ioSession becomes null.
void EndUpdateSession(UpdateSession** ioSession);

// Room for at least units in the run buffer (contents not kept); 0 no memory.
[[nodiscard]] int16_t GrowRunBuffer(UpdateSession* session, int32_t units);
// Room for at least units in the value's text (contents kept); 0 no memory.
[[nodiscard]] int16_t GrowTextBuffer(UpdateSession* session, int32_t units);

// Moves the selection [*a, *b) over a replacement of [p, q) by text that
// now ends at x, in a story now l long; change is the spacer-change word.
void AdjustRangeAfterEdit(int32_t* a, int32_t* b, int32_t x, int32_t p, int32_t q, int32_t l,
                          int32_t change);
