// Finding and reading the price styles file and the tagged-text
// initialization file of a data descriptor set folder. Either file may be
// named as given or with ".txt" appended, and may be a shortcut.
#include "data/set_folder_files.h"

#include <cstring>

#include "data/data_descriptor_record.h"
#include "data/delimited_reader.h"
#include "data/price_styles.h"
#include "data/set_folder.h"
#include "support/files.h"
#include "support/host_interface.h"
#include "support/host_strings.h"
#include "support/session_log.h"

namespace {

// Loads a set folder's price styles and its tagged-text initialization bytes into a data
// descriptor. Each read first frees what the descriptor held, so reading again replaces the old
// data instead of leaking it. Price styles come from ReadPriceStylesInFolder, whose problems
// return through a callback that logs them. The initialization file is read whole here, with
// retries while it is busy, and is kept only if all its bytes arrived.
constexpr int32_t kOpenTries = 30;
constexpr int32_t kBusyWaitTicks = 60;
constexpr int16_t MSG_CANNOT_READ_TAGS_INIT = 187;

// ---- price styles ------------------------------------------------------------------

struct PriceReading {
  const DataDescriptor* dd;
  SessionLog* log;
};

// What value means depends on the problem: an error code for a file that cannot be opened, a
// character for an unknown flag. The letters of each format string must match the arguments in
// number and order.
void LogPriceProblem(void* context, int16_t problem, int32_t styleNumber, const UChar* name,
                     int32_t nameLength, int32_t value) {
  const PriceReading* p = (const PriceReading*)context;
  UChar text[kDescriptorNameUnits];
  switch (problem) {
    case PRICEPROBLEM_CANNOT_OPEN:
      UStrCopyRun(text, kDescriptorNameUnits, name, nameLength);
      LogMessage(p->log, 0, LOGLEVEL_ERROR, -1, problem, "xxd", {p->dd->name, text, value});
      break;
    case PRICEPROBLEM_NAME_TOO_LONG:
      UStrTruncateMiddle(text, kFieldNameUnits, name, nameLength);
      LogMessage(p->log, 0, LOGLEVEL_ERROR, -1, problem, "xxdd",
                 {p->dd->name, text, styleNumber, kFieldNameUnits - 1});
      break;
    case PRICEPROBLEM_UNKNOWN_FLAG: {
      UChar flag[3] = {0};
      (void)UStrAppendChar(flag, 3, value);  // one character always fits three units
      UStrCopyRun(text, kFieldNameUnits, name, nameLength);
      LogMessage(p->log, 0, LOGLEVEL_ERROR, -1, problem, "xxx", {p->dd->name, text, flag});
      break;
    }
    case PRICEPROBLEM_TOO_MANY_COLUMNS:
      LogMessage(p->log, 0, LOGLEVEL_FATAL_ERROR, -1, problem, "xdd",
                 {p->dd->name, styleNumber, kPriceStyleColumns});
      break;
    case PRICEPROBLEM_NO_MEMORY_LIST:
      LogMessage(p->log, 0, LOGLEVEL_FATAL_ERROR, -1, problem, "x", {p->dd->name});
      break;
    default:  // a read error or no memory for a line
      LogMessage(p->log, 0, LOGLEVEL_FATAL_ERROR, -1, problem, "xd", {p->dd->name, styleNumber});
      break;
  }
}

}  // namespace

int16_t ReadPriceStyles(DataDescriptor* dd, SessionLog* log) {
  FreePriceStyles(&dd->priceStyles);
  char fileName[kPathSize];
  LoadStrqCString(fileName, kSetFileNamesList, kPriceStylesFileEntry);
  // A local, so the callback may use it only until this function returns.
  PriceReading context = {dd, log};
  return ReadPriceStylesInFolder(&dd->setFolder, fileName, &dd->priceStyles, LogPriceProblem,
                                 &context);
}

// ---- the tagged-text initialization file ---------------------------------------------

void FreeTagsInit(DataDescriptor* dd) {
  if (dd->tagsInit) HostDisposePointer(dd->tagsInit);
  dd->tagsInit = nullptr;
}

// The descriptor keeps ownership; the pointer is good until the next FreeTagsInit or
// ReadTagsInitFile.
const uint8_t* GetTagsInitData(const DataDescriptor* dd, int32_t* outLength) {
  *outLength = dd->tagsInit ? HostGetPointerSize(dd->tagsInit) : 0;
  return (const uint8_t*)dd->tagsInit;
}

void ReadTagsInitFile(DataDescriptor* dd, SessionLog* log) {
  FreeTagsInit(dd);
  char name[kPathSize];
  LoadStrqCString(name, kSetFileNamesList, kTagsInitFileEntry);
  FileSpec spec;
  if (!FindSetFolderFile(&dd->setFolder, name, &spec)) return;

  int16_t ref = 0;
  OSErr err;
  for (int32_t attempt = 1;; attempt++) {
    err = OpenFileBySpec(&spec, kPermRead, &ref);
    // Other errors end the loop at once. No wait follows the last try, so 30 tries wait at most 29
    // * 60 = 1740 ticks.
    if ((err != kFileBusyErr && err != kPermissionErr) || attempt >= kOpenTries) break;
    HostDelay(kBusyWaitTicks);
  }
  void* block = nullptr;
  if (err == 0) {
    int32_t length = 0;
    err = HostGetFileLength(ref, &length);
    if (err == 0) {
      block = HostNewPointer(length);
      if (!block) err = kMemFullErr;
    }
    // An empty file skips the read but keeps its block, so callers get a pointer with length 0,
    // not the null that means no file.
    if (err == 0 && length > 0) {
      int32_t count = length;
      err = HostReadFile(ref, &count, block);
      // A short read without an error still counts as a failure.
      if (err == 0 && count != length) err = kEofErr;
    }
    (void)HostCloseFile(ref);  // read only: its close loses nothing
  }
  if (err != 0) {
    // Part of a file would run as an initialization it was never meant to be.
    if (block) HostDisposePointer(block);
    LogMessage(log, 0, LOGLEVEL_ERROR, -1, MSG_CANNOT_READ_TAGS_INIT, "d", {(int32_t)err});
    return;
  }
  // From here the descriptor owns the block, and FreeTagsInit disposes of it.
  dd->tagsInit = block;
}
