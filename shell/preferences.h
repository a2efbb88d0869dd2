// The preferences dialog: four panes on a tab control that edit one working
// copy of the settings record; accepting copies it over the live record,
// cancelling leaves the live record as it was.
#pragma once
#include <cstdint>

#include "shell/settings.h"
#include "support/host_protocol.h"

// The settings as the open dialog edits them (the record's layout).
extern uint8_t gPrefsWorkingCopy[kSettingsSize];

// The dialog (callback base+2) and its panes (base+3 to base+6).
int32_t PreferencesDialogProc(void* dialogEvent);
int32_t UserInterfacePaneProc(void* dialogEvent);
int32_t DataSnapshotPaneProc(void* dialogEvent);
int32_t UpdateDocumentPaneProc(void* dialogEvent);
int32_t UpdateDataPaneProc(void* dialogEvent);

// The character-set pop-up's entry for a stored snapshot character set
// (0 Windows Latin, 1 Mac Roman, other Unicode) and back.
int16_t SnapshotCharsetToIndex(int16_t stored);
int16_t IndexToSnapshotCharset(int16_t index);

// Shows a colour (three 16-bit channels) in a colour-button item.
void SetColorSwatchItem(HostDialog dialog, int16_t item, const uint16_t* rgb);
