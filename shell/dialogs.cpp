// The About box (dialog 29550), the on-line update confirmation (29650:
// 1 OK, 2 Cancel, 3 the question, 4 empty) and the ODBC Login dialog
// (29660: 1 Login, 2 Cancel, 4 the connection text, 6 user name, 8 password);
// the path item and the bitmap item kind, whose data the host keeps
// (12 bytes: u32 picture record, i32 width, i32 height).
// A stored password is never put into a dialog: the password field starts
// empty, and left empty it keeps the stored one.
#include "shell/dialogs.h"

#include <cassert>
#include <cstring>

#include "data/odbc_source.h"
#include "shell/plugin_ids.h"
#include "support/encodings.h"
#include "support/files.h"
#include "support/host_interface.h"
#include "support/host_strings.h"
#include "support/own_resources.h"
#include "support/record.h"
#include "support/win_api.h"
#include "support/windows_services.h"

namespace {

constexpr int32_t kAboutDialog = 29550;
constexpr int32_t kConfirmDialog = 29650;
constexpr int32_t kLoginDialog = 29660;
constexpr int32_t kLoginFieldOption = 0x2000;
constexpr int32_t kLoginFieldLength = 1000;
constexpr int16_t kLoginFieldKind = 26;
constexpr int32_t kWholeText = 0x7FFF;
// The About box's items: value texts right, labels left.
enum : int16_t {
  ABOUT_PICTURE = 2,
  ABOUT_PRODUCT = 3,
  ABOUT_VERSION_LABEL = 4,
  ABOUT_VERSION = 5,
  ABOUT_CREDITS = 6,
  ABOUT_SEPARATOR = 17,
};
constexpr int16_t kAboutValueTexts[] = {ABOUT_PRODUCT, ABOUT_VERSION, ABOUT_CREDITS};
constexpr int32_t kValueColumn = 1;
constexpr int32_t kLabelColumn = 5;
constexpr int32_t kPictureItem = 264;
constexpr int32_t kSecondTextOption = 8;

enum : int16_t {
  CONFIRM_QUESTION = 3,
  CONFIRM_SECOND_TEXT = 4,
  LOGIN_CONNECTION = 4,
  LOGIN_USER = 6,
  LOGIN_PASSWORD = 8,
};

// The palette's error table: count + 1 entries, entry 0 unused; an empty
// text gives {-1, none}.
struct ErrorEntry {
  int16_t number;
  char* text;  // the registered copy
};
HostHandle gErrorTable = 0;
int16_t gErrorCount = 0;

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
  HostDialog dialog = event->dialog;
  switch (event->message) {
    case DLGMSG_GET_RESOURCE:
      // The modal argument (the resource id) comes only with DLGMSG_CREATED;
      // the About box is the one resource it ever names.
      AnswerDialogResource(event, kAboutDialog);
      break;
    case DLGMSG_DECLARE_ITEMS:
      // Declarations only give the items their look; the resource has them.
      for (int16_t item : kAboutValueTexts) (void)HostDeclareItemOption(dialog, item, DLGITEM_STATIC_TEXT, kValueColumn);
      (void)HostDeclareItemOption(dialog, ABOUT_VERSION_LABEL, DLGITEM_STATIC_TEXT, kLabelColumn);
      (void)HostDeclareItemOption(dialog, ABOUT_PICTURE, DLGITEM_PICTURE, kPictureItem);
      (void)HostDeclareItemOption(dialog, ABOUT_SEPARATOR, DLGITEM_SEPARATOR, 0);
      break;
    case DLGMSG_INIT: {
      UChar description[256];
      // Without version information the line stays empty; the box still shows.
      if (GetVersionStrings(nullptr, description)) (void)SetItemUText(dialog, ABOUT_VERSION, description);
      event->handled = 1;
      break;
    }
    default:
      break;
  }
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
      (void)HostDeclareItemOption(event->dialog, CONFIRM_QUESTION, DLGITEM_STATIC_TEXT, 0);
      (void)HostDeclareItemOption(event->dialog, CONFIRM_SECOND_TEXT, DLGITEM_STATIC_TEXT, kSecondTextOption);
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

int16_t LoadErrorTable(int16_t listId, int16_t count) {
  DisposeErrorTable();
  assert(count >= 0);
  gErrorTable = HostNewHandle((int32_t)((count + 1) * sizeof(ErrorEntry)));
  if (!gErrorTable) return -1;
  gErrorCount = count;
  ErrorEntry* table = (ErrorEntry*)HostGetHandlePointer(gErrorTable);
  for (int16_t k = 0; k <= count; k++) table[k] = ErrorEntry{-1, nullptr};
  for (int16_t k = 1; k <= count; k++) {
    char text[256];
    LoadStrqCString(text, listId, k);
    if (!text[0]) continue;
    size_t size = std::strlen(text) + 1;
    char* copy = (char*)HostNewPointer((int32_t)size);
    if (!copy) return -1;
    std::memcpy(copy, text, size);
    // Registering may move memory: the table is found again after it.
    int16_t number = RegisterErrorText(copy);
    table = (ErrorEntry*)HostGetHandlePointer(gErrorTable);
    table[k] = ErrorEntry{number, copy};
  }
  return 0;
}

int16_t GetErrorNumber(int16_t index) {
  if (!gErrorTable || gErrorCount < 1) return 0;
  if (index < 1 || index > gErrorCount) index = 1;
  return ((const ErrorEntry*)HostGetHandlePointer(gErrorTable))[index].number;
}

void DisposeErrorTable(void) {
  if (!gErrorTable) return;
  ErrorEntry* table = (ErrorEntry*)HostGetHandlePointer(gErrorTable);
  for (int16_t k = 1; k <= gErrorCount; k++)
    if (table[k].text) HostDisposePointer(table[k].text);
  HostDisposeHandle(gErrorTable);
  gErrorTable = 0;
  gErrorCount = 0;
}

bool ConfirmOnlineUpdate(const UChar* question) {
  int16_t result = 0;
  OSErr err = HostRunModalDialog(gCallbackIdBase + CALLBACK_ONLINE_UPDATE, (void*)question, &result);
  gConfirmQuestion = nullptr;
  return err == 0 && result == kModalAccepted;
}

void SetPathItemText(HostDialog dialog, const FileSpec* spec, int16_t item) {
  char path[kPathSize];
  if (FileSpecToPath(spec, path) != 0) {
    // "...\" and as much of the name as the buffer holds.
    std::strcpy(path, "...\\");
    size_t used = std::strlen(path);
    size_t room = sizeof path - 1 - used;
    std::strncat(path, FileSpecName(spec), room);
  }
  int16_t rect[4];
  bool measured = HostGetDialogItemRect(dialog, item, rect) == 0;
  int32_t width = measured ? rect[2] - rect[0] : 0;
  // The host measures in the item's own font, selected into its window's context.
  HWND window = (HWND)HostGetItemWindow(dialog, item);
  HDC dc = GetDC(window);
  HFONT font = window ? (HFONT)SendMessageA(window, WM_GETFONT, 0, 0) : nullptr;
  HGDIOBJ previous = font && dc ? SelectObject(dc, font) : nullptr;
#if VY_HOST == 6
  uint8_t counted[256];
  size_t length = std::strlen(path);
  if (length > 255) length = 255;
  counted[0] = (uint8_t)length;
  std::memcpy(counted + 1, path, length);
  // An item that cannot be measured shows the whole path.
  if (measured && dc) (void)Host6FitTextToWidth(counted, dc, width);
  (void)Host6SetItemText(dialog, item, counted);  // an item the host cannot fill keeps its text
#else
  char16_t units[kPathSize];
  int32_t n = 0;
  for (; path[n]; n++) units[n] = (char16_t)DecodeWinLatinByte((uint8_t)path[n]);
  HostStringHolder holder = 0;
  if (HostNewStringHolderFromText(units, n, &holder) == 0) {
    if (measured && dc) (void)HostFitTextToWidth(holder, dc, width);  // likewise
    HostString shown = 0;
    if (HostGetHolderString(holder, &shown) == 0) (void)HostSetItemText(dialog, item, shown);  // as above
    HostDisposeStringHolder(holder);
  }
#endif
  if (previous) (void)SelectObject(dc, previous);  // the font the item's replaced: nothing to check
  if (dc) ReleaseDC(window, dc);
}

int32_t BitmapItemProc(void* record) {
  CustomItemEvent* event = (CustomItemEvent*)record;
  HostHandle picture = RecGetU32(event->data, 0);
  switch (event->message) {
    case CUSTOMMSG_LOAD: {
      int16_t width = 0, height = 0;
      picture = LoadPictureResource((int16_t)event->parameter, &width, &height);
      // A picture that cannot be loaded leaves the item empty.
      if (picture) {
        uint8_t data[kCustomItemDataSize];
        RecPutU32(data, 0, picture);
        RecPutI32(data, 4, width);
        RecPutI32(data, 8, height);
        if (HostSetCustomItemData(event->dialog, event->item, data, kCustomItemDataSize,
                                  event->flags | kCustomItemHasData) != 0)
          DisposePictureResource(picture);  // the host keeps nothing to dispose of later
      }
      break;
    }
    case CUSTOMMSG_MEASURE:
      event->width = picture ? RecGetI32(event->data, 4) : 0;
      event->height = picture ? RecGetI32(event->data, 8) : 0;
      break;
    case CUSTOMMSG_DRAW:
      if (picture && event->dc) DrawPictureTransparent((HDC)event->dc, event->left, event->top, picture);
      break;
    case CUSTOMMSG_DISPOSE:
      if (picture) DisposePictureResource(picture);
      break;
    default:
      return 0;
  }
  event->handled = 1;
  return 0;
}
