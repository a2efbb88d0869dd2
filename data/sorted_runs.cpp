// Sorting in bounded memory through a spill file of sorted runs (format in
// sorted_runs.h). A single chunk never touches the disk; more are merged
// through a heap of one cursor per run.
#include "data/sorted_runs.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "data/keyed_file.h"
#include "support/files.h"
#include "support/host_interface.h"
#include "support/record.h"

namespace {

// Sorts fixed-size records in chunks of bounded size. AddSortedRecord hands out slots in one
// chunk; when a further record finds it full, the chunk goes to the drain or is sorted and written
// out as a run. StartSortedReading ends the adding and picks the path by runCount: with no run the
// chunk is read through its index, otherwise the rest is spilled and StartMerge sets up a cursor
// per run. NextSortedRecord follows the same choice. The calls must come in that order, after
// NewSortedRuns and an optional SetSortedRunsDrain, with DisposeSortedRuns last, also after an
// error.
constexpr uint8_t kRunsMark[8] = {'V', 'Y', 'R', 'U', 'N', 'S', '1', 0};
constexpr FourCharCode kRunsCreator = 0x5659564C;  // "VYVL"
constexpr FourCharCode kRunsType = 0x5679524E;     // "VyRN"
constexpr int32_t kWriteBufferBytes = 256 * 1024;
constexpr int32_t kMinReadBufferBytes = 16 * 1024;
constexpr int32_t kMaxReadBufferBytes = 256 * 1024;

// The sort moves these slots and leaves the records where they are. record is a position in the
// chunk, and prefix is filled only when a prefix sort is needed.
struct SortSlot {
  uint64_t prefix[2];
  uint32_t record;
};

// The bytes from at to have are read but unused, and those from next to end are still on disk.
// record is a separate copy of the current record with its zero tail restored.
struct RunCursor {
  int32_t next;  // file offset of the next byte to read into the buffer
  int32_t end;   // end of the run
  uint8_t* buffer;
  int32_t have;  // bytes in the buffer
  int32_t at;    // first unused byte
  uint8_t* record;
};

}  // namespace

// Allocated zeroed, and DisposeSortedRuns relies on that: a null pointer, a zero ref or a false
// spillMade means there is nothing to release.
struct SortedRuns {
  int32_t recordBytes;
  int64_t memoryBytes;
  RunOrder order;
  RunPrefix prefix;
  void* context;
  FileSpec spill;
  int16_t ref;
  bool spillMade;
  uint8_t* chunk;
  SortSlot* index;
  int32_t capacity;
  int32_t count;
  int32_t* runStart;
  int32_t* runEnd;
  int32_t runCount;
  int32_t runCapacity;
  // Counts the bytes already flushed; the next byte put lands at fileEnd + written.
  int64_t fileEnd;
  uint8_t* writeBuffer;
  int32_t written;  // bytes waiting in writeBuffer
  bool reading;
  int32_t readAt;  // in-memory reading: next position in index
  RunCursor* cursors;
  int32_t* heap;
  int32_t heapCount;
  bool handedOut;  // the top cursor's record was answered
  RunDrain drain;
  bool draining;   // chunks are still offered to the drain
  bool sorted;     // the chunk is sorted as it stands
  bool cameInOrder;
  int32_t readBufferBytes;
};

namespace {

const uint8_t* ChunkRecord(const SortedRuns* r, uint32_t i) {
  return r->chunk + (size_t)i * (size_t)r->recordBytes;
}

// Puts index in order. Calling it again is cheap, as happens when a chunk the drain refused is
// spilled: sorted stays true until the chunk is emptied.
void SortChunk(SortedRuns* r) {
  if (r->sorted) return;
  r->sorted = true;
  r->cameInOrder = true;
  for (int32_t i = 0; i < r->count; i++) r->index[i].record = (uint32_t)i;
  // Records that come in order (a snapshot exported by key) need one pass.
  int32_t ordered = 1;
  // Stops at the first pair that does not strictly rise: keys 1, 2, 5, 3 stop with ordered at 3 of
  // 4 and go on to the full sort. A chunk that passes keeps the identity index set above.
  while (ordered < r->count &&
         r->order(ChunkRecord(r, ordered - 1), ChunkRecord(r, ordered), r->context) < 0)
    ordered++;
  if (ordered >= r->count) return;
  r->cameInOrder = false;
  if (!r->prefix) {
    std::sort(r->index, r->index + r->count, [r](const SortSlot& a, const SortSlot& b) {
      return r->order(ChunkRecord(r, a.record), ChunkRecord(r, b.record), r->context) < 0;
    });
    return;
  }
  for (int32_t i = 0; i < r->count; i++) r->prefix(ChunkRecord(r, (uint32_t)i), r->context, r->index[i].prefix);
  std::sort(r->index, r->index + r->count, [r](const SortSlot& a, const SortSlot& b) {
    // With prefixes {5, 0} and {7, 0} the first words decide; {5, 1} against {7, 0} has a low bit
    // set and falls through to the full order, as do equal prefixes.
    if (!((a.prefix[1] | b.prefix[1]) & 1)) {
      if (a.prefix[0] != b.prefix[0]) return a.prefix[0] < b.prefix[0];
      if (a.prefix[1] != b.prefix[1]) return a.prefix[1] < b.prefix[1];
    }
    return r->order(ChunkRecord(r, a.record), ChunkRecord(r, b.record), r->context) < 0;
  });
}

// A record's bytes up to its last one that is not zero.
int32_t StoredBytes(const uint8_t* record, int32_t n) {
  // Whole words go first, then single bytes. If byte 9 is the last non-zero one of 24, this loop
  // drops bytes 16 to 23 and stops, and the byte loop goes from 16 down to 10. An all-zero record
  // gives 0.
  for (; n >= 8; n -= 8) {
    uint64_t word;
    std::memcpy(&word, record + n - 8, 8);
    if (word) break;
  }
  while (n > 0 && record[n - 1] == 0) n--;
  return n;
}

OSErr FlushWrites(SortedRuns* r) {
  if (r->written == 0) return 0;
  int32_t bytes = r->written;
  OSErr err = WriteFileAt(r->ref, &bytes, (int32_t)r->fileEnd, r->writeBuffer);
  if (err == 0 && bytes != r->written) err = kParamErr;
  if (err) return err;
  r->fileEnd += r->written;
  r->written = 0;
  return 0;
}

OSErr Put(SortedRuns* r, const uint8_t* bytes, int32_t n) {
  if (r->fileEnd + r->written + n > kKeyedFileLimit) return KEYED_FILE_FULL;
  while (n > 0) {
    int32_t room = kWriteBufferBytes - r->written;
    // Splits what does not fit: 10 bytes with 262,140 already waiting go as 4, a flush, then 6.
    int32_t part = n < room ? n : room;
    std::memcpy(r->writeBuffer + r->written, bytes, (size_t)part);
    r->written += part;
    bytes += part;
    n -= part;
    if (r->written == kWriteBufferBytes) {
      OSErr err = FlushWrites(r);
      if (err) return err;
    }
  }
  return 0;
}

OSErr MakeSpill(SortedRuns* r) {
  OSErr err = RemoveLeftoverRuns(&r->spill);
  if (err == 0) err = CreateFileBySpec(&r->spill, kRunsCreator, kRunsType);
  if (err) return err;
  // Set as soon as the file is created, so that it is deleted even if the open below fails. A
  // failed removal or creation returns earlier with the flag still false, so a file of someone
  // else's is not deleted by DisposeSortedRuns.
  r->spillMade = true;
  err = OpenFileBySpec(&r->spill, kPermReadWrite, &r->ref);
  if (err) {
    r->ref = 0;
    return err;
  }
  r->writeBuffer = (uint8_t*)HostNewPointer(kWriteBufferBytes);
  if (!r->writeBuffer) return kMemFullErr;
  r->fileEnd = 0;
  return Put(r, kRunsMark, (int32_t)sizeof kRunsMark);
}

// Writes the sorted chunk as one run and empties it.
OSErr SpillChunk(SortedRuns* r) {
  if (!r->spillMade) {
    OSErr err = MakeSpill(r);
    if (err) return err;
  }
  // Both new arrays must exist before the old ones are freed, so running out of memory leaves the
  // old offsets whole. The capacity goes 16, 32, 64.
  if (r->runCount == r->runCapacity) {
    int32_t capacity = r->runCapacity ? r->runCapacity * 2 : 16;
    int32_t* start = (int32_t*)HostNewPointer(capacity * (int32_t)sizeof(int32_t));
    int32_t* end = (int32_t*)HostNewPointer(capacity * (int32_t)sizeof(int32_t));
    if (!start || !end) {
      if (start) HostDisposePointer(start);
      if (end) HostDisposePointer(end);
      return kMemFullErr;
    }
    if (r->runCount) {
      std::memcpy(start, r->runStart, (size_t)r->runCount * sizeof(int32_t));
      std::memcpy(end, r->runEnd, (size_t)r->runCount * sizeof(int32_t));
    }
    if (r->runStart) HostDisposePointer(r->runStart);
    if (r->runEnd) HostDisposePointer(r->runEnd);
    r->runStart = start;
    r->runEnd = end;
    r->runCapacity = capacity;
  }
  SortChunk(r);
  // Waiting bytes count too: the mark may still be in the buffer, yet the first run starts at 8.
  int64_t start = r->fileEnd + r->written;
  for (int32_t i = 0; i < r->count; i++) {
    const uint8_t* record = ChunkRecord(r, r->index[i].record);
    int32_t n = StoredBytes(record, r->recordBytes);
    uint8_t length[2];
    RecPutI16(length, 0, (int16_t)n);
    OSErr err = Put(r, length, 2);
    if (err == 0) err = Put(r, record, n);
    if (err) return err;
  }
  r->runStart[r->runCount] = (int32_t)start;
  r->runEnd[r->runCount] = (int32_t)(r->fileEnd + r->written);
  r->runCount++;
  r->count = 0;
  r->sorted = false;
  return 0;
}

// Offers the sorted chunk to the drain; true when it took the records.
bool OfferChunk(SortedRuns* r) {
  if (!r->draining || r->count == 0) return false;
  SortChunk(r);
  if (!r->drain.wants(ChunkRecord(r, r->index[0].record), r->cameInOrder, r->drain.context)) {
    r->draining = false;
    return false;
  }
  for (int32_t i = 0; i < r->count; i++) r->drain.take(ChunkRecord(r, r->index[i].record), r->drain.context);
  r->count = 0;
  r->sorted = false;
  return true;
}

// The cursor's next record into its record buffer; false at the run's end.
OSErr Advance(SortedRuns* r, RunCursor* c, bool* outHas) {
  *outHas = false;
  // Room for the length and the longest possible record. A refill happens when less than this is
  // left and the run has more, so a record cut by the buffer's end is made whole before it is
  // parsed.
  int32_t need = 2 + r->recordBytes;
  if (c->have - c->at < need && c->next < c->end) {
    int32_t keep = c->have - c->at;
    std::memmove(c->buffer, c->buffer + c->at, (size_t)keep);
    // Above zero, since keep is less than need and StartMerge makes the buffer at least that big.
    int32_t want = r->readBufferBytes - keep;
    if (want > c->end - c->next) want = c->end - c->next;
    int32_t got = want;
    OSErr err = ReadFileAt(r->ref, &got, c->next, c->buffer + keep);
    if (err == kEofErr && got == want) err = 0;
    if (err) return err;
    if (got != want) return kEofErr;
    c->next += got;
    c->have = keep + got;
    c->at = 0;
  }
  if (c->at == c->have) return 0;
  if (c->have - c->at < 2) return KEYED_DAMAGED_RECORD;
  int32_t n = RecGetI16(c->buffer + c->at, 0);
  if (n < 0 || n > r->recordBytes || c->have - c->at - 2 < n) return KEYED_DAMAGED_RECORD;
  std::memcpy(c->record, c->buffer + c->at + 2, (size_t)n);
  // Restores the zeros the spill left out, over whatever the previous record left: 10 stored bytes
  // of a 24-byte record leave 14 to clear.
  std::memset(c->record + n, 0, (size_t)(r->recordBytes - n));
  c->at += 2 + n;
  *outHas = true;
  return 0;
}

bool HeapLess(const SortedRuns* r, int32_t a, int32_t b) {
  int order = r->order(r->cursors[a].record, r->cursors[b].record, r->context);
  // Of two equal records the one from the earlier run goes first, which keeps the outcome fixed.
  return order < 0 || (order == 0 && a < b);
}

void SiftDown(SortedRuns* r, int32_t i) {
  for (;;) {
    int32_t least = i, left = 2 * i + 1, right = left + 1;
    if (left < r->heapCount && HeapLess(r, r->heap[left], r->heap[least])) least = left;
    if (right < r->heapCount && HeapLess(r, r->heap[right], r->heap[least])) least = right;
    if (least == i) return;
    std::swap(r->heap[i], r->heap[least]);
    i = least;
  }
}

OSErr StartMerge(SortedRuns* r) {
  int32_t n = r->runCount;
  int64_t share = r->memoryBytes / n;
  // The floor wins over the memory bound: 3,000,000 bytes over 300 runs is 10,000 each, raised to
  // 16,384, or about 4.9 million in all.
  if (share < kMinReadBufferBytes) share = kMinReadBufferBytes;
  if (share > kMaxReadBufferBytes) share = kMaxReadBufferBytes;
  if (share < 2 + r->recordBytes) share = 2 + r->recordBytes;
  r->readBufferBytes = (int32_t)share;
  // Zeroed so that DisposeSortedRuns can walk all the cursors after a failure part way through the
  // loop.
  r->cursors = (RunCursor*)HostNewZeroedPointer(n * (int32_t)sizeof(RunCursor));
  r->heap = (int32_t*)HostNewPointer(n * (int32_t)sizeof(int32_t));
  if (!r->cursors || !r->heap) return kMemFullErr;
  for (int32_t i = 0; i < n; i++) {
    RunCursor* c = &r->cursors[i];
    c->buffer = (uint8_t*)HostNewPointer(r->readBufferBytes);
    c->record = (uint8_t*)HostNewPointer(r->recordBytes);
    if (!c->buffer || !c->record) return kMemFullErr;
    c->next = r->runStart[i];
    c->end = r->runEnd[i];
    bool has = false;
    OSErr err = Advance(r, c, &has);
    if (err) return err;
    // Every spilled run holds at least one record.
    assert(has);
    if (has) r->heap[r->heapCount++] = i;
  }
  // Builds the heap from the last parent back to the root; with five runs it sifts 2 / 2 + 1 = 2
  // parents, position 1 and then 0.
  for (int32_t i = r->heapCount / 2 - 1; i >= 0; i--) SiftDown(r, i);
  return 0;
}

void FreeChunk(SortedRuns* r) {
  if (r->chunk) HostDisposePointer(r->chunk);
  if (r->index) HostDisposePointer(r->index);
  r->chunk = nullptr;
  r->index = nullptr;
}

}  // namespace

OSErr NewSortedRuns(SortedRuns** out, int32_t recordBytes, int64_t memoryBytes, const FileSpec* spill,
                    RunOrder order, RunPrefix prefix, void* context) {
  if (!out) return kParamErr;
  *out = nullptr;
  if (recordBytes <= 0 || recordBytes > 0x7FFF - 2 || !spill || !order) return kParamErr;
  int64_t per = recordBytes + (int64_t)sizeof(SortSlot);
  // With 24-byte records and 24-byte slots, 3000 bytes give 62 records. A bound of 10 bytes gives
  // 0, which is raised to 2.
  int64_t capacity = memoryBytes / per;
  if (capacity < 2) capacity = 2;
  if (capacity > 0x7FFFFFFF / per) capacity = 0x7FFFFFFF / per;
  SortedRuns* r = (SortedRuns*)HostNewZeroedPointer((int32_t)sizeof(SortedRuns));
  if (!r) return kMemFullErr;
  r->recordBytes = recordBytes;
  r->memoryBytes = memoryBytes;
  r->order = order;
  r->prefix = prefix;
  r->context = context;
  r->spill = *spill;
  r->capacity = (int32_t)capacity;
  r->chunk = (uint8_t*)HostNewPointer((int32_t)(capacity * recordBytes));
  r->index = (SortSlot*)HostNewPointer((int32_t)(capacity * (int64_t)sizeof(SortSlot)));
  if (!r->chunk || !r->index) {
    DisposeSortedRuns(&r);
    return kMemFullErr;
  }
  *out = r;
  return 0;
}

void SetSortedRunsDrain(SortedRuns* r, const RunDrain* drain) {
  assert(r && r->count == 0 && r->runCount == 0);
  if (!r || !drain) return;
  r->drain = *drain;
  r->draining = true;
}

OSErr AddSortedRecord(SortedRuns* r, uint8_t** outSlot) {
  if (!r || !outSlot || r->reading) return kParamErr;
  *outSlot = nullptr;
  // A full chunk is emptied only when another record comes, so exactly capacity records stay in
  // memory. The caller must have filled the previous slot by now, as it is sorted here.
  if (r->count == r->capacity && !OfferChunk(r)) {
    OSErr err = SpillChunk(r);
    if (err) return err;
  }
  uint8_t* slot = r->chunk + (size_t)r->count * (size_t)r->recordBytes;
  // The slot may still hold bytes of a record that was spilled or drained.
  std::memset(slot, 0, (size_t)r->recordBytes);
  r->count++;
  *outSlot = slot;
  return 0;
}

OSErr StartSortedReading(SortedRuns* r) {
  if (!r || r->reading) return kParamErr;
  r->reading = true;
  if (r->runCount == 0) {
    (void)OfferChunk(r);  // what the drain leaves is read from memory
    SortChunk(r);
    r->readAt = 0;
    return 0;
  }
  OSErr err = r->count ? SpillChunk(r) : (OSErr)0;
  // The merge reads from the file, so the waiting bytes must get there first.
  if (err == 0) err = FlushWrites(r);
  if (err) return err;
  // The merge's buffers take the chunk's place.
  FreeChunk(r);
  return StartMerge(r);
}

OSErr NextSortedRecord(SortedRuns* r, const uint8_t** outRecord) {
  if (!r || !outRecord || !r->reading) return kParamErr;
  *outRecord = nullptr;
  if (r->runCount == 0) {
    if (r->readAt < r->count) *outRecord = ChunkRecord(r, r->index[r->readAt++].record);
    return 0;
  }
  if (r->heapCount == 0) return 0;
  if (r->handedOut) {
    // The record answered last stayed in its cursor until now.
    r->handedOut = false;
    bool has = false;
    OSErr err = Advance(r, &r->cursors[r->heap[0]], &has);
    if (err) return err;
    if (!has) {
      // The last entry replaces the finished run at the top, and SiftDown then puts it in its
      // place.
      r->heap[0] = r->heap[--r->heapCount];
      if (r->heapCount == 0) return 0;
    }
    SiftDown(r, 0);
  }
  *outRecord = r->cursors[r->heap[0]].record;
  r->handedOut = true;
  return 0;
}

void DisposeSortedRuns(SortedRuns** runs) {
  if (!runs || !*runs) return;
  SortedRuns* r = *runs;
  FreeChunk(r);
  if (r->cursors) {
    for (int32_t i = 0; i < r->runCount; i++) {
      if (r->cursors[i].buffer) HostDisposePointer(r->cursors[i].buffer);
      if (r->cursors[i].record) HostDisposePointer(r->cursors[i].record);
    }
    HostDisposePointer(r->cursors);
  }
  if (r->heap) HostDisposePointer(r->heap);
  if (r->runStart) HostDisposePointer(r->runStart);
  if (r->runEnd) HostDisposePointer(r->runEnd);
  if (r->writeBuffer) HostDisposePointer(r->writeBuffer);
  // The runs are scratch: nothing is lost if the close or removal fails,
  // and a leftover goes at the next build.
  if (r->ref) (void)HostCloseFile(r->ref);
  if (r->spillMade) (void)DeleteFileBySpec(&r->spill);
  HostDisposePointer(r);
  *runs = nullptr;
}

OSErr RemoveLeftoverRuns(const FileSpec* spill) {
  int16_t ref = 0;
  OSErr err = OpenFileBySpec(spill, kPermRead, &ref);
  if (err == kFileNotFoundErr) return 0;
  if (err) return err;
  uint8_t mark[sizeof kRunsMark] = {0};
  int32_t count = (int32_t)sizeof mark;
  err = HostReadFile(ref, &count, mark);
  (void)HostCloseFile(ref);  // opened for reading: the close cannot lose anything
  // An empty file is one that died before its mark was written.
  bool ours = count == 0 || (count == (int32_t)sizeof mark && std::memcmp(mark, kRunsMark, sizeof mark) == 0);
  // A 6-byte file "VYRUNS" fails the length test and is kept. kEofErr tells only that the file is
  // shorter than the mark, so the answer is then KEYED_BAD_HEADER.
  if (!ours) return err && err != kEofErr ? err : KEYED_BAD_HEADER;
  return DeleteFileBySpec(spill);
}
