// The paragraph-format list handlers and the item offset. Each keeps its
// working copy in the reader state from the list's start to its end; a list
// with a problem leaves the target as it was (for tab stops: empty, as the
// tag parser left it).
//   Tab stop entries: host 8, 16 bytes (fixed position, u16 alignment, u16
//   leader, i32 align character, u16 first leader); hosts 7 and 6, 8 bytes
//   (see host7/tab_stops.h).
#include "tags/paragraph_lists.h"

#include <cassert>
#include <cstring>

#include "support/host_interface.h"
#include "support/host_strings.h"
#include "support/record.h"
#include "tags/tag_names.h"
#include "tags/tag_writer_records.h"
#if VY_HOST != 8
#include "host7/tab_stops.h"
#endif

namespace {

// Turns the argument tokens of paragraph tags into record fields, one callback at a time. A
// handler gets TAGLIST_START to prepare its working copy, then either a bare-value call or
// numbered elements, then TAGLIST_END to commit. Several handlers share state->workPara, so START
// must set the fields its own END will copy, and two lists can't be interleaved. A "$" token takes
// its value from the style sheet record in state->paraStyle. Measures are 16.16 fixed point, where
// kOne is 1.0.
constexpr Fixed kOne = 0x10000;
// Whole units to fixed point: Pt(3456) is 226492416. An n above 32767 would overflow the 32-bit
// product.
constexpr Fixed Pt(int32_t n) { return n * kOne; }
constexpr int16_t kLanguageList = 499;
// ReadLanguage stores the list position minus one in a single byte, so a count above 256 would no
// longer fit.
constexpr int16_t kLanguageCount = 107;
// Rule copies below are sized by kRuleSize alone; the build stops here if the two constants ever
// drift apart.
static_assert(kTagRuleSize == kRuleSize);

// The comparison is case sensitive. The buffer has 8 units, so this suits short literals; a text
// that fails to convert counts as no match.
bool TokenIs(const TagReaderState* state, const char* text) {
  UChar units[8];
  if (UStrFromCString(units, 8, text) != 0) return false;
  return UStrCompare(state->token, units) == 0;
}

// The "$" source for paragraph attributes. The pointer leads into state->paraStyle itself, so
// treat it as read-only and don't keep it beyond the state.
const uint8_t* StylePara(const TagReaderState* state) { return state->paraStyle.bytes + kParaStyleParaAttrsOffset; }
const uint8_t* StyleTabs(const TagReaderState* state) { return state->paraStyle.bytes + kParaStyleTabListOffset; }

// Replaces just the masked bits of the flags word. With to 1100, from 0011 and mask 0101, the kept
// part is 1000, the copied part 0001 and the result 1001.
void CopyFlagBits(uint8_t* to, const uint8_t* from, uint16_t mask) {
  uint16_t flags = (uint16_t)((RecGetU16(to, kParaFlagsOffset) & ~mask) | (RecGetU16(from, kParaFlagsOffset) & mask));
  RecPutU16(to, kParaFlagsOffset, flags);
}

// Sets or clears the whole mask. For a field several bits wide, passing true turns on all its
// bits, so storing a particular value takes a clear first and then a narrower mask.
void SetFlagBits(uint8_t* record, uint16_t mask, bool on) {
  uint16_t flags = RecGetU16(record, kParaFlagsOffset);
  RecPutU16(record, kParaFlagsOffset, on ? (uint16_t)(flags | mask) : (uint16_t)(flags & ~mask));
}

// A fixed element into a field of the record; nothing changes on a problem.
void EvalFixedField(TagReaderState* state, uint8_t* record, int offset, const uint8_t* dollarRecord,
                    NumberArgFlags flags, Fixed minimum, Fixed maximum) {
  // The current field value goes in through &value, and the record is written only if the
  // evaluation succeeds.
  Fixed value = RecGetI32(record, offset);
  // A null dollarRecord means there is no default: the fallback is 0 and NUMARG_DEFAULT stays off.
  Fixed fallback = dollarRecord ? RecGetI32(dollarRecord, offset) : 0;
  if (dollarRecord) flags |= NUMARG_DEFAULT;
  if (EvalNumberToken(state, &value, fallback, flags, minimum, maximum)) RecPutI32(record, offset, value);
}

// The one-byte counterpart of EvalFixedField. The callers' maximums are 8 and 50, so the narrowing
// cast loses nothing; keep new ranges within 0 to 255.
void EvalByteField(TagReaderState* state, uint8_t* record, int offset, const uint8_t* dollarRecord,
                   int16_t minimum, int16_t maximum) {
  int16_t value = record[offset];
  NumberArgFlags flags = dollarRecord ? NUMARG_DEFAULT : 0;
  if (ReadIntToken(state, &value, flags, dollarRecord ? dollarRecord[offset] : 0, minimum, maximum))
    record[offset] = (uint8_t)value;
}

// A bare token that must be "0": true for it; a problem for anything else.
bool BareZero(TagReaderState* state) {
  int16_t value = 0;
  // Minimum and maximum are both 0, which leaves 0 as the sole value in range.
  return ReadIntToken(state, &value, NUMARG_STRICT, 0, 0, 0) != 0;
}

// ---- tab stops ----------------------------------------------------------------------

HostHandle WorkTabHandle(const TagReaderState* state) { return RecGetU32(state->workTabs.bytes, kTabListHandleOffset); }
int32_t WorkTabCount(const TagReaderState* state) { return RecGetU16(state->workTabs.bytes, kTabListCountOffset); }

// Zeroing the record after the free drops the old handle value, so a second release can't free it
// again and the list reads as empty.
void ReleaseWorkTabs(TagReaderState* state) {
  FreeHeldHandle(state->workTabs.bytes);
  std::memset(state->workTabs.bytes, 0, kTabListSize);
}

// The bytes of entry k; valid until the handle is resized.
uint8_t* TabEntry(TagReaderState* state, int32_t k) {
  // The bound is the count, not the capacity, so an entry must be counted before its address is
  // asked for.
  assert(k >= 0 && k < WorkTabCount(state));
  return (uint8_t*)HostGetHandlePointer(WorkTabHandle(state)) + k * kTabStopSize;
}

// Room for one more entry: the handle grows by doubling up to the cap, so a
// long list costs a few resizes rather than one per stop.
bool GrowWorkTabs(TagReaderState* state) {
  int32_t count = WorkTabCount(state);
  if (count >= kTabStopMax) return false;
  HostHandle handle = WorkTabHandle(state);
  // Capacity isn't stored but derived from the handle's size. From empty it runs 4, 8, 16, 32, 64,
  // and further stops are refused.
  int32_t capacity = handle ? HostGetHandleSize(handle) / kTabStopSize : 0;
  if (count >= capacity) {
    int32_t grown = capacity == 0 ? 4 : capacity * 2;
    if (grown > kTabStopMax) grown = kTabStopMax;
    if (!handle) {
      handle = HostNewHandle(grown * kTabStopSize);
      if (!handle || HostGetMemoryError() != 0) return false;
      // The handle is recorded at once, so from here on ReleaseWorkTabs can find and free it.
      RecPutU32(state->workTabs.bytes, kTabListHandleOffset, handle);
    } else {
      HostSetHandleSize(handle, grown * kTabStopSize);
      // Both the error code and the resulting size must confirm the growth. On failure the count
      // is unchanged and the old entries still belong to the list.
      if (HostGetMemoryError() != 0 || HostGetHandleSize(handle) != grown * kTabStopSize) return false;
    }
  }
  // The count goes up only once the room exists, and before TabEntry, whose assertion would reject
  // the new index otherwise.
  RecPutU16(state->workTabs.bytes, kTabListCountOffset, (uint16_t)(count + 1));
  // Fresh handle memory isn't relied on: zeros give position 0 and alignment 0 to a stop whose
  // later arguments are absent.
  std::memset(TabEntry(state, count), 0, kTabStopSize);
  return true;
}

// The fields of an entry in this build's layout.
void PutTabAlignment(uint8_t* entry, int32_t alignment) {
#if VY_HOST == 8
  RecPutU16(entry, kTabStopAlignOffset, (uint16_t)alignment);
#else
  // The field is a single byte in this layout; a 16-bit write as on host 8 would also change the
  // byte after it.
  entry[kTabStopAlignOffset] = (uint8_t)alignment;
#endif
}

// c is the code of a character of the build's text, or 1 ('.') or 2 (',').
void PutTabAlignChar(uint8_t* entry, int32_t c) {
#if VY_HOST == 8
  RecPutI32(entry, kTabStopAlignCharOffset, c);
#elif VY_HOST == 7
  (void)SetTabAlignChar(c, entry);  // a character without a Windows Latin code is not kept
#else
  entry[kTabStopAlignCodeOffset] = (uint8_t)c;  // already a Windows Latin code
#endif
}

// A leader is a pair of characters. The argument order is the same for all hosts, while the place
// and packing of the two differ by layout.
void PutTabLeaders(uint8_t* entry, int32_t first, int32_t leader) {
#if VY_HOST == 8
  RecPutU16(entry, kTabStopLeadFillOffset, (uint16_t)first);
  RecPutU16(entry, kTabStopFillOffset, (uint16_t)leader);
#elif VY_HOST == 7
  PackTabLeaderChars(first, leader, entry);
#else
  entry[kTabStopFirstFillOffset] = (uint8_t)first;
  entry[kTabStopSecondFillOffset] = (uint8_t)leader;
#endif
}

void PutTabPosition(uint8_t* entry, Fixed position) { RecPutI32(entry, kTabStopPositionOffset, position); }

// An entry the list's end drops: at 0, left aligned, first leader a space.
bool IsBlankTabEntry(const uint8_t* entry) {
#if VY_HOST == 8
  // All three conditions must hold, so a stop at 0 with another alignment or a different first
  // leader survives the trimming.
  return RecGetI32(entry, kTabStopPositionOffset) == 0 && RecGetU16(entry, kTabStopAlignOffset) == 0 &&
         RecGetU16(entry, kTabStopLeadFillOffset) == ' ';
#else
  return RecGetI32(entry, kTabStopPositionOffset) == 0 && entry[kTabStopAlignOffset] == 0 &&
         entry[kTabStopFirstFillOffset] == ' ';
#endif
}

// The entry is added before its position is evaluated. If the number fails, the entry still exists
// at position 0, and the alignment and leader that follow have somewhere to go.
void ReadTabPosition(TagReaderState* state) {
  if (!GrowWorkTabs(state)) {
    // A failed allocation and a full list are reported as the same problem, since GrowWorkTabs
    // returns false for both.
    SetTagProblemOnce(state, TAGPROBLEM_TOO_MANY_TABS);
    return;
  }
  uint8_t* entry = TabEntry(state, WorkTabCount(state) - 1);
  // Spaces are the default leaders, and a space as first leader is part of what IsBlankTabEntry
  // looks for.
  PutTabLeaders(entry, ' ', ' ');
  Fixed position = 0;
  if (EvalNumberToken(state, &position, 0, 0, 0, Pt(3456))) PutTabPosition(entry, position);
}

void ReadTabAlignment(TagReaderState* state, uint8_t* entry) {
  int32_t first = UCharCode(state->token[0]);
  // An empty quoted token has code 0 and fails this test, as control characters do; such tokens go
  // on to the number path.
  if (state->quoted && first >= 0x20) {
    int32_t c = first;
    // Tags up to version 1.5 (0x18000) have quoted '.' and ',' stored as the special codes 1 and
    // 2. Later versions keep the character's own code.
    if (state->tagsVersion <= kOne + kOne / 2) c = c == '.' ? 1 : c == ',' ? 2 : c;
    PutTabAlignment(entry, 3);
    PutTabAlignChar(entry, c);
    return;
  }
  int16_t value = 0;
  if (!ReadIntToken(state, &value, NUMARG_STRICT, 0, 0, 5)) return;
  // Values 0 to 3 are stored directly. 4 and 5 are shorthands for alignment 3 with a fixed
  // character: 5 gives alignment 3 and character code 5 - 3 = 2, the comma.
  PutTabAlignment(entry, value <= 3 ? value : 3);
  if (value >= 4) PutTabAlignChar(entry, value - 3);
}

void ReadTabLeader(TagReaderState* state, uint8_t* entry) {
  const UChar* t = state->token;
  int32_t length = UStrLen(t);
  // A lone character is the leader itself, even '1' or '2', so this test must come before the
  // prefixed forms. An empty token gives code 0.
  if (length <= 1) return PutTabLeaders(entry, 0, UCharCode(t[0]));
  // A leading '1' or '2' tells how many characters to take: "1." gives leader '.', and "2-." gives
  // first leader '-' and leader '.'.
  if ((length == 2 || length == 3) && t[0] == UTEXT('1')) return PutTabLeaders(entry, 0, UCharCode(t[1]));
  if (length == 3 && t[0] == UTEXT('2')) return PutTabLeaders(entry, UCharCode(t[1]), UCharCode(t[2]));
  SetTagProblemOnce(state, TAGPROBLEM_MALFORMED_TAB_LEADER);
}

// Replaces whatever the working list held with a copy of the style sheet's stops. A style without
// a handle leaves the list empty, which means no tabs.
void CopyStyleTabs(TagReaderState* state) {
  ReleaseWorkTabs(state);
  const uint8_t* from = StyleTabs(state);
  HostHandle handle = RecGetU32(from, kTabListHandleOffset);
  if (!handle) return;
  // The working list needs its own handle: EndTabStops resizes it and passes its ownership to the
  // target, which must not happen to the style sheet's handle.
  HostHandle copy = HostDuplicateHandle(handle);
  if (!copy) {
    SetTagProblemOnce(state, TAGPROBLEM_TOO_MANY_TABS);
    return;
  }
  // The handle's size says how many stops it holds; never more than the cap.
  int32_t count = HostGetHandleSize(copy) / kTabStopSize;
  if (count > kTabStopMax) count = kTabStopMax;
  // The whole record is copied first and the count and handle after it; in the other order the
  // copy would put the style sheet's handle back.
  std::memcpy(state->workTabs.bytes, from, kTabListSize);
  RecPutU16(state->workTabs.bytes, kTabListCountOffset, (uint16_t)count);
  RecPutU32(state->workTabs.bytes, kTabListHandleOffset, copy);
}

// Trims blank stops from the tail only; a blank one between real stops stays, so the order and
// indexes of the rest don't change.
void EndTabStops(TagReaderState* state) {
  int32_t count = WorkTabCount(state);
  while (count > 0 && IsBlankTabEntry(TabEntry(state, count - 1))) {
    count--;
    RecPutU16(state->workTabs.bytes, kTabListCountOffset, (uint16_t)count);
  }
  if (state->problem != TAGPROBLEM_NONE || count == 0) {
    // "No tabs" is an empty list without a handle, as the parser left it.
    ReleaseWorkTabs(state);
    return;
  }
  HostHandle handle = WorkTabHandle(state);
  HostSetHandleSize(handle, count * kTabStopSize);  // a shrink: the entries stay
  uint8_t* target = TargetTabList(state);
  // The target's old stops are freed before the copy overwrites the last reference to them here.
  FreeHeldHandle(target);
  std::memcpy(target, state->workTabs.bytes, kTabListSize);
  std::memset(state->workTabs.bytes, 0, kTabListSize);  // the target owns the handle now
}

// ---- paragraph format ----------------------------------------------------------------

void ReadLeading(TagReaderState* state, uint8_t* para) {
  if (TokenIs(state, "$")) {
    // The style sheet's leading keeps its kind: an incremental one stays
    // incremental.
    RecPutI32(para, kParaLeadingOffset, RecGetI32(StylePara(state), kParaLeadingOffset));
    CopyFlagBits(para, StylePara(state), PARAFLAG_INCREMENTAL_LEADING);
    return;
  }
  UChar first = state->token[0];
  // A sign makes the leading incremental, and that is decided from the raw token before the '+' is
  // removed.
  bool incremental = first == UTEXT('+') || first == UTEXT('-');
  // Moving UStrLen units from the second one on includes the terminator: "+2" has length 2, so '2'
  // and the zero move down. A '-' stays, as the number needs it.
  if (first == UTEXT('+')) std::memmove(state->token, state->token + 1, (size_t)UStrLen(state->token) * sizeof(UChar));
  Fixed value = RecGetI32(para, kParaLeadingOffset);
  bool ok = incremental ? EvalNumberToken(state, &value, 0, 0, -Pt(1080), Pt(1080))
                        : EvalNumberToken(state, &value, 0, NUMARG_RELATIVE, 0, Pt(1080));
  if (!ok) return;
  RecPutI32(para, kParaLeadingOffset, value);
  // The flag changes only after the value was accepted, so kind and amount always change together.
  SetFlagBits(para, PARAFLAG_INCREMENTAL_LEADING, incremental);
}

void ReadLanguage(TagReaderState* state, uint8_t* para) {
  // An empty token or a name not in the list leaves the language as it was and raises no problem
  // here.
  if (!state->token[0]) return;
  for (int16_t n = 1; n <= kLanguageCount; n++) {
    char name[256];
    LoadStrqCString(name, kLanguageList, n);
    UChar units[256];
    // Blank or unconvertible list entries are skipped but still count as positions, so the stored
    // numbers of later entries don't shift.
    if (!name[0] || UStrFromCString(units, 256, name) != 0) continue;
    if (UStrCompareNoCase(units, state->token) == 0) {
      // The list is 1-based and the field 0-based: entry 1 is stored as 0, entry 107 as 106.
      para[kParaLanguageOffset] = (uint8_t)(n - 1);
      return;
    }
  }
}

// Maps an element's position in the list to its field and range. Positions beyond 7 match no case
// and change nothing.
void ReadParagraphElement(TagReaderState* state, int16_t element) {
  uint8_t* para = state->workPara.bytes;
  const uint8_t* style = StylePara(state);
  switch (element) {
    case 0: return EvalFixedField(state, para, kParaLeftIndentOffset, style, NUMARG_RELATIVE, 0, Pt(3456));
    // The first-line indent may be negative. Its limit against the left indent is applied at the
    // list's end, when both values are known.
    case 1: return EvalFixedField(state, para, kParaFirstIndentOffset, style, NUMARG_RELATIVE, -Pt(3456), Pt(3456));
    case 2: return EvalFixedField(state, para, kParaRightIndentOffset, style, NUMARG_RELATIVE, 0, Pt(3456));
    case 3: return ReadLeading(state, para);
    case 4: return EvalFixedField(state, para, kParaSpaceBeforeOffset, style, NUMARG_RELATIVE, 0, Pt(1080));
    case 5: return EvalFixedField(state, para, kParaSpaceAfterOffset, style, NUMARG_RELATIVE, 0, Pt(1080));
    case 6:
      if (TokenIs(state, "$")) return CopyFlagBits(para, style, PARAFLAG_LOCK_TO_GRID);
      // Any token other than an upper-case "G" switches the lock off.
      return SetFlagBits(para, PARAFLAG_LOCK_TO_GRID, TokenIs(state, "G"));
    case 7: return ReadLanguage(state, para);
  }
}

void CopyStyleParagraphFormat(TagReaderState* state) {
  uint8_t* para = state->workPara.bytes;
  const uint8_t* style = StylePara(state);
  // One block copy from the left indent through the 4 bytes of space after. It depends on the
  // record's layout: a field moved into or out of that span changes what a bare "$" copies.
  std::memcpy(para + kParaLeftIndentOffset, style + kParaLeftIndentOffset,
              kParaSpaceAfterOffset + 4 - kParaLeftIndentOffset);
  para[kParaLanguageOffset] = style[kParaLanguageOffset];
  // These two bits lie outside the block. The mask keeps the other flags, such as those for rules,
  // from being taken over as well.
  CopyFlagBits(para, style, PARAFLAG_LOCK_TO_GRID | PARAFLAG_INCREMENTAL_LEADING);
}

// ---- rules ------------------------------------------------------------------------------

struct RuleBits {
  // Gathers the masks and the offset by which the rules above and below differ, so one set of
  // functions serves both.
  uint16_t on, mode, percent;
  int ruleOffset;
};

RuleBits RuleOf(int32_t above) {
  if (above) return {PARAFLAG_RULE_ABOVE, PARAFLAG_RULE_ABOVE_MODE, PARAFLAG_RULE_ABOVE_PERCENT, kParaRuleAboveOffset};
  return {PARAFLAG_RULE_BELOW, PARAFLAG_RULE_BELOW_MODE, PARAFLAG_RULE_BELOW_PERCENT, kParaRuleBelowOffset};
}

// The style sheet's rule when it has one: the "$" source, else null.
const uint8_t* StyleRule(const TagReaderState* state, const RuleBits& bits) {
  const uint8_t* style = StylePara(state);
  // The style record can hold rule bytes while its rule is switched off, so the flag decides and
  // not the contents.
  return (RecGetU16(style, kParaFlagsOffset) & bits.on) ? style + bits.ruleOffset : nullptr;
}

// Begins a rule from fixed defaults, not from the target's present rule: width, shade and opacity
// 1.0, color 1, the remaining fields 0.
void StartRule(TagReaderState* state, const RuleBits& bits) {
  state->ruleSwitch = 1;
  uint8_t* rule = state->workRule;
  std::memset(rule, 0, kRuleSize);
  RecPutI32(rule, kRuleWidthOffset, kOne);
  RecPutI32(rule, kRuleShadeOffset, kOne);
  RecPutI32(rule, kRuleOpacityOffset, kOne);
  RecPutI32(rule, kRuleColorOffset, 1);
  // Only the flags word of workPara is used for rules, so only that is brought in from the target.
  RecPutU16(state->workPara.bytes, kParaFlagsOffset, RecGetU16(TargetParaAttributes(state), kParaFlagsOffset));
  // The percent flag of this rule, not always the one of the rule above.
  SetFlagBits(state->workPara.bytes, bits.mode, false);
  // With the zeroed offset this makes the default position 0 percent, and EndRule's check on
  // absolute offsets doesn't apply to it.
  SetFlagBits(state->workPara.bytes, bits.percent, true);
}

void ReadRuleStyle(TagReaderState* state, const uint8_t* styleRule) {
  uint8_t* rule = state->workRule;
  if (TokenIs(state, "$") && styleRule) {
    RecPutI32(rule, kRuleStyleOffset, RecGetI32(styleRule, kRuleStyleOffset));
    return;
  }
  // A quoted token is looked up by name, even one made of digits; an unquoted one must be a number
  // from 0 to 255.
  if (state->quoted) {
    int16_t id = 0;
    if (!FindLineStyleByName(state->token, state->document, &id)) return SetTagProblemOnce(state, TAGPROBLEM_NO_SUCH_LINE_STYLE);
    RecPutI32(rule, kRuleStyleOffset, id);
    return;
  }
  int16_t value = 0;
  if (!ReadIntToken(state, &value, NUMARG_STRICT, 0, 0, 255)) return;
  // Numbers 128 to 133 map to styles 5 to 10 (128 - 123 = 5, 133 - 123 = 10). Others are stored
  // unchanged.
  RecPutI32(rule, kRuleStyleOffset, value >= 128 && value <= 133 ? value - 123 : value);
}

void ReadRuleColor(TagReaderState* state, const uint8_t* styleRule) {
  if (TokenIs(state, "$")) {
    if (!styleRule) return SetTagProblemOnce(state, TAGPROBLEM_NO_DEFAULT);
    RecPutI32(state->workRule, kRuleColorOffset, RecGetI32(styleRule, kRuleColorOffset));
    return;
  }
  int16_t id = 0;
  // The token is looked up as a name, quoted or not. If that fails, the color from StartRule stays
  // and the problem blocks the commit.
  if (!FindColorByName(state->token, state->document, &id)) return SetTagProblemOnce(state, TAGPROBLEM_NO_SUCH_COLOR);
  RecPutI32(state->workRule, kRuleColorOffset, id);
}

void ReadRuleLeft(TagReaderState* state, const RuleBits& bits, const uint8_t* styleRule) {
  uint8_t* para = state->workPara.bytes;
  if (TokenIs(state, "$") && styleRule) {
    // Copies just the length mode; the left distance itself comes from the shared evaluation at
    // the end, where "$" picks up styleRule.
    CopyFlagBits(para, StylePara(state), bits.mode);
  } else if (state->token[0] == UTEXT('T') || state->token[0] == UTEXT('t')) {
    std::memmove(state->token, state->token + 1, (size_t)UStrLen(state->token) * sizeof(UChar));
    // Length mode 1 ("as long as the text"): the low bit of the field.
    SetFlagBits(para, bits.mode, false);
    // A value and'ed with its negation keeps the lowest set bit: for a mask of 0x30 that is 0x10.
    // The field was cleared just before so that no higher bit from the target remains.
    SetFlagBits(para, (uint16_t)(bits.mode & (0u - bits.mode)), true);
  } else {
    SetFlagBits(para, bits.mode, false);
  }
  // All three branches end here. After a 'T' the token holds just the number, so "T12" is
  // evaluated as "12".
  EvalFixedField(state, state->workRule, kRuleLeftOffset, styleRule, 0, -Pt(3456), Pt(3456));
}

void ReadRuleOffset(TagReaderState* state, const RuleBits& bits, const uint8_t* styleRule) {
  uint8_t* para = state->workPara.bytes;
  if (TokenIs(state, "$") && styleRule) {
    CopyFlagBits(para, StylePara(state), bits.percent);
    RecPutI32(state->workRule, kRuleOffsetOffset, RecGetI32(styleRule, kRuleOffsetOffset));
    return;
  }
  int32_t length = UStrLen(state->token);
  bool percent = length > 0 && state->token[length - 1] == UTEXT('%');
  // The sign is cut off so that the evaluator sees a plain number; the flag keeps the fact that it
  // was there.
  if (percent) state->token[length - 1] = 0;
  SetFlagBits(para, bits.percent, percent);
  // Percentages run from 0 to kOne, while absolute offsets may be negative. No default record is
  // passed because "$" has already returned.
  if (percent) EvalFixedField(state, state->workRule, kRuleOffsetOffset, nullptr, NUMARG_PERCENT, 0, kOne);
  else EvalFixedField(state, state->workRule, kRuleOffsetOffset, nullptr, 0, -Pt(540), Pt(1080));
}

void ReadRuleElement(TagReaderState* state, int16_t element, const RuleBits& bits) {
  // Lists before version 7.0 have no opacity element, so positions from 4 on move up by one: an
  // old 4 is read as 5, the left distance, and an old 6 as 7, the offset.
  if (state->tagsVersion < 7 * kOne && element >= 4) element++;
  const uint8_t* styleRule = StyleRule(state, bits);
  // Checked once for all elements, so in the cases below a "$" implies that styleRule isn't null.
  if (TokenIs(state, "$") && !styleRule) return SetTagProblemOnce(state, TAGPROBLEM_NO_DEFAULT);
  uint8_t* rule = state->workRule;
  switch (element) {
    case 0: return EvalFixedField(state, rule, kRuleWidthOffset, styleRule, 0, 0, Pt(1080));
    case 1: return ReadRuleStyle(state, styleRule);
    case 2: return ReadRuleColor(state, styleRule);
    case 3: return EvalFixedField(state, rule, kRuleShadeOffset, styleRule, NUMARG_PERCENT, 0, kOne);
    case 4: {
      // Host 6 has no opacity: the element is read and changes nothing.
      uint8_t scratch[kRuleSize];
      std::memcpy(scratch, rule, kRuleSize);
      EvalFixedField(state, VY_HOST == 6 ? scratch : rule, kRuleOpacityOffset, styleRule, NUMARG_PERCENT, 0, kOne);
      return;
    }
    case 5: return ReadRuleLeft(state, bits, styleRule);
    case 6: return EvalFixedField(state, rule, kRuleRightOffset, styleRule, 0, -Pt(3456), Pt(3456));
    case 7: return ReadRuleOffset(state, bits, styleRule);
  }
}

void ReadBareRule(TagReaderState* state, const RuleBits& bits) {
  if (TokenIs(state, "$")) {
    const uint8_t* styleRule = StyleRule(state, bits);
    // "$" also copies the absence of a rule: if the style has none, the switch goes off and
    // EndRule ignores the bytes copied below.
    state->ruleSwitch = styleRule ? 1 : 0;
    CopyFlagBits(state->workPara.bytes, StylePara(state), bits.mode | bits.percent);
    std::memcpy(state->workRule, StylePara(state) + bits.ruleOffset, kRuleSize);
    return;
  }
  if (BareZero(state)) state->ruleSwitch = 0;
}

void EndRule(TagReaderState* state, const RuleBits& bits) {
  if (state->problem != TAGPROBLEM_NONE) return;
  uint8_t* target = TargetParaAttributes(state);
  // Switching a rule off clears its on bit and leaves its other fields in the target alone.
  if (!state->ruleSwitch) return SetFlagBits(target, bits.on, false);
  uint16_t flags = RecGetU16(state->workPara.bytes, kParaFlagsOffset);
  Fixed width = RecGetI32(state->workRule, kRuleWidthOffset);
  // An absolute offset may go no lower than half the width below zero: a width of 4 allows -2 but
  // not -3. The test waits until the end because width and offset come from different elements.
  if (!(flags & bits.percent) && RecGetI32(state->workRule, kRuleOffsetOffset) < -(width / 2)) {
    SetTagProblem(state, TAGPROBLEM_OUT_OF_RANGE);
    return;
  }
  SetFlagBits(target, bits.on, true);
  // Only this rule's bits go back, so the flags of the other rule and of the other lists stay as
  // they are in the target.
  CopyFlagBits(target, state->workPara.bytes, bits.mode | bits.percent);
  std::memcpy(target + bits.ruleOffset, state->workRule, kRuleSize);
}

}  // namespace

// ---- the handlers ----------------------------------------------------------------------

void ParseTabStopArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t, int32_t) {
  switch (element) {
    case TAGLIST_START: return ReleaseWorkTabs(state);
    case TAGLIST_END: return EndTabStops(state);
    case TAGLIST_NONE: return SetTagProblemOnce(state, TAGPROBLEM_MALFORMED_TAG);
    case TAGLIST_BARE:
      if (TokenIs(state, "$")) return CopyStyleTabs(state);
      (void)BareZero(state);  // "0" is no tabs: the list stays empty
      return;
  }
  // Nested values are ignored, and past this point element isn't negative, which the division and
  // remainder below rely on.
  if (subElement >= 0 || element < 0) return;
  // Three elements make one stop: position, alignment, leader. Element 7 gives stop 2 and
  // remainder 1, the alignment of the third stop.
  int32_t k = element / 3;
  if (element % 3 == 0) {
    // A position is taken only for the next stop in order. Once one couldn't be added, k runs
    // ahead of the count and later positions are passed over.
    if (k == WorkTabCount(state)) ReadTabPosition(state);
    return;
  }
  // Guards TabEntry against the alignment or leader of a stop that was never added.
  if (k >= WorkTabCount(state)) return;
  if (element % 3 == 1) ReadTabAlignment(state, TabEntry(state, k));
  else ReadTabLeader(state, TabEntry(state, k));
}

void ParseParagraphFormatArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t, int32_t) {
  switch (element) {
    case TAGLIST_START:
      // The whole record is copied in, so elements left out keep the target's values when the
      // whole record is written back at the end.
      std::memcpy(state->workPara.bytes, TargetParaAttributes(state), kParaAttributesSize);
      return;
    case TAGLIST_NONE: return SetTagProblemOnce(state, TAGPROBLEM_MALFORMED_TAG);
    case TAGLIST_BARE:
      if (TokenIs(state, "$")) return CopyStyleParagraphFormat(state);
      return SetTagProblemOnce(state, TAGPROBLEM_MALFORMED_TAG);
    case TAGLIST_END: {
      if (state->problem != TAGPROBLEM_NONE) return;
      uint8_t* para = state->workPara.bytes;
      Fixed left = RecGetI32(para, kParaLeftIndentOffset);
      // The first line can't start left of the paragraph's outer edge: with a left indent of 36, a
      // first indent of -50 becomes -36.
      if (RecGetI32(para, kParaFirstIndentOffset) < -left) RecPutI32(para, kParaFirstIndentOffset, -left);
      std::memcpy(TargetParaAttributes(state), para, kParaAttributesSize);
      return;
    }
  }
  if (subElement < 0 && element >= 0) ReadParagraphElement(state, element);
}

void ParseRuleArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t user1, int32_t) {
  // The masks are worked out anew on each call, so user1 must be the same from a list's start to
  // its end.
  RuleBits bits = RuleOf(user1);
  switch (element) {
    case TAGLIST_START: return StartRule(state, bits);
    case TAGLIST_END: return EndRule(state, bits);
    case TAGLIST_NONE: return SetTagProblemOnce(state, TAGPROBLEM_MALFORMED_TAG);
    case TAGLIST_BARE: return ReadBareRule(state, bits);
  }
  if (subElement < 0 && element >= 0) ReadRuleElement(state, element, bits);
}

void ParseDropCapArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t, int32_t) {
  uint8_t* para = state->workPara.bytes;
  const uint8_t* style = StylePara(state);
  switch (element) {
    case TAGLIST_START:
      // Only these two bytes are prepared; the rest of workPara may hold another list's data and
      // isn't committed.
      para[kParaDropLinesOffset] = 1;
      para[kParaDropCharsOffset] = 1;
      return;
    case TAGLIST_NONE: return SetTagProblemOnce(state, TAGPROBLEM_MALFORMED_TAG);
    case TAGLIST_BARE: {
      if (TokenIs(state, "$")) {
        para[kParaDropLinesOffset] = style[kParaDropLinesOffset];
        para[kParaDropCharsOffset] = style[kParaDropCharsOffset];
        return;
      }
      int16_t lines = 0;
      if (!ReadIntToken(state, &lines, 0, 0, 0, 8)) return;
      para[kParaDropLinesOffset] = (uint8_t)lines;
      // A bare number gives the lines and implies one character: 3 means 3 lines, 1 character. 0
      // sets both to 0.
      para[kParaDropCharsOffset] = lines ? 1 : 0;
      return;
    }
    case TAGLIST_END: {
      if (state->problem != TAGPROBLEM_NONE) return;
      uint8_t* target = TargetParaAttributes(state);
      target[kParaDropLinesOffset] = para[kParaDropLinesOffset];
      target[kParaDropCharsOffset] = para[kParaDropCharsOffset];
      return;
    }
  }
  if (subElement >= 0) return;
  // The character count comes first, then the lines. Here lines start at 2, whereas the bare form
  // accepts 0 to 8.
  if (element == 0) EvalByteField(state, para, kParaDropCharsOffset, style, 1, 8);
  else if (element == 1) EvalByteField(state, para, kParaDropLinesOffset, style, 2, 8);
}

void ParseKeepTogetherArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t, int32_t) {
  uint8_t* para = state->workPara.bytes;
  const uint8_t* style = StylePara(state);
  constexpr uint16_t kBoth = PARAFLAG_KEEP_TOGETHER | PARAFLAG_KEEP_ALL_LINES;
  switch (element) {
    case TAGLIST_START:
      // Overwriting the whole flags word is fine because the end copies back the two keep bits
      // alone. The list starts with keep together on and all lines off.
      RecPutU16(para, kParaFlagsOffset, PARAFLAG_KEEP_TOGETHER);
      para[kParaKeepStartOffset] = 2;
      para[kParaKeepEndOffset] = 2;
      return;
    case TAGLIST_NONE: return SetTagProblemOnce(state, TAGPROBLEM_MALFORMED_TAG);
    case TAGLIST_BARE:
      if (TokenIs(state, "$")) {
        CopyFlagBits(para, style, kBoth);
        para[kParaKeepStartOffset] = style[kParaKeepStartOffset];
        para[kParaKeepEndOffset] = style[kParaKeepEndOffset];
      } else if (TokenIsChar(state, 'a', true)) {
        // Adds all lines to the keep-together bit that START has already set.
        SetFlagBits(para, PARAFLAG_KEEP_ALL_LINES, true);
      } else if (BareZero(state)) {
        SetFlagBits(para, kBoth, false);
      }
      return;
    case TAGLIST_END: {
      if (state->problem != TAGPROBLEM_NONE) return;
      uint8_t* target = TargetParaAttributes(state);
      CopyFlagBits(target, para, kBoth);
      target[kParaKeepStartOffset] = para[kParaKeepStartOffset];
      target[kParaKeepEndOffset] = para[kParaKeepEndOffset];
      return;
    }
  }
  if (subElement >= 0) return;
  // The letter must be tested before the number, since the same position takes either "a" or a
  // start count from 1 to 50.
  if (element == 0 && TokenIsChar(state, 'a', true)) SetFlagBits(para, PARAFLAG_KEEP_ALL_LINES, true);
  else if (element == 0) EvalByteField(state, para, kParaKeepStartOffset, style, 1, 50);
  else if (element == 1) EvalByteField(state, para, kParaKeepEndOffset, style, 1, 50);
}

void ParseOffsetArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t, int32_t) {
  switch (element) {
    case TAGLIST_START:
      state->offsetBare = 0;
      state->workOffset[0] = state->workOffset[1] = 0;
      return;
    case TAGLIST_NONE: return SetTagProblemOnce(state, TAGPROBLEM_MALFORMED_TAG);
    // Any bare value means the same; the token isn't examined.
    case TAGLIST_BARE: state->offsetBare = 1; return;
    case TAGLIST_END: {
      if (state->problem != TAGPROBLEM_NONE) return;
      // A bare offset ends the running one: active state, lock and both distances go back to 0.
      if (state->offsetBare) {
        state->offsetActive = state->offsetLock = 0;
        state->followingOffset[0] = state->followingOffset[1] = 0;
      } else if (!state->offsetActive) {
        state->followingOffset[0] = state->workOffset[0];
        state->followingOffset[1] = state->workOffset[1];
        state->offsetActive = 1;
      } else if (!state->offsetLock) {
        // Offsets add up, but stay inside the measure range instead of
        // wrapping the fixed-point value.
        for (int k = 0; k < 2; k++) {
          int64_t sum = (int64_t)state->followingOffset[k] + state->workOffset[k];
          // The sum is limited to the range a single value may have: 3000 plus 1000 gives 3456,
          // not 4000.
          state->followingOffset[k] = (Fixed)(sum > Pt(3456) ? Pt(3456) : sum < -Pt(3456) ? -Pt(3456) : sum);
        }
      }
      return;
    }
  }
  if (subElement >= 0 || element < 0) return;
  if (element <= 1) {
    Fixed value = 0;
    // Elements 0 and 1 index workOffset directly. A value that fails to evaluate leaves the 0 from
    // START.
    if (EvalNumberToken(state, &value, 0, 0, -Pt(3456), Pt(3456))) state->workOffset[element] = value;
  } else if (element == 2 && TokenIsChar(state, 's', true)) {
    // The lock lasts until a bare offset clears it. While an offset is active and locked, the end
    // of a list leaves followingOffset alone.
    state->offsetLock = 1;
  }
}

// Fills in the six handler slots this code provides and leaves the table's other slots alone. One
// rule handler serves both rules, told apart by user1.
void InstallParagraphListHandlers(TagListHandlers* handlers) {
  handlers->tabs = ParseTabStopArgs;
  handlers->paraFormat = ParseParagraphFormatArgs;
  handlers->rule = ParseRuleArgs;
  handlers->dropCap = ParseDropCapArgs;
  handlers->keepTogether = ParseKeepTogetherArgs;
  handlers->offset = ParseOffsetArgs;
}
