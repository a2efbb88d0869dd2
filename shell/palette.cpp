// Opening and closing the palette's window (see the header). Hosts 8 and 7
// keep a registered palette; host 6 shows it as a modeless dialog.
#include "shell/palette.h"

#include <cstring>

#include "shell/plugin_ids.h"
#include "shell/settings.h"
#include "support/host_interface.h"
#include "support/record.h"

int32_t gPaletteWindow = 0;
HostPaletteIds gPaletteIds;
uint16_t gPaletteRefresh = 0;

namespace {

constexpr int32_t kPaletteDialog = 29570;

OSErr OpenWindow(void) {
  if (gPaletteWindow) return 0;
  int32_t window = 0;
  OSErr result;
  if constexpr (kHostVersion == 6) {
    result = HostOpenModelessDialog(kPaletteDialog, gCallbackIdBase + CALLBACK_PALETTE, &window);
  } else {
    const int32_t zero = 0;
    result = HostOpenPalette(&zero, &gPaletteIds, gCallbackIdBase + CALLBACK_PALETTE, 0, 0, &window);
  }
  gPaletteWindow = result == 0 ? window : 0;
  return result;
}

OSErr CloseWindow(void) {
  if (!gPaletteWindow) return 0;
  OSErr result = HostClosePalette(gPaletteWindow);
  gPaletteWindow = 0;
  return result;
}

OSErr NoteShown(int16_t shown) {
  uint8_t* rec = SettingsRecord();
  if (!rec) return 0;
  RecPutI16(rec, SETTINGS_PALETTE_SHOWN, shown);
  return SaveSettingsIfChanged(0);
}

}  // namespace

bool IsPaletteOpen(void) {
  if constexpr (kHostVersion != 6) {
    uint8_t reported = 0;
    // A host that cannot tell has no palette of ours registered: closed.
    bool open = HostIsPaletteOpen(&gPaletteIds, 0, 0, &reported) == 0 && reported;
    if (!open) gPaletteWindow = 0;
    return open && gPaletteWindow != 0;
  }
  return gPaletteWindow != 0;
}

int32_t RestorePalette(void) {
  const uint8_t* rec = SettingsRecord();
  if (!rec || RecGetI16(rec, SETTINGS_PALETTE_SHOWN) == 0) return 1;
  if (!IsPaletteOpen()) (void)OpenWindow();  // a palette that cannot open stays closed (gPaletteWindow 0)
  return 1;
}

OSErr OpenPaletteWindow(void) {
  OSErr result = OpenWindow();
  if (result != 0) return result;
  return NoteShown(1);
}

OSErr ClosePaletteWindow(void) {
  OSErr result = CloseWindow();
  OSErr saved = NoteShown(0);
  return result != 0 ? result : saved;
}

// Reopening around an interface change leaves paletteShown as it is.
OSErr ReopenPaletteWindow(void) {
  if (!gPaletteWindow) return 0;
  OSErr result = CloseWindow();
  OSErr opened = OpenWindow();
  return result != 0 ? result : opened;
}
