// The data source: an open data snapshot or ODBC connection behind the two
// field operations get field with key and set field with key, and closing
// it. The source's block, the value range and the result codes are in
// source_block.h, which the snapshot and ODBC sides share.
#pragma once
#include <cstdint>

#include "data/source_block.h"
#include "support/ustr.h"

// Closes whatever the slot holds (nothing when it is empty) and clears it.
// The descriptor and the log are for re-creating an updated snapshot; either
// may be null.
struct DataDescriptor;
struct SessionLog;
void CloseDataSource(DataSource** slot, DataDescriptor* descriptor, SessionLog* log);

// ---- field access by key -----------------------------------------------------------
// Both operations log nothing: they answer a GFWK_ or SFWK_ code with the
// error number and an 8-bit error text (256 bytes) for the caller to report.

// The value of the field of the record with key (a UStr, cut to 255 units).
// subFieldIndex > 0 narrows a repeating field's value; < 0 takes it whole.
[[nodiscard]] int16_t GetFieldWithKey(FieldValue* outValue, int32_t* outErrorNumber, char* outErrorText,
                        const UChar* key, const UChar* fieldName, int32_t subFieldIndex,
                        DataSource* source, const DataDescriptor* descriptor);
// Replaces the field's value (or one sub-field of it) in the record with
// key; indirectSource supplies indirect keys ('@') of on-line destinations.
// With create (or the field's 'C') a missing record is made.
[[nodiscard]] int16_t SetFieldWithKey(int32_t* outErrorNumber, char* outErrorText, const FieldValue* value,
                        const UChar* key, const UChar* fieldName, int32_t subFieldIndex,
                        DataSource* indirectSource, DataSource* destination,
                        const DataDescriptor* descriptor, bool create);

// Sub-fields are the runs between separators, numbered from 1; one starts
// only before the end of the value. Narrows the value to sub-field n, or to
// the empty range at its end when there is none.
void SelectSubField(FieldValue* ioValue, int32_t n, UChar separator);

enum : int16_t {
  SUBFIELD_REPLACED = 0,  // *outValue is a new handle (start 0) that the caller disposes
  SUBFIELD_PRESENT = 1,   // n = 0 and a sub-field already equals the new value
  SUBFIELD_NOMEM = 2,
};
// Sub-field n of the old value replaced by the new value, separators added
// as needed; n = 0 adds the value as a new last sub-field unless present.
[[nodiscard]] int16_t ReplaceSubField(const FieldValue* oldValue, int32_t n, UChar separator,
                        const FieldValue* newValue, FieldValue* outValue);
