// The shell's small modal dialogs: the About box, the preferences dialog's
// frame, the ODBC Login dialog
// (shown only when a data descriptor asks for the user name or password
// with a lone "?") and the on-line update confirmation.
#pragma once
#include <cstdint>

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

// True to go on connecting with the record's user name and password (the
// dialog ran and was accepted, or nothing was asked).
[[nodiscard]] bool PromptOdbcLogin(OdbcLoginRecord* login);
// Overwrites the record's texts: a password lives no longer than its use.
void WipeOdbcLogin(OdbcLoginRecord* login);
// True when the user accepted the question.
[[nodiscard]] bool ConfirmOnlineUpdate(const UChar* question);

// The dialog callbacks (reserved ids base+0, base+2, base+7, base+8).
int32_t AboutDialogProc(void* dialogEvent);
int32_t PreferencesDialogProc(void* dialogEvent);
int32_t ConfirmDialogProc(void* dialogEvent);
int32_t OdbcLoginDialogProc(void* dialogEvent);
