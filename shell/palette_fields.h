// What the linking palette reads from its Field text and the current data
// descriptor: the "Name#n" sub-field form, the fields its list shows (in
// the list's order), and the data status line of the update group.
#pragma once
#include <cstdint>

#include "data/data_descriptor_record.h"
#include "support/ustr.h"

// ParseFieldIndex results.
enum : int16_t {
  FIELDINDEX_NONE = 0,  // no "#": the text is a plain name
  FIELDINDEX_OK = 1,    // a name and a sub-field number of 1 or more
  FIELDINDEX_BAD = 2,   // what follows the last "#" is no usable number
};
// The largest sub-field number accepted; a link keeps it in 32 bits.
constexpr int32_t kMaxSubFieldIndex = 0x7FFFFFFF;
// Splits text at its last "#": the name before it (which keeps any earlier
// "#") into outName (kFieldNameUnits), the number after it into outIndex.
// The number is 1 to 31 decimal digits, nothing else, and at most
// kMaxSubFieldIndex; a bigger one is refused rather than wrapped. A name too
// long to be a field's gives FIELDINDEX_NONE, as any unknown name does.
[[nodiscard]] int16_t ParseFieldIndex(const UChar* text, UChar* outName, int32_t* outIndex);

// 0 for kind 0 (snapshot), 1 for the on-line kinds 1 to 3, any other value
// unchanged.
int16_t IsOnlineKind(int32_t kind);

// Whether the palette's field list shows the field: generated fields and
// fields without a name are left out.
bool IsPaletteField(const FieldSpec* field);
// The descriptor's index of the field that the field list shows at
// position n (entry n + 1, after "(No Link)"), or -1 when the list has no
// such entry.
int16_t PaletteFieldAt(const DataDescriptor* descriptor, int32_t n);

// The text of the update group's data status line for a source of the
// kind (0 snapshot, 1 ODBC) held in source, or nothing (false) for the
// kinds whose text stays as it is. outTip gets the tooltip (the full path
// of a snapshot, else the same text). An ODBC source shows its data source
// name with any password attribute removed. Both take capacity units.
bool PaletteStatusText(int32_t kind, const struct DataSource* source, UChar* outText,
                       UChar* outTip, int32_t capacity);
