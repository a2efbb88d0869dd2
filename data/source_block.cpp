// The helpers the data source's sides share on its block: the key rules of
// a descriptor, the record part of a source as the stored-record functions
// take it, and disposing the block.
#include "data/source_block.h"

#include <cstring>

#include "data/data_descriptor.h"
#include "support/host_interface.h"

void DisposeSourceBlock(DataSource** slot) {
  DataSource* source = *slot;
  if (source->recordText) HostDisposeHandle(source->recordText);
  HostDisposePointer(source);
  *slot = nullptr;
}

KeyRules GetKeyRules(const DataDescriptor* descriptor) {
  KeyRules rules{-1, -1, false, false, false, CompareKeysNoCase};
  if (!descriptor) return rules;
  int16_t key = descriptor->modifiers.keyField;
  if (key < 0 || key >= descriptor->fieldCount) return rules;
  const FieldSpec& field = descriptor->fields[key];
  rules.field = key;
  rules.column = field.dataColumn;
  rules.keepSpaces = (field.flagsC & FIELDC_KEEP_SPACES) != 0;
  rules.caseSensitive = (field.flagsB & FIELDB_CASE_SENSITIVE_KEYS) != 0;
  rules.reportBlank = (field.flagsB & FIELDB_REPORT_BLANK_KEYS) != 0;
  rules.compare = rules.caseSensitive ? CompareKeysExact : CompareKeysNoCase;
  return rules;
}

void LoadSourceRecord(const DataSource* source, SourceRecord* record) {
  for (int32_t i = 0; i < kRecordFieldCapacity; i++)
    record->fields[i] = {source->fieldTable[i].length, source->fieldTable[i].start};
  record->text = source->recordText;
  record->position = source->recordPosition;
  std::memcpy(record->header, source->recordHeader, sizeof record->header);
  std::memcpy(record->marks, source->fieldMarks, sizeof record->marks);
  record->keyedFile = source->keyedFile;
}

void StoreSourceRecord(DataSource* source, const SourceRecord* record, bool withFields) {
  if (withFields) {
    for (int32_t i = 0; i < kRecordFieldCapacity; i++)
      source->fieldTable[i] = {record->fields[i].length, record->fields[i].start};
    std::memcpy(source->fieldMarks, record->marks, sizeof source->fieldMarks);
  }
  source->recordText = record->text;
  source->recordPosition = record->position;
  std::memcpy(source->recordHeader, record->header, sizeof source->recordHeader);
}
