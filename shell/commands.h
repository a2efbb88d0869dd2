// The commands behind the plug-in's menu: the palette, marker, picture and
// layer toggles, data source and destination kinds, the data descriptor and
// its maps, snapshots and ODBC connections, change marks, preferences panes,
// About, and the three update commands. Each data command is one session of
// the interactive log; each change of a setting is saved at once.
#pragma once
#include <cstdint>

#include "data/snapshot_format.h"
#include "links/update_session.h"
#include "support/host_types.h"
#include "support/ustr.h"

// Snapshot dialog options, set before each snapshot file dialog (the option
// panels change them); gOpenSnapshotPartial is the partial option of the
// snapshot opened last.
extern int16_t gSnapshotRecreate;
extern int16_t gSnapshotUpdateable;
extern int16_t gSnapshotPartial;
extern int16_t gOpenSnapshotPartial;

// The snapshot format and character set the settings give every snapshot
// opened (the default format and set 0 while there are no settings).
void GetSettingsSnapshotFormat(SnapshotFormat* outFormat, int16_t* outCharSet);

// The main menu items that start update walks (their indexes).
enum : int16_t {
  COMMAND_UPDATE_DOCUMENT = 12,
  COMMAND_CREATE_DATA = 15,
  COMMAND_UPDATE_DATA = 16,
};

// The message posted to the host's main window after a menu-started walk.
constexpr uint32_t kWalkDoneMessage = 2026;

// Session names: entries of list 29590.
enum : int16_t {
  SESSION_UPDATE_DOCUMENT = 2,
  SESSION_UPDATE_DATA = 3,
  SESSION_USE_DESCRIPTOR = 4,
  SESSION_SET_CHANGE_MARKS = 5,
  SESSION_CLEAR_CHANGE_MARKS = 6,
  SESSION_OPEN_SNAPSHOT = 11,
  SESSION_CLOSE_SNAPSHOT = 12,
  SESSION_OPEN_ODBC = 188,
  SESSION_CLOSE_ODBC = 189,
};

// Begins a session of the interactive log named by entry sessionEntry of
// list 29590, at the settings' interactive log level and creator.
void BeginCommandSession(int16_t sessionEntry);

void TogglePalette(void);
void ToggleLinkMarkers(void);
void ToggleIgnorePictures(void);
void ToggleIgnoreHiddenLayers(void);
// Store the kind, save, and ask the palette to show the data anew.
void SetDataSourceKind(int32_t kind);
void SetDataDestinationKind(int32_t kind);
// The stored kinds clamped to the four slots.
int32_t GetDataSourceKind(void);
int32_t GetDataDestinationKind(void);
// A current data descriptor that was read whole.
bool HasDataDescriptor(void);
// The front document's last spread, or -1 when the host gives nothing.
int16_t GetLastSpreadNumber(void);

// Makes the map named so current and saves it in the settings; "Default"
// (any case) stands for the descriptor's default map unless a map of its
// own bears that name. False without a descriptor or such a map.
[[nodiscard]] bool SelectMapByName(const UChar* name);
// Makes map index (0 the default map) current; false when there is none.
[[nodiscard]] bool SelectMapAt(int32_t index);
void ChooseDataDescriptor(void);

// A quiet call is part of another command's session: it begins and ends no
// session of its own and leaves the busy indicator alone.
[[nodiscard]] bool OpenSnapshotFile(bool create, bool updateable, bool quiet);
void CloseSnapshotFile(bool quiet);
// Needs a current data descriptor; the Login dialog comes only when its
// user name or password is a lone "?".
[[nodiscard]] bool OpenOdbcConnection(bool quiet);
void CloseOdbcConnection(bool quiet);

// Sub-command bit 0: marks on; bit 1: only links of the current descriptor.
void SetChangeMarks(int16_t subCommand);
// Update Document (12, operation 0, source kind, 0), Create Data (15, 2,
// destination kind, 1), Update Data (16, 2, destination kind, createRecords).
void RunUpdateCommand(int16_t command, int32_t operation, int32_t kind, int16_t create);

// Pane 3 to 6 of the preferences dialog; settings are saved when accepted.
void OpenPreferences(int16_t pane);
void ShowAboutBox(void);

