// Building, reusing and writing back a snapshot's data/index file (format in
// index_file.h). The snapshot is the user's data: a write-back goes through
// a new file and one rename, and a data/index file is deleted only when it
// is one and holds no updates that would be lost unannounced.
#include "data/index_file.h"

#include <cstring>

#include "data/data_descriptor.h"
#include "data/delimited_reader.h"
#include "data/index_record.h"
#include "data/keyed_file.h"
#include "data/keyed_bulk_load.h"
#include "data/keyed_index.h"
#include "data/sorted_runs.h"
#include "data/source_block.h"
#include "support/code_points.h"
#include "host7/host7_helpers.h"
#include "support/files.h"
#include "support/host_interface.h"
#include "support/record.h"
#include "support/session_log.h"
#include "tags/tag_writer_chars.h"

namespace {

constexpr int32_t kReportedKeyUnits = 64;  // keys in messages: 63 units

void Log(SessionLog* log, int32_t level, int16_t entry, const char* kinds,
         std::initializer_list<LogArg> args) {
  LogMessage(log, 0, level, -1, entry, kinds, args);
}

const char* SnapshotName(const DataSource* source) { return FileSpecName(&source->snapshotFile); }
const char* IndexName(const DataSource* source) { return FileSpecName(&source->indexFile); }
const UChar* DescriptorName(const DataDescriptor* descriptor) {
  static const UChar kNone[1] = {0};
  return descriptor ? descriptor->name : kNone;
}

const UChar* RecordUnits(const DataSource* source) {
  return (const UChar*)HostGetHandlePointer(source->recordText);
}

// The key text of the current record for messages, cut in the middle.
void ReportedKey(const DataSource* source, int32_t column, UChar* out) {
  const FieldRange& field = source->fieldTable[column];
  UStrTruncateMiddle(out, kReportedKeyUnits, RecordUnits(source) + field.start, field.length);
}

bool RecordHoldsData(const DataSource* source) {
  for (int32_t i = 0; i < kSourceFieldTableSize; i++)
    if (source->fieldTable[i].length > 0) return true;
  return false;
}

// The first 70 bytes of the file, read as they are; *outCount says how
// many there were (kEofErr for fewer).
OSErr ReadHeadBytes(const FileSpec* spec, uint8_t* header, int32_t* outCount) {
  int16_t ref = 0;
  *outCount = 0;
  OSErr err = OpenFileBySpec(spec, kPermRead, &ref);
  if (err) return err;
  int32_t count = kKeyedHeaderBytes;
  err = HostReadFile(ref, &count, header);
  (void)HostCloseFile(ref);  // opened for reading: the close cannot lose anything
  *outCount = count;
  if (count != kKeyedHeaderBytes) return err ? err : (OSErr)kEofErr;
  return 0;
}

OSErr ReadRawHeader(const FileSpec* spec, uint8_t* header) {
  int32_t count = 0;
  return ReadHeadBytes(spec, header, &count);
}

bool IsIndexHeader(const uint8_t* header) {
  return RecGetI16(header, KFH_VERSION) == kKeyedFileVersion &&
         RecGetI16(header, KFH_HEADER_SIZE) == kKeyedHeaderBytes &&
         RecGetU16(header, INDEXHDR_FORMAT_MARK) == kIndexFormatMark;
}

// Whether the file's key is the one a build makes: a file of another build
// (the host-6 keys are 64 bytes) or a damaged key table would give keys of
// another length than every caller here copies.
bool HasIndexKeyShape(KeyedFile file) {
  const uint8_t* key = KeyedFileKeyDescriptor(file, 0);
  return key && RecGetI16(key, KEYD_CAPACITY) == kIndexNodeCapacity &&
         RecGetI16(key, KEYD_KEY_BYTES) == INDEX_KEY_BYTES;
}

enum ReuseVerdict {
  REUSE_OK,
  REUSE_STALE,           // the file does not describe the snapshot as it is now
  REUSE_SNAPSHOT_NEWER,  // the snapshot was modified after the file
  REUSE_IN_USE,          // busy or locked: another process has it (logged)
};

// The reuse test, in its order; the file is left open only when it passes.
ReuseVerdict TestReuse(DataSource* source, const DataDescriptor* descriptor, SessionLog* log,
                       uint32_t snapCreated, uint32_t snapModified) {
  uint32_t created = 0, modified = 0;
  if (GetFileDates(&source->indexFile, &created, &modified) != 0 || created != snapCreated)
    return REUSE_STALE;
  bool updateable = (source->flags & SOURCE_UPDATEABLE) != 0;
  KeyedFile file = 0;
  DeclareIndexKeyPrefixes();
  OSErr err = OpenKeyedFile(&file, &source->indexFile, updateable ? kPermWrite : kPermRead);
  if (err) {
    Log(log, LOGLEVEL_ERROR, SNAPMSG_CANT_OPEN_INDEX, "sd", {IndexName(source), (int32_t)err});
    if (err != kFileBusyErr && err != kPermissionErr) return REUSE_STALE;
    // Rebuilding a file that another process is updating would lose its
    // updates: the open fails with the sharing answer instead.
    Log(log, LOGLEVEL_FATAL_ERROR, SNAPMSG_CANT_CREATE_INDEX, "xsd",
        {DescriptorName(descriptor), SnapshotName(source), (int32_t)err});
    return REUSE_IN_USE;
  }
  const uint8_t* header = KeyedFileHeader(file);
  ReuseVerdict verdict = REUSE_OK;
  uint8_t encoding = RecGetU8(header, INDEXHDR_ENCODING);
  if (snapModified > modified) {
    if (RecGetI32(header, INDEXHDR_UNSAVED) != 0)
      Log(log, LOGLEVEL_ERROR, SNAPMSG_UNSAVED_LOST, "ss", {IndexName(source), SnapshotName(source)});
    verdict = REUSE_SNAPSHOT_NEWER;
  } else if (RecGetI32(header, INDEXHDR_BUILDING) != 0 ||
             (updateable && RecGetI32(header, INDEXHDR_RECORDS_IN_FILE) == 0) ||
             RecGetU16(header, INDEXHDR_FORMAT_MARK) != kIndexFormatMark ||
             RecGetU8(header, INDEXHDR_STAMP) != ComputeFileStamp(&source->reader.format) ||
             encoding == 0 ||
             (encoding < TEXTENC_UTF8 && encoding != source->reader.stream.encoding) ||
             !HasIndexKeyShape(file)) {
    verdict = REUSE_STALE;
  }
  if (verdict != REUSE_OK) {
    // The file is given up (rebuilt or left alone); what its close says
    // changes nothing of that.
    (void)CloseKeyedFile(file);
    return verdict;
  }
  source->keyedFile = file;
  source->flags |= SOURCE_INDEX_OPEN;
  if (RecGetI32(header, INDEXHDR_RECORDS_IN_FILE) != 0) source->flags |= SOURCE_RECORDS_IN_INDEX;
  SetStreamEncoding(&source->reader.stream, (TextEncoding)encoding, false);
  return REUSE_OK;
}

// Before a build: an existing file goes only when it is a data/index file
// whose unsaved updates, if any, were announced as lost.
bool ClearOldIndexFile(DataSource* source, const DataDescriptor* descriptor, SessionLog* log,
                       ReuseVerdict verdict) {
  uint8_t header[kKeyedHeaderBytes];
  OSErr err = ReadRawHeader(&source->indexFile, header);
  if (err || !IsIndexHeader(header)) {
    Log(log, LOGLEVEL_FATAL_ERROR, SNAPMSG_NOT_AN_INDEX, "sd",
        {IndexName(source), (int32_t)(err ? err : KEYED_BAD_HEADER)});
    return false;
  }
  if (RecGetI32(header, INDEXHDR_UNSAVED) != 0 && verdict != REUSE_SNAPSHOT_NEWER) {
    Log(log, LOGLEVEL_FATAL_ERROR, SNAPMSG_UNSAVED_KEPT, "ss", {IndexName(source), SnapshotName(source)});
    return false;
  }
  err = DeleteFileBySpec(&source->indexFile);
  if (err) {
    Log(log, LOGLEVEL_FATAL_ERROR, SNAPMSG_CANT_CREATE_INDEX, "xsd",
        {DescriptorName(descriptor), SnapshotName(source), (int32_t)err});
    return false;
  }
  return true;
}

HostHandle NewIndexKeyTable() {
  HostHandle table = HostNewZeroedHandle(KeyTableBytes(1));
  if (!table) return 0;
  uint8_t* bytes = (uint8_t*)HostGetHandlePointer(table);
  RecPutI16(bytes, 0, 1);
  uint8_t* key = bytes + 2;
  RecPutI16(key, KEYD_RESERVED, 0);
  RecPutI16(key, KEYD_CAPACITY, kIndexNodeCapacity);
  RecPutI16(key, KEYD_KEY_BYTES, INDEX_KEY_BYTES);
  RecPutI32(key, KEYD_ROOT, -1);
  return table;
}

void FailBuild(DataSource* source, const FileSpec* building) {
  // The failure is logged already, and the unfinished file never has the
  // data/index file's name; what its close and removal say changes nothing
  // (a leftover goes at the next build).
  if (source->keyedFile) (void)CloseKeyedFile(source->keyedFile);
  source->keyedFile = 0;
  (void)DeleteFileBySpec(building);
  source->flags &= (uint16_t)~(SOURCE_INDEX_OPEN | SOURCE_RECORDS_IN_INDEX);
}

// The file beside the snapshot named "<snapshot name><suffix>".
OSErr MakeSiblingSpec(const DataSource* source, const char* suffix, FileSpec* outSpec) {
  const char* name = SnapshotName(source);
  size_t length = std::strlen(name);
  if (length > (size_t)kMaxSnapshotNameBytes) return kBadNameErr;
  char sibling[kPathSize];
  std::memcpy(sibling, name, length);
  std::memcpy(sibling + length, suffix, std::strlen(suffix) + 1);
  OSErr err = MakeFileSpec(outSpec, FileSpecVolume(&source->snapshotFile),
                           FileSpecFolder(&source->snapshotFile), sibling, SPEC_LITERAL);
  return err == kFileNotFoundErr ? (OSErr)0 : err;
}

// A build is made under "<snapshot name>~x" and takes the data/index file's
// name only when complete, so that a build that dies leaves no file that
// would be refused under that name. A leftover of one goes first, unless it
// is open (a build under way in another process) or is not a build's file
// at all (KEYED_BAD_HEADER: someone's own file of that name is left).
OSErr CreateBuildFile(const DataSource* source, FileSpec* outSpec) {
  OSErr err = MakeSiblingSpec(source, "~x", outSpec);
  if (err) return err;
  uint8_t header[kKeyedHeaderBytes];
  int32_t count = 0;
  err = ReadHeadBytes(outSpec, header, &count);
  if (err == 0 || count > 0) {
    // A build dies after its keyed-file header is written or before
    // anything is: its format mark may still be 0.
    bool build = count == kKeyedHeaderBytes && RecGetI16(header, KFH_VERSION) == kKeyedFileVersion &&
                 RecGetI16(header, KFH_HEADER_SIZE) == kKeyedHeaderBytes &&
                 RecGetI16(header, KFH_BLOCK_SIZE) == kIndexBlockBytes &&
                 (RecGetU8(header, INDEXHDR_FORMAT_MARK) == kIndexFormatMark ||
                  RecGetU8(header, INDEXHDR_FORMAT_MARK) == 0);
    if (!build) return KEYED_BAD_HEADER;
  }
  if (err == 0 || err == kEofErr) err = DeleteFileBySpec(outSpec);
  if (err == kFileNotFoundErr) err = 0;
  if (err == 0) err = CreateFileBySpec(outSpec, kIndexFileCreator, kIndexFileType);
  return err;
}

// ---- the build: gather, sort, load ------------------------------------------------------

// What the build keeps of each indexed record until the keys are sorted:
//   0 i32 record number   4 i32 value   8 i32 space of its stored record
//   12 the key (INDEX_KEY_BYTES)   then the key text for messages
//   (kReportedKeyUnits units), left zero when the key itself says it.
enum : int { BREC_NUMBER = 0, BREC_VALUE = 4, BREC_ALLOCATED = 8, BREC_KEY = 12 };
constexpr int BREC_REPORTED = BREC_KEY + INDEX_KEY_BYTES;
constexpr int32_t kBuildRecordBytes = BREC_REPORTED + kReportedKeyUnits * (int32_t)sizeof(UChar);
// A record's message held back until it can go out in record order:
//   0 i32 record number   4 i16 message entry   8 the key text.
enum : int { MREC_NUMBER = 0, MREC_ENTRY = 4, MREC_TEXT = 8 };
constexpr int32_t kMessageRecordBytes = MREC_TEXT + kReportedKeyUnits * (int32_t)sizeof(UChar);
// Memory of the two sorts; what passes it is spilled beside the snapshot.
int64_t gBuildSortBytes = 32 << 20;
int64_t gMessageSortBytes = 1 << 20;
// Failures that belong to no record come after every record's message.
constexpr int32_t kAfterEveryRecord = INT32_MAX;

int OrderByNumber(const uint8_t* a, const uint8_t* b) {
  int32_t na = RecGetI32(a, 0), nb = RecGetI32(b, 0);
  return na < nb ? -1 : na > nb ? 1 : 0;
}

// Key order, and among equal keys the record that came first first: it is
// the one indexed, the others are duplicates.
int BuildOrder(const uint8_t* a, const uint8_t* b, void* context) {
  BTreeComparison compare = ((const KeyRules*)context)->compare;
  int order = compare(a + BREC_KEY, b + BREC_KEY, INDEX_KEY_BYTES);
  return order ? order : OrderByNumber(a, b);
}

const UChar* RecordKey(const uint8_t* record) { return (const UChar*)(record + BREC_KEY); }

// The key's prefix (AsciiKeyPrefix), or one with the low bit set, which
// says nothing, when it has other units.
void BuildPrefix(const uint8_t* record, void* context, uint64_t* outPrefix) {
  const KeyRules* rules = (const KeyRules*)context;
  if (!AsciiKeyPrefix(RecordKey(record), kIndexKeyUnits, !rules->caseSensitive, outPrefix)) {
    outPrefix[0] = 0;
    outPrefix[1] = 1;
  }
}

int MessageOrder(const uint8_t* a, const uint8_t* b, void*) { return OrderByNumber(a, b); }

// The key text of a gathered record as ReportedKey gave it.
void GatheredReportedKey(const uint8_t* record, UChar* out) {
  const UChar* reported = (const UChar*)(record + BREC_REPORTED);
  if (reported[0]) {
    std::memcpy(out, reported, kReportedKeyUnits * sizeof(UChar));
    out[kReportedKeyUnits - 1] = 0;
    return;
  }
  const UChar* key = RecordKey(record);
  int32_t length = 0;
  while (length < kIndexKeyUnits && key[length]) length++;
  UStrTruncateMiddle(out, kReportedKeyUnits, key, length);
}

// The first failure in record order ends the build, as if the records had
// been indexed one by one: only the messages of the records before it (and
// of its own) go out before it.
struct BuildFailure {
  int32_t record = INT32_MAX;
  bool failed = false;
  int16_t entry = 0;
  OSErr err = 0;
  int32_t reportedRecord = 0;
  UChar reported[kReportedKeyUnits] = {};
};

void SetFailure(BuildFailure* fail, int32_t record, int16_t entry, OSErr err, const UChar* reported = nullptr) {
  if (fail->failed && record >= fail->record) return;
  fail->failed = true;
  fail->record = record;
  fail->entry = entry;
  fail->err = err;
  fail->reported[0] = 0;
  if (reported) std::memcpy(fail->reported, reported, sizeof fail->reported);
}

void LogFailure(SessionLog* log, const BuildFailure& fail, const UChar* ddName, const char* snapName) {
  switch (fail.entry) {
    case SNAPMSG_RECORD_WRITE:
    case SNAPMSG_INSERT_FAILED:
      Log(log, LOGLEVEL_FATAL_ERROR, fail.entry, "xsxdd",
          {ddName, snapName, fail.reported, fail.record, (int32_t)fail.err});
      break;
    case SNAPMSG_INSERT_OUTCOME:
      Log(log, LOGLEVEL_FATAL_ERROR, fail.entry, "xsxd", {ddName, snapName, fail.reported, fail.record});
      break;
    case SNAPMSG_CANT_CREATE_INDEX:
      Log(log, LOGLEVEL_FATAL_ERROR, fail.entry, "xsd", {ddName, snapName, (int32_t)fail.err});
      break;
    default:  // the reader's problems
      Log(log, LOGLEVEL_FATAL_ERROR, fail.entry, "xsdd",
          {ddName, snapName, fail.record, (int32_t)kSourceFieldTableSize});
      break;
  }
}

// What a build asks of its source again and again: the names its messages
// give, the keyed file and its header, the reader, and whether the records
// go into the file.
struct BuildSource {
  const UChar* ddName;
  const char* snapName;
  KeyedFile file;
  bool inIndex;
  DelimitedReader* reader;
  uint8_t* header;
};

BuildSource BuildSourceOf(DataSource* source, const DataDescriptor* descriptor) {
  KeyedFile file = source->keyedFile;
  return BuildSource{DescriptorName(descriptor), SnapshotName(source), file,
                     (source->flags & SOURCE_RECORDS_IN_INDEX) != 0, &source->reader, KeyedFileHeader(file)};
}

struct BuildWork {
  SortedRuns* records = nullptr;
  SortedRuns* messages = nullptr;
  KeyedBulkLoad* load = nullptr;
  SourceRecord* stored = nullptr;
};

void DisposeBuildWork(BuildWork* work) {
  DisposeSortedRuns(&work->records);
  DisposeSortedRuns(&work->messages);
  DisposeKeyedBulkLoad(&work->load);
  // The record text handle is the source's; only the copy of the table goes.
  if (work->stored) HostDisposePointer(work->stored);
  work->stored = nullptr;
}

[[nodiscard]] OSErr HoldMessage(BuildWork* work, int32_t record, int16_t entry, const UChar* text) {
  uint8_t* slot = nullptr;
  OSErr err = AddSortedRecord(work->messages, &slot);
  if (err) return err;
  RecPutI32(slot, MREC_NUMBER, record);
  RecPutI16(slot, MREC_ENTRY, entry);
  if (text) std::memcpy(slot + MREC_TEXT, text, kReportedKeyUnits * sizeof(UChar));
  return 0;
}

// Logs the held messages of the records up to last, in record order.
OSErr LogHeldMessages(BuildWork* work, SessionLog* log, int32_t last, const UChar* ddName,
                      const char* snapName) {
  OSErr err = StartSortedReading(work->messages);
  const uint8_t* m = nullptr;
  UChar text[kReportedKeyUnits];
  while (err == 0 && (err = NextSortedRecord(work->messages, &m)) == 0 && m) {
    int32_t record = RecGetI32(m, MREC_NUMBER);
    if (record > last) break;
    std::memcpy(text, m + MREC_TEXT, sizeof text);
    int16_t entry = RecGetI16(m, MREC_ENTRY);
    if (entry == SNAPMSG_KEY_TOO_LONG)
      Log(log, LOGLEVEL_ERROR, entry, "xsxdd", {ddName, snapName, text, record, (int32_t)(kReportedKeyUnits - 1)});
    else if (entry == SNAPMSG_KEY_EMPTY)
      Log(log, LOGLEVEL_ERROR, entry, "xsd", {ddName, snapName, record});
    else
      Log(log, LOGLEVEL_ERROR, entry, "xsxd", {ddName, snapName, text, record});
  }
  return err;
}

// Loading the gathered records in key order. Records that come in key
// order chunk after chunk go straight into the tree as they are gathered;
// once a chunk does not, the rest are sorted, and inserted into the tree
// made so far (appends at its end still fill their nodes), or make the
// whole tree when none was.
struct Loading {
  KeyedFile file;
  BuildWork* work;
  const KeyRules* rules;
  bool inIndex;
  int32_t* firstUnindexed;
  BuildFailure* fail;
  bool appending;       // entries still go into the tree
  bool inserting;       // the bottom-up tree is complete: the rest are inserted
  bool loadedDirectly;  // chunks went in as they were gathered
  bool havePrevious;
  uint8_t previous[INDEX_KEY_BYTES];
};

bool StartLoad(Loading* l) {
  if (l->work->load || !l->appending) return l->appending;
  OSErr err = BeginKeyedBulkLoad(l->file, 0, &l->work->load);
  if (err) {
    SetFailure(l->fail, kAfterEveryRecord, SNAPMSG_CANT_CREATE_INDEX, err);
    l->appending = false;
  }
  return l->appending;
}

// One record, after every record of a smaller key (and of the same key,
// when it came earlier).
void LoadRecord(const uint8_t* r, void* context) {
  Loading* l = (Loading*)context;
  BuildFailure* fail = l->fail;
  int32_t number = RecGetI32(r, BREC_NUMBER);
  int32_t value = RecGetI32(r, BREC_VALUE);
  UChar reported[kReportedKeyUnits];
  bool duplicate = l->havePrevious && l->rules->compare(l->previous, r + BREC_KEY, INDEX_KEY_BYTES) == 0;
  OSErr err = 0;
  if (!duplicate) {
    std::memcpy(l->previous, r + BREC_KEY, INDEX_KEY_BYTES);
    l->havePrevious = true;
    if (!l->appending && !l->inserting) return;
    int16_t op = l->appending ? KEYOP_INSERT : KEYOP_FIND;
    if (l->inserting) {
      uint8_t key[INDEX_KEY_BYTES];
      std::memcpy(key, r + BREC_KEY, sizeof key);
      void* keyPointer = key;
      int32_t inserted = value;
      err = KeyedIndexOp(l->file, 0, &op, &inserted, &keyPointer, INDEX_KEY_BYTES, l->rules->compare);
    } else {
      err = AppendKeyedEntry(l->work->load, r + BREC_KEY, value);
      op = KEYRES_INSERTED;
    }
    if (err == 0 && op == KEYRES_INSERTED) return;
    if (!l->appending && (err || op != KEYRES_FOUND)) return;  // a failed build only looks for duplicates
    GatheredReportedKey(r, reported);
    if (err || op != KEYRES_FOUND) {
      SetFailure(fail, number, err ? SNAPMSG_INSERT_FAILED : SNAPMSG_INSERT_OUTCOME, err, reported);
      l->appending = false;
      return;
    }
    // Found: a key that went into the tree straight from an earlier record.
  } else {
    GatheredReportedKey(r, reported);
  }
  err = HoldMessage(l->work, number, SNAPMSG_DUPLICATE_KEY, reported);
  if (err) {
    SetFailure(fail, kAfterEveryRecord, SNAPMSG_CANT_CREATE_INDEX, err);
    l->appending = false;
    return;
  }
  if (!*l->firstUnindexed || number < *l->firstUnindexed) *l->firstUnindexed = number;
  if (l->inIndex && l->appending) err = FreeFileSpace(l->file, RecGetI32(r, BREC_ALLOCATED), value);
  if (err) {
    SetFailure(fail, number, SNAPMSG_RECORD_WRITE, err, reported);
    l->appending = false;
  }
}

bool WantsChunk(const uint8_t* first, bool cameInOrder, void* context) {
  Loading* l = (Loading*)context;
  if (!cameInOrder || l->fail->failed) return false;
  if (l->havePrevious && l->rules->compare(l->previous, first + BREC_KEY, INDEX_KEY_BYTES) > 0) return false;
  if (!StartLoad(l)) return false;
  l->loadedDirectly = true;
  return true;
}

// The records the sort kept, in key order; then the tree is complete.
void LoadSortedRecords(Loading* l) {
  OSErr err = StartSortedReading(l->work->records);
  if (err) return SetFailure(l->fail, kAfterEveryRecord, SNAPMSG_CANT_CREATE_INDEX, err);
  if (l->fail->failed) l->appending = false;
  if (l->loadedDirectly) {
    // Complete even when the build has failed: the rest's duplicates of
    // what went in are looked up there.
    err = FinishKeyedBulkLoad(l->work->load);
    if (err == 0 && l->appending) err = BeginIndexAppends(l->file);
    if (err) return SetFailure(l->fail, kAfterEveryRecord, SNAPMSG_CANT_CREATE_INDEX, err);
    l->inserting = true;
  }
  for (;;) {
    const uint8_t* r = nullptr;
    err = NextSortedRecord(l->work->records, &r);
    if (err) return SetFailure(l->fail, kAfterEveryRecord, SNAPMSG_CANT_CREATE_INDEX, err);
    if (!r) break;
    if (!l->inserting && !StartLoad(l)) l->appending = false;
    LoadRecord(r, l);
  }
}

// Completes the tree when no problem stopped the build.
OSErr FinishLoading(Loading* l) {
  if (l->inserting) return SettleIndexRightEdge(l->file, 0);
  return l->work->load ? FinishKeyedBulkLoad(l->work->load) : (OSErr)0;
}

// Reads every record and gathers its key, then loads the sorted keys; every
// message and failure comes out in record order. True when the tree is
// complete and no problem stops the build.
bool IndexAllRecords(DataSource* source, const DataDescriptor* descriptor, SessionLog* log,
                     const KeyRules& rules, BuildWork* work) {
  auto [ddName, snapName, file, inIndex, reader, header] = BuildSourceOf(source, descriptor);
  BuildFailure fail;
  int32_t start = 0, end = 0;
  int16_t code = 0;
  bool headerSkipped = false;
  if ((reader->format.flags & SNAPSHOT_SKIP_HEADER) && reader->headerPending) {
    // The header record is read here rather than inside the first read, so
    // that the first record's position is where it really starts.
    reader->headerPending = 0;
    code = ReadDelimitedRecord(reader, source->fieldTable, kSourceFieldTableSize,
                               source->recordText, &end);
    if (code == IOCI_DIERR_OK || code == IOCI_DIERR_TOOMANYFIELDS) {
      headerSkipped = true;
      code = 0;
    }
    start = end;
  }
  int32_t recordNumber = 0;
  int32_t firstUnindexed = 0;
  Loading loading{};
  loading.file = file;
  loading.work = work;
  loading.rules = &rules;
  loading.inIndex = inIndex;
  loading.firstUnindexed = &firstUnindexed;
  loading.fail = &fail;
  loading.appending = true;
  RunDrain drain{WantsChunk, LoadRecord, &loading};
  SetSortedRunsDrain(work->records, &drain);
  UChar key[kIndexKeyUnits];
  UChar reported[kReportedKeyUnits];
  OSErr err = 0;
  while (!fail.failed && code == 0) {
    code = ReadDelimitedRecord(reader, source->fieldTable, kSourceFieldTableSize,
                               source->recordText, &end);
    if (code != IOCI_DIERR_OK) break;
    recordNumber++;
    int32_t recordStart = start;
    start = end;
    if (recordNumber == 1) {
      RecPutU8(header, INDEXHDR_ENCODING, (uint8_t)reader->stream.encoding);
      MarkKeyedHeaderChanged(file);
      err = FlushKeyedFileHeader(file);
      if (err) {
        SetFailure(&fail, recordNumber, SNAPMSG_CANT_CREATE_INDEX, err);
        break;
      }
    }
    const FieldRange& keyField = source->fieldTable[rules.column];
    const UChar* keyText = RecordUnits(source) + keyField.start;
    if (!MakeIndexKey(keyText, keyField.length, rules.keepSpaces, key)) {
      ReportedKey(source, rules.column, reported);
      err = HoldMessage(work, recordNumber, SNAPMSG_KEY_TOO_LONG, reported);
      if (err) SetFailure(&fail, recordNumber, SNAPMSG_CANT_CREATE_INDEX, err);
      if (!firstUnindexed) firstUnindexed = recordNumber;
      continue;
    }
    if (key[0] == 0) {
      if (rules.reportBlank) err = HoldMessage(work, recordNumber, SNAPMSG_KEY_EMPTY, nullptr);
      if (err) SetFailure(&fail, recordNumber, SNAPMSG_CANT_CREATE_INDEX, err);
      // A record without any text loses nothing by being left out.
      if (!firstUnindexed && RecordHoldsData(source)) firstUnindexed = recordNumber;
      continue;
    }
    // Most keys are their own text; only the others keep it for messages.
    int32_t keyLength = keyField.length;
    bool ownText = keyLength < kIndexKeyUnits && key[keyLength] == 0 &&
                   std::memcmp(key, keyText, (size_t)keyLength * sizeof(UChar)) == 0;
    if (!ownText || inIndex) ReportedKey(source, rules.column, reported);
    int32_t value = recordStart;
    int32_t allocated = 0;
    if (inIndex) {
      std::memset(source->fieldMarks, 0, sizeof source->fieldMarks);
      source->recordPosition = -1;
      LoadSourceRecord(source, work->stored);
      err = WriteIndexRecord(work->stored, nullptr, rules.compare);
      if (err) {
        SetFailure(&fail, recordNumber, SNAPMSG_RECORD_WRITE, err, reported);
        break;
      }
      value = work->stored->position;
      allocated = RecGetI32(work->stored->header, IREC_ALLOCATED);
    }
    uint8_t* slot = nullptr;
    err = AddSortedRecord(work->records, &slot);
    if (err) {
      SetFailure(&fail, recordNumber, SNAPMSG_CANT_CREATE_INDEX, err);
      break;
    }
    RecPutI32(slot, BREC_NUMBER, recordNumber);
    RecPutI32(slot, BREC_VALUE, value);
    RecPutI32(slot, BREC_ALLOCATED, allocated);
    std::memcpy(slot + BREC_KEY, key, INDEX_KEY_BYTES);
    if (!ownText) std::memcpy(slot + BREC_REPORTED, reported, sizeof reported);
  }
  source->cachedRecordValid = 0;
  if (!fail.failed && code != IOCI_DIERR_EOF)
    SetFailure(&fail, recordNumber + 1, (int16_t)(SNAPMSG_READER_BASE - code), 0);
  LoadSortedRecords(&loading);
  err = LogHeldMessages(work, log, fail.record, ddName, snapName);
  if (err) {
    Log(log, LOGLEVEL_FATAL_ERROR, SNAPMSG_CANT_CREATE_INDEX, "xsd", {ddName, snapName, (int32_t)err});
    return false;
  }
  if (fail.failed) {
    LogFailure(log, fail, ddName, snapName);
    return false;
  }
  if (inIndex && headerSkipped) {
    // A write-back could not give the header record back.
    Log(log, LOGLEVEL_FATAL_ERROR, SNAPMSG_UPDATE_LOSES_HEADER, "xs", {ddName, snapName});
    return false;
  }
  if (inIndex && firstUnindexed) {
    Log(log, LOGLEVEL_FATAL_ERROR, SNAPMSG_UPDATE_LOSES_RECORD, "xsd", {ddName, snapName, firstUnindexed});
    return false;
  }
  err = FinishLoading(&loading);
  if (err) {
    Log(log, LOGLEVEL_FATAL_ERROR, SNAPMSG_CANT_CREATE_INDEX, "xsd", {ddName, snapName, (int32_t)err});
    return false;
  }
  return true;
}

// Reads every record and indexes it. The file exists and is a fresh keyed
// file; on failure it stays on disk with its building word set.
bool FillIndexFile(DataSource* source, const DataDescriptor* descriptor, SessionLog* log,
                   const KeyRules& rules, uint32_t snapCreated, uint32_t snapModified,
                   const FileSpec* building) {
  auto [ddName, snapName, file, inIndex, reader, header] = BuildSourceOf(source, descriptor);
  SetKeyedWriteThrough(file, false);
  // The build has a name of its own until it is complete.
  SetKeyedFileUnfinished(file, true);
  RecPutI32(header, INDEXHDR_BUILDING, 1);
  RecPutI32(header, INDEXHDR_UNSAVED, 0);
  RecPutI32(header, INDEXHDR_RECORDS_IN_FILE, inIndex ? 1 : 0);
  RecPutU8(header, INDEXHDR_FORMAT_MARK, kIndexFormatMark);
  RecPutU8(header, INDEXHDR_FORMAT_MARK + 1, 0);
  RecPutU8(header, INDEXHDR_ENCODING, (uint8_t)reader->stream.encoding);
  RecPutU8(header, INDEXHDR_STAMP, ComputeFileStamp(&reader->format));
  MarkKeyedHeaderChanged(file);
  OSErr err = FlushKeyedFileHeader(file);
  int16_t volume = FileSpecVolume(building);
  if (err == 0) err = HostFlushVolume(volume);
  if (err) {
    Log(log, LOGLEVEL_FATAL_ERROR, SNAPMSG_CANT_CREATE_INDEX, "xsd", {ddName, snapName, (int32_t)err});
    return false;
  }
  BuildWork work;
  if (inIndex) {
    work.stored = (SourceRecord*)HostNewPointer((int32_t)sizeof(SourceRecord));
    if (!work.stored) {
      Log(log, LOGLEVEL_FATAL_ERROR, SNAPMSG_NO_KEY_TABLE, "xs", {ddName, snapName});
      return false;
    }
  }
  KeyRules order = rules;
  FileSpec recordSpill, messageSpill;
  err = MakeSiblingSpec(source, "~s", &recordSpill);
  if (err == 0) err = MakeSiblingSpec(source, "~m", &messageSpill);
  // Leftovers of a build that died go even when this one needs no spill.
  if (err == 0) err = RemoveLeftoverRuns(&recordSpill);
  if (err == 0) err = RemoveLeftoverRuns(&messageSpill);
  if (err == 0)
    err = NewSortedRuns(&work.records, kBuildRecordBytes, gBuildSortBytes, &recordSpill, BuildOrder,
                        order.compare == (order.caseSensitive ? CompareKeysExact : CompareKeysNoCase) ? BuildPrefix
                                                                                                   : nullptr,
                        &order);
  if (err == 0)
    err = NewSortedRuns(&work.messages, kMessageRecordBytes, gMessageSortBytes, &messageSpill, MessageOrder,
                        nullptr, nullptr);
  if (err) {
    DisposeBuildWork(&work);
    Log(log, LOGLEVEL_FATAL_ERROR, SNAPMSG_CANT_CREATE_INDEX, "xsd", {ddName, snapName, (int32_t)err});
    return false;
  }
  bool indexed = IndexAllRecords(source, descriptor, log, rules, &work);
  DisposeBuildWork(&work);
  if (!indexed) return false;

  RecPutI32(header, INDEXHDR_BUILDING, 0);
  MarkKeyedHeaderChanged(file);
  err = CloseKeyedFile(file);
  source->keyedFile = 0;
  if (err) {
    Log(log, LOGLEVEL_FATAL_ERROR, SNAPMSG_CANT_CREATE_INDEX, "xsd", {ddName, snapName, (int32_t)err});
    return false;
  }
  err = SetFileDates(building, snapCreated, snapModified);
  if (err) {
    Log(log, LOGLEVEL_FATAL_ERROR, SNAPMSG_SET_INDEX_INFO, "xsd", {ddName, IndexName(source), (int32_t)err});
    return false;
  }
  // The close flushed the file itself; only the dates just set wait, and a
  // later flush of the volume takes them along.
  (void)HostFlushVolume(volume);
  // The dates go with the file, so that the moment it takes its name it
  // describes the snapshot.
  err = ReplaceFileBySpec(building, &source->indexFile);
  if (err) {
    Log(log, LOGLEVEL_FATAL_ERROR, SNAPMSG_CANT_CREATE_INDEX, "xsd", {ddName, snapName, (int32_t)err});
    return false;
  }
  DeclareIndexKeyPrefixes();
  err = OpenKeyedFile(&source->keyedFile, &source->indexFile,
                      (source->flags & SOURCE_UPDATEABLE) ? kPermWrite : kPermRead);
  if (err) {
    source->keyedFile = 0;
    Log(log, LOGLEVEL_FATAL_ERROR, SNAPMSG_REOPEN_INDEX, "xsd", {ddName, IndexName(source), (int32_t)err});
    return false;
  }
  return true;
}

// ---- write-back -----------------------------------------------------------------

struct ColumnWriter {
  TextStream* out;
  const SnapshotFormat* format;
  bool unicode;   // the encoding holds every character
  bool utf16;     // surrogate pairs go out unit by unit
};

// Writes one column's text; false when a character cannot be written so
// that it reads back the same (the set refuses such values, so only a
// damaged data/index file gets here).
bool WriteColumn(const ColumnWriter& w, const UChar* units, int32_t length, bool tagged) {
  const SnapshotFormat* f = w.format;
  bool quoted = f->quote > 0;
  bool foxBase = (f->flags & SNAPSHOT_FOXBASE) != 0;
  if (quoted) WriteStreamChar(w.out, f->quote);
  for (int32_t i = 0; i < length; i++) {
    int32_t unitCount = 1;
    int32_t c = CodePointAt(units + i, units + length, &unitCount);
    if (c == kStoredSubFieldSeparator) {
      if (quoted) WriteStreamChar(w.out, f->quote);
      WriteStreamChar(w.out, f->subFieldSeparator);
      if (quoted) WriteStreamChar(w.out, f->quote);
    } else if (quoted && c == f->quote) {
      // The FoxBase/Pro reader keeps a doubled quote doubled, so its values
      // already hold what the file holds.
      WriteStreamChar(w.out, c);
      if (!foxBase) WriteStreamChar(w.out, c);
    } else if (!quoted && c == 0x0D) {
      // Only a vertical tab read from the file becomes a CR in an unquoted field.
      if (f->vtReplacement != 0x0D) return false;
      WriteStreamChar(w.out, 0x0B);
    } else if (!quoted && (c == f->fieldSeparator || c == f->recordSeparator || c == 0x0A)) {
      return false;
    } else if (w.utf16) {
      WriteStreamChar(w.out, UCharCode(units[i]));
      if (unitCount == 2) WriteStreamChar(w.out, UCharCode(units[i + 1]));
    } else if (w.unicode || c < 0x80 || CanStreamEncodeChar(c, w.out)) {
      WriteStreamChar(w.out, c);
    } else if (tagged) {
      WriteUnicodeChar(w.out, c);
    } else {
      return false;
    }
    i += unitCount - 1;
  }
  if (quoted) WriteStreamChar(w.out, f->quote);
  return true;
}

bool StreamFailed(const TextStream* stream) {
  return stream->error != 0 && stream->error != kEofErr;
}

// Columns whose values are tagged text: those of the fields with 'T' in the
// current map.
void FindTaggedColumns(const DataDescriptor* descriptor, uint8_t* tagged) {
  std::memset(tagged, 0, kSourceFieldTableSize);
  for (int16_t i = 0; i < descriptor->fieldCount; i++) {
    const FieldSpec& field = descriptor->fields[i];
    if ((field.flagsA & FIELDA_TAGGED) && field.dataColumn >= 0 &&
        field.dataColumn < kSourceFieldTableSize)
      tagged[field.dataColumn] = 1;
  }
}

// Creates the new file beside the snapshot as "<name>~<digit>". A file of
// that form is the leftover of an earlier write-back that died before its
// rename: it goes, unless it is open (a write-back under way, here or in
// another process), so that crashes never use up the names.
OSErr CreateReplacementFile(const DataSource* source, FileSpec* outSpec) {
  const char* name = SnapshotName(source);
  size_t length = std::strlen(name);
  if (length > 253) return kBadNameErr;
  OSErr result = kDuplicateNameErr;
  for (char digit = '0'; digit <= '9'; digit++) {
    char tempName[kPathSize];
    std::memcpy(tempName, name, length);
    tempName[length] = '~';
    tempName[length + 1] = digit;
    tempName[length + 2] = 0;
    FileSpec spec;
    OSErr err = MakeFileSpec(&spec, FileSpecVolume(&source->snapshotFile),
                             FileSpecFolder(&source->snapshotFile), tempName, SPEC_LITERAL);
    if (err == 0 && DeleteFileBySpec(&spec) == 0) err = kFileNotFoundErr;  // a leftover, gone
    if (err != kFileNotFoundErr) {
      // Taken (open, or not deletable), or a name that cannot be made.
      if (err != 0 && result == kDuplicateNameErr) return err;
      continue;
    }
    if (result == kDuplicateNameErr) {
      result = CreateFileBySpec(&spec, kIndexFileCreator, kTextFileType);
      if (result == 0) *outSpec = spec;
    }
  }
  return result;
}

void SetReplacementDates(const DataSource* source, const FileSpec* replacement, SessionLog* log) {
  uint32_t created = 0, modified = 0;
  OSErr err = GetFileDates(&source->indexFile, &created, &modified);
  if (err == 0) err = SetFileDates(replacement, created, modified);
  if (err) Log(log, LOGLEVEL_ERROR, SNAPMSG_SNAPSHOT_INFO, "sd", {SnapshotName(source), (int32_t)err});
}

// Writes every record of the data/index file into out. 0, or the message
// already logged.
bool WriteAllRecords(DataSource* source, const DataDescriptor* descriptor, SessionLog* log,
                     TextStream* out, const KeyRules& rules) {
  const SnapshotFormat* f = &source->reader.format;
  ColumnWriter w{out, f, out->encoding >= TEXTENC_UTF8,
                 out->encoding == TEXTENC_UTF16LE || out->encoding == TEXTENC_UTF16BE};
  uint8_t tagged[kSourceFieldTableSize];
  FindTaggedColumns(descriptor, tagged);
  SourceRecord* stored = (SourceRecord*)HostNewPointer((int32_t)sizeof(SourceRecord));
  if (!stored) {
    Log(log, LOGLEVEL_FATAL_ERROR, SNAPMSG_READ_RECORD, "sxdd",
        {IndexName(source), source->cachedKey, 1, (int32_t)kMemFullErr});
    return false;
  }
  UChar key[kIndexKeyUnits] = {0};
  int32_t recordNumber = 0;
  bool ok = true;
  for (;;) {
    int16_t op = KEYOP_NEXT;
    int32_t value = 0;
    void* keyPointer = key;
    OSErr err = KeyedIndexOp(source->keyedFile, 0, &op, &value, &keyPointer, INDEX_KEY_BYTES,
                             rules.compare);
    if (err || op == KEYRES_FAILED) {
      Log(log, LOGLEVEL_FATAL_ERROR, SNAPMSG_NEXT_KEY, "sdd",
          {IndexName(source), recordNumber + 1, (int32_t)err});
      ok = false;
      break;
    }
    if (op != KEYRES_FOUND) break;
    std::memcpy(key, keyPointer, sizeof key);
    key[kIndexKeyUnits - 1] = 0;
    HostDisposePointer(keyPointer);
    recordNumber++;
    source->recordPosition = value;
    LoadSourceRecord(source, stored);
    err = ReadIndexRecord(stored);
    if (err == 0) StoreSourceRecord(source, stored, true);
    if (err) {
      Log(log, LOGLEVEL_FATAL_ERROR, SNAPMSG_READ_RECORD, "sxdd",
          {IndexName(source), key, recordNumber, (int32_t)err});
      ok = false;
      break;
    }
    int32_t columns = descriptor->fieldCount;
    for (int32_t i = columns; i < kSourceFieldTableSize; i++)
      if (source->fieldTable[i].length > 0) columns = i + 1;
    const UChar* units = RecordUnits(source);
    for (int32_t i = 0; i < columns && ok; i++) {
      if (i > 0) WriteStreamChar(out, f->fieldSeparator);
      const FieldRange& field = source->fieldTable[i];
      ok = WriteColumn(w, units + field.start, field.length, tagged[i] != 0);
    }
    WriteStreamChar(out, f->recordSeparator);
    if (!ok) {
      Log(log, LOGLEVEL_FATAL_ERROR, SNAPMSG_CANT_WRITE, "sd", {SnapshotName(source), (int32_t)kParamErr});
      break;
    }
    if (StreamFailed(out)) {
      Log(log, LOGLEVEL_FATAL_ERROR, SNAPMSG_CANT_WRITE, "sd", {SnapshotName(source), (int32_t)out->error});
      ok = false;
      break;
    }
  }
  HostDisposePointer(stored);
  source->cachedRecordValid = 0;
  return ok;
}

}  // namespace

// Host 7 reaches the file by volume, folder id and name, host 6 by its
// file record.
OSErr GetFileDates(const FileSpec* spec, uint32_t* outCreated, uint32_t* outModified) {
#if VY_HOST == 7
  return GetFileDatesByLocation(FileSpecVolume(spec), FileSpecFolder(spec), FileSpecName(spec),
                                outCreated, outModified);
#elif VY_HOST == 6
  uint8_t record[kFileSpecSize];
  FileSpecToHostRecord(spec, record);
  return Host6GetFileDates(record, outCreated, outModified);
#else
  HostFileRef ref = 0;
  OSErr err = HostNewFileRef(&ref);
  if (err) return err;
  err = HostSetFileRefSpec(ref, spec);
  if (err == 0) err = HostResultToError(HostGetFileRefDates(ref, outCreated, outModified));
  HostDisposeFileRef(ref);
  return err;
#endif
}

OSErr SetFileDates(const FileSpec* spec, uint32_t created, uint32_t modified) {
#if VY_HOST == 7
  return SetFileDatesByLocation(FileSpecVolume(spec), FileSpecFolder(spec), FileSpecName(spec),
                                created, modified, 0);
#elif VY_HOST == 6
  uint8_t record[kFileSpecSize];
  FileSpecToHostRecord(spec, record);
  return Host6SetFileDates(record, created, modified);
#else
  HostFileRef ref = 0;
  OSErr err = HostNewFileRef(&ref);
  if (err) return err;
  err = HostSetFileRefSpec(ref, spec);
  if (err == 0) err = HostResultToError(HostSetFileRefDates(ref, created, modified));
  HostDisposeFileRef(ref);
  return err;
#endif
}

bool BuildOrOpenIndexFile(DataSource* source, const DataDescriptor* descriptor, SessionLog* log) {
  const UChar* ddName = DescriptorName(descriptor);
  const char* snapName = SnapshotName(source);
  size_t nameLength = std::strlen(snapName);
  if (nameLength > (size_t)kMaxSnapshotNameBytes) {
    Log(log, LOGLEVEL_FATAL_ERROR, SNAPMSG_NAME_TOO_LONG, "xsd", {ddName, snapName, kMaxSnapshotNameBytes});
    return false;
  }
  char indexName[kPathSize];
  std::memcpy(indexName, snapName, nameLength);
  std::memcpy(indexName + nameLength, ".x", 3);
  OSErr err = MakeFileSpec(&source->indexFile, FileSpecVolume(&source->snapshotFile),
                           FileSpecFolder(&source->snapshotFile), indexName, SPEC_LITERAL);
  bool exists = err == 0;
  if (err && err != kFileNotFoundErr) {
    Log(log, LOGLEVEL_FATAL_ERROR, SNAPMSG_CANT_CREATE_INDEX, "xsd", {ddName, snapName, (int32_t)err});
    return false;
  }
  uint32_t snapCreated = 0, snapModified = 0;
  err = GetFileDates(&source->snapshotFile, &snapCreated, &snapModified);
  if (err) {
    Log(log, LOGLEVEL_FATAL_ERROR, SNAPMSG_NO_SNAPSHOT_INFO, "xsd", {ddName, snapName, (int32_t)err});
    return false;
  }
  KeyRules rules = GetKeyRules(descriptor);
  if (exists) {
    ReuseVerdict verdict = TestReuse(source, descriptor, log, snapCreated, snapModified);
    if (verdict == REUSE_OK) return true;
    if (verdict == REUSE_IN_USE) return false;
    if (!ClearOldIndexFile(source, descriptor, log, verdict)) return false;
  }
  if (rules.column < 0 || rules.column >= kSourceFieldTableSize) {
    Log(log, LOGLEVEL_FATAL_ERROR, SNAPMSG_KEY_NOT_MAPPED, "xs", {ddName, snapName});
    return false;
  }

  HostHandle keyTable = NewIndexKeyTable();
  if (!keyTable) {
    Log(log, LOGLEVEL_FATAL_ERROR, SNAPMSG_NO_KEY_TABLE, "xs", {ddName, snapName});
    return false;
  }
  FileSpec building;
  err = CreateBuildFile(source, &building);
  if (err == 0) {
    err = CreateKeyedFile(&source->keyedFile, &building, kIndexBlockBytes, kIndexGrowthStep, keyTable);
    if (err) {
      source->keyedFile = 0;
      // The half-made file goes if it can; the creation's error is the one reported.
      (void)DeleteFileBySpec(&building);
    }
  }
  HostDisposeHandle(keyTable);
  if (err == KEYED_BAD_HEADER) {
    Log(log, LOGLEVEL_FATAL_ERROR, SNAPMSG_NOT_AN_INDEX, "sd", {FileSpecName(&building), (int32_t)err});
    return false;
  }
  if (err) {
    Log(log, LOGLEVEL_FATAL_ERROR, SNAPMSG_CANT_CREATE_INDEX, "xsd", {ddName, snapName, (int32_t)err});
    return false;
  }
  source->flags |= SOURCE_INDEX_OPEN;
  if (source->flags & SOURCE_UPDATEABLE) source->flags |= SOURCE_RECORDS_IN_INDEX;
  if (!FillIndexFile(source, descriptor, log, rules, snapCreated, snapModified, &building)) {
    FailBuild(source, &building);
    return false;
  }
  return true;
}

void SetIndexBuildSortBytes(int64_t records, int64_t messages) {
  gBuildSortBytes = records;
  gMessageSortBytes = messages;
}

bool RecreateSnapshot(DataSource* source, const DataDescriptor* descriptor, SessionLog* log) {
  const char* snapName = SnapshotName(source);
  KeyRules rules = GetKeyRules(descriptor);
  FileSpec replacement;
  bool replaced = false;
  OSErr err = CreateReplacementFile(source, &replacement);
  if (err) {
    Log(log, LOGLEVEL_FATAL_ERROR, SNAPMSG_CANT_WRITE_OPEN, "sd", {snapName, (int32_t)err});
  } else {
    TextStream out;
    InitStream(&out);
    err = OpenStreamOnFile(&out, &replacement, STREAM_WRITE, 0);
    if (err) {
      Log(log, LOGLEVEL_FATAL_ERROR, SNAPMSG_CANT_WRITE_OPEN, "sd", {snapName, (int32_t)err});
    } else {
      SetStreamEncoding(&out, source->reader.stream.encoding, false);
      if (out.encoding >= TEXTENC_UTF8 && out.encoding <= TEXTENC_UTF32BE) WriteStreamBom(&out);
      bool written = WriteAllRecords(source, descriptor, log, &out, rules);
      FlushStream(&out);
      // The new text must be on the disk before it takes the snapshot's place.
      OSErr flushErr = StreamFailed(&out) ? out.error : HostFlushVolume(FileSpecVolume(&replacement));
      OSErr closeErr = CloseStream(&out);
      if (written) {
        err = flushErr ? flushErr : closeErr ? closeErr : StreamFailed(&out) ? out.error : (OSErr)0;
        // The dates go with the new file, so that the moment it takes the
        // snapshot's place the two files are current for each other.
        if (err == 0) SetReplacementDates(source, &replacement, log);
        if (err == 0) err = ReplaceFileBySpec(&replacement, &source->snapshotFile);
        if (err)
          Log(log, LOGLEVEL_FATAL_ERROR, SNAPMSG_CANT_WRITE, "sd", {snapName, (int32_t)err});
        replaced = err == 0;
      }
    }
    // The unfinished replacement goes if it can; the write's error is reported.
    if (!replaced) (void)DeleteFileBySpec(&replacement);
  }
  if (replaced) {
    // The snapshot now holds every record, whatever became of its dates.
    RecPutI32(KeyedFileHeader(source->keyedFile), INDEXHDR_UNSAVED, 0);
    MarkKeyedHeaderChanged(source->keyedFile);
  }
  err = CloseKeyedFile(source->keyedFile);
  source->keyedFile = 0;
  // After a write-back a failed close may leave the cleared word unwritten
  // (the updates are then written back once more) or the dates that tie the
  // two files apart: said like a date failure. After a failed write-back the
  // close's error adds nothing to the one logged.
  if (replaced && err)
    Log(log, LOGLEVEL_ERROR, SNAPMSG_SNAPSHOT_INFO, "sd", {snapName, (int32_t)err});
  return replaced;
}
