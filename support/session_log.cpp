// The session log: sessions, messages with their page references and
// placeholders, the log file, the Log dialog and View Log.
#include "support/session_log.h"

#include <cstring>

#include "host6/host6_strings.h"
#include "support/code_points.h"
#include "support/document_helpers.h"
#include "support/document_names.h"
#include "support/document_view.h"
#include "support/files.h"
#include "support/host_interface.h"
#include "support/host_strings.h"
#include "support/page_record.h"
#include "support/windows_services.h"

namespace {

// Set once by InitLogModule.
struct LogModuleConfig {
  int16_t stringsList = kLogStringsList;
  int16_t dialogId = kLogDialogId;
  int16_t messagesList = kLogMessagesList;
  int16_t nameEntry = kLogNameEntry;
  int32_t dialogCallbackId = 0;
};
LogModuleConfig gLogConfig;

// Set by the Log dialog when View Log... ends it.
int16_t gLogViewRequested = 0;
// The log whose dialog is up (the dialog's modal argument).
SessionLog* gDialogLog = nullptr;

// In Windows Latin (host 6) the bullet and the ellipsis are 0x95 and 0x85.
constexpr UChar kBullet = kHostVersion == 6 ? (UChar)0x95 : (UChar)0x2022;
constexpr UChar kEllipsis = kHostVersion == 6 ? (UChar)0x85 : (UChar)0x2026;
constexpr int32_t kReplacementChar = 0xFFFD;
constexpr FourCharCode kTextFileType = 0x54584554;  // "TEXT"
constexpr FourCharCode kDocumentKind = 0x58444F43;
constexpr int16_t kImportPlainText = 10;
// The dialog shows at most this many units of a text, else one fewer and
// an ellipsis.
constexpr int32_t kDialogTextLimit = 255;

void LoadLogString(UChar* out, int32_t capacity, int16_t entry) {
  LoadStrqUString(out, capacity, gLogConfig.stringsList, entry);
}

void LoadLogName(UChar* out, int32_t capacity) {
  LoadStrqUString(out, capacity, gLogConfig.messagesList, gLogConfig.nameEntry);
}

bool LogFileOpen(const SessionLog* log) { return log->stream.kind != STREAMKIND_CLOSED; }

void ClearLogArgs(SessionLog* log) {
  for (auto& arg : log->args) arg[0] = 0;
}

// ^2 = the front document's name when a document is open.
bool FillFrontDocumentName(SessionLog* log) {
  HostDocument front = GetFrontDocument();
  if (front == kNoDocument) return false;
  // A name that cannot be had, or is cut, still leaves a terminated argument.
  (void)GetDocUName(front, log->args[1], kLogArgSize);
  return true;
}

// The first or last line of the file: entry withDoc or plain, ^1 the
// session, ^2 the document, ^3 the date and time.
void WriteSessionLine(SessionLog* log, int16_t withDocEntry, int16_t plainEntry) {
  ClearLogArgs(log);
  LoadStrqUString(log->args[0], kLogArgSize, gLogConfig.messagesList, log->sessionEntry);
  bool haveDoc = FillFrontDocumentName(log);
  FormatDateTime(log->args[2], kLogArgSize);
  LoadLogString(log->line, kLogLineSize, haveDoc ? withDocEntry : plainEntry);
  SubstituteLogArgs(log, log->line, kLogLineSize);
  WriteEscapedText(log->line, &log->stream);
  WriteStreamChar(&log->stream, '\r');
}

// Without a file the failure becomes the session's worst message.
void RecordFileFailure(SessionLog* log, int16_t entry) {
  ClearLogArgs(log);
  // Arguments are cut to their size, as every placeholder is.
  (void)UStrFormatInt(log->fileError, log->args[0], kLogArgSize);
  (void)UStrFromCString(log->args[1], kLogArgSize, FileSpecName(&log->fileSpec));
  LoadLogString(log->highestLine, kLogLineSize, entry);
  SubstituteLogArgs(log, log->highestLine, kLogLineSize);
  log->highestLevel = LOGLEVEL_FATAL_ERROR;
  log->counts[LOGLEVEL_FATAL_ERROR] = 1;
}

// One argument into its placeholder, as its kind letter says.
void FormatLogArg(UChar* out, char kind, const LogArg* arg) {
  out[0] = 0;
  if (!arg) return;
  // A placeholder is cut to its size; what fits is shown.
  switch (kind) {
    case 'd':
    case 'D':
      if (arg->type == LogArg::NUMBER) (void)UStrFormatInt(arg->number, out, kLogArgSize);
      break;
    case 's':
    case 'S':
      // Only a byte text has bytes (in host 6 the build's text is one).
      if (arg->bytes) (void)UStrFromCString(out, kLogArgSize, arg->bytes);
      break;
    case 'x':
    case 'X':
      if (arg->text) UStrCopy(out, kLogArgSize, arg->text);
      break;
    default:
      break;
  }
}

// A dialog text longer than the limit shows its head and an ellipsis.
void SetDialogText(HostDialog dialog, int16_t item, const UChar* text) {
  UChar shown[kDialogTextLimit + 1];
  if (UStrLen(text) > kDialogTextLimit) {
    UStrCopyRun(shown, kDialogTextLimit + 1, text, kDialogTextLimit - 1);
    shown[kDialogTextLimit - 1] = kEllipsis;
    shown[kDialogTextLimit] = 0;
  } else {
    UStrCopy(shown, kDialogTextLimit + 1, text);
  }
  // A text the dialog cannot take leaves its item empty; nothing to undo.
  (void)SetItemUText(dialog, item, shown);
}

void InitLogDialog(HostDialog dialog, SessionLog* log) {
  UChar text[kLogLineSize + kLogArgSize];
  LoadLogName(text, kLogArgSize);
  (void)SetDialogUTitle(text);  // the resource's own title stays
  SetDialogText(dialog, LOGITEM_HIGHEST_LINE, log ? log->highestLine : UTEXT(""));
  if (log && log->summary[0]) {
    UStrCopy(text, (int32_t)(sizeof text / sizeof text[0]), log->summary);
    UChar press[kLogArgSize];
    LoadLogString(press, kLogArgSize, LOGSTR_PRESS_VIEW_LOG);
    UStrCat(text, (int32_t)(sizeof text / sizeof text[0]), press);
    SetDialogText(dialog, LOGITEM_SUMMARY, text);
  }
  // The stream keeps its error after the close: set, the file lost lines.
  bool viewable = log && log->fileExists && log->stream.error == 0;
  // A dialog item that is not there changes nothing the user sees.
  (void)HostSetItemState(dialog, LOGITEM_VIEW_LOG, viewable ? ITEMSTATE_ENABLED : ITEMSTATE_DISABLED);
  (void)HostSetItemState(dialog, LOGITEM_SAVE_LOG, ITEMSTATE_HIDDEN);
}

// The summary of the messages beside the highest one.
void BuildSummary(SessionLog* log) {
  log->summary[0] = 0;
  if (log->highestLevel > 0) log->counts[log->highestLevel]--;
  UChar summary[kLogLineSize];
  LoadLogString(summary, kLogLineSize, LOGSTR_SUMMARY_START);
  bool anyPart = false;
  int32_t rest = 0;
  for (int32_t level = LOGLEVEL_FATAL_ERROR; level >= LOGLEVEL_DETAIL; level--) {
    if (log->counts[level] <= 0) continue;
    rest += log->counts[level];
    ClearLogArgs(log);
    (void)UStrFormatInt(log->counts[level], log->args[0], kLogArgSize);  // a count always fits
    if (level == log->highestLevel) LoadLogString(log->args[1], kLogArgSize, LOGSTR_OTHER);
    UChar part[kLogLineSize];
    LoadLogString(part, kLogLineSize, (int16_t)(LOGSTR_SUMMARY_PART + level));
    SubstituteLogArgs(log, part, kLogLineSize);
    if (anyPart) UStrCat(summary, kLogLineSize, UTEXT(", "));
    UStrCat(summary, kLogLineSize, part);
    anyPart = true;
  }
  if (!anyPart) return;
  UChar end[kLogArgSize];
  LoadLogString(end, kLogArgSize, rest == 1 ? LOGSTR_ONE_MESSAGE : LOGSTR_MESSAGES);
  UStrCat(summary, kLogLineSize, end);
  UStrCopy(log->summary, kLogLineSize, summary);
}

}  // namespace

// ---- the module ------------------------------------------------------------------

int16_t InitLogModule(int16_t stringsList, int16_t dialogId, int16_t messagesList,
                      int16_t nameEntry, int32_t dialogCallbackId) {
  gLogConfig = LogModuleConfig{stringsList, dialogId, messagesList, nameEntry, dialogCallbackId};
  gLogViewRequested = 0;
  char* copy = (char*)HostNewPointer(256);
  if (!copy) return 0;
  LoadStrqCString(copy, stringsList, LOGSTR_TOTAL_FAILURE);
  // Without the text the host shows its own words for a total failure.
  (void)RegisterErrorText(copy);
  // The host keeps its own string object of the text.
  HostDisposePointer(copy);
  return 1;
}

bool LogViewRequested(void) { return gLogViewRequested != 0; }

// ---- sessions ----------------------------------------------------------------------

void BeginLogSession(SessionLog* log, int16_t sessionEntry, int32_t minLevel,
                     FourCharCode creator) {
  if (!log) return;
  std::memset(log, 0, sizeof *log);
  log->signature = kSessionLogSignature;
  log->sessionEntry = sessionEntry;
  log->minLevel = minLevel;
  log->depth = 1;
  InitStream(&log->stream);

  char baseName[256];
  LoadStrqCString(baseName, gLogConfig.messagesList, gLogConfig.nameEntry);
  // The first name tried, for the message when not even that was reached.
  char firstName[kFileSpecNameSize];
  size_t baseLength = strnlen(baseName, kFileSpecNameSize - 5);
  std::memcpy(firstName, baseName, baseLength);
  std::memcpy(firstName + baseLength, ".txt", 5);
  SetFileSpecName(&log->fileSpec, firstName);
  log->fileError = CreateTempTextFile(&log->fileSpec, baseName, creator, kTextFileType);
  if (log->fileError != 0) {
    RecordFileFailure(log, LOGSTR_CANT_MAKE_FILE);
    return;
  }
  // From here on the file is there and is deleted at the end, whatever
  // happens to the stream. The stream opens the very FileSpec that was
  // created, in the private temporary folder.
  log->fileExists = 1;
  log->fileError = OpenStreamOnFile(&log->stream, &log->fileSpec, STREAM_WRITE, 0);
  if (log->fileError != 0) {
    InitStream(&log->stream);
    RecordFileFailure(log, LOGSTR_CANT_OPEN_FILE);
    return;
  }
  // The host-6 build's text is Windows Latin, and so is its log file.
  if constexpr (kHostVersion == 6) {
    SetStreamEncoding(&log->stream, TEXTENC_WINDOWS_LATIN, false);
  } else {
    SetStreamEncoding(&log->stream, TEXTENC_UTF8, false);
    WriteStreamBom(&log->stream);
  }
  WriteSessionLine(log, LOGSTR_START_WITH_DOC, LOGSTR_START);
}

void LogMessage(SessionLog* log, HostItem box, int32_t level, int32_t textOffset,
                int16_t messageEntry, const char* kinds, std::initializer_list<LogArg> args) {
  if (!log) return;
  if (level < LOGLEVEL_NONE || level > LOGLEVEL_FATAL_ERROR) return;
  if (level < log->minLevel) return;
  log->counts[level]++;

  UChar ref[kLogPageRefSize];
  ref[0] = 0;
  ClearLogArgs(log);
  FormatPageRef(box, textOffset, log->args[0], kLogPageRefSize);
  if (log->args[0][0]) {
    LoadLogString(ref, kLogPageRefSize, LOGSTR_PAGE_REF);
    SubstituteLogArgs(log, ref, kLogPageRefSize);
  }

  ClearLogArgs(log);
  const LogArg* next = args.begin();
  for (int32_t i = 0; kinds && kinds[i] && i < kLogArgCount; i++) {
    const LogArg* arg = next != args.end() ? next++ : nullptr;
    FormatLogArg(log->args[i], kinds[i], arg);
  }

  LoadStrqUString(log->message, kLogLineSize, gLogConfig.messagesList, messageEntry);
  SplitTitleText(log->message, true);

  LoadLogString(log->line, kLogLineSize, (int16_t)(LOGSTR_LEVEL_LABEL + level));
  if (ref[0]) {
    if (log->line[0]) UStrCat(log->line, kLogLineSize, UTEXT(", "));
    UStrCat(log->line, kLogLineSize, ref);
  }
  if (log->line[0]) UStrCat(log->line, kLogLineSize, UTEXT(": "));
  int32_t used = UStrLen(log->line);
  SubstituteLogArgs(log, log->message, kLogLineSize - used);
  UStrCat(log->line, kLogLineSize, log->message);

  if (level > log->highestLevel) {
    log->highestLevel = level;
    UStrCopy(log->highestLine, kLogLineSize, log->line);
  }

  if (LogFileOpen(log)) {
    for (int32_t i = 0; i < log->depth; i++) WriteStreamChar(&log->stream, UCharCode(kBullet));
    WriteEscapedText(log->line, &log->stream);
    WriteStreamChar(&log->stream, '\r');
  }
}

namespace {

// The end line, the file closed, the summary built.
void FinishLogFile(SessionLog* log) {
  if (LogFileOpen(log)) {
    WriteSessionLine(log, LOGSTR_END_WITH_DOC, LOGSTR_END);
    // A file that lost lines (disk full, a failed close) is not offered to
    // View Log: it would show a session cut short as if it were whole.
    OSErr err = CloseStream(&log->stream);
    if (err == 0) err = log->stream.error;
    if (err != 0) log->fileError = err;
  }
  BuildSummary(log);
}

}  // namespace

OSErr EndLogSessionKeeping(SessionLog* log, const FileSpec* keepAs) {
  if (!log) return 0;
  FinishLogFile(log);
  OSErr err = log->fileExists ? log->fileError : (OSErr)kFileNotFoundErr;
  if (err == 0) err = keepAs ? ReplaceFileBySpec(&log->fileSpec, keepAs) : (OSErr)kParamErr;
  if (err == 0) log->fileExists = 0;
  if (log->fileExists) {
    (void)DeleteFileBySpec(&log->fileSpec);  // as at the end of any session
    log->fileExists = 0;
  }
  return err;
}

void EndLogSession(SessionLog* log) {
  if (!log) return;
  FinishLogFile(log);

  if (log->highestLevel >= LOGLEVEL_DETAIL) {
    gLogViewRequested = 0;
    int16_t result = 0;
    // A dialog that cannot run leaves the view request clear: the session ends all the same.
    (void)HostRunModalDialog(gLogConfig.dialogCallbackId, log, &result);
    if (gLogViewRequested && log->fileExists) ViewLog(&log->fileSpec);
  }
  if (log->fileExists) {
    (void)DeleteFileBySpec(&log->fileSpec);  // a temporary file that stays is no loss to the user
    log->fileExists = 0;
  }
}

// ---- the Log dialog ------------------------------------------------------------------

int32_t LogDialogHandler(void* record) {
  DialogEvent* event = (DialogEvent*)record;
  bool handled = true;
  switch (event->message) {
    case DLGMSG_GET_RESOURCE: {
      uint32_t* reply = (uint32_t*)event->arg2;
      reply[kResourceReplyDialogId] = (uint32_t)gLogConfig.dialogId;
      reply[kResourceReplyOwnResources] = gOwnResources;
      break;
    }
    case DLGMSG_DECLARE_ITEMS:
      // The items are the resource's; a refused declaration only loses its kind.
      (void)HostDeclareDialogItem(event->dialog, LOGITEM_HIGHEST_LINE, DLGITEM_STATIC_TEXT);
      (void)HostDeclareDialogItem(event->dialog, LOGITEM_SUMMARY, DLGITEM_STATIC_TEXT);
      (void)HostDeclareDialogItem(event->dialog, LOGITEM_VIEW_LOG, DLGITEM_BUTTON);
      (void)HostDeclareDialogItem(event->dialog, LOGITEM_SAVE_LOG, DLGITEM_BUTTON);
      break;
    case DLGMSG_CREATED:
      gDialogLog = (SessionLog*)event->arg2;
      gLogViewRequested = 0;
      break;
    case DLGMSG_ACCEPT:
      gLogViewRequested = 0;
      break;
    case DLGMSG_INIT:
      InitLogDialog(event->dialog, gDialogLog);
      break;
    case DLGMSG_ITEM:
      if (event->arg1 == LOGITEM_VIEW_LOG && event->arg2 == 1) {
        gLogViewRequested = 1;
        HostCloseModalDialog(event->dialog, LOGITEM_VIEW_LOG);
      } else {
        handled = false;
      }
      break;
    default:
      handled = false;
      break;
  }
  if (handled) event->handled = 1;
  return 0;
}

// ---- View Log -------------------------------------------------------------------------

void ViewLog(const FileSpec* spec) {
  HostHandle ref = HostNewHandle(2);
  if (!ref) return;

  UChar name[kLogArgSize];
  LoadLogName(name, kLogArgSize);
  FourCharCode creator = 0;
#if VY_HOST == 6
  // Host 6 takes both names as length-prefixed strings.
  uint8_t product[kCountedSize], docName[kCountedSize];
  (void)SetCountedFromText(product, 0, 8, "Velarion");  // always 0
  // Unknown, the creator stays 0: the host's default kind of document.
  (void)Host6FindDocumentCreator(product, &creator);
  (void)SetCountedFromText(docName, 0, UStrLen(name), name);  // always 0
#else
  HostString product = 0;
  HostString docName = 0;
  if (NewHostStringOfUText(UTEXT("Velarion"), &product) == 0) {
    // Unknown, the creator stays 0: the host's default kind of document.
    (void)HostFindDocumentCreator(product, &creator);
    HostDisposeString(product);
  }
#endif
  HostDocSettings settings = 0;
  HostDocument document = kNoDocument;
  if (HostNewDocumentSettings(612 * kFixedOne, 792 * kFixedOne, 36 * kFixedOne, 36 * kFixedOne,
                              36 * kFixedOne, 36 * kFixedOne, 1, 0, 1, 12 * kFixedOne, 1, 1, 0,
                              &settings) == 0) {
    // On failure document stays kNoDocument and nothing is imported.
#if VY_HOST == 6
    (void)Host6NewDocument(creator, docName, kDocumentKind, settings, &document);
#else
    if (NewHostStringOfUText(name, &docName) == 0) {
      (void)HostNewDocument(creator, docName, kDocumentKind, settings, &document);
      HostDisposeString(docName);
    }
#endif
    HostDisposeDocumentSettings(settings);
  }

  HostItem box = 0;
  if (document != kNoDocument && HostGetCurrentDocWindow() != 0 && SelectAutoTextBox(&box)) {
    int32_t importResult = 0;
    OSErr err = StoreFileRef(ref, spec);
    if (err == 0) err = ImportFileRefIntoBox(box, ref, kImportPlainText, 0, &importResult);
    if (err != 0) {
      HostShowErrorAlert(err);
    } else if (importResult != 0) {
      HostShowErrorAlert((OSErr)importResult);
    }
    SetTextSelection(0, 0, 1);
    RevealSelection();
    ShowFrontDocPage(0);
    (void)ScrollBoxIntoView(box);  // the host's flag: whether it had to scroll
  }
  HostDisposeHandle(ref);
}

// ---- texts ------------------------------------------------------------------------------

void FormatPageRef(HostItem box, int32_t textOffset, UChar* out, int32_t capacity) {
  if (capacity > 0) out[0] = 0;
  if (!box || capacity <= 0) return;
  uint8_t pageInfo[kPageInfoSize] = {};
  bool found = false;
  if (textOffset >= 0) {
    HostStory story = 0;
    HostItem shownIn = 0;
    // Text no box shows is placed by its own box.
    found = HostGetBoxStory(box, &story, nullptr, nullptr, nullptr) == 0 &&
            GetTextOffsetPage(pageInfo, story, textOffset, &shownIn);
  }
  if (!found && HostGetBoxPage(box, 0, pageInfo) != 0) return;
  int16_t number = RecGetI16(pageInfo, PAGEINFO_NUMBER);
  if (number == kPasteboardLeft || number == kPasteboardRight) return;
  HostDocument document = HostGetBoxDocument(box);
  int16_t index = RecGetI16(pageInfo, PAGEINFO_INDEX);
  int16_t master = RecGetI16(pageInfo, PAGEINFO_MASTER);
  // A box on a master page stands on no page of the document: the page
  // information then names only its master page.
  // A name that cannot be had leaves the reference empty: no page is named.
  if (index == 0 && master > 0) {
    (void)GetMasterPageUName(document, master, out, capacity);
  } else if (index > 0) {
    (void)GetPageNumberUText(document, (int16_t)(index - 1), out, capacity);
  }
}

void SubstituteLogArgs(SessionLog* log, UChar* text, int32_t capacity) {
  if (!log || !text || capacity <= 0) return;
  UChar result[kLogLineSize];
  int32_t room = capacity < kLogLineSize ? capacity : kLogLineSize;
  int32_t n = 0;
  for (const UChar* p = text; *p && n < room - 1;) {
    if (p[0] == '^' && p[1] >= '1' && p[1] <= '9') {
      const UChar* value = log->args[p[1] - '1'];
      while (*value && n < room - 1) result[n++] = *value++;
      p += 2;
    } else {
      result[n++] = *p++;
    }
  }
  result[n] = 0;
  std::memcpy(text, result, (size_t)(n + 1) * sizeof(UChar));
}

void SplitTitleText(UChar* text, bool keepText) {
  UChar* bar = UStrFindChar(text, '|');
  if (!bar) return;
  if (keepText) {
    std::memmove(text, bar + 1, (size_t)(UStrLen(bar + 1) + 1) * sizeof(UChar));
  } else {
    *bar = 0;
  }
}

void WriteEscapedText(const UChar* text, TextStream* stream) {
  static const char kHex[] = "0123456789ABCDEF";
  // A UTF-16 stream takes the units as they are; any other encoding takes
  // whole characters, so a pair goes out as one.
  bool byUnit = stream->encoding == TEXTENC_UTF16LE || stream->encoding == TEXTENC_UTF16BE;
  for (const UChar* p = text; *p; p++) {
    int32_t c = UCharCode(*p);
    if ((c < 32 && c != '\t') || c == 127) {
      WriteStreamChar(stream, '<');
      WriteStreamChar(stream, kHex[c >> 4]);
      WriteStreamChar(stream, kHex[c & 15]);
      WriteStreamChar(stream, '>');
      continue;
    }
    int32_t units = 1;
    int32_t codePoint = CodePointAtTerminated(p, &units);
    if (units == 2) {
      if (byUnit) {
        WriteStreamChar(stream, c);
        WriteStreamChar(stream, UCharCode(p[1]));
      } else {
        WriteStreamChar(stream, codePoint);
      }
      p++;
      continue;
    }
    if (IsSurrogate(c)) c = kReplacementChar;
    WriteStreamChar(stream, c);
  }
}

void FormatDateTime(UChar* out, int32_t capacity) {
  if (capacity <= 0) return;
  out[0] = 0;
  uint32_t now = 0;
  GetCurrentDateTime(&now);
  int32_t style = HostGetDateTimeStyle();
  // Cut texts are kept as far as they go: the line is for reading.
#if VY_HOST == 6
  if (Host6FormatDateText(now, style) == 0) (void)UStrAppendHostString(out, capacity, Host6SharedText());
  UStrCat(out, capacity, UTEXT(" "));
  if (Host6FormatTimeText(now, style) == 0) (void)UStrAppendHostString(out, capacity, Host6SharedText());
#elif VY_HOST == 7
  char bytes[256];
  if (Host7FormatDateText(now, style, bytes) == 0) (void)UStrAppendCString(out, capacity, bytes);
  UStrCat(out, capacity, UTEXT(" "));
  if (Host7FormatTimeText(now, style, bytes) == 0) (void)UStrAppendCString(out, capacity, bytes);
#else
  HostString text = 0;
  // The text is cut to the capacity like every log argument.
  if (HostFormatDateText(now, style, &text) == 0) {
    (void)UStrAppendHostString(out, capacity, text);
    HostDisposeString(text);
  }
  UStrCat(out, capacity, UTEXT(" "));
  if (HostFormatTimeText(now, style, &text) == 0) {
    (void)UStrAppendHostString(out, capacity, text);
    HostDisposeString(text);
  }
#endif
}

void GetCurrentDateTime(uint32_t* outValue) {
  *outValue = 0;  // when the host cannot tell, the time shows as its epoch
  (void)HostGetCurrentDateTime(outValue);
}
