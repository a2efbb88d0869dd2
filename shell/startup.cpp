// Start-up in its order: tables, interfaces, services, the activation value,
// the interface globals, the plug-in's own set-up, then every handler.
#include "shell/startup.h"

#include <cstring>

#include "links/link_markers.h"
#include "links/placeholder_picture.h"
#include "shell/data_sources.h"
#include "shell/dialogs.h"
#include "shell/events.h"
#include "shell/palette_keys.h"
#include "shell/menus.h"
#include "shell/palette.h"
#include "shell/palette_actions.h"
#include "shell/plugin_ids.h"
#include "shell/settings.h"
#include "host6/doc_file_table.h"
#include "support/files.h"
#include "support/host_interface.h"
#include "support/host_strings.h"
#include "support/windows_services.h"

namespace {

// The shutdown event: the handlers' own shutdown, then the globals the
// start-up made, last.
int32_t ShutDownAndRelease(void* eventRecord) {
  // The result is kept before the globals go, so the host gets ShutDown's own answer;
  // DisposePluginGlobals returns nothing.
  int32_t result = ShutDown(eventRecord);
  DisposePluginGlobals();
  return result;
}

constexpr int32_t kPriority = kDefaultPriority;
constexpr uint32_t kServiceLayers = 0x514C5920;  // "QLY "
constexpr uint32_t kServiceTables = 0x58505441;  // "XPTA"
constexpr uint32_t kServicePdf = 0x58504446;     // "XPDF"
constexpr uint32_t kIconButtonCode = 0x41495070; // "pPIA"

// The twenty host-8 interfaces in the order they are acquired (the plug-in
// calls through none of them yet).
constexpr uint32_t kInterfaceIds[] = {
    0x4C544101, 0x4C544201, 0x4C544301, 0x4C544401, 0x4C474101, 0x4C474201, 0x4C474301,
    0x4C474401, 0x4C474501, 0x4C474601, 0x4C474701, 0x4C474801, 0x4C474901, 0x4C474A01,
    0x4C474B01, 0x4C474C01, 0x51534101, 0x51534301, 0x51534201, 0x4C4F4101};
// One array for both ways of asking: slot i receives what entry i of kInterfaceIds (host 8) or
// kInterfaceGroups (host 7) names. Reordering either table moves interfaces to other slots.
void* gHostInterfaces[20];
// The acquiring loops count to a plain 20 and write gHostInterfaces[i], so a table of another
// length has to fail here.
static_assert(sizeof kInterfaceIds / sizeof kInterfaceIds[0] == 20);

// Host 7: the interface tables by group and index, in this order.
struct InterfaceGroupRequest {
  uint32_t key;
  int32_t index;
};
// The strings group asks for index 2 before index 1, which puts index 2 in slot 17 and index 1 in
// slot 18. The ids of host 8 have the same swap (0x51534301 before 0x51534201).
constexpr InterfaceGroupRequest kInterfaceGroups[] = {
    {kInterfaceGroupUtilities, 0}, {kInterfaceGroupUtilities, 1}, {kInterfaceGroupUtilities, 2},
    {kInterfaceGroupUtilities, 3}, {kInterfaceGroupDrawing, 0},   {kInterfaceGroupDrawing, 1},
    {kInterfaceGroupDrawing, 2},   {kInterfaceGroupDrawing, 3},   {kInterfaceGroupDrawing, 4},
    {kInterfaceGroupDrawing, 5},   {kInterfaceGroupDrawing, 6},   {kInterfaceGroupDrawing, 7},
    {kInterfaceGroupDrawing, 8},   {kInterfaceGroupDrawing, 9},   {kInterfaceGroupDrawing, 10},
    {kInterfaceGroupDrawing, 11},  {kInterfaceGroupStrings, 0},   {kInterfaceGroupStrings, 2},
    {kInterfaceGroupStrings, 1},   {kInterfaceGroupObjects, 0}};
static_assert(sizeof kInterfaceGroups / sizeof kInterfaceGroups[0] == 20);

// Stops at the first interface the host refuses; the slots filled until then keep their values, so
// the array is complete only after true.
bool AcquireInterfaces(const HostStartupRecord* startup) {
  // This is no template, so the compiler checks the discarded branches too: HostStartupRecord must
  // declare every member named here in the builds of all three hosts.
  if constexpr (kHostVersion == 6) return true;  // host 6 has no interfaces
  if constexpr (kHostVersion == 7) {
    if (!startup->HostAcquireInterfaceGroup) return false;
    for (int i = 0; i < 20; i++)
      if (startup->HostAcquireInterfaceGroup(kInterfaceGroups[i].key, kInterfaceGroups[i].index,
                                             kInterfaceTableSize, &gHostInterfaces[i]) != 0)
        return false;
    return true;
  }
  if (!startup->HostAcquireInterface) return false;
  for (int i = 0; i < 20; i++)
    if (startup->HostAcquireInterface(kInterfaceIds[i], &gHostInterfaces[i]) != 0) return false;
  return true;
}

// A host that offers no version check counts as one that disagrees; 0 is the answer for a match.
// The triple follows from the build's kHostVersion, not from anything the host reports.
bool HostSpeaksThisBuild(const HostStartupRecord* startup) {
  HostVersionTriple triple = VersionTripleOfHost(kHostVersion);
  return startup->HostCheckInterfaceVersion &&
         startup->HostCheckInterfaceVersion(triple.first, triple.second, triple.third) == 0;
}

// With checkFirst the service is asked for before its interface is acquired, otherwise afterwards.
// In that second form a failed check returns false with *out already filled, so callers must go by
// the result and not by the pointer. A host 6 build discards every call of it, hence maybe_unused.
[[maybe_unused]] bool AcquireService(const HostStartupRecord* startup, uint32_t service, bool checkFirst,
                    void** out) {
  *out = nullptr;
  if (!startup->HostAcquireInterface || !startup->HostGetServiceInterfaceId) return false;
  if (checkFirst && startup->HostCheckService(service) != 0) return false;
  uint32_t interfaceId = 0;
  if (startup->HostGetServiceInterfaceId(service, &interfaceId) != 0) return false;
  if (startup->HostAcquireInterface(interfaceId, out) != 0) return false;
  if (!checkFirst && startup->HostCheckService(service) != 0) return false;
  return true;
}

// The handler kind is fixed here; the icon button needs kDrawingKind and is therefore registered
// directly in StartUp.
void Register(int32_t id, HostCallback handler, int32_t priority) {
  (void)gHostCallbacks->HostRegisterHandler(id, handler, kHandlerKind, priority, 0);  // results of registrations are not checked
}

// Both ends are included. The same k makes the id and picks the handler, so the two cannot drift
// apart; gCallbackIdBase must be set before this runs.
void RegisterDialogCallbacks(int32_t first, int32_t last) {
  for (int32_t k = first; k <= last; k++) Register(gCallbackIdBase + k, DialogCallbackFor(k), kPriority);
}

// Events that go through EventNumber have numbers that depend on the host, while the kEvent
// constants are passed as they stand. The menus alone get 300 in place of kPriority.
void RegisterEventHandlers(void) {
  Register(EventNumber(SHELL_EVENT_INTERFACE), ReinstallInterface, kPriority);
  Register(EventNumber(SHELL_EVENT_MENUS), InstallMenus, 300);
  Register(EventNumber(SHELL_EVENT_MENU_STATES), UpdateMenuStates, kPriority);
  Register(kEventMenuCommand, DispatchMenuCommand, kPriority);
  Register(EventNumber(SHELL_EVENT_STARTUP_COMPLETE), FinishStartup, kPriority);
  // Eleven consecutive events share one handler: 132 to 142, or 177 to 187 with host 6.
  for (int32_t e = FirstMarkerEvent(); e <= FirstMarkerEvent() + 10; e++)
    Register(e, HandleMarkerEvent, kPriority);
  Register(kEventIdle, OnIdle, kPriority);
  Register(kEventKey, HandleKeyEvent, kPriority);
  Register(kEventIgnored, IgnoreEvent, kPriority);
  // Registering ShutDown itself here would leave the logs and the error table allocated.
  Register(kEventShutdown, ShutDownAndRelease, kPriority);
}

}  // namespace

// A false return leaves in place whatever was made before the failing step; StartUp does the
// releasing, so another caller would have to do the same.
bool InitializePlugin(void) {
  if (!LoadSettings()) return false;
  gInteractiveLog = (SessionLog*)HostNewPointer((int32_t)sizeof(SessionLog));
  if (!gInteractiveLog) return false;
  gBatchLog = (SessionLog*)HostNewPointer((int32_t)sizeof(SessionLog));
  if (!gBatchLog) return false;
  // No constructor runs on memory from HostNewPointer, so the logs get their starting state from
  // this zeroing. It has to come before InitLogModule.
  std::memset((void*)gInteractiveLog, 0, sizeof(SessionLog));
  std::memset((void*)gBatchLog, 0, sizeof(SessionLog));
  // Without the table the palette's alerts show no text; start-up goes on.
  (void)LoadErrorTable(kPaletteErrorList, kPaletteErrorCount);
  // The last argument needs the reserved callback ids, so gCallbackIdBase must already hold its
  // value.
  if (!InitLogModule(29600, 29620, 29590, 1, gCallbackIdBase + CALLBACK_LOG_DIALOG)) return false;
  gPaletteWindow = 0;
#if VY_HOST != 6
  // Host 6 registers no palette (it has no string objects to name one).
  HostString title = 0;
  // Without a title no palette is registered, and start-up still goes on.
  if (NewHostStringOfUText(UTEXT("Velarion Data Linker"), &title) == 0) {
    (void)HostRegisterPalette(kPluginId, title, 1, 0, 1, &gPaletteIds);  // a palette the host did not register stays closed
    HostDisposeString(title);
  }
#endif
  gLastBatchPoll = HostGetTickCount();
  gBatchFolderPath[0] = 0;
  char hostFolder[kPathSize] = "";
  GetHostFolderPath(hostFolder);
  gBatchFolderExists = 0;
  // The strict comparison leaves room for the terminator. The added part has 14 characters, so a
  // buffer of 260 would take a host folder of at most 245 (245 + 14 = 259). The parts are joined
  // as they are, so the folder must end in a separator. A path that is too long stays empty, with
  // the flag at 0.
  if (hostFolder[0] &&
      std::strlen(hostFolder) + std::strlen("Velarion\\batch") < sizeof gBatchFolderPath) {
    std::strcpy(gBatchFolderPath, hostFolder);
    std::strcat(gBatchFolderPath, "Velarion\\batch");
    gBatchFolderExists = IsPathFolder(gBatchFolderPath) ? 1 : 0;
  }
  return true;
}

// Runs after a failed start-up as well as at shutdown, so any of these may not have been made yet.
// Clearing the pointers keeps a second call from freeing the logs twice.
void DisposePluginGlobals(void) {
  DisposeErrorTable();
  if (gInteractiveLog) HostDisposePointer(gInteractiveLog);
  if (gBatchLog) HostDisposePointer(gBatchLog);
  gInteractiveLog = nullptr;
  gBatchLog = nullptr;
}

int32_t StartUp(void* startupRecord) {
  gHostCallbacks = (const HostStartupRecord*)startupRecord;
  if (!gHostCallbacks || !gHostCallbacks->HostRegisterHandler) return ERR_ACTIVATION_FAILED;
  // The version check comes first, so the tables of a host that speaks another version are not
  // asked for.
  if (!HostSpeaksThisBuild(gHostCallbacks) || ObtainHostTables(gHostCallbacks) != 0)
    return ERR_ACTIVATION_FAILED;
  if (!AcquireInterfaces(gHostCallbacks)) return ERR_ACTIVATION_FAILED;
  if constexpr (kHostVersion != 6) {
    if (!AcquireService(gHostCallbacks, kServiceLayers, true, &gHostLayerService) ||
        !AcquireService(gHostCallbacks, kServiceTables, false, &gHostTableService))
      return ERR_ACTIVATION_FAILED;
  }
  if (HostRegisterPluginValue(gActivationPair) != 0) return ERR_ACTIVATION_FAILED;
  HostActivationRecord resources{};
  resources.resourceValues = gActivationResourceValues;
  // A start-up that fails from here gives back what it had taken.
  if (!InitInterfaceGlobals(&resources) || !InitializePlugin()) {
    ReleaseSettings();
    FreeDataDescriptor(&gCurrentDataDescriptor);
    DisposePluginGlobals();
    DisposeInterfaceGlobals();
    return ERR_ACTIVATION_FAILED;
  }
  RegisterEventHandlers();
  RegisterMemFileCallbacks(gHostCallbacks);
  // The dialog callbacks go in two ranges because the two palette events are registered between
  // them; the order is checked by startup_test.cpp.
  RegisterDialogCallbacks(CALLBACK_ABOUT, CALLBACK_OPEN_SNAPSHOT_PANEL);
  if constexpr (kHostVersion != 6) {
    Register(kEventShowPalette, ShowPaletteRequest, kPriority);
    Register(kEventHidePalette, HidePaletteRequest, kPriority);
  }
  RegisterDialogCallbacks(CALLBACK_CREATE_SNAPSHOT_HOOK, CALLBACK_OPEN_SNAPSHOT_HOOK);
#if VY_HOST == 6
  (void)RegisterDocFileEvents(gHostCallbacks);  // as above
#endif
  if constexpr (kHostVersion == 6) {
    const int32_t extra[1] = {851};
    (void)HostRequestEvents(0, extra, 1);  // results of registrations are not checked
  } else {
    // Unlike the layer and table services this one is optional: its absence leaves a null pointer,
    // which users of gHostPdfService must expect.
    if (!AcquireService(gHostCallbacks, kServicePdf, true, &gHostPdfService)) gHostPdfService = nullptr;
  }
  (void)gHostCallbacks->HostRegisterHandler(gCallbackIdBase + CALLBACK_ICON_BUTTON,
                                            DialogCallbackFor(CALLBACK_ICON_BUTTON), kDrawingKind,
                                            kPriority, 0);  // as above
  (void)HostAnnounceCallbackId(kIconButtonCode, gCallbackIdBase + CALLBACK_ICON_BUTTON);
  return 0;
}
