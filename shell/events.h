// The host events the plug-in handles (numbered per build), their handlers,
// and the dialog and window callbacks of its reserved callback ids.
#pragma once
#include <cstdint>

#include "shell/shell_globals.h"
#include "support/host_protocol.h"

enum ShellEvent : int32_t {
  SHELL_EVENT_INTERFACE,
  SHELL_EVENT_MENUS,
  SHELL_EVENT_MENU_STATES,
  SHELL_EVENT_STARTUP_COMPLETE,
};
// The events whose numbers differ in host 6.
constexpr int32_t EventNumber(ShellEvent event) {
  constexpr bool six = VY_HOST == 6;
  switch (event) {
    case SHELL_EVENT_INTERFACE: return six ? 6 : 5;
    case SHELL_EVENT_MENUS: return six ? 7 : 6;
    case SHELL_EVENT_MENU_STATES: return six ? 8 : 7;
    case SHELL_EVENT_STARTUP_COMPLETE: return six ? 27 : 20;
  }
  return 0;
}
// The first of the eleven text-marker events.
constexpr int32_t FirstMarkerEvent() { return VY_HOST == 6 ? 177 : 132; }
constexpr int32_t kEventMenuCommand = 618;
constexpr int32_t kEventIdle = 10;
constexpr int32_t kEventKey = 956;
constexpr int32_t kEventIgnored = 11;
constexpr int32_t kEventShutdown = 4;
constexpr int32_t kEventShowPalette = 724;
constexpr int32_t kEventHidePalette = 725;


// Every handler answers 0 (the menu handlers are in menus.h).
int32_t ReinstallInterface(void* eventRecord);
int32_t FinishStartup(void* eventRecord);
int32_t OnIdle(void* eventRecord);
int32_t IgnoreEvent(void* eventRecord);
int32_t ShutDown(void* eventRecord);
int32_t ShowPaletteRequest(void* eventRecord);
int32_t HidePaletteRequest(void* eventRecord);

// The callback of reserved id base+offset (CALLBACK_...).
HostCallback DialogCallbackFor(int32_t offset);

// Closes every open data source and writes the settings (releasing them):
// 1. A settings write that fails is shown to the user.
int32_t CloseAllDataSources(void);
