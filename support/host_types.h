// Types that cross between the plug-in and the host. References the host
// hands out are non-zero 32-bit ids; 0 means "none".
#pragma once
#include <cstdint>

typedef int16_t OSErr;            // 16-bit result code, 0 = success
typedef int32_t Fixed;            // signed 16.16 fixed-point number
typedef uint32_t FourCharCode;    // four-character code as a 32-bit value
typedef void* HostPointer;        // a pointer result of a host operation
typedef void* HostNativeWindow;   // a window of the platform's (an HWND), null = none
typedef uint8_t* HostRecordBytes; // a record the host copied out

typedef uint32_t HostHandle;        // movable memory block
typedef uint32_t HostString;        // UTF-16 string object; its maker releases it
typedef uint32_t HostStringHolder;  // holder for strings the host returns
typedef uint32_t HostTextConverter; // the host's 8-bit text converter
typedef uint32_t HostFileRef;       // the host's file reference object
struct FileSpec;                    // support/file_spec.h
typedef uint32_t HostMenu;          // a menu built through the host
typedef uint32_t HostOwnResources;  // the plug-in's own resources, registered with the host

// The host's memory and parameter codes.
enum : OSErr {
  kNoErr = 0,
  kEofErr = -39,
  kFileNotFoundErr = -43,
  kDuplicateNameErr = -48,
  kFileBusyErr = -49,
  kParamErr = -50,
  kPermissionErr = -54,
  kMemFullErr = -108,
};

constexpr int32_t kFixedOne = 0x10000;

// Document references: a document is a positive id (-1 = none); items
// (boxes, groups, lines, tables and their cells), stories, pictures, data
// owners, picture transforms and a document's style lists are ids, 0 = none.
typedef int32_t HostDocument;
typedef uint32_t HostItem;
typedef uint32_t HostStory;
typedef uint32_t HostPicture;
typedef uint32_t HostDataOwner;
typedef uint32_t HostTransform;
typedef uint32_t HostDocLists;
typedef uint32_t HostDocSettings;  // settings a new document is made from
typedef uint32_t HostDocInfo;      // what the host knows of an open document
constexpr HostDocument kNoDocument = -1;
