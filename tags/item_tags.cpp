// The object tags' list handlers. Texts are copied into the state's fixed
// fields bounded by each field's room; numbers are checked as each element
// allows (clamped or refused).
//   Index record (the host's entry as the writer reads it back): 0 story,
//   4 position, then texts 1 to 5 (u16 length and 256 units each), i16
//   character style, i8 scope kind, i16 scope value, text 6.
//   Feature buffer: 2 x n 32-bit tags, the listed ones then the base ones.
#include "tags/item_tags.h"

#include <cassert>
#include <cstring>

#include "support/host_interface.h"
#include "support/record.h"
#include "tags/tag_input.h"
#include "tags/tag_names.h"
#include "tags/tag_writer.h"

namespace {

// 1.0 in 16.16 fixed point, so 648 * kOne still fits in 32 bits.
constexpr Fixed kOne = 0x10000;
// The index record is filled here and read back with the writer's layout, so a size change on one
// side alone must stop the build.
static_assert(kTagIndexRecordSize == kWriterIndexEntrySize);

// Shared by handlers that need a parenthesised list. TAGLIST_END passes through silently, because
// those handlers have nothing left to do at the end.
void MalformedUnlessList(TagReaderState* state, int16_t element) {
  if (element == TAGLIST_NONE || element == TAGLIST_BARE) SetTagProblemOnce(state, TAGPROBLEM_MALFORMED_TAG);
}

// List events are negative and real elements count from 0, so this test must come before element
// is used as a position.
bool IsListEvent(int16_t element) { return element < 0; }

// The token into a fixed text field of capacity units (terminator
// included); false, nothing copied, when it does not fit.
bool CopyToken(const TagReaderState* state, UChar* out, int32_t capacity) {
  // The length excludes the terminator, so a field of capacity 64 takes at most 63 units. The copy
  // then adds one unit for the terminator.
  int32_t length = UStrLen(state->token);
  if (length >= capacity) return false;
  std::memcpy(out, state->token, (size_t)(length + 1) * sizeof(UChar));
  return true;
}

}  // namespace

// ---- groups, first baseline, tags switch ------------------------------------------------

void ParseNumberListArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t, int32_t) {
  // The list restarts with each tag, so "&g()" leaves an empty group list instead of the previous
  // tag's numbers.
  if (element == TAGLIST_START) {
    state->groupCount = 0;
    return;
  }
  if (IsListEvent(element)) return MalformedUnlessList(state, element);
  if (subElement >= 0) return;
  // Each accepted element appends one entry, so element and groupCount advance together and this
  // check keeps the append below inside groupList.
  if (element >= kTagGroupMax) return SetTagProblemOnce(state, TAGPROBLEM_MALFORMED_TAG);
  int16_t value = 0;
  // Without NUMARG_STRICT a number outside the range is clamped: 30000 is stored as 10000. A token
  // that is no number still takes a place in the list, while the problem stays recorded.
  if (!ReadIntToken(state, &value, 0, 0, 0, 10000)) value = 0;  // a malformed number counts as 0
  state->groupList[state->groupCount++] = value;
}

// Works directly on the item record: the start of the list resets both parts, element 0 sets the
// kind bits and element 1 the offset. Further elements are ignored.
void ParseFirstBaselineArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t, int32_t) {
  // The same two bits and offset of the item record that "&tb" writes, so a
  // following box takes what "^f" set.
  uint8_t* record = state->itemSpec.record;
  constexpr uint16_t kMinimumBits = TEXTFLAG_BASELINE_CAP | TEXTFLAG_BASELINE_ASCENT;
  // Read afresh on each call, so that the other text flags in the same word survive the rewrite.
  uint16_t flags = RecGetU16(record, ITEMREC_TEXT_FLAGS);
  if (element == TAGLIST_START) {
    // Resetting first means that a tag refused later leaves no kind and offset 0, not the values
    // of an earlier tag.
    RecPutU16(record, ITEMREC_TEXT_FLAGS, (uint16_t)(flags & ~kMinimumBits));
    RecPutI32(record, ITEMREC_FIRST_BASELINE, 0);
    return;
  }
  if (IsListEvent(element)) return MalformedUnlessList(state, element);
  if (subElement >= 0) return;
  if (element == 0) {
    uint16_t bits = 0;
    // Letters match in either case. "c" sets the cap bit alone, while "a" sets both bits together,
    // so neither bit can be tested in isolation to recognise the ascent kind.
    if (TokenIsChar(state, 'c', true)) bits = TEXTFLAG_BASELINE_CAP;
    else if (TokenIsChar(state, 'a', true)) bits = kMinimumBits;
    else return SetTagProblemOnce(state, TAGPROBLEM_MALFORMED_TAG);
    RecPutU16(record, ITEMREC_TEXT_FLAGS, (uint16_t)((flags & ~kMinimumBits) | bits));
  } else if (element == 1) {
    Fixed value = 0;
    // Clamped to 0 through 648, so 1000 becomes 648. On failure the 0 written at the start of the
    // list stays.
    if (EvalNumberToken(state, &value, 0, 0, 0, 648 * kOne)) RecPutI32(record, ITEMREC_FIRST_BASELINE, value);
  }
}

// List events fall out at the first test, so a tag without a list changes nothing and raises no
// problem here.
void ParseSwitchArg(TagReaderState* state, int16_t element, int16_t subElement, int32_t, int32_t) {
  if (element != 0 || subElement >= 0) return;
  int16_t value = state->tagsOn;
  // Strict reading refuses instead of clamping: "&d(2)" records a problem and tagsOn keeps its
  // value. A clamp would have turned 2 into 1 and silently switched tags on.
  if (ReadIntToken(state, &value, NUMARG_STRICT, 0, 0, 1)) state->tagsOn = value;
}

// ---- macro definitions -----------------------------------------------------------------

void ParseMacroDefinitionArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t user1,
                              int32_t) {
  // Collects name, separator and body in the state while elements arrive, and hands them to
  // DefineMacro once the list has ended.
  switch (element) {
    case TAGLIST_START:
      state->macroName[0] = 0;
      state->macroBodyLength = 0;
      // The separator stays a comma unless the user1 form names another.
      state->macroSeparator = UTEXT(',');
      return;
    case TAGLIST_NONE:
    case TAGLIST_BARE: return SetTagProblemOnce(state, TAGPROBLEM_MALFORMED_TAG);
    case TAGLIST_END:
      // A list with a problem defines nothing, so a half-collected body is not registered.
      if (state->problem == TAGPROBLEM_NONE)
        DefineMacro(state, state->macroName, UStrLen(state->macroName), state->macroBody, state->macroBodyLength,
                    state->macroSeparator);
      return;
  }
  if (subElement >= 0) return;
  if (element == 0) {
    (void)CopyToken(state, state->macroName, kTagTokenSize);  // the token's room is the name's
    return;
  }
  // With user1 at 0 the second element already belongs to the body. An empty separator element
  // keeps the comma, and of a longer one just the first unit counts.
  if (element == 1 && user1 == 1) {
    if (state->token[0]) state->macroSeparator = state->token[0];
    return;
  }
  // Body elements are joined with nothing between them: "a," followed by b gives a,b. The body
  // gets no terminator, so macroBodyLength is its sole measure.
  int32_t length = UStrLen(state->token);
  // Checked before the copy, so the body buffer is not overrun. A total of exactly kMacroBodyMax
  // is still accepted.
  if (state->macroBodyLength + length > kMacroBodyMax) return SetTagProblemOnce(state, TAGPROBLEM_MACRO_BODY_TOO_LONG);
  std::memcpy(state->macroBody + state->macroBodyLength, state->token, (size_t)length * sizeof(UChar));
  state->macroBodyLength += length;
}

// ---- typed private data ---------------------------------------------------------------

void ParseDataTypeArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t, int32_t) {
  // Takes the type from the second element, then at the end of the list consumes the bracketed
  // part from the input itself.
  switch (element) {
    case TAGLIST_START: state->dataType = 0; return;
    case TAGLIST_NONE:
    case TAGLIST_BARE: return SetTagProblemOnce(state, TAGPROBLEM_MALFORMED_TAG);
    case TAGLIST_END: {
      // Zero is the mark for a type that was not set, either because the second element is absent
      // or because it had the wrong length.
      if (state->dataType == 0) SetTagProblemOnce(state, TAGPROBLEM_MALFORMED_TAG);
      // The "[...]" that follows is read and dropped, after a problem too,
      // so that the scan resumes after it.
      int32_t c = GetInputChar(state);
      // The character belongs to whatever follows the tag's list, so it goes back to the input. A
      // negative value is the end of input and there is nothing to put back.
      if (c != '[') {
        if (c >= 0) UngetInputChar(state);
        return SetTagProblemOnce(state, TAGPROBLEM_MALFORMED_TAG);
      }
      bool tooLong = false;
      // Stopping at the line end too limits the damage of a missing "]" to the current line.
      int32_t end = ReadTextUntil(state, &tooLong, "]\r");
      if (end == 13) UngetInputChar(state);  // the line end is the scan loop's
      if (end != ']' || tooLong) SetTagProblemOnce(state, TAGPROBLEM_MALFORMED_TAG);
      return;
    }
  }
  // The type must be taken while the second element is in state->data, since a later element
  // replaces these bytes.
  if (subElement >= 0 || element != 1) return;
  if (state->dataLength != 4) return SetTagProblemOnce(state, TAGPROBLEM_MALFORMED_TAG);
  const uint8_t* b = state->data;
  // First byte highest: "ABCD" becomes 0x41424344. The casts come before the shifts because a byte
  // of 0x80 or more shifted by 24 would not fit a signed int.
  state->dataType = (FourCharCode)((uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3]);
}

// ---- OpenType features --------------------------------------------------------------

#if VY_HOST != 6
namespace {

// The pointer is fetched from the handle at each use and not kept in the state. Null means that
// there is no buffer.
uint32_t* FeatureBuffer(TagReaderState* state) {
  return state->openTypeFeatures ? (uint32_t*)HostGetHandlePointer(state->openTypeFeatures) : nullptr;
}

// Allocates the buffer on first use and keeps it in the state for later tags. A failure leaves the
// handle at 0, so the next tag tries again.
bool EnsureFeatureBuffer(TagReaderState* state) {
  if (state->openTypeFeatures) return true;
  int32_t n = 0;
  // The upper bound also keeps the size below small: 4096 features need 32768 bytes.
  if (HostGetMaxFeatureCount(&n) != 0 || n <= 0 || n > kFeatureCountMax) return false;
  // Two lists of n tags at four bytes each.
  state->openTypeFeatures = HostNewHandle(8 * n);
  if (!state->openTypeFeatures || HostGetMemoryError() != 0) {
    state->openTypeFeatures = 0;
    return false;
  }
  state->featureCapacity = n;
  return true;
}

// The feature tag of a text: the low bytes of its first four units, the
// first in the lowest byte.
uint32_t FeatureTag(const UChar* text) {
  uint32_t tag = 0;
  // "liga" gives 0x6167696C, the reverse of the byte order used for dataType. A text shorter than
  // four units leaves the upper bytes 0.
  for (int k = 0; k < 4 && text[k]; k++) tag |= (uint32_t)(UCharCode(text[k]) & 0xFF) << (8 * k);
  return tag;
}

bool ListHas(const uint32_t* list, int32_t count, uint32_t tag) {
  for (int32_t k = 0; k < count; k++)
    if (list[k] == tag) return true;
  return false;
}

// Reads the features set in a block of character attributes. A host failure counts as an empty
// list, and the count is held to the capacity so that callers stay within their half of the
// buffer.
void LoadFeatures(TagReaderState* state, const uint8_t* chars, uint32_t* into, int32_t* outCount) {
  int32_t count = 0;
  if (HostGetFeatureList(chars, state->featureCapacity, &count, into) != 0 || count < 0) count = 0;
  *outCount = count > state->featureCapacity ? state->featureCapacity : count;
}

void SetOneFeature(uint8_t* chars, uint32_t tag, bool on) {
  (void)HostSetFeature(chars, &tag, 1, on ? 0 : 1);  // a tag the host does not know changes nothing
}

// Applies the collected lists to the target in one of three ways: listed tags with a style follow
// the style, a style alone replaces the target's features, and listed tags alone are toggled. With
// neither, nothing changes.
void EndFeatures(TagReaderState* state) {
  uint32_t* buffer = FeatureBuffer(state);
  if (!buffer || state->problem != TAGPROBLEM_NONE) return;
  int32_t n = state->featureCapacity;
  uint32_t* listed = buffer;
  uint32_t* base = buffer + n;
  uint8_t* target = TargetCharAttributes(state);
  int32_t listedCount = state->listedFeatures;
  if (state->baseFeatures >= 0 && listedCount > 0) {
    // Each listed tag ends up on if the style has it and off if not, whatever the target had
    // before.
    for (int32_t k = 0; k < listedCount; k++) SetOneFeature(target, listed[k], ListHas(base, state->baseFeatures, listed[k]));
  } else if (state->baseFeatures >= 0) {
    // The target's features become the style sheet's: all off, then the
    // base ones on. The target's own list goes where the listed ones were.
    int32_t had = 0;
    LoadFeatures(state, target, listed, &had);
    // The order matters: turning off after the base ones were set would remove those the target
    // already had. In this call 1 means off and 0 means on.
    if (had > 0) (void)HostSetFeature(target, listed, had, 1);  // unknown tags change nothing
    if (state->baseFeatures > 0) (void)HostSetFeature(target, base, state->baseFeatures, 0);
  } else if (listedCount > 0) {
    // No style was read, so the base half is free to hold the target's own list.
    int32_t had = 0;
    LoadFeatures(state, target, base, &had);
    // Comparing with the list as it was before the loop makes a tag listed twice get the same
    // value twice, instead of being toggled back.
    for (int32_t k = 0; k < listedCount; k++) SetOneFeature(target, listed[k], !ListHas(base, had, listed[k]));
  }
}

}  // namespace

void ParseOpenTypeFeatureArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t, int32_t) {
  switch (element) {
    case TAGLIST_START:
      // -1 says that no style was asked for. 0 is different: a style was read and has no features,
      // which still turns the target's features off.
      state->baseFeatures = -1;
      state->listedFeatures = 0;
      (void)EnsureFeatureBuffer(state);  // without one the tag does nothing
      return;
    case TAGLIST_NONE:
    case TAGLIST_BARE: return SetTagProblemOnce(state, TAGPROBLEM_MALFORMED_TAG);
    case TAGLIST_END: return EndFeatures(state);
  }
  uint32_t* buffer = FeatureBuffer(state);
  if (subElement >= 0 || !buffer) return;
  const UChar* text = state->token;
  // The style prefix is accepted on the first element alone. One "$" reads the paragraph style's
  // character attributes, two read the character style's.
  if (element == 0 && text[0] == UTEXT('$')) {
    bool characterStyle = text[1] == UTEXT('$');
    const uint8_t* from = characterStyle ? state->charStyle.bytes + kCharStyleCharAttrsOffset
                                         : state->paraStyleCharAttrs.bytes;
    int32_t count = 0;
    LoadFeatures(state, from, buffer + state->featureCapacity, &count);
    state->baseFeatures = count;
    int32_t length = UStrLen(text);
    // The shortest form with a tag is $"liga", seven units with its quotes. A bare "$" or "$$"
    // stops here with nothing listed, which selects the full reset in EndFeatures.
    if (length < 7) return;
    // Length 7 skips 2 units and length 8 skips 3, landing on the first letter in both forms.
    // FeatureTag stops after four units, before the closing quote.
    text += length - 5;  // $"liga" or $$"liga": the four units of the tag
  }
  // Repeated tags count too, so the listed half can fill up with duplicates. Writing on would run
  // into the base half.
  if (state->listedFeatures >= state->featureCapacity) return SetTagProblemOnce(state, TAGPROBLEM_OUT_OF_RANGE);
  buffer[state->listedFeatures++] = FeatureTag(text);
}
#endif

// ---- links ------------------------------------------------------------------------------

namespace {

// The position of the letter in letters is the stored code: "c" in "lgbfc" gives 4. Reordering
// such a string changes the meaning of the link record. An empty or longer token fails and leaves
// out alone.
bool LinkLetter(const TagReaderState* state, const char* letters, int32_t* out) {
  if (!state->token[0] || state->token[1]) return false;
  int32_t c = UCharToLower(UCharCode(state->token[0]));
  for (int32_t k = 0; letters[k]; k++)
    if (letters[k] == c) {
      *out = k;
      return true;
    }
  return false;
}

// A text that does not fit is refused whole, so the field keeps its cleared value and no shortened
// key or name can pass.
void ReadLinkText(TagReaderState* state, UChar* out, int32_t capacity) {
  if (!CopyToken(state, out, capacity)) SetTagProblemOnce(state, TAGPROBLEM_STRING_TOO_LONG);
}

void ReadLinkFlags(TagReaderState* state, LinkRecord* link) {
  // Letters combine, so "tu" and "u" give the same flags. Those set before a bad letter remain in
  // the record, but EndLink does not encode after a problem.
  for (const UChar* p = state->token; *p; p++) {
    int32_t c = UCharToLower(UCharCode(*p));
    if (c == 'p') link->flags |= LINK_FLAG_PRICE;
    else if (c == 't') link->flags |= LINK_FLAG_TAGGED;
    else if (c == 'u') link->flags |= LINK_FLAG_TAGGED | LINK_FLAG_NOQUOTES;
    else return SetTagProblemOnce(state, TAGPROBLEM_MALFORMED_TAG);
  }
}

// Turns the collected record into the link code in state->data. dataLength changes only when the
// encoding succeeded.
void EndLink(TagReaderState* state) {
  if (state->problem != TAGPROBLEM_NONE) return;
  LinkRecord* link = &state->linkWork;
  // The fields a link cannot do without; an empty element is never passed.
  if (!link->dataDescriptorName[0] || !link->key[0] || !link->fieldName[0])
    return SetTagProblem(state, TAGPROBLEM_MALFORMED_TAG);
  int32_t length = 0;
  if (!EncodeLinkRecord(link, state->data, kTagDataMax, &length)) return SetTagProblem(state, TAGPROBLEM_STRING_TOO_LONG);
  state->dataLength = length;
}

}  // namespace

void ParseLinkArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t user1, int32_t) {
  LinkRecord* link = &state->linkWork;
  switch (element) {
    case TAGLIST_START:
      // Clearing comes first, then the defaults, which stand for elements left empty.
      ClearLinkRecord(link);
      link->keySource = KEY_FROM_LINK;
      link->fitMode = FIT_AS_IS;
      state->dataAnchor = 1;
      return;
    case TAGLIST_NONE:
    case TAGLIST_BARE: return SetTagProblemOnce(state, TAGPROBLEM_MALFORMED_TAG);
    case TAGLIST_END: return EndLink(state);
  }
  if (subElement >= 0) return;
  // Brings both tag forms to one numbering. Without the leading anchor the elements shift by one,
  // so in "&Ce(Cat.dd,T,A1" element 2 is field 3, the key.
  int32_t field = element + (user1 == 1 ? 0 : 1);
  int32_t letter = 0;
  switch (field) {
    case 0: {
      int16_t anchor = 1;
      // Strict, so an anchor of 101 is refused and not clamped to 100.
      if (ReadIntToken(state, &anchor, NUMARG_STRICT, 0, 0, 100)) state->dataAnchor = anchor;
      return;
    }
    case 1: return ReadLinkText(state, link->dataDescriptorName, kLinkDescriptorNameUnits);
    case 2: return ReadLinkFlags(state, link);
    case 3: return ReadLinkText(state, link->key, kLinkKeyUnits);
    case 4:
      if (!LinkLetter(state, "lgbfc", &letter)) return SetTagProblemOnce(state, TAGPROBLEM_MALFORMED_TAG);
      link->keySource = letter;
      return;
    case 5: return ReadLinkText(state, link->fieldName, kLinkFieldNameUnits);
    case 6: {
      int16_t sub = 1;
      // An explicit 0 is refused. The 0 of a cleared record therefore means that no sub-field was
      // given.
      if (ReadIntToken(state, &sub, NUMARG_STRICT, 0, 1, 32767)) link->subFieldIndex = sub;
      return;
    }
    case 7:
      if (!LinkLetter(state, "smcfalxw", &letter)) return SetTagProblemOnce(state, TAGPROBLEM_MALFORMED_TAG);
      link->fitMode = letter;
      return;
    case 8: return ReadLinkText(state, link->priceStyleName, kLinkPriceStyleUnits);
  }
}

// ---- hyperlinks -------------------------------------------------------------------------

void ParseHyperlinkArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t user1, int32_t) {
  switch (element) {
    case TAGLIST_START:
      // -1 means no page. It lies outside the accepted range, so it cannot be confused with page
      // 0.
      state->hyperlinkPage = -1;
      state->anchorName[0] = 0;
      state->hyperlinkTarget[0] = 0;
      state->dataAnchor = 1;
      return;
    case TAGLIST_NONE:
    case TAGLIST_BARE: return SetTagProblemOnce(state, TAGPROBLEM_MALFORMED_TAG);
    case TAGLIST_END: return;
  }
  if (subElement >= 0) return;
  // The same shift as for links: without a leading anchor number the first element is the name,
  // field 1.
  int32_t field = element + (user1 == 1 ? 0 : 1);
  if (field == 0) {
    int16_t anchor = 1;
    if (ReadIntToken(state, &anchor, NUMARG_STRICT, 0, 0, 100)) state->dataAnchor = anchor;
  } else if (field == 1) {
    if (!state->quoted) return SetTagProblemOnce(state, TAGPROBLEM_MALFORMED_TAG);
    (void)CopyToken(state, state->anchorName, kTagRunSize);  // the token's room is the field's
  } else if (field == 2) {
    // Name target and page share one element, and the quotes decide: "12" in quotes is a target, a
    // plain 12 is a page.
    if (state->quoted) {
      (void)CopyToken(state, state->hyperlinkTarget, kTagRunSize);  // likewise
      return;
    }
    int16_t page = 0;
    // ReadIntToken may record its own problem for a bad number. That one is replaced by the
    // malformed-tag problem, but a problem from before this element is kept.
    TagProblem before = state->problem;
    if (ReadIntToken(state, &page, 0, 0, 0, 32767)) state->hyperlinkPage = page;
    else state->problem = before != TAGPROBLEM_NONE ? before : TAGPROBLEM_MALFORMED_TAG;  // a page that is no number
  }
}

// ---- index entries ---------------------------------------------------------------------

namespace {

constexpr int kIndexTexts[] = {WINDEX_TEXT1, WINDEX_TEXT2, WINDEX_TEXT3, WINDEX_TEXT4, WINDEX_TEXT5};

void PutIndexText(TagReaderState* state, int offset) { PutIndexEntryText(state->indexRecord, offset, state->token); }

// Stores one element by its logical field: 0 to 3 are the levels, 4 is text 5, then character
// style, scope kind, scope value and text 6.
void ReadIndexField(TagReaderState* state, int32_t field) {
  uint8_t* record = state->indexRecord;
  bool empty = state->token[0] == 0;
  if (field <= 4) {
    PutIndexText(state, kIndexTexts[field]);
    // An empty level ends the levels: the next element is text 5.
    if (empty && field <= 2) state->indexLevelShift = 3 - field;
    return;
  }
  if (field == 5) {
    int32_t id = 0;
    // An empty name means no character style, stored as 0. An unknown name stores 0 as well but
    // records a problem.
    if (!empty && !FindCharStyleByName(nullptr, state->token, state->document, &id)) {
      id = 0;
      SetTagProblemOnce(state, TAGPROBLEM_MALFORMED_TAG);
    }
    RecPutI16(record, WINDEX_CHAR_STYLE, (int16_t)id);
  } else if (field == 6) {
    int16_t kind = 0;
    // Refused outside 0 to 6, in which case the kind keeps the 0 from the start of the list.
    if (ReadIntToken(state, &kind, NUMARG_STRICT, 0, 0, 6)) record[WINDEX_SCOPE_KIND] = (uint8_t)kind;
  } else if (field == 7) {
    int16_t value = 0;
    // The kind decides how the value is read, so it must already be in the record: kind 2 takes a
    // paragraph style name, the others a number clamped to 100.
    if ((int8_t)record[WINDEX_SCOPE_KIND] == 2) {
      int32_t id = 0;
      if (!empty && !FindParaStyleByName(nullptr, state->token, state->document, &id))
        return SetTagProblemOnce(state, TAGPROBLEM_MALFORMED_TAG);
      value = (int16_t)id;
    } else if (!ReadIntToken(state, &value, 0, 0, 0, 100)) {
      return;
    }
    RecPutI16(record, WINDEX_SCOPE_VALUE, value);
  } else if (field == 8) {
    PutIndexText(state, WINDEX_TEXT6);
  }
}

}  // namespace

void ParseIndexEntryArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t, int32_t) {
  switch (element) {
    case TAGLIST_START:
      // Clears from the first text onward. The story and position in front of it must survive the
      // start of the list.
      std::memset(state->indexRecord + WINDEX_TEXT1, 0, kTagIndexRecordSize - WINDEX_TEXT1);
      state->indexLevelShift = 0;
      return;
    case TAGLIST_NONE:
    case TAGLIST_BARE: return SetTagProblemOnce(state, TAGPROBLEM_MALFORMED_TAG);
    case TAGLIST_END: return;
  }
  // Unlike the other handlers here, which skip sub-elements, this one refuses them.
  if (subElement >= 0) return SetTagProblemOnce(state, TAGPROBLEM_MALFORMED_TAG);
  if (element == 0) return;  // the text between the tag's letter and the first ","
  // Element 1 is field 0. With "a","",sort the empty element 2 is field 1 and sets the shift to 2,
  // so element 3 becomes 3 + 2 - 1 = 4, text 5.
  ReadIndexField(state, element + state->indexLevelShift - 1);
}

// Sets just the slots of this family and leaves the others in the table as they are.
void InstallItemTagHandlers(TagListHandlers* handlers) {
  handlers->group = ParseNumberListArgs;
  handlers->firstBaseline = ParseFirstBaselineArgs;
  handlers->tagsSwitch = ParseSwitchArg;
  handlers->macroDefinition = ParseMacroDefinitionArgs;
  handlers->dataFields = ParseDataTypeArgs;
#if VY_HOST != 6
  handlers->openType = ParseOpenTypeFeatureArgs;
#endif
  handlers->linkFields = ParseLinkArgs;
  handlers->hyperlinkFields = ParseHyperlinkArgs;
  handlers->indexFields = ParseIndexEntryArgs;
}
