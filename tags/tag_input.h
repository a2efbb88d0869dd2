// The reader's input layer: units from the macro expansion, the output of a
// translation and the input buffer (in that order), push-back, saved input
// positions, encoding switches, translations and the character tables.
//   Translation list handle: a chain of TranslationEntry records (next
//   offset, source length, target length: 32-bit each, then the source and
//   target units), 4-byte aligned, longest source first.
#pragma once
#include <cstdint>

#include "tags/tag_reader.h"

struct TranslationEntry {
  int32_t next;
  int32_t sourceLength;
  int32_t targetLength;
  // the source units, then the target units
};
constexpr int32_t kTranslationEntryHeader = 12;

// The pair record used while translations are read.
struct TranslationPair {
  int32_t sourceLength;
  int32_t targetLength;
  UChar source[kTranslationSourceMax];
  UChar target[kTranslationTargetMax];
};

// The next unit (0 to 0xFFFF; a byte in the host-6 build), or -1 at the end.
int32_t GetInputChar(TagReaderState* state);
// The scan loop's inline path: the current segment first.
inline int32_t NextInputChar(TagReaderState* state) {
  if (!state->expanding && !state->translationActive && state->inputCount > 0) {
    state->inputCount--;
    return UCharCode(state->input[state->inputPos++]);
  }
  return GetInputChar(state);
}
void UngetInputChar(TagReaderState* state);
// Takes the next unit when it is the expected one; else leaves it unread.
bool TakeInputChar(TagReaderState* state, int32_t expected);
void CommitInput(TagReaderState* state);
void SwitchInputEncoding(TagReaderState* state, TextEncoding encoding);
// False when nothing could be saved.
[[nodiscard]] bool SaveInputState(TagReaderState* state);
// 1 when a saved state was put back (and dropped), 0 when none was saved.
[[nodiscard]] int16_t RestoreInputState(TagReaderState* state);
void DropInputState(TagReaderState* state);
// Called before the translation output or the macro expansion is written
// while a saved input state stands: it keeps what the save needs.
void KeepTranslationOutput(TagReaderState* state);
void KeepMacroExpansion(TagReaderState* state);
// Empties the input buffer, the translation output and the macro expansion.
void EmptyTagInput(TagReaderState* state);

[[nodiscard]] bool InitTranslations(TagReaderState* state);
[[nodiscard]] bool AddTranslation(TagReaderState* state, const TranslationPair* pair);
#if VY_HOST != 6
bool TranslationStartsWith(const TagReaderState* state, int32_t unit);
#endif
int32_t MatchTranslation(TagReaderState* state);
void LoadTranslationFile(TagReaderState* state, const UChar* name, bool escapes, bool quiet);
// The "&tte" list handler (user value 2: escapes on).
void ParseTranslationArgs(TagReaderState* state, int16_t element, int16_t subElement,
                          int32_t user1, int32_t user2);
void FreeTranslations(TagReaderState* state);

TextEncoding MapTagsEncoding(int32_t number);
TextEncoding GetTagsCodePage(const TagReaderState* state);
// The unit, or -2 for one that is dropped.
int32_t MapTagsControlChar(int32_t c);
bool IsOpeningContext(int32_t previous, int32_t quote);
// The quote pair of the host's typographic quote preference.
void GetQuotePair(int32_t preference, UChar* outOpen, UChar* outClose);
// The typographic forms of the build's text.
int32_t SingleQuoteOpen();
int32_t SingleQuoteClose();
int32_t EmDash();
