// The Windows services of the plug-in (see the header).
//
// File-type filter record, handed to the host's file dialogs through a
// 16-byte holder whose first word points to it:
//   0   64  prompt, zero-terminated Windows Latin (cut to 63 bytes)
//   64  2   i16 number of type codes (at most kFileFilterCapacity)
//   68  4   "TEXT"
//   72  2   i16 the file-dialog value of the activation record
//   76  4   0
//   80  4   0
//   84  4n  type codes: up to three extension characters, the first in the
//           lowest byte; 42 ('*') for all files
#include "support/windows_services.h"

#include <cstdio>
#include <cstring>

#include "host6/host6_strings.h"
#include "support/host_interface.h"
#include "support/host_strings.h"
#include "support/own_resources.h"
#include "support/record.h"

// Holds the plug-in's module and resource-file state and wraps the Windows and host calls for
// redrawing, menus, colours, version texts, file filters and bitmap pictures. DllMainAttach has to
// run before InitInterfaceGlobals, which registers the own resources under the instance stored
// there; DisposeInterfaceGlobals closes and releases what was opened. Texts start as C strings and
// become length-prefixed bytes for host 6, or UChar text and host strings otherwise. A picture
// record passes from LoadPictureResource through DrawPictureTransparent to DisposePictureResource.
// The file filter and the colour prompt live in static buffers, so each new call overwrites the
// previous contents.
HINSTANCE gModuleInstance = nullptr;
// Zero while nothing is registered, which is what DisposeInterfaceGlobals tests before releasing.
HostOwnResources gOwnResources = 0;
int16_t gPrefsResFile = 0;
// Taken from the activation record, not opened here, and therefore not closed by
// DisposeInterfaceGlobals. Zero means there is no file to chain.
int16_t gPluginResFile = 0;
void* gMainWindow = nullptr;
uint8_t gFileTypeFilter[kFileFilterSize];

namespace {

constexpr int16_t kMiscTextsList = 29560;
// Here the first letter is in the highest byte; the type codes below have it in the lowest.
constexpr uint32_t kTypeText = 0x54584554;  // "TEXT"
// The code ParseFileTypeList yields for "txt": 0x74 | 0x78 << 8 | 0x74 << 16.
constexpr uint32_t kTypeCodeTxt = 0x00747874;
constexpr int kPromptSize = 64;
// A prompt from a string resource keeps at most this many characters (the
// host-7 dialogs show fewer).
constexpr int kResourcePromptChars = 59;
constexpr int kResourcePromptChars7 = 29;
constexpr int kTypeBitmap = 2;

int16_t gFileDialogValue = 0;
uint8_t gFilterHolder[16];
// Static, so colours the user mixes stay available the next time the dialog opens; they all start
// out black.
COLORREF gCustomColors[16];
char gColorPrompt[256];

// Picture record (a host handle): bitmap resource handle, palette.
constexpr int kPictureResource = 0;
// The resource handle fills the first 4 bytes; starting at 8 leaves room for a pointer of up to 8
// bytes within the 16-byte record.
constexpr int kPicturePalette = 8;
constexpr int kPictureRecordSize = 16;

// The dot counts as a type character, so "tar.gz" is read as one run and gives the code for "tar".
bool IsTypeChar(char c) { return c == '*' || c == '.' || IsCharAlphaNumericA(c); }

// Entries in a DIB's colour table: biClrUsed when set, else 2^bits (none
// above 8 bits); never more than 256.
uint32_t ColorTableEntries(const uint8_t* header) {
  uint16_t bits = RecGetU16(header, 14);
  if (bits > 8) return 0;
  uint32_t used = RecGetU32(header, 32);
  uint32_t full = 1u << bits;
  // With 8 bits, a count of 20 gives 20 entries, while 0 or 300 gives the full 256. The cap keeps
  // later copies within their 256-entry buffers.
  return used && used < full ? used : full;
}

}  // namespace

// Reason 1 is the process attach; for other reasons nothing changes and the call still reports
// success.
BOOL DllMainAttach(HINSTANCE instance, DWORD reason, void* reserved) {
  if (reason == 1) {
    gModuleInstance = instance;
    int32_t size = 0;
    const uint8_t* container = GetOwnResourceContainer(&size);
    VyBindModuleResources(instance, container, (DWORD)size);
  }
  return 1;
}

// Returns 0 only when the own resources can't be registered; without a preferences file the
// plug-in still starts. A null activation record, or one without resource values, leaves both
// values zero.
int16_t InitInterfaceGlobals(const HostActivationRecord* activation) {
  gPluginResFile = activation && activation->resourceValues ? (int16_t)activation->resourceValues[0] : 0;
  gFileDialogValue = activation && activation->resourceValues ? (int16_t)activation->resourceValues[1] : 0;
  gMainWindow = HostGetMainWindow();
  // The preferences file is "not open" until it opens: the host's own
  // resource file never stands in for it, so settings are never written
  // into an installed file.
  gPrefsResFile = 0;
  int16_t remembered = HostGetCurResFile();
  int16_t prefs = 0;
#if VY_HOST == 6
  // Host 6 takes the name length-prefixed.
  uint8_t name[kCountedSize];
  (void)SetCountedFromText(name, 0, 12, "Velarion.prf");  // always 0
  // Success alone isn't enough: the number must be positive and must not be that of the host's own
  // file.
  if (Host6OpenResFileByName(name, 2, 3, &prefs) == 0 && prefs > 0 && prefs != HostGetHostResFile())
    gPrefsResFile = prefs;
#else
  HostString name = 0;
  if (NewHostStringOfUText(UTEXT("Velarion.prf"), &name) == 0) {
    if (HostOpenResFileByName(name, 2, 3, &prefs) == 0 && prefs > 0 &&
        prefs != HostGetHostResFile())
      gPrefsResFile = prefs;
    HostDisposeString(name);
  }
#endif
  // Makes the file that was current on entry current again, whatever the attempt to open the
  // preferences did.
  HostUseResFile(remembered);
  // Must come before the chaining below, which needs the reference stored here.
  if (HostRegisterOwnResources(gModuleInstance, 1, &gOwnResources) != 0) return 0;
  // Unchained, lookups still find the own resources; only the file's go.
  if (gPluginResFile) (void)HostChainResFile(gOwnResources, gPluginResFile);
  return 1;
}

// Each reference is zeroed once it is given up, so a second call does nothing.
void DisposeInterfaceGlobals(void) {
  if (gPrefsResFile > 0 && gPrefsResFile != HostGetHostResFile()) HostCloseResFile(gPrefsResFile, 2);
  gPrefsResFile = 0;
  if (gOwnResources) HostReleaseOwnResources(gOwnResources);
  gOwnResources = 0;
}

// Falls back to the plug-in's file when preferences are asked for but not open. The choice stays
// in force afterwards, so a caller that needs the earlier file has to restore it.
void UsePrefsOrOwnResFile(int16_t usePrefs) {
  HostUseResFile(usePrefs && gPrefsResFile > 0 ? gPrefsResFile : gPluginResFile);
}

// The null rectangle and region select the whole window. It is only marked as invalid; painting
// follows when the window handles its paint message.
void RedrawDocWindow(int32_t docWindow, int16_t withChildren) {
  RedrawWindow((HWND)HostGetDocWindowHandle(docWindow), nullptr, nullptr,
               RDW_INVALIDATE | (withChildren ? RDW_ALLCHILDREN : 0));
}

// Pair it with ResumeWindowRedraw. WM_SETREDRAW sets a flag and keeps no count, so one resume ends
// several suspends.
void SuspendWindowRedraw(int32_t docWindow) {
  SendMessageA((HWND)HostGetDocWindowHandle(docWindow), WM_SETREDRAW, 0, 0);
}

void ResumeWindowRedraw(int32_t docWindow) {
  SendMessageA((HWND)HostGetDocWindowHandle(docWindow), WM_SETREDRAW, 1, 0);
  // What changed while drawing was off never reached the screen, so the window and its children
  // are invalidated, after the flag is on again.
  RedrawDocWindow(docWindow, 1);
}

// A bracket the host refuses only leaves the operation's steps unbracketed.
void BeginHostOperation(void) { (void)HostOpenOperationBracket(0, 0, 0); }
void EndHostOperation(void) { (void)HostCloseOperationBracket(); }

// Both texts are emptied first, so each early return leaves them readable. The result is 1 once
// the version block has been read, even if single values are missing. Non-null buffers need room
// for 256 units.
int16_t GetVersionStrings(UChar* outVersion, UChar* outDescription) {
  if (outVersion) outVersion[0] = 0;
  if (outDescription) outDescription[0] = 0;
  char fileName[MAX_PATH + 1];
  DWORD n = GetModuleFileNameA(gModuleInstance, fileName, MAX_PATH);
  // A length that reaches the limit means the path was cut, and a cut path can't be used to find
  // the file.
  if (n == 0 || n >= MAX_PATH) return 0;
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(fileName, &handle);
  if (size == 0) return 0;
  void* block = HostNewPointer((int32_t)size);
  if (!block) return 0;
  int16_t result = 0;
  if (GetFileVersionInfoA(fileName, handle, size, block)) {
    void* value = nullptr;
    UINT length = 0;
    VerQueryValueA(block, "\\VarFileInfo\\Translation", &value, &length);
    // A missing or unterminated value reads as empty.
    auto text = [&](const char* key) -> const char* {
      void* v = nullptr;
      UINT len = 0;
      // The length includes the terminating zero, so the last character must be zero before the
      // value can be used as a C string.
      if (!VerQueryValueA(block, key, &v, &len) || len == 0 || ((const char*)v)[len - 1] != 0)
        return "";
      return (const char*)v;
    };
    const char* version = text("\\StringFileInfo\\04090000\\FileVersion");
    // Version texts are cut to their 256 units.
    if (outVersion) (void)UStrFromCString(outVersion, 256, version);
    if (outDescription) {
      char joined[256];
      // Cut to 255 characters. Missing parts leave their separators, so three empty values give
      // two spaces.
      std::snprintf(joined, sizeof joined, "%s %s %s",
                    text("\\StringFileInfo\\04090000\\FileDescription"), version,
                    text("\\StringFileInfo\\04090000\\LegalCopyright"));
      (void)UStrFromCString(outDescription, 256, joined);
    }
    result = 1;
  }
  // Freed only now because the texts point into the block until they have been converted.
  HostDisposePointer(block);
  return result;
}

// Builds a host menu from the first popup of winMenu: the popup's caption becomes the title, and
// its entries are appended in order. outIds needs room for one id per entry. Returns 0, 12 when
// there is no popup, or the first host error, after which *outMenu may already hold a partly
// filled menu. winMenu is left for the caller to destroy.
int16_t CreateHostMenuFromWinMenu(HostMenu* outMenu, int16_t* outIds, MenuTitleOut outTitle,
                                  HMENU winMenu) {
  *outMenu = 0;
  if (outTitle) *outTitle = 0;
  HMENU popup = GetSubMenu(winMenu, 0);
  if (!popup) return 12;
  char text[256];
  if (GetMenuStringA(winMenu, 0, text, 255, MF_BYPOSITION) <= 0) text[0] = 0;
#if VY_HOST == 6
  uint8_t counted[kCountedSize];
  (void)SetCountedFromText(counted, 0, (int32_t)std::strlen(text), text);  // always 0
  OSErr err = Host6NewMenu(counted, outMenu);
  if (!err && outTitle) std::memcpy(outTitle, counted, kCountedSize);
#else
  HostString title = 0;
  UChar utext[256];
  (void)UStrFromCString(utext, 256, text);  // at most 255 bytes were fetched
  OSErr err = NewHostStringOfUText(utext, &title);
  if (err) return err;
  err = HostNewMenu(title, outMenu);
  if (!err && outTitle) err = HostCopyString(title, outTitle);
  // The title string is released here whether or not the menu was made, since both its uses are
  // over.
  HostDisposeString(title);
#endif
  int count = GetMenuItemCount(popup);
  for (int i = 0; !err && i < count; i++) {
    int16_t id = 0;
    err = HostNewMenuCommandId(&id);
    if (err) break;
    // Stored before the separator test, so separators use up an id as well and outIds[i] matches
    // position i in the popup.
    outIds[i] = id;
    if (GetMenuState(popup, (UINT)i, MF_BYPOSITION) & MF_SEPARATOR) {
      err = HostAppendMenuSeparator(*outMenu, id);
      continue;
    }
    if (GetMenuStringA(popup, (UINT)i, text, 255, MF_BYPOSITION) <= 0) text[0] = 0;
#if VY_HOST == 6
    (void)SetCountedFromText(counted, 0, (int32_t)std::strlen(text), text);  // always 0
    err = Host6AppendMenuItem(*outMenu, counted, id);
#else
    (void)UStrFromCString(utext, 256, text);
    HostString item = 0;
    err = NewHostStringOfUText(utext, &item);
    if (err) break;
    err = HostAppendMenuItem(*outMenu, item, id);
    HostDisposeString(item);
#endif
  }
  return err;
}

// Moves each 8-bit channel into the high byte of a 16-bit one: 0x000080FF becomes 0xFF00, 0x8000,
// 0. Full intensity is thus 0xFF00, and PickColor's shift by 8 recovers the same byte.
void ColorRefToRGB(COLORREF color, uint16_t* outRGB) {
  if (!outRGB) return;
  outRGB[0] = (uint16_t)((color & 0xFF) << 8);
  outRGB[1] = (uint16_t)(((color >> 8) & 0xFF) << 8);
  outRGB[2] = (uint16_t)(((color >> 16) & 0xFF) << 8);
}

UINT_PTR ColorDialogHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const CHOOSECOLORA* choose = (const CHOOSECOLORA*)lParam;
    // lParam points to the CHOOSECOLORA only in this message, so the prompt that PickColor put
    // into lCustData is set as the title here.
    if (choose && choose->lCustData) SetWindowTextA(window, (LPCSTR)choose->lCustData);
    HostPlaceColorDialog(window);
  }
  // Zero lets the dialog go on with its own handling of the message.
  return 0;
}

// Returns true only for a new colour; on cancel, failure or an unchanged choice outRGB isn't
// written.
bool PickColor(const uint16_t* rgb, const char* prompt, uint16_t* outRGB) {
  COLORREF initial = (COLORREF)(rgb[0] >> 8) | ((COLORREF)(rgb[1] >> 8) << 8) |
                     ((COLORREF)(rgb[2] >> 8) << 16);
  std::snprintf(gColorPrompt, sizeof gColorPrompt, "%s", prompt ? prompt : "");
  CHOOSECOLORA choose;
  std::memset(&choose, 0, sizeof choose);
  choose.lStructSize = sizeof choose;
  choose.hwndOwner = GetActiveWindow();
  choose.rgbResult = initial;
  choose.lpCustColors = gCustomColors;
  choose.Flags = CC_RGBINIT | CC_ENABLEHOOK;
  choose.lCustData = (LPARAM)gColorPrompt;
  choose.lpfnHook = ColorDialogHook;
  if (!ChooseColorA(&choose)) return false;
  // Only the high bytes are compared, so confirming the same colour keeps the caller's finer
  // value: 0x12FF is not rounded to 0x1200.
  if ((choose.rgbResult & 0xFFFFFF) == initial) return false;
  ColorRefToRGB(choose.rgbResult, outRGB);
  return true;
}

// Turns a pattern list into type codes and returns how many were stored, at most capacity; a null
// list gives 0. "*.txt;*.c" becomes 0x00747874 and 0x00000063. Letter case is kept.
int16_t ParseFileTypeList(const char* list, uint32_t* outCodes, int16_t capacity) {
  int16_t n = 0;
  const char* p = list;
  while (p && *p && n < capacity) {
    while (*p && !IsTypeChar(*p)) p++;
    if (!*p) break;
    // A star standing alone means all files. "*.*" reaches the same 42 below: the first star and
    // the dot are skipped, and the second star is read as the extension.
    if (*p == '*' && (p[1] == 0 || p[1] == ';')) {
      outCodes[n++] = 42;
      p++;
      continue;
    }
    if (*p == '*') p++;
    if (*p == '.') p++;
    uint32_t code = 0;
    int k = 0;
    // "jpeg" stores j, p and e as 0x0065706A; k stops at 3, so the last letter is passed over
    // without being added.
    for (; *p && IsTypeChar(*p); p++)
      if (k < 3) code |= (uint32_t)(uint8_t)*p << (8 * k++);
    // What follows the third character up to ';' belongs to the same
    // extension, so a long one gives one code of its first three.
    while (*p && *p != ';') p++;
    // A pattern such as "*." has no extension characters and adds no entry.
    if (code) outCodes[n++] = code;
  }
  return n;
}

// Fills the static record and returns its holder, valid until the next call. A positive entry
// number selects a resource string in place of the text argument. The extra types follow the
// parsed ones until the record is full.
void* SetupFileTypeFilter(int16_t listEntry, const char* listText, int16_t promptEntry,
                          const char* promptText, int16_t extraCount, const uint32_t* extraTypes) {
  uint8_t* f = gFileTypeFilter;
  std::memset(f, 0, sizeof gFileTypeFilter);
  char text[256];
  if (promptEntry > 0) {
    LoadStrqCString(text, kMiscTextsList, promptEntry);
    text[kHostVersion == 7 ? kResourcePromptChars7 : kResourcePromptChars] = 0;
  } else {
    std::snprintf(text, sizeof text, "%s", promptText ? promptText : "");
  }
  size_t promptLength = std::strlen(text);
  // At most 63 bytes are copied into the zeroed field, so its last byte remains the terminator.
  if (promptLength > kPromptSize - 1) promptLength = kPromptSize - 1;
  std::memcpy(f, text, promptLength);
  RecPutU32(f, 68, kTypeText);
  RecPutI16(f, 72, gFileDialogValue);
  uint32_t codes[kFileFilterCapacity];
  const char* list = listText;
  if (listEntry > 0) {
    // Static because list still points to it after this block has ended.
    static char listScratch[256];
    LoadStrqCString(listScratch, kMiscTextsList, listEntry);
    list = listScratch;
  }
  int16_t n = ParseFileTypeList(list, codes, kFileFilterCapacity);
  // Extra types given as "TEXT" are stored as the "txt" extension, the form the other codes have.
  for (int16_t i = 0; i < extraCount && extraTypes && n < kFileFilterCapacity; i++)
    codes[n++] = extraTypes[i] == kTypeText ? kTypeCodeTxt : extraTypes[i];
  for (int16_t i = 0; i < n; i++) RecPutU32(f, 84 + 4 * i, codes[i]);
  RecPutI16(f, 64, n);
  std::memset(gFilterHolder, 0, sizeof gFilterHolder);
  uintptr_t address = (uintptr_t)gFileTypeFilter;
  static_assert(sizeof(uintptr_t) <= 8);
  // The holder's first word points to the record (a native pointer here).
  std::memcpy(gFilterHolder, &address, sizeof address);
  return gFilterHolder;
}

// Loads a bitmap and returns a record that the caller gives back through DisposePictureResource.
// On failure the result is 0 and the width and height aren't written.
HostHandle LoadPictureResource(int16_t bitmapId, int16_t* outWidth, int16_t* outHeight) {
  HostHandle resource = HostGetResource(kTypeBitmap, bitmapId);
  if (!resource) return 0;
  HostHandle record = HostNewZeroedHandle(kPictureRecordSize);
  if (!record) {
    HostReleaseResource(resource);
    return 0;
  }
  // From here on the handle no longer belongs to the resource file, so later clean-up uses
  // HostDisposeHandle where the failure above used HostReleaseResource.
  HostDetachResource(resource);
  int32_t size = HostGetHandleSize(resource);
  const uint8_t* dib = (const uint8_t*)HostLockHandle(resource);
  // Only the 40-byte header is accepted, because the colour table is read at offset 40 from here
  // on.
  if (size < 40 || RecGetU32(dib, 0) != 40) {
    HostUnlockHandle(resource);
    HostDisposeHandle(resource);
    HostDisposeHandle(record);
    return 0;
  }
  HPALETTE palette = nullptr;
  uint32_t entries = ColorTableEntries(dib);
  HDC screen = GetDC(nullptr);
  // A palette is needed only for 8-bit pictures on a palette display, and only if the data holds
  // the whole table: 256 entries take 40 + 1024 = 1064 bytes. Otherwise the record keeps a null
  // palette.
  if (RecGetU16(dib, 14) == 8 && size >= (int32_t)(40 + entries * 4) &&
      (GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE)) {
    // Zeroed, so palette slots beyond the picture's own entries are black.
    uint8_t bytes[4 + 256 * 4] = {};
    LOGPALETTE* logical = (LOGPALETTE*)bytes;
    logical->palVersion = 0x300;
    logical->palNumEntries = 256;
    for (uint32_t i = 0; i < entries; i++) {
      // The bitmap stores blue first and the palette wants red first, hence the offsets 2, 1, 0.
      logical->palPalEntry[i].peRed = dib[40 + 4 * i + 2];
      logical->palPalEntry[i].peGreen = dib[40 + 4 * i + 1];
      logical->palPalEntry[i].peBlue = dib[40 + 4 * i];
    }
    palette = CreatePalette(logical);
  }
  ReleaseDC(nullptr, screen);
  if (outWidth) *outWidth = (int16_t)RecGetI32(dib, 4);
  if (outHeight) *outHeight = (int16_t)RecGetI32(dib, 8);
  HostUnlockHandle(resource);
  uint8_t* r = (uint8_t*)HostGetHandlePointer(record);
  RecPutU32(r, kPictureResource, resource);
  uintptr_t p = (uintptr_t)palette;
  std::memcpy(r + kPicturePalette, &p, sizeof p);
  return record;
}

// Null is accepted. Both fields are read out before the record that holds them is disposed of.
void DisposePictureResource(HostHandle picture) {
  if (!picture) return;
  const uint8_t* r = (const uint8_t*)HostGetHandlePointer(picture);
  HostHandle resource = RecGetU32(r, kPictureResource);
  uintptr_t p;
  std::memcpy(&p, r + kPicturePalette, sizeof p);
  if (p) DeleteObject((HGDIOBJ)p);
  HostDisposeHandle(resource);
  HostDisposeHandle(picture);
}

// Draws in two passes, AND then OR. For a destination d, a pixel of colour c ends as (d & c) | c =
// c. A pixel of the white transparent entry ends as (d & white) | black = d, so the background
// shows through. Without a colour table both passes use the same colours and the picture is
// opaque. The picture must be a live record from LoadPictureResource.
void DrawPictureTransparent(HDC dc, int32_t x, int32_t y, HostHandle picture) {
  const uint8_t* r = (const uint8_t*)HostGetHandlePointer(picture);
  HostHandle resource = RecGetU32(r, kPictureResource);
  uintptr_t p;
  std::memcpy(&p, r + kPicturePalette, sizeof p);
  HPALETTE previous = nullptr;
  if (p) {
    previous = SelectPalette(dc, (HPALETTE)p, 0);
    RealizePalette(dc);
  }
  const uint8_t* dib = (const uint8_t*)HostLockHandle(resource);
  int32_t width = RecGetI32(dib, 4), height = RecGetI32(dib, 8);
  // A negative height marks rows stored from the top; -32 gives 32 rows, while the header keeps
  // the sign that tells the order.
  int32_t rows = height < 0 ? -height : height;
  uint32_t entries = ColorTableEntries(dib);
  // The pixels follow the table: with 16 entries they begin at 40 + 64 = 104.
  const uint8_t* bits = dib + 40 + entries * 4;
  StretchDIBits(dc, x, y, width, rows, 0, 0, width, rows, bits, (const BITMAPINFO*)dib,
                DIB_RGB_COLORS, SRCAND);
  // The second pass paints with the transparent colour turned black: the
  // first entry when it is white, else the last one.
  uint8_t copy[40 + 256 * 4];
  // Only the header and table are copied, so the locked resource stays unchanged and both passes
  // share its pixels.
  std::memcpy(copy, dib, 40 + entries * 4);
  if (entries) {
    // The mask drops the reserved fourth byte, which is not part of the colour.
    uint32_t first = RecGetU32(copy, 40) & 0xFFFFFF;
    uint32_t transparent = first == 0xFFFFFF ? 0 : entries - 1;
    RecPutU32(copy, 40 + 4 * transparent, 0);
  }
  StretchDIBits(dc, x, y, width, rows, 0, 0, width, rows, bits, (const BITMAPINFO*)copy,
                DIB_RGB_COLORS, SRCPAINT);
  HostUnlockHandle(resource);
  // Takes the picture's palette out of the context, so that DisposePictureResource can delete it
  // later.
  if (p) SelectPalette(dc, previous, 0);
}

// Adds up the keys held at the moment of the call: 4 for Shift, 8 for Control, 0x20 for Alt, so
// Shift with Alt gives 0x24. The 0x8000 bit means the key is down now.
int16_t GetModifierKeys(void) {
  int16_t keys = 0;
  if (GetAsyncKeyState(VK_SHIFT) & 0x8000) keys |= 4;
  if (GetAsyncKeyState(VK_CONTROL) & 0x8000) keys |= 8;
  if (GetAsyncKeyState(VK_MENU) & 0x8000) keys |= 0x20;
  return keys;
}
