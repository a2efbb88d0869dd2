// The reader's sessions, its scan loop with the text-run rules and
// typographic quotes, the event sequencer that opens and closes box, table
// and cell contexts, and the attribute and context stacks.
#include "tags/tag_reader.h"

#include <cassert>
#include <cstring>

#include "support/document_helpers.h"
#include "support/host_interface.h"
#include "support/record.h"
#include "tags/tag_arguments.h"
#include "tags/tag_input.h"

namespace {

constexpr Fixed kDefaultTagsVersion = 7 * kFixedOne;
constexpr int16_t kStackInitialCapacity = 4;

bool EndsLine(int32_t c) { return c == 11 || c == 12 || c == 13; }

HostHandle TabHandle(const TabList* tabs) { return RecGetU32(tabs->bytes, kTabListHandleOffset); }
HostHandle ParaRecordTabs(const ParaStyleRecord* record) {
  return RecGetU32(record->bytes, kParaStyleTabsOffset);
}

void FreeHandle(HostHandle handle) {
  if (handle) HostDisposeHandle(handle);
}

// A copy of a record that holds a handle owns a duplicate of it; false
// when the duplicate cannot be made.
bool DuplicateInPlace(uint8_t* record, int offset) {
  HostHandle handle = RecGetU32(record, offset);
  if (!handle) return true;
  HostHandle copy = HostDuplicateHandle(handle);
  RecPutU32(record, offset, copy);
  return copy != 0;
}

void FreeTabList(TabList* tabs) {
  FreeHandle(TabHandle(tabs));
  std::memset(tabs->bytes, 0, sizeof tabs->bytes);
}

void FreeParaRecordTabs(ParaStyleRecord* record) {
  FreeHandle(ParaRecordTabs(record));
  RecPutU32(record->bytes, kParaStyleTabsOffset, 0);
}

// ---- stacks ---------------------------------------------------------------------

// Room for one more entry: 4 at first, doubled when full, never past the
// limit. False (problem set, nothing changed) when there is none.
bool GrowStack(TagReaderState* state, TagStack* stack, int32_t entrySize) {
  if (stack->entries && stack->top + 1 < stack->capacity) return true;
  if (stack->top + 1 >= kTagStackLimit) {
    SetTagProblem(state, TAGPROBLEM_STACK_MEMORY);
    return false;
  }
  if (!stack->entries) {
    HostHandle entries = HostNewHandle(kStackInitialCapacity * entrySize);
    if (!entries) {
      SetTagProblem(state, TAGPROBLEM_STACK_MEMORY);
      return false;
    }
    stack->entries = entries;
    stack->capacity = kStackInitialCapacity;
    return true;
  }
  int32_t capacity = stack->capacity * 2;
  if (capacity > kTagStackLimit) capacity = kTagStackLimit;
  HostSetHandleSize(stack->entries, capacity * entrySize);
  if (HostGetMemoryError() != 0 || HostGetHandleSize(stack->entries) != capacity * entrySize) {
    SetTagProblem(state, TAGPROBLEM_STACK_MEMORY);
    return false;
  }
  stack->capacity = (int16_t)capacity;
  return true;
}

AttributeStackEntry* AttributeEntry(TagReaderState* state, int16_t index) {
  auto* base = (AttributeStackEntry*)HostGetHandlePointer(state->attributeStack.entries);
  assert(base && index >= 0 && index < state->attributeStack.capacity);
  return base + index;
}

BoxContextEntry* ContextEntry(const TagReaderState* state, int16_t index) {
  auto* base = (BoxContextEntry*)HostGetHandlePointer(state->contextStack.entries);
  assert(base && index >= 0 && index < state->contextStack.capacity);
  return base + index;
}

bool PushAttributeEntry(TagReaderState* state) {
  if (!GrowStack(state, &state->attributeStack, (int32_t)sizeof(AttributeStackEntry))) return false;
  AttributeStackEntry entry;
  entry.charAttrs = state->charAttrs;
  entry.paraAttrs = state->paraAttrs;
  entry.tabs = state->tabs;
  if (!DuplicateInPlace(entry.tabs.bytes, kTabListHandleOffset)) {
    SetTagProblem(state, TAGPROBLEM_STACK_MEMORY);
    return false;
  }
  *AttributeEntry(state, ++state->attributeStack.top) = entry;
  return true;
}

// Forgets the top attribute entry without restoring it.
void DropAttributeEntry(TagReaderState* state) {
  FreeTabList(&AttributeEntry(state, state->attributeStack.top)->tabs);
  state->attributeStack.top--;
}

void DropContextEntry(TagReaderState* state) {
  FreeParaRecordTabs(&ContextEntry(state, state->contextStack.top)->paraStyleDef);
  state->contextStack.top--;
}

// Empties both stacks (their storage stays), freeing the handles the
// entries own.
void EmptyStacks(TagReaderState* state) {
  // A stack without storage is empty whatever its fields say (a state
  // given zero-filled and opened nested first).
  if (!state->contextStack.entries) state->contextStack.top = -1;
  if (!state->attributeStack.entries) state->attributeStack.top = -1;
  while (state->contextStack.top >= 0) DropContextEntry(state);
  while (state->attributeStack.top >= 0) DropAttributeEntry(state);
  state->attributeBase = -1;
}

void FreeStacks(TagReaderState* state) {
  if (state->attributeStack.entries) EmptyStacks(state);
  FreeHandle(state->attributeStack.entries);
  FreeHandle(state->contextStack.entries);
  state->attributeStack = TagStack{0, -1, 0};
  state->contextStack = TagStack{0, -1, 0};
  state->attributeBase = -1;
}

bool PushContext(TagReaderState* state, TagEventKind endEvent) {
  if (!PushAttributeEntry(state)) return false;
  if (!GrowStack(state, &state->contextStack, (int32_t)sizeof(BoxContextEntry))) {
    DropAttributeEntry(state);
    return false;
  }
  BoxContextEntry entry;
  entry.attributeBase = state->attributeBase;
  entry.paraStyleId = state->paraStyleId;
  entry.charStyleId = state->charStyleId;
  entry.paraStyleDef = state->paraStyleDef;
  entry.charStyleDef = state->charStyleDef;
  entry.definitionMode = state->definitionMode;
  entry.endEvent = endEvent;
  if (!DuplicateInPlace(entry.paraStyleDef.bytes, kParaStyleTabsOffset)) {
    DropAttributeEntry(state);
    SetTagProblem(state, TAGPROBLEM_STACK_MEMORY);
    return false;
  }
  *ContextEntry(state, ++state->contextStack.top) = entry;
  state->attributeBase = state->attributeStack.top;
  state->definitionMode = TAGDEF_DOCUMENT;
  return true;
}

// The text boxes open around the scan (tables and cells not counted).
int32_t OpenTextBoxes(TagReaderState* state) {
  int32_t open = 0;
  for (int16_t k = 0; k <= state->contextStack.top; k++)
    if (ContextEntry(state, k)->endEvent == TAGEVENT_TEXT_BOX_END) open++;
  return open;
}

// Reads a style sheet into the record in force, which then owns its tab
// handle; false (record unchanged) when the document has none by that id.
bool ReadParaStyle(TagReaderState* state, int32_t id) {
  ParaStyleRecord record;
  bool found = GetParaStyleById(record.bytes, (int16_t)id, state->document);
  if (!found) found = GetParaStyleByIndex(record.bytes, 0, state->document);
  if (!found) return false;
  FreeParaRecordTabs(&state->paraStyle);
  state->paraStyle = record;
  return true;
}

void ReadCharStyle(TagReaderState* state, int32_t id) {
  CharStyleRecord record;
  if (GetCharStyleById(record.bytes, (int16_t)id, state->document) ||
      (id != -2 && GetCharStyleByIndex(record.bytes, 0, state->document)))
    state->charStyle = record;
}

// ---- the nested reset's baseline ----------------------------------------------------

void KeepBaseline(TagReaderState* state) {
  state->baselineKept = 1;
  state->baselineVersion = state->tagsVersion;
  state->baselineEncoding = state->tagsEncoding;
  FreeHandle(state->baselineTranslations);
  state->baselineTranslations = state->translations ? HostDuplicateHandle(state->translations) : 0;
  state->baselineFirstTranslation = state->baselineTranslations ? state->firstTranslation : -1;
  state->baselineTranslationFree = state->translationFree;
  std::memcpy(state->baselineCharMap, state->firstCharMap, sizeof state->firstCharMap);
  if (!state->baselineTranslations) std::memset(state->baselineCharMap, 0, 256);
  state->translationsChanged = 0;
  state->baselineFirstMacro = state->macros ? state->firstMacro : -1;
  state->baselineMacroUsed = state->macros ? HostGetHandleSize(state->macros) - state->macroFree : 0;
}

void RestoreBaseline(TagReaderState* state) {
  state->tagsVersion = state->baselineVersion;
  state->tagsEncoding = state->baselineEncoding;
  if (state->translationsChanged) {
    FreeTranslations(state);
    if (state->baselineTranslations) {
      state->translations = HostDuplicateHandle(state->baselineTranslations);
      if (state->translations) {
        state->firstTranslation = state->baselineFirstTranslation;
        state->translationFree = state->baselineTranslationFree;
        std::memcpy(state->firstCharMap, state->baselineCharMap, sizeof state->firstCharMap);
      }
    }
    state->translationsChanged = 0;
  }
  // Macros are only ever added at the head of the chain and the end of the
  // handle, so the old head and end give the old list.
  state->firstMacro = state->baselineFirstMacro;
  if (state->macros) state->macroFree = HostGetHandleSize(state->macros) - state->baselineMacroUsed;
}

// Frees everything the reader allocated inside the state.
void FreeSessionHoldings(TagReaderState* state) {
  FreeStacks(state);
  FreeTranslations(state);
  if (state->pairRecord) HostDisposePointer(state->pairRecord);
  state->pairRecord = nullptr;
  FreeMacros(state);
  DropInputState(state);
  FreeTabList(&state->tabs);
  FreeTabList(&state->appliedTabs);
  FreeParaRecordTabs(&state->paraStyleDef);
  FreeParaRecordTabs(&state->paraStyle);
  FreeHandle(state->openTypeFeatures);
  state->openTypeFeatures = 0;
  FreeHandle(state->baselineTranslations);
  state->baselineTranslations = 0;
  state->baselineKept = 0;
}

// Reads a tag to its ">" when no tag parser is installed.
void SkipTag(TagReaderState* state) {
  for (int32_t c; (c = GetInputChar(state)) >= 0 && c != '>';) {
  }
  state->scanState = TAGSCAN_TEXT;
}

void FinishPending(TagReaderState* state) {
  switch (state->pending) {
    case TAGEVENT_PARA_STYLE:
      if (state->finishParaStyle) state->finishParaStyle(state);
      break;
    case TAGEVENT_CHAR_STYLE:
      if (state->finishCharStyle) state->finishCharStyle(state);
      break;
    case TAGEVENT_TEXT_BOX_END:
    case TAGEVENT_CELL_END:
      PopBoxContext(state);
      break;
    case TAGEVENT_TABLE_END:
      PopBoxContext(state);
      if (state->tableDepth > -1) state->tableDepth--;
      break;
    default:
      break;
  }
}

void ClearLevelCellBits(TagReaderState* state) {
  if (state->tableDepth >= 0)
    state->tableLevels[state->tableDepth] &= (uint16_t) ~(TABLELEVEL_IN_CELL | TABLELEVEL_TEXT_CELL);
}

// Closes the innermost context first; the kind waits in the deferred field.
int16_t CloseInnerContext(TagReaderState* state, TagEventKind kind, TagEventKind end) {
  assert(end != 0 && end != kind);
  state->deferred = kind;
  (void)PostTagEvent(state, end);  // an end event of an open context is always posted
  return 0;
}

int32_t CharKern(const TagReaderState* state) {
  return RecGetI32(state->charAttrs.bytes, kCharKernOffset);
}
int32_t CharPageNumber(const TagReaderState* state) {
  return RecGetI32(state->charAttrs.bytes, kCharPageNumberOffset);
}

// Whether a unit of text needs none of the scan loop's decisions: no tag
// or prefix start, no control character, nothing smart quotes change.
bool IsPlainTextUnit(int32_t c) {
  return c >= 0x20 && c != '<' && c != '@' && c != '-' && c != '\'' && c != '"';
}

// Takes the plain text that follows in the current segment into the run at
// once, as the loop would unit by unit; not where every unit is a run of
// its own (kerned or page-number text) or text is dropped (between table
// tags).
void TakePlainText(TagReaderState* state) {
  if (state->expanding || state->translationActive || CharKern(state) != 0 || CharPageNumber(state) != 0)
    return;
  if (state->tableDepth >= 0 && !(state->tableLevels[state->tableDepth] & TABLELEVEL_TEXT_CELL)) return;
  int32_t room = kTagRunSize - 1 - state->runLength;
  int32_t available = state->inputCount < room ? state->inputCount : room;
  const UChar* in = state->input + state->inputPos;
  int32_t n = 0;
  while (n < available && IsPlainTextUnit(UCharCode(in[n]))) n++;
  if (n == 0) return;
  std::memcpy(state->run + state->runLength, in, (size_t)n * sizeof(UChar));
  state->runLength = (int16_t)(state->runLength + n);
  state->inputPos += n;
  state->inputCount -= n;
  state->previousChar = UCharCode(in[n - 1]);
}

}  // namespace

// ---- sessions ------------------------------------------------------------------------

void ResetTagReader(TagReaderState* state, HostDocument document, TagReaderOptions options,
                    TextStream* stream, int16_t nested) {
  state->pending = TAGEVENT_NONE;
  (void)PostTagEvent(state, TAGEVENT_START);  // starting always goes on
  RecPutI32(state->charAttrs.bytes, kCharPageNumberOffset, 0);
  state->oneCharNoBreak = 0;
  state->noBreakRecord = nullptr;
  state->problem = TAGPROBLEM_NONE;
  state->streamRef = stream;
  EmptyTagInput(state);
  state->tagsOn = (options & TAGREAD_TAGS_ON) ? 1 : 0;
  state->keepControlChars = (options & TAGREAD_KEEP_CONTROL_CHARS) ? 1 : 0;
  state->keepItemDefaults = (options & TAGREAD_KEEP_ITEM_DEFAULTS) ? 1 : 0;
  state->smartQuotes = (options & TAGREAD_SMART_QUOTES) ? 1 : 0;
  state->scanState = TAGSCAN_TEXT;
  state->runLength = 0;
  state->runEndsLine = 0;
  state->previousChar = 13;
  GetQuotePair(HostGetQuoteStyle(), &state->quoteOpen, &state->quoteClose);
  state->followingOffset[0] = state->followingOffset[1] = 0;
  state->offsetActive = state->offsetLock = 0;
  state->tableDepth = -1;
  std::memset(state->tableLevels, 0, sizeof state->tableLevels);
  state->frameListValid = 0;
  state->linkMarkerOpen = state->indexOpen = state->hyperlinkOpen = 0;

  if (nested) {
    EmptyStacks(state);
    if (!state->baselineKept) KeepBaseline(state);
    else RestoreBaseline(state);
    return;
  }
  // A full reset forgets the session; whatever an earlier session of this
  // state still held is freed first.
  FreeSessionHoldings(state);
  state->translationsChanged = 0;
  state->document = document;
  state->tagsVersion = kDefaultTagsVersion;
  state->resolver = nullptr;
  state->tagsEncoding = 1;
}

namespace {
void MoveToStart(TagReaderState* state, int32_t bytePos, int32_t byteCount) {
  if (bytePos < 0) bytePos = 0;
  if (bytePos > byteCount) bytePos = byteCount;
  SeekStream(&state->stream, bytePos, 0);
}
}  // namespace

void OpenTagReaderOnBytes(TagReaderState* state, TagReaderOptions options, const uint8_t* bytes,
                          int32_t start, int32_t count, int16_t nested, HostDocument document) {
  (void)CloseStream(&state->stream);  // a memory stream: closing loses nothing
  InitStream(&state->stream);
  if (count < 0) count = 0;
  OpenStreamOnBlock(&state->stream, const_cast<uint8_t*>(bytes), count);
  // Windows Latin until the text names its encoding: bytes of a field value
  // are never guessed to be something else.
  SetStreamEncoding(&state->stream, TEXTENC_WINDOWS_LATIN, false);
  ResetTagReader(state, document, options, &state->stream, nested);
  MoveToStart(state, start, count);
}

void StartTagReaderOnBytes(TagReaderState* state, TagReaderOptions options, const uint8_t* bytes,
                           int32_t start, int32_t count, HostDocument document) {
  OpenTagReaderOnBytes(state, options, bytes, start, count, 0, document);
}

#if VY_HOST != 6
void OpenTagReaderOnUnicode(TagReaderState* state, TagReaderOptions options, const UChar* units,
                            int32_t start, int32_t count, int16_t nested, HostDocument document) {
  (void)CloseStream(&state->stream);  // a memory stream: closing loses nothing
  InitStream(&state->stream);
  if (count < 0 || count > INT32_MAX / 2) count = 0;
  OpenStreamOnUnicodeBlock(&state->stream, const_cast<UChar*>(units), count);
  ResetTagReader(state, document, options, &state->stream, nested);
  if (start < 0) start = 0;
  if (start > count) start = count;
  MoveToStart(state, start * 2, count * 2);
}

void ReopenTagReaderOnUnicode(TagReaderState* state, TagReaderOptions options, const UChar* units,
                              int32_t start, int32_t count) {
  OpenTagReaderOnUnicode(state, options, units, start, count, 1, state->document);
}
#endif

void DisposeTagReader(TagReaderState* state) {
  FreeSessionHoldings(state);
  (void)CloseStream(&state->stream);  // a memory stream: closing loses nothing
  state->streamRef = nullptr;
}

// ---- events --------------------------------------------------------------------------

int16_t PostTagEvent(TagReaderState* state, TagEventKind kind) {
  switch (kind) {
    case TAGEVENT_NONE: {
      if (state->pending == TAGEVENT_END) return 0;
      FinishPending(state);
      state->pending = TAGEVENT_NONE;
      if (!state->deferred) return 1;
      TagEventKind deferred = state->deferred;
      state->deferred = 0;
      (void)PostTagEvent(state, deferred);  // whatever it posts is delivered now
      if (state->pending != TAGEVENT_NONE) return 0;
      // The deferred kind was refused: report that, or scan on.
      if (state->problem == TAGPROBLEM_NONE) return 1;
      state->pending = TAGEVENT_ERROR;
      return 0;
    }
    case TAGEVENT_ERROR:
      if (state->pending != TAGEVENT_NONE) state->deferred = state->pending;
      state->pending = TAGEVENT_ERROR;
      return 1;
    case TAGEVENT_START:
      state->deferred = 0;
      state->definitionMode = TAGDEF_DOCUMENT;
      state->pending = TAGEVENT_START;
      return 1;
    case TAGEVENT_END_PARA_STYLE_DEF:
    case TAGEVENT_END_CHAR_STYLE_DEF:
    case TAGEVENT_END_C_DEF:
    case TAGEVENT_END_H_DEF:
      state->definitionMode = TAGDEF_DOCUMENT;
      state->pending = kind;
      return 1;
    case TAGEVENT_TEXT_BOX:
    case TAGEVENT_TABLE: {
      bool table = kind == TAGEVENT_TABLE;
      if (table) {
        if (state->tableDepth + 1 >= kTableLevels) {
          SetTagProblem(state, TAGPROBLEM_MALFORMED_TAG);
          return 1;
        }
        state->tableDepth++;
        state->tableLevels[state->tableDepth] = state->itemAnchored ? TABLELEVEL_ANCHORED : 0;
      }
      if (!table && OpenTextBoxes(state) >= kTextBoxNestingMax) {
        SetTagProblem(state, TAGPROBLEM_BOX_NESTING);
        return 1;
      }
      if (state->linkMarkerOpen && state->itemAnchored) {
        state->linkMarkerOpen = 0;
        SetTagProblem(state, TAGPROBLEM_HIDDEN_TEXT_MISMATCH);
      }
      if (!PushContext(state, table ? TAGEVENT_TABLE_END : TAGEVENT_TEXT_BOX_END)) {
        if (table) state->tableDepth--;
        return 1;
      }
      state->pending = kind;
      return 1;
    }
    case TAGEVENT_ROW:
    case TAGEVENT_ROW_END:
    case TAGEVENT_CELL: {
      // Outside every table there is no level to mark and no table context
      // to close down to.
      if (state->tableDepth < 0) {
        SetTagProblem(state, TAGPROBLEM_MALFORMED_TAG);
        return 1;
      }
      bool cell = kind == TAGEVENT_CELL;
      uint16_t* level = &state->tableLevels[state->tableDepth];
      *level &= (uint16_t) ~(TABLELEVEL_IN_CELL | TABLELEVEL_TEXT_CELL);
      if (cell) *level |= TABLELEVEL_IN_CELL;
      if (cell && state->itemContentKind == 3) *level |= TABLELEVEL_TEXT_CELL;
      TagEventKind end = GetContextEndEvent(state);
      if (end == 0) {
        SetTagProblem(state, TAGPROBLEM_MALFORMED_TAG);
        return 1;
      }
      if (end != TAGEVENT_TABLE_END) return CloseInnerContext(state, kind, end);
      if (cell && !PushContext(state, TAGEVENT_CELL_END)) {
        *level &= (uint16_t) ~(TABLELEVEL_IN_CELL | TABLELEVEL_TEXT_CELL);
        return 1;
      }
      state->pending = kind;
      return 1;
    }
    case TAGEVENT_TABLE_END: {
      if (state->tableDepth < 0) {
        SetTagProblem(state, TAGPROBLEM_MALFORMED_TAG);
        return 1;
      }
      if (state->deferred) SetTagProblem(state, TAGPROBLEM_TABLE_END_MISMATCH);
      ClearLevelCellBits(state);
      TagEventKind end = GetContextEndEvent(state);
      if (end == 0) {
        SetTagProblem(state, TAGPROBLEM_MALFORMED_TAG);
        return 1;
      }
      if (end != TAGEVENT_TABLE_END) return CloseInnerContext(state, kind, end);
      state->pending = kind;
      return 1;
    }
    case TAGEVENT_CELL_END:
    case TAGEVENT_TEXT_BOX_END: {
      if (kind == TAGEVENT_CELL_END) {
        if (state->tableDepth < 0) {
          SetTagProblem(state, TAGPROBLEM_MALFORMED_TAG);
          return 1;
        }
        ClearLevelCellBits(state);
      }
      TagEventKind end = GetContextEndEvent(state);
      if (end != 0 && end != kind) return CloseInnerContext(state, kind, end);
      if (state->linkMarkerOpen) {
        state->linkMarkerOpen = 0;
        SetTagProblem(state, TAGPROBLEM_HIDDEN_TEXT_MISMATCH);
      }
      if (kind == TAGEVENT_TEXT_BOX_END && state->deferred)
        SetTagProblem(state, TAGPROBLEM_BOX_END_MISMATCH);
      state->pending = kind;
      return 1;
    }
    case TAGEVENT_END: {
      TagEventKind end = GetContextEndEvent(state);
      if (end != 0) return CloseInnerContext(state, kind, end);
      state->pending = TAGEVENT_END;
      return 1;
    }
    default:
      state->pending = kind;
      return 1;
  }
}

int16_t FlushTextRun(TagReaderState* state) {
  if (state->runLength == 0) return 0;
  int32_t last = UCharCode(state->run[state->runLength - 1]);
  state->runEndsLine = EndsLine(last) ? 1 : 0;
  if (state->definitionMode == TAGDEF_DOCUMENT) {
    state->previousChar = last;
    (void)PostTagEvent(state, TAGEVENT_TEXT);  // a plain kind: always posted
    return 1;
  }
  // Definitions carry tags only; a line break ends the definition line.
  state->runLength = 0;
  if (!state->runEndsLine) return 0;
  TagEventKind end = TAGEVENT_NONE;
  switch (state->definitionMode) {
    case TAGDEF_PARA_STYLE: end = TAGEVENT_END_PARA_STYLE_DEF; break;
    case TAGDEF_CHAR_STYLE: end = TAGEVENT_END_CHAR_STYLE_DEF; break;
    case TAGDEF_C: end = TAGEVENT_END_C_DEF; break;
    case TAGDEF_H: end = TAGEVENT_END_H_DEF; break;
    default: state->definitionMode = TAGDEF_DOCUMENT; return 0;
  }
  (void)PostTagEvent(state, end);  // a plain kind: always posted
  return 1;
}

void AppendRunChar(TagReaderState* state, int32_t c) {
  if (state->runLength > kTagRunSize - 2) return;  // the loop flushes well before
#if VY_HOST == 6
  state->run[state->runLength++] = (UChar)c;
#else
  if (c < 0x10000) state->run[state->runLength++] = (UChar)c;  // the common case, without a call
  else state->runLength = (int16_t)(state->runLength + UStrPutChar(state->run + state->runLength, c));
#endif
  state->previousChar = c;
}

void SetOneCharNoBreak(TagReaderState* state, uint8_t* charAttrs) {
  uint16_t bits = RecGetU16(charAttrs, kCharStyleBitsOffset);
  if (bits & CHARSTYLE_NO_BREAK) return;
  RecPutU16(charAttrs, kCharStyleBitsOffset, (uint16_t)(bits | CHARSTYLE_NO_BREAK));
  state->oneCharNoBreak = 1;
  state->noBreakRecord = charAttrs;
}

void SetTagName(TagReaderState* state, const char* name) {
  std::strncpy(state->tagName, name, kTagNameSize - 1);
  state->tagName[kTagNameSize - 1] = 0;
}

// ---- the scan loop ---------------------------------------------------------------------

void ReadTaggedTextEvents(TagReaderState* state) {
  RecPutI32(state->charAttrs.bytes, kCharPageNumberOffset, 0);
  if (state->oneCharNoBreak) {
    // In the record the escape set it in: a style-sheet definition's
    // record as well as the current attributes.
    uint8_t* record = state->noBreakRecord ? state->noBreakRecord : state->charAttrs.bytes;
    RecPutU16(record, kCharStyleBitsOffset,
              (uint16_t)(RecGetU16(record, kCharStyleBitsOffset) & ~CHARSTYLE_NO_BREAK));
    state->oneCharNoBreak = 0;
    state->noBreakRecord = nullptr;
  }
  state->runLength = 0;
  state->runEndsLine = 0;
  state->problem = TAGPROBLEM_NONE;
  state->tagName[0] = 0;
  state->subPosition = 0;
  if (!PostTagEvent(state, TAGEVENT_NONE)) return;

  for (;;) {
    if (state->scanState == TAGSCAN_TAG) {
      if (state->parseTag) state->parseTag(state);
      else SkipTag(state);
      TagEventKind kind = state->pending;
      if (kind == TAGEVENT_CHAR_STYLE || (kind >= TAGEVENT_TEXT_BOX && kind <= TAGEVENT_END)) {
        state->previousChar = 13;
        return;
      }
      if (FlushTextRun(state)) return;
      if (state->problem != TAGPROBLEM_NONE) break;
      continue;
    }

    int32_t c;
    if (state->scanState == TAGSCAN_PREFIX) {
      state->scanState = TAGSCAN_TEXT;
      SetTagName(state, "@");
      // The parser reads ahead from a saved position; without one it is not
      // asked, so a declined "@" never loses what follows it.
      int16_t accepted = 0;
      if (state->parsePrefix && SaveInputState(state)) {
        accepted = state->parsePrefix(state);
        if (accepted) DropInputState(state);
        else (void)RestoreInputState(state);  // what was read since the "@" is read again
      }
      if (accepted) {
        if (state->pending == TAGEVENT_PARA_STYLE) {
          state->previousChar = 13;
          return;
        }
        if (state->problem != TAGPROBLEM_NONE) break;
        continue;
      }
      state->problem = TAGPROBLEM_NONE;
      state->tagName[0] = 0;
      c = '@';
    } else {
      c = NextInputChar(state);
      if (c < 0) {
        if (state->problem != TAGPROBLEM_NONE && state->inputEnded == INPUT_FAILED &&
            state->runLength > 0) {
          // The text read before the failure goes first; the failure is
          // reported by the next call.
          state->problem = TAGPROBLEM_NONE;
          state->inputEnded = INPUT_FAILS_AHEAD;
        }
        int16_t posted = FlushTextRun(state);
        if (posted) return;
        if (state->problem != TAGPROBLEM_NONE) break;  // the text could not be read
        (void)PostTagEvent(state, TAGEVENT_END);  // it closes open contexts first
        return;
      }
      if (c == '<' && state->tagsOn) {
        state->scanState = TAGSCAN_TAG;
        if (FlushTextRun(state)) return;
        continue;
      }
      if (state->tableDepth >= 0 &&
          !(state->tableLevels[state->tableDepth] & TABLELEVEL_TEXT_CELL))
        continue;  // text between table tags is not the table's
      if (c == '@' && state->tagsOn) {
        state->scanState = TAGSCAN_PREFIX;
        if (FlushTextRun(state)) return;
        continue;
      }
    }

    if (c < 0x20 && !state->keepControlChars) c = MapTagsControlChar(c);
    if (state->smartQuotes) {
      if (c == '-') {
        int32_t next = GetInputChar(state);
        if (next == '-') c = EmDash();
        else if (next >= 0) UngetInputChar(state);
      } else if (c == '\'') {
        c = IsOpeningContext(state->previousChar, c) ? SingleQuoteOpen() : SingleQuoteClose();
      } else if (c == '"') {
        c = IsOpeningContext(state->previousChar, c) ? UCharCode(state->quoteOpen)
                                                     : UCharCode(state->quoteClose);
      }
    }
    if (c != -2) {
      AppendRunChar(state, c);
      if (!EndsLine(c)) TakePlainText(state);
      if ((state->runLength >= kTagRunSize - 1 || EndsLine(c) || CharKern(state) != 0 ||
           CharPageNumber(state) != 0) &&
          FlushTextRun(state))
        return;
    }
    if (state->problem != TAGPROBLEM_NONE) break;
  }
  (void)PostTagEvent(state, TAGEVENT_ERROR);  // always posted
}

// ---- stacks and contexts ------------------------------------------------------------------

void PushAttributes(TagReaderState* state) { (void)PushAttributeEntry(state); }

void PopAttributes(TagReaderState* state) {
  if (state->attributeStack.top <= state->attributeBase) {
    SetTagProblem(state, TAGPROBLEM_TOO_MANY_POPS);
    return;
  }
  AttributeStackEntry* entry = AttributeEntry(state, state->attributeStack.top);
  FreeTabList(&state->tabs);
  state->charAttrs = entry->charAttrs;
  state->paraAttrs = entry->paraAttrs;
  state->tabs = entry->tabs;  // the entry's handle is taken over
  state->attributeStack.top--;
}

void PushBoxContext(TagReaderState* state, TagEventKind endEvent) {
  (void)PushContext(state, endEvent);
}

TagEventKind GetContextEndEvent(const TagReaderState* state) {
  if (state->contextStack.top < 0) return 0;
  return ContextEntry(state, state->contextStack.top)->endEvent;
}

void PopBoxContext(TagReaderState* state) {
  if (state->contextStack.top < 0) return;
  BoxContextEntry* entry = ContextEntry(state, state->contextStack.top);
  while (state->attributeStack.top > state->attributeBase) DropAttributeEntry(state);
  state->attributeBase = entry->attributeBase;
  PopAttributes(state);  // the attributes in force before the context
  state->paraStyleId = entry->paraStyleId;
  (void)ReadParaStyle(state, entry->paraStyleId);  // none: the record in force stays
  FreeParaRecordTabs(&state->paraStyleDef);
  state->paraStyleDef = entry->paraStyleDef;  // its tab handle is taken over
  RecPutU32(entry->paraStyleDef.bytes, kParaStyleTabsOffset, 0);
  state->charStyleId = entry->charStyleId;
  ReadCharStyle(state, entry->charStyleId);
  state->charStyleDef = entry->charStyleDef;
  state->definitionMode = entry->definitionMode;
  DropContextEntry(state);
}
