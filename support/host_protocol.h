// The records and codes that cross between the host and the plug-in at
// activation, at start-up and in dialog callbacks; both halves include this.
//
// Table request: the code is the group key plus the interface version (295);
// the list is {0x46470000, function number 1, ..., function number n}, and
// the host fills a handle whose slot k (a function pointer) serves list
// entry k. A failed request fails activation with ERR_ACTIVATION_FAILED.
#pragma once
#include <cstdint>

#include "support/host_types.h"

constexpr int32_t ERR_ACTIVATION_FAILED = 0x51000401;
constexpr uint32_t kHostInterfaceVersion = 295;
constexpr uint32_t kFunctionListHeader = 0x46470000;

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

