// The linking palette's window as the shell opens and closes it: at start-up
// complete when the settings say it was shown, on the host's show and hide
// requests, and around an interface change.
#pragma once
#include <cstdint>

#include "support/host_protocol.h"

extern int32_t gPaletteWindow;  // 0 = closed
extern HostPaletteIds gPaletteIds;

// What the palette's periodic refresh is asked to show anew; commands set
// these bits and never call the palette themselves.
extern uint16_t gPaletteRefresh;
enum : uint16_t {
  PALREFRESH_OPENED = 0x01,
  PALREFRESH_CLOSING = 0x02,
  PALREFRESH_DOCUMENT = 0x04,
  PALREFRESH_DATA_DESCRIPTOR = 0x10,
  PALREFRESH_DATA = 0x20,
  PALREFRESH_LINKS = 0x40,
};

// Opens the palette when paletteShown is set and the host reports it
// closed. Answers 1.
int32_t RestorePalette(void);
// Whether the palette is open as the host sees it (a palette the host
// closed by itself is forgotten here). Showing and hiding go by this, not
// by paletteShown, which only says what to restore at the next start.
bool IsPaletteOpen(void);
// Opens or closes the palette window and keeps paletteShown in step
// (written with SaveSettingsIfChanged). 0, or the host's error.
[[nodiscard]] OSErr OpenPaletteWindow(void);
[[nodiscard]] OSErr ClosePaletteWindow(void);
// Closes and reopens an open palette so that it is rebuilt in a new
// interface; paletteShown stays. 0, or the host's error.
[[nodiscard]] OSErr ReopenPaletteWindow(void);
