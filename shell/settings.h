// Settings: the plug-in's one persisted record of preferences, resource
// "VyCS" 20000 ("Velarion Settings") in "Velarion.prf", held as the host
// handle gSettings for the whole run. Stored form, little-endian, version 3
// (hosts 8 and 7: 6084 bytes; host 6: 5236, offsets in the second column):
//      0 i32 version (3)            4,6 i16 reserved (72, 72)
//      8 i16 paletteShown            12 i16 suppressDisplay
//     14 i16 updateOnLinkEdit        16 HotKeySpec editHotKey (24 bytes)
//     40 HotKeySpec altTabKey        64 i32 onHotKey
//     68 keySelectChars: 16 UChar (host 6: 16 bytes)
//    100/84  i32 fieldHotKeys       104/88  i16 linkOnFieldHotKey
//    106/90  i16 showLinkMarkers    110/94  3 x u16 markerColor
//    116/100 fixed markerWidth      120/104 fixed markerLength
//    124/108 fixed markerHeight     128/112 SnapshotFormat (18 bytes)
//    146/130 DataDescriptorRef savedDataDescriptor
//    4886/4550, 5398/4806  reserved texts (256 UChar each)
//    5910/5062 on: the fields below, 848 bytes lower in host 6
//    then 124 reserved bytes; every byte not named is 0 by default.
#pragma once
#include <cstdint>

#include "data/data_descriptor_ref.h"
#include "data/snapshot_format.h"
#include "support/host_types.h"
#include "support/ustr.h"

constexpr int32_t kSettingsVersion = 3;
constexpr FourCharCode kSettingsResType = 0x53437956;  // "VyCS" in memory order
constexpr int32_t kSettingsResId = 20000;

#if VY_HOST == 6
constexpr int kSettingsSize = 5236;
constexpr int kSettingsV1Size = 5242;
constexpr int kSettingsV2Size = 5236;
constexpr int kSettingsMidShift = 16;   // keySelectChars is 16 bytes here
constexpr int kSettingsTailShift = 848;
#else
constexpr int kSettingsSize = 6084;
constexpr int kSettingsV1Size = 5562;
constexpr int kSettingsV2Size = 5556;
constexpr int kSettingsMidShift = 0;
constexpr int kSettingsTailShift = 0;
#endif

enum SettingsOffset : int {
  SETTINGS_VERSION = 0,
  SETTINGS_RESERVED_A = 4,
  SETTINGS_RESERVED_B = 6,
  SETTINGS_PALETTE_SHOWN = 8,
  SETTINGS_SUPPRESS_DISPLAY = 12,
  SETTINGS_UPDATE_ON_LINK_EDIT = 14,
  SETTINGS_EDIT_HOT_KEY = 16,
  SETTINGS_ALT_TAB_KEY = 40,
  SETTINGS_ON_HOT_KEY = 64,
  SETTINGS_KEY_SELECT_CHARS = 68,
  SETTINGS_FIELD_HOT_KEYS = 100 - kSettingsMidShift,
  SETTINGS_LINK_ON_FIELD_HOT_KEY = 104 - kSettingsMidShift,
  SETTINGS_SHOW_LINK_MARKERS = 106 - kSettingsMidShift,
  SETTINGS_MARKER_COLOR = 110 - kSettingsMidShift,
  SETTINGS_MARKER_WIDTH = 116 - kSettingsMidShift,
  SETTINGS_MARKER_LENGTH = 120 - kSettingsMidShift,
  SETTINGS_MARKER_HEIGHT = 124 - kSettingsMidShift,
  SETTINGS_SNAPSHOT_FORMAT = 128 - kSettingsMidShift,
  SETTINGS_SAVED_DATA_DESCRIPTOR = 146 - kSettingsMidShift,
  SETTINGS_RESERVED_TEXT_1 = SETTINGS_SAVED_DATA_DESCRIPTOR + kDataDescriptorRefSize,
  SETTINGS_RESERVED_TEXT_2 = SETTINGS_RESERVED_TEXT_1 + 256 * (int)sizeof(UChar),
  SETTINGS_FULL_RESOLUTION_PREVIEW = 5910 - kSettingsTailShift,
  SETTINGS_BATCH_LOG_LEVEL = 5912 - kSettingsTailShift,
  SETTINGS_INTERACTIVE_LOG_LEVEL = 5916 - kSettingsTailShift,
  SETTINGS_LOG_CREATOR = 5920 - kSettingsTailShift,
  SETTINGS_CHANGE_MARK_STYLE = 5924 - kSettingsTailShift,
  SETTINGS_CHANGE_MARKS_ON_UPDATE = 5926 - kSettingsTailShift,
  SETTINGS_CHANGE_MARKS_OFF = 5928 - kSettingsTailShift,
  SETTINGS_IGNORE_PICTURES = 5930 - kSettingsTailShift,
  SETTINGS_IGNORE_HIDDEN_LAYERS = 5932 - kSettingsTailShift,
  SETTINGS_FUZZY_PICTURE_LOOKUP = 5934 - kSettingsTailShift,
  SETTINGS_CREATE_RECORDS = 5936 - kSettingsTailShift,
  SETTINGS_SOURCE_KIND = 5938 - kSettingsTailShift,
  SETTINGS_DESTINATION_KIND = 5942 - kSettingsTailShift,
  SETTINGS_PICTURE_PATH_LEVELS = 5946 - kSettingsTailShift,
  SETTINGS_DISABLE_INTERACTIVE_UPDATE = 5950 - kSettingsTailShift,
  SETTINGS_ONLINE_UPDATE_ALERT = 5952 - kSettingsTailShift,
  SETTINGS_SNAPSHOT_CHARSET = 5956 - kSettingsTailShift,
  SETTINGS_ENHANCED_TEXT_LINKS = 5958 - kSettingsTailShift,
  SETTINGS_RESERVED_TAIL = 5960 - kSettingsTailShift,
};
static_assert(SETTINGS_RESERVED_TEXT_2 + 256 * (int)sizeof(UChar) ==
              SETTINGS_FULL_RESOLUTION_PREVIEW);
static_assert(SETTINGS_RESERVED_TAIL + 124 == kSettingsSize);
static_assert(SETTINGS_SNAPSHOT_FORMAT + kSnapshotFormatBytes == SETTINGS_SAVED_DATA_DESCRIPTOR);

// HotKeySpec (24 bytes) inside the record.
constexpr int kHotKeySpecSize = 24;
constexpr int kHotKeyStoredOffset = 4;     // i16: 256 once the preferences stored it
constexpr int kHotKeyModifiersOffset = 6;  // u8: 4 Shift, 8 Ctrl, 0x20 Alt
constexpr int kHotKeyVirtualKeyOffset = 8;
constexpr int kHotKeyRawValueOffset = 12;
static_assert(SETTINGS_EDIT_HOT_KEY + kHotKeySpecSize == SETTINGS_ALT_TAB_KEY);
static_assert(SETTINGS_ALT_TAB_KEY + kHotKeySpecSize == SETTINGS_ON_HOT_KEY);

// The record, held for the run; null before LoadSettings and after the
// release at shutdown.
extern HostHandle gSettings;
// The record as loaded (or upgraded at load), then as last written; null =
// every save writes.
extern HostHandle gSettingsAtLoad;
// The data descriptor named in the settings, copied at load.
extern DataDescriptorRef gSavedDataDescriptorRef;

// The record's bytes (kSettingsSize of them), or null when none is loaded.
uint8_t* SettingsRecord(void);

// Writes every default of a fresh record into rec (kSettingsSize bytes,
// all of them set).
void FillDefaultSettings(uint8_t* rec);

// Loads the record once at start-up; false when none can be had. A record
// of a newer version than this build knows stays in the file untouched:
// the run works on defaults in memory and never writes them.
bool LoadSettings(void);

// True when the handle now holds a valid version-3 record (of at least
// kSettingsSize bytes).
bool UpgradeSettingsRecord(HostHandle handle);

void ConvertOldSnapshotFormat(SnapshotFormat* out, const uint8_t* oldFormat);

// Writes the record when it differs from what was loaded; with release
// non-zero the record is let go afterwards. 0, or the write's error.
[[nodiscard]] OSErr SaveSettingsIfChanged(int16_t release);

// Lets the record go without writing it (a start-up that failed).
void ReleaseSettings(void);

// Hands the fields the link engine reads (markers, spacers) to it: called
// whenever the record is loaded, changed or saved; without a record the
// engine keeps the record's defaults.
void PublishLinkSettings(void);

// Clamps a stored sourceKind/destinationKind to the slots 0 to 3.
int32_t ClampDataKind(int32_t stored);
