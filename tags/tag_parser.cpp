// The tag parser: control items, style letters, value and name tags, the
// character style tag, escapes, paragraph tags and the "&", "^", "X", "A",
// "#" and "!" families, each applied to the target records of the
// definition mode.
#include "tags/tag_parser.h"

#include <cstdio>
#include <cstring>

#include "support/document_helpers.h"
#include "support/document_names.h"
#include "support/host_interface.h"
#include "support/host_strings.h"
#include "support/record.h"
#include "tags/style_sheet_prefix.h"
#include "tags/tag_input.h"
#include "tags/tag_names.h"

// ParseTag reads one item of a tag per call: it clears the last problem and name, picks the
// records for the definition mode, and dispatches on the next unit. The functions it reaches
// either write attributes straight into those records or fill fields of the reader state and post
// an event for the scan loop. Parenthesised lists go element by element to the handlers installed
// in this table. A tag may hold many items, so scanState stays as it is until ">" or a line end
// sets it back to text. A character style that is not found leaves as an event, and
// FinishCharStyleEvent completes it.
TagListHandlers gTagListHandlers;

namespace {

constexpr bool kHost6 = VY_HOST == 6;
// Fixed values carry 16 fraction bits, so 0x10000 is 1.0 and a scale or shade of one half is
// 0x8000.
constexpr Fixed kOne = 0x10000;
constexpr Fixed kVersion7 = 7 * kOne;
// The longest style sheet name kept when an unknown one is put into a definition;
// ParseCharStyleTag cuts to it.
constexpr int32_t kStyleNameMax = 63;

// The dataType values that accompany the data events of "&Cs", "&Cb", "&Ce" and "#", in this
// order.
constexpr FourCharCode kDataLinkStart = 0x41495044;
constexpr FourCharCode kDataLinkBegin = 0x41495064;
constexpr FourCharCode kDataLinkEnd = 0x41495024;
constexpr FourCharCode kDataRaw = 0x416D417A;

// The records a tag changes.
struct Targets {
  uint8_t* chars;
  uint8_t* para;
  uint8_t* tabs;
  // Set when the paragraph pointers lead into a record that is not the one being defined, which
  // ParseParagraphTag reports.
  bool paraInCharStyle;
};

// The pointers lead into the state itself and fit the mode at the time of the call, so choose
// again after definitionMode changes instead of keeping them.
Targets ChooseTargets(TagReaderState* state) {
  switch (state->definitionMode) {
    case TAGDEF_PARA_STYLE:
      return {state->paraStyleDef.bytes + kParaStyleCharAttrsOffset,
              state->paraStyleDef.bytes + kParaStyleParaAttrsOffset,
              state->paraStyleDef.bytes + kParaStyleTabListOffset, false};
    case TAGDEF_CHAR_STYLE:
      // A character style has no paragraph part. Paragraph tags met here write into the paragraph
      // style definition's record, so the attributes of the running text stay untouched.
      return {state->charStyleDef.bytes + kCharStyleCharAttrsOffset,
              state->paraStyleDef.bytes + kParaStyleParaAttrsOffset,
              state->paraStyleDef.bytes + kParaStyleTabListOffset, true};
    default:
      return {state->charAttrs.bytes, state->paraAttrs.bytes, state->tabs.bytes, false};
  }
}

// The character style sheet in force and the paragraph style's character
// attributes: the "$$" and "$" defaults.
uint8_t* CharStyleChars(TagReaderState* state) { return state->charStyle.bytes + kCharStyleCharAttrsOffset; }
// Both sources are separate from the records a tag changes, so a "$" still finds the style's
// values after the text's own attributes were altered.
uint8_t* ParaStyleChars(TagReaderState* state) { return state->paraStyleCharAttrs.bytes; }

// The problem is set before the event is posted, so it is already in the state when the event is
// handled.
void EndOfInputItem(TagReaderState* state) {
  SetTagProblem(state, TAGPROBLEM_UNEXPECTED_END_OF_INPUT);
  (void)PostTagEvent(state, TAGEVENT_END);  // the scan loop stops on it
}

// Expects the carriage return to be the last unit read. It goes back to the input and the state
// returns to text, so the text scan meets the line end itself and the unfinished tag does not
// swallow it.
void EndOfLineItem(TagReaderState* state) {
  UngetInputChar(state);
  state->scanState = TAGSCAN_TEXT;
  SetTagProblem(state, TAGPROBLEM_UNEXPECTED_END_OF_LINE);
}

// The item's spelling: a head and its letters.
void SpellItem(TagReaderState* state, const char* head, const char* tail = "") {
  char name[kTagNameSize];
  std::snprintf(name, sizeof name, "%s%s", head, tail);
  SetTagName(state, name);
}

// Indexed by the variant of ReadVariant: bit 0 is "u" and bit 1 is "2", so 3 gives "u2".
const char* const kVariantSpelling[] = {"", "u", "2", "u2"};

void SetUnknownName(TagReaderState* state, int32_t c) {
  // A unit outside printable ASCII is shown as "?", as is the -1 of ended input.
  char name[2] = {c >= 0x20 && c < 0x7F ? (char)c : '?', 0};
  SetTagName(state, name);
}

// A unit that completes no item of a family.
void NoSuchItem(TagReaderState* state, int32_t c, bool closingEnds = true) {
  // Input end and line end are told apart first, because they keep the name set earlier, such as
  // "&t...". Another unit replaces that name with its own.
  if (c < 0) return EndOfInputItem(state);
  if (c == 13) return EndOfLineItem(state);
  // A ">" found where a letter was due still closes the tag. After a different unit the state
  // stays inside the tag, and the next unit starts a new item.
  if (c == '>' && closingEnds) state->scanState = TAGSCAN_TEXT;
  SetUnknownName(state, c);
  SetTagProblem(state, TAGPROBLEM_NO_SUCH_TAG);
}

// Reads a list with the installed handler, or reads it and keeps nothing.
void IgnoreElements(TagReaderState*, int16_t, int16_t, int32_t, int32_t) {}
bool ReadList(TagReaderState* state, TagListHandler handler, int32_t user1, int32_t user2) {
  // The list is read even without a handler, so that scanning goes on behind it and its elements
  // are not taken for items.
  return ReadParenList(state, handler ? handler : IgnoreElements, user1, user2);
}

// Without a handler of its own, an index entry keeps its first field as
// its text.
void IndexTextField(TagReaderState* state, int16_t element, int16_t subElement, int32_t, int32_t) {
  uint8_t* fields = state->indexRecord + kIndexReadFieldsOffset;
  // The start call comes before the elements and clears what an earlier entry left in the fields.
  if (element == TAGLIST_START) {
    std::memset(fields, 0, kIndexFieldsSize);
    return;
  }
  // Takes the first element as a whole; later elements and the parts of a nested one are passed
  // over.
  if (element != 0 || subElement >= 0) return;
  PutIndexEntryText(fields, IndexFieldText(1), state->token);
}

// Drops the units up to and including ">". Ended input stops the loop as well, and no event or
// problem comes from here.
void SkipToTagEnd(TagReaderState* state) {
  for (int32_t c; (c = GetInputChar(state)) >= 0 && c != '>';) {
  }
  state->scanState = TAGSCAN_TEXT;
}

// ---- control items ---------------------------------------------------------------

void ParseColon(TagReaderState* state) {
  int32_t c = GetInputChar(state);
  if (c == 13) {
    (void)TakeInputChar(state, 10);
  } else if (c == '>') {
    state->scanState = TAGSCAN_TEXT;
    SetTagProblem(state, TAGPROBLEM_MALFORMED_TAG);
  } else if (c < 0) {
    EndOfInputItem(state);
  }
}

// Returns behind the closing quote with the state still inside the tag, so items may follow a
// comment. A comment cannot span lines.
void ParseComment(TagReaderState* state) {
  for (;;) {
    int32_t c = GetInputChar(state);
    if (c < 0) return EndOfInputItem(state);
    if (c == 13) return EndOfLineItem(state);
    if (c == '\'') return;
    if (c == '\\') {
      int32_t next = GetInputChar(state);
      if (next < 0) return EndOfInputItem(state);
      // Only an escaped quote is swallowed. Another unit is put back and examined again, so in two
      // backslashes before a quote the second one escapes the quote and the comment goes on.
      if (next != '\'') UngetInputChar(state);
    }
  }
}

// ---- style letters -----------------------------------------------------------------

struct StyleBit {
  char letter;
  uint16_t bit, clears;
};
// U and W, "+" and "-", and K and H exclude each other: each names its partner's bit in clears.
// The remaining letters are independent.
constexpr StyleBit kStyleBits[] = {
    {'B', 0x1, 0},      {'I', 0x2, 0},     {'U', 0x4, 0x1000}, {'O', 0x8, 0},     {'S', 0x10, 0},
    {'+', 0x20, 0x40},  {'-', 0x40, 0x20}, {'V', 0x100, 0},    {'/', 0x200, 0},   {'K', 0x400, 0x800},
    {'H', 0x800, 0x400}, {'W', 0x1000, 0x4},
};

const StyleBit* FindStyleBit(int32_t c) {
  for (const StyleBit& b : kStyleBits)
    if (b.letter == c) return &b;
  return nullptr;
}

// "~" and its letter set the bit, the bare letter toggles it. The partner's bit is removed only
// when this one ends up on: 0x4 with W toggled becomes 0x1000, and W toggled again gives 0, so U
// does not return.
void ApplyStyleBit(uint8_t* chars, const StyleBit& b, bool set) {
  uint16_t word = RecGetU16(chars, kCharStyleBitsOffset);
  word = set ? (uint16_t)(word | b.bit) : (uint16_t)(word ^ b.bit);
  if (word & b.bit) word = (uint16_t)(word & ~b.clears);
  RecPutU16(chars, kCharStyleBitsOffset, word);
}

void ParseTilde(TagReaderState* state, const Targets& t) {
  // The letter after "~" comes from the same table as the bare letters, so a new row there serves
  // both forms.
  int32_t c = GetInputChar(state);
  const StyleBit* b = FindStyleBit(c);
  if (b) {
    char name[3] = {'~', b->letter, 0};
    SetTagName(state, name);
    return ApplyStyleBit(t.chars, *b, true);
  }
  NoSuchItem(state, c);
}

// "$" or "$$" after the unit already read: the record the default comes
// from.
uint8_t* DollarSource(TagReaderState* state) {
  // This consumes a second "$" if there is one, so call it once per tag and only after the first
  // "$" has been read.
  return TakeInputChar(state, '$') ? CharStyleChars(state) : ParaStyleChars(state);
}

// Takes "0", "1", "$" or "$$" directly, without the number reader, and changes this one bit of the
// style word.
void ParseNoBreakBit(TagReaderState* state, const Targets& t) {
  SetTagName(state, "N");
  int32_t c = GetInputChar(state);
  uint16_t word = RecGetU16(t.chars, kCharStyleBitsOffset);
  if (c == '0') word = (uint16_t)(word & ~CHARSTYLE_NO_BREAK);
  else if (c == '1') word = (uint16_t)(word | CHARSTYLE_NO_BREAK);
  else if (c == '$')
    word = (uint16_t)((word & ~CHARSTYLE_NO_BREAK) |
                      (RecGetU16(DollarSource(state), kCharStyleBitsOffset) & CHARSTYLE_NO_BREAK));
  else {
    if (c < 0) return EndOfInputItem(state);
    if (c == 13) return EndOfLineItem(state);
    // The unit goes back to the input and is read as the next item, so after a bare "N" a ">"
    // still closes the tag.
    UngetInputChar(state);
    return SetTagProblem(state, TAGPROBLEM_OUT_OF_RANGE);
  }
  RecPutU16(t.chars, kCharStyleBitsOffset, word);
}

// ---- value tags ------------------------------------------------------------------------

void ReadFixedField(TagReaderState* state, uint8_t* chars, int offset, Fixed defaultValue,
                    NumberArgFlags flags, Fixed minimum, Fixed maximum) {
  // The current value is loaded first because a relative argument starts from it: a change of 2 on
  // a size of 12 stores 14. When the argument is refused the field stays as it was.
  Fixed value = RecGetI32(chars, offset);
  if (ReadNumberArg(state, &value, defaultValue, flags, minimum, maximum)) RecPutI32(chars, offset, value);
}

// "h", "y" and "&h": the scale with its vertical bit.
void ReadScale(TagReaderState* state, uint8_t* chars, bool vertical, Fixed minimum) {
  auto scaleOf = [vertical](const uint8_t* r) {
    bool isVertical = (RecGetU16(r, kCharFlagsOffset) & kCharVerticalScale) != 0;
    // One field holds the scale of either direction, and the flag tells which. Asked for the other
    // direction, a record answers 1.0: with a horizontal scale of 0.8, "y" starts from 1.0, not
    // 0.8.
    return isVertical == vertical ? (Fixed)RecGetI32(r, kCharScaleOffset) : kOne;
  };
  Fixed value = scaleOf(chars);
  if (!ReadNumberArg(state, &value, scaleOf(CharStyleChars(state)),
                     NUMARG_DEFAULT | NUMARG_RELATIVE | NUMARG_PERCENT, minimum, 4 * kOne))
    return;
  // Value and flag are written together. Setting one direction thus replaces the other, and a
  // refused argument changes neither.
  RecPutI32(chars, kCharScaleOffset, value);
  uint16_t flags = RecGetU16(chars, kCharFlagsOffset);
  flags = vertical ? (uint16_t)(flags | kCharVerticalScale) : (uint16_t)(flags & ~kCharVerticalScale);
  RecPutU16(chars, kCharFlagsOffset, flags);
}

void ReadBaselineShift(TagReaderState* state, uint8_t* chars) {
  if (TakeInputChar(state, 'r')) {
    SetTagName(state, "br");
    // "br" gives the shift as a share of the size, with its sign opposite to the stored one at any
    // tags version: 0.25 is stored as -0.25.
    Fixed value = -(Fixed)RecGetI32(chars, kCharShiftOffset);
    if (ReadNumberArg(state, &value, -(Fixed)RecGetI32(CharStyleChars(state), kCharShiftOffset),
                      NUMARG_DEFAULT | NUMARG_PERCENT, -3 * kOne, 3 * kOne))
      RecPutI32(chars, kCharShiftOffset, -value);
    return;
  }
  SetTagName(state, "b");
  Fixed size = RecGetI32(chars, kCharSizeOffset);
  bool negated = state->tagsVersion > 0;
  // The record keeps the shift as a ratio of the size while "b" is written as a length, so current
  // value and default are multiplied up before reading. A ratio of 0.25 at size 12 is 3.
  Fixed current = HostFixedMultiply(RecGetI32(chars, kCharShiftOffset), size);
  Fixed fallback = HostFixedMultiply(RecGetI32(CharStyleChars(state), kCharShiftOffset), size);
  // A version above 0 turns the sign of "b" around. Both values are negated before reading and the
  // result once more on storing, so at size 12 a "b" of 3 is kept as -0.25, and as 0.25 at version
  // 0.
  if (negated) {
    current = -current;
    fallback = -fallback;
  }
  // Three times the size bounds the shift in both directions. The product is formed in 64 bits and
  // capped, as a very large size would overflow a Fixed.
  Fixed limit = (Fixed)((int64_t)size * 3 > INT32_MAX ? INT32_MAX : size * 3);
  if (!ReadNumberArg(state, &current, fallback, NUMARG_DEFAULT, -limit, limit)) return;
  // A size of 0 would make the division impossible; the shift is then stored as 0.
  Fixed ratio = size != 0 ? HostFixedDivide(current, size) : 0;
  RecPutI32(chars, kCharShiftOffset, negated ? -ratio : ratio);
}

// Unknown tags in the host-6 build.
[[maybe_unused]] void ReadNByte(TagReaderState* state, uint8_t* chars) {
  // Read through a 16-bit value because the integer reader works on those; the limit of 106 keeps
  // the result within the byte.
  int16_t value = chars[kCharNOffset];
  if (ReadIntArg(state, &value, NUMARG_DEFAULT, CharStyleChars(state)[kCharNOffset], 0, 106))
    chars[kCharNOffset] = (uint8_t)value;
}

[[maybe_unused]] void ReadGWord(TagReaderState* state, uint8_t* chars) {
  // Only the low two bits belong to this tag, and the rest of the word is carried over: 0x16 with
  // the argument 1 becomes 0x15.
  uint16_t word = RecGetU16(chars, kCharGOffset);
  // The first "$" is taken here and DollarSource looks for the second, so "$" copies the bits from
  // the paragraph style and "$$" from the character style.
  if (TakeInputChar(state, '$')) {
    uint16_t from = RecGetU16(DollarSource(state), kCharGOffset);
    RecPutU16(chars, kCharGOffset, (uint16_t)((word & ~3u) | (from & 3u)));
    return;
  }
  int16_t value = (int16_t)(word & 3u);
  if (ReadIntArg(state, &value, 0, 0, 0, 1))
    RecPutU16(chars, kCharGOffset, (uint16_t)((word & ~3u) | (uint16_t)value));
}

// ---- name tags -------------------------------------------------------------------------

// Whether a string argument may ask for its default: its default is worth
// the host's lookup only then.
bool MayAskDefault(TagReaderState* state) {
  int32_t c = GetInputChar(state);
  // This is a peek, so the unit goes back. Ended input is no unit and must not be put back.
  if (c >= 0) UngetInputChar(state);
  // Blanks may stand in front of a "$", so they count as a possible request; a wrong yes costs
  // just the lookup.
  return c == '$' || c == ' ' || c == '\t';
}

void ReadFontTag(TagReaderState* state, uint8_t* chars) {
  char fallback[256] = "";
  if (MayAskDefault(state)) GetFontName(fallback, (int16_t)RecGetU16(CharStyleChars(state), kCharFontOffset));
  if (!ReadStringArg(state, fallback)) return;
  int16_t id = 0;
  // The record changes only once the name has an id, so an unknown font leaves the previous one in
  // force and is reported.
  if (FindFontByName(&id, state->token)) RecPutU16(chars, kCharFontOffset, (uint16_t)id);
  else SetTagProblem(state, TAGPROBLEM_NO_SUCH_FONT);
}

void ReadColorTag(TagReaderState* state, uint8_t* chars) {
  char fallback[256] = "";
  // A lookup that failed may have written into the buffer, so the default is emptied again.
  if (MayAskDefault(state) &&
      !GetColorName(fallback, (int16_t)RecGetU16(CharStyleChars(state), kCharColorOffset), state->document))
    fallback[0] = 0;
  if (!ReadStringArg(state, fallback)) return;
  int16_t id = 0;
  if (FindColorByName(state->token, state->document, &id)) RecPutU16(chars, kCharColorOffset, (uint16_t)id);
  else SetTagProblem(state, TAGPROBLEM_NO_SUCH_COLOR);
}

void ReadAttributesTag(TagReaderState* state, uint8_t* chars) {
  // "a" has no value form: it takes "$" or "$$" and copies the whole attribute block, unlike the
  // "$" item, which copies the style bits alone.
  if (!TakeInputChar(state, '$')) {
    SetTagProblem(state, TAGPROBLEM_MALFORMED_TAG);
    return;
  }
  std::memmove(chars, DollarSource(state), kCharAttributesSize);
}

// "&Ya" has a default, the empty name, that "$" asks for; "w" has none.
void ReadAnchorName(TagReaderState* state, const char* defaultName = nullptr) {
  if (!ReadStringArg(state, defaultName)) {
    SetTagProblem(state, TAGPROBLEM_MALFORMED_TAG);
    return;
  }
  // The name moves out of the token because the next argument read overwrites that; the event is
  // posted once it is in place.
  UStrCopy(state->anchorName, kTagRunSize, state->token);
  (void)PostTagEvent(state, TAGEVENT_ANCHOR);  // a plain kind: always posted
}

void ReadVersionTag(TagReaderState* state) {
  Fixed version = state->tagsVersion;
  // An unreadable number keeps the version already set. The version later decides the sign of "b"
  // and the meaning of the escapes "m" and "f".
  if (ReadNumberArg(state, &version, 0, NUMARG_PLAIN, 0, 10000 * kOne)) state->tagsVersion = version;
  // Set even when the number was refused, so the rest of the line is handled in that mode either
  // way.
  state->definitionMode = TAGDEF_REST_OF_LINE;
}

void ReadEncodingTag(TagReaderState* state) {
  int16_t number = 1;
  // An unreadable or refused number falls back to encoding 1, and the input is switched in that
  // case too.
  if (!ReadIntArg(state, &number, 0, 1, 0, 9)) number = 1;
  state->tagsEncoding = number;
  SwitchInputEncoding(state, MapTagsEncoding(number));
  state->definitionMode = TAGDEF_REST_OF_LINE;
}

// ---- the character style tag -----------------------------------------------------------

// The name read into the token; false (problem set) at a break.
bool ReadNameUntil(TagReaderState* state, const char* terminators, int32_t* outEnd) {
  // The too-long flag goes no further; ParseCharStyleTag measures a name itself when no style
  // sheet has it.
  bool tooLong = false;
  int32_t end = ReadTextUntil(state, &tooLong, terminators);
  if (end < 0) {
    EndOfInputItem(state);
    return false;
  }
  if (end == 13) {
    EndOfLineItem(state);
    return false;
  }
  *outEnd = end;
  return true;
}

void CopyNamedAttributes(TagReaderState* state, const uint8_t* from, const UChar* letters) {
  uint8_t* to = state->charAttrs.bytes;
  // One flag per ASCII letter makes a repeated letter harmless, and an unknown one repeated is
  // reported once. The test for 128 has to come before the array is indexed.
  bool seen[128] = {};
  for (const UChar* p = letters; *p; p++) {
    int32_t c = UCharCode(*p);
    if (c == ' ' || c == '\t') continue;
    if (c >= 128 || seen[c]) {
      if (c >= 128) SetTagProblem(state, TAGPROBLEM_MALFORMED_TAG);
      continue;
    }
    seen[c] = true;
    switch (c) {
      case 'f': RecPutU16(to, kCharFontOffset, RecGetU16(from, kCharFontOffset)); break;
      case 'z': RecPutI32(to, kCharSizeOffset, RecGetI32(from, kCharSizeOffset)); break;
      // "h" and "y" copy the same thing, scale and direction flag together, since the number means
      // nothing without its flag.
      case 'h':
      case 'y': {
        RecPutI32(to, kCharScaleOffset, RecGetI32(from, kCharScaleOffset));
        uint16_t flags = (uint16_t)((RecGetU16(to, kCharFlagsOffset) & ~kCharVerticalScale) |
                                    (RecGetU16(from, kCharFlagsOffset) & kCharVerticalScale));
        RecPutU16(to, kCharFlagsOffset, flags);
        break;
      }
      case 'c': RecPutU16(to, kCharColorOffset, RecGetU16(from, kCharColorOffset)); break;
      case 's': RecPutI32(to, kCharShadeOffset, RecGetI32(from, kCharShadeOffset)); break;
      case 'k': RecPutI32(to, kCharKernOffset, RecGetI32(from, kCharKernOffset)); break;
      case 't': RecPutI32(to, kCharTrackOffset, RecGetI32(from, kCharTrackOffset)); break;
      case 'b': RecPutI32(to, kCharShiftOffset, RecGetI32(from, kCharShiftOffset)); break;
      case 'P': RecPutU16(to, kCharStyleBitsOffset, RecGetU16(from, kCharStyleBitsOffset)); break;
      // An unknown letter is reported, but the letters around it still take effect.
      default: SetTagProblem(state, TAGPROBLEM_MALFORMED_TAG); break;
    }
  }
}

// Reads the character style of the id into the record in force; false when
// the current attributes are to stay.
bool ReadCharStyleInForce(TagReaderState* state, int32_t id) {
  CharStyleRecord record;
  if (GetCharStyleById(record.bytes, (int16_t)id, state->document)) {
    state->charStyle = record;
    return true;
  }
  // -2 stands for the paragraph style's own character style. If that is -2 as well or cannot be
  // read, the paragraph style's character attributes are copied into the record in force, whose
  // other fields stay.
  if (id == -2) {
    int32_t own = RecGetI32(state->paraStyle.bytes, kParaStyleCharStyleOffset);
    if (own != -2 && GetCharStyleById(record.bytes, (int16_t)own, state->document)) {
      state->charStyle = record;
    } else {
      std::memcpy(state->charStyle.bytes + kCharStyleCharAttrsOffset, state->paraStyleCharAttrs.bytes,
                  kCharAttributesSize);
    }
    return true;
  }
  // For another id without a record the document's first character style becomes the source of
  // "$$" defaults, while the text keeps its attributes.
  if (GetCharStyleByIndex(record.bytes, 0, state->document)) state->charStyle = record;
  return false;
}

// Reads the form "@name>" or "@name:letters>" to its end, so this item closes the tag itself.
// Without letters all attributes are taken over; with "fz" just font and size are.
void ParseCharStyleTag(TagReaderState* state) {
  SetTagName(state, "@");
  int32_t end = 0;
  if (!ReadNameUntil(state, ":>\r", &end)) return;
  UChar name[kTagTokenSize];
  // Copied out because reading the letters reuses the token.
  UStrCopy(name, kTagTokenSize, state->token);
  UChar letters[kTagTokenSize] = {0};
  bool withLetters = end == ':';
  if (withLetters) {
    if (!ReadNameUntil(state, ">\r", &end)) return;
    UStrCopy(letters, kTagTokenSize, state->token);
  }
  state->scanState = TAGSCAN_TEXT;
  int32_t id = 0;
  // Special names are settled before the lookup: empty is 0, "$" is 1, and "$P" or "$p" is -2. A
  // style sheet with such a name cannot be reached by this tag.
  if (!name[0]) id = 0;
  else if (UStrCompare(name, UTEXT("$")) == 0) id = 1;
  else if (UStrCompare(name, UTEXT("$P")) == 0 || UStrCompare(name, UTEXT("$p")) == 0) id = -2;
  else if (!FindCharStyleByName(nullptr, name, state->document, &id)) {
    // The length matters for an unknown name alone, as that one is about to enter a definition. It
    // is cut to 63 units and reported, and the event is posted all the same.
    if (UStrLen(name) > kStyleNameMax) {
      name[kStyleNameMax] = 0;
      SetTagProblem(state, TAGPROBLEM_STYLE_NAME_TOO_LONG);
    }
    SetStyleSheetUName(state->charStyleDef.bytes, name);
    (void)PostTagEvent(state, TAGEVENT_CHAR_STYLE);  // a plain kind: always posted
    return;
  }
  state->charStyleId = id;
  if (!ReadCharStyleInForce(state, id)) return;
  const uint8_t* from = CharStyleChars(state);
  if (!withLetters) std::memcpy(state->charAttrs.bytes, from, kCharAttributesSize);
  else CopyNamedAttributes(state, from, letters);
}

// ---- escapes ------------------------------------------------------------------------------

// The character of an escape, -1 for none; *noBreak says whether "!" may
// ask for the no-break bit.
int32_t EscapeChar(TagReaderState* state, int32_t c, bool* noBreak) {
  *noBreak = true;
  // Decides two escapes in the builds other than host 6: from version 7 "m" is the em space 0x2003
  // and before that the em dash 0x2014, while "f" changes from 0x2002 to 15.
  bool from7 = state->tagsVersion >= kVersion7;
  if constexpr (kHost6) {
    switch (c) {
      case '-': return '-';
      // The host-6 build's text is Windows Latin, so these are byte values: 151 is the em dash
      // that the other builds write as 0x2014.
      case 'f': return 160;
      case 'h': return 31;
      case 'm': return 151;
      case 'p': return 16;
      case 'q': return 15;
      case 's': return ' ';
      case 't': return 9;
    }
  } else {
    switch (c) {
      case '_': return 0x2014;
      case '5': return 0x2004;
      case '-': return '-';
      case '$': return 0x2005;
      case '8': return 0x2007;
      case '[': return 0x2009;
      case '^': return 0x2006;
      case 'p': return 0x2008;
      case 'q': return 15;
      case 's': return ' ';
      case 't': return 9;
      case 'z': return 0x200B;
      case '{': return 0x200A;
      case 'e': return 0x2002;
      case 'h': return 0x00AD;
      case 'j': return 0x2060;
      case 'm': return from7 ? 0x2003 : 0x2014;
      case 'f': return from7 ? 15 : 0x2002;
    }
  }
  *noBreak = false;
  // Shared by all builds: the tag delimiters standing for themselves, and control codes. "!" has
  // no effect on these.
  switch (c) {
    case '<':
    case '>':
    case '@':
    case '\\': return c;
    case 'n': return 7;
    case 'b': return 12;
    case 'c': return 11;
    case 'd': return 29;
    case 'i': return 30;
  }
  return -1;
}

void ParseEscape(TagReaderState* state, const Targets& t) {
  SetTagName(state, "\\");
  // "!" comes between the backslash and the character, so it is taken before the character is
  // known and its use decided further down.
  bool askNoBreak = TakeInputChar(state, '!');
  int32_t c = GetInputChar(state);
  if (c == '2' || c == '3' || c == '4') {
    // The digits 2, 3 and 4 store 5, 6 and 7 in the running text's attributes, whatever the
    // definition mode, and the character 4 is appended to go with them.
    RecPutI32(state->charAttrs.bytes, kCharPageNumberOffset, c - '2' + 5);
    AppendRunChar(state, 4);
    return;
  }
  int32_t ch;
  bool noBreakable = true;
  if (c == '#') {
    ch = MapTagsControlChar(ReadCharCode(state, false));
    // -2 means there is no character to append.
    if (ch == -2) return;
  } else {
    ch = EscapeChar(state, c, &noBreakable);
    if (ch < 0) return NoSuchItem(state, c);
  }
  // "t" asks for the no-break bit even without "!". The bit has to be set before the character is
  // appended, so that the character is covered by it.
  if (noBreakable && (askNoBreak || c == 't')) SetOneCharNoBreak(state, t.chars);
  AppendRunChar(state, ch);
}

// ---- paragraph tags ---------------------------------------------------------------------------

void ReadHJTag(TagReaderState* state, uint8_t* para) {
  UChar name[kTagTokenSize];
  int32_t paraStyleHJ = RecGetI32(state->paraStyle.bytes, kParaStyleParaAttrsOffset + kParaHJOffset);
  char fallback[kTagTokenSize] = "Standard";
  // The default is the name of the paragraph style's H&J, or "Standard" when the document has none
  // by that id.
  if (GetHJNameById(name, kTagTokenSize, paraStyleHJ, state->document)) {
    fallback[0] = 0;
    (void)CStringAppendUStr(fallback, kTagTokenSize, name);  // a cut default still reads
  }
  if (!ReadStringArg(state, fallback)) return;
  int16_t id = 0;
  if (FindHJByName(state->token, state->document, &id)) RecPutI32(para, kParaHJOffset, id);
  else if (state->problem == TAGPROBLEM_NONE) SetTagProblem(state, TAGPROBLEM_NO_SUCH_HJ);
}

void ParseParagraphTag(TagReaderState* state, const Targets& t) {
  SetTagName(state, "*...");
  int32_t c = GetInputChar(state);
  static const char kAlign[] = "LCRJF";
  // A search with strchr also matches the terminator, so a 0 unit has to be excluded beforehand,
  // and units from 128 up would be mangled by the cast.
  if (c > 0 && c < 128 && std::strchr("LCRJFtpdh", (char)c)) {
    char letter[2] = {(char)c, 0};
    SpellItem(state, "*", letter);
  }
  const char* align = c > 0 && c < 128 ? std::strchr(kAlign, (char)c) : nullptr;
  if (align && *align) {
    // The position in "LCRJF" is the stored alignment: L is 0, C 1, R 2, J 3 and F 4.
    RecPutU16(t.para, kParaAlignOffset, (uint16_t)(align - kAlign));
  } else if (c == 't') {
    // The tab list owns a host handle. It has to be released before the record is zeroed, or the
    // handle would be lost; the new list then starts from empty even if reading it fails.
    FreeHeldHandle(t.tabs);
    std::memset(t.tabs, 0, kTabListSize);
    (void)ReadList(state, gTagListHandlers.tabs, 0, 0);  // the problem says what failed
  } else if (c == 'p') {
    (void)ReadList(state, gTagListHandlers.paraFormat, 0, 0);  // the problem says what failed
  } else if (c == 'd') {
    (void)ReadList(state, gTagListHandlers.dropCap, 0, 0);  // the problem says what failed
  } else if (c == 'h') {
    ReadHJTag(state, t.para);
  } else if (c == 'r') {
    int32_t d = GetInputChar(state);
    // "*r" and "*k" need a second letter, and the spelled name is set only once that letter is
    // known to be right.
    if (d != 'a' && d != 'b') return NoSuchItem(state, d);
    SpellItem(state, "*r", d == 'a' ? "a" : "b");
    (void)ReadList(state, gTagListHandlers.rule, d == 'a' ? 1 : 0, 0);  // the problem says what failed
  } else if (c == 'k') {
    int32_t d = GetInputChar(state);
    if (d == 't' || d == 'n') SpellItem(state, "*k", d == 't' ? "t" : "n");
    if (d == 't') {
      (void)ReadList(state, gTagListHandlers.keepTogether, 0, 0);  // the problem says what failed
    } else if (d == 'n') {
      uint16_t flags = RecGetU16(t.para, kParaFlagsOffset);
      int16_t value = (flags & kParaKeepWithNext) ? 1 : 0;
      if (ReadIntArg(state, &value, 0, 0, 0, 1))
        RecPutU16(t.para, kParaFlagsOffset,
                  value ? (uint16_t)(flags | kParaKeepWithNext) : (uint16_t)(flags & ~kParaKeepWithNext));
    } else {
      return NoSuchItem(state, d);
    }
  } else {
    return NoSuchItem(state, c);
  }
  if (t.paraInCharStyle && state->problem == TAGPROBLEM_NONE)
    SetTagProblem(state, TAGPROBLEM_PARA_TAG_IN_CHAR_STYLE);
}

// ---- master pages -------------------------------------------------------------------------------

void ParseMasterPage(TagReaderState* state) {
  // The letters are optional but ordered, "p" before "f". Both flags are written on each call, so
  // nothing remains from an earlier page tag.
  state->masterPageP = TakeInputChar(state, 'p') ? 1 : 0;
  state->masterPageF = TakeInputChar(state, 'f') ? 1 : 0;
  if (!ReadStringArg(state, "1")) return;
  // Without a document the highest index is 0, so the range check below refuses each number and
  // name.
  int16_t highest = state->document == kNoDocument ? 0 : HostGetLastMasterPageIndex(state->document);
  int32_t index = 0;
  Fixed number = 0;
  if (ParseMeasurement(state->token, &number, 100) == 0) {
    // Page numbers count from 1 and the host's from 3, so 1 becomes 3. The fraction is dropped, so
    // 2.5 gives 4.
    index = (number >> 16) + 2;
  } else {
    UChar name[kTagTokenSize];
    // The first page whose name or alternative name matches wins, ignoring case. With no match the
    // index stays 0 and is refused below.
    for (int16_t i = 3; i <= highest && index == 0; i++) {
      // The host numbers master pages from 3 here, its name lookups from 1.
      if ((GetMasterPageUName(state->document, (int16_t)(i - 2), name, kTagTokenSize) == 0 &&
           UStrCompareNoCase(name, state->token) == 0) ||
          (GetMasterPageUAltName(state->document, (int16_t)(i - 2), name, kTagTokenSize) == 0 &&
           UStrCompareNoCase(name, state->token) == 0))
        index = i;
    }
  }
  if (index < 3 || index > highest) {
    SetTagProblem(state, TAGPROBLEM_NO_SUCH_MASTER_PAGE);
    return;
  }
  state->masterPageIndex = (int16_t)index;
  (void)PostTagEvent(state, TAGEVENT_NEW_PAGE);  // a plain kind: always posted
}

// ---- the "&" family ---------------------------------------------------------------------------------

// "u" and "2" after a box or table name: 0 to 3.
int32_t ReadVariant(TagReaderState* state, bool withTwo) {
  // The order is fixed, "u" then "2". Without withTwo a "2" stays in the input.
  int32_t variant = TakeInputChar(state, 'u') ? 1 : 0;
  if (withTwo && TakeInputChar(state, '2')) variant += 2;
  return variant;
}

void PostIf(TagReaderState* state, bool ok, TagEventKind kind) {
  if (ok) (void)PostTagEvent(state, kind);  // the scan loop reads what was posted
}

void ParseBoxTag(TagReaderState* state, int32_t kind, bool withTwo) {
  int32_t c = GetInputChar(state);
  // The caller has read the letter that gives the kind, and the "b" completes the head. The kind,
  // 0 to 3 for t, p, n and l, picks the spelling and is passed on to the box handler.
  if (c != 'b') return NoSuchItem(state, c);
  int32_t variant = ReadVariant(state, withTwo);
  static const char* const kBoxHeads[] = {"&tb", "&pb", "&nb", "&lb"};
  SpellItem(state, kBoxHeads[kind], kVariantSpelling[variant]);
  bool ok = ReadList(state, gTagListHandlers.box, kind, variant);
  // A text box is closed by a later "&te", so its opening event goes out in any case and the pair
  // stays complete. The other kinds are dropped when their list fails.
  if (kind == 0) (void)PostTagEvent(state, TAGEVENT_TEXT_BOX);  // posted also when the list failed
  else PostIf(state, ok, TAGEVENT_ITEM);
}

void ParseTableFamily(TagReaderState* state) {
  int32_t c = GetInputChar(state);
  if (c == 'b') {
    // ParseBoxTag checks for the "b" itself, so it is handed back.
    UngetInputChar(state);
    return ParseBoxTag(state, 0, true);
  }
  if (c == 'e') {
    SpellItem(state, "&te");
    return (void)PostTagEvent(state, TAGEVENT_TEXT_BOX_END);  // the sequencer checks it
  }
  if (c == 's') {
    if (TakeInputChar(state, 'e')) {
      SpellItem(state, "&tse");
      return (void)PostTagEvent(state, TAGEVENT_TABLE_END);  // the sequencer checks it
    }
    int32_t variant = TakeInputChar(state, 'u') ? 1 : 0;
    SpellItem(state, "&ts", kVariantSpelling[variant]);
    // Tested before the event is posted, so a table nested too deeply never reaches the sequencer.
    if (state->tableDepth >= kTableLevels - 1) {
      // Refused, but its list is read and dropped so the scan resumes after it.
      (void)ReadList(state, nullptr, 0, 0);  // whatever it held is refused with the tag
      SetTagProblem(state, TAGPROBLEM_MALFORMED_TAG);
      return;
    }
    (void)ReadList(state, gTagListHandlers.table, 0, variant);  // posted also when it failed
    return (void)PostTagEvent(state, TAGEVENT_TABLE);
  }
  if (c == 'r') {
    int32_t d = GetInputChar(state);
    if (d == 's' || d == 'e') SpellItem(state, "&tr", d == 's' ? "s" : "e");
    if (d == 's') {
      (void)ReadList(state, gTagListHandlers.table, 1, 0);  // posted also when it failed
      return (void)PostTagEvent(state, TAGEVENT_ROW);
    }
    if (d == 'e') return (void)PostTagEvent(state, TAGEVENT_ROW_END);  // the sequencer checks it
    return NoSuchItem(state, d);
  }
  if (c == 'c') {
    int32_t d = GetInputChar(state);
    if (d == 's' || d == 'p' || d == 'e') SpellItem(state, "&tc", d == 's' ? "s" : d == 'p' ? "p" : "e");
    if (d == 's' || d == 'p') {
      (void)ReadList(state, gTagListHandlers.table, d == 's' ? 2 : 3, 1);  // posted also when it failed
      return (void)PostTagEvent(state, TAGEVENT_CELL);
    }
    if (d == 'e') return (void)PostTagEvent(state, TAGEVENT_CELL_END);  // the sequencer checks it
    return NoSuchItem(state, d);
  }
  if (c == 't') {
    bool two = TakeInputChar(state, '2');
    SpellItem(state, "&tt", two ? "2" : "");
    // "e" introduces a list of translations in the tag itself; otherwise a name follows, with "w"
    // in front of it for a quiet load.
    if (TakeInputChar(state, 'e')) {
      (void)ReadList(state, ParseTranslationArgs, two ? 2 : 0, 0);  // the problem says what failed
      return;
    }
    bool quiet = TakeInputChar(state, 'w');
    if (!ReadStringArg(state, nullptr)) return;
    UChar name[kTagTokenSize];
    // Loading gets its own copy of the name, so it does not depend on the token staying unchanged.
    UStrCopy(name, kTagTokenSize, state->token);
    LoadTranslationFile(state, name, two, quiet);
    return;
  }
  NoSuchItem(state, c);
}

void ParseLinkFamily(TagReaderState* state) {
  SetTagName(state, "&C...");
  int32_t c = GetInputChar(state);
  if (c == 's' || c == 'b' || c == 'e') SpellItem(state, "&C", c == 's' ? "s" : c == 'b' ? "b" : "e");
  if (c == 's') {
    // Markers do not nest: a second "&Cs" before "&Ce" is reported and posts nothing.
    if (state->linkMarkerOpen) return SetTagProblem(state, TAGPROBLEM_HIDDEN_TEXT_MISMATCH);
    state->linkMarkerOpen = 1;
    state->dataType = kDataLinkStart;
    state->dataLength = 0;
    return (void)PostTagEvent(state, TAGEVENT_DATA);  // a plain kind: always posted
  }
  if (c == 'b' || c == 'e') {
    bool end = c == 'e';
    if (end && !state->linkMarkerOpen) return SetTagProblem(state, TAGPROBLEM_HIDDEN_TEXT_MISMATCH);
    // Closed before the fields are read, so a faulty list does not leave the marker open and block
    // the next "&Cs".
    if (end) state->linkMarkerOpen = 0;
    state->dataType = end ? kDataLinkEnd : kDataLinkBegin;
    state->dataFlag = end ? 1 : 0;
    state->dataLength = 0;
    // The link fields' handler fills the record and encodes it into the
    // data object; without one there is no record to deliver.
    bool ok = ReadList(state, gTagListHandlers.linkFields, end ? 0 : 1, 0);
    // The event needs a finished list, a handler and no problem.
    PostIf(state, ok && gTagListHandlers.linkFields && state->problem == TAGPROBLEM_NONE, TAGEVENT_DATA);
    return;
  }
  NoSuchItem(state, c);
}

void ParseHyperlinkFamily(TagReaderState* state) {
  SetTagName(state, "&Y...");
  int32_t c = GetInputChar(state);
  if (c == 'a' || c == 's' || c == 'e' || c == 'b')
    SpellItem(state, "&Y", c == 'a' ? "a" : c == 's' ? "s" : c == 'e' ? "e" : "b");
  // The empty default makes "$" valid here, where it names the empty anchor.
  if (c == 'a') return ReadAnchorName(state, "");
  if (c == 's') {
    if (state->hyperlinkOpen) return SetTagProblem(state, TAGPROBLEM_HYPERLINK_MISMATCH);
    state->hyperlinkOpen = 1;
    return (void)PostTagEvent(state, TAGEVENT_HYPERLINK_START);  // a plain kind: always posted
  }
  if (c == 'e') {
    if (!state->hyperlinkOpen) return SetTagProblem(state, TAGPROBLEM_HYPERLINK_MISMATCH);
    // Cleared before the list is read, so a failed list still ends the link, though no end event
    // is posted then.
    state->hyperlinkOpen = 0;
    return PostIf(state, ReadList(state, gTagListHandlers.hyperlinkFields, 0, 0), TAGEVENT_HYPERLINK_END);
  }
  // A box hyperlink stands alone and neither needs nor changes hyperlinkOpen.
  if (c == 'b') return PostIf(state, ReadList(state, gTagListHandlers.hyperlinkFields, 1, 0), TAGEVENT_BOX_HYPERLINK);
  NoSuchItem(state, c);
}

void ParseAmpersand(TagReaderState* state, const Targets& t) {
  // A provisional name for problems that arise before the item is complete; the cases below
  // replace it with the exact spelling.
  SetTagName(state, "&...");
  int32_t c = GetInputChar(state);
  switch (c) {
    case 't': SetTagName(state, "&t..."); return ParseTableFamily(state);
    case 'p': return ParseBoxTag(state, 1, true);
    case 'n': return ParseBoxTag(state, 2, true);
    case 'l': return ParseBoxTag(state, 3, false);
    case 'o':
      SpellItem(state, "&o");
      (void)ReadList(state, gTagListHandlers.offset, 0, 0);  // the problem says what failed
      return;
    case 'g':
      SpellItem(state, "&g");
      (void)ReadList(state, gTagListHandlers.group, 0, 0);  // posted also when it failed
      return (void)PostTagEvent(state, TAGEVENT_GROUP);
    case 'm': SpellItem(state, "&m"); return ParseMasterPage(state);
    // The same reader as "h", but with a lower limit of 0 in place of one quarter.
    case 'h': SetTagName(state, "&h"); return ReadScale(state, t.chars, false, 0);
    case 'd':
      SpellItem(state, "&d");
      (void)ReadList(state, gTagListHandlers.tagsSwitch, 0, 0);  // the problem says what failed
      return;
    case '+': SpellItem(state, "&+"); return PushAttributes(state);
    case '-': SpellItem(state, "&-"); return PopAttributes(state);
    case '!': {
      bool two = TakeInputChar(state, '2');
      SpellItem(state, "&!", two ? "2" : "");
      (void)ReadList(state, gTagListHandlers.macroDefinition, two ? 1 : 0, 0);  // the problem says what failed
      return;
    }
    case 'C': return ParseLinkFamily(state);
    case 'Y': return ParseHyperlinkFamily(state);
  }
  NoSuchItem(state, c);
}

// ---- other families ---------------------------------------------------------------------------------

void ParseIndexTag(TagReaderState* state) {
  SetTagName(state, "X...");
  int32_t c = GetInputChar(state);
  if (c == 'O' || c == 'C' || c == 'I') SpellItem(state, "X", c == 'O' ? "O" : c == 'C' ? "C" : "I");
  if (c == 'O') {
    // Opening twice is reported, but the range is opened and the event posted nonetheless.
    if (state->indexOpen) SetTagProblem(state, TAGPROBLEM_MALFORMED_TAG);
    state->indexOpen = 1;
    return (void)PostTagEvent(state, TAGEVENT_INDEX_OPEN);  // a plain kind: always posted
  }
  if (c == 'C' || c == 'I') {
    bool range = c == 'C';
    if (range && !state->indexOpen) SetTagProblem(state, TAGPROBLEM_MALFORMED_TAG);
    if (range) state->indexOpen = 0;
    TagProblem before = state->problem;
    state->problem = TAGPROBLEM_NONE;  // the entry is read all the same
    // The letter itself serves as the opening delimiter of the list, so it is put back. The fields
    // then run from "C" or "I" to ">", separated by commas.
    UngetInputChar(state);
    TagListHandler handler = gTagListHandlers.indexFields ? gTagListHandlers.indexFields : IndexTextField;
    (void)ReadListArg(state, handler, range ? 1 : 0, 0, c, '>', ',', false);  // posted in any case
    // The list starts with a clean problem, and a problem of its own wins. Otherwise the earlier
    // one, such as a range that was never opened, is restored.
    if (state->problem == TAGPROBLEM_NONE) state->problem = before;  // the ">" is the next item
    return (void)PostTagEvent(state, range ? TAGEVENT_INDEX_RANGE : TAGEVENT_INDEX_POINT);
  }
  if (c < 0) return EndOfInputItem(state);
  if (c == 13) return EndOfLineItem(state);
  if (c == '>') state->scanState = TAGSCAN_TEXT;
  SetTagProblem(state, TAGPROBLEM_MALFORMED_TAG);
}

void ParseRawData(TagReaderState* state) {
  SetTagName(state, "#");
  state->dataLength = 0;
  for (;;) {
    int32_t c = GetInputChar(state);
    if (c < 0) break;
    if (c == '>') {
      UngetInputChar(state);
      break;
    }
    // Control characters are left out, line ends among them, so the data may be spread over
    // several lines. What exceeds kTagDataMax is read but not kept.
    if (c >= 0x20 && state->dataLength < kTagDataMax) state->data[state->dataLength++] = (uint8_t)c;
  }
  state->dataType = kDataRaw;
  state->dataFlag = 1;
  (void)PostTagEvent(state, TAGEVENT_DATA);  // a plain kind: always posted
}

void ParseDataList(TagReaderState* state) {
  SetTagName(state, "A");
  state->dataLength = 0;
  TagListHandler handler = gTagListHandlers.dataFields ? gTagListHandlers.dataFields : IgnoreElements;
  // The handler fills the data buffer while the list is read, so the length is reset before this
  // call and the event posted after it.
  bool ok = ReadListArg(state, handler, 0, 2, '(', ')', ',', true);
  if (ok && state->problem == TAGPROBLEM_NONE) {
    state->dataFlag = 1;
    (void)PostTagEvent(state, TAGEVENT_DATA);  // a plain kind: always posted
  }
}

void ParseCaret(TagReaderState* state) {
  SetTagName(state, "^...");
  int32_t c = GetInputChar(state);
  if (c == 'f') {
    SpellItem(state, "^f");
    // The event is posted only when the list was read through.
    return PostIf(state, ReadList(state, gTagListHandlers.firstBaseline, 0, 0), TAGEVENT_FIRST_BASELINE);
  }
  if (c == 'm') {
    SpellItem(state, "^m");
    // "^m" is another spelling of "&m" and shares its reader.
    return ParseMasterPage(state);
  }
  NoSuchItem(state, c);
}

}  // namespace

void ParseTag(TagReaderState* state) {
  // In these two modes a tag is skipped whole, and its items change no record.
  if (state->definitionMode == TAGDEF_C || state->definitionMode == TAGDEF_H) return SkipToTagEnd(state);
  // Chosen once per item: a "v" or "e" that changes the mode takes effect from the next call.
  Targets t = ChooseTargets(state);
  // Problem and name describe one item, so they are cleared before the first unit is read.
  state->problem = TAGPROBLEM_NONE;
  state->subPosition = 0;
  state->tagName[0] = 0;
  int32_t c = GetInputChar(state);
  // The style letters are tried first, so a letter added to kStyleBits would hide a case of the
  // same letter below.
  if (const StyleBit* b = FindStyleBit(c)) {
    char name[2] = {b->letter, 0};
    SetTagName(state, name);
    return ApplyStyleBit(t.chars, *b, false);
  }
  switch (c) {
    case -1: return EndOfInputItem(state);
    case '>': state->scanState = TAGSCAN_TEXT; return;
    case ' ':
    case '\t':
    case 'x': return;
    case 13: return EndOfLineItem(state);
    case '<':
      // A second "<" stands for the character itself, so "<<" puts one "<" into the text and
      // leaves the tag.
      AppendRunChar(state, '<');
      state->scanState = TAGSCAN_TEXT;
      return;
    case ':': return ParseColon(state);
    case '\'': return ParseComment(state);
    case '~': return ParseTilde(state, t);
    // "P" clears the whole style word, the no-break bit included, and not just the bits with
    // letters.
    case 'P': SetTagName(state, "P"); RecPutU16(t.chars, kCharStyleBitsOffset, 0); return;
    case '$':
      SetTagName(state, "$");
      RecPutU16(t.chars, kCharStyleBitsOffset, RecGetU16(DollarSource(state), kCharStyleBitsOffset));
      return;
    case 'N': return ParseNoBreakBit(state, t);
    case 'z':
      SetTagName(state, "z");
      return ReadFixedField(state, t.chars, kCharSizeOffset, RecGetI32(CharStyleChars(state), kCharSizeOffset),
                            NUMARG_DEFAULT | NUMARG_RELATIVE, 2 * kOne, 720 * kOne);
    case 'k':
    case 't': {
      // Kerning and tracking differ in their field alone; both have limits of -500 and 500.
      int offset = c == 'k' ? kCharKernOffset : kCharTrackOffset;
      SetTagName(state, c == 'k' ? "k" : "t");
      return ReadFixedField(state, t.chars, offset, RecGetI32(CharStyleChars(state), offset),
                            NUMARG_DEFAULT | NUMARG_PLAIN | NUMARG_RELATIVE, -500 * kOne, 500 * kOne);
    }
    case 'h':
    case 'y':
      SetTagName(state, c == 'h' ? "h" : "y");
      return ReadScale(state, t.chars, c == 'y', kOne / 4);
    case 's':
      SetTagName(state, "s");
      return ReadFixedField(state, t.chars, kCharShadeOffset, RecGetI32(CharStyleChars(state), kCharShadeOffset),
                            NUMARG_DEFAULT | NUMARG_RELATIVE | NUMARG_PERCENT, 0, kOne);
    case 'b': return ReadBaselineShift(state, t.chars);
    case 'f': SetTagName(state, "f"); return ReadFontTag(state, t.chars);
    case 'c': SetTagName(state, "c"); return ReadColorTag(state, t.chars);
    case 'a': SetTagName(state, "a"); return ReadAttributesTag(state, t.chars);
    case 'w': SetTagName(state, "w"); return ReadAnchorName(state);
    case 'v': SetTagName(state, "v"); return ReadVersionTag(state);
    case 'e': SetTagName(state, "e"); return ReadEncodingTag(state);
    case '@': return ParseCharStyleTag(state);
    case '\\': return ParseEscape(state, t);
    case '*': return ParseParagraphTag(state, t);
    case '&': return ParseAmpersand(state, t);
    case '^': return ParseCaret(state);
    case 'X': return ParseIndexTag(state);
    case 'A': return ParseDataList(state);
    case '#': return ParseRawData(state);
    case '!': SetTagName(state, "!"); return ReadMacroCall(state);
  }
  // The host-6 build skips these letters, so there they end up as unknown tags.
  if constexpr (!kHost6) {
    switch (c) {
      case 'p':
        SetTagName(state, "p");
        return ReadFixedField(state, t.chars, kCharPValueOffset, RecGetI32(CharStyleChars(state), kCharPValueOffset),
                              NUMARG_DEFAULT | NUMARG_RELATIVE | NUMARG_PERCENT, 0, kOne);
      case 'n': SetTagName(state, "n"); return ReadNByte(state, t.chars);
      case 'G': SetTagName(state, "G"); return ReadGWord(state, t.chars);
      case 'o':
        SetTagName(state, "o");
        (void)ReadList(state, gTagListHandlers.openType, 0, 0);  // the problem says what failed
        return;
    }
  }
  SetUnknownName(state, c);
  SetTagProblem(state, TAGPROBLEM_NO_SUCH_TAG);
}

// These three give code outside the parser the same choice of records that ParseTag makes. Each
// call goes by the mode of that moment.
uint8_t* TargetCharAttributes(TagReaderState* state) { return ChooseTargets(state).chars; }
uint8_t* TargetParaAttributes(TagReaderState* state) { return ChooseTargets(state).para; }
uint8_t* TargetTabList(TagReaderState* state) { return ChooseTargets(state).tabs; }


void FinishCharStyleEvent(TagReaderState* state) {
  UChar name[kStyleNameUnits];
  GetStyleSheetUName(state->charStyleDef.bytes, name);
  int32_t id = 0;
  // ParseCharStyleTag posted the event because the name was unknown, so this second lookup
  // succeeds once the style sheet has been made in between. Failing that, id 0 is tried.
  if (!FindCharStyleByName(nullptr, name, state->document, &id)) id = 0;
  CharStyleRecord record;
  // Id, record and text attributes change together or, when no record can be read, not at all.
  if (GetCharStyleById(record.bytes, (int16_t)id, state->document)) {
    state->charStyleId = id;
    state->charStyle = record;
    std::memcpy(state->charAttrs.bytes, record.bytes + kCharStyleCharAttrsOffset, kCharAttributesSize);
  }
}
