// Start-up: the host's tables, interfaces and services, the plug-in's own
// set-up, and the registration of every event handler and callback id.
#pragma once
#include <cstdint>

#include "shell/shell_globals.h"
#include "support/host_protocol.h"
#include "support/session_log.h"

// The start-up callback: 0, or ERR_ACTIVATION_FAILED when a required step
// fails (the later steps are then not run).
int32_t StartUp(void* startupRecord);
// The plug-in's own set-up: false at the first failure.
bool InitializePlugin(void);
// Frees what InitializePlugin allocated (the last shutdown step).
void DisposePluginGlobals(void);

