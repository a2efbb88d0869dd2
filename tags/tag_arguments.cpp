// The argument readers that tags share, escaped characters and character
// codes, and macros: definitions in a list handle of the reader state,
// calls copied into the expansion buffer, argument references replaced, and
// the expansion handed to the input layer.
#include "tags/tag_arguments.h"

#include <cassert>
#include <cstring>

#include "support/encodings.h"
#include "support/host_interface.h"
#include "support/host_strings.h"
#include "tags/tag_input.h"

namespace {

constexpr int32_t kMacroListInitial = 1024;
// Macro storage grows by doubling from 1024, so it lands exactly on this limit and the last
// doubling asked for is from 1 << 27. Doubling any size below the limit stays well inside int32_t.
constexpr int32_t kListHandleLimit = 1 << 28;
constexpr int16_t kUnitLength = 4, kUnitPlain = 100, kUnitPercent = 101;

// Rounds up to a multiple of 4, so 13 becomes 16 and 16 stays 16. Macro entries are laid end to
// end, and this keeps each following MacroEntry header aligned.
int32_t Align4(int32_t n) { return (n + 3) & ~3; }

bool IsBlank(int32_t c) { return c == ' ' || c == 9; }
bool IsDigit(int32_t c) { return c >= '0' && c <= '9'; }
// The value of one hexadecimal digit in either case. Anything else gives -1, including the
// negative unit that marks the end of the input, so a caller needs just one test.
int32_t HexValue(int32_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The straight double quote or one of its typographic forms.
bool IsQuote(int32_t c) {
  if constexpr (VY_HOST == 6) return c == '"' || c == 147 || c == 148;
  else return c == '"' || c == 0x201C || c == 0x201D;
}

// The token being built: its length in units and whether it overflowed.
struct TokenWriter {
  // Not owned. The units are written straight into state->token, so two writers on one state share
  // a buffer and the later StartToken empties it for both.
  TagReaderState* state;
  int32_t length;
  bool tooLong;
  bool quotedLast;  // the last unit came from inside quotes: a blank there is kept
};

// Empties the shared token as well as the writer's counters. A reader that returns before its
// first PutToken therefore leaves an empty string, not the text of an earlier argument.
void StartToken(TokenWriter* w, TagReaderState* state) {
  w->state = state;
  w->length = 0;
  w->tooLong = false;
  w->quotedLast = false;
  state->token[0] = 0;
}

// Appends one character and keeps the token zero-terminated after each call. In the UTF-16 builds
// a character may take two units.
void PutToken(TokenWriter* w, int32_t c) {
  UChar units[2];
#if VY_HOST == 6
  units[0] = (UChar)c;
  int32_t n = 1;
#else
  int32_t n = UStrPutChar(units, c);
#endif
  // One unit stays reserved for the terminating zero. A character that does not fit is refused
  // whole, so a surrogate pair is not cut in half. The flag stays set while the caller reads on to
  // the end of the argument.
  if (w->length + n > kTagTokenSize - 1) {
    w->tooLong = true;
    return;
  }
  for (int32_t k = 0; k < n; k++) w->state->token[w->length++] = units[k];
  w->state->token[w->length] = 0;
  w->quotedLast = false;
}

// The list readers turn a run of blanks into one space before they know whether more text follows,
// so at most one trailing space has to go. Quoted text is exempt: "a " keeps its blank, and when
// another blank follows the closing quote only that later one is removed.
void DropTrailingBlank(TokenWriter* w) {
  if (w->quotedLast) return;
  if (w->length > 0 && w->state->token[w->length - 1] == UTEXT(' ')) {
    w->state->token[--w->length] = 0;
  }
}

void PutDataByte(TagReaderState* state, int32_t c, bool* tooLong) {
  if (state->dataLength >= kTagDataMax) {
    *tooLong = true;
    return;
  }
  state->data[state->dataLength++] = (uint8_t)c;
}

// Returns 0 so that a reader can report the problem and fail in a single return statement.
// EndOfLine follows the same convention.
int16_t EndOfInput(TagReaderState* state) {
  SetTagProblem(state, TAGPROBLEM_UNEXPECTED_END_OF_INPUT);
  return 0;
}

// The carriage return is put back before the scan goes to text state, so whoever reads next still
// meets the end of the line as input of its own.
int16_t EndOfLine(TagReaderState* state) {
  UngetInputChar(state);
  state->scanState = TAGSCAN_TEXT;
  SetTagProblem(state, TAGPROBLEM_UNEXPECTED_END_OF_LINE);
  return 0;
}

// Returns the first unit that is neither space nor tab, already consumed. A caller that does not
// want it has to put it back, and the result may be negative at the end of the input.
int32_t SkipBlanks(TagReaderState* state) {
  int32_t c;
  do c = GetInputChar(state);
  while (IsBlank(c));
  return c;
}

// The first unit of an argument, after blanks, with the token emptied;
// false (problem set) at the end of the input or of the line.
bool StartArgument(TagReaderState* state, TokenWriter* w, int32_t* outUnit) {
  StartToken(w, state);
  int32_t c = SkipBlanks(state);
  *outUnit = c;
  if (c < 0) return EndOfInput(state) != 0;
  if (c == 13) return EndOfLine(state) != 0;
  return true;
}

// The unit assumed for a number written without one. Percent wins when both flags are set, and
// length is the fallback when neither is.
int16_t DefaultUnit(NumberArgFlags flags) {
  if (flags & NUMARG_PERCENT) return kUnitPercent;
  if (flags & NUMARG_PLAIN) return kUnitPlain;
  return kUnitLength;
}

Fixed ClampToFixed(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return (Fixed)v;
}

// A unit as a byte of the host-6 build's text.
int32_t AsBuildChar(int32_t codePoint) {
  if constexpr (VY_HOST == 6) {
    if (codePoint < 0x80) return codePoint;
    int32_t byte = EncodeWinLatinChar(codePoint);
    return byte < 0 ? '?' : byte;
  } else {
    return codePoint;
  }
}

}  // namespace

// True when the token is exactly the one character c. An empty token or one with anything after
// that character fails.
bool TokenIsChar(const TagReaderState* state, int32_t c, bool ignoreCase) {
  const UChar* t = state->token;
  if (!t[0]) return false;
  int32_t first = UCharCode(t[0]);
  int32_t units = 1;
#if VY_HOST != 6
  // Joins a surrogate pair so it can be compared with a full code point: D83D DE00 gives 0x10000 +
  // 0xF400 + 0x200 = 0x1F600. Reading t[1] is within the string because t[0] is not zero, so t[1]
  // is at worst the terminator.
  if (first >= 0xD800 && first <= 0xDBFF && UCharCode(t[1]) >= 0xDC00 && UCharCode(t[1]) <= 0xDFFF) {
    first = 0x10000 + ((first - 0xD800) << 10) + (UCharCode(t[1]) - 0xDC00);
    units = 2;
  }
#endif
  if (t[units] != 0) return false;
  if (ignoreCase) return UCharToLower(first) == UCharToLower(c);
  return first == c;
}

// Reads the code after "#": either U, an optional plus sign and up to six hexadecimal digits, or
// one to three decimal digits. U+41 and 65 both give 'A'. The unit that ends the digits is put
// back, and 0 is returned when no code follows.
int32_t ReadCharCode(TagReaderState* state, bool raw) {
  int32_t c = GetInputChar(state);
  if (c == 'U') {
    int32_t next = GetInputChar(state);
    if (next != '+' && next >= 0) UngetInputChar(state);
    int32_t value = 0;
    for (int32_t digits = 0; digits < 6; digits++) {
      int32_t d = GetInputChar(state);
      int32_t h = HexValue(d);
      if (h < 0) {
        if (d >= 0) UngetInputChar(state);
        break;
      }
      value = value * 16 + h;
    }
    // Neither past the last code point nor half of a pair.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return '?';
    return AsBuildChar(value);
  }
  if (!IsDigit(c)) {
    if (c >= 0) UngetInputChar(state);
    return 0;
  }
  int32_t value = c - '0';
  // Stops after three digits even if more follow, so 0651 reads as 65 and leaves the 1 in the
  // input as ordinary text.
  for (int32_t digits = 1; digits < 3; digits++) {
    int32_t d = GetInputChar(state);
    if (!IsDigit(d)) {
      if (d >= 0) UngetInputChar(state);
      break;
    }
    value = value * 10 + (d - '0');
  }
  if (value > 255) return '?';
  // Codes below 128 need no conversion. For a raw reader the number is itself the byte wanted, so
  // it must not pass through the code page.
  if (raw || value < 128) return value;
  // A code from 128 to 255 is a byte in the code page of the tags and is converted to the build's
  // own text. If the conversion fails or does not yield exactly one unit, the number itself is
  // returned.
  uint8_t byte = (uint8_t)value;
  UChar unit[2];
  int32_t room = 2;
  // The converter hands out the build's own text: UTF-16, or in host 6
  // Windows Latin already.
  if (ConvertToUnicode(&byte, 1, GetTagsCodePage(state), unit, &room) && room == 1)
    return kHostVersion == 6 ? UCharCode(unit[0]) : AsBuildChar(UCharCode(unit[0]));
  return value;
}

// Reads what follows a backslash, which the caller has already consumed. A result of 0 means there
// was no character to take; the text readers drop it with their test for units below 0x20.
int32_t ReadEscapedChar(TagReaderState* state, bool raw) {
  int32_t c = GetInputChar(state);
  if (c < 0) return 0;
  // A control character cannot be escaped. It goes back to the input, so a backslash before a
  // carriage return does not hide the end of the line from the caller's loop.
  if (c < 0x20) {
    UngetInputChar(state);
    return 0;
  }
  if (c == '#') return ReadCharCode(state, raw);
  return c;
}

// ---- numbers ------------------------------------------------------------------------

int16_t EvalNumberToken(TagReaderState* state, Fixed* ioValue, Fixed defaultValue,
                        NumberArgFlags flags, Fixed minimum, Fixed maximum) {
  // A working copy the size of the token, so nothing is cut. Typographic quotes become straight
  // ones on the way, giving ParseMeasurement one form to deal with, while state->token keeps what
  // was typed.
  UChar text[kTagTokenSize];
  int32_t length = 0;
  for (const UChar* at = state->token; *at && length < kTagTokenSize - 1; at++)
    text[length++] = IsQuote(UCharCode(*at)) ? UTEXT('"') : *at;
  text[length] = 0;
  // An empty token counts as zero, which then goes through the same range check as a typed number.
  // With a minimum of 1 it becomes 1, or is refused under NUMARG_STRICT.
  if (length == 0) {
    UStrCopy(text, kTagTokenSize, UTEXT("0.0"));
    length = 3;
  }
  Fixed value = 0;
  if (length == 1 && text[0] == UTEXT('$')) {
    if (!(flags & NUMARG_DEFAULT)) {
      SetTagProblem(state, TAGPROBLEM_NO_DEFAULT);
      return 0;
    }
    value = defaultValue;
  } else if ((flags & NUMARG_RELATIVE) && length == 1 && text[0] == UTEXT('.')) {
    // A lone dot keeps the current value. It returns before the range check, so *ioValue stays as
    // it was even when it lies outside minimum and maximum.
    return 1;
  } else if ((flags & NUMARG_RELATIVE) && length >= 3 && text[0] == UTEXT('.') &&
             (text[1] == UTEXT('+') || text[1] == UTEXT('-') || text[1] == UTEXT('*') ||
              text[1] == UTEXT('/'))) {
    UChar op = text[1];
    // Sums take an operand in the argument's own unit, while factors are plain numbers. From a
    // current value of 12, ".+3" gives 15 and ".*2" gives 24.
    bool scaling = op == UTEXT('*') || op == UTEXT('/');
    Fixed operand = 0;
    if (ParseMeasurement(text + 2, &operand, scaling ? kUnitPlain : DefaultUnit(flags)) != 0) {
      SetTagProblem(state, TAGPROBLEM_MALFORMED_NUMBER);
      return 0;
    }
    Fixed current = *ioValue;
    // The sum is formed in 64 bits and then limited, because two large Fixed values can exceed 32
    // bits and signed overflow is undefined.
    if (op == UTEXT('+')) value = ClampToFixed((int64_t)current + operand);
    else if (op == UTEXT('-')) value = ClampToFixed((int64_t)current - operand);
    else if (op == UTEXT('*')) value = HostFixedMultiply(current, operand);
    else value = operand == 0 ? (Fixed)0x7FFF0000 : HostFixedDivide(current, operand);
  } else if (ParseMeasurement(text, &value, DefaultUnit(flags)) != 0) {
    SetTagProblem(state, TAGPROBLEM_MALFORMED_NUMBER);
    return 0;
  }
  // Out-of-range values are pulled to the nearer bound unless NUMARG_STRICT asks for a failure.
  // *ioValue is written only after this point, so each failing path leaves the caller's value
  // alone.
  if (value < minimum || value > maximum) {
    if (flags & NUMARG_STRICT) {
      SetTagProblem(state, TAGPROBLEM_OUT_OF_RANGE);
      return 0;
    }
    value = value < minimum ? minimum : maximum;
  }
  *ioValue = value;
  return 1;
}

namespace {
// The shift is done on an unsigned value because shifting a negative number left is not portable.
// -2 becomes the bit pattern 0xFFFE0000.
Fixed WholeToFixed(int16_t v) { return (Fixed)((uint32_t)(int32_t)v << 16); }
// Drops the fraction by shifting, which rounds towards minus infinity: 2.7 gives 2, but -1.5 gives
// -2.
int16_t FixedToWhole(Fixed v) { return (int16_t)(v >> 16); }
}  // namespace

// Evaluates the token already read, as a whole number. Only the relative, strict and default flags
// pass through and the unit is forced to plain. The work is done in Fixed, so a fraction takes
// part in the arithmetic and the range check and is dropped at the end.
int16_t ReadIntToken(TagReaderState* state, int16_t* ioValue, NumberArgFlags flags,
                     int16_t defaultValue, int16_t minimum, int16_t maximum) {
  NumberArgFlags kept = (NumberArgFlags)((flags & (NUMARG_RELATIVE | NUMARG_STRICT | NUMARG_DEFAULT)) |
                                         NUMARG_PLAIN);
  Fixed value = WholeToFixed(*ioValue);
  int16_t result = EvalNumberToken(state, &value, WholeToFixed(defaultValue), kept,
                                   WholeToFixed(minimum), WholeToFixed(maximum));
  *ioValue = FixedToWhole(value);
  return result;
}

// Collects the text of a number into the token in one of three forms, a lone $, a parenthesised
// expression or bare digits, and leaves its meaning to EvalNumberToken.
int16_t ReadNumberArg(TagReaderState* state, Fixed* ioValue, Fixed defaultValue,
                      NumberArgFlags flags, Fixed minimum, Fixed maximum) {
  TokenWriter w;
  int32_t c;
  if (!StartArgument(state, &w, &c)) return 0;
  // The tag ended before the argument. The token is still empty, so the number evaluates as zero,
  // and the closing character stays consumed with the scan back in text state.
  if (c == '>') {
    state->scanState = TAGSCAN_TEXT;
  } else if (c == '$') {
    PutToken(&w, '$');
  } else if (c == '(') {
    bool blank = false;
    for (;;) {
      c = GetInputChar(state);
      if (c < 0) return EndOfInput(state);
      if (c == 13) return EndOfLine(state);
      if (c == ')') break;
      // A blank is only noted here and written when another character follows, so "( 1   in )"
      // collects "1 in" with no space at either end.
      if (IsBlank(c)) {
        blank = w.length > 0;
        continue;
      }
      if (blank) PutToken(&w, ' ');
      blank = false;
      PutToken(&w, c);
    }
    // Checked after the closing parenthesis, so an overlong number has been consumed whole before
    // the failure is reported.
    if (w.tooLong) {
      SetTagProblem(state, TAGPROBLEM_NUMBER_TOO_LONG);
      return 0;
    }
  } else {
    for (bool first = true;; first = false) {
      // A minus sign counts only in first place, so 1-2 reads 1 and leaves -2 in the input. Units
      // and relative operators such as ".+3" need the parenthesised form, since + would end the
      // number here.
      if (!(c == '.' || IsDigit(c) || (c == '-' && first))) {
        if (c >= 0) UngetInputChar(state);
        break;
      }
      PutToken(&w, c);
      c = GetInputChar(state);
    }
    if (w.tooLong) {
      SetTagProblem(state, TAGPROBLEM_NUMBER_TOO_LONG);
      return 0;
    }
  }
  return EvalNumberToken(state, ioValue, defaultValue, flags, minimum, maximum);
}

int16_t ReadIntArg(TagReaderState* state, int16_t* ioValue, NumberArgFlags flags,
                   int16_t defaultValue, int16_t minimum, int16_t maximum) {
  NumberArgFlags kept = (NumberArgFlags)((flags & (NUMARG_RELATIVE | NUMARG_DEFAULT)) | NUMARG_PLAIN);
  Fixed value = WholeToFixed(*ioValue);
  int16_t result = ReadNumberArg(state, &value, WholeToFixed(defaultValue), kept,
                                 WholeToFixed(minimum), WholeToFixed(maximum));
  *ioValue = FixedToWhole(value);
  return result;
}

// ---- strings and raw text -------------------------------------------------------------

int16_t ReadStringArg(TagReaderState* state, const char* defaultValue) {
  TokenWriter w;
  int32_t c;
  if (!StartArgument(state, &w, &c)) return 0;
  // An absent argument is an empty string and counts as success. The tag is finished, so the scan
  // returns to text.
  if (c == '>') {
    state->scanState = TAGSCAN_TEXT;
    return 1;
  }
  // Without a default, $ has no special meaning and falls through to be read as an ordinary
  // one-character string.
  if (c == '$' && defaultValue) {
    (void)UStrFromCString(state->token, kTagTokenSize, defaultValue);  // a cut default still reads
    return 1;
  }
  if (IsQuote(c)) {
    for (;;) {
      c = GetInputChar(state);
      if (c < 0) return EndOfInput(state);
      if (c == 13) return EndOfLine(state);
      if (IsQuote(c)) break;
      if (c == '\\') c = ReadEscapedChar(state, false);
      // Drops control characters, and also the 0 that ReadEscapedChar returns when nothing could
      // be escaped.
      if (c < 0x20) continue;
      PutToken(&w, c);
    }
    if (w.tooLong) {
      SetTagProblem(state, TAGPROBLEM_STRING_TOO_LONG);
      return 0;
    }
    return 1;
  }
  if (c == '\\') c = ReadEscapedChar(state, false);
  if (c >= 0x20) PutToken(&w, c);
  return 1;
}

// Gathers text into the token until an unescaped terminator, which is consumed and returned; -1
// means the input ended first. Overflow does not stop the reading, so the caller learns of it with
// the scan already past the text.
int32_t ReadTextUntil(TagReaderState* state, bool* outTooLong, const char* terminators) {
  TokenWriter w;
  StartToken(&w, state);
  *outTooLong = false;
  for (;;) {
    int32_t c = GetInputChar(state);
    if (c < 0) return -1;
    // An escaped character is stored without being compared with the terminators, so "\(" can be
    // part of a macro name.
    if (c == '\\') {
      c = ReadEscapedChar(state, false);
      if (c >= 0x20) PutToken(&w, c);
      *outTooLong = w.tooLong;
      continue;
    }
    // Units of 256 and above must be excluded before the cast: 0x128 cut to a char would be 0x28,
    // an opening parenthesis. Zero is excluded because strchr finds the string's own terminator.
    // The test precedes the control-character filter so that a carriage return can be a
    // terminator.
    if (c < 256 && c != 0 && std::strchr(terminators, (char)c)) return c;
    if (c < 0x20) continue;
    PutToken(&w, c);
    *outTooLong = w.tooLong;
  }
}

// ---- lists -------------------------------------------------------------------------------

namespace {

// What one list needs while it is read. The handler gets no text as a parameter: it finds the
// element in state->token, or in state->data for a raw list.
struct ListReader {
  TagReaderState* state;
  TagListHandler handler;
  // Both values are passed through to the handler. In a raw list user2 is also the index of the
  // element that ReadElement takes literally.
  int32_t user1, user2;
  int32_t opening, closing, separator;
  bool raw;
  // An element was refused: the rest of the list is read to its end and
  // handed to no one, so the scan resumes after the list and the first
  // problem stays the one reported.
  bool discarding;
};

// The single place where elements reach the handler. A problem set by the handler turns on
// discarding, so later elements are parsed for their extent but no longer delivered.
void HandElement(ListReader* r, int16_t element, int16_t subElement) {
  if (r->discarding) return;
  r->handler(r->state, element, subElement, r->user1, r->user2);
  if (r->state->problem != TAGPROBLEM_NONE) r->discarding = true;
}

// How an element ended.
enum ElementEnd { ELEMENT_NEXT, ELEMENT_LAST, ELEMENT_FAILED };

// A unit that ends the list badly; the problem is set.
bool ListBreak(ListReader* r, int32_t c, bool insideSubList) {
  TagReaderState* state = r->state;
  if (c < 0) {
    SetTagProblem(state, TAGPROBLEM_UNEXPECTED_END_OF_INPUT);
    return true;
  }
  if (c == 13) {
    (void)EndOfLine(state);
    return true;
  }
  if (c == '>' && r->closing != '>' && (!r->raw || insideSubList)) {
    state->scanState = TAGSCAN_TEXT;
    SetTagProblem(state, TAGPROBLEM_MALFORMED_TAG);
    return true;
  }
  return false;
}

// The units of a quoted run up to its closing quote; false on a break.
bool ReadQuotedRun(ListReader* r, TokenWriter* w, bool* dataTooLong, bool insideSubList) {
  TagReaderState* state = r->state;
  for (;;) {
    int32_t c = GetInputChar(state);
    if (c < 0 || c == 13) return !ListBreak(r, c, insideSubList);
    if (IsQuote(c)) {
      w->quotedLast = w->length > 0;
      return true;
    }
    if (c == '\\') c = ReadEscapedChar(state, r->raw);
    if (r->raw && !insideSubList) {
      PutDataByte(state, c, dataTooLong);
      continue;
    }
    if (c < 0x20) continue;
    PutToken(w, c);
  }
}

// A sub-list after its opening character: each sub-element goes to the
// handler as (element, j). The element's own text is kept aside meanwhile.
bool ReadSubList(ListReader* r, int16_t element) {
  TagReaderState* state = r->state;
  UChar kept[kTagTokenSize];
  // Sub-elements are built in the same state->token as the element around them. The copy is put
  // back at the end, which keeps the outer writer's length in step with the buffer.
  UStrCopy(kept, kTagTokenSize, state->token);
  bool ok = true;
  bool more = true;
  for (int16_t j = 0; more && ok; j++) {
    TokenWriter w;
    StartToken(&w, state);
    bool blank = false, dataTooLong = false;
    for (;;) {
      int32_t c = GetInputChar(state);
      if (c == r->closing) {
        // A > that closes the list also closes the tag. It is put back so that the enclosing
        // ReadElement sees it and ends too.
        if (c == '>') UngetInputChar(state);
        more = false;
        break;
      }
      if (c == r->separator) break;
      if (c == '>' && r->closing != '>') {
        state->scanState = TAGSCAN_TEXT;
        SetTagProblem(state, TAGPROBLEM_MALFORMED_TAG);
        ok = false;
        break;
      }
      if (ListBreak(r, c, true)) {
        ok = false;
        break;
      }
      // A quote opens a quoted run only while the sub-element is empty. Later it is an ordinary
      // character, so the mark in 5" is kept.
      if (IsQuote(c) && w.length == 0) {
        if (!ReadQuotedRun(r, &w, &dataTooLong, true)) {
          ok = false;
          break;
        }
        continue;
      }
      if (IsBlank(c)) {
        if (w.length > 0 && !blank) PutToken(&w, ' ');
        blank = true;
        continue;
      }
      blank = false;
      if (c == '\\') c = ReadEscapedChar(state, false);
      if (c < 0x20) continue;
      PutToken(&w, c);
    }
    if (!ok) break;
    DropTrailingBlank(&w);
    if (w.tooLong && !r->discarding) {
      SetTagProblem(state, TAGPROBLEM_SUB_ELEMENT_TOO_LONG);
      r->discarding = true;
    }
    // Empty sub-elements are passed over, yet j still advances: (1,,3) reaches the handler as
    // positions 0 and 2. In a list closed by > the empty ones are delivered too.
    if (w.length > 0 || r->closing == '>') HandElement(r, element, j);
  }
  UStrCopy(state->token, kTagTokenSize, kept);
  return ok;
}

// Reads one element up to a separator, the closing character or the end of a quoted text. The
// result tells ReadListArg whether to continue, and ELEMENT_FAILED means a problem has been set
// and the element was not handed over.
ElementEnd ReadElement(ListReader* r, int16_t index) {
  TagReaderState* state = r->state;
  TokenWriter w;
  StartToken(&w, state);
  state->dataLength = 0;
  state->quoted = 0;
  bool dataTooLong = false;
  bool blank = false;     // the last unit was a blank: runs count once
  bool afterQuote = false;
  // The literal element of a raw list keeps its blanks, quotes and opening characters as bytes.
  // The separator and the closing character still end it, because they are tested first; a
  // backslash lets them in as data.
  bool literal = r->raw && index == r->user2;
  ElementEnd end = ELEMENT_NEXT;
  for (;;) {
    int32_t c = GetInputChar(state);
    if (ListBreak(r, c, false)) return ELEMENT_FAILED;
    if (c == r->closing) {
      if (c == '>') UngetInputChar(state);
      end = ELEMENT_LAST;
      break;
    }
    if (c == r->separator) break;
    if (literal) {
      if (c == '\\') c = ReadEscapedChar(state, true);
      PutDataByte(state, c, &dataTooLong);
      continue;
    }
    // After a closing quote a separator is optional: "a" "b" makes two elements. The first
    // non-blank unit is put back to begin the next one, and blanks in between are skipped.
    if (afterQuote && !IsBlank(c)) {
      UngetInputChar(state);  // it starts the next element
      break;
    }
    // Both lengths are tested because a raw element collects its text in state->data and its token
    // stays empty.
    if (IsQuote(c) && w.length == 0 && state->dataLength == 0) {
      state->quoted = 1;
      if (!ReadQuotedRun(r, &w, &dataTooLong, false)) return ELEMENT_FAILED;
      afterQuote = true;
      continue;
    }
    if (c == r->opening) {
      if (!ReadSubList(r, index)) return ELEMENT_FAILED;
      continue;
    }
    // Leading blanks are dropped and a run counts once, in the token as in the data bytes.
    if (IsBlank(c)) {
      if (afterQuote) continue;
      if (w.length > 0 && !blank) PutToken(&w, ' ');
      if (r->raw && state->dataLength > 0 && !blank) PutDataByte(state, ' ', &dataTooLong);
      blank = true;
      continue;
    }
    blank = false;
    if (c == '\\') c = ReadEscapedChar(state, r->raw);
    if (r->raw) {
      PutDataByte(state, c, &dataTooLong);
      continue;
    }
    if (c < 0x20) continue;
    PutToken(&w, c);
  }
  if (!r->raw) DropTrailingBlank(&w);
  // Reported only after the element has been read to its end. Discarding then carries the scan
  // through the rest of the list, and a list already discarding does not replace its earlier
  // problem.
  if ((w.tooLong || dataTooLong) && !r->discarding) {
    SetTagProblem(state, TAGPROBLEM_ELEMENT_TOO_LONG);
    r->discarding = true;
  }
  if (w.length > 0 || r->raw || r->closing == '>') HandElement(r, index, -1);
  return end;
}

}  // namespace

// Calls the handler with TAGLIST_START, then with the elements or a TAGLIST_NONE or TAGLIST_BARE,
// and finally with TAGLIST_END. The end call comes after failures too, so a handler has to check
// state->problem there. No problem may be pending on entry, or nothing is read.
bool ReadListArg(TagReaderState* state, TagListHandler handler, int32_t user1, int32_t user2,
                 int32_t opening, int32_t closing, int32_t separator, bool raw) {
  ListReader r{state, handler, user1, user2, opening, closing, separator, raw, false};
  state->quoted = 0;
  state->subPosition = 0;
  handler(state, TAGLIST_START, -1, user1, user2);
  int32_t c = state->problem == TAGPROBLEM_NONE ? SkipBlanks(state) : -2;
  if (c == -2) {
    // the handler could not start: nothing is read
  } else if (c < 0) {
    SetTagProblem(state, TAGPROBLEM_UNEXPECTED_END_OF_INPUT);
  } else if (c == '>') {
    // The > is left in the input for the tag's own reader. TAGLIST_NONE tells the handler that no
    // list was given, which differs from an empty pair of parentheses.
    UngetInputChar(state);
    state->token[0] = 0;
    handler(state, TAGLIST_NONE, -1, user1, user2);
  } else if (c == 13) {
    (void)EndOfLine(state);
  } else if (c == '.' || c == '-' || IsDigit(c)) {
    TokenWriter w;
    StartToken(&w, state);
    // A minus sign is accepted anywhere in this run. The handler receives the characters as text
    // in the token and has to evaluate them itself.
    while (c == '.' || c == '-' || IsDigit(c)) {
      PutToken(&w, c);
      c = GetInputChar(state);
    }
    if (c >= 0) UngetInputChar(state);
    if (w.tooLong) SetTagProblem(state, TAGPROBLEM_NUMBER_TOO_LONG);
    else handler(state, TAGLIST_BARE, -1, user1, user2);
  } else if (c == opening) {
    for (int16_t index = 0;; index++) {
      // The 1-based position of the current element. It stops moving once a problem is set, so it
      // keeps pointing at the element where the problem arose.
      if (state->problem == TAGPROBLEM_NONE) state->subPosition = (int16_t)(index + 1);
      ElementEnd end = ReadElement(&r, index);
      if (end != ELEMENT_NEXT) break;
      // Element indices are int16_t. Stopping at 32766 keeps both the index and subPosition, which
      // is one higher, within range.
      if (index == INT16_MAX - 1) {
        SetTagProblem(state, TAGPROBLEM_MALFORMED_TAG);
        break;
      }
    }
  } else {
    TokenWriter w;
    StartToken(&w, state);
    if (c == '\\') c = ReadEscapedChar(state, false);
    if (c >= 0x20) PutToken(&w, c);
    handler(state, TAGLIST_BARE, -1, user1, user2);
  }
  handler(state, TAGLIST_END, -1, user1, user2);
  return state->problem == TAGPROBLEM_NONE;
}

bool ReadParenList(TagReaderState* state, TagListHandler handler, int32_t user1, int32_t user2) {
  return ReadListArg(state, handler, user1, user2, '(', ')', ',', false);
}

// ---- macros ------------------------------------------------------------------------------

namespace {

// Entries are addressed by byte offset because the block may move when the handle is resized. A
// pointer made here holds only until the next resize.
MacroEntry* MacroAt(uint8_t* base, int32_t offset) {
  return reinterpret_cast<MacroEntry*>(base + offset);
}
UChar* MacroUnits(MacroEntry* entry) {
  return reinterpret_cast<UChar*>(reinterpret_cast<uint8_t*>(entry) + kMacroEntryHeader);
}

}  // namespace

// Resets the list to its empty state, so it can be called again or followed by DefineMacro. The
// empty mark is -1, since 0 is the offset of the first entry.
void FreeMacros(TagReaderState* state) {
  if (state->macros) HostDisposeHandle(state->macros);
  state->macros = 0;
  state->firstMacro = -1;
  state->macroFree = 0;
}

// Stores an entry as header, name, body and separator, with no terminator between name and body. A
// repeated name does not replace the older entry: the new one goes to the head of the list, where
// FindMacro meets it first.
void DefineMacro(TagReaderState* state, const UChar* name, int32_t nameLength, const UChar* body,
                 int32_t bodyLength, UChar separator) {
  if (bodyLength > kMacroBodyMax) {
    SetTagProblem(state, TAGPROBLEM_MACRO_BODY_TOO_LONG);
    return;
  }
  if (nameLength < 0 || nameLength >= kTagTokenSize || bodyLength < 0) {
    SetTagProblem(state, TAGPROBLEM_MACRO_NAME_TOO_LONG);
    return;
  }
  if (!state->macros) {
    state->macros = HostNewHandle(kMacroListInitial);
    if (!state->macros) {
      SetTagProblem(state, TAGPROBLEM_MACRO_MEMORY);
      return;
    }
    state->firstMacro = -1;
    state->macroFree = kMacroListInitial;
  }
  int32_t size = Align4(kMacroEntryHeader + (nameLength + bodyLength + 1) * (int32_t)sizeof(UChar));
  int32_t handleSize = HostGetHandleSize(state->macros);
  // macroFree is updated with each doubling, so the two sizes agree even if a later step fails.
  // With 1024 bytes, 100 of them free, a need of 600 grows the block to 2048 with 1124 free. The
  // write offset stays 924.
  while (size > state->macroFree) {
    if (handleSize >= kListHandleLimit) {
      SetTagProblem(state, TAGPROBLEM_MACRO_MEMORY);
      return;
    }
    HostSetHandleSize(state->macros, handleSize * 2);
    if (HostGetMemoryError() != 0 || HostGetHandleSize(state->macros) != handleSize * 2) {
      SetTagProblem(state, TAGPROBLEM_MACRO_MEMORY);
      return;
    }
    state->macroFree += handleSize;
    handleSize *= 2;
  }
  // Fetched after the growth loop, because resizing may have moved the block.
  uint8_t* base = (uint8_t*)HostGetHandlePointer(state->macros);
  if (!base) {
    SetTagProblem(state, TAGPROBLEM_MACRO_MEMORY);
    return;
  }
  int32_t offset = handleSize - state->macroFree;
  MacroEntry* entry = MacroAt(base, offset);
  entry->next = state->firstMacro;
  entry->nameLength = nameLength;
  entry->bodyLength = bodyLength;
  UChar* units = MacroUnits(entry);
  std::memcpy(units, name, (size_t)nameLength * sizeof(UChar));
  std::memcpy(units + nameLength, body, (size_t)bodyLength * sizeof(UChar));
  units[nameLength + bodyLength] = separator;
  // The entry is linked in and its space taken only once it is complete. The failures above return
  // before this, leaving the existing definitions reachable.
  state->firstMacro = offset;
  state->macroFree -= size;
}

// On entry *ioLength is the room in out, in units; on success it is the body's length. The body is
// copied without a terminator. Names must match exactly, including case.
bool FindMacro(TagReaderState* state, UChar* out, int32_t* ioLength, const UChar* name,
               int32_t nameLength, UChar* outSeparator) {
  uint8_t* base = state->macros ? (uint8_t*)HostGetHandlePointer(state->macros) : nullptr;
  for (int32_t at = base ? state->firstMacro : -1; at >= 0;) {
    MacroEntry* entry = MacroAt(base, at);
    UChar* units = MacroUnits(entry);
    if (entry->nameLength == nameLength &&
        std::memcmp(units, name, (size_t)nameLength * sizeof(UChar)) == 0) {
      if (entry->bodyLength > *ioLength) {
        SetTagProblem(state, TAGPROBLEM_MACRO_BODY_TOO_LONG);
        return false;
      }
      std::memcpy(out, units + nameLength, (size_t)entry->bodyLength * sizeof(UChar));
      *ioLength = entry->bodyLength;
      *outSeparator = units[nameLength + entry->bodyLength];
      return true;
    }
    at = entry->next;
  }
  SetTagProblem(state, TAGPROBLEM_NO_SUCH_MACRO);
  return false;
}

// Turns the input over to the expansion buffer. The current inputCount is saved before it is
// cleared, and the saved value would be lost in the other order.
void BeginMacroExpansion(TagReaderState* state) {
  if (state->expanding) {
    SetTagProblem(state, TAGPROBLEM_NESTED_MACRO);
    return;
  }
  state->expanding = 1;
  state->expansionPos = 0;
  state->expansionCount = state->expansionLength;
  state->expansionSavedCount = state->inputCount;
  state->inputCount = 0;
}

// Marks the whole expansion as macro body, so that each ! in it can start a reference. It must run
// after expansionLength is set and before the first substitution.
void MarkExpansionUnsubstituted(TagReaderState* state) {
  KeepMacroExpansion(state);
  std::memset(state->expansionMarks, MACRO_BODY, (size_t)state->expansionLength);
}

namespace {

// Reads an optionally signed number at *at; false when no digit comes.
bool ParseRefNumber(const TagReaderState* state, int32_t* at, int32_t end, bool allowSign,
                    int32_t* out) {
  const UChar* e = state->expansion;
  bool negative = false;
  if (allowSign && *at < end && e[*at] == UTEXT('-')) {
    negative = true;
    (*at)++;
  }
  int32_t value = 0;
  bool digits = false;
  while (*at < end && IsDigit(UCharCode(e[*at]))) {
    // Further digits are consumed but ignored once the value reaches a million. It therefore stays
    // below ten million, and adding a text length to it later cannot overflow.
    if (value < 1000000) value = value * 10 + (UCharCode(e[*at]) - '0');
    digits = true;
    (*at)++;
  }
  *out = negative ? -value : value;
  return digits;
}

void SkipRefBlanks(const TagReaderState* state, int32_t* at, int32_t end) {
  while (*at < end && IsBlank(UCharCode(state->expansion[*at]))) (*at)++;
}

}  // namespace

// Finds the next reference from *ioPos on and returns 1, 0 when there is none, or -1 with a
// problem set. Accepted are !1, !(12), !(1 2), !(1 2:), !(1 2:4) and ! before any other character.
// *ioPos moves past the reference only on success.
int16_t ParseMacroArgRef(TagReaderState* state, MacroArgRef* outRef, int32_t* ioPos) {
  const UChar* e = state->expansion;
  int32_t length = state->expansionLength;
  int32_t i = *ioPos;
  while (i < length && !(e[i] == UTEXT('!') && state->expansionMarks[i] == MACRO_BODY)) i++;
  if (i >= length) return 0;
  MacroArgRef ref{};
  ref.start = i;
  int32_t j = i + 1;
  if (j >= length) {
    SetTagProblem(state, TAGPROBLEM_BAD_MACRO_ARG_REF);
    return -1;
  }
  int32_t c = UCharCode(e[j]);
  if (IsDigit(c)) {
    ref.argument = c - '0';
    ref.end = j + 1;
  } else if (c == '(') {
    int32_t at = j + 1;
    SkipRefBlanks(state, &at, length);
    bool ok = ParseRefNumber(state, &at, length, false, &ref.argument);
    SkipRefBlanks(state, &at, length);
    if (ok && at < length && e[at] != UTEXT(')')) {
      ok = ParseRefNumber(state, &at, length, true, &ref.first);
      ref.hasFirst = 1;
      SkipRefBlanks(state, &at, length);
      if (ok && at < length && e[at] == UTEXT(':')) {
        ref.hasColon = 1;
        at++;
        SkipRefBlanks(state, &at, length);
        if (at < length && e[at] != UTEXT(')')) {
          ok = ParseRefNumber(state, &at, length, true, &ref.last);
          ref.hasLast = 1;
          SkipRefBlanks(state, &at, length);
        }
      }
    }
    if (!ok || at >= length || e[at] != UTEXT(')')) {
      SetTagProblem(state, TAGPROBLEM_BAD_MACRO_ARG_REF);
      return -1;
    }
    ref.end = at + 1;
  } else {
    // A ! before another character stands for that character. Both units are taken together, so in
    // !!1 the second ! does not begin a reference to argument 1.
    ref.argument = -1;
    ref.escaped = c;
    ref.end = j + 1;
  }
  *outRef = ref;
  *ioPos = ref.end;
  return 1;
}

// Replaces the units from start up to end by newText and moves the marks along with the text.
// newText must lie outside the expansion, whose contents shift before the copy is made.
bool ReplaceInExpansion(TagReaderState* state, int32_t start, int32_t newLength, int32_t* ioPos,
                        int32_t end, const UChar* newText) {
  int32_t length = state->expansionLength;
  assert(start >= 0 && start <= end && end <= length && newLength >= 0);
  int32_t result = length - (end - start) + newLength;
  if (result > kMacroExpansionSize) {
    SetTagProblem(state, TAGPROBLEM_MACRO_EXPANSION_TOO_LONG);
    return false;
  }
  KeepMacroExpansion(state);
  std::memmove(state->expansion + start + newLength, state->expansion + end,
               (size_t)(length - end) * sizeof(UChar));
  std::memmove(state->expansionMarks + start + newLength, state->expansionMarks + end,
               (size_t)(length - end));
  if (newLength > 0) std::memcpy(state->expansion + start, newText, (size_t)newLength * sizeof(UChar));
  // Inserted text is marked so that a ! within an argument is not taken for a reference in a later
  // pass. *ioPos is set behind it, which keeps the current pass from scanning it as well.
  std::memset(state->expansionMarks + start, MACRO_SUBSTITUTED, (size_t)newLength);
  state->expansionLength = result;
  *ioPos = start + newLength;
  return true;
}

// One pass over the expansion. With an argument number it fills in that argument's references and
// leaves the others. With a negative number it finishes: references still left become empty, and
// escaped characters replace their two-unit form.
void SubstituteMacroArgs(TagReaderState* state, int32_t argument, const UChar* text,
                         int32_t length) {
  int32_t pos = 0;
  MacroArgRef ref;
  while (ParseMacroArgRef(state, &ref, &pos) == 1) {
    const UChar* with = text;
    int32_t count = 0;
    UChar escaped[2];
    if (argument < 0) {
      if (ref.argument >= 0) {
        count = 0;
      } else {
        escaped[0] = (UChar)ref.escaped;
        with = escaped;
        count = 1;
      }
    } else if (ref.argument == argument) {
      // Positions count from 1; one of 0 or less counts from the end, -1
      // being the last character.
      int32_t first = 1, last = length;
      // For the text abcdef, !(1 2:4) gives bcd, !(1 2) gives b, and !(1 -3:) starts at -3 + 6 + 1
      // = 4 and gives def.
      if (ref.hasFirst) {
        first = ref.first > 0 ? ref.first : ref.first + length + 1;
        last = ref.hasColon ? length : first;
        if (ref.hasLast) last = ref.last > 0 ? ref.last : ref.last + length + 1;
      }
      // Positions beyond the text are cut back to it. A range that is empty after that leaves
      // count at 0, so the reference is removed.
      if (first < 1) first = 1;
      if (last > length) last = length;
      if (last >= first && first <= length) {
        with = text + first - 1;
        count = last - first + 1;
      }
    } else {
      // The reference belongs to another argument or is an escape. pos is already behind it, so
      // the loop goes on without changing the text.
      continue;
    }
    if (!ReplaceInExpansion(state, ref.start, count, &pos, ref.end, with)) return;
  }
}

namespace {

// The argument handler of a call: each element is argument index + 1.
void MacroCallArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t, int32_t) {
  if (state->problem != TAGPROBLEM_NONE) return;
  switch (element) {
    case TAGLIST_START:
      MarkExpansionUnsubstituted(state);
      return;
    case TAGLIST_END:
      // The final pass must come after the last argument, because it deletes every reference still
      // unfilled. Expansion starts only if that pass and the list before it met no problem.
      SubstituteMacroArgs(state, -1, nullptr, 0);
      if (state->problem == TAGPROBLEM_NONE) BeginMacroExpansion(state);
      return;
    case TAGLIST_NONE:
    case TAGLIST_BARE:
      SetTagProblem(state, TAGPROBLEM_MALFORMED_TAG);
      return;
    default:
      // The first element has index 0 and fills !1. Sub-elements are ignored, so a parenthesised
      // group inside an argument adds nothing to it.
      if (subElement < 0)
        SubstituteMacroArgs(state, element + 1, state->token, UStrLen(state->token));
      return;
  }
}

void DropMacroCallArgs(TagReaderState*, int16_t, int16_t, int32_t, int32_t) {}

}  // namespace

// Reads the name up to the opening parenthesis, copies the body into the expansion buffer, then
// lets ReadListArg and MacroCallArgs fill in the arguments. The macro's own separator, stored with
// its definition, divides them.
void ReadMacroCall(TagReaderState* state) {
  bool tooLong = false;
  int32_t end = ReadTextUntil(state, &tooLong, "(\r");
  if (end < 0) {
    SetTagProblem(state, TAGPROBLEM_UNEXPECTED_END_OF_INPUT);
    return;
  }
  if (end == 13) {
    (void)EndOfLine(state);
    return;
  }
  if (tooLong) {
    SetTagProblem(state, TAGPROBLEM_MACRO_NAME_TOO_LONG);
    return;
  }
  // The expansion being read is the buffer a call would fill: a call from
  // inside it is refused before anything is copied over it.
  if (state->expanding) {
    SetTagProblem(state, TAGPROBLEM_NESTED_MACRO);
    return;
  }
  UChar name[kTagTokenSize];
  UStrCopy(name, kTagTokenSize, state->token);
  KeepMacroExpansion(state);
  // Passed in as the room available and returned as the body's length. It becomes expansionLength
  // only when the macro was found.
  int32_t length = kMacroExpansionSize;
  UChar separator = UTEXT(',');
  bool found = FindMacro(state, state->expansion, &length, name, UStrLen(name), &separator);
  UngetInputChar(state);  // the "(" opens the argument list
  if (!found) {
    // The arguments are still read, and dropped, so the scan resumes after
    // them; the lookup's problem is the one reported.
    TagProblem problem = state->problem;
    // ReadListArg reads nothing while a problem is pending, so the lookup's problem is set aside
    // for the call. It is put back unless the list produced one of its own.
    state->problem = TAGPROBLEM_NONE;
    (void)ReadListArg(state, DropMacroCallArgs, 0, 0, '(', ')', ',', false);  // nothing to keep
    if (state->problem == TAGPROBLEM_NONE) state->problem = problem;
    return;
  }
  state->expansionLength = length;
  (void)ReadListArg(state, MacroCallArgs, 0, 0, '(', ')', UCharCode(separator), false);
}
