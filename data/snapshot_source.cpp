// Snapshot sources: opening a snapshot with its data/index file, the cached
// lookup of one record by key, and replacing one field of a record in the
// data/index file so that neither the record nor its index entry is ever
// lost on the way.
#include "data/snapshot_source.h"

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "data/data_descriptor.h"
#include "data/delimited_reader.h"
#include "data/index_file.h"
#include "data/keyed_file.h"
#include "support/code_points.h"
#include "support/files.h"
#include "support/host_interface.h"
#include "support/record.h"
#include "support/session_log.h"

namespace {

UChar* RecordUnits(DataSource* source) { return (UChar*)HostGetHandlePointer(source->recordText); }

// Grows the record text by doubling until it holds units.
OSErr GrowRecordText(DataSource* source, int64_t units) {
  int64_t bytes = units * (int64_t)sizeof(UChar);
  int32_t size = HostGetHandleSize(source->recordText);
  if (size >= bytes) return 0;
  int64_t want = size > 0 ? size : kRecordTextInitialBytes;
  while (want < bytes) want *= 2;
  if (want > 0x7FFFFFFF) return kMemFullErr;
  HostSetHandleSize(source->recordText, (int32_t)want);
  OSErr err = HostGetMemoryError();
  return err ? err : (HostGetHandleSize(source->recordText) < bytes ? (OSErr)kMemFullErr : (OSErr)0);
}

int32_t RecordLength(const DataSource* source) {
  const FieldRange& last = source->fieldTable[kSourceFieldTableSize - 1];
  return last.start + last.length;
}

// Puts units in the place of the column's text, moving what follows.
OSErr ReplaceColumnText(DataSource* source, int32_t column, const UChar* units, int32_t length) {
  FieldRange& field = source->fieldTable[column];
  int32_t total = RecordLength(source);
  int32_t delta = length - field.length;
  if (delta > 0) {
    OSErr err = GrowRecordText(source, (int64_t)total + delta);
    if (err) return err;
  }
  UChar* text = RecordUnits(source);
  if (delta != 0) {
    int32_t tail = field.start + field.length;
    std::memmove(text + tail + delta, text + tail, (size_t)(total - tail) * sizeof(UChar));
    for (int32_t i = column + 1; i < kSourceFieldTableSize; i++) source->fieldTable[i].start += delta;
    field.length = length;
  }
  if (length) std::memcpy(text + field.start, units, (size_t)length * sizeof(UChar));
  return 0;
}

void SetReason(char* out, const char* what, int32_t codePoint) {
  if (out) std::snprintf(out, kErrorTextBytes, "the value holds %s U+%04X, which the data snapshot can't store as it is", what, (unsigned)codePoint);
}

bool IsTerminator(const SnapshotFormat* f, int32_t c) {
  return c == kStoredSubFieldSeparator || c == f->fieldSeparator || c == f->recordSeparator ||
         c == f->subFieldSeparator || c == 0x0D || c == 0x0A;
}

// Whether the snapshot's text is 8-bit: its first character is read (which
// settles a detected encoding) and the stream is put back at the start.
bool IsByteSnapshot(TextStream* stream) {
  if (stream->encoding >= TEXTENC_UTF8) return false;
  (void)ReadStreamChar(stream);  // an empty file or a read error shows later, when records are read
  bool bytes = stream->encoding < TEXTENC_UTF8;
  SeekStream(stream, 0, 0);
  return bytes;
}

}  // namespace

void CloseSnapshotSide(DataSource* source, DataDescriptor* descriptor, SessionLog* log) {
  // The snapshot is read only through this stream: its close loses nothing.
  if (source->flags & SOURCE_OWNS_STREAM) (void)CloseStream(&source->reader.stream);
  uint16_t writeBack = SOURCE_INDEX_OPEN | SOURCE_RECORDS_IN_INDEX | SOURCE_RECREATE;
  if (source->keyedFile && (source->flags & writeBack) == writeBack &&
      RecGetI32(KeyedFileHeader(source->keyedFile), INDEXHDR_UNSAVED) != 0) {
    if (descriptor && descriptor->valid) {
      // It logs its own failures, and then the updates stay in the data/index file.
      (void)RecreateSnapshot(source, descriptor, log);
    } else {
      LogMessage(log, 0, LOGLEVEL_FATAL_ERROR, -1, SNAPMSG_NO_DESCRIPTOR, "s",
                 {FileSpecName(&source->snapshotFile)});
    }
  }
  // Updates were written through as they were made; what is left to close
  // carries nothing that is not on the disk already.
  if (source->keyedFile) (void)CloseKeyedFile(source->keyedFile);
  source->keyedFile = 0;
}

namespace {

// A source whose open failed: nothing of it was written, so nothing is
// written back.
void DiscardSnapshotSource(DataSource** slot) {
  if (!*slot) return;
  CloseSnapshotSide(*slot, nullptr, nullptr);
  DisposeSourceBlock(slot);
}

}  // namespace

TextEncoding SnapshotCharSetEncoding(int16_t charSet) {
  return charSet == 1 ? TEXTENC_MAC_ROMAN : charSet == 2 ? TEXTENC_UTF8 : TEXTENC_WINDOWS_LATIN;
}

bool CanStoreSnapshotValue(const DataSource* source, const UChar* units, int32_t length,
                           bool tagged, char* outReason) {
  const SnapshotFormat* f = &source->reader.format;
  TextEncoding encoding = source->reader.stream.encoding;
  bool quoted = f->quote > 0;
  bool foxBase = quoted && (f->flags & SNAPSHOT_FOXBASE) != 0;
  bool utf16 = encoding == TEXTENC_UTF16LE || encoding == TEXTENC_UTF16BE;
  int32_t quoteRun = 0;
  for (int32_t i = 0; i <= length; i++) {
    int32_t c = -1;
    if (i < length) {
      int32_t unitCount = 1;
      c = CodePointAt(units + i, units + length, &unitCount);
      i += unitCount - 1;
    }
    // The FoxBase/Pro reader keeps quotes as they stand, so an odd run of
    // them before the end of a field or sub-field would close the field.
    if (foxBase && c == f->quote) {
      quoteRun++;
      continue;
    }
    if (foxBase && (quoteRun & 1) && (c < 0 || IsTerminator(f, c))) {
      SetReason(outReason, "an odd run of quotes before", c < 0 ? f->quote : c);
      return false;
    }
    quoteRun = 0;
    if (c < 0 || c == kStoredSubFieldSeparator) continue;
    bool fits = true;
    const char* what = "the character";
    if (c == 0x0D) {
      fits = quoted ? f->crReplacement == 0x0D : f->vtReplacement == 0x0D;
    } else if (c < 0x20 || c == 0x7F) {
      fits = c == 0x09 && (quoted || f->fieldSeparator != 0x09);
      what = "the control character";
    } else if (!quoted && (c == f->fieldSeparator || c == f->recordSeparator)) {
      fits = false;
      what = "the separator";
    } else if (c == f->subFieldSeparator) {
      fits = false;
      what = "the sub-field separator";
    } else if (IsSurrogate(c)) {
      fits = utf16;
      what = "the unpaired surrogate";
    } else if (encoding < TEXTENC_UTF8 && c >= 0x80 && !tagged) {
      TextStream probe;
      probe.encoding = encoding;
      fits = CanStreamEncodeChar(c, &probe);
    }
    if (!fits) {
      SetReason(outReason, what, c);
      return false;
    }
  }
  return true;
}

int16_t ReadSnapshotRecordAt(DataSource* source) {
  bool whole = false;
  return ReadSnapshotFieldsAt(source, kSourceFieldTableSize, &whole);
}

int16_t ReadSnapshotFieldsAt(DataSource* source, int32_t wanted, bool* outWhole) {
  // Positions are those of real records: a header record is behind them.
  source->reader.headerPending = 0;
  SeekStream(&source->reader.stream, source->recordPosition, 0);
  int32_t end = 0;
  return ReadDelimitedFields(&source->reader, source->fieldTable, kSourceFieldTableSize, wanted,
                             source->recordText, &end, outWhole);
}

bool OpenSnapshotSource(DataSource** slot, const FileSpec* snapshot, bool updateable,
                        bool recreate, const SnapshotFormat* format, int16_t charSet,
                        const DataDescriptor* descriptor, SessionLog* log) {
  static const UChar kNoName[1] = {0};
  const UChar* ddName = descriptor ? descriptor->name : kNoName;
  DataSource* source = (DataSource*)HostNewZeroedPointer((int32_t)sizeof(DataSource));
  *slot = source;
  if (source) {
    source->kind = DATA_KIND_SNAPSHOT;
    source->recordText = HostNewHandle(kRecordTextInitialBytes);
  }
  if (!source || !source->recordText) {
    LogMessage(log, 0, LOGLEVEL_FATAL_ERROR, -1, SNAPMSG_OUT_OF_MEMORY, "x", {ddName});
    DiscardSnapshotSource(slot);
    return false;
  }
  source->reader.format = *format;
  InitStream(&source->reader.stream);
  source->snapshotFile = *snapshot;
  bool isFolder = false, resolved = false;
  OSErr err = ResolveShortcut(&source->snapshotFile, &isFolder, &resolved);
  if (err == 0 && isFolder) err = kFileNotFoundErr;
  if (err == 0) err = OpenStreamOnFile(&source->reader.stream, &source->snapshotFile, STREAM_READ, 0);
  if (err) {
    LogMessage(log, 0, LOGLEVEL_FATAL_ERROR, -1, SNAPMSG_CANT_OPEN, "xsd",
               {ddName, FileSpecName(&source->snapshotFile), (int32_t)err});
    DiscardSnapshotSource(slot);
    return false;
  }
  source->flags |= SOURCE_OWNS_STREAM;
  SetStreamEncoding(&source->reader.stream, SnapshotCharSetEncoding(charSet), true);
  // The host-6 build has no Unicode snapshots: one asked for, or one whose
  // byte-order mark says so, is refused with the open message rather than
  // read as Windows Latin.
  if (kHostVersion == 6 && !IsByteSnapshot(&source->reader.stream)) {
    LogMessage(log, 0, LOGLEVEL_FATAL_ERROR, -1, SNAPMSG_CANT_OPEN, "xsd",
               {ddName, FileSpecName(&source->snapshotFile), (int32_t)kParamErr});
    DiscardSnapshotSource(slot);
    return false;
  }
  source->reader.headerPending = 1;
  source->flags |= SOURCE_OPEN;
  if (updateable) source->flags |= SOURCE_UPDATEABLE;
  source->recordPosition = -1;
  if (!BuildOrOpenIndexFile(source, descriptor, log)) {
    DiscardSnapshotSource(slot);
    return false;
  }
  if (recreate) source->flags |= SOURCE_RECREATE;
  return true;
}

namespace {

// cachedRecordValid: 0 nothing cached, kCachedWhole the whole record split,
// kCachedSplitBase + n only its first n fields (a lookup asks for one field,
// and the ones after it need not be split until something asks for them).
constexpr int16_t kCachedWhole = 1;
constexpr int16_t kCachedSplitBase = 2;
static_assert(kCachedSplitBase + kSourceFieldTableSize <= INT16_MAX);

bool CachedFieldsCover(const DataSource* source, int32_t wanted) {
  int16_t valid = source->cachedRecordValid;
  return valid == kCachedWhole || (valid >= kCachedSplitBase && valid - kCachedSplitBase >= wanted);
}

// Reads the record at recordPosition split up to `wanted` fields and says
// in cachedRecordValid how far (the key is the caller's to set).
int16_t ReadCachedRecordAt(DataSource* source, int32_t wanted) {
  bool whole = false;
  int16_t code = ReadSnapshotFieldsAt(source, wanted, &whole);
  source->cachedRecordValid = whole ? kCachedWhole : (int16_t)(kCachedSplitBase + wanted);
  return code;
}

// An edit needs the whole record (it moves what follows the field and
// writes the record back); a lookup only the field it asks for.
int16_t FindSnapshotField(DataSource* source, const DataDescriptor* descriptor,
                          FieldValue* outValue, int32_t* outErrorNumber, const UChar* key,
                          int32_t keyLength, int16_t fieldIndex, bool wholeRecord) {
  KeyRules rules = GetKeyRules(descriptor);
  UChar indexKey[kIndexKeyUnits];
  // The build never indexes an empty key.
  if (!MakeIndexKey(key, keyLength, rules.keepSpaces, indexKey) || indexKey[0] == 0)
    return GFWK_KEYNOTFOUND;
  int32_t column = descriptor->fields[fieldIndex].dataColumn;
  bool oneColumn = column >= 0 && column < kSourceFieldTableSize;
  int32_t wanted = oneColumn && !wholeRecord ? column + 1 : kSourceFieldTableSize;
  bool sameKey =
      source->cachedRecordValid && rules.compare(source->cachedKey, indexKey, INDEX_KEY_BYTES) == 0;
  if (sameKey && !CachedFieldsCover(source, wanted)) {
    // Only a record read from the snapshot is ever split in part.
    assert(!(source->flags & SOURCE_RECORDS_IN_INDEX));
    int16_t code = ReadCachedRecordAt(source, wanted);
    if (code != IOCI_DIERR_OK) {
      source->cachedRecordValid = 0;
      *outErrorNumber = code;
      return GFWK_DATAFILEFAILURE;
    }
  } else if (!sameKey) {
    int16_t op = KEYOP_FIND;
    int32_t value = 0;
    void* keyPointer = indexKey;
    OSErr err = KeyedIndexOp(source->keyedFile, 0, &op, &value, &keyPointer, INDEX_KEY_BYTES,
                             rules.compare);
    if (err) {
      *outErrorNumber = err;
      return GFWK_DIFILEFAILURE;
    }
    if (op != KEYRES_FOUND) return GFWK_KEYNOTFOUND;
    source->recordPosition = value;
    if (source->flags & SOURCE_RECORDS_IN_INDEX) {
      SourceRecord record;
      LoadSourceRecord(source, &record);
      err = ReadIndexRecord(&record);
      StoreSourceRecord(source, &record, err == 0);
      if (err) {
        source->cachedRecordValid = 0;
        *outErrorNumber = err;
        return GFWK_DIFILEFAILURE;
      }
      source->cachedRecordValid = kCachedWhole;
    } else {
      int16_t code = ReadCachedRecordAt(source, wanted);
      if (code != IOCI_DIERR_OK) {
        source->cachedRecordValid = 0;
        *outErrorNumber = code;
        return GFWK_DATAFILEFAILURE;
      }
    }
    std::memcpy(source->cachedKey, indexKey, sizeof source->cachedKey);
  }
  if (!oneColumn) {
    *outValue = {source->recordText, RecordLength(source), 0};
  } else {
    *outValue = {source->recordText, source->fieldTable[column].start, source->fieldTable[column].length};
  }
  return GFWK_OK;
}

}  // namespace

int16_t GetSnapshotField(DataSource* source, const DataDescriptor* descriptor,
                         FieldValue* outValue, int32_t* outErrorNumber, const UChar* key,
                         int32_t keyLength, int16_t fieldIndex) {
  return FindSnapshotField(source, descriptor, outValue, outErrorNumber, key, keyLength, fieldIndex,
                           false);
}

int16_t SetSnapshotField(DataSource* destination, const DataDescriptor* descriptor,
                         int32_t* outErrorNumber, char* outErrorText, const FieldValue* value,
                         const UChar* key, int32_t keyLength, int16_t fieldIndex, bool create) {
  DataSource* source = destination;
  if (!(source->flags & SOURCE_UPDATEABLE)) return SFWK_NOTUPDATEABLE;
  KeyRules rules = GetKeyRules(descriptor);
  UChar indexKey[kIndexKeyUnits];
  // A record under the empty key would never be written back.
  if (!MakeIndexKey(key, keyLength, rules.keepSpaces, indexKey) || indexKey[0] == 0)
    return SFWK_KEYNOTFOUND;
  const FieldSpec& field = descriptor->fields[fieldIndex];
  int32_t column = field.dataColumn;
  if (column < 0 || column >= kSourceFieldTableSize || rules.column < 0 ||
      rules.column >= kSourceFieldTableSize)
    return SFWK_NOTMAPPED;

  // The caller's value may lie in the record text that is about to change.
  int32_t length = value->length;
  UChar* units = (UChar*)HostNewPointer((length + 1) * (int32_t)sizeof(UChar));
  if (!units) {
    *outErrorNumber = kMemFullErr;
    return SFWK_DIFILEFAILURE;
  }
  if (length) {
    const UChar* from = (const UChar*)HostGetHandlePointer(value->text) + value->start;
    std::memcpy(units, from, (size_t)length * sizeof(UChar));
  }
  int16_t result = SFWK_OK;
  if (!CanStoreSnapshotValue(source, units, length, (field.flagsA & FIELDA_TAGGED) != 0,
                             outErrorText)) {
    *outErrorNumber = kParamErr;
    result = SFWK_DATAFILEFAILURE;
  }

  FieldValue old{};
  bool isNew = false;
  if (result == SFWK_OK) {
    int16_t found =
        FindSnapshotField(source, descriptor, &old, outErrorNumber, key, keyLength, fieldIndex, true);
    if (found == GFWK_DIFILEFAILURE) result = SFWK_DIFILEFAILURE;
    else if (found == GFWK_DATAFILEFAILURE) result = SFWK_DATAFILEFAILURE;
    else if (found == GFWK_KEYNOTFOUND && !create) result = SFWK_KEYNOTFOUND;
    else if (found == GFWK_KEYNOTFOUND) isNew = true;
  }
  const FieldSpec& keyField = descriptor->fields[rules.field];
  if (result == SFWK_OK && isNew &&
      !CanStoreSnapshotValue(source, key, keyLength, (keyField.flagsA & FIELDA_TAGGED) != 0,
                             outErrorText)) {
    *outErrorNumber = kParamErr;
    result = SFWK_DATAFILEFAILURE;
  }

  // What the cache held, to give it back when the write fails.
  UChar* oldUnits = nullptr;
  int32_t oldLength = 0;
  if (result == SFWK_OK && !isNew) {
    oldLength = old.length;
    oldUnits = (UChar*)HostNewPointer((oldLength + 1) * (int32_t)sizeof(UChar));
    if (!oldUnits) {
      *outErrorNumber = kMemFullErr;
      result = SFWK_DIFILEFAILURE;
    } else if (oldLength) {
      std::memcpy(oldUnits, RecordUnits(source) + old.start, (size_t)oldLength * sizeof(UChar));
    }
  }
  int32_t oldPosition = source->recordPosition;
  uint8_t oldHeader[kRecordHeaderBytes];
  std::memcpy(oldHeader, source->recordHeader, sizeof oldHeader);

  // The word goes on before the record changes, so that no change on disk
  // is ever taken for a snapshot without updates.
  KeyedFile file = source->keyedFile;
  if (result == SFWK_OK && RecGetI32(KeyedFileHeader(file), INDEXHDR_UNSAVED) == 0) {
    RecPutI32(KeyedFileHeader(file), INDEXHDR_UNSAVED, 1);
    MarkKeyedHeaderChanged(file);
    OSErr err = FlushKeyedFileHeader(file);
    if (err == 0) err = HostFlushVolume(FileSpecVolume(&source->indexFile));
    if (err) {
      *outErrorNumber = err;
      result = SFWK_DIFILEFAILURE;
    }
  }

  if (result == SFWK_OK && isNew) {
    OSErr err = GrowRecordText(source, keyLength);
    if (err) {
      *outErrorNumber = err;
      result = SFWK_DIFILEFAILURE;
    } else {
      if (keyLength) std::memcpy(RecordUnits(source), key, (size_t)keyLength * sizeof(UChar));
      for (int32_t i = 0; i < kSourceFieldTableSize; i++) {
        source->fieldTable[i] = {0, i <= rules.column ? 0 : keyLength};
      }
      source->fieldTable[rules.column].length = keyLength;
      std::memset(source->fieldMarks, 0, sizeof source->fieldMarks);
      std::memset(source->recordHeader, 0, sizeof source->recordHeader);
      source->recordPosition = -1;
      std::memcpy(source->cachedKey, indexKey, sizeof source->cachedKey);
      source->cachedRecordValid = kCachedWhole;
    }
  }
  bool changed = false;
  if (result == SFWK_OK) {
    OSErr err = ReplaceColumnText(source, column, units, length);
    changed = err == 0;
    if (err == 0) {
      SourceRecord record;
      LoadSourceRecord(source, &record);
      // A record that moves takes its index entry along in place; a new one
      // is inserted. Either way it is never left without an entry.
      err = WriteIndexRecord(&record, indexKey, rules.compare);
      if (err == 0) StoreSourceRecord(source, &record, false);
    }
    if (err) {
      *outErrorNumber = err;
      result = SFWK_DIFILEFAILURE;
    }
  }
  if (result != SFWK_OK && (changed || (isNew && source->cachedRecordValid))) {
    if (isNew) {
      source->cachedRecordValid = 0;
    } else if (ReplaceColumnText(source, column, oldUnits, oldLength) != 0) {
      source->cachedRecordValid = 0;
    }
    source->recordPosition = oldPosition;
    std::memcpy(source->recordHeader, oldHeader, sizeof oldHeader);
  }
  if (oldUnits) HostDisposePointer(oldUnits);
  HostDisposePointer(units);
  return result;
}
