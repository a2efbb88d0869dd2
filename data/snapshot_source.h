// The snapshot side of a data source: opening a delimited snapshot with its
// data/index file, finding and reading one record by key (cached), and
// replacing one field of a record in the data/index file.
#pragma once
#include <cstdint>

#include "data/source_block.h"
#include "data/snapshot_format.h"

struct DataDescriptor;
struct SessionLog;

constexpr int32_t kErrorTextBytes = 256;

// Character set of the settings: 1 Mac Roman, 2 UTF-8, anything else
// Windows Latin (detection stays on in every case).
TextEncoding SnapshotCharSetEncoding(int16_t charSet);

// Opens the snapshot into the slot; logs its own failures and closes the
// slot on failure. True when open.
[[nodiscard]] bool OpenSnapshotSource(DataSource** slot, const FileSpec* snapshot, bool updateable,
                        bool recreate, const SnapshotFormat* format, int16_t charSet,
                        const DataDescriptor* descriptor, SessionLog* log);

[[nodiscard]] int16_t GetSnapshotField(DataSource* source, const DataDescriptor* descriptor,
                         FieldValue* outValue, int32_t* outErrorNumber, const UChar* key,
                         int32_t keyLength, int16_t fieldIndex);
// The key is the text as given (units, not terminated). outErrorText holds
// kErrorTextBytes bytes.
[[nodiscard]] int16_t SetSnapshotField(DataSource* destination, const DataDescriptor* descriptor,
                         int32_t* outErrorNumber, char* outErrorText, const FieldValue* value,
                         const UChar* key, int32_t keyLength, int16_t fieldIndex, bool create);

// Closes what the snapshot side of the source holds: its stream and its
// data/index file, written back first when it holds unsaved updates of a
// source opened to recreate the snapshot (which needs the descriptor; the
// log may be null).
void CloseSnapshotSide(DataSource* source, DataDescriptor* descriptor, SessionLog* log);

// Seeks the source's stream to the record position and reads one record.
[[nodiscard]] int16_t ReadSnapshotRecordAt(DataSource* source);
// The same split only up to `wanted` fields (see ReadDelimitedFields).
[[nodiscard]] int16_t ReadSnapshotFieldsAt(DataSource* source, int32_t wanted, bool* outWhole);

// Whether the snapshot's format and encoding can carry the value so that
// reading it back gives the same units. When not, the reason (Windows
// Latin, kErrorTextBytes) names the first character that cannot be stored.
bool CanStoreSnapshotValue(const DataSource* source, const UChar* units, int32_t length,
                           bool tagged, char* outReason);
