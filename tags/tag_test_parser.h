// A small tag parser for the reader's tests and fuzz target: the few tag
// items that drive the scan loop, the sequencer, the stacks, the argument
// readers and macros, until the full parser is installed in their place.
#pragma once
#include "tags/tag_arguments.h"
#include "tags/tag_input.h"
#include "tags/tag_reader.h"
#include "support/record.h"

namespace tagtest {

// Parses one tag item per call, reading units from the input and changing the reader state:
// attributes, scan state, pending event or problem. ParseTestTag picks the branch by the first
// unit and hands "&" and "\" items to their own functions, which test further units with Next and
// push back those that do not match. Macro definitions arrive here as a series of list callbacks;
// name and body are static because they must last from the start callback to the end one.
// ParseTestPrefix is separate and only decides whether a style-sheet prefix follows.
inline void MacroDefinitionArgs(TagReaderState* state, int16_t element, int16_t subElement,
                                int32_t, int32_t) {
  static UChar name[kTagTokenSize];
  static UChar body[kMacroBodyMax];
  static int32_t bodyLength;
  if (element == TAGLIST_START) {
    name[0] = 0;
    bodyLength = 0;
  } else if (element == TAGLIST_NONE || element == TAGLIST_BARE) {
    SetTagProblem(state, TAGPROBLEM_MALFORMED_TAG);
  } else if (element == TAGLIST_END) {
    // A problem met anywhere in the list suppresses the definition, so no half-read macro is
    // stored.
    if (state->problem == TAGPROBLEM_NONE)
      DefineMacro(state, name, UStrLen(name), body, bodyLength, UTEXT(','));
  } else if (subElement < 0 && element == 0) {
    UStrCopy(name, kTagTokenSize, state->token);
  } else if (subElement < 0) {
    // Elements after the first are joined without a separator: elements "m", "ab", "cd" define
    // macro "m" with the four-unit body "abcd".
    int32_t n = UStrLen(state->token);
    // Tested before copying, so a body of exactly kMacroBodyMax units fits and a longer one never
    // writes past the array.
    if (bodyLength + n > kMacroBodyMax) {
      SetTagProblem(state, TAGPROBLEM_MACRO_BODY_TOO_LONG);
      return;
    }
    for (int32_t k = 0; k < n; k++) body[bodyLength++] = state->token[k];
  }
}

// Returns nothing, which lets the void parse functions end with "return PostAndKeep(...)".
inline void PostAndKeep(TagReaderState* state, TagEventKind kind) {
  (void)PostTagEvent(state, kind);  // whether it stops is the scan loop's concern
}

// Reads the next unit and whether it is the expected one; pushes it back
// otherwise.
inline bool Next(TagReaderState* state, int32_t expected) {
  int32_t c = GetInputChar(state);
  if (c == expected) return true;
  // End of input is negative and took no unit, so there is nothing to push back.
  if (c >= 0) UngetInputChar(state);
  return false;
}

// Walks a tree of letters: a match consumes its unit, a miss leaves it for the next test. "&tse"
// takes t, s, e and posts TABLE_END, while "&ts" before any other unit posts TABLE and leaves that
// unit unread. For "&tx" the t is gone and x stays in the input when the problem is set.
inline void ParseAmpersand(TagReaderState* state) {
  SetTagName(state, "&...");
  if (Next(state, '+')) return PushAttributes(state);
  if (Next(state, '-')) return PopAttributes(state);
  if (Next(state, '!')) {
    (void)ReadParenList(state, MacroDefinitionArgs, 0, 0);
    return;
  }
  if (Next(state, 't')) {
    if (Next(state, 'b')) return PostAndKeep(state, TAGEVENT_TEXT_BOX);
    if (Next(state, 'e')) return PostAndKeep(state, TAGEVENT_TEXT_BOX_END);
    if (Next(state, 's')) {
      if (Next(state, 'e')) return PostAndKeep(state, TAGEVENT_TABLE_END);
      return PostAndKeep(state, TAGEVENT_TABLE);
    }
    if (Next(state, 'r')) {
      if (Next(state, 's')) return PostAndKeep(state, TAGEVENT_ROW);
      if (Next(state, 'e')) return PostAndKeep(state, TAGEVENT_ROW_END);
    }
    if (Next(state, 'c')) {
      if (Next(state, 's')) {
        // Set before the event is posted, so whoever handles CELL finds the kind in place: 3 for
        // "&tcs", 2 for "&tcp".
        state->itemContentKind = 3;
        return PostAndKeep(state, TAGEVENT_CELL);
      }
      if (Next(state, 'p')) {
        state->itemContentKind = 2;
        return PostAndKeep(state, TAGEVENT_CELL);
      }
      if (Next(state, 'e')) return PostAndKeep(state, TAGEVENT_CELL_END);
    }
    if (Next(state, 't')) {
      // The "2" is optional and comes before the "e" or "w". "&tt2e" reads a list with 2 as its
      // last argument, "&tte" with 0, and anything else is taken as a file name, quiet after "w".
      bool escapes = Next(state, '2');
      if (Next(state, 'e')) {
        (void)ReadParenList(state, ParseTranslationArgs, 0, escapes ? 2 : 0);
        return;
      }
      bool quiet = Next(state, 'w');
      if (ReadStringArg(state, nullptr)) {
        UChar name[kTagTokenSize];
        // Copied to a local buffer so that the name does not depend on state->token during the
        // load.
        UStrCopy(name, kTagTokenSize, state->token);
        LoadTranslationFile(state, name, escapes, quiet);
      }
      return;
    }
  }
  SetTagProblem(state, TAGPROBLEM_NO_SUCH_TAG);
}

// Handles "\" items, with an optional "!" first for no-break. "\!s" reads the "!", turns s into a
// space, marks one character no-break and appends it; the mark is set before the append. An
// escaped backslash is appended without the mark even after "!".
inline void ParseEscape(TagReaderState* state) {
  bool noBreak = Next(state, '!');
  int32_t c = GetInputChar(state);
  int32_t out = -2;
  if (c == 's') out = ' ';
  else if (c == '#') out = MapTagsControlChar(ReadCharCode(state, false));
  else if (c == '<' || c == '>' || c == '@' || c == '\\') out = c;
  else {
    SetTagProblem(state, c < 0 ? TAGPROBLEM_UNEXPECTED_END_OF_INPUT : TAGPROBLEM_NO_SUCH_TAG);
    return;
  }
  if (noBreak && c != '\\') SetOneCharNoBreak(state, state->charAttrs.bytes);
  if (out != -2) AppendRunChar(state, out);
}

// One tag item, as the scan loop calls the parser.
inline void ParseTestTag(TagReaderState* state) {
  // Cleared for every item, so a problem or name from the previous one is not reported again.
  state->problem = TAGPROBLEM_NONE;
  state->tagName[0] = 0;
  int32_t c = GetInputChar(state);
  switch (c) {
    case -1:
      SetTagProblem(state, TAGPROBLEM_UNEXPECTED_END_OF_INPUT);
      // The problem is set first, so this END carries it and differs from an END reached in plain
      // text.
      PostAndKeep(state, TAGEVENT_END);
      return;
    case '>':
      state->scanState = TAGSCAN_TEXT;
      return;
    case ' ':
    case 9:
      return;
    case 13:
      // The return goes back to the input so that the text scan meets the line end itself; the tag
      // is closed by the change of state.
      UngetInputChar(state);
      state->scanState = TAGSCAN_TEXT;
      SetTagProblem(state, TAGPROBLEM_UNEXPECTED_END_OF_LINE);
      return;
    case '<':
      AppendRunChar(state, '<');
      state->scanState = TAGSCAN_TEXT;
      return;
    case 'B': {
      // Exclusive or flips only the bold bit, so a second B undoes the first and other style bits
      // stay.
      uint16_t bits = RecGetU16(state->charAttrs.bytes, kCharStyleBitsOffset);
      RecPutU16(state->charAttrs.bytes, kCharStyleBitsOffset, (uint16_t)(bits ^ CHARSTYLE_BOLD));
      return;
    }
    case 'k': {
      SetTagName(state, "k");
      // The current kern goes in as the starting value, and the record is written only when the
      // argument is accepted, within -500 to 500.
      Fixed kern = RecGetI32(state->charAttrs.bytes, kCharKernOffset);
      if (ReadNumberArg(state, &kern, 0, NUMARG_DEFAULT | NUMARG_PLAIN | NUMARG_RELATIVE,
                        -500 * kFixedOne, 500 * kFixedOne))
        RecPutI32(state->charAttrs.bytes, kCharKernOffset, kern);
      return;
    }
    case 'v': {
      SetTagName(state, "v");
      Fixed version = state->tagsVersion;
      if (ReadNumberArg(state, &version, 0, NUMARG_PLAIN, 0, 10000 * kFixedOne))
        state->tagsVersion = version;
      state->definitionMode = TAGDEF_REST_OF_LINE;
      return;
    }
    case 'e': {
      SetTagName(state, "e");
      int16_t number = (int16_t)state->tagsEncoding;
      // An argument that is not accepted selects encoding 1. The state keeps the tag's own number,
      // while the input is switched to the mapped encoding.
      if (!ReadIntArg(state, &number, 0, 0, 0, 9)) number = 1;
      state->tagsEncoding = number;
      SwitchInputEncoding(state, MapTagsEncoding(number));
      state->definitionMode = TAGDEF_REST_OF_LINE;
      return;
    }
    case '&':
      return ParseAmpersand(state);
    case '!':
      SetTagName(state, "!");
      return ReadMacroCall(state);
    case '\\':
      return ParseEscape(state);
    default:
      // The unknown unit is consumed but the scan state stays, so the next call goes on with the
      // following item of the same tag.
      SetTagProblem(state, TAGPROBLEM_NO_SUCH_TAG);
      return;
  }
}

// A style-sheet prefix "@" name ":" in the way the prefix parser reads
// ahead: it takes a name up to ":" on the same line, else declines.
inline int16_t ParseTestPrefix(TagReaderState* state) {
  // At most 64 units are read, colon included, so the longest accepted name has 63. "Head:"
  // answers 1 on the fifth unit. Nothing is pushed back here, whether the answer is 1 or 0.
  for (int32_t n = 0; n < 64; n++) {
    int32_t c = GetInputChar(state);
    if (c == ':') return 1;
    if (c < 0 || c == 13 || c == '@' || c == '<') return 0;
  }
  return 0;
}

}  // namespace tagtest
