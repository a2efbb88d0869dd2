// The host-6 build's table of document file locations: the host-6
// interface cannot say which file a document came from or was saved to, so
// the table follows five host events and maps each open document's key to
// its file record. Entries (266 bytes each, in a host handle that grows by 8
// entries):
//   0 i32 document key   4 the 262-byte host-6 file record
//   (i16 volume, i32 folder id, length byte + up to 255 Windows Latin bytes)
#pragma once
#include <cstdint>

#include "support/host_protocol.h"

constexpr int kHost6FileRecordSize = 262;
constexpr int kDocFileEntryKeyOffset = 0;
constexpr int kDocFileEntryRecordOffset = 4;
constexpr int kDocFileEntrySize = kDocFileEntryRecordOffset + kHost6FileRecordSize;
constexpr int32_t kDocFileTableGrowth = 8;
constexpr int32_t kDocFileEventPriority = 200;

#if VY_HOST == 6
// Index of the key's entry, newest first; -1 when absent.
[[nodiscard]] int32_t FindDocFileEntry(int32_t documentKey);
// Appends {key, record} unless the key is present (its entry keeps its
// record); when the table cannot grow, nothing is added.
void AddDocFileEntry(int32_t documentKey, const uint8_t* fileRecord);
// Removes the key's entry, keeping the others in order; an absent key
// changes nothing.
void RemoveDocFileEntry(int32_t documentKey);
// Copies the key's record: 1 when found, else 0.
[[nodiscard]] int16_t GetDocFileEntry(int32_t documentKey, uint8_t* outFileRecord);
// Registers HandleDocFileEvent for the five events (kind 5, priority 200)
// and asks for the host's optional save-targets function. 0, or the first
// registration's failure.
[[nodiscard]] int32_t RegisterDocFileEvents(const HostStartupRecord* startup);
int32_t HandleDocFileEvent(void* record);

[[nodiscard]] int32_t DocFileEntryCount(void);
[[nodiscard]] int32_t DocFileTableCapacity(void);
// The table lives for the run; shutdown gives its handle back.
void DisposeDocFileTable(void);
#endif
