// Resolving link keys from the links around them and from content. Keys
// taken from text or from a picture's file name are data: a brace in them
// is an ordinary character, never the braced part of a merge.
#include "links/key_resolution.h"

#include <cstring>

#include "data/data_descriptor.h"
#include "data/index_record.h"
#include "links/link_codes.h"
#include "support/document_helpers.h"
#include "support/document_names.h"
#include "support/document_queries.h"
#include "support/encodings.h"
#include "support/host_interface.h"
#include "support/page_record.h"
#include "support/record.h"
#include "support/ustr.h"
#include "tags/tag_attributes.h"

namespace {

// The longest key in units, leaving one unit of the buffer for the terminator.
constexpr int32_t kMaxKeyUnits = kLinkKeyUnits - 1;
// Items nest and anchor in one another; a climb this deep is a cycle.
constexpr int kMaxClimb = 64;

// The positions of the last '{' and the last '}', -1 when absent.
void FindBraces(const UChar* key, int32_t* outOpen, int32_t* outClose) {
  // The two searches are independent, so a pair is not guaranteed: "a}b{" gives open 3 and close
  // 1. Callers must check that open comes before close.
  const UChar* open = UStrFindLastChar(key, '{');
  const UChar* close = UStrFindLastChar(key, '}');
  *outOpen = open ? (int32_t)(open - key) : -1;
  *outClose = close ? (int32_t)(close - key) : -1;
}

void DeleteUnitAt(UChar* key, int32_t at) {
  // The count of units moved includes the terminator: deleting at 1 in "abc" moves two units, the
  // c and the zero.
  int32_t length = UStrLen(key);
  std::memmove(key + at, key + at + 1, (length - at) * sizeof(UChar));
}

// The merge; a literal source (a key made from content) is inserted whole
// and brings no braces of its own.
void MergeKey(UChar* d, const UChar* s, int16_t keep, bool literal) {
  // Merging "A{12}B" into "Item{x}-L" puts the source's braced part between the destination's
  // braces, giving "Item{12}-L", or "Item12-L" when keep is 0. Throughout, o and c hold the brace
  // positions in d as it currently stands.
  int32_t o = 0, c = 0;
  FindBraces(d, &o, &c);
  // Passing the same buffer twice asks for no merge, only for the handling of the braces below.
  if (s != d) {
    int32_t o2 = -1, c2 = -1;
    if (!literal) FindBraces(s, &o2, &c2);
    if (!(o >= 0 && o < c)) {
      // Without a braced part to fill, d is replaced by the whole source, so the positions must
      // become the source's. For a literal source they are -1, which keeps its braces from being
      // deleted as markup.
      UStrCopy(d, kLinkKeyUnits, s);
      o = o2;
      c = c2;
    } else {
      // The whole source is inserted unless it has a braced pair of its own, which then narrows it
      // to the units between.
      const UChar* part = s;
      int32_t partLength = UStrLen(s);
      if (o2 >= 0 && o2 < c2) {
        part = s + o2 + 1;
        partLength = c2 - o2 - 1;
      }
      int32_t length = UStrLen(d);
      // A merge that would not fit leaves d as it is.
      if (length - (c - o - 1) + partLength < kLinkKeyUnits) {
        // The closing brace and what follows are saved first, because cutting d at o + 1 and
        // appending would overwrite them in the same buffer.
        UChar tail[kLinkKeyUnits];
        UStrCopy(tail, kLinkKeyUnits, d + c);
        d[o + 1] = 0;
        (void)UStrAppendN(d, kLinkKeyUnits, part, partLength);  // fits: checked above
        UStrCat(d, kLinkKeyUnits, tail);
        // The closing brace has moved with the length of the inserted part. Its position is
        // computed and not searched for again, since a literal part may contain braces that must
        // stay.
        c = o + 1 + partLength;
      }
    }
  }
  if (keep) return;
  // The later brace first, so the earlier keeps its position.
  int32_t first = o < c ? o : c, second = o < c ? c : o;
  // Either position can be -1, so a lone brace is deleted as well.
  if (second >= 0) DeleteUnitAt(d, second);
  if (first >= 0) DeleteUnitAt(d, first);
}

void MergeFound(LinkRecord* link, const LinkRecord* found, int16_t keep) {
  // Whether the text is literal depends on the source of the record found, not on that of the link
  // being resolved: that record's key was built from content.
  MergeKey(link->key, found->key, keep, found->keySource == KEY_FROM_CONTENTS);
}

bool StoryOf(HostItem box, HostStory* outStory, int32_t* outLength) {
  *outStory = 0;
  *outLength = 0;
  // The outputs stay zero for anything that is not a text box; a host result other than 0 counts
  // as failure.
  return box && HostIsTextBox(box) && HostGetBoxStory(box, outStory, nullptr, nullptr, outLength) == 0;
}

// A record read from a link: a key link lends its key, a link keyed from
// its contents lends its content.
bool LendsKey(LinkRecord* record, HostItem box, int32_t textStart, int32_t textEnd) {
  // Links that themselves look to a group or to neighbouring text lend nothing, so one search
  // never starts another through them; the caller moves on to the next link. For a contents link
  // this call also fills in the record's key.
  if (record->keySource == KEY_FROM_LINK) return true;
  if (record->keySource == KEY_FROM_CONTENTS) return KeyFromContents(record, box, textStart, textEnd, 0) == 1;
  return false;
}

bool FindInCell(LinkRecord* found, HostItem table, int32_t row, int32_t column) {
  HostItem cell = 0;
  return HostGetTableCell(table, row, column, &cell) == 0 && cell && FindGroupKeyLink(found, cell);
}

// Every cell of the table but one, column by column, each column row by row.
bool FindInTable(LinkRecord* found, HostItem table, HostItem except) {
  int32_t rows = 0, columns = 0;
  if (HostGetTableSize(table, &rows, &columns) != 0) return false;
  for (int32_t column = 0; column < columns; column++)
    for (int32_t row = 0; row < rows; row++) {
      // An except of 0 leaves no cell out, since an empty cell reference is already skipped before
      // the comparison.
      HostItem cell = 0;
      if (HostGetTableCell(table, row, column, &cell) != 0 || !cell || cell == except) continue;
      if (FindGroupKeyLink(found, cell)) return true;
    }
  return false;
}

// The group's members in order but one; the host-6 build cannot list them.
bool FindInGroup(LinkRecord* found, HostItem group, HostItem except) {
#if VY_HOST != 6
  int16_t count = 0;
  HostHandle members = GetGroupMembers(group, &count);
  if (!members) return false;
  bool hit = false;
  for (int16_t k = 0; k < count && !hit; k++) {
    const uint8_t* refs = (const uint8_t*)HostLockHandle(members);
    // The member is copied out and the handle unlocked before the search, which can recurse into
    // nested groups and tables. The lock is thus held for one read at a time.
    HostItem member = refs ? RecGetU32(refs, k * 4) : 0;
    HostUnlockHandle(members);
    if (member && member != except) hit = FindGroupKeyLink(found, member);
  }
  HostDisposeHandle(members);
  return hit;
#else
  return false;
#endif
}

bool ResolveFromGroup(LinkRecord* found, HostItem box, int16_t textLink) {
  HostItem item = box;
  for (int climb = 0; climb < kMaxClimb && item; climb++) {
    // The box's own text counts only for a link inside that text. Text boxes reached by climbing
    // are searched from their start whatever the kind of link.
    if ((textLink || item != box) && HostIsTextBox(item) && FindKeyLinkInText(found, item, 1, 0)) return true;
    if (HostIsTableCell(item)) {
      HostItem table = HostGetTableOfCell(item);
      if (table && FindInTable(found, table, item)) return true;
      // From here the table stands for the cell, so the groups and the anchor looked up below are
      // those of the table.
      if (table) item = table;
    }
    // Groups are tried from the innermost outwards. Each one already searched becomes the excepted
    // member of the next, so its contents are not gone through twice.
    for (HostItem g = HostGetParentGroup(item); g; g = HostGetParentGroup(item)) {
      if (FindInGroup(found, g, item)) return true;
      item = g;
    }
    if (!HostIsAnchoredBox(item)) break;
    HostItem container = HostGetAnchorContainer(item);
    if (!container || !HostIsTextBox(container)) break;
    item = container;
  }
  return false;
}

bool ResolveFromText(LinkRecord* found, HostItem box, int16_t textLink, int16_t after, int32_t s, int32_t e) {
  // A link in text first looks along its own story, forward from its end or backward from its
  // start, before the climb leaves the box.
  if (textLink && FindKeyLinkInText(found, box, after, after ? e : s)) return true;
  HostItem item = box;
  for (int climb = 0; climb < kMaxClimb && item; climb++) {
    if (HostIsTableCell(item)) {
      HostItem table = HostGetTableOfCell(item);
      int32_t row = 0, column = 0, rows = 0, columns = 0;
      if (table && HostGetTableCellPosition(item, &row, &column) == 0 &&
          HostGetTableSize(table, &rows, &columns) == 0) {
        // Only the cell's own column is searched, nearest row first. From row 2 of five rows,
        // counted from 0, "after" tries 3 and 4, and "before" tries 1 and 0.
        if (after) {
          for (int32_t r = row + 1; r < rows; r++)
            if (FindInCell(found, table, r, column)) return true;
        } else {
          for (int32_t r = row - 1; r >= 0; r--)
            if (FindInCell(found, table, r, column)) return true;
        }
      }
      if (!table) break;
      item = table;
    }
    if (!HostIsAnchoredBox(item)) break;
    HostItem container = HostGetAnchorContainer(item);
    HostStory story = 0;
    int32_t length = 0;
    if (!container || !StoryOf(container, &story, &length)) break;
    int32_t p = HostGetAnchorOffset(story, item);
    if (p < 0) break;
    // Backward the search starts at the anchor's offset, forward three units beyond it. The clamp
    // matters near the end: offset 10 in a story of 12 units gives 13, which becomes 12.
    int32_t from = after ? p + 3 : p;
    if (from > length) from = length;
    if (FindKeyLinkInText(found, container, after, from)) return true;
    item = container;
  }
  return false;
}

// Appends units of the story to the key, at most up to the key's capacity;
// false when the key is full.
bool AppendStoryUnits(UChar* key, HostStory story, int32_t from, int32_t count) {
  int32_t length = UStrLen(key);
  char16_t units[kLinkKeyUnits];
  while (count > 0 && length < kMaxKeyUnits) {
    // Each read is limited to the room left, so it also fits the local buffer, which is one unit
    // larger than the longest key.
    int32_t n = count < kMaxKeyUnits - length ? count : kMaxKeyUnits - length;
    // A failed read returns the same false as a full key. KeyFromContents then stops collecting
    // and goes on with the units it already has.
    if (HostGetStoryChars(story, from, n, units) != 0) return false;
    for (int32_t k = 0; k < n; k++) key[length + k] = (UChar)units[k];  // the host's text is the build's text
    length += n;
    key[length] = 0;
    from += n;
    count -= n;
  }
  return length < kMaxKeyUnits;
}

void AppendPageNumbers(UChar* key, HostItem box, HostStory story, int32_t runStart, int32_t count) {
  uint8_t info[kPageInfoSize] = {};
  HostItem shownIn = 0;
  // The page where the run is shown is preferred, with the box's page as the fallback. If both
  // fail, the index reads as 0 and is turned away below, so nothing is appended.
  if (!GetTextOffsetPage(info, story, runStart, &shownIn)) (void)HostGetBoxPage(box, 0, info);  // zeroed on failure
  int16_t index = RecGetI16(info, PAGEINFO_INDEX);
  UChar text[kLinkKeyUnits];
  if (index < 1 || GetPageNumberUText(HostGetBoxDocument(box), (int16_t)(index - 1), text, kLinkKeyUnits) != 0)
    return;
  // Each unit of the run stands for one page number: two units on a page numbered 12 append
  // "1212". A number that would not fit whole is left out rather than cut.
  for (int32_t k = 0; k < count; k++)
    if (UStrLen(key) + UStrLen(text) < kLinkKeyUnits) UStrCat(key, kLinkKeyUnits, text);
}

// Spacers at either end go; breaks, tabs and no-break spaces become
// spaces; other control units go; spaces collapse.
void FilterContentKey(UChar* key) {
  int32_t length = UStrLen(key);
  // The trailing spacer goes first, so a key made of one spacer is already empty when the front is
  // checked. At most one is removed at each end.
  if (length > 0 && UCharCode(key[length - 1]) == kLinkSpacerCode) key[--length] = 0;
  int32_t from = length > 0 && UCharCode(key[0]) == kLinkSpacerCode ? 1 : 0;
  // The key is rewritten in place; out can never pass k, so no unit is overwritten before it has
  // been read.
  int32_t out = 0;
  for (int32_t k = from; k < length; k++) {
    int32_t code = UCharCode(key[k]);
    switch (code) {
      case 7: case 9: case 11: case 12: case 13: case 15: case 16: case 0xA0:
        key[out++] = ' ';
        continue;
    }
    if (code >= 32) key[out++] = key[k];
  }
  key[out] = 0;
  // Collapsing comes last because the loop itself can produce runs of spaces, as from a tab next
  // to a break.
  CollapseSpaces(key);
}

}  // namespace

int16_t ResolveLinkKey(LinkRecord* link, HostItem box, int16_t textLink, int16_t keepBraces, int32_t start,
                       int32_t end) {
  // The result is 1 only when another link supplied the key. A key taken from the box's own
  // content returns 0, just like one that was left as stored.
  LinkRecord found;
  switch (link->keySource) {
    case KEY_FROM_LINK:
      // With the key as both source and destination, this only strips its braces, or does nothing
      // when keepBraces is set.
      MergeBracedKey(link->key, link->key, keepBraces);
      return 0;
    case KEY_FROM_GROUP:
      if (ResolveFromGroup(&found, box, textLink)) {
        MergeFound(link, &found, keepBraces);
        return 1;
      }
      MergeBracedKey(link->key, link->key, keepBraces);
      return 0;
    case KEY_FROM_TEXT_BEFORE:
    case KEY_FROM_TEXT_AFTER:
      if (ResolveFromText(&found, box, textLink, link->keySource == KEY_FROM_TEXT_AFTER, start, end)) {
        MergeFound(link, &found, keepBraces);
        return 1;
      }
      // When no neighbour is found the stored key is left untouched, its braces included, whereas
      // the group case above still applies keepBraces.
      return 0;
    case KEY_FROM_CONTENTS:
      if (HostIsTextBox(box)) {
        HostStory story = 0;
        int32_t length = 0;
        // start is the link's start marker, so the content begins one unit after it. Braces in a
        // key made here are not stripped, whatever keepBraces says.
        if (textLink) (void)KeyFromContents(link, box, start + 1, end, 0);  // unreadable runs: an empty key
        else if (StoryOf(box, &story, &length)) (void)KeyFromContents(link, box, 0, length, 1);
      } else if (HostIsPictureBox(box)) {
        (void)KeyFromPictureName(link, box);  // no picture: the stored key stays
      }
      return 0;
  }
  return 0;
}

int16_t FindKeyLinkInText(LinkRecord* found, HostItem textBox, int16_t after, int32_t position) {
  HostStory story = 0;
  int32_t length = 0;
  if (!StoryOf(textBox, &story, &length)) return 0;
  // Callers may pass a position outside the story; it is clamped to the range from 0 to length.
  int32_t p = position < 0 ? 0 : position > length ? length : position;
  for (;;) {
    // Forward, the start marker is found first and its end after it; backward, the end marker
    // comes first and then its start. Either way s and e enclose the linked text before the record
    // is read.
    int32_t s = p, e = p;
    if (after) {
      if (!FindTextMarker(story, &s, 1, MARKER_LINK_START, nullptr, length)) return 0;
      e = s + 1;
      if (!FindTextMarker(story, &e, 1, MARKER_LINK_END, nullptr, length)) return 0;
    } else {
      if (!FindTextMarker(story, &e, 0, MARKER_LINK_END, nullptr, 0)) return 0;
      s = e;
      if (!FindTextMarker(story, &s, 0, MARKER_LINK_START, nullptr, 0)) return 0;
    }
    // The link's record follows its end marker and stops at r. Without that bound the record
    // cannot be read, and the search ends rather than skipping ahead.
    int32_t r = GetTextMarkerValue(story, e + 1, 1, 8);
    if (r < 0) return 0;
    if (ReadTextLinkRecord(found, story, e + 1, r) && LendsKey(found, textBox, s + 1, e)) return 1;
    // A link that lends no key is passed over: forward past its record, backward to before its
    // start marker. The position moves on each round, so the loop ends.
    p = after ? r : s;
  }
}

int16_t FindGroupKeyLink(LinkRecord* found, HostItem item) {
  // A cell is not treated as a table here but goes on to the box checks below, where its own link
  // or text is read.
  if (HostIsTableBox(item) && !HostIsTableCell(item)) return FindInTable(found, item, 0) ? 1 : 0;
  if (HostIsGroup(item)) return FindInGroup(found, item, 0) ? 1 : 0;
  bool text = HostIsTextBox(item) != 0;
  if (!text && !HostIsPictureBox(item)) return 0;
  // A link on the box itself settles the matter. If it cannot lend a key, the links inside the
  // box's text are not tried.
  if (ReadBoxLinkCode(found, item)) {
    if (found->keySource == KEY_FROM_LINK) return 1;
    if (found->keySource != KEY_FROM_CONTENTS) return 0;
    if (!text) return KeyFromPictureName(found, item);
    HostStory story = 0;
    int32_t length = 0;
    return StoryOf(item, &story, &length) ? KeyFromContents(found, item, 0, length, 1) : 0;
  }
  // Chained boxes share one story, so it is searched only through the first box of the chain.
  if (text && !HostGetPrevChainBox(item)) return FindKeyLinkInText(found, item, 1, 0);
  return 0;
}

void MergeBracedKey(UChar* destination, const UChar* source, int16_t keepBraces) {
  // The destination must have room for kLinkKeyUnits units, because the merge is bounded by that
  // size and not by a length passed in.
  MergeKey(destination, source, keepBraces, false);
}

bool KeyMatchesFilter(const UChar* key, const UChar* filter) {
  // Braces are stripped in a copy, since the merge edits in place and the filter must stay
  // unchanged. "Item{12}" matches the key "item12", as case is ignored.
  UChar copy[kLinkKeyUnits];
  UStrCopy(copy, kLinkKeyUnits, filter);
  MergeBracedKey(copy, copy, 0);
  return UStrCompareNoCase(key, copy) == 0;
}

int16_t ApplyKeyPrefix(LinkRecord* link, const DataDescriptor* descriptor) {
  if (!descriptor || !descriptor->keyPrefix[0]) return 1;
  int32_t prefix = UStrLen(descriptor->keyPrefix);
  // The length is checked before anything is written, so on 0 the link still has its old key. An
  // absent descriptor or an empty prefix counts as success.
  if (UStrLen(link->key) + prefix >= kLinkKeyUnits) return 0;
  UChar key[kLinkKeyUnits];
  UStrCopy(key, kLinkKeyUnits, descriptor->keyPrefix);
  UStrCat(key, kLinkKeyUnits, link->key);
  UStrCopy(link->key, kLinkKeyUnits, key);
  return 1;
}

int16_t KeyFromContents(LinkRecord* link, HostItem textBox, int32_t start, int32_t end, int16_t whole) {
  // The key is emptied before the first step that can fail, so a caller that ignores a 0 result is
  // left with an empty key, not the stored one.
  link->key[0] = 0;
  if (whole) {
    int32_t first = start, last = end;
    // A box in a chain shows only part of the shared story, so the range is narrowed to that part.
    // If it cannot be had, the range passed in stands.
    if ((HostGetPrevChainBox(textBox) || HostGetNextChainBox(textBox)) &&
        GetBoxTextRange(textBox, &first, &last) == 0) {
      start = first;
      end = last;
    }
  }
  HostStory story = 0;
  int32_t length = 0;
  if (!StoryOf(textBox, &story, &length)) return 0;
  int32_t count = 0;
  HostHandle runs = 0;
  uint32_t context = 0;
  if (GetStoryRuns(textBox, &count, &runs) != 0 || HostGetStyleRunContext(story, &context) != 0) {
    // The runs may have been fetched before the style context failed, so the handle is released on
    // this path too.
    if (runs) HostDisposeHandle(runs);
    return 0;
  }
  int32_t runStart = 0;
  bool full = false;
  for (int32_t k = 0; k < count && !full && runStart < end; k++) {
    const uint8_t* bytes = (const uint8_t*)HostLockHandle(runs);
    // Each run takes eight bytes with its length at offset 4. Starts are not read from the record
    // but summed up from the lengths, so each run must be counted even when it adds nothing.
    int32_t runLength = bytes ? RecGetI32(bytes, k * 8 + 4) : 0;
    HostUnlockHandle(runs);
    // The run is cut to the wanted range: a run from 10 to 30 against a range of 15 to 25 gives 15
    // to 25, and one wholly outside gives from >= to.
    int32_t from = runStart > start ? runStart : start;
    int32_t to = runStart + runLength < end ? runStart + runLength : end;
    if (from < to) {
      CharAttributes attrs;
      int16_t style = 0;
      // It starts at -1 so that a run whose attributes cannot be read matches neither case and is
      // skipped. Kind 0 is copied as text, and kind 6 is expanded to page number text.
      int32_t kind = -1;
      if (HostGetRunCharAttributes(context, runStart, attrs.bytes, kCharAttributesSize, &style) == 0)
        kind = RecGetI32(attrs.bytes, kCharPageNumberOffset);
      if (kind == 0) full = !AppendStoryUnits(link->key, story, from, to - from);
      else if (kind == 6) AppendPageNumbers(link->key, textBox, story, runStart, to - from);
    }
    runStart += runLength;
  }
  HostDisposeHandle(runs);
  // Filtering waits until the runs are joined, so that spaces meeting at a run boundary collapse
  // too.
  FilterContentKey(link->key);
  return 1;
}

int16_t KeyFromPictureName(LinkRecord* link, HostItem pictureBox) {
  char path[256] = {};
  GetBoxPicturePath(path, pictureBox);
  // This return comes before the key is touched, which is what lets a box without a picture keep
  // its stored key.
  if (!path[0]) return 0;
  const char* base = std::strrchr(path, '\\');
  base = base ? base + 1 : path;
  // The dot is looked for only after the last backslash, so one in a folder name does not count.
  // Only the last extension goes: "chair.red.jpg" gives "chair.red".
  const char* dot = std::strrchr(base, '.');
  int32_t n = dot ? (int32_t)(dot - base) : (int32_t)std::strlen(base);
#if VY_HOST != 6
  // room goes in as the capacity and comes back as the number of units written. It leaves out the
  // terminator's unit, so the zero stored at that index still fits.
  int32_t room = kMaxKeyUnits;
  (void)ConvertToUnicode((const uint8_t*)base, n, TEXTENC_WINDOWS_LATIN, link->key, &room);  // every byte maps
  link->key[room] = 0;
#else
  // A longer name is cut to the key's capacity, leaving the last unit for the terminator.
  if (n > kMaxKeyUnits) n = kMaxKeyUnits;
  for (int32_t k = 0; k < n; k++) link->key[k] = (UChar)(uint8_t)base[k];  // the build's own text
  link->key[n] = 0;
#endif
  return 1;
}
