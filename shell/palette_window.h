// The linking palette's window as the host drives it: the dialog callback
// with its resource, items and field list, the refresh that follows the
// selection, the subclassed native windows of the palette and its field
// combo box.
#pragma once
#include <cstdint>

#include "shell/palette_items.h"
#include "support/host_protocol.h"
#include "support/host_types.h"
#include "support/ustr.h"
#include "support/win_api.h"

// Brings the palette in step with the gPaletteRefresh requests and the
// selection; consumes the requests it handled. Runs as the palette's
// callback (the palette is the current dialog).
void RefreshPalette(void);

// The palette's native window procedures; each installs itself when called
// with WM_APP on a window that has none of its own saved yet.
LRESULT PaletteSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT FieldComboSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT FieldEditSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The palette's dialog callback (callback base+1).
int32_t PaletteDialogProc(void* dialogEvent);
