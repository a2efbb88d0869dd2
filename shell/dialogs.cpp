// The About box (dialog 29550), the on-line update confirmation (29650:
// 1 OK, 2 Cancel, 3 the question, 4 empty) and the ODBC Login dialog
// (29660: 1 Login, 2 Cancel, 4 the connection text, 6 user name, 8 password).
// A stored password is never put into a dialog: the password field starts
// empty, and left empty it keeps the stored one.
#include "shell/dialogs.h"

#include <cstring>

#include "data/odbc_source.h"
#include "shell/plugin_ids.h"
#include "support/host_interface.h"
#include "support/host_strings.h"
#include "support/own_resources.h"

namespace {

constexpr int32_t kAboutDialog = 29550;
constexpr int32_t kConfirmDialog = 29650;
constexpr int32_t kLoginDialog = 29660;
constexpr int32_t kLoginFieldOption = 0x2000;
constexpr int32_t kLoginFieldLength = 1000;
constexpr int16_t kLoginFieldKind = 26;
constexpr int32_t kWholeText = 0x7FFF;
enum : int16_t {
  CONFIRM_QUESTION = 3,
  CONFIRM_SECOND_TEXT = 4,
  LOGIN_CONNECTION = 4,
  LOGIN_USER = 6,
  LOGIN_PASSWORD = 8,
};

const UChar* gConfirmQuestion = nullptr;
OdbcLoginRecord* gLogin = nullptr;

bool IsLoneQuestionMark(const UChar* text) { return text[0] == '?' && text[1] == 0; }

void WipeUnits(UChar* text, int32_t count) {
  volatile UChar* p = text;
  for (int32_t i = 0; i < count; i++) p[i] = 0;
}

// The typed password replaces the record's only when it was asked for or
// the user typed one; the buffer it passed through is wiped either way.
void ReadLoginPassword(HostDialog dialog, OdbcLoginRecord* login) {
  UChar typed[kOdbcLoginUnits];
  if (GetControlUText(dialog, LOGIN_PASSWORD, typed, kOdbcLoginUnits, 0, 0) != 0) typed[0] = 0;  // unread: empty
  if (login->passwordAsked || typed[0]) (void)UStrCopy(login->password, kOdbcLoginUnits, typed);  // same capacity
  WipeUnits(typed, kOdbcLoginUnits);
}

}  // namespace

DialogPosition gOdbcLoginPosition = {kNoDialogPosition, kNoDialogPosition};

void AnswerDialogResource(DialogEvent* event, int32_t dialogId) {
  uint32_t* reply = (uint32_t*)event->arg2;
  reply[kResourceReplyDialogId] = (uint32_t)dialogId;
  reply[kResourceReplyOwnResources] = gOwnResources;
  event->handled = 1;
}

void RestoreDialogPosition(HostDialog dialog, const DialogPosition* position) {
  if (position->left == kNoDialogPosition && position->top == kNoDialogPosition) return;
  int16_t rect[4];
  if (HostGetDialogRect(dialog, rect) != 0) return;  // the host's own place then
  int16_t width = (int16_t)(rect[2] - rect[0]), height = (int16_t)(rect[3] - rect[1]);
  rect[0] = position->left;
  rect[1] = position->top;
  rect[2] = (int16_t)(position->left + width);
  rect[3] = (int16_t)(position->top + height);
  (void)HostSetDialogRect(dialog, rect);  // likewise
}

void SaveDialogPosition(HostDialog dialog, DialogPosition* position) {
  int16_t rect[4];
  if (HostGetDialogRect(dialog, rect) != 0) return;  // the last saved place stays
  position->left = rect[0];
  position->top = rect[1];
}

int32_t AboutDialogProc(void* record) {
  DialogEvent* event = (DialogEvent*)record;
  if (event->message == DLGMSG_GET_RESOURCE) AnswerDialogResource(event, kAboutDialog);
  return 0;
}

int32_t ConfirmDialogProc(void* record) {
  DialogEvent* event = (DialogEvent*)record;
  switch (event->message) {
    case DLGMSG_GET_RESOURCE:
      AnswerDialogResource(event, kConfirmDialog);
      break;
    case DLGMSG_DECLARE_ITEMS:
      // Declarations only give the items their kinds; the resource has them.
      (void)HostDeclareDialogItem(event->dialog, CONFIRM_QUESTION, DLGITEM_STATIC_TEXT);
      (void)HostDeclareDialogItem(event->dialog, CONFIRM_SECOND_TEXT, DLGITEM_STATIC_TEXT);
      break;
    case DLGMSG_CREATED:
      gConfirmQuestion = (const UChar*)event->arg2;
      break;
    case DLGMSG_INIT:
      // A question that cannot be shown leaves an empty text: Cancel still works.
      if (gConfirmQuestion) (void)SetItemUText(event->dialog, CONFIRM_QUESTION, gConfirmQuestion);
      event->handled = 1;
      break;
    default:
      break;
  }
  return 0;
}

int32_t OdbcLoginDialogProc(void* record) {
  DialogEvent* event = (DialogEvent*)record;
  switch (event->message) {
    case DLGMSG_GET_RESOURCE:
      AnswerDialogResource(event, kLoginDialog);
      break;
    case DLGMSG_DECLARE_ITEMS:
      (void)HostDeclareDialogItem(event->dialog, LOGIN_CONNECTION, DLGITEM_STATIC_TEXT);  // as above
      (void)HostDeclareEditField(event->dialog, LOGIN_USER, kLoginFieldOption, kLoginFieldLength, kLoginFieldKind);
      (void)HostDeclareEditField(event->dialog, LOGIN_PASSWORD, kLoginFieldOption, kLoginFieldLength, kLoginFieldKind);
      break;
    case DLGMSG_CREATED:
      gLogin = (OdbcLoginRecord*)event->arg2;
      break;
    case DLGMSG_INIT: {
      RestoreDialogPosition(event->dialog, &gOdbcLoginPosition);
      if (!gLogin) break;
      // The connection text may carry a password of its own: never shown.
      UChar shown[kOdbcLoginUnits];
      CopyWithoutPassword(shown, kOdbcLoginUnits, gLogin->dataSourceName);
      // Items the host cannot fill stay empty; the user can still type.
      (void)SetItemUText(event->dialog, LOGIN_CONNECTION, shown);
      (void)SetControlUText(event->dialog, LOGIN_USER, gLogin->userName, 0);
      (void)HostSetEditSelection(event->dialog, gLogin->focusOnUser ? LOGIN_USER : LOGIN_PASSWORD, 0, kWholeText);
      event->handled = 1;
      break;
    }
    case DLGMSG_ACCEPT:
      if (!gLogin) break;
      // A field that cannot be read counts as empty.
      if (GetControlUText(event->dialog, LOGIN_USER, gLogin->userName, kOdbcLoginUnits, 0, 0) != 0)
        gLogin->userName[0] = 0;
      ReadLoginPassword(event->dialog, gLogin);
      break;
    case DLGMSG_CLOSING:
      SaveDialogPosition(event->dialog, &gOdbcLoginPosition);
      break;
    default:
      break;
  }
  return 0;
}

bool PromptOdbcLogin(OdbcLoginRecord* login) {
  login->focusOnUser = IsLoneQuestionMark(login->userName) ? 1 : 0;
  if (login->focusOnUser) login->userName[0] = 0;
  login->passwordAsked = IsLoneQuestionMark(login->password) ? 1 : 0;
  if (login->passwordAsked) login->password[0] = 0;
  if (!login->focusOnUser && !login->passwordAsked) return true;
  bool hasEquals = false;
  for (const UChar* p = login->dataSourceName; *p; p++) hasEquals = hasEquals || *p == '=';
  if (!login->userName[0] && !hasEquals) login->focusOnUser = 1;
  HostSetBusy(0);
  int16_t result = 0;
  OSErr err = HostRunModalDialog(gCallbackIdBase + CALLBACK_ODBC_LOGIN, login, &result);
  HostSetBusy(-1);
  gLogin = nullptr;
  return err == 0 && result == kModalAccepted;
}

void WipeOdbcLogin(OdbcLoginRecord* login) {
  WipeUnits(login->dataSourceName, kOdbcLoginUnits);
  WipeUnits(login->userName, kOdbcLoginUnits);
  WipeUnits(login->password, kOdbcLoginUnits);
}

bool ConfirmOnlineUpdate(const UChar* question) {
  int16_t result = 0;
  OSErr err = HostRunModalDialog(gCallbackIdBase + CALLBACK_ONLINE_UPDATE, (void*)question, &result);
  gConfirmQuestion = nullptr;
  return err == 0 && result == kModalAccepted;
}
