// The dialogs' native windows and their classes (see the header): the
// dialog window turns its controls' notifications into DLGMSG_ITEM, combo
// boxes, edit fields and buttons answer the Windows messages a plug-in
// sends them from their dialog items' models; and the host operations of
// focus, the current dialog and the selection's state that palettes use.
#include "host/ui/dialog_windows.h"

#include <algorithm>
#include <map>
#include <set>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/ui/document_access.h"
#include "host/ui/interface.h"
#include "host/win/native_windows.h"
#include "host/win/win.h"
#include "resources/resource_container.h"

namespace vyhost {
namespace {

// Gives each dialog a tree of native windows whose procedures work on the dialog items' models, so
// texts, selections and values live in the models and not in the windows. CreateDialogWindows
// builds the tree and fills gControls, through which a procedure gets from its window to its
// model. Changes travel upwards: an edit child tells its combo box, a control tells the dialog
// window, and DialogProc sends DLGMSG_ITEM. ClickItem, PickListEntry and TypeCharacters play the
// user's part. The items' models must exist before these windows are used.
constexpr int kComboEditId = 1001;  // a combo box's edit child, as Windows numbers it
constexpr WORD kEditChange = 0x0300;  // EN_CHANGE
constexpr WORD kComboEditChange = 5;  // CBN_EDITCHANGE
constexpr WORD kButtonClicked = 0;    // BN_CLICKED
constexpr int32_t kItemChanged = 1;   // DLGMSG_ITEM codes
constexpr int32_t kListChanged = 21;

// What a native window stands for.
struct Control {
  HostDialog dialog = 0;
  int16_t item = 0;   // 0: the dialog window itself
  int16_t kind = 0;   // the resource's item kind
  bool comboEdit = false;
  // Whether the list of a combo box is down: a click toggles it, CB_SHOWDROPDOWN sets it and a
  // pick clears it.
  bool dropped = false;
};

// The windows of one dialog by item number. A popup is in items but not in edits, since only
// kItemCombo gets an edit child.
struct DialogWindows {
  HWND window = nullptr;
  std::map<int16_t, HWND> items;
  std::map<int16_t, HWND> edits;  // combo boxes' edit children
  std::vector<int16_t> order;     // the items in the resource's order
  std::map<int16_t, int16_t> kinds;
};

std::map<HostDialog, DialogWindows> gDialogWindows;
// The way back from a window to its dialog and item; it must hold the same windows as
// gDialogWindows, so both are filled and emptied together.
std::map<HWND, Control> gControls;
std::set<int16_t> gNotReady;
std::map<HostDocument, int32_t> gChangeCounts;
std::map<HostDialog, int> gFlushes;
bool gQuitting = false;
// Holds for one dialog: the next CreateDialogWindows reads and clears it.
bool gNextIsPalette = false;

Control* ControlOf(HWND window) {
  auto it = gControls.find(window);
  return it == gControls.end() ? nullptr : &it->second;
}

// When the conversion fails, each UTF-16 unit becomes one byte: units below 0x100 keep their value
// and others turn into '?'. The answer is therefore never missing, though it may not convert back.
std::string Latin(const std::u16string& text) {
  std::string out;
  if (UnicodeToWinLatin(text, &out)) return out;
  out.clear();
  for (char16_t c : text) out.push_back(c < 0x100 ? (char)c : '?');
  return out;
}

// Copies text into a caller's buffer of room bytes, cut and terminated;
// the count copied.
LRESULT CopyOut(const std::string& text, WPARAM room, LPARAM out) {
  if (!out || room == 0) return 0;
  // room counts the terminating zero: "Hello" into 5 bytes gives "Hell" and the count 4.
  size_t n = std::min<size_t>(text.size(), room - 1);
  text.copy((char*)out, n);
  ((char*)out)[n] = 0;
  return (LRESULT)n;
}

// An edit child carries its combo box's item number, so both windows reach the same model.
DialogItemModel* ModelOf(const Control& c) { return DialogItem(c.dialog, c.item); }

bool IsComboKind(int16_t kind) { return kind == vyres::kItemCombo || kind == vyres::kItemPopup; }
bool IsEditKind(int16_t kind) { return kind == vyres::kItemEdit || kind == vyres::kItemPassword; }
// User items count as buttons here, so a click on one is reported to the dialog.
bool IsButtonKind(int16_t kind) {
  return kind == vyres::kItemButton || kind == vyres::kItemCheckBox || kind == vyres::kItemRadio ||
         kind == vyres::kItemUser;
}

const char* ClassOfKind(int16_t kind) {
  if (IsComboKind(kind)) return "ComboBox";
  if (IsEditKind(kind)) return "Edit";
  if (IsButtonKind(kind)) return "Button";
  if (kind == vyres::kItemList) return "ListBox";
  if (kind == vyres::kItemHotKey) return "msctls_hotkey32";
  if (kind == vyres::kItemTab) return "SysTabControl32";
  return "Static";
}

// An edit's selection as Windows keeps it: within the text, start <= end.
void Selection(const DialogItemModel& m, int32_t* start, int32_t* end) {
  int32_t length = (int32_t)m.text.size();
  // A negative start means 0 and a negative end means the start. In a text of 5 characters, 3 and
  // -1 give 3 to 3, 4 and 2 give 2 to 4, and 0 and 99 give 0 to 5.
  int32_t s = std::clamp(m.selectionStart < 0 ? 0 : m.selectionStart, 0, length);
  int32_t e = std::clamp(m.selectionEnd < 0 ? s : m.selectionEnd, 0, length);
  if (s > e) std::swap(s, e);
  *start = s;
  *end = e;
}

// SendMessageA returns after the parent has handled the message, so what the dialog does in answer
// has happened when Notify returns. The model must therefore be up to date before the call.
void Notify(HWND window, WORD code) {
  HWND parent = GetParent(window);
  if (parent) (void)SendMessageA(parent, WM_COMMAND, MAKEWPARAM((WORD)GetDlgCtrlID(window), code), (LPARAM)window);  // notifications answer nothing
}

// The one path by which typing and EM_REPLACESEL change a text. Replacing 1 to 3 of "abcdef" with
// "X" gives "aXdef" with the caret at 2; an empty replacement deletes the selection.
void ReplaceSelection(HWND window, DialogItemModel& m, const std::u16string& with) {
  int32_t s = 0, e = 0;
  Selection(m, &s, &e);
  m.text.replace((size_t)s, (size_t)(e - s), with);
  m.selectionStart = m.selectionEnd = s + (int32_t)with.size();
  Notify(window, kEditChange);
}

LRESULT EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Control* c = ControlOf(window);
  DialogItemModel* m = c ? ModelOf(*c) : nullptr;
  // A window without a control record or whose item is gone still gets the default handling.
  if (!m) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_SETTEXT:
      // Sets the text without an edit change. A combo box fills its edit this way, and a
      // notification would make ComboProc take the entry for typed text and drop the choice.
      m->text = WinLatinToUnicode(lParam ? (const char*)lParam : "");
      m->selectionStart = m->selectionEnd = 0;
      return 1;
    case WM_GETTEXT: return CopyOut(Latin(m->text), wParam, lParam);
    case WM_GETTEXTLENGTH: return (LRESULT)m->text.size();
    case EM_GETSEL: {
      int32_t s = 0, e = 0;
      Selection(*m, &s, &e);
      if (wParam) *(DWORD*)wParam = (DWORD)s;
      if (lParam) *(DWORD*)lParam = (DWORD)e;
      // The packed answer has 16 bits for each end; the two optional DWORDs carry the full
      // positions.
      return (LRESULT)MAKELPARAM((WORD)s, (WORD)e);
    }
    case EM_SETSEL: {
      int32_t length = (int32_t)m->text.size();
      int32_t s = (int32_t)(intptr_t)wParam, e = (int32_t)lParam;
      if (s == -1) {  // no selection: the caret stays where the selection began
        int32_t keep = 0, ignored = 0;
        Selection(*m, &keep, &ignored);
        m->selectionStart = m->selectionEnd = keep;
        return 0;
      }
      // An end of -1 or past the text means the end of the text, so 0 and -1 select everything.
      if (e < 0 || e > length) e = length;
      s = std::clamp(s, 0, length);
      // The ends may come in either order and are stored with the smaller first.
      m->selectionStart = std::min(s, e);
      m->selectionEnd = std::max(s, e);
      return 0;
    }
    case EM_REPLACESEL:
      ReplaceSelection(window, *m, WinLatinToUnicode(lParam ? (const char*)lParam : ""));
      return 0;
    case WM_CHAR: {
      char16_t ch = WinLatinToUnicode(std::string(1, (char)wParam))[0];
      if (wParam == '\b') {
        int32_t s = 0, e = 0;
        Selection(*m, &s, &e);
        // With nothing selected, backspace first selects the character before the caret: in "abc"
        // with the caret at 2, the selection becomes 1 to 2 and the result is "ac" with the caret
        // at 1. At position 0 nothing changes and no notification is sent.
        if (s == e && s > 0) m->selectionStart = s - 1;
        if (s != e || s > 0) ReplaceSelection(window, *m, u"");
      } else if (wParam >= 0x20) {
        // Control characters below the space do not get here and leave the text as it is.
        ReplaceSelection(window, *m, std::u16string(1, ch));
      }
      return 0;
    }
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

// Null for a popup and for other kinds without an edit, which ComboProc uses to tell the two sorts
// of combo box apart.
HWND EditChild(const Control& c) {
  auto d = gDialogWindows.find(c.dialog);
  if (d == gDialogWindows.end()) return nullptr;
  auto e = d->second.edits.find(c.item);
  return e == d->second.edits.end() ? nullptr : e->second;
}

// Compares the Latin bytes without regard to case. An empty prefix matches any entry, and a prefix
// longer than the entry matches none.
bool StartsWithNoCase(const std::u16string& entry, const std::string& prefix) {
  std::string latin = Latin(entry);
  if (latin.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); i++)
    if (std::tolower((unsigned char)latin[i]) != std::tolower((unsigned char)prefix[i])) return false;
  return true;
}

LRESULT ComboProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Control* c = ControlOf(window);
  DialogItemModel* m = c ? ModelOf(*c) : nullptr;
  if (!m) return DefWindowProcA(window, message, wParam, lParam);
  int32_t count = (int32_t)m->entries.size();
  HWND edit = EditChild(*c);
  switch (message) {
    case CB_GETCOUNT: return count;
    case CB_GETCURSEL: return m->value >= 0 && m->value < count ? m->value : CB_ERR;
    case CB_SETCURSEL: {
      int32_t index = (int32_t)(intptr_t)wParam;
      if (index < 0 || index >= count) {
        // Index -1 is the usual way to clear the choice and also answers CB_ERR, as in Windows, so
        // that answer is not always a failure.
        m->value = -1;
        return CB_ERR;
      }
      // No selection change is sent for a choice made by message; the dialog hears of one when the
      // user picks, through PickListEntry.
      m->value = index;
      // The edit shows the whole entry, selected, as a combo box does.
      if (edit) {
        (void)SendMessageA(edit, WM_SETTEXT, 0, (LPARAM)Latin(m->entries[index]).c_str());  // an edit takes any text
        (void)SendMessageA(edit, EM_SETSEL, 0, -1);
      }
      return index;
    }
    case CB_GETLBTEXTLEN: {
      int32_t index = (int32_t)(intptr_t)wParam;
      // Measured on the same Latin text that CB_GETLBTEXT copies, so the two agree; the
      // terminating zero comes on top of this length.
      return index >= 0 && index < count ? (LRESULT)Latin(m->entries[index]).size() : CB_ERR;
    }
    case CB_GETLBTEXT: {
      int32_t index = (int32_t)(intptr_t)wParam;
      if (index < 0 || index >= count || !lParam) return CB_ERR;
      std::string text = Latin(m->entries[index]);
      text.copy((char*)lParam, text.size());  // the caller's room is the length CB_GETLBTEXTLEN gave
      ((char*)lParam)[text.size()] = 0;
      return (LRESULT)text.size();
    }
    case CB_FINDSTRING: {
      std::string prefix = lParam ? (const char*)lParam : "";
      int32_t after = (int32_t)(intptr_t)wParam;
      // The search starts after the given entry and wraps round to it last: with 4 entries and 1
      // given, the order is 2, 3, 0, 1. With -1 or the last entry given it starts at 0.
      int32_t first = after < 0 || after >= count ? 0 : after + 1;
      for (int32_t k = 0; k < count; k++) {
        int32_t i = (first + k) % std::max(count, 1);
        if (StartsWithNoCase(m->entries[i], prefix)) return i;
      }
      return CB_ERR;
    }
    case CB_GETDROPPEDSTATE: return c->dropped ? 1 : 0;
    case CB_SHOWDROPDOWN: c->dropped = wParam != 0; return 1;
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
      // A combo box with an edit leaves its text to that child. A popup refuses a new text and
      // reads out its chosen entry, or nothing when none is chosen.
      if (edit) return SendMessageA(edit, message, wParam, lParam);
      if (message == WM_SETTEXT) return 0;
      {
        std::u16string shown = m->value >= 0 && m->value < count ? m->entries[m->value] : u"";
        return message == WM_GETTEXT ? CopyOut(Latin(shown), wParam, lParam) : (LRESULT)shown.size();
      }
    case WM_COMMAND:
      // The edit child's change is the combo box's edit change to the
      // dialog; a text the user typed is no entry of the list.
      if ((HWND)lParam == edit && HIWORD(wParam) == kEditChange) {
        // Cleared before the dialog is told, so a dialog that asks for the selection while
        // handling the change finds none.
        m->value = -1;
        Notify(window, kComboEditChange);
      }
      return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

// Serves all kinds that are neither combo box nor edit, buttons and lists included. It answers
// reads of the text from the model and leaves the rest to the default procedure.
LRESULT StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Control* c = ControlOf(window);
  DialogItemModel* m = c ? ModelOf(*c) : nullptr;
  if (m && message == WM_GETTEXT) return CopyOut(Latin(m->text), wParam, lParam);
  if (m && message == WM_GETTEXTLENGTH) return (LRESULT)m->text.size();
  return DefWindowProcA(window, message, wParam, lParam);
}

// The host's own procedure of a dialog window: its controls' notifications
// become the dialog's item messages.
LRESULT DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Control* c = ControlOf(window);
  if (!c || message != WM_COMMAND) return DefWindowProcA(window, message, wParam, lParam);
  int16_t item = (int16_t)LOWORD(wParam);
  WORD code = HIWORD(wParam);
  auto d = gDialogWindows.find(c->dialog);
  if (d == gDialogWindows.end()) return 0;
  auto kind = d->second.kinds.find(item);
  // A command whose number is not an item of this dialog is dropped without a message.
  if (kind == d->second.kinds.end()) return 0;
  if (IsComboKind(kind->second) && code == CBN_SELCHANGE) {
    DialogItemModel* m = DialogItem(c->dialog, item);
    // The count check keeps the lookup from adding an empty edit entry for a popup.
    HWND edit = d->second.edits.count(item) ? d->second.edits[item] : nullptr;
    // The host copies the chosen entry into the edit before it tells the
    // dialog, so the dialog reads the text the user chose.
    if (m && edit && m->value >= 0 && m->value < (int32_t)m->entries.size())
      (void)SendMessageA(edit, WM_SETTEXT, 0, (LPARAM)Latin(m->entries[m->value]).c_str());  // as in the combo
    (void)SendDialogMessage(c->dialog, DLGMSG_ITEM, item, kListChanged);  // what the dialog handled is its own
  } else if ((IsComboKind(kind->second) && code == kComboEditChange) ||
             (IsEditKind(kind->second) && code == kEditChange) ||
             (IsButtonKind(kind->second) && code == kButtonClicked)) {
    (void)SendDialogMessage(c->dialog, DLGMSG_ITEM, item, kItemChanged);  // as above
  }
  return 0;
}

// The window that takes typing for an item: the edit child of a combo box, else the item's own
// window.
HWND TextWindowOf(HostDialog dialog, int16_t item) {
  HWND edit = ItemEditOf(dialog, item);
  return edit ? edit : ItemWindowOf(dialog, item);
}

}  // namespace

void MakeNextDialogAPalette(bool palette) { gNextIsPalette = palette; }

// Makes the dialog window first, as the parent of the controls, then the controls in the
// resource's order, which HostMoveDialogFocus later follows.
void CreateDialogWindows(HostDialog dialog, const DialogLayout& layout) {
  DialogWindows& d = gDialogWindows[dialog];
  bool palette = gNextIsPalette;
  // Cleared at once, so a dialog created after a palette is an ordinary one again.
  gNextIsPalette = false;
  d.window = CreateNativeWindow(palette ? kHost6PaletteClass : "#32770", nullptr, 0, DialogProc,
                                palette ? kHost6PaletteStyle : 0);
  gControls[d.window] = Control{dialog, 0, 0, false, false};
  for (const DialogItemPlace& place : layout.items) {
    HWND w = CreateNativeWindow(ClassOfKind(place.kind), d.window, place.item,
                                IsComboKind(place.kind) ? ComboProc
                                : IsEditKind(place.kind) ? EditProc
                                                         : StaticProc);
    // Until this record exists the window's procedure finds no model and answers with the default
    // handling.
    gControls[w] = Control{dialog, place.item, place.kind, false, false};
    d.items[place.item] = w;
    d.kinds[place.item] = place.kind;
    d.order.push_back(place.item);
    if (place.kind == vyres::kItemCombo) {
      // The combo box is the parent, so the edit's change notice reaches ComboProc first and goes
      // on to the dialog as a combo box change.
      HWND edit = CreateNativeWindow("Edit", w, kComboEditId, EditProc);
      gControls[edit] = Control{dialog, place.item, place.kind, true, false};
      d.edits[place.item] = edit;
    }
  }
}

void DestroyDialogWindows(HostDialog dialog) {
  auto it = gDialogWindows.find(dialog);
  if (it == gDialogWindows.end()) return;
  // The native window goes first, while the records its procedures look up are still there.
  DestroyNativeWindow(it->second.window);
  for (auto c = gControls.begin(); c != gControls.end();) {
    // Erasing gives the next position; stepping on from an erased entry would be invalid.
    if (c->second.dialog == dialog) c = gControls.erase(c);
    else ++c;
  }
  gDialogWindows.erase(it);
  gFlushes.erase(dialog);
}

HWND DialogWindowOf(HostDialog dialog) {
  auto it = gDialogWindows.find(dialog);
  return it == gDialogWindows.end() ? nullptr : it->second.window;
}

HWND ItemWindowOf(HostDialog dialog, int16_t item) {
  auto it = gDialogWindows.find(dialog);
  if (it == gDialogWindows.end()) return nullptr;
  auto w = it->second.items.find(item);
  return w == it->second.items.end() ? nullptr : w->second;
}

HWND ItemEditOf(HostDialog dialog, int16_t item) {
  auto it = gDialogWindows.find(dialog);
  if (it == gDialogWindows.end()) return nullptr;
  auto w = it->second.edits.find(item);
  return w == it->second.edits.end() ? nullptr : w->second;
}

// Acts as a mouse click: the cursor message first, then focus for combo boxes and edits, or a new
// value and a notification for buttons. Other kinds get just the cursor message.
void ClickItem(HostDialog dialog, int16_t item) {
  HWND window = ItemWindowOf(dialog, item);
  Control* c = ControlOf(window);
  DialogItemModel* m = c ? ModelOf(*c) : nullptr;
  if (!m) {
    RecordMisuse("a click on item " + std::to_string(item) + ", which has no window");
    return;
  }
  // A user could not click such an item, so a test that tries is recorded as misuse and nothing is
  // sent.
  if (m->state != ITEMSTATE_ENABLED) {
    RecordMisuse("a click on item " + std::to_string(item) + ", which is disabled or hidden");
    return;
  }
  (void)SendMessageA(window, WM_SETCURSOR, (WPARAM)window, MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));  // the cursor is no answer
  if (IsComboKind(c->kind)) {
    c->dropped = !c->dropped;
    (void)SetFocus(TextWindowOf(dialog, item));
  } else if (IsEditKind(c->kind)) {
    (void)SetFocus(window);
  } else if (IsButtonKind(c->kind)) {
    // The value changes before the notification, so the dialog reads the new state. A radio button
    // is only switched on; the others of its group are left to the dialog.
    if (c->kind == vyres::kItemCheckBox) m->value = m->value ? 0 : 1;
    if (c->kind == vyres::kItemRadio) m->value = 1;
    Notify(window, kButtonClicked);
  }
}

void PickListEntry(HostDialog dialog, int16_t item, int32_t index) {
  HWND window = ItemWindowOf(dialog, item);
  Control* c = ControlOf(window);
  DialogItemModel* m = c ? ModelOf(*c) : nullptr;
  if (!m || !IsComboKind(c->kind) || index < 0 || index >= (int32_t)m->entries.size()) {
    RecordMisuse("a pick of entry " + std::to_string(index) + " of item " + std::to_string(item) +
                 ", which has no such entry");
    return;
  }
  if (!HostIsListEntryEnabled(dialog, item, index)) {
    RecordMisuse("a pick of disabled entry " + std::to_string(index) + " of item " + std::to_string(item));
    return;
  }
  c->dropped = false;
  // Set before the notification, because DialogProc takes the text for the edit from the entry
  // this value names.
  m->value = index;
  Notify(window, CBN_SELCHANGE);
  // Done again after the dialog has handled the choice, so the edit ends with the whole entry,
  // selected, even if the dialog put another text there.
  if (HWND edit = EditChild(*c)) {
    (void)SendMessageA(edit, WM_SETTEXT, 0, (LPARAM)Latin(m->entries[index]).c_str());  // as in the combo
    (void)SendMessageA(edit, EM_SETSEL, 0, -1);
  }
  (void)SendMessageA(window, WM_COMMAND, MAKEWPARAM((WORD)item, CBN_SELCHANGE), (LPARAM)window);  // reflected
}

void TypeCharacters(const std::string& characters) {
  for (char ch : characters) {
    // Asked anew for each character, since the handling of one may move the focus; the rest then
    // goes to the new window.
    HWND focus = GetFocus();
    if (!IsNativeWindow(focus)) {
      RecordMisuse("typing with the focus in no window of a dialog");
      return;
    }
    (void)SendMessageA(focus, WM_CHAR, (WPARAM)(uint8_t)ch, 1);  // typing answers nothing
  }
}

void FocusItemWindow(HostDialog dialog, int16_t item) {
  // Dialog 0 or an item without a window is a normal case here and sends the focus back to the
  // current document's window, or to the main window when there is none.
  HWND w = dialog ? TextWindowOf(dialog, item) : nullptr;
  if (w) {
    (void)SetFocus(w);
    return;
  }
  int16_t docWindow = HostGetCurrentDocWindow();
  (void)SetFocus(docWindow ? DocumentWindow(docWindow) : MainWindow());
}

void FocusItem(HostDialog dialog, int16_t item) {
  HWND w = TextWindowOf(dialog, item);
  // Unlike FocusItemWindow, a missing window is a misuse here, and SetFocus is then called with
  // null.
  if (!w) RecordMisuse("focus to item " + std::to_string(item) + ", which has no window");
  (void)SetFocus(w);
}

void SetDocumentNotReady(int16_t docId, bool notReady) {
  if (notReady) gNotReady.insert(docId);
  else gNotReady.erase(docId);
}
// The first change of a document creates its count at 0 and raises it to 1.
void NoteDocumentChanged(HostDocument document) { gChangeCounts[document]++; }
void SetApplicationQuitting(bool quitting) { gQuitting = quitting; }
int DialogFlushes(HostDialog dialog) {
  auto it = gFlushes.find(dialog);
  return it == gFlushes.end() ? 0 : it->second;
}

// Clears the records and flags without destroying the native windows themselves.
void ResetDialogWindows() {
  gDialogWindows.clear();
  gControls.clear();
  gNotReady.clear();
  gChangeCounts.clear();
  gFlushes.clear();
  gQuitting = false;
  gNextIsPalette = false;
}

// ---- host operations -------------------------------------------------------

HostNativeWindow HostGetDialogWindow(HostDialog dialog) { return DialogWindowOf(dialog); }

// Moves the focus to the next field that takes text, in the resource's order and round to the
// first after the last. Code 4 is the one accepted; value is not looked at.
OSErr HostMoveDialogFocus(int16_t code, int32_t value) {
  constexpr int16_t kNextTextField = 4;
  auto d = gDialogWindows.find(DialogForCalls());
  if (code != kNextTextField || d == gDialogWindows.end()) {
    RecordMisuse("HostMoveDialogFocus with code " + std::to_string(code) + " or no current dialog");
    return kParamErr;
  }
  std::vector<int16_t> fields;
  for (int16_t item : d->second.order) {
    int16_t kind = d->second.kinds[item];
    DialogItemModel* m = DialogItem(d->first, item);
    // Popups are left out because they have no edit, and disabled or hidden fields are passed
    // over.
    if ((kind == vyres::kItemCombo || IsEditKind(kind)) && m && m->state == ITEMSTATE_ENABLED)
      fields.push_back(item);
  }
  // A dialog without such a field is no error: the focus stays where it is.
  if (fields.empty()) return 0;
  HWND focus = GetFocus();
  // Stays 0 when the focus is in none of the fields, so the first one gets it. With fields 3, 5
  // and 8, focus on 5 gives 8, and focus on 8 gives (2 + 1) % 3 = 0, which is 3.
  size_t next = 0;
  for (size_t i = 0; i < fields.size(); i++)
    if (TextWindowOf(d->first, fields[i]) == focus) next = (i + 1) % fields.size();
  // Through the host's own focus, which the plug-in's calls set too.
  return HostSetKeyboardFocus(-1, fields[next], 0);
}

HostDialog HostGetCurrentDialog() { return DialogForCalls(); }
void HostSetCurrentDialog(HostDialog dialog) { SetCurrentDialog(dialog); }
// A flush is only counted, for DialogFlushes to report; nothing is redrawn.
void HostFlushDialog(HostDialog dialog) { gFlushes[dialog]++; }
int16_t HostGetAppFlag() { return gQuitting ? 1 : 0; }
int16_t HostGetDocumentFlag(int16_t docId) { return gNotReady.count(docId) ? 1 : 0; }

OSErr HostGetChangeCount(HostDocument document, int32_t* outCount) {
  // An unknown document is refused before the count is read, so no entry is made for it; a known
  // one that has not changed answers 0.
  if (!doc::DocumentFor(document, "change count") || !outCount) return kParamErr;
  *outCount = gChangeCounts[document];
  return 0;
}

}  // namespace vyhost
