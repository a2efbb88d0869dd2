// The readers of tag arguments (numbers with units, defaults, relative forms
// and ranges; strings; raw text; lists with sub-lists), escaped characters,
// and macros: definitions kept in the reader state, calls expanded into the
// buffer the input layer reads first.
//   Macro list handle: a chain of MacroEntry records (next offset, name
//   length, body length: 32-bit each, then the name, the body and one
//   separator unit), 4-byte aligned, newest first.
#pragma once
#include <cstdint>

#include "tags/tag_reader_state.h"

typedef uint16_t NumberArgFlags;
enum : NumberArgFlags {
  NUMARG_PERCENT = 0x1,
  NUMARG_RELATIVE = 0x2,
  NUMARG_PLAIN = 0x4,
  NUMARG_STRICT = 0x8,
  NUMARG_DEFAULT = 0x10,
};

// Element indexes a list handler receives besides 0, 1, 2 ...
enum : int16_t {
  TAGLIST_START = -4,
  TAGLIST_END = -3,
  TAGLIST_NONE = -2,
  TAGLIST_BARE = -1,
};

typedef void (*TagListHandler)(TagReaderState* state, int16_t element, int16_t subElement,
                               int32_t user1, int32_t user2);

struct MacroEntry {
  int32_t next;
  int32_t nameLength;
  int32_t bodyLength;
};
constexpr int32_t kMacroEntryHeader = 12;

// Expansion marks.
enum : uint8_t { MACRO_SUBSTITUTED = 0, MACRO_BODY = 1 };

// A reference found in an expansion: the argument (-1 for the escape form,
// whose character is in escaped), the character span, and where it lies.
struct MacroArgRef {
  int32_t start, end;  // the reference's units in the expansion
  int32_t argument;
  int32_t first, last;  // 1-based character positions as written
  int16_t hasFirst, hasLast, hasColon;
  int32_t escaped;
};

bool TokenIsChar(const TagReaderState* state, int32_t c, bool ignoreCase);
int32_t ReadCharCode(TagReaderState* state, bool raw);
int32_t ReadEscapedChar(TagReaderState* state, bool raw);
[[nodiscard]] int16_t EvalNumberToken(TagReaderState* state, Fixed* ioValue, Fixed defaultValue,
                                      NumberArgFlags flags, Fixed minimum, Fixed maximum);
[[nodiscard]] int16_t ReadIntToken(TagReaderState* state, int16_t* ioValue, NumberArgFlags flags,
                                   int16_t defaultValue, int16_t minimum, int16_t maximum);
[[nodiscard]] int16_t ReadNumberArg(TagReaderState* state, Fixed* ioValue, Fixed defaultValue,
                                    NumberArgFlags flags, Fixed minimum, Fixed maximum);
[[nodiscard]] int16_t ReadIntArg(TagReaderState* state, int16_t* ioValue, NumberArgFlags flags,
                                 int16_t defaultValue, int16_t minimum, int16_t maximum);
[[nodiscard]] int16_t ReadStringArg(TagReaderState* state, const char* defaultValue);
// The terminator read, or -1 at the end of input.
int32_t ReadTextUntil(TagReaderState* state, bool* outTooLong, const char* terminators);
bool ReadListArg(TagReaderState* state, TagListHandler handler, int32_t user1, int32_t user2,
                 int32_t opening, int32_t closing, int32_t separator, bool raw);
bool ReadParenList(TagReaderState* state, TagListHandler handler, int32_t user1, int32_t user2);

void DefineMacro(TagReaderState* state, const UChar* name, int32_t nameLength, const UChar* body,
                 int32_t bodyLength, UChar separator);
[[nodiscard]] bool FindMacro(TagReaderState* state, UChar* out, int32_t* ioLength,
                             const UChar* name, int32_t nameLength, UChar* outSeparator);
void BeginMacroExpansion(TagReaderState* state);
void MarkExpansionUnsubstituted(TagReaderState* state);
void SubstituteMacroArgs(TagReaderState* state, int32_t argument, const UChar* text,
                         int32_t length);
// 1 when a reference was found (its scan position moved past it), 0 when
// none is left, -1 for a malformed one (problem set).
int16_t ParseMacroArgRef(TagReaderState* state, MacroArgRef* outRef, int32_t* ioPos);
[[nodiscard]] bool ReplaceInExpansion(TagReaderState* state, int32_t start, int32_t newLength,
                                      int32_t* ioPos, int32_t end, const UChar* newText);
// A macro call after "!": the name, the list of arguments, the expansion.
void ReadMacroCall(TagReaderState* state);
void FreeMacros(TagReaderState* state);
