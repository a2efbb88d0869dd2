// Combo-box type-ahead (see the header). The edit's text is read as at most
// 256 bytes of Windows Latin text, as the edit control gives it.
#include "shell/combo_type_ahead.h"

#include <cctype>
#include <cstring>

namespace {

constexpr const char* kStateProperty = "vylib6998";
constexpr int kTextBytes = 256;
constexpr int32_t kBackspace = 8;

struct TypeAheadState {
  WNDPROC previous;
  HWND combo;
  int32_t flags;
};

// A copy of the state kept for the edit; false when it has none.
bool ReadState(HWND edit, TypeAheadState* out) {
  HGLOBAL block = (HGLOBAL)GetPropA(edit, kStateProperty);
  if (!block) return false;
  void* p = GlobalLock(block);
  if (!p) return false;
  std::memcpy(out, p, sizeof *out);
  (void)GlobalUnlock(block);  // the block stays: unlocking only ends this read
  return true;
}

void Install(HWND combo, int32_t flags) {
  HWND edit = GetWindow(combo, GW_CHILD);
  if (!edit) return;
  HGLOBAL block = (HGLOBAL)GetPropA(edit, kStateProperty);
  bool fresh = block == nullptr;
  if (fresh) {
    block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(TypeAheadState));
    if (!block) return;  // no memory: the combo box types without completion
    if (!SetPropA(edit, kStateProperty, block)) {
      (void)GlobalFree(block);  // never attached, so nothing else refers to it
      return;
    }
  }
  TypeAheadState* state = (TypeAheadState*)GlobalLock(block);
  if (!state) return;
  if (fresh) state->previous = (WNDPROC)SetWindowLongPtrA(edit, GWLP_WNDPROC, (LONG_PTR)ComboEditWndProc);
  state->combo = combo;
  state->flags = flags;
  (void)GlobalUnlock(block);  // as in ReadState
}

LRESULT Uninstall(HWND edit, const TypeAheadState& state, WPARAM wParam, LPARAM lParam) {
  HGLOBAL block = (HGLOBAL)RemovePropA(edit, kStateProperty);
  if (block) (void)GlobalFree(block);  // freeing a block no one locks cannot fail
  (void)SetWindowLongPtrA(edit, GWLP_WNDPROC, (LONG_PTR)state.previous);  // the old procedure's back
  return CallWindowProcA(state.previous, edit, WM_DESTROY, wParam, lParam);
}

void TypeNormally(WNDPROC previous, HWND edit, int32_t character, LPARAM keyData) {
  (void)CallWindowProcA(previous, edit, WM_CHAR, (WPARAM)(uint8_t)character, keyData);  // typing answers 0
}

void Caret(HWND edit, int32_t at) { (void)SendMessageA(edit, EM_SETSEL, (WPARAM)at, at); }

}  // namespace

bool ComboTypeAhead(int32_t character, HWND combo, WNDPROC previous, LPARAM keyData, int32_t startPlusOne,
                    int32_t flags) {
  (void)flags;  // every use has 0: completion without further behaviour
  if (character < 0x20 && character != kBackspace) return false;
  HWND edit = GetWindow(combo, GW_CHILD);
  if (!edit || !previous) return false;
  char text[kTextBytes] = {};
  int32_t length = (int32_t)SendMessageA(edit, WM_GETTEXT, kTextBytes, (LPARAM)text);
  DWORD selStart = 0, selEnd = 0;
  (void)SendMessageA(edit, EM_GETSEL, (WPARAM)&selStart, (LPARAM)&selEnd);  // the ends are the answer
  int32_t caret = (int32_t)selEnd;
  bool matches = SendMessageA(combo, CB_FINDSTRING, (WPARAM)-1, (LPARAM)text) != CB_ERR;
  if (matches && selStart == selEnd) {
    if (character == kBackspace) {
      if (caret <= 1) {
        (void)SendMessageA(edit, WM_SETTEXT, 0, (LPARAM)"");  // an edit takes any text
        Caret(edit, 0);
      } else {
        Caret(edit, caret - 1);  // over the completion: nothing is deleted
      }
    } else if (caret < length &&
               std::tolower((unsigned char)text[caret]) == std::tolower((unsigned char)character)) {
      Caret(edit, caret + 1);  // the completion already has it
      return true;
    } else {
      TypeNormally(previous, edit, character, keyData);
      (void)SendMessageA(edit, EM_GETSEL, (WPARAM)&selStart, (LPARAM)&selEnd);  // as above
      (void)SendMessageA(edit, EM_SETSEL, selEnd, -1);
      (void)SendMessageA(edit, EM_REPLACESEL, 0, (LPARAM)"");  // the old completion goes
    }
  } else {
    TypeNormally(previous, edit, character, keyData);
  }

  (void)SendMessageA(edit, EM_GETSEL, (WPARAM)&selStart, (LPARAM)&selEnd);  // as above
  int32_t typed = (int32_t)selEnd;
  if (typed > 0) {
    char prefix[kTextBytes] = {};
    (void)SendMessageA(edit, WM_GETTEXT, kTextBytes, (LPARAM)text);  // read again: typing changed it
    std::memcpy(prefix, text, (size_t)(typed < kTextBytes - 1 ? typed : kTextBytes - 1));
    LRESULT found = SendMessageA(combo, CB_FINDSTRING, (WPARAM)(startPlusOne - 1), (LPARAM)prefix);
    if (found != CB_ERR) {
      (void)SendMessageA(combo, CB_SETCURSEL, (WPARAM)found, 0);  // the edit shows the whole entry
      Caret(edit, typed);
    }
  }
  return true;
}

LRESULT ComboEditWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  TypeAheadState state{};
  if (message == WM_APP && !ReadState(window, &state)) {
    // Sent to the combo box, whose edit child is not subclassed yet.
    Install(window, (int32_t)wParam);
    return 0;
  }
  if (!ReadState(window, &state)) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_CHAR:
      if (ComboTypeAhead((int32_t)(uint8_t)wParam, state.combo, state.previous, lParam, 0, state.flags))
        return 0;
      return CallWindowProcA(state.previous, window, message, wParam, lParam);
    case WM_DESTROY: return Uninstall(window, state, wParam, lParam);
    default: return CallWindowProcA(state.previous, window, message, wParam, lParam);
  }
}
