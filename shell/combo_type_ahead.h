// Type-ahead in an editable combo box: typing into its edit completes the
// text to the first entry that begins with it, keeping the caret after what
// was typed. The state lives in a movable block kept as a property of the
// edit ("vylib6998"): the edit's previous procedure, the combo box, flags.
#pragma once
#include <cstdint>

#include "support/win_api.h"

// Installed by calling it with the combo box, WM_APP and the flags as
// wParam (0 in every use); afterwards it is the edit's window procedure.
LRESULT ComboEditWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// One typed character for the combo's edit; true when the key was handled
// here, false when the edit should type it as usual.
[[nodiscard]] bool ComboTypeAhead(int32_t character, HWND combo, WNDPROC previous, LPARAM keyData,
                                  int32_t startPlusOne, int32_t flags);
