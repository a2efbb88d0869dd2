// The settings record: loading (with upgrades of the older versions), the
// defaults, and the write-back when it changed (layout in the header).
#include "shell/settings.h"

#include <cassert>
#include <cstring>

#include "links/link_settings.h"
#include "shell/data_sources.h"
#include "support/host_interface.h"
#include "support/record.h"
#include "support/windows_services.h"

HostHandle gSettings = 0;
HostHandle gSettingsAtLoad = 0;
DataDescriptorRef gSavedDataDescriptorRef;

namespace {

// False when the record lives in memory only: no preferences file is open,
// or the file holds a newer record that this build must leave as it is.
bool gSettingsIsResource = false;

constexpr int kOldFormatOffset = 112;  // version 1: the 24-byte old format
constexpr int kOldFormatBytes = 24;

uint8_t* HandleBytes(HostHandle handle) { return (uint8_t*)HostGetHandlePointer(handle); }

// Resizes and reports whether the host could.
bool ResizeHandle(HostHandle handle, int32_t size) {
  HostSetHandleSize(handle, size);
  return HostGetMemoryError() == 0 && HostGetHandleSize(handle) == size;
}

#if VY_HOST != 6
// Converts the zero-terminated Windows Latin text of at most srcBytes bytes
// at rec+src into units UTF-16 units at rec+dst. The ranges may overlap, so
// the text is built apart first.
void ConvertTextInPlace(uint8_t* rec, int src, int srcBytes, int dst, int units) {
  char bytes[257];
  assert(srcBytes < (int)sizeof bytes && units <= 256);
  std::memcpy(bytes, rec + src, (size_t)srcBytes);
  bytes[srcBytes] = 0;
  UChar text[256];
  (void)UStrFromCString(text, units, bytes);  // a cut text is what the record can hold
  std::memset(rec + dst, 0, (size_t)units * 2);
  for (int i = 0; i < units && text[i]; i++) RecPutU16(rec, dst + 2 * i, (uint16_t)text[i]);
}
#endif

// Version 1 to 2: the old 24-byte snapshot format becomes the 18-byte one.
bool UpgradeFromVersion1(HostHandle handle) {
  uint8_t* rec = HandleBytes(handle);
  uint8_t oldFormat[kOldFormatBytes];
  std::memcpy(oldFormat, rec + kOldFormatOffset, sizeof oldFormat);
  std::memmove(rec + 130, rec + 136, (size_t)(kSettingsV1Size - 136));
  if (!ResizeHandle(handle, kSettingsV2Size)) return false;
  rec = HandleBytes(handle);
  SnapshotFormat format;
  ConvertOldSnapshotFormat(&format, oldFormat);
  PutSnapshotFormat(rec, kOldFormatOffset, &format);
  // The later snapshotCharset: Mac Roman when the old format said so.
  RecPutI16(rec, kSettingsV2Size - 128, RecGetI16(oldFormat, 20) == 1 ? 1 : 0);
  RecPutI32(rec, SETTINGS_VERSION, 2);
  return true;
}

// Version 2 to 3: the texts become UTF-16 (host 6 keeps them 8-bit).
bool UpgradeFromVersion2(HostHandle handle) {
#if VY_HOST != 6
  if (!ResizeHandle(handle, kSettingsSize)) return false;
  uint8_t* rec = HandleBytes(handle);
  std::memmove(rec + 5910, rec + 5382, 174);
  ConvertTextInPlace(rec, 5126, 256, 5398, 256);
  ConvertTextInPlace(rec, 4870, 256, 4886, 256);
  std::memmove(rec + 100, rec + 84, 4786);
  ConvertTextInPlace(rec, 68, 16, 68, 16);
#endif
  RecPutI32(HandleBytes(handle), SETTINGS_VERSION, kSettingsVersion);
  return true;
}

// A version-3 record shorter than the layout keeps what it has; the fields
// it lacks come from the defaults (nothing past its end is read).
bool CompleteShortRecord(HostHandle handle, int32_t size) {
  uint8_t full[kSettingsSize];
  FillDefaultSettings(full);
  std::memcpy(full, HandleBytes(handle), (size_t)size);
  if (!ResizeHandle(handle, kSettingsSize)) return false;
  std::memcpy(HandleBytes(handle), full, sizeof full);
  return true;
}

// What the host-6 build cannot use is reset after every load.
void ApplyBuildLimits(uint8_t* rec) {
  if constexpr (kHostVersion == 6) {
    if (RecGetI16(rec, SETTINGS_SNAPSHOT_CHARSET) == 2) RecPutI16(rec, SETTINGS_SNAPSHOT_CHARSET, 0);
    RecPutI16(rec, SETTINGS_ENHANCED_TEXT_LINKS, 0);
  }
}

// A record the file holds under a version newer than this build's.
bool IsNewerRecord(HostHandle handle) {
  return HostGetHandleSize(handle) >= 4 && RecGetI32(HandleBytes(handle), 0) > kSettingsVersion;
}

// The record when the preferences file has none (or must not be touched).
HostHandle FindOrAddRecord(void) {
  gSettingsIsResource = false;
  if (gPrefsResFile <= 0) return HostNewHandle(0);
  HostHandle handle = HostGetResource(kSettingsResType, kSettingsResId);
  if (handle) {
    gSettingsIsResource = true;
    if (!IsNewerRecord(handle)) return handle;
    // Released unchanged: nothing is written back into it.
    HostReleaseResource(handle);
    gSettingsIsResource = false;
    return HostNewHandle(0);
  }
  handle = HostNewHandle(0);
  if (!handle) return 0;
  HostAddResource(handle, kSettingsResType, kSettingsResId, "Velarion Settings");
  gSettingsIsResource = HostGetResourceError() == 0;
  return handle;
}

void RefreshWrittenCopy(void) {
  if (gSettingsAtLoad) HostDisposeHandle(gSettingsAtLoad);
  gSettingsAtLoad = HostDuplicateHandle(gSettings);  // null: every save writes
}

}  // namespace

uint8_t* SettingsRecord(void) { return gSettings ? HandleBytes(gSettings) : nullptr; }

void FillDefaultSettings(uint8_t* rec) {
  std::memset(rec, 0, kSettingsSize);
  RecPutI32(rec, SETTINGS_VERSION, kSettingsVersion);
  RecPutI16(rec, SETTINGS_RESERVED_A, 72);
  RecPutI16(rec, SETTINGS_RESERVED_B, 72);
  RecPutI16(rec, SETTINGS_PALETTE_SHOWN, 1);
  RecPutI16(rec, SETTINGS_SUPPRESS_DISPLAY, 1);
  RecPutI32(rec, SETTINGS_ON_HOT_KEY, 1);
  RecPutI16(rec, SETTINGS_SHOW_LINK_MARKERS, 1);
  for (int c = 0; c < 3; c++) RecPutU16(rec, SETTINGS_MARKER_COLOR + 2 * c, 0x8000);
  RecPutI32(rec, SETTINGS_MARKER_WIDTH, 0x18000);
  RecPutI32(rec, SETTINGS_MARKER_LENGTH, 0x4000);
  RecPutI32(rec, SETTINGS_MARKER_HEIGHT, 0x10000);
  SnapshotFormat format;
  InitSnapshotFormat(&format);
  PutSnapshotFormat(rec, SETTINGS_SNAPSHOT_FORMAT, &format);
  RecPutI32(rec, SETTINGS_BATCH_LOG_LEVEL, 3);
  RecPutI32(rec, SETTINGS_INTERACTIVE_LOG_LEVEL, 3);
  RecPutU32(rec, SETTINGS_LOG_CREATOR, 0x33525058);  // "XPR3"
  RecPutI16(rec, SETTINGS_CHANGE_MARK_STYLE, 4);
  RecPutI16(rec, SETTINGS_IGNORE_HIDDEN_LAYERS, 1);
  RecPutI16(rec, SETTINGS_ENHANCED_TEXT_LINKS, kHostVersion == 6 ? 0 : 1);
}

void ConvertOldSnapshotFormat(SnapshotFormat* out, const uint8_t* oldFormat) {
  int16_t oldFlags = RecGetI16(oldFormat, 0);
  out->flags = (int16_t)((oldFlags & 1) | ((oldFlags & 8) ? 2 : 0));
  out->fieldSeparator = RecGetI16(oldFormat, 4);
  out->subFieldSeparator = RecGetI16(oldFormat, 6);
  out->recordSeparator = RecGetI16(oldFormat, 8);
  out->quote = RecGetI16(oldFormat, 10);
  out->crReplacement = RecGetI16(oldFormat, 12);
  out->vtReplacement = RecGetI16(oldFormat, 14);
  out->lfReplacement = -1;
  out->reserved = 0;
}

bool UpgradeSettingsRecord(HostHandle handle) {
  int32_t size = HostGetHandleSize(handle);
  if (size < 4) return false;
  int32_t version = RecGetI32(HandleBytes(handle), SETTINGS_VERSION);
  if (version == kSettingsVersion) return size >= kSettingsSize || CompleteShortRecord(handle, size);
  if (version == 1) {
    if (size != kSettingsV1Size || !UpgradeFromVersion1(handle)) return false;
    version = 2;
    size = kSettingsV2Size;
  }
  if (version == 2) return size == kSettingsV2Size && UpgradeFromVersion2(handle);
  HostSetHandleSize(handle, 0);
  return false;
}

bool LoadSettings(void) {
  UsePrefsOrOwnResFile(1);
  HostHandle handle = FindOrAddRecord();
  UsePrefsOrOwnResFile(0);
  if (!handle) return false;
  gSettingsAtLoad = 0;
  if (UpgradeSettingsRecord(handle)) {
    ApplyBuildLimits(HandleBytes(handle));
    gSettingsAtLoad = HostDuplicateHandle(handle);
  } else {
    if (!ResizeHandle(handle, kSettingsSize)) {
      if (gSettingsIsResource)
        HostReleaseResource(handle);
      else
        HostDisposeHandle(handle);
      return false;
    }
    FillDefaultSettings(HandleBytes(handle));
  }
  gSettings = handle;
  PublishLinkSettings();
  std::memcpy(gSavedDataDescriptorRef.bytes, SettingsRecord() + SETTINGS_SAVED_DATA_DESCRIPTOR,
              kDataDescriptorRefSize);
  // The descriptor the settings name becomes current; one that cannot be
  // read leaves none.
  (void)LoadDataDescriptorRef(&gSavedDataDescriptorRef, &gCurrentDataDescriptor);
  return true;
}

OSErr SaveSettingsIfChanged(int16_t release) {
  if (!gSettings) return 0;
  PublishLinkSettings();
  OSErr result = 0;
  bool changed = !gSettingsAtLoad ||
                 std::memcmp(HandleBytes(gSettings), HandleBytes(gSettingsAtLoad), kSettingsSize) != 0;
  // A record kept in memory (no preferences file, or a newer record in it)
  // is never written anywhere else.
  if (changed && gSettingsIsResource) {
    HostMarkResourceChanged(gSettings);
    result = HostGetResourceError();
    if (result == 0) result = HostWriteResource(gSettings);
    // What was written is what a later save compares with: a setting turned
    // back to its loaded value must be written too, or the file keeps the
    // changed one.
    if (result == 0 && !release) RefreshWrittenCopy();
  }
  if (release) ReleaseSettings();
  return result;
}

void ReleaseSettings(void) {
  if (!gSettings) return;
  if (gSettingsIsResource)
    HostReleaseResource(gSettings);
  else
    HostDisposeHandle(gSettings);
  gSettings = 0;
  gSettingsIsResource = false;
  if (gSettingsAtLoad) HostDisposeHandle(gSettingsAtLoad);
  gSettingsAtLoad = 0;
  ResetLinkSettings();
}

void PublishLinkSettings(void) {
  const uint8_t* rec = SettingsRecord();
  if (!rec) return;
  gLinkSettings.showLinkMarkers = RecGetI16(rec, SETTINGS_SHOW_LINK_MARKERS);
  for (int i = 0; i < 3; i++) gLinkSettings.markerColor[i] = RecGetU16(rec, SETTINGS_MARKER_COLOR + 2 * i);
  gLinkSettings.markerWidth = RecGetI32(rec, SETTINGS_MARKER_WIDTH);
  gLinkSettings.markerLength = RecGetI32(rec, SETTINGS_MARKER_LENGTH);
  gLinkSettings.markerHeight = RecGetI32(rec, SETTINGS_MARKER_HEIGHT);
  gLinkSettings.enhancedTextLinks = RecGetI16(rec, SETTINGS_ENHANCED_TEXT_LINKS);
  gLinkSettings.fuzzyPictureLookup = RecGetI16(rec, SETTINGS_FUZZY_PICTURE_LOOKUP);
  gLinkSettings.picturePathLevels = RecGetI32(rec, SETTINGS_PICTURE_PATH_LEVELS);
  gLinkSettings.fullResolutionPreview = RecGetI16(rec, SETTINGS_FULL_RESOLUTION_PREVIEW);
  gLinkSettings.ignorePictures = RecGetI16(rec, SETTINGS_IGNORE_PICTURES);
  gLinkSettings.ignoreHiddenLayers = RecGetI16(rec, SETTINGS_IGNORE_HIDDEN_LAYERS);
  gLinkSettings.changeMarksOnUpdate = RecGetI16(rec, SETTINGS_CHANGE_MARKS_ON_UPDATE);
  gLinkSettings.changeMarksOff = RecGetI16(rec, SETTINGS_CHANGE_MARKS_OFF);
  gLinkSettings.changeMarkStyle = RecGetU16(rec, SETTINGS_CHANGE_MARK_STYLE);
}

int32_t ClampDataKind(int32_t stored) { return stored < 0 ? 0 : stored > 3 ? 3 : stored; }
