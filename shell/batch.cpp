// The batch folder watcher (see the header). A control file is input from
// any program that can write to the folder: it is opened read-only, the path
// it names must be a plain delimited file on a drive, and the run never
// waits on anyone: no Log dialog, its log is kept as a file instead.
#include "shell/batch.h"

#include <cassert>
#include <cctype>
#include <cstring>

#include "data/data_source.h"
#include "data/snapshot_format.h"
#include "data/snapshot_source.h"
#include "links/update_session.h"
#include "links/update_walkers.h"
#include "shell/commands.h"
#include "shell/data_sources.h"
#include "shell/settings.h"
#include "shell/shell_globals.h"
#include "support/document_helpers.h"
#include "support/files.h"
#include "support/host_interface.h"
#include "support/record.h"
#include "support/session_log.h"
#include "support/ustr.h"
#include "support/windows_services.h"

namespace {

constexpr int16_t kTextTool = 1;
constexpr OSErr kLineTooLongErr = -50;

// Control files whose deletion failed: run once, then passed over, so that
// a locked file or a read-only folder does not repeat its run every second.
FileSpec gSkippedControlFiles[kBatchSkippedMax];
int32_t gSkippedCount = 0;

bool SameFileSpec(const FileSpec* a, const FileSpec* b) {
  if (FileSpecVolume(a) != FileSpecVolume(b) || FileSpecFolder(a) != FileSpecFolder(b)) return false;
  UChar name[kFileSpecNameSize];
  if (UStrFromCString(name, kFileSpecNameSize, FileSpecName(a)) != 0) return false;
  return UStrCompareCStringNoCase(name, FileSpecName(b)) == 0;
}

bool IsSkippedControlFile(const FileSpec* spec) {
  for (int32_t i = 0; i < gSkippedCount; i++)
    if (SameFileSpec(&gSkippedControlFiles[i], spec)) return true;
  return false;
}

bool EqualsNoCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

// Windows opens a device, not a file, for these leaf names whatever their
// folder and extension ("C:\data\con.txt" is the console).
bool IsDeviceName(const char* leaf) {
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  size_t base = std::strcspn(leaf, ".");
  while (base > 0 && leaf[base - 1] == ' ') base--;
  for (const char* device : kDevices)
    if (std::strlen(device) == base && EqualsNoCase(leaf, device, base)) return true;
  return base == 4 && (EqualsNoCase(leaf, "COM", 3) || EqualsNoCase(leaf, "LPT", 3)) &&
         leaf[3] >= '1' && leaf[3] <= '9';
}

// A snapshot path a batch may name: a full path on a drive ("X:\..."), no
// network or device namespace, no ".." step, no stream name, and a leaf
// that is a delimited text file (which also keeps shortcuts out).
bool IsAcceptableSnapshotPath(const char* path) {
  if (!std::isalpha((unsigned char)path[0]) || path[1] != ':' || (path[2] != '\\' && path[2] != '/'))
    return false;
  if (std::strchr(path + 2, ':')) return false;
  const char* step = path + 3;
  for (;;) {
    size_t length = std::strcspn(step, "\\/");
    if (length == 2 && step[0] == '.' && step[1] == '.') return false;
    if (!step[length]) break;
    step += length + 1;
  }
  // step is the leaf now.
  size_t length = std::strlen(step);
  if (length < 5 || IsDeviceName(step)) return false;
  const char* extension = step + length - 4;
  return EqualsNoCase(extension, ".txt", 4) || EqualsNoCase(extension, ".tsv", 4) ||
         EqualsNoCase(extension, ".csv", 4);
}

// The snapshot's FileSpec, taken literally (no shortcut is followed); 0, or
// the error message 184 reports.
OSErr MakeSnapshotSpec(const char* path, FileSpec* outSpec) {
  if (!IsAcceptableSnapshotPath(path)) return kBadNameErr;
  OSErr err = MakeFileSpec(outSpec, 0, 0, path, SPEC_LITERAL);
  if (err != 0) return err;
#if VY_HOST != 6
  if (IsFileSpecFolder(outSpec)) return kFileNotFoundErr;
#else
  if (IsPathFolder(path)) return kFileNotFoundErr;
#endif
  return 0;
}

// Where the run's log is kept: "<name>.log" beside "<name>.vbc".
OSErr MakeBatchLogSpec(const FileSpec* controlFile, FileSpec* outSpec) {
  char name[kFileSpecNameSize];
  std::strcpy(name, FileSpecName(controlFile));
  size_t length = std::strlen(name);
  size_t suffix = std::strlen(kBatchSuffix);
  assert(length > suffix);
  std::strcpy(name + length - suffix, kBatchLogSuffix);
  OSErr err = MakeFileSpec(outSpec, FileSpecVolume(controlFile), FileSpecFolder(controlFile), name,
                           SPEC_LITERAL);
  return err == kFileNotFoundErr ? 0 : err;
}

// The update walk over the front document from source, as the menu's
// Update Document runs it, except that a key the snapshot lacks is no error.
void UpdateFrontDocument(DataSource* source) {
  int16_t tool = HostGetCurrentTool();
  HostSetCurrentTool(kTextTool);
  int32_t window = HostGetCurrentDocWindow();
  const uint8_t* rec = SettingsRecord();
  bool suppress = rec && RecGetI16(rec, SETTINGS_SUPPRESS_DISPLAY) != 0;
  if (suppress) SuspendWindowRedraw(window);
  int32_t linkCount = 0;
  BeginHostOperation();
  // A walk that stopped has logged why, into the batch log.
  (void)UpdatePageRange(GetFrontDocument(), 1, 1, GetLastSpreadNumber(), nullptr, UPDATE_OP_DOC_FROM_DATA,
                        UPDATE_FLAG_MISSING_KEYS_OK, gCurrentDataDescriptor, source, nullptr, gBatchLog,
                        &linkCount);
  EndHostOperation();
  if (suppress) ResumeWindowRedraw(window);
  HostSetCurrentTool(tool);
}

// The run after its lines were read: the snapshot opened, the walk, the
// snapshot closed. Every failure is one message in the batch log.
void RunBatchUpdate(const char* path) {
  FileSpec snapshot;
  OSErr err = MakeSnapshotSpec(path, &snapshot);
  if (err != 0) {
    LogMessage(gBatchLog, 0, LOGLEVEL_FATAL_ERROR, 0, BATCHMSG_CANT_OPEN, "sd", {path, (int32_t)err});
    return;
  }
  if (HostGetCurrentDocId() < 0) {
    LogMessage(gBatchLog, 0, LOGLEVEL_FATAL_ERROR, 0, BATCHMSG_NO_DOCUMENT, "");
    return;
  }
  if (!HasDataDescriptor()) {
    LogMessage(gBatchLog, 0, LOGLEVEL_FATAL_ERROR, 0, BATCHMSG_NO_DESCRIPTOR, "");
    return;
  }
  // The snapshot the user holds open is read where it is: opening it a
  // second time would build or read its data/index file beside that open.
  DataSource* open = gOpenDataSources[0];
  if (open && SameFileSpec(&open->snapshotFile, &snapshot)) {
    HostSetBusy(-1);
    UpdateFrontDocument(open);
    HostSetBusy(0);
    return;
  }
  SnapshotFormat format;
  int16_t charSet = 0;
  GetSettingsSnapshotFormat(&format, &charSet);
  HostSetBusy(-1);
  DataSource* source = nullptr;
  if (OpenSnapshotSource(&source, &snapshot, false, false, &format, charSet, gCurrentDataDescriptor,
                         gBatchLog)) {
    UpdateFrontDocument(source);
    CloseDataSource(&source, gCurrentDataDescriptor, gBatchLog);
  }
  HostSetBusy(0);
}

}  // namespace

OSErr ReadBatchLine(TextStream* stream, char* out) {
  out[0] = 0;
  UChar line[kBatchLineUnits];
  line[0] = 0;
  bool cut = ReadStreamUntil(stream, line, kBatchLineUnits, 13) == STREAM_UNTIL_CUT;
  // The rest of a line too long is read and dropped, so that it can never
  // be taken for the next line.
  if (cut) {
    UChar rest[kBatchLineUnits];
    while (ReadStreamUntil(stream, rest, kBatchLineUnits, 13) == STREAM_UNTIL_CUT) {
    }
  }
  // The stream reads bytes as they are (a lone LF is text): the LF of a
  // CR LF belongs to the line end.
  if (stream->error == 0) {
    int32_t next = ReadStreamChar(stream);
    if (next >= 0 && next != 10) UnreadStreamChar(stream);
  }
  if (stream->error != 0 && stream->error != kEofErr) return stream->error;
  if (cut) return kLineTooLongErr;
  if (CStringAppendUStr(out, kBatchPathBytes, line) != 0) {
    out[0] = 0;
    return kLineTooLongErr;
  }
  return 0;
}

OSErr RunBatchFile(const FileSpec* controlFile) {
  TextStream stream;
  InitStream(&stream);
  // Read-only: the run never changes the file, and a read-only one is read.
  OSErr err = OpenStreamOnFile(&stream, controlFile, STREAM_READ | STREAM_BINARY, 0);
  if (err != 0) return err;
  const uint8_t* rec = SettingsRecord();
  BeginLogSession(gBatchLog, SESSION_BATCH_UPDATE, rec ? RecGetI32(rec, SETTINGS_BATCH_LOG_LEVEL) : LOGLEVEL_WARNING,
                  rec ? RecGetU32(rec, SETTINGS_LOG_CREATOR) : 0);
  char path[kBatchPathBytes];
  err = ReadBatchLine(&stream, path);
  if (err != 0) {
    LogMessage(gBatchLog, 0, LOGLEVEL_FATAL_ERROR, 0, BATCHMSG_CANT_READ, "dd", {1, (int32_t)err});
  } else {
    err = ReadBatchLine(&stream, path);
    if (err != 0)
      LogMessage(gBatchLog, 0, LOGLEVEL_FATAL_ERROR, 0, BATCHMSG_CANT_READ, "dd", {2, (int32_t)err});
    else
      RunBatchUpdate(path);
  }
  FileSpec keep;
  // Nobody may be at the screen: the log is kept in place of the Log dialog.
  // A log that cannot be kept is lost; the run itself is done.
  (void)EndLogSessionKeeping(gBatchLog, MakeBatchLogSpec(controlFile, &keep) == 0 ? &keep : nullptr);
  (void)CloseStream(&stream);  // read-only: nothing to lose in the close
  return 0;
}

int32_t PollBatchFolder(void) {
  if (HostGetModalState() != 0 || !gBatchFolderExists) return 1;
  uint32_t now = HostGetTickCount();
  if (now - gLastBatchPoll < kBatchPollTicks) return 1;
  gLastBatchPoll = now;
  if (gSkippedCount >= kBatchSkippedMax) return 1;  // too many stuck files: the folder is not served
  FileSpec controlFile;
  if (FindFileBySuffix(&controlFile, gBatchFolderPath, kBatchSuffix, IsSkippedControlFile) != 0) return 1;
  OSErr err = RunBatchFile(&controlFile);
  // A busy or locked file is being written: it is tried again later.
  if (err == kFileBusyErr || err == kPermissionErr) return 1;
  err = DeleteFileBySpec(&controlFile);
  if (err != 0 && err != kFileNotFoundErr) gSkippedControlFiles[gSkippedCount++] = controlFile;
  return 1;
}

void ResetBatchWatcher(void) { gSkippedCount = 0; }
