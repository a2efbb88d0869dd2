// What the stand-in keeps of a plug-in's registrations with it: reserved
// callback ids, the activation value pair, palettes and modeless windows,
// announced callback ids and extra events, and the run of a plug-in build
// through activation, start-up, its events and shutdown.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/ui/events.h"
#include "support/host_protocol.h"

namespace vyhost {

// The host's events a plug-in run is driven by, numbered per host version.
enum class PluginEvent { Interface, Menus, MenuStates, MenuCommand, StartupComplete, Idle, Key,
                         Shutdown, ShowPalette, HidePalette };
int32_t PluginEventNumber(PluginEvent event);


typedef int32_t (*ActivateFunction)(const HostActivationRecord* activation);

// Activates the plug-in with this host's record, lets it reserve its
// callback ids, and runs its start-up callback: 0, or the first failure.
int32_t StartPlugin(ActivateFunction activate);
// Sends one event to the plug-in's handlers (record may be null: an empty
// event record is sent); the number of handlers called. An idle event
// also ticks the open palette (DLGMSG_PERIODIC), as the host does.
int SendPluginEvent(PluginEvent event, void* record = nullptr);
// Sends the shutdown event.
void StopPlugin();

// What the plug-in registered.
const std::vector<uint32_t>& RegisteredPluginValue();
int RegisteredPaletteCount();
bool IsPaletteWindowOpen();
int32_t OpenPaletteCallbackId();
// Announced callback ids ("pPIA" -> id) and requested extra events.
int32_t AnnouncedCallbackId(uint32_t code);
const std::vector<int32_t>& RequestedEvents();
// Whether a palette open is refused (the host's answer to HostOpenPalette
// and HostOpenModelessDialog).
void FailPaletteOpen(bool fail);


}  // namespace vyhost
