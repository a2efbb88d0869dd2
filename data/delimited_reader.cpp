// The delimited record reader: a five-state machine over the stream's
// characters (record start, field start, unquoted, quoted, quote seen),
// writing the kept characters straight into the record text and recording
// each field's start and length as it ends.
#include "data/delimited_reader.h"

#include <bit>
#include <cassert>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/host_interface.h"

namespace {

enum ReadState { kRecordStart, kFieldStart, kUnquoted, kQuoted, kQuoteSeen };

// One record in progress.
struct RecordRead {
  DelimitedReader* reader;
  HostHandle text;
  FieldRange* table;
  int32_t capacity;
  int32_t fields;      // entries filled
  int32_t total;       // units stored in the fields recorded so far
  int32_t fieldUnits;  // units stored since the current field began
  int16_t error;       // once set nothing more is stored or recorded
};

void Store(RecordRead* r, int32_t c) {
  if (r->error != IOCI_DIERR_OK) return;
  DelimitedReader* d = r->reader;
  int32_t need = UStrCharUnits(c);
  if (d->room - need < 1) {
    if (!GrowRecordOutput(d, c, r->text)) {
      r->error = IOCI_DIERR_NOMEM;
      return;
    }
  } else {
    UStrPutChar(d->output + d->outputPosition, c);
    d->outputPosition += need;
    d->room -= need;
  }
  r->fieldUnits += need;
}

// Printing characters and TAB are kept; CR, VT and LF become their
// replacements (dropped when 0 or less); other controls and DEL are dropped.
void StoreFiltered(RecordRead* r, int32_t c) {
  if ((c >= 32 && c != 127) || c == 9) {
    Store(r, c);
    return;
  }
  const SnapshotFormat& f = r->reader->format;
  int32_t replacement;
  if (c == 13) {
    replacement = f.crReplacement;
  } else if (c == 11) {
    replacement = f.vtReplacement;
  } else if (c == 10) {
    replacement = f.lfReplacement;
  } else {
    return;
  }
  if (replacement > 0) Store(r, replacement);
}

void EndField(RecordRead* r) {
  if (r->error != IOCI_DIERR_OK) return;
  if (r->fields >= r->capacity) {
    r->error = IOCI_DIERR_TOOMANYFIELDS;
    return;
  }
  r->table[r->fields].start = r->total;
  r->table[r->fields].length = r->fieldUnits;
  r->fields++;
  r->total += r->fieldUnits;
  r->fieldUnits = 0;
}

// After the record separator: a CR takes a directly following LF with it.
void EndRecordAt(RecordRead* r, int32_t separator) {
  EndField(r);
  if (separator != 13) return;
  TextStream* s = &r->reader->stream;
  int32_t next = ReadStreamChar(s);
  if (next != 10 && next >= 0) UnreadStreamChar(s);
}

// Separators met outside quotes or right after a closing quote; false when
// c is none of them. *ended tells that the record ended. Inlined: every
// character the state machine sees by itself comes here.
[[gnu::always_inline]] inline bool HandleSeparator(RecordRead* r, int32_t c, ReadState* state, bool* ended) {
  const SnapshotFormat& f = r->reader->format;
  if (c == f.subFieldSeparator) {
    Store(r, kStoredSubFieldSeparator);
    *state = kFieldStart;
  } else if (c == f.fieldSeparator) {
    EndField(r);
    *state = kFieldStart;
  } else if (c == f.recordSeparator) {
    EndRecordAt(r, c);
    *ended = true;
  } else if (c == 10 && f.recordSeparator == 13) {
    EndField(r);
    *ended = true;
  } else {
    return false;
  }
  return true;
}

// The ASCII bytes that end a plain run besides the controls (but the tab)
// and DEL, which every format stops at, as does every byte above ASCII:
// the separators outside quotes, the quote inside them. DEL fills a slot
// that is unused: it stops anyway.
struct RunMarks {
  uint8_t unquoted[3];
  uint8_t quoted[3];
};

uint8_t MarkOf(int32_t c) { return c >= 0 && c < 128 ? (uint8_t)c : 127; }

RunMarks MakeRunMarks(const SnapshotFormat& f) {
  return {{MarkOf(f.fieldSeparator), MarkOf(f.subFieldSeparator), MarkOf(f.recordSeparator)},
          {MarkOf(f.quote), 127, 127}};
}

// A byte the state machine need not see by itself.
bool IsPlainByte(uint8_t b, const uint8_t* marks) {
  return ((b >= 32 && b < 127) || b == 9) && b != marks[0] && b != marks[1] && b != marks[2];
}

// Inside a field most characters are plain ASCII that is kept as it is:
// such a run is taken from the stream's buffer in one go rather than
// character by character. It stops where the record text has no spare
// unit left, so that growing stays with Store. At a field's start a run
// opens only on a byte other than `notFirst` (the quote, which opens a
// quoted field). The units copied; 0 when the state machine must go on.
int32_t CopyPlainRun(RecordRead* r, TextStream* s, const uint8_t* marks, int32_t notFirst = -1) {
  if (r->error != IOCI_DIERR_OK || s->detectPending || (s->error != 0 && s->error != kEofErr) ||
      s->encoding > TEXTENC_UTF8)
    return 0;
  DelimitedReader* d = r->reader;
  const uint8_t* from = s->readPos;
  int32_t available = (int32_t)(s->readLimit - from);
  if (available <= 0 || from[0] == notFirst) return 0;
  int32_t room = d->room - 1;
  int32_t limit = available < room ? available : room;
  int32_t n = 0;
  UChar* out = d->output + d->outputPosition;
#if defined(__SSE2__)
  // Sixteen bytes at a time up to the first that stops the run: not ASCII
  // or a control but the tab (one compare, as signed bytes), DEL, or a
  // mark. All sixteen are stored: the units after a stop land in spare
  // room, past the end of what was read, where what follows overwrites them.
  const __m128i space = _mm_set1_epi8(0x20), tab = _mm_set1_epi8(9), del = _mm_set1_epi8(127);
  const __m128i m0 = _mm_set1_epi8((char)marks[0]), m1 = _mm_set1_epi8((char)marks[1]),
                m2 = _mm_set1_epi8((char)marks[2]);
  for (; n + 16 <= limit; n += 16) {
    __m128i v = _mm_loadu_si128((const __m128i*)(from + n));
    __m128i stop = _mm_andnot_si128(_mm_cmpeq_epi8(v, tab), _mm_cmplt_epi8(v, space));
    stop = _mm_or_si128(stop, _mm_or_si128(_mm_cmpeq_epi8(v, del), _mm_cmpeq_epi8(v, m0)));
    stop = _mm_or_si128(stop, _mm_or_si128(_mm_cmpeq_epi8(v, m1), _mm_cmpeq_epi8(v, m2)));
    if constexpr (sizeof(UChar) == 2) {
      _mm_storeu_si128((__m128i*)(out + n), _mm_unpacklo_epi8(v, _mm_setzero_si128()));
      _mm_storeu_si128((__m128i*)(out + n + 8), _mm_unpackhi_epi8(v, _mm_setzero_si128()));
    } else {
      _mm_storeu_si128((__m128i*)(out + n), v);
    }
    if (int bits = _mm_movemask_epi8(stop)) {
      n += std::countr_zero((unsigned)bits);
      break;
    }
  }
#endif
  while (n < limit && IsPlainByte(from[n], marks)) {
    out[n] = (UChar)from[n];
    n++;
  }
  if (n == 0) return 0;
  s->readPos += n;
  d->outputPosition += n;
  d->room -= n;
  r->fieldUnits += n;
  return n;
}

// The entries after the last field are empty fields at the record's end:
// the last entry tells the record's length to those who edit it, so all of
// them change with every record. A table of hundreds of entries is filled
// by copying what is filled already, in doubling blocks.
void FillUnusedEntries(FieldRange* entries, int32_t count, int32_t total) {
  if (count <= 0) return;
  entries[0] = {0, total};
  for (int32_t done = 1; done < count;) {
    int32_t n = done < count - done ? done : count - done;
    std::memcpy(entries + done, entries, (size_t)n * sizeof(FieldRange));
    done += n;
  }
}

// Stops after `wanted` fields when that is fewer than capacity; *outWhole
// tells whether the record was read to its end.
int16_t ReadOneRecord(DelimitedReader* d, FieldRange* table, int32_t capacity, int32_t wanted,
                      HostHandle recordText, int32_t* outEnd, bool* outWhole) {
  BeginRecordOutput(d, recordText);
  RecordRead r{d, recordText, table, capacity, 0, 0, 0, IOCI_DIERR_OK};
  const SnapshotFormat& f = d->format;
  TextStream* s = &d->stream;
  // A byte-order mark the stream did not take for itself (its encoding was
  // preset, or it was seeked back to the start) is no part of the first field.
  bool atFileStart = TellStream(s) == 0;
  // A record read after a seek starts on an empty buffer, which its first
  // read would fill: filled here, the first field too opens as a plain run.
  // A failed fill leaves its error for that read to meet.
  if (s->readPos == s->readLimit && !s->detectPending && (s->error == 0 || s->error == kEofErr))
    (void)FillStreamBuffer(s);
  bool readSomething = false;
  ReadState state = kRecordStart;
  bool ended = false;
  const RunMarks marks = MakeRunMarks(f);
  bool stopped = false;
  while (!ended) {
    if (state == kUnquoted) {
      CopyPlainRun(&r, s, marks.unquoted);
    } else if (state == kQuoted) {
      CopyPlainRun(&r, s, marks.quoted);
    } else if (state != kQuoteSeen && CopyPlainRun(&r, s, marks.unquoted, f.quote) > 0) {
      // A field that opens with plain characters is unquoted from its first.
      state = kUnquoted;
      atFileStart = false;
      readSomething = true;
    }
    int32_t c = ReadStreamChar(s);
    if (c < 0) {
      if (state != kRecordStart) EndField(&r);
      break;
    }
    c = StreamCharCodePoint(s, c);
    if (atFileStart) {
      atFileStart = false;
      if (c == 0xFEFF) continue;
    }
    readSomething = true;
    switch (state) {
      case kRecordStart:
      case kFieldStart:
        if (c == f.quote) {
          state = kQuoted;
          break;
        }
        [[fallthrough]];
      case kUnquoted:
        if (!HandleSeparator(&r, c, &state, &ended)) {
          StoreFiltered(&r, c);
          state = kUnquoted;
        }
        break;
      case kQuoted:
        if (c == f.quote) {
          state = kQuoteSeen;
        } else {
          StoreFiltered(&r, c);
        }
        break;
      case kQuoteSeen:
        if (c == f.quote) {
          Store(&r, c);
          if (f.flags & SNAPSHOT_FOXBASE) Store(&r, c);
          state = kQuoted;
        } else if (!HandleSeparator(&r, c, &state, &ended)) {
          // A lone quote inside the run is data, and the run stays open.
          Store(&r, f.quote);
          StoreFiltered(&r, c);
          state = kQuoted;
        }
        break;
    }
    // Only a field separator can bring the count to wanted without ending
    // the record; the fields after it are left unread.
    if (!ended && r.fields >= wanted && wanted < capacity) {
      stopped = true;
      break;
    }
  }

  int16_t result = r.error;
  if (result == IOCI_DIERR_OK && !readSomething) {
    result = (s->error != 0 && s->error != kEofErr) ? IOCI_DIERR_IOERR : IOCI_DIERR_EOF;
  }
  if (!stopped) FillUnusedEntries(table + r.fields, capacity - r.fields, r.total);
  *outEnd = TellStream(s);
  *outWhole = !stopped;
  return result;
}

}  // namespace

void BeginRecordOutput(DelimitedReader* reader, HostHandle recordText) {
  reader->output = (UChar*)HostGetHandlePointer(recordText);
  reader->outputPosition = 0;
  reader->room = HostGetHandleSize(recordText) / (int32_t)sizeof(UChar);
}

bool GrowRecordOutput(DelimitedReader* reader, int32_t codePoint, HostHandle recordText) {
  int32_t need = UStrCharUnits(codePoint);
  int64_t size = HostGetHandleSize(recordText);
  if (size < 64) size = 64;  // so that doubling makes progress
  int64_t wanted = (int64_t)reader->outputPosition + need + 1;
  do {
    size *= 2;
  } while (size / (int64_t)sizeof(UChar) < wanted);
  if (size > INT32_MAX) return false;
  HostSetHandleSize(recordText, (int32_t)size);
  if (HostGetMemoryError() != 0) return false;
  reader->output = (UChar*)HostGetHandlePointer(recordText);
  reader->room = (int32_t)(size / (int64_t)sizeof(UChar)) - reader->outputPosition;
  UStrPutChar(reader->output + reader->outputPosition, codePoint);
  reader->outputPosition += need;
  reader->room -= need;
  return true;
}

int16_t ReadDelimitedFields(DelimitedReader* reader, FieldRange* table, int32_t capacity,
                            int32_t wanted, HostHandle recordText, int32_t* outEnd, bool* outWhole) {
  assert(wanted >= 1 && wanted <= capacity);
  if (reader->headerPending && (reader->format.flags & SNAPSHOT_SKIP_HEADER)) {
    reader->headerPending = 0;
    // The header is always read whole: the next record starts after it.
    int16_t header = ReadOneRecord(reader, table, capacity, capacity, recordText, outEnd, outWhole);
    if (header != IOCI_DIERR_OK && header != IOCI_DIERR_TOOMANYFIELDS) return header;
  }
  return ReadOneRecord(reader, table, capacity, wanted, recordText, outEnd, outWhole);
}

int16_t ReadDelimitedRecord(DelimitedReader* reader, FieldRange* table, int32_t capacity,
                            HostHandle recordText, int32_t* outEnd) {
  bool whole = false;
  return ReadDelimitedFields(reader, table, capacity, capacity, recordText, outEnd, &whole);
}
