// Windows, messages, keys, character classes and the colour chooser: the
// stand-in records what it is asked and answers from what tests set. Its
// reset gathers every part of the Windows stand-in.
#include <cctype>
#include <deque>
#include <map>

#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/win/native_windows.h"
#include "host/win/win.h"

namespace vyhost {

// Answers window, message, key and colour chooser calls from state that tests set, and keeps the
// accepted calls in gCalls for them to read back. A redraw, message or title for a handle that
// KnownWindow rejects is recorded as a misuse instead. ChooseColorA takes its answers from the
// queue that ScriptColorChooser fills, and notes in gSeen what it was shown with. ResetWindows
// restores all this state and also resets modules, menus, drawing and native windows.
void ResetModules();
void ResetWindowMenus();
void ResetDrawing();
void LiveWindowMenuObjects(std::vector<std::string>& out);
void LiveDrawingObjects(std::vector<std::string>& out);

namespace {

// Window handles here are plain numbers: the main window, document windows counted up from 0x7100,
// and 0x7F00 for the chooser.
constexpr uintptr_t kMainWindow = 0x7000;
std::map<int32_t, uintptr_t> gDocWindows;
uintptr_t gNextWindow = 0x7100;
HWND gActive = (HWND)kMainWindow;
std::vector<WindowCall> gCalls;
std::map<int, bool> gKeys;
struct ColorAnswer {
  bool accept;
  COLORREF color;
};
std::deque<ColorAnswer> gColorScript;
ColorChooserSeen gSeen;
// Set only while ChooseColorA runs the caller's hook; null at other times.
HWND gChooserWindow = nullptr;

bool KnownWindow(HWND w) {
  uintptr_t v = (uintptr_t)w;
  // Without the first half of the chooser test, a null window would match whenever no chooser is
  // open.
  if (v == kMainWindow || (gChooserWindow && w == gChooserWindow)) return true;
  for (auto& entry : gDocWindows)
    if (entry.second == v) return true;
  return IsNativeWindow(w);
}

}  // namespace

HWND MainWindow() { return (HWND)kMainWindow; }

HWND DocumentWindow(int32_t docWindow) {
  auto it = gDocWindows.find(docWindow);
  // A document window keeps its handle until the reset, so repeated calls compare equal.
  if (it == gDocWindows.end()) it = gDocWindows.emplace(docWindow, gNextWindow++).first;
  return (HWND)it->second;
}

void SetActiveWindow(HWND window) { gActive = window; }
const std::vector<WindowCall>& WindowCalls() { return gCalls; }
void ClearWindowCalls() { gCalls.clear(); }
void SetKeyDown(int virtualKey, bool down) { gKeys[virtualKey] = down; }

void ScriptColorChooser(bool accept, COLORREF color) { gColorScript.push_back({accept, color}); }
ColorChooserSeen LastColorChooser() { return gSeen; }
void NoteColorDialogPlaced(void* window) {
  // Only the hook of an open chooser can place the dialog, as the handle is null before and after
  // it runs.
  if (window && window == gChooserWindow) gSeen.placed = true;
  else RecordMisuse("colour dialog placement asked for a window that is no colour chooser");
}

void ResetWindows() {
  ResetModules();
  ResetWindowMenus();
  ResetDrawing();
  ResetNativeWindows();
  gDocWindows.clear();
  // Numbering starts over, so the same steps give the same handles after a reset.
  gNextWindow = 0x7100;
  gActive = (HWND)kMainWindow;
  gCalls.clear();
  gKeys.clear();
  gColorScript.clear();
  gSeen = ColorChooserSeen();
  gChooserWindow = nullptr;
}

void LiveWindowObjects(std::vector<std::string>& out) {
  LiveWindowMenuObjects(out);
  LiveDrawingObjects(out);
  LiveNativeObjects(out);
}

}  // namespace vyhost

using namespace vyhost;

extern "C" BOOL RedrawWindow(HWND window, const RECT* update, void* region, UINT flags) {
  if (!KnownWindow(window)) {
    RecordMisuse("RedrawWindow of an unknown window");
    return 0;
  }
  gCalls.push_back({"RedrawWindow", window, flags, 0, ""});
  return 1;
}

namespace {
// A message sent or posted is recorded; false for a window that is not there.
bool RecordMessage(const char* call, HWND window, UINT message, WPARAM wParam) {
  if (!KnownWindow(window)) {
    RecordMisuse(std::string(call) + " to an unknown window");
    return false;
  }
  // The record has no room for lParam, so tests cannot see it.
  gCalls.push_back({call, window, message, wParam, ""});
  return true;
}
}  // namespace

// The host's own windows answer 0; native windows run their procedure.
extern "C" LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages to native windows return here and leave no entry in gCalls.
  if (IsNativeWindow(window)) return DispatchNativeMessage(window, message, wParam, lParam);
  (void)RecordMessage("SendMessageA", window, message, wParam);  // answers 0 either way
  return 0;
}

extern "C" BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A posted message is only recorded, even for a native window; its procedure is not run from
  // here.
  return RecordMessage("PostMessageA", window, message, wParam) ? 1 : 0;
}

extern "C" HWND GetActiveWindow(void) { return gActive; }

extern "C" BOOL SetWindowTextA(HWND window, LPCSTR text) {
  if (!KnownWindow(window)) {
    RecordMisuse("SetWindowTextA of an unknown window");
    return 0;
  }
  gCalls.push_back({"SetWindowTextA", window, 0, 0, text ? text : ""});
  // The hook titles the dialog through this call, so the text is also kept with what the chooser
  // showed.
  if (window == gChooserWindow) gSeen.title = text ? text : "";
  return 1;
}

extern "C" SHORT GetAsyncKeyState(int virtualKey) {
  auto it = gKeys.find(virtualKey);
  // The high bit means the key is down; a key that was not set counts as up.
  return it != gKeys.end() && it->second ? (SHORT)0x8000 : 0;
}

// Windows Latin letters and digits, as the system's tables class them.
extern "C" BOOL IsCharAlphaNumericA(char c) {
  // A plain char may be signed, and isalnum must not be given a negative value other than EOF.
  uint8_t b = (uint8_t)c;
  if (b < 0x80) return std::isalnum(b) ? 1 : 0;
  static const uint8_t kLetters[] = {0x83, 0x8A, 0x8C, 0x8E, 0x9A, 0x9C, 0x9E, 0x9F, 0xAA, 0xB5, 0xBA};
  for (uint8_t l : kLetters)
    if (b == l) return 1;
  return b >= 0xC0 && b != 0xD7 && b != 0xF7 ? 1 : 0;
}

extern "C" BOOL ChooseColorA(CHOOSECOLORA* choose) {
  if (!choose || choose->lStructSize != sizeof(CHOOSECOLORA) || !choose->lpCustColors) {
    RecordMisuse("ChooseColorA without its record or custom colours");
    return 0;
  }
  // Filled before the script is consulted, so a test can read it after a cancelled chooser too.
  gSeen = ColorChooserSeen();
  gSeen.shown = true;
  gSeen.owner = choose->hwndOwner;
  gSeen.initial = choose->rgbResult;
  gSeen.flags = choose->Flags;
  // The handle must exist before the hook runs, or the hook's SetWindowTextA would count as a call
  // on an unknown window.
  gChooserWindow = (HWND)(uintptr_t)0x7F00;
  if ((choose->Flags & CC_ENABLEHOOK) && choose->lpfnHook)
    choose->lpfnHook(gChooserWindow, WM_INITDIALOG, 0, (LPARAM)choose);
  gChooserWindow = nullptr;
  if (gColorScript.empty()) {
    RecordMisuse("colour chooser shown without a scripted answer");
    return 0;
  }
  // A cancelled answer is used up as well, and leaves the caller's rgbResult as it was.
  ColorAnswer answer = gColorScript.front();
  gColorScript.pop_front();
  if (!answer.accept) return 0;
  // Only the three colour bytes are returned: 0x02112233 becomes 0x112233.
  choose->rgbResult = answer.color & 0xFFFFFF;
  return 1;
}
