// The snapshot file dialogs' option panels (see the header). A panel reads
// the options when it opens and writes them back only when the dialog is
// accepted, so a cancelled dialog leaves them as the command set them.
#include "shell/snapshot_panels.h"

#include "shell/commands.h"
#include "shell/dialogs.h"
#include "shell/plugin_ids.h"
#include "support/host_interface.h"
#include "support/host_protocol.h"

namespace {

constexpr int32_t kOpenPanelDialog = 29630;
constexpr int32_t kCreatePanelDialog = 29640;
enum : int16_t {
  CREATE_NO_RECREATE = 1,
  OPEN_PARTIAL = 1,
  OPEN_UPDATEABLE = 2,
  OPEN_NO_RECREATE = 3,
};
constexpr int32_t kValueChanged = 1;

void Attach(DialogEvent* event, int32_t panelOffset) {
  // Without its panel the file dialog still works, with the options the
  // command set.
  (void)HostEmbedSubDialog(event->dialog, 0, gCallbackIdBase + panelOffset);
}

void SetCheck(HostDialog dialog, int16_t item, bool checked) {
  // An item the host lacks shows nothing; the option keeps its value.
  (void)HostSetControlValue(dialog, item, checked ? 1 : 0);
}

// An unreadable item counts as unchecked.
bool IsChecked(HostDialog dialog, int16_t item) {
  int32_t value = 0;
  return HostGetControlValue(dialog, item, &value) == 0 && value != 0;
}

// Re-creating at close only means something for a snapshot that documents update.
void EnableRecreateByUpdateable(HostDialog dialog, bool updateable) {
  (void)HostSetItemState(dialog, OPEN_NO_RECREATE, updateable ? ITEMSTATE_ENABLED : ITEMSTATE_DISABLED);  // as SetCheck
}

}  // namespace

int32_t AttachCreatePanel(void* record) {
  Attach((DialogEvent*)record, CALLBACK_CREATE_SNAPSHOT_PANEL);
  return 0;
}

int32_t AttachOpenPanel(void* record) {
  Attach((DialogEvent*)record, CALLBACK_OPEN_SNAPSHOT_PANEL);
  return 0;
}

int32_t CreatePanelProc(void* record) {
  DialogEvent* event = (DialogEvent*)record;
  switch (event->message) {
    case DLGMSG_GET_RESOURCE:
      AnswerDialogResource(event, kCreatePanelDialog);
      break;
    case DLGMSG_DECLARE_ITEMS:
      (void)HostDeclareDialogItem(event->dialog, CREATE_NO_RECREATE, DLGITEM_CHECK_BOX);  // kinds only; the resource has the item
      event->handled = 1;
      break;
    case DLGMSG_INIT:
      SetCheck(event->dialog, CREATE_NO_RECREATE, !gSnapshotRecreate);
      event->handled = 1;
      break;
    case DLGMSG_ACCEPT:
      gSnapshotRecreate = IsChecked(event->dialog, CREATE_NO_RECREATE) ? 0 : 1;
      event->handled = 1;
      break;
    default:
      break;
  }
  return 0;
}

int32_t OpenPanelProc(void* record) {
  DialogEvent* event = (DialogEvent*)record;
  HostDialog dialog = event->dialog;
  switch (event->message) {
    case DLGMSG_GET_RESOURCE:
      AnswerDialogResource(event, kOpenPanelDialog);
      break;
    case DLGMSG_DECLARE_ITEMS:
      // As in CreatePanelProc.
      (void)HostDeclareDialogItem(dialog, OPEN_PARTIAL, DLGITEM_CHECK_BOX);
      (void)HostDeclareDialogItem(dialog, OPEN_UPDATEABLE, DLGITEM_CHECK_BOX);
      (void)HostDeclareDialogItem(dialog, OPEN_NO_RECREATE, DLGITEM_CHECK_BOX);
      event->handled = 1;
      break;
    case DLGMSG_INIT:
      SetCheck(dialog, OPEN_PARTIAL, gSnapshotPartial != 0);
      SetCheck(dialog, OPEN_UPDATEABLE, gSnapshotUpdateable != 0);
      SetCheck(dialog, OPEN_NO_RECREATE, !gSnapshotRecreate);
      EnableRecreateByUpdateable(dialog, gSnapshotUpdateable != 0);
      event->handled = 1;
      break;
    case DLGMSG_ITEM:
      // The host goes on with the click itself: not handled here.
      if (event->arg1 == OPEN_UPDATEABLE && event->arg2 == kValueChanged)
        EnableRecreateByUpdateable(dialog, IsChecked(dialog, OPEN_UPDATEABLE));
      break;
    case DLGMSG_ACCEPT:
      gSnapshotPartial = IsChecked(dialog, OPEN_PARTIAL) ? 1 : 0;
      gSnapshotUpdateable = IsChecked(dialog, OPEN_UPDATEABLE) ? 1 : 0;
      gSnapshotRecreate = IsChecked(dialog, OPEN_NO_RECREATE) ? 0 : 1;
      event->handled = 1;
      break;
    default:
      break;
  }
  return 0;
}
