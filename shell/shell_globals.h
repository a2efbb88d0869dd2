// The shell's globals that start-up, the event handlers, the menu and its
// commands share: the host's tables and services, the two logs, the batch
// folder's state and the undo names. Set at start-up, cleared at shutdown.
#pragma once
#include <cstdint>

#include "support/host_protocol.h"
#include "support/session_log.h"

extern const HostStartupRecord* gHostCallbacks;
extern void* gHostLayerService;
extern void* gHostTableService;
extern void* gHostPdfService;  // null when the host lacks it
extern SessionLog* gInteractiveLog;
extern SessionLog* gBatchLog;
extern uint32_t gLastBatchPoll;
extern char gBatchFolderPath[260];
extern int16_t gBatchFolderExists;

// The undo names the interface event registers.
extern int16_t gUndoNameUpdate;
extern int16_t gUndoNameLinkChange;
extern int16_t gUndoNameClearLinks;
