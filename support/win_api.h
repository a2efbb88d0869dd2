// The Windows services the plug-in calls, declared with the names and
// signatures it uses. On these machines the stand-in (host/win) provides
// them; WCHAR is a 16-bit unit.
#pragma once
#include <cstddef>
#include <cstdint>

// Gives the plug-in compile-time access to the Windows calls it makes: base types of fixed width
// first, then handles, structures, constants and the C prototypes that tie them together. Data
// travels through opaque handles that one call returns and another takes back, and through
// structures whose field order both sides must share. The only code that runs here is a handful of
// inline helpers that test an HRESULT or split and join 16-bit halves. Failure is signalled in
// several ways, such as a zero BOOL, a null or invalid handle or a negative HRESULT, so the return
// type decides which test a caller needs.
typedef int32_t BOOL;
// Not unsigned long, which is 64 bits wide on many non-Windows systems and would shift the fields
// of structures such as BITMAPINFOHEADER.
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef uint8_t BYTE;
// char16_t rather than wchar_t, which often takes four bytes outside Windows; u"..." literals have
// this type.
typedef char16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef intptr_t LRESULT;
// As wide as a pointer, like LPARAM and LRESULT, because messages carry addresses in them.
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
// Red sits in the lowest byte, then green, then blue: red 255, green 128, blue 0 is 0x000080FF.
// RGBQUAD stores its bytes in the opposite order.
typedef uint32_t COLORREF;
typedef void* LPVOID;

extern "C" {

// Lower-cases a string in place; a pointer value below 0x10000 stands for a
// single character, whose lower case is returned the same way.
LPWSTR CharLowerW(LPWSTR text);

}

// ---- handles, results, errors ---------------------------------------------
typedef void* HANDLE;
typedef HANDLE HMODULE;
typedef HANDLE HWND;
typedef int32_t HRESULT;
typedef const WCHAR* LPCOLESTR;

// All bits set, and so different from null: a failed FindFirstFileA has to be compared with this
// value, not with nullptr.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
// Counts the terminating zero, so a buffer of this size holds a path of at most 259 characters.
constexpr int MAX_PATH = 260;

constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;

// ---- files and folders -------------------------------------------------------
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
// Attributes are bits to test with &. INVALID_FILE_ATTRIBUTES has this bit set too, so rule that
// value out before asking whether a path is a folder.
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;

// One 64-bit time in two halves: (high << 32) | low. The struct is only 4-byte aligned, so build
// the value by shifting instead of casting the pointer.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  // Upper half of the file size; with 1 here and 0 in nFileSizeLow the file has 4294967296 bytes.
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  char cFileName[MAX_PATH];
  char cAlternateFileName[14];
};

constexpr UINT CP_ACP = 0;

// ---- the shell-link object ---------------------------------------------------
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
typedef GUID CLSID;
typedef GUID IID;
typedef const GUID& REFCLSID;
typedef const GUID& REFIID;

constexpr HRESULT S_OK = 0;
// A success code that isn't zero: SUCCEEDED accepts it, while a comparison with S_OK does not.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = (HRESULT)0x80004002;
constexpr HRESULT E_POINTER = (HRESULT)0x80004003;
constexpr HRESULT E_FAIL = (HRESULT)0x80004005;
// Wraps a Win32 error: the low 16 bits, 0x57, are 87, which is ERROR_INVALID_PARAMETER. The cast
// makes the value negative, which is what FAILED tests.
constexpr HRESULT E_INVALIDARG = (HRESULT)0x80070057;
constexpr HRESULT CLASS_E_NOAGGREGATION = (HRESULT)0x80040110;
constexpr HRESULT REGDB_E_CLASSNOTREG = (HRESULT)0x80040154;
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD STGM_READ = 0x0;
constexpr DWORD SLR_NO_UI = 0x1;
constexpr DWORD SLR_ANY_MATCH = 0x2;
constexpr DWORD SLGP_UNCPRIORITY = 0x2;

// Objects are counted: a reference received through QueryInterface or CoCreateInstance is given
// back with Release, never with delete. The order of the virtual functions fixes their slots, so
// inserting or moving one breaks objects built with the old order.
class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
};

// Load comes directly after the three inherited functions, so caller and object must both be built
// against this declaration.
class IPersistFile : public IUnknown {
 public:
  virtual HRESULT Load(LPCOLESTR fileName, DWORD mode) = 0;
};

class IShellLinkA : public IUnknown {
 public:
  virtual HRESULT GetPath(LPSTR file, int room, WIN32_FIND_DATAA* findData, DWORD flags) = 0;
  virtual HRESULT Resolve(HWND owner, DWORD flags) = 0;
};

extern const CLSID CLSID_ShellLink;
extern const IID IID_IUnknown;
extern const IID IID_IShellLinkA;
extern const IID IID_IPersistFile;

extern "C" {

// Read it straight after the failing call, before any clean-up, since later calls may replace the
// value.
DWORD GetLastError(void);

DWORD GetFileAttributesA(LPCSTR path);
// The private temporary folder, ending in "\"; the length, or the room needed.
DWORD GetTempPathA(DWORD room, LPSTR out);
// The host application's executable for a null module.
DWORD GetModuleFileNameA(HMODULE module, LPSTR out, DWORD room);
// The first match is already in the result when this returns, so process it before calling
// FindNextFileA. End the search with FindClose.
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* out);
// Zero means either the end or an error; GetLastError gives ERROR_NO_MORE_FILES for the end.
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* out);
BOOL FindClose(HANDLE search);
DWORD GetCurrentDirectoryA(DWORD room, LPSTR out);
BOOL SetCurrentDirectoryA(LPCSTR path);
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR out, DWORD room);
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int count, LPWSTR out, int room);

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out);

}

typedef HANDLE HINSTANCE;
// A pointer to its own incomplete struct, so the compiler rejects a menu where a device context is
// expected. HPALETTE and HFONT still convert to HGDIOBJ unaided, as that is void*.
typedef struct VyMenu__* HMENU;
typedef struct VyDeviceContext__* HDC;
typedef struct VyPalette__* HPALETTE;
typedef void* HGDIOBJ;
typedef struct VyFont__* HFONT;
typedef int16_t SHORT;
typedef uintptr_t UINT_PTR;

// Puts a 16-bit number where a name pointer is expected; the result is never an address to read
// from. The WORD cast drops higher bits, so -1 becomes 65535.
#define MAKEINTRESOURCEA(id) ((LPCSTR)(uintptr_t)(WORD)(id))

struct RECT {
  LONG left, top, right, bottom;
};

// Window messages and redraw flags.
constexpr UINT WM_SETREDRAW = 0x000B;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT RDW_INVALIDATE = 0x0001;
constexpr UINT RDW_ALLCHILDREN = 0x0080;

// Menus.
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_SEPARATOR = 0x0800;

// Keys.
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;

// The colour chooser.
typedef UINT_PTR (*LPCCHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
struct CHOOSECOLORA {
  DWORD lStructSize;
  HWND hwndOwner;
  HWND hInstance;
  // Both input and output: with CC_RGBINIT it is the colour first shown, and afterwards it holds
  // the user's choice.
  COLORREF rgbResult;
  COLORREF* lpCustColors;
  DWORD Flags;
  LPARAM lCustData;
  LPCCHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
};
constexpr DWORD CC_RGBINIT = 0x0001;
constexpr DWORD CC_ENABLEHOOK = 0x0010;

// Drawing: palettes, device capabilities and device-independent bitmaps.
struct PALETTEENTRY {
  BYTE peRed, peGreen, peBlue, peFlags;
};
struct LOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  // Stands for palNumEntries entries, so allocate by hand: 256 of them need 4 + 256 * 4 = 1028
  // bytes.
  PALETTEENTRY palPalEntry[1];
};
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
// Pictures are read by byte offset (width at 4, height at 8, bit count at 14, colours used at 32),
// and their colour table is expected at 40.
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");
struct RGBQUAD {
  BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};
constexpr int RASTERCAPS = 38;
constexpr int RC_PALETTE = 0x0100;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr DWORD SRCCOPY = 0x00CC0020;
// Destination AND source: white source pixels leave the destination as it is, black ones clear it.
constexpr DWORD SRCAND = 0x008800C6;
// Destination OR source: here black pixels are the ones that leave the destination unchanged.
constexpr DWORD SRCPAINT = 0x00EE0086;

extern "C" {

// ---- modules and their version information ---------------------------------
// The one call without a Windows counterpart: a Windows loader finds a
// module's resources in its image, while here they are compiled into the
// plug-in as one container, which it binds to its instance on attach.
BOOL VyBindModuleResources(HINSTANCE instance, const void* container, DWORD size);
// Likewise: the instance of the module being loaded, which a Windows loader
// hands the module's entry point (null when none is being loaded).
HINSTANCE VyLoadingModuleInstance(void);
DWORD GetFileVersionInfoSizeA(LPCSTR fileName, DWORD* outHandle);
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD size, LPVOID data);
// The result points into the block, so it is valid only until the block is freed.
BOOL VerQueryValueA(const void* block, LPCSTR subBlock, LPVOID* outBuffer, UINT* outLength);

// ---- windows, messages, keys, characters -------------------------------------
BOOL RedrawWindow(HWND window, const RECT* update, void* region, UINT flags);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Returns before the message is handled, so don't pass the address of a local variable;
// SendMessageA waits for the answer.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
HWND GetActiveWindow(void);
BOOL SetWindowTextA(HWND window, LPCSTR text);
SHORT GetAsyncKeyState(int virtualKey);
BOOL IsCharAlphaNumericA(char c);
BOOL ChooseColorA(CHOOSECOLORA* choose);

// ---- native windows: procedures, subclassing, properties ------------------
typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef intptr_t LONG_PTR;
typedef HANDLE HGLOBAL;
constexpr int GWLP_WNDPROC = -4;
constexpr UINT GW_CHILD = 5;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT MB_OK = 0x0000;

constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_APP = 0x8000;
constexpr UINT HTCLIENT = 1;

// Edit control messages.
constexpr UINT EM_GETSEL = 0x00B0;
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_REPLACESEL = 0x00C2;
// Combo box messages and notifications.
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_FINDSTRING = 0x014C;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT CB_SHOWDROPDOWN = 0x014F;
constexpr UINT CB_GETDROPPEDSTATE = 0x0157;
// Typed as LRESULT so that it compares equal to a full-width -1 from SendMessageA.
constexpr LRESULT CB_ERR = -1;
constexpr UINT CBN_SELCHANGE = 1;

inline WORD LOWORD(uintptr_t v) { return (WORD)(v & 0xFFFF); }
inline WORD HIWORD(uintptr_t v) { return (WORD)((v >> 16) & 0xFFFF); }
// The casts to DWORD come before the shift because a WORD promotes to int, where a high half of
// 0x8000 would reach the sign bit. MAKEWPARAM(5, 1) is 0x00010005, which LOWORD and HIWORD split
// again.
inline WPARAM MAKEWPARAM(WORD low, WORD high) { return (WPARAM)((DWORD)low | ((DWORD)high << 16)); }
inline LPARAM MAKELPARAM(WORD low, WORD high) { return (LPARAM)((DWORD)low | ((DWORD)high << 16)); }

extern "C" {

LONG_PTR GetWindowLongPtrA(HWND window, int index);
// Returns the previous value. When replacing a window procedure, keep it and forward unhandled
// messages to it through CallWindowProcA.
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SetPropA(HWND window, LPCSTR name, HANDLE data);
HANDLE GetPropA(HWND window, LPCSTR name);
HANDLE RemovePropA(HWND window, LPCSTR name);
int GetClassNameA(HWND window, LPSTR out, int room);
HWND GetWindow(HWND window, UINT relation);
HWND GetParent(HWND window);
BOOL IsChild(HWND parent, HWND window);
HWND GetFocus(void);
HWND SetFocus(HWND window);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND window);
int GetWindowTextA(HWND window, LPSTR out, int room);
BOOL MessageBeep(UINT type);

HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
LPVOID GlobalLock(HGLOBAL memory);
BOOL GlobalUnlock(HGLOBAL memory);
HGLOBAL GlobalFree(HGLOBAL memory);

}

// ---- menus from menu resources ------------------------------------------------
HMENU LoadMenuA(HINSTANCE instance, LPCSTR name);
// The submenu still belongs to its parent and goes away with it, so only the loaded menu is passed
// to DestroyMenu.
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);
int GetMenuStringA(HMENU menu, UINT item, LPSTR out, int maxCount, UINT flags);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
BOOL DestroyMenu(HMENU menu);

// ---- drawing -----------------------------------------------------------------
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
int GetDeviceCaps(HDC dc, int index);
HPALETTE CreatePalette(const LOGPALETTE* palette);
// Returns the palette selected before; select that one again before deleting yours.
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
UINT RealizePalette(HDC dc);
BOOL DeleteObject(HGDIOBJ object);
// A font into a context (the previous one back); other objects have their own calls.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc,
                  int ySrc, int srcWidth, int srcHeight, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop);
COLORREF GetPixel(HDC dc, int x, int y);

}
