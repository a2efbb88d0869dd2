// The tagged-text reader: a pull parser over tagged text. The client owns
// one zero-filled TagReaderState, opens it on text, and calls
// ReadTaggedTextEvents until TAGEVENT_END; each call leaves one event kind
// and its data in the state. Problems come as a TagProblem code in the state.
#pragma once
#include "tags/tag_reader_state.h"

// ---- sessions ----------------------------------------------------------------

void StartTagReaderOnBytes(TagReaderState* state, TagReaderOptions options, const uint8_t* bytes,
                           int32_t start, int32_t count, HostDocument document);
void OpenTagReaderOnBytes(TagReaderState* state, TagReaderOptions options, const uint8_t* bytes,
                          int32_t start, int32_t count, int16_t nested, HostDocument document);
#if VY_HOST != 6
void OpenTagReaderOnUnicode(TagReaderState* state, TagReaderOptions options, const UChar* units,
                            int32_t start, int32_t count, int16_t nested, HostDocument document);
void ReopenTagReaderOnUnicode(TagReaderState* state, TagReaderOptions options, const UChar* units,
                              int32_t start, int32_t count);
#endif
void ResetTagReader(TagReaderState* state, HostDocument document, TagReaderOptions options,
                    TextStream* stream, int16_t nested);
void ReadTaggedTextEvents(TagReaderState* state);
void DisposeTagReader(TagReaderState* state);

// ---- events, runs, stacks and contexts ----------------------------------------

// 1: go on scanning; 0: stop, an event is pending.
[[nodiscard]] int16_t PostTagEvent(TagReaderState* state, TagEventKind kind);
// Nonzero when it posted an event.
[[nodiscard]] int16_t FlushTextRun(TagReaderState* state);
// Appends one character to the run and makes it the previous character.
void AppendRunChar(TagReaderState* state, int32_t c);
// Sets the no-break bit of one character's record (the current attributes
// or a style-sheet record being defined); the next scan call clears it there.
void SetOneCharNoBreak(TagReaderState* state, uint8_t* charAttrs);
void SetTagName(TagReaderState* state, const char* name);

void PushAttributes(TagReaderState* state);
void PopAttributes(TagReaderState* state);
void PushBoxContext(TagReaderState* state, TagEventKind endEvent);
TagEventKind GetContextEndEvent(const TagReaderState* state);
void PopBoxContext(TagReaderState* state);
