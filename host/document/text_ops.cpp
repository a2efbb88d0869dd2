// Host operations on stories: the story of a box, deleting text, character
// runs (they break where attributes change and around every marker with its
// data), composed lines, locating offsets, style sheets of ranges and the
// character kind.
#include <cstring>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/document/composer.h"
#include "host/document/model.h"
#include "support/line_record.h"
#include "support/record.h"

namespace vyhost {
using namespace doc;

namespace {

// Ranges are half-open, so an empty range at the very end passes: with length 5, 5-5 is accepted
// while 3-6 is recorded as misuse and refused.
bool RangeOk(const Story& story, int32_t start, int32_t end, const char* operation) {
  if (start >= 0 && start <= end && end <= story.Length()) return true;
  RecordMisuse(std::string(operation) + " of the range " + std::to_string(start) + "-" + std::to_string(end) +
               " outside the story (length " + std::to_string(story.Length()) + ")");
  return false;
}

// The host's character kinds: spaces and breaks by their own codes, the
// special spaces by small codes, everything else 1.
int16_t CharKind(const Story& s, const Document& d, int32_t pos) {
  // The position's kind outranks its unit, so marker data that happens to hold the unit of a space
  // still answers 0x1E and not 0x20.
  if (s.kinds[pos] == POS_MARKER || s.kinds[pos] == POS_MARKER_DATA) return 0x1E;
  if (s.kinds[pos] == POS_ANCHOR) return 0x1C;
  // A non-zero pageKind in the attributes replaces whatever the unit would give; zero falls
  // through to the switch.
  if (int32_t page = AttrsAt(d, s, pos).pageKind) return (int16_t)page;
  switch (s.units[pos]) {
    case u' ': return 0x20;
    case u'\t': return 9;
    case u'\r': return 0x0D;
    case u'\v': return 0x0B;
    case u'\u2002': return 0x0F;  // en space
    case u'\u2009': return 0x10;  // flex (thin) space
    case u'\u200B': return 0x1D;  // zero-width space
    case u'\u00AD': return 0x1F;  // discretionary hyphen
  }
  return 1;
}

}  // namespace

OSErr HostGetBoxStory(HostItem box, HostStory* outStory, int32_t* outSelStart, int32_t* outSelEnd,
                      int32_t* outLength) {
  Item* item = ItemFor(box, "box story query");
  if (!item || !item->IsText()) return kParamErr;
  Story* story = FindStory(item->story);
  if (!story) return kParamErr;
  if (outStory) *outStory = story->id;
  if (outSelStart) *outSelStart = story->selStart;
  if (outSelEnd) *outSelEnd = story->selEnd;
  if (outLength) *outLength = story->Length();
  return 0;
}

// The outcome is told twice, by the return code and by outFailed, which is also set to 1 when the
// story is not found. The two unnamed arguments have no effect.
OSErr HostDeleteText(HostStory storyId, int32_t start, int32_t end, int32_t, int32_t, uint8_t* outFailed) {
  Story* story = StoryFor(storyId, "text deletion");
  bool ok = story && DeleteRange(*story, start, end, "text deletion");
  if (outFailed) *outFailed = ok ? 0 : 1;
  return ok ? 0 : kParamErr;
}

// Each run becomes 8 bytes: the attribute index, then the length in units. Two plain units, a
// marker with dataLength 3 and one more plain unit, all of attribute 2, give (2,2), (2,4), (2,1):
// the marker splits the text although the attribute never changes.
OSErr HostGetStoryCharRuns(HostStory storyId, int32_t* outCount, HostHandle* inOutRuns) {
  Story* s = StoryFor(storyId, "character runs query");
  if (!s || !outCount || !inOutRuns) return kParamErr;
  std::vector<std::pair<uint32_t, int32_t>> runs;
  for (int32_t i = 0; i < s->Length();) {
    int32_t attr = AttrIndexAt(*s, i);
    int32_t j = i;
    // A marker and its data form one run under the attribute of the marker itself, whatever the
    // data carries. Otherwise the inner loop accepts at least unit i, as attr was read there, so
    // both branches move forward and the outer loop ends.
    if (const Marker* m = MarkerAt(*s, i)) {
      j = i + 1 + m->dataLength;
    } else {
      while (j < s->Length() && !MarkerAt(*s, j) && AttrIndexAt(*s, j) == attr) j++;
    }
    runs.push_back({(uint32_t)attr, j - i});
    i = j;
  }
  int32_t bytes = (int32_t)runs.size() * 8;
  // A zero handle asks for a new one, which is left with the caller; an existing handle is
  // resized, so its former contents do not matter.
  if (*inOutRuns == 0) {
    *inOutRuns = HostNewHandle(bytes);
    if (!*inOutRuns) return kMemFullErr;
  } else {
    HostSetHandleSize(*inOutRuns, bytes);
    if (HostGetMemoryError()) return HostGetMemoryError();
  }
  // The pointer is taken only after the handle has its final size, since one fetched earlier could
  // refer to the old block.
  uint8_t* p = (uint8_t*)HostGetHandlePointer(*inOutRuns);
  // Run k starts at byte k * 8, so run 2 has its attribute at 16 and its length at 20.
  for (size_t k = 0; k < runs.size(); k++) {
    RecPutU32(p, (int)k * 8, runs[k].first);
    RecPutI32(p, (int)k * 8 + 4, runs[k].second);
  }
  *outCount = (int32_t)runs.size();
  return 0;
}

// Layout is lazy: every query composes what it needs, so bringing it up to
// date has nothing left to do.
void HostUpdateTextLayout(int32_t mode) {}

OSErr HostLocateTextOffset(HostStory storyId, int32_t offset, HostItem* outBox, Fixed* outAcross, Fixed* outDown) {
  Story* s = StoryFor(storyId, "text offset location");
  if (!s || !outBox || !outAcross || !outDown) return kParamErr;
  *outBox = 0;
  *outAcross = *outDown = 0;
  // Passing the offset as both ends lets it equal the story length, the place after the last unit.
  // The outputs are cleared beforehand, so a refused offset leaves them zero.
  if (!RangeOk(*s, offset, offset, "text offset location")) return kParamErr;
  return LocateOffset(*s, offset, outBox, outAcross, outDown) ? 0 : kParamErr;
}

OSErr HostGetLineTable(HostItem box, HostHandle table, int32_t* outFirstOffset) {
  Item* item = ItemFor(box, "line table query");
  if (!item || !item->IsText()) return kParamErr;
  if (!table) {
    RecordMisuse("line table query without a handle to fill");
    return kParamErr;
  }
  Story* s = FindStory(item->story);
  if (!s) return kParamErr;
  // The lines are filled by composition, so the story is brought up to date before their size is
  // read. The item is then looked up again rather than used through a pointer from before
  // composing.
  EnsureLayout(*s);
  item = FindItem(box);
  HostSetHandleSize(table, (int32_t)item->lines.size());
  if (OSErr err = HostGetMemoryError()) return err;
  // With no lines the handle is sized to zero and the copy is skipped, because data() of an empty
  // vector may be null.
  if (!item->lines.empty()) std::memcpy(HostGetHandlePointer(table), item->lines.data(), item->lines.size());
  if (outFirstOffset) *outFirstOffset = item->firstOffset;
  return 0;
}

// There is no result code: a bad range is only recorded as misuse, and nothing is noted as shown.
void HostShowTextRange(HostItem box, int32_t start, int32_t end) {
  Item* item = ItemFor(box, "text range display");
  if (!item || !item->IsText()) return;
  Story* s = FindStory(item->story);
  if (s && RangeOk(*s, start, end, "text range display")) NoteShownText(box, start, end);
}

// Answers the style shared by the whole range, or -1 when it is mixed: styles 4, 4, 7 give -1. An
// empty range answers with the style at start.
OSErr HostGetRangeCharStyle(HostStory storyId, int32_t start, int32_t end, int16_t* outId) {
  Story* s = StoryFor(storyId, "character style query");
  if (!s || !outId || !RangeOk(*s, start, end, "character style query")) return kParamErr;
  Document* d = FindDocument(s->doc);
  int32_t style = AttrsAt(*d, *s, start).style;
  // Once style is -1 it stays so, since a later unit either differs and sets -1 again or is equal
  // to it.
  for (int32_t i = start + 1; i < end; i++)
    if (AttrsAt(*d, *s, i).style != style) style = -1;
  *outId = (int16_t)style;
  return 0;
}

OSErr HostGetRangeParaStyle(HostStory storyId, int32_t start, int32_t end, int16_t* outId) {
  Story* s = StoryFor(storyId, "paragraph style query");
  if (!s || !outId || !RangeOk(*s, start, end, "paragraph style query")) return kParamErr;
  // The end is exclusive, so the last paragraph is the one holding end - 1. If paragraphs start at
  // 0 and 10, the range 0-10 asks about position 9 and leaves the second one out. An empty range
  // uses start for both.
  int32_t first = ParagraphAt(*s, start), last = ParagraphAt(*s, end > start ? end - 1 : start);
  int32_t style = s->paras[first].style;
  for (int32_t p = first + 1; p <= last; p++)
    if (s->paras[p].style != style) style = -1;
  *outId = (int16_t)style;
  return 0;
}

OSErr HostGetCharAttribute(HostStory storyId, int32_t offset, int32_t attribute, int32_t* outValue, int32_t,
                           int32_t, int32_t mask) {
  Story* s = StoryFor(storyId, "character attribute query");
  if (!s || !outValue) return kParamErr;
  // The offset must name an existing unit, so the story length itself is refused here, unlike in
  // HostLocateTextOffset.
  if (offset < 0 || offset >= s->Length()) {
    RecordMisuse("character attribute query at offset " + std::to_string(offset) + " outside the story");
    return kParamErr;
  }
  // Attribute 1, the character kind, is the one answered. Others fail without a misuse record, but
  // only after the offset has been checked.
  if (attribute != 1) return kParamErr;
  *outValue = CharKind(*s, *FindDocument(s->doc), offset);
  return 0;
}

}  // namespace vyhost
