// The batch folder watcher: at the host's idle event, a control file dropped
// into the batch folder makes the plug-in update the front document from the
// snapshot it names, with nobody at the screen. Control file (".vbc"): text,
// encoding detected; a line ends in CR or CR LF (a lone LF is text); line 1
// is ignored, line 2 is the snapshot's full path, the rest is ignored.
// Each run's log is kept as "<name>.log" beside the control file "<name>.vbc".
#pragma once
#include <cstdint>

#include "support/file_spec.h"
#include "support/host_types.h"
#include "support/text_stream.h"

constexpr const char* kBatchSuffix = ".vbc";
constexpr const char* kBatchLogSuffix = ".log";
constexpr int32_t kBatchLineUnits = 1024;  // the line buffer, terminator included
constexpr int32_t kBatchPathBytes = 255;   // line 2 as Windows Latin, terminator included
constexpr uint32_t kBatchPollTicks = 60;
// Control files that could not be deleted, skipped for the rest of the run.
constexpr int32_t kBatchSkippedMax = 32;

// Session name and messages of list 29590.
enum : int16_t {
  SESSION_BATCH_UPDATE = 7,
  BATCHMSG_CANT_READ = 183,     // "dd": line number, error
  BATCHMSG_CANT_OPEN = 184,     // "sd": the path, error
  BATCHMSG_NO_DOCUMENT = 185,
  BATCHMSG_NO_DESCRIPTOR = 186,
};

// Runs the first control file of the batch folder when a second has passed
// since the last poll and no modal dialog is up, then deletes it. Always 1.
int32_t PollBatchFolder(void);
// One control file's run in a session of the batch log, kept beside it:
// the error of opening the control file (no session then), else 0.
[[nodiscard]] OSErr RunBatchFile(const FileSpec* controlFile);
// One line into out (kBatchPathBytes bytes, Windows Latin, "?" for what it
// lacks): 0; -50 when the line passes its buffer or the converted text
// does not fit (the whole line is consumed either way); or the stream's
// error. A line starting at the end of the stream is empty.
[[nodiscard]] OSErr ReadBatchLine(TextStream* stream, char* out);
// Forgets the control files that could not be deleted.
void ResetBatchWatcher(void);
