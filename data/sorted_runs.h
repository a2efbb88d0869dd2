// Records of one fixed size sorted in bounded memory: they are gathered in
// chunks, each chunk sorted and, once there is more than one, written as a
// run to a spill file, then read back merged. Spill file: an 8-byte mark
// "VYRUNS1\0", then the runs one after another, each record as int16 n and
// its first n bytes (the zero bytes that end a record are not stored).
#pragma once
#include <cstdint>

#include "support/file_spec.h"
#include "support/host_types.h"

struct SortedRuns;

// (a, b, context) -> negative, 0 or positive. Must order every two
// different records (ties broken by something unique) so that the outcome
// does not depend on how records fell into chunks.
typedef int (*RunOrder)(const uint8_t* a, const uint8_t* b, void* context);
// Optional: a record's leading part in two words whose unsigned order is
// the records' order wherever two prefixes differ, unless the low bit of
// either's second word is set (that prefix says nothing). Lets the sort
// compare without touching the records.
typedef void (*RunPrefix)(const uint8_t* record, void* context, uint64_t* outPrefix);

// memoryBytes bounds the chunk; the spill file is made at spill only (a
// leftover of a run that died is removed first when it carries the mark).
[[nodiscard]] OSErr NewSortedRuns(SortedRuns** out, int32_t recordBytes, int64_t memoryBytes,
                                  const FileSpec* spill, RunOrder order, RunPrefix prefix, void* context);
// Optional, before the first record: each full chunk (and the last) is
// offered, sorted, to the drain while none has been spilled; a chunk the
// drain wants (told whether its records came in order, and its first) is
// handed to take record by record and leaves the sort. The first chunk
// refused is kept and no other is offered.
struct RunDrain {
  bool (*wants)(const uint8_t* first, bool cameInOrder, void* context);
  void (*take)(const uint8_t* record, void* context);
  void* context;
};
void SetSortedRunsDrain(SortedRuns* runs, const RunDrain* drain);
// A zeroed record to fill, valid until the next call.
[[nodiscard]] OSErr AddSortedRecord(SortedRuns* runs, uint8_t** outSlot);
// Ends the adding; then NextSortedRecord answers the records in order and
// nullptr after the last.
[[nodiscard]] OSErr StartSortedReading(SortedRuns* runs);
[[nodiscard]] OSErr NextSortedRecord(SortedRuns* runs, const uint8_t** outRecord);
// Frees everything and deletes the spill file; *runs becomes nullptr.
void DisposeSortedRuns(SortedRuns** runs);

// Removes a spill file left by a build that died; a file of that name
// without the mark is left (KEYED_BAD_HEADER). 0 when there is none.
[[nodiscard]] OSErr RemoveLeftoverRuns(const FileSpec* spill);
