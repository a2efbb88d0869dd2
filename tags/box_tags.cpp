// The item tags' argument lists: the host's default record reset to the
// reader's defaults, the shared arguments (position, size, angles, letters,
// anchor, runaround, frame, background), each kind's own arguments, the end
// steps (a line's geometry, the "&o" offset, the size checks), and the
// check and resolution of a picture path written in tagged text.
#include "tags/box_tags.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "support/host_interface.h"
#include "support/record.h"
#include "tags/tag_names.h"

namespace {

// Fills the reader's ItemSpec, and the host byte record inside it, from the argument list of an
// item tag, then has the host create the item. A list arrives as a series of calls: the start call
// resets the spec, each element call maps its position to an argument number and stores the
// current token's value, and the end call works out the final geometry and checks sizes. Arguments
// below 16 are shared by the kinds of item; the rest go to the kind's own reader. Bad input is
// reported through SetTagProblem. CreateSpecItem is meant to follow a finished list, as it uses
// the resolved record.
constexpr Fixed kOne = 0x10000;
// Lengths, angles and percentages are 16.16 fixed point: 1.0 is 0x10000, so Pt(72) is 4718592. The
// product must fit 32 bits, which limits n to 32767.
constexpr Fixed Pt(int32_t n) { return n * kOne; }
constexpr Fixed kPercent100 = kOne;
constexpr Fixed kVersion2 = 2 * kOne;
constexpr FourCharCode kFrameResourceType = 0x4D415246;  // 'FRAM'

// The host's default item records by kind of item.
constexpr int16_t kDefaultTextBox = 4, kDefaultPictureBox = 21, kDefaultEmptyBox = 15, kDefaultLine = 27,
                  kDefaultTable = 14;

// The record is a raw byte block inside the spec, so its fields are read and written by offset
// through the Rec functions.
uint8_t* Rec(TagReaderState* state) { return state->itemSpec.record; }
ItemSpec& Spec(TagReaderState* state) { return state->itemSpec; }

bool IsLine(const ItemSpec& spec) { return spec.tagKind == ITEMTAG_LINE; }

int32_t Lower(UChar c) { return UCharToLower(UCharCode(c)); }

// The token is one letter (any case).
bool TokenIs(TagReaderState* state, char letter) { return TokenIsChar(state, letter, true); }

void Malformed(TagReaderState* state) { SetTagProblem(state, TAGPROBLEM_MALFORMED_TAG); }

void PutOpacity(uint8_t* record, int offset, Fixed value) {
  // The host-6 record has no opacity: the value was read and checked only.
  if constexpr (kItemRecordHasOpacity) RecPutI32(record, offset, value);
}

void SetBits(uint8_t* record, int offset, uint8_t bits, bool on) {
  record[offset] = on ? (uint8_t)(record[offset] | bits) : (uint8_t)(record[offset] & ~bits);
}

// The clear mask is applied before the set mask, so a bit named in both ends up set.
void SetTextFlags(uint8_t* record, uint16_t set, uint16_t clear) {
  uint16_t flags = RecGetU16(record, ITEMREC_TEXT_FLAGS);
  RecPutU16(record, ITEMREC_TEXT_FLAGS, (uint16_t)((flags & ~clear) | set));
}

// Sets the item record's rectangle through the host.
void SetBounds(uint8_t* record, Fixed top, Fixed left, Fixed bottom, Fixed right) {
  Fixed rect[4];
  HostSetRect(rect, top, left, bottom, right);
  // Stores the rectangle as four adjacent 4-byte fields from ITEMREC_TOP on, in the order in which
  // HostSetRect fills the array.
  for (int k = 0; k < 4; k++) RecPutI32(record, ITEMREC_TOP + 4 * k, rect[k]);
}

Fixed Top(const uint8_t* r) { return RecGetI32(r, ITEMREC_TOP); }
Fixed Left(const uint8_t* r) { return RecGetI32(r, ITEMREC_LEFT); }
Fixed Bottom(const uint8_t* r) { return RecGetI32(r, ITEMREC_BOTTOM); }
Fixed Right(const uint8_t* r) { return RecGetI32(r, ITEMREC_RIGHT); }

// Sums of coordinates are made in 64 bits and cut to the Fixed range here, because a 32-bit sum
// that overflowed would be undefined and could turn a far right edge into a negative one.
Fixed Saturate(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return (Fixed)v;
}

// ---- start -----------------------------------------------------------------------------

void ResetItemRecord(uint8_t* r, uint8_t contentKind, uint8_t shape, int32_t tagKind) {
  // Runs after the host's defaults were copied into the record, and replaces the fields a tag can
  // set, so that a tag without an argument gives the same item whatever the defaults hold. Fields
  // not named here keep the host's values.
  bool line = tagKind == ITEMTAG_LINE;
  r[ITEMREC_CONTENT] = contentKind;
  r[ITEMREC_SHAPE] = shape;
  RecPutI16(r, ITEMREC_BACK_COLOR, 0);
  RecPutI32(r, ITEMREC_BACK_SHADE, kPercent100);
  PutOpacity(r, ITEMREC_BACK_OPACITY, kPercent100);
  RecPutI32(r, ITEMREC_CORNER_RADIUS, 0);
  std::memset(r + ITEMREC_RUNAROUND_FIELDS, 0, 48);
  // Written after the block above is cleared; the other order could lose the value if the type
  // lies inside those 48 bytes. Boxes start with type 1, lines with 0, the type that the letter n
  // gives.
  r[ITEMREC_RUNAROUND_TYPE] = line ? 0 : 1;
  RecPutI32(r, ITEMREC_FRAME_WIDTH, 0);
  RecPutI16(r, ITEMREC_FRAME_COLOR, 1);
  RecPutI32(r, ITEMREC_FRAME_SHADE, kPercent100);
  PutOpacity(r, ITEMREC_FRAME_OPACITY, kPercent100);
  RecPutI16(r, ITEMREC_GAP_COLOR, 0);
  // A line's gap starts at full shade, a box's at 0.
  RecPutI32(r, ITEMREC_GAP_SHADE, line ? kPercent100 : 0);
  PutOpacity(r, ITEMREC_GAP_OPACITY, kPercent100);
  r[ITEMREC_FRAME_STYLE_KIND] = 0;
  RecPutI16(r, ITEMREC_FRAME_STYLE_ID, 0);
  RecPutI32(r, ITEMREC_ANCHOR_OFFSET, 0);
  RecPutI32(r, ITEMREC_ROTATION, 0);
  RecPutI32(r, ITEMREC_SKEW, 0);
  // 0x1 is the bit for background colour none, 0x4 and 0x10 are those that the item letters l and
  // b set.
  SetBits(r, ITEMREC_FLAGS, 0x1 | 0x4 | 0x10, false);
  // 0x4 is the bit that the anchor letter a sets, 0x80 the one for the item letter h.
  SetBits(r, ITEMREC_ANCHOR_FLAGS, 0x4 | 0x80, false);
  SetBits(r, ITEMREC_FLAGS2, 0x1, false);
  // Boxes: both colour-none bits; lines: the arrowhead bits as well.
  SetBits(r, ITEMREC_FRAME_FLAGS, line ? 0x3F : 0x3, false);
  if (tagKind == ITEMTAG_PICTURE_BOX) SetBits(r, ITEMREC_PICTURE_FLAGS, 0x4, false);
  if (tagKind == ITEMTAG_TEXT_BOX) {
    // The text fields below exist for text boxes alone, so the other kinds keep these bytes as the
    // defaults gave them.
    SetTextFlags(r, 0, TEXTFLAG_BASELINE_CAP | TEXTFLAG_BASELINE_ASCENT | TEXTFLAG_INSETS_DIFFER);
    r[ITEMREC_COLUMNS] = 1;
    RecPutI32(r, ITEMREC_GUTTER, Pt(3));
    RecPutI32(r, ITEMREC_INSET_TOP, 0);
    RecPutI32(r, ITEMREC_INSET_LEFT, 0);
    RecPutI32(r, ITEMREC_INSET_RIGHT, 0);
    RecPutI32(r, ITEMREC_INSET_BOTTOM, 0);
    r[ITEMREC_VERTICAL_ALIGN] = 0;
    RecPutI32(r, ITEMREC_VALIGN_VALUE, 0);
    RecPutI32(r, ITEMREC_FIRST_BASELINE, 0);
  }
  if (tagKind == ITEMTAG_PICTURE_BOX) {
    RecPutI32(r, ITEMREC_SCALE_ACROSS, kPercent100);
    RecPutI32(r, ITEMREC_SCALE_DOWN, kPercent100);
    RecPutI32(r, ITEMREC_OFFSET_ACROSS, 0);
    RecPutI32(r, ITEMREC_OFFSET_DOWN, 0);
    RecPutI32(r, ITEMREC_PICTURE_ANGLE, 0);
    RecPutI32(r, ITEMREC_PICTURE_SKEW, 0);
  }
}

int16_t DefaultRecordId(int32_t tagKind) {
  switch (tagKind) {
    case ITEMTAG_TEXT_BOX: return kDefaultTextBox;
    case ITEMTAG_PICTURE_BOX: return kDefaultPictureBox;
    case ITEMTAG_EMPTY_BOX: return kDefaultEmptyBox;
    case ITEMTAG_LINE: return kDefaultLine;
    // Any kind not listed above, not just a table, gets the table's default record.
    default: return kDefaultTable;
  }
}

// ---- numbers ---------------------------------------------------------------------------

bool ReadTokenAs(TagReaderState* state, Fixed* out, NumberArgFlags flags, Fixed minimum, Fixed maximum) {
  Fixed value = 0;
  // The value is read into a local first, so the caller's variable keeps its old content when the
  // token is refused. Callers rely on this and write to the record only after a true answer.
  if (!EvalNumberToken(state, &value, 0, flags, minimum, maximum)) return false;
  *out = value;
  return true;
}

// A text's first character as a lower-case letter, 0 when empty.
int32_t FirstLetter(const UChar* text) { return text[0] ? Lower(text[0]) : 0; }

// Looks at the first character alone: 12pt and -x both count as numbers and are left for the
// number reader to refuse, while an empty text does not count.
bool LooksNumeric(const UChar* text) {
  int32_t c = UCharCode(text[0]);
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
}

// ---- arguments 0 and 1: position --------------------------------------------------------

int32_t CornerOf(const UChar* two) {
  // Reads two units, so the text must have at least one character before its terminator.
  int32_t a = Lower(two[0]), b = Lower(two[1]);
  // In the corner number the value 1 stands for bottom and the value 2 for right, so bottom right
  // is 3.
  if (a == 't' && b == 'l') return 0;
  if (a == 'b' && b == 'l') return 1;
  if (a == 't' && b == 'r') return 2;
  if (a == 'b' && b == 'r') return 3;
  return -1;
}

// A trailing corner and digit ("10TL3"): removed from the text, with the
// corner and the digit given back; false when the text has none.
bool ParseCornerSuffix(UChar* text, int32_t* outCorner, int16_t* outDigit) {
  int32_t n = UStrLen(text);
  if (n < 3) return false;
  int32_t digit = UCharCode(text[n - 1]);
  if (digit < '0' || digit > '9') return false;
  // With "10TL3" the length is 5, the digit is 3 and the corner is read at index 2. It is corner
  // 0, and cutting there leaves "10". The text is changed only once both parts are known to be
  // valid.
  int32_t corner = CornerOf(text + n - 3);
  if (corner < 0) return false;
  text[n - 3] = 0;
  *outCorner = corner;
  *outDigit = (int16_t)(digit - '0');
  return true;
}

void ApplyHorizontal(TagReaderState* state, Fixed x) {
  // The left edge is replaced but the right edge is shifted. That keeps the width because
  // InitBoxSpec leaves left at 0: with x at 10 pt, 0..72 becomes 10..82. It must therefore run
  // once, and before a size or line end is stored.
  uint8_t* r = Rec(state);
  SetBounds(r, Top(r), x, Bottom(r), Saturate((int64_t)Right(r) + x));
}

void ApplyVertical(TagReaderState* state, Fixed y) {
  // As with the horizontal position, the top is replaced and the bottom shifted, which relies on
  // the top still being 0.
  uint8_t* r = Rec(state);
  SetBounds(r, y, Left(r), Saturate((int64_t)Bottom(r) + y), Right(r));
}

// In this and the other readers a negative sub means that the argument is one plain token; 0 and
// up is the place within a sub-list. Both -1 and 0 carry the main value, so they share a branch.
void ParseHorizontalPosition(TagReaderState* state, int16_t sub) {
  ItemSpec& spec = Spec(state);
  if (sub <= 0) {
    UChar text[kTagTokenSize];
    UStrCopy(text, kTagTokenSize, state->token);
    // Mode 1 is a plain number, the one mode to which AddFollowingOffset applies. Mode 2 measures
    // from a corner of a numbered reference, and mode 3 is chosen by a letter.
    int32_t mode = 1;
    int32_t corner = 0;
    int16_t digit = 0;
    int32_t n = UStrLen(text);
    // Suffixes are recognised only in a plain token; a sub-list gives corner and number as
    // elements of their own.
    if (sub < 0 && ParseCornerSuffix(text, &corner, &digit)) {
      mode = 2;
    } else if (sub < 0 && n > 0 && Lower(text[n - 1]) == 'b') {
      mode = 3;
      text[n - 1] = 0;
    }
    Fixed x = 0;
    // Returns before anything is stored, so a refused number leaves bounds and origin mode as they
    // were.
    if (!ReadNumberText(state, text, &x, 0, Pt(-3456), Pt(3456))) return;
    ApplyHorizontal(state, x);
    spec.originMode = mode;
    if (mode == 2) {
      spec.corner = corner;
      spec.referenceNumber = digit;
    }
    return;
  }
  if (sub == 1) {
    // CornerOf looks at two units only, so the length is checked here to keep a longer word that
    // starts with a corner from passing.
    int32_t corner = UStrLen(state->token) == 2 ? CornerOf(state->token) : -1;
    if (TokenIs(state, 'p') || TokenIs(state, 'b')) {
      spec.originMode = 3;
    } else if (corner >= 0) {
      spec.originMode = 2;
      spec.corner = corner;
    } else {
      Malformed(state);
    }
  } else if (sub == 2) {
    // Text that does not start like a number is taken as a reference name. It leaves the origin
    // mode as the element before set it, while a number switches to mode 2 whatever that element
    // said.
    if (!LooksNumeric(state->token)) {
      UStrCopy(spec.referenceName, kItemReferenceNameUnits, state->token);
      return;
    }
    int32_t number = 0;
    if (!ReadWholeToken(state, &number, 0, 100, true)) return;
    spec.originMode = 2;
    spec.referenceNumber = (int16_t)number;
  } else if (sub == 3) {
    // The letters s, p and d are stored as 0, 1 and 2. The spec starts zeroed, so leaving this
    // element out is the same as s.
    if (TokenIs(state, 's')) spec.originFrame = 0;
    else if (TokenIs(state, 'p')) spec.originFrame = 1;
    else if (TokenIs(state, 'd')) spec.originFrame = 2;
    else Malformed(state);
  }
}

// ---- arguments 2 and 3: size -------------------------------------------------------------

// Splits "width?margin" or "width!margin": the text keeps the part before
// the mark; the mark ('?', '!') or 0.
UChar SplitFitPrefix(UChar* text, UChar* outAfter) {
  // Splits at the first mark found: "100?5" leaves "100" in the text, puts "5" in outAfter and
  // answers the question mark. With "?5" the text becomes empty.
  UChar* mark = UStrFindAnyOf(text, "?!");
  outAfter[0] = 0;
  if (!mark) return 0;
  // The mark has to be read before its place is overwritten with the terminator.
  UChar kind = *mark;
  UStrCopy(outAfter, kTagTokenSize, mark + 1);
  *mark = 0;
  return kind;
}

// Writes both flags of the direction together, so fitting the box and scaling the picture exclude
// each other and the later mark or letter wins.
void SetFit(ItemSpec& spec, bool height, bool fit, bool scale) {
  if (height) {
    spec.fitHeight = fit;
    spec.scalePictureToHeight = scale;
  } else {
    spec.fitWidth = fit;
    spec.scalePictureToWidth = scale;
  }
}

// The far edge is counted from the near one, so the position must already be in the record. With
// left at 10 pt, a width of 100 pt puts right at 110 pt.
void ApplySize(TagReaderState* state, bool height, Fixed size) {
  uint8_t* r = Rec(state);
  if (height) SetBounds(r, Top(r), Left(r), Saturate((int64_t)Top(r) + size), Right(r));
  else SetBounds(r, Top(r), Left(r), Bottom(r), Saturate((int64_t)Left(r) + size));
}

// The size element with its optional fit mark.
void ParseSizeWithFit(TagReaderState* state, bool height, bool inSubList) {
  ItemSpec& spec = Spec(state);
  UChar text[kTagTokenSize], after[kTagTokenSize];
  UStrCopy(text, kTagTokenSize, state->token);
  UChar mark = SplitFitPrefix(text, after);
  if (mark) {
    Fixed margin = 0;
    // A margin written after the mark in a plain token cannot be negative; in a sub-list it may go
    // down to -3456 pt.
    if (!ReadNumberText(state, after, &margin, 0, inSubList ? Pt(-3456) : 0, Pt(3456))) return;
    (height ? spec.verticalMargin : spec.horizontalMargin) = margin;
    SetFit(spec, height, mark == UTEXT('?'), mark == UTEXT('!'));
  }
  // A mark without a number before it is complete as it stands: the size stays at the default 72
  // pt.
  if (!text[0] && mark) return;
  Fixed size = 0;
  if (!ReadNumberText(state, text, &size, 0, Pt(1), Pt(3456))) return;
  ApplySize(state, height, size);
}

void ParseSizeArg(TagReaderState* state, bool height, int16_t sub) {
  ItemSpec& spec = Spec(state);
  // Elements are size, letters, margin, minimum size and, for heights alone, the value belonging
  // to the letter l or b.
  if (sub <= 0) return ParseSizeWithFit(state, height, sub == 0);
  if (sub == 1) {
    // Letters take effect as they are read, so those before a bad letter stay applied when the tag
    // is reported as malformed.
    for (const UChar* p = state->token; *p; p++) {
      int32_t c = Lower(*p);
      if (c == '?' || c == 's') SetFit(spec, height, true, false);
      else if (c == 'f') SetFit(spec, height, false, true);
      else if (c == 'r') (height ? spec.heightUnchecked : spec.widthUnchecked) = 1;
      else if (height && c == 'l') spec.letterL = 1, spec.letterB = 0;
      else if (height && c == 'b') spec.letterB = 1, spec.letterL = 0;
      else return Malformed(state);
    }
    return;
  }
  Fixed value = 0;
  // Elements with no meaning here are dropped without a problem, among them a fifth element of a
  // width.
  if (sub > 4 || (sub == 4 && !height)) return;
  if (!ReadPointsToken(state, &value, Pt(-3456), Pt(3456))) return;
  // The fifth element depends on the letters read earlier in the same sub-list: it goes to
  // whichever of l and b was given last, and is malformed when neither was.
  if (sub == 2) (height ? spec.verticalMargin : spec.horizontalMargin) = value;
  else if (sub == 3) (height ? spec.minimumHeight : spec.minimumWidth) = value;
  else if (spec.letterL) spec.letterLValue = value;
  else if (spec.letterB) spec.letterBValue = value;
  else Malformed(state);
}

// Lines: the other end point (or the angle and length of the "r" form).
void ParseLineEnd(TagReaderState* state, bool vertical, int16_t sub) {
  if (sub > 0) return;
  Fixed value = 0;
  // The value is read as points even in the angle form, because the letter r that selects that
  // form comes later in the list. 45 is stored as 45 * 65536, which FinishLine can then take as 45
  // degrees.
  if (!ReadPointsToken(state, &value, Pt(-3456), Pt(3456))) return;
  uint8_t* r = Rec(state);
  if (vertical) SetBounds(r, Top(r), Left(r), value, Right(r));
  else SetBounds(r, Top(r), Left(r), Bottom(r), value);
}

// ---- argument 6: letters -------------------------------------------------------------

void ParseItemLetters(TagReaderState* state) {
  ItemSpec& spec = Spec(state);
  uint8_t* r = Rec(state);
  int32_t kind = spec.tagKind;
  // A letter that belongs to another kind of item is accepted and has no effect; one that no kind
  // knows makes the tag malformed. Letters before it stay applied.
  for (const UChar* p = state->token; *p; p++) {
    switch (Lower(*p)) {
      case 'a':
        if (kind == ITEMTAG_TEXT_BOX) SetTextFlags(r, TEXTFLAG_A_SET, TEXTFLAG_A_CLEARED);
        break;
      case 'b': SetBits(r, ITEMREC_FLAGS, 0x10, true); break;
      case 'h': SetBits(r, ITEMREC_ANCHOR_FLAGS, 0x80, true); break;
      case 'k': spec.letterK = 1; break;
      case 'l': SetBits(r, ITEMREC_FLAGS, 0x4, true); break;
      case 'o':
        // Replaces the plain line shape set at the start of the list.
        if (kind == ITEMTAG_LINE) r[ITEMREC_SHAPE] = ITEMSHAPE_ORTHOGONAL_LINE;
        break;
      case 'p':
        if (kind == ITEMTAG_PICTURE_BOX) SetBits(r, ITEMREC_PICTURE_FLAGS, 0x4, true);
        break;
      case 'r':
        // Changes how FinishLine reads right and bottom: as angle and length instead of an end
        // point.
        if (kind == ITEMTAG_LINE) spec.lineAngleForm = 1;
        break;
      case 'u': spec.letterU = 1; break;
      case 'v': SetBits(r, ITEMREC_FLAGS2, 0x1, true); break;
      default: return Malformed(state);
    }
  }
}

// ---- arguments 7 and 8: anchor, runaround --------------------------------------------------

void ParseAnchorArg(TagReaderState* state, int16_t sub) {
  uint8_t* r = Rec(state);
  if (sub <= 0) {
    if (TokenIs(state, 'a')) SetBits(r, ITEMREC_ANCHOR_FLAGS, 0x4, true);
    else if (TokenIs(state, 'b')) SetBits(r, ITEMREC_ANCHOR_FLAGS, 0x4, false);
    else Malformed(state);
  } else if (sub == 1) {
    Fixed offset = 0;
    // The record counts the offset the other way round: 12 pt in the tag is stored as -12 pt. The
    // range applies to the value before its sign is turned.
    if (ReadPointsToken(state, &offset, Pt(-792), Pt(828))) RecPutI32(r, ITEMREC_ANCHOR_OFFSET, -offset);
  }
}

// The first four letters serve boxes of each kind, the rest picture boxes alone. -1 stands for a
// letter that this kind does not take.
int32_t RunaroundType(int32_t letter, bool picture) {
  switch (letter) {
    case 'n': return 0;
    case 'i': case 'j': case 'x': return 1;
  }
  if (!picture) return -1;
  switch (letter) {
    case 'a': return 8;
    case 'b': return 2;
    case 'c': return 4;
    case 'e': return 3;
    case 's': return 7;
    case 'w': return 5;
    case 'f': return 1;
  }
  return -1;
}

void ParseRunaroundArg(TagReaderState* state, int16_t sub) {
  uint8_t* r = Rec(state);
  if (sub <= 0) {
    // The length must be exactly 1, since FirstLetter would otherwise accept a longer word by its
    // first character.
    int32_t type = UStrLen(state->token) == 1
                       ? RunaroundType(FirstLetter(state->token), Spec(state).tagKind == ITEMTAG_PICTURE_BOX)
                       : -1;
    if (type < 0) return Malformed(state);
    r[ITEMREC_RUNAROUND_TYPE] = (uint8_t)type;
    return;
  }
  Fixed value = 0;
  int32_t whole = 0;
  switch (sub) {
    case 1:
      // Unlike the item letters, a character other than e, i and o is passed over here without a
      // problem.
      for (const UChar* p = state->token; *p; p++) {
        int32_t c = Lower(*p);
        if (c == 'e') r[ITEMREC_RUNAROUND_E] = 1;
        else if (c == 'i') r[ITEMREC_RUNAROUND_I] = 1;
        else if (c == 'o') SetBits(r, ITEMREC_RUNAROUND_O, 0x4, true);
      }
      break;
    case 2:
      // The upper limit of 255 is what the single byte in the record can hold.
      if (ReadWholeToken(state, &whole, 0, 255, false)) r[ITEMREC_RUNAROUND_NUMBER] = (uint8_t)whole;
      break;
    case 3:
      if (ReadPointsToken(state, &value, 0, Pt(288))) RecPutI32(r, ITEMREC_RUNAROUND_VALUE1, value);
      break;
    case 4:
      if (ReadTokenAs(state, &value, NUMARG_PLAIN, 0, Pt(100))) RecPutI32(r, ITEMREC_RUNAROUND_VALUE2, value);
      break;
    case 5:
      if (ReadPercentToken(state, &value, 0, kPercent100)) RecPutI32(r, ITEMREC_RUNAROUND_FRACTION, value);
      break;
  }
}

// ---- arguments 9 to 12: frame ------------------------------------------------------------

void ParseFrameArg(TagReaderState* state, int16_t sub) {
  uint8_t* r = Rec(state);
  // A line takes a plain width or the first element of a sub-list, as corners and ovals have no
  // meaning for it.
  if (sub > 0 && IsLine(Spec(state))) return Malformed(state);
  Fixed value = 0;
  if (sub <= 0) {
    if (ReadPointsToken(state, &value, 0, Pt(504))) RecPutI32(r, ITEMREC_FRAME_WIDTH, value);
  } else if (sub == 1) {
    if (TokenIs(state, 'o')) {
      r[ITEMREC_SHAPE] = ITEMSHAPE_OVAL;
    } else if (ReadPointsToken(state, &value, 0, Pt(288)) && value != 0) {
      // Reached for a radius above 0 only; a radius of 0 leaves both shape and radius untouched,
      // so the box stays as it was.
      RecPutI32(r, ITEMREC_CORNER_RADIUS, value);
      r[ITEMREC_SHAPE] = ITEMSHAPE_ROUNDED;
    }
  } else if (sub == 2) {
    uint8_t shape = r[ITEMREC_SHAPE];
    // The corner style applies to a shape in this range, such as the one a non-zero radius has
    // just set. For a plain rectangle or an oval it is dropped without a problem.
    if (shape < ITEMSHAPE_ROUNDED || shape > ITEMSHAPE_BEVELLED) return;
    if (TokenIs(state, 'v')) r[ITEMREC_SHAPE] = ITEMSHAPE_ROUNDED;
    else if (TokenIs(state, 'c')) r[ITEMREC_SHAPE] = ITEMSHAPE_CONCAVE;
    else if (TokenIs(state, 's')) r[ITEMREC_SHAPE] = ITEMSHAPE_BEVELLED;
    else Malformed(state);
  }
}

void ParseFrameColorArg(TagReaderState* state, int16_t sub) {
  uint8_t* r = Rec(state);
  if (sub > 1) return;
  bool gap = sub == 1;
  // Frame and gap each have a bit for colour none in the same flag byte.
  uint8_t noneBit = gap ? 0x2 : 0x1;
  // Sets the bit and leaves the stored colour number alone. A real colour clears the bit again
  // further down, so the last one given counts.
  if (TokenIs(state, 'n')) return SetBits(r, ITEMREC_FRAME_FLAGS, noneBit, true);
  int16_t color = 0;
  if (!FindColorByName(state->token, state->document, &color)) {
    SetTagProblem(state, TAGPROBLEM_NO_SUCH_COLOR);
    return;
  }
  RecPutI16(r, gap ? ITEMREC_GAP_COLOR : ITEMREC_FRAME_COLOR, color);
  SetBits(r, ITEMREC_FRAME_FLAGS, noneBit, false);
}

void ParseFrameShadeArg(TagReaderState* state, int16_t sub) {
  static const int kOffsets[] = {ITEMREC_FRAME_SHADE, ITEMREC_GAP_SHADE, ITEMREC_FRAME_OPACITY,
                                 ITEMREC_GAP_OPACITY};
  // A plain token counts as element 0, the frame's own shade. The table follows the sub-list:
  // frame shade, gap shade, frame opacity, gap opacity.
  int16_t k = sub < 0 ? 0 : sub;
  if (k > 3) return;
  Fixed value = 0;
  if (!ReadPercentToken(state, &value, 0, kPercent100)) return;
  // The percentage has been range-checked by now even for a host whose record has no opacity, so a
  // tag is refused alike in the different builds.
  if (k >= 2) PutOpacity(Rec(state), kOffsets[k], value);
  else RecPutI32(Rec(state), kOffsets[k], value);
}

// The host's bitmap frames, numbered from 8 in tags before version 2.0:
// their resource ids / 256, sorted, kept while the window stays.
bool BitmapFrameId(TagReaderState* state, int32_t number, int16_t* outId) {
  int32_t window = HostGetCurrentDocWindow();
  if (window <= 0) return false;
  // The list is rebuilt when the current window is no longer the one it was made for, since the
  // resources that can be reached may have changed with it.
  if (!state->frameListValid || state->frameWindow != window) {
    int16_t count = HostCountResources(kFrameResourceType);
    int16_t kept = 0;
    // Resource indexes run from 1. The second condition stops at the capacity of frameIds, so
    // further frames cannot be reached by number.
    for (int16_t k = 1; k <= count && kept < kBitmapFrameListMax; k++) {
      int32_t id = 0;
      if (HostGetIndexedResource(kFrameResourceType, k, &id) != 0) continue;
      // The resource itself is not needed, just its id, so it is given back at once.
      HostDropIndexedResource(kFrameResourceType, k);
      state->frameIds[kept++] = (uint8_t)(id / 256);
    }
    // Few entries: an insertion sort keeps it simple.
    for (int16_t i = 1; i < kept; i++)
      for (int16_t j = i; j > 0 && state->frameIds[j - 1] > state->frameIds[j]; j--) {
        uint8_t t = state->frameIds[j];
        state->frameIds[j] = state->frameIds[j - 1];
        state->frameIds[j - 1] = t;
      }
    // The window and the valid mark are stored after the list is complete and sorted, so the
    // shortcut above finds a finished list.
    state->frameCount = kept;
    state->frameWindow = window;
    state->frameListValid = 1;
  }
  // Number 8 is the first entry. With the sorted ids 1, 4 and 9, number 9 gives index 1 and so id
  // 4, while 11 lies beyond the list and is refused.
  int32_t index = number - 8;
  if (index < 0 || index >= state->frameCount) return false;
  *outId = state->frameIds[index];
  return true;
}

void ParseFrameStyleArg(TagReaderState* state, int16_t sub) {
  if (sub > 0) return;
  uint8_t* r = Rec(state);
  // Quotes make a name of a text that starts with a digit, which would otherwise be read as a
  // number.
  if (state->quoted || !LooksNumeric(state->token)) {
    FrameStyleRef ref{};
    if (!FindFrameStyle(state->token, state->document, &ref)) {
      SetTagProblem(state, TAGPROBLEM_NO_SUCH_FRAME);
      return;
    }
    r[ITEMREC_FRAME_STYLE_KIND] = ref.bitmap;
    RecPutI16(r, ITEMREC_FRAME_STYLE_ID, ref.id);
    return;
  }
  int32_t n = 0;
  if (!ReadWholeToken(state, &n, 0, 10000, false)) return;
  uint8_t kind = 1;
  int16_t id = (int16_t)n;
  // From version 2.0 on the number is itself the id, with kind 1. Before that, small numbers and
  // bitmap frames are translated below.
  if (state->tagsVersion < kVersion2) {
    if (n == 0) {
      SetTagProblem(state, TAGPROBLEM_NO_SUCH_FRAME);
      return;
    }
    if (n <= 7) {
      kind = 0;
      // Old number 1 becomes id 0 and 2 to 7 become ids 5 to 10, all with kind 0.
      id = (int16_t)(n == 1 ? 0 : n + 3);
    } else if (!BitmapFrameId(state, n, &id)) {
      SetTagProblem(state, TAGPROBLEM_NO_SUCH_FRAME);
      return;
    }
  }
  r[ITEMREC_FRAME_STYLE_KIND] = kind;
  RecPutI16(r, ITEMREC_FRAME_STYLE_ID, id);
}

// ---- arguments 13 to 15: background, runaround distance -----------------------------------------

void ParseDistanceArg(TagReaderState* state, int16_t sub) {
  uint8_t* r = Rec(state);
  if (sub > 3) return;
  Fixed value = 0;
  if (!ReadPointsToken(state, &value, Pt(-288), Pt(288))) return;
  // A plain value goes to the four distances alike; a sub-list element sets just the one at its
  // own place.
  if (sub < 0) {
    for (int k = 0; k < 4; k++) RecPutI32(r, ITEMREC_RUNAROUND_DISTANCES + 4 * k, value);
  } else {
    RecPutI32(r, ITEMREC_RUNAROUND_DISTANCES + 4 * sub, value);
  }
  // The argument list of variant 0 has no place for a runaround type, so giving a distance is what
  // turns type 1 on.
  if (Spec(state).variant == 0) r[ITEMREC_RUNAROUND_TYPE] = 1;
}

// The item's background as a target of the shared background readers.
struct ItemBackground {
  int16_t color;
  Fixed shade, opacity;
};

void ParseItemBackground(TagReaderState* state, int16_t argument, int16_t sub) {
  uint8_t* r = Rec(state);
  ItemSpec& spec = Spec(state);
  ItemBackground bg{RecGetI16(r, ITEMREC_BACK_COLOR), RecGetI32(r, ITEMREC_BACK_SHADE),
                    RecGetI32(r, ITEMREC_BACK_OPACITY)};
  // The none bit is changed directly in the record, while colour, shade and opacity go through the
  // copies and are written back below. Copies the reader leaves alone are written back unchanged.
  BackgroundTarget target{&bg.color, 0, r + ITEMREC_FLAGS, 0x1, &bg.shade, &bg.opacity, spec.blend,
                          &spec.blendGiven};
  if (argument == 13) ParseColorOrBlendArg(state, sub, target);
  else ParseShadeArg(state, sub, target);
  RecPutI16(r, ITEMREC_BACK_COLOR, bg.color);
  RecPutI32(r, ITEMREC_BACK_SHADE, bg.shade);
  PutOpacity(r, ITEMREC_BACK_OPACITY, bg.opacity);
}

// ---- each kind's own arguments -------------------------------------------------------------

void CopyName(UChar* out, const UChar* token) { UStrCopy(out, kItemNameUnits, token); }

void ParseInsets(TagReaderState* state, int16_t sub) {
  // The order of the elements in the tag, top, left, bottom, right, kept here so that it need not
  // match the order of fields in the record.
  static const int kOrder[] = {ITEMREC_INSET_TOP, ITEMREC_INSET_LEFT, ITEMREC_INSET_BOTTOM, ITEMREC_INSET_RIGHT};
  if (sub > 3) return;
  Fixed value = 0;
  if (!ReadPointsToken(state, &value, 0, Pt(288))) return;
  if (sub < 0) {
    for (int offset : kOrder) RecPutI32(Rec(state), offset, value);
  } else {
    RecPutI32(Rec(state), kOrder[sub], value);
  }
}

// The picture file element: a quoted path (or the sub-list path, page,
// page value); a path that could name a device, another machine or a
// folder outside the picture folders is refused before anything looks.
void ParsePictureFile(TagReaderState* state, int16_t sub) {
  ItemSpec& spec = Spec(state);
  int32_t whole = 0;
  if (sub == 1) {
    if (ReadWholeToken(state, &whole, 1, 32767, false)) spec.picturePage = whole;
    return;
  }
  if (sub == 2) {
    if (ReadWholeToken(state, &whole, 0, 3, false)) spec.picturePageValue = whole;
    return;
  }
  if (sub > 2) return;
  // A path given as a plain token must be quoted; as the first element of a sub-list it need not
  // be.
  if (sub < 0 && !state->quoted) return Malformed(state);
  char path[kPicturePathBytes] = {0};
  // Converted in a local buffer, so that the spec keeps its earlier path when the text does not
  // fit or IsSafePicturePath refuses it.
  if (CStringAppendUStr(path, kPicturePathBytes, state->token) != 0 || !IsSafePicturePath(path)) {
    Malformed(state);
    return;
  }
  std::memcpy(spec.picturePath, path, sizeof path);
}

void ParseExtraText(TagReaderState* state, int16_t sub) {
  if (sub > 0) return;
  char text[kTagTokenSize] = {0};
  // The text must leave room for its terminator in kExtraTextBytes. The copy below takes that many
  // bytes whatever the length, so kTagTokenSize must not be the smaller of the two.
  if (CStringAppendUStr(text, kTagTokenSize, state->token) != 0 || std::strlen(text) >= kExtraTextBytes) {
    Malformed(state);
    return;
  }
  std::memcpy(Spec(state).extraText, text, kExtraTextBytes);
}

// ---- the end -------------------------------------------------------------------------------

constexpr double kPi = 3.14159265358979323846;

// The result lies strictly between -360 and 360 and keeps its sign: 725 degrees become 5, 360
// become 0, and -360 become 0 as well.
Fixed WithinTurn(Fixed angle) {
  while (angle >= 360 * kOne) angle -= 360 * kOne;
  while (angle <= -360 * kOne) angle += 360 * kOne;
  return angle;
}

// A line's record from its end points, or from its angle and length: the
// angle in the record and bounds of a segment of its length centred on it.
void FinishLine(TagReaderState* state) {
  uint8_t* r = Rec(state);
  int64_t top = Top(r), left = Left(r);
  int64_t dx, dy, length;
  Fixed angle;
  // In this form the record holds the angle where the right edge belongs and the length where the
  // bottom belongs.
  if (Spec(state).lineAngleForm) {
    angle = Right(r);
    length = std::clamp<int64_t>(Bottom(r), Pt(1), Pt(3456));
    // The angle counts 65536 units to the degree, so it is divided by that as well as turned into
    // radians.
    double theta = angle * (kPi / (180.0 * 65536.0));
    dx = (int64_t)std::trunc((double)length * std::cos(theta));
    // Vertical coordinates grow downwards while angles count anticlockwise, hence the minus sign
    // here and in the atan2 below.
    dy = (int64_t)std::trunc(-(double)length * std::sin(theta));
  } else {
    dx = (int64_t)Right(r) - left;
    dy = (int64_t)Bottom(r) - top;
    angle = (Fixed)std::trunc(-std::atan2((double)dy, (double)dx) * (180.0 * 65536.0 / kPi));
    // A line whose ends coincide still gets a length of 1 pt. End points within the tag's limits
    // differ by at most 6912 pt, whose square fits 64 bits easily.
    length = std::clamp<int64_t>((int64_t)std::trunc(std::sqrt((double)(dx * dx + dy * dy))), Pt(1), Pt(3456));
  }
  RecPutI32(r, ITEMREC_ROTATION, WithinTurn(angle));
  // From (0, 0) to 60 pt across and 80 pt down the length is 100 pt and the middle is (30, 40).
  // The segment lies level at top 40, from left (60 - 100) / 2 = -20 to right 80, and the rotation
  // about its middle puts the ends in place.
  Fixed newTop = Saturate(top + dy / 2);
  Fixed newLeft = Saturate(left + (dx - length) / 2);
  SetBounds(r, newTop, newLeft, newTop, Saturate((int64_t)newLeft + length));
}

void SizeProblem(TagReaderState* state, bool height) {
  // An unanchored list starts with two position arguments, which moves width and height from
  // places 1 and 2 to places 3 and 4.
  bool unanchored = Spec(state).variant & ITEMVARIANT_UNANCHORED;
  SetTagProblem(state, TAGPROBLEM_OUT_OF_RANGE);
  state->subPosition = (int16_t)((height ? 2 : 1) + (unanchored ? 2 : 0));
}

void CheckBoxSize(TagReaderState* state) {
  ItemSpec& spec = Spec(state);
  uint8_t* r = Rec(state);
  int64_t width = (int64_t)Right(r) - Left(r), height = (int64_t)Bottom(r) - Top(r);
  // The frame takes its width from both sides of the box.
  int64_t frame2 = 2 * (int64_t)RecGetI32(r, ITEMREC_FRAME_WIDTH);
  int64_t usableWidth = width - frame2, usableHeight = height - frame2, needWidth = Pt(1);
  if (spec.tagKind == ITEMTAG_TEXT_BOX) {
    int64_t columns = r[ITEMREC_COLUMNS];
    int64_t gutter = RecGetI32(r, ITEMREC_GUTTER);
    // With a single column the gutter is put back to 3 pt whatever the tag gave, and a smaller
    // gutter between columns is raised to 3 pt.
    if (columns <= 1 || gutter < Pt(3)) {
      gutter = Pt(3);
      RecPutI32(r, ITEMREC_GUTTER, (Fixed)gutter);
    }
    MarkInsetsDiffer(r);
    // A box 72 pt wide with a 1 pt frame, two columns, a 3 pt gutter and side insets of 1 pt keeps
    // 72 - 2 - 3 - 2 = 65 pt, far above the 2 pt its columns need.
    usableWidth -= (columns - 1) * gutter + RecGetI32(r, ITEMREC_INSET_LEFT) + RecGetI32(r, ITEMREC_INSET_RIGHT);
    usableHeight -= (int64_t)RecGetI32(r, ITEMREC_INSET_TOP) + RecGetI32(r, ITEMREC_INSET_BOTTOM);
    needWidth = columns * Pt(1);
  }
  // The width is reported first when both are too small. The letter r in a size's sub-list skips
  // the check for that direction.
  if (!spec.widthUnchecked && usableWidth < needWidth) return SizeProblem(state, false);
  if (!spec.heightUnchecked && usableHeight < Pt(1)) return SizeProblem(state, true);
}

void FinishItem(TagReaderState* state) {
  ItemSpec& spec = Spec(state);
  // Has to come before the offset is added: in the angle form right and bottom are no coordinates
  // until FinishLine has replaced them.
  if (IsLine(spec)) FinishLine(state);
  AddFollowingOffset(state);
  state->itemAnchored = spec.anchored;
  state->itemContentKind = Rec(state)[ITEMREC_CONTENT];
  // Skipped when the list already has a problem, so that the earlier one is the one reported.
  // Lines have no usable inside to check.
  if (state->problem == TAGPROBLEM_NONE && !IsLine(spec)) CheckBoxSize(state);
}

// What sets one kind of item list apart: its content kind and shape, the
// start of its own fields, its argument numbers and its own arguments.
struct ItemKindList {
  uint8_t content, shape;
  int32_t tagKind;
  void (*startFields)(TagReaderState*);
  // Turns an element's place in the list into its argument number; a negative answer means that
  // the element is to be ignored.
  int16_t (*mapArgument)(int32_t variant, int16_t element);
  void (*ownArgument)(TagReaderState*, int16_t argument, int16_t sub);
};

void ParseItemList(TagReaderState* state, int16_t element, int16_t sub, int32_t variant, const ItemKindList& list) {
  switch (element) {
    case TAGLIST_START:
      // Must be the first call of a list: it clears the spec and stores kind and variant, on which
      // the later calls depend.
      InitBoxSpec(state, list.content, list.shape, list.tagKind, variant);
      return list.startFields(state);
    case TAGLIST_NONE:
    case TAGLIST_BARE: return Malformed(state);
    case TAGLIST_END: return FinishItem(state);
  }
  int16_t argument = list.mapArgument(variant, element);
  if (argument < 0) return;
  // Numbers 0 to 15 mean the same for each kind of item. From 16 on the same number stands for
  // different things, so the kind's own reader decides.
  if (argument < 16) return ParseBoxCommonArg(state, argument, sub);
  list.ownArgument(state, argument, sub);
}

}  // namespace

// ---- numbers ---------------------------------------------------------------------------------

void AddFollowingOffset(TagReaderState* state) {
  ItemSpec& spec = Spec(state);
  // Applies to a position given as a plain number. A list whose horizontal position was refused
  // still has mode 0 and is not moved.
  if (!(spec.variant & ITEMVARIANT_UNANCHORED) || spec.originMode != 1) return;
  Fixed x = state->followingOffset[0], y = state->followingOffset[1];
  if (x == 0 && y == 0) return;
  uint8_t* r = Rec(state);
  // The four edges move together, so the size is kept unless an edge reaches the limit of the
  // Fixed range.
  SetBounds(r, Saturate((int64_t)Top(r) + y), Saturate((int64_t)Left(r) + x), Saturate((int64_t)Bottom(r) + y),
            Saturate((int64_t)Right(r) + x));
}

bool ReadPointsToken(TagReaderState* state, Fixed* out, Fixed minimum, Fixed maximum) {
  return ReadTokenAs(state, out, 0, minimum, maximum);
}
bool ReadDegreesToken(TagReaderState* state, Fixed* out, Fixed minimum, Fixed maximum) {
  return ReadTokenAs(state, out, NUMARG_PLAIN, minimum, maximum);
}
bool ReadPercentToken(TagReaderState* state, Fixed* out, Fixed minimum, Fixed maximum) {
  return ReadTokenAs(state, out, NUMARG_PERCENT, minimum, maximum);
}
bool ReadWholeToken(TagReaderState* state, int32_t* out, int16_t minimum, int16_t maximum, bool strict) {
  int16_t value = 0;
  // The reader works with 16-bit numbers, hence the 16-bit limits. As with ReadTokenAs, the output
  // is written on success alone.
  if (!ReadIntToken(state, &value, strict ? NUMARG_STRICT : 0, 0, minimum, maximum)) return false;
  *out = value;
  return true;
}

bool ReadNumberText(TagReaderState* state, const UChar* text, Fixed* out, NumberArgFlags flags, Fixed minimum,
                    Fixed maximum) {
  UChar kept[kTagTokenSize];
  // The number reader takes its input from the token, so the text is put there for the call and
  // the token is restored afterwards, whether or not the number was valid. The text must be a
  // separate buffer and not the token itself.
  UStrCopy(kept, kTagTokenSize, state->token);
  UStrCopy(state->token, kTagTokenSize, text);
  bool ok = ReadTokenAs(state, out, flags, minimum, maximum);
  UStrCopy(state->token, kTagTokenSize, kept);
  return ok;
}

// ---- start and the shared arguments ------------------------------------------------------------

void InitBoxSpec(TagReaderState* state, uint8_t contentKind, uint8_t shape, int32_t tagKind, int32_t variant) {
  ItemSpec& spec = Spec(state);
  // Clears the names, flags and margins of the tag before, so nothing carries over; without
  // default records from the host the record stays zeroed too.
  std::memset(&spec, 0, sizeof spec);
  uint8_t* r = spec.record;
  int16_t defaultId = DefaultRecordId(tagKind);
  if (void* defaults = HostGetDefaultItemRecord(state->document, defaultId)) {
    // Never more than the record holds, nor than the host's copy has.
    int32_t size = HostGetItemRecordSize(defaultId);
    int32_t have = HostGetPointerSize(defaults);
    int32_t n = std::min(std::min(size, have), kBoxRecordSize);
    if (n > 0) std::memcpy(r, defaults, (size_t)n);
    // The host's record is ours to release once it is copied.
    HostDisposePointer(defaults);
  }
  // When the defaults are to be kept, just the content kind is forced, and colours, frame and the
  // rest stay as the host gave them.
  if (!state->keepItemDefaults) ResetItemRecord(r, contentKind, shape, tagKind);
  else r[ITEMREC_CONTENT] = contentKind;
  spec.tagKind = tagKind;
  spec.variant = variant;
  // Set in both cases, because the position readers count on an origin of 0. A box without a size
  // is 72 pt square.
  SetBounds(r, 0, 0, Pt(72), Pt(72));
  spec.anchored = (variant & ITEMVARIANT_UNANCHORED) ? 0 : 1;
  spec.referenceNumber = 1;
  ResetBlendRecord(spec.blend);
}

void ResetBlendRecord(uint8_t* blend) {
  int16_t linear = FindBlendStyle(UTEXT("Linear"));
  assert(linear >= 0);
  // Comes before the fields below, so that their values stand whatever the style itself puts into
  // the record.
  SetBoxBlend(linear, blend);
  RecPutI16(blend, BLEND_COLOR, 1);
  RecPutI32(blend, BLEND_SHADE, kPercent100);
  RecPutI32(blend, BLEND_OPACITY, kPercent100);
  RecPutI32(blend, BLEND_ANGLE, 0);
}

int16_t MapBoxArgIndex(int32_t variant, int16_t element) {
  static const int16_t kShort[] = {2, 3, 7};
  static const int16_t kUnanchored[] = {0, 1, 2, 3, 8};
  static const int16_t kExtended[] = {2, 3, 4, 5, 6, 7, 8};
  static const int16_t kBoth[] = {0, 1, 2, 3, 4, 5, 6, 8};
  static const int16_t* const kHeads[] = {kShort, kUnanchored, kExtended, kBoth};
  static const int16_t kHeadLengths[] = {3, 5, 7, 8};
  // The variant is used directly as an index into the tables.
  assert(variant >= 0 && variant <= 3);
  if (element < 0) return -1;
  int16_t head = kHeadLengths[variant];
  if (element < head) return kHeads[variant][element];
  // After the head the arguments run on from 9 in each variant. In variant 0 the head has 3
  // entries, so element 3 is argument 9 and element 10 is argument 16, the first of the kind's
  // own. There is no upper limit here: surplus elements get numbers that the kind's reader passes
  // over.
  return (int16_t)(9 + (element - head));
}

int16_t MapLineArgIndex(int32_t variant, int16_t element) {
  // Lines leave out 4, 5, 13 and 14, the angles and the background. Anchored lines have the anchor
  // argument 7, unanchored ones the runaround argument 8 and, at the end, the layer name 18.
  static const int16_t kAnchored[] = {2, 3, 6, 7, 9, 10, 11, 12, 15, 16, 17};
  static const int16_t kUnanchored[] = {0, 1, 2, 3, 6, 8, 9, 10, 11, 12, 15, 16, 17, 18};
  bool unanchored = variant & ITEMVARIANT_UNANCHORED;
  int16_t count = unanchored ? 14 : 11;
  // Surplus elements answer -1 and are ignored, so the tables are not read past their ends.
  if (element < 0 || element >= count) return -1;
  return unanchored ? kUnanchored[element] : kAnchored[element];
}

void ParseBoxCommonArg(TagReaderState* state, int16_t argument, int16_t sub) {
  ItemSpec& spec = Spec(state);
  Fixed value = 0;
  switch (argument) {
    case 0: return ParseHorizontalPosition(state, sub);
    case 1:
      if (sub <= 0 && ReadPointsToken(state, &value, Pt(-3456), Pt(3456))) ApplyVertical(state, value);
      return;
    case 2:
    case 3:
      // The same two places hold a size for a box and the other end point for a line.
      if (IsLine(spec)) return ParseLineEnd(state, argument == 3, sub);
      return ParseSizeArg(state, argument == 3, sub);
    case 4:
      if (sub <= 0 && ReadDegreesToken(state, &value, Pt(-360), Pt(360))) RecPutI32(Rec(state), ITEMREC_ROTATION, value);
      return;
    case 5:
      if (sub <= 0 && ReadDegreesToken(state, &value, Pt(-75), Pt(75))) RecPutI32(Rec(state), ITEMREC_SKEW, value);
      return;
    case 6: return sub <= 0 ? ParseItemLetters(state) : void();
    case 7: return ParseAnchorArg(state, sub);
    case 8: return ParseRunaroundArg(state, sub);
    case 9: return ParseFrameArg(state, sub);
    case 10: return ParseFrameColorArg(state, sub);
    case 11: return ParseFrameShadeArg(state, sub);
    case 12: return ParseFrameStyleArg(state, sub);
    case 13:
    case 14: return ParseItemBackground(state, argument, sub);
    case 15: return ParseDistanceArg(state, sub);
  }
}

void ParseColorOrBlendArg(TagReaderState* state, int16_t sub, const BackgroundTarget& target) {
  int16_t k = sub < 0 ? 0 : sub;
  // Counts as a blend from its second element on, even when that element's value is then refused.
  if (k >= 1) *target.blendGiven = 1;
  int16_t color = 0;
  Fixed angle = 0;
  switch (k) {
    case 0:
      if (TokenIs(state, 'n')) {
        // A target without a flag byte expresses none by a special colour number instead.
        if (target.noneFlags) *target.noneFlags = (uint8_t)(*target.noneFlags | target.noneBit);
        else *target.color = target.noneValue;
      } else if (FindColorByName(state->token, state->document, &color)) {
        *target.color = color;
        // A real colour has to take the none bit away, or an earlier none would still hide it.
        if (target.noneFlags) *target.noneFlags = (uint8_t)(*target.noneFlags & ~target.noneBit);
      } else {
        SetTagProblem(state, TAGPROBLEM_NO_SUCH_COLOR);
      }
      return;
    case 1:
      if (FindColorByName(state->token, state->document, &color)) RecPutI16(target.blend, BLEND_COLOR, color);
      else SetTagProblem(state, TAGPROBLEM_NO_SUCH_COLOR);
      return;
    case 2: {
      int16_t blend = FindBlendStyle(state->token);
      if (blend < 0) SetTagProblem(state, TAGPROBLEM_NO_SUCH_BLEND);
      else SetBoxBlend(blend, target.blend);
      return;
    }
    case 3:
      if (ReadDegreesToken(state, &angle, Pt(-360), Pt(360))) RecPutI32(target.blend, BLEND_ANGLE, angle);
      return;
  }
}

void ParseShadeArg(TagReaderState* state, int16_t sub, const BackgroundTarget& target) {
  int16_t k = sub < 0 ? 0 : sub;
  if (k > 3) return;
  // Elements are shade, opacity, blend shade and blend opacity; the last two imply a blend even
  // without a second colour.
  if (k >= 2) *target.blendGiven = 1;
  Fixed value = 0;
  if (!ReadPercentToken(state, &value, 0, kPercent100)) return;
  switch (k) {
    case 0: *target.shade = value; return;
    case 1: *target.opacity = value; return;
    case 2: RecPutI32(target.blend, BLEND_SHADE, value); return;
    case 3:
      if constexpr (kItemRecordHasOpacity) RecPutI32(target.blend, BLEND_OPACITY, value);
      return;
  }
}

// The flag follows from comparing left, right and bottom with the top inset. It is set or cleared
// anew here, so it must be worked out after the last inset is stored.
void MarkInsetsDiffer(uint8_t* r) {
  Fixed t = RecGetI32(r, ITEMREC_INSET_TOP);
  bool differ = RecGetI32(r, ITEMREC_INSET_LEFT) != t || RecGetI32(r, ITEMREC_INSET_RIGHT) != t ||
                RecGetI32(r, ITEMREC_INSET_BOTTOM) != t;
  SetTextFlags(r, differ ? TEXTFLAG_INSETS_DIFFER : 0, differ ? 0 : TEXTFLAG_INSETS_DIFFER);
}

void StartTextBoxFields(TagReaderState* state) {
  // Also serves empty boxes and lines, whose own text fields are these two names.
  Spec(state).itemName[0] = 0;
  Spec(state).layerName[0] = 0;
}

void StartPictureBoxFields(TagReaderState* state) {
  ItemSpec& spec = Spec(state);
  spec.itemName[0] = spec.layerName[0] = 0;
  // Fit 1 is the letter m, page 1 the first page. The page value -1 lies outside the 0 to 3 a tag
  // can give and so marks that none was given.
  spec.pictureFit = 1;
  spec.picturePage = 1;
  spec.picturePageValue = -1;
  spec.picturePath[0] = 0;
  spec.extraText[0] = 0;
}

// ---- text boxes -------------------------------------------------------------------------------

void ParseTextBoxArg(TagReaderState* state, int16_t argument, int16_t sub) {
  uint8_t* r = Rec(state);
  ItemSpec& spec = Spec(state);
  Fixed value = 0;
  int32_t whole = 0;
  // Handled before the test on sub, as insets are the one argument here that takes a sub-list.
  if (argument == 18) return ParseInsets(state, sub);
  if (sub > 0) return;
  switch (argument) {
    case 16:
      if (ReadWholeToken(state, &whole, 1, 30, false)) r[ITEMREC_COLUMNS] = (uint8_t)whole;
      return;
    case 17:
      if (ReadPointsToken(state, &value, 0, Pt(288))) RecPutI32(r, ITEMREC_GUTTER, value);
      return;
    case 19:
      if (ReadPointsToken(state, &value, 0, Pt(648))) RecPutI32(r, ITEMREC_FIRST_BASELINE, value);
      return;
    case 20:
      // Cap height is one bit, ascent is that bit together with the other. Neither form clears a
      // bit; the reset at the start of the list does that.
      if (TokenIs(state, 'c')) SetTextFlags(r, TEXTFLAG_BASELINE_CAP, 0);
      else if (TokenIs(state, 'a')) SetTextFlags(r, TEXTFLAG_BASELINE_CAP | TEXTFLAG_BASELINE_ASCENT, 0);
      else Malformed(state);
      return;
    case 21: {
      static const char kAlign[] = "tcbj";
      const char* at = std::strchr(kAlign, (int)FirstLetter(state->token));
      // strchr finds the terminator when asked for 0, so an empty token gives a pointer to the end
      // of the string, not null, and needs the second test.
      if (!at || !*at) return Malformed(state);
      // The place in the string is the stored value: t 0, c 1, b 2, j 3. Only the first letter
      // counts, so a whole word works too.
      r[ITEMREC_VERTICAL_ALIGN] = (uint8_t)(at - kAlign);
      return;
    }
    case 22:
      if (ReadPointsToken(state, &value, 0, Pt(1080))) RecPutI32(r, ITEMREC_VALIGN_VALUE, value);
      return;
    case 23: return CopyName(spec.itemName, state->token);
    case 24:
      if (spec.variant & ITEMVARIANT_UNANCHORED) CopyName(spec.layerName, state->token);
      return;
  }
}

void ParseTextBoxArgs(TagReaderState* state, int16_t element, int16_t sub, int32_t variant) {
  static const ItemKindList kList = {ITEMCONTENT_TEXT, ITEMSHAPE_RECTANGLE, ITEMTAG_TEXT_BOX, StartTextBoxFields,
                                     MapBoxArgIndex, ParseTextBoxArg};
  ParseItemList(state, element, sub, variant, kList);
}

// ---- picture boxes ------------------------------------------------------------------------------

void ParsePictureBoxArg(TagReaderState* state, int16_t argument, int16_t sub) {
  uint8_t* r = Rec(state);
  ItemSpec& spec = Spec(state);
  // Handled before the test on sub, because the path may come with a page and a page value.
  if (argument == 23) return ParsePictureFile(state, sub);
  if (sub > 0) return;
  Fixed value = 0;
  switch (argument) {
    case 16: {
      static const char kFits[] = "mcfal";
      const char* at = UStrLen(state->token) == 1 ? std::strchr(kFits, (int)FirstLetter(state->token)) : nullptr;
      if (!at || !*at) return Malformed(state);
      // Counts from 1: m 1, c 2, f 3, a 4, l 5.
      spec.pictureFit = (int32_t)(at - kFits) + 1;
      return;
    }
    case 17:
    case 18:
      // Scales from 10 to 1000 percent are taken.
      if (ReadPercentToken(state, &value, kPercent100 / 10, 10 * kPercent100))
        RecPutI32(r, argument == 17 ? ITEMREC_SCALE_ACROSS : ITEMREC_SCALE_DOWN, value);
      return;
    case 19:
    case 20:
      if (ReadPointsToken(state, &value, Pt(-3456), Pt(3456)))
        RecPutI32(r, argument == 19 ? ITEMREC_OFFSET_ACROSS : ITEMREC_OFFSET_DOWN, value);
      return;
    case 21:
      if (ReadDegreesToken(state, &value, Pt(-360), Pt(360))) RecPutI32(r, ITEMREC_PICTURE_ANGLE, value);
      return;
    case 22:
      if (ReadDegreesToken(state, &value, Pt(-75), Pt(75))) RecPutI32(r, ITEMREC_PICTURE_SKEW, value);
      return;
    case 24: return ParseExtraText(state, sub);
    case 25: return CopyName(spec.itemName, state->token);
    case 26:
      if (spec.variant & ITEMVARIANT_UNANCHORED) CopyName(spec.layerName, state->token);
      return;
  }
}

void ParsePictureBoxArgs(TagReaderState* state, int16_t element, int16_t sub, int32_t variant) {
  static const ItemKindList kList = {ITEMCONTENT_PICTURE, ITEMSHAPE_RECTANGLE, ITEMTAG_PICTURE_BOX,
                                     StartPictureBoxFields, MapBoxArgIndex, ParsePictureBoxArg};
  ParseItemList(state, element, sub, variant, kList);
}

// ---- boxes without content and lines ---------------------------------------------------------

namespace {

void ParseEmptyBoxArg(TagReaderState* state, int16_t argument, int16_t sub) {
  if (sub > 0) return;
  ItemSpec& spec = Spec(state);
  if (argument == 16) CopyName(spec.itemName, state->token);
  else if (argument == 17 && (spec.variant & ITEMVARIANT_UNANCHORED)) CopyName(spec.layerName, state->token);
}

void ParseLineArg(TagReaderState* state, int16_t argument, int16_t sub) {
  if (sub > 0) return;
  ItemSpec& spec = Spec(state);
  if (argument == 16) {
    uint8_t arrow = 0;
    if (!FindArrowhead(state->token, &arrow)) {
      SetTagProblem(state, TAGPROBLEM_OUT_OF_RANGE);
      return;
    }
    uint8_t* r = Rec(state);
    // The arrowhead fills bits 2 to 5, so style 3 becomes 0x0C. The two lowest bits, which mark
    // frame and gap as colourless, are kept.
    r[ITEMREC_FRAME_FLAGS] = (uint8_t)((r[ITEMREC_FRAME_FLAGS] & ~0x3C) | ((arrow & 0xF) << 2));
  } else if (argument == 17) {
    CopyName(spec.itemName, state->token);
  } else if (argument == 18) {
    // Needs no test of the variant, since MapLineArgIndex gives number 18 to unanchored lines
    // alone.
    CopyName(spec.layerName, state->token);
  }
}

}  // namespace

void ParseEmptyBoxArgs(TagReaderState* state, int16_t element, int16_t sub, int32_t variant) {
  static const ItemKindList kList = {ITEMCONTENT_NONE, ITEMSHAPE_RECTANGLE, ITEMTAG_EMPTY_BOX, StartTextBoxFields,
                                     MapBoxArgIndex, ParseEmptyBoxArg};
  ParseItemList(state, element, sub, variant, kList);
}

void ParseLineArgs(TagReaderState* state, int16_t element, int16_t sub, int32_t variant) {
  static const ItemKindList kList = {ITEMCONTENT_NONE, ITEMSHAPE_LINE, ITEMTAG_LINE, StartTextBoxFields,
                                     MapLineArgIndex, ParseLineArg};
  ParseItemList(state, element, sub, variant, kList);
}

void ParseBoxArgs(TagReaderState* state, int16_t element, int16_t sub, int32_t kind, int32_t variant) {
  switch (kind) {
    case ITEMTAG_TEXT_BOX: return ParseTextBoxArgs(state, element, sub, variant);
    case ITEMTAG_PICTURE_BOX: return ParsePictureBoxArgs(state, element, sub, variant);
    case ITEMTAG_EMPTY_BOX: return ParseEmptyBoxArgs(state, element, sub, variant);
    // Any other kind is read as a line's list.
    default: return ParseLineArgs(state, element, sub, variant);
  }
}

// ---- picture paths --------------------------------------------------------------------------------

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "CON", "PRN", "AUX", "NUL", "COM1".."COM9", "LPT1".."LPT9", with any
// extension: Windows opens the device whatever folder names it.
bool IsDeviceName(const char* part, size_t length) {
  // The name ends at the first dot, and spaces before that dot do not count: "nul .txt" is
  // compared as NUL.
  size_t stem = 0;
  while (stem < length && part[stem] != '.') stem++;
  while (stem > 0 && part[stem - 1] == ' ') stem--;
  char name[5] = {0};
  if (stem < 3 || stem > 4) return false;
  for (size_t k = 0; k < stem; k++) name[k] = (char)(part[k] >= 'a' && part[k] <= 'z' ? part[k] - 32 : part[k]);
  if (stem == 3)
    return !std::strcmp(name, "CON") || !std::strcmp(name, "PRN") || !std::strcmp(name, "AUX") ||
           !std::strcmp(name, "NUL");
  return (!std::strncmp(name, "COM", 3) || !std::strncmp(name, "LPT", 3)) && name[3] >= '1' && name[3] <= '9';
}

// Each test guards the next, so a short text is not read past its terminator. "C:pic" is not
// absolute here, and its colon makes IsSafePicturePath refuse it.
bool IsAbsolute(const char* path) { return IsLetter(path[0]) && path[1] == ':' && IsSeparator(path[2]); }

// Whether path lies inside root (a Windows folder path), names compared
// without case as Windows does.
bool IsUnder(const char* path, const char* root) {
  size_t n = std::strlen(root);
  while (n > 0 && IsSeparator(root[n - 1])) n--;
  if (n == 0) return false;
  for (size_t k = 0; k < n; k++) {
    char a = path[k], b = root[k];
    if (!a) return false;
    // Either slash matches the other, as Windows takes both.
    if (IsSeparator(a) && IsSeparator(b)) continue;
    if ((a >= 'A' && a <= 'Z' ? a + 32 : a) != (b >= 'A' && b <= 'Z' ? b + 32 : b)) return false;
  }
  // The root must end at a separator in the path, otherwise C:\Data2\a would count as inside
  // C:\Data. The root itself is not inside itself.
  return IsSeparator(path[n]);
}

}  // namespace

bool IsSafePicturePath(const char* path) {
  size_t length = std::strlen(path);
  if (length == 0) return false;
  // Another machine's share or a device namespace ("\\server", "\\.\", "\\?\").
  if (IsSeparator(path[0]) && IsSeparator(path[1])) return false;
  bool absolute = IsAbsolute(path);
  // Skips the drive, colon and separator, so that the test for colons below applies to the rest of
  // the path.
  size_t start = absolute ? 3 : 0;
  if (!absolute && IsSeparator(path[0])) return false;  // the root of whichever drive is current
  for (size_t k = start; k < length; k++) {
    char c = path[k];
    // The cast keeps accented characters: with a signed char, bytes from 0x80 up would be negative
    // and fall below 0x20.
    if ((unsigned char)c < 0x20 || c == '*' || c == '?' || c == ':' || c == '<' || c == '>' || c == '|' || c == '"')
      return false;
  }
  for (size_t k = start; k < length;) {
    size_t end = k;
    while (end < length && !IsSeparator(path[end])) end++;
    size_t n = end - k;
    if (n == 0) return false;  // an empty part ("a\\b")
    if ((n == 1 && path[k] == '.') || (n == 2 && path[k] == '.' && path[k + 1] == '.')) return false;
    if (IsDeviceName(path + k, n)) return false;
    k = end + 1;
  }
  return true;
}

bool ResolvePicturePath(const char* path, const char* const* folders, int32_t folderCount, const char* dataRoot,
                        PictureFileExists exists, char* outPath, int32_t capacity) {
  assert(capacity > 0);
  outPath[0] = 0;
  if (!IsSafePicturePath(path)) return false;
  size_t length = std::strlen(path);
  if (IsAbsolute(path)) {
    // An absolute path is taken only below the data root, so without a data root none is accepted.
    if (!dataRoot || !dataRoot[0] || !IsUnder(path, dataRoot) || length + 1 > (size_t)capacity) return false;
    std::memcpy(outPath, path, length + 1);
    // Without a function to ask, the file is assumed to exist.
    return !exists || exists(outPath);
  }
  for (int32_t k = 0; k < folderCount; k++) {
    const char* folder = folders[k];
    if (!folder || !folder[0]) continue;
    size_t n = std::strlen(folder);
    bool separated = IsSeparator(folder[n - 1]);
    // Room is needed for the folder, a separator if it lacks one, the path and the terminator:
    // C:\pics and a.jpg need 7 + 1 + 5 + 1 = 14 bytes. A folder that is too long is passed over
    // and the search goes on.
    if (n + (separated ? 0 : 1) + length + 1 > (size_t)capacity) continue;
    std::memcpy(outPath, folder, n);
    if (!separated) outPath[n++] = '\\';
    std::memcpy(outPath + n, path, length + 1);
    // Folders are tried in the order given and the first hit wins.
    if (!exists || exists(outPath)) return true;
  }
  // Removes the last path tried, so a failed search leaves an empty text.
  outPath[0] = 0;
  return false;
}

// ---- creation -----------------------------------------------------------------------------------

OSErr CreateItemFromRecord(TagReaderState* state, const uint8_t* record, const ItemPlacement& placement,
                           bool anchored, int32_t rows, int32_t columns, const char* picturePath, HostItem* outItem) {
  *outItem = 0;
  // An anchored item is placed in a story at a text position, so both pointers are required; they
  // are looked at nowhere else.
  if (anchored && (!placement.story || !placement.position)) return kParamErr;
  char name[kItemNameUnits] = {0}, layer[kItemNameUnits] = {0};
  // A name the host's text cannot hold whole is given as far as it goes.
  (void)CStringAppendUStr(name, kItemNameUnits, state->itemSpec.itemName);
  (void)CStringAppendUStr(layer, kItemNameUnits, state->itemSpec.layerName);  // likewise
  OSErr err = HostCreateItem(state->document, record, placement.spread, anchored ? placement.story : 0,
                             anchored ? *placement.position : 0, rows, columns, name, layer, picturePath, outItem);
  if (err != 0) return err;
  // Moves past the place the new item takes in the story. It stays put when the host refuses the
  // item, so text that follows still goes to the right position.
  if (anchored) (*placement.position)++;
  return 0;
}

OSErr ApplySpecPictureFields(const TagReaderState* state, HostItem box) {
  if (!HostIsPictureBox(box)) return kParamErr;
  uint8_t* record = HostGetBoxRecord(nullptr, box, 0);
  if (!record) return kParamErr;
  const uint8_t* spec = state->itemSpec.record;
  static const int kFields32[] = {ITEMREC_SCALE_ACROSS, ITEMREC_SCALE_DOWN,    ITEMREC_OFFSET_ACROSS,
                                  ITEMREC_OFFSET_DOWN,  ITEMREC_PICTURE_ANGLE, ITEMREC_PICTURE_SKEW};
  // Copies just the picture's scale, offset, angle and skew; size, frame and the other fields of
  // the existing box stay as the host has them.
  for (int offset : kFields32) RecPutI32(record, offset, RecGetI32(spec, offset));
  constexpr uint8_t kLetterP = 0x4;
  record[ITEMREC_PICTURE_FLAGS] =
      (uint8_t)((record[ITEMREC_PICTURE_FLAGS] & ~kLetterP) | (spec[ITEMREC_PICTURE_FLAGS] & kLetterP));
  OSErr err = HostSetBoxRecord(record, box, 0, 0);
  // Released whether or not the host took the changes, which is why the result is kept and
  // returned afterwards.
  HostFreeBoxRecord(record, 0);
  return err;
}

OSErr CreateSpecItem(TagReaderState* state, const ItemPlacement& placement, HostItem* outItem) {
  ItemSpec& spec = state->itemSpec;
  char resolved[kPicturePathBytes] = {0};
  bool missing = false;
  if (spec.tagKind == ITEMTAG_PICTURE_BOX && spec.picturePath[0]) {
    // A path that is not found does not stop the creation: the box is made all the same and the
    // loss is reported below.
    missing = !ResolvePicturePath(spec.picturePath, placement.pictureFolders, placement.folderCount,
                                  placement.dataRoot, placement.exists, resolved, kPicturePathBytes);
  }
  OSErr err = CreateItemFromRecord(state, spec.record, placement, spec.anchored != 0, 0, 0, resolved, outItem);
  if (err != 0) return err;
  // With -43 the item does exist and outItem is set, so a caller must not take this result to mean
  // that nothing was created.
  return missing ? -43 : 0;
}
