// The Windows stand-in as tests see it: the windows it knows, what it was
// asked to do with them, the key state, the colour chooser's script, and
// pixel canvases to draw into.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/win_api.h"

namespace vyhost {

HWND MainWindow();
// The native window of a host document window (made on first use).
HWND DocumentWindow(int32_t docWindow);
void SetActiveWindow(HWND window);

// One recorded call: "RedrawWindow" (a = flags) or "SendMessageA" (a =
// message, b = wParam) or "SetWindowTextA" (text).
struct WindowCall {
  std::string call;
  HWND window = nullptr;
  uintptr_t a = 0, b = 0;
  std::string text;
};
const std::vector<WindowCall>& WindowCalls();
void ClearWindowCalls();

void SetKeyDown(int virtualKey, bool down);

// The next colour chooser: accepted with a colour, or cancelled. What the
// chooser was shown with is kept for the test.
void ScriptColorChooser(bool accept, COLORREF color);
struct ColorChooserSeen {
  bool shown = false;
  HWND owner = nullptr;
  COLORREF initial = 0;
  DWORD flags = 0;
  std::string title;   // as the hook set it
  bool placed = false;  // the hook let the host place the dialog
};
ColorChooserSeen LastColorChooser();
void NoteColorDialogPlaced(void* window);

// A canvas of 24-bit pixels, filled with one colour.
HDC NewCanvas(int width, int height, COLORREF fill);
COLORREF CanvasPixel(HDC dc, int x, int y);
// Whether canvases report RC_PALETTE; the palette selected into one.
void SetPaletteDisplay(bool palette);
HPALETTE SelectedPalette(HDC dc);
int LivePaletteCount();

}  // namespace vyhost
