// Style-sheet prefixes: paragraph style applications and the definition
// lines (paragraph and character styles, the C and H lines, the "[S" form
// with its based-on, next, character and character based-on fields).
#include "tags/style_sheet_prefix.h"

#include <cstring>

#include "support/document_helpers.h"
#include "support/host_interface.h"
#include "support/host_strings.h"
#include "support/record.h"
#include "tags/tag_arguments.h"
#include "tags/tag_input.h"
#include "tags/tag_names.h"

namespace {

// Reads the name after an "@" and either applies that paragraph style or opens a definition line.
// ParseStyleSheetPrefix picks the way by the character that ends the name. A definition starts
// from a copy of an existing style record in paraStyleDef or charStyleDef, gets its ids and name,
// and sets definitionMode. An application goes to ApplyParaStyle at once when the name is known;
// an unknown name is posted as an event and applied in FinishParaStyleEvent. The state owns the
// tab list handles in paraStyleDef, paraStyle and tabs, so each is freed before it is replaced.
constexpr Fixed kVersion2 = 2 * 0x10000;
// Counted in units without the terminator.
constexpr int32_t kStyleNameMax = 63;

// Decides whether "=" may end a name. After any other character, as in "x@a=b:y", the name is
// "a=b".
bool AtLineStart(const TagReaderState* state) {
  int32_t p = state->previousChar;
  return p == 7 || p == 11 || p == 12 || p == 13;
}

// The name in the token, cut to the style-sheet name's length.
void TakeStyleName(TagReaderState* state, UChar* name) {
  // The name needs its own copy, as the fields of "[S" are read into the same token. The buffer
  // must hold kTagTokenSize units.
  UStrCopy(name, kTagTokenSize, state->token);
  if (UStrLen(name) > kStyleNameMax) {
    // A name of 70 units keeps its first 63 and goes on being used; the problem is a report, not a
    // stop.
    name[kStyleNameMax] = 0;
    SetTagProblem(state, TAGPROBLEM_STYLE_NAME_TOO_LONG);
  }
}

bool NextIsQuote(TagReaderState* state) {
  int32_t c = GetInputChar(state);
  // At the end of the input nothing was read, so nothing is put back.
  if (c >= 0) UngetInputChar(state);
  if (c == '"') return true;
  if constexpr (VY_HOST != 6) return c == 0x201C || c == 0x201D;
  return false;
}

void SetParaDef(TagReaderState* state, const ParaStyleRecord& record) {
  // The old record's tab list handle would be lost by the assignment. The handle in the new record
  // belongs to the state from here on.
  FreeHeldHandle(state->paraStyleDef.bytes + kParaStyleTabListOffset);
  state->paraStyleDef = record;
}

// The paragraph record being defined becomes the document's first paragraph
// style sheet (unchanged when the document has none).
void ParaDefFromFirst(TagReaderState* state) {
  ParaStyleRecord record;
  if (GetParaStyleByIndex(record.bytes, 0, state->document)) SetParaDef(state, record);
}

void CharDefFromFirst(TagReaderState* state) {
  CharStyleRecord record;
  if (GetCharStyleByIndex(record.bytes, 0, state->document)) state->charStyleDef = record;
}

// Last step of each bracket form. The mode is set before it, so "[C" without its bracket reports a
// problem and still opens the definition.
void MissingBracket(TagReaderState* state) {
  if (TakeInputChar(state, ']')) return;
  SetTagProblem(state, TAGPROBLEM_MALFORMED_DEFINITION);
}

// A quoted field of "[S"; false (problem set) when it cannot be read.
bool ReadField(TagReaderState* state, int16_t position) {
  // Set before the read, so it already tells which field, 1 to 4, a problem belongs to.
  state->subPosition = position;
  if (ReadStringArg(state, nullptr)) return true;
  SetTagProblem(state, TAGPROBLEM_MALFORMED_DEFINITION);
  return false;
}

void DefineWithFields(TagReaderState* state, const UChar* name) {
  SetTagName(state, "@...=[S]");
  // This stays valid across SetParaDef, which copies a record into the same storage.
  uint8_t* def = state->paraStyleDef.bytes;
  if (NextIsQuote(state)) {
    if (!ReadField(state, 1)) return;
    if (state->token[0]) {
      ParaStyleRecord record;
      int32_t id = 0;
      if (FindParaStyleByName(record.bytes, state->token, state->document, &id)) {
        SetParaDef(state, record);
        // Must follow the copy, which brings along the based-on id of the found style itself.
        RecPutI32(def, kStyleBasedOnOffset, id);
      } else {
        SetTagProblem(state, TAGPROBLEM_NO_SUCH_BASED_ON);
        ParaDefFromFirst(state);
        RecPutI32(def, kStyleBasedOnOffset, 0);
      }
    } else {
      ParaDefFromFirst(state);
      RecPutI32(def, kStyleBasedOnOffset, 0);
    }
  } else {
    // Without a first field, as in "[S]", the record keeps the based-on id of the style it was
    // copied from.
    ParaDefFromFirst(state);
  }
  CharStyleRecord own;
  // The base's character style is written out into the record while its id is still there; below,
  // the id is replaced by -2.
  if (GetCharStyleById(own.bytes, (int16_t)RecGetI32(def, kParaStyleCharStyleOffset), state->document))
    std::memcpy(def + kParaStyleCharAttrsOffset, own.bytes + kCharStyleCharAttrsOffset, kCharAttributesSize);
  // The next style stays -1 when the field is missing, names no known style or repeats the style's
  // own name in any case.
  RecPutI32(def, kStyleNextOffset, -1);
  RecPutI32(def, kParaStyleCharStyleOffset, -2);
  // The copied record still carries the name of its base until this call.
  SetStyleSheetUName(def, name);
  state->definitionMode = TAGDEF_PARA_STYLE;

  if (TakeInputChar(state, ',')) {
    if (!ReadField(state, 2)) return;
    if (!state->token[0]) {
      RecPutI32(def, kStyleNextOffset, 0);
    } else if (UStrCompareNoCase(state->token, name) != 0) {
      int32_t id = 0;
      if (FindParaStyleByName(nullptr, state->token, state->document, &id)) RecPutI32(def, kStyleNextOffset, id);
      else SetTagProblem(state, TAGPROBLEM_NO_SUCH_NEXT_STYLE);
    }
    // Tags before version 2 end after the second field. A further comma is then left for
    // MissingBracket, which reports it.
    if (state->tagsVersion >= kVersion2 && TakeInputChar(state, ',')) {
      if (!ReadField(state, 3)) return;
      int32_t id = 0;
      if (FindCharStyleByName(nullptr, state->token, state->document, &id))
        RecPutI32(def, kParaStyleCharStyleOffset, id);
      else if (state->token[0])
        SetTagProblem(state, TAGPROBLEM_NO_SUCH_STYLE);
      if (TakeInputChar(state, ',')) {
        if (!ReadField(state, 4)) return;
        CharStyleRecord record;
        if (FindCharStyleByName(record.bytes, state->token, state->document, &id)) {
          state->charStyleDef = record;
          // Written after the copy, which would otherwise put the base's own based-on id here.
          RecPutI32(state->charStyleDef.bytes, kStyleBasedOnOffset, id);
        } else {
          SetTagProblem(state, TAGPROBLEM_NO_SUCH_STYLE);
        }
        SetStyleSheetUName(state->charStyleDef.bytes, name);
        // A fourth field turns the line into a character style definition. The paragraph record
        // filled so far stays as it is.
        state->definitionMode = TAGDEF_CHAR_STYLE;
      }
    }
  }
  MissingBracket(state);
}

void DefinitionLine(TagReaderState* state) {
  SetTagName(state, "@...=");
  UChar name[kTagTokenSize];
  TakeStyleName(state, name);
  int32_t c = GetInputChar(state);
  if (c != '[') {
    if (c >= 0) UngetInputChar(state);
    // A plain "@name=" defines a paragraph style before version 2 and a character style from then
    // on.
    if (state->tagsVersion < kVersion2) {
      ParaDefFromFirst(state);
      uint8_t* def = state->paraStyleDef.bytes;
      RecPutI32(def, kStyleBasedOnOffset, 0);
      RecPutI32(def, kStyleNextOffset, 0);
      SetStyleSheetUName(def, name);
      // Has to come before the copy below, which takes the character attributes from charStyleDef.
      CharDefFromFirst(state);
      std::memcpy(def + kParaStyleCharAttrsOffset, state->charStyleDef.bytes + kCharStyleCharAttrsOffset,
                  kCharAttributesSize);
      RecPutI32(def, kParaStyleCharStyleOffset, -2);
      state->definitionMode = TAGDEF_PARA_STYLE;
    } else {
      CharDefFromFirst(state);
      RecPutI32(state->charStyleDef.bytes, kStyleBasedOnOffset, 0);
      RecPutI32(state->charStyleDef.bytes, kStyleNextOffset, 0);
      SetStyleSheetUName(state->charStyleDef.bytes, name);
      state->definitionMode = TAGDEF_CHAR_STYLE;
    }
    return;
  }
  int32_t kind = GetInputChar(state);
  if (kind == 'C' || kind == 'c' || kind == 'H' || kind == 'h') {
    state->definitionMode = (kind == 'C' || kind == 'c') ? TAGDEF_C : TAGDEF_H;
    return MissingBracket(state);
  }
  if (kind == 'S' || kind == 's') return DefineWithFields(state, name);
  // Put back so that the bracket check sees it: in "[]" the "]" was read as the kind and is taken
  // there. No mode is set, so no definition opens.
  if (kind >= 0) UngetInputChar(state);
  SetTagProblem(state, TAGPROBLEM_MALFORMED_DEFINITION);
  MissingBracket(state);
}

void Application(TagReaderState* state) {
  SetTagName(state, "@...:");
  UChar name[kTagTokenSize];
  // The lookup gets the name at full length; it is cut further down, when no style has it.
  UStrCopy(name, kTagTokenSize, state->token);
  int32_t id = 0;
  // "@:" stands for id 0 and "@$:" for id 1, both without a lookup.
  if (!name[0]) id = 0;
  else if (UStrCompare(name, UTEXT("$")) == 0) id = 1;
  else if (!FindParaStyleByName(nullptr, name, state->document, &id)) {
    TakeStyleName(state, name);
    // The event finds the name in the definition record. Nothing is applied yet: the style in
    // force stays until FinishParaStyleEvent.
    SetStyleSheetUName(state->paraStyleDef.bytes, name);
    (void)PostTagEvent(state, TAGEVENT_PARA_STYLE);  // a plain kind: always posted
    return;
  }
  ApplyParaStyle(state, id);
}

}  // namespace

void ApplyParaStyle(TagReaderState* state, int32_t id) {
  FreeHeldHandle(state->paraStyle.bytes + kParaStyleTabListOffset);
  FreeHeldHandle(state->tabs.bytes);
  // Clears the freed handle too. When no style is found below, this is what leaves an empty tab
  // list.
  std::memset(state->tabs.bytes, 0, kTabListSize);
  ParaStyleRecord record;
  state->paraStyleId = id;
  if (GetParaStyleById(record.bytes, (int16_t)id, state->document)) {
    state->paraStyle = record;  // its tab handle is the state's copy
    state->charStyleId = RecGetI32(record.bytes, kParaStyleCharStyleOffset);
    CharStyleRecord chars;
    // A character style that is found supplies the attributes. Otherwise those in the paragraph
    // record are used and also put into charStyle, so both agree.
    if (GetCharStyleById(chars.bytes, (int16_t)state->charStyleId, state->document)) {
      state->charStyle = chars;
      std::memcpy(state->paraStyleCharAttrs.bytes, chars.bytes + kCharStyleCharAttrsOffset, kCharAttributesSize);
    } else {
      std::memcpy(state->paraStyleCharAttrs.bytes, record.bytes + kParaStyleCharAttrsOffset, kCharAttributesSize);
      std::memcpy(state->charStyle.bytes + kCharStyleCharAttrsOffset, state->paraStyleCharAttrs.bytes,
                  kCharAttributesSize);
    }
    state->charAttrs = state->paraStyleCharAttrs;
    std::memcpy(state->paraAttrs.bytes, record.bytes + kParaStyleParaAttrsOffset, kParaAttributesSize);
    std::memcpy(state->tabs.bytes, record.bytes + kParaStyleTabListOffset, kTabListSize);
    HostHandle held = RecGetU32(state->tabs.bytes, kTabListHandleOffset);
    // The copied list still shares its handle with paraStyle. Each of the two is freed at the next
    // call, so tabs needs a handle of its own.
    RecPutU32(state->tabs.bytes, kTabListHandleOffset, held ? HostDuplicateHandle(held) : 0);
  } else {
    // The fallback replaces the style records alone: paraAttrs and most of charAttrs keep their
    // values, and paraStyleId keeps the id that was asked for.
    if (GetParaStyleByIndex(record.bytes, 0, state->document)) state->paraStyle = record;
    CharStyleRecord chars;
    if (GetCharStyleByIndex(chars.bytes, 0, state->document)) state->charStyle = chars;
    state->charStyleId = 0;
  }
  RecPutI32(state->charAttrs.bytes, kCharPageNumberOffset, 0);
}

int16_t ParseStyleSheetPrefix(TagReaderState* state) {
  state->scanState = TAGSCAN_TEXT;
  bool tooLong = false;
  // At the start of a line "@", "<" and ">" may be part of a name. Elsewhere they end it and the
  // prefix is declined, so "x@y<B>z" keeps "@y" as text and "<B>" as a tag.
  int32_t end = ReadTextUntil(state, &tooLong, AtLineStart(state) ? ":=\r" : ":\r@<>");
  if (end == ':') {
    Application(state);
    return 1;
  }
  if (end == '=') {
    DefinitionLine(state);
    return 1;
  }
  return 0;
}

void FinishParaStyleEvent(TagReaderState* state) {
  UChar name[kStyleNameUnits];
  GetStyleSheetUName(state->paraStyleDef.bytes, name);
  int32_t id = 0;
  // A name that is still unknown gives id 0, as "@:" does.
  if (!FindParaStyleByName(nullptr, name, state->document, &id)) id = 0;
  ApplyParaStyle(state, id);
}
