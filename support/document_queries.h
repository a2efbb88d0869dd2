// Thin queries on the host's current document for the link engine:
// deleting text, anchoring boxes, spreads, pages and groups, data attached
// to boxes and documents, layer visibility and style runs.
#pragma once
#include <cstdint>

#include "support/host_types.h"

// Owners of attached data.
enum : int16_t {
  ATTACHED_OWNER_BOX = 0,      // the box given, or the current box
  ATTACHED_OWNER_BOX_ALT = 1,  // the box's second owner
  ATTACHED_OWNER_DOCUMENT = 4, // the current document
};

// The host's current document (kNoDocument when none is open).
HostDocument CurrentHostDocument(void);

[[nodiscard]] OSErr GetSpreadOfPage(int16_t page, int16_t flag, int16_t* outSpread);
// The host-6 build has no text deletion, anchoring or group members here.
#if VY_HOST != 6
[[nodiscard]] bool DeleteTextRange(HostStory story, int32_t start, int32_t end);
HostItem AnchorBoxAtOffset(const uint8_t* boxRecord, int32_t offset, HostStory story);
// A handle of 32-bit item references the caller disposes of, or 0.
HostHandle GetGroupMembers(HostItem group, int16_t* outCount);
#endif
void RefreshDocumentView(void);
HostItem GetFirstBoxOfSpread(int16_t spread, int16_t flag);
// A copy the caller disposes of, or 0 when the owner has no data under tag.
HostHandle GetAttachedData(int16_t ownerKind, HostItem box, FourCharCode tag);
// A null handle removes the data.
[[nodiscard]] OSErr SetAttachedData(int16_t ownerKind, HostItem box, FourCharCode tag, HostHandle data);
// A box record the caller frees with HostFreeBoxRecord, or null.
uint8_t* NewBoxRecord(int16_t kind, int16_t variant, int16_t useCurrentDocument);
HostHandle GetSpreadPages(int16_t spread);
[[nodiscard]] OSErr GetStoryRuns(HostItem box, int32_t* outCount, HostHandle* inOutRuns);
bool IsBoxHidden(HostItem box);
bool IsBoxLayerFlagged(HostItem box);
