// The reader's input layer: the three sources in priority order, segments
// and the translation check at their first unit, push-back, saved input
// positions, encoding switches, translations from files and tags, and the
// quote and control-character tables.
//   Translation file: a header line (its first unit is the comment
//   character; "e" and a digit after it name the file's encoding), then one
//   line per translation: source, one or more tabs, target; text after a
//   second group of tabs and lines that begin with the comment character are
//   ignored; a line without a tab translates its source to nothing.
#include "tags/tag_input.h"

#include <cassert>
#include <cstring>

#include "support/encodings.h"
#include "support/files.h"
#include "support/host_interface.h"
#include "support/win_api.h"

namespace {

// Hands the reader one unit at a time from three buffers: a macro expansion first, then the target
// of a matched translation, then decoded stream units, refilled when used up. GetInputChar checks
// for a translation at the start of a segment and cuts segments at units that can begin one, so
// inside a segment it just counts down. CommitInput returns the rest of a segment to the unchecked
// input. A saved position copies a buffer when it is about to be overwritten, so code that
// overwrites one calls its Keep function first. Translations are records in one handle, linked by
// offsets, longest source first.
constexpr int32_t kTranslationListInitial = 1024;
// Offsets of list handles stay well inside 32 bits.
constexpr int32_t kListHandleLimit = 1 << 28;

// Rounds up to a multiple of 4, so that each record's header starts aligned: 13 becomes 16, and 16
// stays 16.
int32_t Align4(int32_t n) { return (n + 3) & ~3; }

// One code point of the stream as units of the build's text; the units
// written.
int32_t PutInputUnits(UChar* out, int32_t c) {
#if VY_HOST == 6
  // A character that Windows Latin lacks encodes as a negative number and becomes a question mark.
  int32_t byte = c < 0x80 ? c : EncodeWinLatinChar(c);
  out[0] = (UChar)(byte < 0 ? '?' : byte);
  return 1;
#else
  if (c < 0x10000) {  // the common case, without a call
    out[0] = (UChar)c;
    return 1;
  }
  // A code point from 0x10000 up takes two units, so out needs room for two.
  return UStrPutChar(out, c);
#endif
}

// Records are linked by offsets because growing the handle may move its block; a pointer from here
// holds until the next resize.
TranslationEntry* EntryAt(uint8_t* base, int32_t offset) {
  return reinterpret_cast<TranslationEntry*>(base + offset);
}
// The source units come first and the target units follow directly, with no terminator between
// them: the lengths in the header tell them apart.
UChar* EntryUnits(TranslationEntry* entry) {
  return reinterpret_cast<UChar*>(reinterpret_cast<uint8_t*>(entry) + kTranslationEntryHeader);
}

bool IsTranslationStart(const TagReaderState* state, int32_t unit) {
  if (!state->translations || state->firstTranslation < 0) return false;
  // The table answers for the units below 256 without a walk through the list, which matters
  // because this runs for nearly every input unit.
  if (unit < 256) return state->firstCharMap[unit] != 0;
#if VY_HOST != 6
  return TranslationStartsWith(state, unit);
#else
  return false;
#endif
}

// ---- saved input: buffers are copied only before they are overwritten -----

void* NewCopy(const void* from, int32_t bytes) {
  // Gives null when memory runs out; the callers then give up the saved position rather than keep
  // half a copy.
  void* copy = HostNewPointer(bytes);
  if (copy) std::memcpy(copy, from, (size_t)bytes);
  return copy;
}

void FreeSavedCopies(SavedInputState* saved) {
  if (saved->inputUnits) HostDisposePointer(saved->inputUnits);
  if (saved->inputOffsets) HostDisposePointer(saved->inputOffsets);
  if (saved->translationUnits) HostDisposePointer(saved->translationUnits);
  if (saved->expansionUnits) HostDisposePointer(saved->expansionUnits);
  if (saved->expansionMarks) HostDisposePointer(saved->expansionMarks);
  saved->inputUnits = nullptr;
  saved->inputOffsets = nullptr;
  saved->translationUnits = nullptr;
  saved->expansionUnits = nullptr;
  saved->expansionMarks = nullptr;
  // Cleared with the pointers, so that the next saved position makes its own copies and a second
  // call here frees nothing twice.
  saved->inputCopied = saved->translationCopied = saved->expansionCopied = 0;
}

void KeepInputBuffer(TagReaderState* state) {
  SavedInputState* saved = &state->saved;
  if (!saved->valid || saved->inputCopied) return;
  // Set even when there is nothing to copy. Otherwise a later call would take newer buffer
  // contents for those of the saved position.
  saved->inputCopied = 1;
  // The saved fill, not the current one. The buffer still holds exactly these units, since both
  // places that replace its contents call here first.
  int32_t fill = saved->inputFill;
  if (fill == 0) return;
  saved->inputUnits = (UChar*)NewCopy(state->input, fill * (int32_t)sizeof(UChar));
  saved->inputOffsets = (int32_t*)NewCopy(state->inputOffsets, fill * (int32_t)sizeof(int32_t));
  // Without both copies the position cannot be restored, so it is dropped, and RestoreInputState
  // will return 0.
  if (!saved->inputUnits || !saved->inputOffsets) DropInputState(state);
}

// Reads the next fill from the stream. A stream that fails (other than by
// reaching its end) ends the fill there; the failure is reported when the
// reading gets that far, since an encoding switch before it may yet read
// those bytes differently.
void RefillInput(TagReaderState* state) {
  KeepInputBuffer(state);
  // Tells RestoreInputState that the stream has left the saved position and has to be sought back.
  state->saved.streamMoved = 1;
  // runningPos counts the units of the fills before this one, so the old fill is added before its
  // count is cleared.
  state->runningPos += state->inputFill;
  state->inputFill = state->inputPos = state->inputCount = state->inputCarry = 0;
  TextStream* stream = state->streamRef;
  // Leaves the buffer empty, which GetInputChar reports as -1.
  if (!stream || state->inputEnded) return;
  int32_t fill = 0;
  // Stops one short of the size, because the last character may take two units: at a fill of size
  // - 2 a pair still fits.
  while (fill < kTagInputBufferSize - 1) {
    // TellStream without its call while nothing waits to be written.
    int32_t offset = stream->writePos == stream->buffer
                         ? stream->bufferStart + (int32_t)(stream->readPos - stream->buffer)
                         : TellStream(stream);
    int32_t c = ReadStreamChar(stream);
    if (c < 0) {
      if (stream->error != 0 && stream->error != kEofErr) state->inputEnded = INPUT_FAILS_AHEAD;
      break;
    }
    // Host 6's 8-bit bytes are Windows Latin: 0x80-0x9F are letters too.
    int32_t n = PutInputUnits(state->input + fill, StreamCharCodePoint(stream, c));
    // Both halves of a pair get the same byte offset; SwitchInputEncoding recognises a pair by
    // that.
    for (int32_t k = 0; k < n; k++) state->inputOffsets[fill + k] = offset;
    fill += n;
  }
  state->inputFill = fill;
  // The whole fill starts as carry, that is, as units not yet checked for translations.
  state->inputCarry = fill;
}

}  // namespace

void EmptyTagInput(TagReaderState* state) {
  state->inputFill = state->inputPos = state->inputCount = state->inputCarry = 0;
  state->translationPos = state->translationCount = 0;
  state->translationActive = 0;
  state->expansionLength = state->expansionPos = state->expansionCount = 0;
  state->expansionSavedCount = 0;
  state->expanding = 0;
  // Lets the next read try the stream again. The stream, runningPos and a saved position are left
  // as they are.
  state->inputEnded = 0;
}

// Returns a unit, or -1 at the end. Within the input buffer, inputCount is what remains of the
// current segment and inputCarry what lies after it, so inputPos + inputCount + inputCarry equals
// inputFill; code that changes one has to keep that sum.
int32_t GetInputChar(TagReaderState* state) {
  for (;;) {
    if (state->expanding) {
      if (state->expansionCount > 0) {
        state->expansionCount--;
        return UCharCode(state->expansion[state->expansionPos++]);
      }
      // Cleared only now, after the last unit was delivered, so a call that
      // the expansion's last units make is still seen as nested.
      state->expanding = 0;
      // The input segment that the expansion interrupted goes on where it stopped.
      state->inputCount = state->expansionSavedCount;
      state->expansionSavedCount = 0;
    }
    if (state->translationActive) {
      // Target units are delivered without a check, so the result of one translation does not
      // start another.
      if (state->translationCount > 0) {
        state->translationCount--;
        return UCharCode(state->translationOut[state->translationPos++]);
      }
      // Cleared when a read finds the target used up, not with its last unit, so that unit can
      // still be pushed back into the right buffer.
      state->translationActive = 0;
    }
    if (state->inputCount > 0) {
      state->inputCount--;
      return UCharCode(state->input[state->inputPos++]);
    }
    if (state->inputCarry == 0) {
      // The failure met while filling is reported here, when the units before it have been read.
      // INPUT_FAILED then keeps RefillInput from reading on, so later calls return -1 without
      // setting the problem again.
      if (state->inputEnded == INPUT_FAILS_AHEAD) {
        state->inputEnded = INPUT_FAILED;
        SetTagProblem(state, TAGPROBLEM_UNEXPECTED_END_OF_INPUT);
      }
      RefillInput(state);
      if (state->inputFill == 0) return -1;
    }
    int32_t first = UCharCode(state->input[state->inputPos]);
    if (IsTranslationStart(state, first)) {
      int32_t matched = MatchTranslation(state);
      // With no match the unit is ordinary text after all and opens a segment below.
      if (matched > 0) {
        state->inputPos += matched;
        state->inputCarry -= matched;
        // Goes round again to deliver the target. An empty target has no units, so the source
        // simply vanishes.
        continue;
      }
    }
    // The segment has at least its first unit. With a source "--" and the input ab--c, end becomes
    // 2: a is returned, inputCount is 1 and inputCarry 3. After b the match moves inputPos to 4
    // and leaves a carry of 1 for c.
    int32_t end = state->inputPos + 1;
    int32_t fill = state->inputFill;
    while (end < fill && !IsTranslationStart(state, UCharCode(state->input[end]))) end++;
    state->inputCount = end - state->inputPos - 1;
    state->inputCarry = fill - end;
    return UCharCode(state->input[state->inputPos++]);
  }
}

// Tests the buffers in the order of GetInputChar, so the step back lands in the one that gave the
// last unit. At position 0 nothing happens.
void UngetInputChar(TagReaderState* state) {
  if (state->expanding) {
    if (state->expansionPos > 0) {
      state->expansionPos--;
      state->expansionCount++;
    }
  } else if (state->translationActive) {
    if (state->translationPos > 0) {
      state->translationPos--;
      state->translationCount++;
    }
  } else if (state->inputPos > 0) {
    state->inputPos--;
    // The unit rejoins the current segment, so it is given again without a translation check
    // unless CommitInput comes first.
    state->inputCount++;
  }
}

bool TakeInputChar(TagReaderState* state, int32_t expected) {
  int32_t c = GetInputChar(state);
  if (c == expected) return true;
  // The end of input gave no unit, so there is none to push back.
  if (c >= 0) UngetInputChar(state);
  return false;
}

// Needed after the translation list changes: the current segment was cut by the old list, and its
// rest must be checked against the new one. A count of 3 and a carry of 5 become 0 and 8, and the
// next read starts with a check.
void CommitInput(TagReaderState* state) {
  if (state->expanding) {
    // During an expansion the rest of the input segment waits in expansionSavedCount; the
    // expansion itself is not touched.
    state->inputCarry += state->expansionSavedCount;
    state->expansionSavedCount = 0;
  } else {
    state->inputCarry += state->inputCount;
    state->inputCount = 0;
  }
}

void SwitchInputEncoding(TagReaderState* state, TextEncoding encoding) {
  TextStream* stream = state->streamRef;
  // A stream whose encoding was detected keeps it, whatever the text asks for.
  if (!stream || stream->kind == STREAMKIND_CLOSED || stream->detected) return;
  if (encoding == stream->encoding) return;
  bool failsAhead = state->inputEnded == INPUT_FAILS_AHEAD;
  // A failure that lies ahead does not stop the switch, since the bytes before it can still be
  // read again.
  if (stream->error != 0 && stream->error != kEofErr && !failsAhead) return;
  bool memory = stream->kind == STREAMKIND_HANDLE || stream->kind == STREAMKIND_BLOCK;
  // A stream in memory that is already UTF-16LE, or an encoding numbered after it, is left alone.
  if (memory && stream->encoding >= TEXTENC_UTF16LE) return;
  // The next unread unit came from a known byte position: seek there
  // instead of reading everything again, so switches cost nothing per byte
  // read before them. The second half of a pair is skipped with its pair.
  int32_t pos = state->inputPos;
  // With offsets 0, 1, 1, 5 and inputPos between the two halves at 2, pos moves to 3 and the seek
  // goes to byte 5.
  while (pos > 0 && pos < state->inputFill &&
         state->inputOffsets[pos] == state->inputOffsets[pos - 1])
    pos++;
  // With the whole fill read, the next byte is the one the stream itself stands at.
  int32_t bytePos = pos < state->inputFill ? state->inputOffsets[pos] : TellStream(stream);
  KeepInputBuffer(state);
  state->saved.streamMoved = 1;
  // The end or failure met earlier belongs to bytes that are now read again, so both records of it
  // are cleared.
  state->inputEnded = 0;
  stream->error = 0;
  SeekStream(stream, bytePos, 0);
  SetStreamEncoding(stream, encoding, false);
  // Adds the delivered units alone, not the whole fill: the others are decoded again and will be
  // counted then.
  state->runningPos += state->inputPos;
  state->inputFill = state->inputPos = state->inputCount = state->inputCarry = 0;
  // The saved count refers to units just dropped; kept, it would make the end of an expansion read
  // from an empty buffer.
  state->expansionSavedCount = 0;
}

// ---- saved input -----------------------------------------------------------------

bool SaveInputState(TagReaderState* state) {
  // There is one saved position; saving again gives up the earlier one and frees its copies.
  DropInputState(state);
  SavedInputState* saved = &state->saved;
  saved->inputFill = state->inputFill;
  saved->inputPos = state->inputPos;
  saved->inputCount = state->inputCount;
  saved->inputCarry = state->inputCarry;
  saved->runningPos = state->runningPos;
  saved->translationPos = state->translationPos;
  saved->translationCount = state->translationCount;
  saved->translationActive = state->translationActive;
  saved->expansionLength = state->expansionLength;
  saved->expansionPos = state->expansionPos;
  saved->expansionCount = state->expansionCount;
  saved->expansionSavedCount = state->expansionSavedCount;
  saved->expanding = state->expanding;
  saved->inputEnded = state->inputEnded;
  // Nothing is copied yet: saving costs the counters, and the buffers are copied when something is
  // about to overwrite them.
  saved->streamMoved = 0;
  TextStream* stream = state->streamRef;
  if (stream) {
    saved->streamPos = TellStream(stream);
    saved->streamError = stream->error;
    saved->streamEncoding = stream->encoding;
    saved->streamDetectPending = stream->detectPending;
    saved->streamDetected = stream->detected;
  }
  saved->valid = 1;
  return true;
}

// Returns 1 when the position is restored, and 0 when there is none, because none was saved or a
// copy failed for lack of memory.
int16_t RestoreInputState(TagReaderState* state) {
  SavedInputState* saved = &state->saved;
  if (!saved->valid) return 0;
  // Without a copy the buffer was not overwritten and still holds the saved units, so resetting
  // the counters is enough.
  if (saved->inputCopied && saved->inputFill > 0) {
    std::memcpy(state->input, saved->inputUnits, (size_t)saved->inputFill * sizeof(UChar));
    std::memcpy(state->inputOffsets, saved->inputOffsets,
                (size_t)saved->inputFill * sizeof(int32_t));
  }
  int32_t translationUnits = saved->translationPos + saved->translationCount;
  if (saved->translationCopied && translationUnits > 0) {
    std::memcpy(state->translationOut, saved->translationUnits,
                (size_t)translationUnits * sizeof(UChar));
  }
  if (saved->expansionCopied && saved->expansionLength > 0) {
    std::memcpy(state->expansion, saved->expansionUnits,
                (size_t)saved->expansionLength * sizeof(UChar));
    std::memcpy(state->expansionMarks, saved->expansionMarks, (size_t)saved->expansionLength);
  }
  state->inputFill = saved->inputFill;
  state->inputPos = saved->inputPos;
  state->inputCount = saved->inputCount;
  state->inputCarry = saved->inputCarry;
  state->runningPos = saved->runningPos;
  state->translationPos = saved->translationPos;
  state->translationCount = saved->translationCount;
  state->translationActive = saved->translationActive;
  state->expansionLength = saved->expansionLength;
  state->expansionPos = saved->expansionPos;
  state->expansionCount = saved->expansionCount;
  state->expansionSavedCount = saved->expansionSavedCount;
  state->expanding = saved->expanding;
  state->inputEnded = saved->inputEnded;
  TextStream* stream = state->streamRef;
  // A stream that was not refilled or switched since the save still stands where it did and needs
  // no seek.
  if (stream && saved->streamMoved) {
    stream->error = 0;
    SeekStream(stream, saved->streamPos, 0);
    stream->encoding = saved->streamEncoding;
    stream->detectPending = saved->streamDetectPending;
    stream->detected = saved->streamDetected;
    // Set last, so that neither the cleared value nor an error from the seek replaces the saved
    // one.
    stream->error = saved->streamError;
  }
  // A position can be restored once; the copies are freed here.
  DropInputState(state);
  return 1;
}

void DropInputState(TagReaderState* state) {
  FreeSavedCopies(&state->saved);
  state->saved.valid = 0;
}

// Called before the translation output or the expansion is overwritten.
void KeepTranslationOutput(TagReaderState* state) {
  SavedInputState* saved = &state->saved;
  if (!saved->valid || saved->translationCopied) return;
  // Set before the empty check, for the same reason as in KeepInputBuffer.
  saved->translationCopied = 1;
  // Only the units the saved position can still read, or step back over.
  int32_t units = saved->translationPos + saved->translationCount;
  if (units == 0) return;
  saved->translationUnits = (UChar*)NewCopy(state->translationOut, units * (int32_t)sizeof(UChar));
  if (!saved->translationUnits) DropInputState(state);
}

void KeepMacroExpansion(TagReaderState* state) {
  SavedInputState* saved = &state->saved;
  if (!saved->valid || saved->expansionCopied) return;
  saved->expansionCopied = 1;
  // The whole expansion is copied, units and marks alike, since both are indexed by the same
  // positions.
  int32_t units = saved->expansionLength;
  if (units == 0) return;
  saved->expansionUnits = (UChar*)NewCopy(state->expansion, units * (int32_t)sizeof(UChar));
  saved->expansionMarks = (uint8_t*)NewCopy(state->expansionMarks, units);
  if (!saved->expansionUnits || !saved->expansionMarks) DropInputState(state);
}

// ---- translations ------------------------------------------------------------------

void FreeTranslations(TagReaderState* state) {
  if (state->translations) HostDisposeHandle(state->translations);
  state->translations = 0;
  // -1 marks an empty list, because offset 0 is where the first record lies.
  state->firstTranslation = -1;
  state->translationFree = 0;
  std::memset(state->firstCharMap, 0, sizeof state->firstCharMap);
  state->translationsChanged = 1;
}

bool InitTranslations(TagReaderState* state) {
  FreeTranslations(state);
  state->translations = HostNewHandle(kTranslationListInitial);
  if (!state->translations) return false;
  // The free bytes form one block at the end of the handle, and records are appended there.
  state->translationFree = kTranslationListInitial;
  return true;
}

bool AddTranslation(TagReaderState* state, const TranslationPair* pair) {
  int32_t sourceLength = pair->sourceLength, targetLength = pair->targetLength;
  // An empty source counts as done and is not stored; the code below reads its first unit.
  if (sourceLength <= 0) return true;
  // Callers check the lengths while they collect the pair, and MatchTranslation copies targets
  // without a test of its own, relying on this limit.
  assert(sourceLength <= kTranslationSourceMax && targetLength <= kTranslationTargetMax);
  if (!state->translations && !InitTranslations(state)) return false;
  int32_t size = Align4(kTranslationEntryHeader +
                        (sourceLength + targetLength) * (int32_t)sizeof(UChar));
  int32_t handleSize = HostGetHandleSize(state->translations);
  // Doubles until the record fits. With 1024 bytes, 100 of them free, a record of 500 leads to
  // 2048 bytes with 1124 free.
  while (size > state->translationFree) {
    if (handleSize >= kListHandleLimit) return false;
    HostSetHandleSize(state->translations, handleSize * 2);
    if (HostGetMemoryError() != 0 || HostGetHandleSize(state->translations) != handleSize * 2)
      return false;
    state->translationFree += handleSize;
    handleSize *= 2;
  }
  // Taken after the growth, which may have moved the block.
  uint8_t* base = (uint8_t*)HostGetHandlePointer(state->translations);
  if (!base) return false;
  // The start of the free block: 2048 - 1124 = 924, the same place as 1024 - 100 before the
  // growth.
  int32_t offset = handleSize - state->translationFree;
  TranslationEntry* entry = EntryAt(base, offset);
  entry->sourceLength = sourceLength;
  entry->targetLength = targetLength;
  UChar* units = EntryUnits(entry);
  std::memcpy(units, pair->source, (size_t)sourceLength * sizeof(UChar));
  std::memcpy(units + sourceLength, pair->target, (size_t)targetLength * sizeof(UChar));
  state->translationFree -= size;
  // After every entry whose source is as long or longer: the first match
  // found is the longest, and the earlier of two equal ones.
  int32_t previous = -1, next = state->firstTranslation;
  // With sources of length 3, 2, 2 and 1 in the list, a new one of length 2 goes in before the 1.
  while (next >= 0 && EntryAt(base, next)->sourceLength >= sourceLength) {
    previous = next;
    next = EntryAt(base, next)->next;
  }
  entry->next = next;
  if (previous < 0) state->firstTranslation = offset;
  else EntryAt(base, previous)->next = offset;
  int32_t first = UCharCode(pair->source[0]);
  // Larger units have no place in the table and are found by TranslationStartsWith.
  if (first < 256) state->firstCharMap[first] = 1;
  state->translationsChanged = 1;
  return true;
}

#if VY_HOST != 6
// Walks the whole list when nothing matches; IsTranslationStart calls it for units from 256 up,
// which keeps that cost away from the units the table covers.
bool TranslationStartsWith(const TagReaderState* state, int32_t unit) {
  if (!state->translations || state->firstTranslation < 0) return false;
  uint8_t* base = (uint8_t*)HostGetHandlePointer(state->translations);
  if (!base) return false;
  for (int32_t at = state->firstTranslation; at >= 0; at = EntryAt(base, at)->next) {
    if (UCharCode(EntryUnits(EntryAt(base, at))[0]) == unit) return true;
  }
  return false;
}
#endif

int32_t MatchTranslation(TagReaderState* state) {
  if (!state->translations || state->firstTranslation < 0) return 0;
  uint8_t* base = (uint8_t*)HostGetHandlePointer(state->translations);
  if (!base) return 0;
  const UChar* at = state->input + state->inputPos;
  // Compares within the current fill, so a source longer than what is left there does not match.
  int32_t available = state->inputFill - state->inputPos;
  for (int32_t offset = state->firstTranslation; offset >= 0;) {
    TranslationEntry* entry = EntryAt(base, offset);
    int32_t length = entry->sourceLength;
    const UChar* units = EntryUnits(entry);
    if (length <= available && std::memcmp(units, at, (size_t)length * sizeof(UChar)) == 0) {
      // Has to come before the copy, since a saved position may still need the old target.
      KeepTranslationOutput(state);
      std::memcpy(state->translationOut, units + length,
                  (size_t)entry->targetLength * sizeof(UChar));
      state->translationPos = 0;
      state->translationCount = entry->targetLength;
      state->translationActive = 1;
      // The caller moves inputPos past the source; here just the target is set up.
      return length;
    }
    offset = entry->next;
  }
  return 0;
}

namespace {

// The escapes of translation sources; -1 drops the unit.
int32_t TranslationEscape(int32_t c) {
  switch (c) {
    case '\\': return '\\';
    case 'b': return 8;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case 'v': return 11;
    // An unknown escape disappears together with its backslash: a\qb becomes ab.
    default: return -1;
  }
}

bool EnsurePairRecord(TagReaderState* state) {
  // Kept in the reader state because a tag's pair is collected over several handler calls.
  if (!state->pairRecord) state->pairRecord = HostNewPointer((int32_t)sizeof(TranslationPair));
  return state->pairRecord != nullptr;
}

void FreePairRecord(TagReaderState* state) {
  if (state->pairRecord) HostDisposePointer(state->pairRecord);
  state->pairRecord = nullptr;
}

// Support files named in tagged text are leaf names: no folders, drives or
// parents, so the text cannot reach a file of its choosing.
bool IsLeafName(const char* name) {
  // Two dots are refused anywhere in the name, so a..b fails as well.
  if (!name[0] || std::strstr(name, "..")) return false;
  return std::strpbrk(name, "\\/:") == nullptr;
}

bool OpenInFolder(const char* folder, const char* name, int16_t* outRef) {
  char path[kPathSize];
  size_t folderLength = std::strlen(folder);
  bool separator = folderLength > 0 && folder[folderLength - 1] != '\\';
  // The comparison leaves one byte for the terminating null, so the copies below stay inside path.
  if (folderLength + (separator ? 1 : 0) + std::strlen(name) >= (size_t)kPathSize) return false;
  std::strcpy(path, folder);
  if (separator) std::strcat(path, "\\");
  std::strcat(path, name);
  FileSpec spec;
  return MakeFileSpec(&spec, 0, 0, path) == 0 && OpenFileBySpec(&spec, kPermRead, outRef) == 0;
}

// The resolver's file (the data descriptor set's folder), else the
// "Vextil" folder of the host application, else the folders of VYVEXTILPATH;
// never the current folder.
OSErr OpenTranslationFile(TagReaderState* state, const char* name, int16_t* outRef) {
  *outRef = 0;
  // Tested before the resolver sees the name, so the rule holds for every place searched.
  if (!IsLeafName(name)) return kFileNotFoundErr;
  FileSpec spec;
  if (state->resolver && state->resolver(&spec, name, state) == 0 &&
      OpenFileBySpec(&spec, kPermRead, outRef) == 0)
    return 0;
  char folder[kPathSize] = "";
  GetHostFolderPath(folder);
  // Seven is the six letters added plus the null. They are appended directly, so the host's path
  // has to end in a separator.
  if (folder[0] && std::strlen(folder) + 7 < (size_t)kPathSize) {
    std::strcat(folder, "Vextil");
    if (OpenInFolder(folder, name, outRef)) return 0;
  }
  char paths[4096];
  DWORD length = GetEnvironmentVariableA("VYVEXTILPATH", paths, sizeof paths);
  // The call returns 0 for an unset variable and the size needed for one that is too long; such a
  // value is skipped as a whole.
  if (length > 0 && length < sizeof paths) {
    for (char* at = paths; at;) {
      char* end = std::strchr(at, ';');
      if (end) *end = 0;
      // An empty piece, as between two semicolons, is skipped: joined with the name it would give
      // a bare name, which means the current folder.
      if (at[0] && OpenInFolder(at, name, outRef)) return 0;
      at = end ? end + 1 : nullptr;
    }
  }
  return kFileNotFoundErr;
}

enum LineState { IN_SOURCE, IN_ESCAPE, BEFORE_TARGET, IN_TARGET, AFTER_TARGET, IN_COMMENT };

// Reads the translation lines of an open file into the list.
void ReadTranslationLines(TagReaderState* state, TextStream* stream, bool escapes) {
  TranslationPair* pair = (TranslationPair*)state->pairRecord;
  // No character equals -1, so nothing counts as a comment until the header has named its
  // character.
  int32_t comment = -1;
  bool header = true;
  int32_t headerUnits = 0;
  bool headerE = false;
  LineState line = IN_SOURCE;
  pair->sourceLength = pair->targetLength = 0;
  for (;;) {
    int32_t c = ReadStreamChar(stream);
    // The end of the file closes a line too, so a last line without a return is still added.
    if (c < 0 || c == 0x0D) {
      if (!header && pair->sourceLength > 0 && UCharCode(pair->source[0]) != comment &&
          !AddTranslation(state, pair)) {
        SetTagProblem(state, TAGPROBLEM_TRANSLATION_MEMORY);
        return;
      }
      if (c < 0) return;
      // The first line end closes the header; its characters were not collected, so it adds no
      // translation.
      header = false;
      line = IN_SOURCE;
      pair->sourceLength = pair->targetLength = 0;
      continue;
    }
    if (header) {
      headerUnits++;
      if (headerUnits == 1) comment = c;
      if (headerUnits == 2) headerE = c == 'e';
      // A header such as %e9 makes % the comment character and reads the rest as UTF-8. A stream
      // whose encoding is already UTF-8 or numbered after it ignores the digit.
      if (headerUnits == 3 && headerE && c >= '0' && c <= '9' &&
          stream->encoding < TEXTENC_UTF8) {
        SetStreamEncoding(stream, MapTagsEncoding(c - '0'), false);
      }
      continue;
    }
    if (c == comment) line = IN_COMMENT;
    UChar units[2];
    switch (line) {
      case IN_COMMENT:
      case AFTER_TARGET:
        if (line == AFTER_TARGET && c != 9) line = IN_COMMENT;
        break;
      case IN_SOURCE:
        if (c == 9) {
          line = BEFORE_TARGET;
        } else if (c == '\\' && escapes) {
          line = IN_ESCAPE;
        } else {
          // One character may become two units, and the limit counts units.
          int32_t n = PutInputUnits(units, c);
          if (pair->sourceLength + n > kTranslationSourceMax) {
            SetTagProblem(state, TAGPROBLEM_TRANSLATION_SOURCE_TOO_LONG);
            // The lines added before this one stay in the list.
            return;
          }
          for (int32_t k = 0; k < n; k++) pair->source[pair->sourceLength++] = units[k];
        }
        break;
      case IN_ESCAPE: {
        // Codes below zero add nothing, but the state still returns to the source.
        int32_t value = TranslationEscape(c);
        if (value >= 0) {
          if (pair->sourceLength + 1 > kTranslationSourceMax) {
            SetTagProblem(state, TAGPROBLEM_TRANSLATION_SOURCE_TOO_LONG);
            return;
          }
          pair->source[pair->sourceLength++] = (UChar)value;
        }
        line = IN_SOURCE;
        break;
      }
      case BEFORE_TARGET:
      case IN_TARGET:
        // Tabs before the target are skipped as one gap, and the first tab after it ends it. A
        // backslash is literal here: escapes apply to sources.
        if (c == 9) {
          if (line == IN_TARGET) line = AFTER_TARGET;
        } else {
          line = IN_TARGET;
          int32_t n = PutInputUnits(units, c);
          if (pair->targetLength + n > kTranslationTargetMax) {
            SetTagProblem(state, TAGPROBLEM_TRANSLATION_TARGET_TOO_LONG);
            return;
          }
          for (int32_t k = 0; k < n; k++) pair->target[pair->targetLength++] = units[k];
        }
        break;
    }
  }
}

}  // namespace

void LoadTranslationFile(TagReaderState* state, const UChar* name, bool escapes, bool quiet) {
  // Replaces the list before the file is looked for, so a missing file leaves an empty list.
  if (!InitTranslations(state) || !EnsurePairRecord(state)) {
    SetTagProblem(state, TAGPROBLEM_TRANSLATION_MEMORY);
    return;
  }
  char name8[256] = "";
  (void)CStringAppendUStr(name8, sizeof name8, name);  // a cut name is simply not found
  int16_t ref = 0;
  OSErr err = OpenTranslationFile(state, name8, &ref);
  if (err != 0) {
    FreePairRecord(state);
    // A quiet call treats a missing file as an empty one: no problem is set.
    if (!quiet) {
      HostSetErrorState(err, 0);
      SetTagProblem(state, TAGPROBLEM_NO_TRANSLATION_FILE);
    }
    return;
  }
  TextStream stream;
  InitStream(&stream);
  if (AttachStreamToFile(&stream, ref, true) == 0) {
    ReadTranslationLines(state, &stream, escapes);
  }
  (void)CloseStream(&stream);  // the caller's file: nothing to close or flush
  (void)HostCloseFile(ref);    // read only: nothing is lost when the close fails
  FreePairRecord(state);
  // Units already cut into a segment were checked against the old list and must be checked again.
  CommitInput(state);
}

void ParseTranslationArgs(TagReaderState* state, int16_t element, int16_t subElement,
                          int32_t user1, int32_t user2) {
  TranslationPair* pair = (TranslationPair*)state->pairRecord;
  switch (element) {
    case -4:  // the list starts
      // Adds to the list already there, unlike a file, which replaces it.
      if ((!state->translations && !InitTranslations(state)) || !EnsurePairRecord(state)) {
        SetTagProblem(state, TAGPROBLEM_TRANSLATION_MEMORY);
        return;
      }
      // Fetched again, because the record may have been created just now.
      pair = (TranslationPair*)state->pairRecord;
      pair->sourceLength = pair->targetLength = 0;
      return;
    case -3:  // the list ends
      // The end is reported for failed lists as well, so the pair is added when no problem was
      // set.
      if (state->problem != TAGPROBLEM_NONE || !pair) return;
      if (!AddTranslation(state, pair)) {
        SetTagProblem(state, TAGPROBLEM_TRANSLATION_MEMORY);
        return;
      }
      CommitInput(state);
      return;
    case -2:  // no list
    case -1:  // a bare token
      SetTagProblem(state, TAGPROBLEM_MALFORMED_TAG);
      return;
    default:
      break;
  }
  // Element 0 is the source and 1 the target; sub-lists and further elements are ignored.
  if (subElement >= 0 || element > 1 || !pair) return;
  // The tag asks for escapes through user2; otherwise a backslash in the source stands for itself.
  bool escapes = user2 == 2;
  bool escaped = false;
  for (const UChar* at = state->token; *at; at++) {
    int32_t c = UCharCode(*at);
    if (element == 1) {
      if (pair->targetLength >= kTranslationTargetMax) {
        SetTagProblem(state, TAGPROBLEM_TRANSLATION_TARGET_TOO_LONG);
        return;
      }
      pair->target[pair->targetLength++] = *at;
      continue;
    }
    // The backslash is held back until the next unit: \t gives one unit 9, two backslashes give
    // one, and a backslash at the end is dropped.
    if (escapes && !escaped && c == '\\') {
      escaped = true;
      continue;
    }
    int32_t value = escaped ? TranslationEscape(c) : c;
    escaped = false;
    if (value < 0) continue;
    if (pair->sourceLength >= kTranslationSourceMax) {
      SetTagProblem(state, TAGPROBLEM_TRANSLATION_SOURCE_TOO_LONG);
      return;
    }
    pair->source[pair->sourceLength++] = value == c ? *at : (UChar)value;
  }
}

// ---- tables --------------------------------------------------------------------------

TextEncoding MapTagsEncoding(int32_t number) {
  switch (number) {
    case 0: return TEXTENC_MAC_ROMAN;
    case 1: return TEXTENC_WINDOWS_LATIN;
    case 8: return TEXTENC_UTF16LE;
    case 9: return TEXTENC_UTF8;
    default: return 0;
  }
}

// Gives a one-byte code page for each setting: 8 and 9, which MapTagsEncoding turns into Unicode
// encodings, yield Windows Latin here.
TextEncoding GetTagsCodePage(const TagReaderState* state) {
  return state->tagsEncoding == 0 ? TEXTENC_MAC_ROMAN : TEXTENC_WINDOWS_LATIN;
}

int32_t MapTagsControlChar(int32_t c) {
  // Lets -1, the end of input, pass unchanged along with ordinary characters.
  if (c >= 0x20 || c < 0) return c;
  switch (c) {
    case 7: case 9: case 11: case 12: case 13: case 15:
    case 17: case 18: case 19: case 20: case 29: case 30:
      return c;
    case 16:
      // Unit 16 becomes a punctuation space and 31 a soft hyphen where the text is Unicode.
      if constexpr (VY_HOST == 6) return 16;
      else return 0x2008;
    case 31:
      if constexpr (VY_HOST == 6) return 31;
      else return 0xAD;
    default:
      // Drops the character; -2 keeps this apart from the -1 that means the end.
      return -2;
  }
}

// Tells whether a straight quote after previous should open rather than close.
bool IsOpeningContext(int32_t previous, int32_t quote) {
  if (previous == '(' || previous == '[' || previous == '{') return true;
  switch (previous) {
    case 7: case 9: case 11: case 12: case 13: case 15: case 30: case 32:
      return true;
    default:
      break;
  }
#if VY_HOST == 6
  if (previous == 16 || previous == 147 || previous == 160) return true;
  // After an opening single quote a double quote opens a nested quotation, while another single
  // quote closes.
  return previous == 145 && quote != '\'';
#else
  if (previous == 0x2002 || previous == 0x2008 || previous == 0x201C) return true;
  if (previous == 0x2018 && quote == '"') return true;
  uint8_t space = 0;
  // An error from the host counts as no space, so the quote closes.
  return HostIsSpaceCharacter(previous, &space) == 0 && space != 0;
#endif
}

void GetQuotePair(int32_t preference, UChar* outOpen, UChar* outClose) {
#if VY_HOST == 6
  // The same five pairs as the Unicode table below, as Windows Latin bytes: 147 and 148 are U+201C
  // and U+201D.
  static const uint8_t kPairs[5][2] = {{147, 148}, {148, 148}, {132, 147}, {171, 187}, {187, 171}};
#else
  static const char16_t kPairs[5][2] = {
      {0x201C, 0x201D}, {0x201D, 0x201D}, {0x201E, 0x201C}, {0xAB, 0xBB}, {0xBB, 0xAB}};
#endif
  // A preference outside 0 to 4 falls back to the first pair, which keeps the index inside the
  // table.
  if (preference < 0 || preference > 4) preference = 0;
  *outOpen = (UChar)kPairs[preference][0];
  *outClose = (UChar)kPairs[preference][1];
}

// Windows Latin 145, 146 and 151 are the same characters as U+2018, U+2019 and U+2014.
int32_t SingleQuoteOpen() { return VY_HOST == 6 ? 145 : 0x2018; }
int32_t SingleQuoteClose() { return VY_HOST == 6 ? 146 : 0x2019; }
int32_t EmDash() { return VY_HOST == 6 ? 151 : 0x2014; }
