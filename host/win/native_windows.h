// The stand-in's native windows as the rest of the stand-in and tests see
// them: making and destroying windows of a class with its procedure and
// style, the messages they were sent, the focus, and the beeps.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/win_api.h"

namespace vyhost {

// A window of the class, child of parent (null: top level), with its
// control id, the class's own procedure and its window style bits.
HWND CreateNativeWindow(const std::string& className, HWND parent, int id, WNDPROC classProc,
                        uint32_t style = 0);
// Destroys the window and its children (WM_DESTROY to each, children
// first). A window left with properties set is misuse: whoever set them
// forgot to remove them.
void DestroyNativeWindow(HWND window);
bool IsNativeWindow(HWND window);
std::string NativeClassName(HWND window);
uint32_t NativeWindowStyle(HWND window);
// Whether the window's class is className, ignoring case.
bool NativeClassIs(HWND window, const char* className);
// The procedure a message to the window runs now (a subclass's, once
// installed).
WNDPROC NativeWindowProc(HWND window);
HWND FocusedNativeWindow();
// Runs the window's current procedure; SendMessageA comes here for native
// windows. Recorded.
LRESULT DispatchNativeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

struct NativeMessage {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
const std::vector<NativeMessage>& NativeMessages();
void ClearNativeMessages();
// MessageBeep calls since the reset.
int NativeBeeps();

void ResetNativeWindows();
// Movable memory blocks still allocated.
void LiveNativeObjects(std::vector<std::string>& out);

}  // namespace vyhost
