// What the plug-in takes from Windows directly: its module instance, the
// preferences file and its own resources, redraw control, the operation
// bracket, version strings, host menus from Windows menus, the colour
// chooser, the file-dialog type filter, bitmap pictures, modifier keys.
#pragma once
#include <cstdint>

#include "support/host_protocol.h"
#include "support/own_resources.h"
#include "support/ustr.h"
#include "support/win_api.h"

extern HINSTANCE gModuleInstance;
// The preferences file; 0 while it is not open.
extern int16_t gPrefsResFile;
extern int16_t gPluginResFile;
extern void* gMainWindow;

BOOL DllMainAttach(HINSTANCE instance, DWORD reason, void* reserved);

// Start-up: 1, or 0 when the own resources cannot be registered.
[[nodiscard]] int16_t InitInterfaceGlobals(const HostActivationRecord* activation);
void DisposeInterfaceGlobals(void);
void UsePrefsOrOwnResFile(int16_t usePrefs);

void RedrawDocWindow(int32_t docWindow, int16_t withChildren);
void SuspendWindowRedraw(int32_t docWindow);
void ResumeWindowRedraw(int32_t docWindow);
void BeginHostOperation(void);
void EndHostOperation(void);

// 1, or 0 when the version block cannot be read; either output may be null.
[[nodiscard]] int16_t GetVersionStrings(UChar* outVersion, UChar* outDescription);

// The menu's title, when asked for: a copy the caller releases, or in host 6
// (which takes menu texts counted) a 256-byte counted string.
#if VY_HOST == 6
typedef uint8_t* MenuTitleOut;
#else
typedef HostString* MenuTitleOut;
#endif
[[nodiscard]] int16_t CreateHostMenuFromWinMenu(HostMenu* outMenu, int16_t* outIds, MenuTitleOut outTitle,
                                  HMENU winMenu);

void ColorRefToRGB(COLORREF color, uint16_t* outRGB);
[[nodiscard]] bool PickColor(const uint16_t* rgb, const char* prompt, uint16_t* outRGB);
UINT_PTR ColorDialogHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// File-type filter record (layout in windows_services.cpp).
constexpr int kFileFilterCapacity = 32;
constexpr int kFileFilterSize = 84 + 4 * kFileFilterCapacity;
extern uint8_t gFileTypeFilter[kFileFilterSize];
int16_t ParseFileTypeList(const char* list, uint32_t* outCodes, int16_t capacity);
// The type list and the prompt each come from an entry of list 29560 when
// their entry is above 0, else from the text given. Answers the holder.
void* SetupFileTypeFilter(int16_t listEntry, const char* listText, int16_t promptEntry,
                          const char* promptText, int16_t extraCount, const uint32_t* extraTypes);

HostHandle LoadPictureResource(int16_t bitmapId, int16_t* outWidth, int16_t* outHeight);
void DisposePictureResource(HostHandle picture);
void DrawPictureTransparent(HDC dc, int32_t x, int32_t y, HostHandle picture);

int16_t GetModifierKeys(void);
