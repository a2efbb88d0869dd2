// The stand-in's side of a plug-in's registrations (see the header). One
// palette window at a time is modelled; its window id is a host id.
#include "host/ui/plugin_shell.h"

#include <map>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/resources/resources.h"
#include "host/ui/dialog_windows.h"
#include "host/ui/events.h"
#include "host/ui/modal_dialogs.h"

namespace vyhost {
namespace {

int32_t gNextCallbackId = kFirstReservedCallbackId;
std::vector<uint32_t> gPluginValue;
std::vector<HostPaletteIds> gPalettes;
int32_t gPaletteWindow = 0;
int32_t gPaletteCallback = 0;
bool gFailPaletteOpen = false;
std::map<uint32_t, int32_t> gAnnounced;
std::vector<int32_t> gRequestedEvents;

int32_t ReserveIds(int32_t count, int32_t* outBase) {
  if (count <= 0 || !outBase) return -1;
  *outBase = gNextCallbackId;
  gNextCallbackId += count;
  return 0;
}
HostReservationRecord gReservation = {ReserveIds};

// Calls the handlers registered under id with record, the way the host calls
// its one-shot callbacks: the first non-zero answer is the result.
int32_t CallRegistered(int32_t id, void* record) {
  // Chosen first: a start-up callback registers more handlers while it runs.
  std::vector<HostCallback> chosen;
  for (const HandlerRegistration& r : Registrations())
    if (r.id == id) chosen.push_back(r.handler);
  int32_t result = -1;
  for (HostCallback handler : chosen) {
    result = handler(record);
    if (result != 0) return result;
  }
  return result;
}

// Sends the palette's callback a closing message before the window goes.
void ClosePaletteWindow() {
  if (!gPaletteWindow) return;
  HostDialog window = (HostDialog)gPaletteWindow;
  gPaletteWindow = 0;
  gPaletteCallback = 0;
  CloseModelessDialog(window);  // the window goes whatever the callback says
}

OSErr OpenWindow(int32_t callbackId, int32_t* outWindow) {
  if (!outWindow) return kParamErr;
  *outWindow = 0;
  if (gFailPaletteOpen) return -1;
  if (gPaletteWindow) ClosePaletteWindow();
  // The palette is a dialog of the host's: it asks for its resource,
  // declares and fills its items before the host shows it.
  gPaletteWindow = (int32_t)OpenModelessDialog(callbackId);
  if (!gPaletteWindow) return kParamErr;
  gPaletteCallback = callbackId;
  *outWindow = gPaletteWindow;
  return 0;
}

}  // namespace

int32_t PluginEventNumber(PluginEvent event) {
  bool six = HostVersion() == 6;
  switch (event) {
    case PluginEvent::Interface: return six ? 6 : 5;
    case PluginEvent::Menus: return six ? 7 : 6;
    case PluginEvent::MenuStates: return six ? 8 : 7;
    case PluginEvent::MenuCommand: return 618;
    case PluginEvent::StartupComplete: return six ? 27 : 20;
    case PluginEvent::Idle: return 10;
    case PluginEvent::Key: return 956;
    case PluginEvent::Shutdown: return 4;
    case PluginEvent::ShowPalette: return 724;
    case PluginEvent::HidePalette: return 725;
  }
  return 0;
}

int32_t StartPlugin(ActivateFunction activate) {
  if (!activate) return -1;
  // The activation names the plug-in's installed resource file.
  static uint16_t resourceValues[2];
  resourceValues[0] = (uint16_t)PluginResFile();
  resourceValues[1] = 0;
  HostActivationRecord activation = *ActivationRecord();
  activation.resourceValues = resourceValues;
  int32_t result = activate(&activation);
  if (result != 0) return result;
  result = CallRegistered(kIdReservationCallbackId, &gReservation);
  if (result != 0) return result;
  return CallRegistered(kStartupCallbackId, (void*)StartupRecord());
}

// At idle the host also ticks its open palette, which follows the
// selection on these ticks.
int SendPluginEvent(PluginEvent event, void* record) {
  uint8_t empty[64] = {};
  int result = SendEvent(PluginEventNumber(event), record ? record : empty);
  if (event == PluginEvent::Idle && gPaletteWindow)
    (void)SendDialogMessage((HostDialog)gPaletteWindow, DLGMSG_PERIODIC, 0, 0);  // a tick answers nothing
  return result;
}

// The host closes its windows before it sends the shutdown event, while
// its application flag says it is quitting (so a palette closed then is
// still shown at the next start).
void StopPlugin() {
  SetApplicationQuitting(true);
  ClosePaletteWindow();
  (void)SendPluginEvent(PluginEvent::Shutdown);  // handlers answer 0
  SetApplicationQuitting(false);
}

const std::vector<uint32_t>& RegisteredPluginValue() { return gPluginValue; }
int RegisteredPaletteCount() { return (int)gPalettes.size(); }
bool IsPaletteWindowOpen() { return gPaletteWindow != 0; }
int32_t OpenPaletteCallbackId() { return gPaletteCallback; }
int32_t AnnouncedCallbackId(uint32_t code) {
  auto it = gAnnounced.find(code);
  return it == gAnnounced.end() ? 0 : it->second;
}
const std::vector<int32_t>& RequestedEvents() { return gRequestedEvents; }
void FailPaletteOpen(bool fail) { gFailPaletteOpen = fail; }

void ResetPluginShell() {
  gNextCallbackId = kFirstReservedCallbackId;
  gPluginValue.clear();
  gPalettes.clear();
  gPaletteWindow = 0;
  gPaletteCallback = 0;
  gFailPaletteOpen = false;
  gAnnounced.clear();
  gRequestedEvents.clear();
}

void LivePluginShellObjects(std::vector<std::string>& out) {
  if (gPaletteWindow) out.push_back("palette window " + std::to_string(gPaletteWindow));
}

OSErr HostRegisterPluginValue(const uint32_t* pair) {
  if (!pair) return kParamErr;
  gPluginValue.assign(pair, pair + 2);
  return 0;
}

OSErr HostRegisterPalette(uint32_t pluginId, HostString title, int32_t, int32_t, int32_t,
                          HostPaletteIds* outIds) {
  if (!outIds || !title) return kParamErr;
  HostPaletteIds ids{{pluginId, (uint32_t)gPalettes.size() + 1}};
  gPalettes.push_back(ids);
  *outIds = ids;
  return 0;
}

OSErr HostIsPaletteOpen(const HostPaletteIds* ids, int32_t, int32_t, uint8_t* outOpen) {
  if (!ids || !outOpen || gPalettes.empty()) return kParamErr;
  *outOpen = gPaletteWindow != 0;
  return 0;
}

OSErr HostOpenPalette(const int32_t*, const HostPaletteIds* ids, int32_t callbackId, int32_t,
                      int32_t, int32_t* outWindow) {
  if (!ids || gPalettes.empty()) return kParamErr;
  return OpenWindow(callbackId, outWindow);
}

OSErr HostOpenModelessDialog(int32_t, int32_t callbackId, int32_t* outWindow) {
  // Host 6 has no registered palettes: a plug-in's palette is this dialog,
  // in a window of the host's palette class.
  MakeNextDialogAPalette(HostVersion() == 6);
  OSErr result = OpenWindow(callbackId, outWindow);
  MakeNextDialogAPalette(false);
  return result;
}

OSErr HostClosePalette(int32_t window) {
  if (!window || window != gPaletteWindow) {
    RecordMisuse("closing palette window " + std::to_string(window) + ", which is not open");
    return kParamErr;
  }
  ClosePaletteWindow();
  return 0;
}

OSErr HostAnnounceCallbackId(uint32_t code, int32_t callbackId) {
  gAnnounced[code] = callbackId;
  AnnounceCustomItemKind(code, callbackId);
  return 0;
}

OSErr HostRequestEvents(int32_t, const int32_t* events, int32_t count) {
  if (!events || count < 0) return kParamErr;
  gRequestedEvents.insert(gRequestedEvents.end(), events, events + count);
  return 0;
}

}  // namespace vyhost
