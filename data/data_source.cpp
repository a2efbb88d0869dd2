// Field access by key over either kind of source: the checks of the field
// against the data descriptor, indirect keys, sub-fields, and the dispatch
// to the snapshot or the ODBC side; and closing a source of either kind.
#include "data/data_source.h"

#include <sql.h>

#include <cstring>

#include "data/data_descriptor.h"
#include "data/index_file.h"
#include "data/keyed_file.h"
#include "data/odbc_source.h"
#include "data/snapshot_source.h"
#include "support/host_interface.h"
#include "support/record.h"
#include "support/session_log.h"

namespace {

// The count includes the closing 0, so an indirect key of 255 units still fits and one of 256 is
// refused.
constexpr int32_t kKeyUnits = 256;  // keys are cut to 255 units

// Gives null for an empty value, so callers look at the length before they touch the units. The
// pointer leads into the handle's block and has to be fetched again after an allocation, as
// ReplaceSubField does.
const UChar* ValueUnits(const FieldValue* value) {
  return value->length > 0 ? (const UChar*)HostGetHandlePointer(value->text) + value->start : nullptr;
}

// An exact comparison, case included. The test for length 0 comes first because ValueUnits gives
// null then, which memcmp must not get.
bool SameUnits(const UChar* a, int32_t aLength, const UChar* b, int32_t bLength) {
  return aLength == bLength && (aLength == 0 || std::memcmp(a, b, (size_t)aLength * sizeof(UChar)) == 0);
}

// Sub-field k (from 1) of units: its start and end; false when there is none.
bool FindSubField(const UChar* units, int32_t length, int32_t k, UChar separator, int32_t* outStart,
                  int32_t* outEnd, int32_t* outCount) {
  // Walks from separator to separator. "a||b" has three sub-fields, the second empty with start
  // and end both 2. "a|" has one, since the walk ends when the separator was the last unit, and an
  // empty text has none.
  int32_t count = 0;
  for (int32_t p = 0; p < length;) {
    int32_t e = p;
    while (e < length && units[e] != separator) e++;
    if (++count == k) {
      *outStart = p;
      *outEnd = e;
      return true;
    }
    p = e + 1;
  }
  // The count is written only when the search fails, since only then has the whole text been
  // walked. ReplaceSubField uses this to learn how many there are.
  if (outCount) *outCount = count;
  return false;
}

// The names and key of one field access.
struct FieldAccess {
  const FieldSpec* field;
  // A copy and not a pointer, because UseIndirectKey puts the looked-up key in its place.
  UChar key[kKeyUnits];
  // The name pointers lead into the descriptor's fields, so the descriptor has to outlive the
  // access.
  const UChar* column;
  const UChar* keyColumn;
  const UChar* table;
  UChar separator;
};

// An empty name counts as not given. The result is one of the two arguments itself, not a copy.
const UChar* NameOr(const UChar* preferred, const UChar* otherwise) {
  return preferred[0] ? preferred : otherwise;
}

// The field's own separator wins; 0 means it has none, and the one of the source's format is used.
UChar SubFieldSeparator(const FieldSpec* field, const DataSource* source) {
  return field->subFieldSeparator ? (UChar)field->subFieldSeparator
                                  : (UChar)source->reader.format.subFieldSeparator;
}

void GatherNames(FieldAccess* access, const DataDescriptor* descriptor, int16_t fieldIndex,
                 const UChar* key, const DataSource* source) {
  const FieldSpec* field = &descriptor->fields[fieldIndex];
  access->field = field;
  int16_t keyIndex = descriptor->modifiers.keyField;
  // Without a usable key field index the field stands in for the key field, so the key column
  // always has a name to fall back on.
  const FieldSpec* keyField =
      keyIndex >= 0 && keyIndex < descriptor->fieldCount ? &descriptor->fields[keyIndex] : field;
  access->column = NameOr(field->columnName, field->name);
  // The first name that is not empty wins: the field's own key column, then the key field's column
  // name, then the key field's name.
  access->keyColumn = NameOr(field->keyColumnName, NameOr(keyField->columnName, keyField->name));
  access->table = field->tableName;
  // A null key is read as an empty one, and a longer key is cut without an error.
  UStrCopyRun(access->key, kKeyUnits, key ? key : UTEXT(""), kKeyUnits - 1);
  access->separator = SubFieldSeparator(field, source);
}

// The units of the key that a field access takes: its first kKeyUnits - 1.
int32_t KeyRunLength(const UChar* key) {
  int32_t n = 0;
  while (n < kKeyUnits - 1 && key[n]) n++;
  return n;
}

// The key column of an indirect key: the field's 'Y', else the '@' field's
// column name, else its name.
void UseIndirectKey(FieldAccess* access, const DataDescriptor* descriptor, int16_t keyFieldIndex,
                    const FieldValue* value) {
  const FieldSpec* keyField = &descriptor->fields[keyFieldIndex];
  access->keyColumn = NameOr(access->field->keyColumnName, NameOr(keyField->columnName, keyField->name));
  // The caller has to refuse values of kKeyUnits or more first. With 255 units the closing 0 lands
  // on index 255, the last place of the key.
  if (value->length) std::memcpy(access->key, ValueUnits(value), (size_t)value->length * sizeof(UChar));
  access->key[value->length] = 0;
}

// Does nothing for a snapshot or for a source without a connection, so it can be called whatever
// the state of the source.
void RollBackOdbc(DataSource* source) {
  if (source->kind == DATA_KIND_ODBC && source->odbc.connection)
    SQLEndTran(SQL_HANDLE_DBC, (SQLHDBC)source->odbc.connection, SQL_ROLLBACK);
}

int16_t GetField(FieldValue* outValue, int32_t* outErrorNumber, char* outErrorText,
                 const UChar* key, const UChar* fieldName, int32_t subFieldIndex,
                 DataSource* source, const DataDescriptor* descriptor, bool followIndirect) {
  int16_t fieldIndex = FindFieldIndex(descriptor, fieldName);
  if (fieldIndex < 0) return GFWK_NOSUCHFIELD;
  const FieldSpec* field = &descriptor->fields[fieldIndex];
  // A negative column means that the selected map gives the field no place in the data.
  if (field->dataColumn < 0) return GFWK_NOTMAPPED;
  if (field->flagsB & FIELDB_GLOBAL) return GFWK_WRITEONLY;
  bool repeating = (field->flagsB & FIELDB_REPEATING) != 0;
  // Sub-field 0 asks for the whole value. A repeating field must be read by sub-field and any
  // other field as a whole, and each mismatch has its own result.
  if (subFieldIndex > 0 && !repeating) return GFWK_NOTREPEATING;
  if (subFieldIndex == 0 && repeating) return GFWK_ISREPEATING;
  int16_t result;
  if (source->kind == DATA_KIND_SNAPSHOT) {
    // A snapshot needs no names and follows no indirect key: it reads the
    // caller's key where it stands, as far as a copy would take it.
    const UChar* units = key ? key : UTEXT("");
    result = GetSnapshotField(source, descriptor, outValue, outErrorNumber, units,
                              KeyRunLength(units), fieldIndex);
  } else {
    FieldAccess access;
    GatherNames(&access, descriptor, fieldIndex, key, source);
    if (field->indirectKeyFieldName[0] && followIndirect) {
      FieldValue indirect{};
      // Reads the other field under the caller's key first; its value then becomes the key of the
      // real access. Passing false keeps this to one step, so fields that name each other cannot
      // recurse without end.
      result = GetField(&indirect, outErrorNumber, outErrorText, access.key,
                        field->indirectKeyFieldName, 0, source, descriptor, false);
      if (result != GFWK_OK) return result;
      if (indirect.length >= kKeyUnits) return GFWK_INDIRKEYTOOLONG;
      UseIndirectKey(&access, descriptor, FindFieldIndex(descriptor, field->indirectKeyFieldName), &indirect);
    }
    // The last argument is false here and true in SetFieldWithKey, whose read keeps its
    // transaction open for the write that follows.
    result = GetOdbcField(source, outValue, outErrorNumber, outErrorText, access.table, access.key,
                          access.keyColumn, access.column, fieldIndex, descriptor->fields,
                          &descriptor->modifiers, false);
  }
  // The source always delivers the whole value; the sub-field is cut out of it afterwards.
  if (result == GFWK_OK && subFieldIndex > 0)
    SelectSubField(outValue, subFieldIndex, SubFieldSeparator(field, source));
  return result;
}

}  // namespace

// Narrows the value in place without copying: for sub-field 2 of "red|blue" the start moves on by
// 4 and the length becomes 4. The text handle stays the same.
void SelectSubField(FieldValue* ioValue, int32_t n, UChar separator) {
  const UChar* units = ValueUnits(ioValue);
  int32_t start = 0, end = 0;
  if (n >= 1 && FindSubField(units, ioValue->length, n, separator, &start, &end, nullptr)) {
    ioValue->start += start;
    ioValue->length = end - start;
  } else {
    // A sub-field that does not exist gives an empty value at the end of the old one, not an
    // error.
    ioValue->start += ioValue->length;
    ioValue->length = 0;
  }
}

int16_t ReplaceSubField(const FieldValue* oldValue, int32_t n, UChar separator,
                        const FieldValue* newValue, FieldValue* outValue) {
  const UChar* old = ValueUnits(oldValue);
  const UChar* add = ValueUnits(newValue);
  int32_t oldLength = oldValue->length, addLength = newValue->length;
  int32_t start = 0, end = 0, count = 0;
  // Zero or less means adding the value unless an equal sub-field is there already. The loop ends
  // at the first miss, which also sets the count: "a|b" gives 2, so the new one becomes number 3.
  if (n <= 0) {
    for (int32_t k = 1; FindSubField(old, oldLength, k, separator, &start, &end, &count); k++)
      if (SameUnits(old + start, end - start, add, addLength)) return SUBFIELD_PRESENT;
    n = count + 1;
  }
  // When the sub-field exists, start and end enclose the part to replace: putting "xy" for number
  // 2 of "a|b|c" gives "a|xy|c".
  bool exists = FindSubField(old, oldLength, n, separator, &start, &end, &count);
  int32_t separators = 0;
  if (!exists) {
    // Every separator opens a place for one more sub-field, even one at the
    // very end, so a value ending with a separator is not given a second one
    // ("a|" with sub-field 2 set to "x" is "a|x", which reads back as such).
    int32_t places = 1;
    for (int32_t i = 0; i < oldLength; i++)
      if (old[i] == separator) places++;
    // Fills the gap up to the wanted number. "a" has one place, so setting sub-field 4 to "x" adds
    // three separators and gives "a|||x".
    separators = n > places ? n - places : 0;
    start = end = oldLength;
  }
  // Summed in 64 bits, so that the test below sees the true size in bytes before it is narrowed to
  // 32 bits.
  int64_t total = (int64_t)oldLength - (end - start) + separators + addLength;
  constexpr int64_t kUnit = sizeof(UChar);
  if (total * kUnit > 0x7FFFFFFF) return SUBFIELD_NOMEM;
  // An empty result still gets one unit, so a null handle can only mean a failed allocation.
  HostHandle text = HostNewHandle((int32_t)(total > 0 ? total * kUnit : kUnit));
  if (!text) return SUBFIELD_NOMEM;
  UChar* out = (UChar*)HostGetHandlePointer(text);
  // Fetched again because the allocation may have moved the blocks that the earlier pointers led
  // into.
  old = ValueUnits(oldValue);
  add = ValueUnits(newValue);
  int32_t at = 0;
  if (start) std::memcpy(out, old, (size_t)start * sizeof(UChar));
  at = start;
  for (int32_t i = 0; i < separators; i++) out[at++] = separator;
  if (addLength) std::memcpy(out + at, add, (size_t)addLength * sizeof(UChar));
  at += addLength;
  // The rest starts with the separator behind the replaced part. When the sub-field was added, end
  // equals the old length and nothing is left to copy.
  if (oldLength > end) std::memcpy(out + at, old + end, (size_t)(oldLength - end) * sizeof(UChar));
  *outValue = {text, 0, (int32_t)total};
  // Only this result fills outValue, with a new handle that the caller has to dispose of. The
  // other results leave it untouched.
  return SUBFIELD_REPLACED;
}

int16_t GetFieldWithKey(FieldValue* outValue, int32_t* outErrorNumber, char* outErrorText,
                        const UChar* key, const UChar* fieldName, int32_t subFieldIndex,
                        DataSource* source, const DataDescriptor* descriptor) {
  *outErrorNumber = 0;
  // The text buffer may be null, but the error number must have a place.
  if (outErrorText) outErrorText[0] = 0;
  return GetField(outValue, outErrorNumber, outErrorText, key, fieldName, subFieldIndex, source,
                  descriptor, true);
}

int16_t SetFieldWithKey(int32_t* outErrorNumber, char* outErrorText, const FieldValue* value,
                        const UChar* key, const UChar* fieldName, int32_t subFieldIndex,
                        DataSource* indirectSource, DataSource* destination,
                        const DataDescriptor* descriptor, bool create) {
  *outErrorNumber = 0;
  if (outErrorText) outErrorText[0] = 0;
  int16_t fieldIndex = FindFieldIndex(descriptor, fieldName);
  if (fieldIndex < 0) return SFWK_NOSUCHFIELD;
  const FieldSpec* field = &descriptor->fields[fieldIndex];
  if (field->dataColumn < 0) return SFWK_NOTMAPPED;
  // The key field is never written, even when it is not marked read-only, because its value
  // identifies the record.
  if ((field->flagsA & FIELDA_READ_ONLY) || fieldIndex == descriptor->modifiers.keyField)
    return SFWK_READONLY;
  bool repeating = (field->flagsB & FIELDB_REPEATING) != 0;
  bool addSubField = (field->flagsB & FIELDB_ADD_SUBFIELD) != 0;
  if (subFieldIndex > 0 && !repeating) return SFWK_NOTREPEATING;
  // Sub-field 0 of a repeating field is allowed only with the add flag, and then means adding one
  // more sub-field.
  if (subFieldIndex == 0 && repeating && !addSubField) return SFWK_ISREPEATING;
  FieldAccess access;
  GatherNames(&access, descriptor, fieldIndex, key, destination);
  // Either the caller or the field's own flag is enough to let a missing record be created.
  bool mayCreate = create || (field->flagsB & FIELDB_CREATE) != 0;
  bool online = destination->kind != DATA_KIND_SNAPSHOT;

  // As in reading, a snapshot follows no indirect key. An online field needs a source to look it
  // up in, which may be another one than the destination.
  if (field->indirectKeyFieldName[0] && online) {
    if (!indirectSource) return SFWK_NOINDIRSOURCE;
    FieldValue indirect{};
    int16_t got = GetField(&indirect, outErrorNumber, outErrorText, access.key,
                           field->indirectKeyFieldName, 0, indirectSource, descriptor, false);
    // Turns the result of the lookup into the matching result of a write. A write-only key field
    // counts as not mapped, and results without a case of their own end as SFWK_NOMEM.
    switch (got) {
      case GFWK_OK:
        if (indirect.length >= kKeyUnits) return SFWK_INDIRKEYTOOLONG;
        UseIndirectKey(&access, descriptor, FindFieldIndex(descriptor, field->indirectKeyFieldName),
                       &indirect);
        break;
      case GFWK_NOSUCHFIELD: return SFWK_NOSUCHFIELD;
      case GFWK_NOTREPEATING: return SFWK_NOTREPEATING;
      case GFWK_ISREPEATING: return SFWK_ISREPEATING;
      case GFWK_NOTMAPPED:
      case GFWK_WRITEONLY: return SFWK_NOTMAPPED;
      case GFWK_KEYNOTFOUND:
        if (!mayCreate) return SFWK_KEYNOTFOUND;
        break;
      case GFWK_INDIRKEYTOOLONG: return SFWK_INDIRKEYTOOLONG;
      case GFWK_DIFILEFAILURE: return SFWK_DIFILEFAILURE;
      case GFWK_DATAFILEFAILURE: return SFWK_DATAFILEFAILURE;
      case GFWK_ONLINEERRNUM: return SFWK_ONLINEERRNUM;
      case GFWK_ONLINEERR: return SFWK_ONLINEERR;
      default: return SFWK_NOMEM;
    }
  }

  int32_t keyLength = UStrLen(access.key);
  FieldValue stored{};
  int16_t got;
  // The stored value is read before anything is written: sub-fields are built into it, and an
  // equal value needs no write.
  if (!online) {
    got = GetSnapshotField(destination, descriptor, &stored, outErrorNumber, access.key, keyLength,
                           fieldIndex);
  } else {
    got = GetOdbcField(destination, &stored, outErrorNumber, outErrorText, access.table, access.key,
                       access.keyColumn, access.column, fieldIndex, descriptor->fields,
                       &descriptor->modifiers, true);
  }
  bool isNew = false;
  int16_t result = SFWK_OK;
  switch (got) {
    case GFWK_OK: break;
    case GFWK_KEYNOTFOUND:
      if (mayCreate) isNew = true;
      else result = SFWK_KEYNOTFOUND;
      break;
    case GFWK_DIFILEFAILURE: result = SFWK_DIFILEFAILURE; break;
    case GFWK_DATAFILEFAILURE: result = SFWK_DATAFILEFAILURE; break;
    case GFWK_ONLINEERRNUM: result = SFWK_ONLINEERRNUM; break;
    case GFWK_ONLINEERR: result = SFWK_ONLINEERR; break;
    default: result = SFWK_NOMEM; break;
  }
  // A new record starts from an empty value, so setting sub-field 3 to "x" gives "||x" with '|' as
  // the separator.
  if (isNew) stored = {0, 0, 0};

  FieldValue built{};
  const FieldValue* toStore = value;
  if (result == SFWK_OK && (subFieldIndex > 0 || addSubField)) {
    int16_t replaced = ReplaceSubField(&stored, subFieldIndex > 0 ? subFieldIndex : 0,
                                       access.separator, value, &built);
    // An equal sub-field found while adding is reported as unchanged, and nothing is written.
    if (replaced == SUBFIELD_NOMEM) result = SFWK_NOMEM;
    else if (replaced == SUBFIELD_PRESENT) result = SFWK_UNCHANGED;
    else toStore = &built;
  }
  // A new record is left out of this comparison: an empty value equals its empty stored value, yet
  // the record still has to be created.
  if (result == SFWK_OK && !isNew &&
      SameUnits(ValueUnits(toStore), toStore->length, ValueUnits(&stored), stored.length))
    result = SFWK_UNCHANGED;

  if (result == SFWK_OK) {
    if (!online) {
      result = SetSnapshotField(destination, descriptor, outErrorNumber, outErrorText, toStore,
                                access.key, keyLength, fieldIndex, mayCreate);
    } else {
      result = SetOdbcField(destination, access.table, outErrorText, toStore, access.keyColumn,
                            access.key, access.column, fieldIndex, descriptor->fields,
                            &descriptor->modifiers, isNew);
    }
  } else if (online) {
    // The read kept its transaction open for the write, also when it failed.
    RollBackOdbc(destination);
  }
  // Freed only after the write, since toStore may point at it. It is null when no sub-field was
  // built or the building failed.
  if (built.text) HostDisposeHandle(built.text);
  return result;
}

// Accepts a null slot and a slot that is already empty.
void CloseDataSource(DataSource** slot, DataDescriptor* descriptor, SessionLog* log) {
  if (!slot || !*slot) return;
  DataSource* source = *slot;
  if (source->kind == DATA_KIND_ODBC) {
    CloseOdbcConnection(source);
  } else if (source->kind == DATA_KIND_SNAPSHOT) {
    CloseSnapshotSide(source, descriptor, log);
  }
  // Comes last because the steps above still use the block. It is also the only step for a source
  // of any other kind.
  DisposeSourceBlock(slot);
}
