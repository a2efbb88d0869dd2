// The Windows services the plug-in calls, declared with the names and
// signatures it uses. On these machines the stand-in (host/win) provides
// them; WCHAR is a 16-bit unit.
#pragma once
#include <cstdint>

typedef int32_t BOOL;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef char16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef uint32_t UINT;

extern "C" {

// Lower-cases a string in place; a pointer value below 0x10000 stands for a
// single character, whose lower case is returned the same way.
LPWSTR CharLowerW(LPWSTR text);

}
