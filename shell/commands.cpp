// The menu commands (see the header). Data commands run as sessions of the
// interactive log named by entries of list 29590; the update commands open
// a source for their own run when none is open, and close it again after.
#include "shell/commands.h"

#include <cstring>

#include "data/data_descriptor.h"
#include "data/data_descriptor_ref.h"
#include "data/data_source.h"
#include "data/odbc_source.h"
#include "data/set_folder_document.h"
#include "data/snapshot_source.h"
#include "links/link_markers.h"
#include "links/update_walkers.h"
#include "shell/data_sources.h"
#include "shell/dialogs.h"
#include "shell/palette.h"
#include "shell/plugin_ids.h"
#include "shell/settings.h"
#include "shell/shell_globals.h"
#include "support/document_helpers.h"
#include "support/files.h"
#include "support/host_interface.h"
#include "support/host_strings.h"
#include "support/record.h"
#include "support/session_log.h"
#include "support/windows_services.h"

// This and the next two carry choices through the file dialog. OpenSnapshotFile sets them before
// the dialog runs and reads them after it, so what the dialog's panel hook leaves in them is what
// counts.
int16_t gSnapshotRecreate = 1;
int16_t gSnapshotUpdateable = 0;
int16_t gSnapshotPartial = 0;
// Copied from gSnapshotPartial once a file has been chosen, so a cancelled dialog does not alter
// it. RunUpdateCommand reads it to decide whether missing keys are accepted.
int16_t gOpenSnapshotPartial = 0;

namespace {

constexpr int16_t kMiscStrings = 29560;
constexpr int16_t kPaletteStrings = 29580;
constexpr int16_t kMenuStrings = 29550;
constexpr int16_t kDefaultMapEntry = 5;
constexpr int16_t kTextTool = 1;
constexpr int16_t kAltKey = 0x20;
constexpr int32_t kAboutDialog = 29550;
// The answer when the file to create is already there. OpenSnapshotFile takes it as success, since
// the user has picked that name.
constexpr OSErr kDuplicateFileName = -48;
constexpr FourCharCode kTextFileType = 0x54584554;  // "TEXT" in memory order
constexpr FourCharCode kSnapshotCreator = 0x5659564C;  // "VYVL" read from the highest byte down

// Can be null, so each caller tests the result before it reads or writes a field.
uint8_t* Settings(void) { return SettingsRecord(); }

// Without a record the answer is 0, which reads as off for a switch.
int16_t SettingI16(int offset) {
  const uint8_t* rec = Settings();
  return rec ? RecGetI16(rec, offset) : 0;
}

// Any value but 0 counts as on and becomes 0; 0 becomes 1. Without a record nothing changes. The
// change is in memory only, until SaveSettings.
void FlipSetting(int offset) {
  uint8_t* rec = Settings();
  if (!rec) return;
  RecPutI16(rec, offset, RecGetI16(rec, offset) ? 0 : 1);
}

void SaveSettings(void) {
  OSErr saved = SaveSettingsIfChanged(0);
  // The setting holds for this run; the user learns that it was not kept.
  if (saved != 0) HostShowErrorAlert(saved);
}

// Hands out the address of the slot, not the source in it, so that opening and closing can fill
// and empty it. Kind 0 is the snapshot and kind 1 the ODBC connection; clamping keeps any other
// number inside the array.
DataSource** Slot(int32_t kind) { return &gOpenDataSources[ClampDataKind(kind)]; }

void PostWalkDone(void) {
  // The host's answer to the message is its own; a window that takes none loses nothing.
  (void)PostMessageA((HWND)gMainWindow, kWalkDoneMessage, 0, 0);
}

// The walk over every spread of the front document.
void WalkFrontDocument(int32_t operation, int32_t flags, DataSource* source, DataSource* destination) {
  // The call wants somewhere to put its count; no caller here uses it.
  int32_t linkCount = 0;
  // The walk's result is dropped rather than returned on, so EndHostOperation is reached however
  // the walk went, and the pair stays balanced.
  BeginHostOperation();
  // A walk that stopped has logged why; the session's end shows it.
  (void)UpdatePageRange(GetFrontDocument(), 1, 1, GetLastSpreadNumber(), nullptr, operation, flags,
                        gCurrentDataDescriptor, source, destination, gInteractiveLog, &linkCount);
  EndHostOperation();
}

// The chosen file of a snapshot or descriptor dialog; false when cancelled.
bool RunFileDialog(bool save, const char* prompt, const char* defaultName, int32_t panelOffset,
                   FileSpec* inOutSpec) {
  // The call can succeed and still mean a cancel: only a reply of 1 is a chosen file. The filter
  // must already be in gFileTypeFilter, so callers run SetupFileTypeFilter first.
  int16_t reply = 0;
  // A negative offset means a dialog without a panel of our own, as for descriptors; the snapshot
  // dialogs pass the offset of their hook.
  int32_t panel = panelOffset >= 0 ? gCallbackIdBase + panelOffset : 0;
  if (HostRunFileDialog(save ? 1 : 0, prompt, gFileTypeFilter, defaultName, panel, inOutSpec, &reply) != 0)
    return false;
  return reply == 1;
}

// Dialog texts are 8-bit; an entry of the build's text loses nothing.
void LoadPrompt(char* out, int16_t list, int16_t entry) { LoadStrqCString(out, list, entry); }

// A quiet call runs inside its caller's session, busy indicator and all.
void BeginUnlessQuiet(bool quiet, int16_t sessionEntry) {
  // Must get the same quiet value as the matching EndUnlessQuiet, or a session would stay open or
  // the caller's would be ended early.
  if (quiet) return;
  BeginCommandSession(sessionEntry);
  HostSetBusy(-1);
}

void EndUnlessQuiet(bool quiet) {
  if (quiet) return;
  // The busy indicator goes off first, because ending the session can show its log to the user.
  HostSetBusy(0);
  EndLogSession(gInteractiveLog);
}

void CloseSlot(int32_t kind, int16_t sessionEntry, bool quiet) {
  DataSource** slot = Slot(kind);
  // Leaves before a session begins, so closing an empty slot writes no log and asks for no palette
  // refresh. Callers can therefore close without checking first.
  if (!*slot) return;
  BeginUnlessQuiet(quiet, sessionEntry);
  CloseDataSource(slot, gCurrentDataDescriptor, gInteractiveLog);
  EndUnlessQuiet(quiet);
  // The flags are added with OR, so refreshes already asked for are kept.
  gPaletteRefresh |= PALREFRESH_DATA;
}

// Updates the record in memory; the callers follow it with SaveSettings to store it. No log is
// passed to SaveDataDescriptorRef, since the map commands run outside any session.
void SaveCurrentMapInSettings(void) {
  uint8_t* rec = Settings();
  if (!rec || !gCurrentDataDescriptor) return;
  DataDescriptorRef ref;
  // The saved bytes go into ref first, so any part that SaveDataDescriptorRef leaves alone is
  // written back as it was.
  std::memcpy(ref.bytes, rec + SETTINGS_SAVED_DATA_DESCRIPTOR, kDataDescriptorRefSize);
  SaveDataDescriptorRef(gCurrentDataDescriptor, &ref, nullptr);
  std::memcpy(rec + SETTINGS_SAVED_DATA_DESCRIPTOR, ref.bytes, kDataDescriptorRefSize);
}

}  // namespace

// Without a settings record the session still starts, at warning level and with creator 0. Each
// call needs its EndLogSession on every path out.
void BeginCommandSession(int16_t sessionEntry) {
  const uint8_t* rec = Settings();
  int32_t level = rec ? RecGetI32(rec, SETTINGS_INTERACTIVE_LOG_LEVEL) : LOGLEVEL_WARNING;
  FourCharCode creator = rec ? RecGetU32(rec, SETTINGS_LOG_CREATOR) : 0;
  BeginLogSession(gInteractiveLog, sessionEntry, level, creator);
}

void TogglePalette(void) {
  // The palette keeps paletteShown in step as it opens and closes.
  OSErr result = IsPaletteOpen() ? ClosePaletteWindow() : OpenPaletteWindow();
  // A failed open or close is reported, but the settings are still saved, as paletteShown may have
  // changed before the failure.
  if (result != 0) HostShowErrorAlert(result);
  SaveSettings();
}

void ToggleLinkMarkers(void) {
  FlipSetting(SETTINGS_SHOW_LINK_MARKERS);
  // Published between the flip and the redraw, so that the markers are redrawn by the new setting
  // and not the old one.
  PublishLinkSettings();
  RedrawCurrentDocument();
  SaveSettings();
}

void ToggleIgnorePictures(void) {
  FlipSetting(SETTINGS_IGNORE_PICTURES);
  PublishLinkSettings();
  SaveSettings();
}

void ToggleIgnoreHiddenLayers(void) {
  FlipSetting(SETTINGS_IGNORE_HIDDEN_LAYERS);
  PublishLinkSettings();
  SaveSettings();
}

void SetDataSourceKind(int32_t kind) {
  // Stored as given: the kind is clamped when it is read back, in GetDataSourceKind, and again in
  // Slot.
  if (uint8_t* rec = Settings()) RecPutI32(rec, SETTINGS_SOURCE_KIND, kind);
  SaveSettings();
  gPaletteRefresh |= PALREFRESH_DATA;
}

void SetDataDestinationKind(int32_t kind) {
  // As for the source kind, the range is applied on reading, in GetDataDestinationKind.
  if (uint8_t* rec = Settings()) RecPutI32(rec, SETTINGS_DESTINATION_KIND, kind);
  SaveSettings();
  gPaletteRefresh |= PALREFRESH_DATA;
}

int32_t GetDataSourceKind(void) {
  const uint8_t* rec = Settings();
  return ClampDataKind(rec ? RecGetI32(rec, SETTINGS_SOURCE_KIND) : 0);
}

int32_t GetDataDestinationKind(void) {
  const uint8_t* rec = Settings();
  return ClampDataKind(rec ? RecGetI32(rec, SETTINGS_DESTINATION_KIND) : 0);
}

// A descriptor can exist and still not be valid, so a null test alone does not answer this
// question.
bool HasDataDescriptor(void) { return gCurrentDataDescriptor && gCurrentDataDescriptor->valid; }

// Answers -1 both when no document is current and when its id leads to no document.
int16_t GetLastSpreadNumber(void) {
  int16_t docId = HostGetCurrentDocId();
  if (docId == -1) return -1;
  HostDocument document = HostGetDocumentFromId(docId);
  if (!document) return -1;
  return HostGetLastSpread(document);
}

// Index 0 is the default map and the descriptor's named maps count from 1. The index is turned
// into a name and selected by it; on failure the settings are left as they were.
bool SelectMapAt(int32_t index) {
  if (!gCurrentDataDescriptor) return false;
  UChar name[64];
  if (!GetMapNameAt(gCurrentDataDescriptor, index, name)) return false;
  if (!SelectMap(gCurrentDataDescriptor, name)) return false;
  SaveCurrentMapInSettings();
  SaveSettings();
  return true;
}

bool SelectMapByName(const UChar* name) {
  if (!gCurrentDataDescriptor) return false;
  UChar defaultName[256];
  LoadStrqUString(defaultName, 256, kMenuStrings, kDefaultMapEntry);
  // The name may be the word the menu shows for the default map, which depends on the string
  // resources and not on the descriptor.
  if (UStrCompareNoCase(name, defaultName) == 0) {
    // A map of the descriptor's own named so is that map; else the word
    // stands for the default map.
    UChar mapName[64];
    // Looks through the named maps from 1 until one matches or GetMapNameAt runs out. With two
    // maps and no match, n reaches 3, the call fails and own stays false, so map 0 is selected.
    // With a match, the ordinary selection below takes it.
    bool own = false;
    for (int32_t n = 1; !own && GetMapNameAt(gCurrentDataDescriptor, n, mapName); n++)
      own = UStrCompareNoCase(mapName, name) == 0;
    if (!own) return SelectMapAt(0);
  }
  if (!SelectMap(gCurrentDataDescriptor, name)) return false;
  SaveCurrentMapInSettings();
  SaveSettings();
  return true;
}

// Nothing in use is touched until the user has chosen a file and its folder has been resolved.
// After that the old snapshot and descriptor go, whether or not the new one can be read.
void ChooseDataDescriptor(void) {
  char prompt[256];
  LoadPrompt(prompt, kMiscStrings, 7);
  (void)SetupFileTypeFilter(10, nullptr, 9, nullptr, 0, nullptr);  // the filter lives in gFileTypeFilter
  // Read before the dialog opens, so it is the key held when the command was chosen, not when the
  // dialog was closed. It is used only after a successful read.
  bool alt = (GetModifierKeys() & kAltKey) != 0;
  FileSpec spec;
  // An all-zero spec gives the dialog no starting place. It stays so without a valid descriptor,
  // or when the spec in its folder cannot be made.
  std::memset(spec.bytes, 0, sizeof spec.bytes);
  if (HasDataDescriptor()) {
    UChar name[256];
    GetDataDescriptorName(gCurrentDataDescriptor, name);
    char latin[256] = "";
    (void)CStringAppendUStr(latin, 256, name);  // a cut name still starts in the folder
    FileSpec inFolder;
    if (MakeFileSpecInFolder(&gCurrentDataDescriptor->setFolder, latin, &inFolder) == 0)
      std::memcpy(spec.bytes, inFolder.bytes, sizeof spec.bytes);
  }
  if (!RunFileDialog(false, prompt, nullptr, -1, &spec)) {
    SaveSettings();
    return;
  }
  UChar name[256];
  (void)UStrFromCString(name, 256, FileSpecName(&spec));  // 255 bytes at most
  // The same volume and folder as the chosen file with an empty name, which gives the folder
  // itself.
  FileSpec folder;
  OSErr err = MakeFileSpec(&folder, FileSpecVolume(&spec), FileSpecFolder(&spec), "");
  if (err != 0) {
    HostShowErrorAlert(err);
    return;
  }
  // Comes before the descriptor is freed, because closing a source is handed the current
  // descriptor. It also runs its own session, so it must be over before the one below begins.
  CloseSnapshotFile(false);
  if (gCurrentDataDescriptor) {
    FreeDataDescriptor(&gCurrentDataDescriptor);
    // Flagged here as well as after the read: if the read fails, the palette must still drop the
    // old descriptor.
    gPaletteRefresh |= PALREFRESH_DATA_DESCRIPTOR;
  }
  BeginCommandSession(SESSION_USE_DESCRIPTOR);
  static const UChar kDefaultMap[1] = {0};
  // The empty map name stands for the default map.
  if (ReadDataDescriptor(&gCurrentDataDescriptor, &folder, name, kDefaultMap, gInteractiveLog)) {
    gPaletteRefresh |= PALREFRESH_DATA_DESCRIPTOR;
    if (alt && HostGetCurrentDocId() != -1) SetDocumentDataDescriptorSet(gCurrentDataDescriptor);
    // Reached only when the descriptor was read, so after a failed read the settings still name
    // the one saved before.
    if (uint8_t* rec = Settings()) {
      DataDescriptorRef ref;
      std::memcpy(ref.bytes, rec + SETTINGS_SAVED_DATA_DESCRIPTOR, kDataDescriptorRefSize);
      SaveDataDescriptorRef(gCurrentDataDescriptor, &ref, gInteractiveLog);
      std::memcpy(rec + SETTINGS_SAVED_DATA_DESCRIPTOR, ref.bytes, kDataDescriptorRefSize);
    }
  }
  // Ended before the settings are saved, so that an alert about saving does not come up inside the
  // session.
  EndLogSession(gInteractiveLog);
  SaveSettings();
}

void GetSettingsSnapshotFormat(SnapshotFormat* outFormat, int16_t* outCharSet) {
  const uint8_t* rec = Settings();
  if (rec)
    GetSnapshotFormat(rec, SETTINGS_SNAPSHOT_FORMAT, outFormat);
  else
    InitSnapshotFormat(outFormat);
  *outCharSet = SettingI16(SETTINGS_SNAPSHOT_CHARSET);
}

bool OpenSnapshotFile(bool create, bool updateable, bool quiet) {
  // Defaults for each run, set before the dialog so that choices left from an earlier one do not
  // carry over.
  gSnapshotRecreate = 1;
  gSnapshotUpdateable = updateable ? 1 : 0;
  gSnapshotPartial = 0;
  (void)SetupFileTypeFilter(12, nullptr, 11, nullptr, create ? 0 : 1, &kTextFileType);  // as above
  SnapshotFormat format;
  int16_t charSet = 0;
  GetSettingsSnapshotFormat(&format, &charSet);
  FileSpec spec;
  std::memset(spec.bytes, 0, sizeof spec.bytes);
  char prompt[256];
  if (create) {
    LoadPrompt(prompt, kPaletteStrings, 15);
    // Separator 9 is the tab character and suggests data.tsv; any other, such as 44 for a comma,
    // suggests data.csv.
    const char* defaultName = format.fieldSeparator == 9 ? "data.tsv" : "data.csv";
    if (!RunFileDialog(true, prompt, defaultName, CALLBACK_CREATE_SNAPSHOT_HOOK, &spec)) return false;
    OSErr err = CreateFileBySpec(&spec, kSnapshotCreator, kTextFileType);
    // A file already there goes on to the open below, where gSnapshotRecreate is passed along with
    // it. Any other error stops here with the old snapshot still open.
    if (err != 0 && err != kDuplicateFileName) {
      HostShowErrorAlert(err);
      return false;
    }
  } else {
    LoadPrompt(prompt, kMiscStrings, 6);
    // A cancelled dialog ends the command without a message.
    if (!RunFileDialog(false, prompt, nullptr, CALLBACK_OPEN_SNAPSHOT_HOOK, &spec)) return false;
  }
  gOpenSnapshotPartial = gSnapshotPartial;
  // The old snapshot is closed only now, so cancelling the dialog keeps it. It has to go before
  // the open, since both use slot 0.
  CloseSnapshotFile(quiet);
  BeginUnlessQuiet(quiet, SESSION_OPEN_SNAPSHOT);
  bool opened = OpenSnapshotSource(Slot(0), &spec, gSnapshotUpdateable != 0, gSnapshotRecreate != 0,
                                   &format, charSet, gCurrentDataDescriptor, gInteractiveLog);
  EndUnlessQuiet(quiet);
  // Set even when the open failed, because the snapshot shown until now has been closed.
  gPaletteRefresh |= PALREFRESH_DATA;
  return opened;
}

void CloseSnapshotFile(bool quiet) { CloseSlot(0, SESSION_CLOSE_SNAPSHOT, quiet); }

bool OpenOdbcConnection(bool quiet) {
  if (!gCurrentDataDescriptor) return false;
  // Closed before the login is asked for, so cancelling the login leaves no connection open,
  // unlike a cancelled snapshot dialog.
  CloseOdbcConnection(quiet);
  BeginUnlessQuiet(quiet, SESSION_OPEN_ODBC);
  const DescriptorModifiers* m = &gCurrentDataDescriptor->modifiers;
  OdbcLoginRecord login;
  std::memset(&login, 0, sizeof login);
  (void)UStrCopy(login.dataSourceName, kOdbcLoginUnits, m->dataSourceName);  // each text fits its 256 units
  (void)UStrCopy(login.userName, kOdbcLoginUnits, m->userName);
  (void)UStrCopy(login.password, kOdbcLoginUnits, m->password);
  bool opened = false;
  // The login starts with the descriptor's texts. The user name and password used are those the
  // prompt leaves in it, while the data source name comes from the descriptor.
  if (PromptOdbcLogin(&login))
    opened = OpenOdbcSource(Slot(1), gInteractiveLog, m->dataSourceName, login.userName, login.password) == 1;
  // Clears the password from the stack. It runs after a cancelled prompt and a failed open too,
  // and must stay below the open, which still reads the record.
  WipeOdbcLogin(&login);
  EndUnlessQuiet(quiet);
  gPaletteRefresh |= PALREFRESH_DATA;
  return opened;
}

void CloseOdbcConnection(bool quiet) { CloseSlot(1, SESSION_CLOSE_ODBC, quiet); }

// The lowest bit picks the session's name: 1 or 3 logs as setting marks, 0 or 2 as clearing them.
// The whole value goes to the walk as its flags. No data source is needed.
void SetChangeMarks(int16_t subCommand) {
  BeginCommandSession((subCommand & 1) ? SESSION_SET_CHANGE_MARKS : SESSION_CLEAR_CHANGE_MARKS);
  WalkFrontDocument(UPDATE_OP_CHANGE_MARKS, subCommand, nullptr, nullptr);
  EndLogSession(gInteractiveLog);
  PostWalkDone();
}

void RunUpdateCommand(int16_t command, int32_t operation, int32_t kind, int16_t create) {
  // Begun before any source is opened, so that the quiet opens and closes below log into this one
  // session.
  BeginCommandSession(operation == UPDATE_OP_DOC_FROM_DATA ? SESSION_UPDATE_DOCUMENT : SESSION_UPDATE_DATA);
  HostSetBusy(-1);
  kind = ClampDataKind(kind);
  bool openedHere = false;
  if (!*Slot(kind)) {
    // Set before the attempt, which may fail. That does no harm, as the flag is read only inside
    // the block that requires a filled slot.
    openedHere = true;
    // A source that does not open has said why in this session.
    if (kind == 0)
      (void)OpenSnapshotFile(command == COMMAND_CREATE_DATA,
                             command == COMMAND_CREATE_DATA || command == COMMAND_UPDATE_DATA, true);
    else if (kind == 1)
      (void)OpenOdbcConnection(true);
  }
  // Looks at the slot itself, so a source that was already open and one just opened take the same
  // path. After a cancelled dialog or failed open, the walk is skipped and only the session is
  // ended.
  if (*Slot(kind)) {
    // The walk runs with the text tool selected; the user's tool is kept here and put back
    // afterwards.
    int16_t tool = HostGetCurrentTool();
    HostSetCurrentTool(kTextTool);
    // Window and setting are read once and kept, so the redraw that is resumed is the one that was
    // suspended, even if either changes during the walk.
    int32_t window = HostGetCurrentDocWindow();
    bool suppress = SettingI16(SETTINGS_SUPPRESS_DISPLAY) != 0;
    if (suppress) SuspendWindowRedraw(window);
    int32_t flags = 0;
    // A partial snapshot is expected to lack some keys, so these are accepted when the document is
    // updated from one. The flag for creating records belongs to the other direction.
    if (operation == UPDATE_OP_DOC_FROM_DATA && kind == 0 && gOpenSnapshotPartial)
      flags = UPDATE_FLAG_MISSING_KEYS_OK;
    else if (operation == UPDATE_OP_DATA_FROM_DOC && create)
      flags = UPDATE_FLAG_CREATE_RECORDS;
    // Both ends come from the kinds in the settings, not from the kind argument, which decides
    // what is opened and closed here. The slot of the other end may be empty, and then null is
    // passed.
    WalkFrontDocument(operation, flags, *Slot(GetDataSourceKind()), *Slot(GetDataDestinationKind()));
    if (suppress) ResumeWindowRedraw(window);
    HostSetCurrentTool(tool);
    // A source opened just for this run is closed again, while one the user had open stays. Quiet,
    // so that it stays inside this session.
    if (openedHere) {
      if (kind == 0)
        CloseSnapshotFile(true);
      else
        CloseOdbcConnection(true);
    }
    // Posted only when a walk ran. The message is queued, so the main window handles it later, not
    // during this call.
    PostWalkDone();
  }
  HostSetBusy(0);
  EndLogSession(gInteractiveLog);
}

void OpenPreferences(int16_t pane) {
  int16_t result = 0;
  // The pane number itself travels in the pointer argument and must not be followed as an address.
  // The settings are published and saved only when the dialog ran and was accepted.
  if (HostRunModalDialog(gCallbackIdBase + CALLBACK_PREFERENCES, (void*)(intptr_t)pane, &result) == 0 &&
      result == kModalAccepted) {
    PublishLinkSettings();
    SaveSettings();
  }
}

void ShowAboutBox(void) {
  // Unlike the preferences call, this one passes the address of the number, so it needs an object
  // to point to.
  static const int32_t kDialog = kAboutDialog;
  int16_t result = 0;
  // The About box changes nothing: how it ended does not matter.
  (void)HostRunModalDialog(gCallbackIdBase + CALLBACK_ABOUT, (void*)&kDialog, &result);
}
