// The table tags' argument lists: the table's widths, height and limits,
// its column descriptions (size, alignment, ":" and bracket parts) and
// line records, a row's kind, height, background and line, a cell's size,
// spans, letters and the box arguments it shares with the text and picture
// boxes; and the tables a client makes of them in the host.
#include "tags/table_tags.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "support/host_interface.h"
#include "support/record.h"
#include "tags/tag_names.h"

namespace {

// Reads the argument lists of table, row and cell tags into the state's tableSpec, rowSpec,
// cellSpec and itemSpec, and makes host tables from them. ParseTableFamilyArgs sends each call to
// one of four parsers. A list begins with TAGLIST_START, which resets the specs; then its elements
// come one by one, and TAGLIST_END finishes the list. Table and row elements are first mapped to
// fixed argument numbers, because older tags have fewer of them. CreateSpecTable and
// ApplyTextCellSpec use what the last list left in the state, so they have to run before another
// list resets it.
constexpr Fixed kOne = 0x10000;
constexpr Fixed Pt(int32_t n) { return n * kOne; }
// Tags below this version lack two of the line arguments; MapTableArgIndex and ParseRowArg skip
// their numbers.
constexpr Fixed kVersion7 = 7 * kOne;
// Where the "?", "^" and separators of a size are looked for.
constexpr int32_t kSizeTextMax = 64;

TableSpec& Table(TagReaderState* state) { return state->tableSpec; }
RowSpec& Row(TagReaderState* state) { return state->rowSpec; }
CellSpec& Cell(TagReaderState* state) { return state->cellSpec; }
// One box record serves tables and both kinds of cell, so starting any of them replaces what the
// one before had set.
uint8_t* Rec(TagReaderState* state) { return state->itemSpec.record; }

void Malformed(TagReaderState* state) { SetTagProblem(state, TAGPROBLEM_MALFORMED_TAG); }

int32_t Lower(UChar c) { return UCharToLower(UCharCode(c)); }

bool TokenIs(TagReaderState* state, char letter) { return TokenIsChar(state, letter, true); }

bool IsDollar(const UChar* text) { return text[0] == UTEXT('$') && text[1] == 0; }

// Zero is a usable style, colour or percentage, so "not given" has to be -1 in those fields.
constexpr LineSpec kLineNotGiven = {kLineWidthNotGiven, -1, -1, -1, -1, -1, -1, -1, 0};

// An apostrophe or a typographic single quote: what marks an align
// character (the host-6 build's text has them as Windows Latin bytes).
bool IsSingleQuote(UChar c) {
  int32_t u = UCharCode(c);
  if constexpr (VY_HOST == 6) return u == '\'' || u == 0x91 || u == 0x92;
  else return u == '\'' || u == 0x2018 || u == 0x2019;
}

// "a?b": cuts the text at the "?" (within the size's first units) and
// gives what follows it; null when there is none.
const UChar* SplitMinValue(UChar* text) {
  UChar* mark = UStrFindChar(text, '?');
  // A "?" at unit 64 or later is not looked at, and the text then stays whole.
  if (!mark || mark - text >= kSizeTextMax) return nullptr;
  *mark = 0;
  // Points into the caller's buffer, just past the cut, and is good for as long as that buffer is.
  return mark + 1;
}

// "...'c": the character after a closing single quote, cut off the text;
// "." when the text has none.
char16_t SplitQuoteChar(UChar* text) {
  int32_t length = UStrLen(text);
  if (length < 2 || !IsSingleQuote(text[length - 2])) return u'.';
  char16_t c = (char16_t)HostUnitOf(text[length - 1]);
  // Cuts off the quote and the character together: "72'," leaves "72" and gives a comma.
  text[length - 2] = 0;
  return c;
}

// ---- tables --------------------------------------------------------------------------------

void ResetColumnSlot(ColumnSlot* slot) {
  // Holds the whole permitted range, with SIZEKIND_NONE to say that no size was given.
  slot->width = {Pt(4), Pt(3456), SIZEKIND_NONE};
  slot->align = {CELLALIGN_DEFAULT, 0, 0};
  slot->colon = {0, 0, SIZEKIND_NONE};
  slot->line = kLineNotGiven;
}

void StartTable(TagReaderState* state, int32_t variant) {
  // Comes first because it sets up the record that the next two lines add to.
  InitBoxSpec(state, ITEMCONTENT_TABLE, ITEMSHAPE_RECTANGLE, ITEMTAG_TABLE, variant);
  StartTextBoxFields(state);
  Rec(state)[ITEMREC_FLAGS2] |= 0x20;
  TableSpec& t = Table(state);
  // Clears the counts and flags. Fields where zero is a real value get their "not given" marks
  // right after.
  std::memset(&t, 0, sizeof t);
  for (LineSpec& line : t.lineSets) line = kLineNotGiven;
  // Every slot, not only the first: a slot a column list leaves alone must
  // not keep what an earlier table gave it.
  for (ColumnSlot& slot : t.slots) ResetColumnSlot(&slot);
  // A table without brackets has an explicit size of 0 here, while bracketClose stays zeroed.
  t.bracketOpen = {0, 0, SIZEKIND_VALUE};
}

void ParseTableLetters(TagReaderState* state) {
  TableSpec& t = Table(state);
  ItemSpec& spec = state->itemSpec;
  uint8_t* r = Rec(state);
  for (const UChar* p = state->token; *p; p++) {
    switch (Lower(*p)) {
      case 'b': r[ITEMREC_FLAGS] |= 0x10; break;
      case 'l': r[ITEMREC_FLAGS] |= 0x4; break;
      case 'k': spec.letterK = 1; break;
      case 'u': spec.letterU = 1; break;
      case 'c': t.flags |= TABLEFLAG_C; break;
      case 'm': t.flags |= TABLEFLAG_M; break;
      case 'r': t.flags |= TABLEFLAG_R; break;
      // Stops at the first unknown letter. The letters before it keep their effect.
      default: return Malformed(state);
    }
  }
}

void ParseTableWidths(TagReaderState* state, int16_t sub) {
  TableSpec& t = Table(state);
  // Widths past the cap are ignored without a problem.
  if (t.widthCount >= kTableWidthsMax) return;
  UChar text[kTagTokenSize];
  // The splitting below writes into the text, so it works on a copy and the token stays whole.
  UStrCopy(text, kTagTokenSize, state->token);
  // A limit is read from a lone width only: "200^400" gives width 200 and limit 400. In a list of
  // widths the "^" is not split off.
  if (sub < 0 && !SplitCaretSpec(state, text, &t.widthLimit, Pt(72), Pt(3456))) return;
  GrowSpec grow{0, 0};
  // Empty text reads as mode 0 and is not stored, so the widths after it move up one place.
  if (!ParseGrowSpec(state, text, &grow, Pt(4), Pt(3456)) || grow.mode == 0) return;
  t.widths[t.widthCount++] = grow;
}

void ParseTableHeight(TagReaderState* state, int16_t sub) {
  TableSpec& t = Table(state);
  // The first element is the table's own height; later ones belong to the box.
  if (sub > 0) return ParseBoxCommonArg(state, 3, sub);
  UChar text[kTagTokenSize];
  UStrCopy(text, kTagTokenSize, state->token);
  if (!SplitCaretSpec(state, text, &t.heightLimit, Pt(72), Pt(3456))) return;
  GrowSpec grow{0, 0};
  if (!ParseGrowSpec(state, text, &grow, Pt(2), Pt(3456)) || grow.mode == 0) return;
  t.height = grow;
  // CreateSpecTable takes the height only when this count is set.
  t.heightCount = 1;
}

void ParseColumnSpecs(TagReaderState* state, int16_t sub) {
  TableSpec& t = Table(state);
  // A lone description and the first of a list both go to slot 0. The flag or the count set at the
  // end tells them apart.
  int16_t k = sub < 0 ? 0 : sub;
  if (k >= kTableColumnsMax) return Malformed(state);
  ColumnSlot& slot = t.slots[k];
  if (!ParseSizeList(state, state->token, &slot.width, true, &slot.align, &slot.colon, &t.bracketOpen,
                     &t.bracketClose))
    return;
  // A lone description does not raise lastColumnSpecified, so by itself it gives a table of one
  // column.
  if (sub < 0) t.flags |= TABLEFLAG_ONE_COLUMN_SPEC;
  else t.lastColumnSpecified = k + 1;
}

// The line record an element of arguments 19 to 26 writes, by its form.
LineSpec* TableLineRecord(TagReaderState* state, int16_t sub) {
  TableSpec& t = Table(state);
  int32_t slot = -1;
  // A lone value goes to set 0. In a list, elements 0, 2 and 3 go to sets 1, 2 and 3, and the rest
  // are column lines: element 1 is slot 0, element 4 is slot 1, element 5 is slot 2.
  switch (sub) {
    case -1: return &t.lineSets[0];
    case 0: return &t.lineSets[1];
    case 1: slot = 0; break;
    case 2: return &t.lineSets[2];
    case 3: return &t.lineSets[3];
    default: slot = sub - 3;
  }
  if (slot >= kTableColumnsMax) return nullptr;
  // Slots passed over since the highest one used become "not given". Going from slot 0 to slot 3
  // resets 1 and 2.
  for (int32_t k = t.lastColumnLineSlot + 1; k < slot; k++) t.slots[k].line = kLineNotGiven;
  // Raised but not lowered: each argument walks the slots again, and a lower mark would wipe lines
  // that earlier arguments filled.
  if (slot > t.lastColumnLineSlot) t.lastColumnLineSlot = slot;
  return &t.slots[slot].line;
}

// Line fields: a table's (where "$" marks not given) or a row's.
void ParseLineField(TagReaderState* state, int16_t argument, LineSpec* line, bool dollarAllowed) {
  // In a row "$" has no special meaning and is read as a width, a name or a percentage like other
  // text.
  bool dollar = dollarAllowed && IsDollar(state->token);
  Fixed value = 0;
  int16_t id = 0;
  switch (argument) {
    case 19:
      // Both "h" and a width of 0 give a hairline.
      if (dollar) line->width = kLineWidthNotGiven;
      else if (TokenIs(state, 'h')) line->width = kLineHairline;
      else if (ReadPointsToken(state, &value, 0, Pt(720))) line->width = value == 0 ? kLineHairline : value;
      return;
    case 20:
      if (dollar) line->style = -1;
      else if (FindLineStyleByName(state->token, state->document, &id)) line->style = id;
      else SetTagProblem(state, TAGPROBLEM_NO_SUCH_LINE_STYLE);
      return;
    case 21:
    case 24: {
      int16_t* color = argument == 21 ? &line->color : &line->gapColor;
      if (dollar) *color = -1;
      else if (TokenIs(state, 'n')) *color = kColorNone;
      else if (FindColorByName(state->token, state->document, &id)) *color = id;
      else SetTagProblem(state, TAGPROBLEM_NO_SUCH_COLOR);
      return;
    }
    case 22:
    case 23:
    case 25:
    case 26: {
      Fixed* field = argument == 22 ? &line->percentA
                     : argument == 23 ? &line->percentB
                     : argument == 25 ? &line->gapPercentA
                                      : &line->gapPercentB;
      // Percentages run from 0 to 1, which leaves -1 free for "not given". A failed read keeps the
      // earlier value.
      if (dollar) *field = -1;
      else if (ReadPercentToken(state, &value, 0, kOne)) *field = value;
      return;
    }
  }
}

void ParseCellOrder(TagReaderState* state) {
  // The place in this list is the value stored: "TBLR" gives 2. Text that is not in it changes
  // nothing and reports nothing.
  static const char* const kOrders[] = {"LRTB", "RLTB", "TBLR", "TBRL"};
  for (int32_t k = 0; k < 4; k++)
    if (UStrCompareCStringNoCase(state->token, kOrders[k]) == 0) Table(state).cellOrder = k;
}

void ParseTableArg(TagReaderState* state, int16_t argument, int16_t sub) {
  ItemSpec& spec = state->itemSpec;
  int32_t whole = 0;
  switch (argument) {
    case 2: return ParseTableWidths(state, sub);
    case 3: return ParseTableHeight(state, sub);
    case 6: return sub <= 0 ? ParseTableLetters(state) : void();
    case 13:
    case 14:
      // Set before the value is read, so it tells that a background was asked for, not that its
      // colour was understood.
      Table(state).flags |= TABLEFLAG_BACKGROUND;
      return ParseBoxCommonArg(state, argument, sub);
    case 16:
      // Takes a lone value or the first of a list. Counts start at 1, so the 0 from StartTable
      // means none was given.
      if (sub <= 0 && ReadWholeToken(state, &whole, 1, kTableColumnsMax, false)) Table(state).columns = whole;
      return;
    case 17:
      if (sub <= 0 && ReadWholeToken(state, &whole, 1, kTableRowsMax, false)) Table(state).rows = whole;
      return;
    case 18: return ParseColumnSpecs(state, sub);
    case 27: return sub <= 0 ? ParseCellOrder(state) : void();
    case 28:
      if (sub <= 0) UStrCopy(spec.itemName, kItemNameUnits, state->token);
      return;
    case 29:
      // Anchored tables pass over a layer name without a problem.
      if (sub <= 0 && (spec.variant & ITEMVARIANT_UNANCHORED)) UStrCopy(spec.layerName, kItemNameUnits, state->token);
      return;
  }
  // Element forms past the column cap have no record, and their values are skipped.
  if (argument >= 19 && argument <= 26) {
    if (LineSpec* line = TableLineRecord(state, sub)) ParseLineField(state, argument, line, true);
    return;
  }
  // Numbers below 16 that were not handled above mean the same as in the other boxes.
  if (argument >= 0 && argument < 16) ParseBoxCommonArg(state, argument, sub);
}

// ---- rows ------------------------------------------------------------------------------------

void StartRow(TagReaderState* state) {
  RowSpec& row = Row(state);
  std::memset(&row, 0, sizeof row);
  row.height = {Pt(2), Pt(3456), SIZEKIND_NONE};
  // Zero could be a real colour, shade or opacity, so -1 marks a background that was not given.
  row.backgroundColor = -1;
  row.backgroundShade = row.backgroundOpacity = -1;
  ResetBlendRecord(row.blend);
  row.line = kLineNotGiven;
}

void ParseRowArg(TagReaderState* state, int16_t element, int16_t sub) {
  RowSpec& row = Row(state);
  // Tags before 7.0 have no elements 8 and 11.
  int16_t index = element;
  if (state->tagsVersion < kVersion7) {
    // Elements 0 to 7 keep their number, 8 becomes 9 and 9 becomes 10. The second step must see
    // the result of the first: 10 becomes 11 there and then 12, which is ignored below.
    if (index >= 8) index++;
    if (index >= 11) index++;
  }
  // Gives the colour, blend and shade parsers pointers into the row, so they write their results
  // straight to it.
  BackgroundTarget target{&row.backgroundColor, kColorNone, nullptr, 0, &row.backgroundShade,
                          &row.backgroundOpacity, row.blend, &row.blendGiven};
  switch (index) {
    case 0:
      // "n" leaves the kind at the 0 set by StartRow.
      if (TokenIs(state, 'h')) row.kind = 1;
      else if (TokenIs(state, 'f')) row.kind = 2;
      else if (!TokenIs(state, 'n')) Malformed(state);
      return;
    case 1:
      (void)ParseSizeSpec(state, state->token, &row.height, true, Pt(2), Pt(3456));  // the problem says what failed
      return;
    case 2: return ParseColorOrBlendArg(state, sub, target);
    case 3: return ParseShadeArg(state, sub, target);
  }
  // The line fields take lone values only, up to index 11.
  if (sub >= 0 || index > 11) return;
  static const int16_t kLineArgument[] = {19, 20, 21, 22, 23, 24, 25, 26};
  // Index 4 to 11 becomes argument 19 to 26, so index 9 is the gap colour, 24.
  ParseLineField(state, kLineArgument[index - 4], &row.line, false);
}

// ---- cells -----------------------------------------------------------------------------------

void StartCell(TagReaderState* state, bool text) {
  if (text) {
    InitBoxSpec(state, ITEMCONTENT_TEXT, ITEMSHAPE_RECTANGLE, ITEMTAG_TEXT_BOX, ITEMVARIANT_UNANCHORED);
    StartTextBoxFields(state);
  } else {
    InitBoxSpec(state, ITEMCONTENT_PICTURE, ITEMSHAPE_RECTANGLE, ITEMTAG_PICTURE_BOX, ITEMVARIANT_UNANCHORED);
    StartPictureBoxFields(state);
  }
  CellSpec& cell = Cell(state);
  // Clears the cell spec alone; the box record set up above is separate and keeps its values.
  std::memset(&cell, 0, sizeof cell);
  cell.flags = text ? CELLFLAG_TEXT : 0;
  cell.width = {Pt(4), Pt(3456), SIZEKIND_NONE};
  cell.height = {Pt(2), Pt(3456), SIZEKIND_NONE};
  // A cell covers at least itself, so the spans start at 1 and not at the cleared 0.
  cell.columnSpan = cell.rowSpan = 1;
  int32_t depth = state->tableDepth;
  // The depth is checked before it is used as an index. Outside the levels the cell counts as not
  // anchored.
  state->itemSpec.anchored =
      depth >= 0 && depth < kTableLevels && (state->tableLevels[depth] & TABLELEVEL_ANCHORED) ? 1 : 0;
}

void ParseCellLetters(TagReaderState* state, bool text) {
  CellSpec& cell = Cell(state);
  uint8_t* r = Rec(state);
  for (const UChar* p = state->token; *p; p++) {
    switch (Lower(*p)) {
      case 'a':
        // "a" and "w" belong to text cells and "p" to picture cells. In the other kind they end
        // the reading as malformed, while "g" is accepted in a picture cell and has no effect.
        if (!text) return Malformed(state);
        // The set and cleared bits are opposites, so one is removed as the other is added.
        RecPutU16(r, ITEMREC_TEXT_FLAGS,
                  (uint16_t)((RecGetU16(r, ITEMREC_TEXT_FLAGS) & ~TEXTFLAG_A_CLEARED) | TEXTFLAG_A_SET));
        break;
      case 'g':
        if (text) cell.flags |= CELLFLAG_G;
        break;
      case 'h': r[ITEMREC_ANCHOR_FLAGS] |= 0x80; break;
      case 'p':
        if (text) return Malformed(state);
        r[ITEMREC_PICTURE_FLAGS] |= 0x4;
        break;
      case 'v': r[ITEMREC_FLAGS2] |= 0x1; break;
      case 'w':
        if (!text) return Malformed(state);
        cell.flags |= CELLFLAG_W;
        break;
      default: return Malformed(state);
    }
  }
}

void ParseCellCommonArgs(TagReaderState* state, int16_t element, int16_t sub, bool text) {
  CellSpec& cell = Cell(state);
  int32_t whole = 0;
  switch (element) {
    case 0:
      // No records are passed for ":" and "]", so these parts are refused in a cell. A bracket
      // size of 0, as in "72[0", sets the same flag as the letter "g".
      if (ParseSizeList(state, state->token, &cell.width, false, &cell.align, nullptr, &cell.bracket, nullptr) &&
          cell.bracket.kind == SIZEKIND_VALUE && cell.bracket.value == 0)
        cell.flags |= CELLFLAG_G;
      return;
    case 1:
      (void)ParseSizeSpec(state, state->token, &cell.height, false, Pt(2), Pt(3456));  // the problem says what failed
      return;
    case 2:
      // Read as 32 bits and limited to the column maximum before it is narrowed.
      if (ReadWholeToken(state, &whole, 1, kTableColumnsMax, false)) cell.columnSpan = (int16_t)whole;
      return;
    case 3:
      if (ReadWholeToken(state, &whole, 1, kTableRowsMax, false)) cell.rowSpan = (int16_t)whole;
      return;
    case 4: return ParseCellLetters(state, text);
    case 5:
    case 6:
      cell.flags |= CELLFLAG_BACKGROUND;
      return ParseBoxCommonArg(state, element == 5 ? 13 : 14, sub);
  }
}

void ParseCellArgs(TagReaderState* state, int16_t element, int16_t sub, bool text) {
  // The list codes are handled first, so the comparisons further down see real element numbers.
  switch (element) {
    case TAGLIST_START: return StartCell(state, text);
    case TAGLIST_NONE: return;
    // A value without parentheses is read as the cell's width.
    case TAGLIST_BARE: return ParseCellCommonArgs(state, 0, -1, text);
    case TAGLIST_END:
      if (text) MarkInsetsDiffer(Rec(state));
      // Copied out of the spec at the end of the list, when the box's values are complete.
      state->itemAnchored = state->itemSpec.anchored;
      state->itemContentKind = Rec(state)[ITEMREC_CONTENT];
      return;
  }
  if (element <= 6) {
    // Background elements 5 and 6 may be lists of their own. For the others, values after the
    // first are dropped.
    if (sub > 0 && element != 5 && element != 6) return;
    return ParseCellCommonArgs(state, element, sub, text);
  }
  Fixed value = 0;
  if (text) {
    if (element == 7 && sub <= 0 && ReadDegreesToken(state, &value, Pt(-360), Pt(360)))
      RecPutI32(Rec(state), ITEMREC_TEXT_ANGLE, value);
    else if (element == 8 && sub <= 0 && ReadDegreesToken(state, &value, Pt(-75), Pt(75)))
      RecPutI32(Rec(state), ITEMREC_TEXT_SKEW, value);
    else if (element >= 9 && element <= 15)
      ParseTextBoxArg(state, (int16_t)(element + 9), sub);
    return;
  }
  // Elements 7 to 17 are picture box arguments 16 to 26.
  if (element <= 17) ParsePictureBoxArg(state, (int16_t)(element + 9), sub);
}

}  // namespace

// ---- the forms ---------------------------------------------------------------------------------

bool ParseSizeSpec(TagReaderState* state, const UChar* text, SizeSpec* record, bool starAllowed, Fixed minimum,
                   Fixed maximum) {
  *record = {minimum, maximum, SIZEKIND_NONE};
  int32_t length = UStrLen(text);
  // Empty text is no error: the record keeps the full range and SIZEKIND_NONE.
  if (length == 0) return true;
  UChar head[kTagTokenSize];
  UStrCopy(head, kTagTokenSize, text);
  if (const UChar* highText = SplitMinValue(head)) {
    Fixed high = 0, low = 0;
    // The upper value is read first because it limits the lower one: "10?200" gives 10 and 200,
    // and "300?200" is refused. The lower value may go below the minimum, down to 0.
    if (!ReadNumberText(state, highText, &high, 0, minimum, maximum)) return false;
    if (!ReadNumberText(state, head, &low, 0, 0, high)) return false;
    *record = {low, high, SIZEKIND_RANGE};
    return true;
  }
  // "25*" is a share of 25. It is stored in the second field, with the minimum in the first.
  if (starAllowed && head[length - 1] == UTEXT('*')) {
    head[length - 1] = 0;
    Fixed share = 0;
    if (!ReadNumberText(state, head, &share, NUMARG_PLAIN, kOne / 100, 5000 * kOne)) return false;
    *record = {minimum, share, SIZEKIND_SHARE};
    return true;
  }
  Fixed value = 0;
  // On failure the record still holds SIZEKIND_NONE from the top, not a half-read size.
  if (!ReadNumberText(state, head, &value, 0, minimum, maximum)) return false;
  *record = {value, maximum, SIZEKIND_VALUE};
  return true;
}

bool ParseGrowSpec(TagReaderState* state, const UChar* text, GrowSpec* record, Fixed minimum, Fixed maximum) {
  // Leaves the record alone, so callers start it with mode 0 to recognise an empty text.
  if (!text[0]) return true;
  int32_t first = Lower(text[0]);
  static const char kModes[] = "cbps";
  // The letter's place plus 2 is the mode: "c" is 2, "b" 3, "p" 4 and "s" 5. Mode 1 is a plain
  // measure. Codes above ASCII are kept away from strchr.
  const char* at = first < 0x80 ? std::strchr(kModes, (int)first) : nullptr;
  if (at && *at) {
    // A letter by itself has the factor 1, so "c" gives mode 2 and factor 1.
    Fixed factor = kOne;
    if (text[1] && !ReadNumberText(state, text + 1, &factor, NUMARG_PERCENT, kOne / 100, 8 * kOne)) return false;
    *record = {(int32_t)(at - kModes) + 2, factor};
    return true;
  }
  Fixed value = 0;
  if (!ReadNumberText(state, text, &value, 0, minimum, maximum)) return false;
  *record = {1, value};
  return true;
}

bool SplitCaretSpec(TagReaderState* state, UChar* text, GrowSpec* record, Fixed minimum, Fixed maximum) {
  UChar* caret = UStrFindChar(text, '^');
  // Without a "^" this succeeds and leaves the record as it was.
  if (!caret || caret - text >= kSizeTextMax) return true;
  *caret = 0;
  // "200^" with nothing after the mark sets the limit to the maximum. The caller's text is already
  // cut to "200".
  if (!caret[1]) {
    *record = {1, maximum};
    return true;
  }
  return ParseGrowSpec(state, caret + 1, record, minimum, maximum);
}

bool ParseCellTabSpec(TagReaderState* state, const UChar* text, CellAlignSpec* record) {
  UChar part[kTagTokenSize];
  UStrCopy(part, kTagTokenSize, text);
  // Must run first, as it cuts the quote part off: "r'," becomes "r", and the length below is that
  // of the rest.
  char16_t alignChar = SplitQuoteChar(part);
  int32_t length = UStrLen(part);
  if (IsDollar(part)) {
    *record = {CELLALIGN_DEFAULT, 0, 0};
    return true;
  }
  // With no text left, as after "',", the alignment is centre.
  int32_t first = length ? Lower(part[0]) : 'c';
  if (first == 'l' || first == 'r' || first == 'c') {
    *record = {first == 'l' ? CELLALIGN_LEFT : first == 'r' ? CELLALIGN_RIGHT : CELLALIGN_CENTRE, alignChar, 0};
    return true;
  }
  if (first == 'a') {
    // The offset is 6 points for "a" and "a$"; "a12" makes it 12.
    Fixed offset = Pt(6);
    if (part[1] && !IsDollar(part + 1) && !ReadNumberText(state, part + 1, &offset, 0, 0, Pt(3456))) return false;
    *record = {CELLALIGN_ON_CHAR, 0, offset};
    return true;
  }
  Fixed value = 0;
  // The text can't be empty here, since that case became centre above, so the last unit exists.
  if (part[length - 1] == UTEXT('%')) {
    part[length - 1] = 0;
    if (!ReadNumberText(state, part, &value, NUMARG_PERCENT, kOne / 100, kOne)) return false;
    *record = {CELLALIGN_PERCENT, alignChar, value};
    return true;
  }
  if (!ReadNumberText(state, part, &value, 0, Pt(72), Pt(3456))) return false;
  *record = {CELLALIGN_POSITION, alignChar, value};
  return true;
}

bool ParseSizeList(TagReaderState* state, const UChar* text, SizeSpec* main, bool starAllowed, CellAlignSpec* align,
                   SizeSpec* colon, SizeSpec* open, SizeSpec* close) {
  // Open and close are left as they were: a table's columns share one pair, and a later column
  // without brackets must not clear what an earlier one gave.
  if (align) align->kind = CELLALIGN_DEFAULT;
  if (colon) *colon = {0, 0, SIZEKIND_NONE};
  int32_t length = UStrLen(text);
  // Fewer than 64 units means at most 63 separators and so 64 parts, each short enough for its row
  // with the terminator. The arrays below depend on this.
  if (length >= kSizeTextMax) {
    SetTagProblem(state, TAGPROBLEM_SUB_ELEMENT_TOO_LONG);
    return false;
  }
  // Parts: the separator that opens each ('|', ':', '[', ']', or 'B' for
  // "[]" and "][" together) and its units.
  UChar parts[kSizeTextMax][kSizeTextMax];
  char kinds[kSizeTextMax];
  int32_t count = 0, n = 0;
  kinds[0] = 0;
  for (int32_t k = 0; k < length; k++) {
    UChar c = text[k];
    // A separator right after a single quote is an align character, not a new part: in "100|l':"
    // the colon stays with "l'".
    bool separator = (c == UTEXT('|') || c == UTEXT(':') || c == UTEXT('[') || c == UTEXT(']')) &&
                     !(n > 0 && IsSingleQuote(parts[count][n - 1]));
    if (!separator) {
      parts[count][n++] = c;
      continue;
    }
    char kind = (char)UCharCode(c);
    // Looking one unit ahead is in bounds, since the last unit is followed by the terminator. The
    // extra step skips the second bracket.
    if ((c == UTEXT('[') && text[k + 1] == UTEXT(']')) || (c == UTEXT(']') && text[k + 1] == UTEXT('['))) {
      kind = 'B';
      k++;
    }
    parts[count][n] = 0;
    count++;
    n = 0;
    kinds[count] = kind;
  }
  parts[count][n] = 0;
  count++;
  // The text before the first separator is the main size. "100|r[]5" has the parts "100", "r" with
  // kind "|" and "5" with kind "B".
  if (!ParseSizeSpec(state, parts[0], main, starAllowed, Pt(4), Pt(3456))) return false;
  for (int32_t k = 1; k < count; k++) {
    bool ok = true;
    switch (kinds[k]) {
      case '|':
        // A part for which the caller gave no record is refused, not skipped.
        ok = align ? ParseCellTabSpec(state, parts[k], align) : false;
        break;
      case ':':
        ok = colon ? ParseSizeSpec(state, parts[k], colon, true, 0, Pt(3456)) : false;
        break;
      case '[':
        ok = open ? ParseSizeSpec(state, parts[k], open, true, 0, Pt(3456)) : false;
        break;
      case ']':
        ok = close ? ParseSizeSpec(state, parts[k], close, true, 0, Pt(3456)) : false;
        break;
      default:
        ok = open && close && ParseSizeSpec(state, parts[k], open, true, 0, Pt(3456));
        // One size after "[]" or "][" counts for both brackets.
        if (ok) *close = *open;
        break;
    }
    if (!ok) {
      // A part that failed to read may have set a more exact problem, which is kept. Sizes read
      // before the failure stay in their records.
      if (state->problem == TAGPROBLEM_NONE) Malformed(state);
      return false;
    }
  }
  return true;
}

// ---- handlers ------------------------------------------------------------------------------------

int16_t MapTableArgIndex(int32_t variant, int16_t element, Fixed tagsVersion) {
  // Places in these lists are element numbers and the values are argument numbers. Anchored tables
  // have no arguments 0, 1, 4 and 8, so their first element is 2.
  static const int16_t kAnchored[] = {2, 3, 16, 17, 18, 6, 7, 9, 10, 11, 12, 13, 14, 15};
  static const int16_t kUnanchored[] = {0, 1, 2, 3, 16, 17, 18, 4, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  bool unanchored = variant & ITEMVARIANT_UNANCHORED;
  const int16_t* head = unanchored ? kUnanchored : kAnchored;
  int16_t headLength = unanchored ? 17 : 14;
  if (element < 0) return -1;
  if (element < headLength) return head[element];
  // After the head both forms run on from 19: in an unanchored table element 17 is argument 19 and
  // element 27 is 29, the last.
  int32_t argument = 19 + (element - headLength);
  if (tagsVersion < kVersion7) {
    // Skips 22 and 25 for older tags. A count of 22 becomes 23, while 24 becomes 25 and then 26,
    // so the second test must see the shifted number.
    if (argument >= 22) argument++;
    if (argument >= 25) argument++;
  }
  return argument > 29 ? (int16_t)-1 : (int16_t)argument;
}

void ParseTableArgs(TagReaderState* state, int16_t element, int16_t sub, int32_t variant) {
  switch (element) {
    case TAGLIST_START: return StartTable(state, variant);
    case TAGLIST_NONE: return;
    case TAGLIST_BARE: return Malformed(state);
    case TAGLIST_END:
      // Done at the end, when the list's own position is already in the record.
      AddFollowingOffset(state);
      state->itemAnchored = state->itemSpec.anchored;
      state->itemContentKind = ITEMCONTENT_TABLE;
      return;
  }
  int16_t argument = MapTableArgIndex(variant, element, state->tagsVersion);
  // Elements beyond the last argument are dropped without a problem.
  if (argument >= 0) ParseTableArg(state, argument, sub);
}

void ParseRowArgs(TagReaderState* state, int16_t element, int16_t sub) {
  switch (element) {
    case TAGLIST_START: return StartRow(state);
    case TAGLIST_NONE:
    case TAGLIST_END: return;
    case TAGLIST_BARE: return Malformed(state);
  }
  ParseRowArg(state, element, sub);
}

void ParseTextCellArgs(TagReaderState* state, int16_t element, int16_t sub) { ParseCellArgs(state, element, sub, true); }

void ParsePictureCellArgs(TagReaderState* state, int16_t element, int16_t sub) {
  ParseCellArgs(state, element, sub, false);
}

void ParseTableFamilyArgs(TagReaderState* state, int16_t element, int16_t sub, int32_t user1, int32_t user2) {
  // user1 picks the parser, and user2 is passed on for tables alone, as their variant.
  switch (user1) {
    case 0: return ParseTableArgs(state, element, sub, user2);
    case 1: return ParseRowArgs(state, element, sub);
    case 2: return ParseTextCellArgs(state, element, sub);
    default: return ParsePictureCellArgs(state, element, sub);
  }
}

// ---- creation ---------------------------------------------------------------------------------------

OSErr CreateSpecTable(TagReaderState* state, const ItemPlacement& placement, HostItem* outTable) {
  TableSpec& t = state->tableSpec;
  // The count given in the tag wins, then the last column described, then 1.
  int32_t columns = t.columns > 0 ? t.columns : t.lastColumnSpecified > 0 ? t.lastColumnSpecified : 1;
  int32_t rows = t.rows > 0 ? t.rows : 1;
  // The box takes the measured width and height; the other grow modes are
  // the host's table layout to carry out.
  uint8_t record[kMaxBoxRecordSize];
  // The size is worked out on a copy, so the parsed spec stays as the tag gave it.
  std::memcpy(record, state->itemSpec.record, sizeof record);
  Fixed top = RecGetI32(record, ITEMREC_TOP), left = RecGetI32(record, ITEMREC_LEFT);
  // Mode 1 is a plain measure, so the right edge is left plus width. The sum is made in 64 bits
  // and capped, as it could pass the 32-bit range.
  if (t.widthCount > 0 && t.widths[0].mode == 1)
    RecPutI32(record, ITEMREC_RIGHT, (Fixed)std::min<int64_t>((int64_t)left + t.widths[0].value, INT32_MAX));
  if (t.heightCount > 0 && t.height.mode == 1)
    RecPutI32(record, ITEMREC_BOTTOM, (Fixed)std::min<int64_t>((int64_t)top + t.height.value, INT32_MAX));
  return CreateItemFromRecord(state, record, placement, state->itemSpec.anchored != 0, rows, columns, nullptr,
                              outTable);
}

OSErr ApplyTextCellSpec(TagReaderState* state, HostItem cell) {
  // The spec in the state must be that of a text cell, and the item must be both a table cell and
  // a text box. Otherwise the host record is not touched.
  if (!(state->cellSpec.flags & CELLFLAG_TEXT) || !HostIsTableCell(cell) || !HostIsTextBox(cell)) return kParamErr;
  uint8_t* record = HostGetBoxRecord(nullptr, cell, 0);
  if (!record) return kParamErr;
  const uint8_t* spec = state->itemSpec.record;
  // Insets and vertical alignment are all that is carried over; the rest of the host's record goes
  // back unchanged.
  static const int kFields32[] = {ITEMREC_INSET_TOP, ITEMREC_INSET_LEFT, ITEMREC_INSET_RIGHT, ITEMREC_INSET_BOTTOM};
  for (int offset : kFields32) RecPutI32(record, offset, RecGetI32(spec, offset));
  record[ITEMREC_VERTICAL_ALIGN] = spec[ITEMREC_VERTICAL_ALIGN];
  // The result is kept so that the record can be freed whether or not the host accepted it.
  OSErr err = HostSetBoxRecord(record, cell, 0, 0);
  HostFreeBoxRecord(record, 0);
  return err;
}
