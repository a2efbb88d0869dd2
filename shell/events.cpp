// The handlers of the host's events and the plug-in's dialog and window
// callbacks. The hot-key subsystem is not part of the plug-in yet: its
// event is registered and answered here, and acts on nothing.
#include "shell/events.h"

#include <cstring>

#include "host6/doc_file_table.h"
#include "shell/batch.h"
#include "shell/commands.h"
#include "shell/data_sources.h"
#include "shell/dialogs.h"
#include "shell/menus.h"
#include "shell/palette.h"
#include "shell/palette_window.h"
#include "shell/plugin_ids.h"
#include "shell/preferences.h"
#include "shell/settings.h"
#include "shell/shell_globals.h"
#include "shell/snapshot_panels.h"
#include "support/host_interface.h"
#include "support/host_strings.h"
#include "support/record.h"
#include "support/session_log.h"
#include "support/windows_services.h"


namespace {

constexpr int16_t kUndoNamesBase = 29650;
constexpr int kInterfaceEventValueOffset = 8;

// A reserved id whose dialog is not part of the plug-in yet: nothing acts.
int32_t UnservedDialogCallback(void* dialogEvent) {
  (void)dialogEvent;
  return 0;
}

}  // namespace

int32_t ReinstallInterface(void* eventRecord) {
  DisposeAllMenus();
  int16_t value = 0;
  if (eventRecord) std::memcpy(&value, (const uint8_t*)eventRecord + kInterfaceEventValueOffset, 2);
  int16_t list = (int16_t)(kUndoNamesBase - value);
  gUndoNameUpdate = CallHostWithOwnResources(0, list, 1, 2);
  gUndoNameLinkChange = CallHostWithOwnResources(0, list, 3, 4);
  gUndoNameClearLinks = CallHostWithOwnResources(0, list, 5, 6);
  (void)ReopenPaletteWindow();  // a palette that cannot reopen stays closed
  return 0;
}

int32_t OnIdle(void*) {
  (void)PollBatchFolder();  // always 1
  return 0;
}
int32_t IgnoreEvent(void*) { return 0; }

int32_t FinishStartup(void*) {
  (void)RestorePalette();  // always 1
  return 0;
}

int32_t ShowPaletteRequest(void*) {
  if (!IsPaletteOpen()) (void)OpenPaletteWindow();  // the host shows nothing when it cannot
  return 0;
}

int32_t HidePaletteRequest(void*) {
  if (IsPaletteOpen() && ClosePaletteWindow() != 0) HostShowErrorAlert(-1);
  return 0;
}

int32_t CloseAllDataSources(void) {
  bool any = false;
  for (int kind = 0; kind < kDataSourceSlots; kind++) any = any || gOpenDataSources[kind];
  // Closing writes back a snapshot holding updates from documents: what
  // fails there is logged in a session of its own, which shows it, rather
  // than lost with the run.
  SessionLog* log = any ? gInteractiveLog : nullptr;
  if (log) BeginCommandSession(gOpenDataSources[0] ? SESSION_CLOSE_SNAPSHOT : SESSION_CLOSE_ODBC);
  for (int kind = 0; kind < kDataSourceSlots; kind++)
    if (gOpenDataSources[kind]) CloseDataSource(&gOpenDataSources[kind], gCurrentDataDescriptor, log);
  if (log) EndLogSession(log);
  OSErr saved = SaveSettingsIfChanged(1);
  if (saved != 0) HostShowErrorAlert(saved);
  return 1;
}

int32_t ShutDown(void*) {
  (void)CloseAllDataSources();  // always 1
  DisposeInterfaceGlobals();
  DisposeErrorTable();
  DisposeAllMenus();
#if VY_HOST == 6
  DisposeDocFileTable();
#endif
  FreeDataDescriptor(&gCurrentDataDescriptor);
  return 0;  // the start-up's own globals go last, after this (startup.cpp)
}

HostCallback DialogCallbackFor(int32_t offset) {
  switch (offset) {
    case CALLBACK_ABOUT: return AboutDialogProc;
    case CALLBACK_PALETTE: return PaletteDialogProc;
    case CALLBACK_PREFERENCES: return PreferencesDialogProc;
    case CALLBACK_PANE_INTERFACE: return UserInterfacePaneProc;
    case CALLBACK_PANE_SNAPSHOT: return DataSnapshotPaneProc;
    case CALLBACK_PANE_UPDATE_DOCUMENT: return UpdateDocumentPaneProc;
    case CALLBACK_PANE_UPDATE_DATA: return UpdateDataPaneProc;
    case CALLBACK_ONLINE_UPDATE: return ConfirmDialogProc;
    case CALLBACK_ODBC_LOGIN: return OdbcLoginDialogProc;
    case CALLBACK_LOG_DIALOG: return LogDialogHandler;
    case CALLBACK_CREATE_SNAPSHOT_PANEL: return CreatePanelProc;
    case CALLBACK_OPEN_SNAPSHOT_PANEL: return OpenPanelProc;
    case CALLBACK_CREATE_SNAPSHOT_HOOK: return AttachCreatePanel;
    case CALLBACK_OPEN_SNAPSHOT_HOOK: return AttachOpenPanel;
    default: return UnservedDialogCallback;
  }
}
