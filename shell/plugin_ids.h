// What the host handed the plug-in at activation and the ids it reserved:
// the globals every part of the shell reads, the callback-id offsets, and
// the handler kinds and priority the plug-in registers with.
#pragma once
#include <cstdint>

extern uint32_t gPluginId;
extern char gProductName[16];
// {14, the host's activation value}: handed back to the host at start-up.
extern uint32_t gActivationPair[2];
extern int16_t gFileDialogValue;
// The plug-in's resource file number and the file-dialog value, as given.
extern uint16_t gActivationResourceValues[2];
// The first of the fifteen callback ids reserved from the host.
extern int32_t gCallbackIdBase;
constexpr int32_t kCallbackIdCount = 15;
// What the plug-in registers with: handler kind 5 (kind 1 for a drawing
// callback), priority 200 unless a handler says otherwise.
constexpr int32_t kHandlerKind = 5;
constexpr int32_t kDrawingKind = 1;
constexpr int32_t kDefaultPriority = 200;

// The plug-in's callback ids, as offsets from gCallbackIdBase.
enum : int32_t {
  CALLBACK_ABOUT = 0,
  CALLBACK_PALETTE = 1,
  CALLBACK_PREFERENCES = 2,
  CALLBACK_PANE_INTERFACE = 3,
  CALLBACK_PANE_SNAPSHOT = 4,
  CALLBACK_PANE_UPDATE_DOCUMENT = 5,
  CALLBACK_PANE_UPDATE_DATA = 6,
  CALLBACK_ONLINE_UPDATE = 7,
  CALLBACK_ODBC_LOGIN = 8,
  CALLBACK_LOG_DIALOG = 9,
  CALLBACK_CREATE_SNAPSHOT_PANEL = 10,
  CALLBACK_OPEN_SNAPSHOT_PANEL = 11,
  CALLBACK_CREATE_SNAPSHOT_HOOK = 12,
  CALLBACK_OPEN_SNAPSHOT_HOOK = 13,
  CALLBACK_ICON_BUTTON = 14,
};

// 0, or ERR_ACTIVATION_FAILED when the host refuses this build (nothing is
// then registered).
