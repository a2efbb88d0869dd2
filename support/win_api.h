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

// ---- handles, results, errors ---------------------------------------------
typedef void* HANDLE;
typedef HANDLE HMODULE;
typedef HANDLE HWND;
typedef int32_t HRESULT;
typedef const WCHAR* LPCOLESTR;

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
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
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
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
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = (HRESULT)0x80004002;
constexpr HRESULT E_POINTER = (HRESULT)0x80004003;
constexpr HRESULT E_FAIL = (HRESULT)0x80004005;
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

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
};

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

DWORD GetLastError(void);

DWORD GetFileAttributesA(LPCSTR path);
// The private temporary folder, ending in "\"; the length, or the room needed.
DWORD GetTempPathA(DWORD room, LPSTR out);
// The host application's executable for a null module.
DWORD GetModuleFileNameA(HMODULE module, LPSTR out, DWORD room);
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* out);
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* out);
BOOL FindClose(HANDLE search);
DWORD GetCurrentDirectoryA(DWORD room, LPSTR out);
BOOL SetCurrentDirectoryA(LPCSTR path);
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR out, DWORD room);
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int count, LPWSTR out, int room);

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out);

}
