// The option panels of the data snapshot file dialogs: the hooks that
// attach them, and the panels that show and change the snapshot options
// (gSnapshotPartial, gSnapshotUpdateable, gSnapshotRecreate).
#pragma once
#include <cstdint>

// File-dialog hooks (ids base+12 create, base+13 open): each attaches its
// panel to the file dialog of the event.
int32_t AttachCreatePanel(void* dialogEvent);
int32_t AttachOpenPanel(void* dialogEvent);

// Panels (ids base+10, dialog 29640: 1 "don't re-create"; base+11, dialog
// 29630: 1 partial, 2 updateable, 3 "don't re-create").
int32_t CreatePanelProc(void* dialogEvent);
int32_t OpenPanelProc(void* dialogEvent);
