// Small operations on the host document: where a text offset lies, which
// text a box of a chain shows, the automatic text box, picture fit and
// offsets, the insertion point, style sheet and H&J records, character kinds.
#pragma once
#include <cstdint>

#include "support/host_types.h"

// Fills the page information (kPageInfoSize bytes) and the box of the box
// that shows the offset. Text that no box shows (overset) gives false, box
// 0 and zeroed page information: callers then use the box's own page.
[[nodiscard]] bool GetTextOffsetPage(uint8_t* outPageInfo, HostStory story, int32_t offset, HostItem* outBox);
// First and last text offsets that the box shows of its story.
[[nodiscard]] OSErr GetBoxTextRange(HostItem box, int32_t* outFirst, int32_t* outLast);
[[nodiscard]] bool FindAutoTextBox(HostItem* outBox);
[[nodiscard]] bool SelectAutoTextBox(HostItem* outBox);
// Imports the file of a StoredFileRef into a picture box, turning the box's
// import settings from mode 1 to 3 first; the current resource file
// survives the import. The host's import result (0 done), or -50 when the
// import could not be made.
[[nodiscard]] OSErr ImportPictureIntoBox(HostItem box, HostHandle storedRef);
// The box's picture file path as 256 bytes of Windows Latin text; empty
// when the box has none.
void GetBoxPicturePath(char* outPath, HostItem box);
// Modes: 2 centre, 3 fit to box, 4 fit keeping proportions, 5 fill the box.
void ApplyPictureFit(int16_t mode, HostItem box);
#if VY_HOST != 6
// Each through the host's error trap (host 6 asks for both offsets at once).
[[nodiscard]] OSErr GetPictureOffsetAcross(HostItem box, Fixed* outOffset);
[[nodiscard]] OSErr GetPictureOffsetDown(HostItem box, Fixed* outOffset);
#endif
[[nodiscard]] OSErr GetBoxPictureOffsets(HostItem box, Fixed* outAcross, Fixed* outDown);
void LocateInsertionPoint(void);
HostDocument GetFrontDocument(void);

// Style sheet records: into the caller's record (a paragraph record's tab
// handle is then the caller's copy to dispose of), or into a scratch record
// when none is given.
[[nodiscard]] bool GetCharStyleById(uint8_t* outRecord, int16_t id, HostDocument doc);
[[nodiscard]] bool GetParaStyleById(uint8_t* outRecord, int16_t id, HostDocument doc);
#if VY_HOST != 6
int16_t FindCharStyleIndex(int16_t id, HostDocument doc);
int16_t FindParaStyleIndex(int16_t id, HostDocument doc);
#endif
[[nodiscard]] bool GetCharStyleByIndex(uint8_t* outRecord, int16_t index, HostDocument doc);
[[nodiscard]] bool GetParaStyleByIndex(uint8_t* outRecord, int16_t index, HostDocument doc);
[[nodiscard]] bool GetHyphJustByIndex(uint8_t* outRecord, int16_t index, HostDocument doc);
// Host 6 names a style sheet by its 1-based number (index: its 0-based
// position) in the current document, and its range queries select the
// range and always answer; the other hosts by the host's id.
[[nodiscard]] bool GetRangeCharStyle(HostStory story, int32_t start, int32_t end, int16_t* outId);
[[nodiscard]] bool GetRangeParaStyle(HostStory story, int32_t start, int32_t end, int16_t* outId);
int16_t GetCharKindAt(HostStory story, int32_t offset);
