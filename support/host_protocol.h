// The records and codes that cross between the host and the plug-in at
// activation, at start-up and in dialog callbacks; both halves include this.
//
// Table request, host 8: the code is the group key plus the interface
// version (295); the list is {0x46470000, function number 1, ..., function
// number n}, and the host fills a handle whose slot k (a function pointer)
// serves list entry k. Hosts 7 and 6: the request names the group key, the
// first function number and the table's size in bytes; slot k serves
// function number first + k. A failed request fails activation with
// ERR_ACTIVATION_FAILED.
#pragma once
#include <cstdint>

#include "support/host_types.h"

constexpr int32_t ERR_ACTIVATION_FAILED = 0x51000401;
constexpr uint32_t kHostInterfaceVersion = 295;
constexpr uint32_t kFunctionListHeader = 0x46470000;

// The interface version triple each host checks at start-up.
struct HostVersionTriple {
  uint32_t first, second, third;
};
constexpr HostVersionTriple VersionTripleOfHost(int hostVersion) {
  return hostVersion == 6   ? HostVersionTriple{11, 185, 0x40500000}
         : hostVersion == 7 ? HostVersionTriple{11, 0x102, 0x40A20000}
                            : HostVersionTriple{11, 295, 0x40C70000};
}
// Host 7's interface groups: key, the indexes asked for in order, and the
// byte size of every interface table.
constexpr uint32_t kInterfaceGroupUtilities = 0x55494C51;  // "QLIU" in memory order
constexpr uint32_t kInterfaceGroupDrawing = 0x44494C51;    // "QLID"
constexpr uint32_t kInterfaceGroupStrings = 0x53494C51;    // "QLIS"
constexpr uint32_t kInterfaceGroupObjects = 0x544F4C51;    // "QLOT"
constexpr int32_t kInterfaceTableSize = 16 * (int32_t)sizeof(void*);

// The plug-in's id ("AIPL") and the interface version each host accepts.
constexpr uint32_t kPluginId = 0x4C504941;
constexpr uint32_t kAcceptVersionHost8 = 0x40C70014;
constexpr uint32_t kAcceptVersionHost7 = 0x40A20014;
constexpr uint32_t kAcceptVersionHost6 = 0x40500014;
constexpr uint32_t AcceptVersionOfHost(int hostVersion) {
  return hostVersion == 6 ? kAcceptVersionHost6
         : hostVersion == 7 ? kAcceptVersionHost7
                            : kAcceptVersionHost8;
}
#ifdef VY_HOST
constexpr int kHostVersion = VY_HOST;
constexpr uint32_t kPluginInterfaceVersion = AcceptVersionOfHost(VY_HOST);
#endif

// References of the older hosts: a host-7 file object (volume, folder id and
// name), a document's colour list, a host-6 file record object.
typedef uint32_t HostFileObject;
typedef uint32_t HostColorList;
typedef uint32_t Host6FileRecordRef;

// A colour record from a colour list (20 bytes):
//   0 i32 model (0 RGB, 1 CMYK, 2 spot)   4 four i32 16.16 components
//   (RGB uses the first three; each from 0 to 1.0).
constexpr int kColorSpecSize = 20;
constexpr int kColorSpecModelOffset = 0;
constexpr int kColorSpecComponentOffset = 4;

// Host 6 answers text in one shared buffer of this many bytes; a
// length-prefixed ("counted") string is a length byte and up to 255 bytes.
constexpr int kHost6TextSize = 256;
typedef uint8_t* Host6TextBuffer;  // the shared buffer itself
typedef char* Host6CText;          // its text, zero-terminated

// The optional host-6 group that tells which of two files a document is
// being saved to (function number 0x140C).
constexpr uint32_t kHost6OptionalGroupKey = 0x00610000;
constexpr uint32_t kHost6SaveTargetsFunction = 0x140C;

// Host-6 document events and the record they carry.
enum : int32_t {
  HOST6EVENT_DOC_OPENED = 46,
  HOST6EVENT_DOC_CLOSING = 47,
  HOST6EVENT_DOC_SAVING = 64,
  HOST6EVENT_DOC_SAVED = 1002,
  HOST6EVENT_FILE_CHOSEN = 1003,
};
struct Host6DocEvent {
  int32_t event;              // HOST6EVENT_...
  int32_t document;           // the document the event names (46, 1002)
  Host6FileRecordRef file;    // a file record object (1003)
  int16_t refNum;             // the open file a save went to, 0 = none (1002)
};

// Dialog, panel and window callbacks receive one DialogEvent.
enum : int32_t {
  DLGMSG_GET_RESOURCE = (int32_t)0x80000000,
  DLGMSG_DECLARE_ITEMS = (int32_t)0x80000002,
  DLGMSG_CREATED = (int32_t)0x80000001,
  DLGMSG_INIT = 0,
  DLGMSG_ITEM = 2,
  DLGMSG_ACCEPT = 0x08000001,
  DLGMSG_RETURN = 0x10000000,
  DLGMSG_PERIODIC = 0x08000007,
  DLGMSG_PRIVATE = 0x20000001,
  DLGMSG_CLOSING = 0x48000000,
};

// States of dialog items.
enum : int16_t {
  ITEMSTATE_HIDDEN = 1,
  ITEMSTATE_DISABLED = 2,
  ITEMSTATE_ENABLED = 4,
};

// Kinds of items a dialog declares (HostDeclareDialogItem).
enum : int16_t {
  DLGITEM_STATIC_TEXT = 1,
  DLGITEM_BUTTON = 2,
  DLGITEM_CHECK_BOX = 3,
  DLGITEM_PICTURE = 4,
  DLGITEM_SEPARATOR = 5,
  DLGITEM_USER = 42,  // drawn by the plug-in's callback
};

// HostRunModalDialog answers this when the dialog was accepted.
constexpr int16_t kModalAccepted = 2;

typedef uint32_t HostDialog;

struct DialogEvent {
  int32_t message;   // DLGMSG_...
  int32_t arg1;      // item, for DLGMSG_ITEM; the modal argument for DLGMSG_CREATED
  intptr_t arg2;     // notification code for DLGMSG_ITEM; points to the reply
                     // (uint32_t words) for DLGMSG_GET_RESOURCE
  HostDialog dialog;
  int32_t handled;   // set to 1 by a callback that acted
};

// The callback of a custom item kind receives one CustomItemEvent: load
// when the dialog comes up (the item's parameter names what to show), then
// measure and draw as often as the host draws the item, dispose when the
// dialog goes. The item data is what the callback last handed the host
// (HostSetCustomItemData); it comes back with every later message.
enum : int32_t {
  CUSTOMMSG_DRAW = 0,
  CUSTOMMSG_MEASURE = 1,
  CUSTOMMSG_DISPOSE = 3,
  CUSTOMMSG_LOAD = 6,
};
constexpr int kCustomItemDataSize = 12;
// The item flag a callback adds when it hands the host the item's data.
constexpr int32_t kCustomItemHasData = 0x10;
struct CustomItemEvent {
  int32_t message;    // CUSTOMMSG_...
  HostDialog dialog;
  int16_t item;
  int16_t handled;    // set to 1 by a callback that acted
  void* dc;           // the device context to draw into (CUSTOMMSG_DRAW)
  int32_t left, top;  // where the item is drawn, in the context's pixels
  int32_t parameter;  // the item's parameter (a picture: its resource id)
  int32_t flags;      // the item's flags
  int32_t width, height;  // answered to CUSTOMMSG_MEASURE
  uint8_t data[kCustomItemDataSize];
};

// Reply words of DLGMSG_GET_RESOURCE.
constexpr int kResourceReplyDialogId = 0;
constexpr int kResourceReplyOwnResources = 11;
constexpr int kResourceReplyWords = 12;

typedef int32_t (*HostCallback)(void* record);

// The host's start-up record: handed to the start-up callback and kept for
// the whole run. It carries what the plug-in needs before it has tables.
struct HostStartupRecord {
  OSErr (*HostGetFunctionTable)(uint32_t code, const uint32_t* list, int32_t listLength,
                                HostHandle* outTable);
  void* (*HostLockTable)(HostHandle table);
  void (*HostDisposeTable)(HostHandle table);
  int32_t (*HostRegisterHandler)(int32_t eventOrCallbackId, HostCallback handler, int32_t kind,
                                 int32_t priority, int32_t reserved);
  OSErr (*HostAcquireInterface)(uint32_t interfaceId, void** outInterface);
  OSErr (*HostCheckService)(uint32_t serviceId);
  OSErr (*HostGetServiceInterfaceId)(uint32_t serviceId, uint32_t* outInterfaceId);
  // Hosts 7 and 6 (where HostGetFunctionTable is absent).
  OSErr (*HostGetFunctionTableAt)(uint32_t groupKey, uint32_t firstNumber, int32_t sizeInBytes,
                                  HostHandle* outTable);
  // 0 when the host speaks the interface version triple the build names.
  OSErr (*HostCheckInterfaceVersion)(uint32_t first, uint32_t second, uint32_t third);
  // Host 7 (where interfaces go by group): the interface table of a group
  // and index, sizeInBytes long.
  OSErr (*HostAcquireInterfaceGroup)(uint32_t groupKey, int32_t index, int32_t sizeInBytes,
                                     void** outTable);
};

// The record handed to the callback-id reservation: the plug-in asks for
// count consecutive callback ids and gets the first.
struct HostReservationRecord {
  int32_t (*HostReserveCallbackIds)(int32_t count, int32_t* outBase);
};

// The host's palettes: the two ids its registration answers.
struct HostPaletteIds {
  uint32_t ids[2];
};

// The host's activation record, in the order the host lays it out. Pointers
// are native here (the stand-in runs 64-bit).
struct HostActivationRecord {
  uint32_t reserved[2];
  const uint32_t* activationValues;  // two 32-bit values; the first is kept
  const uint16_t* resourceValues;    // plug-in resource file, file-dialog value
  int32_t (*HostAcceptPlugin)(uint32_t pluginId, int32_t a, int32_t b, uint32_t version,
                              int32_t c);
  int32_t (*HostRegisterStartup)(HostCallback startUp, int32_t kind, int32_t priority);
  int32_t (*HostRegisterIdReservation)(HostCallback reserve, int32_t kind, int32_t priority);
  int32_t (*HostSetDefaultPriority)(int32_t priority);
};

