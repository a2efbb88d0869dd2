// Native windows: a registry of windows with their class names, styles,
// parents, control ids, window procedures (replaceable, so a plug-in can subclass
// them), properties, focus, and the movable memory blocks plug-ins keep in
// properties. Messages sent to them are recorded and run their procedure.
#include <map>
#include <vector>

#include "host/core/standin.h"
#include "host/win/native_windows.h"

namespace vyhost {
namespace {

// Relations are kept as handles, not pointers, so each use looks the window up again and notices
// when it is gone. The children stand in order of creation, which GetWindow and GetDlgItem rely
// on.
struct NativeWindow {
  std::string className;
  uint32_t style = 0;
  HWND parent = nullptr;
  int id = 0;
  WNDPROC proc = nullptr;
  std::map<std::string, HANDLE> props;
  std::vector<HWND> children;
};

// Window handles start far from the host windows' numbers (0x7000...).
constexpr uintptr_t kFirstNativeWindow = 0x9000;
// Counts up without reusing the handles of destroyed windows. Only ResetNativeWindows rewinds it,
// after which old handle values are given out again.
uintptr_t gNextWindow = kFirstNativeWindow;
std::map<HWND, NativeWindow> gWindows;
HWND gFocus = nullptr;
std::vector<NativeMessage> gMessages;
int gBeeps = 0;

// Movable blocks: the handle names its bytes; a lock count guards freeing.
struct GlobalBlock {
  std::vector<uint8_t> bytes;
  int locks = 0;
};
uintptr_t gNextBlock = 0x5100;
std::map<HGLOBAL, GlobalBlock> gBlocks;

// The quiet lookup: null for a null, foreign or destroyed handle. The pointer survives the
// creation of other windows, because map nodes do not move, but not the erasing of its own entry,
// so look up again after running a window procedure.
NativeWindow* Find(HWND window) {
  auto it = gWindows.find(window);
  return it == gWindows.end() ? nullptr : &it->second;
}

// The lookup for calls where an unknown window is the caller's mistake; it records the misuse and
// still returns null, so callers must test the result.
NativeWindow* Known(HWND window, const char* operation) {
  NativeWindow* w = Find(window);
  if (!w) RecordMisuse(std::string(operation) + " of a window that does not exist");
  return w;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

}  // namespace

HWND CreateNativeWindow(const std::string& className, HWND parent, int id, WNDPROC classProc, uint32_t style) {
  HWND window = (HWND)gNextWindow++;
  NativeWindow& w = gWindows[window];
  w.className = className;
  w.style = style;
  w.parent = parent;
  w.id = id;
  w.proc = classProc;
  // A parent outside the registry is still remembered in w.parent, but has no child list to join,
  // so destroying it from here does not reach this window.
  if (NativeWindow* p = Find(parent)) p->children.push_back(window);
  return window;
}

// Children go first, as Windows destroys them; each hears WM_DESTROY
// through whatever procedure it has by then.
void DestroyNativeWindow(HWND window) {
  NativeWindow* w = Find(window);
  if (!w) return;
  // A copy, because each destroyed child erases itself from w->children while the loop runs.
  std::vector<HWND> children = w->children;
  for (HWND child : children) DestroyNativeWindow(child);
  (void)SendMessageA(window, WM_DESTROY, 0, 0);  // a destroyed window's answer means nothing
  // The procedure may have destroyed this window while handling WM_DESTROY, which would leave the
  // old pointer dangling.
  w = Find(window);
  if (!w) return;
  // Checked after WM_DESTROY, so a procedure that removes its properties while handling that
  // message is not reported.
  if (!w->props.empty())
    RecordMisuse("window of class " + w->className + " destroyed with " + std::to_string(w->props.size()) +
                 " properties still set");
  if (NativeWindow* p = Find(w->parent)) std::erase(p->children, window);
  if (gFocus == window) gFocus = nullptr;
  gWindows.erase(window);
}

bool IsNativeWindow(HWND window) { return Find(window) != nullptr; }

std::string NativeClassName(HWND window) {
  NativeWindow* w = Find(window);
  return w ? w->className : "";
}

uint32_t NativeWindowStyle(HWND window) {
  NativeWindow* w = Find(window);
  return w ? w->style : 0;
}

HWND FocusedNativeWindow() { return gFocus; }

bool NativeClassIs(HWND window, const char* className) { return EqualsNoCase(NativeClassName(window), className); }

int NativeBeeps() { return gBeeps; }

const std::vector<NativeMessage>& NativeMessages() { return gMessages; }
void ClearNativeMessages() { gMessages.clear(); }

WNDPROC NativeWindowProc(HWND window) {
  NativeWindow* w = Find(window);
  return w ? w->proc : nullptr;
}

// Drops everything at once: no window hears WM_DESTROY and no properties are reported. Use
// DestroyNativeWindow where those effects matter.
void ResetNativeWindows() {
  gWindows.clear();
  gNextWindow = kFirstNativeWindow;
  gFocus = nullptr;
  gMessages.clear();
  gBeeps = 0;
  gBlocks.clear();
  gNextBlock = 0x5100;
}

void LiveNativeObjects(std::vector<std::string>& out) {
  for (auto& entry : gBlocks)
    out.push_back("global memory block " + std::to_string((uintptr_t)entry.first) + " (" +
                  std::to_string(entry.second.bytes.size()) + " bytes)");
}

LRESULT DispatchNativeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  NativeWindow* w = Find(window);
  if (!w) return 0;
  // Recorded before the procedure runs, so messages it sends in turn follow this one in the list.
  gMessages.push_back({window, message, wParam, lParam});
  // Read before the call: a procedure that replaces itself or destroys the window does so only
  // after this message has reached it, and w is not touched afterwards.
  WNDPROC proc = w->proc;
  return proc ? proc(window, message, wParam, lParam) : DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace vyhost

using namespace vyhost;

extern "C" BOOL MessageBeep(UINT) {
  gBeeps++;
  return 1;
}

extern "C" LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  NativeWindow* w = Find(window);
  if (!w) return 0;
  // The cursor is the parent's to set first, as Windows asks it.
  if (message == WM_SETCURSOR && w->parent) return SendMessageA(w->parent, message, wParam, lParam);
  // Every other message gets 0, as does WM_SETCURSOR once it reaches a window without a parent.
  return 0;
}

extern "C" LONG_PTR GetWindowLongPtrA(HWND window, int index) {
  NativeWindow* w = Known(window, "GetWindowLongPtrA");
  if (!w) return 0;
  if (index != GWLP_WNDPROC) {
    RecordMisuse("GetWindowLongPtrA of index " + std::to_string(index) + ", which the stand-in lacks");
    return 0;
  }
  return (LONG_PTR)w->proc;
}

// Returns the replaced procedure, which a subclass must keep to pass messages on through
// CallWindowProcA. A 0 means failure, or that the window had no procedure before.
extern "C" LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
  NativeWindow* w = Known(window, "SetWindowLongPtrA");
  if (!w) return 0;
  // Refusing a null value means a window that has a procedure cannot lose it here.
  if (index != GWLP_WNDPROC || !value) {
    RecordMisuse("SetWindowLongPtrA of index " + std::to_string(index) + " or with no procedure");
    return 0;
  }
  LONG_PTR old = (LONG_PTR)w->proc;
  w->proc = (WNDPROC)value;
  return old;
}

extern "C" LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!proc) {
    RecordMisuse("CallWindowProcA without a procedure");
    return 0;
  }
  // Calls the procedure directly, past DispatchNativeMessage, so a message that a subclass hands
  // on is not recorded a second time.
  return proc(window, message, wParam, lParam);
}

extern "C" BOOL SetPropA(HWND window, LPCSTR name, HANDLE data) {
  NativeWindow* w = Known(window, "SetPropA");
  if (!w || !name) return 0;
  // Only the handle is stored; what it names stays the caller's to free. Setting a name again
  // replaces the old handle, and a null handle still counts as a property set.
  w->props[name] = data;
  return 1;
}

extern "C" HANDLE GetPropA(HWND window, LPCSTR name) {
  NativeWindow* w = Find(window);
  // Unlike SetPropA, an unknown window is no misuse here; it reads the same as a property that was
  // never set.
  if (!w || !name) return nullptr;
  auto it = w->props.find(name);
  return it == w->props.end() ? nullptr : it->second;
}

extern "C" HANDLE RemovePropA(HWND window, LPCSTR name) {
  NativeWindow* w = Find(window);
  if (!w || !name) return nullptr;
  auto it = w->props.find(name);
  if (it == w->props.end()) return nullptr;
  // Taken out before the entry is erased, and returned so that the caller can free what it names.
  HANDLE data = it->second;
  w->props.erase(it);
  return data;
}

extern "C" int GetClassNameA(HWND window, LPSTR out, int room) {
  NativeWindow* w = Known(window, "GetClassNameA");
  if (!w || !out || room <= 0) return 0;
  // Leaves room for the terminating zero: "Edit" into a room of 4 gives "Edi" and returns 3.
  int n = (int)std::min<size_t>(w->className.size(), (size_t)room - 1);
  w->className.copy(out, (size_t)n);
  out[n] = 0;
  return n;
}

extern "C" HWND GetWindow(HWND window, UINT relation) {
  NativeWindow* w = Known(window, "GetWindow");
  if (!w) return nullptr;
  if (relation != GW_CHILD) {
    RecordMisuse("GetWindow relation " + std::to_string(relation) + ", which the stand-in lacks");
    return nullptr;
  }
  // The front is the earliest created child that still exists, since destroyed ones are taken off
  // the list.
  return w->children.empty() ? nullptr : w->children.front();
}

extern "C" HWND GetParent(HWND window) {
  NativeWindow* w = Find(window);
  return w ? w->parent : nullptr;
}

// Climbs from the window through its parents, so grandchildren count too, but a window is not its
// own child. The climb ends at a top-level window or at a parent outside the registry.
extern "C" BOOL IsChild(HWND parent, HWND window) {
  for (NativeWindow* w = Find(window); w && w->parent; w = Find(w->parent))
    if (w->parent == parent) return 1;
  return 0;
}

extern "C" HWND GetFocus(void) { return gFocus; }

// The focus may also go to a host window (a document's), which is no
// native window of the stand-in's registry.
extern "C" HWND SetFocus(HWND window) {
  HWND previous = gFocus;
  gFocus = window;
  return previous;
}

extern "C" HWND GetDlgItem(HWND dialog, int id) {
  NativeWindow* w = Known(dialog, "GetDlgItem");
  if (!w) return nullptr;
  // Only direct children are searched, and the earliest created one wins when two share an id.
  for (HWND child : w->children)
    if (NativeWindow* c = Find(child); c && c->id == id) return child;
  return nullptr;
}

extern "C" int GetDlgCtrlID(HWND window) {
  NativeWindow* w = Find(window);
  return w ? w->id : 0;
}

extern "C" int GetWindowTextA(HWND window, LPSTR out, int room) {
  if (!out || room <= 0) return 0;
  // Emptied first, so the caller has a valid string even if the window is unknown or its procedure
  // ignores WM_GETTEXT. The registry keeps no text; the procedure must supply it.
  out[0] = 0;
  if (!Known(window, "GetWindowTextA")) return 0;
  return (int)SendMessageA(window, WM_GETTEXT, (WPARAM)room, (LPARAM)out);
}

extern "C" HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
  if (!(flags & GMEM_MOVEABLE)) {
    RecordMisuse("GlobalAlloc of a fixed block: the stand-in gives movable ones only");
    return nullptr;
  }
  HGLOBAL block = (HGLOBAL)gNextBlock++;
  gBlocks[block].bytes.assign(bytes, 0);  // zeroed whether asked or not
  return block;
}

extern "C" LPVOID GlobalLock(HGLOBAL memory) {
  auto it = gBlocks.find(memory);
  if (it == gBlocks.end()) {
    RecordMisuse("GlobalLock of a block that does not exist");
    return nullptr;
  }
  // Locks nest, each needing its own GlobalUnlock. The address stays the same until the block is
  // freed, as the bytes are never resized after GlobalAlloc.
  it->second.locks++;
  return it->second.bytes.data();
}

extern "C" BOOL GlobalUnlock(HGLOBAL memory) {
  auto it = gBlocks.find(memory);
  if (it == gBlocks.end() || it->second.locks == 0) {
    RecordMisuse("GlobalUnlock of a block that is not locked");
    return 0;
  }
  // Answers whether the block is still locked, so 0 is also the normal result of the last unlock:
  // after two locks, the first unlock gives 1 and the second 0.
  return --it->second.locks > 0;
}

// Null means success; a failure hands the same handle back.
extern "C" HGLOBAL GlobalFree(HGLOBAL memory) {
  auto it = gBlocks.find(memory);
  if (it == gBlocks.end()) {
    RecordMisuse("GlobalFree of a block that does not exist");
    return memory;
  }
  if (it->second.locks) {
    RecordMisuse("GlobalFree of a locked block");
    return memory;  // as Windows fails it: the block stays
  }
  gBlocks.erase(it);
  return nullptr;
}

