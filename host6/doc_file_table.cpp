// The host-6 document file location table and the events that keep it.
#include "host6/doc_file_table.h"

#if VY_HOST == 6

#include <cassert>
#include <cstring>

#include "support/host_interface.h"
#include "support/record.h"

namespace {

// Follows the host's document events to remember which file each open document belongs to. A
// chosen file's record goes into gSharedFileRecord, and the open event stores whatever that holds
// under the document's key, so the choice has to come before the opening. A save replaces the
// entry and a close removes it. Entries lie packed in one host handle, oldest first, and the add
// and remove functions are what change them. DisposeDocFileTable returns everything to the
// starting state, from which the table can be filled again.
constexpr int32_t kHandlerKind = 5;
constexpr uint8_t kQualifyingProperty = 0x43;
const int32_t kDocFileEvents[] = {HOST6EVENT_FILE_CHOSEN, HOST6EVENT_DOC_OPENED,
                                  HOST6EVENT_DOC_CLOSING, HOST6EVENT_DOC_SAVING,
                                  HOST6EVENT_DOC_SAVED};

HostHandle gDocFileHandle = 0;
// Capacity and count are in entries, not bytes, and the count does not exceed the capacity.
int32_t gDocFileCapacity = 0;
int32_t gDocFileCount = 0;
// What the events fill and read between them.
uint8_t gSharedFileRecord[kHost6FileRecordSize];
bool gHasSaveTargets = false;

uint8_t* EntryAt(int32_t index) {
  // Checked against the capacity rather than the count, because AddDocFileEntry asks for the free
  // slot before counting it.
  assert(index >= 0 && index < gDocFileCapacity);
  // The address is fetched anew each time; do not keep it across GrowTable, since resizing may
  // move the block.
  return (uint8_t*)HostGetHandlePointer(gDocFileHandle) + (size_t)index * kDocFileEntrySize;
}

bool GrowTable(void) {
  // The first growth gives 8 entries or 2128 bytes, the next 16 entries or 4256 bytes.
  int32_t capacity = gDocFileCapacity + kDocFileTableGrowth;
  if (!gDocFileHandle) {
    HostHandle handle = HostNewHandle(capacity * kDocFileEntrySize);
    if (!handle || HostGetMemoryError() != 0) return false;
    gDocFileHandle = handle;
  } else {
    HostSetHandleSize(gDocFileHandle, capacity * kDocFileEntrySize);
    if (HostGetMemoryError() != 0) return false;
  }
  // Raised only once the host has provided the memory, so a failed growth leaves the table's
  // bookkeeping unchanged.
  gDocFileCapacity = capacity;
  return true;
}

// Whether the document's first item lets the second of the save targets be
// taken; a call that fails counts as qualifying.
bool FirstItemQualifies(int32_t documentKey) {
  int32_t count = 0;
  if (Host6ItemCount(documentKey, &count) != 0) return true;
  if (count <= 0) return false;
  HostItem item = 0;
  if (Host6ItemAt(documentKey, 0, &item) != 0) return true;
  uint8_t property = 0;
  if (Host6ItemProperty(item, &property) != 0) return true;
  // A property of 0x43 qualifies, 0x42 does not.
  return property >= kQualifyingProperty;
}

// The file a save went to, from the host's save targets.
bool RecordFromSaveTargets(int32_t documentKey, uint8_t* outRecord) {
  bool qualifies = FirstItemQualifies(documentKey);
  // Both start at zero so that the cleanup below disposes only of records that were made.
  Host6FileRecordRef first = 0, second = 0;
  bool ok = false;
  if (Host6NewFileRecord(&first) == 0 && Host6NewFileRecord(&second) == 0) {
    uint8_t choice = 0;
    // The second target is taken only if the host's choice is non-zero and the first item
    // qualifies; otherwise the first is.
    if (Host6GetSaveTargets(documentKey, first, second, &choice) == 0)
      ok = Host6FileRecordFromRef(choice && qualifies ? second : first, outRecord) == 0;
  }
  if (first) Host6DisposeFileRecord(first);
  if (second) Host6DisposeFileRecord(second);
  return ok;
}

void DocumentSaved(const Host6DocEvent* event) {
  if (event->refNum == 0) return;
  int32_t key = Host6DocumentKey(event);
  // A record of its own until one source succeeds: a failed copy leaves
  // the shared record as it was.
  uint8_t record[kHost6FileRecordSize];
  // The save targets are tried first; if they are not offered or fail, the open file's reference
  // number names the file.
  bool ok = gHasSaveTargets && RecordFromSaveTargets(key, record);
  if (!ok) ok = Host6FileRecordFromRefNum(event->refNum, record) == 0;
  if (!ok) return;
  std::memcpy(gSharedFileRecord, record, sizeof record);
  // AddDocFileEntry keeps an existing entry, so the old one must go first; the document then moves
  // to the end of the table.
  RemoveDocFileEntry(key);
  AddDocFileEntry(key, gSharedFileRecord);
}

}  // namespace

int32_t FindDocFileEntry(int32_t documentKey) {
  for (int32_t i = gDocFileCount - 1; i >= 0; i--)
    if (RecGetI32(EntryAt(i), kDocFileEntryKeyOffset) == documentKey) return i;
  return -1;
}

void AddDocFileEntry(int32_t documentKey, const uint8_t* fileRecord) {
  if (FindDocFileEntry(documentKey) >= 0) return;
  if (gDocFileCount == gDocFileCapacity && !GrowTable()) return;
  uint8_t* entry = EntryAt(gDocFileCount);
  RecPutI32(entry, kDocFileEntryKeyOffset, documentKey);
  std::memmove(entry + kDocFileEntryRecordOffset, fileRecord, kHost6FileRecordSize);
  gDocFileCount++;
}

void RemoveDocFileEntry(int32_t documentKey) {
  int32_t index = FindDocFileEntry(documentKey);
  if (index < 0) return;
  uint8_t* entry = EntryAt(index);
  // The ranges can overlap, hence memmove. Removing index 1 of 3 moves one entry of 266 bytes;
  // removing the last moves none.
  std::memmove(entry, entry + kDocFileEntrySize,
               (size_t)(gDocFileCount - 1 - index) * kDocFileEntrySize);
  gDocFileCount--;
}

int16_t GetDocFileEntry(int32_t documentKey, uint8_t* outFileRecord) {
  int32_t index = FindDocFileEntry(documentKey);
  if (index < 0) return 0;
  std::memmove(outFileRecord, EntryAt(index) + kDocFileEntryRecordOffset, kHost6FileRecordSize);
  return 1;
}

int32_t RegisterDocFileEvents(const HostStartupRecord* startup) {
  if (!startup || !startup->HostRegisterHandler) return ERR_ACTIVATION_FAILED;
  for (int32_t event : kDocFileEvents) {
    int32_t err = startup->HostRegisterHandler(event, HandleDocFileEvent, kHandlerKind,
                                               kDocFileEventPriority, 0);
    if (err != 0) return err;
  }
  // A host without the optional table is no failure here: saves are then traced by reference
  // number.
  gHasSaveTargets = ObtainOptionalHostTable(kHost6OptionalGroupKey) == 0;
  return 0;
}

int32_t HandleDocFileEvent(void* record) {
  const Host6DocEvent* event = (const Host6DocEvent*)record;
  if (!event) return 0;
  switch (event->event) {
    case HOST6EVENT_FILE_CHOSEN:
      (void)Host6FileRecordFromRef(event->file, gSharedFileRecord);  // the host fills it or leaves it
      break;
    case HOST6EVENT_DOC_OPENED:
      // The record is the one left by the last event that filled it; a document already in the
      // table keeps its own.
      AddDocFileEntry(Host6DocumentKey(event), gSharedFileRecord);
      break;
    case HOST6EVENT_DOC_CLOSING:
      RemoveDocFileEntry(Host6CurrentDocumentKey());
      break;
    case HOST6EVENT_DOC_SAVING:
      (void)GetDocFileEntry(Host6CurrentDocumentKey(), gSharedFileRecord);  // a document without a record keeps the shared one
      break;
    case HOST6EVENT_DOC_SAVED:
      DocumentSaved(event);
      break;
    default:
      break;
  }
  // The host gets 0 whatever happened, so a failed copy or a full table is not reported to it.
  return 0;
}

int32_t DocFileEntryCount(void) { return gDocFileCount; }
int32_t DocFileTableCapacity(void) { return gDocFileCapacity; }

void DisposeDocFileTable(void) {
  if (gDocFileHandle) HostDisposeHandle(gDocFileHandle);
  // With the handle zeroed, a second call disposes of nothing.
  gDocFileHandle = 0;
  gDocFileCapacity = 0;
  gDocFileCount = 0;
  gHasSaveTargets = false;
  std::memset(gSharedFileRecord, 0, sizeof gSharedFileRecord);
}

#endif
