// The session log: one object per kind of command run (interactive, batch),
// reinitialised by each session. Messages are counted by level, the worst one
// is kept for the Log dialog, and every recorded message is written as a line
// into a temporary text file: UTF-8 with a byte-order mark, lines ending in
// CR LF, each message line led by a bullet (U+2022) per unit of depth, and
// control characters inside texts written as "<hh>" so no value can start a
// line of its own.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "support/file_spec.h"
#include "support/host_protocol.h"
#include "support/host_types.h"
#include "support/text_stream.h"
#include "support/ustr.h"

enum : int32_t {
  LOGLEVEL_NONE = 0,
  LOGLEVEL_DETAIL = 1,
  LOGLEVEL_INFORMATIONAL = 2,
  LOGLEVEL_WARNING = 3,
  LOGLEVEL_ERROR = 4,
  LOGLEVEL_FATAL_ERROR = 5,
};

// "VyLg", first character in the high byte.
constexpr uint32_t kSessionLogSignature = 0x56794C67;

constexpr int32_t kLogLineSize = 512;
constexpr int32_t kLogArgSize = 256;
constexpr int32_t kLogArgCount = 9;
constexpr int32_t kLogPageRefSize = 64;

// The string lists and the dialog the log is built from.
constexpr int16_t kLogMessagesList = 29590;
constexpr int16_t kLogStringsList = 29600;
constexpr int16_t kLogDialogId = 29620;
constexpr int16_t kLogNameEntry = 1;

// Entries of the log module strings list.
enum : int16_t {
  LOGSTR_TOTAL_FAILURE = 1,
  LOGSTR_START_WITH_DOC = 2,
  LOGSTR_START = 3,
  LOGSTR_END_WITH_DOC = 4,
  LOGSTR_END = 5,
  LOGSTR_CANT_MAKE_FILE = 6,
  LOGSTR_CANT_OPEN_FILE = 7,
  LOGSTR_LEVEL_LABEL = 8,  // + level
  LOGSTR_SUMMARY_START = 14,
  LOGSTR_SUMMARY_PART = 15,  // + level
  LOGSTR_ONE_MESSAGE = 21,
  LOGSTR_MESSAGES = 22,
  LOGSTR_OTHER = 25,
  LOGSTR_PAGE_REF = 26,
  LOGSTR_PRESS_VIEW_LOG = 27,
};

// Items of the Log dialog.
enum : int32_t {
  LOGITEM_OK = 1,
  LOGITEM_VIEW_LOG = 2,
  LOGITEM_SAVE_LOG = 3,
  LOGITEM_HIGHEST_LINE = 4,
  LOGITEM_SUMMARY = 5,
};

// Allocated by its user, zero-filled by BeginLogSession. It holds its open
// stream, whose buffer pointers point into the object: never copy or move a
// log while a session runs.
struct SessionLog {
  uint32_t signature;
  int16_t sessionEntry;
  int32_t depth;
  int32_t minLevel;
  int32_t counts[6];
  int32_t highestLevel;
  UChar highestLine[kLogLineSize];
  UChar summary[kLogLineSize];
  int16_t fileExists;
  FileSpec fileSpec;
  TextStream stream;
  int16_t fileError;
  UChar args[kLogArgCount][kLogArgSize];
  UChar line[kLogLineSize];
  UChar message[kLogLineSize];
};

// One argument of LogMessage. The message's kind letters say how each is
// shown: 'd'/'D' a signed decimal, 's'/'S' a zero-terminated Windows Latin
// string, 'x'/'X' a UStr. An argument whose type does not match its letter,
// and a letter without an argument, leave the placeholder empty.
struct LogArg {
  enum Type : uint8_t { NUMBER, BYTES, TEXT } type;
  int32_t number = 0;
  const char* bytes = nullptr;
  const UChar* text = nullptr;

  LogArg(int32_t value) : type(NUMBER), number(value) {}
#if VY_HOST == 6
  // The build's text is a Windows Latin byte string: it serves both letters.
  LogArg(const char* value) : type(TEXT), bytes(value), text(value) {}
#else
  LogArg(const char* value) : type(BYTES), bytes(value) {}
  LogArg(const UChar* value) : type(TEXT), text(value) {}
#endif
};

// Stores the configuration and registers the total-failure text with the
// host's error texts. 1, or 0 when its copy cannot be allocated.
[[nodiscard]] int16_t InitLogModule(int16_t stringsList, int16_t dialogId, int16_t messagesList,
                      int16_t nameEntry, int32_t dialogCallbackId);

// A null log does nothing in all three.
void BeginLogSession(SessionLog* log, int16_t sessionEntry, int32_t minLevel,
                     FourCharCode creator);
void LogMessage(SessionLog* log, HostItem box, int32_t level, int32_t textOffset,
                int16_t messageEntry, const char* kinds, std::initializer_list<LogArg> args = {});
void EndLogSession(SessionLog* log);
// Ends the session without the Log dialog, for runs nobody watches: the
// session's file is moved to keepAs (replacing a file there) in place of
// being deleted (a null keepAs keeps nothing). 0, or why the file could not be kept (it is gone then).
[[nodiscard]] OSErr EndLogSessionKeeping(SessionLog* log, const FileSpec* keepAs);

// The Log dialog's callback.
int32_t LogDialogHandler(void* record);
// Whether View Log... ended the last Log dialog.
bool LogViewRequested(void);

// Shows the text of the file in a new document.
void ViewLog(const FileSpec* spec);

// The page name for messages about box (none: 0): empty off the pages.
void FormatPageRef(HostItem box, int32_t textOffset, UChar* out, int32_t capacity);
// Fills the placeholders ^1 to ^9 of text in place.
void SubstituteLogArgs(SessionLog* log, UChar* text, int32_t capacity);
// Message entries hold "title|text". With keepText the text is kept (the
// whole entry when it has no "|"), else the title.
void SplitTitleText(UChar* text, bool keepText);
// Writes the units of text, escaping control characters.
void WriteEscapedText(const UChar* text, TextStream* stream);
// The current date and time as the host formats them.
void FormatDateTime(UChar* out, int32_t capacity);

// The host's current date and time (seconds since 1904).
void GetCurrentDateTime(uint32_t* outValue);
