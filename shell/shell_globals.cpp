// The shell's shared globals.
#include "shell/shell_globals.h"

// Defines the storage for the shared globals; as a static object, gBatchFolderPath starts out
// zero-filled although it has no initializer.
const HostStartupRecord* gHostCallbacks = nullptr;
void* gHostLayerService = nullptr;
void* gHostTableService = nullptr;
void* gHostPdfService = nullptr;
SessionLog* gInteractiveLog = nullptr;
SessionLog* gBatchLog = nullptr;
uint32_t gLastBatchPoll = 0;
char gBatchFolderPath[260];
int16_t gBatchFolderExists = 0;

int16_t gUndoNameUpdate = 0;
int16_t gUndoNameLinkChange = 0;
int16_t gUndoNameClearLinks = 0;
