// The shell's small modal dialogs: the About box, the ODBC Login dialog
// (shown only when a data descriptor asks for the user name or password
// with a lone "?", reopened where the user left it) and the on-line update
// confirmation; the reply every dialog of the plug-in gives for its
// resource; the palette's error texts; the path and bitmap items.
#pragma once
#include <cstdint>

#include "support/file_spec.h"
#include "support/host_protocol.h"
#include "support/ustr.h"

constexpr int32_t kOdbcLoginUnits = 256;

// What the Login dialog shows and gives back. The connection text is shown
// without its password.
struct OdbcLoginRecord {
  UChar dataSourceName[kOdbcLoginUnits];
  UChar userName[kOdbcLoginUnits];
  UChar password[kOdbcLoginUnits];
  int16_t focusOnUser;
  int16_t passwordAsked;
};

// A dialog position: left and top, both kNoDialogPosition while none is saved.
constexpr int16_t kNoDialogPosition = 0x7FFF;
struct DialogPosition {
  int16_t left;
  int16_t top;
};
// Where the Login dialog was closed last in this run.
extern DialogPosition gOdbcLoginPosition;
// Moves the dialog, keeping its size, to a saved top-left; none saved: nothing.
void RestoreDialogPosition(HostDialog dialog, const DialogPosition* position);
void SaveDialogPosition(HostDialog dialog, DialogPosition* position);

// Answers DLGMSG_GET_RESOURCE with the dialog resource among the own resources.
void AnswerDialogResource(DialogEvent* event, int32_t dialogId);

// True to go on connecting with the record's user name and password (the
// dialog ran and was accepted, or nothing was asked).
[[nodiscard]] bool PromptOdbcLogin(OdbcLoginRecord* login);
// Overwrites the whole record: a password lives no longer than its use.
void WipeOdbcLogin(OdbcLoginRecord* login);
// True when the user accepted the question.
[[nodiscard]] bool ConfirmOnlineUpdate(const UChar* question);

// The palette's error texts, registered with the host once: list entries 1
// to count of listId. 0, or -1 without memory (the table then partly
// filled). A table loaded before is let go first.
[[nodiscard]] int16_t LoadErrorTable(int16_t listId, int16_t count);
// The host error number of entry index, or of entry 1 when index is not
// 1 to count; 0 without a table.
int16_t GetErrorNumber(int16_t index);
void DisposeErrorTable(void);

// Shows the file's full path in a static item, shortened by the host to
// the item's width ("...\name" when the file has no path). Nothing changes
// when the host cannot take the text.
void SetPathItemText(HostDialog dialog, const FileSpec* spec, int16_t item);

// The dialog callbacks (reserved ids base+0, base+7, base+8).
int32_t AboutDialogProc(void* dialogEvent);
// The custom item kind "pPIA" (base+14): a bitmap of the own resources,
// the item's parameter naming it, drawn with its transparent colour.
int32_t BitmapItemProc(void* customItemEvent);
int32_t ConfirmDialogProc(void* dialogEvent);
int32_t OdbcLoginDialogProc(void* dialogEvent);
